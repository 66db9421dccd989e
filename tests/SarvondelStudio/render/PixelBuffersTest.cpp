/*
 * Checks how pixel buffers are made and turned back into images: solid colours from ARGB values,
 * JPEG and PNG files loaded from disk, conversion to QImage, and the shared converter's
 * YCbCr-to-BGRA scaling. Pixels are read back as B, G, R, A bytes and compared exactly where the
 * arithmetic is fixed, and with near where a codec or colour conversion can move a byte.
 */
#include "RenderTestSupport.h"

#include "SarvondelStudio/render/PixelBuffers.h"
#include "SarvondelStudio/render/PixelConverter.h"

#include "core/TempDir.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace dorv;
using namespace dorv::test;

TEST(PixelBuffers, SolidColoursArePremultipliedAndTruncated) {
    struct Case {
        HexColor::ARGB colour;
        Bgra want;
    };
    // Each channel becomes channel × alpha / 255 with the fraction dropped: in the second case
    // blue 3 at alpha 128 gives about 1.5, stored as 1, and red 100 gives 50.
    const Case cases[] = {
        {{128, 255, 0, 0}, {0, 0, 128, 128}},
        {{128, 100, 200, 3}, {1, 100, 50, 128}},
        {{255, 1, 2, 3}, {3, 2, 1, 255}},
        {{0, 255, 255, 255}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        auto buffer = PixelBuffers::solid(c.colour);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->width(), 2);
        EXPECT_EQ(buffer->height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(pixelAt(*buffer, x, y), c.want);
    }
}

TEST(PixelBuffers, ImageFilesLoadTopDownWithTheirAlpha) {
    TempDir dir;
    // Top half blue, bottom half red.
    QImage opaque(16, 16, QImage::Format_RGB32);
    opaque.fill(QColor(255, 0, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            opaque.setPixelColor(x, y, QColor(0, 0, 255));
    ASSERT_TRUE(opaque.save(QString::fromStdString(dir.file("opaque.jpg").string()), "JPG", 100));
    QImage translucent(8, 4, QImage::Format_ARGB32);
    translucent.fill(QColor(255, 0, 0, 128));
    ASSERT_TRUE(translucent.save(QString::fromStdString(dir.file("alpha.png").string()), "PNG"));

    auto jpeg = PixelBuffers::load(dir.file("opaque.jpg").string());
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(jpeg->hasAlpha);
    // Rows 0 to 7 were painted blue, so blue at row 2 shows that the first row in memory is the
    // image's top; the tolerance of 12 absorbs JPEG loss.
    EXPECT_TRUE(near(pixelAt(*jpeg->buffer, 4, 2), {255, 0, 0, 255}, 12)) << "first rows in memory are the top";
    EXPECT_TRUE(near(pixelAt(*jpeg->buffer, 4, 13), {0, 0, 255, 255}, 12));
    auto png = PixelBuffers::load(dir.file("alpha.png").string());
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->hasAlpha);
    // Red 255 at alpha 128 is stored as 255 × 128 / 255 = 128 in the R byte.
    EXPECT_TRUE(near(pixelAt(*png->buffer, 3, 2), {0, 0, 128, 128}, 1)) << "premultiplied";
    // Unreadable content and a missing file both give an empty result.
    EXPECT_FALSE(PixelBuffers::load(dir.write("broken.png", "not a picture").string()));
    EXPECT_FALSE(PixelBuffers::load(dir.file("missing.png").string()));
}

TEST(PixelBuffers, OpaqueImagesIgnoreTheAlphaByte) {
    auto buffer = solidBgra(4, 4, {10, 20, 30, 0});
    // With the opaque flag the stored alpha 0 is ignored and reported as 255.
    QImage opaque = PixelBuffers::toImage(*buffer, true);
    ASSERT_FALSE(opaque.isNull());
    EXPECT_EQ(qAlpha(opaque.pixel(1, 1)), 255);
    EXPECT_EQ(qRed(opaque.pixel(1, 1)), 30);
    // Without the flag the bytes count as already premultiplied, so red 64 at alpha 128 comes back
    // unchanged.
    QImage premultiplied = PixelBuffers::toImage(*solidBgra(4, 4, {0, 0, 64, 128}), false);
    EXPECT_EQ(premultiplied.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(qRed(premultiplied.pixel(1, 1)), 64);
    EXPECT_EQ(qAlpha(premultiplied.pixel(1, 1)), 128);
}

TEST(PixelConverter, ConvertsYCbCrAndScales) {
    auto uyvy = PixelBuffer::create(PixelFormat::uyvy, 64, 36);
    // UYVY packs two pixels into four bytes, so 32 pairs fill a 64-pixel row.
    for (int y = 0; y < 36; ++y)
        for (int pair = 0; pair < 32; ++pair) {
            std::uint8_t *p = uyvy->baseAddress() + std::size_t(y) * uyvy->bytesPerRow() + pair * 4;
            p[0] = 90, p[1] = 81, p[2] = 240, p[3] = 81; // BT.601 video red (36 lines: BT.601)
        }
    auto out = PixelConverter::shared().toBGRA(*uyvy, 32, 18);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width(), 32);
    EXPECT_EQ(out->height(), 18);
    EXPECT_TRUE(near(pixelAt(*out, 10, 10), {0, 0, 255, 255}, 4));

    auto nv12 = PixelBuffer::create(PixelFormat::nv12Full, 16, 16);
    // Plane 0 holds one luma byte per pixel and plane 1 interleaved chroma at half height, hence 8
    // rows; luma 255 with chroma 128 is white in full range.
    std::memset(nv12->baseAddress(0), 255, nv12->bytesPerRow(0) * 16);
    std::memset(nv12->baseAddress(1), 128, nv12->bytesPerRow(1) * 8);
    out = PixelConverter::shared().toBGRA(*nv12, 16, 16);
    ASSERT_TRUE(out);
    EXPECT_TRUE(near(pixelAt(*out, 5, 5), {255, 255, 255, 255}, 2)) << "full-range white";
    QImage image = PixelBuffers::toImage(*nv12, true);
    EXPECT_EQ(image.width(), 16);
    EXPECT_GE(qGreen(image.pixel(3, 3)), 253);

    // A zero target width yields no buffer.
    EXPECT_FALSE(PixelConverter::shared().toBGRA(*nv12, 0, 16));
}
