/*
 * Builds the Qt panels that show and edit a composition grid: a layer inspector, a cell inspector,
 * a composition options panel, a frame that flows these three side by side, and a configuration
 * section that switches between grid controls and a stored-grid face. Each panel listens to the
 * view model's viewChanged signal (or the engine's isEnabledChanged) and re-reads everything in
 * refresh(). refresh() writes a widget only when its value differs, and it blocks signals, so a
 * refresh is never echoed back as an edit. The layer and cell inspectors build a body of controls
 * for the selected item, rebuild it when the selected id changes, and drop it without side effects
 * when nothing fitting is selected. Edits go back through view model setters, or, for a layer's
 * blend, transition, bypass, solo and eject, straight to the composition engine through
 * engineAction.
 */
#include "SarvondelStudio/grid/views/CompositionInspector.h"

#include "DorvCore/composition/CompositionOptions.h"
#include "DorvCore/composition/CompositionRules.h"
#include "DorvCore/composition/CompositionSettings.h"
#include "DorvCore/composition/CompositionText.h"
#include "DorvCore/model/ConversionPlan.h"
#include "DorvCore/model/MediaItem.h"
#include "DorvCore/model/ProjectMode.h"
#include "DorvCore/util/TimeFormatting.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/grid/CompositionEngine.h"
#include "SarvondelStudio/grid/CompositionViewModel.h"
#include "SarvondelStudio/medialist/InputsController.h"
#include "SarvondelStudio/medialist/MediaItemViewModel.h"
#include "SarvondelStudio/medialist/views/ElidedLabel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace dorv {

namespace {

// Cause passed to ejectLayer when the eject button in the layer inspector is pressed.
constexpr auto byOperator = SyncEventCause::operator_;

// Fixed width, so the captions of stacked rows line up: 70 in the layer inspector, 100 in the cell
// inspector.
QLabel *caption(const QString &text, int width, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(width);
    return label;
}

// Right-aligned monospace readout with a minimum width. Digits keep one width, so the number's
// right edge stays put as its value changes.
QLabel *mono(int size, bool bold, int width, QWidget *parent) {
    auto *label = new PlainLabel(parent);
    QFont f("monospace");
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(size);
    f.setBold(bold);
    label->setFont(f);
    label->setMinimumWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// The new line has no margins and is already appended to `column`, so callers fill it in the order
// the widgets should appear.
QHBoxLayout *row(QVBoxLayout *column, int spacing) {
    auto *line = new QHBoxLayout;
    line->setSpacing(spacing);
    line->setContentsMargins(0, 0, 0, 0);
    column->addLayout(line);
    return line;
}

// refresh runs on every viewChanged, so the label is only touched when its text actually differs.
void setText(QLabel *label, const QString &text) {
    if (label->text() != text)
        label->setText(text);
}

// Leaves the slider alone while the user holds it, so model updates during a drag don't move the
// handle. The blocker keeps the programmatic value from firing valueChanged, which would write
// back into the model.
void setSlider(QSlider *slider, int value) {
    if (!slider->isSliderDown() && slider->value() != value) {
        QSignalBlocker block(slider);
        slider->setValue(value);
    }
}

// Checks the button with `id`. When no button has that id (for example -1 from indexOf), the
// current choice is cleared instead, so no radio is checked. An exclusive group won't let its
// checked button be unchecked, so exclusivity is turned off for that one step. Signals stay
// blocked throughout, so these programmatic changes aren't reported as user choices.
void check(QButtonGroup *group, int id) {
    QSignalBlocker block(group);
    if (QAbstractButton *button = group->button(id)) {
        if (!button->isChecked())
            button->setChecked(true);
    } else if (QAbstractButton *checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

// A horizontal radio group over `labels`; ids are the positions.
QButtonGroup *radios(const QStringList &labels, QBoxLayout *into, QWidget *parent) {
    // Ids are list positions, so an idClicked id indexes the same option array the labels were
    // made from.
    auto *group = new QButtonGroup(parent);
    for (int i = 0; i < labels.size(); ++i) {
        auto *radio = new QRadioButton(labels[i], parent);
        group->addButton(radio, i);
        into->addWidget(radio);
    }
    return group;
}

DVButton *smallButton(const QString &text, const QColor &border, int minHeight, QWidget *parent) {
    auto *button = new DVButton(text, parent);
    dvButton(button, Theme::panel2(), border, Theme::text(), QMargins(6, 1, 6, 1), minHeight);
    return button;
}

DVToggleButton *toggle(const QString &text, const QColor &on, const QColor &border, int minHeight, QWidget *parent) {
    return new DVToggleButton(text, on, border, QMargins(6, 1, 6, 1), minHeight, parent);
}

// A slider over 0 to `maximum` followed by its number readout, both added to `line`.
QSlider *sliderWithReadout(QHBoxLayout *line, int maximum, QLabel *&readout, int readoutSize, int readoutWidth,
                           QWidget *parent) {
    // The slider stretches to fill the line; the readout keeps its own width at the end.
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, maximum);
    readout = mono(readoutSize, false, readoutWidth, parent);
    line->addWidget(slider, 1);
    line->addWidget(readout);
    return slider;
}

// The column of a layer or cell inspector, headed by its title.
QVBoxLayout *inspectorColumn(QWidget *inspector, QLabel *&heading) {
    // The heading takes index 0 of the column. The callers add their own placeholders next, and
    // the body index passed to newBody depends on that count.
    auto *column = new QVBoxLayout(inspector);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    heading = new PlainLabel(inspector);
    sectionTitle(heading);
    column->addWidget(heading);
    return column;
}

// An inspector's body for the selected layer or cell, placed at `at` in the inspector's column; answers
// the body's own column.
QVBoxLayout *newBody(QWidget *inspector, int at, QWidget *&body) {
    body = new QWidget(inspector);
    // Assumes the inspector's layout is the QVBoxLayout made by inspectorColumn. `at` is 2 for the
    // layer inspector (after heading and empty label) and 3 for the cell inspector (after heading,
    // message and choose button).
    static_cast<QVBoxLayout *>(inspector->layout())->insertWidget(at, body);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    return column;
}

// Deletes an inspector's body while the inspector stays quiet: its name field commits a typed name on the
// way out, which rebuilds the grid model.
void dropQuietly(QWidget *&body, bool &quiet) {
    // `body` is nulled before the delete, and `quiet` is held only around it. Any refresh
    // triggered by the dying name field returns early instead of touching half-destroyed widgets.
    QWidget *old = std::exchange(body, nullptr);
    quiet = true;
    delete old;
    quiet = false;
}

// Linear search that answers -1 when the value is absent; check() turns -1 into no checked radio.
int indexOf(auto list, std::string_view value) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == value)
            return int(i);
    return -1;
}

} // namespace

