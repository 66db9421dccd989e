// The cabinet catalogue and the LED 3D texts.
#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScreen.h"

#include "core/RequiredTool.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace dorv;

namespace {

// Sets only the column count and the three shape vectors; every other field keeps Led3DScreen's
// defaults.
Led3DScreen screenWith(std::int64_t columns, std::optional<std::vector<double>> seams = std::nullopt,
                       std::optional<std::vector<double>> bends = std::nullopt,
                       std::optional<std::vector<std::int64_t>> front = std::nullopt) {
    Led3DScreen s;
    s.columns = columns;
    s.seams = std::move(seams);
    s.bends = std::move(bends);
    s.front = std::move(front);
    return s;
}

} // namespace

// The catalogue has a fixed content, and pitch is cabinet width in mm over pixels: 500 / 168 ≈
// 2.976 mm for row 3.
TEST(Led3DPanels, CatalogueHasElevenRowsAndRowEightIsTheDefault) {
    const auto &rows = Led3DPanels::all();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows[0], (Led3DPanel{"Absen NT V2 P1.9", 256, 256, 500, 500, 75}));
    EXPECT_EQ(rows[6], (Led3DPanel{"Absen NT P2.9 · 0,5×1 m", 168, 336, 500, 1000, 80}));
    EXPECT_EQ(rows[10], (Led3DPanel{"Absen D3V P3.9", 128, 128, 500, 500, 100}));
    EXPECT_EQ(Led3DPanels::defaultPanel(), rows[7]);
    EXPECT_EQ(Led3DPanels::defaultPanel().name, "Absen Polaris V10 P2.9");
    EXPECT_DOUBLE_EQ(rows[3].pitch(), 500.0 / 168);
    EXPECT_EQ(Led3DPanels::custom, "Personalizado");
}

// find compares names exactly: a different case, a trailing space or no name at all gives nothing.
TEST(Led3DPanels, FindMatchesTheExactNameOnly) {
    EXPECT_EQ(Led3DPanels::find("Absen NT P2.9"), Led3DPanels::all()[3]);
    EXPECT_EQ(Led3DPanels::find("absen nt p2.9"), std::nullopt);
    EXPECT_EQ(Led3DPanels::find(std::nullopt), std::nullopt);
    EXPECT_EQ(Led3DPanels::find("LiteVision P2.9 "), std::nullopt);
}

// of returns the named row when its numbers match the screen. Otherwise it returns the first row
// with the same pixels and millimetres, depth included. When no row matches, it returns nothing.
TEST(Led3DPanels, OfPrefersTheNamedRowThenTheFirstRowWithTheSameCabinet) {
    const auto &rows = Led3DPanels::all();
    Led3DScreen s;
    s.usePanel(rows[1]);
    EXPECT_EQ(Led3DPanels::of(s), rows[1]) << "row 2 named, although row 1 has the same numbers";
    s.model.reset();
    EXPECT_EQ(Led3DPanels::of(s), rows[0]);

    Led3DScreen nt;
    nt.cabinetDepthMm = 80;
    EXPECT_EQ(Led3DPanels::of(nt), rows[3]) << "168 × 168 px, 500 × 500 × 80 mm and no model";

    // rows[5]'s cabinet with a depth of 81 matches no row, so its name alone gives nothing.
    nt.usePanel(rows[5]);
    nt.cabinetDepthMm = 81;
    EXPECT_EQ(Led3DPanels::of(nt), std::nullopt);

    // With a depth of 90 the cabinet numbers select rows[9], not rows[10], which the name points
    // to.
    nt.cabinetDepthMm = 90;
    nt.model = "Absen D3V P3.9"; // names a row whose numbers differ
    EXPECT_EQ(Led3DPanels::of(nt), rows[9]);
}

