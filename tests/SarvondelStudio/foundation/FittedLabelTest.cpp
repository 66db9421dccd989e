// A label fitted to an area: whole when it fits, in a smaller font (never below the floor) when that
// makes it fit, cut with an ellipsis below the floor, and left as it is without a floor; a button's label
// cut so shows whole in its tool tip.
#include "SarvondelStudio/foundation/widgets/DVButton.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

using namespace dorv;

TEST(FittedLabel, ShrinksUntilItFitsThenCutsAtTheFloor) {
    QFont font("DejaVu Sans", 11);
    font.setBold(true);
    const QString label = "▶ DISPARAR CÉLULA";
    const int natural = QFontMetrics(font).horizontalAdvance(label);
    struct Case {
        int width;
        std::optional<double> floor;
        bool whole, shrunk, elided;
    };
    const Case cases[] = {
        {natural, 0.7, true, false, false},               // fits as it is
        {natural - 1, 0.7, true, true, false},            // a pixel short: a smaller size, all of it
        {int(natural * 0.8), 0.7, true, true, false},     // well within the floor
        {int(natural * 0.5), 0.7, false, true, true},     // below the floor: cut with an ellipsis
        {natural - 1, std::nullopt, false, false, false}, // no floor: drawn as it is, not whole
    };
    for (const Case &c : cases) {
        const FittedLabel fitted = fitLabel(QRect(0, 0, c.width, 20), font, label, c.floor);
        const auto at = ::testing::Message() << c.width << " of " << natural << " px";
        EXPECT_EQ(fitted.whole, c.whole) << at;
        EXPECT_EQ(fitted.font.pointSizeF() < font.pointSizeF(), c.shrunk) << at;
        EXPECT_GE(fitted.font.pointSizeF(), font.pointSizeF() * 0.7 - 1e-9) << at;
        EXPECT_EQ(fitted.text != label, c.elided) << at;
        if (c.floor)
            EXPECT_LE(QFontMetrics(fitted.font).horizontalAdvance(fitted.text), c.width) << at;
        if (c.elided)
            EXPECT_TRUE(fitted.text.endsWith(QChar(0x2026))) << at;
    }
}

// A button too narrow for its label even at the floor draws it cut, and its tool tip shows the whole label
// above the button's own tip, as plain text.
TEST(FittedLabel, AButtonCutWithAnEllipsisShowsItsWholeLabelInItsToolTip) {
    DVButton button("✕ EJETAR <b>TUDO</b>");
    button.setToolTip("Ejeta todas as camadas");
    button.setShrinkToFit(0.7);
    button.resize(60, 26);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    ASSERT_FALSE(button.fittedLabel().whole);
    const QPoint centre = button.rect().center();
    QHelpEvent help(QEvent::ToolTip, centre, button.mapToGlobal(centre));
    QCoreApplication::sendEvent(&button, &help);
    QTextDocument tip;
    tip.setHtml(QToolTip::text());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(tip.toPlainText(), "✕ EJETAR <b>TUDO</b>\nEjeta todas as camadas");
    QToolTip::hideText();

    // Wide enough: the label is whole and the button's own tip is all there is.
    button.resize(400, 26);
    EXPECT_TRUE(button.fittedLabel().whole);
}
