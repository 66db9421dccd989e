#pragma once
// The first step of every start, before the program's start-up: a program must never go on running from a
// folder an update is moving away. An update holds the update lock from its check until its script ends,
// and exchanges the app folder only while it can lock that folder exclusively. So a start that meets a
// running update waits for it (bounded), showing meanwhile what its caller gives it to show, and then
// starts again from the same path, which may now hold the new version. While it waits it holds nothing of
// the folder: the update neither waits for it nor counts it as a window. Every start past the wait holds
// the folder its program lies in shared for the life of the process, after making sure that folder is
// still the app folder (not the scratch name an exchange gives the old version). A start that waited in
// vain runs on: the update finds its lock and leaves itself for later. Free of Qt.

#include <chrono>
#include <functional>
#include <string>

namespace dorv::StartGate {

// The environment variable set on a start made again by the gate: such a start is not made again.
inline constexpr const char *againVariable = "DORV_STARTED_AGAIN";

// What a start does while it waits for an update, both on the calling thread: `step` runs at once when the
// wait begins and then about every 20 ms until it ends (a program shows there that an update is being
// installed); `beforeStartAgain` runs right before the program is started again, to let go of what `step`
// made. Either may be empty.
struct Waiting {
    std::function<void()> step;
    std::function<void()> beforeStartAgain;
};

// Waits up to `updateWait` while another process holds `updateLockPath` (a missing file is no update, and
// neither is anything there that is not a plain file: it is never opened in a way that could block), then
// takes the shared lock on the program's folder (the folder above the one /proc/self/exe lies in).
// When an update ran meanwhile or the folder is no longer the app folder, the program is started again:
// `argv` executed by its first word as a shell would find it, with `againVariable` set; this does not
// return then. Otherwise returns, the folder's lock kept open (close-on-exec) until the process ends.
void enter(char **argv, const std::string &updateLockPath, std::chrono::milliseconds updateWait,
           const Waiting &waiting = {});

// True for the name an update gives the folder it exchanges with the app folder: "." + the app folder's
// name + ".update-" and eight characters.
bool isScratchName(const std::string &name);

} // namespace dorv::StartGate
