/*
 * Builds the timer tab: a picker listing the hub's timers, a dimmed placeholder shown when no
 * timer is active, and transport and time settings for the active one. The active timer lives in
 * inputs_.activeTimer. Each control acts on it through active() and then calls refresh, which
 * copies the timer's state into the widgets. refresh rebuilds the picker only when its entries
 * differ and subscribes to the active timer's changed signal. filling_ guards against re-entry:
 * while refresh sets widget values, the settings handlers skip their writes and nested refreshes
 * return at once. A UI clock tick keeps the large display current between refreshes.
 */
#include "SarvondelStudio/cards/views/TimerTab.h"

#include "DorvCore/model/CompositeLayer.h"
#include "DorvCore/model/ModelEnums.h"
#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/cards/TimerHub.h"
#include "SarvondelStudio/cards/TimerViewModel.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"
#include "SarvondelStudio/medialist/InputsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace dorv::cards {

namespace {

// A section title in a small, demi-bold, muted font.
QLabel *header(const char *text, QWidget *parent) {
    auto *label = new PlainLabel(QString::fromUtf8(text), parent);
    label->setFont(Theme::systemFont(11, QFont::DemiBold));
    setForeground(label, Theme::muted());
    return label;
}

// A muted, word-wrapped explanatory note.
QLabel *help(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFont(Theme::systemFont(11));
    label->setWordWrap(true);
    setForeground(label, Theme::muted());
    return label;
}

QFont displayFont() {
    QFont font = Theme::mono();
    font.setPixelSize(40);
    font.setBold(true);
    return font;
}

// The field accepts the full int range, so the view model does the clamping. With keyboard
// tracking off, valueChanged fires when the value is committed, not on each keystroke.
QSpinBox *intField(QWidget *parent) {
    auto *field = new QSpinBox(parent);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setRange(INT_MIN, INT_MAX);
    field->setFixedWidth(40);
    field->setKeyboardTracking(false);
    return field;
}

} // namespace

