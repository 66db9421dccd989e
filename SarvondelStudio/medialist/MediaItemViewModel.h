#pragma once
// The observable state of one input of the project: the texts of its row and tile, its tally, file and
// probe state, loop, overlay and audio settings, sync badge, meter peak, pictures and its runtime. The
// main controller makes one per input (held as std::shared_ptr, compared by identity); the list, the
// decks, the grid, the thumbnails and the clip editors read and write it.
//
// Main thread only. Every observed field has a getter, a setter and a Signal `<field>Changed` that
// fires only when the stored value really changes (`runtime` fires on every assignment). `changed` fires
// after any of them except the live values `peak`, `remainingText` and `liveThumbnail`, which change
// several times a second and are read only by the small views that show them.
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/util/Uuid.h"
#include "DorvCore/util/VideoFormat.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class CompositeRenderer;
class LayerRegistry;
class MediaItem;
class RuntimeReaper;

enum class SyncBadgeStyle { info, warning, error };

// A QObject only as the weak handle its queued work holds.
class MediaItemViewModel final : public QObject {
public:
    // `layers` is what its runtimes play with (as `CompositeRenderer::make` takes it): the program's
    // registry, else the built-in kinds only.
    explicit MediaItemViewModel(std::shared_ptr<MediaItem> model,
                                std::shared_ptr<const LayerRegistry> layers = nullptr);
    ~MediaItemViewModel() override;

    // The input in the project model; the project owns it, fields are edited in place.
    const std::shared_ptr<MediaItem> model;
    Uuid id() const;
    // The registry this input's runtimes are made with; never null.
    const std::shared_ptr<const LayerRegistry> &layers() const { return layers_; }

    // Rebuilds name, texts, codec rating, missing state and still picture from `model`. Touches the
    // file system (existence checks, the thumbnail file), so never per frame.
    void refreshFromModel();
    // Flips `isCollapsed` (and with it `model->collapsed`).
    void toggleCollapse();
    // The colour of a solid-colour generator, as its layer stores it; absent for anything else.
    std::optional<std::string> solidColor() const;
    // The input's own picture format: a live input's as its runtime's first layer reports it (a capture
    // without a reported rate takes its source's "framerate" option), a file's as probed; absent when
    // unknown and for images, audio and composites.
    std::optional<VideoFormat> inputFormat() const;

    // Runtime lifecycle. A missing file never gets a runtime; a lazy one only when forced.
    void ensureRuntime(bool force);
    // Gives up an idle runtime: retired here, its disposal runs on `reaper`'s thread. Refused while a
    // deck holds the input. Main thread only (a call from another thread is logged and ignored).
    void releaseRuntime(RuntimeReaper &reaper);
    // Drops the runtime now and disposes of it on this thread unless a deck still holds it (the deck
    // then retires it when it lets go); with `recreate` builds a fresh one by the runtime policy.
    void resetRuntime(bool recreate);
    // Plays or pauses the input's own runtime; a lazy input gets one first. A deck keeps playing.
    void togglePlay();

    // The signals the controller subscribes to; each carries this view model and fires inside the
    // assignment that caused it, after model and runtime were updated.
    Signal<MediaItemViewModel *> loopChanged;         // `loop` took another value
    Signal<MediaItemViewModel *> audioRoutingChanged; // `audioOn` or `isOverlay` changed
    Signal<MediaItemViewModel *> overlayChanged;      // `isOverlay` changed
    Signal<MediaItemViewModel *> gainChanged;         // `volume` or `muted` changed

    // Not observed. How many decks hold the input; PlayerSlot adds and takes one, never below 0.
    int deckUsers = 0;
    // Not observed. Set by the runtime policy: the input may stay without a runtime.
    bool lazyRuntime = false;
    // Installed by the controller: play or pause the input on the deck that holds it; true when handled.
    std::function<bool(MediaItemViewModel &)> toggleOnDeck;

