/*
 * Presents one media item to the list: display texts derived from the MediaItem, playback and
 * routing flags, volume, and still and live pictures, each field with its own change signal.
 * Setters go through assign or assignImage, which emit only on a real change and then also the
 * general changed signal unless the field is marked live. Some setters write through to the model
 * (collapsed, loop) or to the runtime (gain, mute, audio routing, loop), and raise signals
 * carrying the row pointer that the controller listens to. ensureRuntime creates the runtime,
 * subject to lazyRuntime and a missing file; releaseRuntime and resetRuntime take it off the row,
 * dropping its error subscriptions, live picture and playing flag. A non-zero deckUsers keeps this
 * row from retiring, pausing or setting the loop of a runtime that a deck shares.
 */
#include "SarvondelStudio/medialist/MediaItemViewModel.h"

#include "DorvCore/model/MediaItem.h"
#include "DorvCore/syncdoc/SyncSlate.h"
#include "DorvCore/util/FileSizeFormatting.h"
#include "DorvCore/util/NumberText.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/foundation/Log.h"
#include "SarvondelStudio/foundation/MainThread.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/LayerRegistry.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/RuntimeReaper.h"
#include "SarvondelStudio/render/SourceUrl.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace dorv {

namespace {

// Uppercased through QString, so non-ASCII letters change case too.
std::string upper(const std::string &text) {
    return QString::fromStdString(text).toUpper().toStdString();
}

std::string durationOf(double seconds) {
    return TimeFormatting::duration(seconds, false);
}

// An empty path and any error from the filesystem query both count as absent.
bool fileExists(const std::string &path) {
    if (path.empty())
        return false;
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(path), ignored);
}

} // namespace

// A null registry is replaced by an empty one, so runtime creation always has one. At this point
// there is no runtime yet, so setLoop only writes the flag back into the model.
MediaItemViewModel::MediaItemViewModel(std::shared_ptr<MediaItem> item, std::shared_ptr<const LayerRegistry> layers)
    : model(std::move(item)), layers_(layers ? std::move(layers) : std::make_shared<const LayerRegistry>()) {
    setLoop(model->loop);
    setIsCollapsed(model->collapsed);
    refreshFromModel();
}

// Cancels the subscriptions on the runtime's layers; the runtime itself is shared and may be held
// elsewhere after this row is gone.
MediaItemViewModel::~MediaItemViewModel() {
    for (auto &token : runtimeTokens_)
        token.cancel();
}

Uuid MediaItemViewModel::id() const {
    return model->id;
}

// MARK: assignment

template <typename T> bool MediaItemViewModel::assign(T &field, T value, Notify notify, bool live) {
    // An equal value stores nothing and emits nothing: setIsPreview(true) twice in a row emits
    // isPreviewChanged once.
    if (field == value)
        return false;
    field = std::move(value);
    (this->*notify).emit();
    // Live fields (remaining text, live picture) change often and skip the general changed signal.
    if (!live)
        changed.emit();
    return true;
}

bool MediaItemViewModel::assignImage(QImage &field, QImage value, Notify notify, bool live) {
    // Images compare by cacheKey, that is by shared image data: two null images are equal, a null
    // and a non-null one are not, and a separately loaded identical picture counts as a change.
    bool same = field.isNull() ? value.isNull() : (!value.isNull() && field.cacheKey() == value.cacheKey());
    if (same)
        return false;
    field = std::move(value);
    (this->*notify).emit();
    if (!live)
        changed.emit();
    return true;
}

void MediaItemViewModel::setNextText(std::optional<std::string> value) {
    assign(nextText_, std::move(value), &MediaItemViewModel::nextTextChanged);
}

void MediaItemViewModel::setIsCollapsed(bool value) {
    assign(isCollapsed_, value, &MediaItemViewModel::isCollapsedChanged);
    // The model is written even when the flag did not change, keeping the two in step.
    model->collapsed = value;
}

void MediaItemViewModel::toggleCollapse() {
    setIsCollapsed(!isCollapsed_);
}

void MediaItemViewModel::setName(std::string value) {
    assign(name_, std::move(value), &MediaItemViewModel::nameChanged);
}

