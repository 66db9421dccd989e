// The symbols the grid and the other views draw as text must come from an installed font: Qt falls back
// through fontconfig, and a symbol no font has is drawn as an empty box. The fonts are those the set-up
// installs (DejaVu, Symbola, Droid Sans Fallback).
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QDirIterator>
#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <set>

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
    U'🔒', U'🔓', U'⟲', U'⇥', U'⇤', U'⏹', U'⇄', U'▦',    U'＋', U'→', U'‖', U'∅', U'⊘', U'■',   U'▲', U'▶', U'▼', U'▾',
    U'◀', U'●', U'⚙', U'⚠', U'✓', U'✕',   U'⤮', U'↺',    U'↻',  U'⇧', U'≤', U'⊞', U'⏱', U'⏺', U'▴', U'○', U'☰', U'♪',
    U'✂', U'❚', U'➡', U'⠿', U'⬅', U'⬆',   U'⬇', U'👁', U'🔇',  U'🔊', U'🔍', U'›', U'“', U'…',   U'—', U'⋒',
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

// Beyond the list above: every symbol the program's sources write (from the general punctuation block up)
// is drawn by some installed font, so a new one cannot slip in as an empty box.
TEST(GlyphFonts, EverySymbolInTheProgramsSourcesHasAGlyph) {
    std::set<char32_t> found;
    for (const char *folder : {"/SarvondelStudio", "/DorvCore"}) {
        QDirIterator files(QString(DORV_SOURCE_DIR) + folder, {"*.cpp", "*.h"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            for (char32_t symbol : QString::fromUtf8(file.readAll()).toUcs4())
                if (symbol >= 0x2000)
                    found.insert(symbol);
        }
    }
    ASSERT_GT(found.size(), std::size(symbols) / 2) << "the sources were read";
    for (char32_t symbol : found) {
        const QString text = QString::fromUcs4(&symbol, 1);
        for (quint32 id : glyphsOf(text, Theme::systemFont(11)))
            EXPECT_NE(id, 0u) << "no font draws " << text.toStdString() << " (U+" << std::hex << std::uint32_t(symbol)
                              << ")";
    }
}

TEST(GlyphFonts, AnUnassignedCodePointIsReportedMissing) {
    // The check above can fail: a code point no font covers gives the missing glyph.
    char32_t unassigned = 0x10FFFD; // private use, plane 16
    auto ids = glyphsOf(QString::fromUcs4(&unassigned, 1), Theme::systemFont(11));
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 0u);
}
