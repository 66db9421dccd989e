#pragma once
// The start screen (continue the last project, open a recent or another project file, or start a new
// project in a mode), the two mode cards it shares with the new-project dialog, and that dialog. The
// views only report a choice; whoever shows them closes them and carries the choice out.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace dorv {

class DVButton;

struct StartupChoice {
    enum class Kind { open, newProject };
    Kind kind;
    QString value; // the project path, or the mode id ("Dorv", "Glimora")
    static StartupChoice open(const QString &path) { return {Kind::open, path}; }
    static StartupChoice newIn(const QString &mode) { return {Kind::newProject, mode}; }
    bool operator==(const StartupChoice &) const = default;
};

// One card per project mode, left to right in mode order. The card of `escape` answers Esc.
class ProjectModeCards : public QWidget {
public:
    ProjectModeCards(std::optional<QString> escape, std::function<void(const QString &)> onChoose,
                     QWidget *parent = nullptr);
    const std::vector<DVButton *> &cards() const { return cards_; }
    // The card that Esc presses, or null.
    DVButton *escapeCard() const { return escapeCard_; }

private:
    std::vector<DVButton *> cards_;
    DVButton *escapeCard_ = nullptr;
};

class StartupView : public QWidget {
public:
    struct Entry {
        QString path, name, detail;
        bool operator==(const Entry &) const = default;
    };

    StartupView(std::optional<QString> lastProject, std::vector<QString> recentProjects,
                std::function<void(const StartupChoice &)> onResult, QWidget *parent = nullptr);

    // The listed recent projects: existing files, blanks and duplicates (ignoring case) left out, the
    // last project too.
    static std::vector<Entry> recents(const std::optional<QString> &lastProject,
                                      const std::vector<QString> &recentProjects);
    // "dd/MM/yyyy HH:mm · path" from the file's modification time, or the path alone.
    static QString describe(const QString &path);

    // Rebuilds the card and the list from the files as they are now.
    void refresh();

    QWidget *lastCard() const { return lastCard_; }
    QLabel *recentHeader() const { return recentHeader_; }
    QListWidget *recentList() const { return list_; }
    QPushButton *openSelectedButton() const { return openSelected_; }
    QPushButton *openOtherButton() const { return openOther_; }
    ProjectModeCards *modeCards() const { return cards_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(const StartupChoice &choice);
    void openSelected();
    bool lastExists() const;

    std::optional<QString> lastProject_;
    std::vector<QString> recentProjects_;
    std::function<void(const StartupChoice &)> onResult_;
    std::vector<Entry> entries_;
    QWidget *lastCard_;
    QLabel *lastName_;
    QLabel *lastDetail_;
    QLabel *recentHeader_;
    QListWidget *list_;
    QPushButton *openSelected_;
    QPushButton *openOther_;
    ProjectModeCards *cards_;
};

// "Novo projeto": the mode cards and "Cancelar" (Esc); reports a mode id or nothing.
class NewProjectView : public QWidget {
public:
    explicit NewProjectView(std::function<void(std::optional<QString>)> onResult, QWidget *parent = nullptr);
    ProjectModeCards *modeCards() const { return cards_; }
    QPushButton *cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::function<void(std::optional<QString>)> onResult_;
    ProjectModeCards *cards_;
    QPushButton *cancel_;
};

} // namespace dorv
