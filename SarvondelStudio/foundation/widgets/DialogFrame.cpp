/*
 * Builds the in-window dialog chrome. DialogFrame lays an optional heading and the content in an
 * 18 px padded column that ends in a stretch. DialogButtons wires Cancel and OK buttons, plus
 * window-wide Esc and Return shortcuts, to its two callbacks. InputDialogView makes a frame with
 * no title or content of its own, then appends its own prompt column (heading, prompt, field,
 * buttons) to the frame's layout. The initial text is written into the field on every show, so
 * showing the same view again brings that text back.
 */
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"

#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

namespace dorv {

namespace {

// Builds the heading, the prompt in section-title style and a 15 px line edit in one margin-less
// column. The new edit is handed back through `field`; the returned widget has no parent until the
// caller puts it into a layout.
QWidget *promptContent(const QString &title, const QString &prompt, QLineEdit *&field) {
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *heading = new PlainLabel(title);
    heading->setFont(Theme::systemFont(15, QFont::DemiBold));
    column->addWidget(heading);
    auto *label = new PlainLabel(prompt);
    sectionTitle(label);
    column->addWidget(label);
    field = new QLineEdit();
    field->setFont(Theme::systemFont(15));
    column->addWidget(field);
    return content;
}

} // namespace

// Walks in from both ends past spaces and tabs only; an all-blank text ends with first == last and
// gives an empty string. For example "\t ab \n" gives "ab \n", because the line break stops the
// walk from the right.
QString trimBlanks(const QString &text) {
    qsizetype first = 0, last = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

DialogFrame::DialogFrame(std::optional<int> width, std::optional<int> height, const std::optional<QString> &title,
                         QWidget *content, QWidget *parent)
    : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    // Kept at the top by a stretch below the content, not by the layout's alignment: an aligned layout is
    // given the height of its size hint, short of what wrapped texts need, and the content then eats the
    // bottom margin.
    if (title) {
        auto *heading = new PlainLabel(*title);
        heading->setFont(Theme::systemFont(15, QFont::DemiBold));
        column->addWidget(heading);
    }
    if (content)
        column->addWidget(content);
    // setFillingContent relies on this stretch being the layout's last item.
    column->addStretch(1);
    if (width)
        setFixedWidth(*width);
    if (height)
        setFixedHeight(*height);
    // Window and Base get the theme background and the three text roles get the theme text, so
    // child widgets that inherit this palette draw light text on the dark frame.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::bg());
    palette.setColor(QPalette::Base, Theme::bg());
    palette.setColor(QPalette::WindowText, Theme::text());
    palette.setColor(QPalette::Text, Theme::text());
    palette.setColor(QPalette::ButtonText, Theme::text());
    setPalette(palette);
}

// The trailing stretch is removed only when it is the last item, so a second call finds a widget
// there and just appends. The static_cast assumes the QVBoxLayout made in the constructor, and the
// new content gets stretch factor 1, so it takes the spare height.
void DialogFrame::setFillingContent(QWidget *content) {
    auto *column = static_cast<QVBoxLayout *>(layout());
    const int last = column->count() - 1;
    if (last >= 0 && column->itemAt(last)->spacerItem())
        delete column->takeAt(last);
    column->addWidget(content, 1);
}

// Fills the whole rectangle here, since autoFillBackground is not turned on for the frame.
void DialogFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bg());
}

// The row is laid out as error, stretch, Cancel, OK; the error label and the stretch both have
// factor 1 and share the free width.
DialogButtons::DialogButtons(const QString &error, const QString &cancelTitle, const QString &okTitle, int okWidth,
                             std::function<void()> cancel, std::function<void()> ok, QWidget *parent)
    : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    error_ = new PlainLabel();
    error_->setWordWrap(true);
    setForeground(error_, Theme::error());
    row->addWidget(error_, 1);
    row->addStretch(1);

    auto *cancelButton = new DVButton(cancelTitle, DVButtonStyle{Theme::panel2(), Theme::border(), Theme::text(),
                                                                 QMargins(10, 4, 10, 4), 26, std::nullopt});
    cancelButton->setMinimumWidth(90);
    // Not auto-default: Return is meant to run ok through the shortcuts below, never Cancel.
    cancelButton->setAutoDefault(false);
    row->addWidget(cancelButton);
    auto *okButton = new GradientButton(okTitle, 30);
    okButton->setFont(Theme::systemFont(13, QFont::DemiBold));
    // The minimum is okWidth less 20, clamped at 0; for example 100 gives 80.
    okButton->setMinimumWidth(std::max(0, okWidth - 20));
    row->addWidget(okButton);
    cancelButton_ = cancelButton;
    okButton_ = okButton;

    // The lambdas hold copies of the callbacks, so they keep working after the constructor's
    // parameters are gone.
    connect(cancelButton, &QPushButton::clicked, this, [cancel] { cancel(); });
    connect(okButton, &QPushButton::clicked, this, [ok] { ok(); });
    // A QShortcut has Qt::WindowShortcut context by default, so Esc and Return act anywhere in
    // this row's window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [cancel] { cancel(); });
    // Both the main Return key and the keypad Enter key run ok.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [ok] { ok(); });
    }
    // Applied last, so an empty initial error leaves the label hidden from the start.
    setError(error);
}

// An empty text hides the label, so it takes no room in the row.
void DialogButtons::setError(const QString &error) {
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

InputDialogView::InputDialogView(const QString &title, const QString &prompt, const QString &initial, bool allowEmpty,
                                 std::function<void(std::optional<QString>)> onResult, QWidget *parent)
    : DialogFrame(460, std::nullopt, std::nullopt, nullptr, parent), initial_(initial), allowEmpty_(allowEmpty),
      onResult_(std::move(onResult)) {
    QWidget *content = promptContent(title, prompt, field_);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    // Cancel reports nullopt directly, while OK goes through ok(), which may refuse. Both lambdas
    // capture this; the buttons belong to the view through its layout.
    buttons_ = new DialogButtons(
        QString(), QStringLiteral("Cancelar"), QStringLiteral("OK"), 100, [this] { onResult_(std::nullopt); },
        [this] { ok(); });
    column->addSpacing(8);
    column->addWidget(buttons_);
    layout()->addWidget(content);
}

// Only spaces and tabs are trimmed. When the result is empty and allowEmpty_ is false, it returns
// without calling onResult_ and without error text, so the dialog stays open. For example "  " is
// refused and " a " reports "a".
void InputDialogView::ok() {
    QString value = trimBlanks(field_->text());
    if (!value.isEmpty() || allowEmpty_)
        onResult_(value);
}

// Resets the field to the initial text on every show, dropping what an earlier showing left in it,
// and focuses it so typing starts there.
void InputDialogView::showEvent(QShowEvent *event) {
    DialogFrame::showEvent(event);
    field_->setText(initial_);
    field_->setFocus();
}

} // namespace dorv
