#pragma once
// What the outputs controller reaches of the application that owns it: the open project, the status
// line, change marking, the slave gate, the switcher and the few facts of other features the outputs
// follow. The main controller implements it. Main thread only.
#include "DorvCore/util/VideoFormat.h"

#include <memory>
#include <string>
#include <vector>

namespace dorv {

class AdvancedOutputHost;
class MediaItemViewModel;
class Project;
class SwitcherViewModel;

class OutputsHost {
public:
    virtual ~OutputsHost() = default;
    // The open project; never null.
    virtual std::shared_ptr<Project> project() const = 0;
    // Null until the switcher is made and after it is released.
    virtual std::shared_ptr<SwitcherViewModel> switcher() const = 0;
    // A project is being bound to the application.
    virtual bool loading() const = 0;
    virtual void setLoading(bool loading) = 0;
    virtual void markDirty() = 0;
    virtual void markDirtyUnlessLoading() = 0;
    virtual std::string statusText() const = 0;
    virtual void setStatusText(const std::string &text) = 0;
    // This computer follows a sync master.
    virtual bool isSlaveLocked() const = 0;
    // The inputs of the show, in list order.
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() const = 0;
    // Re-applies the input runtime policy (an output started or stopped showing an input).
    virtual void applyRuntimePolicyToAll() = 0;
    virtual FrameRateChoice outputFrameRate() const = 0;
    // "1920 × 1080"
    virtual std::string canvasLabel() const = 0;
    // Recomputes the canvas mirror and the output-fit texts.
    virtual void refreshCanvasState() = 0;
    // Recording, or a stream live or reconnecting.
    virtual bool encodingOnAir() const = 0;
    // The advanced output editor's view of the outputs (and of the root's status line, slave signal and
    // program picture).
    virtual std::shared_ptr<AdvancedOutputHost> makeAdvancedOutputHost() = 0;
};

} // namespace dorv
