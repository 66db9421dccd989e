#pragma once
// The outputs of the show, carried for the main controller: the LED output (on a monitor or over NDI),
// its monitor and the question when the picture does not fit it, the aux outputs and their NDI failover,
// test cards and output identification, the wait screen, the screens the advanced output editor edits
// and the editor's host, the outputs' lines of the pre-event checklist, the LED 3D screens and the 3D view
// preferences. It owns the output state
// and its observables; it reaches the open project, the status line and the slave gate through its
// host and asks the operator through its asker. Main thread only.
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/util/Uuid.h"
#include "SarvondelStudio/foundation/MonitorService.h"
#include "SarvondelStudio/foundation/Observable.h"
#include "SarvondelStudio/foundation/Signal.h"
#include "SarvondelStudio/outputs/OutputScreenId.h"
#include "SarvondelStudio/outputs/OutputScreenModel.h"
#include "SarvondelStudio/outputs/OutputsAsker.h"

#include <QPointer>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QObject;
class QTimer;

namespace dorv {

class AdvancedOutputHost;
class AppSettings;
class AuxOutputHost;
class AuxOutputViewModel;
class Led3DSettings;
class NdiOutputScreen;
class OutputsHost;
class Project;
class ProjectSettings;
class ScreenTestCard;
class SwitcherViewModel;
class TestCardFrames;
struct AuxOutputSettings;
struct ChecklistItem;
struct ChecklistOutput;

class OutputsController {
public:
    // Installs the observers of the output state; starts no output. `host` and `appSettings` must
    // outlive the controller.
    OutputsController(OutputsHost &host, AppSettings &appSettings, OutputsAsker asker = {});
    // Stops the program card's canvas observer, the LED's NDI sender and every aux output.
    ~OutputsController();
    OutputsController(const OutputsController &) = delete;
    OutputsController &operator=(const OutputsController &) = delete;

    // The operator's answers; replaceable (tests).
    OutputsAsker asker;
    // What the outputs see of the show: the output views read the project, the program, the inputs and
    // the slave gate through it too.
    OutputsHost &host() const { return host_; }

    // Creates the fixed "Saída 2" and loads the outputs of the open project (once the switcher exists).
    void createAuxOutputs();
    // Switches every aux output off and stops the output timers and the program card's canvas observer
    // (quit).
    void shutdown();
    // Calls `notice` after any change of an observable of the outputs.
    void onAnyChange(const std::function<void()> &notice);

    // ---- Observed state ----------------------------------------------------------------------------
    Observable<bool> identifying{false};
    Observable<bool> programTestCard{false};
    Observable<bool> testCardOnAir{false};
    Observable<int> ledScreenRevision{0};
    Observable<std::vector<std::shared_ptr<AuxOutputViewModel>>> auxOutputs;
    Observable<std::vector<MonitorInfo>> monitors;
    Observable<std::optional<MonitorInfo>> selectedMonitor;
    Observable<bool> outputTopmost{true};
    Observable<bool> advancedOutputMode{false};
    Observable<bool> autoOpenOutput{false};
    Observable<bool> isOutputActive{false};
    Observable<std::string> outputStatusText{"Saída: desligada"};
    Observable<WaitScreenMode> waitScreenMode{WaitScreenMode::logo};
    Observable<std::optional<std::string>> waitScreenImagePath;
    Observable<bool> canvasMismatch{false};
    Observable<bool> preview3D{false};
    Observable<bool> program3D{false};
    Observable<bool> led3DPerson{true};
    Observable<int> led3DRevision{0};

