// Test cards on the outputs and on the program, and output identification: which card each screen
// shows, the animated card that replaces the program picture, and the number cards that tell the
// operator which output feeds which screen.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/TestCard.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/cards/TestCardFrames.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"
#include "SarvondelStudio/render/LayerInput.h"
#include "SarvondelStudio/render/ProgramClock.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

#include <algorithm>

namespace dorv {

// ---- Cards -----------------------------------------------------------------------------------------

std::shared_ptr<ScreenTestCard> OutputsController::cardOf(const OutputScreenId &id) const {
    // An identification card takes precedence over the screen's test card while identification has
    // drawn any cards.
    if (identifyCards && !identifyCards->empty())
        if (auto found = identifyCards->find(id); found != identifyCards->end())
            return found->second;
    if (auto found = testCards.find(id); found != testCards.end())
        return found->second;
    return nullptr;
}

void OutputsController::pushCards() {
    auto card = cardOf(OutputScreenId{true, std::nullopt});
    // Each output is told only when its card changes, and an NDI sender gets the card as well as
    // the window.
    if (card != ledTestCard) {
        ledTestCard = card;
        if (ledNdiScreen)
            ledNdiScreen->setTestCard(ledTestCard);
        ledTestCardChanged.emit();
    }
    for (const auto &aux : auxOutputs()) {
        auto auxCard = cardOf(OutputScreenId{false, aux->id});
        if (auxCard == aux->testCard)
            continue;
        aux->testCard = auxCard;
        if (aux->ndiScreen())
            aux->ndiScreen()->setTestCard(auxCard);
        aux->testCardChanged.emit();
    }
    // On air when the program card is on, any screen card is set, or identification has drawn any
    // cards.
    const bool onAir = programTestCard() || !testCards.empty() || (identifyCards && !identifyCards->empty());
    if (onAir != testCardOnAir())
        testCardOnAir.set(onAir);
    testCardsChanged.emit();
}

void OutputsController::clearTestCards() {
    const bool wasIdentifying = identifying();
    // Identification always ends first; with nothing shown and nothing identifying, no signals
    // fire.
    endIdentify();
    const bool auxCard =
        std::any_of(auxOutputs().begin(), auxOutputs().end(), [](const auto &aux) { return aux->testCard != nullptr; });
    if (!wasIdentifying && testCards.empty() && !identifyCards && !ledTestCard && !auxCard)
        return;
    testCards.clear();
    identifyCards.reset();
    pushCards();
}

// ---- Program test card -----------------------------------------------------------------------------

void OutputsController::toggleProgramTestCard() {
    // Turning the card off is always allowed, even for a slave; only turning it on is refused.
    if (programTestCard()) {
        setProgramTestCard(false);
        return;
    }
    if (isSlaveLocked()) {
        setStatus("SLAVE: o cartão de teste acompanha o master (outro computador).");
        return;
    }
    // While recording or streaming is on air, the card goes on only after a yes; with no way to
    // ask, it stays off.
    if (host_.encodingOnAir() &&
        !(asker.askYesNo && asker.askYesNo("Cartão de teste no programa",
                                           "A gravação ou a transmissão está no ar e também vai mostrar o cartão de "
                                           "teste. Ligar mesmo assim?")))
        return;
    setProgramTestCard(true);
}

void OutputsController::setProgramTestCard(bool on) {
    if (on == programTestCard())
        return;
    programTestCard.set(on);
    // Off undoes the on-path in order: stop following the canvas, remove the cover from the
    // program, then dispose of the frames.
    if (!on) {
        if (programCardObserver_)
            CompositeCanvas::removeObserver(*programCardObserver_);
        programCardObserver_.reset();
        if (switcher())
            switcher()->programCompositor()->setCover(nullptr);
        if (programCard)
            programCard->dispose();
        programCard.reset();
        setStatus("Cartão de teste desligado: o programa voltou.");
    } else {
        // Canvas observers run on the thread that changed the canvas: the card is rebuilt on the main thread.
        auto self = weak();
        // The canvas observer only queues a rebuild on the application's thread. The weak
        // reference lets a queued call outlive the controller harmlessly.
        programCardObserver_ = CompositeCanvas::addObserver([self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self)
                        self->makeProgramCard();
                },
                Qt::QueuedConnection);
        });
        // The card is also built now, since the observer runs only on a later canvas change.
        makeProgramCard();
        setStatus("Cartão de teste no programa: " + canvasLabel() + ".");
    }
    pushCards();
}

void OutputsController::makeProgramCard() {
    if (!programTestCard() || !switcher())
        return;
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    const int width = int(canvas.width);
    const int height = int(canvas.height);
    // A card already at the canvas size is kept, so canvas notifications that leave the size
    // unchanged cost nothing.
    if (programCard && programCard->width() == width && programCard->height() == height)
        return;
    std::shared_ptr<TestCardFrames> card = cards::TestCardFrames::make(width, height);
    LayerData layer;
    layer.name = std::string(TestCard::defaultName);
    layer.kind = LayerSourceKind::pattern;
    layer.source = std::string(TestCard::source);
    layer.width = width;
    layer.height = height;
    // The new card replaces the member and the new cover is installed before the old card is
    // disposed, so the cover never reads disposed frames.
    std::shared_ptr<TestCardFrames> previous = std::exchange(programCard, card);
    // Runs on the program compositor's thread: reads only the captured card and the program clock.
    switcher()->programCompositor()->setCover([card, layer]() -> std::optional<LayerInput> {
        ProgramClock::Frame frame = ProgramClock::frame().wrapped();
        card->advance(frame.tick, frame.fps);
        LayerInput input;
        input.layer = layer;
        input.frame = card->slot();
        input.autoFit = false;
        input.gain = 1.0;
        input.blend = BlendMode::alpha;
        return input;
    });
    if (previous)
        previous->dispose();
}

