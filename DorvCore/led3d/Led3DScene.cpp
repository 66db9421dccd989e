/*
 * Builds the renderable LED 3D scene from the project's screens. Each screen becomes a ScreenPlan;
 * when the screens yield no vertex at all, one automatic plan covers the canvas instead. Each
 * plan's columns get places, either in a flat row or in a shape with seams and bends, and every
 * column's local meshes are bent, tilted, rotated and placed into one PartSet that holds a buffer
 * per material. Vertex and index counts are worked out from the plans before anything is built, so
 * build can refuse an oversized scene early and reserve every buffer once; estimateVertices
 * returns the same count. After the screens come the optional reference person, the floor and its
 * grid, and the camera values are taken from the bounds.
 */
#include "DorvCore/led3d/Led3DScene.h"

#include "DorvCore/led3d/Led3DMesh.h"
#include "DorvCore/led3d/Led3DSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace dorv {

namespace {

constexpr double pi = std::numbers::pi;

// Non-finite screen values become 0, so one NaN field cannot turn every vertex of the screen into
// NaN.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

using Front = std::optional<std::pair<std::int64_t, std::int64_t>>;

// A front is a half-open column range [first, second) that must be non-empty and lie inside the
// columns; any other value is treated as no front.
bool validFront(const Front &front, std::size_t columns) {
    return front && 0 <= front->first && front->first < front->second && front->second <= std::int64_t(columns);
}

// Overflow gives the largest int64, so an absurd count stays above maxVertices instead of wrapping
// around.
std::int64_t saturatedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

std::int64_t saturatedMultiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::int64_t>::max() : product;
}

// The local meshes of one column of a screen (before bending and placing), by material.
void columnMeshes(const Led3DScene::ScreenPlan &plan, double W, double u0, double u1, double vt, double vb,
                  std::size_t rows, Led3DMeshSet &out) {
    // Local frame: x runs from 0 to W across the column, y rises from the plan's base, and +z
    // points toward the viewer; only the first `rows` rows count toward the face's height.
    const double base = plan.base;
    const double top =
        base + std::accumulate(plan.rowHeights.begin(), plan.rowHeights.begin() + std::ptrdiff_t(rows), 0.0);
    Led3DMesh &picture = out[Led3DMaterial::picture];
    auto b = std::int64_t(picture.vertexCount());
    // The face maps u0..u1 across and vb (bottom) to vt (top) of the canvas texture, as two
    // triangles over one quad 2 mm in front of z = 0.
    picture.vertex({0, base, 0.002}, {0, 0, 1}, u0, vb);
    picture.vertex({W, base, 0.002}, {0, 0, 1}, u1, vb);
    picture.vertex({W, top, 0.002}, {0, 0, 1}, u1, vt);
    picture.vertex({0, top, 0.002}, {0, 0, 1}, u0, vt);
    picture.index({b, b + 1, b + 2, b, b + 2, b + 3});
    // The body fills the 28 mm behind the face over the whole height; each cabinet below starts at
    // −0.028 and reaches back to −D.
    out[Led3DMaterial::body].box(0, base, -0.028, W, top, 0, false);

    const double D = plan.depth;
    // h lies 25 mm behind the cabinets' back: the electronics box (40%–60% of W, 10.4%–86.4% of
    // the row height) spans from −D back to h, and the LED and its glow sit on that back face.
    const double h = -0.025 - D;
    double y = base;
    for (std::size_t r = 0; r < rows; ++r) {
        const double Y = plan.rowHeights[r];
        out[Led3DMaterial::cabinet].box(0.003, y + 0.003, -D, W - 0.003, y + Y - 0.003, -0.028, true);
        out[Led3DMaterial::cabinetBox].box(0.4 * W, y + 0.104 * Y, h, 0.6 * W, y + 0.864 * Y, -D, true);
        const double S = 0.44 * W, yl = y + 0.196 * Y;
        // The lit LED box is slightly larger (1.3% of W against 1%) and reaches 0.1 mm past h, so
        // it encloses the dark LED box.
        out[Led3DMaterial::led].box(S - 0.01 * W, yl - 0.01 * W, h - 0.002, S + 0.01 * W, yl + 0.01 * W, h, true);
        out[Led3DMaterial::ledOn].box(S - 0.013 * W, yl - 0.013 * W, h - 0.0025, S + 0.013 * W, yl + 0.013 * W,
                                      h + 0.0001, true);
        Led3DMesh &glow = out[Led3DMaterial::ledGlow];
        const double g = 0.084 * W, zg = h - 0.003;
        auto gb = std::int64_t(glow.vertexCount());
        // The glow square lies 3 mm behind the box and faces −z, with a half side of 8.4% of W;
        // its corners map to the texture's 0..1 square.
        glow.vertex({S + g, yl - g, zg}, {0, 0, -1}, 0, 0);
        glow.vertex({S - g, yl - g, zg}, {0, 0, -1}, 1, 0);
        glow.vertex({S - g, yl + g, zg}, {0, 0, -1}, 1, 1);
        glow.vertex({S + g, yl + g, zg}, {0, 0, -1}, 0, 1);
        glow.index({gb, gb + 1, gb + 2, gb, gb + 2, gb + 3});
        y += Y;
    }
}

