#pragma once
// Alerts of the application: the message text on top (the product name unless a caller names another),
// the question or error below it, and the buttons in the order given. `ask` and `error` block over the
// active window until answered; `notify` does not. Main thread only.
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

// An alert with one "OK" button that waits for nobody: it opens beside the active window and returns at
// once; the operator closes it when read. For what an event from outside (a peer, the network) tells.
void notify(Style style, const QString &informative, const QString &message = {});

} // namespace Alerts

} // namespace dorv
