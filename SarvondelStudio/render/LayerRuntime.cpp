/*
 * Holds one layer's sources and what the operator sees of them, publishing a single drawable slot
 * for compositors. Observed values (error, source size, rate) emit their signal only on a real
 * change. The sources sit behind `sourcesLock_`. publish copies the chosen slot, and any test
 * card, into separately locked fields that compositorFrame reads from any thread. retire cancels
 * subscriptions, takes the sources out and returns a one-shot closure that closes them.
 */
#include "SarvondelStudio/render/LayerRuntime.h"

#include "DorvCore/model/CompositeLayer.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerSourceProviders.h"
#include "SarvondelStudio/render/LiveSources.h"
#include "SarvondelStudio/render/ProgramClock.h"

namespace dorv {

LayerRuntime::LayerRuntime(std::shared_ptr<CompositeLayer> definition) : definition(std::move(definition)) {}

LayerRuntime::~LayerRuntime() = default;

Uuid LayerRuntime::id() const {
    return definition->get(&LayerData::id);
}

void LayerRuntime::setError(std::optional<std::string> error) {
    // nullopt compares equal to nullopt, so clearing an error that is already clear emits nothing.
    if (error == error_)
        return;
    error_ = std::move(error);
    errorChanged.emit();
}

void LayerRuntime::setSourceWidth(int width) {
    if (width == sourceWidth_)
        return;
    sourceWidth_ = width;
    sourceChanged.emit();
}

void LayerRuntime::setSourceHeight(int height) {
    if (height == sourceHeight_)
        return;
    sourceHeight_ = height;
    sourceChanged.emit();
}

void LayerRuntime::setSourceFps(double fps) {
    if (fps == sourceFps_)
        return;
    sourceFps_ = fps;
    sourceChanged.emit();
}

// Each expansion defines a getter that returns a copy of the pointer under the lock and a setter
// that swaps it in under the lock.
#define DORV_SOURCE_FIELD(Type, getter, setter, field)                                                                 \
    std::shared_ptr<Type> LayerRuntime::getter() const {                                                               \
        return sourcesLock_.withLock([&] { return field; });                                                           \
    }                                                                                                                  \
    void LayerRuntime::setter(std::shared_ptr<Type> value) {                                                           \
        sourcesLock_.withLock([&] { field = std::move(value); });                                                      \
    }

DORV_SOURCE_FIELD(LayerVideoSource, decoder, setDecoder, decoder_)
DORV_SOURCE_FIELD(NdiReceiver, ndi, setNdi, ndi_)
DORV_SOURCE_FIELD(ClipAudioDecoder, audio, setAudio, audio_)
DORV_SOURCE_FIELD(TimerViewModel, timer, setTimer, timer_)
DORV_SOURCE_FIELD(TextLayerPainter, painter, setPainter, painter_)
DORV_SOURCE_FIELD(FrameSlot, staticFrame, setStaticFrame, staticFrame_)
DORV_SOURCE_FIELD(TestCardFrames, testCard, setTestCard, testCard_)

#undef DORV_SOURCE_FIELD

std::shared_ptr<ClipAudio> LayerRuntime::audioObject() const {
    // Both pointers are copied under a single lock, and the receiver's audio is then fetched
    // outside the lock. The clip decoder wins when both are set.
    auto [audio, ndi] = sourcesLock_.withLock([&] { return std::make_pair(audio_, ndi_); });
    if (audio)
        return audio;
    if (ndi)
        return ndi->audio();
    return nullptr;
}

void LayerRuntime::publish() {
    std::shared_ptr<FrameSlot> slot;
    std::shared_ptr<LayerVideoSource> source;
    std::shared_ptr<TestCardFrames> card;
    // The order decoder, NDI receiver, painter, static slot decides which slot is drawn. The test
    // card is taken on its own, whatever was chosen.
    sourcesLock_.withLock([&] {
        if (decoder_) {
            slot = decoder_->frame();
            source = decoder_;
        } else if (ndi_) {
            slot = ndi_->frame();
        } else if (painter_) {
            slot = painter_->frame();
        } else {
            slot = staticFrame_;
        }
        card = testCard_;
    });
    // The decoder is stored with its slot, so a compositor drawing that slot keeps the decoder
    // alive. For any other source the second field is null.
    published_.setWrapped({std::move(slot), std::move(source)});
    publishedCard_.setWrapped(std::move(card));
}

std::shared_ptr<FrameSlot> LayerRuntime::compositorFrame() const {
    // When a card is published, its own slot is drawn after advancing it to the program clock's
    // tick and rate, and the published slot is ignored.
    if (auto card = publishedCard_.wrapped()) {
        ProgramClock::Frame frame = ProgramClock::frame().wrapped();
        card->advance(frame.tick, frame.fps);
        return card->slot();
    }
    return published_.mutate([](const auto &published) { return published.first; });
}

std::function<void()> LayerRuntime::retire() {
    if (auto painter = this->painter()) {
        painter->dispose();
        setPainter(nullptr);
    }
    if (auto card = testCard()) {
        card->dispose();
        setTestCard(nullptr);
        // Clearing the published card makes compositorFrame fall back to the last published slot.
        publishedCard_.setWrapped(nullptr);
    }
    // Tokens are cancelled before the sources are taken out, so no callback reaches this runtime
    // while it is being taken apart.
    for (auto &token : tokens)
        token.cancel();
    tokens.clear();

    struct Detached {
        std::shared_ptr<LayerVideoSource> decoder;
        bool shared = false;
        std::string source;
        std::shared_ptr<NdiReceiver> ndi;
        std::shared_ptr<ClipAudioDecoder> audio;
    };
    auto detached = std::make_shared<Detached>();
    sourcesLock_.withLock([&] {
        detached->decoder = std::exchange(decoder_, nullptr);
        detached->ndi = std::exchange(ndi_, nullptr);
        detached->audio = std::exchange(audio_, nullptr);
    });
    // The shared flag and key are reset, so a second retire takes nothing and releases nothing
    // twice.
    detached->shared = std::exchange(sharedDecoder, false);
    detached->source = std::exchange(sharedSource, {});

    // Copies of the disposal share one state, so only the first run closes anything.
    struct Once {
        UnfairLock lock;
        std::shared_ptr<Detached> detached;
    };
    auto once = std::make_shared<Once>();
    once->detached = std::move(detached);
    return [once] {
        // Only the first caller receives the Detached state through the locked exchange; every
        // later or concurrent copy finds null and returns.
        std::shared_ptr<Detached> taken = once->lock.withLock([&] { return std::exchange(once->detached, nullptr); });
        if (!taken)
            return;
        if (taken->decoder) {
            // A shared decoder goes back to LiveSources under its acquire key instead of being
            // disposed, since other layers may still show it.
            if (taken->shared)
                LiveSources::release(taken->source, taken->decoder);
            else
                taken->decoder->dispose();
        }
        if (taken->ndi)
            taken->ndi->dispose();
        if (taken->audio)
            taken->audio->stop();
    };
}

} // namespace dorv