    // ---- Output state and its signals ----------------------------------------------------------------
    std::optional<ScreenLayout> ledLayout;
    std::shared_ptr<ScreenTestCard> ledTestCard;
    Signal<> ledTestCardChanged;
    std::shared_ptr<NdiOutputScreen> ledNdiScreen;
    std::optional<std::string> ledNdiError;
    std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>> testCards;
    std::optional<std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>>> identifyCards;
    std::shared_ptr<TestCardFrames> programCard;
    std::shared_ptr<AuxOutputViewModel> aux; // the fixed "Saída 2"
    Signal<> auxOutputsChanged;
    Signal<> outputsChanged;
    Signal<> testCardsChanged;
    Signal<> outputSettingsChanged;
    Signal<bool> outputActivationChanged;
    Signal<MonitorInfo> identifyRequested;
    // Picture fits of the LED output the operator accepted (`fitKey`), asked no more.
    std::set<std::string> acceptedOutputFits;
    // False: a picture that does not fit its monitor is shown without asking.
    bool interactiveOutputChecks = true;
    // The 1 s refresh of the NDI output states; it runs while an NDI output screen exists.
    std::unique_ptr<QTimer> outputsTimer;
    // Redraws the number cards twice a second while identifying.
    std::unique_ptr<QTimer> identifyTimer;

    // ---- Monitors ----
    // The displays known now and the LED output's monitor chosen among them.
    void refreshMonitors();
    // The monitor to use: the one named `deviceName`, else the first that is not the primary display,
    // else the first; none without monitors.
    static std::optional<MonitorInfo> monitorFor(const std::vector<MonitorInfo> &monitors,
                                                 const std::optional<std::string> &deviceName);
    // The key under which a fit of a canvas size on a monitor (and a slice layout) is remembered.
    static std::string fitKey(int width, int height, const MonitorInfo &monitor,
                              const std::optional<ScreenLayout> &layout);
    // A 32-bit hash of a slice layout: its design size and every slice.
    static std::uint32_t layoutHash(const ScreenLayout &layout);

    // ---- The LED output ----

