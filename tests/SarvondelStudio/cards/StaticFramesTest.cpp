#include "SarvondelStudio/cards/StaticFrames.h"

#include "SarvondelStudio/render/FrameSlot.h"
#include "core/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

namespace dorv {
namespace {

TEST(StaticFramesTest, ImageFileBecomesTheSlotsFrame) {
    test::TempDir dir;
    struct Case {
        QImage::Format format;
        QColor colour;
        bool hasAlpha;
    };
    const Case cases[] = {{QImage::Format_RGB32, QColor(10, 20, 30), false},
                          {QImage::Format_ARGB32, QColor(200, 0, 0, 128), true}};
    for (const auto &c : cases) {
        QImage image(40, 24, c.format);
        image.fill(c.colour);
        auto path = (dir.path() / "still.png").string();
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        auto slot = std::make_shared<FrameSlot>();
        EXPECT_EQ(StaticFrames::fromFile(path, slot), slot);
        auto frame = slot->read();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, 40);
        EXPECT_EQ(frame->height, 24);
        EXPECT_EQ(frame->hasAlpha, c.hasAlpha);
    }
}

TEST(StaticFramesTest, UndecodableFileLeavesTheSlotAlone) {
    test::TempDir dir;
    auto text = dir.path() / "not-an-image.png";
    FILE *f = fopen(text.c_str(), "w");
    fputs("texto", f);
    fclose(f);
    auto slot = std::make_shared<FrameSlot>();
    EXPECT_EQ(StaticFrames::fromFile(text.string(), slot), nullptr);
    EXPECT_EQ(StaticFrames::fromFile((dir.path() / "missing.png").string(), slot), nullptr);
    EXPECT_FALSE(slot->hasFrame());
}

} // namespace
} // namespace dorv