// ---- Identification --------------------------------------------------------------------------------

std::pair<int, int> OutputsController::identifyCardSize(int width, int height) {
    // An unknown size draws a 1920 × 1080 card, and a size that fits inside 1920 × 1080 is used as
    // it is; anything larger is fitted into 1920 × 1080.
    if (width < 1 || height < 1)
        return {1920, 1080};
    if (width <= 1920 && height <= 1080)
        return {width, height};
    auto fitted = CompositeCanvas::fitInto(1920, 1080, width, height);
    return {int(fitted.first), int(fitted.second)};
}

std::vector<OutputsController::IdentifyScreen> OutputsController::identifyScreens() const {
    std::vector<IdentifyScreen> screens;
    // Only outputs that are on get a number card.
    if (isOutputActive()) {
        IdentifyScreen led;
        led.id = OutputScreenId{true, std::nullopt};
        led.number = 1;
        const auto &monitor = selectedMonitor();
        if (ledNdi()) {
            // The NDI picture of the LED output is the program canvas.
            const CompositeCanvas::Size canvas = CompositeCanvas::current();
            led.width = int(canvas.width);
            led.height = int(canvas.height);
            led.label = "Saída (LED) · NDI '" + ledNdiName() + "'";
        } else if (!monitor) {
            led.label = "Saída (LED) · sem monitor";
        } else {
            led.width = monitor->width;
            led.height = monitor->height;
            led.label = "Saída (LED) · Monitor " + std::to_string(monitor->index + 1);
        }
        screens.push_back(std::move(led));
    }
    for (const auto &aux : auxOutputs()) {
        if (!aux->isActive())
            continue;
        IdentifyScreen screen;
        screen.id = OutputScreenId{false, aux->id};
        screen.number = int(aux->number());
        screen.label = aux->title() + " · ";
        const auto &monitor = aux->selectedMonitor();
        // An NDI output's card uses the sender size; a window output uses its monitor's size;
        // without a monitor only the label says so and the size is left as it was.
        if (aux->screen.isNdi()) {
            const auto size = aux->ndiSize();
            screen.width = int(size.width);
            screen.height = int(size.height);
            screen.label += "NDI '" + aux->screen.ndiNameOrDefault(aux->number()) + "'";
        } else if (!monitor) {
            screen.label += "sem monitor";
        } else {
            screen.width = monitor->width;
            screen.height = monitor->height;
            screen.label += "Monitor " + std::to_string(monitor->index + 1);
        }
        screens.push_back(std::move(screen));
    }
    return screens;
}

void OutputsController::endIdentify() {
    // Destroying the timer stops the refresh, and clearing the drawn key makes the next refresh
    // draw again.
    identifyTimer.reset();
    identifyDrawnKey_.clear();
    if (identifying())
        identifying.set(false);
}

void OutputsController::setIdentify(bool on) {
    if (on == identifying())
        return;
    // Turning off also drops the drawn cards, which endIdentify alone keeps.
    if (!on) {
        endIdentify();
        identifyCards.reset();
        pushCards();
        setStatus("Identificar saídas desligado.");
        return;
    }
    identifying.set(true);
    // The cards are drawn before the timer starts, so the status below can count them.
    refreshIdentify(true);
    identifyTimer = std::make_unique<QTimer>();
    // Every 500 ms the outputs are checked again, so an output turned on later gets its number
    // without restarting identification.
    identifyTimer->setInterval(500);
    auto self = weak();
    QObject::connect(identifyTimer.get(), &QTimer::timeout, context_.get(), [self] {
        if (self)
            self->refreshIdentify(false);
    });
    identifyTimer->start();
    const std::size_t drawn = identifyCards ? identifyCards->size() : 0;
    setStatus(drawn > 0
                  ? "Identificando " + std::to_string(drawn) + " saída(s) até clicar de novo em Identificar saídas."
                  : "Identificar saídas: nenhuma saída está ligada (o número aparece quando uma ligar).");
}

void OutputsController::refreshIdentify(bool force) {
    if (!identifying())
        return;
    const auto screens = identifyScreens();
    std::string key;
    // The key joins each screen's id, size, label and number, for example "true|-|1920x1080|Saída
    // (LED) · Monitor 1|1". Cards are redrawn only when it changes, unless forced.
    for (const auto &screen : screens) {
        if (!key.empty())
            key += ";";
        key += std::string(screen.id.isLed ? "true" : "false") + "|" +
               (screen.id.auxId ? screen.id.auxId->toString() : std::string("-")) + "|" + std::to_string(screen.width) +
               "x" + std::to_string(screen.height) + "|" + screen.label + "|" + std::to_string(screen.number);
    }
    if (!force && key == identifyDrawnKey_)
        return;
    identifyDrawnKey_ = key;
    std::map<OutputScreenId, std::shared_ptr<ScreenTestCard>> drawn;
    for (const auto &screen : screens) {
        auto [width, height] = identifyCardSize(screen.width, screen.height);
        TestCardSpec spec;
        spec.width = width;
        spec.height = height;
        spec.label = screen.label;
        spec.number = screen.number;
        // A screen whose card fails to render is left out of the map.
        if (auto card = ScreenTestCard::render(spec))
            drawn[screen.id] = std::const_pointer_cast<ScreenTestCard>(card);
    }
    identifyCards = std::move(drawn);
    pushCards();
}

void OutputsController::identify() {
    for (const auto &monitor : monitors())
        identifyRequested.emit(monitor);
}

} // namespace dorv
