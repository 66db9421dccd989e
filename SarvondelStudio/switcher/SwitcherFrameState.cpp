/*
 * Computes the switcher's timing values: the monotonic now in milliseconds, the smooth-step step
 * of a running fade, and the black level a published state shows at a given moment.
 */
#include "SarvondelStudio/switcher/SwitcherFrameState.h"

#include "DorvCore/util/Clock.h"
#include "DorvCore/util/FadeMath.h"

#include <algorithm>
#include <cmath>

namespace dorv {

double switcherNowMs() {
    return Clock::seconds() * 1000.0;
}

FadeStep fadeStep(double elapsedMs, std::int64_t fadeMs) {
    FadeStep step;
    // A length of 0 or less counts as already done, and a NaN ratio clamps to 1; e.g. 50 of 200 ms
    // gives x 0.25, level 0.15625, up 16 and down 84.
    double x = fadeMs > 0 ? elapsedMs / double(fadeMs) : 1.0;
    step.x = std::isnan(x) ? 1.0 : std::clamp(x, 0.0, 1.0);
    step.level = step.x * step.x * (3.0 - 2.0 * step.x);
    step.up = int(std::lround(step.level * 100.0));
    step.down = int(std::lround((1.0 - step.level) * 100.0));
    return step;
}

double FadeCurve::eased(double nowMs) const {
    return FadeMath::eased(nowMs - startMs, ms);
}

double SwitcherFrameState::blackAt(double nowMs) const {
    // A dissolve, or no curve at all, leaves the stored static level.
    if (!curve || curve->dissolve)
        return black;
    double s = curve->eased(nowMs);
    return curve->toBlack ? s : 1.0 - s;
}

} // namespace dorv
