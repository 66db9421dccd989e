/*
 * Wraps QFileDialog into blocking choosers that return std::string paths. Extension lists go
 * through namePatterns, which strips dots, drops extensions the pattern check rejects and removes
 * repeats. When nothing is left no name filter is set, so every file is listed. openFiles uses a
 * dialog subclass whose accept takes selected folders, then drops folders again unless directories
 * were asked for. Each chooser runs exec() over the active window and turns a cancel into nullopt
 * or an empty vector.
 */
#include "SarvondelStudio/foundation/widgets/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace dorv {

namespace {

// Strips any number of leading and trailing dots but keeps inner ones: "..tar.gz." gives "tar.gz",
// and "..." gives an empty string.
QString cleanExtension(const QString &extension) {
    qsizetype first = 0, last = extension.size();
    while (first < last && extension[first] == QLatin1Char('.'))
        ++first;
    while (last > first && extension[last - 1] == QLatin1Char('.'))
        --last;
    return extension.mid(first, last - first);
}

// An extension a file name can end with: letters, digits and a few joiners, nothing that a name
// pattern would read as a wildcard or a separator.
bool usableExtension(const QString &extension) {
    // Matches one or more dot-separated runs of Unicode letters, digits, underscore, plus or
    // hyphen. Two dots together, '*', '?', a space or '/' all fail the match. Static, so it is
    // compiled once.
    static const QRegularExpression allowed(QStringLiteral("^[\\p{L}\\p{N}_+\\-]+(\\.[\\p{L}\\p{N}_+\\-]+)*$"));
    return !extension.isEmpty() && allowed.match(extension).hasMatch();
}

// Accepts folders as well as files: a selected folder is taken instead of being opened.
class FileOrFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // When every selected path exists, file or folder, QDialog::accept closes the dialog as
    // Accepted, bypassing QFileDialog's own handling. Otherwise QFileDialog decides, for example
    // for a typed name that does not exist yet.
    void accept() override {
        const QStringList chosen = selectedFiles();
        bool allExist = !chosen.isEmpty();
        for (const QString &path : chosen)
            allExist = allExist && QFileInfo::exists(path);
        if (allExist)
            QDialog::accept();
        else
            QFileDialog::accept();
    }
};

std::vector<std::string> toPaths(const QStringList &list) {
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const QString &path : list)
        paths.push_back(path.toStdString());
    return paths;
}

} // namespace

// White space is trimmed before the dots, so " .MP4 " becomes "*.MP4". Repeats are found by exact,
// case-sensitive comparison, so "mp4" and "MP4" both stay.
QStringList Dialogs::namePatterns(const QStringList &extensions) {
    QStringList patterns;
    for (const QString &raw : extensions) {
        QString extension = cleanExtension(raw.trimmed());
        if (!usableExtension(extension))
            continue;
        QString pattern = QStringLiteral("*.") + extension;
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }
    return patterns;
}

// The default suffix is set only when the extension yields a pattern, using the same cleaned text.
// A typed name without a suffix then gets it appended.
std::optional<std::string> Dialogs::saveFile(const QString &title, const QString &suggestedName,
                                             const QString &extension) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggestedName);
    QStringList patterns = namePatterns({extension});
    if (!patterns.isEmpty()) {
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
        dialog.setDefaultSuffix(cleanExtension(extension.trimmed()));
    }
    // selectedFiles is checked for emptiness before front() is read.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

std::vector<std::string> Dialogs::openFiles(const QString &title, const QStringList &extensions, bool multiple,
                                            bool directories) {
    FileOrFolderDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (directories)
        dialog.setOption(QFileDialog::DontUseNativeDialog); // native choosers pick either files or folders
    QStringList patterns = namePatterns(extensions);
    if (!patterns.isEmpty())
        dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList chosen = dialog.selectedFiles();
    // The overridden accept can close on an existing folder even without directories, so folders
    // are filtered out here. The result can then be empty although the operator accepted.
    if (!directories) {
        QStringList files;
        for (const QString &path : chosen)
            if (!QFileInfo(path).isDir())
                files.append(path);
        chosen = files;
    }
    return toPaths(chosen);
}

std::optional<std::string> Dialogs::chooseFolder(const QString &title, const std::optional<QString> &initial) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (initial)
        dialog.setDirectory(*initial);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace dorv
