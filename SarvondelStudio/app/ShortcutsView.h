#pragma once
// The shortcut editor: every command of the catalogue with its keys, a key button that captures a new
// chord (Esc cancels), "padrão" to take a command's default keys back, "Restaurar padrões", and the
// fixed keys and gestures. Every change is saved to the settings file and loaded into the live map at
// once. Main thread only.
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace dorv {

class AppSettings;
class DVButton;
struct KeyChord;

class ShortcutsView : public QWidget {
public:
    ShortcutsView(AppSettings &settings, std::function<void()> onClose, QWidget *parent = nullptr);
    ~ShortcutsView() override;

    // The command whose key is being captured, if any.
    const std::optional<std::string> &picking() const { return picking_; }
    QString status() const;
    DVButton *keyButton(const std::string &commandId) const;
    QPushButton *defaultButton(const std::string &commandId) const;
    QPushButton *restoreButton() const { return restore_; }
    QPushButton *closeButton() const { return close_; }

    void startPicking(const std::string &commandId);
    void stopPicking();
    // Gives the chord to the command (none: back to its default keys).
    void assign(const std::string &commandId, const std::optional<KeyChord> &chord);
    void restoreAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void setStatus(const QString &text);
    void capture(QKeyEvent *event);

    AppSettings &settings_;
    std::function<void()> onClose_;
    std::optional<std::string> picking_;
    bool monitoring_ = false;
    QLabel *status_;
    QPushButton *restore_;
    QPushButton *close_;
    std::map<std::string, DVButton *> keyButtons_;
    std::map<std::string, QPushButton *> defaultButtons_;
};

} // namespace dorv
