#pragma once
// Labels that show their text as written. A QLabel left in Qt::AutoText renders anything that looks like
// markup as rich text, and rich text loads the images it names: a name received from the network such as
// `<img src=/dev/zero>` would be read until the program dies. Every label of the program is made as a
// PlainLabel; a label that really wants markup sets its format itself. Main thread only.
#include <QLabel>

namespace dorv {

class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget *parent = nullptr);
    explicit PlainLabel(const QString &text, QWidget *parent = nullptr);
};

// Tool tips render text that looks like markup as rich text too: this gives a tip of data (a name, a
// path, a status line) a form that shows it as written.
QString plainToolTip(const QString &text);

// Answers a tool tip event of a widget that draws its text cut: the tip shows `whole` as written, above the
// widget's own tip.
void showWholeTextTip(QWidget *widget, const QString &whole, QEvent *event);

} // namespace dorv
