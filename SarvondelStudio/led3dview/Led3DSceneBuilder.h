#pragma once
// Builds the LED 3D scenes of one 3D monitor on a worker thread, so that a stage of millions of vertices
// never stalls the user interface. The newest request supersedes every older one: a build in progress is
// stopped at its next column of cabinets and its scene thrown away. A request waits for the next tick of
// the UI clock before its build starts, so a burst of edits starts at most one build per tick. The scene of
// the newest request reaches `done` on the main thread; whoever shows scenes keeps the previous one until
// then. Destroying the builder stops the build in progress and joins the thread.
// Every member is called on the main thread.
#include "SarvondelStudio/foundation/Thread.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace dorv {

class Led3DScene;
class Led3DSettings;

class Led3DSceneBuilder {
public:
    // The full name of the worker thread.
    static constexpr const char *threadName = "Dorv LED 3D scene";

    // `done` receives each newest scene (null only for a stage over `Led3DScene::maxVertices`).
    explicit Led3DSceneBuilder(std::function<void(std::shared_ptr<const Led3DScene>)> done,
                               UiClock &clock = UiClock::shared());
    ~Led3DSceneBuilder();
    Led3DSceneBuilder(const Led3DSceneBuilder &) = delete;
    Led3DSceneBuilder &operator=(const Led3DSceneBuilder &) = delete;

    // Asks for the scene of these screens (copied now: the caller may change them afterwards), canvas size
    // and person switch, superseding every earlier request.
    void request(const Led3DSettings *settings, std::int64_t canvasWidth, std::int64_t canvasHeight, bool person);
    // Drops every request not yet delivered (the caller showed a scene of its own meanwhile).
    void cancel();
    // True from a request until its scene is delivered or it is cancelled.
    bool busy() const { return latest_ != settled_; }
    // Builds started so far (tests and diagnostics).
    int started() const { return started_; }

private:
    struct Job {
        std::shared_ptr<const Led3DSettings> settings;
        std::int64_t canvasWidth = 0, canvasHeight = 0;
        bool person = false;
        std::uint64_t id = 0;
    };

    void tick();
    void run();
    void finish(std::uint64_t id, std::shared_ptr<const Led3DScene> scene);
    void stopOlder();

    std::function<void(std::shared_ptr<const Led3DScene>)> done_;
    UiClock &clock_;
    UiClock::Token tick_;
    QObject receiver_;           // where the worker posts finished scenes; Qt drops what is still queued with it
    std::optional<Job> waiting_; // the newest request, until the next tick hands it to the worker
    std::uint64_t latest_ = 0;   // the id of the newest request
    std::uint64_t settled_ = 0;  // the newest id delivered or cancelled
    int started_ = 0;

    // Shared with the worker, under the mutex.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;  // handed over, not yet taken
    std::stop_source running_; // stops the build in progress
    bool quit_ = false;

    Thread thread_; // started with the first build
};

} // namespace dorv
