/*
 * Checks the text shown to users. Sizes and speeds use binary units with a comma decimal, whatever
 * the locale. Copy lines add megabits and time left, roles have display names, and log text has
 * its control characters escaped. Checklist durations are covered too. Last come the sync feature
 * names a project needs, how two name lists compare and how refusals are worded.
 */
#include "DorvCore/sync/SyncText.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/OutputSlice.h"
#include "DorvCore/model/ProjectSettings.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace dorv;

TEST(SyncText, SizesAndSpeedsInBinaryUnits) {
    // Numbers never follow the process locale.
    const char *previous = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8");
    // A null result means the locale isn't installed here.
    test::toolAvailable(previous != nullptr, "the pt_BR.UTF-8 locale");
    // KB drops the fraction, so 1048575 bytes shows 1023 KB. MB rounds, so 1073741823 shows 1024
    // MB. From 1 GiB one comma decimal appears: 1610612736 is 1.5 GiB, shown "1,5 GB". Negatives
    // show 0 KB.
    const std::vector<std::pair<std::int64_t, const char *>> sizes{
        {0, "0 KB"},       {1023, "0 KB"},          {-5, "0 KB"},           {1048575, "1023 KB"},
        {1048576, "1 MB"}, {1073741823, "1024 MB"}, {1073741824, "1,0 GB"}, {1610612736, "1,5 GB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(SyncText::size(bytes), text) << bytes;
    // 512000 B/s is 500 KiB/s. Negative, infinite or NaN rates all print 0 KB/s.
    const std::vector<std::pair<double, const char *>> speeds{{1048576, "1 MB/s"}, {512000, "500 KB/s"},
                                                              {-1, "0 KB/s"},      {INFINITY, "0 KB/s"},
                                                              {NAN, "0 KB/s"},     {1e16, "931322,6 GB/s"}};
    for (const auto &[rate, text] : speeds)
        EXPECT_EQ(SyncText::speed(rate), text) << rate;
    // setlocale returned the name of the locale just set, not the prior one, so "C" is restored
    // directly.
    if (previous)
        std::setlocale(LC_NUMERIC, "C");
}

TEST(SyncText, CopyLineWithMegabitsAndTimeLeft) {
    // A zero or NaN rate gives no line at all.
    EXPECT_EQ(SyncText::copySpeed(100, 0), std::nullopt);
    EXPECT_EQ(SyncText::copySpeed(100, NAN), std::nullopt);
    // 1250000 B/s is about 1.19 MiB/s, shown as 1 MB/s. Times 8 over 10^6 it is 10 Mbit/s, so
    // megabits are decimal. Nothing remaining means no time part.
    EXPECT_EQ(SyncText::copySpeed(0, 1250000), "1 MB/s (10 Mbit/s)");
    // 125000000 bytes at 12500000 B/s leaves 10 s. The rate is about 11.9 MiB/s, shown as 12 MB/s,
    // and 100 Mbit/s.
    EXPECT_EQ(SyncText::copySpeed(125000000, 12500000), "12 MB/s (100 Mbit/s), ~10 s para terminar");
    EXPECT_EQ(SyncText::copySpeed(86400LL * 1000, 1000), "0 KB/s (0 Mbit/s)"); // a day or more: no time left
    // 90 MiB at 1 MiB/s is 90 s, which rounds to ~2 min.
    EXPECT_EQ(SyncText::copySpeed(90LL * 1048576, 1048576), "1 MB/s (8 Mbit/s), ~2 min para terminar");
    EXPECT_EQ(SyncText::role(SyncRole::standalone), "independente");
    EXPECT_EQ(SyncText::role(SyncRole::master), "MASTER");
    EXPECT_EQ(SyncText::role(SyncRole::slave), "SLAVE");
}

TEST(SyncText, LogTextsCannotForgeLines) {
    // Control bytes, including NUL and DEL, become \xHH in upper-case hex, so an embedded newline
    // can't start a forged line. The text's own backslashes are doubled, and non-ASCII passes
    // through.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Régie B — ok", "Régie B — ok"},
        {"A\n[MASTER t9] papel: MASTER", "A\\x0A[MASTER t9] papel: MASTER"},
        {"x\r\ty\x7f", "x\\x0D\\x09y\\x7F"},
        {std::string("nul\0z", 5), "nul\\x00z"},
        {"C:\\x0A", "C:\\\\x0A"}, // a backslash of the text itself stays distinguishable
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncText::forLog(c.in), c.out) << c.in;
}

TEST(SyncChecklist, DurationsInSecondsMinutesAndHours) {
    // Under a minute rounds to whole seconds with 1 s as the least, so 0.2 gives 1 s and 9.6 gives
    // 10 s. 3569 s is 59.48 min, shown as 59 min. From an hour, minutes show only when non-zero:
    // 3900 s gives "1 h 5 min".
    const std::vector<std::pair<double, const char *>> cases{
        {0.2, "1 s"}, {9.6, "10 s"}, {59, "59 s"}, {60, "1 min"}, {3569, "59 min"}, {3600, "1 h"}, {3900, "1 h 5 min"}};
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(SyncChecklist::duration(seconds), text) << seconds;
}

TEST(SyncFeatures, ProjectNeedsFollowItsSettings) {
    // Applies one change to default project settings and returns the feature names they require.
    auto needs = [](const std::function<void(ProjectSettings &)> &change) {
        ProjectSettings settings;
        change(settings);
        return SyncFeatures::required(settings);
    };
    using Names = SyncFeatures::Names;
    EXPECT_EQ(needs([](ProjectSettings &) {}), Names{});
    EXPECT_EQ(needs([](ProjectSettings &s) { s.composition = std::make_shared<CompositionSettings>(); }),
              Names{"Composition"});
    EXPECT_EQ(needs([](ProjectSettings &s) {
                  s.composition = std::make_shared<CompositionSettings>();
                  // Three tabs add CompositionTabs on top of Composition.
                  s.composition->tabs = std::vector<std::shared_ptr<CompositionTab>>{
                      std::make_shared<CompositionTab>(), std::make_shared<CompositionTab>(),
                      std::make_shared<CompositionTab>()};
              }),
              (Names{"Composition", "CompositionTabs"}));
    EXPECT_EQ(
        needs([](ProjectSettings &s) {
            auto second = std::make_shared<AuxOutputSettings>();
            second->ndi = true;
            // NDI on the main aux and on an extra aux still yields NdiOutput once.
            s.extraAux = std::vector<std::shared_ptr<AuxOutputSettings>>{std::make_shared<AuxOutputSettings>(), second};
            s.aux->ndi = true;
        }),
        Names{"NdiOutput"});
    // An empty slice list needs nothing, while one slice on the aux needs OutputSlices.
    EXPECT_EQ(needs([](ProjectSettings &s) { s.output->slices = std::vector<OutputSlice>{}; }), Names{});
    EXPECT_EQ(needs([](ProjectSettings &s) { s.aux->slices = std::vector<OutputSlice>{OutputSlice{}}; }),
              Names{"OutputSlices"});
    EXPECT_EQ(needs([](ProjectSettings &s) {
                  // 8192 on both sides needs nothing extra, while 8193 wide needs Canvas16384 even
                  // with a small height.
                  s.output->canvasWidth = 8192;
                  s.output->canvasHeight = 8192;
              }),
              Names{});
    EXPECT_EQ(needs([](ProjectSettings &s) {
                  s.output->canvasWidth = 8193;
                  s.output->canvasHeight = 4320;
              }),
              Names{"Canvas16384"});
}

TEST(SyncFeatures, ComparesListsAndExplainsRefusals) {
    using Names = SyncFeatures::Names;
    // Duplicates in the needed list collapse, and a nullopt offer counts as offering nothing.
    // Names compare case-sensitively, so "ndioutput" doesn't cover NdiOutput.
    Names needed{"Composition", "Composition", "NdiOutput"};
    EXPECT_EQ(SyncFeatures::missing(needed, std::nullopt), (Names{"Composition", "NdiOutput"}));
    EXPECT_EQ(SyncFeatures::missing(needed, Names{"NdiOutput"}), Names{"Composition"});
    EXPECT_EQ(SyncFeatures::missing(Names{"NdiOutput"}, Names{"ndioutput"}), Names{"NdiOutput"});
    // A nullopt needed list has nothing missing.
    EXPECT_EQ(SyncFeatures::missing(std::nullopt, Names{}), Names{});
    EXPECT_EQ(SyncFeatures::peerLacks(Names{"OutputSlices"}, Names{"Composition", "OutputSlices"}), std::nullopt);
    // peerLacks is nullopt when the offer covers every need; otherwise it gives the missing
    // feature's description after "sem".
    EXPECT_EQ(SyncFeatures::peerLacks(Names{"OutputSlices"}, std::nullopt), "sem Saída avançada");
    // Known names get labels joined by commas and a final "e"; unknown names pass through raw; an
    // empty list gives an empty string.
    EXPECT_EQ(SyncFeatures::describe(Names{"Composition", "NdiOutput", "Canvas16384"}),
              "Modo Glimora, Saída por NDI e Resolução acima de 8192");
    EXPECT_EQ(SyncFeatures::describe(Names{"Other"}), "Other");
    EXPECT_EQ(SyncFeatures::describe(Names{}), "");
    // The flag chooses between "a 1.5" alone and "a 1.5" followed by "(ou mais nova)".
    // CompositionTabs maps to "a versão mais nova" instead of a number.
    EXPECT_EQ(SyncFeatures::updateTarget(Names{"NdiOutput"}, false), "a 1.5 (ou mais nova)");
    EXPECT_EQ(SyncFeatures::updateTarget(Names{"NdiOutput"}, true), "a 1.5");
    EXPECT_EQ(SyncFeatures::updateTarget(Names{"CompositionTabs"}, true), "a versão mais nova");
    EXPECT_EQ(
        SyncFeatures::partnerLacksText("Estúdio B", "1.4.2", Names{"CompositionTabs"}),
        "Estúdio B usa a versão 1.4.2, sem abas no Modo Glimora. Atualize os dois computadores para a versão mais "
        "nova para usar a sincronia com este projeto.");
    EXPECT_EQ(SyncFeatures::thisLacksText("B", "2.0", Names{"NdiOutput"}, "1.4"),
              "B (versão 2.0) usa Saída por NDI, que esta versão (1.4) não tem. Atualize este computador.");
    EXPECT_EQ(SyncFeatures::unlinkedText("B", "1.4", Names{"NdiOutput", "Composition"}),
              "Sincronia desligada: B (versão 1.4) não tem Saída por NDI e Modo Glimora.");
    EXPECT_EQ(SyncFeatures::openUnlinksText("B", "1.4", Names{"NdiOutput"}),
              "B (versão 1.4) não tem Saída por NDI: abrir este projeto desliga a sincronia. Abrir mesmo assim?");
    // The expected list includes order, so adding or reordering a feature changes this result.
    EXPECT_EQ(SyncFeatures::supported(),
              (Names{"Composition", "OutputSlices", "NdiOutput", "Canvas16384", "CompositionTabs"}));
}
