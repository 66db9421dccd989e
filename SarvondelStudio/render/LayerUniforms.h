#pragma once
#include <cstddef>
#include <cstdint>

namespace dorv {

// The uniform block every 2D draw passes to the shaders, byte for byte the std140 layout of the
// `LayerUniforms` block in shaders/common.glsl (160 bytes). Colours are 0..1, premultiplied.
struct LayerUniforms {
    float dst[4]{-1, 1, 1, -1};     // destination in clip space: left, top, right, bottom (y up)
    float uv[4]{0, 0, 1, 1};        // source in texture coordinates: left, top, right, bottom (v down)
    float color[4]{0, 0, 0, 0};     // colour of the solid fragment
    float opacity = 1;              // final multiplier
    std::int32_t hasAlpha = 0;      // 0: the BGRA texture's alpha is ignored
    std::int32_t keyed = 0;         // chroma key on
    float keyCb = 0;                // key colour Cb, 0..255
    float keyCr = 0;                // key colour Cr, 0..255
    float simSq = 0;                // squared similarity radius
    float hiSq = 0;                 // squared outer radius of the soft band
    float sim255 = 0;               // similarity radius
    float blend255 = 0;             // width of the soft band
    std::int32_t spill = 0;         // spill suppression on
    std::int32_t dominant = 1;      // spill channel: 0 blue, 1 green, 2 red
    std::int32_t matrix = 1;        // YCbCr matrix: 0 BT.601, 1 BT.709, 2 BT.2020
    std::int32_t fullRange = 0;     // 1: full-range YCbCr
    float mixValue = 0;             // mix factor of the two-texture shaders
    std::int32_t hapKind = 0;       // GPUTexture::Kind
    float pad = 0;                  // reserved
    float hapMax[2]{1, 1};          // largest texture coordinate the Hap shader samples
    std::int32_t orient = 0;        // corner mapping of the quad (quarter turns, mirror from 4)
    std::int32_t lumaKey = 0;       // luma key on
    float clampRect[4]{0, 0, 1, 1}; // u0, v0, u1, v1 bounds of area sampling
    float tapStep[2]{0, 0};         // distance between area-sampling taps
    float taps[2]{1, 1};            // taps per axis of area sampling

    // The full-canvas quad every draw starts from.
    static LayerUniforms fullQuad() { return LayerUniforms{}; }
};

static_assert(sizeof(LayerUniforms) == 160);
static_assert(offsetof(LayerUniforms, opacity) == 48);
static_assert(offsetof(LayerUniforms, matrix) == 92);
static_assert(offsetof(LayerUniforms, hapMax) == 112);
static_assert(offsetof(LayerUniforms, orient) == 120);
static_assert(offsetof(LayerUniforms, clampRect) == 128);
static_assert(offsetof(LayerUniforms, tapStep) == 144);
static_assert(offsetof(LayerUniforms, taps) == 152);

} // namespace dorv
