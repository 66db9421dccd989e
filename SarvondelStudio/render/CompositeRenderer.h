#pragma once
#include "DorvCore/util/UnfairLock.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/foundation/UiClock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dorv {

class ClipAudio;
class CompositeLayer;
class LayerRegistry;
class LayerRuntime;
class LayerVideoSource;
class MediaItem;

// The playing object behind an input: a stack of layer runtimes with one play state, one clock (read
// from a chosen timing layer, in whole milliseconds), one loop flag and the input's audio gains. It turns
// the end of the timing layer's media into one `ended` signal per run. It draws nothing: compositors read
// each layer's `compositorFrame`.
//
// Main thread, except `soloFeeds`, `audioPeak` and `snapshot`, which any thread may call. Owners call
// `retire` before dropping a renderer; dropping it does not stop its sources.
class CompositeRenderer : public std::enable_shared_from_this<CompositeRenderer> {
    struct Passkey {};

public:
    // Builds one runtime per layer of `item` with the factories and providers of `layers` and picks the
    // timing layer; starts nothing. Without a registry the layers play the built-in kinds only, with no
    // providers.
    static std::shared_ptr<CompositeRenderer> make(std::shared_ptr<MediaItem> item,
                                                   std::shared_ptr<const LayerRegistry> layers = nullptr);
    CompositeRenderer(Passkey, std::shared_ptr<MediaItem> item, std::shared_ptr<const LayerRegistry> layers);
    ~CompositeRenderer();
    CompositeRenderer(const CompositeRenderer &) = delete;
    CompositeRenderer &operator=(const CompositeRenderer &) = delete;

    // The composite played: the wrapper of a plain input or the composite input itself.
    const std::shared_ptr<MediaItem> item;

    // Play control. `start` runs once (later calls do nothing) and leaves the input playing; `resume`
    // first rewinds an ended input to `trimStartMs`.
    void start();
    void pause();
    void resume();
    // Stops at once (tick removed, timers unhooked, sources paused, every layer retired, no layers left)
    // and returns the disposal of the sources, in layer order; run it once, now or on a reaper thread.
    std::function<void()> retire();

    void setLoop(bool loop);
    bool loop() const { return loopFlag_; }

    // Gains, set by the owner before `applyGain`. `inputGain` is the input's own volume (0…2), `fadeGain`
    // that of the deck or fade playing it; with `audioOnFlag` the fade does not touch the audio.
    std::atomic<float> inputGain{1.0f};
    float fadeGain = 1.0f;
    bool muted = false;
    bool audioOnFlag = false;
    // Pushes the gains to every layer's sound (0 for layers with audio off).
    void applyGain();
    // The sounds to pre-listen, each with `gain`; empty when gain ≤ 0. Any thread.
    std::vector<std::pair<std::shared_ptr<ClipAudio>, float>> soloFeeds(float gain) const;
    // The loudest peak of the layers with audio on, times `inputGain`. Any thread.
    float audioPeak() const;

    // The in point of a wrapped plain input in ms (0 for composites); `resume` rewinds an ended input there.
    std::int64_t trimStartMs = 0;
    // The end has been signalled; `resume`, InputRuntimes::create or the owner clear it.
    bool endedRaised = false;
    // Whether timer layers are rebuilt when the shared timers re-bind (the editor's own renderer: false).
    bool relinkTimers = true;

    // Observed state; the signals fire on the main thread.
    const std::vector<std::shared_ptr<LayerRuntime>> &layers() const { return layers_; }
    std::int64_t positionMs() const { return positionMs_; }
    std::int64_t durationMs() const { return durationMs_; }
    bool isPlaying() const { return isPlaying_; }
    bool started() const { return started_; }
    const std::shared_ptr<LayerRuntime> &timing() const { return timing_; }
    // The timing layer's position read from its sources now; `positionMs` when there is none.
    std::int64_t livePositionMs() const;
    // A copy of `layers` for other threads.
    std::vector<std::shared_ptr<LayerRuntime>> snapshot() const { return snapshot_.wrapped(); }

    Signal<> timesChanged;   // after every times tick
    Signal<> playingChanged; // `isPlaying` changed
    Signal<> timingChanged;  // the timing layer is another one (or none)
    Signal<> ended;          // once per run when the timing layer's media ended
    Signal<> layersChanged;  // `layers` changed

    // The times tick (10 Hz while started); public so that owners and tests can step it.
    void updateTimes();
    // Seeks every layer, its sound first and then its picture (used to rewind to the in point).
    void seekLayers(double seconds);

    // Editing of the layer stack (composite editor). New layers start at once when the renderer was
    // started, even while paused.
    std::shared_ptr<LayerRuntime> addLayer(std::shared_ptr<CompositeLayer> layer);
    // Retires `old` (disposing it now) and builds a fresh runtime from its definition in its place.
    std::shared_ptr<LayerRuntime> replaceLayer(const std::shared_ptr<LayerRuntime> &old);
    void removeLayer(const std::shared_ptr<LayerRuntime> &runtime);
    // Moves within the stack; `index` is clamped to the stack. The timing layer is not re-picked.
    void moveLayer(const std::shared_ptr<LayerRuntime> &runtime, int index);

    // Redraws a generated picture after its layer changed: a text or timer render (once per burst,
    // on the main thread) or a colour. Any thread.
    void invalidate(const std::shared_ptr<LayerRuntime> &runtime);

private:
    std::shared_ptr<LayerRuntime> createRuntime(const std::shared_ptr<CompositeLayer> &layer);
    void hookVideo(const std::shared_ptr<LayerRuntime> &runtime, const std::shared_ptr<LayerVideoSource> &source);
    void hookTimers();
    void timersSynced();
    void startLayer(const std::shared_ptr<LayerRuntime> &runtime);
    void pickTimingLayer();
    void setLayers(std::vector<std::shared_ptr<LayerRuntime>> layers);
    void setPlaying(bool playing);
    void setTimes(std::int64_t durationMs, std::int64_t positionMs);
    void pauseSources();
    void audioEnded(const std::shared_ptr<LayerRuntime> &layer);
    void videoEnded(const std::shared_ptr<LayerRuntime> &layer);
    void raiseEnded();
    float creationGain(bool audioOnLayer) const;
    float layerGain() const;

    std::optional<UiClock::Token> tick_;
    std::shared_ptr<LayerRuntime> timing_;
    bool started_ = false;
    bool loopFlag_ = false;
    Locked<std::vector<std::shared_ptr<LayerRuntime>>> snapshot_;
    std::shared_ptr<const LayerRegistry> registry_;
    std::optional<SignalToken> timersToken_;
    std::vector<std::shared_ptr<LayerRuntime>> layers_;
    std::int64_t positionMs_ = 0;
    std::int64_t durationMs_ = 0;
    bool isPlaying_ = false;
};

// Making the runtimes of the show's inputs.
namespace InputRuntimes {

// The one-layer composite of a plain input: a new composite item with the input's name and one layer
// of the matching kind showing the input's path, placed by the input's stored placement if any.
std::shared_ptr<MediaItem> wrap(const MediaItem &item);
// The runtime of an input: a composite played directly, anything else wrapped; started, then paused at
// the in point with `endedRaised` false. `layers` as for `CompositeRenderer::make`.
std::shared_ptr<CompositeRenderer> create(const std::shared_ptr<MediaItem> &item,
                                          std::shared_ptr<const LayerRegistry> layers = nullptr);
// Re-applies a plain input's placement (or the whole canvas when it has none) to every layer.
void applyGeometry(CompositeRenderer &renderer, const MediaItem &item);

} // namespace InputRuntimes

} // namespace dorv