    // Observed fields.
    const std::optional<std::string> &nextText() const { return nextText_; }
    void setNextText(std::optional<std::string> value);
    bool isCollapsed() const { return isCollapsed_; }
    void setIsCollapsed(bool value); // also writes model->collapsed
    const std::string &name() const { return name_; }
    void setName(std::string value);
    const std::string &durationText() const { return durationText_; }
    const std::string &sizeText() const { return sizeText_; }
    const std::string &resolutionText() const { return resolutionText_; }
    const std::string &codecText() const { return codecText_; }
    CodecRating codecRating() const { return codecRating_; }
    const std::optional<std::string> &conversionText() const { return conversionText_; }
    void setConversionText(std::optional<std::string> value);
    const std::string &kindText() const { return kindText_; }
    // A null image is "absent". Compared by identity (QImage::cacheKey), not by pixels.
    const QImage &thumbnail() const { return thumbnail_; }
    void setThumbnail(QImage value);
    bool isPreview() const { return isPreview_; }
    void setIsPreview(bool value);
    bool isProgram() const { return isProgram_; }
    void setIsProgram(bool value);
    bool isMissing() const { return isMissing_; }
    void setIsMissing(bool value);
    bool isProbing() const { return isProbing_; }
    void setIsProbing(bool value);
    const std::optional<std::string> &error() const { return error_; }
    void setError(std::optional<std::string> value);
    const std::string &remainingText() const { return remainingText_; }
    void setRemainingText(std::string value);
    const std::string &trimText() const { return trimText_; }
    bool hasTrimOrFades() const { return hasTrimOrFades_; }
    const std::optional<std::string> &syncBadge() const { return syncBadge_; }
    void setSyncBadge(std::optional<std::string> value);
    SyncBadgeStyle syncBadgeStyle() const { return syncBadgeStyle_; }
    void setSyncBadgeStyle(SyncBadgeStyle value);
    // Writes model->loop; without a deck holding the input also the runtime's loop (also when unchanged).
    bool loop() const { return loop_; }
    void setLoop(bool value);
    const std::shared_ptr<CompositeRenderer> &runtime() const { return runtime_; }
    bool isInputPlaying() const { return isInputPlaying_; }
    void setIsInputPlaying(bool value);
    // Absent when no deck that can seek holds the input; written by the decks.
    const std::optional<bool> &deckPlaying() const { return deckPlaying_; }
    void setDeckPlaying(std::optional<bool> value);
    bool audioOn() const { return audioOn_; }
    void setAudioOn(bool value);
    bool isOverlay() const { return isOverlay_; }
    void setIsOverlay(bool value);
    // Holds what was assigned; the runtime receives it limited to 0…2 (not a number: 1).
    double volume() const { return volume_; }
    void setVolume(double value);
    bool muted() const { return muted_; }
    void setMuted(bool value);
    float peak() const { return peak_; }
    void setPeak(float value);
    const QImage &liveThumbnail() const { return liveThumbnail_; }
    void setLiveThumbnail(QImage value);

    // The gain a runtime receives for `volume`.
    static float runtimeGain(double volume);
    // A frame rate as the codec text shows it: two decimals at most, no trailing zero ("29.97", "12.5",
    // "30").
    static std::string frameRateText(double fps);
    // Reads a still picture from `path`: only a regular file of at most `maxThumbnailBytes`, never a
    // FIFO or a device. Null when it is not such a file or not an image.
    static QImage loadThumbnail(const std::string &path);
    static constexpr long long maxThumbnailBytes = 16LL * 1024 * 1024;

    // Emitted on the main thread after the value changed.
    Signal<> changed; // any field but the live ones
    Signal<> nextTextChanged;
    Signal<> isCollapsedChanged;
    Signal<> nameChanged;
    Signal<> durationTextChanged;
    Signal<> sizeTextChanged;
    Signal<> resolutionTextChanged;
    Signal<> codecTextChanged;
    Signal<> codecRatingChanged;
    Signal<> conversionTextChanged;
    Signal<> kindTextChanged;
    Signal<> thumbnailChanged;
    Signal<> isPreviewChanged;
    Signal<> isProgramChanged;
    Signal<> isMissingChanged;
    Signal<> isProbingChanged;
    Signal<> errorChanged;
    Signal<> remainingTextChanged;
    Signal<> trimTextChanged;
    Signal<> hasTrimOrFadesChanged;
    Signal<> syncBadgeChanged;
    Signal<> syncBadgeStyleChanged;
    Signal<> loopFlagChanged; // with `loop` (`loopChanged` carries the row, for the controller)
    Signal<> runtimeChanged;
    Signal<> isInputPlayingChanged;
    Signal<> deckPlayingChanged;
    Signal<> audioOnChanged;
    Signal<> isOverlayChanged;
    Signal<> volumeChanged;
    Signal<> mutedChanged;
    Signal<> peakChanged;
    Signal<> liveThumbnailChanged;

private:
    std::shared_ptr<const LayerRegistry> layers_;
    using Notify = Signal<> MediaItemViewModel::*;
    template <typename T> bool assign(T &field, T value, Notify notify, bool live = false);
    bool assignImage(QImage &field, QImage value, Notify notify, bool live);
    void setRuntime(std::shared_ptr<CompositeRenderer> value);
    void pushGain();
    void refreshRuntimeError();
    void dropRuntimeState();

    std::optional<std::string> nextText_;
    bool isCollapsed_ = false;
    std::string name_;
    std::string durationText_;
    std::string sizeText_;
    std::string resolutionText_;
    std::string codecText_;
    CodecRating codecRating_ = CodecRating::none;
    std::optional<std::string> conversionText_;
    std::string kindText_;
    QImage thumbnail_;
    bool isPreview_ = false;
    bool isProgram_ = false;
    bool isMissing_ = false;
    bool isProbing_ = false;
    std::optional<std::string> error_;
    std::string remainingText_;
    std::string trimText_;
    bool hasTrimOrFades_ = false;
    std::optional<std::string> syncBadge_;
    SyncBadgeStyle syncBadgeStyle_ = SyncBadgeStyle::info;
    bool loop_ = false;
    std::shared_ptr<CompositeRenderer> runtime_;
    bool isInputPlaying_ = false;
    std::optional<bool> deckPlaying_;
    bool audioOn_ = false;
    bool isOverlay_ = false;
    double volume_ = 1.0;
    bool muted_ = false;
    float peak_ = 0;
    QImage liveThumbnail_;
    std::vector<SignalToken> runtimeTokens_;
};

} // namespace dorv
