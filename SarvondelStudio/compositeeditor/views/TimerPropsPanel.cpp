/*
 * Builds the timer section and ties its controls to the model's timer fields. The link menu is
 * refilled from timerLinkOptions whenever the options or the current link change. Picking an entry
 * stores that option's id and calls timerLinkChanged, while other edits call textPropChanged
 * through changed. showRows decides which rows appear: nothing when the layer is not a timer, the
 * link menu only with two or more options, and the hint in place of the count and blink rows while
 * timerLinkHint is non-empty.
 */
#include "SarvondelStudio/compositeeditor/views/TimerPropsPanel.h"

#include "SarvondelStudio/cards/LayerFonts.h"
#include "SarvondelStudio/compositeeditor/CompositeEditorModel.h"
#include "SarvondelStudio/compositeeditor/views/EditorBindings.h"
#include "SarvondelStudio/compositeeditor/views/Swatches.h"
#include "SarvondelStudio/foundation/Watch.h"
#include "SarvondelStudio/foundation/widgets/ComboField.h"
#include "SarvondelStudio/foundation/widgets/DVTextField.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dorv {

namespace {

// The mode menu's item index is the index into this array, both when showing the model's mode and
// when storing the user's pick.
constexpr std::pair<TimerMode, const char *> modes[] = {
    {TimerMode::countdown, "Regressivo"}, {TimerMode::countUp, "Progressivo"}, {TimerMode::clock, "Relógio"}};

// Installs a zero-margin horizontal layout directly on owner, so the row widget's own contents
// margins give the spacing between rows.
QHBoxLayout *line(QWidget *owner, int spacing) {
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

TimerPropsPanel::TimerPropsPanel(std::shared_ptr<CompositeEditorModel> model, bool isTimer, QWidget *parent)
    : QWidget(parent), model_(std::move(model)), isTimer_(isTimer) {
    CompositeEditorModel &m = *model_;
    std::weak_ptr<CompositeEditorModel> weak = model_;
    // changed holds the model only weakly, unlike the panel's own model_.
    EditorHook changed = modelCall(weak, &CompositeEditorModel::textPropChanged);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sectionHeading("TIMER", 8, 2, this));

    // Which timer counts: this layer's own, or another input's.
    linkRow_ = new QWidget(this);
    {
        auto *outer = new QVBoxLayout(linkRow_);
        outer->setContentsMargins(0, 0, 0, 6);
        // The inner row has no parent. addLayout hands it to outer.
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *label = new PlainLabel("Contagem", linkRow_);
        label->setMinimumWidth(60);
        row->addWidget(label);
        link_ = new QComboBox(linkRow_);
        row->addWidget(link_, 1);
        outer->addLayout(row);
        linkRow_->setToolTip("Própria: este timer conta sozinho. Outro timer: mostra a mesma contagem dele (iniciar, "
                             "pausar e o tempo são os dele), com a aparência desta camada. Use nos compostos que se "
                             "alternam no ar: o take não perde a contagem.");
    }
    column->addWidget(linkRow_);
    fillLinkMenu();
    watch(link_, m.timerLinkOptions.changed, [this] { fillLinkMenu(); });
    // A change of the current link also refills the menu, because fillLinkMenu is what selects the
    // matching entry.
    watch(link_, m.timerLink.changed, [this] { fillLinkMenu(); });
    // The menu's items follow timerLinkOptions in order, so the index selects the option at the
    // same position. The bounds check drops an index that no longer fits the list.
    connect(link_, &QComboBox::activated, this, [this, weak](int index) {
        auto live = weak.lock();
        if (!live)
            return;
        const auto &options = live->timerLinkOptions();
        if (index < 0 || std::size_t(index) >= options.size())
            return;
        live->timerLink.set(options[std::size_t(index)].id);
        live->timerLinkChanged();
    });

    hintBox_ = new QWidget(this);
    {
        auto *outer = new QVBoxLayout(hintBox_);
        outer->setContentsMargins(0, 0, 0, 2);
        hint_ = new PlainLabel(hintBox_);
        muted(hint_, 11);
        hint_->setWordWrap(true);
        bindLabel(hint_, m.timerLinkHint);
        outer->addWidget(hint_);
    }
    column->addWidget(hintBox_);

    countRow_ = new QWidget(this);
    {
        auto *row = line(countRow_, 0);
        mode_ = new QComboBox(countRow_);
        for (const auto &[mode, label] : modes)
            mode_->addItem(QString::fromUtf8(label));
        mode_->setFixedWidth(110);
        // Selects the entry whose mode matches the model. If none matches, the index is left as it
        // was. The blocker keeps this from counting as a user pick.
        auto showMode = [this, &m] {
            QSignalBlocker quiet(mode_);
            for (int i = 0; i < int(std::size(modes)); ++i)
                if (modes[i].first == m.timerMode())
                    mode_->setCurrentIndex(i);
        };
        showMode();
        watch(mode_, m.timerMode.changed, showMode);
        // Only user choices arrive here. An index outside the three modes is ignored.
        connect(mode_, &QComboBox::activated, this, [&m, changed](int index) {
            if (index < 0 || index >= int(std::size(modes)))
                return;
            m.timerMode.set(modes[index].first);
            changed();
        });
        row->addWidget(mode_);
        row->addSpacing(6);
        minutes_ = new DVTextField(QString(), false, Qt::AlignCenter, countRow_);
        minutes_->setFixedWidth(40);
        minutes_->setToolTip("Minutos");
        bindText(minutes_, m.timerMin, changed);
        row->addWidget(minutes_);
        row->addSpacing(2);
        row->addWidget(new PlainLabel(":", countRow_));
        row->addSpacing(2);
        seconds_ = new DVTextField(QString(), false, Qt::AlignCenter, countRow_);
        seconds_->setFixedWidth(40);
        seconds_->setToolTip("Segundos");
        bindText(seconds_, m.timerSec, changed);
        row->addWidget(seconds_);
        row->addSpacing(10);
        hours_ = new QCheckBox("HH:MM:SS", countRow_);
        bindCheck(hours_, m.timerHours, changed);
        row->addWidget(hours_);
        row->addStretch(1);
    }
    column->addWidget(countRow_);

    auto *fontRow = new QWidget(this);
    {
        auto *row = line(fontRow, 0);
        fontRow->setContentsMargins(0, 6, 0, 0);
        row->addWidget(rowLabel("Fonte", 60, fontRow));
        QStringList families;
        for (const std::string &family : LayerFonts::choices())
            families << QString::fromStdString(family);
        font_ = new ComboField(families, fontRow);
        bindText(font_->field(), m.font, changed);
        row->addWidget(font_, 1);
    }
    column->addWidget(fontRow);

    auto *textRow = new QWidget(this);
    {
        auto *row = line(textRow, 0);
        textRow->setContentsMargins(0, 6, 0, 0);
        row->addWidget(rowLabel("Texto", 60, textRow));
        auto parts = addColorParts(
            row, textRow, swatchTexts(CompositeEditorModel::textColors),
            [weak, changed](const std::string &color) {
                if (auto live = weak.lock()) {
                    live->textColor.set(color);
                    changed();
                }
            },
            "#AARRGGBB", m.textColor, changed);
        textSwatches_ = parts.swatches;
        textColor_ = parts.field;
    }
    column->addWidget(textRow);

    auto *backRow = new QWidget(this);
    {
        auto *row = line(backRow, 0);
        backRow->setContentsMargins(0, 6, 0, 0);
        row->addWidget(rowLabel("Fundo", 60, backRow));
        showBack_ = new QCheckBox(backRow);
        showBack_->setToolTip("Mostrar fundo");
        bindCheck(showBack_, m.showBack, changed);
        row->addWidget(showBack_);
        auto parts = addColorParts(
            row, backRow, swatchTexts(CompositeEditorModel::backColors),
            [weak, changed](const std::string &color) {
                if (auto live = weak.lock()) {
                    live->showBack.set(true);
                    live->backColor.set(color);
                    changed();
                }
            },
            "#AARRGGBB (AA = transparência)", m.backColor, changed);
        backSwatches_ = parts.swatches;
        backColor_ = parts.field;
    }
    column->addWidget(backRow);

    blinkRow_ = new QWidget(this);
    {
        auto *row = line(blinkRow_, 0);
        blinkRow_->setContentsMargins(0, 6, 0, 0);
        blink_ = new QCheckBox("Piscar ao zerar", blinkRow_);
        bindCheck(blink_, m.blink, changed);
        row->addWidget(blink_);
        row->addStretch(1);
    }
    column->addWidget(blinkRow_);

    // Changes to the options and to the hint both affect which rows are visible, so each re-runs
    // showRows. The guard widget here is the panel itself.
    watch(this, m.timerLinkOptions.changed, [this] { showRows(); });
    watch(this, m.timerLinkHint.changed, [this] { showRows(); });
    showRows();
}

void TimerPropsPanel::setIsTimer(bool isTimer) {
    // Changing the layer kind re-evaluates visibility at once, without rebuilding the controls.
    isTimer_ = isTimer;
    showRows();
}

void TimerPropsPanel::fillLinkMenu() {
    // Clearing and refilling would otherwise emit selection changes. Blocking them keeps the
    // refill from looking like edits.
    QSignalBlocker quiet(link_);
    const auto &options = model_->timerLinkOptions();
    link_->clear();
    int current = -1;
    for (std::size_t i = 0; i < options.size(); ++i) {
        link_->addItem(QString::fromStdString(options[i].name));
        // The first option whose id equals timerLink is selected. For options [A, B, C] with B's
        // id, current becomes 1. With no match it stays -1 and the menu shows no selection.
        if (current < 0 && options[i].id == model_->timerLink())
            current = int(i);
    }
    link_->setCurrentIndex(current);
}

void TimerPropsPanel::showRows() {
    bool following = !model_->timerLinkHint().empty();
    // With fewer than two options there is nothing to choose between, so the link row is hidden.
    linkRow_->setVisible(isTimer_ && model_->timerLinkOptions().size() >= 2);
    hintBox_->setVisible(isTimer_ && following);
    // While following another timer, the hint replaces the count settings and the blink option,
    // and they are hidden.
    countRow_->setVisible(isTimer_ && !following);
    blinkRow_->setVisible(isTimer_ && !following);
}

} // namespace dorv
