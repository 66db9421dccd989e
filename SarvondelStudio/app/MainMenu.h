#pragma once
// The application's one menu bar, built once at start-up. Items that run a shortcut command carry the
// command id ("shortcut.<id>" as object name, the title without key hint as data): their shortcut and
// title come from the live map and are re-applied whenever it changes. Ctrl chords are the items'
// shortcuts (shown on them); a plain first key is shown in the title, "TAKE (Enter)". Main thread only.
#include <QString>

#include <functional>
#include <string>

class QAction;
class QMenuBar;

namespace dorv {

namespace MainMenu {

// Builds the tree; every "menu…" action calls `perform` with its name (and the action).
QMenuBar *install(std::function<void(const QString &selector, QAction *action)> perform);
// Gives the command items the shortcut and the title of the live map.
void applyShortcuts(QMenuBar *menuBar);
// The base title with the hint of the command's first chord when that chord has no Ctrl.
QString title(const QString &base, const std::string &commandId);
// Every action of the bar, submenus included, in order.
QList<QAction *> allActions(QMenuBar *menuBar);
// The action whose selector ("menuSave") or object name is `name`.
QAction *find(QMenuBar *menuBar, const QString &name);

} // namespace MainMenu
} // namespace dorv
