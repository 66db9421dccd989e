#pragma once
// One input of the project: a media file, a still image, an audio file, a capture device or screen, an
// NDI source, or a composite built from layers. Items have identity: two items with equal fields are
// still two inputs, so they are shared as std::shared_ptr<MediaItem> and never copied. Fields are written
// on the thread that owns the project model; the layers carry their own locks.
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/Uuid.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class MediaItem {
public:
    Uuid id = Uuid::random();
    MediaKind kind = MediaKind::file;
    // By kind: a media, image or audio file path (possibly a Windows path from the other edition), a
    // capture or screen address, the NDI source name, or "composite:" and 32 hexadecimal digits.
    std::string path;
    std::string name;
    // Probed facts of file-backed items; 0 or empty until probed.
    double duration = 0; // seconds
    std::int64_t sizeBytes = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    double fps = 0;
    std::string codec; // as the probe reports it ("h264", "hap"); compared without regard to case
    std::optional<std::string> thumbnailPath;
    // What the operator set. Stored as given: validating trims and fades is the editor's business.
    bool loop = false;
    double inPoint = 0;  // seconds; 0 = from the beginning
    double outPoint = 0; // seconds; 0 or less = play to the end
    std::int64_t fadeInMs = 0;
    std::int64_t fadeOutMs = 0;
    bool collapsed = false;
    std::optional<Uuid> nextId;
    TransitionKind nextTransition = TransitionKind::cut;
    std::int64_t nextAfterSeconds = 0; // 0 = no automatic take
    // The content of a composite input in stacking order; no layer object is shared by two items.
    std::vector<std::shared_ptr<CompositeLayer>> layers;
    // Placement and crop on the canvas; absent = fitted to the canvas.
    std::optional<InputGeometry> geometry;

    static constexpr std::array<std::string_view, 6> imageExtensions{".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff"};
    static constexpr std::array<std::string_view, 12> audioExtensions{
        ".mp3", ".wav", ".flac", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".wma", ".aif", ".aiff", ".ac3"};

    MediaItem() = default;
    MediaItem(const MediaItem &) = delete;
    MediaItem &operator=(const MediaItem &) = delete;

    // An image, audio or media file item named after the file.
    static std::shared_ptr<MediaItem> fromFile(std::string_view path);
    static std::shared_ptr<MediaItem> fromCapture(std::string_view address, std::string_view name);
    static std::shared_ptr<MediaItem> fromNdi(std::string_view sourceName);
    // A capture item for one display, numbered from 1, at (x, y) on the desktop. The address form is
    // shared with the other edition; the capture layer translates it.
    static std::shared_ptr<MediaItem> fromScreen(std::int64_t display, std::int64_t x, std::int64_t y,
                                                 std::int64_t width, std::int64_t height, std::int64_t frameRate,
                                                 bool drawMouse);
    static std::shared_ptr<MediaItem> fromComposite(std::string_view name);
    static std::shared_ptr<MediaItem> fromSolidColor(std::string_view color,
                                                     std::optional<std::string> name = std::nullopt);
    static std::shared_ptr<MediaItem> fromTestPattern(std::optional<std::string> name = std::nullopt);
    static std::shared_ptr<MediaItem> fromTestCard(std::optional<std::string> name = std::nullopt);

    bool hasOutPoint() const { return outPoint > 0; }
    bool isTrimmed() const { return inPoint > 0 || outPoint > 0; }
    // Seconds that play between the trim points; 0 for live inputs, unprobed media and a clip whose in
    // point lies at or past its end.
    double effectiveDuration() const;
    bool isLive() const { return kind == MediaKind::capture || kind == MediaKind::ndi; }
    bool isImage() const { return kind == MediaKind::image; }
    bool isComposite() const { return kind == MediaKind::composite; }
    bool isAudio() const { return kind == MediaKind::audio; }
    bool isFileBacked() const {
        return kind == MediaKind::file || kind == MediaKind::image || kind == MediaKind::audio;
    }
    bool isAdjusted() const { return geometry.has_value(); }
    // "1920x1080", or empty while either side is unknown.
    std::string resolution() const;
    bool isScreen() const;
    // A composite of exactly one colour or pattern layer (read under the layer's lock).
    bool isGenerator() const;
    bool isTestCard() const;

    // The lower-cased extension of the last component with its dot (".mp4"), or empty.
    static std::string fileExtension(std::string_view path);
    static bool isImageFile(std::string_view path);
    static bool isAudioFile(std::string_view path);
};

} // namespace dorv
