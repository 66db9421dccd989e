#pragma once
// One row of the composite editor's layer list: its label on one line (cut with an ellipsis when too
// long), the selection colour while selected, a hover colour while the pointer is over it otherwise, and
// a 1 px line along its bottom. A click anywhere in the row runs `action`. Main thread only.
#include <QString>
#include <QWidget>

#include <functional>

namespace dorv {

class LayerRow : public QWidget {
public:
    LayerRow(const QString &label, bool selected, std::function<void()> action, QWidget *parent = nullptr);

    const QString &label() const { return label_; }
    void setLabel(const QString &label);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool hovered() const { return hover_; }
    // The background the row paints now: the selection colour, the hover colour or none (transparent).
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString label_;
    bool selected_;
    std::function<void()> action_;
    bool hover_ = false;
    bool pressing_ = false;
};

} // namespace dorv
