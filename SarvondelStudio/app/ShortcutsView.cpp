/*
 * Builds the shortcut editor: each catalogue command under its group with a key button and a
 * "padrão" button, then the fixed keys, then a status line. A key-button click starts a capture
 * that puts this view on the whole application as an event filter, so the next key press reaches
 * capture() instead of any shortcut; assign() then stores, saves and loads the result. refresh()
 * redraws every button from the shared map, and stopPicking() ends a capture before each change,
 * on close, on hide and on destruction.
 */
#include "SarvondelStudio/app/ShortcutsView.h"

#include "DorvCore/model/ShortcutCommands.h"
#include "SarvondelStudio/foundation/AppSettings.h"
#include "SarvondelStudio/foundation/SettingsService.h"
#include "SarvondelStudio/foundation/ShortcutKeys.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <vector>

namespace dorv {

namespace {
QString label(const std::string &id) {
    const ShortcutCommand *command = ShortcutCommands::find(id);
    return QString::fromStdString(command ? command->label : id);
}

DVButton *styled(const QString &title, QMargins padding, int minHeight, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), padding, minHeight);
    return button;
}
} // namespace

ShortcutsView::ShortcutsView(AppSettings &settings, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), settings_(settings), onClose_(std::move(onClose)) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout();
    auto *title = new PlainLabel("ATALHOS DE TECLADO", content);
    title->setFont(Theme::systemFont(15, QFont::DemiBold));
    setForeground(title, Theme::muted());
    header->addWidget(title);
    header->addStretch(1);
    restore_ = styled("Restaurar padrões", QMargins(10, 4, 10, 4), 26, content);
    restore_->setToolTip("Todas as teclas voltam a ser as que o programa traz");
    connect(restore_, &QPushButton::clicked, this, [this] { restoreAll(); });
    close_ = styled("Fechar", QMargins(10, 4, 10, 4), 26, content);
    close_->setMinimumWidth(90);
    connect(close_, &QPushButton::clicked, this, [this] {
        stopPicking();
        if (onClose_)
            onClose_();
    });
    header->addWidget(restore_);
    header->addWidget(close_);
    column->addLayout(header);

    auto *explain = new PlainLabel(
        "Para trocar uma tecla, clique nela e aperte a nova combinação (Esc cancela). Uma tecla que já era de "
        "outro comando passa para o novo. Os atalhos valem com a janela principal em foco e fora de campos de "
        "texto, e ficam guardados neste computador. Os que mudam o que está no ar vêm com Shift ou Ctrl para uma "
        "tecla apertada sem querer durante o evento não fazer nada: pense nisso antes de escolher uma tecla "
        "sozinha.",
        content);
    muted(explain, 12);
    explain->setWordWrap(true);
    column->addWidget(explain);

    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget();
    auto *blocks = new QVBoxLayout(inner);
    blocks->setSpacing(14);
    // Command groups in catalogue order.
    std::vector<std::string> groups;
    // A linear search keeps each group's first appearance in catalogue order, so commands of one
    // group need not sit together: groups met as A, B, A give the headings A then B.
    for (const auto &command : ShortcutCommands::all())
        if (std::find(groups.begin(), groups.end(), command.group) == groups.end())
            groups.push_back(command.group);
    for (const std::string &group : groups) {
        auto *block = new QVBoxLayout();
        block->setSpacing(3);
        auto *heading = new PlainLabel(QString::fromStdString(group), inner);
        sectionTitle(heading);
        block->addWidget(heading);
        // Each group walks the whole catalogue again and keeps only its own commands, so every
        // command appears once, under its own heading.
        for (const auto &command : ShortcutCommands::all()) {
            if (command.group != group)
                continue;
            auto *row = new QHBoxLayout();
            row->setSpacing(12);
            auto *key = styled({}, QMargins(10, 4, 10, 4), 26, inner);
            key->setFont(QFont(Theme::mono().family(), 13, QFont::Bold));
            key->setMinimumWidth(90);
            key->setFixedWidth(240);
            key->setToolTip("Clique e aperte a nova tecla para este comando");
            // The id is copied so each lambda carries its own string, not a reference into the
            // catalogue entry or the loop variable.
            std::string id = command.id;
            connect(key, &QPushButton::clicked, this, [this, id] { startPicking(id); });
            auto *text = new PlainLabel(QString::fromStdString(command.label), inner);
            text->setWordWrap(true);
            auto *back = styled("padrão", QMargins(6, 1, 6, 1), 18, inner);
            back->setToolTip("Volta à tecla que o programa traz para este comando");
            connect(back, &QPushButton::clicked, this, [this, id] { assign(id, std::nullopt); });
            row->addWidget(key);
            row->addWidget(text, 1);
            row->addWidget(back);
            block->addLayout(row);
            // Both maps are filled together for every command, which refresh relies on when it
            // calls at() on defaultButtons_ for each key button's id.
            keyButtons_[id] = key;
            defaultButtons_[id] = back;
        }
        blocks->addLayout(block);
    }
    for (const auto &group : Shortcuts::fixedGroups()) {
        auto *block = new QVBoxLayout();
        block->setSpacing(3);
        auto *heading = new PlainLabel(group.title, inner);
        sectionTitle(heading);
        block->addWidget(heading);
        for (const auto &entry : group.entries) {
            auto *row = new QHBoxLayout();
            row->setSpacing(12);
            auto *cap = new PlainLabel(entry.keys, inner);
            cap->setFont(QFont(Theme::mono().family(), 13, QFont::Bold));
            // The longer gestures do not fit the key column on one line: they go on to a second.
            cap->setWordWrap(true);
            cap->setStyleSheet(QString("QLabel{background:%1;border:1px solid %2;border-radius:3px;padding:2px 8px;}")
                                   .arg(Theme::panel2().name(), Theme::border().name()));
            auto *holder = new QWidget(inner);
            // 240 matches the fixed width of the key buttons above, so fixed and editable keys
            // line up in one column.
            holder->setFixedWidth(240);
            auto *holderRow = new QHBoxLayout(holder);
            holderRow->setContentsMargins(0, 0, 0, 0);
            holderRow->addWidget(cap);
            holderRow->addStretch(1);
            auto *action = new PlainLabel(entry.action, inner);
            action->setWordWrap(true);
            row->addWidget(holder);
            row->addWidget(action, 1);
            block->addLayout(row);
        }
        blocks->addLayout(block);
    }
    blocks->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    // A single space stands for no message; setStatus writes it for empty text and status() turns
    // it back into an empty string.
    status_ = new PlainLabel(" ", content);
    setForeground(status_, Theme::warn());
    status_->setWordWrap(true);
    column->addWidget(status_);

    auto *frame = new DialogFrame(800, 700, std::nullopt, nullptr, this);
    frame->setFillingContent(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // With this view as the context object the connection ends with the view, and every change to
    // the shared map, from here or elsewhere, redraws the buttons.
    connect(&ShortcutKeys::shared(), &ShortcutKeys::changed, this, [this] { refresh(); });
    refresh();
}