// ---- Commit field --------------------------------------------------------------------------------------------

CommitField::CommitField(std::function<void(const std::string &)> commit, QWidget *parent)
    : QLineEdit(parent), commit_(std::move(commit)) {}

CommitField::~CommitField() {
    // A name still being typed when the field goes away (another cell was selected) is kept.
    commitNow();
}

// Stores the model's value as the baseline commitNow compares against. The visible text is not
// replaced while the field has focus, so a refresh cannot overwrite a name mid-typing.
void CommitField::setValue(const std::string &value) {
    value_ = value;
    if (!hasFocus() && text().toStdString() != value)
        setText(QString::fromStdString(value));
}

// Commits only when the text differs from the last known value, so each typed name is sent once.
// Example: value "A", user types "B" and presses Enter: "B" is committed and becomes value_. The
// clearFocus that follows triggers focusOutEvent, but commitNow now sees "B" == "B" and returns.
void CommitField::commitNow() {
    std::string typed = text().toStdString();
    if (typed == value_)
        return;
    // Remembered first: the commit may come back here through a refresh.
    value_ = typed;
    if (commit_)
        commit_(typed);
}

// Losing focus, for example by clicking elsewhere in the grid, commits whatever was typed.
void CommitField::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    commitNow();
}

void CommitField::keyPressEvent(QKeyEvent *event) {
    // Both the main Return key and the keypad Enter key commit. Every other key goes on to normal
    // editing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitNow();
        // The focus leaves every text field, so the grid's keys work again at once.
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- Pickers ------------------------------------------------------------------------------------------------

namespace {
// Offered warning times in seconds. The radio ids in WarnSecondsPicker are indexes into this
// array.
constexpr int warnChoices[] = {5, 10, 15, 20, 30};
}

WarnSecondsPicker::WarnSecondsPicker(CompositionViewModel &grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    setToolTip("O tempo da camada fica na cor de aviso este tanto antes do fim, quando o fim muda alguma coisa (Uma "
               "vez, autopilot)");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new PlainLabel("Aviso de fim do clipe", this));
    QStringList labels;
    for (int s : warnChoices)
        labels << QString::number(s) + " s";
    group_ = radios(labels, row(column, 6), this);
    // The clicked id is a position in warnChoices, so id 2 sets 15 seconds.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) { grid_.setWarnSeconds(warnChoices[id]); });
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

// Finds the position of the model's warnSeconds among the five choices. Example: 15 gives id 2. A
// value not in the list, such as 7, leaves id at -1 and clears the radios.
void WarnSecondsPicker::refresh() {
    int id = -1;
    for (int i = 0; i < 5; ++i)
        if (warnChoices[i] == grid_.warnSeconds())
            id = i;
    check(group_, id);
}

ColumnEmptyPicker::ColumnEmptyPicker(CompositionViewModel &grid, QWidget *parent) : QWidget(parent), grid_(grid) {
    setToolTip("Disparar uma coluna onde a camada não tem clipe: limpa a camada, ou mantém o que ela toca");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new PlainLabel("Coluna com célula vazia", this));
    QStringList labels;
    for (auto mode : CompositionOptions::columnEmptyModes)
        labels << qs(CompositionOptions::columnEmptyLabel(mode));
    group_ = radios(labels, row(column, 6), this);
    // The id is a position in columnEmptyModes, the same order the labels were built in.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        grid_.setColumnEmpty(std::string(CompositionOptions::columnEmptyModes[std::size_t(id)]));
    });
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

void ColumnEmptyPicker::refresh() {
    // A mode not in columnEmptyModes gives -1, so no radio is checked.
    check(group_, indexOf(CompositionOptions::columnEmptyModes, grid_.columnEmpty()));
}

// ---- Layer inspector ----------------------------------------------------------------------------------------

