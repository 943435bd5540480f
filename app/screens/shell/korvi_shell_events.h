#pragma once

#include <QObject>

// Announcements of the desktop shell to its module pages. A page that
// reacts to one connects to it when it is built (KorviModulePageContext).
class KorviShellEvents final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // The order cart changed or its tab was opened: the cart page reloads.
    void cartReloadRequested();
};
