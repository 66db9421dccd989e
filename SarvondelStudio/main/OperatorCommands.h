#pragma once
// The one path of operator intents: a table from the shortcut command ids to their handlers, run alike
// by the keys, the menu, the buttons, the advanced output editor's window and the control API. Each
// intent is one `OperatorCommand` value; its arguments travel in it. The table holds the controller's
// own handlers from the start; the main window adds those that open its sheets and panels.
//
// The slave gate sits here: while this computer follows a sync master, `admits` answers false for every
// command but those added as allowed there, and `run` refuses them with the status line. Main thread
// only.
#include "DorvCore/wire/SyncEventCause.h"
#include "DorvCore/model/ModelEnums.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dorv {

class MainViewModel;
class SwitcherControl;

struct OperatorCommand {
    std::string id;                                   // a shortcut command id
    SyncEventCause cause = SyncEventCause::operator_; // who asked; the switcher's sync events carry it
    std::optional<TransitionKind> kind;               // a take's transition; absent: the project's default
    std::optional<std::int64_t> fadeMs;               // a take's own dissolve length; absent: the project's

    OperatorCommand(std::string id, SyncEventCause cause = SyncEventCause::operator_,
                    std::optional<TransitionKind> kind = std::nullopt,
                    std::optional<std::int64_t> fadeMs = std::nullopt)
        : id(std::move(id)), cause(cause), kind(kind), fadeMs(fadeMs) {}
};

class OperatorCommands {
public:
    using Handler = std::function<void(const OperatorCommand &)>;

    // Installs the controller's handlers; `vm` outlives the table.
    explicit OperatorCommands(MainViewModel &vm);

    // Adds or replaces the handler of a command id.
    void add(std::string_view id, Handler handler, bool allowedOnSlave = false);
    bool contains(std::string_view id) const;

    // Whether this computer follows a sync master now (the controller's gate or the sync link's state).
    bool slaveLocked() const;
    // The one slave check: whether the command (or a control API function) of that id may run now.
    bool admits(std::string_view id) const;
    // Whether the open project runs in the clip-grid mode.
    bool gridRunning() const;

    // Runs a command: refused on a locked slave (the refusal on the status line); in the clip-grid mode
    // the grid takes its own commands first. True when recognised and carried out or refused.
    bool run(const OperatorCommand &command);

    // The switcher the commands drive: the controller's, or one a test puts in its place (not owned;
    // null restores the controller's).
    SwitcherControl *switcher() const;
    void useSwitcher(SwitcherControl *control);

private:
    struct Entry {
        Handler handler;
        bool allowedOnSlave = false;
    };

    void installSwitcher();
    void installController();

    MainViewModel &vm_;
    SwitcherControl *switcher_ = nullptr;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace dorv
