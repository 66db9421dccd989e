/*
 * Tests OutputScreenKeys, a detached copy of the screen keys of an output: slices, design size,
 * the NDI flag and the NDI name. It is read from OutputSettings or AuxOutputSettings, edited,
 * compared with sameAs and written back. Its static helpers build labels, frame-rate text, NDI
 * warnings and NDI frame sizes. The locale test runs only when DORV_NEEDS_TOOL finds the
 * pt_BR.UTF-8 locale.
 */
#include "DorvCore/model/OutputScreenKeys.h"
#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace dorv;

namespace {

// Gives a 100×100 slice at input column inX with the chosen enabled flag; all other fields keep
// their defaults.
OutputSlice slice(bool enabled, std::int64_t inX = 0) {
    OutputSlice s;
    s.enabled = enabled;
    s.inX = inX;
    s.inW = 100;
    s.inH = 100;
    return s;
}

} // namespace

// of copies the slices deeply, keeping each id, so edits to keys leave output untouched; keys left
// unset in output, such as screenHeight, stay unset.
TEST(OutputScreenKeysTest, CopiesOutAndWritesBackDetachedSlices) {
    OutputSettings output;
    output.slices = std::vector<OutputSlice>{slice(true, 10), slice(false, 20)};
    output.screenWidth = 3840;
    output.ndiName = "Palco";
    OutputScreenKeys keys = OutputScreenKeys::of(output);
    ASSERT_TRUE(keys.slices);
    EXPECT_EQ((*keys.slices)[0].id, (*output.slices)[0].id);
    EXPECT_EQ(keys.screenWidth, 3840);
    EXPECT_FALSE(keys.screenHeight);
    EXPECT_EQ(keys.ndiName, "Palco");

    (*keys.slices)[0].inX = 99;
    EXPECT_EQ((*output.slices)[0].inX, 10); // the copy is detached
    // sameAs(nullptr) is false, and an edited copy differs from a fresh read of the same settings.
    EXPECT_FALSE(keys.sameAs(nullptr));
    OutputScreenKeys stored = OutputScreenKeys::of(output);
    EXPECT_FALSE(keys.sameAs(&stored));

    AuxOutputSettings aux;
    keys.ndi = false;
    keys.ndiName = "  Telão 2 \n";
    // write trims whitespace from ndiName and copies the slices again, so later edits to keys
    // never reach aux.
    keys.write(aux);
    ASSERT_TRUE(aux.slices);
    EXPECT_EQ((*aux.slices)[0].inX, 99);
    EXPECT_FALSE(aux.ndi);
    EXPECT_EQ(aux.ndiName, "Telão 2");
    EXPECT_EQ(aux.screenWidth, 3840);
    (*keys.slices)[1].inX = 77;
    EXPECT_EQ((*aux.slices)[1].inX, 20);

    keys.ndi = true;
    keys.ndiName = " \t";
    keys.slices = std::vector<OutputSlice>{};
    // A blank name and an empty slice list are written as absent, and reading aux back still gives
    // keys that sameAs treats as equal.
    keys.write(aux);
    EXPECT_EQ(aux.ndi, true);
    EXPECT_FALSE(aux.ndiName);
    EXPECT_FALSE(aux.slices);
    EXPECT_TRUE(OutputScreenKeys::of(aux).sameAs(&keys));
}

// sameAs compares normalised forms: ndi false equals unset, a blank name equals none, and an empty
// slice list equals none. Names compare case-sensitively, and slice fields such as flipV are
// compared too.
TEST(OutputScreenKeysTest, SameAsTreatsEquivalentFormsAlike) {
    OutputScreenKeys a;
    OutputScreenKeys b;
    b.ndi = false;
    b.ndiName = "   ";
    b.slices = std::vector<OutputSlice>{};
    EXPECT_TRUE(a.sameAs(&b));
    EXPECT_TRUE(b.sameAs(&a));

    b.ndiName = "x";
    EXPECT_FALSE(a.sameAs(&b));
    b.ndiName = std::nullopt;
    b.screenWidth = 1920;
    EXPECT_FALSE(a.sameAs(&b));

    OutputScreenKeys c(std::vector<OutputSlice>{slice(true)}, std::nullopt, std::nullopt, std::nullopt, "Nome");
    // clone is independent, so later edits to d leave c alone.
    OutputScreenKeys d = c.clone();
    EXPECT_TRUE(c.sameAs(&d));
    d.ndiName = "nome";
    EXPECT_FALSE(c.sameAs(&d));
    d = c.clone();
    (*d.slices)[0].flipV = true;
    EXPECT_FALSE(c.sameAs(&d));
}

