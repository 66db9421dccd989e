/*
 * Lays camera buttons, notes and a hint over a 3D LED view and keeps its scene current. Changes to
 * the LED revision, the person switch or the canvas size are merged into one queued `updateScene`
 * per turn of the event loop. `updateScene` compares a key of those values; it builds small scenes
 * here, hands large ones to the background builder (whose result comes back through `showScene`)
 * and refuses those over the vertex limit. Camera buttons go through `cameraAction`. `refresh` and
 * `refreshHint` restyle the controls, and `place` positions the view and the panel.
 */
#include "SarvondelStudio/led3dview/views/Led3DMonitor.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScene.h"
#include "DorvCore/led3d/Led3DSettings.h"
#include "DorvCore/led3d/Led3DViewTexts.h"
#include "DorvCore/model/Project.h"
#include "DorvCore/model/ProjectSettings.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/Led3DSceneBuilder.h"
#include "SarvondelStudio/led3dview/Led3DViewState.h"
#include "SarvondelStudio/led3dview/views/Led3DView.h"
#include "SarvondelStudio/led3dview/views/Led3DViews.h"
#include "SarvondelStudio/outputs/OutputsController.h"
#include "SarvondelStudio/outputs/OutputsHost.h"
#include "SarvondelStudio/project/ProjectController.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace dorv {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

QColor faded(const QColor &color, double opacity) {
    QColor out = color;
    out.setAlphaF(float(opacity));
    return out;
}

// Style for the reset and editor buttons, the same as an unselected small button.
void plain(DVButton *button) {
    button->setButtonStyle(DVButtonStyle{faded(Theme::panel2(), 0.8), Theme::border(), Theme::text(),
                                         QMargins(7, 1, 7, 1), 22, Theme::systemFont(11)});
}

QLabel *note(QWidget *parent) {
    auto *label = new PlainLabel(parent);
    label->setFont(Theme::systemFont(11));
    setForeground(label, Theme::muted());
    // An ignored width with a minimum of 0 lets a long note shrink with the monitor instead of
    // widening the panel.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    return label;
}

const Led3DSettings *screensOf(const OutputsController &outputs) {
    const auto project = outputs.host().project();
    // Null when there is no project or no settings, which `refresh` treats as the automatic
    // screen.
    return project && project->settings ? project->settings->led3D.get() : nullptr;
}

} // namespace

// A selected button gets the accent colour at 35% opacity with an accent border; the others get
// the 80% panel face.
void Led3DMonitor::small(DVButton *button, bool selected) {
    button->setButtonStyle(DVButtonStyle{selected ? faded(Theme::accent(), 0.35) : faded(Theme::panel2(), 0.8),
                                         selected ? Theme::accent() : Theme::border(), Theme::text(),
                                         QMargins(7, 1, 7, 1), 22, Theme::systemFont(11)});
}

