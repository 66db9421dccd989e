/*
 * Turns a screen's raw stored values into the clamped numbers the scene uses, resizes a screen to
 * cover a canvas, and reads and writes its JSON form. Counts are held between 1 and the panel
 * limits, and cabinet sizes go from millimetres to metres with a floor. Angle lists are accepted
 * only when their length fits the clamped column count, so a list drawn for another count falls
 * back to the default instead of being shifted. fromJson starts from a default screen and
 * overwrites only the keys it can read; toJson writes the raw fields back unclamped.
 */
#include "DorvCore/led3d/Led3DScreen.h"

#include "DorvCore/json/DotNetJson.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace dorv {

namespace {
namespace Led3DScreenKey {
// Shared by fromJson and toJson, so what is written is what is read back.
constexpr std::string_view id = "Id";
constexpr std::string_view name = "Name";
constexpr std::string_view model = "Model";
constexpr std::string_view cabinetPixelsW = "CabinetPixelsW";
constexpr std::string_view cabinetPixelsH = "CabinetPixelsH";
constexpr std::string_view cabinetWidthMm = "CabinetWidthMm";
constexpr std::string_view cabinetHeightMm = "CabinetHeightMm";
constexpr std::string_view cabinetDepthMm = "CabinetDepthMm";
constexpr std::string_view columns = "Columns";
constexpr std::string_view rows = "Rows";
constexpr std::string_view canvasX = "CanvasX";
constexpr std::string_view canvasY = "CanvasY";
constexpr std::string_view x = "X";
constexpr std::string_view z = "Z";
constexpr std::string_view base = "Base";
constexpr std::string_view rotation = "Rotation";
constexpr std::string_view tilt = "Tilt";
constexpr std::string_view curve = "Curve";
constexpr std::string_view seams = "Seams";
constexpr std::string_view bends = "Bends";
constexpr std::string_view front = "Front";
} // namespace Led3DScreenKey

// A stored angle for the scene: not a finite number reads as 0, then it is kept within ±limit.
double angle(double value, double limit) {
    // A NaN or infinite value becomes 0 first, because std::clamp would pass a NaN straight
    // through.
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0;
}

// Nearest integer of a quotient of positive values, halves away from zero, within [low, high].
std::int64_t roundedCount(std::int64_t size, std::int64_t unit, std::int64_t low, std::int64_t high) {
    // Example: a 1000-pixel canvas over 128-pixel cabinets gives 7.8125, which rounds to 8; 1088
    // pixels give exactly 8.5, which rounds away from zero to 9.
    double count = std::round(double(size) / double(unit));
    // Written as a negated comparison so that a NaN count also lands on `low`.
    if (!(count >= double(low)))
        return low;
    if (count > double(high))
        return high;
    return std::int64_t(count);
}

std::int64_t saturatedProduct(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    // On any overflow, of either sign, the result is the largest int64 instead of the wrapped
    // product.
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

} // namespace

std::int64_t Led3DScreen::canvasWidth() const {
    // Both factors are at least 1. For example, 4 columns of 128-pixel cabinets cover 512 canvas
    // pixels.
    return saturatedProduct(columnCount(), pixelsW());
}

std::int64_t Led3DScreen::canvasHeight() const {
    return saturatedProduct(rowCount(), pixelsH());
}

std::int64_t Led3DScreen::columnCount() const {
    return std::clamp<std::int64_t>(columns, 1, Led3DPanels::maxColumns);
}

std::int64_t Led3DScreen::rowCount() const {
    return std::clamp<std::int64_t>(rows, 1, Led3DPanels::maxRows);
}

double Led3DScreen::cabinetWidth() const {
    // Millimetres to metres with a 10 mm floor: 500 gives 0.5 m, and 0 or a negative value gives
    // 0.01 m.
    return double(std::max<std::int64_t>(cabinetWidthMm, 10)) / 1000;
}

double Led3DScreen::cabinetHeight() const {
    return double(std::max<std::int64_t>(cabinetHeightMm, 10)) / 1000;
}

double Led3DScreen::cabinetDepth() const {
    // Depth is held within 20 to 500 mm, so a stored 800 reads as 0.5 m.
    return double(std::clamp<std::int64_t>(cabinetDepthMm, 20, 500)) / 1000;
}

// Counts, position and shape stay as they are, so the canvas area covered changes with the new
// pixel counts.
void Led3DScreen::usePanel(const Led3DPanel &panel) {
    model = panel.name;
    cabinetPixelsW = panel.pixelsW;
    cabinetPixelsH = panel.pixelsH;
    cabinetWidthMm = panel.widthMm;
    cabinetHeightMm = panel.heightMm;
    cabinetDepthMm = panel.depthMm;
}

void Led3DScreen::fillCanvas(std::int64_t width, std::int64_t height) {
    canvasX = 0;
    canvasY = 0;
    // Counts round to whole cabinets, so the cover may overshoot or fall short: 1000 by 540 pixels
    // with 128 by 128 cabinets gives 8 columns by 4 rows (1024 by 512).
    std::int64_t newColumns = roundedCount(width, pixelsW(), 1, Led3DPanels::maxColumns);
    // A shape drawn for another column count no longer fits.
    if (newColumns != columns)
        clearShape();
    columns = newColumns;
    // Rows never drop the shape, because seams, bends and the front range are all counted in
    // columns.
    rows = roundedCount(height, pixelsH(), 1, Led3DPanels::maxRows);
}

void Led3DScreen::clearShape() {
    seams.reset();
    bends.reset();
    front.reset();
}

std::vector<double> Led3DScreen::seamAngles() const {
    auto count = std::size_t(columnCount() - 1);
    std::vector<double> angles;
    angles.reserve(count);
    // The stored list wins only with exactly one entry per seam, and each of its angles may reach
    // ±180 degrees.
    if (seams && seams->size() == count) {
        for (double value : *seams)
            angles.push_back(angle(value, 180));
    } else {
        // Otherwise every seam takes the single curve, held to ±60 degrees: 4 columns with a curve
        // of 75 give three seams of 60.
        angles.assign(count, angle(curve, 60));
    }
    return angles;
}

std::optional<std::vector<double>> Led3DScreen::bendAngles() const {
    // Bends are all or nothing: a list of any length other than the clamped column count is
    // ignored whole.
    if (!bends || bends->size() != std::size_t(columnCount()))
        return std::nullopt;
    std::vector<double> angles;
    angles.reserve(bends->size());
    for (double value : *bends)
        angles.push_back(angle(value, 90));
    return angles;
}

std::optional<std::pair<std::int64_t, std::int64_t>> Led3DScreen::frontColumns() const {
    if (!front || front->size() != 2)
        return std::nullopt;
    std::int64_t from = (*front)[0];
    std::int64_t to = (*front)[1];
    // The range is half-open and holds at least one column. With 5 columns, [1, 4] keeps columns
    // 1, 2 and 3, while [3, 3], [-1, 2] and [2, 6] give no range.
    if (from < 0 || from >= to || to > columnCount())
        return std::nullopt;
    return std::pair(from, to);
}

Led3DScreen Led3DScreen::fromJson(const Json &value) {
    JsonReader in(value);
    Led3DScreen s;
    // An id that does not read as a UUID keeps the random one the new screen was given.
    if (auto id = in.uuid(Led3DScreenKey::id))
        s.id = *id;
    s.name = in.optionalString(Led3DScreenKey::name);
    s.model = in.optionalString(Led3DScreenKey::model);
    // Each cabinet value falls back to the default panel's value held in the new screen, not to
    // zero.
    s.cabinetPixelsW = in.readInt(Led3DScreenKey::cabinetPixelsW, s.cabinetPixelsW);
    s.cabinetPixelsH = in.readInt(Led3DScreenKey::cabinetPixelsH, s.cabinetPixelsH);
    s.cabinetWidthMm = in.readInt(Led3DScreenKey::cabinetWidthMm, s.cabinetWidthMm);
    s.cabinetHeightMm = in.readInt(Led3DScreenKey::cabinetHeightMm, s.cabinetHeightMm);
    s.cabinetDepthMm = in.readInt(Led3DScreenKey::cabinetDepthMm, s.cabinetDepthMm);
    // Without readable keys the screen is one cabinet at the canvas origin and the stage centre;
    // all values are stored as read.
    s.columns = in.readInt(Led3DScreenKey::columns, 1);
    s.rows = in.readInt(Led3DScreenKey::rows, 1);
    s.canvasX = in.readInt(Led3DScreenKey::canvasX, 0);
    s.canvasY = in.readInt(Led3DScreenKey::canvasY, 0);
    s.x = in.readDouble(Led3DScreenKey::x, 0);
    s.z = in.readDouble(Led3DScreenKey::z, 0);
    s.base = in.readDouble(Led3DScreenKey::base, 0);
    s.rotation = in.readDouble(Led3DScreenKey::rotation, 0);
    s.tilt = in.readDouble(Led3DScreenKey::tilt, 0);
    s.curve = in.readDouble(Led3DScreenKey::curve, 0);
    // Angle lists are positional (one per seam, per column): a list with an unreadable entry is dropped
    // whole rather than shifted.
    s.seams = in.optional<std::vector<double>>(Led3DScreenKey::seams);
    s.bends = in.optional<std::vector<double>>(Led3DScreenKey::bends);
    s.front = in.optional<std::vector<std::int64_t>>(Led3DScreenKey::front);
    return s;
}

void Led3DScreen::toJson(JsonWriter &out) const {
    // Only the optional name, model and lists depend on the writer's skipNulls choice; every other
    // field is always written.
    bool skip = out.skipNulls();
    out.encode(Led3DScreenKey::id, id.toString());
    out.encodeMaybe(Led3DScreenKey::name, name, skip);
    out.encodeMaybe(Led3DScreenKey::model, model, skip);
    out.encode(Led3DScreenKey::cabinetPixelsW, cabinetPixelsW);
    out.encode(Led3DScreenKey::cabinetPixelsH, cabinetPixelsH);
    out.encode(Led3DScreenKey::cabinetWidthMm, cabinetWidthMm);
    out.encode(Led3DScreenKey::cabinetHeightMm, cabinetHeightMm);
    out.encode(Led3DScreenKey::cabinetDepthMm, cabinetDepthMm);
    out.encode(Led3DScreenKey::columns, columns);
    out.encode(Led3DScreenKey::rows, rows);
    out.encode(Led3DScreenKey::canvasX, canvasX);
    out.encode(Led3DScreenKey::canvasY, canvasY);
    out.encodeDouble(Led3DScreenKey::x, x);
    out.encodeDouble(Led3DScreenKey::z, z);
    out.encodeDouble(Led3DScreenKey::base, base);
    out.encodeDouble(Led3DScreenKey::rotation, rotation);
    out.encodeDouble(Led3DScreenKey::tilt, tilt);
    out.encodeDouble(Led3DScreenKey::curve, curve);
    out.encodeMaybe(Led3DScreenKey::seams, seams, skip);
    out.encodeMaybe(Led3DScreenKey::bends, bends, skip);
    out.encodeMaybe(Led3DScreenKey::front, front, skip);
}

} // namespace dorv
