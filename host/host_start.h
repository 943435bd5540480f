#pragma once

#include <QByteArrayList>

class ModuleLoader;
class QWidget;

// Hands the hidden window and the arguments to the application module and
// shows the window once the module has filled it. Returns 0 when the window
// is shown and the event loop may run, 1 when the module cannot start: the
// window then stays hidden and the reason is on the standard error.
int startHost(QWidget &window, ModuleLoader &loader, const QByteArrayList &arguments);
