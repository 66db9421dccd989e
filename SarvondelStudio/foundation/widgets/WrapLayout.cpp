/*
 * Arranges the layout's items in wrapped lines through three static steps: lines() splits measured
 * sizes into lines, sizeThatFits() sums those lines into a size, and place() turns them into one
 * rectangle per item. The QLayout overrides feed these steps with measured(), which reads every
 * item's size again on each call, and with the layout's own spacings, so sizeHint, heightForWidth
 * and setGeometry all follow one wrapping rule. The layout owns the items handed to addItem and
 * deletes any it still holds when it is destroyed.
 */
#include "SarvondelStudio/foundation/widgets/WrapLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dorv {

WrapLayout::WrapLayout(double spacing, double lineSpacing, bool centered, QWidget *parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing), centered_(centered) {
    // Margins start at zero, so unless a caller sets them the sizes come from the items and
    // spacings alone.
    setContentsMargins(0, 0, 0, 0);
}

WrapLayout::~WrapLayout() {
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

std::vector<WrapLayout::Line> WrapLayout::lines(const std::vector<QSizeF> &sizes, double width, double spacing) {
    // Starting with one line gives an empty size list one empty line, so a caller always gets at
    // least one line.
    std::vector<Line> result(1);
    double x = 0;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        double w = sizes[i].width();
        // `x` already holds the earlier items plus one spacing each, so `x + w` is where this item
        // would end. With width 100, spacing 10 and widths 60 then 40, the second would end at 110
        // and starts a new line; with 60 then 30 it ends at 100 and stays. The `x > 0` test keeps
        // an item wider than `width` as the first of its line.
        if (x > 0 && x + w > width) {
            result.emplace_back();
            x = 0;
        }
        result.back().emplace_back(i, sizes[i]);
        x += w + spacing;
    }
    return result;
}

QSizeF WrapLayout::sizeThatFits(const std::vector<QSizeF> &sizes, std::optional<double> width, double spacing,
                                double lineSpacing) {
    if (sizes.empty())
        return {0, 0};
    // With no width the limit is infinite, so lines() never wraps and the min below keeps the
    // widest line.
    double limit = width.value_or(std::numeric_limits<double>::infinity());
    auto all = lines(sizes, limit, spacing);
    double widest = 0, height = 0;
    for (const auto &line : all) {
        double lineWidth = 0, lineHeight = 0;
        for (const auto &[index, size] : line) {
            lineWidth += size.width() + spacing;
            lineHeight = std::max(lineHeight, size.height());
        }
        widest = std::max(widest, lineWidth);
        height += lineHeight;
    }
    // lines() returns at least one line, so the gap count is never negative: three lines add two
    // line spacings.
    height += lineSpacing * static_cast<double>(all.size() - 1);
    // A line whose single item is wider than the limit is still reported at the limit.
    return {std::min(widest, limit), height};
}

std::vector<QRectF> WrapLayout::place(const std::vector<QSizeF> &sizes, const QRectF &bounds, double spacing,
                                      double lineSpacing, bool centered) {
    // One frame per size, indexed by item, so hidden items get a rectangle too.
    std::vector<QRectF> frames(sizes.size());
    double y = bounds.top();
    for (const auto &line : lines(sizes, bounds.width(), spacing)) {
        double lineHeight = 0;
        for (const auto &entry : line)
            lineHeight = std::max(lineHeight, entry.second.height());
        double x = bounds.left();
        for (const auto &[index, size] : line) {
            double dy = centered ? (lineHeight - size.height()) * 0.5 : 0;
            frames[index] = QRectF(QPointF(x, y + dy), size);
            x += spacing + size.width();
        }
        y += lineSpacing + lineHeight;
    }
    return frames;
}

void WrapLayout::addItem(QLayoutItem *item) {
    items_.append(item);
}
int WrapLayout::count() const {
    return static_cast<int>(items_.size());
}
QLayoutItem *WrapLayout::itemAt(int index) const {
    // Indexes out of range give null, which is how QLayout finds the end of the items.
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}
QLayoutItem *WrapLayout::takeAt(int index) {
    // The item leaves the list without being deleted; the caller owns it from here on.
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> WrapLayout::measured() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(items_.size());
    for (QLayoutItem *item : items_) {
        // A hidden item measures 0 x 0 but still holds a place in its line and adds a spacing.
        if (item->isEmpty()) {
            sizes.emplace_back(0, 0);
            continue;
        }
        // An item whose height follows its width (wrapped text) gets the height it needs at its width,
        // which its size hint, measured at a width of its own choosing, may not give.
        QSize hint = item->sizeHint();
        if (item->hasHeightForWidth())
            hint.setHeight(std::max(hint.height(), item->heightForWidth(hint.width())));
        sizes.emplace_back(hint);
    }
    return sizes;
}

QSize WrapLayout::sizeHint() const {
    // Without a width every item sits on one line, so the hint is the single-line size.
    QSizeF size = sizeThatFits(measured(), std::nullopt, spacing_, lineSpacing_);
    QMargins m = contentsMargins();
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
           QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrapLayout::minimumSize() const {
    // Narrow enough to wrap down to the widest single item.
    QSize widest(0, 0);
    // Width and height are taken separately: the widest item's width and the tallest item's
    // height, without spacings.
    for (const QSizeF &size : measured())
        widest = widest.expandedTo(size.toSize());
    QMargins m = contentsMargins();
    return widest + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int WrapLayout::heightForWidth(int width) const {
    QMargins m = contentsMargins();
    // Margins wider than `width` leave an inner width of 0, not a negative one.
    double inner = std::max(0, width - m.left() - m.right());
    return static_cast<int>(std::ceil(sizeThatFits(measured(), inner, spacing_, lineSpacing_).height())) + m.top() +
           m.bottom();
}

void WrapLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    QRectF inner = QRectF(rect.marginsRemoved(contentsMargins()));
    // Placing uses the same measuring and wrapping as heightForWidth, so the lines fill the height
    // that call reported.
    auto frames = place(measured(), inner, spacing_, lineSpacing_, centered_);
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        items_[i]->setGeometry(frames[i].toRect());
}

} // namespace dorv
