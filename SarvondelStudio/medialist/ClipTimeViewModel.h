#pragma once
// The clip clock: which clip is measured (the selected one, the one on PROGRAM or the one on air on a
// grid layer), its times as a large clock text, a progress, an on-air or preview badge and the warning
// near the end. Polls while visible: 30 times a second while the measured clip runs, 10 times a second
// otherwise, never while hidden. Keeps its three settings ("ShowClipTime", "ClipTimeElapsed",
// "ClipTimeSource") in the application settings. Main thread only.
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace dorv {

class AppSettings;
class MediaItemViewModel;

// What the clock reads of the decks and the grid. The main controller implements it over the switcher,
// the grid engine and the grid view model; every call is on the main thread and cheap, except the live
// positions, which the clock asks for at most once per refresh.
class ClipTimeSources {
public:
    struct Deck {
        MediaItemViewModel *item = nullptr; // the input on the deck, compared by identity
        bool hasRuntime = false;
        bool canSeek = false;
        bool isPlaying = false;
        bool isEnded = false;
        std::int64_t inMs = 0;                        // PlayerSlot::inMs
        std::int64_t endMs = 0;                       // PlayerSlot::endMs
        std::function<std::int64_t()> livePositionMs; // the deck runtime's live position
    };
    struct Layer {
        Uuid id;
        std::int64_t number = 0;
        std::string name;
        std::optional<Uuid> playingColumnId;
        bool isWarning = false;
        bool isEnded = false;
    };
    struct Cell {
        Uuid columnId;
        MediaItemViewModel *item = nullptr;
        bool isPlaying = false;
        std::string displayName;
    };
    struct LiveTime {
        std::optional<Uuid> columnId;
        double elapsedMs = 0;
        double lengthMs = 0;
    };

    virtual ~ClipTimeSources() = default;
    virtual bool gridEnabled() const = 0;
    // The input "Clipe selecionado" measures outside the grid: the one the edit commands mean.
    virtual MediaItemViewModel *selectedItem() const = 0;
    virtual bool isProgramIdle() const = 0;
    virtual Deck program() const = 0;
    virtual Deck preview() const = 0;
    // The grid's layer rows in display order; empty outside the grid.
    virtual std::vector<Layer> layers() const = 0;
    virtual std::optional<Layer> selectedLayer() const = 0;
    virtual std::optional<Cell> selectedCell() const = 0;
    virtual std::optional<Cell> cell(const Uuid &layerId, const Uuid &columnId) const = 0;
    virtual std::optional<LiveTime> liveTime(const Uuid &layerId) const = 0;
};

class ClipTimeViewModel final {
public:
    // Writes the settings through `save` after every change the operator makes (never on ticks).
    using Save = std::function<void(const AppSettings &)>;
    ClipTimeViewModel(const ClipTimeSources &sources, AppSettings &settings, Save save);
    ~ClipTimeViewModel();
    ClipTimeViewModel(const ClipTimeViewModel &) = delete;
    ClipTimeViewModel &operator=(const ClipTimeViewModel &) = delete;

    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible);
    bool countUp() const { return countUp_; }
    void setCountUp(bool countUp);
    const std::string &source() const { return source_; }
    void setSource(std::string source);
    // The ids the source menu offers: switcher mode "Selected" and "Program", grid mode "Selected" and
    // one "Layer:n" per layer row.
    std::vector<std::string> sourceChoices() const;
    // The menu text of a source id: a grid layer's title while a layer row has that number, else the
    // generic label ("Clipe selecionado", "Programa", "Camada n").
    std::string sourceTitle(const std::string &id) const;

    const std::string &heading() const { return heading_; }
    const std::string &clockText() const { return clockText_; }
    double progress() const { return progress_; }
    const std::optional<std::string> &badge() const { return badge_; }
    bool isOnAir() const { return isOnAir_; }
    bool isWarning() const { return isWarning_; }
    const std::string &effectiveSource() const { return effectiveSource_; }

    // Reads the decks or the grid now and updates the outputs; nothing while hidden.
    void refresh();
    // The running poll interval in seconds; 0 while no timer runs.
    double timerInterval() const { return timerInterval_; }

    // Any property above changed (main thread).
    Signal<> changed;

private:
    struct Reading {
        std::string source;
        std::string heading;
        double elapsedMs = 0;
        double lengthMs = 0;
        std::optional<std::string> text;
        std::optional<std::string> badge;
        bool onAir = false;
        bool warning = false;
        bool running = false;
    };
    Reading readDecks() const;
    Reading readGrid() const;
    void readSlot(Reading &r, const ClipTimeSources::Deck &deck, const MediaItemViewModel &item, bool onAir) const;
    void readOnAir(Reading &r, const ClipTimeSources::Layer &layer, const ClipTimeSources::Cell &cell) const;
    static double lengthOf(const MediaItemViewModel &item);
    void schedule(double interval);
    void store();

    const ClipTimeSources &sources_;
    AppSettings &settings_;
    Save save_;
    std::unique_ptr<QTimer> timer_;
    double timerInterval_ = 0;
    bool isVisible_ = true;
    bool countUp_ = false;
    std::string source_;
    std::string heading_;
    std::string clockText_;
    double progress_ = 0;
    std::optional<std::string> badge_;
    bool isOnAir_ = false;
    bool isWarning_ = false;
    std::string effectiveSource_;
};

} // namespace dorv
