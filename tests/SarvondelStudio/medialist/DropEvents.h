#pragma once
// A drag and drop of made-up data onto a widget, as a file manager would send it.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <algorithm>

namespace dorv::test {

// Sends a drag over `target` and drops it there, near its top centre; true when the drop was accepted.
inline bool drop(QWidget *target, QMimeData *data) {
    QPoint at(target->width() / 2, std::min(10, target->height() / 2));
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(at), Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

} // namespace dorv::test
