/*
 * Shows one media item's picture, composed on its own, in a separate top-level window. The
 * controller owns the window, a ProgramCompositor and a FramePresenter. The compositor's source
 * pulls layers from a renderer kept in a shared locked box, which show() and updateTitle() swap
 * when the input or its runtime changes. A UI clock hook calls updateTitle to keep the header,
 * window title and renderer current. Closing the window goes through windowWillClose, which stops
 * composing and calls onClose; the destructor repeats that teardown for a window that was never
 * closed.
 */
#include "SarvondelStudio/outputs/views/InputMonitor.h"

#include "SarvondelStudio/foundation/ElidedText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WindowPlacement.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/render/CompositeRenderer.h"
#include "SarvondelStudio/render/FrameView.h"
#include "SarvondelStudio/render/LayerRuntime.h"
#include "SarvondelStudio/render/LayerVideoSource.h"
#include "SarvondelStudio/render/ProgramCompositor.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Frame rate handed to the compositor.
constexpr double monitorFps = 30;
const QColor windowBack(16, 19, 28);

QString qt(const std::string &text) {
    return QString::fromStdString(text);
}

} // namespace

// ---- View ------------------------------------------------------------------------------------------

InputMonitorView::InputMonitorView(MonitorTitleModel &model, std::shared_ptr<FramePresenter> presenter,
                                   std::function<void()> toggleFullScreen, QWidget *parent)
    : QWidget(parent), toggleFullScreen_(std::move(toggleFullScreen)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName("inputMonitorHeader");
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Theme::panel());
    barPalette.setColor(QPalette::WindowText, Theme::text());
    bar->setPalette(barPalette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 10, 4);
    // The header starts with the model's current title; the watch at the end keeps it current.
    title_ = new PlainLabel(qt(model.title()), bar);
    title_->setObjectName("inputMonitorTitle");
    title_->setFont(Theme::systemFont(14, QFont::DemiBold));
    title_->setWordWrap(false);
    auto *hint = new PlainLabel(QStringLiteral("Esc fecha · duplo-clique alterna tela cheia"), bar);
    hint->setFont(Theme::systemFont(11));
    QPalette hintPalette = hint->palette();
    hintPalette.setColor(QPalette::WindowText, Theme::muted());
    hint->setPalette(hintPalette);
    row->addWidget(title_);
    row->addStretch(1);
    row->addWidget(hint);
    column->addWidget(bar);

    frame_ = new FrameView(this);
    frame_->setPresenter(std::move(presenter));
    frame_->setBrightness(1);
    // The filter on the frame routes its double clicks to eventFilter below.
    frame_->installEventFilter(this);
    column->addWidget(frame_, 1);

    // Updates the label whenever the title observable changes. model is the controller's member,
    // which outlives the view because the controller destroys the window in its destructor body,
    // before its members go.
    watch(this, model.title.changed, [this, &model] { title_->setText(qt(model.title())); });
}

