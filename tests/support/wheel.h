#pragma once

#include <QApplication>
#include <QScrollArea>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace korvi::test {

// Turns the mouse wheel over the middle of `target` by `notches` (negative:
// towards the user, which scrolls a page down). The event is marked as
// coming from the window system, so Qt hands it on to the parents when the
// target does not take it, as it does under a real mouse.
inline void turnWheel(QWidget *target, int notches)
{
    const QPointF local = QRectF(target->rect()).center();
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    // sendEvent would clear the mark; notify delivers the event as it stands.
    QApplication::instance()->notify(target, &event);
}

// The nearest scroll area that holds `widget`; null when none does.
inline QScrollArea *scrollAreaAround(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(parent))
            return scroll;
    }
    return nullptr;
}

} // namespace korvi::test
