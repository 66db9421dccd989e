#include "SarvondelStudio/foundation/widgets/Alerts.h"

#include "DorvCore/util/Branding.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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

} // namespace

int ask(Style style, const QString &informative, const QStringList &buttons, int escapeIndex, const QString &message) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(iconOf(style));
    box.setWindowTitle(QString::fromUtf8(Branding::productName.data(), qsizetype(Branding::productName.size())));
    box.setText(message.isEmpty() ? box.windowTitle() : message);
    box.setInformativeText(informative);
    std::vector<QPushButton *> made;
    // One role for all keeps the buttons in the order given.
    for (const QString &title : buttons)
        made.push_back(box.addButton(title, QMessageBox::ActionRole));
    if (!made.empty()) {
        box.setDefaultButton(made.front());
        if (escapeIndex >= 0 && escapeIndex < int(made.size()))
            box.setEscapeButton(made[std::size_t(escapeIndex)]);
    }
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i])
            return int(i);
    return escapeIndex;
}

void error(const QString &informative, const QString &message) {
    ask(Style::critical, informative, {QStringLiteral("OK")}, 0, message);
}

} // namespace dorv::Alerts