// Bends alone do not count: when every seam is within 1e-6 degrees, the plan is laid flat and its
// bends are dropped.
bool isFlat(const Led3DScene::ScreenPlan &plan) {
    return plan.columnWidths.size() < 2 ||
           std::all_of(plan.seams.begin(), plan.seams.end(), [](double s) { return std::abs(s) <= 1e-6; });
}

// shapeColumns takes the first column's width for every column, which matches ScreenPlan::of,
// since it gives all columns the same width.
std::vector<Led3DScene::ColumnPlace> placesOf(const Led3DScene::ScreenPlan &plan) {
    if (isFlat(plan))
        return Led3DScene::flatColumns(plan.columnWidths);
    return Led3DScene::shapeColumns(plan.columnWidths.front(), plan.seams, plan.front, plan.bends);
}

// Vertices and indices per material.
struct Counts {
    std::array<std::int64_t, Led3DMaterials::count> vertices{}, indices{};

    static Counts of(const Led3DMeshSet &meshes) {
        Counts out;
        for (Led3DMaterial material : Led3DMaterials::all)
            if (const Led3DMesh *mesh = meshes.find(material)) {
                out.vertices[std::size_t(material)] = std::int64_t(mesh->vertexCount());
                out.indices[std::size_t(material)] = std::int64_t(mesh->i.size());
            }
        return out;
    }
    void add(const Counts &other) {
        for (std::size_t k = 0; k < vertices.size(); ++k) {
            vertices[k] = saturatedAdd(vertices[k], other.vertices[k]);
            indices[k] = saturatedAdd(indices[k], other.indices[k]);
        }
    }
    std::int64_t totalVertices() const {
        std::int64_t total = 0;
        for (std::int64_t count : vertices)
            total = saturatedAdd(total, count);
        return total;
    }
};

// What one straight column of `rows` rows makes, as columnMeshes builds it: the face and the body, then per
// row a cabinet, an electronics box, two LED boxes and a glow square.
Counts straightColumn(std::int64_t rows) {
    // These numbers must stay equal to what columnMeshes emits: a box built with false is counted
    // as 20 vertices and 30 indices, one built with true as 24 and 36. With 3 rows, each of the
    // cabinet, cabinetBox, led and ledOn materials gets 72 vertices, and the glow gets 12. If
    // these drift, the maxVertices check and the reservation no longer match the scene.
    Counts out;
    auto set = [&](Led3DMaterial material, std::int64_t vertices, std::int64_t indices) {
        out.vertices[std::size_t(material)] = vertices;
        out.indices[std::size_t(material)] = indices;
    };
    set(Led3DMaterial::picture, 4, 6);
    set(Led3DMaterial::body, 20, 30);
    for (Led3DMaterial material :
         {Led3DMaterial::cabinet, Led3DMaterial::cabinetBox, Led3DMaterial::led, Led3DMaterial::ledOn})
        set(material, 24 * rows, 36 * rows);
    set(Led3DMaterial::ledGlow, 4 * rows, 6 * rows);
    return out;
}

