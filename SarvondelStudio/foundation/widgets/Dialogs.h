#pragma once
// Blocking file choosers that answer plain paths. Each runs modally over the active window until the
// operator answers; cancelling gives nothing or an empty list, never an error. Main thread only.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace dorv {

namespace Dialogs {

// A file to save to. `extension` is given without its dot; when it is a usable extension the chooser
// lists and proposes only names with it, otherwise any name is accepted.
std::optional<std::string> saveFile(const QString &title, const QString &suggestedName, const QString &extension);

// Files to open, in the order the chooser reports them. Leading and trailing dots of each extension are
// ignored; unusable extensions are skipped, and when none is left every file may be chosen. With
// `directories`, folders may be chosen as well as files.
std::vector<std::string> openFiles(const QString &title, const QStringList &extensions, bool multiple,
                                   bool directories);

// A folder, starting in `initial` when given.
std::optional<std::string> chooseFolder(const QString &title, const std::optional<QString> &initial);

// The name patterns ("*.mp4") the choosers use for a list of extensions, in order, without repeats.
QStringList namePatterns(const QStringList &extensions);

} // namespace Dialogs

} // namespace dorv
