/*
 * Builds the column between the decks and a master audio block that the column holds at its foot.
 * Each button runs a command id through parts_.commands with an operator cause, the same path as
 * keys and menus. Controls write straight into the models: the fade slider into the show's fadeMs,
 * and the volume widgets into the AudioController. The models' change signals call refresh, which
 * writes the values back into the widgets with their signals blocked, so a change made in a
 * model's observables shows here without looping back. Tokens are cancelled on destruction, so no
 * subscription outlives the widget.
 */
#include "SarvondelStudio/switcher/views/TransitionsPanel.h"

#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/audio/AudioController.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/foundation/widgets/VuMeterView.h"
#include "SarvondelStudio/main/OperatorCommands.h"
#include "SarvondelStudio/project/ProjectController.h"
#include "SarvondelStudio/project/ShowSettings.h"
#include "SarvondelStudio/switcher/SwitcherViewModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace dorv {

namespace {

// Buttons grow to the column's width and keep a fixed height.
void fullWidth(QWidget *widget) {
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace

// MARK: MasterVolumeBlock

int MasterVolumeBlock::volumeFor(double sliderValue) {
    // std::lround rounds halves away from zero: 49.5 gives 50, 49.4 gives 49.
    return int(std::lround(sliderValue));
}

MasterVolumeBlock::MasterVolumeBlock(AudioController &audio, Observable<std::string> &statusText,
                                     std::shared_ptr<const DeckHooks> hooks, bool compact, QWidget *parent)
    : QWidget(parent), audio_(audio), statusText_(statusText), hooks_(std::move(hooks)) {
    // The compact form uses 22-point controls with 3-point spacing; the full form uses 26 and 4.
    const int height = compact ? 22 : 26;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 3 : 4);

    auto *row = new QHBoxLayout;
    row->setSpacing(2);
    mute_ = new DVToggleButton("🔇", Theme::accent2(), Theme::accent(), QMargins(6, 2, 6, 2), height, this);
    // The new value comes from the model, not the button. The button's lit state is set by refresh
    // once mute.changed fires.
    connect(mute_, &QPushButton::clicked, this, [this] { audio_.mute.set(!audio_.mute()); });
    tipWithHint(mute_, "Mudo MASTER", ShortcutCommands::mute, hooks_);
    row->addWidget(mute_);

    tone_ = new DVButton("♪", this);
    dvButton(tone_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(6, 2, 6, 2), height);
    connect(tone_, &QPushButton::clicked, this, [this] {
        // Only a mixer that took the tone makes the status line say it was sent.
        if (hooks_ && hooks_->playTestTone && hooks_->playTestTone())
            statusText_.set("Toque de teste enviado para a saída MASTER (não vai para gravação nem stream).");
    });
    tipWithHint(tone_,
                "Teste de PA: toque curto e discreto (880 Hz, 0,12 s, baixo) só na saída MASTER, depois do fader; "
                "não entra na gravação nem no stream",
                ShortcutCommands::testTone, hooks_);
    row->addWidget(tone_);
    row->addStretch(1);
    auto *vol = new PlainLabel("Vol", this);
    muted(vol, 11);
    row->addWidget(vol);
    row->addStretch(1);
    number_ = new PlainLabel(this);
    number_->setFixedWidth(28);
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setForeground(number_, Theme::text());
    row->addWidget(number_);
    column->addLayout(row);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, 100);
    slider_->setAttribute(Qt::WA_MacSmallSize);
    // Each slider move sets the volume. refresh moves the slider back under a QSignalBlocker, so
    // that write does not set the volume a second time.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) { audio_.volume.set(volumeFor(value)); });
    column->addWidget(slider_);

    meter_ = new VuMeterView(false, this);
    meter_->setFixedHeight(8);
    meter_->setToolTip("VU do MASTER (PGM)");
    column->addWidget(meter_);

    // Mute and volume changes redraw the whole block; peak changes, which can come often, only
    // feed the meter.
    tokens_.push_back(audio_.mute.changed.add([this] { refresh(); }));
    tokens_.push_back(audio_.volume.changed.add([this] { refresh(); }));
    tokens_.push_back(audio_.programPeak.changed.add([this] { meter_->setLevel(audio_.programPeak()); }));
    refresh();
}

MasterVolumeBlock::~MasterVolumeBlock() {
    for (auto &token : tokens_)
        token.cancel();
}

void MasterVolumeBlock::refresh() {
    mute_->setOn(audio_.mute());
    number_->setText(QString::number(audio_.volume()));
    // The blocker lasts to the end of refresh, which also covers the meter update that follows.
    QSignalBlocker quiet(slider_);
    slider_->setValue(audio_.volume());
    meter_->setLevel(audio_.programPeak());
}

// MARK: TransitionsPanel

int TransitionsPanel::fadeMsFor(double sliderValue) {
    // Rounds to tenths of a second. 1250 gives 12.5, rounded to 13, so 1300; 1249 gives 12.49,
    // rounded to 12, so 1200. A drag can land between the slider's 100-point steps, so the
    // rounding matters.
    return int(std::lround(sliderValue / 100.0)) * 100;
}

