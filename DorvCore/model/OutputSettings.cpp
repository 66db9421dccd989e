#include "DorvCore/model/OutputSettings.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/ModelJson.h"
#include "DorvCore/model/OutputScreenKeys.h"

#include <string_view>

namespace dorv {

namespace {
namespace K {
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
} // namespace K
} // namespace

OutputSettings::Size OutputSettings::canvasSize() const {
    if (!canvasWidth || !canvasHeight)
        return {};
    auto [w, h] = CompositeCanvas::normalize(*canvasWidth, *canvasHeight);
    return {w, h};
}

void OutputSettings::setCanvasSize(Size size) {
    auto [w, h] = CompositeCanvas::normalize(size.width, size.height);
    if (w == CompositeCanvas::defaultWidth && h == CompositeCanvas::defaultHeight) {
        canvasWidth.reset();
        canvasHeight.reset();
    } else {
        canvasWidth = w;
        canvasHeight = h;
    }
}

OutputSettings OutputSettings::fromJson(const Json &value) {
    JsonReader in(value);
    OutputSettings o;
    o.monitorDeviceName = in.optionalString(K::monitorDeviceName);
    o.topmost = in.readBool(K::topmost, true);
    o.autoOpen = in.readBool(K::autoOpen, false);
    o.frameRate = in.readInt(K::frameRate, 30);
    o.frameRateNtsc = in.readBool(K::frameRateNtsc, false);
    o.waitScreen = in.value(K::waitScreen, WaitScreenMode::logo);
    o.waitScreenImagePath = in.optionalString(K::waitScreenImagePath);
    o.canvasWidth = ModelJson::strictInteger(in, K::canvasWidth);
    o.canvasHeight = ModelJson::strictInteger(in, K::canvasHeight);
    OutputScreenKeys::readJson(in, o);
    o.advancedOutput = ModelJson::strictBool(in, K::advancedOutput);
    return o;
}

void OutputSettings::toJson(JsonWriter &out) const {
    bool skip = out.skipNulls();
    out.encodeMaybe(K::monitorDeviceName, monitorDeviceName, skip);
    out.encode(K::topmost, topmost);
    out.encode(K::autoOpen, autoOpen);
    out.encode(K::frameRate, frameRate);
    out.encode(K::frameRateNtsc, frameRateNtsc);
    out.encodeValue(K::waitScreen, waitScreen);
    out.encodeMaybe(K::waitScreenImagePath, waitScreenImagePath, skip);
    out.encodeMaybe(K::canvasWidth, canvasWidth, skip);
    out.encodeMaybe(K::canvasHeight, canvasHeight, skip);
    OutputScreenKeys::writeJson(out, *this);
    out.encodeMaybe(K::advancedOutput, advancedOutput, skip);
}

} // namespace dorv
