/*
 * Tests CompositionOptions' fixed option lists. Each parse function accepts only an exact entry
 * and otherwise answers the list's first entry, labels give the Portuguese text of the parsed
 * entry, and blend names map to BlendMode values both ways. Also checks how AutopilotPlan's
 * constructor normalises mode, condition and count.
 */
#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/AutopilotPlan.h"

#include <gtest/gtest.h>

#include <string>

using namespace dorv;
namespace CO = CompositionOptions;

TEST(CompositionOptions, ParsesOnlyExactEntriesAndFallsBackToTheFirst) {
    struct Case {
        std::optional<std::string_view> text;
        std::string_view (*parse)(std::optional<std::string_view>);
        std::string_view expected;
    };
    // No trimming or case folding is done: " Fade" and "Cut " fall back to Fade, "keep" to Clear
    // and "Glow" to Alpha. The first entry also answers absent and empty text.
    const Case cases[] = {
        {std::nullopt, CO::parseBlend, "Alpha"},     {"", CO::parseBlend, "Alpha"},
        {"alpha", CO::parseBlend, "Alpha"},          {"Glow", CO::parseBlend, "Alpha"},
        {"LumaKey", CO::parseBlend, "LumaKey"},      {"toggle", CO::parseTrigger, "Normal"},
        {"Toggle", CO::parseTrigger, "Toggle"},      {" Fade", CO::parseTransition, "Fade"},
        {"Cut", CO::parseTransition, "Cut"},         {"Cut ", CO::parseTransition, "Fade"},
        {"OnceHold", CO::parsePlayMode, "OnceHold"}, {"next", CO::parseAutopilot, "Off"},
        {"Random", CO::parseAutopilot, "Random"},    {"Seconds", CO::parseAutopilotWhen, "Seconds"},
        {"Keep", CO::parseColumnEmpty, "Keep"},      {"keep", CO::parseColumnEmpty, "Clear"},
    };
    for (const auto &c : cases) {
        std::string_view got = c.parse(c.text);
        EXPECT_EQ(got, c.expected) << (c.text ? std::string(*c.text) : "<absent>");
    }
}

TEST(CompositionOptions, PickAnswersTheListsOwnTextNotTheCallers) {
    std::string caller = "Screen";
    // pick returns a view into the list's own storage, not the caller's, so it stays valid after
    // the caller's string is gone. Comparing data() pointers proves it.
    std::string_view got = CO::pick(caller, CO::blends);
    EXPECT_EQ(got.data(), CO::blendScreen.data());
}

TEST(CompositionOptions, LabelsFollowTheParsedEntry) {
    // Labels pass through the same parse, so a lowercase or unknown entry gets the first entry's
    // label, as "toggle" gets Normal.
    EXPECT_EQ(CO::autopilotLabel("Random"), "Aleatório");
    EXPECT_EQ(CO::autopilotLabel(std::nullopt), "Desligado");
    EXPECT_EQ(CO::columnEmptyLabel("Keep"), "Mantém");
    EXPECT_EQ(CO::columnEmptyLabel(std::nullopt), "Limpa a camada");
    EXPECT_EQ(CO::triggerLabel("toggle"), "Normal");
    EXPECT_EQ(CO::triggerLabel("Toggle"), "Liga/desliga");
    EXPECT_EQ(CO::blendLabel("Glow"), "Normal");
    EXPECT_EQ(CO::blendLabel("LumaKey"), "Luma key");
    EXPECT_EQ(CO::playModeLabel("OnceClear"), "Uma vez e limpar");
    EXPECT_EQ(CO::transitionLabel("Cut"), "Corte");
    EXPECT_EQ(CO::autopilotWhenLabel("Loops"), "Depois de N voltas");
}

TEST(CompositionOptions, BlendModesMapBothWaysWithFixedRawValues) {
    // blendModeOf and blendName invert each other over every listed blend, and unknown text maps
    // to alpha. Raw values are fixed: Multiply is 3 and LumaKey 4, and 5 and -1 give no mode.
    for (std::string_view text : CO::blends)
        EXPECT_EQ(CO::blendName(CO::blendModeOf(text)), text);
    EXPECT_EQ(CO::blendModeOf("Glow"), BlendMode::alpha);
    EXPECT_EQ(CO::blendModeFromRaw(4), BlendMode::lumaKey);
    EXPECT_EQ(static_cast<int>(CO::blendModeOf("Multiply")), 3);
    EXPECT_FALSE(CO::blendModeFromRaw(5));
    EXPECT_FALSE(CO::blendModeFromRaw(-1));
}

TEST(AutopilotPlan, NormalisesWhatItIsGiven) {
    struct Case {
        std::optional<std::string_view> mode, when;
        std::int64_t after;
        AutopilotPlan expected;
    };
    // Builds the expected plan field by field, without the normalising constructor.
    auto plan = [](std::string mode, std::string when, std::int64_t after) {
        AutopilotPlan p;
        p.mode = std::move(mode);
        p.when = std::move(when);
        p.after = after;
        return p;
    };
    // An Off, lowercase or absent mode resets the whole plan to Off, End, 1 whatever the other
    // inputs say. An unknown condition becomes End, and a count below 1 (0, -4) becomes 1, while
    // larger counts are kept.
    const Case cases[] = {
        {"Off", "Seconds", 30, plan("Off", "End", 1)},          {"next", "Loops", 3, plan("Off", "End", 1)},
        {std::nullopt, std::nullopt, 7, plan("Off", "End", 1)}, {"Next", "Sometimes", 0, plan("Next", "End", 1)},
        {"Random", "Loops", -4, plan("Random", "Loops", 1)},    {"First", "Seconds", 1, plan("First", "Seconds", 1)},
        {"Next", "Seconds", 2, plan("Next", "Seconds", 2)},
    };
    for (const auto &c : cases) {
        AutopilotPlan got(c.mode, c.when, c.after);
        EXPECT_EQ(got, c.expected) << got.mode << " " << got.when << " " << got.after;
    }
    // off() equals the normalised Off plan, and any other mode is not off.
    EXPECT_TRUE(AutopilotPlan::off().isOff());
    EXPECT_EQ(AutopilotPlan::off(), AutopilotPlan("Off", "End", 1));
    EXPECT_FALSE(AutopilotPlan("Next", "End", 1).isOff());
}
