/*
 * Provides test doubles for the advanced output editor. makeSlice, ledModel and auxModel build the
 * slices and screen models the tests start from. FakeOutputHost keeps screens as plain models,
 * answers from fields the test sets, and records calls in applied, pushes and setMonitorCalls.
 * Each host change the editor could watch (apply, monitor choice, add, remove, mode) emits the
 * outputs signal afterwards, and card changes emit the cards signal, so a model listening to them
 * rereads the host. ScriptedAsker answers questions from a queue, and drainMain waits for the
 * global thread pool to go idle and then for a marker posted to the main queue.
 */
#pragma once
// A host for the advanced output model that records what the editor asks of it: screens kept as models,
// apply answers chosen by the test, the calls counted.
#include "../app/WaitFor.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputHost.h"
#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/foundation/MainThread.h"

#include <QThreadPool>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace dorv::test {

// The input rectangle is always set. The output fields are written only when out is given;
// otherwise they keep OutputSlice's own defaults.
inline OutputSlice makeSlice(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                             std::optional<PixelRect> out = std::nullopt) {
    OutputSlice slice;
    slice.inX = x;
    slice.inY = y;
    slice.inW = w;
    slice.inH = h;
    if (out) {
        slice.outX = out->x;
        slice.outY = out->y;
        slice.outW = out->w;
        slice.outH = out->h;
    }
    return slice;
}

// The LED: its id has isLed true and no aux id, and its number is 1. Slices replace the keys only
// when the list is non-empty. The monitor label is set only for a positive width, so passing 0 as
// the width gives a LED with no monitor.
inline OutputScreenModel ledModel(std::vector<OutputSlice> slices = {}, std::int64_t monitorW = 1920,
                                  std::int64_t monitorH = 1080) {
    OutputScreenModel model;
    model.id = OutputScreenId{true, std::nullopt};
    model.number = 1;
    model.title = "Saída (LED)";
    if (!slices.empty())
        model.keys.slices = std::move(slices);
    model.program = true;
    model.monitorWidth = monitorW;
    model.monitorHeight = monitorH;
    if (monitorW > 0)
        model.monitorLabel = "Monitor 2";
    return model;
}

// Number 2 always gets an empty aux id, which canRemoveScreen refuses, so Saída 2 cannot be
// removed. Other numbers keep the given id, and the default argument makes a fresh random one on
// each call. A screen that does not show the program gets the mode label "Multiview".
inline OutputScreenModel auxModel(std::int64_t number, bool program = true, std::optional<Uuid> id = Uuid::random()) {
    OutputScreenModel model;
    model.id = OutputScreenId{false, number == 2 ? std::nullopt : id};
    model.number = number;
    model.title = "Saída " + std::to_string(number);
    model.program = program;
    if (!program)
        model.modeLabel = "Multiview";
    return model;
}

class FakeOutputHost : public AdvancedOutputHost {
public:
    // The screens the host reports, returned by value from screenModels, so the editor works on
    // copies.
    std::vector<OutputScreenModel> models;
    std::map<OutputScreenId, std::string> monitors; // monitor id per screen
    std::vector<OutputMonitorChoice> choices{{"m1", "Monitor 1"}, {"m2", "Monitor 2"}};
    TestCardMap cards;
    bool slave = false;
    bool identifyingNow = false;
    bool mode = false;
    std::string status;
    FrameRateChoice rate{30, false};
    // When set, applyScreens returns this text and neither records nor changes anything.
    std::optional<std::string> applyRefusal;
    // One entry per successful applyScreens, in call order, holding the screens exactly as they
    // were passed.
    std::vector<std::vector<OutputScreenModel>> applied;
    int pushes = 0;
    int setMonitorCalls = 0;
    Signal<> outputs, slaveSignal, cardsSignal;