ShortcutsView::~ShortcutsView() {
    stopPicking();
}

QString ShortcutsView::status() const {
    return status_->text() == " " ? QString() : status_->text();
}

DVButton *ShortcutsView::keyButton(const std::string &id) const {
    auto it = keyButtons_.find(id);
    return it == keyButtons_.end() ? nullptr : it->second;
}

QPushButton *ShortcutsView::defaultButton(const std::string &id) const {
    auto it = defaultButtons_.find(id);
    return it == defaultButtons_.end() ? nullptr : it->second;
}

void ShortcutsView::setStatus(const QString &text) {
    status_->setText(text.isEmpty() ? " " : text);
}

void ShortcutsView::refresh() {
    const ShortcutMap &map = ShortcutKeys::shared().map();
    bool anyCustom = false;
    for (const auto &[id, button] : keyButtons_) {
        // Only the button being captured shows the prompt and the accent colours; all others show
        // their current keys, or "sem atalho" when the command has none.
        bool capturing = picking_ && *picking_ == id;
        QString text = capturing ? "aperte a tecla…" : QString::fromStdString(map.display(id));
        button->setText(text.isEmpty() ? "sem atalho" : text);
        DVButtonStyle style = button->buttonStyle();
        style.background = capturing ? Theme::accent() : Theme::panel2();
        style.border = capturing ? Theme::accent() : Theme::border();
        button->setButtonStyle(style);
        // A customised command shows its "padrão" button, and one customised command is enough to
        // enable "Restaurar padrões"; with none, that button is disabled.
        bool custom = map.isCustom(id);
        anyCustom = anyCustom || custom;
        defaultButtons_.at(id)->setVisible(custom);
    }
    restore_->setEnabled(anyCustom);
}

