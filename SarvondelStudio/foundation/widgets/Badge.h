#pragma once
#include <QWidget>

namespace dorv {

// A small label chip: bold system text of `size` px in `foreground`, 5 px padding left and right and
// 1 px above and below, on a rounded rectangle (radius 3) filled with `background`.
class Badge : public QWidget {
public:
    Badge(const QString &text, const QColor &background, const QColor &foreground, int size = 10,
          QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor background_, foreground_;
};

} // namespace dorv