TEST(Led3DPanels, NamesAndSummaries) {
    Led3DScreen s;
    s.name = "  ";
    // Names are trimmed of whitespace; when nothing is left, or there is no name, the label is
    // built from the one-based index, so index 2 gives 3.
    EXPECT_EQ(Led3DPanels::screenName(s, 2), "Tela 3");
    s.name = "\n Fundo\t";
    EXPECT_EQ(Led3DPanels::screenName(s, 0), "Fundo");
    s.name.reset();
    EXPECT_EQ(Led3DPanels::screenName(s, 0), "Tela 1");

    Led3DScreen fourByThree;
    fourByThree.columns = 4;
    fourByThree.rows = 3;
    // Four default cabinets across and three down: 4 × 0.5 by 3 × 0.5 m and 4 × 168 by 3 × 168 px,
    // with comma decimals.
    EXPECT_EQ(Led3DPanels::summary(fourByThree), "4 × 3 placas · 2,00 × 1,50 m · 672 × 504 px");
    Led3DScreen none;
    // A stored column count of 0 is summarised as the clamped count, 1.
    none.columns = 0;
    EXPECT_EQ(Led3DPanels::summary(none), "1 × 1 placas · 0,50 × 0,50 m · 168 × 168 px");

    EXPECT_EQ(Led3DPanels::meters(2.5), "2,50");
    EXPECT_EQ(Led3DPanels::meters(0.125), "0,12") << "rounded as %.2f rounds the exact binary value";
    EXPECT_EQ(Led3DPanels::meters(-1.006), "-1,01");
}

TEST(Led3DPanels, AutoSummaryReadsTheSameUnderABrazilianLocale) {
    const std::string expected = "Automática: o canvas inteiro (1920 × 1080 px) em placas de 500 mm com 168 px, "
                                 "5,71 × 3,21 m. Adicione uma tela para dizer o tamanho real.";
    // 1920 / 168 × 0.5 ≈ 5.71 m and 1080 / 168 × 0.5 ≈ 3.21 m. The text is checked first under the
    // current locale, and then again under pt_BR, so formatting must not follow the process
    // locale.
    EXPECT_EQ(Led3DPanels::autoSummary(1920, 1080), expected);
    DORV_NEEDS_TOOL(test::haveLocale("pt_BR.UTF-8"), "the pt_BR.UTF-8 locale");
    // The old locale is copied into a string, because the pointer setlocale returns can be
    // overwritten by the next call. It is restored before the expectations, so a failure cannot
    // leave the locale changed.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "pt_BR.UTF-8");
    std::string underBrazil = Led3DPanels::autoSummary(1920, 1080);
    std::string meters = Led3DPanels::meters(1234.5);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(underBrazil, expected);
    EXPECT_EQ(meters, "1234,50") << "no grouping";
}

TEST(Led3DPanels, CanvasWarningWhenAnyPixelLeavesTheCanvas) {
    struct Case {
        std::int64_t x, y, columns;
        bool warns;
    };
    // A default screen has one row and 168 px per column, so 11 columns span 1848 px: an x of 72
    // ends exactly at 1920 and 73 passes it; one row is 168 px high, so a y of 912 ends at 1080.
    const Case cases[] = {
        {0, 0, 11, false},  // 1848 px wide on 1920
        {72, 0, 11, false}, // ends exactly at the right edge
        {73, 0, 11, true},  // one pixel past it
        {-1, 0, 1, true},   // left of the canvas although narrow
        {0, -1, 1, true},   // above it
        {0, 913, 1, true},  // 913 + 168 > 1080
        {0, 912, 1, false}, // ends at the bottom edge
        {INT64_MAX, 0, 1, true}, {0, 0, 400, true},
    };
    for (const auto &c : cases) {
        Led3DScreen s;
        s.canvasX = c.x;
        s.canvasY = c.y;
        s.columns = c.columns;
        auto warning = Led3DPanels::canvasWarning(s, 1920, 1080);
        EXPECT_EQ(warning.has_value(), c.warns) << c.x << "," << c.y << " × " << c.columns;
        if (warning) {
            EXPECT_EQ(*warning, "Passa do canvas (1920 × 1080 px): o que fica fora aparece preto.");
        }
    }
    Led3DScreen huge;
    huge.cabinetPixelsW = INT64_MAX / 2;
    huge.columns = 400; // the product saturates
    EXPECT_TRUE(Led3DPanels::canvasWarning(huge, 1920, 1080));
}

