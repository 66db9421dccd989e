/*
 * Estimates how heavy a set of playing clips is for this computer and turns each limit that is
 * passed into a warning for the operator. estimate adds up video decoders, the data rate of
 * HAP-family files and a count of heavy clips over the entries. heavyCells counts grid cells whose
 * file input uses a codec outside HAP, DXV, H.264 and HEVC. isIntegratedGpu judges from the
 * renderer name whether the GPU is integrated or a software renderer. The limits come from the
 * header, and the warning texts come from CompositionText.
 */
#include "DorvCore/composition/CompositionLoad.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace dorv::CompositionLoad {

namespace {

bool isHapFamily(const std::string &codec) {
    return codec == "hap" || codec == "dxv";
}
bool isH264OrHevc(const std::string &codec) {
    return codec == "h264" || codec == "hevc";
}

// x with one decimal and a comma: the tenths rounded half up.
std::string oneDecimal(double x) {
    // Negative input clamps to 0. Example: 3.84 gives floor(38.4 + 0.5) = 38, shown as "3,8"; 2.25
    // gives floor(23.0) = 23, shown as "2,3".
    auto v = static_cast<std::int64_t>(std::floor(std::max(x, 0.0) * 10 + 0.5));
    return std::to_string(v / 10) + "," + std::to_string(v % 10);
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Expects a lowercased name and checks only the first "arc" in it. That "arc" must be followed,
// after an optional "(tm)" and any spaces or tabs, by "a" or "b" and three digits. Example:
// "arc(tm) a770" passes.
bool isDiscreteArc(std::string_view name) {
    auto at = name.find("arc");
    if (at == std::string_view::npos)
        return false;
    std::string_view rest = name.substr(at + 3);
    if (rest.starts_with("(tm)"))
        rest.remove_prefix(4);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return rest.size() > 3 && (rest[0] == 'a' || rest[0] == 'b') && digit(rest[1]) && digit(rest[2]) && digit(rest[3]);
}

} // namespace

// A plain file needs one decoder, a composite needs one per file-sourced layer, and any other kind
// needs none.
int videoDecoders(const MediaItem &item) {
    if (item.kind == MediaKind::file)
        return 1;
    if (item.kind != MediaKind::composite)
        return 0;
    int decoders = 0;
    for (const auto &layer : item.layers)
        if (layer->get(&LayerData::kind) == LayerSourceKind::file)
            ++decoders;
    return decoders;
}

// Uses the real average rate (size divided by duration) when both are known. Otherwise it
// estimates from frame rate, pixel count and hapBytesPerPixel.
double bytesPerSecond(const MediaItem &item, std::int64_t width, std::int64_t height, double fps) {
    if (item.sizeBytes > 0 && item.duration > 0)
        return double(item.sizeBytes) / item.duration;
    return fps * double(width) * double(height) * hapBytesPerPixel;
}

LoadEstimate estimate(const std::vector<LoadEntry> &entries, std::int64_t canvasWidth, std::int64_t canvasHeight,
                      bool integratedGpu, int heavyCellCount) {
    LoadEstimate result;
    int heavyClips = 0;
    for (const auto &entry : entries) {
        // An entry without an item adds nothing here, but it still counts toward the layer total
        // checked after the loop.
        if (!entry.item)
            continue;
        const MediaItem &item = *entry.item;
        result.decoders += videoDecoders(item);
        // An entry's own width, height and fps win when set; otherwise the item's values are used.
        std::int64_t width = entry.width >= 1 ? entry.width : item.width;
        std::int64_t height = entry.height >= 1 ? entry.height : item.height;
        double fps = entry.fps > 0 ? entry.fps : item.fps;
        // Composites count their decoders above but are never weighed by codec or size.
        if (item.kind != MediaKind::file)
            continue;
        std::string codec = TextTrim::asciiLowercased(item.codec);
        // With a known width and codec: HAP or DXV adds its rate and is never heavy, and any codec
        // other than H.264 or HEVC is heavy at any size. H.264, HEVC, and files without a width or
        // codec fall through to the size test.
        if (item.width >= 1 && !codec.empty()) {
            if (isHapFamily(codec)) {
                result.hapMBps += bytesPerSecond(item, width, height, fps) / 1000000.0;
                continue;
            }
            if (!isH264OrHevc(codec)) {
                ++heavyClips;
                continue;
            }
        }
        // The size test uses the entry's size when given, so the same file can be heavy in one
        // entry and light in another.
        if (width * height >= uhdPixels)
            ++heavyClips;
    }
    if (int(entries.size()) > maxLayersPlaying)
        result.warnings.push_back(CompositionText::loadLayers(std::int64_t(entries.size())));
    if (heavyClips > maxHeavyClips)
        result.warnings.push_back(CompositionText::loadHeavy(heavyClips));
    if (result.hapMBps > maxHapMBps)
        // A file with an absurd size or duration can make the rate infinite: bound it before it becomes an integer.
        result.warnings.push_back(
            CompositionText::loadHap(std::int64_t(std::floor(std::min(result.hapMBps, 9e15) + 0.5))));
    // Example: a 3840 x 2160 canvas is 8.2944 megapixels, shown as "8,3".
    if (integratedGpu && canvasWidth * canvasHeight > uhdPixels)
        result.warnings.push_back(
            CompositionText::loadIntegratedGpu(oneDecimal(double(canvasWidth) * double(canvasHeight) / 1000000.0)));
    if (heavyCellCount > 0)
        result.warnings.push_back(CompositionText::loadHeavyCells(heavyCellCount));
    return result;
}

// Judges only the item's codec, not its size. Each cell counts separately, so an input placed in
// two cells counts twice. Ids that the lookup does not find are skipped.
int heavyCells(const CompositionSettings &grid,
               const std::function<std::shared_ptr<const MediaItem>(const Uuid &)> &item) {
    int count = 0;
    for (const auto &layer : grid.layers)
        for (const auto &cell : layer->cells) {
            auto found = item(cell->itemId);
            if (!found || found->kind != MediaKind::file || found->width < 1)
                continue;
            std::string codec = TextTrim::asciiLowercased(found->codec);
            if (!codec.empty() && !isHapFamily(codec) && !isH264OrHevc(codec))
                ++count;
        }
    return count;
}

// Software renderers count as integrated, and so does any Intel name unless it names a discrete
// Arc model. A Radeon counts only when its product name ends in "graphics". Any other name, and a
// blank or absent one, counts as not integrated.
bool isIntegratedGpu(std::optional<std::string_view> name) {
    if (!name)
        return false;
    std::string_view kept = CompositionText::trimmed(*name);
    if (kept.empty())
        return false;
    std::string lower = TextTrim::asciiLowercased(kept);
    auto contains = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
    if (contains("basic render") || contains("llvmpipe") || contains("swiftshader"))
        return true;
    if (contains("intel"))
        return !isDiscreteArc(lower);
    if (contains("radeon")) {
        // OpenGL drivers here append the chip and driver versions in parentheses ("AMD Radeon Graphics
        // (renoir, LLVM 15.0.6, ...)"): the product name is what comes before them.
        std::string_view product = lower;
        // When the part before the last " (" ends in something other than "graphics", such as a
        // model number, the GPU counts as not integrated.
        if (product.ends_with(')'))
            if (auto open = product.rfind(" ("); open != std::string_view::npos)
                product = CompositionText::trimmed(product.substr(0, open));
        return endsWith(product, "graphics");
    }
    return false;
}

} // namespace dorv::CompositionLoad
