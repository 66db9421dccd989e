#pragma once
// The small pieces the sync views are made of: plain-text labels in a given size, weight and colour,
// buttons in the shared style that run an action, and a row filled with one colour. Texts received from
// the partner are always shown as plain text. Main thread only.
#include "SarvondelStudio/foundation/QtText.h"
#include "SarvondelStudio/foundation/widgets/DVButton.h"
#include "SarvondelStudio/foundation/widgets/PlainLabel.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;

namespace dorv::SyncViewParts {

// A label of `text` in the system font of `size` px; no colour keeps the surrounding one.
PlainLabel *label(const std::string &text, int size, QFont::Weight weight = QFont::Normal,
                  std::optional<QColor> colour = std::nullopt, bool wrap = false, QWidget *parent = nullptr);
// A button styled with these colours, insets (top/bottom, left/right) and minimum height; a click runs
// `action`.
DVButton *button(const QString &text, const QColor &background, const QColor &border, const QColor &foreground,
                 int vertical, int horizontal, int minHeight, std::function<void()> action, QWidget *parent = nullptr);
// The secondary button of the sync tab: panel2 on border with the text colour.
DVButton *secondary(const QString &text, int vertical, int horizontal, std::function<void()> action,
                    QWidget *parent = nullptr);

// A check box of `text` in the system font of `size` px whose text goes on as many lines as it needs to fit
// `width` (a check box does not wrap by itself): the lines break at spaces.
QCheckBox *checkBox(const QString &text, int size, int width);

// A widget whose whole area is filled with one colour.
class FilledWidget : public QWidget {
public:
    explicit FilledWidget(const QColor &fill, QWidget *parent = nullptr);
    void setFill(const QColor &fill);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill_;
};

} // namespace dorv::SyncViewParts
