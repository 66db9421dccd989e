/*
 * Test fakes that implement the source interfaces and log each lifecycle call into a shared
 * CallLog, so tests can check the order of calls. FakeProviders registers a factory for every
 * source kind in a LayerRegistry and keeps each object it makes, so a test can reach into the
 * sources a renderer created. FakeHub hands out one FakeTimer per root layer. waitFor and
 * drainMain pump the Qt event loop so that work queued for the main thread can run.
 */
#pragma once
// Small stand-ins for the sources other parts of the application register, recording what the layer
// runtime and the renderer do with them.
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/TimerLinks.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LiveSources.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace dorv::test {

// Calls in the order they happened, across fakes.
struct CallLog {
    // add and take lock the same mutex, so entries logged from several threads each arrive whole
    // and in one order.
    std::mutex mutex;
    std::vector<std::string> calls;
    void add(std::string call) {
        std::lock_guard hold(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> take() {
        std::lock_guard hold(mutex);
        // The log is swapped for an empty one, so each take returns only the calls made since the
        // previous take.
        return std::exchange(calls, {});
    }
};

// The base is the source interface being faked. frame() always returns the same slot, durations
// and positions are 0, and the signals are public so tests can emit them.
template <typename Base> class FakeVideo : public Base {
public:
    FakeVideo(std::string name, std::shared_ptr<CallLog> log) : name(std::move(name)), log(std::move(log)) {}
    std::string name;
    std::shared_ptr<CallLog> log;
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    bool looping = false;
    double rate = 0;
    Signal<> endedSignal;
    Signal<std::string> failedSignal;
    Signal<int, int> sizeSignal;

    std::shared_ptr<FrameSlot> frame() const override { return slot; }
    bool hasVideoStream() const override { return true; }
    double durationSeconds() const override { return 0; }
    double positionSeconds() const override { return 0; }
    bool loop() const override { return looping; }
    void setLoop(bool loop) override { looping = loop; }
    // The clock is dropped; nothing here reads it.
    void setExternalClock(std::function<double()>) override {}
    Signal<> &ended() override { return endedSignal; }
    Signal<std::string> &failed() override { return failedSignal; }
    Signal<int, int> &sourceSize() override { return sizeSignal; }
    void start() override { log->add(name + ".start"); }
    void pause() override { log->add(name + ".pause"); }
    void resume() override { log->add(name + ".resume"); }
    void seek(double) override { log->add(name + ".seek"); }
    void dispose() override { log->add(name + ".dispose"); }
};

class FakeCapture : public FakeVideo<CaptureDeviceSource> {
public:
    using FakeVideo::FakeVideo;
    double activeFrameRate() const override { return rate; }
};

class FakeScreen : public FakeVideo<ScreenCaptureSource> {
public:
    using FakeVideo::FakeVideo;
    // The rate is truncated to an int, so 29.97 is reported as 29.
    int fps() const override { return int(rate); }
};

class FakeFeed : public ClipAudio {
public:
    float level = 0;
    float currentGain = 1;
    float gain() const override { return currentGain; }
    void setGain(float gain) override { currentGain = gain; }
    float peak() const override { return level; }
    // Nothing is written to the buffers; the count returned is twice the frames requested.
    int read(float *, int frames, float *, float) override { return frames * 2; }
    void detach() override {}
};

class FakeReceiver : public NdiReceiver {
public:
    FakeReceiver(std::string name, std::shared_ptr<CallLog> log) : name(std::move(name)), log(std::move(log)) {}
    std::string name;
    std::shared_ptr<CallLog> log;
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    Signal<std::optional<std::string>> statusSignal;
    Signal<int, int> sizeSignal;
    bool receiveAudio = false;
    // `name` is declared above this member, so it is already set when this initial status message
    // is built.
    std::optional<std::string> currentStatus = "Procurando “" + name + "” na rede…";
    double rate = 0;
    std::shared_ptr<FakeFeed> feed;
    float feedPeak = 0;

    std::shared_ptr<FrameSlot> frame() const override { return slot; }
    Signal<std::optional<std::string>> &statusChanged() override { return statusSignal; }
    Signal<int, int> &sourceSize() override { return sizeSignal; }
    void setReceiveAudio(bool receive) override { receiveAudio = receive; }
    std::optional<std::string> status() const override { return currentStatus; }
    double frameRate() const override { return rate; }
    // This is null until start() runs with audio receiving turned on.
    std::shared_ptr<ClipAudio> audio() const override { return feed; }
    void start() override {
        log->add(name + ".start");
        // The feed is made only once. Its level comes from feedPeak as it stands at that first
        // start.
        if (receiveAudio && !feed) {
            feed = std::make_shared<FakeFeed>();
            feed->level = feedPeak;
        }
    }
    void dispose() override { log->add(name + ".dispose"); }
};

class FakeCard : public TestCardFrames {
public:
    explicit FakeCard(std::shared_ptr<CallLog> log, int w, int h) : log(std::move(log)), w(w), h(h) {}
    std::shared_ptr<CallLog> log;
    int w, h;
    std::shared_ptr<FrameSlot> cardSlot = std::make_shared<FrameSlot>();
    std::shared_ptr<FrameSlot> slot() const override { return cardSlot; }
    int width() const override { return w; }
    int height() const override { return h; }
    // Logs the tick, so tests can check which clock values reached the card.
    void advance(std::int64_t tick, double) override { log->add("card.advance " + std::to_string(tick)); }
    void dispose() override { log->add("card.dispose"); }
};

class FakePainter : public TextLayerPainter {
public:
    explicit FakePainter(std::shared_ptr<CallLog> log) : log(std::move(log)) {}
    std::shared_ptr<CallLog> log;
    std::shared_ptr<FrameSlot> slot = std::make_shared<FrameSlot>();
    std::shared_ptr<TimerViewModel> timer;
    std::atomic<int> renders{0};
    std::shared_ptr<FrameSlot> frame() const override { return slot; }
    void render() override {
        // Clears the inherited `queued` flag and counts the render in an atomic counter.
        queued = false;
        ++renders;
    }
    void dispose() override { log->add("painter.dispose"); }
};

class FakeTimer : public TimerViewModel {
public:
    explicit FakeTimer(std::shared_ptr<CompositeLayer> root) : root(std::move(root)) {}
    std::shared_ptr<CompositeLayer> root;
    std::shared_ptr<CompositeLayer> definition() const override { return root; }
};

class FakeHub : public TimerHub {
public:
    std::vector<std::shared_ptr<TimerViewModel>> list;
    // Shares the static empty TimerLinks, with a deleter that does nothing, so the shared pointer
    // never frees it.
    std::shared_ptr<const TimerLinks> index = std::shared_ptr<const TimerLinks>(&TimerLinks::empty(), [](auto *) {});
    Signal<> syncedSignal;
    std::vector<std::shared_ptr<TimerViewModel>> timers() const override { return list; }
    std::shared_ptr<const TimerLinks> links() const override { return index; }
    Signal<> &synced() override { return syncedSignal; }
    std::shared_ptr<TimerViewModel> get(const std::shared_ptr<CompositeLayer> &layer, const std::string &) override {
        // Falls back to the layer itself when the links give no root for it.
        auto root = index->root(layer);
        if (!root)
            root = layer;
        // Timers are matched by the root layer's id, so repeated gets for the same root return one
        // timer. Only a new root adds a FakeTimer.
        for (auto &timer : list)
            if (timer->definition()->get(&LayerData::id) == root->get(&LayerData::id))
                return timer;
        list.push_back(std::make_shared<FakeTimer>(root));
        return list.back();
    }
    // Ignores the items and only emits synced.
    void sync(std::span<const std::shared_ptr<MediaItem>>) override { syncedSignal.emit(); }
    void setEdited(std::function<void()>) override {}
};

// Every factory registered with fakes; the last of each kind made is kept for the test to drive.
struct FakeProviders {
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    // One pair is recorded for each slate requested: the source, then the name.
    std::vector<std::pair<std::string, std::string>> slates; // (source, name)
    std::vector<std::shared_ptr<FakeReceiver>> receivers;
    std::vector<std::shared_ptr<FakeCapture>> captures;
    std::vector<std::shared_ptr<FakeScreen>> screens;
    std::vector<std::shared_ptr<FakeCard>> cards;
    std::vector<std::shared_ptr<FakePainter>> painters;
    std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>();
    bool ndiAvailable = true;
    // When this is set, the NDI receiver factory throws it as a runtime_error instead of making a
    // receiver.
    std::optional<std::string> ndiThrows;
    float feedPeak = 0;
    // The registry the fakes are provided in: the built-in kinds and these providers. Renderers made
    // with it use the fakes.
    std::shared_ptr<LayerRegistry> layers = std::make_shared<LayerRegistry>();

    // The capture device factory of the fakes.
    CaptureDeviceFactory captureDevice() const { return layers->providers().captureDevice; }

    // Every factory captures `this`, so the struct must outlive any renderer made through
    // `layers`.
    FakeProviders() {
        LayerSourceProviders p;
        p.slate = [this](const std::string &source, const std::string &name, std::shared_ptr<FrameSlot> slot) {
            slates.emplace_back(source, name);
            // Fills the given slot with a 2 x 2 BGRA frame of 0x80 bytes, 8 bytes per row, and
            // returns that same slot. The pattern factory below does the same with 0x40.
            slot->writeBgra(std::vector<std::uint8_t>(16, 0x80).data(), 2, 2, 8, false);
            return slot;
        };
        p.patternFrame = [this](std::shared_ptr<FrameSlot> slot) {
            log->add("pattern");
            slot->writeBgra(std::vector<std::uint8_t>(16, 0x40).data(), 2, 2, 8, false);
            return slot;
        };
        p.testCard = [this](int w, int h) {
            cards.push_back(std::make_shared<FakeCard>(log, w, h));
            return cards.back();
        };
        p.textPainter = [this](std::shared_ptr<CompositeLayer>, std::shared_ptr<TimerViewModel> timer) {
            painters.push_back(std::make_shared<FakePainter>(log));
            painters.back()->timer = timer;
            return painters.back();
        };
        p.timerHub = [this] { return hub; };
        p.ndiAvailable = [this] { return ndiAvailable; };
        p.ndiReceiver = [this](const std::string &name) -> std::shared_ptr<NdiReceiver> {
            if (ndiThrows)
                throw std::runtime_error(*ndiThrows);
            receivers.push_back(std::make_shared<FakeReceiver>(name, log));
            // Each new receiver takes the current feedPeak, so a test sets it before the receiver
            // is made.
            receivers.back()->feedPeak = feedPeak;
            return receivers.back();
        };
        p.captureDevice = [this](const std::string &source) {
            captures.push_back(std::make_shared<FakeCapture>("capture " + source, log));
            return captures.back();
        };
        p.screenCapture = [this](const std::string &source) {
            screens.push_back(std::make_shared<FakeScreen>("screen " + source, log));
            return screens.back();
        };
        // `p` is captured by reference and replaces the registry's whole provider set. This relies
        // on provide running the callback before the constructor returns.
        layers->provide([&p](LayerSourceProviders &providers) { providers = p; });
    }
};

// Runs the main loop until `done` holds or `seconds` passed.
inline bool waitFor(const std::function<bool()> &done, double seconds) {
    // `done` is checked before the deadline, so an already true condition returns true even when
    // `seconds` is 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each round runs events for at most 5 ms, then sleeps 2 ms.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Lets queued main-thread work run.
inline void drainMain() {
    // Five passes of up to 5 ms each let work queued by other queued work run as well. Deeper
    // chains may still be pending afterwards.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline std::shared_ptr<CompositeLayer> makeLayer(LayerSourceKind kind, std::string source, bool audioOn = false,
                                                 std::string name = "", bool loop = false) {
    // The lambda moves from the by-value parameters it captures by reference. This relies on
    // CompositeLayer running it inside the constructor.
    return std::make_shared<CompositeLayer>([&](LayerData &d) {
        d.kind = kind;
        d.source = std::move(source);
        d.isAudioSource = audioOn;
        d.name = std::move(name);
        d.loop = loop;
    });
}

} // namespace dorv::test
