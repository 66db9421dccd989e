#include "SarvondelStudio/foundation/widgets/PlainLabel.h"

#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

namespace dorv {

PlainLabel::PlainLabel(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

// The format is set before the text: QLabel's own text constructor would parse the text as AutoText.
PlainLabel::PlainLabel(const QString &text, QWidget *parent) : PlainLabel(parent) {
    setText(text);
}

QString plainToolTip(const QString &text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

void showWholeTextTip(QWidget *widget, const QString &whole, QEvent *event) {
    QString tip = whole;
    if (!widget->toolTip().isEmpty())
        tip += '\n' + widget->toolTip();
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), Qt::convertFromPlainText(tip), widget);
}

} // namespace dorv
