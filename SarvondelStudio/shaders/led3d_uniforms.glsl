// The per-draw values of the LED 3D programs, std140, 112 bytes: the host's Led3DUniforms matches it.
layout(std140) uniform Led3DUniforms {
    mat4 mvp;   // view-projection, clip depth 0...1 (turned into GL's -1...1 by the vertex program)
    vec4 color; // rgb: the draw's display colour
    vec4 key;   // xyz: the key light
    vec4 back;  // xyz: the back light
} u;
