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
    const std::string texts[] = {"", "Camada 1", std::string(20000, 'W'), std::string(20000, 'i'), mixed, marked};
    for (const std::string &text : texts)
        for (const int width : {0, 1, 40, 300, 1200}) {
            const QString expected = metrics.elidedText(qs(text), Qt::ElideRight, width);
            EXPECT_EQ(elideRight(metrics, text, width), expected)
                << text.substr(0, 12) << "… (" << text.size() << " bytes) in " << width << " px";
        }
}
