// The per-draw values, std140: the host's LayerUniforms struct matches this layout byte for byte.
layout(std140) uniform LayerUniforms {
    vec4 dst;       // destination in clip space: left, top, right, bottom (y up)
    vec4 uv;        // source in texture coordinates: left, top, right, bottom (v down)
    vec4 color;     // premultiplied colour of the solid fragment
    float opacity;  // final multiplier
    int hasAlpha;   // 0: the BGRA texture's alpha is ignored
    int keyed;      // chroma key on
    float keyCb;    // key colour Cb (0..255)
    float keyCr;    // key colour Cr (0..255)
    float simSq;    // squared similarity radius
    float hiSq;     // squared outer radius of the soft band
    float sim255;   // similarity radius
    float blend255; // width of the soft band
    int spill;      // spill suppression on
    int dominant;   // spill channel: 0 blue, 1 green, 2 red
    int matrix;     // YCbCr matrix: 0 BT.601, 1 BT.709, 2 BT.2020
    int fullRange;  // 1: full-range YCbCr
    float mixValue; // mix factor of the two-texture shaders
    int hapKind;    // 0 rgb, 1 rgba, 2 scaled YCoCg, 3 scaled YCoCg with an alpha plane
    float pad;      // reserved
    vec2 hapMax;    // largest texture coordinate the Hap shader samples
    int orient;     // corner mapping of the quad: quarter turns in bits 0-1, mirrored from 4
    int lumaKey;    // luma key on
    vec4 clampRect; // u0, v0, u1, v1 bounds of area sampling
    vec2 tapStep;   // distance between area-sampling taps
    vec2 taps;      // taps per axis of area sampling
} u;
