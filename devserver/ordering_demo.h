#pragma once

#include "devserver/dev_store.h"

#include <QDate>
#include <QString>

namespace korvi::devserver {

// The demo data of warehouse ordering, the team and replenishment: three
// warehouses offering the demo products, purchase orders of the first
// pharmacy in every status (credit ones with invoices and due dates, enough
// to span pages), returns, statement entries, credit policies, a suspended
// staff member, a draft purchase plan with allocations and replenishment
// policies of which some are not linked to an offer. Seeding again adds only
// what is missing.
class OrderingDemo final
{
public:
    static constexpr qint64 suspendedMemberId = 6;

    static void seed(DevStore &store, const QString &password, const QDate &today, int passwordIterations);
};

} // namespace korvi::devserver
