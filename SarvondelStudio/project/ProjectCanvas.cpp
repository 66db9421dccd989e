// The project canvas: the sizes offered, the checks and the question before a change, and rebuilding
// the running inputs for a new size.
#include "SarvondelStudio/project/ProjectController.h"

#include <QOpenGLFunctions_3_3_Core>

#include "DorvCore/model/CanvasRescale.h"
#include "DorvCore/model/CompositeCanvas.h"
#include "DorvCore/model/OutputScreenKeys.h"
#include "DorvCore/model/OutputSettings.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/SessionState.h"
#include "DorvCore/sync/SyncFeatures.h"
#include "DorvCore/util/MathField.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/medialist/LiveThumbnails.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/project/ProjectHost.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/GpuContext.h"
#include "SarvondelStudio/switcher/PlayerSlot.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <cmath>
#include <cstdio>

namespace dorv {

namespace {

// Sizes at or under this side skip the partner and GPU checks in canvasRefusal. Above it,
// requestCanvas adds a note to its question.
constexpr std::int64_t largeSide = 8192;

// Gives CompositeCanvas::normalize's result as ints, so it can be compared with the int-cast
// canvasWidth()/canvasHeight() and with the listed choices.
std::pair<int, int> normalized(int width, int height) {
    auto [w, h] = CompositeCanvas::normalize(width, height);
    return {int(w), int(h)};
}

// The "W × H" text used in the choice labels, the note and the question. For example, 3840 and
// 2160 give "3840 × 2160".
std::string sizeText(int width, int height) {
    return std::to_string(width) + " × " + std::to_string(height);
}

// Whether the GPU makes a BGRA texture of this size, tried on a context of this thread's own.
bool gpuMakesTexture(int width, int height) {
    // Declared before the context, so it is destroyed after it, once this function's own context
    // has been made current and released.
    GpuCurrentScope restore;
    GpuThreadContext context;
    // If no context can be made current, the size counts as not made, and canvasRefusal refuses
    // it.
    if (!context.valid() || !context.makeCurrent())
        return false;
    auto *gl = context.gl();
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // A side beyond the GPU's reported maximum is refused without trying an allocation.
    if (width > maxSide || height > maxSide)
        return false;
    // Drains errors left by earlier calls, so the check after glTexImage2D sees only that call's
    // result.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Allocates storage with no pixel data. That is enough to learn whether the driver accepts the
    // size.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    bool made = gl->glGetError() == GL_NO_ERROR;
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glDeleteTextures(1, &texture);
    // Waits for the GPU to complete these commands before the context is dropped.
    gl->glFinish();
    return made;
}

} // namespace

// The custom entry gives "custom"; every other entry gives "WxH", e.g. "1920x1080". This is the
// same form canvasChoiceId builds, so the current size matches its entry.
std::string ProjectController::CanvasChoice::id() const {
    return isCustom ? std::string("custom") : std::to_string(width) + "x" + std::to_string(height);
}

std::vector<ProjectController::CanvasChoice> ProjectController::canvasChoices() const {
    std::vector<CanvasChoice> choices{{"1920 × 1080 (Full HD)", 1920, 1080, false},
                                      {"1280 × 720 (HD)", 1280, 720, false},
                                      {"2560 × 1440", 2560, 1440, false},
                                      {"3840 × 2160 (4K)", 3840, 2160, false},
                                      {"1080 × 1920 (vertical)", 1080, 1920, false}};
    // Searches only the entries added so far. A monitor or project size is appended only when it
    // is not already listed, so a 1920×1080 LED monitor adds nothing.
    auto listed = [&](int width, int height) {
        for (const auto &choice : choices)
            if (choice.width == width && choice.height == height)
                return true;
        return false;
    };
    // The LED monitor's normalized size becomes an entry only when both sides are positive.
    if (const auto monitor = host_.outputs().ledMonitor(); monitor && monitor->width > 0 && monitor->height > 0) {
        auto [w, h] = normalized(monitor->width, monitor->height);
        if (!listed(w, h))
            choices.push_back({"Igual ao monitor do LED (" + sizeText(w, h) + ")", w, h, false});
    }
    // The project's own size is appended when it is neither a preset nor the monitor entry, so the
    // current size has an entry to select.
    int ownWidth = int(canvasWidth());
    int ownHeight = int(canvasHeight());
    if (!listed(ownWidth, ownHeight))
        choices.push_back({sizeText(ownWidth, ownHeight) + " (este projeto)", ownWidth, ownHeight, false});
    // Its 0×0 size is never requested, because setCanvasChoiceId handles "custom" before searching
    // the choices.
    choices.push_back({"Personalizada…", 0, 0, true});
    return choices;
}

std::string ProjectController::canvasChoiceId() const {
    if (isCustomCanvas())
        return "custom";
    return std::to_string(int(canvasWidth())) + "x" + std::to_string(int(canvasHeight()));
}

// Choosing "custom" only switches the custom fields on. The size changes later, through
// applyCustomCanvas.
void ProjectController::setCanvasChoiceId(const std::string &id) {
    if (id == "custom") {
        isCustomCanvas.set(true);
        return;
    }
    // An id matching no choice changes nothing. A matching size turns custom off before the
    // request, even if the request is then refused or declined.
    for (const auto &choice : canvasChoices()) {
        if (choice.id() != id)
            continue;
        isCustomCanvas.set(false);
        requestCanvas(choice.width, choice.height);
        return;
    }
}

// Each path that returns here calls done once. The asked path calls it when the answer arrives,
// unless the controller is gone by then.
void ProjectController::requestCanvas(int width, int height, std::function<void(bool)> done) {
    // Captures done by reference because it runs only before return. The question's callback
    // captures done by value, since it may run later.
    auto answer = [&done](bool result) {
        if (done)
            done(result);
    };
    // A refused size is shown in the status line and to the asker. refreshCanvasState then puts
    // the fields back to the current size.
    if (auto refusal = canvasRefusal(width, height)) {
        statusText.set(*refusal);
        if (asker.canvasRefused)
            asker.canvasRefused(*refusal);
        refreshCanvasState();
        answer(false);
        return;
    }
    // Normalized after the refusal check, so the equality test and the question use the size that
    // would really be applied.
    std::tie(width, height) = normalized(width, height);
    // Asking for the current size succeeds without a question.
    if (width == int(canvasWidth()) && height == int(canvasHeight())) {
        refreshCanvasState();
        answer(true);
        return;
    }
    // Recording and streaming refuse a new size once the encoding view model joins the controller.

    std::string note = "As camadas dos inputs virtuais e os ajustes dos inputs (\"Ajustar…\") são reescalados para a "
                       "nova resolução: o que ocupava a tela inteira continua ocupando, o resto mantém a proporção. "
                       "O que está no PREVIEW e no PROGRAM é recarregado.";
    // The fit note appears only when the output is active, is not NDI, has no LED layout, and the
    // monitor differs from the new size. For example, a 3840×2160 canvas on a 1920×1200 monitor
    // adds the black-bars line.
    const auto &output = *project()->settings->output;
    const auto monitor = host_.outputs().ledMonitor();
    if (host_.outputs().isOutputActive() && !output.ndi.value_or(false) && !host_.outputs().ledHasLayout() && monitor &&
        (monitor->width != width || monitor->height != height))
        note += "\nO monitor do LED tem " + sizeText(monitor->width, monitor->height) +
                ": a imagem será encaixada mantendo a proporção (com faixas pretas).";
    // Looks for slices in the main output, then the aux output, then each extra aux output. Once
    // one is found, the rest are skipped.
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

    std::string size = sizeText(width, height);
    // With no changeCanvas handler there is no consent, so the request fails and nothing changes.
    if (!asker.changeCanvas) {
        // Nobody to ask: the canvas stays as it is.
        refreshCanvasState();
        answer(false);
        return;
    }
    CanvasQuestion question{"RESOLUÇÃO DO PROJETO", "Mudar a resolução do projeto para " + size + "?", note,
                            "MUDAR PARA " + size};
    // The weak pointer tells the callback whether the controller was destroyed before the answer
    // arrived; if so, it does nothing.
    std::weak_ptr<bool> alive = alive_;
    asker.changeCanvas(question, [this, alive, width, height, size, done](bool change) {
        if (!alive.lock())
            return;
        if (!change) {
            refreshCanvasState();
            if (done)
                done(false);
            return;
        }
        // The outputs hear of the accepted size before applyCanvas sets the canvas and rebuilds
        // the output layouts.
        host_.outputs().acceptOutputFit(width, height);
        applyCanvas(width, height, true);
        host_.markDirty();
        statusText.set("Resolução do projeto: " + size + ".");
        if (done)
            done(true);
    });
}

// Each field is evaluated as an expression, so "10000/2" gives 5000. A failed evaluation or a
// non-positive side gives none. Only positivity is checked here; any further limits are left to
// canvasRefusal.
std::optional<std::pair<int, int>> ProjectController::customCanvasSize() const {
    auto width = MathField::tryEval(customCanvasWidth());
    auto height = MathField::tryEval(customCanvasHeight());
    if (!width || !height || *width <= 0 || *height <= 0)
        return std::nullopt;
    return std::pair<int, int>(*width, *height);
}

void ProjectController::applyCustomCanvas() {
    auto size = customCanvasSize();
    if (!size) {
        statusText.set("Resolução inválida: use largura e altura em pixels (256 a 16384; contas como 10000/2 valem).");
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    // On success, custom mode is left so the fields follow the canvas again. refreshCanvasState
    // runs whether or not the change happened.
    requestCanvas(size->first, size->second, [this, alive](bool changed) {
        if (!alive.lock())
            return;
        if (changed)
            isCustomCanvas.set(false);
        refreshCanvasState();
    });
}

// Checks run in order: validate, then sizes within largeSide pass, then re-choosing the current
// large canvas passes, then the sync partner, and last the GPU probe.
std::optional<std::string> ProjectController::canvasRefusal(int width, int height) const {
    if (auto refusal = CompositeCanvas::validate(width, height))
        return refusal;
    auto [w, h] = normalized(width, height);
    if (w <= largeSide && h <= largeSide)
        return std::nullopt;
    if (w == int(canvasWidth()) && h == int(canvasHeight()))
        return std::nullopt;
    if (auto refusal = host_.refusePartnerFeature(SyncFeatures::canvas16384))
        return refusal;
    // A set gpuAcceptsCanvas hook replaces the real texture probe.
    bool accepted = gpuAcceptsCanvas ? gpuAcceptsCanvas(w, h) : gpuMakesTexture(w, h);
    if (!accepted)
        return "A placa de vídeo não aceita uma imagem de " + sizeText(w, h) + ".";
    return std::nullopt;
}

void ProjectController::applyCanvas(int width, int height, bool rescale) {
    std::tie(width, height) = normalized(width, height);
    // The old size is read before CompositeCanvas::set. Aux outputs are collected into the
    // settings first, so their current state is rescaled and then reloaded.
    if (rescale) {
        auto current = CompositeCanvas::current();
        host_.outputs().collectAuxOutputs(*project()->settings);
        CanvasRescale::apply(*project(), double(current.width), double(current.height), double(width), double(height));
        host_.outputs().reloadAuxScreens();
    }
    project()->settings->output->setCanvasSize({width, height});
    // Runtimes are rebuilt only when CompositeCanvas::set returns true.
    if (CompositeCanvas::set(width, height))
        rebuildForCanvas();
    refreshCanvasState();
    host_.outputs().rebuildOutputLayouts();
    host_.outputs().updateWaitScreen();
}

std::string ProjectController::canvasLabel() const {
    return std::to_string(std::int64_t(canvasWidth())) + " × " + std::to_string(std::int64_t(canvasHeight()));
}

VideoFormat ProjectController::programFormat() const {
    return VideoFormat{std::int64_t(canvasWidth()), std::int64_t(canvasHeight()), show.outputFrameRate().fps()};
}

// While custom is on, the typed custom fields are left alone, so an edit in progress is not
// overwritten.
void ProjectController::refreshCanvasState() {
    CompositeCanvas::Size size = CompositeCanvas::current();
    canvasWidth.set(double(size.width));
    canvasHeight.set(double(size.height));
    if (!isCustomCanvas()) {
        customCanvasWidth.set(std::to_string(size.width));
        customCanvasHeight.set(std::to_string(size.height));
    }
    host_.outputs().refreshOutputFit();
}

void ProjectController::rebuildForCanvas() {
    // The session is captured with the outputs marked off and the on-air composition cleared, so
    // restoring it afterwards does not bring them back.
    auto session = captureSession();
    if (session) {
        session->outputActive = false;
        session->auxActive = false;
        session->extraAuxActive.reset();
        session->compositionOnAir.reset();
    }
    // Playing rows and overlays are recorded before the switcher stops the program, since their
    // playing state is what each rebuild needs.
    std::vector<std::shared_ptr<MediaItemViewModel>> playing;
    const auto rows = host_.rows();
    for (const auto &row : rows)
        if (row->isInputPlaying() || row->isOverlay())
            playing.push_back(row);
    if (switcher) {
        switcher->finishTransitionNow();
        switcher->stopProgramNow();
        switcher->preview()->unload();
    }
    // Each row's runtime is rebuilt, told whether it was in the recorded set.
    for (const auto &row : rows)
        host_.rebuildRuntime(row, std::find(playing.begin(), playing.end(), row) != playing.end());
    composition->rebuildRuntimes();
    host_.syncTimers();
    host_.refreshOverlays();
    // Restored only after every runtime, timer and overlay has been rebuilt for the new size.
    restoreSession(session);
    if (thumbnails)
        thumbnails->update(host_.rows());
}

} // namespace dorv
