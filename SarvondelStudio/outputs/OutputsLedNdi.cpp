// The LED output sent to the network as an NDI source instead of a window: the switch, the source name,
// the life of the sender and the status refresh while a sender runs.
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/util/TextTrim.h"
#include "SarvondelStudio/cards/ScreenTestCard.h"
#include "SarvondelStudio/outputs/NdiOutputScreen.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QTimer>

#include <exception>
#include <utility>

namespace dorv {

namespace {

// Blanks and line breaks off both ends.
// At most `count` characters of UTF-8 text, never cutting one in two.
std::string firstCharacters(const std::string &text, std::size_t count) {
    // Each step takes one lead byte and then skips the UTF-8 continuation bytes (10xxxxxx). For
    // example, "ação" with count 2 stops at byte 3 and gives "aç", never half of "ç". A count
    // larger than the text returns all of it.
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

} // namespace

std::string OutputsController::ledNdiNameText() const {
    // An empty string when no name is set.
    return project()->settings->output->ndiName.value_or("");
}

std::pair<int, int> OutputsController::ledNdiSize() const {
    const auto &output = *project()->settings->output;
    const CompositeCanvas::Size canvas = CompositeCanvas::current();
    // The sender size comes from the output's screen settings and the current program canvas.
    auto size = OutputScreenKeys::ndiSize(output.screenWidth, output.screenHeight, canvas.width, canvas.height, true);
    return {int(size.width), int(size.height)};
}

void OutputsController::setLedNdi(bool on) {
    // Setting the current mode again does nothing, not even a status message.
    if (on == ledNdi())
        return;
    // A refusal leaves the setting as it was but still bumps the revision, so whatever reads
    // ledNdi sees a new revision even though the answer did not change.
    auto refuse = [this](const std::string &text) {
        setStatus(text);
        ledScreenRevision.set(ledScreenRevision() + 1);
    };
    if (isSlaveLocked()) {
        refuse("SLAVE: as saídas acompanham o master (outro computador).");
        return;
    }
    // The runtime is checked only when the output is on, because only then would the change start
    // a sender now; an output that is off can switch to NDI without a runtime.
    if (on && isOutputActive())
        if (auto problem = ndiSendProblem()) {
            refuse("Saída do LED por NDI: " + *problem);
            return;
        }
    // Off is stored as an absent setting rather than false.
    project()->settings->output->ndi = on ? std::optional<bool>(true) : std::nullopt;
    // The order matters: the error is cleared and the revision bumped before the window rule and
    // the sender are settled, and the sender exists before the status line reads it.
    ledNdiError.reset();
    ledScreenRevision.set(ledScreenRevision() + 1);
    applyLedWindowRule();
    updateLedNdi();
    updateOutputStatus();
    outputScreensChanged();
    markDirty();
    setStatus(on ? "Saída do LED por NDI ('" + ledNdiName() + "')." : "Saída do LED no monitor.");
}

void OutputsController::setLedNdiName(const std::string &name) {
    // Blanks and line breaks are trimmed, the name is capped at 60 characters, and an empty result
    // clears the name so the default is used.
    std::string clean = std::string(TextTrim::ascii(name, TextTrim::asciiBlanksAndBreaks));
    std::optional<std::string> next =
        clean.empty() ? std::nullopt : std::optional<std::string>(firstCharacters(clean, 60));
    // A slave lock ignores the change silently, unlike setLedNdi, which reports it.
    if (next == project()->settings->output->ndiName || isSlaveLocked())
        return;
    project()->settings->output->ndiName = next;
    ledScreenRevision.set(ledScreenRevision() + 1);
    applyLedWindowRule();
    // A new name makes updateLedNdi dispose of the running sender and create one under the new
    // name.
    updateLedNdi();
    updateOutputStatus();
    refreshCanvasState();
    markDirty();
    outputsChanged.emit();
}

void OutputsController::updateLedNdi() {
    // A stored error keeps the sender from running until something resets ledNdiError, for example
    // turning the output on again.
    const bool run = isOutputActive() && ledNdi() && !ledNdiError;
    if (!run) {
        // The sender is taken out of the member before it is disposed, and listeners are told only
        // when one actually existed.
        if (auto screen = std::exchange(ledNdiScreen, nullptr)) {
            screen->dispose();
            outputScreensChanged();
        }
        return;
    }
    const std::string name = ledNdiName();
    const auto [width, height] = ledNdiSize();
    // A sender cannot be renamed in place: a different name means disposing of it and creating
    // another. The same name only resizes it.
    if (ledNdiScreen && ledNdiScreen->name() != name) {
        ledNdiScreen->dispose();
        ledNdiScreen.reset();
    }
    if (ledNdiScreen) {
        ledNdiScreen->resize(width, height);
    } else {
        // The sender gets its own copy of the slice layout, so later edits to ledLayout do not
        // reach it until setLayout is called again.
        std::shared_ptr<const ScreenLayout> layout =
            ledLayout ? std::make_shared<const ScreenLayout>(*ledLayout) : nullptr;
        try {
            ledNdiScreen = NdiOutputScreen::make(name, switcher()->programCompositor(), true, width, height, layout);
        } catch (const std::exception &error) {
            const std::string text = error.what();
            ledNdiError = text;
            updateOutputStatus();
            // The output is turned off later, on the event loop, because this method can run
            // inside the isOutputActive observer. The deferred call checks again that the output
            // is still on and still NDI. A slave-locked output is left on.
            if (!isSlaveLocked()) {
                auto self = weak();
                QTimer::singleShot(0, context_.get(), [self, text] {
                    if (!self || !self->isOutputActive() || !self->ledNdi())
                        return;
                    self->isOutputActive.set(false);
                    self->setStatus("Saída do LED por NDI: " + text);
                });
            }
            outputScreensChanged();
            return;
        }
        outputScreensChanged();
    }
    // The layout and test card are set on every pass, for a new sender and for one that was only
    // resized.
    ledNdiScreen->setLayout(ledLayout ? std::make_shared<const ScreenLayout>(*ledLayout) : nullptr);
    ledNdiScreen->setTestCard(ledTestCard);
}

} // namespace dorv
