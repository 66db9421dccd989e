#pragma once
// What the switcher's two compositor threads see of it: one immutable value published after every
// change, plus the small records of its transitions. The switcher times its fades on the monotonic
// clock in milliseconds (`switcherNowMs`): a fade must neither freeze nor jump when the system clock is
// set, and the grid's fades use the same base.
#include "SarvondelStudio/render/CompositionFrame.h"
#include "SarvondelStudio/render/LayerInput.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dorv {

class CompositeRenderer;
class OverlayState;

// Now, in the milliseconds every switcher fade start is stated in (Clock::seconds() x 1000).
double switcherNowMs();

// Every switcher fade, dissolve and loop cycle lasts at least 16 ms.
constexpr std::int64_t minimumFadeMs = 16;
inline std::int64_t fadeLength(std::int64_t ms) {
    return ms < minimumFadeMs ? minimumFadeMs : ms;
}

// One step of a running fade: the fraction of its time elapsed (0..1), the eased level (smooth step) and
// the deck volumes going up and down with it, in percent, rounded half away from zero.
struct FadeStep {
    double x = 0;
    double level = 0;
    int up = 0;
    int down = 100;
};
FadeStep fadeStep(double elapsedMs, std::int64_t fadeMs);

// A running fade as the compositors see it: a dissolve, or a fade to or from black.
struct FadeCurve {
    double startMs = 0; // switcherNowMs() of its start, backdated by any lateness
    std::int64_t ms = minimumFadeMs;
    bool dissolve = false;
    bool toBlack = false;

    // The eased progress at `nowMs`.
    double eased(double nowMs) const;
};

// Where the incoming deck starts on a take.
struct StartPosition {
    enum class Kind { at, fromSettings, keep };
    Kind kind = Kind::fromSettings;
    std::int64_t ms = 0; // for `at`

    static StartPosition at(std::int64_t ms) { return {Kind::at, ms}; }
    static StartPosition fromSettings() { return {Kind::fromSettings, 0}; }
    static StartPosition keep() { return {Kind::keep, 0}; }
};

using OverlayList = std::vector<std::shared_ptr<OverlayState>>;
using WholeColumnLayers = std::vector<CompositionFrameLayer>;

// The published state. The renderers and lists are shared with the switcher, never copied.
struct SwitcherFrameState {
    std::shared_ptr<CompositeRenderer> program;
    std::shared_ptr<CompositeRenderer> preview;
    bool programIdle = false;
    bool dissolving = false;
    std::optional<FadeCurve> curve;
    std::shared_ptr<CompositeRenderer> outgoing;
    bool outgoingIdle = false;
    bool dissolveToIdle = false;
    std::shared_ptr<const LayerInput> waitScreen;
    std::shared_ptr<const OverlayList> overlays; // null: none
    double black = 0;
    std::shared_ptr<const CompositionFrame> composition; // grid mode: the grid is on air
    std::shared_ptr<CompositeRenderer> cue;
    std::optional<InputGeometry> cueGeometry;
    std::shared_ptr<const WholeColumnLayers> wholeColumn;

    // The black level at `nowMs`: `black`, or the eased curve of a fade to or from black.
    double blackAt(double nowMs) const;
    double blackNow() const { return blackAt(switcherNowMs()); }
};

} // namespace dorv
