/*
 * Drives the clip clock: each refresh reads either the switcher decks or the grid through
 * ClipTimeSources into a Reading, then copies it into the public outputs and emits `changed` once,
 * only when some output really differs. Every refresh re-arms the single QTimer, fast while the
 * measured clip runs and slow otherwise. Hiding stops the timer, and refresh then does nothing.
 * Each setter mirrors its value into AppSettings, saves, emits `changed` and refreshes. The
 * constructor reads the three settings first, so the first reading already uses the stored
 * choices.
 */
#include "SarvondelStudio/medialist/ClipTimeViewModel.h"

#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/util/ClipTime.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"

#include <QTimer>

#include <cmath>

namespace dorv {

namespace {
// Seconds; schedule turns this into lround(1000/30) = 33 ms.
constexpr double fastInterval = 1.0 / 30.0;
// Seconds; schedule turns this into 100 ms.
constexpr double slowInterval = 0.1;

// Gives the fixed word shown instead of a time. Live is tested before image, so an item that is
// both shows the live word; any other item gives nullopt, and the formatted clock is used.
std::optional<std::string> wordFor(const MediaItem &item) {
    if (item.isLive())
        return "AO VIVO";
    if (item.isImage())
        return "IMAGEM";
    return std::nullopt;
}
} // namespace

ClipTimeViewModel::ClipTimeViewModel(const ClipTimeSources &sources, AppSettings &settings, Save save)
    : sources_(sources), settings_(settings), save_(std::move(save)), clockText_(ClipTime::noTime),
      effectiveSource_(ClipTime::selected) {
    isVisible_ = settings_.showClipTime;
    countUp_ = settings_.clipTimeElapsed;
    // An absent stored source means the selected clip; setSource stores that choice as absent
    // again, so the two stay symmetric.
    source_ = settings_.clipTimeSource.value_or(std::string(ClipTime::selected));
    // While hidden no reading is made; schedule(0) only records an interval of 0, since no timer
    // exists yet.
    if (isVisible_)
        refresh();
    else
        schedule(0);
}

ClipTimeViewModel::~ClipTimeViewModel() = default;

void ClipTimeViewModel::store() {
    // With an empty callback the change stays in the in-memory settings only.
    if (save_)
        save_(settings_);
}

void ClipTimeViewModel::setVisible(bool visible) {
    // A repeated value returns here, so it causes no save, no signal and no extra refresh.
    if (visible == isVisible_)
        return;
    isVisible_ = visible;
    settings_.showClipTime = visible;
    store();
    changed.emit();
    // refresh may emit `changed` a second time if the outputs differ from what they were before
    // hiding.
    if (visible)
        refresh();
    else
        schedule(0);
}

void ClipTimeViewModel::setCountUp(bool countUp) {
    if (countUp == countUp_)
        return;
    countUp_ = countUp;
    settings_.clipTimeElapsed = countUp;
    store();
    changed.emit();
    // The clock text depends on the direction, so it is reformatted now rather than on the next
    // tick.
    refresh();
}

void ClipTimeViewModel::setSource(std::string source) {
    if (source == source_)
        return;
    source_ = std::move(source);
    // The selected source is stored as absent, which is the default the constructor applies.
    if (source_ == ClipTime::selected)
        settings_.clipTimeSource.reset();
    else
        settings_.clipTimeSource = source_;
    store();
    changed.emit();
    refresh();
}

// Selected always comes first. Switcher mode adds only the program, and grid mode adds one id per
// layer in layers() order, so grid mode never offers the program.
std::vector<std::string> ClipTimeViewModel::sourceChoices() const {
    std::vector<std::string> choices{std::string(ClipTime::selected)};
    if (!sources_.gridEnabled()) {
        choices.emplace_back(ClipTime::program);
        return choices;
    }
    for (const auto &layer : sources_.layers())
        choices.push_back(ClipTime::layer(layer.number));
    return choices;
}

std::string ClipTimeViewModel::sourceTitle(const std::string &id) const {
    // A layer id whose number matches no current row, like any other id, falls through to the
    // generic label.
    if (auto n = ClipTime::layerOf(id))
        for (const auto &layer : sources_.layers())
            if (layer.number == *n)
                return CompositionText::layerTitle(layer.name, layer.number);
    return ClipTime::sourceLabel(id);
}

void ClipTimeViewModel::refresh() {
    if (!isVisible_)
        return;
    // Grid mode and switcher mode never mix within one reading.
    Reading r = sources_.gridEnabled() ? readGrid() : readDecks();
    bool any = false;
    // Compares before assigning, so `any` is true only for a real change; a tick whose Reading
    // equals the current outputs emits nothing.
    auto put = [&](auto &field, auto value) {
        if (field == value)
            return;
        field = std::move(value);
        any = true;
    };
    put(effectiveSource_, r.source);
    put(heading_, r.heading);
    // A fixed word replaces the clock and pins progress to 0.
    put(clockText_, r.text ? *r.text : ClipTime::clock(r.elapsedMs, r.lengthMs, countUp_));
    put(progress_, r.text ? 0.0 : ClipTime::progress(r.elapsedMs, r.lengthMs));
    put(badge_, r.badge);
    put(isOnAir_, r.onAir);
    put(isWarning_, r.warning);
    if (any)
        changed.emit();
    // Called on every refresh. schedule skips re-arming when the interval is unchanged, so steady
    // ticks do not restart the countdown.
    schedule(r.running ? fastInterval : slowInterval);
}

void ClipTimeViewModel::schedule(double interval) {
    // The timer object is kept when stopped, so showing the clock again reuses it.
    if (interval <= 0) {
        if (timer_)
            timer_->stop();
        timerInterval_ = 0;
        return;
    }
    // A repeating QTimer stays active between ticks, so the usual tick returns here.
    if (timer_ && timer_->isActive() && timerInterval_ == interval)
        return;
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        // A coarse timer may fire up to 5 % of its interval late: no reader of the clock tells.
        timer_->setTimerType(Qt::CoarseTimer);
        // The timer is this model's own: it stops with it.
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { refresh(); });
    }
    // The one timer object is kept and only re-armed, so a tick that changes the rate never deletes the
    // timer that is calling it.
    timer_->start(static_cast<int>(std::lround(interval * 1000.0)));
    // Kept so the next call can tell whether the rate changed.
    timerInterval_ = interval;
}

