#pragma once

#include <QObject>

namespace korvi {

// Deleter for smart pointers to QObjects that may be destroyed while one of
// their signals is still being sent (a reply whose `finished` resumes the
// coroutine that owns it, or the manager that parents that reply): the object
// goes on a later turn of the event loop, never under its own feet.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace korvi