TimerTab::TimerTab(InputsController &inputs, std::shared_ptr<TimerHub> hub, KeyText keys, QWidget *parent)
    : QWidget(parent), inputs_(inputs), hub_(std::move(hub)), keys_(std::move(keys)) {
    auto *flow = new WrapLayout(16, 8, false, this);

    auto *left = new QWidget(this);
    left->setFixedWidth(300);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(6);
    leftColumn->addWidget(header("TIMER (CAMADA DE UM INPUT VIRTUAL)", left));
    picker_ = new QComboBox(left);
    leftColumn->addWidget(picker_);
    leftColumn->addWidget(
        help(QString::fromUtf8("O timer é uma camada do input virtual: crie um input virtual (ou edite "
                               "um em Editar clipe / composto), clique em “＋ Timer” e "
                               "posicione/redimensione no quadro. Ele aparece no LED quando esse "
                               "input está no programa."),
             left));
    leftColumn->addWidget(help(QString::fromUtf8("Dois inputs virtuais que se alternam no ar podem mostrar a mesma "
                                                 "contagem: no editor de um deles, na camada de timer, escolha em "
                                                 "“Contagem” o timer do outro."),
                               left));
    // The shortcut line starts empty; refresh fills it from keys_.
    shortcutLine_ = help(QString(), left);
    leftColumn->addWidget(shortcutLine_);
    flow->addWidget(left);

    placeholder_ = new QWidget(this);
    placeholder_->setFixedWidth(260);
    auto *placeholderColumn = new QVBoxLayout(placeholder_);
    placeholderColumn->setContentsMargins(0, 0, 0, 0);
    placeholderColumn->addWidget(header("CONTROLE", placeholder_));
    auto *dashes = new PlainLabel("--:--", placeholder_);
    dashes->setFont(displayFont());
    dashes->setAlignment(Qt::AlignCenter);
    setForeground(dashes, Theme::muted());
    placeholderColumn->addWidget(dashes);
    // The placeholder is dimmed to half opacity so it reads as inactive.
    auto *half = new QGraphicsOpacityEffect(placeholder_);
    half->setOpacity(0.5);
    placeholder_->setGraphicsEffect(half);
    flow->addWidget(placeholder_);

    const QMargins wide(10, 4, 10, 4), narrow(8, 2, 8, 2);
    auto button = [&](const char *title, const QMargins &padding, QWidget *parent) {
        auto *b = new DVButton(QString::fromUtf8(title), parent);
        dvButton(b, Theme::panel2(), Theme::border(), Theme::text(), padding, 26);
        return b;
    };
    control_ = new QWidget(this);
    control_->setFixedWidth(260);
    auto *controlColumn = new QVBoxLayout(control_);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->setSpacing(4);
    controlColumn->addWidget(header("CONTROLE", control_));
    display_ = new PlainLabel(control_);
    display_->setFont(displayFont());
    display_->setAlignment(Qt::AlignCenter);
    controlColumn->addWidget(display_);
    auto *transport = new QHBoxLayout();
    transport->setSpacing(4);
    startButton_ = button("▶ Iniciar", wide, control_);
    pauseButton_ = button("❚❚ Pausar", wide, control_);
    resetButton_ = button("↺ Zerar", wide, control_);
    transport->addWidget(startButton_);
    transport->addWidget(pauseButton_);
    transport->addWidget(resetButton_);
    controlColumn->addLayout(transport);
    auto *steps = new QHBoxLayout();
    steps->setSpacing(4);
    auto *minus = button("−1 min", narrow, control_);
    auto *plus = button("+1 min", narrow, control_);
    visibleButton_ =
        new DVToggleButton(QString::fromUtf8("Visível"), Theme::accent2(), Theme::accent(), wide, 26, control_);
    steps->addWidget(minus);
    steps->addWidget(plus);
    steps->addSpacing(6);
    steps->addWidget(visibleButton_);
    controlColumn->addLayout(steps);
    flow->addWidget(control_);

    time_ = new QWidget(this);
    time_->setFixedWidth(260);
    auto *timeColumn = new QVBoxLayout(time_);
    timeColumn->setContentsMargins(0, 0, 0, 0);
    timeColumn->setSpacing(6);
    timeColumn->addWidget(header("TEMPO", time_));
    auto *duration = new QHBoxLayout();
    duration->setSpacing(4);
    mode_ = new QComboBox(time_);
    mode_->setFixedWidth(120);
    // Each item's data holds the mode as an int, so refresh looks a mode up with findData rather
    // than by position.
    for (TimerMode m : {TimerMode::countdown, TimerMode::countUp, TimerMode::clock})
        mode_->addItem(qs(label(m)), int(m));
    minutes_ = intField(time_);
    seconds_ = intField(time_);
    duration->addWidget(mode_);
    duration->addWidget(minutes_);
    duration->addWidget(new PlainLabel(":", time_));
    duration->addWidget(seconds_);
    duration->addStretch(1);
    timeColumn->addLayout(duration);
    auto *presetBox = new QWidget(time_);
    auto *presetFlow = new WrapLayout(4, 4, false, presetBox);
    for (double seconds : presets) {
        auto *b = new DVButton(QString::fromStdString(TimerViewModel::presetLabel(seconds)), presetBox);
        DVButtonStyle style{Theme::panel2(),      Theme::border(), Theme::text(), QMargins(6, 2, 6, 2), 22,
                            Theme::systemFont(11)};
        b->setButtonStyle(style);
        presetFlow->addWidget(b);
        // Each preset button captures its own seconds, then refreshes whether or not a timer is
        // active.
        connect(b, &QPushButton::clicked, this, [this, seconds] {
            if (auto timer = active())
                timer->applyPreset(seconds);
            refresh();
        });
    }
    timeColumn->addWidget(presetBox);
    auto *options = new QHBoxLayout();
    options->setSpacing(12);
    blink_ = new QCheckBox("Piscar ao zerar", time_);
    hours_ = new QCheckBox("Mostrar horas", time_);
    options->addWidget(blink_);
    options->addWidget(hours_);
    options->addStretch(1);
    timeColumn->addLayout(options);
    flow->addWidget(time_);

    // act wraps an action so it runs on the active timer if there is one, then always refreshes.
    auto act = [this](auto &&action) {
        return [this, action] {
            if (auto timer = active())
                action(*timer);
            refresh();
        };
    };
    connect(startButton_, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.start(); }));
    connect(pauseButton_, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.pause(); }));
    connect(resetButton_, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.reset(); }));
    connect(minus, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.adjust(-60); }));
    connect(plus, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.adjust(60); }));
    connect(visibleButton_, &QPushButton::clicked, this, act([](TimerViewModel &t) { t.toggleVisible(); }));
    // activated fires only for the user's choices, not for setCurrentIndex in refresh. The
    // filling_ test covers the rest.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        if (auto timer = active(); timer && !filling_)
            timer->setMode(TimerMode(mode_->itemData(index).toInt()));
        refresh();
    });
    // valueChanged also fires when refresh calls setValue. filling_ then skips the write, and the
    // nested refresh returns at once. If a user enters 75 seconds, setSeconds clamps it to 59, and
    // the following refresh shows 59.
    connect(minutes_, &QSpinBox::valueChanged, this, [this](int value) {
        if (auto timer = active(); timer && !filling_)
            timer->setMinutes(value);
        refresh();
    });
    connect(seconds_, &QSpinBox::valueChanged, this, [this](int value) {
        if (auto timer = active(); timer && !filling_)
            timer->setSeconds(value);
        refresh();
    });
    // No refresh here, because blink-at-zero does not change what the tab shows.
    connect(blink_, &QCheckBox::toggled, this, [this](bool on) {
        if (auto timer = active(); timer && !filling_)
            timer->setBlinkAtZero(on);
    });
    connect(hours_, &QCheckBox::toggled, this, [this](bool on) {
        if (auto timer = active(); timer && !filling_)
            timer->setShowHours(on);
        refresh();
    });
    connect(picker_, &QComboBox::activated, this, &TimerTab::choose);
    // A change of active timer or of the project's inputs updates the picker and the controls.
    dorv::watch(this, inputs_.activeTimer.changed, [this] { refresh(); });
    dorv::watch(this, inputs_.items.changed, [this] { refresh(); });
    if (hub_)
        syncedToken_ = hub_->synced().add([this] { refresh(); });
    refresh();
}

