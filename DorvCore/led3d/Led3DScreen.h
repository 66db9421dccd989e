#pragma once
// One physical LED screen of the stage: its cabinets, where its pixels sit on the canvas and where it
// stands, turned, tilted, curved or bent. Stored values are not clamped; every reader below clamps.
#include "DorvCore/json/JsonFwd.h"
#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/util/Uuid.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dorv {

class Led3DScreen {
public:
    Uuid id = Uuid::random();
    std::optional<std::string> name;
    std::optional<std::string> model; // catalogue panel name; absent for a custom cabinet
    std::int64_t cabinetPixelsW = Led3DPanels::defaultPanel().pixelsW;
    std::int64_t cabinetPixelsH = Led3DPanels::defaultPanel().pixelsH;
    std::int64_t cabinetWidthMm = Led3DPanels::defaultPanel().widthMm;
    std::int64_t cabinetHeightMm = Led3DPanels::defaultPanel().heightMm;
    std::int64_t cabinetDepthMm = Led3DPanels::defaultPanel().depthMm;
    std::int64_t columns = 1;
    std::int64_t rows = 1;
    std::int64_t canvasX = 0; // canvas pixel of the screen's top-left pixel
    std::int64_t canvasY = 0;
    double x = 0;        // metres from the middle of the stage, + to the right seen from the audience
    double z = 0;        // metres toward the audience (+)
    double base = 0;     // metres from the floor to the bottom edge
    double rotation = 0; // degrees about the vertical axis; + takes the right end back
    double tilt = 0;     // degrees about the bottom edge; + brings the top toward the audience
    double curve = 0;    // degrees at every seam; + concave, - convex
    std::optional<std::vector<double>> seams;       // one angle per seam, overriding `curve` when valid
    std::optional<std::vector<double>> bends;       // one bend per column (flexible panels)
    std::optional<std::vector<std::int64_t>> front; // [from, to): the columns that face the front

    std::int64_t columnCount() const;
    std::int64_t rowCount() const;
    std::int64_t pixelsW() const { return std::max<std::int64_t>(cabinetPixelsW, 1); }
    std::int64_t pixelsH() const { return std::max<std::int64_t>(cabinetPixelsH, 1); }
    double cabinetWidth() const;  // metres
    double cabinetHeight() const; // metres
    double cabinetDepth() const;  // metres
    double width() const { return cabinetWidth() * double(columnCount()); }
    double height() const { return cabinetHeight() * double(rowCount()); }
    // Pixels covered on the canvas; a cabinet pixel count too large to multiply gives the largest integer.
    std::int64_t canvasWidth() const;
    std::int64_t canvasHeight() const;
    bool hasShape() const { return seams || bends || front; }

    // Takes the panel's name and cabinet values; nothing else changes.
    void usePanel(const Led3DPanel &panel);
    // Covers a canvas of that size from its origin; a change of column count drops the shape.
    void fillCanvas(std::int64_t width, std::int64_t height);
    void clearShape();
    // A new screen with the same id and copies of every field and list.
    std::shared_ptr<Led3DScreen> clone() const { return std::make_shared<Led3DScreen>(*this); }

    // The validated shape: columnCount() - 1 seam angles; one bend per column or none; the front range.
    std::vector<double> seamAngles() const;
    std::optional<std::vector<double>> bendAngles() const;
    std::optional<std::pair<std::int64_t, std::int64_t>> frontColumns() const;

    // Tolerant reading: unreadable keys keep their defaults. Throws JsonDecodeError only when `value` is
    // not an object.
    static Led3DScreen fromJson(const Json &value);
    void toJson(JsonWriter &out) const;
};

} // namespace dorv
