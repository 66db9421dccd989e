// Test cards on the output screens and output identification, as the advanced output editor drives
// them: a screen's card is drawn from its current draft, again 0.3 s after the last edit, and taken off
// when the editor closes. A card of up to 2^25 pixels takes longer to draw than the window may stand
// still, so the drawing runs on a worker thread and the finished card comes back to the main thread.
#include "DorvCore/model/SliceMath.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <QThreadPool>
#include <QTimer>

namespace dorv {

// Nothing happens for a null screen or when the switch is already in the requested state. While
// read-only, the switch is stored as off whatever was asked, so showCard then takes its removal
// path.
void AdvancedOutputModel::setTestCard(const ScreenDraftPtr &screen, bool on) {
    if (!screen || screen->testCardOn() == on)
        return;
    screen->setTestCardOn(on && !isReadOnly_);
    showCard(screen);
}

// Only screens whose card is on are recorded. The single-shot 300 ms timer is built once and
// restarted on every call, so a run of edits leads to one redraw, 300 ms after the last edit.
void AdvancedOutputModel::markCardsStale(const std::vector<ScreenDraftPtr> &screens) {
    bool any = false;
    for (const auto &screen : screens)
        if (screen->testCardOn()) {
            cardsStale_.insert(screen->id());
            any = true;
        }
    if (!any)
        return;
    if (!cardTimer_) {
        cardTimer_ = std::make_unique<QTimer>();
        cardTimer_->setSingleShot(true);
        cardTimer_->setInterval(300);
        // The timer holds the model only weakly, so a timeout that comes after the model is gone
        // does nothing.
        std::weak_ptr<AdvancedOutputModel> weak = weak_from_this();
        QObject::connect(cardTimer_.get(), &QTimer::timeout, [weak] {
            if (auto self = weak.lock())
                self->renderStaleCards();
        });
    }
    cardTimer_->start();
}

void AdvancedOutputModel::renderStaleCards() {
    if (cardTimer_)
        cardTimer_->stop();
    // The set is emptied before drawing begins, so showCard's erase and any marks made meanwhile
    // land in a fresh set. Ids whose screen no longer exists are dropped.
    const std::set<OutputScreenId> stale = std::exchange(cardsStale_, {});
    for (const auto &id : stale)
        if (auto screen = screenWithId(id))
            showCard(screen);
}

// Any direct draw clears the screen's stale mark, so a pending timer does not draw it again.
void AdvancedOutputModel::showCard(const ScreenDraftPtr &screen) {
    cardsStale_.erase(screen->id());
    auto host = this->host();
    if (!host)
        return;
    if (screen->testCardOn() && !isReadOnly_ && !disposed_) {
        const OutputScreenId id = screen->id();
        // Every drawing gets a job number higher than all earlier ones and is recorded per screen.
        // cardDrawn accepts only the number recorded last.
        const std::uint64_t job = ++nextCardJob_;
        cardJobs_[id] = job;
        std::weak_ptr<AdvancedOutputModel> weak = weak_from_this();
        // The spec is built here on the calling thread and captured by value, so the worker thread
        // never reads the drafts. The finished card is posted back to the model only while it is
        // still alive.
        QThreadPool::globalInstance()->start([spec = cardSpec(*screen), weak, id, job] {
            std::shared_ptr<const ScreenTestCard> card = ScreenTestCard::render(spec);
            postWhileAlive(
                weak, [id, job, card = std::move(card)](AdvancedOutputModel &self) { self.cardDrawn(id, job, card); });
        });
        return;
    }
    // Forgetting the job makes cardDrawn drop any drawing for this screen that is still running,
    // so a late result cannot bring back a removed card.
    cardJobs_.erase(screen->id());
    removeCard(screen->id());
}

void AdvancedOutputModel::cardDrawn(const OutputScreenId &id, std::uint64_t job,
                                    std::shared_ptr<const ScreenTestCard> card) {
    // Results that arrive out of order are discarded. For example, with jobs 4 and 5 started for
    // one screen, job 4 finishing after 5 was recorded is ignored.
    auto pending = cardJobs_.find(id);
    if (pending == cardJobs_.end() || pending->second != job)
        return; // a later drawing, or the card was switched off meanwhile
    cardJobs_.erase(pending);
    auto host = this->host();
    ScreenDraftPtr screen = screenWithId(id);
    // The state is checked again because the editor may have closed, gone read-only or switched
    // the card off while the worker was drawing.
    if (!host || disposed_ || !screen || !screen->testCardOn() || isReadOnly_)
        return;
    if (card) {
        // On a sync slave the card is not stored, but pushCards still runs.
        if (!host->isSlave())
            host->testCards()[id] = std::const_pointer_cast<ScreenTestCard>(card);
        host->pushCards();
        return;
    }
    // A null card means drawing failed. The switch goes off and any earlier card is removed.
    setStatus("Não foi possível desenhar o cartão de teste.");
    screen->setTestCardOn(false);
    removeCard(id);
}

void AdvancedOutputModel::removeCard(const OutputScreenId &id) {
    auto host = this->host();
    if (!host)
        return;
    host->testCards().erase(id);
    host->pushCards();
}

// The card size follows the screen's output size. On Program screens, each enabled slice is
// planned on its own against the design size and keeps only its first draw, next to a name label.
// Disabled slices do not count toward maxSlicesPerScreen. The scale fields come from the last
// slice planned.
TestCardSpec AdvancedOutputModel::cardSpec(const ScreenDraft &screen) const {
    const auto [bw, bh] = screen.outputSize(canvasWidth_, canvasHeight_);
    const ScreenTestCard::Size card = ScreenTestCard::cardSize(bw, bh);
    TestCardSpec spec;
    spec.width = card.width;
    spec.height = card.height;
    if (screen.showsProgram()) {
        std::int64_t dw = bw, dh = bh;
        if (auto design = screen.designSize())
            std::tie(dw, dh) = *design;
        ScreenPlan kept;
        kept.width = card.width;
        kept.height = card.height;
        std::int64_t taken = 0;
        for (const auto &slice : screen.slices()) {
            if (!slice->enabled())
                continue;
            if (taken++ >= maxSlicesPerScreen)
                break;
            const OutputSlice alone = slice->toSlice();
            auto layout = ScreenLayout::from(std::vector<OutputSlice>{alone}, dw, dh);
            const ScreenPlan plan = SliceMath::plan(layout.get(), canvasWidth_, canvasHeight_, card.width, card.height);
            kept.scale = plan.scale;
            kept.scaled = plan.scaled;
            if (plan.draws.empty())
                continue;
            kept.draws.push_back(plan.draws.front());
            // The label position uses the slice's explicit output rect, or the fitted one when
            // none is set.
            const PixelRect out = slice->outRect() ? *slice->outRect() : fittedOut(*slice, dw, dh);
            spec.sliceNames.push_back(ScreenTestCard::sliceName(alone, slice->number(), out.x, out.y));
        }
        if (!kept.draws.empty())
            spec.plan = std::move(kept);
    }
    std::string where;
    // With NDI on, the trimmed NDI name is used, or the default name when it is blank; the LED
    // screen passes no number for that default. Otherwise the monitor label is used, or "sem
    // monitor".
    if (screen.ndi()) {
        std::string name = screen.ndiName() ? std::string(TextTrim::whitespace(*screen.ndiName())) : std::string();
        if (name.empty())
            name = OutputScreenKeys::defaultNdiName(screen.id().isLed ? std::nullopt
                                                                      : std::optional<std::int64_t>(screen.number()));
        where = "NDI '" + name + "'";
    } else {
        where = screen.model().monitorLabel.value_or("sem monitor");
    }
    // For example: "title · 1920 × 1080 · NDI 'name'".
    spec.label = screen.title() + " · " + std::to_string(bw) + " × " + std::to_string(bh) + " · " + where;
    return spec;
}

void AdvancedOutputModel::identify() {
    auto host = this->host();
    if (!host)
        return;
    // Identification acts as a toggle. Turning it off needs no question.
    if (host->identifying()) {
        host->setIdentify(false);
        return;
    }
    // The host is fetched again after the question, since it may be gone once the modal answer
    // returns.
    if (ask("Identificar saídas", "Aparece nas saídas ligadas, inclusive no LED, até você clicar de novo em "
                                  "Identificar saídas. Mostrar o número de cada saída?"))
        if (auto still = this->host())
            still->setIdentify(true);
}

// A second call does nothing. Clearing cardJobs_ makes drawings still in flight get dropped on
// arrival. Each screen with its card on has its entry removed and the cards are pushed, then
// identification is ended.
void AdvancedOutputModel::dispose() {
    if (disposed_)
        return;
    disposed_ = true;
    if (cardTimer_)
        cardTimer_->stop();
    cardTimer_.reset();
    cardJobs_.clear();
    for (auto &token : tokens_)
        token.cancel();
    tokens_.clear();
    if (canvasObserver_)
        CompositeCanvas::removeObserver(*canvasObserver_);
    canvasObserver_.reset();
    auto host = this->host();
    if (!host)
        return;
    for (const auto &screen : screens_)
        if (screen->testCardOn()) {
            host->testCards().erase(screen->id());
            host->pushCards();
        }
    if (host->identifying())
        host->setIdentify(false);
}

} // namespace dorv
