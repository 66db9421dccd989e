/*
 * Reads and writes the LED output's JSON object in a fixed key order. The five screen keys go
 * through `OutputScreenKeys`, between the canvas keys and "AdvancedOutput". `canvasSize` and
 * `setCanvasSize` pass the canvas through `CompositeCanvas::normalize`. A canvas that normalises
 * to the default is stored as two absent keys, so reading it back yields the 1920 × 1080 `Size`
 * defaults.
 */
#include "DorvCore/model/OutputSettings.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/ModelJson.h"
#include "DorvCore/model/OutputScreenKeys.h"

#include <string_view>

namespace dorv {

namespace {
namespace OutputSettingsKey {
// These are the stored key names; renaming one stops older files from reading that key.
constexpr std::string_view monitorDeviceName = "MonitorDeviceName";
constexpr std::string_view topmost = "Topmost";
constexpr std::string_view autoOpen = "AutoOpen";
constexpr std::string_view frameRate = "FrameRate";
constexpr std::string_view frameRateNtsc = "FrameRateNtsc";
constexpr std::string_view waitScreen = "WaitScreen";
constexpr std::string_view waitScreenImagePath = "WaitScreenImagePath";
constexpr std::string_view canvasWidth = "CanvasWidth";
constexpr std::string_view canvasHeight = "CanvasHeight";
constexpr std::string_view advancedOutput = "AdvancedOutput";
} // namespace OutputSettingsKey
} // namespace

OutputSettings::Size OutputSettings::canvasSize() const {
    // When either side is missing, both sides fall back on the `Size` defaults, even if the other
    // side is stored.
    if (!canvasWidth || !canvasHeight)
        return {};
    auto [w, h] = CompositeCanvas::normalize(*canvasWidth, *canvasHeight);
    return {w, h};
}

void OutputSettings::setCanvasSize(Size size) {
    auto [w, h] = CompositeCanvas::normalize(size.width, size.height);
    // The comparison runs after normalising, so any size that normalises to the default also
    // clears the stored keys.
    if (w == CompositeCanvas::defaultWidth && h == CompositeCanvas::defaultHeight) {
        canvasWidth.reset();
        canvasHeight.reset();
    } else {
        canvasWidth = w;
        canvasHeight = h;
    }
}

// Each key falls back on its own default, such as topmost on, 30 fps and the logo wait screen, so
// a partial object still reads.
OutputSettings OutputSettings::fromJson(const Json &value) {
    JsonReader in(value);
    OutputSettings o;
    o.monitorDeviceName = in.optionalString(OutputSettingsKey::monitorDeviceName);
    o.topmost = in.readBool(OutputSettingsKey::topmost, true);
    o.autoOpen = in.readBool(OutputSettingsKey::autoOpen, false);
    o.frameRate = in.readInt(OutputSettingsKey::frameRate, 30);
    o.frameRateNtsc = in.readBool(OutputSettingsKey::frameRateNtsc, false);
    o.waitScreen = in.value(OutputSettingsKey::waitScreen, WaitScreenMode::logo);
    o.waitScreenImagePath = in.optionalString(OutputSettingsKey::waitScreenImagePath);
    o.canvasWidth = ModelJson::strictInteger(in, OutputSettingsKey::canvasWidth);
    o.canvasHeight = ModelJson::strictInteger(in, OutputSettingsKey::canvasHeight);
    // The screen keys share this reader, and unreadable slices are counted in `droppedOnRead`.
    OutputScreenKeys::readJson(in, o);
    o.advancedOutput = ModelJson::strictBool(in, OutputSettingsKey::advancedOutput);
    return o;
}

void OutputSettings::toJson(JsonWriter &out) const {
    // Plain fields are always written; optional ones are omitted when absent and the writer skips
    // nulls.
    bool skip = out.skipNulls();
    out.encodeMaybe(OutputSettingsKey::monitorDeviceName, monitorDeviceName, skip);
    out.encode(OutputSettingsKey::topmost, topmost);
    out.encode(OutputSettingsKey::autoOpen, autoOpen);
    out.encode(OutputSettingsKey::frameRate, frameRate);
    out.encode(OutputSettingsKey::frameRateNtsc, frameRateNtsc);
    out.encodeValue(OutputSettingsKey::waitScreen, waitScreen);
    out.encodeMaybe(OutputSettingsKey::waitScreenImagePath, waitScreenImagePath, skip);
    out.encodeMaybe(OutputSettingsKey::canvasWidth, canvasWidth, skip);
    out.encodeMaybe(OutputSettingsKey::canvasHeight, canvasHeight, skip);
    // The screen keys are written in the same position they are read from, keeping both directions
    // in one key order.
    OutputScreenKeys::writeJson(out, *this);
    out.encodeMaybe(OutputSettingsKey::advancedOutput, advancedOutput, skip);
}

} // namespace dorv
