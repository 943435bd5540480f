#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::services {

// The notice a computed credit status carries.
QString pharmacyCreditCompatibilityNotice();

// A credit status computed on the device from the pharmacy's statement and
// orders, for a backend that does not offer the credit-status endpoint:
// {"policy", "open_invoices", "_compatibility_mode": true,
// "_compatibility_source": "statement_and_orders", "_compatibility_notice"}.
// An open invoice is an order on credit (or whose invoice says "overdue" or
// "within_terms") that is neither cancelled nor rejected and has something
// left to pay; an invoice without a credit state is "overdue" once its due
// date lies before `now`. Amounts saturate instead of wrapping.
QJsonObject buildPharmacyCreditCompatibility(const QList<QJsonObject> &orders, const QJsonObject &statement,
                                             const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace korvi::services
