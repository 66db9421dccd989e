/*
 * Builds one runtime per layer of a media item through the layer registry's factories and keeps
 * them as a stack, plus a snapshot copy that soloFeeds and audioPeak read. One layer is chosen as
 * the timing layer, and its sound or video supplies the duration and position that a UI clock
 * callback polls. End reports from the decoders arrive through callbacks wired in createRuntime
 * and are filtered against the current stack before `ended` fires. Layer edits rebuild the stack
 * by copy, then re-pick the timing layer and reapply gains. InputRuntimes turns a plain media item
 * into a one-layer composite, so every input of the show plays through this one renderer.
 */
#include "SarvondelStudio/render/CompositeRenderer.h"

#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/TimerLinks.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/NumberText.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoDecoder.h"

#include <algorithm>
#include <cmath>

namespace dorv {
namespace {

// Seconds to whole milliseconds, truncated; what does not fit a 64-bit integer gives 0.
std::int64_t millis(double seconds) {
    // Truncation goes toward zero: 2.5009 s gives 2500.9, then 2500 ms.
    double ms = std::trunc(seconds * 1000.0);
    return NumberText::fitsInt64(ms) ? static_cast<std::int64_t>(ms) : 0;
}

// The layer's own sound switch; gain, solo feeds, peak and timing selection only count layers
// where it is set.
bool audioOnOf(const LayerRuntime &runtime) {
    return runtime.definition->get(&LayerData::isAudioSource);
}

LayerSourceKind kindOf(const LayerRuntime &runtime) {
    return runtime.definition->get(&LayerData::kind);
}

} // namespace

// Runtimes are built after construction because createRuntime captures weak_from_this, which is
// empty until a shared_ptr owns the renderer.
std::shared_ptr<CompositeRenderer> CompositeRenderer::make(std::shared_ptr<MediaItem> item,
                                                           std::shared_ptr<const LayerRegistry> layers) {
    auto renderer = std::make_shared<CompositeRenderer>(Passkey{}, std::move(item), std::move(layers));
    std::vector<std::shared_ptr<LayerRuntime>> built;
    built.reserve(renderer->item->layers.size());
    for (const auto &layer : renderer->item->layers)
        built.push_back(renderer->createRuntime(layer));
    renderer->setLayers(std::move(built));
    renderer->pickTimingLayer();
    return renderer;
}

// A null registry is replaced by an empty one, so registry_ is never null in later calls.
CompositeRenderer::CompositeRenderer(Passkey, std::shared_ptr<MediaItem> item,
                                     std::shared_ptr<const LayerRegistry> layers)
    : item(std::move(item)), registry_(layers ? std::move(layers) : std::make_shared<const LayerRegistry>()) {}

CompositeRenderer::~CompositeRenderer() = default;

// MARK: play control

void CompositeRenderer::start() {
    // Repeated calls do nothing until retire clears started_. The clock callback holds only a weak
    // pointer, so the clock never keeps the renderer alive.
    if (started_)
        return;
    started_ = true;
    for (const auto &layer : layers_)
        startLayer(layer);
    setPlaying(true);
    if (!tick_) {
        std::weak_ptr<CompositeRenderer> weak = weak_from_this();
        tick_ = UiClock::shared().add(2, [weak] {
            if (auto self = weak.lock())
                self->updateTimes();
        });
    }
}

// An NDI feed gets its gain here from creationGain: 0 when the layer's sound switch is off or the
// renderer is muted.
void CompositeRenderer::startLayer(const std::shared_ptr<LayerRuntime> &runtime) {
    if (auto audio = runtime->audio())
        audio->start();
    if (auto receiver = runtime->ndi()) {
        receiver->start();
        if (auto feed = receiver->audio())
            feed->setGain(creationGain(audioOnOf(*runtime)));
    }
    if (auto video = runtime->decoder())
        video->start();
}

// Only clip audio and video decoders are paused; NDI receivers are not touched here.
void CompositeRenderer::pauseSources() {
    for (const auto &layer : layers_) {
        if (auto audio = layer->audio())
            audio->pause();
        if (auto video = layer->decoder())
            video->pause();
    }
}

void CompositeRenderer::pause() {
    pauseSources();
    setPlaying(false);
}

void CompositeRenderer::resume() {
    // After an end, playback rewinds to the trim start before resuming, e.g. trimStartMs 1500
    // seeks every layer to 1.5 s; a negative trim is clamped to 0.
    if (endedRaised) {
        endedRaised = false;
        seekLayers(double(std::max<std::int64_t>(0, trimStartMs)) / 1000.0);
    }
    endedRaised = false;
    for (const auto &layer : layers_) {
        if (auto audio = layer->audio())
            audio->resume();
        if (auto video = layer->decoder())
            video->resume();
    }
    setPlaying(true);
}

// Audio and video of each layer get the same target so they restart aligned.
void CompositeRenderer::seekLayers(double seconds) {
    for (const auto &layer : layers_) {
        if (auto audio = layer->audio())
            audio->seek(seconds);
        if (auto video = layer->decoder())
            video->seek(seconds);
    }
}

// Stops polling and timer relinking, pauses the sources and empties the stack. Each layer's
// disposal is collected and handed back rather than run, so the caller decides when and where
// teardown happens; disposals run in stack order. Clearing started_ lets start() run again later.
std::function<void()> CompositeRenderer::retire() {
    if (tick_) {
        UiClock::shared().remove(*tick_);
        tick_.reset();
    }
    if (timersToken_) {
        timersToken_->cancel();
        timersToken_.reset();
    }
    started_ = false;
    pauseSources();
    std::vector<std::function<void()>> disposals;
    disposals.reserve(layers_.size());
    for (const auto &layer : layers_)
        disposals.push_back(layer->retire());
    setLayers({});
    return [disposals = std::move(disposals)] {
        for (const auto &dispose : disposals)
            dispose();
    };
}

// playingChanged fires only on a real change.
void CompositeRenderer::setPlaying(bool playing) {
    if (playing == isPlaying_)
        return;
    isPlaying_ = playing;
    playingChanged.emit();
}

// The stack and its snapshot are both replaced before layersChanged fires, so listeners already
// see the new stack.
void CompositeRenderer::setLayers(std::vector<std::shared_ptr<LayerRuntime>> layers) {
    layers_ = std::move(layers);
    snapshot_.setWrapped(layers_);
    layersChanged.emit();
}

// MARK: clock

void CompositeRenderer::pickTimingLayer() {
    // Priority: first file or audio layer whose sound switch is on and that has clip audio; else
    // first file layer with a video decoder; else first audio layer with clip audio. For example,
    // with [file, sound off] then [audio, sound on], the audio layer wins in the first pass.
    // timingChanged fires only when the choice changes, including a change to none.
    auto first = [&](auto matches) -> std::shared_ptr<LayerRuntime> {
        for (const auto &layer : layers_)
            if (matches(*layer))
                return layer;
        return nullptr;
    };
    auto chosen = first([](const LayerRuntime &l) {
        LayerSourceKind kind = kindOf(l);
        return (kind == LayerSourceKind::file || kind == LayerSourceKind::audio) && audioOnOf(l) && l.audio();
    });
    if (!chosen)
        chosen = first([](const LayerRuntime &l) { return kindOf(l) == LayerSourceKind::file && l.decoder(); });
    if (!chosen)
        chosen = first([](const LayerRuntime &l) { return kindOf(l) == LayerSourceKind::audio && l.audio(); });
    if (chosen == timing_)
        return;
    timing_ = std::move(chosen);
    timingChanged.emit();
}

// Emits nothing; updateTimes fires timesChanged once after both values are set.
void CompositeRenderer::setTimes(std::int64_t durationMs, std::int64_t positionMs) {
    if (durationMs != durationMs_)
        durationMs_ = durationMs;
    if (positionMs != positionMs_)
        positionMs_ = positionMs;
}

// With no timing layer both times read 0. When the audio duration is not positive or is NaN, the
// video decoder's duration is used. An audio error is copied to the layer only if the layer has
// none yet, so an earlier error is kept.
void CompositeRenderer::updateTimes() {
    if (!timing_) {
        setTimes(0, 0);
        timesChanged.emit();
        return;
    }
    auto audio = timing_->audio();
    auto video = timing_->decoder();
    if (audio) {
        double duration = audio->duration();
        if (!(duration > 0))
            duration = video ? video->durationSeconds() : 0;
        double position = std::max(0.0, audio->positionSeconds());
        setTimes(millis(duration), millis(position));
        std::optional<std::string> error = audio->error();
        if (error && !error->empty() && !timing_->error())
            timing_->setError(*error);
    } else if (video) {
        setTimes(millis(video->durationSeconds()), millis(video->positionSeconds()));
    }
    timesChanged.emit();
}

// Reads the decoders directly, so the value is fresher than positionMs_, which is only as new as
// the last clock tick.
std::int64_t CompositeRenderer::livePositionMs() const {
    if (!timing_)
        return positionMs_;
    if (auto audio = timing_->audio())
        return millis(std::max(0.0, audio->positionSeconds()));
    if (auto video = timing_->decoder())
        return millis(std::max(0.0, video->positionSeconds()));
    return positionMs_;
}

// MARK: end of the input

void CompositeRenderer::raiseEnded() {
    // endedRaised is set before emitting, so listeners and a later resume see that the end was
    // reached.
    endedRaised = true;
    setPlaying(false);
    ended.emit();
}

// Only the timing layer's sound can end the input, and only once until resume clears endedRaised.
void CompositeRenderer::audioEnded(const std::shared_ptr<LayerRuntime> &layer) {
    // A report queued before the layer left the stack is stale.
    if (layer != timing_ || std::find(layers_.begin(), layers_.end(), layer) == layers_.end() || endedRaised)
        return;
    raiseEnded();
}

// When the timing layer also carries sound, the video end is ignored and the audio end decides.
void CompositeRenderer::videoEnded(const std::shared_ptr<LayerRuntime> &layer) {
    if (layer != timing_ || std::find(layers_.begin(), layers_.end(), layer) == layers_.end())
        return;
    if (auto audio = layer->audio(); audio && audio->hasAudio())
        return; // the sound reports the end
    if (!endedRaised)
        raiseEnded();
}

// MARK: loop and gains

void CompositeRenderer::setLoop(bool loop) {
    // The renderer flag is kept for runtimes built later. The effective loop is renderer OR layer,
    // so a layer set to loop keeps looping when the renderer loop is off. Only video and audio
    // layers are touched.
    loopFlag_ = loop;
    for (const auto &layer : layers_) {
        LayerData data = layer->definition->snapshot();
        if (!data.isVideo() && data.kind != LayerSourceKind::audio)
            continue;
        bool effective = loop || data.loop;
        if (auto video = layer->decoder())
            video->setLoop(effective);
        if (auto audio = layer->audio())
            audio->setLoop(effective);
    }
}

// With audioOnFlag set the fade is ignored: inputGain 0.8 and fadeGain 0.5 give 0.8 with the flag
// and 0.4 without.
float CompositeRenderer::layerGain() const {
    if (muted)
        return 0;
    return inputGain.load() * (audioOnFlag ? 1.0f : fadeGain);
}

// Unlike layerGain, this always applies the fade; used for sources that are just being created or
// started.
float CompositeRenderer::creationGain(bool audioOnLayer) const {
    if (!audioOnLayer || muted)
        return 0;
    return inputGain.load() * fadeGain;
}

// Layers whose sound switch is off are forced to 0 rather than skipped.
void CompositeRenderer::applyGain() {
    float gain = layerGain();
    for (const auto &layer : layers_)
        if (auto sound = layer->audioObject())
            sound->setGain(audioOnOf(*layer) ? gain : 0.0f);
}

// A gain that is not positive, NaN included, yields no feeds. Each feed carries the same gain.
std::vector<std::pair<std::shared_ptr<ClipAudio>, float>> CompositeRenderer::soloFeeds(float gain) const {
    std::vector<std::pair<std::shared_ptr<ClipAudio>, float>> feeds;
    if (!(gain > 0))
        return feeds;
    for (const auto &layer : snapshot_.wrapped())
        if (audioOnOf(*layer))
            if (auto sound = layer->audioObject())
                feeds.emplace_back(std::move(sound), gain);
    return feeds;
}

// Scaled by inputGain only, not by fade or mute: peaks 0.3 and 0.6 with inputGain 0.5 give 0.3.
float CompositeRenderer::audioPeak() const {
    float peak = 0;
    for (const auto &layer : snapshot_.wrapped())
        if (audioOnOf(*layer))
            if (auto sound = layer->audioObject())
                peak = std::max(peak, sound->peak());
    return peak * inputGain.load();
}

// MARK: layer stack

std::shared_ptr<LayerRuntime> CompositeRenderer::addLayer(std::shared_ptr<CompositeLayer> layer) {
    // The new runtime is started only when the renderer is running. Timing is re-picked because
    // the new layer may outrank the current one, and gains are reapplied to every layer.
    auto runtime = createRuntime(layer);
    auto layers = layers_;
    layers.push_back(runtime);
    setLayers(std::move(layers));
    if (started_)
        startLayer(runtime);
    pickTimingLayer();
    applyGain();
    return runtime;
}

// The old runtime is disposed at once, and the new one is built from the same definition at the
// same index. If the old one was not in the stack, the new one is appended.
std::shared_ptr<LayerRuntime> CompositeRenderer::replaceLayer(const std::shared_ptr<LayerRuntime> &old) {
    auto found = std::find(layers_.begin(), layers_.end(), old);
    std::ptrdiff_t index = found == layers_.end() ? -1 : found - layers_.begin();
    old->retire()();
    auto runtime = createRuntime(old->definition);
    auto layers = layers_;
    if (index >= 0)
        layers[std::size_t(index)] = runtime;
    else
        layers.push_back(runtime);
    setLayers(std::move(layers));
    if (started_)
        startLayer(runtime);
    pickTimingLayer();
    applyGain();
    return runtime;
}

// The runtime leaves the stack before it is retired, so end reports still queued for it fail the
// stack check in audioEnded and videoEnded.
void CompositeRenderer::removeLayer(const std::shared_ptr<LayerRuntime> &runtime) {
    auto layers = layers_;
    std::erase(layers, runtime);
    setLayers(std::move(layers));
    runtime->retire()();
    pickTimingLayer();
}

// The index is clamped: in a stack of 3, index 7 becomes 2. With no real move, only the snapshot
// is refreshed and layersChanged does not fire; a runtime not in the stack is ignored.
void CompositeRenderer::moveLayer(const std::shared_ptr<LayerRuntime> &runtime, int index) {
    auto found = std::find(layers_.begin(), layers_.end(), runtime);
    if (found == layers_.end())
        return;
    int current = int(found - layers_.begin());
    int target = std::clamp(index, 0, int(layers_.size()) - 1);
    if (target == current) {
        snapshot_.setWrapped(layers_);
        return;
    }
    auto layers = layers_;
    layers.erase(layers.begin() + current);
    layers.insert(layers.begin() + target, runtime);
    setLayers(std::move(layers));
}

// MARK: timers

void CompositeRenderer::hookTimers() {
    // Subscribes at most once. Without a hub factory or hub, the token stays empty, so a later
    // call tries again.
    if (timersToken_)
        return;
    auto hubFactory = registry_->providers().timerHub;
    auto hub = hubFactory ? hubFactory() : nullptr;
    if (!hub)
        return;
    std::weak_ptr<CompositeRenderer> weak = weak_from_this();
    timersToken_ = hub->synced().add([weak] {
        if (auto self = weak.lock())
            self->timersSynced();
    });
}

// Runs only while relinkTimers is set. For each timer layer, the hub timer whose definition id
// matches the layer's link root is looked up. If it differs from the timer the runtime holds, the
// layer is rebuilt so it binds to that timer.
void CompositeRenderer::timersSynced() {
    if (!relinkTimers)
        return;
    auto hubFactory = registry_->providers().timerHub;
    auto hub = hubFactory ? hubFactory() : nullptr;
    if (!hub)
        return;
    auto links = hub->links();
    auto timers = hub->timers();
    // The loop walks a copy because replaceLayer reassigns layers_.
    auto layers = layers_; // replaceLayer changes the stack
    for (const auto &layer : layers) {
        if (kindOf(*layer) != LayerSourceKind::timer)
            continue;
        auto root = links ? links->root(layer->definition) : nullptr;
        if (!root)
            continue;
        Uuid rootId = root->get(&LayerData::id);
        auto found = std::find_if(timers.begin(), timers.end(), [&](const auto &timer) {
            auto definition = timer ? timer->definition() : nullptr;
            return definition && definition->get(&LayerData::id) == rootId;
        });
        if (found != timers.end() && *found != layer->timer())
            replaceLayer(layer);
    }
}

// MARK: building runtimes

std::shared_ptr<LayerRuntime> CompositeRenderer::createRuntime(const std::shared_ptr<CompositeLayer> &layer) {
    // The end callbacks hold weak references, so the sources a factory wires up keep neither the
    // renderer nor the runtime alive.
    auto runtime = std::make_shared<LayerRuntime>(layer);
    std::weak_ptr<CompositeRenderer> weakSelf = weak_from_this();
    std::weak_ptr<LayerRuntime> weakRuntime = runtime;
    LayerBuild build{
        .runtime = runtime,
        .layer = layer,
        .data = layer->snapshot(),
        .providers = registry_->providers(),
        .canvas = CompositeCanvas::current(),
        .ownerName = item->name,
        .loop = false,
        .audioGain = 0,
        .onVideoEnd =
            [weakSelf, weakRuntime] {
                auto self = weakSelf.lock();
                auto runtime = weakRuntime.lock();
                if (self && runtime)
                    self->videoEnded(runtime);
            },
        // The clip audio decoder reports its end on a background thread; the end is handled on the main one.
        .onAudioEnd =
            [weakSelf, weakRuntime] {
                postToMain([weakSelf, weakRuntime] {
                    auto self = weakSelf.lock();
                    auto runtime = weakRuntime.lock();
                    if (self && runtime)
                        self->audioEnded(runtime);
                });
            },
        .hookVideo = [this, runtime](const std::shared_ptr<LayerVideoSource> &source) { hookVideo(runtime, source); },
        .hookTimers = [this] { hookTimers(); },
    };
    // Both fields depend on build.data, so they are filled after the aggregate is built.
    build.loop = build.data.loop || loopFlag_;
    build.audioGain = creationGain(build.data.isAudioSource);

    // A slate shows the item name, joined to a differing, non-empty layer name with a middle dot.
    // The source size is set to the canvas only when the slate provider returns a slot. Without a
    // provider, or for a kind with no factory, the runtime gets no source.
    if (SyncSlate::isSlate(build.data.source)) {
        // A sync placeholder shows its slate whatever the kind.
        std::string name = item->name;
        if (!build.data.name.empty() && build.data.name != item->name)
            name = item->name + " \u00B7 " + build.data.name;
        if (build.providers.slate) {
            auto slot = build.providers.slate(build.data.source, name, std::make_shared<FrameSlot>());
            runtime->setStaticFrame(slot);
            if (slot) {
                runtime->setSourceWidth(int(build.canvas.width));
                runtime->setSourceHeight(int(build.canvas.height));
            }
        }
    } else if (LayerFactory factory = registry_->factory(build.data.kind)) {
        factory(build);
    }
    // Published last, after the factory or slate has filled the runtime.
    runtime->publish();
    return runtime;
}

// Size reports carry a frame rate only for capture devices (active rate) and screen capture (fps).
// A failure with an empty message clears the layer's error instead of setting one.
void CompositeRenderer::hookVideo(const std::shared_ptr<LayerRuntime> &runtime,
                                  const std::shared_ptr<LayerVideoSource> &source) {
    std::weak_ptr<LayerRuntime> weakRuntime = runtime;
    std::weak_ptr<LayerVideoSource> weakSource = source;
    runtime->tokens.push_back(
        source->sourceSize().add(LayerKinds::sizeReporter(weakRuntime, [weakSource]() -> std::optional<double> {
            auto source = weakSource.lock();
            if (auto *device = dynamic_cast<CaptureDeviceSource *>(source.get()))
                return device->activeFrameRate();
            if (auto *screen = dynamic_cast<ScreenCaptureSource *>(source.get()))
                return double(screen->fps());
            return std::nullopt; // a file's rate is not shown
        })));
    runtime->tokens.push_back(source->failed().add([weakRuntime](const std::string &message) {
        if (auto runtime = weakRuntime.lock())
            runtime->setError(message.empty() ? std::nullopt : std::optional<std::string>(message));
    }));
}

// For text layers, the queued flag moves from false to true only once, so at most one render is
// pending. It renders inline on the main thread or is posted otherwise. Colour layers rewrite
// their slot from the source text; other kinds are left alone.
void CompositeRenderer::invalidate(const std::shared_ptr<LayerRuntime> &runtime) {
    if (auto painter = runtime->painter()) {
        bool idle = false;
        if (!painter->queued.compare_exchange_strong(idle, true))
            return; // a render is already on its way
        if (isMainThread()) {
            painter->render();
        } else {
            postWhileAlive(std::weak_ptr(painter), [](TextLayerPainter &queued) { queued.render(); });
        }
        return;
    }
    if (kindOf(*runtime) != LayerSourceKind::color)
        return;
    if (auto slot = runtime->staticFrame())
        LayerKinds::writeColour(*slot, runtime->definition->get(&LayerData::source));
}

// MARK: inputs of the show

namespace InputRuntimes {

// Media kinds without a mapping become file layers. Only file, NDI and audio layers get the sound
// switch on; capture and image layers start silent. The layer's loop stays off, and the item's
// loop is applied later through the renderer.
std::shared_ptr<MediaItem> wrap(const MediaItem &item) {
    auto wrapper = MediaItem::fromComposite(item.name);
    LayerSourceKind kind = LayerSourceKind::file;
    switch (item.kind) {
    case MediaKind::capture:
        kind = LayerSourceKind::capture;
        break;
    case MediaKind::ndi:
        kind = LayerSourceKind::ndi;
        break;
    case MediaKind::image:
        kind = LayerSourceKind::image;
        break;
    case MediaKind::audio:
        kind = LayerSourceKind::audio;
        break;
    default:
        kind = LayerSourceKind::file;
        break;
    }
    auto layer = std::make_shared<CompositeLayer>([&](LayerData &data) {
        data.kind = kind;
        data.source = item.path;
        data.name = item.name;
        data.loop = false;
        data.isAudioSource =
            kind == LayerSourceKind::file || kind == LayerSourceKind::ndi || kind == LayerSourceKind::audio;
    });
    if (item.geometry)
        item.geometry->apply(*layer);
    wrapper->layers.push_back(std::move(layer));
    return wrapper;
}

// A wrapped item fits its canvas when it has no geometry. Its in-point becomes the trim start,
// e.g. 12.3456 s becomes 12345 ms and a 12.345 s seek. Start then pause opens the sources and
// holds them. Clearing endedRaised keeps the first resume from seeking again. Composite items
// start at 0.
std::shared_ptr<CompositeRenderer> create(const std::shared_ptr<MediaItem> &item,
                                          std::shared_ptr<const LayerRegistry> layers) {
    bool wrapped = !item->isComposite();
    auto renderer = CompositeRenderer::make(wrapped ? wrap(*item) : item, std::move(layers));
    if (wrapped)
        for (const auto &layer : renderer->layers())
            layer->setAutoFitFlag(!item->geometry);
    renderer->setLoop(item->loop);
    if (wrapped)
        renderer->trimStartMs = std::max<std::int64_t>(0, millis(item->inPoint));
    renderer->start();
    renderer->pause();
    renderer->endedRaised = false;
    renderer->seekLayers(wrapped ? double(renderer->trimStartMs) / 1000.0 : 0.0);
    return renderer;
}

// Without geometry, each layer is reset to cover the whole canvas with no crop. The auto-fit flag
// tracks whether the item has geometry.
void applyGeometry(CompositeRenderer &renderer, const MediaItem &item) {
    for (const auto &layer : renderer.layers()) {
        if (item.geometry) {
            item.geometry->apply(*layer->definition);
        } else {
            double width = CompositeCanvas::width();
            double height = CompositeCanvas::height();
            layer->definition->update([&](LayerData &data) {
                data.x = 0;
                data.y = 0;
                data.width = width;
                data.height = height;
                data.cropLeft = data.cropTop = data.cropRight = data.cropBottom = 0;
            });
        }
        layer->setAutoFitFlag(!item.geometry);
    }
}

} // namespace InputRuntimes

} // namespace dorv
