/*
 * Builds the feedback form inside a DialogFrame and drives it. attach and addFiles add picked
 * paths to files_ through FeedbackAttachments, and rebuildFileRows redraws one row per path with
 * its remove button. send checks the message and the service address, makes the form busy, gathers
 * the record and the attachments, and hands them to a FeedbackSender. The sender reports status
 * text and ends by either re-enabling the form or calling onDone(true). While busy_ is set,
 * Cancel, Escape and a second send do nothing, so a report on its way is not cut short from the
 * form.
 */
#include "SarvondelStudio/service/views/FeedbackView.h"

#include "DorvCore/service/FeedbackRequest.h"
#include "SarvondelStudio/foundation/AppPaths.h"
#include "SarvondelStudio/foundation/ComputerName.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/DialogFrame.h"
#include "SarvondelStudio/foundation/widgets/Dialogs.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"
#include "SarvondelStudio/foundation/widgets/Theme.h"
#include "SarvondelStudio/service/FeedbackSender.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace dorv {

namespace {

// Counted in code points after trimming: "ok" (2) is refused and "sim" (3) passes.
constexpr int shortestMessage = 3;
// This copy has no address of the service to send to.
const char *const notConfiguredText = "O envio de comentários não está configurado nesta cópia.";

// The four types of report: what the picker shows and what the record carries.
const std::pair<const char *, const char *> types[] = {
    {"Bug / problema", "bug"},
    {"Sugestão", "sugestao"},
    {"Dúvida", "duvida"},
    {"Outro", "outro"},
};

// The fixed width of 70 puts the fields after "Tipo" and "Contato" at the same horizontal start.
QLabel *fixedLabel(const QString &text, QWidget *parent) {
    auto *label = new PlainLabel(text, parent);
    label->setFixedWidth(70);
    return label;
}

} // namespace

