#pragma once
// The show as the remote control reaches it: the inputs and engines the state document reads, the values
// and operations the API's functions change, and the command table with its slave gate that the switcher
// functions go through. The main controller implements it; tests hand in their own. Main thread only.
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/wire/SyncEventCause.h"
#include "SarvondelStudio/foundation/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorv {

class AuxOutputViewModel;
class CompositionEngine;
class EncodingViewModel;
class MediaItemViewModel;
class Project;
class SwitcherControl;
class SwitcherViewModel;
class TimerViewModel;

class RemoteShow {
public:
    virtual ~RemoteShow() = default;

    // ---- What the state document and the functions read ----
    virtual std::shared_ptr<Project> project() const = 0;
    virtual std::optional<std::string> projectPath() const = 0;
    // The inputs in list order.
    virtual const std::vector<std::shared_ptr<MediaItemViewModel>> &items() const = 0;
    virtual SwitcherViewModel &switcher() const = 0;
    // The switcher the command table drives (a test may have put its own in place).
    virtual SwitcherControl &switcherControl() const = 0;
    // The grid engine; the program always has one.
    virtual CompositionEngine *composition() const = 0;
    virtual std::shared_ptr<EncodingViewModel> encoding() const = 0;
    // The fixed "Saída 2", and every aux output.
    virtual std::shared_ptr<AuxOutputViewModel> aux() const = 0;
    virtual std::vector<std::shared_ptr<AuxOutputViewModel>> auxOutputs() const = 0;
    // The timer chosen on the Timer page, or null.
    virtual std::shared_ptr<TimerViewModel> activeTimer() const = 0;
    virtual float programPeak() const = 0;

    // ---- What the functions change ----
    virtual Observable<int> &fadeMs() const = 0;
    virtual Observable<int> &volume() const = 0;
    virtual Observable<bool> &mute() const = 0;
    virtual Observable<bool> &isOutputActive() const = 0;
    virtual void setStatus(const std::string &text) = 0;
    virtual void renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name) = 0;
    // Writes the project to `path` without asking anyone; the reason when it failed.
    virtual std::optional<std::string> saveUnasked(const std::string &path) = 0;

    // ---- The command table ----
    // Whether the command or function of that id may run now (false on a locked slave).
    virtual bool admits(std::string_view id) const = 0;
    // Runs a shortcut command through the table, with who asked and a take's kind and length.
    virtual void runCommand(std::string_view id, SyncEventCause cause, std::optional<TransitionKind> kind,
                            std::optional<std::int64_t> fadeMs) = 0;

    // Runs `work` on the main thread after the current request has been answered; dropped when the show
    // is gone by then.
    virtual void later(std::function<void()> work) = 0;
};

} // namespace dorv
