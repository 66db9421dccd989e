/*
 * Checks how StaticFrames fills a FrameSlot with still pictures. An image file that decodes is
 * written into the given slot, and that same slot is returned. A file that fails to decode returns
 * nullptr and leaves the slot empty. The built-in logo is loaded into a fresh slot on each call.
 */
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
    // An RGB32 file must come back without alpha and an ARGB32 file with alpha, at the saved 40×24
    // size.
    const Case cases[] = {{QImage::Format_RGB32, QColor(10, 20, 30), false},
                          {QImage::Format_ARGB32, QColor(200, 0, 0, 128), true}};
    for (const auto &c : cases) {
        QImage image(40, 24, c.format);
        image.fill(c.colour);
        auto path = (dir.path() / "still.png").string();
        ASSERT_TRUE(image.save(QString::fromStdString(path)));
        auto slot = std::make_shared<FrameSlot>();
        // On success fromFile hands back the very slot it was given.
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
    // A file holding plain text and a path that does not exist both return nullptr.
    EXPECT_EQ(StaticFrames::fromFile(text.string(), slot), nullptr);
    EXPECT_EQ(StaticFrames::fromFile((dir.path() / "missing.png").string(), slot), nullptr);
    // Neither failed call may leave a frame in the slot.
    EXPECT_FALSE(slot->hasFrame());
}

// The logo is drawn at build time and carried by the program: each call loads it into a new slot,
// a transparent picture with the opaque symbol at its left.
TEST(StaticFramesTest, LogoIsTheProgramsOwnPicture) {
    auto first = StaticFrames::logo();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width, 1280);
    EXPECT_EQ(first->height, 360);
    auto frame = first->slot->read();
    ASSERT_TRUE(frame && frame->buffer);
    EXPECT_TRUE(frame->hasAlpha);
    auto alphaAt = [&](int x, int y) {
        // Pixels are 4 bytes each, and byte 3 of a pixel is its alpha. Rows are addressed by
        // bytesPerRow rather than width * 4.
        return frame->buffer->baseAddress()[y * frame->buffer->bytesPerRow() + x * 4 + 3];
    };
    EXPECT_EQ(alphaAt(2, 2), 0);      // transparent around it
    EXPECT_EQ(alphaAt(160, 60), 255); // inside the symbol
    auto second = StaticFrames::logo();
    ASSERT_TRUE(second.has_value());
    // Two logo calls must not share a slot.
    EXPECT_NE(second->slot, first->slot);
}

} // namespace
} // namespace dorv
