/*
 * Builds inputs of each kind and answers questions about them. Every factory returns a new shared
 * item with its kind, path and name set. The colour, pattern and test card factories go through
 * fromComposite, which gives a fresh "composite:" path, and then add exactly one layer, the shape
 * isGenerator and isTestCard look for. The extension helpers lower-case the last extension so
 * fromFile can sort paths by the header's lists.
 */
#include "DorvCore/model/MediaItem.h"

#include "DorvCore/model/PathUtil.h"
#include "DorvCore/model/TestCard.h"
#include "DorvCore/util/TextTrim.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace dorv {

namespace {

// Drops the hyphens from the random UUID's text, leaving only hexadecimal digits after the
// "composite:" prefix.
std::string newCompositePath() {
    std::string hex;
    for (char c : Uuid::random().toString())
        if (c != '-')
            hex += c;
    return "composite:" + hex;
}

std::shared_ptr<MediaItem> compositeWithLayer(std::string name, LayerSourceKind kind, std::string source,
                                              std::string layerName) {
    auto item = MediaItem::fromComposite(name);
    item->layers.push_back(std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = kind;
        d.source = std::move(source);
        d.name = std::move(layerName);
    }));
    return item;
}

template <std::size_t N> bool contains(const std::array<std::string_view, N> &list, const std::string &value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::shared_ptr<MediaItem> MediaItem::fromFile(std::string_view path) {
    auto item = std::make_shared<MediaItem>();
    // Image extensions are tested before audio ones, and anything matching neither list, such as
    // ".mp4", becomes a plain file item. "Photo.JPG" gives ".jpg" and so an image.
    item->kind = isImageFile(path) ? MediaKind::image : isAudioFile(path) ? MediaKind::audio : MediaKind::file;
    item->path = path;
    item->name = PathUtil::fileNameWithoutExtension(path);
    return item;
}

std::shared_ptr<MediaItem> MediaItem::fromCapture(std::string_view address, std::string_view name) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::capture;
    item->path = address;
    item->name = name;
    return item;
}

std::shared_ptr<MediaItem> MediaItem::fromNdi(std::string_view sourceName) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::ndi;
    item->path = sourceName;
    item->name = sourceName;
    return item;
}

std::shared_ptr<MediaItem> MediaItem::fromScreen(std::int64_t display, std::int64_t x, std::int64_t y,
                                                 std::int64_t width, std::int64_t height, std::int64_t frameRate,
                                                 bool drawMouse) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::capture;
    item->path = "fmt://gdigrab?url=desktop&framerate=" + std::to_string(frameRate) + "&offset_x=" + std::to_string(x) +
                 "&offset_y=" + std::to_string(y) + "&video_size=" + std::to_string(width) + "x" +
                 std::to_string(height) + "&draw_mouse=" + (drawMouse ? "1" : "0");
    item->name = "Tela: Monitor " + std::to_string(display);
    item->width = width;
    item->height = height;
    return item;
}

std::shared_ptr<MediaItem> MediaItem::fromComposite(std::string_view name) {
    auto item = std::make_shared<MediaItem>();
    item->kind = MediaKind::composite;
    item->path = newCompositePath();
    item->name = name;
    return item;
}

std::shared_ptr<MediaItem> MediaItem::fromSolidColor(std::string_view color, std::optional<std::string> name) {
    std::string layerName = "Cor " + std::string(color);
    return compositeWithLayer(name.value_or(layerName), LayerSourceKind::color, std::string(color), layerName);
}

std::shared_ptr<MediaItem> MediaItem::fromTestPattern(std::optional<std::string> name) {
    return compositeWithLayer(name.value_or("Barras de teste"), LayerSourceKind::pattern, "", "Padrão de teste");
}

std::shared_ptr<MediaItem> MediaItem::fromTestCard(std::optional<std::string> name) {
    return compositeWithLayer(name.value_or(std::string(TestCard::defaultName)), LayerSourceKind::pattern,
                              std::string(TestCard::source), std::string(TestCard::defaultName));
}

double MediaItem::effectiveDuration() const {
    // The negated test also sends a NaN duration to 0.
    if (isLive() || !(duration > 0))
        return 0;
    // An out point of 0, or one at or past the duration, means the end. Duration 10 with in 2 and
    // out 0 gives 10 − 2 = 8; out 12 still ends at 10; in 6 with out 5 gives 0.
    double end = outPoint > 0 && outPoint < duration ? outPoint : duration;
    // A clip that starts at or after its end plays nothing.
    return inPoint < end ? end - inPoint : 0;
}

std::string MediaItem::resolution() const {
    if (width <= 0 || height <= 0)
        return {};
    return std::to_string(width) + "x" + std::to_string(height);
}

bool MediaItem::isScreen() const {
    // Compared case-insensitively against the address form that fromScreen writes.
    return kind == MediaKind::capture && TextTrim::asciiLowercased(path).starts_with("fmt://gdigrab");
}

bool MediaItem::isGenerator() const {
    if (kind != MediaKind::composite || layers.size() != 1)
        return false;
    LayerSourceKind layerKind = layers.front()->get(&LayerData::kind);
    return layerKind == LayerSourceKind::color || layerKind == LayerSourceKind::pattern;
}

bool MediaItem::isTestCard() const {
    // isGenerator runs first, so layers.front() exists by the time TestCard::isCard is asked.
    return isGenerator() && TestCard::isCard(*layers.front());
}

std::string MediaItem::fileExtension(std::string_view path) {
    std::string_view rest = path;
    // Trailing slashes are removed first, so "a/b.mov/" yields ".mov"; only '/' separates
    // components. A name with no dot, or ending in a dot, gives empty, while ".mp4" alone counts
    // as an extension.
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    std::size_t slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == last.size())
        return {};
    std::string lower;
    // Lower-cased through ICU with the root locale, so letters outside ASCII fold too, whatever
    // the user's locale.
    icu::UnicodeString::fromUTF8(icu::StringPiece(last.data() + dot, int32_t(last.size() - dot)))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    return lower;
}

bool MediaItem::isImageFile(std::string_view path) {
    return contains(imageExtensions, fileExtension(path));
}

bool MediaItem::isAudioFile(std::string_view path) {
    return contains(audioExtensions, fileExtension(path));
}

} // namespace dorv