    Signal<> &outputsChanged() override { return outputs; }
    Signal<> &slaveChanged() override { return slaveSignal; }
    Signal<> &testCardsChanged() override { return cardsSignal; }
    bool isSlave() const override { return slave; }
    // An identification in progress also counts as a card on air, as does any entry in the card
    // map.
    bool testCardOnAir() const override { return !cards.empty() || identifyingNow; }
    bool identifying() const override { return identifyingNow; }
    TestCardMap &testCards() override { return cards; }
    std::string statusText() const override { return status; }
    void setStatusText(const std::string &text) override { status = text; }
    FrameRateChoice outputFrameRate() const override { return rate; }
    std::shared_ptr<FramePresenter> programFrames() const override { return nullptr; }
    std::vector<OutputScreenModel> screenModels() const override { return models; }
    // Only the cloned keys and the program flag are copied into the stored model with the same id.
    // A passed screen with no matching model is still recorded in applied but changes no model.
    std::optional<std::string> applyScreens(const std::vector<OutputScreenModel> &screens) override {
        if (applyRefusal)
            return applyRefusal;
        applied.push_back(screens);
        for (const auto &screen : screens)
            for (auto &model : models)
                if (model.id == screen.id) {
                    model.keys = screen.keys.clone();
                    model.program = screen.program;
                }
        outputs.emit();
        return std::nullopt;
    }
    void pushCards() override {
        ++pushes;
        cardsSignal.emit();
    }
    // A call that leaves the state as it was does nothing, not even a push. Switching off also
    // sets the status text.
    void setIdentify(bool on) override {
        if (on == identifyingNow)
            return;
        identifyingNow = on;
        if (!on)
            status = "Identificar saídas desligado.";
        pushCards();
    }
    std::vector<OutputMonitorChoice> monitorChoices() const override { return choices; }
    std::optional<std::string> monitorOf(const OutputScreenId &id) const override {
        auto found = monitors.find(id);
        return found == monitors.end() ? std::nullopt : std::optional(found->second);
    }
    void setMonitor(const OutputScreenId &id, const std::string &monitor) override {
        ++setMonitorCalls;
        monitors[id] = monitor;
        for (auto &model : models)
            if (model.id == id) {
                // Any monitor id other than "m1" gets the 1920 × 1080 size and the "Monitor 2"
                // label, including ids not in choices.
                model.monitorWidth = monitor == "m1" ? 1280 : 1920;
                model.monitorHeight = monitor == "m1" ? 720 : 1080;
                model.monitorLabel = monitor == "m1" ? "Monitor 1" : "Monitor 2";
            }
        outputs.emit();
    }
    // Screens can be added until there are five.
    bool canAddScreen() const override { return models.size() < 5; }
    std::optional<std::string> addScreen() override {
        if (!canAddScreen())
            return "Até a Saída 5: não há mais saídas para criar.";
        // The new screen is numbered one past the current count. With a count other than 1 it gets
        // auxModel's fresh random aux id, so it can be removed later.
        models.push_back(auxModel(std::int64_t(models.size()) + 1));
        outputs.emit();
        return std::nullopt;
    }
    bool advancedOutputMode() const override { return mode; }
    void setAdvancedOutputMode(bool on) override {
        mode = on;
        outputs.emit();
    }
    // Only screens that are not the LED and have an aux id can go, which keeps the LED and the
    // screen made by auxModel(2).
    bool canRemoveScreen(const OutputScreenId &id) const override { return !id.isLed && id.auxId.has_value(); }
    std::optional<std::string> removeScreen(const OutputScreenId &id) override {
        if (!canRemoveScreen(id))
            return "A Saída (LED) e a Saída 2 ficam sempre: só saem as saídas criadas a mais.";
        std::erase_if(models, [&](const OutputScreenModel &model) { return model.id == id; });
        outputs.emit();
        return std::nullopt;
    }
};

// Answers the model's questions from a queue (no answer left: "Não") and keeps what was asked.
struct ScriptedAsker {
    // Shared pointers let the asker returned below and this struct see the same queue and log. The
    // lambda holds its own copies, so it keeps both alive even if the struct is gone.
    std::shared_ptr<std::deque<bool>> answers = std::make_shared<std::deque<bool>>();
    std::shared_ptr<std::vector<AdvancedOutputQuestion>> asked =
        std::make_shared<std::vector<AdvancedOutputQuestion>>();
    AdvancedOutputAsker asker() const {
        return AdvancedOutputAsker([answers = answers, asked = asked](const AdvancedOutputQuestion &question) {
            // Each question is logged before it is answered. Once the queue is empty, every answer
            // is false ("Não").
            asked->push_back(question);
            if (answers->empty())
                return false;
            bool answer = answers->front();
            answers->pop_front();
            return answer;
        });
    }
};

// Runs the main queue until everything posted to it so far (card drawings that finished included) has
// been delivered.
inline bool drainMain() {
    // Waits up to 30 s for pool threads to finish, so that any work still running has posted its
    // result before the marker below. If the wait times out, drainMain returns false.
    if (!waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000))
        return false;
    auto done = std::make_shared<bool>(false);
    // The marker is posted only after the pool is idle, and waitFor returns true once the marker
    // has run on the main thread.
    postToMain([done] { *done = true; });
    return waitFor([done] { return *done; });
}

} // namespace dorv::test
