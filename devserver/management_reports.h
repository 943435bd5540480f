#pragma once

#include "devserver/json_util.h"
#include "devserver/management_store.h"
#include "devserver/sqlite_database.h"

#include <QDate>
#include <QDateTime>

#include <optional>

namespace korvi::devserver {

// The pharmacy's summaries computed from its items, sales and movements:
// the dashboard (today's figures and the stock's worth) and the reports of a
// period. Days are the server's local calendar days.
class ManagementReports final
{
public:
    explicit ManagementReports(SqliteDatabase &db);

    Json dashboard(qint64 organizationId, const QDateTime &now);
    // A bound that is absent leaves that side of the period open.
    Json reports(qint64 organizationId, const std::optional<QDate> &from, const std::optional<QDate> &to,
                 const QDateTime &now);

    // The UTC instant of local midnight at the start of `day`.
    static QDateTime startOfLocalDay(const QDate &day);

private:
    Json inventorySummary(qint64 organizationId, const QDate &today);

    SqliteDatabase &m_db;
    ManagementStore m_store;
};

} // namespace korvi::devserver