// A composite's length is its runtime's duration, or 0 without a runtime. Other items use their
// duration and in and out points, with a positive out point counting as set.
double ClipTimeViewModel::lengthOf(const MediaItemViewModel &item) {
    const MediaItem &m = *item.model;
    if (m.isComposite())
        return item.runtime() ? double(item.runtime()->durationMs()) : 0.0;
    return ClipTime::lengthMs(m.duration, m.inPoint, m.outPoint, m.outPoint > 0);
}

// Times are measured only when the deck can seek and has a runtime. For example, inMs 2000 and
// endMs 12000 give a length of 10000, clamped at 0. An ended deck pins elapsed to that length, and
// the clock runs fast only while the length is positive and the deck plays.
void ClipTimeViewModel::readSlot(Reading &r, const ClipTimeSources::Deck &deck, const MediaItemViewModel &item,
                                 bool onAir) const {
    r.onAir = onAir;
    if (onAir)
        r.badge = std::string(ClipTime::onAirBadge);
    if (deck.canSeek && deck.hasRuntime) {
        double length = std::max<double>(0, double(deck.endMs - deck.inMs));
        r.lengthMs = length;
        if (deck.isEnded)
            r.elapsedMs = length;
        else
            r.elapsedMs = double((deck.livePositionMs ? deck.livePositionMs() : 0) - deck.inMs);
        r.warning = ClipTime::warns(r.elapsedMs, r.lengthMs, onAir, item.loop());
        r.running = length > 0 && deck.isPlaying;
        return;
    }
    // An unmeasurable deck shows its fixed word, with length and elapsed left at 0.
    r.text = wordFor(*item.model);
}

