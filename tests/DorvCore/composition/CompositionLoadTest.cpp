/*
 * Tests CompositionLoad, which estimates playback load. estimate takes the playing entries, the
 * canvas size, whether the GPU is integrated and a count of heavy cells, and returns the decoder
 * count, the HAP disk rate in MB/s and Portuguese warnings. heavyCells counts heavy clips placed
 * in a grid, videoDecoders counts the decoders a composite input needs, and isIntegratedGpu judges
 * a GPU by its name. file builds file items and playing wraps them in entries.
 */
#include "DorvCore/composition/CompositionLoad.h"
#include "DorvCore/model/MediaItem.h"

#include "GridFixture.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace dorv;
using namespace dorv::test;
namespace Load = CompositionLoad;

namespace {

std::shared_ptr<MediaItem> file(std::string codec, std::int64_t width, std::int64_t height, double fps = 25,
                                std::int64_t size = 0, double duration = 0) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::file;
    item->codec = std::move(codec);
    item->width = width;
    item->height = height;
    item->fps = fps;
    item->sizeBytes = size;
    item->duration = duration;
    return item;
}

std::vector<LoadEntry> playing(std::vector<std::shared_ptr<MediaItem>> items) {
    std::vector<LoadEntry> entries;
    for (auto &item : items)
        entries.push_back({item, 0, 0, 0});
    return entries;
}

} // namespace

TEST(CompositionLoad, WarnsAboutManyLayersAndHeavyClips) {
    // Traced thresholds: nine light decoders warn and eight do not, five heavy ProRes clips warn
    // and four do not, and no entries give a default estimate.
    EXPECT_EQ(Load::estimate({}, 1920, 1080, false, 0), LoadEstimate{});
    auto light = playing(std::vector(9, file("h264", 1920, 1080)));
    auto nine = Load::estimate(light, 1920, 1080, false, 0);
    EXPECT_EQ(nine.decoders, 9);
    EXPECT_EQ(nine.warnings, std::vector<std::string>{"9 camadas tocando: pode faltar desempenho"});
    light.pop_back();
    EXPECT_TRUE(Load::estimate(light, 1920, 1080, false, 0).warnings.empty());

    auto heavy = playing(std::vector(5, file("ProRes", 1920, 1080)));
    EXPECT_EQ(
        Load::estimate(heavy, 1920, 1080, false, 0).warnings,
        std::vector<std::string>{"5 clipes pesados ou 4K sem HAP tocando: pode faltar desempenho (converta para HAP)"});
    heavy.pop_back();
    EXPECT_TRUE(Load::estimate(heavy, 1920, 1080, false, 0).warnings.empty());
}

TEST(CompositionLoad, FourKCountsAsHeavyOnlyForH264AndHevcAndUnprobedFiles) {
    struct Case {
        std::shared_ptr<MediaItem> item;
        bool heavy;
    };
    auto unprobed = file("prores", 0, 0);
    // 4K means at least 3840 by 2160, since 3840 by 2159 is not heavy. The unprobed prores item at
    // entry size 0 is not heavy, while the sized entries below make the same item heavy at 3840 by
    // 2160.
    const Case cases[] = {
        {file("h264", 3840, 2160), true},
        {file("H264", 3840, 2159), false},
        {file("hevc", 4096, 2160), true},
        {file("hap", 7680, 4320, 25, 1000, 10), false}, // its small disk rate draws no warning either
        {unprobed, false},
    };
    for (const auto &c : cases) {
        auto entries = playing(std::vector(5, c.item));
        EXPECT_EQ(Load::estimate(entries, 1920, 1080, false, 0).warnings.size(), c.heavy ? 1u : 0u)
            << c.item->codec << " " << c.item->width;
    }
    // An unprobed file is judged by the entry's own size.
    std::vector<LoadEntry> sized(5, LoadEntry{unprobed, 3840, 2160, 30});
    EXPECT_EQ(Load::estimate(sized, 1920, 1080, false, 0).warnings.size(), 1u);
}

