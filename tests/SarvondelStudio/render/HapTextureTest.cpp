// Hap pictures: the CPU block decoders against the GPU's own decoding, the texture ring, and whole
// frames made by the ffmpeg program's Hap encoder.
#include "RenderTestSupport.h"

#include "SarvondelStudio/render/GPUTexture.h"
#include "SarvondelStudio/render/HapCpuDecoder.h"
#include "SarvondelStudio/render/HapTexturePool.h"

#include "core/MediaMaker.h"
#include "core/ProcessRun.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using namespace dorv;
using namespace dorv::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One frame section: a 24-bit size, then the type, then the content.
Bytes section(std::uint8_t type, const Bytes &content) {
    // Writes the content length as three little-endian bytes before the type byte. For example, 10
    // bytes of content give the header 0A 00 00 followed by the type, so the section is 14 bytes
    // long.
    Bytes out(content.size() + 4);
    out[0] = std::uint8_t(content.size());
    out[1] = std::uint8_t(content.size() >> 8);
    out[2] = std::uint8_t(content.size() >> 16);
    out[3] = type;
    std::copy(content.begin(), content.end(), out.begin() + 4);
    return out;
}

// A frame of uncompressed images (compressor 0xA) of the given formats.
Bytes frameOf(const std::vector<std::pair<HapFormat, Bytes>> &images) {
    // A single image becomes one top-level section, typed with 0xA in the high nibble and the
    // format in the low nibble. Several images become those same sections placed one after another
    // inside a single outer section of type 0x0D.
    if (images.size() == 1)
        return section(std::uint8_t(0xA0 | std::uint8_t(images[0].first)), images[0].second);
    Bytes inner;
    for (const auto &[format, bytes] : images) {
        Bytes s = section(std::uint8_t(0xA0 | std::uint8_t(format)), bytes);
        inner.insert(inner.end(), s.begin(), s.end());
    }
    return section(0x0D, inner);
}

// The generator is seeded, so every run gives each case the same bytes. Each byte is the low 8
// bits of one 32-bit draw.
Bytes randomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (auto &b : out)
        b = std::uint8_t(random());
    return out;
}

// BC7 blocks of one mode: the low byte holds the mode as its lowest set bit.
Bytes bc7Blocks(int mode, std::size_t blocks, std::uint32_t seed) {
    // Only the first byte of each 16-byte block is changed; the other 15 bytes stay random, so the
    // mode's fields get varied contents.
    Bytes out = randomBytes(blocks * 16, seed);
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint8_t &low = out[i * 16];
        // The mask (2 << mode) - 1 clears bits 0 through mode, and then bit `mode` is set. For
        // mode 3, the mask is 15, so the low nibble becomes 1000 and 3 is the lowest set bit.
        low = std::uint8_t((low & ~((2u << mode) - 1)) | (1u << mode));
    }
    return out;
}

// These are passed as the internal format of glCompressedTexImage2D, one for each Hap block format
// tested.
constexpr GLenum glDxt1 = 0x83F1, glDxt5 = 0x83F3, glRgtc1 = 0x8DBB, glBptc = 0x8E8C;

// The GPU's own decoding of `blocks` (a width x height texture of `format`), as RGBA bytes.
Bytes decodedByGpu(GlFunctions *gl, GLenum format, const Bytes &blocks, int width, int height) {
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // The image size given is blocks.size(), so the caller must supply exactly the number of
    // blocks that width x height needs.
    gl->glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GLsizei(blocks.size()), blocks.data());
    Bytes rgba(std::size_t(width * height * 4));
    // Rows are read back tightly packed, with no padding, so their layout matches the width * 4
    // bytes per row that decodedByCpu produces.
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gl->glDeleteTextures(1, &texture);
    // The texture is deleted before the check, so one glGetError covers the upload, the readback
    // and the deletion. EXPECT lets the caller still compare the bytes.
    EXPECT_EQ(gl->glGetError(), GLenum(GL_NO_ERROR));
    return rgba;
}