    // The output's on/off command (toolbar, menu, "ToggleOutput").
    void toggleOutput();
    // Asks the fit question when needed, then switches the output on when the answer is yes.
    void activateOutputChecked();
    // The entry of the monitor list with that device name, else the given record.
    void selectMonitor(const MonitorInfo &monitor);
    struct MonitorChoice {
        std::string id;    // deviceName
        std::string label; // displayName
    };
    std::vector<MonitorChoice> monitorChoices() const;
    // The LED output is sent over NDI instead of a window.
    bool ledNdi() const;
    std::string ledNdiName() const;
    // The LED monitor runs a mode other than its native one.
    bool ledMonitorScaled() const;
    void updateOutputStatus();
    // `answer` hears true to go on: no question needed, accepted before, or OK clicked.
    void confirmOutputFit(std::function<void(bool)> answer);
    // Shows or hides the LED window for the switch and the NDI flag; emits only on a change.
    void applyLedWindowRule();
    // Rebuilds the switcher's wait-screen layer from the mode, the image and the canvas.
    void updateWaitScreen();
    // The image chooser of the wait screen: a chosen file becomes the image and switches to image mode.
    void browseWaitScreenImage();
    // Where the logo of the wait screen sits on a canvas (a 520 px box at 1920 x 1080, scaled).
    static QRectF waitLogoGeometry(double canvasWidth, double canvasHeight, double logoWidth, double logoHeight);
    // ---- Test cards and identification ----
    // The card a screen shows now: its number card while identifying, else its test card, else none.
    std::shared_ptr<ScreenTestCard> cardOf(const OutputScreenId &id) const;
    // Hands every screen its card and refreshes `testCardOnAir`.
    void pushCards();
    // Ends identification and removes every per-screen and number card.
    void clearTestCards();
    void toggleProgramTestCard();
    void setProgramTestCard(bool on);
    // (Re)builds the program card for the canvas size while it is on.
    void makeProgramCard();
    struct IdentifyScreen {
        OutputScreenId id;
        int width = 0;
        int height = 0;
        std::string label;
        int number = 0;
    };
    void setIdentify(bool on);
    void refreshIdentify(bool force);
    std::vector<IdentifyScreen> identifyScreens() const;
    void endIdentify();
    // Shows each connected monitor's number on it.
    void identify();
    // The size of an identify card for a screen of that size: as is within 1920 x 1080, else fitted.
    static std::pair<int, int> identifyCardSize(int width, int height);
    // What an output panel says when a slave's operator tries to switch it off there.
    std::string slaveOutputRefusal() const;
    // ---- The LED output over NDI ----
    // Switches the LED output between its monitor window and an NDI source.
    void setLedNdi(bool on);
    // The stored NDI name, or the empty text.
    std::string ledNdiNameText() const;
    // Stores the LED source's name: trimmed, at most 60 characters, blank = the default name.
    void setLedNdiName(const std::string &name);
    // The size of the LED NDI picture: the design size, else the canvas, else 1920 x 1080.
    std::pair<int, int> ledNdiSize() const;
    // Starts, renames, resizes or stops the LED NDI sender to match the state.
    void updateLedNdi();
    // Keeps the 1 s status refresh while an NDI output screen exists.
    void outputScreensChanged();
    // Why this computer cannot send NDI video, or nothing.
    static std::optional<std::string> ndiSendProblem();
    // ---- Advanced output: the screen list, output layouts and what the editor's host answers ----
    // The advanced output editor's view of the outputs, made once (the editor holds it weakly).
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost();
    // All screens on or off together: the LED output and the aux outputs that show the program.
    void toggleAdvancedOutput();
    bool canAddScreen() const;
    std::optional<std::string> addScreen();
    bool canRemoveScreen(const OutputScreenId &id) const;
    std::optional<std::string> removeScreen(const OutputScreenId &id);
    // Recomputes the LED and aux layouts from the project and tells the outputs what changed.
    void rebuildOutputLayouts();
    static bool sameLayout(const std::optional<ScreenLayout> &a, const std::optional<ScreenLayout> &b);
    bool ledHasSlices() const;
    // "3 fatias (2 ligadas) · desenhadas para 3840 × 1080"; empty without slices.
    std::string ledScreenText() const;
    void toggleLedSlices();
    // This computer follows a sync master.
    bool isSyncSlave() const;
    // Every output screen for the editor: the LED output, then the aux outputs in their order.
    std::vector<OutputScreenModel> screenModels() const;
    // Applies the editor's screens; absent when applied, else the refusal.
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &models);
    std::optional<std::string> monitorOf(const OutputScreenId &id) const;
    // An id that matches no known monitor changes nothing.
    void setMonitor(const OutputScreenId &id, const std::string &monitorId);
    // ---- The LED 3D screens ----
    // Stores the project's LED 3D screens (none: the empty set), marks the project changed and counts a
    // revision.
    void setLed3D(const std::shared_ptr<Led3DSettings> &settings);
    // False while this computer follows a sync master.
    bool canEditLed3D() const;
    // ---- Outputs in the pre-event checklist ----
    // The LED output when it is sent over NDI, then the line of each aux output that gives one; absent
    // when there is none.
    std::optional<std::vector<ChecklistOutput>> checklistOutputs() const;
    // A warning for the LED monitor and for each aux output that is on whose monitor runs a scaled mode.
    std::vector<ChecklistItem> scaledMonitorItems() const;
    // The aux output a screen id names, or null (the LED output, an output no longer listed).
    std::shared_ptr<AuxOutputViewModel> auxOutputOf(const OutputScreenId &id) const;

