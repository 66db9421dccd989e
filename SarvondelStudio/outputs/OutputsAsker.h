#pragma once
// The questions the outputs controller asks the operator. The running program hands in its dialogs;
// tests hand in their own answers. A question left empty is answered "no" (nothing chosen).
#include <functional>
#include <optional>
#include <string>

namespace dorv {

struct OutputsAsker {
    // The LED output's picture does not fit its monitor: `answer` hears true for "OK", now or later.
    std::function<void(const std::string &detail, const std::string &note, std::function<void(bool)> answer)>
        confirmOutputFit;
    // A "Sim"/"Não" question; true for "Sim".
    std::function<bool(const std::string &title, const std::string &text)> askYesNo;
    // The still image of the wait screen; none when cancelled.
    std::function<std::optional<std::string>()> chooseWaitScreenImage;
};

} // namespace dorv
