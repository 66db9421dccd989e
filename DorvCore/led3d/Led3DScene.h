#pragma once
// The complete geometry of the LED 3D preview, built from the project's screens and the canvas size: every
// column of cabinets with its picture face, module body, cabinet frames, electronics boxes, status LEDs and
// glows; a floor with a 1 m grid; an optional reference person; and what the camera frames. With no screens
// one automatic screen shows the whole canvas in default panels. Immutable once built, so any thread may read
// it; building is pure and runs on the caller's thread, any thread.
#include "DorvCore/led3d/Led3DGeometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace dorv {

class Led3DMesh;
class Led3DMeshSet;
class Led3DSettings;
class Led3DScreen;

class Led3DScene {
public:
    using Mesh = Led3DMesh;

    // The height of the reference person, metres.
    static constexpr double personHeight = 1.75;
    // The most vertices a scene is built with. A scene of more is not built: `estimateVertices` tells the
    // caller before it spends the memory.
    static constexpr std::int64_t maxVertices = 10'000'000;

    // A new scene of `settings`' screens (none: the automatic screen) on a canvas of the given size (values
    // below 1 count as 1), with or without the reference person. Null when the screens would need more than
    // `maxVertices` vertices, or when `stop` is requested before the build ends (it is checked before every
    // column of cabinets). `settings` must not change while the build reads it.
    static std::shared_ptr<const Led3DScene> build(const Led3DSettings *settings, std::int64_t canvasWidth,
                                                   std::int64_t canvasHeight, bool person,
                                                   const std::stop_token &stop = {});
    // How many vertices `build` would make for these screens (the person and floor aside), without making
    // them; saturates rather than overflows.
    static std::int64_t estimateVertices(const Led3DSettings *settings, std::int64_t canvasWidth,
                                         std::int64_t canvasHeight);

    // One part per material that received geometry, ordered by material.
    const std::vector<Led3DPart> &parts() const { return parts_; }
    // The first part of a material, or null.
    const Led3DPart *part(Led3DMaterial material) const;
    // The floor grid as segments, six floats each.
    const std::vector<float> &gridLines() const { return gridLines_; }
    // Half the side of the square floor, metres (8...200).
    double floorHalf() const { return floorHalf_; }
    // Bounds of the screens and the person (not the floor).
    const Led3DVec &min() const { return min_; }
    const Led3DVec &max() const { return max_; }
    // The centre of the screens' bounds.
    const Led3DVec &target() const { return target_; }
    double radius() const { return radius_; }
    const std::optional<Led3DPerson> &person() const { return person_; }
    std::size_t vertexCount() const;

    // One screen reduced to what the geometry needs (public for the builder's helpers and tests).
    struct ScreenPlan {
        std::vector<double> columnWidths;       // metres
        std::vector<std::int64_t> columnPixels; // canvas pixels each column shows across
        std::vector<double> rowHeights;         // metres, bottom row first
        std::int64_t pixelsTall = 0;
        double depth = 0;
        std::int64_t canvasX = 0, canvasY = 0;
        double x = 0, z = 0, base = 0;
        double rotation = 0, tilt = 0; // degrees
        std::vector<double> seams;     // degrees, one fewer than the columns
        std::optional<std::vector<double>> bends;
        std::optional<std::pair<std::int64_t, std::int64_t>> front;

        static ScreenPlan of(const Led3DScreen &screen);
        static ScreenPlan automatic(std::int64_t canvasWidth, std::int64_t canvasHeight);
        static std::vector<std::int64_t> split(std::int64_t total, std::int64_t step, std::int64_t maxCount);
    };
    // Where one column stands in its screen's plane: left front corner, heading (radians), bend (degrees).
    struct ColumnPlace {
        double x = 0, z = 0, a = 0, b = 0;
    };
    static std::vector<ColumnPlace> flatColumns(const std::vector<double> &widths);
    static std::vector<ColumnPlace> shapeColumns(double width, const std::vector<double> &seams,
                                                 const std::optional<std::pair<std::int64_t, std::int64_t>> &front,
                                                 const std::optional<std::vector<double>> &bends);
    // Appends the reference person's figure to the material meshes.
    static void addPerson(Led3DMeshSet &meshes, const Led3DPerson &person);

private:
    std::vector<Led3DPart> parts_;
    std::vector<float> gridLines_;
    double floorHalf_ = 8;
    Led3DVec min_, max_, target_;
    double radius_ = 1;
    std::optional<Led3DPerson> person_;
};

} // namespace dorv