LayerInspector::LayerInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent)
    : QWidget(parent), grid_(grid), hint_(std::move(hint)) {
    // Column order: heading_ at 0, then empty_ at 1; the body is later inserted at 2, above the
    // stretch.
    auto *column = inspectorColumn(this, heading_);
    empty_ = new PlainLabel(qs(CompositionText::selectLayer), this);
    muted(empty_, 12);
    column->addWidget(empty_);
    column->addStretch(1);
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

// Does nothing while the grid is locked. Otherwise it runs the engine call, hands its optional
// result to grid_.report, and asks the grid to refresh only when `refresh` is true; eject passes
// false.
void LayerInspector::engineAction(const std::function<std::optional<std::string>()> &call, bool refresh) {
    if (grid_.locked())
        return;
    grid_.report(call());
    if (refresh)
        grid_.refresh();
}

// Always writes to the layer selected now, not necessarily the one the body was built for.
void LayerInspector::writeAutopilot(const std::string &mode, const std::string &when, int after) {
    grid_.setLayerAutopilot(grid_.selectedLayer(), mode, when, after);
}

// The body is dropped first so its name field can commit. Setting quiet_ afterwards makes any
// later refresh during teardown return at once.
LayerInspector::~LayerInspector() {
    dropBody();
    quiet_ = true;
}

// name_ lives inside the body, so it is nulled with it. Resetting bodyFor_ makes the next refresh
// with a layer build a fresh body.
void LayerInspector::dropBody() {
    name_ = nullptr;
    bodyFor_.reset();
    dropQuietly(body_, quiet_);
}

// blends_ holds buttons of the old body and dragMs_ an old drag; both are cleared so refresh never
// reaches stale widgets.
void LayerInspector::build() {
    dropBody();
    blends_.clear();
    dragMs_.reset();
    auto layer = grid_.selectedLayer();
    auto *column = newBody(this, 2, body_);
    CompositionEngine &engine = grid_.host().engine();
    // The engine handlers act on this id captured at build time. Handlers that read state use
    // `current`, the layer selected at click time. refresh rebuilds the body whenever the selected
    // id changes, so the two normally name the same layer.
    Uuid id = layer->id;
    auto current = [this] { return grid_.selectedLayer(); };

    auto *nameRow = row(column, 6);
    nameRow->addWidget(caption("Nome", 70, body_));
    // The field may commit as it goes away, possibly after the grid view model at the program's end.
    // It names the layer it was built for, which is no longer the selected one when it commits on its way
    // out after another layer was selected.
    QPointer<CompositionViewModel> guard(&grid_);
    // A weak pointer, so a commit after the layer view model is gone does nothing; the QPointer
    // does the same for the view model.
    std::weak_ptr<CompositionLayerViewModel> built = layer;
    name_ = new CommitField(
        [guard, built](const std::string &text) {
            if (auto l = built.lock(); l && guard)
                guard->setLayerName(l, text);
        },
        body_);
    nameRow->addWidget(name_, 1);

    // Shared row builder for opacity and volume. Each intermediate value is sent with a final flag
    // of false. On release the layer's stored value is sent once more with true.
    auto slider = [&](const QString &title, const QString &help, QSlider *&slider, QLabel *&text, bool opacity) {
        auto *line = row(column, 6);
        line->addWidget(caption(title, 70, body_));
        slider = sliderWithReadout(line, 100, text, 12, 30, body_);
        slider->setToolTip(help);
        // Refresh never reaches this handler, because setSlider blocks signals while setting
        // values.
        connect(slider, &QSlider::valueChanged, this, [this, current, opacity](int value) {
            if (opacity)
                grid_.setOpacity(current(), value, false);
            else
                grid_.setVolume(current(), value, false);
        });
        connect(slider, &QSlider::sliderReleased, this, [this, current, opacity] {
            auto l = current();
            if (!l)
                return;
            if (opacity)
                grid_.setOpacity(l, l->opacity(), true);
            else
                grid_.setVolume(l, l->volume(), true);
        });
    };
    slider("Opacidade", "Só o vídeo da camada (o áudio fica no Volume)", opacity_, opacityText_, true);
    slider("Volume", "O áudio dos clipes desta camada", volume_, volumeText_, false);

    auto *blendRow = row(column, 2);
    blendRow->addWidget(caption("Mistura", 70, body_));
    // One toggle per blend. blends_ pairs each button with its blend string, so refresh lights the
    // one equal to layer->blend().
    for (auto blend : CompositionOptions::blends) {
        auto *button = new DVToggleButton(qs(CompositionOptions::blendLabel(blend)), Theme::accent2(), Theme::accent(),
                                          QMargins(4, 1, 4, 1), 22, body_);
        blendRow->addWidget(button);
        std::string value(blend);
        blends_.emplace_back(button, value);
        connect(button, &QPushButton::clicked, this,
                [this, &engine, id, value] { engineAction([&] { return engine.setBlend(id, value); }, true); });
    }
    blendRow->addStretch(1);

    auto *transitionRow = row(column, 4);
    transitionRow->addWidget(caption("Transição", 70, body_));
    fade_ = toggle("Fade", Theme::accent2(), Theme::accent(), 22, body_);
    cut_ = toggle("Corte", Theme::accent2(), Theme::accent(), 22, body_);
    transitionRow->addWidget(fade_);
    transitionRow->addWidget(cut_);
    // Range 0 to 10000, read as milliseconds by the handlers below.
    transition_ = sliderWithReadout(transitionRow, 10000, transitionText_, 11, 52, body_);
    for (QWidget *w : std::initializer_list<QWidget *>{fade_, cut_, transition_, transitionText_})
        w->setToolTip("De um clipe para o próximo nesta camada: fade de 0 a 10 s (passos de 50 ms) ou corte");
    // Keeps the current duration but at least 50 ms, so switching a 0 ms cut to fade gives a 50 ms
    // fade.
    connect(fade_, &QPushButton::clicked, this, [this, &engine, id, current] {
        int ms = std::max(current()->transitionMs(), 50);
        engineAction([&] { return engine.setTransition(id, ms, std::string(CompositionOptions::transitionFade)); },
                     true);
    });
    // Cut keeps the stored duration, so switching back to fade restores it.
    connect(cut_, &QPushButton::clicked, this, [this, &engine, id, current] {
        int ms = current()->transitionMs();
        engineAction([&] { return engine.setTransition(id, ms, std::string(CompositionOptions::transitionCut)); },
                     true);
    });
    connect(transition_, &QSlider::valueChanged, this, [this](int value) {
        // Snaps to 50 ms steps: 1234 gives 24.68, rounded to 25, times 50 = 1250 ms. While dragMs_
        // holds a value, refresh leaves the slider and readout alone.
        dragMs_ = int(std::round(value / 50.0)) * 50;
        setText(transitionText_, QString::fromStdString(CompositionUIText::seconds(*dragMs_)));
    });
    // Sends the dragged duration once, on release. A drag that never changed the value leaves
    // dragMs_ empty and sends nothing. 0 ms is sent as a cut; anything above it as a fade.
    connect(transition_, &QSlider::sliderReleased, this, [this, &engine, id] {
        if (!dragMs_)
            return;
        int x = *dragMs_;
        dragMs_.reset();
        auto type = x <= 0 ? CompositionOptions::transitionCut : CompositionOptions::transitionFade;
        engineAction([&] { return engine.setTransition(id, x, std::string(type)); }, true);
    });

    auto *heading = new PlainLabel("AUTOPILOT (o que vem depois do clipe)", body_);
    sectionTitle(heading);
    heading->setContentsMargins(0, 4, 0, 0);
    column->addWidget(heading);
    QStringList modes, whens;
    for (auto m : CompositionOptions::autopilots)
        modes << qs(CompositionOptions::autopilotLabel(m));
    for (auto w : CompositionOptions::autopilotWhens)
        whens << qs(CompositionOptions::autopilotWhenLabel(w));
    // The "when" and count rows sit in their own widgets, so refresh can enable or disable each
    // row as a whole.
    autopilot_ = radios(modes, row(column, 6), body_);
    whenRow_ = new QWidget(body_);
    auto *whenLine = new QHBoxLayout(whenRow_);
    whenLine->setContentsMargins(0, 0, 0, 0);
    when_ = radios(whens, whenLine, whenRow_);
    column->addWidget(whenRow_);
    countRow_ = new QWidget(body_);
    auto *countLine = new QHBoxLayout(countRow_);
    countLine->setContentsMargins(0, 0, 0, 0);
    countLine->setSpacing(4);
    countLine->addWidget(new PlainLabel("N =", countRow_));
    // Refresh disables minus while the count is below 2, so the button never takes the count under
    // 1.
    minus_ = smallButton("−", Theme::border(), 20, countRow_);
    count_ = mono(12, true, 30, countRow_);
    auto *plus = smallButton("+", Theme::border(), 20, countRow_);
    unit_ = new PlainLabel(countRow_);
    muted(unit_, 11);
    countLine->addWidget(minus_);
    countLine->addWidget(count_);
    countLine->addWidget(plus);
    countLine->addWidget(unit_);
    countLine->addStretch(1);
    column->addWidget(countRow_);
    // Each autopilot handler rewrites all three fields (mode, when, count), replacing only the one
    // the user changed and reading the others from the selected layer.
    connect(autopilot_, &QButtonGroup::idClicked, this, [this, current](int i) {
        auto l = current();
        writeAutopilot(std::string(CompositionOptions::autopilots[std::size_t(i)]), l->autopilotWhen(),
                       l->autopilotAfter());
    });
    connect(when_, &QButtonGroup::idClicked, this, [this, current](int i) {
        auto l = current();
        writeAutopilot(l->autopilot(), std::string(CompositionOptions::autopilotWhens[std::size_t(i)]),
                       l->autopilotAfter());
    });
    connect(minus_, &QPushButton::clicked, this, [this, current] {
        auto l = current();
        writeAutopilot(l->autopilot(), l->autopilotWhen(), l->autopilotAfter() - 1);
    });
    connect(plus, &QPushButton::clicked, this, [this, current] {
        auto l = current();
        writeAutopilot(l->autopilot(), l->autopilotWhen(), l->autopilotAfter() + 1);
    });

    auto *flags = row(column, 12);
    ignore_ = new QCheckBox("Ignorar disparo de coluna", body_);
    lock_ = new QCheckBox("Bloquear", body_);
    lock_->setToolTip("Ignora disparos e ejeções (o autopilot continua)");
    flags->addWidget(ignore_);
    flags->addWidget(lock_);
    flags->addStretch(1);
    // clicked fires only on user clicks. The model toggles, then refresh sets the box back to
    // whatever the model now holds.
    connect(ignore_, &QCheckBox::clicked, this, [this, current] {
        grid_.toggleIgnoreColumn(current());
        refresh();
    });
    connect(lock_, &QCheckBox::clicked, this, [this, current] {
        grid_.toggleLock(current());
        refresh();
    });

    auto *actions = row(column, 4);
    bypass_ = toggle("B Bypass", Theme::warn(), Theme::warn(), 24, body_);
    solo_ = toggle("S Solo", Theme::accent(), Theme::accent(), 24, body_);
    auto *eject = smallButton("✕ Ejetar", Theme::program(), 24, body_);
    // The hint text is appended only when a hint function was given.
    eject->setToolTip("Ejeta a camada com a sua transição" + (hint_ ? hint_("CompositionEjectLayer") : QString()));
    actions->addWidget(bypass_);
    actions->addWidget(solo_);
    actions->addWidget(eject);
    actions->addStretch(1);
    // Bypass and solo send the opposite of the selected layer's current state.
    connect(bypass_, &QPushButton::clicked, this, [this, &engine, id, current] {
        bool on = !current()->bypass();
        engineAction([&] { return engine.setBypass(id, on); }, true);
    });
    connect(solo_, &QPushButton::clicked, this, [this, &engine, id, current] {
        bool on = !current()->solo();
        engineAction([&] { return engine.setSolo(id, on); }, true);
    });
    // No refresh is requested after eject.
    connect(eject, &QPushButton::clicked, this,
            [this, &engine, id] { engineAction([&] { return engine.ejectLayer(id, byOperator); }, false); });
}

// Returns at once while a body is being deleted. Without a selected layer it drops the body and
// shows the placeholder. Otherwise it builds the body when the selected id changed, then copies
// every layer value into its control.
void LayerInspector::refresh() {
    if (quiet_)
        return;
    auto layer = grid_.selectedLayer();
    QString head = "CAMADA";
    if (layer)
        head += " " + QString::number(layer->number()) + " · " +
                QString::fromStdString(CompositionText::layerTitle(layer->name(), layer->number()));
    setText(heading_, head);
    empty_->setVisible(!layer);
    if (!layer) {
        dropBody();
        return;
    }
    // bodyFor_ is set after build, because build's dropBody resets it.
    if (bodyFor_ != layer->id) {
        build();
        bodyFor_ = layer->id;
    }
    name_->setPlaceholderText("Camada " + QString::number(layer->number()));
    name_->setValue(layer->name());
    setSlider(opacity_, int(layer->opacity()));
    setText(opacityText_, QString::number(int(layer->opacity())));
    setSlider(volume_, int(layer->volume()));
    setText(volumeText_, QString::number(int(layer->volume())));
    for (auto &[button, value] : blends_)
        button->setOn(layer->blend() == value);
    // The cut state comes from comparing the layer's transition label with the literal "Corte",
    // the cut button's own text.
    bool isCut = layer->transitionLabel() == "Corte";
    fade_->setOn(!isCut);
    cut_->setOn(isCut);
    // Skipped during a transition drag, so the user's handle and readout are not overwritten.
    if (!dragMs_) {
        setSlider(transition_, layer->transitionMs());
        setText(transitionText_, QString::fromStdString(CompositionUIText::seconds(layer->transitionMs())));
    }
    check(autopilot_, indexOf(CompositionOptions::autopilots, layer->autopilot()));
    check(when_, indexOf(CompositionOptions::autopilotWhens, layer->autopilotWhen()));
    bool off = layer->autopilot() == CompositionOptions::autopilotOff;
    whenRow_->setEnabled(!off);
    // The count row applies only when autopilot is on and "when" is not whenEnd.
    countRow_->setEnabled(!off && layer->autopilotWhen() != CompositionOptions::whenEnd);
    minus_->setEnabled(layer->autopilotAfter() >= 2);
    setText(count_, QString::number(layer->autopilotAfter()));
    // The count is shown in seconds for whenSeconds; every other "when" uses the other unit.
    setText(unit_, layer->autopilotWhen() == CompositionOptions::whenSeconds ? "segundos" : "voltas");
    // setChecked does not emit clicked, so these updates don't trigger the toggle handlers.
    if (ignore_->isChecked() != layer->ignoreColumnTrigger())
        ignore_->setChecked(layer->ignoreColumnTrigger());
    if (lock_->isChecked() != layer->locked())
        lock_->setChecked(layer->locked());
    bypass_->setOn(layer->bypass());
    solo_->setOn(layer->solo());
}

// ---- Cell inspector ------------------------------------------------------------------------------------------

CellInspector::CellInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent)
    : QWidget(parent), grid_(grid), hint_(std::move(hint)) {
    // Column order: heading_ 0, message_ 1, choose_ 2; the body goes in at 3, above the stretch.
    auto *column = inspectorColumn(this, heading_);
    message_ = new PlainLabel(this);
    message_->setWordWrap(true);
    muted(message_, 12);
    column->addWidget(message_);
    choose_ = smallButton("Escolher input…", Theme::border(), 26, this);
    choose_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addWidget(choose_);
    column->addStretch(1);
    // Picks an input for whichever cell is selected when clicked.
    connect(choose_, &QPushButton::clicked, this, [this] { grid_.pickInput(grid_.selectedCell()); });
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

CellInspector::~CellInspector() {
    dropBody();
    quiet_ = true;
}

// Same steps as the layer inspector's dropBody: name_ goes with the body, and clearing bodyFor_
// forces a rebuild.
void CellInspector::dropBody() {
    name_ = nullptr;
    bodyFor_.clear();
    dropQuietly(body_, quiet_);
}

// Old swatch pointers belong to the body being dropped, so the list is emptied before new swatches
// are added.
void CellInspector::build() {
    dropBody();
    swatches_.clear();
    auto cell = grid_.selectedCell();
    auto *column = newBody(this, 3, body_);
    // The body acts on the cell it was built for.
    std::weak_ptr<CompositionCellViewModel> weak = cell;
    auto current = [weak] { return weak.lock(); };

    inputName_ = new ElidedLabel(Qt::ElideRight, body_);
    QFont bold13 = inputName_->font();
    bold13.setPointSize(13);
    bold13.setBold(true);
    inputName_->setFont(bold13);
    column->addWidget(inputName_);
    details_ = new PlainLabel(body_);
    muted(details_, 11);
    column->addWidget(details_);
    trim_ = new PlainLabel(body_);
    muted(trim_, 11);
    trim_->setToolTip(qs(CompositionText::trimNote));
    column->addWidget(trim_);
    missing_ = new PlainLabel("✕ " + qs(CompositionText::missingFile), body_);
    setForeground(missing_, Theme::error());
    column->addWidget(missing_);

    auto *nameRow = row(column, 6);
    nameRow->addWidget(caption("Nome na grade", 100, body_));
    QPointer<CompositionViewModel> guard(&grid_);
    name_ = new CommitField(
        [guard, current](const std::string &text) {
            if (auto c = current(); c && guard)
                guard->setCellName(c, text);
        },
        body_);
    nameRow->addWidget(name_, 1);

    auto *colourRow = row(column, 3);
    colourRow->addWidget(caption("Cor", 100, body_));
    // This swatch has no "colour" property. refresh reads that as empty, lights it when the cell
    // has no colour, and draws it transparent.
    auto *none = new QPushButton("∅", body_);
    none->setFixedSize(16, 16);
    none->setFlat(true);
    none->setToolTip("Sem cor");
    colourRow->addWidget(none);
    swatches_.push_back(none);
    connect(none, &QPushButton::clicked, this, [this, current] { grid_.setColor(current(), std::nullopt); });
    for (auto colour : CompositionOptions::colors) {
        auto *swatch = new QPushButton(body_);
        swatch->setFixedSize(16, 16);
        swatch->setToolTip(qs(colour));
        // The colour text is kept on the button, so refresh can compare and paint each swatch
        // without another lookup.
        swatch->setProperty("colour", qs(colour));
        colourRow->addWidget(swatch);
        swatches_.push_back(swatch);
        std::string value(colour);
        connect(swatch, &QPushButton::clicked, this, [this, current, value] { grid_.setColor(current(), value); });
    }
    colourRow->addStretch(1);

    auto *modeRow = row(column, 6);
    modeRow->addWidget(caption("Modo", 100, body_), 0, Qt::AlignTop);
    auto *modeColumn = new QVBoxLayout;
    modeRow->addLayout(modeColumn, 1);
    QStringList modes, triggers;
    for (auto m : CompositionOptions::playModes)
        modes << qs(CompositionOptions::playModeLabel(m));
    for (auto t : CompositionOptions::triggers)
        triggers << qs(CompositionOptions::triggerLabel(t));
    modes_ = radios(modes, modeColumn, body_);
    connect(modes_, &QButtonGroup::idClicked, this, [this, current](int i) {
        grid_.setPlayMode(current(), std::string(CompositionOptions::playModes[std::size_t(i)]));
    });
    auto *triggerRow = row(column, 6);
    triggerRow->addWidget(caption("Disparo", 100, body_));
    triggers_ = radios(triggers, triggerRow, body_);
    triggerRow->addStretch(1);
    for (QAbstractButton *b : triggers_->buttons())
        b->setToolTip("Liga/desliga: disparar de novo enquanto toca ejeta a camada");
    connect(triggers_, &QButtonGroup::idClicked, this, [this, current](int i) {
        grid_.setTrigger(current(), std::string(CompositionOptions::triggers[std::size_t(i)]));
    });
    auto *autopilotRow = row(column, 6);
    autopilotRow->addWidget(caption("Autopilot", 100, body_));
    autopilot_ = new QComboBox(body_);
    autopilot_->setFixedWidth(170);
    autopilot_->setToolTip("O que vem depois deste clipe (no lugar do autopilot da camada)");
    // Item data is empty here. The activated handler maps empty data to nullopt and every other
    // entry to its option string.
    autopilot_->addItem("Da camada", QString());
    autopilot_->addItem("Não fazer nada", qs(CompositionOptions::autopilotOff));
    // Besides "off", only these three layer autopilot modes are offered per cell.
    for (auto m :
         {CompositionOptions::autopilotNext, CompositionOptions::autopilotRandom, CompositionOptions::autopilotFirst})
        autopilot_->addItem(qs(CompositionOptions::autopilotLabel(m)), qs(m));
    autopilotRow->addWidget(autopilot_);
    autopilotRow->addStretch(1);
    // activated fires only for user choices, so refresh's setCurrentIndex doesn't send the value
    // back.
    connect(autopilot_, &QComboBox::activated, this, [this, current](int index) {
        QString value = autopilot_->itemData(index).toString();
        grid_.setCellAutopilot(current(),
                               value.isEmpty() ? std::nullopt : std::optional<std::string>(value.toStdString()));
    });

    auto *buttons = new QWidget(body_);
    // The action buttons flow onto further lines when the fixed-width column is too narrow for
    // them all.
    auto *wrap = new WrapLayout(4, 4, false, buttons);
    auto add = [&](const QString &text, const QString &tip, const QColor &border) {
        auto *b = smallButton(text, border, 26, buttons);
        b->setToolTip(tip);
        wrap->addWidget(b);
        return b;
    };
    // Adds the command's hint to a tooltip when a hint function exists, or nothing otherwise.
    auto hint = [this](std::string_view command) { return hint_ ? hint_(command) : QString(); };
    auto *clip = add("Clipe…", "IN/OUT (" + qs(CompositionText::trimNote) + ")" + hint("EditClip"), Theme::border());
    auto *adjust = add("Ajustar…", "Tamanho, posição e crop" + hint("Adjust"), Theme::border());
    convert_ = add("Converter…", "Converter para o formato do projeto…", Theme::border());
    replace_ = add("Substituir…", "Substituir input…", Theme::border());
    remove_ = add("Remover", "Remover da célula" + hint("Remove"), Theme::program());
    column->addWidget(buttons);
    connect(clip, &QPushButton::clicked, this, [this, current] { grid_.editClip(current()); });
    connect(adjust, &QPushButton::clicked, this, [this, current] { grid_.adjust(current()); });
    connect(convert_, &QPushButton::clicked, this, [this, current] { grid_.convert(current()); });
    connect(replace_, &QPushButton::clicked, this, [this, current] { grid_.pickInput(current()); });
    connect(remove_, &QPushButton::clicked, this, [this, current] { grid_.clearCell(current(), false); });
}

// A selected cell with an item gets a body. An empty cell or no selection drops the body and shows
// the message. The choose button shows only for an empty cell and is disabled while the cell's
// layer is locked.
void CellInspector::refresh() {
    if (quiet_)
        return;
    auto cell = grid_.selectedCell();
    QString head = "CLIPE";
    if (cell)
        head += QString(" · Camada %1 · Coluna %2").arg(cell->layerNumber()).arg(cell->columnNumber());
    setText(heading_, head);
    bool filled = cell && cell->item();
    if (!filled)
        dropBody();
    setText(message_, !cell ? qs(CompositionText::selectCell) : qs(CompositionText::emptySelection));
    message_->setVisible(!filled);
    choose_->setVisible(cell && !cell->item());
    choose_->setEnabled(cell && !cell->layerLocked());
    if (!filled)
        return;
    // Rebuilt only when the selected cell's id changes, so typing in the name field survives
    // ordinary refreshes.
    if (bodyFor_ != cell->id) {
        build();
        bodyFor_ = cell->id;
    }
    const auto &item = *cell->item();
    inputName_->setText(QString::fromStdString(item.name()));
    inputName_->setToolTip(plainToolTip(QString::fromStdString(item.model->path)));
    QStringList parts;
    // Falls back to "VÍDEO" when the kind text is empty; the other parts are included only when
    // non-empty. Example: no kind, codec "h264", no duration, resolution "1920x1080" gives "VÍDEO
    // · h264 · 1920x1080".
    parts << (item.kindText().empty() ? QString("VÍDEO") : QString::fromStdString(item.kindText()));
    for (const std::string *part : {&item.codecText(), &item.durationText(), &item.resolutionText()})
        if (!part->empty())
            parts << QString::fromStdString(*part);
    setText(details_, parts.join(" · "));
    double in = item.model->inPoint, out = item.model->outPoint;
    QString trim = "IN/OUT: o clipe inteiro";
    // Both points at or below zero mean the whole clip. Otherwise IN is clamped to 0. An OUT at or
    // below zero reads as running to the end. Example: in 2.5, out 0 gives "IN <2.5 formatted> →
    // fim".
    if (in > 0 || out > 0)
        trim = "IN " + QString::fromStdString(TimeFormatting::clip(std::max(in, 0.0))) +
               (out > 0 ? " → OUT " + QString::fromStdString(TimeFormatting::clip(out)) : QString(" → fim"));
    setText(trim_, trim);
    missing_->setVisible(item.isMissing());
    name_->setPlaceholderText(QString::fromStdString(item.name()));
    name_->setValue(cell->cellName().value_or(""));
    // The cell's colour is upper-cased before the comparison. A swatch lights only when its
    // property text equals that string, or, for the empty swatch, when the cell has no colour.
    QString colour = cell->color() ? QString::fromStdString(*cell->color()).toUpper() : QString();
    for (QWidget *w : swatches_) {
        auto *b = static_cast<QPushButton *>(w);
        QString own = b->property("colour").toString();
        bool on = own.isEmpty() ? colour.isEmpty() : own == colour;
        // A colour text that colorFromArgb cannot read is painted mid-grey.
        QString fill =
            own.isEmpty() ? "transparent" : colorFromArgb(own.toStdString()).value_or(QColor(128, 128, 128)).name();
        // A lit swatch gets a 2 px border in the theme's text colour. Unlit ones get 1 px, in the
        // border colour for the empty swatch and in their own fill otherwise.
        QString sheet = QString("QPushButton { background: %1; border: %2px solid %3; border-radius: 2px; }")
                            .arg(fill)
                            .arg(on ? 2 : 1)
                            .arg(on ? Theme::text().name() : (own.isEmpty() ? Theme::border().name() : fill));
        if (b->styleSheet() != sheet)
            b->setStyleSheet(sheet);
    }
    check(modes_, indexOf(CompositionOptions::playModes, cell->playMode()));
    check(triggers_, indexOf(CompositionOptions::triggers, cell->trigger()));
    // No cell autopilot looks up the empty data of the first item. A value missing from the list
    // gives -1, which leaves the combo with no current item.
    int index = autopilot_->findData(cell->autopilot() ? QString::fromStdString(*cell->autopilot()) : QString());
    if (autopilot_->currentIndex() != index)
        autopilot_->setCurrentIndex(index);
    // Convert shows only for a convertible item whose file is present, and it is disabled while
    // the item reports conversion text.
    convert_->setVisible(ProjectFormat::canConvert(*item.model) && !item.isMissing());
    convert_->setEnabled(!item.conversionText());
    replace_->setEnabled(!cell->layerLocked());
    remove_->setEnabled(!cell->layerLocked());
}

// ---- Options inspector ----------------------------------------------------------------------------------------

CompositionOptionsInspector::CompositionOptionsInspector(CompositionViewModel &grid, QWidget *parent)
    : QWidget(parent), grid_(grid) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new PlainLabel("COMPOSIÇÃO", this);
    sectionTitle(heading);
    column->addWidget(heading);
    auto *masterRow = row(column, 6);
    masterLabel_ = new PlainLabel("MASTER", this);
    QFont bold12 = masterLabel_->font();
    bold12.setPointSize(12);
    bold12.setBold(true);
    masterLabel_->setFont(bold12);
    // Width is the label's own text advance plus 2 px, so the slider takes the rest of the row.
    masterLabel_->setFixedWidth(QFontMetrics(bold12).horizontalAdvance(masterLabel_->text()) + 2);
    masterRow->addWidget(masterLabel_);
    master_ = sliderWithReadout(masterRow, 100, masterText_, 12, 30, this);
    for (QWidget *w : std::initializer_list<QWidget *>{masterLabel_, master_, masterText_})
        w->setToolTip("Escurece a composição inteira (só vídeo)");
    // Each intermediate value is sent with false. Release sends the model's current master with
    // true.
    connect(master_, &QSlider::valueChanged, this, [this](int value) { grid_.setMaster(value, false); });
    connect(master_, &QSlider::sliderReleased, this, [this] { grid_.setMaster(grid_.master(), true); });
    warn_ = new WarnSecondsPicker(grid, this);
    column->addWidget(warn_);
    empty_ = new ColumnEmptyPicker(grid, this);
    column->addWidget(empty_);
    summary_ = new PlainLabel(this);
    muted(summary_, 12);
    summary_->setContentsMargins(0, 4, 0, 0);
    column->addWidget(summary_);
    column->addStretch(1);
    watch(this, grid_.viewChanged, [this] { refresh(); });
    refresh();
}

