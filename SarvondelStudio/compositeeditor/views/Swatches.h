#pragma once
// A row of colour chips, 3 px apart: each a 20 × 20 rounded square filled with the colour its text names
// (grey when the text names no colour), outlined in the theme's border colour, with the text as its
// tool tip. A click on a chip hands its text, as given, to `pick`. Main thread only.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

namespace dorv {

class Swatches : public QWidget {
public:
    Swatches(std::vector<std::string> colors, std::function<void(const std::string &)> pick, QWidget *parent = nullptr);

    int count() const { return int(chips_.size()); }
    QAbstractButton *chip(int index) const { return chips_.at(std::size_t(index)); }

private:
    std::vector<QAbstractButton *> chips_;
};

} // namespace dorv
