/*
 * Copies 4-byte pixels from a source picture into a screen buffer by following a ScreenPlan. For
 * each draw, render clips the destination rectangle to the screen and builds two tables of source
 * byte offsets, one per destination column and one per destination row, with sample(). The
 * orientation decides which source axis each table walks and in which direction. It then copies
 * pixel by pixel, or row by row with one memcpy when the mapping is a straight copy, and later
 * draws overwrite earlier ones where they overlap. The span overload checks the buffer size and
 * supplies tight strides.
 */
#include "DorvCore/model/SliceBlit.h"

#include <algorithm>
#include <cstring>

namespace dorv::SliceBlit {
namespace {

// Copied as a native 32-bit word, so its byte layout follows the machine's byte order.
constexpr std::uint32_t opaqueBlack = 0xFF000000u;

// Fills the first row pixel by pixel, then copies it into each later row; bytes of padding beyond
// width*4 in each stride are left as they were.
void fillBlack(std::uint8_t *dst, std::int64_t width, std::int64_t height, std::int64_t stride) {
    for (std::int64_t x = 0; x < width; ++x)
        std::memcpy(dst + x * 4, &opaqueBlack, 4);
    for (std::int64_t y = 1; y < height; ++y)
        std::memcpy(dst + y * stride, dst, std::size_t(width) * 4);
}

// The source index that destination step g (of `extent` steps) samples: the pixel centre mapped into
// the source rectangle, then from canvas to picture coordinates when their sizes differ.
std::int64_t sample(std::int64_t g, std::int64_t extent, std::int64_t origin, std::int64_t length, std::int64_t picture,
                    std::int64_t canvas) {
    // For example, with extent 4, length 8 and origin 0, g = 0..3 gives 1, 3, 5, 7, the centre of
    // each pair of pixels. When length equals extent, s is origin + g, which is an exact copy.
    std::int64_t s = origin + length * (2 * g + 1) / (2 * extent);
    if (picture != canvas)
        s = picture * (2 * s + 1) / (2 * canvas);
    // Clamped into 0 .. picture-1, so edge rounding never reads outside the picture.
    if (s <= 0)
        return 0;
    return std::min(s, picture - 1);
}

} // namespace

void render(const ScreenPlan &plan, const std::uint8_t *src, std::int64_t srcWidth, std::int64_t srcHeight,
            std::int64_t srcStride, std::int64_t canvasWidth, std::int64_t canvasHeight, std::uint8_t *dst,
            std::int64_t dstStride) {
    const std::int64_t width = plan.width;
    const std::int64_t height = plan.height;
    if (width < 1 || height < 1)
        return;
    // Filled before any draw, so areas that no draw covers, and skipped draws, show black.
    fillBlack(dst, width, height, dstStride);
    if (srcWidth < 1 || srcHeight < 1 || canvasWidth < 1 || canvasHeight < 1 || plan.draws.empty())
        return;

    std::vector<std::int64_t> columns;
    std::vector<std::int64_t> rows;
    for (const SliceDraw &draw : plan.draws) {
        if (draw.x1 <= draw.x0 || draw.y1 <= draw.y0 || draw.srcW < 1 || draw.srcH < 1)
            continue;
        // Clipping applies only to the loop bounds; g is measured from the unclipped rectangle, so
        // a clipped draw samples the same pixels it would have unclipped.
        const std::int64_t cx0 = std::max<std::int64_t>(draw.x0, 0);
        const std::int64_t cx1 = std::min(draw.x1, width);
        const std::int64_t cy0 = std::max<std::int64_t>(draw.y0, 0);
        const std::int64_t cy1 = std::min(draw.y1, height);
        if (cx0 >= cx1 || cy0 >= cy1)
            continue;

        // The low two bits are quarter turns and bit 4 is the mirror, as SliceMath::orientOf
        // builds them.
        const std::int64_t q = draw.orient & 3;
        const bool mirrored = (draw.orient & 4) != 0;
        const bool odd = (q & 1) != 0;
        // The != acts as XOR, so a mirror flips the column direction that the turn chose; for
        // example, q 1 unmirrored runs columns backwards and rows forwards.
        const bool columnsBackwards = (q == 1 || q == 2) != mirrored;
        const bool rowsBackwards = q == 2 || q == 3;
        const std::int64_t across = draw.x1 - draw.x0;
        const std::int64_t down = draw.y1 - draw.y0;

        // Both tables hold byte offsets into the source: for an even q the column entry is a source
        // column and the row entry a source row; for an odd q the two swap.
        columns.resize(std::size_t(cx1 - cx0));
        for (std::int64_t dx = cx0; dx < cx1; ++dx) {
            std::int64_t g = columnsBackwards ? draw.x1 - 1 - dx : dx - draw.x0;
            columns[std::size_t(dx - cx0)] =
                odd ? sample(g, across, draw.srcY, draw.srcH, srcHeight, canvasHeight) * srcStride
                    : sample(g, across, draw.srcX, draw.srcW, srcWidth, canvasWidth) * 4;
        }
        rows.resize(std::size_t(cy1 - cy0));
        for (std::int64_t dy = cy0; dy < cy1; ++dy) {
            std::int64_t g = rowsBackwards ? draw.y1 - 1 - dy : dy - draw.y0;
            rows[std::size_t(dy - cy0)] =
                odd ? sample(g, down, draw.srcX, draw.srcW, srcWidth, canvasWidth) * 4
                    : sample(g, down, draw.srcY, draw.srcH, srcHeight, canvasHeight) * srcStride;
        }

        const std::size_t span = std::size_t(cx1 - cx0);
        // Only when consecutive destination columns map to consecutive source columns: no turn, no
        // reversal, equal widths and no rescale of the canvas width. In that case columns[0] is
        // the first visible column.
        const bool blockCopy = q == 0 && !columnsBackwards && draw.srcW == across && srcWidth == canvasWidth;
        for (std::int64_t dy = cy0; dy < cy1; ++dy) {
            // The row entry plus the column entry gives the pixel address; for an odd q the two
            // tables swap axes, but the sum stays the same.
            const std::uint8_t *sourceRow = src + rows[std::size_t(dy - cy0)];
            std::uint8_t *out = dst + dy * dstStride + cx0 * 4;
            if (blockCopy) {
                std::memcpy(out, sourceRow + columns[0], span * 4);
                continue;
            }
            for (std::size_t index = 0; index < span; ++index)
                std::memcpy(out + index * 4, sourceRow + columns[index], 4);
        }
    }
}

std::vector<std::uint8_t> render(const ScreenPlan &plan, std::span<const std::uint8_t> src, std::int64_t width,
                                 std::int64_t height) {
    if (plan.width <= 0 || plan.height <= 0)
        return {};
    std::vector<std::uint8_t> result(std::size_t(plan.width * plan.height * 4));
    // The size check uses division so that width*height*4 cannot overflow. For example, width 10
    // and height 5 need 200 bytes, and 199/4/10 = 4, which is less than 5, so the result is black.
    if (width > 0 && height > 0 && std::uint64_t(src.size()) / 4 / std::uint64_t(width) >= std::uint64_t(height)) {
        render(plan, src.data(), width, height, width * 4, width, height, result.data(), plan.width * 4);
        return result;
    }
    // A source that fails the check, including zero sizes, gives a black picture of the plan's
    // size.
    fillBlack(result.data(), plan.width, plan.height, plan.width * 4);
    return result;
}

} // namespace dorv::SliceBlit
