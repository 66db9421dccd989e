/*
 * Builds the two start screens as framed dialogs. StartupView shows a card for the last project
 * while its file still exists, a list of other recent projects, open buttons and one card per
 * project mode; every choice goes through report to onResult_ as a StartupChoice. NewProjectView
 * shows the same mode cards plus Cancel, and hands onResult_ the chosen mode id or nullopt.
 * ProjectModeCards builds one button per mode in ProjectMode::all order, and each button calls
 * onChoose with its own id.
 */
#include "SarvondelStudio/app/StartupView.h"

#include "DorvCore/model/PathUtil.h"
#include "DorvCore/model/ProjectMode.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Shared by the open-selected, open-other and cancel buttons: panel2 fill, border outline, text
// colour, 10 by 4 px margins and the given minimum height.
DVButton *plainButton(const QString &title, int minHeight, QWidget *parent) {
    auto *button = new DVButton(title, parent);
    dvButton(button, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), minHeight);
    return button;
}

QLabel *titleLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    sectionTitle(label);
    return label;
}

// The framed card of the last project: a rounded panel outlined in the accent colour.
class LastCard : public QWidget {
public:
    using QWidget::QWidget;
    // Called when a release lands inside the card; while unset, clicks on the card do nothing.
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Moving the rect in by half a pixel puts the 1 px antialiased outline on pixel centres,
        // so it is drawn sharp instead of blurred across two pixels.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, Theme::panel());
        painter.setPen(QPen(Theme::accent(), 1));
        painter.drawPath(path);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // A release outside the card's rect does nothing, so dragging off the card before letting
        // go cancels the click.
        if (rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

// False for folders as well as missing paths, so a recent entry that now names a folder is hidden.
bool fileExists(const QString &path) {
    QFileInfo info(path);
    return info.exists() && info.isFile();
}
} // namespace

ProjectModeCards::ProjectModeCards(std::optional<QString> escape, std::function<void(const QString &)> onChoose,
                                   QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Each card gets stretch 1 in the row, so all mode cards share the width equally.
    for (std::string_view mode : ProjectMode::all) {
        QString id = qs(mode);
        auto *card = new DVButton({}, this);
        dvButton(card, Theme::panel2(), Theme::border(), Theme::text(), QMargins(14, 10, 14, 10), 78);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(14, 10, 14, 10);
        column->setSpacing(4);
        auto *name = new PlainLabel(qs(ProjectModeText::name(mode)), card);
        name->setFont(Theme::systemFont(16, QFont::Bold));
        name->setAlignment(Qt::AlignHCenter);
        auto *detail = new PlainLabel(qs(ProjectModeText::detail(mode)), card);
        muted(detail, 11);
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignHCenter);
        // The labels let mouse events pass through, so a click on the text still reaches the card
        // button underneath.
        for (QLabel *label : {name, detail})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(name);
        column->addWidget(detail);
        // 78 px at least, and taller when the wrapped detail text needs more room.
        card->setMinimumHeight(std::max(78, column->sizeHint().height()));
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        card->setProperty("modeId", id);
        // Only the card whose id equals `escape` becomes the Esc card; with nullopt no card is
        // marked here.
        if (escape && *escape == id)
            escapeCard_ = card;
        // onChoose is captured by value, so each card's lambda keeps its own copy together with
        // its id.
        connect(card, &QPushButton::clicked, this, [onChoose, id] { onChoose(id); });
        row->addWidget(card, 1);
        cards_.push_back(card);
    }
}