ClipTimeViewModel::Reading ClipTimeViewModel::readDecks() const {
    Reading r;
    // The stored choice is resolved for switcher mode with no layers; only a program result reads
    // the program deck, and any other result measures the selection.
    r.source = ClipTime::effective(source_, false, 0);
    if (r.source == ClipTime::program) {
        auto deck = sources_.program();
        // An idle program counts as nothing on air, even if the deck still holds an item.
        MediaItemViewModel *item = sources_.isProgramIdle() ? nullptr : deck.item;
        r.heading =
            ClipTime::heading({ClipTime::programLabel, item ? std::string_view(item->name()) : ClipTime::nothingOnAir});
        if (item)
            readSlot(r, deck, *item, true);
        return r;
    }
    MediaItemViewModel *item = sources_.selectedItem();
    if (!item) {
        r.heading = ClipTime::heading({ClipTime::selectedLabel, ClipTime::nothingSelected});
        return r;
    }
    r.heading = ClipTime::heading({ClipTime::selectedLabel, item->name()});
    auto program = sources_.program();
    // The program is checked first, so an item on both decks is measured as on air.
    if (program.item == item && !sources_.isProgramIdle()) {
        readSlot(r, program, *item, true);
        return r;
    }
    auto preview = sources_.preview();
    if (preview.item == item) {
        readSlot(r, preview, *item, false);
        // readSlot sets no badge when not on air, so the preview badge is added here.
        r.badge = std::string(ClipTime::previewBadge);
        return r;
    }
    // An item on neither deck gets its model length and fixed word and never runs, so polling
    // stays slow.
    r.text = wordFor(*item->model);
    r.lengthMs = lengthOf(*item);
    return r;
}

void ClipTimeViewModel::readOnAir(Reading &r, const ClipTimeSources::Layer &layer,
                                  const ClipTimeSources::Cell &cell) const {
    // The on-air badge is set even when no matching live time follows, in which case the times
    // stay 0.
    r.onAir = true;
    r.badge = std::string(ClipTime::onAirBadge);
    auto live = sources_.liveTime(layer.id);
    // The live time must belong to this cell's column, so a layer that moved on does not lend
    // another clip's time.
    if (!live || live->columnId != cell.columnId)
        return;
    r.elapsedMs = live->elapsedMs;
    r.lengthMs = live->lengthMs;
    // An ended layer shows the ended badge with a warning and leaves running false, so polling
    // slows.
    if (layer.isEnded) {
        r.text = std::string(CompositionText::endedBadge);
        r.warning = true;
        return;
    }
    // Without a length only a capture or NDI input is live; anything else (a colour, a file that cannot
    // be opened) shows no time, as on PROGRAM.
    if (!(r.lengthMs > 0) && cell.item)
        r.text = wordFor(*cell.item->model);
    r.warning = layer.isWarning;
    // Running depends only on having a length, not on a playing flag.
    r.running = r.lengthMs > 0;
}

ClipTimeViewModel::Reading ClipTimeViewModel::readGrid() const {
    Reading r;
    auto layers = sources_.layers();
    // The stored choice is resolved against the current layer count.
    r.source = ClipTime::effective(source_, true, std::int64_t(layers.size()));
    // A layer source whose number matches no row falls through to the selected cell below.
    if (auto n = ClipTime::layerOf(r.source)) {
        for (const auto &layer : layers) {
            if (layer.number != *n)
                continue;
            std::optional<ClipTimeSources::Cell> cell;
            if (layer.playingColumnId)
                cell = sources_.cell(layer.id, *layer.playingColumnId);
            std::string title = CompositionText::layerTitle(layer.name, layer.number);
            // Without a playing cell the heading reads nothing on air and all times stay 0.
            r.heading = ClipTime::heading({title, cell ? std::string_view(cell->displayName) : ClipTime::nothingOnAir});
            if (cell)
                readOnAir(r, layer, *cell);
            return r;
        }
    }
    auto layer = sources_.selectedLayer();
    auto cell = sources_.selectedCell();
    // Both a selected layer and a selected cell are needed; otherwise the heading reads nothing
    // selected.
    if (layer && cell) {
        std::string title = CompositionText::layerTitle(layer->name, layer->number);
        if (cell->item) {
            r.heading = ClipTime::heading({ClipTime::selectedLabel, title, cell->displayName});
            // Only a playing cell is measured live; an idle cell shows its model length and fixed
            // word.
            if (cell->isPlaying) {
                readOnAir(r, *layer, *cell);
            } else {
                r.text = wordFor(*cell->item->model);
                r.lengthMs = lengthOf(*cell->item);
            }
        } else {
            r.heading = ClipTime::heading({ClipTime::selectedLabel, title, ClipTime::emptyCell});
        }
        return r;
    }
    r.heading = ClipTime::heading({ClipTime::selectedLabel, ClipTime::nothingSelected});
    return r;
}

} // namespace dorv