// What one screen plan makes, counted from one column of each kind rather than built.
Counts planCounts(const Led3DScene::ScreenPlan &plan, const std::vector<Led3DScene::ColumnPlace> &places) {
    // Straight columns (b == 0) all share one count; bent columns are measured once, on the first
    // bent column's width, and that count is reused for every other bent column.
    const auto rows = std::int64_t(plan.rowHeights.size());
    const Counts straight = straightColumn(rows);
    std::optional<Counts> bent;
    Counts total;
    for (std::size_t k = 0; k < places.size(); ++k) {
        if (places[k].b == 0) {
            total.add(straight);
            continue;
        }
        if (!bent) {
            // Refining depends on the column's width only, not on the angle or the row heights, and every row
            // adds the same boxes: a column without rows and one with a single row tell the counts of all.
            auto bentColumn = [&](std::size_t rows) {
                Led3DMeshSet local, shaped;
                columnMeshes(plan, plan.columnWidths[k], 0, 1, 0, 1, rows, local);
                for (Led3DMaterial material : Led3DMaterials::all)
                    if (const Led3DMesh *mesh = local.find(material)) {
                        auto refined = mesh->bent(plan.columnWidths[k], places[k].b);
                        shaped[material] = refined ? std::move(*refined) : *mesh;
                    }
                return Counts::of(shaped);
            };
            // Counts grow linearly with the rows: if the bare column has 40 vertices of a material
            // and the one-row column has 136, ten rows count 40 + 96 × 10 = 1000, saturating on
            // overflow.
            const Counts bare = bentColumn(0), oneRow = bentColumn(1);
            bent = bare;
            for (std::size_t m = 0; m < bent->vertices.size(); ++m) {
                bent->vertices[m] =
                    saturatedAdd(bare.vertices[m], saturatedMultiply(oneRow.vertices[m] - bare.vertices[m], rows));
                bent->indices[m] =
                    saturatedAdd(bare.indices[m], saturatedMultiply(oneRow.indices[m] - bare.indices[m], rows));
            }
        }
        total.add(*bent);
    }
    return total;
}

struct Box {
    // Starts inverted (lo at +∞, hi at −∞), so the first take sets both corners, and empty() needs
    // only the x test.
    Led3DVec lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity()};
    Led3DVec hi = -lo;

    bool empty() const { return hi.x < lo.x; }
    void take(const Led3DVec &v) {
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // Taking the other box's two corners is enough for the union of axis-aligned boxes; empty
    // boxes are skipped so their infinities do not leak in.
    void take(const Box &other) {
        if (!other.empty()) {
            take(other.lo);
            take(other.hi);
        }
    }
};

// The scene's parts as they grow, already in 32-bit floats, with the bounds of each material's positions
// taken in 64-bit before they are rounded.
class PartSet {
public:
    // Reserves three floats per vertex for positions and for normals and two for texture
    // coordinates; the counts are an estimate, so a wrong count only causes reallocation.
    void reserve(const Counts &counts) {
        for (std::size_t k = 0; k < parts_.size(); ++k) {
            parts_[k].positions.reserve(std::size_t(counts.vertices[k]) * 3);
            parts_[k].normals.reserve(std::size_t(counts.vertices[k]) * 3);
            parts_[k].texCoords.reserve(std::size_t(counts.vertices[k]) * 2);
            parts_[k].indices.reserve(std::size_t(counts.indices[k]));
        }
    }