// Our decoding of the same blocks, as RGBA bytes of a width x height picture.
Bytes decodedByCpu(HapFormat format, const Bytes &blocks, int width, int height) {
    Bytes rgba(std::size_t(width * height * 4));
    // `bx` is the number of blocks per row. Integer division drops any partial block, so width and
    // height are expected to be multiples of 4.
    int bx = width / 4, size = HapFormats::blockBytes(format);
    for (int b = 0; b < bx * (height / 4); ++b) {
        // Blocks are stored in row-major order at `size` bytes each, so block b starts at b *
        // size.
        const std::uint8_t *block = blocks.data() + std::size_t(b * size);
        std::uint8_t px[64];
        if (format == HapFormat::bc1)
            HapCpuDecoder::decodeBC1(block, px);
        else if (format == HapFormat::bc3)
            HapCpuDecoder::decodeBC3(block, px);
        else if (format == HapFormat::bc7)
            HapCpuDecoder::decodeBC7(block, px);
        else {
            // BC4 decodes to a single channel. It is spread as red, with green and blue at 0 and
            // alpha at 255, so it can be compared byte for byte with the GPU's RGBA readback.
            std::uint8_t red[16];
            HapCpuDecoder::decodeBC4(block, red);
            for (int i = 0; i < 16; ++i) {
                px[4 * i] = red[i];
                px[4 * i + 1] = px[4 * i + 2] = 0;
                px[4 * i + 3] = 255;
            }
        }
        // Each decoded block is 4 rows of 16 bytes (4 RGBA pixels). Block b goes to pixel column
        // (b % bx) * 4 and row (b / bx) * 4 + y. At width 64, bx is 16, so block 17 lands at
        // column 4, rows 4 to 7.
        for (int y = 0; y < 4; ++y)
            std::memcpy(&rgba[std::size_t(((b / bx) * 4 + y) * width + (b % bx) * 4) * 4], px + 16 * y, 16);
    }
    return rgba;
}

// This is the largest absolute difference between bytes at the same index. It walks the length of
// `a`, so `b` must be at least as long.
int largestDifference(const Bytes &a, const Bytes &b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

TEST(HapCpuDecoder, BlockDecodersAgreeWithTheGpu) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    // Support for the BC formats is required here. BPTC is only checked below, where it decides
    // whether the BC7 cases are added.
    ASSERT_TRUE(bench.gpu().supportsBC);
    struct Case {
        std::string name;
        HapFormat format;
        GLenum glFormat;
        Bytes blocks;
        int tolerance; // interpolation rounding of the colour formats differs between decoders
    };
    // A 64 x 32 picture is 16 x 8 = 128 blocks. That is 8 bytes per block for BC1 and BC4, and 16
    // bytes for BC3 and BC7.
    const int w = 64, h = 32, count = (w / 4) * (h / 4);
    std::vector<Case> cases = {
        {"BC1", HapFormat::bc1, glDxt1, randomBytes(std::size_t(count) * 8, 1), 1},
        {"BC3", HapFormat::bc3, glDxt5, randomBytes(std::size_t(count) * 16, 2), 1},
        {"BC4", HapFormat::bc4, glRgtc1, randomBytes(std::size_t(count) * 8, 3), 1},
    };
    // There is one BC7 case per mode, 0 through 7, each with its own seed. Their tolerance is 0,
    // so the CPU decoding must match the GPU exactly.
    if (bench.gpu().supportsBPTC)
        for (int mode = 0; mode < 8; ++mode)
            cases.push_back({"BC7 mode " + std::to_string(mode), HapFormat::bc7, glBptc,
                             bc7Blocks(mode, std::size_t(count), std::uint32_t(10 + mode)), 0});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gpu = decodedByGpu(bench.gl(), c.glFormat, c.blocks, w, h);
        Bytes cpu = decodedByCpu(c.format, c.blocks, w, h);
        // The GPU's green and blue for a BC4 texture are zeroed to match what decodedByCpu writes
        // there, so only red and alpha are compared.
        if (c.format == HapFormat::bc4)
            for (std::size_t i = 0; i < gpu.size(); i += 4)
                gpu[i + 1] = gpu[i + 2] = 0; // one channel only
        EXPECT_LE(largestDifference(cpu, gpu), c.tolerance);
    }
}