Led3DMonitor::Led3DMonitor(std::shared_ptr<FramePresenter> presenter, Led3DMonitorParts parts,
                           std::function<void()> openEditor, QWidget *parent)
    : QWidget(parent), parts_(parts), state_(std::make_shared<Led3DViewState>()),
      builder_(std::make_unique<Led3DSceneBuilder>(
          [this](std::shared_ptr<const Led3DScene> scene) { showScene(std::move(scene), requestedVertices_); })) {
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view_ = new Led3DView(this);
    view_->setState(state_);
    view_->setPresenter(std::move(presenter));

    panel_ = new QWidget(this);
    auto *column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    autoNote_ = note(panel_);
    autoNote_->setText("Tela automática (o canvas inteiro): ⚙ Telas… diz o tamanho real");
    column->addWidget(autoNote_);
    tooLarge_ = note(panel_);
    setForeground(tooLarge_, Theme::warn());
    tooLarge_->setWordWrap(true);
    column->addWidget(tooLarge_);
    column_ = column;
    auto *row = new QHBoxLayout();
    row->setSpacing(3);
    column->addLayout(row);
    row_ = row;

    auto button = [&](const QString &label, const QString &tip) {
        auto *made = new DVButton(label, panel_);
        made->setToolTip(tip);
        made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(made);
        return made;
    };
    orbit_ = button("Girar", "Arrastar roda em volta das telas");
    look_ = button("Olhar", "Pan/tilt: a câmera fica parada e vira");
    eyes_ = button("Pessoa", "Ver pelos olhos da pessoa de referência");
    reset_ = button("⟲", "Voltar à vista inicial (2 cliques na vista)");
    person_ = button("👤", "Mostrar ou tirar a pessoa de referência (1,75 m), neste computador");
    editor_ = button("⚙ Telas…", QString());
    plain(reset_);
    plain(editor_);
    row->addSpacing(8);
    hint_ = note(panel_);
    hint_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(hint_, 1);
    hintBeside_ = true;

    auto mode = [this](Led3DCameraMode wanted) {
        // Each mode button sets the camera mode through `cameraAction`, so the state copies and
        // the views are updated.
        return [this, wanted] { cameraAction([this, wanted] { state_->camera.setMode(wanted); }); };
    };
    connect(orbit_, &QPushButton::clicked, this, mode(Led3DCameraMode::orbit));
    connect(look_, &QPushButton::clicked, this, mode(Led3DCameraMode::look));
    connect(eyes_, &QPushButton::clicked, this, mode(Led3DCameraMode::eyes));
    connect(reset_, &QPushButton::clicked, this, [this] { cameraAction([this] { state_->camera.reset(); }); });
    connect(person_, &QPushButton::clicked, this,
            [this] { parts_.outputs.led3DPerson.set(!parts_.outputs.led3DPerson()); });
    connect(editor_, &QPushButton::clicked, this, [openEditor = std::move(openEditor)] {
        if (openEditor)
            openEditor();
    });

    // The person switch raises the revision too, and a canvas change comes as width and height: the scene is
    // built once, after the changes of this turn of the event loop.
    auto again = [this] {
        refresh();
        // `scenePending_` lets several signals in one turn queue a single `updateScene`, while
        // `refresh` still runs on every one of them.
        if (scenePending_)
            return;
        scenePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before `updateScene`, so a signal raised during the update can queue
                // another one.
                scenePending_ = false;
                updateScene();
            },
            Qt::QueuedConnection);
    };
    for (Signal<> *signal : {&parts_.outputs.led3DRevision.changed, &parts_.outputs.led3DPerson.changed,
                             &parts_.document.canvasWidth.changed, &parts_.document.canvasHeight.changed})
        tokens_.push_back(signal->add(again));
    // The editor button follows the sync role too: a slave edits no screens.
    for (Signal<> *signal :
         {&state_->mode.changed, &state_->hasPerson.changed, &state_->hint.changed, &parts_.slaveChanged})
        tokens_.push_back(signal->add([this] { refresh(); }));
    updateScene();
    refresh();
}

Led3DMonitor::~Led3DMonitor() {
    builder_.reset(); // stops a build in progress before anything it reports to goes
    // Cancels the subscriptions so no signal calls into a monitor being destroyed.
    for (auto &token : tokens_)
        token.cancel();
}

void Led3DMonitor::cameraAction(const std::function<void()> &change) {
    // The change is applied first, then `cameraChanged` copies the camera's new values into the
    // observables.
    change();
    state_->cameraChanged();
    // Every view sharing this `state_`, not only `view_`, is redrawn.
    for (Led3DView *view : Led3DViews::all())
        if (view->state() == state_)
            view->markForRedraw();
}

int Led3DMonitor::sceneBuilds() const {
    // Counts the builds done here plus those the builder has started.
    return builds_ + builder_->started();
}

bool Led3DMonitor::buildingScene() const {
    return builder_->busy();
}

void Led3DMonitor::updateScene() {
    const std::int64_t cw = std::llround(parts_.document.canvasWidth());
    const std::int64_t ch = std::llround(parts_.document.canvasHeight());
    const bool person = parts_.outputs.led3DPerson();
    // The key holds the revision, the rounded canvas size and the person flag. For example, widths
    // of 1920.2 and 1919.6 both round to 1920, so a change between them rebuilds nothing.
    std::vector<std::int64_t> key{parts_.outputs.led3DRevision(), cw, ch, person ? 1 : 0};
    if (key == key_)
        return;
    key_ = std::move(key);
    const Led3DSettings *settings = screensOf(parts_.outputs);
    const std::int64_t vertices = Led3DScene::estimateVertices(settings, cw, ch);
    // Above `buildHereVertices` but within `maxVertices`, the scene goes to the worker. Otherwise
    // it is built here if it is within `maxVertices`, or refused.
    if (vertices > buildHereVertices && vertices <= Led3DScene::maxVertices) {
        requestedVertices_ = vertices;
        builder_->request(settings, cw, ch, person);
        return;
    }
    // Built here, or refused: whatever the worker still builds is older.
    builder_->cancel();
    // `builds_` is also raised for a refused scene.
    ++builds_;
    showScene(vertices <= Led3DScene::maxVertices ? Led3DScene::build(settings, cw, ch, person) : nullptr, vertices);
}