    // Appends `mesh` with its positions and normals passed through the transforms (callables from Led3DVec
    // to Led3DVec).
    template <typename Position, typename Normal>
    void append(Led3DMaterial material, const Led3DMesh &mesh, const Position &position, const Normal &normal) {
        Led3DPart &part = parts_[std::size_t(material)];
        Box &box = boxes_[std::size_t(material)];
        // Indices are shifted by the vertex count already in the part, so meshes appended one
        // after another keep pointing at their own vertices; the indices are 32-bit.
        const auto base = std::uint32_t(part.vertexCount());
        // Element by element into the reserved memory: no zero fill before the writes.
        for (std::size_t k = 0; k < mesh.vertexCount(); ++k) {
            const Led3DVec q = position(mesh.position(k)), m = normal(mesh.normal(k));
            // The bounds come from the 64-bit position, before it is rounded to float.
            box.take(q);
            part.positions.push_back(float(q.x));
            part.positions.push_back(float(q.y));
            part.positions.push_back(float(q.z));
            part.normals.push_back(float(m.x));
            part.normals.push_back(float(m.y));
            part.normals.push_back(float(m.z));
        }
        // Texture coordinates are copied unchanged; only positions and normals pass through the
        // transforms.
        part.texCoords.insert(part.texCoords.end(), mesh.t.begin(), mesh.t.end());
        for (std::uint32_t index : mesh.i)
            part.indices.push_back(index + base);
    }
    void append(Led3DMaterial material, const Led3DMesh &mesh) {
        auto same = [](const Led3DVec &v) { return v; };
        append(material, mesh, same, same);
    }

    bool empty() const {
        return std::all_of(boxes_.begin(), boxes_.end(), [](const Box &box) { return box.empty(); });
    }
    const Box &box(Led3DMaterial material) const { return boxes_[std::size_t(material)]; }
    // The bounds of every position so far; the origin twice when there is none.
    std::pair<Led3DVec, Led3DVec> bounds() const {
        Box all;
        for (const Box &box : boxes_)
            all.take(box);
        if (all.empty())
            return {Led3DVec{}, Led3DVec{}};
        return {all.lo, all.hi};
    }
    // The parts that received vertices, ordered by material.
    std::vector<Led3DPart> take() {
        // Moves the buffers out of the set; build calls this once, after the last append.
        std::vector<Led3DPart> out;
        for (Led3DMaterial material : Led3DMaterials::all) {
            Led3DPart &part = parts_[std::size_t(material)];
            if (part.positions.empty())
                continue;
            part.material = material;
            out.push_back(std::move(part));
        }
        return out;
    }

private:
    std::array<Led3DPart, Led3DMaterials::count> parts_;
    std::array<Box, Led3DMaterials::count> boxes_;
};