TransitionsPanel::TransitionsPanel(DeckParts parts, std::shared_ptr<const DeckHooks> hooks, QWidget *parent)
    : QWidget(parent), parts_(std::move(parts)), hooks_(std::move(hooks)) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 6, 8, 6);
    outer->setSpacing(0);

    // Every button stays reachable: the column asks for the height of all its controls, and the decks'
    // row gets it from the window rather than hiding the last buttons under the audio row.
    auto *controls = new QWidget(this);
    auto *column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // The buttons run their commands through the controller's table, as the keys and the menu do.
    auto command = [this](std::string_view id, std::optional<TransitionKind> kind = std::nullopt) {
        return [this, id, kind] { parts_.commands.run({std::string(id), SyncEventCause::operator_, kind}); };
    };

    cut_ = new DVButton("CUT",
                        DVButtonStyle{QColor(58, 42, 42), Theme::program(), Theme::text(), QMargins(10, 4, 10, 4), 40,
                                      Theme::systemFont(18, QFont::Bold)},
                        controls);
    fullWidth(cut_);
    connect(cut_, &QPushButton::clicked, this, command(ShortcutCommands::cut));
    tipWithHint(cut_, "Corte seco", ShortcutCommands::cut, hooks_);
    column->addWidget(cut_);

    // FADE gets a plain tooltip; the other buttons get theirs through tipWithHint, with the
    // command's hint.
    fade_ = new GradientButton("FADE", 40, controls);
    fade_->setFont(Theme::systemFont(18, QFont::Bold));
    fullWidth(fade_);
    fade_->setToolTip("Fade por preto");
    connect(fade_, &QPushButton::clicked, this, command(ShortcutCommands::take, TransitionKind::fade));
    column->addWidget(fade_);

    fadeLabel_ = new PlainLabel(controls);
    muted(fadeLabel_, 11);
    fadeLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(fadeLabel_);

    fadeSlider_ = new QSlider(Qt::Horizontal, controls);
    // The fade length is 0 to 3000 ms, stepped by 100 from keys and paging.
    fadeSlider_->setRange(0, 3000);
    fadeSlider_->setSingleStep(100);
    fadeSlider_->setPageStep(100);
    fadeSlider_->setToolTip("Duração do fade");
    connect(fadeSlider_, &QSlider::valueChanged, this,
            [this](int value) { parts_.document.show.fadeMs.set(fadeMsFor(value)); });
    column->addWidget(fadeSlider_);

    // A 1-point rule in the border colour: the palette's Window colour filled by
    // autoFillBackground.
    auto *divider = new QWidget(controls);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, Theme::border());
    divider->setPalette(line);
    column->addSpacing(2);
    column->addWidget(divider);
    column->addSpacing(2);

    pause_ = new DVButton("❚❚ Pausar", controls);
    dvButton(pause_, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 30);
    fullWidth(pause_);
    connect(pause_, &QPushButton::clicked, this, command(ShortcutCommands::pause));
    tipWithHint(pause_, "Pausar / retomar o programa", ShortcutCommands::pause, hooks_);
    column->addWidget(pause_);

    stop_ = new DVButton("■ STOP", controls);
    dvButton(stop_, Theme::panel2(), Theme::program(), Theme::text(), QMargins(10, 4, 10, 4), 30);
    fullWidth(stop_);
    connect(stop_, &QPushButton::clicked, this, command(ShortcutCommands::stop));
    tipWithHint(stop_, "Volta para a tela de espera", ShortcutCommands::stop, hooks_);
    column->addWidget(stop_);

    auto *toggles = new QHBoxLayout;
    toggles->setSpacing(4);
    loop_ = new DVToggleButton("⟲ LOOP", Theme::accent2(), Theme::accent(), QMargins(4, 2, 4, 2), 30, controls);
    black_ = new DVToggleButton("FTB", Theme::accent2(), Theme::accent(), QMargins(4, 2, 4, 2), 30, controls);
    for (auto *toggle : {loop_, black_}) {
        fullWidth(toggle);
        toggles->addWidget(toggle);
    }
    connect(loop_, &QPushButton::clicked, this, command(ShortcutCommands::loop));
    connect(black_, &QPushButton::clicked, this, command(ShortcutCommands::fadeToBlack));
    tipWithHint(loop_, "Loop do item no ar; sem nada no ar, do item no PVW", ShortcutCommands::loop, hooks_);
    tipWithHint(black_, "Fade to black", ShortcutCommands::fadeToBlack, hooks_);
    column->addLayout(toggles);

    // The stretch factor lets the controls take the free height, which keeps the volume block at
    // the foot.
    outer->addWidget(controls, 1);
    volume_ = new MasterVolumeBlock(parts_.audio, parts_.statusText, hooks_, false, this);
    outer->addSpacing(6);
    outer->addWidget(volume_);

    tokens_.push_back(parts_.document.show.fadeMs.changed.add([this] { refresh(); }));
    // Without a switcher the loop and FTB toggles stay off, because refresh tests the pointer
    // before reading it.
    if (auto *s = parts_.switcher) {
        tokens_.push_back(s->loopChanged.add([this] { refresh(); }));
        tokens_.push_back(s->isFadedToBlackChanged.add([this] { refresh(); }));
    }
    refresh();
}

TransitionsPanel::~TransitionsPanel() {
    for (auto &token : tokens_)
        token.cancel();
}

void TransitionsPanel::refresh() {
    fadeLabel_->setText(QString::number(parts_.document.show.fadeMs()) + " ms");
    {
        QSignalBlocker quiet(fadeSlider_);
        fadeSlider_->setValue(parts_.document.show.fadeMs());
    }
    auto *s = parts_.switcher;
    loop_->setOn(s && s->loop());
    black_->setOn(s && s->isFadedToBlack());
}

void TransitionsPanel::paintEvent(QPaintEvent *) {
    // Paints the panel's face with the theme's panel and border colours.
    paintFace(this, Theme::panel(), Theme::border());
}

} // namespace dorv
