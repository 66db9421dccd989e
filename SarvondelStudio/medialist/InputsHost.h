#pragma once
// What the inputs controller needs of the show around the list: the open project and its status line,
// the switcher's decks, the grid and the aux outputs. The main controller implements it; tests hand in
// a fake. Main thread only; outlives the inputs controller.
#include "DorvCore/util/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorv {

class CompositeRenderer;
class MediaItemViewModel;
class OverlayState;
class Project;
class RuntimeReaper;

// The PREVIEW deck as the IN and OUT points read it.
struct PreviewDeckState {
    std::shared_ptr<MediaItemViewModel> item;
    std::int64_t positionMs = 0;
    bool canSeek = false;
    std::string positionText; // the deck's clock text
};

// Where PROGRAM stands while it shows an input.
struct ProgramDeckState {
    std::shared_ptr<MediaItemViewModel> item;
    std::optional<std::int64_t> positionMs; // none on a deck that cannot seek
    bool playing = false;
};

// What changed of an input that the grid's own clips of it follow.
enum class GridInputChange { trim, geometry, source, gain };

class InputsHost {
public:
    virtual ~InputsHost() = default;

    // ---- The open project ----
    virtual std::shared_ptr<Project> project() const = 0;
    virtual std::optional<std::string> projectPath() const = 0;
    virtual void markDirty() = 0;
    virtual void setStatus(const std::string &text) = 0;
    virtual bool isSlaveLocked() const = 0;
    // A master's change is being applied: the operator is asked nothing.
    virtual bool applyingSync() const = 0;
    // The show's transition time, which overlays fade over.
    virtual int fadeMs() const = 0;
    virtual bool doubleClickTakes() const = 0;

    // ---- The switcher's decks (nothing happens without a switcher) ----
    virtual bool hasDecks() const = 0;
    virtual std::optional<PreviewDeckState> previewDeck() const = 0;
    // PROGRAM while the program is not idle, else none.
    virtual std::optional<ProgramDeckState> programDeck() const = 0;
    virtual void loadPreview(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual void seekPreview(std::int64_t positionMs) = 0;
    // A take with the default transition, by the operator.
    virtual void take() = 0;
    // Takes the input off both decks at once, ending a transition it is part of.
    virtual void releaseFromDecks(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    // Play or pause on the deck that shows the input; none when no seekable deck shows it, else whether
    // the deck plays now.
    virtual std::optional<bool> togglePlayOnDeck(const MediaItemViewModel &row) = 0;
    // The decks that show the input load its new runtime. PROGRAM goes back to `onAir` (read before the
    // runtime changed) when that is the input: at its position, playing or paused as it was.
    virtual void reloadDecks(const std::shared_ptr<MediaItemViewModel> &row,
                             const std::optional<ProgramDeckState> &onAir) = 0;
    // The decks that show the input forget the end-of-clip marks they raised.
    virtual void clearDeckEndFlags(const MediaItemViewModel &row) = 0;
    virtual void refreshDeckAudio() = 0;
    virtual void itemLoopChanged(const std::shared_ptr<MediaItemViewModel> &row) = 0;
    virtual void publishOverlays(std::vector<std::shared_ptr<OverlayState>> overlays) = 0;
    // An input's overlay switch changed, whoever switched it (a sync master tells its slave).
    virtual void overlaySwitched(const MediaItemViewModel &) {}

    // ---- The grid ----
    // A grid is bound and its view model can place new inputs.
    virtual bool gridBound() const = 0;
    virtual void placeOnGrid(const std::vector<std::shared_ptr<MediaItemViewModel>> &rows) = 0;
    // The engine lets the input's clips and runtimes go.
    virtual void gridInputRemoved(const Uuid &id) = 0;
    // The engine binds its grid again after cells were pruned.
    virtual void rebindGrid() = 0;
    virtual void gridInputChanged(const Uuid &id, GridInputChange change) = 0;
    virtual bool gridPlaysRuntime(const CompositeRenderer *runtime) const = 0;
    // The grid's sound follows a changed overlay level while the grid is on.
    virtual void gridApplyAudio() = 0;
    // The reaper that disposes of the grid's retired runtimes off the main thread; null without a grid.
    virtual RuntimeReaper *gridReaper() = 0;

    // ---- The aux outputs ----
    // An aux output shows this input on its own.
    virtual bool auxShows(const MediaItemViewModel &row) const = 0;
};

} // namespace dorv
