/*
 * Colour and lighting rules for the LED preview. Material colours come from a table indexed by the
 * material's enumerator, and display() converts them from linear with a 1/2.2 power. Both light
 * directions are normalised once, on first use, and cached. light() mixes those lights into a
 * brightness factor; ledLit and glow time and shape the status LEDs.
 */
#include "DorvCore/led3d/Led3DLook.h"

#include <algorithm>
#include <cmath>

namespace dorv::Led3DLook {

Led3DVec keyLight() {
    static const Led3DVec key = Led3DVec{0.35, 0.85, 0.55}.unit();
    return key;
}

Led3DVec backLight() {
    static const Led3DVec back = Led3DVec{-0.4, 0.3, -0.87}.unit();
    return back;
}

Led3DColor linear(Led3DMaterial material) {
    // Entries must stay in the order of Led3DMaterial's enumerators, because the table is indexed
    // by int(material).
    static constexpr Led3DColor colors[Led3DMaterials::count] = {
        {0, 0, 0},              // picture
        {0.012, 0.014, 0.018},  // body
        {0.102, 0.109, 0.125},  // cabinet
        {0.016, 0.017, 0.0194}, // cabinetBox
        {0.02, 0.045, 0.025},   // led
        {0.25, 1.0, 0.35},      // ledOn
        {0.04, 1.0, 0.16},      // ledGlow
        {0.012, 0.014, 0.022},  // floor
        {0.035, 0.043, 0.06},   // pants
        {0.011, 0.013, 0.018},  // shirt
        {0.56, 0.27, 0.14},     // skin
        {0.008, 0.009, 0.011},  // boot
        {0.064, 0.069, 0.085},  // sole
        {0.48, 0.53, 0.6},      // glove
        {0.023, 0.015, 0.011},  // hair
        {0.855, 0.879, 0.913},  // helmet
        {0.024, 0.027, 0.036},  // ratchet
    };
    return colors[int(material)];
}

Led3DColor display(const Led3DColor &color) {
    constexpr double gamma = 1 / 2.2;
    return {std::pow(color.r, gamma), std::pow(color.g, gamma), std::pow(color.b, gamma)};
}

bool ledLit(double seconds) {
    // This counts half-seconds. At 1.3 s the phase is 2, which is even, so the LEDs are lit; at
    // 1.7 s it is 3, so they are off.
    auto phase = static_cast<long long>(std::floor(2 * seconds));
    return phase % 2 == 0;
}

double glow(double u, double v) {
    // The value a falls from 1 at the centre to 0 at distance 0.5. At distance 0.25, a is 0.5 and
    // the result is 0.075 + 0.35 = 0.425.
    double a = std::clamp(1 - 2 * std::sqrt((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)), 0.0, 1.0);
    return a * 0.15 + a * a * 1.4;
}

double light(const Led3DVec &normal) {
    Led3DVec N = normal.unit();
    double k = std::max(dot(N, keyLight()), 0.0);
    double bk = std::max(dot(N, backLight()), 0.0);
    double up = std::max(N.y, 0.0);
    double rim = std::clamp(-4 * N.z, 0.0, 1.0);
    // The 0.5 term is a floor every face gets. The back light counts only on faces turned toward
    // -z, reaching full strength from N.z = -0.25.
    return 0.5 + 0.5 * k + 0.12 * up + 0.32 * bk * rim;
}

} // namespace dorv::Led3DLook
