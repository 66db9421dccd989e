#pragma once
// One aux output ("Saída 2" to "Saída 5"): a picture of the show besides the LED output, shown in a
// full-screen panel on its own monitor or sent to the network as an NDI source. It shows the multiview of
// the inputs, one input, or the program (optionally cut into its own slices). The model decides which
// compositor makes the picture, runs its own 1920 x 1080 compositor for the multiview and single-input
// pictures, keeps the NDI sender in step, and writes every setting change back to the project through
// its host. Main thread only; pictures reach other threads through the compositors and the sender.
#include "DorvCore/model/AuxOutputSettings.h"
#include "DorvCore/model/ChecklistOutput.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace dorv {

class AuxOutputViewModel;
class FramePresenter;
class MediaItemViewModel;
class MultiviewSource;
class NdiOutputScreen;
class ProgramCompositor;
class ScreenTestCard;
class SwitcherViewModel;

// What an aux output shows.
enum class AuxView { multiview, input, program };

// What an aux output needs of the controller that owns it. Main thread.
class AuxOutputHost {
public:
    virtual ~AuxOutputHost() = default;
    // An output's stored settings changed: write every output back into the project, re-apply the input
    // runtime policy, mark the project unsaved and announce the output change.
    virtual void auxOutputChanged() = 0;
    // Announces an output change (the controller's `outputsChanged`).
    virtual void emitOutputsChanged() = 0;
    // An NDI output screen was created or dropped.
    virtual void outputScreensChanged() = 0;
    virtual void setStatusText(const std::string &text) = 0;
    virtual std::vector<MonitorInfo> monitors() = 0;
    // A monitor not used by the LED output or another aux output, by the controller's rule.
    virtual std::optional<MonitorInfo> freeMonitor(const AuxOutputViewModel &output) = 0;
    // The inputs of the show, in list order.
    virtual std::vector<std::shared_ptr<MediaItemViewModel>> items() = 0;
    // This computer follows a sync master and may not change its outputs.
    virtual bool isSlaveLocked() = 0;
    // "SLAVE: as saídas acompanham o master (<partner>)."
    virtual std::string slaveScreenRefusal() = 0;
    // The text refusing a feature the linked partner cannot follow, or nothing.
    virtual std::optional<std::string> refuseOutputFeature(const std::string &feature) = 0;
    // Why NDI video cannot be sent from this computer (runtime missing or unable to send), or nothing.
    virtual std::optional<std::string> ndiSendProblem() = 0;
    // The output frame rate in frames per second (NTSC rates already divided by 1.001).
    virtual double outputFrameRate() = 0;
};

class AuxOutputViewModel : public std::enable_shared_from_this<AuxOutputViewModel> {
public:
    // Starts nothing; the owner sets `number` and loads settings next.
    AuxOutputViewModel(AuxOutputHost &main, std::shared_ptr<SwitcherViewModel> switcher, std::optional<Uuid> id);
    // Releases; stopping is `shutdown()`'s job.
    ~AuxOutputViewModel();
    AuxOutputViewModel(const AuxOutputViewModel &) = delete;
    AuxOutputViewModel &operator=(const AuxOutputViewModel &) = delete;

    // ---- Observed state: every assignment runs its effects, watchers hear only of real changes ------
    Observable<std::int64_t> number{2};
    Observable<std::string> name;
    Observable<bool> isActive{false};
    Observable<AuxView> view{AuxView::multiview};
    Observable<std::shared_ptr<MediaItemViewModel>> selectedInput;
    Observable<int> columns{4};
    Observable<bool> showDecks{true};
    Observable<bool> showLabels{true};
    Observable<std::optional<MonitorInfo>> selectedMonitor;
    Observable<bool> topmost{true};
    Observable<bool> autoOpen{false};
    Observable<std::string> statusText{"Saída 2: desligada"};
    Observable<std::optional<std::string>> fitText;
    Observable<bool> fitWarning{false};
    // Raised whenever the screen keys or the NDI state change, so views read `screen` again.
    Observable<int> screenRevision{0};
    // Any observed property changed (the one registrar a view may watch as a whole).
    Signal<> observedChanged;

