#pragma once
// Modal alerts of the application: the message text on top (the product name unless a caller names
// another), the question or error below it, and the buttons in the order given. Each blocks over the
// active window until answered. Main thread only.
#include <QString>
#include <QStringList>

namespace dorv {

namespace Alerts {

enum class Style { warning, informational, critical };

// The index of the chosen button; `escapeIndex` is what Esc or closing the alert answers.
int ask(Style style, const QString &informative, const QStringList &buttons, int escapeIndex,
        const QString &message = {});

// A critical alert with one "OK" button.
void error(const QString &informative, const QString &message = {});

} // namespace Alerts

} // namespace dorv
