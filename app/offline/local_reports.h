#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace korvi::offline {

// The two summaries computed on the device from the cached lists when the
// server's copy is missing. Days are local calendar days in `zone`: a sale
// at 01:00 Baghdad time, stored as 22:00 UTC the day before, belongs to the
// local day. Every result carries "offline_cache": true.
class LocalReports final
{
public:
    // `items` in the database's order, `sales` newest change first.
    static QJsonObject dashboard(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                                 const QJsonObject &profile, const QDateTime &now, const QTimeZone &zone);
    // An empty or unreadable date gives no bound on that side; the day of
    // `dateTo` is included whole.
    static QJsonObject reports(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                               const QString &dateFrom, const QString &dateTo, const QDateTime &now,
                               const QTimeZone &zone);
};

} // namespace korvi::offline