// Appends one screen's columns; false when `stop` was requested before every column was in.
bool addScreen(const Led3DScene::ScreenPlan &plan, const std::vector<Led3DScene::ColumnPlace> &places, std::int64_t cw,
               std::int64_t ch, PartSet &parts, Led3DMeshSet &local, const std::stop_token &stop) {
    // Angles are stored in degrees. v spans the screen's canvas rows, from canvasY/ch at the top
    // to (canvasY + pixelsTall)/ch at the bottom, and is the same for every column.
    const double B = plan.base, X0 = plan.x, Z0 = plan.z;
    const double R = plan.rotation * pi / 180, T = plan.tilt * pi / 180;
    const double cosR = std::cos(R), sinR = std::sin(R), cosT = std::cos(T), sinT = std::sin(T);
    const double vt = double(plan.canvasY) / double(ch);
    const double vb = double(plan.canvasY + plan.pixelsTall) / double(ch);
    std::int64_t px = plan.canvasX;
    // Each column's u range starts where the previous one ended: with canvasX 0, cw 1920 and
    // 192-pixel columns, the third column covers 384/1920 = 0.2 to 0.3.
    for (std::size_t k = 0; k < places.size(); ++k) {
        // The stop request is checked before each column, so a cancelled build stops within one
        // column and the caller drops the partial parts.
        if (stop.stop_requested())
            return false;
        const double W = plan.columnWidths[k];
        const Led3DScene::ColumnPlace &place = places[k];
        const double u0 = double(px) / double(cw);
        px += plan.columnPixels[k];
        const double u1 = double(px) / double(cw);
        // local is reused across columns and screens so its buffers need not be reallocated;
        // clear() empties it before each column.
        local.clear();
        columnMeshes(plan, W, u0, u1, vt, vb, plan.rowHeights.size(), local);
        const double cosA = std::cos(place.a), sinA = std::sin(place.a);
        // Three steps: turn the column by place.a about y and move it to (place.x, place.z) in the
        // screen's frame; tilt about the horizontal line at height B, where a positive tilt turns
        // the face (+z) toward the floor; then turn by rotation about y and move to (x, z). A
        // point at r = 1 with rotation 90° lands at (x, …, z − 1).
        auto position = [&](const Led3DVec &v) {
            double r = place.x + v.x * cosA + v.z * sinA;
            double c = place.z + v.z * cosA - v.x * sinA;
            double y = B + (v.y - B) * cosT - c * sinT;
            double t = (v.y - B) * sinT + c * cosT;
            return Led3DVec{X0 + r * cosR + t * sinR, y, Z0 - r * sinR + t * cosR};
        };
        // Normals get the same rotations without the offsets.
        auto normal = [&](const Led3DVec &v) {
            double r = v.x * cosA + v.z * sinA;
            double c = v.z * cosA - v.x * sinA;
            double y = v.y * cosT - c * sinT;
            double t = v.y * sinT + c * cosT;
            return Led3DVec{r * cosR + t * sinR, y, -r * sinR + t * cosR};
        };
        for (Led3DMaterial material : Led3DMaterials::all) {
            const Led3DMesh *mesh = local.find(material);
            if (!mesh)
                continue;
            std::optional<Led3DMesh> bent;
            // Only bent columns are refined; when bent() returns nothing, the unbent mesh is used
            // as it is.
            if (place.b != 0)
                bent = mesh->bent(W, place.b);
            parts.append(material, bent ? *bent : *mesh, position, normal);
        }
    }
    return true;
}

// The plans of the project's screens, or of the automatic screen when there are none, with their columns'
// places and what they make.
struct Plans {
    // The three members run in parallel: places[k] and the counts both belong to plans[k].
    std::vector<Led3DScene::ScreenPlan> plans;
    std::vector<std::vector<Led3DScene::ColumnPlace>> places;
    Counts counts;

    // Null screens are skipped. When the screens make no vertex at all (there are none, or all
    // have zero size), everything is reset and the automatic plan fills the canvas, so the view
    // shows the canvas instead of nothing.
    Plans(const Led3DSettings *settings, std::int64_t cw, std::int64_t ch) {
        if (settings && settings->screens)
            for (const auto &screen : *settings->screens)
                if (screen)
                    add(Led3DScene::ScreenPlan::of(*screen));
        if (counts.totalVertices() == 0) {
            *this = Plans();
            add(Led3DScene::ScreenPlan::automatic(cw, ch));
        }
    }

private:
    Plans() = default;
    // Places are computed before the plan is moved in, and the counts come from them, so counting
    // and building use the same layout.
    void add(Led3DScene::ScreenPlan plan) {
        places.push_back(placesOf(plan));
        counts.add(planCounts(plan, places.back()));
        plans.push_back(std::move(plan));
    }
};

} // namespace

// MARK: plans

Led3DScene::ScreenPlan Led3DScene::ScreenPlan::of(const Led3DScreen &screen) {
    ScreenPlan plan;
    const std::int64_t columns = screen.columnCount(), rows = screen.rowCount();
    // Every column gets the same width and pixel count, and every row the same height, taken from
    // the screen's cabinet.
    plan.columnWidths.assign(std::size_t(columns), screen.cabinetWidth());
    plan.columnPixels.assign(std::size_t(columns), screen.pixelsW());
    plan.rowHeights.assign(std::size_t(rows), screen.cabinetHeight());
    plan.pixelsTall = screen.canvasHeight();
    plan.depth = screen.cabinetDepth();
    plan.canvasX = screen.canvasX;
    plan.canvasY = screen.canvasY;
    plan.x = finiteOrZero(screen.x);
    plan.z = finiteOrZero(screen.z);
    plan.base = finiteOrZero(screen.base);
    plan.rotation = finiteOrZero(screen.rotation);
    // Tilt is held within ±89°, so a screen never lies fully flat.
    plan.tilt = std::clamp(finiteOrZero(screen.tilt), -89.0, 89.0);
    plan.seams = screen.seamAngles();
    plan.bends = screen.bendAngles();
    plan.front = screen.frontColumns();
    return plan;
}

