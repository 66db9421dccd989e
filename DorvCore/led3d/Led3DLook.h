#pragma once
// How the LED 3D preview looks: background and grid colours, one colour per material, the two lights, the
// display transform, the blink of the status LEDs and the falloff of their glow. The lighting and glow here
// are what the GPU shader computes, so both give the same picture. Pure; any thread.
#include "DorvCore/led3d/Led3DGeometry.h"

namespace dorv {

// A colour, each channel 0...1.
struct Led3DColor {
    double r = 0;
    double g = 0;
    double b = 0;
    bool operator==(const Led3DColor &) const = default;
};

namespace Led3DLook {

// The clear colour of the view, already a display colour.
inline constexpr Led3DColor background{0.05, 0.065, 0.11};
// The floor grid lines, a linear colour.
inline constexpr Led3DColor grid{0.06, 0.07, 0.1};
inline constexpr double blinkHalfSeconds = 0.5;

// The main light, from above, right and the audience side, and the rim light from behind; unit vectors.
Led3DVec keyLight();
Led3DVec backLight();

// The material's colour in linear light (the picture face is black: it shows its texture).
Led3DColor linear(Led3DMaterial material);
// Each channel raised to 1/2.2.
Led3DColor display(const Led3DColor &color);
// Whether the status LEDs are lit at `seconds`: during the first half of every second.
bool ledLit(double seconds);
// The brightness of a glow quad at texture coordinate (u, v): 1.55 at the centre, 0 from the inscribed
// circle outward.
double glow(double u, double v);
// The brightness factor of a surface with normal `normal` under both lights.
double light(const Led3DVec &normal);

} // namespace Led3DLook

} // namespace dorv
