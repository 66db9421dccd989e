/*
 * Records each operation the command paths ask of a switcher, with its arguments, in call order in
 * `calls`, and does nothing else. Tests compare `calls` with lists of expected `SwitcherCall`
 * values. The defaulted equality and the stream operator let a mismatch print readably.
 * `loadPreview` also keeps the given input, which `previewInput` hands back.
 */
#pragma once
// A switcher that only writes down the operations the command paths ask of it, with their arguments.
#include "SarvondelStudio/switcher/SwitcherControl.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace dorv::test {

struct SwitcherCall {
    std::string operation;
    SyncEventCause cause = SyncEventCause::operator_;
    std::optional<TransitionKind> kind;
    std::optional<std::int64_t> fadeMs;

    SwitcherCall(std::string operation, SyncEventCause cause = SyncEventCause::operator_,
                 std::optional<TransitionKind> kind = std::nullopt, std::optional<std::int64_t> fadeMs = std::nullopt)
        : operation(std::move(operation)), cause(cause), kind(kind), fadeMs(fadeMs) {}
    // Compares all four fields, so an expected `{"take"}` does not match a take that was given a
    // kind or a fade.
    bool operator==(const SwitcherCall &) const = default;
};

// Lets gtest print a failing call: enums print as numbers, and kind and fade appear only when set.
inline std::ostream &operator<<(std::ostream &out, const SwitcherCall &call) {
    out << call.operation << " cause " << int(call.cause);
    if (call.kind)
        out << " kind " << int(*call.kind);
    if (call.fadeMs)
        out << " fadeMs " << *call.fadeMs;
    return out;
}

class FakeSwitcher final : public SwitcherControl {
public:
    std::vector<SwitcherCall> calls;
    std::shared_ptr<MediaItemViewModel> preview; // what PREVIEW holds

    void take(std::optional<TransitionKind> kind, SyncEventCause cause, std::optional<std::int64_t> fadeMs) override {
        calls.push_back({"take", cause, kind, fadeMs});
    }
    void stop(SyncEventCause cause) override { calls.push_back({"stop", cause}); }
    void toggleFadeToBlack(SyncEventCause cause) override { calls.push_back({"fadeToBlack", cause}); }
    void toggleLoop(SyncEventCause cause) override { calls.push_back({"loop", cause}); }
    void togglePause(SyncEventCause cause) override { calls.push_back({"pause", cause}); }
    void loadPreview(const std::shared_ptr<MediaItemViewModel> &input) override {
        // A null input leaves the preview as it was and is not recorded.
        if (!input)
            return;
        preview = input;
        calls.push_back({"preview"});
    }
    std::shared_ptr<MediaItemViewModel> previewInput() const override { return preview; }
};

} // namespace dorv::test
