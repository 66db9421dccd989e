#pragma once
// One deck of the switcher: the input loaded on it, that input's renderer (held, never owned: the input
// owns it and counts the decks holding it in `deckUsers`), the deck's times and texts, and the IN/OUT
// enforcement of the deck. A take exchanges the two slot objects between the switcher's PREVIEW and
// PROGRAM; `isProgramDeck`, kept by the switcher, decides how a slot behaves at its end point.
//
// Main thread only. Observed fields have a getter and a Signal `<field>Changed` that fires only when
// the value really changes. `ended`, `nearEnd` and `sourceChanged` are Signals carrying the slot.
#include "SarvondelStudio/foundation/Signal.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class CompositeRenderer;
class MediaItemViewModel;

// Whole milliseconds of a time in seconds, truncated; a value that is not finite or does not fit counts
// as 0 (trim points and positions come from files and peers).
std::int64_t wholeMs(double seconds);

// A QObject for the weak handles its queued work holds; it tells changes through its Signals only.
class PlayerSlot final : public QObject {
public:
    explicit PlayerSlot(std::string name, QObject *parent = nullptr);
    ~PlayerSlot() override;

    // "PVW" or "PGM"; fixed.
    const std::string name;
    // The slot is the PROGRAM deck now; written by the switcher.
    bool isProgramDeck = false;
    // The deck loops between IN and OUT; set by `load`, written directly by the switcher and controller.
    bool loopFlag = false;
    // Per pass: `nearEnd` was emitted, the position reached IN, the deck stopped at OUT.
    bool nearEndRaised = false;
    bool passedIn = false;
    bool outReached = false;

    // Puts `item` on the deck. With `loop` absent the input's own loop flag is used.
    void load(std::shared_ptr<MediaItemViewModel> item, bool autoPlay, std::optional<bool> loop = std::nullopt);
    // Empties the deck; a renderer no longer the input's own is retired when the last deck lets it go.
    void unload();
    void play();
    void pause();
    // Moves a seekable deck to `ms`, within the duration.
    void seek(std::int64_t ms);
    // The deck's fade gain in percent (kept within 0…150 on the renderer); `mute` is only stored.
    void setVolume(int volume, bool mute);

    const std::shared_ptr<MediaItemViewModel> &item() const { return item_; }
    const std::shared_ptr<CompositeRenderer> &composite() const { return composite_; }
    std::int64_t positionMs() const { return positionMs_; }
    std::int64_t durationMs() const { return durationMs_; }
    const std::string &positionText() const { return positionText_; }
    const std::string &remainingText() const { return remainingText_; }
    bool isPlaying() const { return isPlaying_; }
    bool isEnded() const { return isEnded_; }
    const std::optional<std::string> &error() const { return error_; }
    bool canSeek() const { return canSeek_; }
    int volume() const { return volume_; }
    bool mute() const { return mute_; }

    // The loaded input is a composite (false without one).
    bool isComposite() const;
    // The IN point in ms: 0 for a composite or without an input.
    std::int64_t inMs() const;
    // The OUT point when it lies inside the known duration, else the duration.
    std::int64_t endMs() const;
    // Seconds left to the end point; 0 for live inputs or without an end point.
    double remaining() const;

    Signal<PlayerSlot *> ended;         // the clip ended on this deck
    Signal<PlayerSlot *> nearEnd;       // the input's fade-out time before its end, on the PROGRAM deck
    Signal<PlayerSlot *> sourceChanged; // the slot loaded or unloaded a source

public:
    // Told on the main thread after the value changed.
    Signal<> itemChanged;
    Signal<> compositeChanged;
    Signal<> positionMsChanged;
    Signal<> durationMsChanged;
    Signal<> positionTextChanged;
    Signal<> remainingTextChanged;
    Signal<> isPlayingChanged;
    Signal<> isEndedChanged;
    Signal<> errorChanged;
    Signal<> canSeekChanged;

private:
    static std::int64_t inMsFor(const MediaItemViewModel &item);
    void updateTimes(CompositeRenderer &renderer);
    // The position the deck shows for the renderer's, with `durationMs_` already taken from it.
    std::int64_t shownPositionMs(const CompositeRenderer &renderer) const;
    void onCompositeEnded();
    void onLayerErrorChanged();
    void showOnItem();
    void seekLayers(std::int64_t ms);
    void rewind(std::int64_t ms);

    void setItem(std::shared_ptr<MediaItemViewModel> item);
    void setComposite(std::shared_ptr<CompositeRenderer> composite);
    void setPositionMs(std::int64_t value);
    void setDurationMs(std::int64_t value);
    void setPositionText(std::string value);
    void setRemainingText(std::string value);
    void setIsPlaying(bool value);
    void setIsEnded(bool value);
    void setError(std::optional<std::string> value);
    void setCanSeek(bool value);

    std::shared_ptr<MediaItemViewModel> item_;
    std::shared_ptr<CompositeRenderer> composite_;
    std::int64_t positionMs_ = 0;
    std::int64_t durationMs_ = 0;
    std::string positionText_ = "00:00";
    std::string remainingText_ = "-00:00:00";
    bool isPlaying_ = false;
    bool isEnded_ = false;
    std::optional<std::string> error_;
    bool canSeek_ = false;
    int volume_ = 100;
    bool mute_ = false;
    std::vector<SignalToken> tokens_;
};

} // namespace dorv
