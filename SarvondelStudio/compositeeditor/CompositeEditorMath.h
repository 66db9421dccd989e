#pragma once
// The arithmetic of the composite input editor, free of Qt and of any state: number texts, crop runs,
// quick placements, stage drags and snapping, and picture requests. Canvas pixels, origin
// top left, y down; crops are fractions of the source cut away at each side.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorv {

struct LayerData;

// A layer's placement and its four crops at one moment.
struct CropFrame {
    double x = 0, y = 0, w = 0, h = 0;
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const CropFrame &) const = default;
};

namespace EditorMath {

// ---- Numbers and texts ----

// Nearest whole number, halves to even; a negative zero becomes 0.
double roundEven(double value);
// Nearest whole number, halves away from zero.
double roundAway(double value);
// Tenths, halves to even; a whole result without a point ("1920", "-12"), else the shortest text that
// reads back ("12.5"). Values beyond what a 64-bit integer holds and non-finite values keep a readable
// text ("inf", "-inf", "nan", or the shortest text of the value).
std::string n(double value);
// Spaces and tabs removed at both ends.
std::string_view trimBlanks(std::string_view text);
// A position, size, crop or border text: blanks trimmed, "," read as ".", the whole rest one decimal
// number (sign, digits, point, exponent). Infinity, NaN and hexadecimal texts are refused.
std::optional<double> parseNumber(std::string_view text);
// A whole-number text: blanks trimmed, an optional sign and decimal digits that fit 64 bits.
std::optional<std::int64_t> parseWhole(std::string_view text);
// A timer's duration from its minutes and seconds texts: unreadable or negative minutes count 0,
// seconds below 1 or unreadable 0, above 59 are 59; the sum saturates at the 64-bit limit.
std::int64_t timerSeconds(std::string_view minutes, std::string_view seconds);
// Halves away from zero to three decimals (chroma similarity and smoothness).
double roundThousandths(double value);

// ---- Crops ----

enum class CropSide { left, top, right, bottom };
// "CL", "CT", "CR"; anything else is the bottom.
CropSide sideOf(std::string_view code);
bool horizontal(CropSide side);
CropFrame frameOf(const LayerData &data);

// One crop edit of a run: from `base` (where the run began) and `current` (the layer now), the frame with
// `side` cut to `value` (a fraction, limited so at least 8 pixels of the full source and at most 0.95 per
// axis remain), or with every crop cleared when `side` is absent. The source stays where it is; changed
// edges are rounded to whole pixels, halves to even.
CropFrame cropped(const CropFrame &base, const CropFrame &current, std::optional<CropSide> side, double value);
// The next value of a crop field stepped by `delta` source pixels, within 0 … round(0.95 × size).
double steppedCrop(std::string_view text, int delta, double size);

// ---- Placements ----

struct Rect {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &) const = default;
};
// Scale of canvas-derived sizes against the 1920 × 1080 reference.
double referenceScale(double canvasW, double canvasH);
// A 16:9 picture-in-picture in corner "TL", "TR", "BL" or "BR".
Rect pip(double canvasW, double canvasH, std::string_view corner);
// A source of w × h filling the canvas width (or height for taller sources), centred.
Rect fitAspect(double canvasW, double canvasH, double w, double h);
// The rectangle the uncropped source of a frame would fill at the same scale.
Rect sourceExtent(const CropFrame &frame);
// The shown X and Y of a layer: its corner, or with the centre origin its centre's offset from the
// canvas centre, Y growing upward.
std::pair<double, double> shownPosition(const Rect &frame, double canvasW, double canvasH, bool centerOrigin);
// The stage picture's size for a canvas: 1.2 times the canvas fitted into 1152 × 648.
std::pair<std::int64_t, std::int64_t> stageSize(std::int64_t canvasW, std::int64_t canvasH);

// ---- Stage drags ----

enum class Handle { none, body, nw, n, ne, e, se, s, sw, w };
bool hasLeft(Handle handle);
bool hasTop(Handle handle);
bool hasRight(Handle handle);
bool hasBottom(Handle handle);
// The eight handle centres of a frame, in the order nw, n, ne, e, se, s, sw, w.
std::array<std::pair<double, double>, 8> handleCenters(const Rect &frame);
// The first handle within `tolerance` of (px, py) on both axes, else none.
Handle hitHandle(const Rect &frame, double px, double py, double tolerance);

struct SnapTarget {
    double pos = 0;
    std::string label;
};
struct SnapTargets {
    std::vector<SnapTarget> x, y;
};
// One of the other layers a drag snaps to or matches sizes with.
struct SnapLayer {
    Rect frame;
    std::string name;
};
// The canvas edges and centre, then every other layer's edges and centre, bottom first.
SnapTargets snapTargets(double canvasW, double canvasH, const std::vector<SnapLayer> &others);
// The pair (value, target) closest within `tolerance`; later pairs win ties. (target − value, target).
std::optional<std::pair<double, SnapTarget>> nearest(const std::vector<double> &values,
                                                     const std::vector<SnapTarget> &targets, double tolerance);

struct SnapResult {
    std::optional<double> guideX, guideY;
    std::optional<std::string> note;
};
// Moves `frame` so an edge or centre meets a target within `tolerance`.
SnapResult snapMove(Rect &frame, const SnapTargets &targets, double tolerance);
// A resize step from `start` by handle and total movement; `keepRatio` for corners, `fromCentre` moves
// the opposite edge the other way.
Rect resized(const CropFrame &start, Handle handle, double dx, double dy, bool keepRatio, bool fromCentre);
// Snaps the moving edges of a resized frame to targets, else matches another layer's width or height.
SnapResult snapResize(Rect &frame, const CropFrame &start, Handle handle, bool keepRatio, const SnapTargets &targets,
                      const std::vector<SnapLayer> &others, double tolerance);
// A crop drag step: the handle's edges cut the source, the picture stays in place. Absent when the
// result would be under 8 pixels on a side.
std::optional<CropFrame> cropDragged(const CropFrame &start, Handle handle, double dx, double dy);
// A body drag in crop mode: the frame stays, the crop window slides over the source.
CropFrame panned(const CropFrame &start, double dx, double dy);

// ---- Picture requests ----

struct PictureRequest {
    int width = 0, height = 0;
    Rect region; // canvas coordinates
};
// What a stage of `viewW` × `viewH` points asks its compositor for. Fitted: the whole space at
// `stageW` × `stageH`. Zoomed: the visible part of the space at device pixels, the longer side at most
// 4096. Absent for a view of 1 point or less, or when nothing of the space is visible.
std::optional<PictureRequest> pictureRequest(double viewW, double viewH, bool fitted, double k, double ox, double oy,
                                             double canvasW, double canvasH, double backingScale,
                                             std::pair<std::int64_t, std::int64_t> stage);

} // namespace EditorMath
} // namespace dorv
