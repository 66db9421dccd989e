// Eliding reads only the head of a long text: what it shows must be what eliding the whole text shows.
#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/QtText.h"

#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <string>

using namespace dorv;

TEST(ElidedText, ShowsWhatElidingTheWholeTextShows) {
    const QFontMetrics metrics(QFont("DejaVu Sans", 11));
    std::string mixed;
    for (int i = 0; i < 4000; ++i)
        mixed += i % 3 ? "ç" : "i"; // narrow letters and two-byte ones
    std::string marked;
    for (int i = 0; i < 2000; ++i)
        marked += "e\u0301"; // a letter and a combining accent, which takes no width of its own
    std::string astral;
    for (int i = 0; i < 3000; ++i)
        astral += i % 2 ? "\U0001D400" : "a"; // a letter outside the BMP is two UTF-16 units
    const std::string texts[] = {"",     "Camada 1", std::string(20000, 'W'), std::string(20000, 'i'), mixed,
                                 marked, astral};
    for (const std::string &text : texts)
        for (const int width : {0, 1, 40, 300, 1200}) {
            const QString expected = metrics.elidedText(qs(text), Qt::ElideRight, width);
            EXPECT_EQ(elideRight(metrics, text, width), expected)
                << text.substr(0, 12) << "… (" << text.size() << " bytes) in " << width << " px";
            EXPECT_EQ(elideRight(metrics, qs(text), width), expected)
                << "as a QString: " << text.substr(0, 12) << "… (" << text.size() << " bytes) in " << width << " px";
        }
}

// A text's width is measured up to what a line of the given width shows: exact below it, never less past it.
TEST(ElidedText, MeasuresNoFurtherThanTheLine) {
    const QFontMetrics metrics(QFont("DejaVu Sans", 11));
    for (const QString &text : {QString("Camada 1"), QString(300, 'W')})
        EXPECT_EQ(boundedAdvance(metrics, text, 4096), metrics.horizontalAdvance(text)) << text.size();
    const QString whole(200000, 'i');
    EXPECT_GE(boundedAdvance(metrics, whole, 300), 300);
    EXPECT_LT(boundedAdvance(metrics, whole, 300), metrics.horizontalAdvance(whole));
}
