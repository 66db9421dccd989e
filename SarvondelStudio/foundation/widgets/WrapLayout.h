#pragma once
// A layout that places its items left to right and wraps them onto further lines when the width runs
// out, like words in a paragraph. Items keep their preferred size (sizeHint), even an item wider than the
// layout, which then sits alone on its line. Lines are left-aligned.
#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <utility>
#include <vector>

namespace dorv {

class WrapLayout : public QLayout {
public:
    // One line: the items' indexes and their measured sizes, in item order.
    using Line = std::vector<std::pair<int, QSizeF>>;

    WrapLayout(double spacing, double lineSpacing, bool centered, QWidget *parent = nullptr);
    ~WrapLayout() override;

    // The wrapping rule: an item starts a new line when the line is not empty and the item would end past
    // `width` (ending exactly at `width` still fits). No items give one empty line.
    static std::vector<Line> lines(const std::vector<QSizeF> &sizes, double width, double spacing);
    // The size the items need within `width` (no width: unlimited): the widest line, counting one spacing
    // after every item, limited to the width; the line heights plus the gaps between lines. 0 x 0 for no
    // items.
    static QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing,
                               double lineSpacing);
    // The rectangle of every item inside `bounds`. With `centered`, an item is centred vertically in its
    // line; otherwise it hangs from the line's top.
    static std::vector<QRectF> place(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing,
                                     double lineSpacing, bool centered);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

private:
    std::vector<QSizeF> measured() const;

    QList<QLayoutItem *> items_;
    double spacing_;
    double lineSpacing_;
    bool centered_;
};

} // namespace dorv
