// Creation of the advanced output model, its reactions to the host and to canvas changes, the
// load–edit–apply cycle, the selection and the screen list.
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"

#include "DorvCore/model/OutputFit.h"
#include "DorvCore/model/SliceMath.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <QTimer>

#include <algorithm>
#include <map>

namespace dorv {

// ---- Creation and notification ---------------------------------------------------------------------

AdvancedOutputModel::AdvancedOutputModel(Private, std::weak_ptr<AdvancedOutputHost> host, AdvancedOutputAsker asker)
    : host_(std::move(host)), asker_(std::move(asker)) {}

// Cancels every host subscription and removes the canvas observer, so the host and the canvas stop
// calling into this object once it is destroyed.
AdvancedOutputModel::~AdvancedOutputModel() {
    for (auto &token : tokens_)
        token.cancel();
    if (canvasObserver_)
        CompositeCanvas::removeObserver(*canvasObserver_);
}

// The model must exist as a shared_ptr before it subscribes, because each callback captures only a
// weak_ptr to it. Each callback locks that pointer and does nothing once the model is gone, so the
// subscriptions never keep the model alive. The host's flags are copied before the first reload
// because reload reads isReadOnly_ to decide which test cards stay on.
std::shared_ptr<AdvancedOutputModel> AdvancedOutputModel::create(std::weak_ptr<AdvancedOutputHost> host,
                                                                 AdvancedOutputAsker asker) {
    auto model = std::make_shared<AdvancedOutputModel>(Private{}, std::move(host), std::move(asker));
    std::weak_ptr<AdvancedOutputModel> weak = model;
    if (auto strong = model->host()) {
        // The tokens are stored so that the destructor can cancel all three subscriptions.
        model->tokens_.push_back(strong->outputsChanged().add([weak] {
            if (auto self = weak.lock())
                self->onOutputsChanged();
        }));
        model->tokens_.push_back(strong->slaveChanged().add([weak] {
            if (auto self = weak.lock())
                self->onSlaveChanged();
        }));
        model->tokens_.push_back(strong->testCardsChanged().add([weak] {
            if (auto self = weak.lock())
                self->onTestCardsChanged();
        }));
    }
    // Canvas observers run on the thread that changed the canvas; the model lives on the main thread.
    model->canvasObserver_ = CompositeCanvas::addObserver(
        [weak] { postWhileAlive(weak, [](AdvancedOutputModel &self) { self.onCanvasChanged(); }); });
    // Without a host these flags keep their defaults, and reload then returns at once, leaving no
    // screens.
    if (auto strong = model->host()) {
        model->isReadOnly_ = strong->isSlave();
        model->testCardOnAir_ = strong->testCardOnAir();
        model->identifying_ = strong->identifying();
    }
    model->reload();
    return model;
}

// Batches nest: each one raises the depth, and while the depth is above zero notify only records
// that a change happened.
AdvancedOutputModel::Batch::Batch(AdvancedOutputModel &m) : model(m) {
    ++model.batch_;
}

// Only the outermost batch emits, and it emits once. For example, onCanvasChanged → refresh goes
// to depth 1, then 2, back to 1, then 0, and `changed` fires a single time. std::exchange clears
// the pending flag before emitting, so a listener that edits the model starts a fresh cycle.
AdvancedOutputModel::Batch::~Batch() {
    if (--model.batch_ == 0 && std::exchange(model.notifyPending_, false))
        model.changed.emit();
}

void AdvancedOutputModel::notify() {
    if (batch_ > 0) {
        notifyPending_ = true;
        return;
    }
    changed.emit();
}

// The selection notifies on every write, even when the same pointer is set again.
void AdvancedOutputModel::setSelectedSlice(SliceDraftPtr slice) {
    selectedSlice_ = std::move(slice);
    notify();
}

void AdvancedOutputModel::setSelectedScreen(ScreenDraftPtr screen) {
    selectedScreen_ = std::move(screen);
    notify();
}

// assign notifies only when the tab really differs.
void AdvancedOutputModel::setTab(Tab tab) {
    assign(tab_, tab);
}

bool AdvancedOutputModel::ask(const std::string &title, const std::string &text) const {
    return asker_.ask({title, text});
}

// Linear search by id; gives nullptr when no draft has that id.
ScreenDraftPtr AdvancedOutputModel::screenWithId(const OutputScreenId &id) const {
    for (const auto &screen : screens_)
        if (screen->id() == id)
            return screen;
    return nullptr;
}

// The slice's input size after rotation is fitted by SliceMath::fit into the design size. This
// size is used whenever the slice has no explicit output rectangle.
PixelRect AdvancedOutputModel::fittedOut(const SliceDraft &slice, std::int64_t designWidth, std::int64_t designHeight) {
    auto [sw, sh] = slice.turnedInSize();
    SliceMath::Rect fit = SliceMath::fit(sw, sh, designWidth, designHeight);
    return {fit.x, fit.y, fit.w, fit.h};
}

std::pair<std::int64_t, std::int64_t> AdvancedOutputModel::designSizeOf(const ScreenDraft &screen) const {
    if (auto design = screen.designSize())
        return *design;
    return screen.outputSize(canvasWidth_, canvasHeight_);
}

// An explicit output rectangle wins; otherwise the slice is fitted into the screen's design size.
PixelRect AdvancedOutputModel::currentOut(const ScreenDraft &screen, const SliceDraft &slice) const {
    if (auto out = slice.outRect())
        return *out;
    auto [dw, dh] = designSizeOf(screen);
    return fittedOut(slice, dw, dh);
}

// ---- Host events -----------------------------------------------------------------------------------

void AdvancedOutputModel::onOutputsChanged() {
    // Output changes caused by this model's own host calls are ignored while applying_ is set.
    // While there are unapplied edits, the drafts are kept and only the monitor fields are
    // refreshed. If the host's ids, program flags or keys now differ from base_, the status line
    // warns, and apply will ask before replacing them.
    if (applying_ || disposed_)
        return;
    if (!isReadOnly_ && isDirty_) {
        takeMonitors();
        if (auto host = this->host(); host && !sameModels(host->screenModels(), base_))
            setStatus("As saídas mudaram fora do editor: ao aplicar, o editor pergunta antes de substituir.");
        return;
    }
    reload();
}

// Becoming a slave turns every draft's card off and reloads, which drops any unapplied edits.
// Leaving slave mode only refreshes the derived state.
void AdvancedOutputModel::onSlaveChanged() {
    auto host = this->host();
    if (disposed_ || !host)
        return;
    Batch batch(*this);
    assign(isReadOnly_, host->isSlave());
    if (isReadOnly_) {
        for (const auto &screen : screens_)
            screen->setTestCardOn(false);
        reload();
    }
    refresh();
}

// Copies the host's card and identification flags. A draft's card flag is cleared only when the
// host holds no card for that screen and no drawing job is running for it.
void AdvancedOutputModel::onTestCardsChanged() {
    auto host = this->host();
    if (disposed_ || !host)
        return;
    Batch batch(*this);
    assign(testCardOnAir_, host->testCardOnAir());
    assign(identifying_, host->identifying());
    const auto &cards = host->testCards();
    for (const auto &screen : screens_) {
        // A card still being drawn is not on the outputs yet: it was not removed from outside.
        if (screen->testCardOn() && !cards.contains(screen->id()) && !cardJobs_.contains(screen->id()))
            screen->setTestCardOn(false);
    }
}

// The canvas size feeds fitted rectangles and output sizes. Every card is therefore queued for
// redrawing, after the stages are refreshed.
void AdvancedOutputModel::onCanvasChanged() {
    if (disposed_ || !host())
        return;
    Batch batch(*this);
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    assign(canvasWidth_, canvas.width);
    assign(canvasHeight_, canvas.height);
    refresh();
    markCardsStale(screens_);
}

// ---- Loading and refreshing ------------------------------------------------------------------------

void AdvancedOutputModel::takeMonitors() {
    auto host = this->host();
    if (!host)
        return;
    Batch batch(*this);
    const std::vector<OutputScreenModel> models = host->screenModels();
    for (const auto &screen : screens_) {
        auto found = std::find_if(models.begin(), models.end(),
                                  [&](const OutputScreenModel &model) { return model.id == screen->id(); });
        if (found == models.end())
            continue;
        screen->setModel(*found);
        screen->setNumber(found->number);
        screen->setTitle(found->title);
    }
    ++fieldsRevision_;
    notify();
    markCardsStale(screens_);
    refresh();
}

// Replaces all drafts with fresh ones built from the host. The selection is restored by id, and
// cards are redrawn only where their content changed. The selection ids and the written-back
// models of screens showing a card are captured first, because the old drafts are discarded below.
void AdvancedOutputModel::reload() {
    auto host = this->host();
    if (!host)
        return;
    Batch batch(*this);
    std::optional<OutputScreenId> screenId;
    std::optional<Uuid> sliceId;
    if (selectedScreen_)
        screenId = selectedScreen_->id();
    if (selectedSlice_)
        sliceId = selectedSlice_->id();
    std::map<OutputScreenId, OutputScreenModel> cardModels;
    for (const auto &screen : screens_)
        if (screen->testCardOn())
            cardModels.emplace(screen->id(), screen->writeBack());

    // While loading_ is set, edited() ignores any change the fresh drafts report during
    // construction and selection.
    loading_ = true;
    base_ = host->screenModels();
    std::vector<ScreenDraftPtr> drafts;
    drafts.reserve(base_.size());
    for (const auto &model : base_) {
        auto draft = std::make_shared<ScreenDraft>(model);
        // A card stays on only for screens that had one before and only when the editor is
        // editable.
        draft->setTestCardOn(cardModels.contains(model.id) && !isReadOnly_);
        drafts.push_back(std::move(draft));
    }
    screens_ = std::move(drafts);
    notify();
    // Cards for screens that no longer exist on the host are taken off the outputs.
    for (const auto &[id, model] : cardModels) {
        if (screenWithId(id))
            continue;
        host->testCards().erase(id);
        host->pushCards();
    }
    // If the remembered screen is gone, the first screen is selected; with no screens the
    // selection becomes null. The slice follows the same rule inside the chosen screen.
    ScreenDraftPtr screen = screenId ? screenWithId(*screenId) : nullptr;
    if (!screen && !screens_.empty())
        screen = screens_.front();
    setSelectedScreen(screen);
    SliceDraftPtr slice;
    if (screen) {
        for (const auto &candidate : screen->slices())
            if (sliceId && candidate->id() == *sliceId) {
                slice = candidate;
                break;
            }
        if (!slice && !screen->slices().empty())
            slice = screen->slices().front();
    }
    setSelectedSlice(slice);
    // Dirty is cleared only after the selection is set, so the selection changes cannot mark the
    // fresh drafts as edited.
    assign(isDirty_, false);
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    assign(canvasWidth_, canvas.width);
    assign(canvasHeight_, canvas.height);
    loading_ = false;
    refresh();

    // A card is kept as drawn only when program, monitor size and label, title and keys all match
    // its previous model. Any difference queues the screen for redrawing.
    for (const auto &draft : screens_) {
        if (!draft->testCardOn())
            continue;
        bool same = false;
        if (auto before = cardModels.find(draft->id()); before != cardModels.end()) {
            const OutputScreenModel now = draft->writeBack();
            const OutputScreenModel &old = before->second;
            same = now.program == old.program && now.monitorWidth == old.monitorWidth &&
                   now.monitorHeight == old.monitorHeight && now.monitorLabel == old.monitorLabel &&
                   now.title == old.title && now.keys.sameAs(&old.keys);
        }
        if (!same)
            cardsStale_.insert(draft->id());
    }
    renderStaleCards();
}

// Recomputes everything the window derives from the selected screen. The output space is its
// design size when set, otherwise its output size for the canvas, otherwise the canvas itself when
// nothing is selected.
void AdvancedOutputModel::refresh() {
    Batch batch(*this);
    const ScreenDraft *screen = selectedScreen_.get();
    std::int64_t width = canvasWidth_, height = canvasHeight_;
    if (screen) {
        if (auto design = screen->designSize())
            std::tie(width, height) = *design;
        else
            std::tie(width, height) = screen->outputSize(canvasWidth_, canvasHeight_);
    }
    // Clamped to at least 1: a 0×0 design size yields a 1×1 output space.
    assign(outputSpaceWidth_, std::max<std::int64_t>(width, 1));
    assign(outputSpaceHeight_, std::max<std::int64_t>(height, 1));
    // The preview layout is replaced on every refresh, even when it is equal to the old one.
    previewLayout_ = screen ? screen->layout(width, height) : nullptr;
    notify();

    std::vector<StageRect> inputs, outputs;
    if (screen) {
        inputs.reserve(screen->slices().size());
        outputs.reserve(screen->slices().size());
        for (const auto &slice : screen->slices()) {
            const auto [turnedW, turnedH] = slice->turnedInSize();
            // The natural size swaps for quarter turns. An output of 1920×1080 on a slice rotated
            // 90 gives an input natural size of 1080×1920.
            StageRect input{slice->inRect(), slice->displayName(), slice->enabled(), false, std::nullopt, std::nullopt};
            if (auto out = slice->outRect()) {
                const bool quarter = slice->rotation() == 90 || slice->rotation() == 270;
                input.naturalWidth = quarter ? out->h : out->w;
                input.naturalHeight = quarter ? out->w : out->h;
            }
            inputs.push_back(std::move(input));
            // Without an explicit output rectangle the fitted one is shown and flagged as fitted
            // (drawn dashed). Its natural size is the turned input size.
            PixelRect out = slice->outRect() ? *slice->outRect() : fittedOut(*slice, width, height);
            outputs.push_back({out, slice->displayName(), slice->enabled(), !slice->hasOut(), turnedW, turnedH});
        }
    }
    assign(inputRects_, std::move(inputs));
    assign(outputRects_, std::move(outputs));
    // The index stays -1 when nothing is selected or the selected slice is not in the selected
    // screen.
    std::int64_t index = -1;
    if (screen && selectedSlice_)
        index = screen->indexOf(selectedSlice_.get());
    assign(selectedSliceIndex_, index);
    // Warnings use the real canvas size but the clamped-free output size computed above.
    assign(warnings_, buildWarnings(screen, selectedSlice_.get(), canvasWidth_, canvasHeight_, width, height));
    ++fieldsRevision_;
    notify();
}

// Every draft edit lands here. Edits made during a reload are ignored. The first real edit sets
// dirty and clears the status line. Stages are refreshed only when the edited screen is the
// selected one.
void AdvancedOutputModel::edited(ScreenDraft &screen) {
    if (loading_)
        return;
    Batch batch(*this);
    if (!isDirty_) {
        assign(isDirty_, true);
        setStatus("");
    }
    if (&screen == selectedScreen_.get())
        refresh();
    // The card is redrawn only when the edited object is the very draft held in screens_. A stale
    // draft kept from before a reload matches by id but not by address, so it is skipped.
    if (screen.testCardOn())
        if (auto shared = screenWithId(screen.id()); shared && shared.get() == &screen)
            markCardsStale({shared});
}

// ---- Applying and discarding -----------------------------------------------------------------------

bool AdvancedOutputModel::sameModels(const std::vector<OutputScreenModel> &a, const std::vector<OutputScreenModel> &b) {
    // Comparison is by position. Two lists holding the same screens in another order count as
    // different.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].id == b[i].id) || a[i].program != b[i].program || !a[i].keys.sameAs(&b[i].keys))
            return false;
    return true;
}

// Writes every draft back and hands the whole list to the host. If the host's outputs differ from
// base_, the operator must confirm first.
void AdvancedOutputModel::apply() {
    auto host = this->host();
    if (isReadOnly_ || !isDirty_ || !host)
        return;
    if (!sameModels(host->screenModels(), base_) &&
        !ask("Saída avançada", "As saídas mudaram enquanto você editava. Substituir?"))
        return;
    // Checked again after the question, since the model may have been disposed or turned read-only
    // by the time the answer returns.
    if (disposed_ || isReadOnly_)
        return;
    std::vector<OutputScreenModel> models;
    models.reserve(screens_.size());
    for (const auto &screen : screens_)
        models.push_back(screen->writeBack());
    // applying_ brackets the host call so the outputsChanged it triggers is not handled here. On
    // success, the reload inside the batch rebuilds the drafts from the new outputs and clears
    // dirty, and the status is announced once with the reload. On failure the edits stay, and the
    // error goes to both status lines.
    applying_ = true;
    std::optional<std::string> error = host->applyScreens(models);
    applying_ = false;
    if (!error) {
        Batch batch(*this);
        reload();
        setStatus("Saídas aplicadas.");
        host->setStatusText("Saída avançada: saídas aplicadas.");
        return;
    }
    setStatus(*error);
    host->setStatusText(*error);
}

bool AdvancedOutputModel::confirmDiscard() {
    // With no edits, or in read-only mode, the editor may always close. Without a host it refuses
    // to close rather than ask.
    if (!isDirty_ || isReadOnly_)
        return true;
    if (!host())
        return false;
    return ask("Saída avançada", "Descartar as alterações da Saída avançada que não foram aplicadas?");
}

void AdvancedOutputModel::discard() {
    Batch batch(*this);
    reload();
    setStatus("Alterações descartadas.");
}

bool AdvancedOutputModel::useAdvancedOutput() const {
    auto host = this->host();
    return host && host->advancedOutputMode();
}

// Does nothing when the mode already matches. The host's change notification is suppressed, and
// the stages are then refreshed.
void AdvancedOutputModel::setUseAdvancedOutput(bool on) {
    auto host = this->host();
    if (!host || isReadOnly_ || host->advancedOutputMode() == on)
        return;
    applying_ = true;
    host->setAdvancedOutputMode(on);
    applying_ = false;
    refresh();
}

// ---- Selection -------------------------------------------------------------------------------------

void AdvancedOutputModel::selectScreen(const ScreenDraftPtr &screen) {
    // The current slice is kept if it belongs to the new screen; otherwise the first slice of that
    // screen is chosen, or none.
    if (screen == selectedScreen_)
        return;
    Batch batch(*this);
    setSelectedScreen(screen);
    if (!screen || !selectedSlice_ || screen->indexOf(selectedSlice_.get()) < 0)
        setSelectedSlice(screen && !screen->slices().empty() ? screen->slices().front() : nullptr);
    refresh();
}

// The slice is not checked against the selected screen. refresh then reports index -1 for a
// foreign slice.
void AdvancedOutputModel::selectSlice(const SliceDraftPtr &slice) {
    if (slice == selectedSlice_)
        return;
    Batch batch(*this);
    setSelectedSlice(slice);
    refresh();
}

// Unlike selectScreen, a slice that is not in the given screen becomes no selection, not the first
// slice.
void AdvancedOutputModel::selectRow(const ScreenDraftPtr &screen, const SliceDraftPtr &slice) {
    if (screen == selectedScreen_ && slice == selectedSlice_)
        return;
    Batch batch(*this);
    setSelectedScreen(screen);
    setSelectedSlice(screen && slice && screen->indexOf(slice.get()) >= 0 ? slice : nullptr);
    refresh();
}

// ---- Screens and monitors --------------------------------------------------------------------------

bool AdvancedOutputModel::canAddScreen() const {
    auto host = this->host();
    return !isReadOnly_ && host && host->canAddScreen();
}

// Ids are recorded before the host adds the screen so the new one can be found afterwards. Every
// host model without a draft is appended to both screens_ and base_. Keeping base_ in step means
// sameModels does not later report the addition as an outside change.
void AdvancedOutputModel::addScreen() {
    auto host = this->host();
    if (!host || !canAddScreen())
        return;
    Batch batch(*this);
    std::set<OutputScreenId> before;
    for (const auto &screen : screens_)
        before.insert(screen->id());
    applying_ = true;
    std::optional<std::string> error = host->addScreen();
    applying_ = false;
    if (error) {
        setStatus(*error);
        return;
    }
    for (const auto &model : host->screenModels()) {
        if (screenWithId(model.id))
            continue;
        screens_.push_back(std::make_shared<ScreenDraft>(model));
        base_.push_back(model);
    }
    notify();
    for (const auto &screen : screens_)
        if (!before.contains(screen->id())) {
            selectScreen(screen);
            break;
        }
    setStatus("Tela nova: escolha o monitor dela abaixo (ou NDI) e desenhe as fatias.");
    refresh();
}

bool AdvancedOutputModel::canRemoveScreen() const {
    auto host = this->host();
    return !isReadOnly_ && selectedScreen_ && host && host->canRemoveScreen(selectedScreen_->id());
}

// The title is read before removal because the status line still needs it afterwards. The disposed
// check follows the question, for the same reason as in apply.
void AdvancedOutputModel::removeScreen() {
    auto host = this->host();
    if (!host || !canRemoveScreen() || !selectedScreen_)
        return;
    ScreenDraftPtr screen = selectedScreen_;
    const std::string title = screen->title();
    if (!ask("Remover tela", "Remover a " + title + "? A saída e as fatias dela saem do projeto."))
        return;
    if (disposed_)
        return;
    Batch batch(*this);
    applying_ = true;
    std::optional<std::string> error = host->removeScreen(screen->id());
    applying_ = false;
    if (error) {
        setStatus(*error);
        return;
    }
    if (screen->testCardOn()) {
        host->testCards().erase(screen->id());
        host->pushCards();
    }
    auto found = std::find(screens_.begin(), screens_.end(), screen);
    // Selection moves to the screen now at the removed position, or to the last one. Removing
    // index 2 of 3 leaves 2 screens, so min(2, 1) selects index 1.
    std::size_t position = found == screens_.end() ? 0 : std::size_t(found - screens_.begin());
    if (found != screens_.end())
        screens_.erase(found);
    std::erase_if(base_, [&](const OutputScreenModel &model) { return model.id == screen->id(); });
    cardsStale_.erase(screen->id());
    cardJobs_.erase(screen->id());
    notify();
    if (!screens_.empty())
        selectScreen(screens_[std::min(position, screens_.size() - 1)]);
    // The host may have changed other screens' monitors, so monitor fields are re-read from the
    // host.
    takeMonitors();
    setStatus(title + " removida.");
}

std::optional<std::string> AdvancedOutputModel::selectedMonitorId() const {
    auto host = this->host();
    if (!host || !selectedScreen_)
        return std::nullopt;
    return host->monitorOf(selectedScreen_->id());
}

void AdvancedOutputModel::setMonitor(const std::string &monitorId) {
    // Monitors belong to this computer: a sync slave chooses its own too.
    auto host = this->host();
    if (!host || !selectedScreen_)
        return;
    // Setting the same monitor again does nothing. Otherwise the draft takes the host's updated
    // model through takeMonitors.
    if (host->monitorOf(selectedScreen_->id()) == monitorId)
        return;
    applying_ = true;
    host->setMonitor(selectedScreen_->id(), monitorId);
    applying_ = false;
    takeMonitors();
}

// Returns null when the selected screen uses NDI, has no monitor, or shares it with nobody.
// Otherwise the titles of the other non-NDI screens on the same monitor are joined with commas.
std::optional<std::string> AdvancedOutputModel::sharedMonitorText() const {
    auto host = this->host();
    if (!host || !selectedScreen_ || selectedScreen_->ndi())
        return std::nullopt;
    const std::optional<std::string> mine = host->monitorOf(selectedScreen_->id());
    if (!mine)
        return std::nullopt;
    std::string names;
    for (const auto &screen : screens_) {
        if (screen == selectedScreen_ || screen->ndi() || host->monitorOf(screen->id()) != mine)
            continue;
        names += (names.empty() ? "" : ", ") + screen->title();
    }
    if (names.empty())
        return std::nullopt;
    return "Mesmo monitor de " + names + ": escolha um monitor para cada saída que vai ficar ligada.";
}

bool AdvancedOutputModel::canUseMonitorSize() const {
    // Requires an editable, non-NDI screen whose monitor reports a positive width.
    return !isReadOnly_ && selectedScreen_ && !selectedScreen_->ndi() && selectedScreen_->model().monitorWidth > 0;
}

// ---- Warnings --------------------------------------------------------------------------------------

std::vector<std::string> AdvancedOutputModel::buildWarnings(const ScreenDraft *screen, const SliceDraft *slice,
                                                            std::int64_t canvasWidth, std::int64_t canvasHeight,
                                                            std::int64_t outputWidth, std::int64_t outputHeight) const {
    // Returns warnings in a fixed order: the screen's not-program text, the slice checks, then
    // monitor fit, scaling or NDI checks.
    std::vector<std::string> warnings;
    if (!screen)
        return warnings;
    if (auto text = screen->notProgramText())
        warnings.push_back(*text + " (só no Programa).");
    if (slice && screen->showsProgram()) {
        // Example: inX 1800 with inW 200 on a 1920-wide canvas gives 2000 > 1920, which warns.
        if (slice->inX() < 0 || slice->inY() < 0 || slice->inX() + slice->inW() > canvasWidth ||
            slice->inY() + slice->inH() > canvasHeight)
            warnings.push_back("A entrada passa do projeto: a parte de fora fica preta.");
        // The slice is planned alone and forced on, so a disabled slice still gets its geometry
        // warnings. A plan with no draw means the input lies wholly outside the canvas.
        OutputSlice alone = slice->toSlice();
        alone.enabled = true;
        std::vector<OutputSlice> list{alone};
        auto layout = ScreenLayout::from(list, outputWidth, outputHeight);
        const ScreenPlan plan = SliceMath::plan(layout.get(), canvasWidth, canvasHeight, outputWidth, outputHeight);
        if (plan.draws.size() == 1) {
            const SliceDraw &draw = plan.draws.front();
            if (draw.x0 < 0 || draw.y0 < 0 || draw.x1 > outputWidth || draw.y1 > outputHeight)
                warnings.push_back("A saída passa da tela: a parte de fora não aparece.");
            if (!draw.exact)
                warnings.push_back("Fatia fora de 1:1: a imagem é reescalada (não fica pixel a pixel).");
        } else if (plan.draws.empty()) {
            warnings.push_back("A entrada fica toda fora do projeto: a fatia não mostra nada.");
        }
        if (!slice->enabled())
            warnings.push_back("Fatia desligada: não é desenhada.");
    }
    const OutputScreenModel &model = screen->model();
    if (!screen->ndi()) {
        // The fit text appears only when a design size is set, the monitor size is known, and the
        // two differ.
        if (auto design = screen->designSize();
            design && model.monitorWidth >= 1 &&
            (design->first != model.monitorWidth || design->second != model.monitorHeight)) {
            if (auto layout = screen->layout(outputWidth, outputHeight)) {
                auto fit = OutputFit::describe(canvasWidth, canvasHeight, layout.get(), model.monitorWidth,
                                               model.monitorHeight, screen->monitorFitLabel());
                if (!fit.text.empty())
                    warnings.push_back(fit.text);
            }
        }
        if (model.monitorScaled)
            warnings.push_back("Monitor em modo escalado: a saída não fica pixel a pixel. Escolha a resolução padrão "
                               "em configurações do sistema › Monitores.");
    } else if (auto host = this->host()) {
        // NDI screens are judged by their output size for the canvas and by the host's output
        // frame rate.
        auto [width, height] = screen->outputSize(canvasWidth, canvasHeight);
        if (auto text = OutputScreenKeys::ndiWarning(width, height, host->outputFrameRate().fps()))
            warnings.push_back(*text);
    }
    return warnings;
}

} // namespace dorv