// The tick and the signal slots capture `this`, so they are removed before the widget goes away.
TimerTab::~TimerTab() {
    if (tick_)
        UiClock::shared().remove(*tick_);
    timerToken_.cancel();
    syncedToken_.cancel();
}

// Null when there is no active timer, or when it is not this view model type.
std::shared_ptr<TimerViewModel> TimerTab::active() const {
    return std::dynamic_pointer_cast<TimerViewModel>(inputs_.activeTimer());
}

// The placeholder entry has an empty id. It, or an id no timer has, clears the active timer.
void TimerTab::choose(int index) {
    const QString id = picker_->itemData(index).toString();
    std::shared_ptr<dorv::TimerViewModel> chosen;
    if (hub_ && !id.isEmpty())
        for (const auto &timer : hub_->all())
            if (QString::fromStdString(timer->definition()->get(&LayerData::id).toString()) == id) {
                chosen = timer;
                break;
            }
    inputs_.activeTimer.set(chosen);
    refresh();
}

// The subscription changes only when the timer changes. The old token is cancelled first, so the
// previous timer stops triggering refreshes.
void TimerTab::watch(const std::shared_ptr<TimerViewModel> &timer) {
    if (watched_.lock() == timer)
        return;
    timerToken_.cancel();
    watched_ = timer;
    if (timer)
        timerToken_ = timer->changed.add([this] { refresh(); });
}

