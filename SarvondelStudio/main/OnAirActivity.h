#pragma once
// Keeps the display and the computer awake while the show is on air: an inhibition asked of the
// desktop's screen saver service on the session bus. Without a session bus or that service nothing is
// held and nothing is said; the show goes on. One value for the whole process. Main thread only.
#include <memory>
#include <string>

namespace dorv {

class OnAirActivity {
public:
    // The process's one on-air activity.
    static OnAirActivity &live();

    OnAirActivity();
    ~OnAirActivity();
    OnAirActivity(const OnAirActivity &) = delete;
    OnAirActivity &operator=(const OnAirActivity &) = delete;

    // True between `begin` and `end`, whether or not the service answered.
    bool held() const;
    // Asks for the inhibition without waiting for the answer; nothing while one is held.
    void begin(const std::string &reason);
    // Releases the inhibition; an answer still on its way is released when it arrives.
    void end();

    // The text the service is given as the application's name.
    static constexpr const char *applicationName = "Sarvondel Studio";

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace dorv
