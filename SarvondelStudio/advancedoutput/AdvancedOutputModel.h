#pragma once
// The view model behind the "Saída avançada" window: the drafts of every output screen, the selection,
// the dirty flag and status line, the rectangles of the two stages, the warnings, the split grid and a
// mirror of the host's sync and card state. It listens to the host and to canvas size changes and keeps
// the editor consistent with the outputs while the operator edits; nothing reaches the outputs before
// `apply` (test cards, identification, adding or removing a screen, monitors and the mode switch act at
// once). Main thread only. Made with `create`; the window disposes of it when it closes.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/ScreenLayout.h"
#include "DorvCore/util/PixelRect.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputAsker.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputHost.h"
#include "SarvondelStudio/advancedoutput/OutputDrafts.h"
#include "SarvondelStudio/foundation/Signal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QTimer;

namespace dorv {

struct TestCardSpec;

// One rectangle of a stage, in the stage's pixel space.
struct StageRect {
    PixelRect rect;
    std::string label;
    bool enabled = true;
    bool fitted = false; // placed automatically: drawn dashed
    // The size at which the rectangle matches its counterpart pixel for pixel, when known.
    std::optional<std::int64_t> naturalWidth;
    std::optional<std::int64_t> naturalHeight;
    bool operator==(const StageRect &) const = default;
};

class AdvancedOutputModel : public std::enable_shared_from_this<AdvancedOutputModel> {
    struct Private {};

public:
    enum class Tab { input, output };
    static std::string_view rawValue(Tab tab) { return tab == Tab::input ? "input" : "output"; }

    // The numeric fields of the inspector: the selected slice's rectangles, the selected screen's design
    // size and the split grid.
    enum class Field { inX, inY, inW, inH, outX, outY, outW, outH, screenW, screenH, splitCols, splitRows };
    static constexpr std::array<Field, 12> allFields{
        Field::inX,  Field::inY,  Field::inW,     Field::inH,     Field::outX,      Field::outY,
        Field::outW, Field::outH, Field::screenW, Field::screenH, Field::splitCols, Field::splitRows};

    static constexpr std::int64_t maxSlicesPerScreen = 64;

    // Subscribes to the host and to canvas changes and loads the drafts.
    static std::shared_ptr<AdvancedOutputModel> create(std::weak_ptr<AdvancedOutputHost> host,
                                                       AdvancedOutputAsker asker);
    AdvancedOutputModel(Private, std::weak_ptr<AdvancedOutputHost> host, AdvancedOutputAsker asker);
    ~AdvancedOutputModel();
    AdvancedOutputModel(const AdvancedOutputModel &) = delete;
    AdvancedOutputModel &operator=(const AdvancedOutputModel &) = delete;

    // ---- Observed state (`changed` tells of every real change; the lists, the selection and the
    // preview layout tell on every write) ----
    const std::vector<ScreenDraftPtr> &screens() const { return screens_; }
    const ScreenDraftPtr &selectedScreen() const { return selectedScreen_; }
    const SliceDraftPtr &selectedSlice() const { return selectedSlice_; }
    bool isDirty() const { return isDirty_; }
    const std::string &status() const { return status_; }
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const std::vector<StageRect> &inputRects() const { return inputRects_; }
    const std::vector<StageRect> &outputRects() const { return outputRects_; }
    std::int64_t selectedSliceIndex() const { return selectedSliceIndex_; }
    const std::shared_ptr<const ScreenLayout> &previewLayout() const { return previewLayout_; }
    std::int64_t outputSpaceWidth() const { return outputSpaceWidth_; }
    std::int64_t outputSpaceHeight() const { return outputSpaceHeight_; }
    const std::vector<std::string> &warnings() const { return warnings_; }
    std::int64_t splitCols() const { return splitCols_; }
    std::int64_t splitRows() const { return splitRows_; }
    std::int64_t fieldsRevision() const { return fieldsRevision_; }
    bool isReadOnly() const { return isReadOnly_; }
    bool testCardOnAir() const { return testCardOnAir_; }
    bool identifying() const { return identifying_; }
    std::int64_t canvasWidth() const { return canvasWidth_; }
    std::int64_t canvasHeight() const { return canvasHeight_; }
    Signal<> changed;

    // The host while it exists.
    std::shared_ptr<AdvancedOutputHost> host() const { return host_.lock(); }

    // The automatic output rectangle of a slice: its (turned) input size fitted into the design size.
    static PixelRect fittedOut(const SliceDraft &slice, std::int64_t designWidth, std::int64_t designHeight);

    // ---- Loading, refreshing and applying ----
    void takeMonitors();
    void reload();
    void refresh();
    // Every edit of a draft ends here with the screen it changed.
    void edited(ScreenDraft &screen);
    void apply();
    // True when the editor may close without applying (asks when there are edits).
    bool confirmDiscard();
    // "Cancelar": reload and say so.
    void discard();
    bool useAdvancedOutput() const;
    void setUseAdvancedOutput(bool on);
    // Same ids, program flags and keys, position by position: titles and monitors are not compared.
    static bool sameModels(const std::vector<OutputScreenModel> &a, const std::vector<OutputScreenModel> &b);

    // ---- Screens and monitors ----
    void selectScreen(const ScreenDraftPtr &screen);
    void selectSlice(const SliceDraftPtr &slice);
    void selectRow(const ScreenDraftPtr &screen, const SliceDraftPtr &slice);
    bool canAddScreen() const;
    void addScreen();
    bool canRemoveScreen() const;
    void removeScreen();
    std::optional<std::string> selectedMonitorId() const;
    void setMonitor(const std::string &monitorId);
    std::optional<std::string> sharedMonitorText() const;
    bool canUseMonitorSize() const;

