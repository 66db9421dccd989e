#pragma once
// The value types of the LED 3D geometry: a vector in metres, the materials a scene is drawn with (their
// order is the order of a scene's parts and picks colour and pipeline on the GPU side), one mesh of one
// material ready for upload, and where the reference person stands.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dorv {

struct Led3DVec {
    double x = 0;
    double y = 0;
    double z = 0;

    Led3DVec operator*(double s) const { return {x * s, y * s, z * s}; }
    Led3DVec operator+(const Led3DVec &b) const { return {x + b.x, y + b.y, z + b.z}; }
    Led3DVec operator-(const Led3DVec &b) const { return {x - b.x, y - b.y, z - b.z}; }
    Led3DVec operator-() const { return {-x, -y, -z}; }
    double length() const { return std::sqrt(x * x + y * y + z * z); }
    // The vector divided by its length; a vector of no length comes back as it is.
    Led3DVec unit() const {
        double squared = x * x + y * y + z * z;
        if (!(squared > 0))
            return *this;
        double l = std::sqrt(squared);
        return {x / l, y / l, z / l};
    }
    bool operator==(const Led3DVec &) const = default;
};

inline Led3DVec cross(const Led3DVec &a, const Led3DVec &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline double dot(const Led3DVec &a, const Led3DVec &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

enum class Led3DMaterial : int {
    picture = 0, // the lit face of the screens, textured with the live picture
    body,        // the modules' body behind the face
    cabinet,     // the cabinet frame behind each row of modules
    cabinetBox,  // the electronics box on a cabinet's back
    led,         // a status LED, off
    ledOn,       // a status LED, lit
    ledGlow,     // the glow around a lit status LED
    floor,
    pants,
    shirt,
    skin,
    boot,
    sole,
    glove,
    hair,
    helmet,
    ratchet, // the hard hat's adjustment knob
};

namespace Led3DMaterials {

inline constexpr int count = 17;

inline constexpr std::array<Led3DMaterial, count> all{
    Led3DMaterial::picture, Led3DMaterial::body,  Led3DMaterial::cabinet, Led3DMaterial::cabinetBox,
    Led3DMaterial::led,     Led3DMaterial::ledOn, Led3DMaterial::ledGlow, Led3DMaterial::floor,
    Led3DMaterial::pants,   Led3DMaterial::shirt, Led3DMaterial::skin,    Led3DMaterial::boot,
    Led3DMaterial::sole,    Led3DMaterial::glove, Led3DMaterial::hair,    Led3DMaterial::helmet,
    Led3DMaterial::ratchet};

// The material of a raw value; none outside 0...16.
inline std::optional<Led3DMaterial> fromRaw(std::int64_t raw) {
    if (raw < 0 || raw >= count)
        return std::nullopt;
    return Led3DMaterial(int(raw));
}

std::string_view name(Led3DMaterial material);

// The materials of the reference person, which the view leaves out while the camera is inside it.
inline bool isPerson(Led3DMaterial material) {
    return int(material) >= int(Led3DMaterial::pants);
}

} // namespace Led3DMaterials

// One mesh of one material in 32-bit floats: three position and three normal values and two texture
// coordinates per vertex, three indices per triangle.
struct Led3DPart {
    Led3DMaterial material = Led3DMaterial::picture;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texCoords;
    std::vector<std::uint32_t> indices;

    std::size_t vertexCount() const { return positions.size() / 3; }
};

// Where the reference person stands (`y0` is the floor under its feet) and how tall it is, in metres.
struct Led3DPerson {
    double x = 0;
    double y0 = 0;
    double z = 0;
    double height = 0;
    bool operator==(const Led3DPerson &) const = default;
};

} // namespace dorv
