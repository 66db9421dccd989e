#pragma once
// The three mouse controls that rearrange the main window: RowSplitter (a bar between two stacked areas
// that reports vertical moves), ColumnSplitter (the bar beside a side panel, resizing it) and PanelGrip
// (the tool panel's title bar: labels, dock buttons and drag-to-dock). Main thread only.
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace dorv {

class DVButton;
class PanelLayout;

// A press-and-drag along one axis: once the pointer moved 1 px from the press, each move answers the
// movement along the axis since the previous answer.
class AxisDrag {
public:
    void press(const QPointF &at);
    std::optional<double> move(const QPointF &at, bool vertical);
    void release();

private:
    std::optional<QPointF> start_;
    bool dragging_ = false;
    double last_ = 0;
};

// 6 px high; each drag move reports the movement since the previous report (down positive).
class RowSplitter : public QWidget {
public:
    explicit RowSplitter(std::function<void(double)> onDrag, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(double)> onDrag_;
    AxisDrag drag_;
};

// 6 px wide; dragging away from the panel widens it, never below 240.
class ColumnSplitter : public QWidget {
public:
    ColumnSplitter(PanelLayout *layout, bool left, QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PanelLayout *layout_;
    bool left_;
    AxisDrag drag_;
};

// The tool panel's grip. `area` is the widget whose coordinates measure the drag (the main view's
// content area); the landing side is worked out against its window's size.
class PanelGrip : public QWidget {
public:
    PanelGrip(PanelLayout *layout, QWidget *parent = nullptr);

    // The clip clock toggle, shown once the clip clock exists: its state, how to flip it and its help.
    void setClipClock(std::function<bool()> isVisible, std::function<void()> toggle, const QString &tip);
    // Re-reads the clip clock's state.
    void refresh();

    QLabel *label() const { return label_; }
    DVButton *clipButton() const { return clip_; }
    DVButton *leftButton() const { return leftButton_; }
    DVButton *bottomButton() const { return bottomButton_; }
    DVButton *rightButton() const { return rightButton_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void dragTo(const QPointF &global);

    PanelLayout *layout_;
    QGridLayout *grid_;
    QLabel *label_;
    QWidget *buttons_;
    DVButton *clip_;
    DVButton *leftButton_;
    DVButton *bottomButton_;
    DVButton *rightButton_;
    std::function<bool()> clipVisible_;
    std::function<void()> clipToggle_;
    std::optional<QPointF> start_;
    bool dragging_ = false;
};

} // namespace dorv