bool InputMonitorView::eventFilter(QObject *watched, QEvent *event) {
    // Returns true for a double click on the frame, so the frame itself does not also handle it;
    // every other event goes on to QWidget.
    if (watched == frame_ && event->type() == QEvent::MouseButtonDblClick) {
        if (toggleFullScreen_)
            toggleFullScreen_();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Window ----------------------------------------------------------------------------------------

InputMonitorWindow::InputMonitorWindow(InputMonitorController &controller)
    : QWidget(nullptr, Qt::Window), controller_(controller) {
    // The window is owned by the controller's unique_ptr. If Qt deleted it on close, that pointer
    // would dangle, so closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(320, 200);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, windowBack);
    palette.setColor(QPalette::WindowText, Theme::text());
    setPalette(palette);
    setAutoFillBackground(true);
}

void InputMonitorWindow::keyPressEvent(QKeyEvent *event) {
    // Only a bare Esc closes the window; Esc with a modifier falls through to QWidget.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void InputMonitorWindow::closeEvent(QCloseEvent *event) {
    // The close is always accepted, and the controller is told afterwards.
    event->accept();
    controller_.windowWillClose();
}

// ---- Controller ------------------------------------------------------------------------------------

InputMonitorController::InputMonitorController()
    : current_(std::make_shared<Locked<std::shared_ptr<CompositeRenderer>>>()) {
    compositor_ = std::make_shared<ProgramCompositor>(&SwitcherViewModel::previewSize, monitorFps);
    // The presenter is built on the compositor, so the compositor must exist first; the window,
    // which takes *this, comes next.
    presenter_ = std::make_shared<FramePresenter>(*compositor_);
    window_ = std::make_unique<InputMonitorWindow>(*this);
    // The source holds the watched renderer's box, never the controller: the thread may tick once more
    // after the controller is gone.
    compositor_->source = [current = current_](std::vector<LayerInput> &layers) {
        // Runs on the compositor's thread and reads the renderer through the locked box on every
        // frame; an empty box yields no layers.
        pictureLayers(current->wrapped().get(), layers);
        return 0.0;
    };
    // Composing starts before any input is shown; until show() fills the box, the frames hold no
    // layers.
    compositor_->start();

    auto *column = new QVBoxLayout(window_.get());
    column->setContentsMargins(0, 0, 0, 0);
    view_ = new InputMonitorView(
        model_, presenter_, [this] { toggleFullScreen(); }, window_.get());
    column->addWidget(view_);
    // In the middle of the primary screen, its whole frame on the screen's free area.
    fitToScreen(window_.get(), QSize(976, 590), nullptr);
    // The token is kept so the hook can be removed in windowWillClose or in the destructor.
    clockToken_ = UiClock::shared().add(1, [this] { updateTitle(); });
}

InputMonitorController::~InputMonitorController() {
    // windowWillClose clears the token, so the hook is removed only once.
    if (clockToken_)
        UiClock::shared().remove(*clockToken_);
    compositor_->stop();
    presenter_->dispose();
    // The window goes first, explicitly, while view_'s model_ is still alive.
    window_.reset();
}

void InputMonitorController::show(const std::shared_ptr<MediaItemViewModel> &item) {
    item_ = item;
    // A null item empties the box, and updateTitle then returns early, leaving the old title in
    // place.
    current_->setWrapped(item ? item->runtime() : nullptr);
    updateTitle();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void InputMonitorController::updateTitle() {
    auto item = item_.lock();
    if (!item)
        return;
    // An input on program shows " · NO AR" even when it is also on preview.
    const char *suffix = item->isProgram() ? " · NO AR" : item->isPreview() ? " · PREVIEW" : "";
    // The head of the name, as long as a name from the network may be: the title is set each second, and a
    // project file may hold a name of a megabyte.
    const QString name = boundedName(item->name());
    model_.title.set(name.toStdString() + suffix);
    const QString windowTitle = QStringLiteral("Monitor · ") + name;
    // The title is set only when it changes, since this runs on every clock tick.
    if (window_->windowTitle() != windowTitle)
        window_->setWindowTitle(windowTitle);
    // The input may have been given a new runtime (or lost it) since it was shown.
    if (current_->wrapped() != item->runtime())
        current_->setWrapped(item->runtime());
}

void InputMonitorController::windowWillClose() {
    // closed_ makes the teardown run once, however many close events arrive.
    if (closed_)
        return;
    closed_ = true;
    if (clockToken_) {
        UiClock::shared().remove(*clockToken_);
        clockToken_.reset();
    }
    compositor_->stop();
    presenter_->dispose();
    // onClose runs last, because it may drop this controller.
    if (onClose)
        onClose();
}

void InputMonitorController::toggleFullScreen() {
    // XOR flips only the full-screen bit and keeps the other state flags, so a maximized window
    // goes to maximized plus full screen and back to maximized.
    window_->setWindowState(window_->windowState() ^ Qt::WindowFullScreen);
}

void InputMonitorController::pictureLayers(const CompositeRenderer *renderer, std::vector<LayerInput> &layers) {
    if (!renderer)
        return;
    // A snapshot of the renderer's layers at this tick.
    for (const auto &runtime : renderer->snapshot()) {
        LayerData data = runtime->definition->snapshot();
        // Audio layers and decoders without a video stream are skipped; a layer with no decoder is
        // kept.
        if (data.kind == LayerSourceKind::audio)
            continue;
        if (auto source = runtime->decoder(); source && !source->hasVideoStream())
            continue;
        LayerInput input;
        input.layer = std::move(data);
        input.frame = runtime->compositorFrame();
        input.autoFit = runtime->autoFitFlag();
        // Every layer is added at full gain with alpha blending.
        input.gain = 1;
        input.blend = BlendMode::alpha;
        layers.push_back(std::move(input));
    }
}

} // namespace dorv