TEST(HapCpuDecoder, ReservedBc7BlockIsTransparentBlack) {
    // The first byte is 0, so no bit marks a mode. The remaining 0xFF bytes check that none of the
    // block's content reaches the 64 output bytes.
    Bytes block(16, 0xFF);
    block[0] = 0;
    std::uint8_t out[64];
    HapCpuDecoder::decodeBC7(block.data(), out);
    for (std::uint8_t v : out)
        ASSERT_EQ(v, 0);
}

TEST(GPUTexture, KindFollowsTheFormatList) {
    using K = GPUTexture::Kind;
    struct Case {
        std::vector<HapFormat> formats;
        std::optional<K> kind;
    };
    // Only ycocg may be followed by a bc4 plane. A list that starts with bc4, a bc3 + bc4 list and
    // an empty list all give no kind.
    const Case cases[] = {
        {{HapFormat::bc1}, K::rgb},
        {{HapFormat::bc3}, K::rgba},
        {{HapFormat::bc7}, K::rgba},
        {{HapFormat::ycocg}, K::ycocg},
        {{HapFormat::ycocg, HapFormat::bc4}, K::ycocgAlpha},
        {{HapFormat::bc4}, std::nullopt},
        {{HapFormat::bc4, HapFormat::ycocg}, std::nullopt},
        {{HapFormat::bc3, HapFormat::bc4}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GPUTexture::kindOf(c.formats), c.kind);
}

TEST(HapTexturePool, PadsTexturesToWholeBlocksAndStartsANewRingOnANewSize) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    HapTexturePool pool;
    HapFrameDecoder decoder;
    // The plane is 480 x 270 BC1 blocks of 8 bytes each, which is the block grid of 1920 x 1080.
    ASSERT_TRUE(decoder.decode(frameOf({{HapFormat::bc1, Bytes(480 * 270 * 8)}})));
    auto first = pool.upload(decoder, 1918, 1078);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 1918);
    EXPECT_EQ(first->height, 1078);
    // The texture is padded up to whole 4-pixel blocks: 1918 rounds up to 1920 and 1078 rounds up
    // to 1080. The `width` and `height` fields keep the picture's own size.
    EXPECT_EQ(first->textureWidth(), 1920);
    EXPECT_EQ(first->textureHeight(), 1080);
    EXPECT_FALSE(first->hasAlpha());
    EXPECT_NE(first->uploadFence, nullptr);
    GLint width = 0;
    // GL itself is queried for the allocated width, so the check does not rest only on what
    // textureWidth() reports.
    bench.gl()->glBindTexture(GL_TEXTURE_2D, first->color);
    bench.gl()->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1920);

    // While the first texture is held elsewhere, the next frame goes into a second one.
    auto second = pool.upload(decoder, 1918, 1078);
    ASSERT_TRUE(second);
    EXPECT_NE(second->color, first->color);
    EXPECT_EQ(pool.size(), 2u);
    second.reset();
    // The shared pointer returned here is a temporary that is dropped at the end of the statement.
    // Its texture is free again when the next upload asks for one.
    unsigned again = pool.upload(decoder, 1918, 1078)->color;
    EXPECT_EQ(pool.upload(decoder, 1918, 1078)->color, again) << "a texture nobody holds is reused";
    EXPECT_EQ(pool.size(), 2u);

    // The plane is 320 x 180 blocks, which is the block grid of 1280 x 720.
    ASSERT_TRUE(decoder.decode(frameOf({{HapFormat::bc1, Bytes(320 * 180 * 8)}})));
    auto small = pool.upload(decoder, 1280, 720);
    ASSERT_TRUE(small);
    // `first` is still held by the test, yet the ring drops it along with the other old-size
    // texture.
    EXPECT_EQ(pool.size(), 1u) << "a new size empties the ring";
}