// Builds the whole widget tree into `content`, which the DialogFrame wraps. Only the Cancel,
// Enviar and attach clicks are wired; the picker, message, contact and check boxes are read only
// when send runs.
FeedbackView::FeedbackView(FeedbackServices services, std::function<void(bool)> onDone, QWidget *parent)
    : QWidget(parent), services_(std::move(services)), onDone_(std::move(onDone)) {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *title = new PlainLabel("ENVIAR FEEDBACK", content);
    title->setFont(Theme::systemFont(14, QFont::DemiBold));
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    title->setPalette(palette);
    column->addWidget(title);
    auto *explanation = new PlainLabel("Bug, sugestão ou dúvida: vai direto para a equipe da Sarvondel, junto com a "
                                       "versão do Sarvondel Studio e o nome deste computador.",
                                       content);
    explanation->setWordWrap(true);
    muted(explanation, 11);
    column->addWidget(explanation);

    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(fixedLabel("Tipo", content));
    type_ = new QComboBox(content);
    // The item data is the value the record carries, and send reads currentData. The shown
    // Portuguese text can therefore change without changing what the service receives.
    for (const auto &[shown, value] : types)
        type_->addItem(QString::fromUtf8(shown), QString::fromUtf8(value));
    type_->setFixedWidth(180);
    typeRow->addWidget(type_);
    typeRow->addStretch(1);
    column->addLayout(typeRow);

    column->addWidget(new PlainLabel("Mensagem", content));
    message_ = new QPlainTextEdit(content);
    message_->setFont(Theme::systemFont(13));
    message_->setMinimumHeight(130);
    message_->setMaximumHeight(280);
    column->addWidget(message_);

    auto *contactRow = new QHBoxLayout;
    auto *contactLabel = fixedLabel("Contato", content);
    contact_ = new QLineEdit(content);
    // The tooltip goes on both the label and the field, so hovering either one explains the
    // contact.
    for (QWidget *w : {static_cast<QWidget *>(contactLabel), static_cast<QWidget *>(contact_)})
        w->setToolTip("Opcional: e-mail ou WhatsApp para resposta");
    contactRow->addWidget(contactLabel);
    contactRow->addWidget(contact_, 1);
    column->addLayout(contactRow);

    auto *attachments = new PlainLabel("ANEXOS", content);
    sectionTitle(attachments);
    attachments->setContentsMargins(0, 6, 0, 0);
    column->addWidget(attachments);
    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto *attach = new DVButton("＋ Imagem ou vídeo…", content);
    dvButton(attach, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    attach->setToolTip("Print, foto ou vídeo curto do problema (imagem até 10 MB, vídeo até 40 MB)");
    controls->addWidget(attach);
    // Ticked by default; the picture itself is taken only when Enviar is pressed, through
    // services_.captureMainWindow.
    screenshot_ = new QCheckBox("Print da tela do Sarvondel Studio agora", content);
    screenshot_->setChecked(true);
    screenshot_->setToolTip("Captura a janela principal do Sarvondel Studio como imagem");
    controls->addWidget(screenshot_);
    logs_ = new QCheckBox("Logs do Sarvondel Studio", content);
    logs_->setChecked(true);
    logs_->setToolTip("Zip com os logs recentes (FFmpeg, NDI, falhas) da pasta de dados do Sarvondel Studio");
    controls->addWidget(logs_);
    controls->addStretch(1);
    column->addLayout(controls);
    fileRows_ = new QWidget(content);
    fileRowsLayout_ = new QVBoxLayout(fileRows_);
    fileRowsLayout_->setContentsMargins(0, 0, 0, 0);
    fileRowsLayout_->setSpacing(8);
    // Stays hidden until rebuildFileRows finds at least one file in files_.
    fileRows_->hide();
    column->addWidget(fileRows_);

    status_ = new PlainLabel(content);
    status_->setWordWrap(true);
    muted(status_, 11);
    status_->setContentsMargins(0, 6, 0, 0);
    // Hidden until setStatus gets non-empty text.
    status_->hide();
    column->addWidget(status_);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->addStretch(1);
    auto *cancel = new DVButton("Cancelar", content);
    dvButton(cancel, Theme::panel2(), Theme::border(), Theme::text(), QMargins(10, 4, 10, 4), 26);
    cancel->setMinimumWidth(90);
    // Kept as QPushButton pointers so setBusy can disable both buttons while a report is sent.
    cancel_ = cancel;
    auto *sendButton = new GradientButton("Enviar", 30, content);
    sendButton->setFont(Theme::systemFont(13, QFont::DemiBold));
    sendButton->setMinimumWidth(100);
    send_ = sendButton;
    buttons->addWidget(cancel_);
    buttons->addWidget(send_);
    column->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new DialogFrame(600, std::nullopt, std::nullopt, content, this);
    // The attachment controls keep their texts whole: where this desktop's fonts need more than the
    // sheet's width for that row, the sheet grows to fit it.
    const QMargins margins = frame->layout()->contentsMargins();
    // Example: controls needing 640 px with frame margins of 20 and 20 give 680, above 600, so the
    // frame is fixed at 680; a row needing 500 leaves it unchanged.
    const int needed = controls->sizeHint().width() + margins.left() + margins.right();
    if (needed > 600)
        frame->setFixedWidth(needed);
    outer->addWidget(frame);

    connect(cancel_, &QPushButton::clicked, this, [this] {
        // Ignored while busy. setBusy also disables the button, so this only guards a click that
        // arrives while the form is busy.
        if (!busy_ && onDone_)
            onDone_(false);
    });
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    connect(attach, &QPushButton::clicked, this, [this] { this->attach(); });
}

FeedbackView::~FeedbackView() = default;

QWidget *FeedbackView::fileRow(std::size_t index) const {
    auto *item = fileRowsLayout_->itemAt(int(index));
    // Out of range gives null, because the layout returns no item. Rows are rebuilt in files_
    // order, so index i is files_[i].
    return item ? item->widget() : nullptr;
}

std::optional<QByteArray> FeedbackView::picture(QWidget *widget) {
    if (!widget)
        return std::nullopt;
    QPixmap shown = widget->grab();
    QByteArray png;
    QBuffer buffer(&png);
    // A null grab, a buffer that fails to open and a failed PNG encoding all give none rather than
    // empty bytes.
    if (shown.isNull() || !buffer.open(QIODevice::WriteOnly) || !shown.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

void FeedbackView::attach() {
    QStringList extensions;
    // The picker's filter is built from FeedbackAttachments::pickableExtensions, so that list
    // decides what the dialog lets the operator pick.
    for (std::string_view extension : FeedbackAttachments::pickableExtensions)
        extensions << QString::fromLatin1(extension.data(), qsizetype(extension.size()));
    std::vector<std::string> chosen = Dialogs::openFiles("Anexar imagem ou vídeo", extensions, true, false);
    // A cancelled dialog gives an empty list and leaves files_ and the rows as they are.
    if (!chosen.empty())
        addFiles(chosen);
}

void FeedbackView::addFiles(const std::vector<std::string> &chosen) {
    // addChosen edits files_ in place and returns a refusal text, if any. A refusal does not stop
    // the rows from being rebuilt, and a success leaves the previous status text as it was.
    if (std::optional<QString> refusal = FeedbackAttachments::addChosen(files_, chosen))
        setStatus(*refusal);
    rebuildFileRows();
}

void FeedbackView::removeFile(const std::string &path) {
    // std::erase removes every entry equal to the path, then the rows are redrawn from what
    // remains.
    std::erase(files_, path);
    rebuildFileRows();
}

void FeedbackView::rebuildFileRows() {
    while (QLayoutItem *item = fileRowsLayout_->takeAt(0)) {
        // Later: the row's own "✕" may be the button whose click got us here.
        if (QWidget *row = item->widget()) {
            // Hidden at once, so the old row vanishes now even though it is deleted later; the
            // delete below frees only the layout item.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const std::string &path : files_) {
        auto *row = new QWidget(fileRows_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *name = new PlainLabel(QString::fromStdString(std::filesystem::path(path).filename().string()), row);
        muted(name, 11);
        // One line whatever its length: a long name is cut by the row, it never widens the sheet.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(name, 1);
        auto *remove = new DVButton("✕", row);
        dvButton(remove, Theme::panel2(), Theme::border(), Theme::text(), QMargins(6, 1, 6, 1), 22);
        remove->setToolTip("Remover anexo");
        // The path is captured by value, so each row removes its own file even after files_ has
        // changed.
        connect(remove, &QPushButton::clicked, this, [this, path] { removeFile(path); });
        line->addWidget(remove);
        fileRowsLayout_->addWidget(row);
    }
    // The list area shows only while files are attached, so an empty list takes no space in the
    // sheet.
    fileRows_->setVisible(!files_.empty());
}

void FeedbackView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        // Taken here, so the sheet never closes by itself while a report is on its way.
        event->accept();
        if (!busy_ && onDone_)
            onDone_(false);
        return;
    }
    // Every other key goes to QWidget's default handling.
    QWidget::keyPressEvent(event);
}

void FeedbackView::setStatus(const QString &text) {
    status_->setText(text);
    // An empty text hides the line instead of leaving a blank gap.
    status_->setVisible(!text.isEmpty());
}

void FeedbackView::setBusy(bool on) {
    busy_ = on;
    cancel_->setEnabled(!on);
    send_->setEnabled(!on);
}

void FeedbackView::send() {
    if (busy_)
        return;
    QString message = message_->toPlainText().trimmed();
    // toUcs4 counts code points, so three emoji count as 3 even though they take 6 UTF-16 units.
    if (message.toUcs4().size() < shortestMessage) {
        setStatus("Escreva a mensagem antes de enviar.");
        return;
    }
    std::optional<QUrl> recordUrl = FeedbackSender::recordUrl(services_.serviceBase);
    // Checked before setBusy, so a copy without a service address shows the notice and the form
    // stays usable.
    if (!recordUrl) {
        setStatus(notConfiguredText);
        return;
    }
    setBusy(true);
    setStatus("Enviando…");

    std::optional<QByteArray> picture;
    // The picture stays empty when the box is unticked or no capture function was given.
    if (screenshot_->isChecked() && services_.captureMainWindow)
        picture = services_.captureMainWindow();
    FeedbackSender::Report report;
    report.recordUrl = *recordUrl;
    FeedbackRequest &record = report.record;
    record.machineName = computerName().toStdString();
    record.appVersion = AppPaths::appVersion();
    record.category = type_->currentData().toString().toStdString();
    record.message = message.toStdString();
    std::string contact = contact_->text().toStdString();
    auto first = contact.find_first_not_of(" \t");
    if (first != std::string::npos)
        record.contact = contact.substr(first, contact.find_last_not_of(" \t") - first + 1);
    // What goes is what was ticked and listed now; later edits of the form do not reach this report.
    report.attachments = FeedbackAttachments::list(std::move(picture), logs_->isChecked(), services_.logs, files_);

    // One sender per attempt. A previous sender can only exist from a failed try, since busy_
    // stops send otherwise, and it is deleted before the new one is made.
    delete sender_;
    sender_ = new FeedbackSender(
        std::move(report), [this](const QString &text) { setStatus(text); },
        [this](bool sent) {
            // A failure re-enables the form so the operator can retry. A success keeps it busy and
            // hands control to onDone(true).
            if (!sent)
                setBusy(false);
            else if (onDone_)
                onDone_(true);
        },
        this);
    sender_->start();
}

} // namespace dorv