StartupView::StartupView(std::optional<QString> lastProject, std::vector<QString> recentProjects,
                         std::function<void(const StartupChoice &)> onResult, QWidget *parent)
    : QWidget(parent), lastProject_(std::move(lastProject)), recentProjects_(std::move(recentProjects)),
      onResult_(std::move(onResult)) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *title = new PlainLabel("Como quer começar?", content);
    title->setFont(Theme::systemFont(20, QFont::Bold));
    column->addWidget(title);

    auto *card = new LastCard(content);
    // Both the card and the Continue button open lastProject_; the check covers the case where no
    // last project was given.
    card->onClick = [this] {
        if (lastProject_)
            report(StartupChoice::open(*lastProject_));
    };
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(14, 10, 14, 10);
    auto *cardText = new QVBoxLayout();
    cardText->setSpacing(2);
    cardText->addWidget(titleLabel("ÚLTIMO PROJETO", card));
    lastName_ = new PlainLabel(card);
    lastName_->setFont(Theme::systemFont(16, QFont::DemiBold));
    lastDetail_ = new PlainLabel(card);
    muted(lastDetail_, 11);
    cardText->addWidget(lastName_);
    cardText->addWidget(lastDetail_);
    cardRow->addLayout(cardText, 1);
    auto *continueButton = new GradientButton("Continuar", 36, card);
    continueButton->setFont(Theme::systemFont(14, QFont::DemiBold));
    continueButton->setMinimumWidth(110);
    connect(continueButton, &QPushButton::clicked, this, [this] {
        if (lastProject_)
            report(StartupChoice::open(*lastProject_));
    });
    cardRow->addWidget(continueButton);
    lastCard_ = card;
    column->addWidget(card);

    // Starts empty; refresh picks one of three texts depending on what is listed.
    recentHeader_ = titleLabel({}, content);
    column->addWidget(recentHeader_);
    list_ = new QListWidget(content);
    list_->setFixedHeight(180);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter sends Return, Enter and Esc from the list to this view, so the list never
    // consumes them.
    list_->installEventFilter(this);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { openSelected(); });
    column->addWidget(list_);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    openSelected_ = plainButton("Abrir selecionado", 32, content);
    connect(openSelected_, &QPushButton::clicked, this, [this] { openSelected(); });
    // Keeps "Abrir selecionado" enabled only while a row is selected.
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { openSelected_->setEnabled(!list_->selectedItems().isEmpty()); });
    openOther_ = plainButton("Abrir outro…", 32, content);
    openOther_->setToolTip("Procurar um arquivo .dorv");
    connect(openOther_, &QPushButton::clicked, this, [this] {
        // Only the first chosen path is opened; an empty result (the dialog was cancelled) reports
        // nothing.
        auto paths = Dialogs::openFiles("Abrir projeto", {"dorv"}, false, false);
        if (!paths.empty())
            report(StartupChoice::open(QString::fromStdString(paths.front())));
    });
    buttons->addWidget(openSelected_);
    buttons->addWidget(openOther_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addSpacing(8);
    column->addWidget(titleLabel(qs(ProjectModeText::newSection), content));
    // The dorv mode card is the Esc card, so Esc on this screen starts a new project in that mode.
    cards_ = new ProjectModeCards(
        QString(qs(ProjectMode::dorv)), [this](const QString &mode) { report(StartupChoice::newIn(mode)); }, content);
    column->addWidget(cards_);

    auto *frame = new DialogFrame(560, std::nullopt, std::nullopt, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setFocusPolicy(Qt::StrongFocus);
    // Fills the card and the list once here, after all the widgets exist.
    refresh();
}

bool StartupView::lastExists() const {
    return lastProject_ && fileExists(*lastProject_);
}

// Keeps only existing files, skips the last project (compared case-insensitively, and only when it
// exists), and drops later duplicates by lower-cased path. Example: with "/p/A.dorv" and then
// "/p/a.dorv" both present, only "/p/A.dorv" is kept.
std::vector<StartupView::Entry> StartupView::recents(const std::optional<QString> &lastProject,
                                                     const std::vector<QString> &recentProjects) {
    std::optional<QString> excluded;
    if (lastProject && fileExists(*lastProject))
        excluded = *lastProject;
    std::vector<Entry> out;
    QSet<QString> seen;
    for (const QString &path : recentProjects) {
        QString trimmed = path;
        // Trimming only decides whether an entry is blank; the existence check, the key and the
        // stored path all use the untrimmed text.
        while (!trimmed.isEmpty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
            trimmed.chop(1);
        if (trimmed.isEmpty() || !fileExists(path))
            continue;
        if (excluded && path.compare(*excluded, Qt::CaseInsensitive) == 0)
            continue;
        QString key = path.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.push_back(
            {path, QString::fromStdString(PathUtil::fileNameWithoutExtension(path.toStdString())), describe(path)});
    }
    return out;
}

// Gives "dd/MM/yyyy HH:mm · path", or the bare path when the file is gone or has no valid
// modification time.
QString StartupView::describe(const QString &path) {
    QFileInfo info(path);
    if (!info.exists())
        return path;
    QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return path;
    return modified.toString("dd/MM/yyyy HH:mm") + " · " + path;
}

void StartupView::refresh() {
    bool card = lastExists();
    lastCard_->setVisible(card);
    if (card) {
        lastName_->setText(QString::fromStdString(PathUtil::fileNameWithoutExtension(lastProject_->toStdString())));
        // Eliding in the middle to 360 px keeps the start and the file name of a long path
        // visible.
        lastDetail_->setText(lastDetail_->fontMetrics().elidedText(describe(*lastProject_), Qt::ElideMiddle, 360));
    }
    entries_ = recents(lastProject_, recentProjects_);
    // The header has three cases: there are other recents; the last project exists but nothing
    // else does; nothing is listed at all.
    recentHeader_->setText(!entries_.empty() ? "OUTROS RECENTES"
                           : card            ? "SEM OUTROS RECENTES"
                                             : "NENHUM PROJETO RECENTE");
    list_->clear();
    for (const Entry &entry : entries_) {
        // Each row shows the name above the detail line, and its full path is kept under UserRole
        // for openSelected.
        auto *item = new QListWidgetItem(entry.name + "\n" + entry.detail, list_);
        item->setData(Qt::UserRole, entry.path);
        item->setToolTip(plainToolTip(entry.path));
    }
    list_->setVisible(!entries_.empty());
    openSelected_->setVisible(!entries_.empty());
    // After clear() nothing is selected, so the button starts out disabled until the user picks a
    // row.
    openSelected_->setEnabled(!list_->selectedItems().isEmpty());
}

void StartupView::openSelected() {
    auto selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    // The list allows only single selection, so front() is the one chosen row.
    report(StartupChoice::open(selected.front()->data(Qt::UserRole).toString()));
}

void StartupView::report(const StartupChoice &choice) {
    if (onResult_)
        onResult_(choice);
}

// Return opens the last project only if its file still exists; otherwise the key is swallowed and
// nothing happens.
void StartupView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (lastExists())
            report(StartupChoice::open(*lastProject_));
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // Esc acts like a click on the Esc card; if there is none, the key is still swallowed.
        if (cards_->escapeCard())
            cards_->escapeCard()->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool StartupView::eventFilter(QObject *watched, QEvent *event) {
    // The list keeps Return and Esc for the screen's default and cancel keys.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Returning true after forwarding stops the list from also handling these keys, such as
        // Return triggering its own item activation.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

NewProjectView::NewProjectView(std::function<void(std::optional<QString>)> onResult, QWidget *parent)
    : QWidget(parent), onResult_(std::move(onResult)) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new PlainLabel(qs(ProjectModeText::newTitle), content);
    title->setFont(Theme::systemFont(20, QFont::Bold));
    column->addWidget(title);
    auto *prompt = new PlainLabel(qs(ProjectModeText::newPrompt), content);
    muted(prompt, 12);
    prompt->setWordWrap(true);
    column->addWidget(prompt);
    column->addSpacing(8);
    // No Esc card here: keyPressEvent treats Esc as Cancel instead.
    cards_ = new ProjectModeCards(
        std::nullopt, [this](const QString &mode) { onResult_(mode); }, content);
    column->addWidget(cards_);
    column->addSpacing(10);
    auto *row = new QHBoxLayout();
    row->addStretch(1);
    cancel_ = plainButton(qs(ProjectModeText::cancel), 30, content);
    connect(cancel_, &QPushButton::clicked, this, [this] { onResult_(std::nullopt); });
    row->addWidget(cancel_);
    column->addLayout(row);
    auto *frame = new DialogFrame(560, std::nullopt, std::nullopt, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    setFocusPolicy(Qt::StrongFocus);
}

void NewProjectView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Esc reports nullopt, exactly like the Cancel button.
        onResult_(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dorv