void MediaItemViewModel::setConversionText(std::optional<std::string> value) {
    assign(conversionText_, std::move(value), &MediaItemViewModel::conversionTextChanged);
}

void MediaItemViewModel::setThumbnail(QImage value) {
    assignImage(thumbnail_, std::move(value), &MediaItemViewModel::thumbnailChanged, false);
}

void MediaItemViewModel::setIsPreview(bool value) {
    assign(isPreview_, value, &MediaItemViewModel::isPreviewChanged);
}

void MediaItemViewModel::setIsProgram(bool value) {
    assign(isProgram_, value, &MediaItemViewModel::isProgramChanged);
}

void MediaItemViewModel::setIsMissing(bool value) {
    assign(isMissing_, value, &MediaItemViewModel::isMissingChanged);
}

void MediaItemViewModel::setIsProbing(bool value) {
    assign(isProbing_, value, &MediaItemViewModel::isProbingChanged);
}

void MediaItemViewModel::setError(std::optional<std::string> value) {
    assign(error_, std::move(value), &MediaItemViewModel::errorChanged);
}

void MediaItemViewModel::setRemainingText(std::string value) {
    assign(remainingText_, std::move(value), &MediaItemViewModel::remainingTextChanged, true);
}

void MediaItemViewModel::setSyncBadge(std::optional<std::string> value) {
    assign(syncBadge_, std::move(value), &MediaItemViewModel::syncBadgeChanged);
}

void MediaItemViewModel::setSyncBadgeStyle(SyncBadgeStyle value) {
    assign(syncBadgeStyle_, value, &MediaItemViewModel::syncBadgeStyleChanged);
}

void MediaItemViewModel::setLoop(bool value) {
    bool changedNow = assign(loop_, value, &MediaItemViewModel::loopFlagChanged);
    // Written to the model and runtime even without a change; loopChanged, with the row, is
    // emitted only on a real change.
    model->loop = value;
    // A deck that holds the input owns the runtime's loop.
    if (deckUsers == 0 && runtime_)
        runtime_->setLoop(value);
    if (changedNow)
        loopChanged.emit(this);
}

void MediaItemViewModel::setRuntime(std::shared_ptr<CompositeRenderer> value) {
    // No equality check here: setting the same runtime again still emits both signals.
    runtime_ = std::move(value);
    runtimeChanged.emit();
    changed.emit();
}

void MediaItemViewModel::setIsInputPlaying(bool value) {
    assign(isInputPlaying_, value, &MediaItemViewModel::isInputPlayingChanged);
}

void MediaItemViewModel::setDeckPlaying(std::optional<bool> value) {
    assign(deckPlaying_, value, &MediaItemViewModel::deckPlayingChanged);
}

void MediaItemViewModel::setAudioOn(bool value) {
    // No change returns before the runtime is touched or audioRoutingChanged is raised.
    if (!assign(audioOn_, value, &MediaItemViewModel::audioOnChanged))
        return;
    if (runtime_) {
        runtime_->audioOnFlag = value;
        runtime_->applyGain();
    }
    audioRoutingChanged.emit(this);
}

void MediaItemViewModel::setIsOverlay(bool value) {
    if (!assign(isOverlay_, value, &MediaItemViewModel::isOverlayChanged))
        return;
    // An overlay is keyed over the program as it plays; on a deck the deck decides.
    if (value && runtime_ && !isInputPlaying_ && deckUsers == 0) {
        setIsInputPlaying(true);
        runtime_->resume();
    }
    overlayChanged.emit(this);
    audioRoutingChanged.emit(this);
}

// NaN gives unity gain; any other volume is clamped to 0…2, so 3.5 gives 2.0 and -1 gives 0.
float MediaItemViewModel::runtimeGain(double volume) {
    if (std::isnan(volume))
        return 1.0f;
    return static_cast<float>(std::clamp(volume, 0.0, 2.0));
}

void MediaItemViewModel::pushGain() {
    if (!runtime_)
        return;
    // Volume and mute are pushed together and the runtime then recomputes its gain from both.
    runtime_->inputGain = runtimeGain(volume_);
    runtime_->muted = muted_;
    runtime_->applyGain();
}