void CompositionOptionsInspector::refresh() {
    // The master label turns the program colour whenever master is below 100.
    setForeground(masterLabel_, grid_.master() < 100 ? Theme::program() : Theme::text());
    setSlider(master_, int(grid_.master()));
    setText(masterText_, QString::number(int(grid_.master())));
    setText(summary_, QString::fromStdString(grid_.summary()));
}

// ---- Frame ------------------------------------------------------------------------------------------------------

CompositionInspector::CompositionInspector(CompositionViewModel &grid, HintFn hint, QWidget *parent) : QWidget(parent) {
    // Three fixed-width panels (340, 340 and 300) in a wrapping layout, so they stack when the
    // window is too narrow.
    auto *wrap = new WrapLayout(20, 10, false, this);
    layer_ = new LayerInspector(grid, hint, this);
    layer_->setFixedWidth(340);
    cell_ = new CellInspector(grid, hint, this);
    cell_->setFixedWidth(340);
    options_ = new CompositionOptionsInspector(grid, this);
    options_->setFixedWidth(300);
    wrap->addWidget(layer_);
    wrap->addWidget(cell_);
    wrap->addWidget(options_);
}

// ---- Configuration section ---------------------------------------------------------------------------------------

CompositionConfigSection::CompositionConfigSection(CompositionEngine *engine, CompositionViewModel *grid,
                                                   InputsController &inputs, QWidget *parent)
    : QWidget(parent), engine_(engine), grid_(grid) {
    setFixedWidth(330);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *heading = new PlainLabel("MODO GLIMORA", this);
    sectionTitle(heading);
    column->addWidget(heading);

    gridFace_ = new QWidget(this);
    auto *g = new QVBoxLayout(gridFace_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(5);
    auto *text = new PlainLabel(qs(ProjectModeText::configGlimora), gridFace_);
    text->setWordWrap(true);
    muted(text, 11);
    text->setContentsMargins(0, 0, 0, 4);
    g->addWidget(text);
    // The grid controls exist only when a view model is given. refresh returns before touching
    // them when grid_ or clickFires_ is null.
    if (grid) {
        clickFires_ = new QCheckBox("Clique simples dispara", gridFace_);
        clickFires_->setToolTip("Ligado: um clique na imagem da célula dispara (clique no nome só seleciona). "
                                "Desligado: um clique seleciona e prepara, duplo-clique ou Enter dispara. Vale só "
                                "neste computador.");
        g->addWidget(clickFires_);
        // toggled also fires on programmatic changes, which is why refresh blocks this box's
        // signals while syncing it.
        connect(clickFires_, &QCheckBox::toggled, this, [grid](bool on) { grid->setClickFires(on); });
        auto *sizeRow = new QHBoxLayout;
        sizeRow->setSpacing(6);
        sizeRow->addWidget(new PlainLabel("Tamanho das células", gridFace_));
        sizes_ = radios({"P", "M", "G"}, sizeRow, gridFace_);
        for (QAbstractButton *b : sizes_->buttons())
            b->setToolTip("P, M ou G (vale só neste computador)");
        sizeRow->addStretch(1);
        g->addLayout(sizeRow);
        connect(sizes_, &QButtonGroup::idClicked, this,
                [grid](int id) { grid->setCellSize(std::string(1, "PMG"[id])); });
        warn_ = new WarnSecondsPicker(*grid, gridFace_);
        empty_ = new ColumnEmptyPicker(*grid, gridFace_);
        g->addWidget(warn_);
        g->addWidget(empty_);
        watch(this, grid->viewChanged, [this] { refresh(); });
    }
    column->addWidget(gridFace_);

    storedFace_ = new QWidget(this);
    auto *s = new QVBoxLayout(storedFace_);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(5);
    auto *stored = new PlainLabel(qs(ProjectModeText::configStoredGrid), storedFace_);
    stored->setWordWrap(true);
    muted(stored, 11);
    s->addWidget(stored);
    clear_ = new DVButton("Apagar a grade…", storedFace_);
    dvButton(clear_, Theme::panel2(), Theme::program(), Theme::text(), QMargins(8, 2, 8, 2), 26);
    clear_->setToolTip(qs(CompositionText::clearGridDetail));
    clear_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    s->addSpacing(4);
    s->addWidget(clear_);
    auto *note = new PlainLabel(qs(CompositionText::clearGridNote) + ".", storedFace_);
    note->setWordWrap(true);
    muted(note, 11);
    s->addWidget(note);
    column->addWidget(storedFace_);
    // Queued: the question comes after the click has been handled.
    connect(clear_, &QPushButton::clicked, this, [this, inputs = &inputs] {
        QMetaObject::invokeMethod(
            this, [inputs] { inputs->clearCompositionGrid(); }, Qt::QueuedConnection);
    });
    // Without an engine the section is never enabled, so only the stored-grid face shows.
    if (engine_)
        watch(this, engine_->isEnabledChanged, [this] { refresh(); });
    refresh();
}

void CompositionConfigSection::refresh() {
    // An enabled engine shows the grid controls; otherwise only the stored-grid face with its
    // clear button.
    bool enabled = engine_ && engine_->isEnabled();
    gridFace_->setVisible(enabled);
    storedFace_->setVisible(!enabled);
    CompositionViewModel *grid = grid_;
    if (!grid || !clickFires_)
        return;
    if (clickFires_->isChecked() != grid->clickFires()) {
        QSignalBlocker block(clickFires_);
        clickFires_->setChecked(grid->clickFires());
    }
    // The model's size string is looked up in "PMG". A value that isn't found gives -1 and clears
    // the radios.
    check(sizes_, QString("PMG").indexOf(QString::fromStdString(grid->cellSize())));
    // Both pickers stay visible but disabled while the view model has no grid.
    warn_->setEnabled(grid->hasGrid());
    empty_->setEnabled(grid->hasGrid());
}

} // namespace dorv
