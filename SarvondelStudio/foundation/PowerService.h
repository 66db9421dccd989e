#pragma once
// Keeping the computer from going to sleep through logind's inhibitors on the system bus. Without a
// system bus, or when logind refuses, nothing is held and nothing is said. Main thread only.
#include <memory>
#include <string>

namespace dorv {

namespace PowerService {
// Asks logind for a sleep inhibitor held until the process ends. Returns whether one is held. A second
// call does nothing more.
bool beginBase();
bool holdsBase();
// The name logind shows as the inhibitor's owner.
inline constexpr const char *who = "Sarvondel Studio";
} // namespace PowerService

// One sleep inhibitor with its own reason, held from construction until destruction. The request does
// not wait for logind: an answer that arrives after the inhibitor was released is released at once.
class SleepInhibitor {
public:
    explicit SleepInhibitor(const std::string &reason);
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor &) = delete;
    SleepInhibitor &operator=(const SleepInhibitor &) = delete;

    // True once logind answered with an inhibitor and until destruction.
    bool held() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace dorv