void MediaItemViewModel::setVolume(double value) {
    // NaN never equals itself: two NaN assignments in a row are still no change.
    bool same = volume_ == value || (std::isnan(volume_) && std::isnan(value));
    if (!same) {
        volume_ = value;
        volumeChanged.emit();
        changed.emit();
    }
    // The runtime gets the gain on every call, changed or not; gainChanged fires only on a real
    // change.
    pushGain();
    if (!same)
        gainChanged.emit(this);
}

void MediaItemViewModel::setMuted(bool value) {
    bool changedNow = assign(muted_, value, &MediaItemViewModel::mutedChanged);
    pushGain();
    if (changedNow)
        gainChanged.emit(this);
}

void MediaItemViewModel::setPeak(float value) {
    // Same NaN rule as the volume; a peak change skips the general changed signal.
    bool same = peak_ == value || (std::isnan(peak_) && std::isnan(value));
    if (same)
        return;
    peak_ = value;
    peakChanged.emit();
}

void MediaItemViewModel::setLiveThumbnail(QImage value) {
    // Live, so the frequent pictures from the thumbnail thread do not raise changed.
    assignImage(liveThumbnail_, std::move(value), &MediaItemViewModel::liveThumbnailChanged, true);
}

// MARK: texts

std::string MediaItemViewModel::frameRateText(double fps) {
    // Rounded to two decimals first. A whole result gives integer text, so 25.0 gives "25";
    // otherwise two-decimal text with one trailing zero dropped, so 23.5 loses the last zero of
    // its two-decimal form.
    double rounded = std::round(fps * 100.0) / 100.0;
    if (rounded == std::floor(rounded) && NumberText::fitsInt64(rounded))
        return NumberText::integer(static_cast<std::int64_t>(rounded));
    std::string text = NumberText::fixed(rounded, 2);
    if (text.size() > 1 && text.back() == '0')
        text.pop_back();
    return text;
}

QImage MediaItemViewModel::loadThumbnail(const std::string &path) {
    // The path comes from project files and sync partners: open without blocking and check what was
    // opened, so that a FIFO, a device or a huge file swapped in after a check is never read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return {};
    QImage image;
    struct stat info {};
    // Only a regular, non-empty file no larger than maxThumbnailBytes is read; anything else gives
    // a null image.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= maxThumbnailBytes) {
        QByteArray bytes;
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        // Reads until every byte has arrived; EINTR retries, while an error or an early end stops
        // the loop with done short, and then nothing is decoded.
        while (done < bytes.size()) {
            ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        if (done == bytes.size())
            image = QImage::fromData(bytes);
    }
    ::close(fd);
    return image;
}

