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

// A failure's sentence for the user (see korvi::ui::pageReadFailureText).
QString readableError(const std::exception_ptr &failure);

// The fourteen reads of one load, all started at once through one page
// load (korvi::ui::PageLoad), so they share its limit: failures of the
// first ten are the snapshot's issues, of the replenishment and team reads
// its optional issues. The team is read only
// for a pharmacy id; without one nothing is asked and nothing is listed.
QCoro::Task<ReportsPrintSnapshot> loadReportsSnapshot(ReportsPrintClients clients, ReportsDateRange range,
                                                      std::optional<qint64> pharmacyId);

} // namespace korvi::reports