    // ---- Aux outputs and NDI failover ----
    // A new output for this controller's switcher, numbered after the current list and appended to it.
    std::shared_ptr<AuxOutputViewModel> newAuxOutput(std::optional<Uuid> id);
    // One more extra output (up to "Saída 5"); nothing beyond that.
    void addAuxOutput();
    // Removes an extra output and renumbers the rest; the fixed output and strangers are ignored.
    void removeAuxOutput(const std::shared_ptr<AuxOutputViewModel> &output);
    // Switches the output off, shuts it down and drops it from the list; no renumbering, no signal.
    void removeAuxOutputNow(const std::shared_ptr<AuxOutputViewModel> &output);
    // A monitor for an aux output: one nobody uses, else one the LED output does not use, else any
    // non-primary one, else the first; none without monitors.
    std::optional<MonitorInfo> freeMonitor(const AuxOutputViewModel &output) const;
    // Makes the extra outputs match the project's "ExtraAux" records (cut to 3, ids repaired).
    void loadExtraAuxOutputs(const std::optional<std::vector<std::shared_ptr<AuxOutputSettings>>> &list);
    // Writes every aux output into the settings' "Aux" and "ExtraAux" records.
    void collectAuxOutputs(ProjectSettings &settings);
    // Re-reads every output's screen keys from the project (after the canvas rescaled them).
    void reloadAuxScreens();
    // Switches on the outputs whose settings ask for it (a project was opened).
    void autoOpenAuxOutputs();
    // Switches every aux output off and stops what runs for it (quit).
    void shutdownAuxOutputs();
    // The text refusing an output feature the linked sync partner lacks, or nothing.
    std::optional<std::string> refuseOutputFeature(std::string_view feature) const;
    // What this computer knows of its sync link; the sync application side keeps it current and calls
    // `syncLinkChanged()` after every change (tests set it directly).
    struct SyncLink {
        enum class Role { standalone, master, slave };
        Role role = Role::standalone;
        bool connected = false;
        std::string partnerAddress; // "host:port"
        std::string partnerName;
        std::optional<std::vector<std::string>> partnerFeatures;
        std::string partnerApp;
        // The partner's address up to its first ":".
        std::string partnerHost() const;
    };
    std::optional<SyncLink> syncLink; // none: no sync view model
    // This computer's NDI failover setting (an application setting); setting it raises `ledScreenRevision`.
    bool ndiFailover() const;
    void setNdiFailover(bool on);
    // The NDI output screens: the LED's, then every aux output's that sends, in list order.
    std::vector<std::shared_ptr<NdiOutputScreen>> ndiOutputScreens() const;
    void failoverTick();
    void applyFailover(const std::vector<std::pair<std::string, std::optional<std::string>>> &sources,
                       const std::string &host);
    void syncLinkChanged();
    // The partner source a screen fails over to: the first whose name ends with "(<screen>)" (letter
    // case ignored) and whose address is on `host`; none when no source fits.
    static std::optional<std::size_t>
    failoverChoice(const std::vector<std::pair<std::string, std::optional<std::string>>> &sources,
                   const std::string &screenName, const std::string &host);
    // The partner-source look-up of a failover cycle; runs off the main thread. Replaceable by tests.
    std::function<std::vector<std::pair<std::string, std::optional<std::string>>>()> failoverLookup;

private:
    // A reference to the controller for work that may run after it is gone: false once it is.
    class Weak {
    public:
        Weak(QObject *context, OutputsController *self) : context_(context), self_(self) {}
        explicit operator bool() const { return !context_.isNull(); }
        OutputsController *operator->() const { return self_; }

    private:
        QPointer<QObject> context_;
        OutputsController *self_;
    };
    Weak weak() const;

    void installOutputObservers();
    void installAdvancedOutputObservers();
    void installSettingsObservers();
    std::shared_ptr<Project> project() const;
    std::shared_ptr<SwitcherViewModel> switcher() const;
    bool loading() const;
    void markDirty();
    void markDirtyUnlessLoading();
    bool isSlaveLocked() const;
    void setStatus(const std::string &text);
    std::string canvasLabel() const;
    void refreshCanvasState();

    OutputsHost &host_;
    AppSettings &appSettings_;
    // The context of timers and queued work: what it delivers after the controller is gone is dropped.
    std::unique_ptr<QObject> context_;
    std::unique_ptr<AuxOutputHost> auxHost_;
    bool ledWindowShownState_ = false;
    int failoverCountdown_ = 0;
    bool failoverBusy_ = false;
    std::optional<std::string> failoverPartnerHost_;
    std::string failoverLinkKey_;
    std::string identifyDrawnKey_;
    std::optional<std::uint64_t> programCardObserver_; // a CompositeCanvas observer id
    std::shared_ptr<AdvancedOutputHost> advancedOutputHost_;
};

} // namespace dorv
