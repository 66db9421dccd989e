/*
 * Expands handed-over paths into accepted regular files, depth-first, with each folder's entries
 * sorted in natural order before they are visited. naturalLess converts both texts to QString for
 * a case-folded comparison that reads digit runs as numbers, then breaks ties by byte order.
 * Walker records the device and inode of every folder it enters, so a folder reached by two paths
 * is walked once. It collects files in visit order until take().
 */
#include "SarvondelStudio/medialist/InputPaths.h"

#include <QString>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <utility>

#include <filesystem>

namespace dorv::InputPaths {

namespace {

// ASCII digits only, so other digit characters compare as letters.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// -1, 0 or 1 for the natural order of two texts, ignoring case.
int naturalCompare(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype si = i, sj = j;
            // Leading zeros are skipped, so "007" and "7" compare equal here and naturalLess then
            // orders them by bytes.
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            // Without leading zeros the longer run is the larger number; equal lengths compare digit by digit.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Each character is folded on its own, and the folded strings compare by UTF-16 code
        // units.
        QString ca = QString(a[i]).toCaseFolded();
        QString cb = QString(b[j]).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

struct FolderId {
    dev_t device;
    ino_t inode;
    // The defaulted ordering lets std::set hold these keys.
    auto operator<=>(const FolderId &) const = default;
};

class Walker {
public:
    explicit Walker(const std::function<bool(const std::string &)> &accepted) : accepted_(accepted) {}

    // `inWalk`: the path was found inside a folder rather than handed over.
    void visit(const std::string &path, bool inWalk) {
        struct stat link {};
        // lstat tells whether the path itself is a link; stat then follows it, and a broken link
        // is skipped.
        if (::lstat(path.c_str(), &link) != 0)
            return;
        struct stat target = link;
        if (S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) != 0)
            return;
        if (S_ISDIR(target.st_mode)) {
            // Only links met inside a walk are refused; a link handed over directly is entered.
            if (inWalk && S_ISLNK(link.st_mode))
                return;
            // Insertion fails for a folder already entered, which ends link loops and duplicates.
            if (!visited_.insert({target.st_dev, target.st_ino}).second)
                return;
            walkFolder(path);
            return;
        }
        if (S_ISREG(target.st_mode) && accepted_(path))
            files_.push_back(path);
    }

    std::vector<std::string> take() { return std::move(files_); }

private:
    void walkFolder(const std::string &folder) {
        std::vector<std::string> entries;
        std::error_code error;
        std::filesystem::directory_iterator it(folder, error);
        // A folder that cannot be opened is skipped; an error during iteration keeps the entries
        // read so far.
        if (error)
            return;
        std::string prefix = folder;
        // Joins with exactly one slash: "/media" and "/media/" both give "/media/a.mov".
        if (prefix.empty() || prefix.back() != '/')
            prefix += '/';
        for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::string path = prefix + it->path().filename().string();
            // Entries are filtered by name before their type is known, so a folder is walked only
            // if `accepted` takes its name.
            if (accepted_(path))
                entries.push_back(std::move(path));
        }
        std::sort(entries.begin(), entries.end(),
                  [](const std::string &a, const std::string &b) { return naturalLess(a, b); });
        for (const auto &entry : entries)
            visit(entry, true);
    }

    // Holds a reference, so the Walker must not outlive the caller's function; expand keeps it
    // local.
    const std::function<bool(const std::string &)> &accepted_;
    std::set<FolderId> visited_;
    std::vector<std::string> files_;
};

} // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    int order = naturalCompare(QString::fromUtf8(a.data(), qsizetype(a.size())),
                               QString::fromUtf8(b.data(), qsizetype(b.size())));
    if (order != 0)
        return order < 0;
    // Texts equal in natural order, such as "A" and "a", are ordered by bytes so the order is
    // total.
    return a < b;
}

std::vector<std::string> expand(const std::vector<std::string> &paths,
                                const std::function<bool(const std::string &path)> &accepted) {
    Walker walker(accepted);
    // Handed-over paths are visited in the caller's order, not sorted.
    for (const auto &path : paths)
        walker.visit(path, false);
    return walker.take();
}

} // namespace dorv::InputPaths
