/*
 * Builds the screen list of the LED screens editor and keeps it in step with a Led3DEditorModel.
 * Each Led3DScreenRow shows one screen by its index and, on a left click, asks the model to select
 * it, while the column's buttons call add, duplicate, remove and import on the model. Nothing here
 * changes the shown list by itself: the owner calls sync after the model changes. sync rebuilds
 * the rows only when the model's list revision or screen count differs from what was built, then
 * moves the highlight and sets the buttons' enabled states.
 */
#include "SarvondelStudio/led3dview/views/Led3DScreensColumn.h"

#include "DorvCore/led3d/Led3DPanel.h"
#include "DorvCore/led3d/Led3DScreen.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/led3dview/Led3DEditorModel.h"
#include "SarvondelStudio/led3dview/views/Led3DEditorStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dorv {

Led3DScreenRow::Led3DScreenRow(Led3DEditorModel &model, std::size_t index, QWidget *parent)
    : QWidget(parent), model_(model), index_(index) {
    // The index must be within the model's screens when the row is built; rebuildRows makes
    // exactly one row per index.
    const Led3DScreen &screen = *model.screens()[index];
    auto *lines = new QVBoxLayout(this);
    lines->setContentsMargins(6, 4, 6, 4);
    lines->setSpacing(1);
    name_ = Led3DEditorStyle::label(QString::fromStdString(Led3DPanels::screenName(screen, index)),
                                    Theme::systemFont(13, QFont::DemiBold), Theme::text(), this);
    summary_ = Led3DEditorStyle::label(QString::fromStdString(Led3DPanels::summary(screen)), Theme::systemFont(11),
                                       Theme::muted(), this);
    summary_->setWordWrap(true);
    // The labels let clicks pass through, so a press anywhere on the row reaches mousePressEvent.
    for (QLabel *label : {name_, summary_}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        lines->addWidget(label);
    }
}

void Led3DScreenRow::setSelectedRow(bool on) {
    if (on == selected_)
        return;
    selected_ = on;
    update();
}

void Led3DScreenRow::mousePressEvent(QMouseEvent *event) {
    // Other buttons go to the base handler; a left press selects through the model, and the
    // highlight follows only when the owner calls sync.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    model_.select(index_);
}

void Led3DScreenRow::paintEvent(QPaintEvent *) {
    // An unselected row draws nothing, leaving the list's panel background visible.
    if (!selected_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::selection());
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
}

Led3DScreensColumn::Led3DScreensColumn(std::shared_ptr<Led3DEditorModel> model, QWidget *parent)
    : QWidget(parent), model_(std::move(model)) {
    setFixedWidth(240);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(Led3DEditorStyle::sectionTitle(QStringLiteral("TELAS"), this));

    auto *list = new QScrollArea(this);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QScrollArea{background:%1;border:1px solid %2;border-radius:3px;}")
                            .arg(Theme::panel().name(), Theme::border().name()));
    listBody_ = new QWidget(list);
    listBody_->setObjectName(QStringLiteral("led3dScreenList"));
    listBody_->setStyleSheet(QStringLiteral("#led3dScreenList{background:%1;}").arg(Theme::panel().name()));
    listLayout_ = new QVBoxLayout(listBody_);
    listLayout_->setContentsMargins(1, 1, 1, 1);
    listLayout_->setSpacing(2);
    // The stretch stays last: rebuildRows inserts rows at indexes 0 to n-1 ahead of it, so the
    // rows stay packed at the top.
    listLayout_->addStretch(1);
    list->setWidget(listBody_);
    column->addWidget(list, 1);

    auto_ = Led3DEditorStyle::label({}, Theme::systemFont(11), Theme::muted(), this);
    auto_->setWordWrap(true);
    column->addWidget(auto_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    add_ = Led3DEditorStyle::button(QStringLiteral("＋ Tela"), this);
    add_->setToolTip(
        QStringLiteral("Uma tela nova (a primeira ocupa o canvas inteiro; as outras, a parte que sobra à direita)"));
    duplicate_ = Led3DEditorStyle::button(QStringLiteral("Duplicar"), this);
    remove_ = Led3DEditorStyle::button(QStringLiteral("－ Tela"), this);
    for (DVButton *b : {add_, duplicate_, remove_})
        buttons->addWidget(b, 1);
    column->addLayout(buttons);
    import_ = Led3DEditorStyle::button(Led3DEditorStyle::text(Led3DPanels::importButton), this);
    import_->setToolTip(Led3DEditorStyle::text(Led3DPanels::importTip));
    column->addWidget(import_);

    // The lambdas hold a raw pointer; the column keeps the model alive through model_, and the
    // connections have the column as their context.
    Led3DEditorModel *m = model_.get();
    connect(add_, &QPushButton::clicked, this, [m] { m->add(); });
    connect(duplicate_, &QPushButton::clicked, this, [m] { m->duplicate(); });
    connect(remove_, &QPushButton::clicked, this, [m] { m->remove(); });
    connect(import_, &QPushButton::clicked, this, [m] { m->importFromCalculator(); });
    // builtRevision_ starts at -1, so this first sync always builds the rows.
    sync();
}

void Led3DScreensColumn::rebuildRows() {
    // Deleting a row widget also takes it out of listLayout_, leaving only the stretch before the
    // new rows go in.
    for (Led3DScreenRow *row : rows_)
        delete row;
    rows_.clear();
    for (std::size_t i = 0; i < model_->screens().size(); ++i) {
        auto *row = new Led3DScreenRow(*model_, i, listBody_);
        listLayout_->insertWidget(int(i), row);
        rows_.push_back(row);
    }
    builtRevision_ = model_->listRevision();
}

void Led3DScreensColumn::sync() {
    // The count check also catches a list that changed size without a new revision.
    if (builtRevision_ != model_->listRevision() || rows_.size() != model_->screens().size())
        rebuildRows();
    auto selected = model_->selected();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setSelectedRow(selected && *selected == i);
    const bool empty = model_->screens().empty();
    auto_->setVisible(empty);
    // The automatic-screen text depends on the canvas size, so it is refreshed on every sync while
    // the list is empty.
    if (empty)
        auto_->setText(QString::fromStdString(Led3DPanels::autoSummary(model_->canvasWidth(), model_->canvasHeight())));
    const bool hasCurrent = model_->current() != nullptr;
    // Duplicate and remove act on the current screen, so both are disabled while the model has
    // none.
    duplicate_->setEnabled(hasCurrent);
    remove_->setEnabled(hasCurrent);
}

} // namespace dorv
