#pragma once
// What the advanced output editor reaches of the application: the output screens, the sync role, the
// per-screen test cards, output identification and the main status line. The controller is the one
// implementer; the editor holds it weakly and does nothing once it is gone. Main thread only.
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"
#include "SarvondelStudio/outputs/OutputScreenModel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class FramePresenter;
class ScreenTestCard;

class AdvancedOutputHost {
public:
    using TestCardMap = std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>>;

    virtual ~AdvancedOutputHost() = default;

    // Emitted after the output configuration changed (layouts rebuilt, screens applied, an output added
    // or removed, the LED NDI name changed, the advanced output mode switched).
    virtual Signal<> &outputsChanged() = 0;
    // Emitted when this computer becomes or stops being a sync slave.
    virtual Signal<> &slaveChanged() = 0;
    // Emitted at the end of every `pushCards`.
    virtual Signal<> &testCardsChanged() = 0;

    virtual bool isSlave() const = 0;
    virtual bool testCardOnAir() const = 0;
    virtual bool identifying() const = 0;
    // The card each output shows; the editor stores and removes entries, then calls `pushCards`.
    virtual TestCardMap &testCards() = 0;
    virtual std::string statusText() const = 0;
    virtual void setStatusText(const std::string &text) = 0;
    virtual FrameRateChoice outputFrameRate() const = 0;
    // The program picture, shown behind the slices on the editor's stage; may be null.
    virtual std::shared_ptr<FramePresenter> programFrames() const = 0;

    // Every output screen: the LED output first, then the aux outputs in their order.
    virtual std::vector<OutputScreenModel> screenModels() const = 0;
    // Absent on success, else the message for the operator (nothing changed then).
    virtual std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &screens) = 0;
    virtual void pushCards() = 0;
    // A call that matches the current state does nothing.
    virtual void setIdentify(bool on) = 0;

    virtual std::vector<OutputMonitorChoice> monitorChoices() const = 0;
    virtual std::optional<std::string> monitorOf(const OutputScreenId &id) const = 0;
    // An id that matches no known monitor changes nothing.
    virtual void setMonitor(const OutputScreenId &id, const std::string &monitor) = 0;

    virtual bool canAddScreen() const = 0;
    virtual std::optional<std::string> addScreen() = 0;
    virtual bool advancedOutputMode() const = 0;
    virtual void setAdvancedOutputMode(bool on) = 0;
    virtual bool canRemoveScreen(const OutputScreenId &id) const = 0;
    virtual std::optional<std::string> removeScreen(const OutputScreenId &id) = 0;
};

} // namespace dorv