TEST(HapTexturePool, RefusesShortPlanesUnknownListsAndAFullRing) {
    GpuBench bench;
    ASSERT_TRUE(bench.valid());
    HapTexturePool pool;
    HapFrameDecoder decoder;
    // 64 x 64 BC3 needs 16 x 16 blocks of 16 bytes; one byte short is refused.
    ASSERT_TRUE(decoder.decode(frameOf({{HapFormat::bc3, Bytes(16 * 16 * 16 - 1)}})));
    // The plane is one byte short of the size the blocks need, so the upload is refused.
    EXPECT_FALSE(pool.upload(decoder, 64, 64));
    // A list holding only bc4 has no kind (see KindFollowsTheFormatList), so the upload is refused
    // even though the plane size is right.
    ASSERT_TRUE(decoder.decode(frameOf({{HapFormat::bc4, Bytes(16 * 16 * 8)}})));
    EXPECT_FALSE(pool.upload(decoder, 64, 64));

    ASSERT_TRUE(decoder.decode(frameOf({{HapFormat::bc3, Bytes(16 * 16 * 16)}})));
    std::vector<std::shared_ptr<GPUTexture>> held;
    // Every texture handed out is kept in `held`, so none is free for reuse and each upload has to
    // take a new slot in the ring.
    for (std::size_t i = 0; i < HapTexturePool::maxTextures; ++i) {
        held.push_back(pool.upload(decoder, 64, 64));
        ASSERT_TRUE(held.back());
        EXPECT_TRUE(held.back()->hasAlpha());
    }
    // When the ring is full and every texture is held, upload returns nothing instead of growing
    // the ring.
    EXPECT_FALSE(pool.upload(decoder, 64, 64)) << "all eight textures are still held";
    EXPECT_EQ(pool.size(), HapTexturePool::maxTextures);
    // Dropping one held texture frees its slot, and the next upload succeeds.
    held.pop_back();
    EXPECT_TRUE(pool.upload(decoder, 64, 64));
}

// Frames of the ffmpeg program's Hap encoder, decoded by our CPU path and by the ffmpeg program's
// own Hap decoder.
TEST(HapCpuDecoder, WholeFramesMatchTheFfmpegDecoder) {
    // Holds the generated clips and the extracted packets.
    TempDir dir;
    for (std::string codec : {"hap", "hap_alpha", "hap_q"}) {
        SCOPED_TRACE(codec);
        MediaMaker::VideoSpec spec;
        spec.codec = codec;
        spec.width = 64;
        spec.height = 48;
        // Only the first packet is decoded, and it is compared with the start of the reference
        // pixels.
        spec.seconds = 0.04;
        auto clip = MediaMaker::makeVideo(dir.path(), codec, spec);
        auto packets = MediaMaker::extractVideoPackets(clip, dir.path() / (codec + "-packets"));
        ASSERT_FALSE(packets.empty());
        // The reference is the ffmpeg decoder's output as RGBA bytes. It must hold at least one
        // full 64 x 48 frame.
        std::string reference = MediaMaker::decodeToRgba(clip);
        ASSERT_GE(reference.size(), std::size_t(64 * 48 * 4));

        HapFrameDecoder decoder;
        std::string packet = readFile(packets[0]);
        ASSERT_TRUE(decoder.decode(std::span(reinterpret_cast<const std::uint8_t *>(packet.data()), packet.size())));
        auto picture = PixelBuffer::create(PixelFormat::bgra, 64, 48);
        // This starts as true, so the check below also catches a decode that leaves the flag
        // untouched for codecs without alpha.
        bool hasAlpha = true;
        ASSERT_TRUE(HapCpuDecoder::decode(decoder, 64, 48, *picture, hasAlpha, 2));
        EXPECT_EQ(hasAlpha, codec == "hap_alpha");
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                Bgra got = pixelAt(*picture, x, y);
                // The reference pixels are stored in the order r, g, b, a, while the picture is
                // BGRA and is read through pixelAt's named channels.
                const auto *want = reinterpret_cast<const std::uint8_t *>(reference.data()) + (y * 64 + x) * 4;
                worst = std::max({worst, std::abs(got.r - want[0]), std::abs(got.g - want[1]),
                                  std::abs(got.b - want[2]), std::abs(got.a - want[3])});
            }
        EXPECT_LE(worst, 3);
    }
}
