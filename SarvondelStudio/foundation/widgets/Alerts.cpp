#include "SarvondelStudio/foundation/widgets/Alerts.h"

#include "DorvCore/util/Branding.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <vector>

namespace dorv::Alerts {

namespace {

QMessageBox::Icon iconOf(Style style) {
    switch (style) {
    case Style::warning:
        return QMessageBox::Warning;
    case Style::informational:
        return QMessageBox::Information;
    case Style::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// Fills `box` with the texts and `buttons`; returns the buttons made, in order.
std::vector<QPushButton *> compose(QMessageBox &box, Style style, const QString &informative,
                                   const QStringList &buttons, int escapeIndex, const QString &message) {
    box.setIcon(iconOf(style));
    box.setWindowTitle(QString::fromUtf8(Branding::productName.data(), qsizetype(Branding::productName.size())));
    // Alerts quote names and peer texts: both texts are shown as written, never as markup. The
    // informative label is made by its first text, so it gets a placeholder, then its format, then the text.
    box.setTextFormat(Qt::PlainText);
    box.setText(message.isEmpty() ? box.windowTitle() : message);
    if (!informative.isEmpty()) {
        box.setInformativeText(QStringLiteral(" "));
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            box.setInformativeText(informative);
        } else {
            box.setInformativeText(Qt::convertFromPlainText(informative));
        }
    }
    std::vector<QPushButton *> made;
    // One role for all keeps the buttons in the order given.
    for (const QString &title : buttons)
        made.push_back(box.addButton(title, QMessageBox::ActionRole));
    if (!made.empty()) {
        box.setDefaultButton(made.front());
        if (escapeIndex >= 0 && escapeIndex < int(made.size()))
            box.setEscapeButton(made[std::size_t(escapeIndex)]);
    }
    return made;
}

} // namespace

int ask(Style style, const QString &informative, const QStringList &buttons, int escapeIndex, const QString &message) {
    QMessageBox box(QApplication::activeWindow());
    const std::vector<QPushButton *> made = compose(box, style, informative, buttons, escapeIndex, message);
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i])
            return int(i);
    return escapeIndex;
}

void error(const QString &informative, const QString &message) {
    ask(Style::critical, informative, {QStringLiteral("OK")}, 0, message);
}

void notify(Style style, const QString &informative, const QString &message) {
    auto *box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    compose(*box, style, informative, {QStringLiteral("OK")}, 0, message);
    box->show();
}

} // namespace dorv::Alerts