// sameSlice compares the id along with fields such as outH and name, and a null left side never
// matches. cloneSlices turns both an empty list and nullopt into nullopt.
TEST(OutputScreenKeysTest, SameSliceComparesEveryFieldAndTheIdentifier) {
    OutputSlice a = slice(true);
    OutputSlice copy = OutputScreenKeys::cloneSlice(a);
    EXPECT_TRUE(OutputScreenKeys::sameSlice(&a, copy));
    EXPECT_FALSE(OutputScreenKeys::sameSlice(nullptr, copy));
    OutputSlice other = copy;
    other.id = Uuid::random();
    EXPECT_FALSE(OutputScreenKeys::sameSlice(&a, other));
    other = copy;
    other.outH = 0;
    EXPECT_FALSE(OutputScreenKeys::sameSlice(&a, other));
    other = copy;
    other.name = "";
    EXPECT_FALSE(OutputScreenKeys::sameSlice(&a, other));
    EXPECT_FALSE(OutputScreenKeys::cloneSlices(std::vector<OutputSlice>{}));
    EXPECT_FALSE(OutputScreenKeys::cloneSlices(std::nullopt));
}

// With nothing set, every derived value is empty and layout is null. layout keeps only enabled
// slices, so just the one at inX 5 survives. A height of 0 counts as no design size, so
// designWidth appears only once the height is 1080.
TEST(OutputScreenKeysTest, DerivedValuesAndLayout) {
    OutputScreenKeys keys;
    EXPECT_FALSE(keys.isNdi());
    EXPECT_FALSE(keys.hasSlices());
    EXPECT_FALSE(keys.anySliceEnabled());
    EXPECT_FALSE(keys.designSize());
    EXPECT_EQ(keys.layout(), nullptr);

    keys.slices = std::vector<OutputSlice>{slice(false), slice(true, 5)};
    keys.screenWidth = 3840;
    keys.screenHeight = 0;
    EXPECT_TRUE(keys.hasSlices());
    EXPECT_TRUE(keys.anySliceEnabled());
    EXPECT_FALSE(keys.designSize());
    auto layout = keys.layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->slices().size(), 1u);
    EXPECT_EQ(layout->slices()[0].inX, 5);
    EXPECT_FALSE(layout->designWidth());

    keys.screenHeight = 1080;
    EXPECT_EQ(keys.designSize(), (OutputScreenKeys::Size{3840, 1080}));
    EXPECT_EQ(keys.layout()->designWidth(), 3840);
}

// The call returns the new state. With no slices it gives false; if any slice is on, all are
// turned off (false), and a second call turns them all on (true).
TEST(OutputScreenKeysTest, TogglesAllSlices) {
    OutputScreenKeys keys;
    EXPECT_FALSE(keys.toggleAllSlices());
    keys.slices = std::vector<OutputSlice>{slice(true), slice(false)};
    EXPECT_FALSE(keys.toggleAllSlices());
    EXPECT_FALSE((*keys.slices)[0].enabled);
    EXPECT_FALSE((*keys.slices)[1].enabled);
    EXPECT_TRUE(keys.toggleAllSlices());
    EXPECT_TRUE((*keys.slices)[0].enabled);
    EXPECT_TRUE((*keys.slices)[1].enabled);
    EXPECT_EQ(OutputScreenKeys::toggleSlicesText(true), "Desligar todas as fatias");
    EXPECT_EQ(OutputScreenKeys::toggleSlicesText(false), "Ligar todas as fatias");
}

// monitorLabel falls back to the numbered label when the name is missing or blank, and trims a
// given name. defaultNdiName has an unnumbered form for nullopt. connections clamps negatives to 0
// and uses the singular only for 1.
TEST(OutputScreenKeysTest, Texts) {
    EXPECT_EQ(OutputScreenKeys::monitorLabel(std::nullopt, 3), "Monitor da Saída 3");
    EXPECT_EQ(OutputScreenKeys::monitorLabel(" \t", 3), "Monitor da Saída 3");
    EXPECT_EQ(OutputScreenKeys::monitorLabel(" DELL U2720Q\n", 2), "Monitor de DELL U2720Q");
    EXPECT_EQ(OutputScreenKeys::defaultNdiName(std::nullopt), "Sarvondel Studio - LED");
    EXPECT_EQ(OutputScreenKeys::defaultNdiName(4), "Sarvondel Studio - Saída 4");
    OutputScreenKeys keys;
    keys.ndiName = "  ";
    EXPECT_EQ(keys.ndiNameOrDefault(2), "Sarvondel Studio - Saída 2");
    keys.ndiName = " Palco ";
    EXPECT_EQ(keys.ndiNameOrDefault(2), "Palco");
    EXPECT_EQ(OutputScreenKeys::connections(1), "1 conexão");
    EXPECT_EQ(OutputScreenKeys::connections(0), "0 conexões");
    EXPECT_EQ(OutputScreenKeys::connections(-4), "0 conexões");
    EXPECT_EQ(OutputScreenKeys::connections(3), "3 conexões");
    EXPECT_EQ(OutputScreenKeys::ndiStatus("No ar", "Palco", 2), "No ar · NDI 'Palco' · 2 conexões");
}

