/*
 * Turns a probed media item, the project's rate and a chosen codec into a conversion plan, and
 * then into ffmpeg arguments. `plan` works in order. It takes the item's placement, refitting a
 * non-finite size, and turns crop fractions into a pixel rectangle. It picks an output size no
 * larger than the cropped source or the placement and settles the frame rate. It returns nothing
 * when the file already matches. Otherwise it fills in the summary, size estimate, a free target
 * path, the HAP chunk count and the colour matrix. `filters` and `arguments` only read a finished
 * plan.
 */
#include "DorvCore/model/ConversionPlan.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/PathUtil.h"
#include "DorvCore/util/TextTrim.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorv {

namespace {

// Only ASCII letters change; other bytes pass through as they are.
std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// Nearest integer, halves away from zero, of a finite value.
std::int64_t nearest(double value) {
    return std::int64_t(std::round(value));
}

// A crop fraction within 0 .. 0.95; a value that is not a number cuts nothing.
double cropFraction(double value) {
    // `!(value > 0)` catches NaN as well as zero and negatives.
    if (!(value > 0))
        return 0;
    return std::min(value, 0.95);
}

// Passed to ffmpeg as given only when it is absolute: anything else could be read as an option ("-x")
// or a protocol ("concat:", "http:").
std::string ffmpegPath(std::string_view path) {
    // For example, "clip.mov" is passed as "file:clip.mov", while "/a/clip.mov" stays as it is.
    if (path.starts_with('/'))
        return std::string(path);
    return "file:" + std::string(path);
}

std::int64_t saturatedBytes(double bytes) {
    // NaN and negative sizes give 0. A value at or above the largest int64 gives that maximum
    // instead of an out-of-range conversion.
    if (!(bytes > 0))
        return 0;
    if (bytes >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(bytes);
}

} // namespace

CodecRating CodecRatings::of(const MediaItem &item) {
    // An item whose picture was never probed has a width of 0 and is rated none.
    if (item.kind != MediaKind::file || item.width <= 0)
        return CodecRating::none;
    return of(item.codec);
}

CodecRating CodecRatings::of(std::string_view codec) {
    // The name is lower-cased first, so "H264" rates ok.
    std::string name = TextTrim::asciiLowercased(codec);
    if (name.empty())
        return CodecRating::none;
    if (name == "hap" || name == "dxv")
        return CodecRating::ideal;
    if (name == "h264" || name == "hevc")
        return CodecRating::ok;
    return CodecRating::heavy;
}

std::string_view label(ConversionCodec codec) {
    switch (codec) {
    case ConversionCodec::hap:
        return "HAP";
    case ConversionCodec::hapQ:
        return "HAP Q";
    case ConversionCodec::h264:
        return "H.264";
    }
    // This is reached only with a value outside the enumeration, and gives an empty label.
    return {};
}

std::string_view fileExtension(ConversionCodec codec) {
    // Every codec except H.264 gets "mov".
    return codec == ConversionCodec::h264 ? "mp4" : "mov";
}

std::vector<std::string> ConversionPlan::filters() const {
    std::vector<std::string> list;
    // Cropping comes first, so the scaler sees only the kept part; ffmpeg's crop takes
    // width:height:x:y.
    if (crop)
        list.push_back("crop=" + std::to_string(crop->width) + ":" + std::to_string(crop->height) + ":" +
                       std::to_string(crop->x) + ":" + std::to_string(crop->y));
    std::string scale =
        "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=lanczos:in_color_matrix=" + matrix;
    // Only H.264 output is converted to the BT.709 matrix; HAP output is RGBA, so no output matrix
    // applies.
    if (codec == ConversionCodec::h264)
        scale += ":out_color_matrix=bt709";
    list.push_back(std::move(scale));
    if (rate)
        list.push_back("fps=" + *rate);
    list.push_back(codec == ConversionCodec::h264 ? "format=yuv420p" : "format=rgba");
    return list;
}

std::vector<std::string> ConversionPlan::arguments(std::string_view source, std::string_view output,
                                                   const std::vector<std::string> &h264Encoder) const {
    std::string chain;
    for (const auto &filter : filters())
        chain += (chain.empty() ? "" : ",") + filter;
    // "-progress pipe:1" reports progress on standard output. The trailing "?" in "0:a:0?" lets a
    // source without audio convert.
    std::vector<std::string> args{
        "-hide_banner", "-nostdin",         "-y",   "-loglevel", "error", "-nostats", "-progress", "pipe:1",
        "-i",           ffmpegPath(source), "-map", "0:v:0",     "-map",  "0:a:0?",   "-vf",       chain};
    if (codec == ConversionCodec::h264) {
        // The caller's encoder arguments come right after the filter chain and before the colour
        // tags and audio settings.
        args.insert(args.end(), h264Encoder.begin(), h264Encoder.end());
        for (const char *arg :
             {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a", "aac", "-b:a", "192k",
              "-ar", "48000", "-ac", "2", "-movflags", "+faststart", "-f", "mp4"})
            args.emplace_back(arg);
    } else {
        for (const char *arg : {"-c:v", "hap", "-format"})
            args.emplace_back(arg);
        args.emplace_back(codec == ConversionCodec::hap ? "hap" : "hap_q");
        args.emplace_back("-chunks");
        args.push_back(std::to_string(chunks));
        for (const char *arg : {"-compressor", "snappy", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", "-f", "mov"})
            args.emplace_back(arg);
    }
    args.push_back(ffmpegPath(output));
    return args;
}

bool ProjectFormat::canConvert(const MediaItem &item) {
    return item.kind == MediaKind::file && item.width > 0 && item.height > 0 && item.fps > 0;
}

std::int64_t ProjectFormat::h264Kbps(std::int64_t width, std::int64_t height, double fps) {
    // Example: 1920 × 1080 at 30 fps gives 15552 kbit/s.
    double k = fps * double(width) * double(height) * 0.25 / 1000;
    // This test also sends NaN to the floor.
    if (!(k >= 4000))
        return 4000;
    return nearest(std::min(k, 80000.0));
}

std::int64_t ProjectFormat::hapChunks(std::int64_t height) {
    // Example: a height of 1080 has 270 block rows; 8 and 7 do not divide 270 but 6 does, so the
    // result is 6.
    std::int64_t rows = height / 4;
    for (std::int64_t c = 8; c >= 2; --c)
        if (rows % c == 0)
            return c;
    return 1;
}

std::string ProjectFormat::targetPath(std::string_view source, std::string_view tag, std::string_view extension,
                                      const std::function<bool(const std::string &)> &exists) {
    std::string folder = PathUtil::directory(source);
    std::string base = PathUtil::fileNameWithoutExtension(source);
    // Example with tag "x" and extension "mov": "clip (x).mov", then "clip (x) 2.mov", and so on.
    // The loop only ends when `exists` returns false.
    for (std::int64_t n = 1;; ++n) {
        std::string name = base + " (" + std::string(tag) + ")";
        if (n >= 2)
            name += " " + std::to_string(n);
        name += "." + std::string(extension);
        std::string candidate = PathUtil::combine(folder, name);
        if (!exists(candidate))
            return candidate;
    }
}

std::optional<ConversionPlan> ProjectFormat::plan(const MediaItem &item, const FrameRateChoice &rate,
                                                  ConversionCodec codec, const std::optional<std::string> &folder,
                                                  const std::optional<std::string> &sourceMatrix,
                                                  const std::function<bool(const std::string &)> &exists) {
    if (!canConvert(item))
        return std::nullopt;
    const std::int64_t W = item.width;
    const std::int64_t H = item.height;

    // Placement and crop.
    ConversionPlan plan;
    plan.codec = codec;
    // Without a stored placement, the source size fitted to the canvas is used.
    InputGeometry placement = item.geometry ? *item.geometry : InputGeometry::fit(double(W), double(H));
    // A placement size from a damaged file must not reach the integer sizes below.
    if (!std::isfinite(placement.width) || !std::isfinite(placement.height)) {
        InputGeometry fitted = InputGeometry::fit(double(W), double(H));
        placement.width = fitted.width;
        placement.height = fitted.height;
    }
    double sourceW = double(W);
    double sourceH = double(H);
    if (item.geometry && item.geometry->hasCrop()) {
        double left = cropFraction(item.geometry->cropLeft);
        double top = cropFraction(item.geometry->cropTop);
        double right = cropFraction(item.geometry->cropRight);
        double bottom = cropFraction(item.geometry->cropBottom);
        ConversionPlan::CropRect crop;
        crop.x = nearest(left * double(W));
        crop.y = nearest(top * double(H));
        // At least 5 % of each side and at least 2 px are kept. The min with the remaining width
        // keeps the rectangle inside the source. Example: W = 1920 with left 0.1 and right 0.2
        // gives x = 192 and width 1344.
        std::int64_t widthCandidate = std::max<std::int64_t>(nearest(std::max(1 - left - right, 0.05) * double(W)), 2);
        std::int64_t heightCandidate = std::max<std::int64_t>(nearest(std::max(1 - top - bottom, 0.05) * double(H)), 2);
        crop.width = std::min(W - crop.x, widthCandidate);
        crop.height = std::min(H - crop.y, heightCandidate);
        plan.crop = crop;
        sourceW = double(crop.width);
        sourceH = double(crop.height);
    }

    // Size: never above the source's own pixels nor the space taken on the canvas.
    double gw = std::max(placement.width, 1.0);
    double gh = std::max(placement.height, 1.0);
    // `s` is at most 1, so nothing is upscaled. Example: a 1920 × 1080 placement with a 1344 ×
    // 1080 cropped source gives s = 0.7, which is 1344 × 756.
    double s = std::min({sourceW / gw, sourceH / gh, 1.0});
    const double m = codec == ConversionCodec::h264 ? 2 : 4;
    // Sides are rounded to a multiple of 2 for H.264 or 4 for HAP, with at least 16.
    auto snap = [m](double v) { return std::max<std::int64_t>(16, std::int64_t(m * std::round(v / m))); };
    plan.width = snap(gw * s);
    plan.height = snap(gh * s);

    // Frame rate.
    double target = double(rate.frameRate) * (rate.ntsc ? 1000.0 / 1001.0 : 1.0);
    // Example at a target of 30: a 25 fps source is below 28.5 and keeps its rate. A 29.97 or 60
    // fps source gets an fps filter to 30.
    if (item.fps < 0.95 * target) {
        plan.fps = item.fps;
    } else if (std::abs(item.fps - target) < 0.001) {
        plan.fps = target;
    } else {
        plan.rate = rate.rational();
        plan.fps = target;
    }

    // Already in the project format.
    std::string codecName = TextTrim::asciiLowercased(item.codec);
    // For either HAP target the source codec name must be "hap".
    bool sameFamily = codec == ConversionCodec::h264 ? codecName == "h264" : codecName == "hap";
    if (sameFamily && !plan.crop && plan.width == W && plan.height == H && !plan.rate)
        return std::nullopt;

    std::string targetLabel = VideoFormat{plan.width, plan.height, plan.fps}.label();
    plan.summary = VideoFormat{W, H, item.fps}.label();
    if (!item.codec.empty())
        plan.summary += " " + asciiUpper(item.codec);
    plan.summary += " → " + targetLabel + " " + std::string(label(codec));
    if (plan.crop)
        plan.summary += " (com o crop do ajuste)";

    // The estimate uses HAP at 0.45 bytes per pixel per frame and HAP Q at 0.9. H.264 uses kbit/s
    // × 125 bytes/s. Audio adds 24000 B/s for 192k AAC, or 192000 B/s for 48 kHz stereo 16-bit
    // PCM. Example: 1920 × 1080 HAP at 30 fps for 60 s is 1691136000 bytes.
    double video = 0;
    double pixels = double(plan.width) * double(plan.height);
    switch (codec) {
    case ConversionCodec::hap:
        video = pixels * 0.45 * plan.fps;
        break;
    case ConversionCodec::hapQ:
        video = pixels * 0.9 * plan.fps;
        break;
    case ConversionCodec::h264:
        video = double(h264Kbps(plan.width, plan.height, plan.fps)) * 125;
        break;
    }
    double audio = codec == ConversionCodec::h264 ? 24000 : 192000;
    // A non-finite or negative duration estimates 0 bytes.
    double duration = std::isfinite(item.duration) ? std::max(item.duration, 0.0) : 0.0;
    plan.estimatedBytes = saturatedBytes(duration * (video + audio));

    // With a folder, the target is named as though the source sat in that folder.
    std::string base = folder ? PathUtil::combine(*folder, PathUtil::fileName(item.path)) : item.path;
    plan.target = targetPath(base, targetLabel + " " + std::string(label(codec)), fileExtension(codec), exists);
    // The chunk count is worked out for every codec, but only the HAP arguments use it.
    plan.chunks = hapChunks(plan.height);
    // A known source matrix wins. Otherwise the source height (not the cropped height) picks bt601
    // below 720 lines and bt709 from 720 up.
    plan.matrix = sourceMatrix ? *sourceMatrix : (H < 720 ? "bt601" : "bt709");
    if (item.geometry) {
        InputGeometry placed = *item.geometry;
        // The crops are zeroed because the crop is already applied in the converted pixels.
        placed.cropLeft = placed.cropTop = placed.cropRight = placed.cropBottom = 0;
        plan.geometry = placed;
    }
    return plan;
}

} // namespace dorv
