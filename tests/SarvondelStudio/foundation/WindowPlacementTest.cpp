#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <string>

using namespace dorv;

namespace {

// A top-level window asked larger than the screen's free area: it gets a size that fits with a frame around
// it, and what it holds is either shrunk to that size (where it can shrink) or scrolls there, a button at the
// far corner of the content reachable by scrolling. A window that fits keeps the size it asks and scrolls nothing.
TEST(WindowPlacement, AWindowLargerThanTheScreenFitsItAndWhatCannotShrinkScrolls) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize larger = area.size() + QSize(300, 300);
    struct Case {
        std::string name;
        QSize asked, least, contentLeast;
        bool scrolls;
    };
    const Case cases[] = {
        {"a window whose least size is larger", larger, larger, QSize(200, 100), false},
        {"content whose least size is larger", larger, QSize(), larger, true},
        {"content taller than the screen", QSize(600, area.height() + 200), QSize(), QSize(500, area.height() + 200),
         true},
        {"a window that fits", QSize(640, 480), QSize(400, 300), QSize(200, 100), false},
    };
    for (const Case &c : cases) {
        QWidget window(nullptr, Qt::Window);
        if (c.least.isValid())
            window.setMinimumSize(c.least);
        auto *column = new QVBoxLayout(&window);
        auto *content = new QWidget;
        content->setMinimumSize(c.contentLeast);
        auto *corner = new QPushButton("Aplicar", content);
        corner->setGeometry(c.contentLeast.width() - 100, c.contentLeast.height() - 30, 100, 30);
        column->addWidget(content);

        fitToScreen(&window, c.asked, nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        // With room for a frame (this screen has no window manager to put one around it).
        EXPECT_TRUE(area.contains(window.frameGeometry()) &&
                    area.size().expandedTo(window.size().grownBy(estimatedFrame)) == area.size())
            << c.name << ": " << window.width() << "x" << window.height() << " at " << window.x() << "," << window.y();
        const bool fits = area.size().expandedTo(c.asked.grownBy(estimatedFrame)) == area.size();
        EXPECT_TRUE(!fits || window.size() == c.asked) << c.name;
        // The content never has less than it needs: it fills the window or scrolls inside it.
        EXPECT_GE(content->width(), c.contentLeast.width()) << c.name;
        EXPECT_GE(content->height(), c.contentLeast.height()) << c.name;
        auto *scroll = window.findChild<QScrollArea *>();
        EXPECT_EQ(scroll != nullptr, c.scrolls) << c.name;
        // The far corner of the content can be brought into sight inside the window.
        if (scroll)
            scroll->ensureWidgetVisible(corner, 0, 0);
        const QWidget *sight = scroll ? scroll->viewport() : static_cast<QWidget *>(&window);
        const QRect shown(corner->mapTo(sight, QPoint()), corner->size());
        EXPECT_TRUE(sight->rect().contains(shown)) << c.name << ": the corner button lies out of sight";
    }
}

} // namespace