// Cuts total into pieces of step, with the last piece taking the remainder, and makes at most
// maxCount pieces, the last absorbing everything left. split(1000, 168, 400) gives five 168s and a
// 160; split(10, 3, 2) gives 3 and 7; a total of zero or less gives no piece.
std::vector<std::int64_t> Led3DScene::ScreenPlan::split(std::int64_t total, std::int64_t step, std::int64_t maxCount) {
    std::vector<std::int64_t> out;
    while (total > 0) {
        if (std::int64_t(out.size()) >= maxCount - 1) {
            out.push_back(total);
            break;
        }
        out.push_back(std::min(total, step));
        total -= step;
    }
    return out;
}

Led3DScene::ScreenPlan Led3DScene::ScreenPlan::automatic(std::int64_t cw, std::int64_t ch) {
    const Led3DPanel &panel = Led3DPanels::defaultPanel();
    ScreenPlan plan;
    // A canvas that is not a whole number of cabinets ends in a partial column and row, each sized
    // in proportion to its pixels: half a cabinet's pixels makes half its width.
    plan.columnPixels = split(cw, panel.pixelsW, Led3DPanels::maxColumns);
    for (std::int64_t c : plan.columnPixels)
        plan.columnWidths.push_back(double(panel.widthMm) / 1000 * double(c) / double(panel.pixelsW));
    for (std::int64_t r : split(ch, panel.pixelsH, Led3DPanels::maxRows))
        plan.rowHeights.push_back(double(panel.heightMm) / 1000 * double(r) / double(panel.pixelsH));
    plan.pixelsTall = ch;
    plan.depth = double(panel.depthMm) / 1000;
    // All seams are zero, so the automatic plan is always laid flat.
    plan.seams.assign(plan.columnWidths.empty() ? 0 : plan.columnWidths.size() - 1, 0.0);
    return plan;
}

// MARK: column layout

std::vector<Led3DScene::ColumnPlace> Led3DScene::flatColumns(const std::vector<double> &widths) {
    // Columns stand side by side, centred on x = 0: widths 1, 1 and 2 (total 4) start at −2, −1
    // and 0, all facing forward with no bend.
    const double total = std::accumulate(widths.begin(), widths.end(), 0.0);
    std::vector<ColumnPlace> out;
    out.reserve(widths.size());
    double before = 0;
    for (double w : widths) {
        out.push_back({-total / 2 + before, 0, 0, 0});
        before += w;
    }
    return out;
}

