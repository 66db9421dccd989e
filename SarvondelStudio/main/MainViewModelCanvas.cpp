// The project canvas: the sizes offered, the checks and the question before a change, and rebuilding
// the running inputs for a new size.
#include "SarvondelStudio/main/MainViewModel.h"
#include "SarvondelStudio/outputs/AuxOutputViewModel.h"

#include <QOpenGLFunctions_3_3_Core>

#include "DorvCore/model/CanvasRescale.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/util/MathField.h"
#include "SarvondelStudio/foundation/widgets/Alerts.h"
#include "SarvondelStudio/foundation/widgets/ConfirmStopWindow.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <cstdio>

namespace dorv {

namespace {

// Above this on either side, canvasRefusal probes the GPU before accepting a new size, and
// requestCanvas adds a note to its question.
constexpr std::int64_t largeSide = 8192;

// Every size that is compared or applied passes through here. That way it matches canvasWidth and
// canvasHeight, which are read back as ints.
std::pair<int, int> normalized(int width, int height) {
    auto [w, h] = CompositeCanvas::normalize(width, height);
    return {int(w), int(h)};
}

// E.g. 1920, 1080 gives "1920 × 1080".
std::string sizeText(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// Whether the GPU makes a BGRA texture of this size, tried on a context of this thread's own.
bool gpuMakesTexture(int width, int height) {
    // Declared before the context, so it is destroyed after it.
    GpuCurrentScope restore;
    GpuThreadContext context;
    // No usable context on this thread counts as the texture not being made.
    if (!context.valid() || !context.makeCurrent())
        return false;
    auto *gl = context.gl();
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // The driver's limit is checked before any allocation: with a limit of 16384, 12000 × 6000
    // goes on to the trial texture; with 8192, 9000 × 4000 is refused here.
    if (width > maxSide || height > maxSide)
        return false;
    // Drains errors left from earlier calls, so the check after glTexImage2D sees only this
    // allocation's error.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Null data allocates the storage without uploading anything.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    bool made = gl->glGetError() == GL_NO_ERROR;
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDeleteTextures(1, &texture);
    // Waits for the driver to finish the allocation and deletion before the context goes away.
    gl->glFinish();
    return made;
}

// The window an alert about the canvas is shown on, or null when the application shows none.
QWidget *alertHost() {
    // Prefers the active window, else the first visible top-level window of plain Window type.
    // With none, requestCanvas still sets the status text but shows no alert.
    if (auto *active = QApplication::activeWindow())
        return active;
    for (auto *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Window)
            return widget;
    return nullptr;
}

} // namespace

// Uses the same form as canvasChoiceId, e.g. "1920x1080" or "custom", so the current size selects
// its entry.
std::string MainViewModel::CanvasChoice::id() const {
    return isCustom ? std::string("custom") : std::to_string(width) + "x" + std::to_string(height);
}

std::vector<MainViewModel::CanvasChoice> MainViewModel::canvasChoices() const {
    // The fixed sizes come first. The LED monitor's size and then the project's own size are added
    // only when no entry already has exactly that width and height. "Personalizada…" is always
    // last. A 1920 × 1080 project adds nothing.
    std::vector<CanvasChoice> choices{{"1920 × 1080 (Full HD)", 1920, 1080, false},
                                      {"1280 × 720 (HD)", 1280, 720, false},
                                      {"2560 × 1440", 2560, 1440, false},
                                      {"3840 × 2160 (4K)", 3840, 2160, false},
                                      {"1080 × 1920 (vertical)", 1080, 1920, false}};
    auto listed = [&](int width, int height) {
        for (const auto &choice : choices)
            if (choice.width == width && choice.height == height)
                return true;
        return false;
    };
    // A missing monitor, or one reporting a zero side, adds no entry.
    if (const auto &monitor = outputs().selectedMonitor(); monitor && monitor->width > 0 && monitor->height > 0) {
        auto [w, h] = normalized(monitor->width, monitor->height);
        if (!listed(w, h))
            choices.push_back({"Igual ao monitor do LED (" + sizeText(w, h) + ")", w, h, false});
    }
    int ownWidth = int(canvasWidth());
    int ownHeight = int(canvasHeight());
    if (!listed(ownWidth, ownHeight))
        choices.push_back({sizeText(ownWidth, ownHeight) + " (este projeto)", ownWidth, ownHeight, false});
    choices.push_back({"Personalizada…", 0, 0, true});
    return choices;
}

// While the custom flag is set this is "custom", whatever the current size.
std::string MainViewModel::canvasChoiceId() const {
    if (isCustomCanvas())
        return "custom";
    return std::to_string(int(canvasWidth())) + "x" + std::to_string(int(canvasHeight()));
}

// "custom" only sets the flag: no size changes until applyCustomCanvas. Other ids are looked up in
// a freshly built choice list; an id not in it does nothing.
void MainViewModel::setCanvasChoiceId(const std::string &id) {
    if (id == "custom") {
        isCustomCanvas.set(true);
        return;
    }
    for (const auto &choice : canvasChoices()) {
        if (choice.id() != id)
            continue;
        isCustomCanvas.set(false);
        requestCanvas(choice.width, choice.height);
        return;
    }
}

// Three outcomes. A refused size sets the status, alerts when a window exists, and answers false.
// The current size answers true without asking. Any other size asks first, and done then runs
// later from the confirmation's answer.
void MainViewModel::requestCanvas(int width, int height, std::function<void(bool)> done) {
    // Captures done by reference, so it is only called before this method returns. The
    // confirmation callback keeps its own copy of done.
    auto answer = [&done](bool result) {
        if (done)
            done(result);
    };
    if (auto refusal = canvasRefusal(width, height)) {
        statusText.set(*refusal);
        if (alertHost())
            Alerts::ask(Alerts::Style::warning, QString::fromStdString(*refusal), {"OK"}, 0, "Resolução do projeto");
        refreshCanvasState();
        answer(false);
        return;
    }
    // Normalized only after the refusal check, which normalizes on its own.
    std::tie(width, height) = normalized(width, height);
    if (width == int(canvasWidth()) && height == int(canvasHeight())) {
        refreshCanvasState();
        answer(true);
        return;
    }
    // Recording and streaming refuse a new size once the encoding view model joins the controller.

    std::string note = "As camadas dos inputs virtuais e os ajustes dos inputs (\"Ajustar…\") são reescalados para a "
                       "nova resolução: o que ocupava a tela inteira continua ocupando, o resto mantém a proporção. "
                       "O que está no PREVIEW e no PROGRAM é recarregado.";
    const auto &output = *project()->settings->output;
    const auto &monitor = outputs().selectedMonitor();
    // The letterbox note is added only when the LED is on a monitor (not NDI, no LED layout) and
    // that monitor's size differs from the new canvas.
    if (outputs().isOutputActive() && !output.ndi.value_or(false) && !outputs().ledLayout && monitor &&
        (monitor->width != width || monitor->height != height))
        note += "\nO monitor do LED tem " + sizeText(monitor->width, monitor->height) +
                ": a imagem será encaixada mantendo a proporção (com faixas pretas).";
    // Slices in any one screen are enough: the LED output, the aux output or any non-null extra
    // aux.
    bool slices = OutputScreenKeys::of(output).hasSlices();
    if (!slices && project()->settings->aux)
        slices = OutputScreenKeys::of(*project()->settings->aux).hasSlices();
    if (!slices && project()->settings->extraAux)
        for (const auto &aux : *project()->settings->extraAux)
            slices = slices || (aux && OutputScreenKeys::of(*aux).hasSlices());
    if (slices)
        note += "\nAs fatias da Saída avançada acompanham: as áreas de entrada são reescaladas, as posições na tela "
                "não mudam.";
    if (width > largeSide || height > largeSide)
        note += "\nAcima de 8192 px o projeto só abre corretamente na versão 1.5 ou mais nova.";

    QPointer<MainViewModel> self(this);
    std::string size = sizeText(width, height);
    ConfirmStopWindow::ask("RESOLUÇÃO DO PROJETO",
                           QString::fromStdString("Mudar a resolução do projeto para " + size + "?"),
                           QString::fromStdString(note), QString::fromStdString("MUDAR PARA " + size), "Cancelar",
                           Theme::accent2(), [self, width, height, size, done](bool change) {
                               // The answer may arrive after the controller is gone, so nothing
                               // runs then. A cancel refreshes the canvas state so the picker
                               // shows the current size again.
                               if (!self)
                                   return;
                               if (!change) {
                                   self->refreshCanvasState();
                                   if (done)
                                       done(false);
                                   return;
                               }
                               const auto &monitor = self->outputs().selectedMonitor();
                               // When the LED is active on a monitor without a layout, the fit of
                               // the new size on that monitor is stored in acceptedOutputFits
                               // before applyCanvas rebuilds the output layouts.
                               if (self->outputs().isOutputActive() && !self->outputs().ledLayout && monitor)
                                   self->outputs().acceptedOutputFits.insert(
                                       OutputsController::fitKey(width, height, *monitor, std::nullopt));
                               self->applyCanvas(width, height, true);
                               self->markDirty();
                               self->statusText.set("Resolução do projeto: " + size + ".");
                               if (done)
                                   done(true);
                           });
}

// Both fields are evaluated as expressions, e.g. "10000/2" gives 5000. Either field failing or
// being at most 0 gives nullopt; all other limits are left to canvasRefusal.
std::optional<std::pair<int, int>> MainViewModel::customCanvasSize() const {
    auto width = MathField::tryEval(customCanvasWidth());
    auto height = MathField::tryEval(customCanvasHeight());
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return std::pair<int, int>(*width, *height);
}

// An invalid entry only sets the status. An accepted change clears the custom flag, so the picker
// can select the new size; a cancel or refusal keeps it.
void MainViewModel::applyCustomCanvas() {
    auto size = customCanvasSize();
    if (!size) {
        statusText.set("Resolução inválida: use largura e altura em pixels (256 a 16384; contas como 10000/2 valem).");
        return;
    }
    QPointer<MainViewModel> self(this);
    requestCanvas(size->first, size->second, [self](bool changed) {
        if (!self)
            return;
        if (changed)
            self->isCustomCanvas.set(false);
        self->refreshCanvasState();
    });
}

// Checks in order: CompositeCanvas::validate first. Then, after normalizing, sizes up to 8192 on
// both sides pass, as does the size already in use. Only a new larger size, e.g. 10000 × 5000,
// reaches the GPU probe, where gpuAcceptsCanvas is used instead of the texture trial when it is
// set.
std::optional<std::string> MainViewModel::canvasRefusal(int width, int height) const {
    if (auto refusal = CompositeCanvas::validate(width, height))
        return refusal;
    auto [w, h] = normalized(width, height);
    if (w <= largeSide && h <= largeSide)
        return std::nullopt;
    if (w == int(canvasWidth()) && h == int(canvasHeight()))
        return std::nullopt;
    // A linked partner without large canvases refuses here once the sync view model joins the controller.
    bool accepted = gpuAcceptsCanvas ? gpuAcceptsCanvas(w, h) : gpuMakesTexture(w, h);
    if (!accepted)
        return "A placa de vídeo não aceita uma imagem de " + sizeText(w, h) + ".";
    return std::nullopt;
}

void MainViewModel::applyCanvas(int width, int height, bool rescale) {
    std::tie(width, height) = normalized(width, height);
    // The aux outputs are collected into the settings before rescaling from the current canvas to
    // the new one, so their screens are rescaled too and then reloaded.
    if (rescale) {
        auto current = CompositeCanvas::current();
        outputs().collectAuxOutputs(*project()->settings);
        CanvasRescale::apply(*project(), double(current.width), double(current.height), double(width), double(height));
        outputs().reloadAuxScreens();
    }
    project()->settings->output->setCanvasSize({width, height});
    // The running inputs are rebuilt only when CompositeCanvas::set returns true. The output
    // layouts and wait screen are rebuilt in either case.
    if (CompositeCanvas::set(width, height))
        rebuildForCanvas();
    refreshCanvasState();
    outputs().rebuildOutputLayouts();
    outputs().updateWaitScreen();
}

void MainViewModel::rebuildForCanvas() {
    // The captured session has the LED, aux, extra aux and composition on-air states cleared, so
    // restoring it afterwards does not bring those back.
    auto session = captureSession();
    if (session) {
        session->outputActive = false;
        session->auxActive = false;
        session->extraAuxActive.reset();
        session->compositionOnAir.reset();
    }
    // Taken before the switcher is stopped, so it records what was running or overlaid before the
    // rebuild.
    std::vector<std::shared_ptr<MediaItemViewModel>> playing;
    for (const auto &row : inputs().items())
        if (row->isInputPlaying() || row->isOverlay())
            playing.push_back(row);
    if (switcher) {
        switcher->finishTransitionNow();
        switcher->stopProgramNow();
        switcher->preview()->unload();
    }
    // Each row is rebuilt and told whether it was playing or an overlay.
    for (const auto &row : inputs().items())
        inputs().rebuildRuntime(row, std::find(playing.begin(), playing.end(), row) != playing.end());
    composition->rebuildRuntimes();
    inputs().syncTimers();
    inputs().refreshOverlays();
    restoreSession(session);
    // Thumbnails are refreshed only when the inputs have them.
    if (inputs().thumbnails)
        inputs().thumbnails->update(inputs().items());
}

} // namespace dorv
