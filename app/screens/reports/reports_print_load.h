#pragma once

#include "app/services/reports_print_documents.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace korvi::services {
class PharmacyApi;
class PharmacyManagementApi;
class ReplenishmentApi;
class TeamApi;
} // namespace korvi::services

// The four clients one reports screen reads through; none may be null.
struct ReportsPrintClients
{
    std::shared_ptr<korvi::services::PharmacyManagementApi> management;
    std::shared_ptr<korvi::services::PharmacyApi> pharmacy;
    std::shared_ptr<korvi::services::ReplenishmentApi> replenishment;
    std::shared_ptr<korvi::services::TeamApi> team;
};

namespace korvi::reports {

// A failure's sentence for the user, trimmed; "خطأ غير معروف" when the
// failure carries none (internal texts are not for the screen).
QString readableError(const std::exception_ptr &failure);

// Awaits `read`; when it fails in any way, appends label + ": " + the
// readable error to `bucket` at that moment (so the lines follow the order
// of the failures among reads that run together) and yields `fallback`.
// Never fails.
template<typename T>
QCoro::Task<T> guardedRead(QString label, QCoro::Task<T> read, T fallback,
                           std::shared_ptr<QStringList> bucket)
{
    try {
        co_return co_await std::move(read);
    } catch (...) {
        bucket->append(label + QStringLiteral(": ") + readableError(std::current_exception()));
    }
    co_return fallback;
}

// The fourteen reads of one load, all started at once, each through
// guardedRead: failures of the first ten are the snapshot's issues, of the
// replenishment and team reads its optional issues. The team is read only
// for a pharmacy id; without one nothing is asked and nothing is listed.
QCoro::Task<ReportsPrintSnapshot> loadReportsSnapshot(ReportsPrintClients clients, ReportsDateRange range,
                                                      std::optional<qint64> pharmacyId);

} // namespace korvi::reports