void Led3DMonitor::showScene(std::shared_ptr<const Led3DScene> scene, std::int64_t vertices) {
    // A null scene means it was refused; the warning is built from the vertex estimate.
    tooLarge_->setText(scene ? QString() : text(Led3DPanels::tooLarge(vertices)));
    tooLarge_->setVisible(!scene);
    view_->setScene(std::move(scene));
    // Records `view_` among the views that `cameraAction` scans for this state.
    Led3DViews::add(view_);
    place();
}

void Led3DMonitor::refresh() {
    const Led3DSettings *settings = screensOf(parts_.outputs);
    // No settings, or settings without screens, count as the automatic whole-canvas screen.
    const bool automatic = !settings || !settings->hasScreens();
    autoNote_->setVisible(automatic);
    if (automatic)
        autoNote_->setToolTip(text(Led3DPanels::autoSummary(std::llround(parts_.document.canvasWidth()),
                                                            std::llround(parts_.document.canvasHeight()))));
    const Led3DCameraMode mode = state_->mode();
    small(orbit_, mode == Led3DCameraMode::orbit);
    small(look_, mode == Led3DCameraMode::look);
    small(eyes_, mode == Led3DCameraMode::eyes);
    // Eyes mode is offered only while the camera reports a person.
    eyes_->setEnabled(state_->hasPerson());
    small(person_, parts_.outputs.led3DPerson());
    const bool editable = parts_.outputs.canEditLed3D();
    editor_->setEnabled(editable);
    editor_->setToolTip(editable ? "O tamanho real, a curva e o lugar de cada tela de LED no palco"
                                 : text(Led3DPanels::slaveTip));
    refreshHint();
    place();
}

// The hint sits beside the buttons while it fits there whole, else it takes the lines it needs under them.
void Led3DMonitor::refreshHint() {
    const QString full = QString::fromStdString(state_->hint());
    hint_->setText(full);
    int buttons = 8; // the gap before the hint
    // Each of the six buttons adds its width plus the row spacing of 3. For example, six 40 px
    // buttons give 8 + 6 × 43 = 266 px.
    for (DVButton *button : {orbit_, look_, eyes_, reset_, person_, editor_})
        buttons += button->sizeHint().width() + row_->spacing();
    // Compares the hint's unwrapped width with the panel width left after the buttons.
    const bool beside = QFontMetrics(hint_->font()).horizontalAdvance(full) <= panel_->width() - buttons;
    // Moves the label only when its placement flips, so repeated refreshes don't add it to a
    // layout again.
    if (beside == hintBeside_)
        return;
    hintBeside_ = beside;
    if (beside) {
        column_->removeWidget(hint_);
        row_->addWidget(hint_, 1);
    } else {
        row_->removeWidget(hint_);
        column_->addWidget(hint_);
    }
    hint_->setWordWrap(!beside);
    place();
}

void Led3DMonitor::place() {
    // The deck pads the monitor 4 pt; the controls sit 6 pt inside the view.
    const QRect area = rect().adjusted(4, 4, -4, -4);
    view_->setGeometry(area);
    const int margin = 6;
    // Clamped at 0, so a monitor smaller than the margins gives an empty panel instead of a
    // negative width.
    const int width = std::max(0, area.width() - 2 * margin);
    panel_->setFixedWidth(width);
    // A wrapped hint or notes make the height depend on the width, so `heightForWidth` is used
    // when the layout offers it.
    const int height = panel_->hasHeightForWidth() ? panel_->heightForWidth(width) : panel_->sizeHint().height();
    // Keeps the panel at the view's bottom margin, but never above the view's top when the panel
    // is taller than the area.
    panel_->setGeometry(area.left() + margin, std::max(area.top(), area.bottom() + 1 - margin - height), width, height);
    panel_->raise();
}

void Led3DMonitor::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
    // `place` sets the panel width first, and `refreshHint` measures against that width.
    refreshHint();
}

// Shows either the monitor or the flat view in cell (0,0) of the stage's grid. The monitor is made
// only when turned on and deleted when turned off.
void showLed3DMonitor(bool on, QPointer<Led3DMonitor> &monitor, QWidget *stage, QWidget *flat,
                      const std::function<Led3DMonitor *(QWidget *parent)> &make) {
    flat->setVisible(!on);
    // Nothing more to do when whether a monitor exists already matches `on`; the flat view's
    // visibility has still been set.
    if (on == bool(monitor))
        return;
    if (!on) {
        // A QPointer becomes null when its object is deleted, so a later call with `on` set makes
        // a fresh monitor.
        delete monitor.data();
        return;
    }
    monitor = make(stage);
    static_cast<QGridLayout *>(stage->layout())->addWidget(monitor, 0, 0);
    // Lowered so the other widgets in the same grid cell stay on top of it.
    monitor->lower();
    monitor->show();
}

} // namespace dorv
