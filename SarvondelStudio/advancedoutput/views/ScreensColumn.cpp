/*
 * Builds the editor's left column: a header with the add and remove screen buttons, a row of slice
 * tools, a button that switches the selected screen to the program, and a scrolled list of
 * ScreenRow and SliceRow frames. Each button and row holds the model only weakly and calls it on a
 * click, so clicks do nothing once the model is gone. The column subscribes to the model's changed
 * signal. On each change, sync compares a flat list of screen and slice pointers with the one last
 * built, and either rebuilds every row or lets each row re-read its own state. It then sets the
 * buttons from the read-only flag and the selection, and scrolls a newly selected slice into view.
 */
#include "SarvondelStudio/advancedoutput/views/ScreensColumn.h"

#include "SarvondelStudio/advancedoutput/AdvancedOutputModel.h"
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

namespace dorv {

namespace {

// Each label ignores the mouse, so a press on its text reaches the row underneath, whose
// mousePressEvent does the selecting.
QLabel *line(const QFont &font, const QColor &colour, QWidget *parent, bool wraps = false) {
    auto *label = new PlainLabel(parent);
    label->setFont(font);
    setForeground(label, colour);
    label->setWordWrap(wraps);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

void paintRow(QWidget *row, const QColor &fill, const QColor &outline) {
    QPainter painter(row);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, 1));
    painter.setBrush(fill);
    // The half-pixel inset centres the 1 px pen on whole pixels. A 200×40 row draws from (0.5,
    // 0.5) to (199.5, 39.5) with 4 px corners.
    painter.drawRoundedRect(QRectF(row->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

} // namespace

// ---- Rows ----------------------------------------------------------------------------------------

ScreenRow::ScreenRow(std::weak_ptr<AdvancedOutputModel> model, std::shared_ptr<ScreenDraft> screen, QWidget *parent)
    : QFrame(parent), model_(std::move(model)), screen_(std::move(screen)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(6);
    // A 7×7 box with a 3 px radius shows as a round dot. It sits in its own column with a 4 px top
    // margin and a stretch below it, so it stays level with the title instead of being centred on
    // all three lines.
    dot_ = new QWidget(this);
    dot_->setFixedSize(7, 7);
    dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot_->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(Theme::program().name()));
    auto *dotHolder = new QVBoxLayout;
    dotHolder->setContentsMargins(0, 4, 0, 0);
    dotHolder->addWidget(dot_);
    dotHolder->addStretch(1);
    row->addLayout(dotHolder);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    title_ = line(Theme::systemFont(12, QFont::Bold), Theme::text(), this);
    detail_ = line(Theme::systemFont(10), Theme::muted(), this);
    // Only the note wraps, in the warning colour. The title and detail stay on one line each.
    note_ = line(Theme::systemFont(10), Theme::warn(), this, true);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    texts->addWidget(note_);
    row->addLayout(texts, 1);
    // Run once here, so the row shows its screen's state before it is first painted.
    sync();
}

void ScreenRow::sync() {
    auto m = model_.lock();
    // Every text comes from screen_. The model is needed only for the selection test below.
    dot_->setVisible(screen_->testCardOn());
    title_->setText(qs(screen_->title()));
    detail_->setText(qs(screen_->detail()));
    auto note = screen_->notProgramText();
    // Hidden when the screen has no note, and its text is cleared so stale words can't come back.
    note_->setVisible(note.has_value());
    note_->setText(note ? qs(*note) : QString());
    setToolTip(plainToolTip(qs(screen_->header())));
    // Filled only when this screen is selected with no slice, and outlined whenever it is
    // selected. With a slice of this screen selected, the row is outlined but not filled. With the
    // model gone both are false, and the && stops before m is used.
    bool isSelected = m && m->selectedScreen() == screen_;
    bool fill = isSelected && !m->selectedSlice();
    // Repaints only when one of the two flags changed.
    if (fill != selected_ || isSelected != outlined_) {
        selected_ = fill;
        outlined_ = isSelected;
        update();
    }
}

void ScreenRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    // A left press selects the screen itself, with no slice.
    if (auto m = model_.lock())
        m->selectRow(screen_, nullptr);
}

void ScreenRow::paintEvent(QPaintEvent *) {
    paintRow(this, selected_ ? Theme::selection() : Theme::panel2(), outlined_ ? Theme::accent() : Theme::border());
}

SliceRow::SliceRow(std::weak_ptr<AdvancedOutputModel> model, std::shared_ptr<ScreenDraft> screen,
                   std::shared_ptr<SliceDraft> slice, QWidget *parent)
    : QFrame(parent), model_(std::move(model)), screen_(std::move(screen)), slice_(std::move(slice)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    box_ = new QCheckBox(this);
    box_->setToolTip(QStringLiteral("Ativa (desenhada)"));
    row->addWidget(box_, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = line(Theme::systemFont(12, QFont::DemiBold), Theme::text(), this);
    summary_ = line(Theme::systemFont(10), Theme::muted(), this, true);
    texts->addWidget(name_);
    texts->addWidget(summary_);
    row->addLayout(texts, 1);
    // Switching a slice on or off does not select its row: the box acts on this slice alone.
    connect(box_, &QCheckBox::clicked, this, [this](bool on) {
        if (auto m = model_.lock())
            m->setEnabled(slice_, on);
    });
    sync();
}

void SliceRow::sync() {
    auto m = model_.lock();
    // setChecked does not emit clicked, so mirroring the slice here does not call the model's
    // setEnabled back.
    box_->setChecked(slice_->enabled());
    // The box can't be used when the model is gone or read-only.
    box_->setEnabled(m && !m->isReadOnly());
    name_->setText(qs(slice_->displayName()));
    summary_->setText(qs(slice_->summary()));
    bool isSelected = m && m->selectedSlice() == slice_;
    // Repaints only when the selection flag changes.
    if (isSelected != selected_) {
        selected_ = isSelected;
        update();
    }
}

void SliceRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    // Selects this slice together with its screen.
    if (auto m = model_.lock())
        m->selectRow(screen_, slice_);
}

void SliceRow::paintEvent(QPaintEvent *) {
    QColor outline = Theme::border();
    // An unselected slice row has no fill and an outline at 60 % opacity, lighter than a screen
    // row's.
    outline.setAlphaF(0.6);
    paintRow(this, selected_ ? Theme::selection() : QColor(Qt::transparent), selected_ ? Theme::accent() : outline);
}

// ---- Column --------------------------------------------------------------------------------------

ScreensColumn::ScreensColumn(std::shared_ptr<AdvancedOutputModel> model, QWidget *parent)
    : QWidget(parent), model_(model) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    auto button = [this](const QString &text, int minHeight, const QString &help) {
        auto *b = new DVButton(text, this);
        dvSmallButton(b, minHeight);
        b->setToolTip(help);
        return b;
    };
    // Binds a no-argument model operation to a button. The model is locked on each click, so a
    // click after the model is gone does nothing.
    auto act = [this](DVButton *b, void (AdvancedOutputModel::*op)()) {
        connect(b, &QPushButton::clicked, this, [this, op] {
            if (auto m = model_.lock())
                ((*m).*op)();
        });
    };

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *title = new PlainLabel(QStringLiteral("TELAS E FATIAS"), this);
    sectionTitle(title);
    header->addWidget(title);
    header->addStretch(1);
    addScreen_ = button(QStringLiteral("\uFF0B Tela"), 20,
                        QStringLiteral("Mais uma saída (até a Saída 5): escolha o monitor dela (ou NDI) em TELA e "
                                       "desenhe as fatias; ela pode ficar desligada até o evento"));
    removeScreen_ = button(QStringLiteral("\uFF0D Tela"), 20,
                           QStringLiteral("Remove a tela selecionada e a saída dela (só as criadas a mais: a Saída "
                                          "(LED) e a Saída 2 ficam sempre)"));
    header->addWidget(addScreen_);
    header->addWidget(removeScreen_);
    column->addLayout(header);

