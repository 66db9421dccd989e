// Arbitrary slice lists, canvases, pictures and screens: every plan the planner makes keeps its source
// rectangles inside the canvas, and drawing it stays inside both pictures.
#include "DorvCore/model/SliceBlit.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Bytes hands out the input one byte at a time and returns 0 once it is used up, so even an empty
// input gives every field a value.
struct Bytes {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t next() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    // Maps one byte into lo..hi by modulo. For example, small(1, 48) on byte 100 gives 1 + 100 %
    // 48 = 5. It needs hi >= lo.
    std::int64_t small(std::int64_t lo, std::int64_t hi) { return lo + std::int64_t(next()) % (hi - lo + 1); }
    // A coordinate: mostly small, sometimes far outside any picture.
    std::int64_t coordinate() {
        std::uint8_t kind = next();
        // The second byte is read as signed, -128..127. With a kind byte of 9 (9 % 8 == 1), value
        // byte 0xFF gives -1 × 10^11.
        std::int64_t value = std::int64_t(std::int8_t(next()));
        if (kind % 8 == 0)
            return value * 1000000;
        if (kind % 8 == 1)
            return value * 100000000000LL;
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace dorv;
    Bytes in{data, size};
    const std::int64_t canvasW = in.small(1, 48), canvasH = in.small(1, 48);
    const std::int64_t pictureW = in.small(1, 48), pictureH = in.small(1, 48);
    // Screen sizes may be 0, while the canvas and the picture are always at least 1 by 1.
    const std::int64_t screenW = in.small(0, 64), screenH = in.small(0, 64);
    std::optional<std::int64_t> designW, designH;
    if (in.next() % 2) {
        designW = in.coordinate();
        designH = in.coordinate();
    }
    // From zero to five slices, and a quarter of them are disabled.
    std::vector<OutputSlice> slices(std::size_t(in.small(0, 5)));
    for (OutputSlice &s : slices) {
        s.enabled = in.next() % 4 != 0;
        s.inX = in.coordinate();
        s.inY = in.coordinate();
        s.inW = in.coordinate();
        s.inH = in.coordinate();
        if (in.next() % 2) {
            s.outX = in.coordinate();
            s.outY = in.coordinate();
            s.outW = in.coordinate();
            s.outH = in.coordinate();
        }
        // The rotation is a multiple of 45 that can lie far outside one turn.
        s.rotation = in.coordinate() * 45;
        s.flipH = in.next() % 2;
        s.flipV = in.next() % 2;
    }
    const bool withLayout = in.next() % 4 != 0;
    // A quarter of the runs give the planner no layout.
    auto layout = withLayout ? ScreenLayout::from(slices, designW, designH) : nullptr;
    ScreenPlan plan = SliceMath::plan(layout.get(), canvasW, canvasH, screenW, screenH);
    for (const SliceDraw &d : plan.draws) {
        // Every draw must read a source rectangle of at least 1 by 1 that lies inside the canvas,
        // with an orientation from 0 to 7.
        if (d.srcX < 0 || d.srcY < 0 || d.srcW < 1 || d.srcH < 1 || d.srcX + d.srcW > canvasW ||
            d.srcY + d.srcH > canvasH || d.orient < 0 || d.orient > 7)
            std::abort();
    }
    // The picture's size is drawn apart from the canvas, so render gets a picture that may be
    // smaller or larger than the canvas. Its rows are pictureW × 4 bytes, and the screen buffer is
    // sized exactly from the plan.
    std::vector<std::uint8_t> picture(std::size_t(pictureW * pictureH * 4), 0x5A);
    std::vector<std::uint8_t> screen(std::size_t(plan.width * plan.height * 4));
    SliceBlit::render(plan, picture.data(), pictureW, pictureH, pictureW * 4, canvasW, canvasH, screen.data(),
                      plan.width * 4);
    return 0;
}