TEST(Led3DPanels, ImportQuestionAndCanvasNote) {
    // The singular or plural wording is picked from each count on its own: 1 and 1, 3 and 2, 2 and
    // 1.
    EXPECT_EQ(Led3DPanels::importReplace(1, 1),
              "Trocar a tela deste projeto pela do arquivo? O Desfazer traz as de agora de volta.");
    EXPECT_EQ(Led3DPanels::importReplace(3, 2),
              "Trocar as 3 telas deste projeto pelas 2 do arquivo? O Desfazer traz as de agora de volta.");
    EXPECT_EQ(Led3DPanels::importReplace(2, 1),
              "Trocar as 2 telas deste projeto pela do arquivo? O Desfazer traz as de agora de volta.");

    // No note appears when either imported size is zero or when it equals the project canvas; any
    // difference, even one pixel of height, gives the note.
    EXPECT_EQ(Led3DPanels::importCanvasNote(0, 1080, 1920, 1080), std::nullopt);
    EXPECT_EQ(Led3DPanels::importCanvasNote(3840, 0, 1920, 1080), std::nullopt);
    EXPECT_EQ(Led3DPanels::importCanvasNote(1920, 1080, 1920, 1080), std::nullopt);
    EXPECT_EQ(Led3DPanels::importCanvasNote(3840, 2160, 1920, 1080),
              "O pixel map da calculadora tem 3840 × 2160 px, e o canvas deste projeto, 1920 × 1080 px: cada tela "
              "mostra a parte dela no canvas do projeto, e o que passar dele aparece preto. Para a imagem bater com a "
              "da calculadora, use a mesma resolução no projeto.");
    EXPECT_TRUE(Led3DPanels::importCanvasNote(1920, 1081, 1920, 1080));
}

TEST(Led3DPanels, ShapeNoteDescribesSeamsBendsAndFront) {
    const std::string head = "Formato da Sarvondel Calculator: ";
    const std::string tail = ". Digitar a curva ou mudar as colunas volta a uma curva só.";
    struct Case {
        Led3DScreen screen;
        std::optional<std::string> pieces;
    };
    // Pieces are joined with "; " between head and tail: seams need columns - 1 entries, bends one
    // per column, and front a range within the columns, shown one-based with the end inclusive, so
    // {1, 3} reads "2 a 3".
    const Case cases[] = {
        {screenWith(4, std::vector{2.0, 3.0, 5.0}, std::nullopt, std::vector<std::int64_t>{1, 3}),
         "ângulo por emenda, de 2° a 5°; colunas 2 a 3 de frente"},
        {screenWith(4, std::vector{2.46, -1.04, 0.25}), "ângulo por emenda, de -1° a 2,5°"},
        {screenWith(4, std::vector{1.0, 2.0}), std::nullopt}, // wrong length
        {screenWith(1, std::vector<double>{}), std::nullopt}, // one column: no seam
        {screenWith(3, std::nullopt, std::vector{4.0, 4.0, 4.0}), "placa flexível, 4° em cada placa"},
        {screenWith(3, std::nullopt, std::vector{4.0, 5.0, 4.0}), "placa flexível"},
        {screenWith(3, std::nullopt, std::vector{4.0, 4.0}), std::nullopt},
        {screenWith(1, std::nullopt, std::vector{200.0}), "placa flexível, 90° em cada placa"}, // clamped bend
        {screenWith(2, std::vector{7.25}, std::vector{1.0, 1.0}, std::vector<std::int64_t>{0, 2}),
         "ângulo por emenda, de 7,3° a 7,3°; placa flexível, 1° em cada placa; colunas 1 a 2 de frente"},
        {screenWith(4, std::nullopt, std::nullopt, std::vector<std::int64_t>{0, 5}), std::nullopt},
        {screenWith(4), std::nullopt},
    };
    for (const auto &c : cases) {
        auto note = Led3DPanels::shapeNote(c.screen);
        if (!c.pieces) {
            // gtest evaluates the streamed message only when the expectation fails, and then note
            // holds a value, so *note is never read while empty.
            EXPECT_EQ(note, std::nullopt) << *note;
        } else {
            EXPECT_EQ(note, head + *c.pieces + tail);
        }
    }
}
