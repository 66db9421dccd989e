// The small building blocks of the composite editor: layer rows, colour swatches and the sheet size.
#include "SarvondelStudio/compositeeditor/EditorSheetSize.h"
#include "SarvondelStudio/compositeeditor/views/EditorSheetScreen.h"
#include "SarvondelStudio/compositeeditor/views/LayerRow.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace dorv;

namespace {

// Renders the widget into an image with grab and reads one pixel, for checking what was actually
// painted.
QColor pixelOf(QWidget &w, QPoint at) {
    return w.grab().toImage().pixelColor(at);
}

// Sends enter or leave events straight to the widget, so its hover state changes without a real
// pointer.
void hover(QWidget &w, bool in) {
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
    }
}

} // namespace

TEST(LayerRow, SelectionWinsOverHoverAndHoverLightsAnUnselectedRow) {
    struct Case {
        bool selected, hovered;
        QColor back;
    };
    // A selected row shows the selection colour whether hovered or not. Hover alone lights only an
    // unselected row, and an idle row is transparent.
    const Case cases[] = {
        {false, false, Qt::transparent},
        {false, true, QColor(28, 37, 64)},
        {true, false, Theme::selection()},
        {true, true, Theme::selection()},
    };
    for (const Case &c : cases) {
        // A fresh row for each case, so no hover state carries over.
        LayerRow row("VÍDEO · Abertura", c.selected, [] {});
        row.resize(200, row.sizeHint().height());
        hover(row, c.hovered);
        EXPECT_EQ(row.hovered(), c.hovered);
        EXPECT_EQ(row.background(), c.back) << c.selected << c.hovered;
        // Only opaque backgrounds are checked by pixel; the transparent case is checked through
        // background() alone.
        if (c.back.alpha() == 255) {
            EXPECT_EQ(pixelOf(row, QPoint(199, 2)), c.back); // right of the text, above the bottom line
        }
        // The bottom line is drawn in the border colour in every case.
        EXPECT_EQ(pixelOf(row, QPoint(100, row.height() - 1)), Theme::border());
    }
}

TEST(LayerRow, AClickAnywhereInTheRowActsOnceAndALongLabelKeepsOneLine) {
    int clicks = 0;
    // A 300-character label tests that a long text keeps the row at one line.
    LayerRow row(QString("TEXTO · ") + QString(300, 'x'), false, [&] { ++clicks; });
    int oneLine = row.sizeHint().height();
    row.resize(180, oneLine);
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(175, oneLine / 2)); // far from the visible text
    EXPECT_EQ(clicks, 1);
    // A press that leaves the row before the release is no click.
    QTest::mousePress(&row, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(400, 5));
    EXPECT_EQ(clicks, 1);
    // A short label gives the same height as the long one, so the long one did not wrap.
    EXPECT_EQ(LayerRow("COR · a", false, [] {}).sizeHint().height(), oneLine);
}

TEST(Swatches, ChipsShowTheirColourOrGreyAndHandTheirTextAsGivenToPick) {
    std::vector<std::string> picked;
    // "#GG0000" is no colour, and its chip is expected grey; its text is still handed to pick
    // unchanged.
    const std::vector<std::string> colors{"#FFFF5252", "#CC1A237E", "#GG0000", "#00FF00"};
    Swatches row(colors, [&](const std::string &c) { picked.push_back(c); });
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    ASSERT_EQ(row.count(), 4);
    struct Case {
        int chip;
        QColor fill;
    };
    const Case cases[] = {{0, QColor(255, 82, 82)}, {2, QColor(128, 128, 128)}, {3, QColor(0, 255, 0)}};
    for (const Case &c : cases) {
        QAbstractButton *chip = row.chip(c.chip);
        EXPECT_EQ(chip->size(), QSize(20, 20));
        EXPECT_EQ(chip->toolTip().toStdString(), colors[std::size_t(c.chip)]);
        EXPECT_EQ(chip->grab().toImage().pixelColor(10, 10), c.fill) << c.chip;
    }
    // 20 px chips 3 px apart step 23 px.
    EXPECT_EQ(row.chip(1)->x() - row.chip(0)->x(), 23); // 3 px apart
    QTest::mouseClick(row.chip(2), Qt::LeftButton);
    QTest::mouseClick(row.chip(0), Qt::LeftButton);
    // Picks arrive in click order, each with its text exactly as given.
    EXPECT_EQ(picked, (std::vector<std::string>{"#GG0000", "#FFFF5252"}));
}

TEST(EditorSheetSize, TheVisibleFrameLessMarginsWithinTheLimitsAndTheLargestWithoutAScreen) {
    using EditorSheetSize::Size;
    struct Case {
        std::optional<Size> visible;
        Size sheet;
    };
    // The sheet is the visible frame less 40 by 60, kept between 1000 × 640 and 1240 × 760. So
    // 1200 × 760 gives 1160 × 700 and 1100 × 680 gives 1060 × 640, while 1024 × 700 is raised to
    // the 1000 minimum. With no frame the largest size is used.
    const Case cases[] = {
        {Size{1920, 1055}, {1240, 760}}, {Size{1440, 875}, {1240, 760}}, {Size{1024, 700}, {1000, 640}},
        {Size{1200, 760}, {1160, 700}},  {Size{1100, 680}, {1060, 640}}, {Size{0, 0}, {1000, 640}},
        {std::nullopt, {1240, 760}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EditorSheetSize::forVisibleFrame(c.visible), c.sheet)
            << (c.visible ? c.visible->width : -1) << " x " << (c.visible ? c.visible->height : -1);
    // On this desktop: the screen of the window, measured without the panels of the desktop.
    QWidget window;
    // availableGeometry leaves out the desktop's panels, which is the frame the sheet must fit.
    QRect area = window.screen()->availableGeometry();
    Size expected = EditorSheetSize::forVisibleFrame(Size{area.width(), area.height()});
    EXPECT_EQ(editorSheetSize(&window), QSize(expected.width, expected.height));
    // Passing no widget is expected to give the same size here as the window's screen.
    EXPECT_EQ(editorSheetSize(nullptr), QSize(expected.width, expected.height));
}
