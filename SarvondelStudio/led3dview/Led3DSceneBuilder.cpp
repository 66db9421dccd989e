#include "SarvondelStudio/led3dview/Led3DSceneBuilder.h"

#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"

#include <QMetaObject>

#include <system_error>

namespace dorv {

namespace {

// A copy of the screens that nothing else holds, for the worker to read while the editor goes on.
std::shared_ptr<const Led3DSettings> snapshot(const Led3DSettings *settings) {
    auto copy = std::make_shared<Led3DSettings>();
    if (settings && settings->screens) {
        copy->screens.emplace();
        copy->screens->reserve(settings->screens->size());
        for (const auto &screen : *settings->screens)
            if (screen)
                copy->screens->push_back(screen->clone());
    }
    return copy;
}

} // namespace

Led3DSceneBuilder::Led3DSceneBuilder(std::function<void(std::shared_ptr<const Led3DScene>)> done, UiClock &clock)
    : done_(std::move(done)), clock_(clock) {
    tick_ = clock_.add(1, [this] { tick(); });
}

Led3DSceneBuilder::~Led3DSceneBuilder() {
    clock_.remove(tick_);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        next_.reset();
        running_.request_stop();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Led3DSceneBuilder::request(const Led3DSettings *settings, std::int64_t canvasWidth, std::int64_t canvasHeight,
                                bool person) {
    waiting_ = Job{snapshot(settings), canvasWidth, canvasHeight, person, ++latest_};
    stopOlder();
}

void Led3DSceneBuilder::cancel() {
    waiting_.reset();
    settled_ = ++latest_;
    stopOlder();
}

void Led3DSceneBuilder::stopOlder() {
    // The old build stops now rather than at the tick: its memory and its core are free sooner.
    std::lock_guard lock(mutex_);
    next_.reset();
    running_.request_stop();
}

void Led3DSceneBuilder::tick() {
    if (!waiting_)
        return;
    {
        std::lock_guard lock(mutex_);
        next_ = std::move(waiting_);
    }
    waiting_.reset();
    ++started_;
    if (!thread_.joinable()) {
        try {
            thread_ = startThread(threadName, ThreadQos::utility, [this] { run(); });
        } catch (const std::system_error &) {
            // No thread to be had: this build runs here, as it did before there was a worker.
            Job job;
            {
                std::lock_guard lock(mutex_);
                job = std::move(*next_);
                next_.reset();
            }
            finish(job.id, Led3DScene::build(job.settings.get(), job.canvasWidth, job.canvasHeight, job.person));
            return;
        }
    }
    wake_.notify_one();
}

void Led3DSceneBuilder::run() {
    for (;;) {
        Job job;
        std::stop_token stop;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || next_; });
            if (quit_)
                return;
            job = std::move(*next_);
            next_.reset();
            running_ = std::stop_source();
            stop = running_.get_token();
        }
        auto scene = Led3DScene::build(job.settings.get(), job.canvasWidth, job.canvasHeight, job.person, stop);
        if (stop.stop_requested())
            continue; // superseded or closing: nobody waits for this one
        QMetaObject::invokeMethod(
            &receiver_, [this, id = job.id, scene = std::move(scene)]() mutable { finish(id, std::move(scene)); },
            Qt::QueuedConnection);
    }
}

void Led3DSceneBuilder::finish(std::uint64_t id, std::shared_ptr<const Led3DScene> scene) {
    if (id != latest_)
        return; // a newer request came while this one was on its way
    settled_ = id;
    if (done_)
        done_(std::move(scene));
}

} // namespace dorv