TEST(OutputScreenKeysTest, FrameRateLabels) {
    struct Case {
        double rate;
        const char *text;
    };
    const Case cases[] = {{30.0, "30"},
                          {29.97, "29,97"},
                          {59.94, "59,94"},
                          {29.5, "29,5"},
                          {23.976, "23,98"},
                          {25.0, "25"},
                          {29.970029970029973, "29,97"},
                          {0.004, "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(OutputScreenKeys::fpsLabel(c.rate), c.text) << c.rate;
}

// There is no warning up to 3840×2160 at 30 fps, and 30.5 still passes. A width of 4096, or a rate
// of 50 or 59.94 even at 1920×1080, gives the message, with the rate written as fpsLabel does.
TEST(OutputScreenKeysTest, WarnsAboutHeavyNdiFrames) {
    EXPECT_FALSE(OutputScreenKeys::ndiWarning(3840, 2160, 30));
    EXPECT_FALSE(OutputScreenKeys::ndiWarning(3840, 2160, 30.5));
    EXPECT_EQ(OutputScreenKeys::ndiWarning(3840, 2160, 50),
              "NDI em 3840 × 2160 a 50 fps: acima de 3840 × 2160 ou de 30 fps a compressão do NDI pesa na CPU.");
    EXPECT_EQ(OutputScreenKeys::ndiWarning(4096, 2160, 25),
              "NDI em 4096 × 2160 a 25 fps: acima de 3840 × 2160 ou de 30 fps a compressão do NDI pesa na CPU.");
    EXPECT_EQ(OutputScreenKeys::ndiWarning(1920, 1080, 59.94),
              "NDI em 1920 × 1080 a 59,94 fps: acima de 3840 × 2160 ou de 30 fps a compressão do NDI pesa na CPU.");
}

// The screen size is used only when both parts are set and positive. Otherwise the program output
// falls back to the canvas, or to 1920×1080 if the canvas width is 0, and other outputs always get
// 1920×1080. The result is clamped to 2..16384 with the width made even: 1921×1081 gives 1920×1081
// and 1×1 gives 2×2.
TEST(OutputScreenKeysTest, NdiFrameSizes) {
    using Size = OutputScreenKeys::Size;
    struct Case {
        std::optional<std::int64_t> sw, sh;
        std::int64_t cw, ch;
        bool program;
        Size expected;
    };
    const Case cases[] = {
        {1921, 1081, 1920, 1080, false, {1920, 1081}},
        {1, 1, 1920, 1080, false, {2, 2}},
        {20000, 20000, 1920, 1080, false, {16384, 16384}},
        {std::nullopt, std::nullopt, 3840, 2160, true, {3840, 2160}},
        {std::nullopt, std::nullopt, 3841, 2161, true, {3840, 2161}},
        {std::nullopt, std::nullopt, 3840, 2160, false, {1920, 1080}},
        {0, 1080, 3840, 2160, true, {3840, 2160}},
        {std::nullopt, std::nullopt, 0, 2160, true, {1920, 1080}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OutputScreenKeys::ndiSize(c.sw, c.sh, c.cw, c.ch, c.program), c.expected);
    OutputScreenKeys keys;
    keys.screenWidth = 1001;
    keys.screenHeight = 501;
    // The member overload uses the keys' own screen size: 1001×501 gives 1000×501.
    EXPECT_EQ(keys.ndiSize(1920, 1080, true), (Size{1000, 501}));
}

// Switches the process locale around two fpsLabel calls and restores it before asserting, so a
// failed check cannot leave later tests running under pt_BR.
TEST(OutputScreenKeysTest, FrameRateLabelsIgnoreTheProcessLocale) {
    DORV_NEEDS_TOOL(test::haveLocale("pt_BR.UTF-8"), "the pt_BR.UTF-8 locale");
    // The name is copied into a string because the pointer setlocale returns may be overwritten by
    // the next setlocale call.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    std::string ntsc = OutputScreenKeys::fpsLabel(29.97);
    std::string half = OutputScreenKeys::fpsLabel(29.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(ntsc, "29,97");
    EXPECT_EQ(half, "29,5");
}