void MediaItemViewModel::refreshFromModel() {
    const MediaItem &m = *model;
    setName(m.name);

    std::string duration;
    // Live sources, images and composites show no time; a trimmed item shows its effective
    // duration with a mark.
    if (m.isLive())
        duration = "AO VIVO";
    else if (m.isImage() || m.isComposite())
        duration = "—";
    else if (m.inPoint > 0 || m.outPoint > 0)
        duration = durationOf(m.effectiveDuration()) + " ✂";
    else
        duration = durationOf(m.duration);
    assign(durationText_, std::move(duration), &MediaItemViewModel::durationTextChanged);

    std::vector<std::string> parts;
    // An outPoint of 0 leaves the OUT part off, so an item with only an in point shows IN alone.
    if (m.inPoint > 0 || m.outPoint > 0) {
        std::string part = "IN " + durationOf(m.inPoint);
        if (m.outPoint > 0)
            part += " → OUT " + durationOf(m.outPoint);
        parts.push_back(std::move(part));
    }
    if (m.fadeInMs > 0)
        parts.push_back("fade-in " + NumberText::integer(m.fadeInMs) + " ms");
    if (m.fadeOutMs > 0)
        parts.push_back("fade-out " + NumberText::integer(m.fadeOutMs) + " ms");
    if (m.geometry) {
        const InputGeometry &g = *m.geometry;
        // Any crop side above zero marks the geometry as cropped.
        double crop = std::max({g.cropLeft, g.cropTop, g.cropRight, g.cropBottom});
        parts.push_back(crop > 0 ? "ajustado + crop" : "ajustado");
    }
    std::string trim;
    for (const auto &part : parts)
        trim += (trim.empty() ? "" : " · ") + part;
    assign(trimText_, std::move(trim), &MediaItemViewModel::trimTextChanged);
    assign(hasTrimOrFades_, !parts.empty(), &MediaItemViewModel::hasTrimOrFadesChanged);

    // Live sources show no size.
    assign(sizeText_, m.isLive() ? std::string() : FileSizeFormatting::format(m.sizeBytes),
           &MediaItemViewModel::sizeTextChanged);

    std::string resolution;
    if (m.isAudio())
        resolution = "♪ só áudio";
    else if (m.isComposite())
        resolution = NumberText::integer(static_cast<std::int64_t>(m.layers.size())) + " camada(s)";
    else
        resolution = m.resolution();
    assign(resolutionText_, std::move(resolution), &MediaItemViewModel::resolutionTextChanged);

    std::string codec;
    if (!m.isLive()) {
        codec = m.codec;
        if (m.fps > 0)
            codec += " · " + frameRateText(m.fps) + " fps";
        codec = upper(codec);
    }
    assign(codecText_, std::move(codec), &MediaItemViewModel::codecTextChanged);
    assign(codecRating_, CodecRatings::of(m), &MediaItemViewModel::codecRatingChanged);

    std::string kind;
    switch (m.kind) {
    case MediaKind::file:
        break;
    case MediaKind::capture:
        kind = m.isScreen() ? "TELA" : "CAPTURA";
        break;
    case MediaKind::ndi:
        kind = "NDI";
        break;
    case MediaKind::image:
        kind = "IMAGEM";
        break;
    case MediaKind::composite:
        if (m.isGenerator())
            kind = m.layers.front()->get(&LayerData::kind) == LayerSourceKind::pattern ? "TESTE" : "COR";
        else
            kind = "COMPOSTO";
        break;
    case MediaKind::audio:
        kind = "♪ ÁUDIO";
        break;
    }
    assign(kindText_, std::move(kind), &MediaItemViewModel::kindTextChanged);

    // A sync slate path is never looked up on disk and never counts as missing.
    bool missing = m.isFileBacked() && !SyncSlate::isSlate(m.path) && !fileExists(m.path);
    setIsMissing(missing);

    // A thumbnail that fails to load leaves the current picture in place.
    if (m.thumbnailPath) {
        QImage still = loadThumbnail(*m.thumbnailPath);
        if (!still.isNull())
            setThumbnail(std::move(still));
    }
}

std::optional<std::string> MediaItemViewModel::solidColor() const {
    if (!model->isGenerator())
        return std::nullopt;
    // The colour of a generator is the source text of its first layer, and only when that layer is
    // a colour layer.
    LayerData layer = model->layers.front()->snapshot();
    if (layer.kind != LayerSourceKind::color)
        return std::nullopt;
    return layer.source;
}

std::optional<VideoFormat> MediaItemViewModel::inputFormat() const {
    const MediaItem &m = *model;
    // Live sources report the format of the runtime's first layer; without a runtime or layers
    // there is no format.
    if (m.isLive()) {
        if (!runtime_ || runtime_->layers().empty())
            return std::nullopt;
        const auto &layer = runtime_->layers().front();
        VideoFormat format{layer->sourceWidth(), layer->sourceHeight(), layer->sourceFps()};
        // A capture whose layer reports no frame rate falls back to the framerate option of its
        // source URL, which must parse as a number in full: "30" works, "30fps" gives no format.
        if (!(format.fps > 0) && m.kind == MediaKind::capture) {
            SourceUrl source = SourceUrl::parse(m.path);
            auto option = source.options.find("framerate");
            if (option == source.options.end())
                return std::nullopt;
            const std::string &text = option->second;
            double rate = 0;
            auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), rate);
            if (failure != std::errc() || end != text.data() + text.size())
                return std::nullopt;
            format.fps = rate;
        }
        return format.isKnown() ? std::optional(format) : std::nullopt;
    }
    if (m.kind == MediaKind::file) {
        VideoFormat format{m.width, m.height, m.fps};
        return format.isKnown() ? std::optional(format) : std::nullopt;
    }
    return std::nullopt;
}