    auto *tools = new QHBoxLayout;
    tools->setSpacing(4);
    addSlice_ = button(QStringLiteral("+ Fatia"), 22,
                       QStringLiteral("Uma fatia em 1:1 na tela selecionada; a primeira fixa o tamanho da tela no do "
                                      "monitor"));
    duplicate_ = button(QStringLiteral("Duplicar"), 22, QStringLiteral("Cópia 20 px ao lado (Ctrl+D)"));
    duplicate_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    removeSlice_ = button(QStringLiteral("Remover"), 22, QStringLiteral("⌫ no palco"));
    up_ = button(QStringLiteral("↑"), 22, QStringLiteral("Desenhada antes (por baixo das outras)"));
    down_ = button(QStringLiteral("↓"), 22, QStringLiteral("Desenhada depois (por cima das outras)"));
    for (DVButton *b : {addSlice_, duplicate_, removeSlice_, up_, down_})
        tools->addWidget(b);
    tools->addStretch(1);
    column->addLayout(tools);

    program_ = button(QStringLiteral("Mudar para Programa"), 22,
                      QStringLiteral("As fatias só valem numa saída que mostra o programa"));
    column->addWidget(program_, 0, Qt::AlignLeft);

    act(addScreen_, &AdvancedOutputModel::addScreen);
    act(removeScreen_, &AdvancedOutputModel::removeScreen);
    act(addSlice_, &AdvancedOutputModel::addSlice);
    act(duplicate_, &AdvancedOutputModel::duplicateSlice);
    act(removeSlice_, &AdvancedOutputModel::removeSlice);
    act(program_, &AdvancedOutputModel::switchToProgram);
    // moveSlice(-1) moves the slice earlier in drawing order, so it is drawn under the others, and
    // moveSlice(1) moves it later.
    connect(up_, &QPushButton::clicked, this, [this] {
        if (auto m = model_.lock())
            m->moveSlice(-1);
    });
    connect(down_, &QPushButton::clicked, this, [this] {
        if (auto m = model_.lock())
            m->moveSlice(1);
    });