TEST(CompositionLoad, HapRate) {
    auto big = file("hap", 1920, 1080, 25, 2000000000, 8);
    auto estimate = Load::estimate(playing({big, big}), 1920, 1080, false, 0);
    // Each clip reads 2,000,000,000 bytes over 8 s, which is 250 MB/s, so two clips give 500,
    // above the 400 MB/s the warning names.
    EXPECT_DOUBLE_EQ(estimate.hapMBps, 500);
    EXPECT_EQ(estimate.warnings, std::vector<std::string>{"Clipes HAP lendo 500 MB/s do disco: acima de 400 MB/s a "
                                                          "leitura pode não acompanhar (use um SSD rápido)"});
    auto unsized = file("dxv", 1920, 1080, 60);
    // With no byte size the rate comes from the picture: 55.9872 equals 1920 × 1080 × 60 × 0.45 /
    // 1,000,000, and dxv counts toward the HAP rate.
    EXPECT_NEAR(Load::estimate(playing({unsized}), 1920, 1080, false, 0).hapMBps, 55.9872, 1e-9);
}

TEST(CompositionLoad, LargeCanvasOnAnIntegratedGpuAndHeavyCells) {
    // 7680 × 2160 is 16,588,800 pixels, shown as 16,6 MP. It warns only with the integrated flag,
    // and 3840 × 2160 does not warn even then. A heavy cell count of 2 gives one warning on its
    // own.
    EXPECT_EQ(Load::estimate({}, 7680, 2160, true, 0).warnings,
              std::vector<std::string>{
                  "Canvas de 16,6 MP numa GPU integrada: pode faltar desempenho (use 30 fps ou uma GPU dedicada)"});
    EXPECT_TRUE(Load::estimate({}, 3840, 2160, true, 0).warnings.empty());
    EXPECT_TRUE(Load::estimate({}, 7680, 2160, false, 0).warnings.empty());
    EXPECT_EQ(Load::estimate({}, 1920, 1080, false, 2).warnings.size(), 1u);

    auto grid = makeGrid(2, 3);
    std::unordered_map<Uuid, std::shared_ptr<MediaItem>> inputs;
    auto add = [&](int layer, int column, std::shared_ptr<MediaItem> item) {
        inputs[item->id] = item;
        putCell(*grid, layer, column, item->id);
    };
    add(0, 0, file("prores", 1920, 1080));
    add(0, 1, file("h264", 3840, 2160));
    add(1, 0, file("dnxhd", 0, 0));
    add(1, 1, file("mpeg2video", 720, 576));
    // This cell names an input the lookup below cannot find, so the lookup returns nullptr for it.
    putCell(*grid, 1, 2); // an input that is gone
    // Only the probed ProRes 1080p cell and the h264 4K cell count. The unprobed dnxhd, the SD
    // mpeg2 and the missing input do not, giving 2.
    EXPECT_EQ(Load::heavyCells(*grid,
                               [&](const Uuid &id) -> std::shared_ptr<const MediaItem> {
                                   auto found = inputs.find(id);
                                   return found == inputs.end() ? nullptr : found->second;
                               }),
              2);
}

TEST(CompositionLoad, DecodersOfCompositeInputs) {
    MediaItem composite;
    composite.kind = MediaKind::composite;
    for (auto kind : {LayerSourceKind::file, LayerSourceKind::color, LayerSourceKind::file}) {
        LayerData data;
        data.kind = kind;
        composite.layers.push_back(std::make_shared<CompositeLayer>(data));
    }
    // Two of the three layers are file layers. The count drops to 0 once the item is an image,
    // even though its layers stay.
    EXPECT_EQ(Load::videoDecoders(composite), 2);
    composite.kind = MediaKind::image;
    EXPECT_EQ(Load::videoDecoders(composite), 0);
}

TEST(CompositionLoad, IntegratedGpuNames) {
    struct Case {
        std::optional<std::string_view> name;
        bool integrated;
    };
    // The table fixes the split by name: bare family names and software renderers count as
    // integrated, and names with a discrete model number do not. A driver suffix in parentheses
    // changes nothing, and absent or blank names count as not integrated.
    const Case cases[] = {
        {"Intel(R) UHD Graphics 630", true},
        {"AMD Radeon(TM) Graphics", true},
        {"AMD Radeon Graphics (renoir, LLVM 15.0.6, DRM 3.49, 6.1.0)", true},
        {"Intel(R) Arc(TM) A770 Graphics", false},
        {"Mesa Intel(R) Arc(tm) B580 Graphics (BMG G21)", false},
        {"Intel(R) Arc(TM) Graphics", true},
        {"AMD Radeon RX 6800", false},
        {"AMD Radeon RX 6800 (navi21, LLVM 15.0.6, DRM 3.49)", false},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"Microsoft Basic Render Driver", true},
        {"Apple M2", false},
        {std::nullopt, false},
        {"  \n ", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Load::isIntegratedGpu(c.name), c.integrated) << (c.name ? std::string(*c.name) : "<absent>");
}