void TimerTab::refresh() {
    // Setting widget values below can fire their handlers, which call refresh again; this makes
    // those calls return.
    if (filling_)
        return;
    filling_ = true;
    const auto timer = active();
    watch(timer);

    // The picker: "(nenhum timer no projeto)" when the hub has none, then each timer by its label.
    const auto &timers = hub_ ? hub_->all() : std::vector<std::shared_ptr<TimerViewModel>>{};
    std::vector<std::pair<QString, QString>> entries;
    if (timers.empty())
        entries.emplace_back(QString::fromUtf8("(nenhum timer no projeto)"), QString());
    for (const auto &t : timers)
        entries.emplace_back(QString::fromStdString(t->label()),
                             QString::fromStdString(t->definition()->get(&LayerData::id).toString()));
    // refresh runs on every changed emission, so the combo is cleared and refilled only when a
    // label or id differs.
    bool same = int(entries.size()) == picker_->count();
    for (int i = 0; same && i < picker_->count(); ++i)
        same = picker_->itemText(i) == entries[std::size_t(i)].first &&
               picker_->itemData(i).toString() == entries[std::size_t(i)].second;
    if (!same) {
        picker_->clear();
        for (const auto &[text, id] : entries)
            picker_->addItem(text, id);
    }
    const QString activeId =
        timer ? QString::fromStdString(timer->definition()->get(&LayerData::id).toString()) : QString();
    // With no timers, index 0 shows the placeholder. Otherwise findData returns -1 if the active
    // id is not listed, leaving the combo with no current item.
    picker_->setCurrentIndex(activeId.isEmpty() && timers.empty() ? 0 : picker_->findData(activeId));

    // Without a key lookup, every shortcut shows as empty.
    const QString toggleKey = QString::fromStdString(keys_ ? keys_(ShortcutCommands::timerToggle) : "");
    const QString resetKey = QString::fromStdString(keys_ ? keys_(ShortcutCommands::timerReset) : "");
    const QString visibleKey = QString::fromStdString(keys_ ? keys_(ShortcutCommands::timerVisible) : "");
    shortcutLine_->setText(QString::fromUtf8("Atalhos: ") + toggleKey + QString::fromUtf8(" inicia/pausa · ") +
                           resetKey + QString::fromUtf8(" zera · ") + visibleKey +
                           QString::fromUtf8(" mostra/esconde."));
    startButton_->setToolTip(toggleKey);
    pauseButton_->setToolTip(toggleKey);
    resetButton_->setToolTip(resetKey);
    visibleButton_->setToolTip(visibleKey);

    placeholder_->setVisible(!timer);
    control_->setVisible(bool(timer));
    time_->setVisible(bool(timer));
    if (timer) {
        // The tick is created for the first active timer and then kept. It calls active() on each
        // tick, so it follows later choices, and it updates only the text; the colour changes in
        // refresh.
        if (!tick_)
            tick_ = UiClock::shared().add(2, [this] {
                if (auto timer = active())
                    display_->setText(QString::fromStdString(timer->displayText()));
            });
        display_->setText(QString::fromStdString(timer->displayText()));
        // Running shows the preview colour, a timer that is over shows the program colour, and
        // anything else uses the normal text colour.
        setForeground(display_, timer->isRunning() ? Theme::preview()
                                : timer->isOver()  ? Theme::program()
                                                   : Theme::text());
        visibleButton_->setOn(timer->visible());
        mode_->setCurrentIndex(mode_->findData(int(timer->mode())));
        // Minutes are an int64 value (up to 2^40), so they are clamped into the spin box's int
        // range.
        minutes_->setValue(int(std::clamp<std::int64_t>(timer->minutes(), INT_MIN, INT_MAX)));
        seconds_->setValue(int(timer->seconds()));
        blink_->setChecked(timer->blinkAtZero());
        hours_->setChecked(timer->showHours());
    }
    // The guard is cleared only after every widget holds the timer's values.
    filling_ = false;
}

} // namespace dorv::cards