    // ---- Warnings about a screen and slice for that canvas and output space ----
    std::vector<std::string> buildWarnings(const ScreenDraft *screen, const SliceDraft *slice, std::int64_t canvasWidth,
                                           std::int64_t canvasHeight, std::int64_t outputWidth,
                                           std::int64_t outputHeight) const;

    // ---- Field editing ----
    std::optional<std::int64_t> value(Field field) const;
    // True when the text was taken (or changed nothing), false when refused.
    bool commit(Field field, const std::string &text);
    void setRotation(std::int64_t degrees);
    void setFlipH(bool on);
    void setFlipV(bool on);
    void setEnabled(const SliceDraftPtr &slice, bool on);
    void setSliceName(const std::string &text);
    // A stage drag step: the slice at `index` of the selected screen gets that input or output rectangle.
    void setSliceRect(std::int64_t index, const PixelRect &rect, bool output);
    void outFromIn();
    void inFromOut();
    void screenToMonitor();
    void setNdi(bool on);
    void setNdiName(const std::string &text);
    void switchToProgram();

    // ---- Slice operations ----
    void selectSlice(std::int64_t index);
    void addSlice();
    void duplicateSlice();
    void removeSlice();
    void moveSlice(std::int64_t offset);

    // ---- Split and distribute ----
    void splitHere();
    void splitAcross();

    // ---- Test cards and identification ----
    void setTestCard(const ScreenDraftPtr &screen, bool on);
    void identify();
    TestCardSpec cardSpec(const ScreenDraft &screen) const;
    // Closing the editor: cards off, identification off, subscriptions gone. Runs once.
    void dispose();
    // True while a card drawing started by the editor has not come back yet (for tests and benchmarks).
    bool cardsPending() const { return !cardJobs_.empty(); }

private:
    template <typename T> void assign(T &field, T value) {
        if (field == value)
            return;
        field = std::move(value);
        notify();
    }
    // Tells observers once per batch: a refresh changes many fields and is announced once.
    void notify();
    struct Batch {
        explicit Batch(AdvancedOutputModel &model);
        ~Batch();
        AdvancedOutputModel &model;
    };
    void setSelectedSlice(SliceDraftPtr slice);
    void setSelectedScreen(ScreenDraftPtr screen);
    bool sliceGuard() const { return !isReadOnly_ && selectedScreen_ && selectedSlice_; }
    void onOutputsChanged();
    void onSlaveChanged();
    void onTestCardsChanged();
    void onCanvasChanged();
    void markCardsStale(const std::vector<ScreenDraftPtr> &screens);
    void renderStaleCards();
    void showCard(const ScreenDraftPtr &screen);
    void cardDrawn(const OutputScreenId &id, std::uint64_t job, std::shared_ptr<const ScreenTestCard> card);
    void removeCard(const OutputScreenId &id);
    ScreenDraftPtr screenWithId(const OutputScreenId &id) const;
    // The design size: the screen's own when set, else its output size for the canvas.
    std::pair<std::int64_t, std::int64_t> designSizeOf(const ScreenDraft &screen) const;
    // The first slice's rule for an automatic screen size.
    void fixScreenSize(ScreenDraft &screen);
    PixelRect currentOut(const ScreenDraft &screen, const SliceDraft &slice) const;
    bool write(Field field, std::optional<std::int64_t> value);
    // Sets one side of the selected slice's input rectangle; a value below `least` is refused.
    bool setInField(std::optional<std::int64_t> value, std::int64_t least, void (SliceDraft::*set)(std::int64_t));
    bool setOutField(std::optional<std::int64_t> value, PixelRect (*change)(PixelRect, std::int64_t));
    // Whether the screen may take slices (it shows the program) and room for one more; when not, the
    // status line says why.
    bool takesSlices(const ScreenDraft &screen);
    bool hasRoomForSlice(const ScreenDraft &screen);
    bool setScreenSide(std::optional<std::int64_t> value, bool width);
    bool ask(const std::string &title, const std::string &text) const;
    void setStatus(std::string text) { assign(status_, std::move(text)); }

    // Internal state.
    std::weak_ptr<AdvancedOutputHost> host_;
    AdvancedOutputAsker asker_;
    std::vector<SignalToken> tokens_;
    std::optional<CompositeCanvas::ObserverId> canvasObserver_;
    std::unique_ptr<QTimer> cardTimer_;
    std::set<OutputScreenId> cardsStale_;
    std::vector<OutputScreenModel> base_;
    bool loading_ = false;
    bool applying_ = false;
    bool disposed_ = false;
    // The drawing running for each screen; a result whose job is no longer the screen's is dropped.
    std::map<OutputScreenId, std::uint64_t> cardJobs_;
    std::uint64_t nextCardJob_ = 0;
    int batch_ = 0;
    bool notifyPending_ = false;

    // Observed state.
    std::vector<ScreenDraftPtr> screens_;
    ScreenDraftPtr selectedScreen_;
    SliceDraftPtr selectedSlice_;
    bool isDirty_ = false;
    std::string status_;
    Tab tab_ = Tab::input;
    std::vector<StageRect> inputRects_;
    std::vector<StageRect> outputRects_;
    std::int64_t selectedSliceIndex_ = -1;
    std::shared_ptr<const ScreenLayout> previewLayout_;
    std::int64_t outputSpaceWidth_ = 1920;
    std::int64_t outputSpaceHeight_ = 1080;
    std::vector<std::string> warnings_;
    std::int64_t splitCols_ = 2;
    std::int64_t splitRows_ = 1;
    std::int64_t fieldsRevision_ = 0;
    bool isReadOnly_ = false;
    bool testCardOnAir_ = false;
    bool identifying_ = false;
    std::int64_t canvasWidth_ = 1920;
    std::int64_t canvasHeight_ = 1080;
};

} // namespace dorv
