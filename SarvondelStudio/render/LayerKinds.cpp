/*
 * Builds the sources of a layer runtime for each layer kind. The factories here receive a
 * LayerBuild from the renderer, create decoders, receivers, painters or static slots, set them on
 * the runtime, and push every signal subscription into the runtime's tokens so that retiring it
 * cancels them. Live and generated sources come from the providers in the build. A missing
 * provider leaves the layer without a source, and only the NDI checks set an error for that.
 * Callbacks hold the runtime and sources weakly, so a retired runtime's subscriptions never keep
 * it alive.
 */
#include "SarvondelStudio/render/LayerKinds.h"

#include "DorvCore/model/TestCard.h"
#include "DorvCore/util/HexColor.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/render/ClipAudioDecoder.h"
#include "SarvondelStudio/render/FrameSlot.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoDecoder.h"
#include "SarvondelStudio/render/LiveSources.h"
#include "SarvondelStudio/render/PixelBuffers.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <exception>
#include <map>
#include <optional>

namespace dorv {
namespace {

// Where the operator downloads the NDI runtime.
constexpr const char *ndiToolsAddress = "https://ndi.video/tools";

std::string ndiInstallMessage() {
    return std::string("Instale o NDI Runtime (") + ndiToolsAddress + ") para usar fontes NDI.";
}

// A file plays its picture and its sound; the picture follows the sound's clock.
void buildFile(LayerBuild &build) {
    auto video = build.makeVideoDecoder();
    auto audio = build.makeAudio();
    std::weak_ptr<ClipAudioDecoder> weakAudio = audio;
    // The clock captures the audio decoder weakly, so the video never keeps the sound alive, and
    // reads 0 once the sound is gone. The sound's end is hooked in makeAudio; only the video's end
    // is hooked here.
    video->setExternalClock([weakAudio] {
        auto audio = weakAudio.lock();
        return audio ? audio->positionSeconds() : 0.0;
    });
    build.runtime->tokens.push_back(video->ended().add(build.onVideoEnd));
}

void buildNdi(LayerBuild &build) {
    LayerRuntime &runtime = *build.runtime;
    const LayerSourceProviders &providers = build.providers;
    // A missing availability check is treated the same as the runtime being absent and shows the
    // install message. A missing receiver provider instead returns with no error.
    if (!providers.ndiAvailable || !providers.ndiAvailable()) {
        runtime.setError(ndiInstallMessage());
        return;
    }
    if (!providers.ndiReceiver)
        return;
    std::shared_ptr<NdiReceiver> receiver;
    try {
        receiver = providers.ndiReceiver(build.data.source);
    } catch (const std::exception &failure) {
        runtime.setError(std::string(failure.what()));
    }
    if (!receiver)
        return;
    receiver->setReceiveAudio(true);
    runtime.setNdi(receiver);
    std::weak_ptr<LayerRuntime> weakRuntime = build.runtime;
    std::weak_ptr<NdiReceiver> weakReceiver = receiver;
    // The rate reader reports 0 once the receiver is gone, never "none", so every size report also
    // sets the frame rate.
    runtime.tokens.push_back(receiver->sourceSize().add(LayerKinds::sizeReporter(weakRuntime, [weakReceiver] {
        auto receiver = weakReceiver.lock();
        return std::optional<double>(receiver ? receiver->frameRate() : 0.0);
    })));
    runtime.tokens.push_back(receiver->statusChanged().add([weakRuntime](const std::optional<std::string> &status) {
        if (auto runtime = weakRuntime.lock())
            runtime->setError(status);
    }));
    // The status subscription only sees later changes, so the status current at this point is
    // copied now.
    runtime.setError(receiver->status());
}

// A screen region, a capture device or a stream shared by every layer that shows it, or else a file.
void buildCapture(LayerBuild &build) {
    LayerRuntime &runtime = *build.runtime;
    const std::string &source = build.data.source;
    // The prefix test is case-insensitive. If the screen provider is missing or returns null, the
    // layer gets no source and no error.
    if (TextTrim::lowercased(source).starts_with("fmt://gdigrab")) {
        auto screen = build.providers.screenCapture ? build.providers.screenCapture(source) : nullptr;
        if (screen) {
            runtime.setDecoder(screen);
            build.hookVideo(screen);
        }
    } else if (SourceUrl::parse(source).isLive) {
        if (auto shared = LiveSources::acquire(source, build.providers.captureDevice)) {
            // The acquire key is recorded so that retire gives the decoder back to LiveSources
            // under the same text, even if the layer's source is edited later.
            runtime.sharedDecoder = true;
            runtime.sharedSource = source;
            runtime.setDecoder(shared);
            auto slot = shared->frame();
            // A shared source may already hold frames from another layer, so its current size is
            // taken now. A width below 1 counts as no size yet.
            if (slot && slot->width() >= 1) {
                runtime.setSourceWidth(slot->width());
                runtime.setSourceHeight(slot->height());
            }
            build.hookVideo(shared);
            runtime.tokens.push_back(shared->ended().add(build.onVideoEnd));
        }
    } else {
        // Any other source plays as a video-only file, with no audio decoder and no external
        // clock.
        auto video = build.makeVideoDecoder();
        runtime.tokens.push_back(video->ended().add(build.onVideoEnd));
    }
}

void buildColor(LayerBuild &build) {
    auto slot = std::make_shared<FrameSlot>();
    // The result of writeColour is not checked here; if no buffer can be made, the layer's static
    // frame is a fresh, empty slot.
    LayerKinds::writeColour(*slot, build.data.source);
    build.runtime->setStaticFrame(slot);
}

void buildTimer(LayerBuild &build) {
    // The timer hook is installed before the hub check, so it is in place even when no hub is
    // provided.
    build.hookTimers();
    auto hub = build.providers.timerHub ? build.providers.timerHub() : nullptr;
    if (!hub)
        return;
    auto timer = hub->get(build.layer, build.ownerName);
    build.runtime->setTimer(timer);
    if (build.providers.textPainter)
        build.runtime->setPainter(build.providers.textPainter(build.layer, timer));
}

// The animated test card, or the still test pattern of the canvas size.
void buildPattern(LayerBuild &build) {
    LayerRuntime &runtime = *build.runtime;
    const LayerSourceProviders &providers = build.providers;
    // The canvas size is truncated to whole pixels for the card and pattern providers.
    int width = int(build.canvas.width), height = int(build.canvas.height);
    if (TestCard::isCard(build.data)) {
        auto card = providers.testCard ? providers.testCard(width, height) : nullptr;
        if (card) {
            runtime.setTestCard(card);
            runtime.setStaticFrame(card->slot());
            runtime.setSourceWidth(card->width());
            runtime.setSourceHeight(card->height());
        }
    } else if (providers.patternFrame) {
        auto slot = providers.patternFrame(std::make_shared<FrameSlot>());
        // The pattern slot is set even when the provider returns null, but the source size is only
        // reported for a real slot.
        runtime.setStaticFrame(slot);
        if (slot) {
            runtime.setSourceWidth(width);
            runtime.setSourceHeight(height);
        }
    }
}

void buildText(LayerBuild &build) {
    if (build.providers.textPainter)
        build.runtime->setPainter(build.providers.textPainter(build.layer, nullptr));
}

void buildAudio(LayerBuild &build) {
    // The decoder is kept by the runtime through makeAudio, so the returned pointer is not needed
    // here.
    build.makeAudio();
}

} // namespace

std::shared_ptr<ClipAudioDecoder> LayerBuild::makeAudio() const {
    // The gain is applied before the decoder is handed to the runtime, so the first audio read
    // already uses `audioGain`.
    auto audio = std::make_shared<ClipAudioDecoder>(data.source, loop);
    audio->setGain(audioGain);
    runtime->setAudio(audio);
    runtime->tokens.push_back(audio->ended().add(onAudioEnd));
    return audio;
}

std::shared_ptr<LayerVideoDecoder> LayerBuild::makeVideoDecoder() const {
    // The video decoder's end is not subscribed here; each caller pushes its own `ended` token.
    auto video = std::make_shared<LayerVideoDecoder>(data.source, loop, 0);
    runtime->setDecoder(video);
    hookVideo(video);
    return video;
}

namespace LayerKinds {

std::map<LayerSourceKind, LayerFactory> builtIn() {
    // Each call returns a new map with one factory for each of the eight kinds listed.
    return {
        {LayerSourceKind::file, buildFile},       {LayerSourceKind::ndi, buildNdi},
        {LayerSourceKind::capture, buildCapture}, {LayerSourceKind::color, buildColor},
        {LayerSourceKind::timer, buildTimer},     {LayerSourceKind::pattern, buildPattern},
        {LayerSourceKind::text, buildText},       {LayerSourceKind::audio, buildAudio},
    };
}

std::function<void(int, int)> sizeReporter(std::weak_ptr<LayerRuntime> weakRuntime,
                                           std::function<std::optional<double>()> rate) {
    return [weakRuntime = std::move(weakRuntime), rate = std::move(rate)](int width, int height) {
        // Reports that arrive after the runtime is destroyed are dropped.
        auto runtime = weakRuntime.lock();
        if (!runtime)
            return;
        // Width and height are set one at a time, so a report that changes both emits
        // sourceChanged twice.
        runtime->setSourceWidth(width);
        runtime->setSourceHeight(height);
        if (auto fps = rate())
            runtime->setSourceFps(*fps);
    };
}

bool writeColour(FrameSlot &slot, const std::string &text) {
    std::optional<HexColor::ARGB> parsed = HexColor::parseAny(text);
    // Unparsable text falls back to opaque black.
    HexColor::ARGB colour = parsed.value_or(HexColor::ARGB{255, 0, 0, 0});
    PixelBufferRef buffer = PixelBuffers::solid(colour);
    if (!buffer)
        return false;
    // The slot is marked as having transparency only for a parsed colour with alpha below 255. For
    // example, alpha 128 passes true, while the black fallback passes false.
    slot.write(buffer, parsed && parsed->a < 255);
    return true;
}

} // namespace LayerKinds

} // namespace dorv
