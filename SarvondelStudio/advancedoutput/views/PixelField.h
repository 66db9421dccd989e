#pragma once
// A numeric field of the advanced output editor. Typing changes only the text; Return or losing the key
// focus hands the text to the owner (arithmetic allowed), which answers whether it took it: taken, the
// field shows the value as stored; refused, the text stays and a red outline marks the field. When the
// owner's values change elsewhere (`refreshFromOwner`), the field shows the stored value again unless it
// has the key focus, so a stage drag never overwrites what the operator is typing. Main thread only.
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <optional>

namespace dorv {

class PixelField : public QLineEdit {
    Q_OBJECT
public:
    using Value = std::function<std::optional<std::int64_t>()>;
    using Commit = std::function<bool(const QString &text)>;

    PixelField(Value value, Commit commit, int width, QWidget *parent = nullptr);

    // Shows the stored value (empty when there is none) and clears the outline.
    void refresh();
    // The owner's values changed: refresh, unless the operator is typing here.
    void refreshFromOwner();
    bool invalid() const { return invalid_; }

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void commit();

    Value value_;
    Commit commit_;
    bool invalid_ = false;
};

// A free-text field (a slice name, an NDI name) with the same hand-over and refresh rules and no invalid
// marking: the owner decides what any text, the empty one included, means.
class CommitTextField : public QLineEdit {
    Q_OBJECT
public:
    CommitTextField(const QString &placeholder, std::function<void(const QString &)> commit, QWidget *parent = nullptr);

    // The owner's value (at first show and on each revision): shown unless the field has the key focus.
    void showValue(const QString &value);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::function<void(const QString &)> commit_;
};

} // namespace dorv