std::vector<Led3DScene::ColumnPlace> Led3DScene::shapeColumns(double w, const std::vector<double> &seams,
                                                              const Front &front,
                                                              const std::optional<std::vector<double>> &bends) {
    // Bends are used only when there is one per column and at least one is not zero; otherwise
    // every column is straight.
    const std::size_t K = seams.size() + 1;
    const bool useBends = bends && bends->size() == K &&
                          std::any_of(bends->begin(), bends->end(), [](double b) { return std::abs(b) > 1e-6; });
    auto bendRadians = [&](std::size_t k) { return useBends ? (*bends)[k] * pi / 180 : 0.0; };
    std::vector<double> chord(K, w);
    // A column bent by beta keeps its arc length w, so its ends come closer together: the chord is
    // w·sin(β/2)/(β/2), which for w = 0.5 m and 90° is about 0.450 m.
    for (std::size_t k = 0; k < K; ++k) {
        double beta = std::abs(bendRadians(k));
        if (beta >= 1e-6)
            chord[k] = w * std::sin(beta / 2) / (beta / 2);
    }
    struct P {
        double x, z;
    };
    std::vector<P> edges(K + 1, P{0, 0});
    std::vector<double> heading(K, 0.0);
    // The edges form a polyline of chords starting at the origin; each seam, in degrees, turns the
    // heading of the next column.
    for (std::size_t k = 0; k < K; ++k) {
        edges[k + 1] = {edges[k].x + chord[k] * std::cos(heading[k]), edges[k].z + chord[k] * std::sin(heading[k])};
        if (k + 1 < K)
            heading[k + 1] = heading[k] + seams[k] * pi / 180;
    }
    // With bends, eight points per column along each arc (plus the start of the first column)
    // record the arc's bulge, which the edges alone miss, for the depth taken below.
    std::vector<P> samples;
    if (useBends)
        for (std::size_t k = 0; k < K; ++k) {
            const double H = heading[k], beta = bendRadians(k);
            for (int v = k == 0 ? 0 : 1; v <= 8; ++v) {
                const double s = v / 8.0;
                double along = s * chord[k], side = 0;
                if (std::abs(beta) >= 1e-6) {
                    const double R = w / beta;
                    along = R * std::sin(beta * (s - 0.5)) + chord[k] / 2;
                    side = R * (std::cos(beta / 2) - std::cos(beta * (s - 0.5)));
                }
                samples.push_back({edges[k].x + std::cos(H) * along - std::sin(H) * side,
                                   edges[k].z + std::sin(H) * along + std::cos(H) * side});
            }
        }
    // tau turns the whole shape. With a valid front, it turns by the mean heading of the front
    // columns so they face straight ahead; without one, it turns so the line from the first edge
    // to the last lies along x.
    const bool hasFront = validFront(front, K);
    double tau;
    if (hasFront) {
        double sum = 0;
        for (auto k = front->first; k < front->second; ++k)
            sum += heading[std::size_t(k)];
        tau = -sum / double(front->second - front->first);
    } else {
        tau = -std::atan2(edges[K].z - edges[0].z, edges[K].x - edges[0].x);
    }
    const double ct = std::cos(tau), st = std::sin(tau);
    auto turn = [&](P &q) { q = {q.x * ct - q.z * st, q.x * st + q.z * ct}; };
    for (P &q : edges)
        turn(q);
    for (P &q : samples)
        turn(q);
    // With a front, the centre is the middle of all the edges' x extent; without one, it is the
    // middle between the two ends.
    double centre;
    if (hasFront) {
        auto [lo, hi] = std::minmax_element(edges.begin(), edges.end(), [](P a, P b) { return a.x < b.x; });
        centre = (lo->x + hi->x) / 2;
    } else {
        centre = (edges.front().x + edges.back().x) / 2;
    }
    // U is the foremost z of the edges and arc points; subtracting it puts the front of the shape
    // at z = 0, with the rest behind.
    double U = -std::numeric_limits<double>::infinity();
    for (const P &q : edges)
        U = std::max(U, q.z);
    for (const P &q : samples)
        U = std::max(U, q.z);
    std::vector<ColumnPlace> out;
    out.reserve(K);
    // The angle is negated because addScreen maps a column's local +x to (cos a, −sin a); b is
    // passed on in degrees.
    for (std::size_t k = 0; k < K; ++k)
        out.push_back({edges[k].x - centre, edges[k].z - U, -(tau + heading[k]), useBends ? (*bends)[k] : 0.0});
    return out;
}

// MARK: build

std::int64_t Led3DScene::estimateVertices(const Led3DSettings *settings, std::int64_t canvasWidth,
                                          std::int64_t canvasHeight) {
    // Counts the same plans build would use, with the same clamp of the canvas to at least one
    // pixel, without building any mesh.
    return Plans(settings, std::max<std::int64_t>(canvasWidth, 1), std::max<std::int64_t>(canvasHeight, 1))
        .counts.totalVertices();
}