    // ---- Signals for the panel controller (emitted on the main thread) ---------------------------
    Signal<bool> activationChanged; // `windowShown()` changed
    Signal<> settingsChanged;       // monitor, topmost or layout changed
    Signal<> pictureChanged;        // `pictureCompositor` and `frames` changed
    Signal<> testCardChanged;       // the owner assigned `testCard`

    // ---- Plain state -----------------------------------------------------------------------------
    const std::optional<Uuid> id; // absent for the fixed output
    OutputScreenKeys screen;
    std::optional<ScreenLayout> layout; // the program view's slices, when it has any
    std::shared_ptr<ScreenTestCard> testCard;
    std::optional<std::string> ndiError;
    AuxOutputMode mode = AuxOutputMode::multiview; // the last non-program view
    bool loading = false;

    // The compositor whose picture the output shows now and its presenter; null while nothing runs.
    const std::shared_ptr<ProgramCompositor> &pictureCompositor() const { return pictureCompositor_; }
    const std::shared_ptr<FramePresenter> &frames() const { return frames_; }
    const std::shared_ptr<NdiOutputScreen> &ndiScreen() const { return ndiScreen_; }
    // The multiview and single-input picture producer.
    const std::shared_ptr<MultiviewSource> &source() const { return source_; }
    // The output's own compositor, while the multiview or single-input picture runs.
    const std::shared_ptr<ProgramCompositor> &ownCompositor() const { return multiview_; }
    bool refreshRunning() const;
    bool decksSubscribed() const { return programSub_.has_value(); }

    // Someone looks at the picture in the hover preview: it runs while the output is off.
    bool hovering() const { return hovering_; }
    void setHovering(bool on);

    // ---- Derived ---------------------------------------------------------------------------------
    bool isExtra() const { return id.has_value(); }
    std::string title() const;
    // "SAÍDA <n>", then " · " and the trimmed name in capitals when there is one.
    std::string sectionTitle() const;
    // On and shown in a panel (not sent over NDI).
    bool windowShown() const;
    bool pictureRuns() const { return isActive() || hovering_; }
    bool monitorScaled() const;
    // Its line of the pre-event checklist: only an output sent over NDI or cut into slices has one.
    std::optional<ChecklistOutput> checklistLine() const;

    // ---- Operations ------------------------------------------------------------------------------
    void toggle();
    // Writes the project, re-applies and announces; nothing while loading.
    void changed();
    void updateStatus();
    void load(const AuxOutputSettings &settings);
    void collect(AuxOutputSettings &settings) const;
    void reselectMonitor(const std::optional<std::string> &deviceName);

    void apply();
    void refreshTiles();
    void updatePicture();
    void rebuildLayout();
    void screenChanged();
    void updateNdi();
    void setNdi(bool on);
    void setNdiName(const std::string &name);
    void toggleSlices();
    void applyScreen(const OutputScreenKeys &keys, bool program);
    // Stops the timer, the sender, the deck subscriptions and the own compositor; changes no setting.
    void shutdown();
    // Signals `activationChanged` when `windowShown()` differs from what was last signalled.
    void applyWindowState();

    // The NDI size of this output now.
    OutputScreenKeys::Size ndiSize() const;

private:
    void installObservers();
    void onActiveChanged(bool previous);
    void disposeOwnCompositor();

    AuxOutputHost &main_;
    std::shared_ptr<SwitcherViewModel> switcher_;
    std::shared_ptr<MultiviewSource> source_;
    std::unique_ptr<QTimer> refresh_;
    std::optional<SignalToken> programSub_;
    std::optional<SignalToken> previewSub_;
    std::string overlayKey_;
    std::shared_ptr<ProgramCompositor> multiview_;
    std::shared_ptr<FramePresenter> multiviewFrames_;
    std::vector<std::shared_ptr<ProgramCompositor>> stopping_; // stopped, their threads not yet joined
    std::shared_ptr<NdiOutputScreen> ndiScreen_;
    bool windowShownState_ = false;
    std::shared_ptr<ProgramCompositor> pictureCompositor_;
    std::shared_ptr<FramePresenter> frames_;
    bool hovering_ = false;
};

} // namespace dorv
