// The symbols the grid and the other views draw as text must come from an installed font: Qt falls back
// through fontconfig, and a symbol no font has is drawn as an empty box.
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace dorv;

namespace {

// The glyph ids a text is drawn with after font fallback; 0 is the "missing" box.
std::vector<quint32> glyphsOf(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<quint32> ids;
    for (const QGlyphRun &run : layout.glyphRuns())
        for (quint32 id : run.glyphIndexes())
            ids.push_back(id);
    return ids;
}

// Every symbol the views put into labels, buttons, menus and painted cells.
const char32_t symbols[] = {
    U'🔒', U'🔓', U'⟲', U'⇥', U'⇤', U'⏹', U'⇄', U'▦', U'＋', U'→',    U'‖', U'∅', U'⊘', U'■', U'▲',   U'▶', U'▼',
    U'▾', U'◀', U'●', U'⚙', U'⚠', U'✓',   U'✕', U'⤮', U'↺',  U'↻',    U'⇧', U'≤', U'⊞', U'⏱', U'⏺', U'▴', U'○',
    U'☰', U'♪', U'✂', U'❚', U'➡', U'⠿',   U'⬅', U'⬆', U'⬇',  U'👁', U'🔇', U'🔊', U'🔍', U'›', U'“',   U'…', U'—',
};

} // namespace

TEST(GlyphFonts, EverySymbolHasAGlyphInTheFontsTheViewsUse) {
    const std::pair<const char *, QFont> fonts[] = {
        {"system 11", Theme::systemFont(11)},
        {"system 12 bold", Theme::systemFont(12, QFont::Bold)},
        {"mono", Theme::mono()},
    };
    for (const auto &[name, font] : fonts) {
        QFontMetrics metrics(font);
        for (char32_t symbol : symbols) {
            QString text = QString::fromUcs4(&symbol, 1);
            auto ids = glyphsOf(text, font);
            ASSERT_FALSE(ids.empty()) << name << " " << text.toStdString();
            for (quint32 id : ids)
                EXPECT_NE(id, 0u) << name << ": no font draws " << text.toStdString() << " (U+" << std::hex
                                  << std::uint32_t(symbol) << ")";
            EXPECT_TRUE(metrics.inFontUcs4(symbol)) << name << ": " << text.toStdString();
        }
    }
}

TEST(GlyphFonts, AnUnassignedCodePointIsReportedMissing) {
    // The check above can fail: a code point no font covers gives the missing glyph.
    char32_t unassigned = 0x10FFFD; // private use, plane 16
    auto ids = glyphsOf(QString::fromUcs4(&unassigned, 1), Theme::systemFont(11));
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 0u);
}