void ShortcutsView::startPicking(const std::string &id) {
    // Clears a previous capture first, so clicking a second key button moves the capture instead
    // of installing the filter twice.
    stopPicking();
    picking_ = id;
    setStatus("Nova tecla para “" + label(id) + "”: aperte a combinação (Esc cancela).");
    // The filter goes on the whole application, not this widget, so key presses are caught
    // wherever the focus is.
    qApp->installEventFilter(this);
    monitoring_ = true;
    refresh();
}

void ShortcutsView::stopPicking() {
    picking_.reset();
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    if (!keyButtons_.empty())
        refresh();
}

bool ShortcutsView::eventFilter(QObject *watched, QEvent *event) {
    if (!picking_)
        return QWidget::eventFilter(watched, event);
    // While capturing, every key goes to the capture: no menu shortcut, button or dialog key runs.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override tells Qt the key is wanted as a plain press, so no shortcut fires
        // and the press then comes to the KeyPress branch below.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Swallowed at its first stop (the window), so each press is captured once.
        if (!key->isAutoRepeat())
            capture(key);
        // Auto-repeats from a held key are swallowed as well, but never captured a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutsView::capture(QKeyEvent *event) {
    auto chord = Shortcuts::chordOf(*event);
    if (!chord) {
        // A lone modifier is no answer yet.
        int key = event->key();
        // Pressing Ctrl on the way to Ctrl+K arrives first as its own press; ignoring it silently
        // keeps the capture open for the rest of the combination.
        if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
            key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R)
            return;
        setStatus("Essa tecla não pode ser um atalho. Aperte outra (Esc cancela).");
        return;
    }
    // Only a bare Esc cancels; Esc with Ctrl, Shift or Alt goes on to be checked and assigned like
    // any other chord.
    if (chord->key == "Esc" && !chord->ctrl && !chord->shift && !chord->alt) {
        stopPicking();
        setStatus({});
        return;
    }
    if (ShortcutMap::reserved(*chord, Shortcuts::mac)) {
        setStatus(QString::fromStdString(chord->display(Shortcuts::mac)) +
                  " é do sistema. Aperte outra (Esc cancela).");
        return;
    }
    assign(*picking_, chord);
}

void ShortcutsView::assign(const std::string &id, const std::optional<KeyChord> &chord) {
    stopPicking();
    // result.changes holds the whole new set of customisations, which replaces the one in the
    // settings before they are saved and loaded.
    auto result = ShortcutMap::assign(Shortcuts::mac, settings_.shortcuts, id, chord);
    settings_.shortcuts = result.changes;
    SettingsService::save(settings_);
    Shortcuts::load(result.changes);
    // The message reads the shared map after the load, so it reports keys as that map now has
    // them, for the displaced command too.
    const ShortcutMap &map = ShortcutKeys::shared().map();
    std::string keys = map.display(id);
    QString text = "“" + label(id) +
                   (keys.empty() ? QString("” ficou sem atalho.") : "” agora é " + QString::fromStdString(keys) + ".");
    // Example: giving Ctrl+K to A while B used it names A's new keys, then B with "sem atalho" if
    // that was its only key, or "só com" and what it keeps.
    if (result.displaced) {
        std::string left = map.display(*result.displaced);
        text += " “" + label(*result.displaced) + "” usava essa tecla e ficou " +
                (left.empty() ? QString("sem atalho") : "só com " + QString::fromStdString(left)) + ".";
    }
    setStatus(text);
}

void ShortcutsView::restoreAll() {
    stopPicking();
    settings_.shortcuts.reset();
    SettingsService::save(settings_);
    // stopPicking redrew the buttons before this load, so their new labels come from the
    // ShortcutKeys changed connection made in the constructor.
    Shortcuts::load(std::nullopt);
    setStatus("Todos os atalhos voltaram a ser os que o programa traz.");
}

void ShortcutsView::keyPressEvent(QKeyEvent *event) {
    // Esc closes the view only outside a capture; during one the application filter takes every
    // key press before it gets here.
    if (event->key() == Qt::Key_Escape && !picking_) {
        if (onClose_)
            onClose_();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShortcutsView::hideEvent(QHideEvent *event) {
    // Hiding the view ends any capture, so the application filter cannot keep swallowing keys
    // while the editor is out of sight.
    stopPicking();
    QWidget::hideEvent(event);
}

} // namespace dorv
