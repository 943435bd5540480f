#pragma once

#include "app/models/ordering_models.h"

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
    // A warehouse was chosen in the warehouses browser and the catalogue's
    // tab is shown: the catalogue shows that warehouse's offers.
    void catalogWarehouseFilterRequested(const korvi::models::WarehouseSummary &warehouse);
};
