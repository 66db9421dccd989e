#pragma once
// The inputs of the show, carried for the main controller: the list of input rows and the selection,
// adding inputs (files, folders, live and generated inputs, a grid cell's own copy), the list operations,
// clip, placement and composite edits with the IN and OUT points, which inputs keep a running runtime,
// the overlays keyed over the program and a still image from an input. It reaches the decks, the grid
// and the project through its host and asks the operator through its asker. Main thread only.
#include "DorvCore/model/InputGeometry.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/medialist/InputsAsker.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QTimer;

namespace dorv {

class AppSettings;
class CompositionSettings;
class InputsHost;
class LayerRegistry;
class LiveThumbnails;
class MediaItem;
class MediaItemViewModel;
class MediaProbe;
class OverlayState;
class TimerViewModel;

class InputsController {
public:
    // `host` and `appSettings` outlive the controller; `layers` is what the inputs play with, never null.
    InputsController(InputsHost &host, AppSettings &appSettings, InputsAsker asker,
                     std::shared_ptr<const LayerRegistry> layers);
    ~InputsController();
    InputsController(const InputsController &) = delete;
    InputsController &operator=(const InputsController &) = delete;

    // ---- State ----
    Observable<std::vector<std::shared_ptr<MediaItemViewModel>>> items;
    Observable<std::shared_ptr<MediaItemViewModel>> selectedItem;
    // The timer the timer panel shows; kept on one of the show's timers while there are any.
    Observable<std::shared_ptr<TimerViewModel>> activeTimer;
    // A selection set now loads nothing on PREVIEW.
    bool quietSelection = false;
    std::unique_ptr<MediaProbe> probe; // thumbnails in <data>/thumbs, 320 px wide
    std::shared_ptr<LiveThumbnails> thumbnails;
    std::unordered_map<Uuid, std::vector<SignalToken>> itemTokens;
    // The grid the runtime policy reads while a plan is applied (set: instead of the project's).
    std::shared_ptr<CompositionSettings> policyGrid;
    bool policyGridSet = false;
    std::unique_ptr<QTimer> overlayFade;
    double overlayLastStep = 0;
    std::vector<std::shared_ptr<OverlayState>> overlayStates;
    // Replaces the operator's answers (tests).
    void setAsker(InputsAsker asker) { asker_ = std::move(asker); }
    // What the inputs see of the show: the list's actions read the slave gate and mark changes through it.
    InputsHost &host() const { return host_; }

    // ---- Adding inputs ----
    // The extensions of files that become inputs (lower case, with the dot).
    static const std::array<std::string_view, 32> videoExtensions;
    static bool isMediaPath(const std::string &path);
    // Media files and folders handed over by the operator; reports the count and selects the last one.
    void addPaths(const std::vector<std::string> &paths);
    // The worker: creates an input per media file, appending each new row to `added`.
    void addPaths(const std::vector<std::string> &paths, bool forGrid,
                  std::vector<std::shared_ptr<MediaItemViewModel>> &added);
    // Reads the file's facts and thumbnail off the main thread and writes them on the main thread.
    void probeInput(const std::shared_ptr<MediaItemViewModel> &row);
    // An input that needs no probing, built by the caller; selected, marked as a change.
    std::shared_ptr<MediaItemViewModel> addLiveInput(std::shared_ptr<MediaItem> item, bool place);
    // A grid cell's own copy of a file, image or audio input; null when there is none to copy.
    std::shared_ptr<MediaItemViewModel> copyInputForGrid(const Uuid &id);
    // Points an input at another file (a finished conversion).
    void replaceSource(const std::shared_ptr<MediaItemViewModel> &row, const std::string &path,
                       std::optional<InputGeometry> geometry);

    // ---- Input list operations ----
    void removeItem(const std::shared_ptr<MediaItemViewModel> &row);
    void removeSelected();
    void removeFromComposition(const Uuid &id);
    void clearCompositionGrid();
    void moveItem(const std::shared_ptr<MediaItemViewModel> &row, int target);
    void moveSelected(int offset);
    void renameItem(const std::shared_ptr<MediaItemViewModel> &row, const std::string &name);
    void selectNext();
    void selectPrevious();
    void previewItem(const std::shared_ptr<MediaItemViewModel> &row);
    void directTake(const std::shared_ptr<MediaItemViewModel> &row);
    // The play button of a row whose input is on a deck; true when the deck handled it.
    bool togglePlayOnDeck(MediaItemViewModel &row);
    // The follow-up of every change of the list.
    void itemsChanged();
    void syncTimers();
    // The row of an input id, or null.
    std::shared_ptr<MediaItemViewModel> rowOf(const Uuid &id) const;

    // ---- Clip, geometry and composite edits; IN and OUT ----
    void applyClipEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void applyGeometryEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void applyCompositeEdit(const std::shared_ptr<MediaItemViewModel> &row);
    void setInPoint();
    void setOutPoint();
    void clearInPoint();
    // Runtime trim from the item's IN and OUT points.
    static void applyTrim(MediaItemViewModel &row);
    // The decks that show the input forget the end-of-clip marks they raised.
    void clearDeckEndFlags(const MediaItemViewModel &row);
    // Puts the input's placement (or the whole canvas) into every layer of its runtime.
    static void placeLayers(MediaItemViewModel &row);

    // ---- Input runtime policy and subscriptions ----
    // Whether the input may stay without a runtime; `cells` are the ids grid cells play (absent: the
    // grid in force is read).
    bool wantsLazyRuntime(const MediaItemViewModel &row, const std::unordered_set<Uuid> *cells = nullptr) const;
    void applyRuntimePolicy(MediaItemViewModel &row, const std::unordered_set<Uuid> *cells = nullptr);
    void applyRuntimePolicyToAll();
    // The ids of every cell of the grid in force for the runtime policy.
    std::unordered_set<Uuid> policyCellIds() const;
    void attachTokensOnly(const std::shared_ptr<MediaItemViewModel> &row);
    void detach(const std::shared_ptr<MediaItemViewModel> &row);
    // Gives the input a new runtime with its subscriptions; with `play` the new runtime plays at once.
    void rebuildRuntime(const std::shared_ptr<MediaItemViewModel> &row, bool play);

    // ---- Overlays and next-item texts ----
    void refreshOverlays();
    void publishOverlays();
    void stepOverlayFades();
    void stopOverlayFade();
    void refreshNextTexts();

    // The row of an input of the project, its runtimes made with this controller's registry; not listed.
    std::shared_ptr<MediaItemViewModel> makeRow(std::shared_ptr<MediaItem> item) const;

    // ---- Still image from an input ----
    void createImage(const std::shared_ptr<MediaItemViewModel> &row);
    std::string snapshotFolder(const MediaItemViewModel &row) const;

private:
    // Appends an item and its row to both lists.
    std::shared_ptr<MediaItemViewModel> appendInput(std::shared_ptr<MediaItem> item);
    void cancelTokens(const Uuid &id);
    // The selection rule: a new selection loads PREVIEW unless set quietly.
    void onSelectionChanged(const std::shared_ptr<MediaItemViewModel> &previous);
    // Work that runs later holds this weakly: once the controller is gone it does nothing.
    std::weak_ptr<InputsController *> weak() const { return self_; }

    InputsHost &host_;
    AppSettings &appSettings_;
    InputsAsker asker_;
    std::shared_ptr<const LayerRegistry> layers_;
    std::shared_ptr<InputsController *> self_;
};

} // namespace dorv