    scroll_ = new QScrollArea(this);
    // The holder follows the viewport's width. Because the vertical bar is always shown, that
    // width does not change when the list grows taller than the view.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowsHolder_ = new QWidget;
    rowsHolder_->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(rowsHolder_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(3);
    // This stretch is the layout's last item and keeps the rows packed at the top. Rows are
    // inserted before it, and sync's clearing loop stops at one item so that it stays.
    rows_->addStretch(1);
    scroll_->setWidget(rowsHolder_);
    // Neither the holder nor the viewport fills its background, so the column's own background
    // shows behind the rows.
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    // The QPointer keeps an emission that arrives after this widget is destroyed from calling
    // sync. The token is also cancelled in the destructor.
    QPointer<ScreensColumn> self(this);
    token_ = model->changed.add([self] {
        if (self)
            self->sync();
    });
    // The first sync runs with shownOnce_ still false, so followSelection records the starting
    // selection without scrolling. Later selections scroll.
    sync();
    shownOnce_ = true;
}

ScreensColumn::~ScreensColumn() {
    token_.cancel();
}

void ScreensColumn::rebuild() {
    auto m = model_.lock();
    // Deletes the row widgets themselves. Their layout items were already taken out by sync.
    for (ScreenRow *r : screenRows_)
        delete r;
    for (SliceRow *r : sliceRows_)
        delete r;
    screenRows_.clear();
    sliceRows_.clear();
    structure_.clear();
    // With the model gone the list stays empty.
    if (!m)
        return;
    // at counts positions from the top, so each row goes in before the trailing stretch and in
    // list order.
    int at = 0;
    for (const auto &screen : m->screens()) {
        structure_.push_back(screen.get());
        auto *screenRow = new ScreenRow(model_, screen, rowsHolder_);
        rows_->insertWidget(at++, screenRow);
        screenRows_.push_back(screenRow);
        for (const auto &slice : screen->slices()) {
            structure_.push_back(slice.get());
            auto *sliceRow = new SliceRow(model_, screen, slice, rowsHolder_);
            // Each slice row is wrapped in its own layout with a 16 px left margin, so it sits
            // indented under its screen.
            auto *indent = new QHBoxLayout;
            indent->setContentsMargins(16, 0, 0, 0);
            indent->addWidget(sliceRow);
            rows_->insertLayout(at++, indent);
            sliceRows_.push_back(sliceRow);
        }
        // nullptr closes each screen's group. Screen A with slices a1 and a2, followed by an empty
        // B, gives [A, a1, a2, null, B, null]. Moving a2 to B gives [A, a1, null, B, a2, null],
        // which differs from before and forces a rebuild.
        structure_.push_back(nullptr);
    }
}

void ScreensColumn::sync() {
    auto m = model_.lock();
    if (!m)
        return;
    std::vector<const void *> structure;
    for (const auto &screen : m->screens()) {
        structure.push_back(screen.get());
        for (const auto &slice : screen->slices())
            structure.push_back(slice.get());
        structure.push_back(nullptr);
    }
    // Only pointers are compared. A new or removed screen or slice, a changed order, or a replaced
    // object rebuilds the rows, while a change of text or state only refreshes them.
    if (structure != structure_) {
        // Emptied layouts of removed slice rows are dropped with the rows.
        while (rows_->count() > 1) {
            QLayoutItem *item = rows_->takeAt(0);
            // A slice's indent layout still holds the item that wraps its row. Deleting that item
            // leaves the row widget alone, and rebuild deletes the row.
            if (QLayout *inner = item->layout())
                while (QLayoutItem *child = inner->takeAt(0))
                    delete child;
            delete item;
        }
        rebuild();
    } else {
        for (ScreenRow *r : screenRows_)
            r->sync();
        for (SliceRow *r : sliceRows_)
            r->sync();
    }

    bool readOnly = m->isReadOnly();
    bool hasScreen = m->selectedScreen() != nullptr;
    bool hasSlice = m->selectedSlice() != nullptr;
    addScreen_->setEnabled(m->canAddScreen());
    removeScreen_->setEnabled(m->canRemoveScreen());
    // A slice can be added only to a selected screen. Duplicate, remove and both moves need a
    // selected slice. All of them need the model to be editable.
    addSlice_->setEnabled(!readOnly && hasScreen);
    for (DVButton *b : {duplicate_, removeSlice_, up_, down_})
        b->setEnabled(!readOnly && hasSlice);
    // hasScreen is tested first, so selectedScreen() is non-null when it is used.
    program_->setVisible(hasScreen && m->selectedScreen()->notProgramText().has_value());
    program_->setEnabled(!readOnly);
    // Runs after the rows exist, so the newly selected slice's row can be found.
    followSelection();
}

void ScreensColumn::followSelection() {
    auto m = model_.lock();
    const SliceDraft *selected = m ? m->selectedSlice().get() : nullptr;
    // Acts only when the selected slice changed, so model changes that keep the selection don't
    // scroll the list.
    if (selected == lastSelectedSlice_)
        return;
    lastSelectedSlice_ = selected;
    // The new selection is recorded even when nothing is selected, or before the first sync has
    // finished.
    if (!selected || !shownOnce_)
        return;
    for (SliceRow *row : sliceRows_) {
        if (row->slice().get() != selected)
            continue;
        // Just far enough for the row to show, eased out over 0.15 s, once the list is laid out.
        QPointer<ScreensColumn> self(this);
        QPointer<SliceRow> target(row);
        QMetaObject::invokeMethod(
            this,
            [self, target] {
                if (!self || !target)
                    return;
                QScrollBar *bar = self->scroll_->verticalScrollBar();
                int top = target->mapTo(self->rowsHolder_, QPoint(0, 0)).y();
                int bottom = top + target->height();
                int view = self->scroll_->viewport()->height();
                int value = bar->value();
                int goal = value;
                // With a 300 px view at value 100, a row at 450 that is 40 px tall ends at 490,
                // past 400, so the goal is 190 and the row's bottom meets the view's bottom. A row
                // at top 50 gives a goal of 50. A row already fully in view makes no change.
                if (top < value)
                    goal = top;
                else if (bottom > value + view)
                    goal = bottom - view;
                if (goal == value)
                    return;
                // The animation belongs to the column and deletes itself when it stops.
                auto *anim = new QPropertyAnimation(bar, "value", self);
                anim->setDuration(150);
                anim->setEasingCurve(QEasingCurve::OutCubic);
                anim->setStartValue(value);
                anim->setEndValue(goal);
                anim->start(QAbstractAnimation::DeleteWhenStopped);
            },
            Qt::QueuedConnection);
        // Only the first row for the slice is scrolled to.
        break;
    }
}

} // namespace dorv