std::shared_ptr<const Led3DScene> Led3DScene::build(const Led3DSettings *settings, std::int64_t canvasWidth,
                                                    std::int64_t canvasHeight, bool person,
                                                    const std::stop_token &stop) {
    // Canvas sizes are held to at least 1 because they divide the texture coordinates.
    const std::int64_t cw = std::max<std::int64_t>(canvasWidth, 1), ch = std::max<std::int64_t>(canvasHeight, 1);
    const Plans plans(settings, cw, ch);
    // A scene over maxVertices is refused before any memory is reserved; a null result also comes
    // from a stop request.
    if (plans.counts.totalVertices() > maxVertices)
        return nullptr;
    // Reserved once from the counts: the screens' millions of vertices are written where they stay.
    PartSet parts;
    parts.reserve(plans.counts);
    Led3DMeshSet local;
    for (std::size_t k = 0; k < plans.plans.size(); ++k)
        if (!addScreen(plans.plans[k], plans.places[k], cw, ch, parts, local, stop))
            return nullptr;
    // These bounds cover the screens alone, taken before the person is added, and set the camera
    // target below.
    const auto [min1, max1] = parts.bounds();

    auto scene = std::make_shared<Led3DScene>();
    if (person) {
        const Box &face = parts.box(Led3DMaterial::picture);
        // The person stands 0.8 m to the right of the rightmost screen point and 1 m in front of
        // the faces, and never behind z = 0.
        const double zf = face.empty() ? 0 : std::max(face.hi.z, 0.0);
        Led3DPerson placed{max1.x + 0.8, 0, zf + 1.0, personHeight};
        Led3DMeshSet figure;
        addPerson(figure, placed);
        for (Led3DMaterial material : Led3DMaterials::all)
            if (const Led3DMesh *mesh = figure.find(material))
                parts.append(material, *mesh);
        scene->person_ = placed;
    }
    const auto [min2, max2] = parts.bounds();

    // The floor reaches at least 6 m and covers the farthest point in x or z with 20% to spare,
    // rounded up to whole metres and capped at 200: a reach of 6 gives N = ceil(7.2) = 8, a 16 ×
    // 16 m floor.
    const double reach = std::max({6.0, max2.x - min2.x, max2.z - min2.z, std::abs(min2.x), std::abs(max2.x),
                                   std::abs(min2.z), std::abs(max2.z)});
    double N = std::min(std::ceil(1.2 * reach), 200.0);
    // When the bounds make N NaN, the cap of 200 is used.
    if (std::isnan(N))
        N = 200;
    Led3DMesh floor;
    // The floor sits 2 mm below y = 0, so the grid lines at y = 0 draw above it.
    const double fy = -0.002;
    floor.vertex({-N, fy, N}, {0, 1, 0});
    floor.vertex({N, fy, N}, {0, 1, 0});
    floor.vertex({N, fy, -N}, {0, 1, 0});
    floor.vertex({-N, fy, -N}, {0, 1, 0});
    floor.index({0, 1, 2, 0, 2, 3});
    parts.append(Led3DMaterial::floor, floor);
    const float n = float(N);
    // Each whole metre from −N to N adds one line along x and one along z, 12 floats for two
    // segments; N = 8 gives 17 of each.
    for (double v = -N; v <= N; v += 1) {
        const float f = float(v);
        scene->gridLines_.insert(scene->gridLines_.end(), {-n, 0, f, n, 0, f, f, 0, -n, f, 0, n});
    }
    scene->floorHalf_ = N;

    scene->parts_ = parts.take();
    // radius_ is half the diagonal of the screens and the person, at least 1; target_ is the
    // centre of the screens only; min_ and max_ include the person but not the floor.
    const Led3DVec extent = max2 - min2;
    scene->radius_ = std::max(0.5 * extent.length(), 1.0);
    scene->target_ = (min1 + max1) * 0.5;
    scene->min_ = min2;
    scene->max_ = max2;
    return scene;
}

// A linear search over the non-empty parts; it returns null for a material that received no
// vertex.
const Led3DPart *Led3DScene::part(Led3DMaterial material) const {
    for (const Led3DPart &p : parts_)
        if (p.material == material)
            return &p;
    return nullptr;
}

std::size_t Led3DScene::vertexCount() const {
    std::size_t count = 0;
    for (const Led3DPart &p : parts_)
        count += p.vertexCount();
    return count;
}

} // namespace dorv
