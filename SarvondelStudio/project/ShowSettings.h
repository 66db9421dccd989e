#pragma once
// The operator's show settings that the project keeps: the transition defaults, the output frame rate
// and the list-or-grid switch; and beside them two preferences of this computer, the deck bars and the
// recording warning. Plain observable values: the observers the application installs write each one
// into the open project's settings (or the application settings) and forward it to the engine that uses
// it. Main thread only.
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/Observable.h"

#include <array>
#include <functional>

namespace dorv {

class ShowSettings {
public:
    // The fade of an automatic transition, in milliseconds.
    Observable<int> fadeMs{500};
    Observable<TransitionKind> defaultTransition{TransitionKind::fade};
    Observable<bool> doubleClickTakes{true};
    Observable<bool> previewAutoPlay{true};
    Observable<bool> restartOnTake{true};
    Observable<FrameRateChoice> outputFrameRate{FrameRateChoice(30, false)};
    // The inputs panel shows the grid instead of the list.
    Observable<bool> gridView{false};
    // Per computer, kept in the application settings.
    Observable<bool> showDeckBars{true};
    Observable<bool> showRecordWarning{true};

    // The frame rates offered to the operator.
    static const std::array<FrameRateChoice, 6> &frameRates();
    void toggleDeckBars();
    void toggleGridView();
    // `notice` runs after any of the values changed.
    void onNotice(const std::function<void()> &notice);
};

} // namespace dorv