// MARK: runtime lifecycle

void MediaItemViewModel::ensureRuntime(bool force) {
    // Returns when a runtime exists, the file is missing, or the row is lazy and force is false;
    // togglePlay forces a lazy row.
    if (runtime_ || isMissing_ || (lazyRuntime && !force))
        return;
    auto created = InputRuntimes::create(model, layers_);
    // The new runtime takes the row's gain, mute and audio routing before setRuntime publishes it.
    created->inputGain = runtimeGain(volume_);
    created->muted = muted_;
    created->audioOnFlag = audioOn_;
    created->applyGain();
    setRuntime(created);

    std::weak_ptr<CompositeRenderer> weakRuntime = created;
    QPointer<MediaItemViewModel> weakSelf(this);
    for (const auto &layer : created->layers()) {
        // A layer's error change refreshes the row's error only while this row still exists and
        // still holds that very runtime.
        runtimeTokens_.push_back(layer->errorChanged.add([weakSelf, weakRuntime] {
            auto current = weakRuntime.lock();
            if (!weakSelf || !current || weakSelf->runtime_ != current)
                return;
            weakSelf->refreshRuntimeError();
        }));
    }
    refreshRuntimeError();
}

void MediaItemViewModel::refreshRuntimeError() {
    // File, image and audio inputs show the controller's probe error, which is not the runtime's.
    if (!model->isLive() && !model->isComposite())
        return;
    std::optional<std::string> text;
    // The first non-empty layer error wins; no runtime or no error clears the row's error.
    if (runtime_) {
        for (const auto &layer : runtime_->layers()) {
            const auto &layerError = layer->error();
            if (layerError && !layerError->empty()) {
                text = *layerError;
                break;
            }
        }
    }
    setError(std::move(text));
}

void MediaItemViewModel::dropRuntimeState() {
    for (auto &token : runtimeTokens_)
        token.cancel();
    // Cleared so that the next runtime starts with only its own subscriptions.
    runtimeTokens_.clear();
    // Clears a runtime error only: a probe error of a file input stays on the row.
    refreshRuntimeError();
    setLiveThumbnail(QImage());
    setIsInputPlaying(false);
}

void MediaItemViewModel::releaseRuntime(RuntimeReaper &reaper) {
    // Off the main thread it logs, asserts in debug builds and changes nothing.
    if (!isMainThread()) {
        Log::write("app.log", "releaseRuntime fora da thread principal: ignorado.");
        Q_ASSERT(false);
        return;
    }
    // While a deck uses the runtime, this row keeps it as well.
    if (!runtime_ || deckUsers > 0)
        return;
    auto old = runtime_;
    // The row lets go first, so listeners already see no runtime; the retired runtime's disposal
    // is handed to the reaper.
    setRuntime(nullptr);
    dropRuntimeState();
    reaper.enqueue(old->retire(), 0);
}

void MediaItemViewModel::resetRuntime(bool recreate) {
    auto old = runtime_;
    setRuntime(nullptr);
    dropRuntimeState();
    // Unlike releaseRuntime, this always takes the runtime off the row; it is retired and disposed
    // here, on this thread, only when no deck uses it.
    if (old && deckUsers == 0) {
        auto dispose = old->retire();
        if (dispose)
            dispose();
    }
    // Recreating goes through ensureRuntime(false), so a lazy row ends up with no runtime.
    if (recreate)
        ensureRuntime(false);
}

void MediaItemViewModel::togglePlay() {
    // A lazy row gets its runtime on demand when it is played.
    if (!runtime_ && lazyRuntime)
        ensureRuntime(true);
    if (!runtime_)
        return;
    bool playing = !isInputPlaying_;
    setIsInputPlaying(playing);
    // While a deck holds the runtime the pause is skipped, though the row's flag still shows it
    // stopped.
    if (playing)
        runtime_->resume();
    else if (deckUsers == 0)
        runtime_->pause();
}

} // namespace dorv
