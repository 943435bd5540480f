/*
 * Fills one snapshot for the reports page from four service clients. The reads are handed to a
 * shared PageLoad and started together; the coroutine then awaits them one after another and
 * unpacks each answer, or an empty value where there is none. Where the page must tell an empty
 * answer from a failed one, a flag or a source is kept beside the value. Failures are gathered by
 * the PageLoad, so the lists of issues are copied at the end, after the last answer.
 */
#include "reports_print_load.h"

#include "app/offline/offline_runtime.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_page_load.h"

namespace korvi::reports {

using korvi::models::TeamMember;
using korvi::models::WarehouseSummary;

namespace {

// A figures read's value (empty when it failed), with whether it answered
// and, where it did, where from.
QJsonObject figuresOf(const korvi::ui::PageRead<QJsonObject> &read, bool &known, korvi::FigureSource &source)
{
    // The flag is needed because a failed read and an answer without figures both give an empty
    // object; the page shows a dash for the first. Without an answer `source` keeps the value the
    // caller gave it.
    known = read.known();
    if (read.answer)
        source = read.answer->source;
    return read.valueOr({});
}

} // namespace

QString readableError(const std::exception_ptr &failure)
{
    return korvi::ui::pageReadFailureText(failure);
}

QCoro::Task<ReportsPrintSnapshot> loadReportsSnapshot(ReportsPrintClients clients, ReportsDateRange range,
                                                      std::optional<qint64> pharmacyId)
{
    // The range narrows the reports and the sales; the other reads are sent without dates.
    const korvi::services::ManagementDateRange dates{isoDate(range.start), isoDate(range.end)};
    korvi::services::ManagementInventoryQuery inventoryQuery;
    inventoryQuery.limit = 200;
    korvi::ui::PageLoad load(clients.management->runtime().scheduler());
    const auto patience = load.limit();

    // Every read starts here, before the first await, so all fourteen run
    // together; each failure is filed the moment it happens.
    auto profile = load.serverRead(QStringLiteral("بيانات الصيدلية"), clients.management->profile());
    auto dashboard = load.read(QStringLiteral("لوحة الإدارة"), clients.management->readDashboard(patience));
    auto reports = load.read(QStringLiteral("التقارير"), clients.management->readReports(dates, patience));
    auto inventory =
        load.read(QStringLiteral("المخزون"), clients.management->readInventory(inventoryQuery, patience));
    auto sales = load.read(QStringLiteral("المبيعات"), clients.management->readSales(dates, patience));
    auto orders = load.serverRead(QStringLiteral("الطلبات"), clients.pharmacy->orders());
    auto returns = load.serverRead(QStringLiteral("المرتجعات"), clients.pharmacy->returns());
    auto statement = load.serverRead(QStringLiteral("كشف الحساب"), clients.pharmacy->pharmacyStatement());
    auto credit = load.serverRead(QStringLiteral("الائتمان"), clients.pharmacy->creditStatus());
    auto warehouses = load.serverRead(QStringLiteral("المذاخر"), clients.pharmacy->listWarehouses());
    // The trailing true files a failure under the optional issues, for this read and the ones
    // below it.
    auto summary = load.serverRead(QStringLiteral("التزويد الذكي"), clients.replenishment->summary(), true);
    auto suggestions =
        load.serverRead(QStringLiteral("مقترحات التزويد"), clients.replenishment->suggestions(), true);
    auto policies =
        load.serverRead(QStringLiteral("سياسات التزويد"), clients.replenishment->policies(), true);
    // Stays empty without a pharmacy id, so no team task exists to await and the snapshot's team
    // keeps its default.
    std::optional<QCoro::Task<korvi::ui::PageRead<QList<TeamMember>>>> team;
    if (pharmacyId)
        team.emplace(load.serverRead(QStringLiteral("فريق الصيدلية"), clients.team->list(*pharmacyId), true));

    ReportsPrintSnapshot snapshot;
    // Awaiting in this order does not delay the reads, which are already running: with answers
    // after 1, 3 and 2 seconds the whole takes about 3, not 6.
    const auto profileRead = co_await std::move(profile);
    snapshot.profile = profileRead.valueOr({});
    // Its whole counts stand beside the reports' lists, which are cut.
    snapshot.dashboard =
        figuresOf(co_await std::move(dashboard), snapshot.dashboardRead, snapshot.dashboardSource);
    snapshot.reports = figuresOf(co_await std::move(reports), snapshot.reportsRead, snapshot.reportsSource);
    const auto inventoryRead = co_await std::move(inventory);
    snapshot.inventory = inventoryRead.valueOr({});
    snapshot.inventoryRead = inventoryRead.known();
    // The cap comes with an answer alone; the page takes a missing cap as a list that was not cut.
    if (inventoryRead.answer)
        snapshot.inventoryCap = inventoryRead.answer->cap;
    const auto salesRead = co_await std::move(sales);
    snapshot.sales = salesRead.valueOr({});
    const auto ordersRead = co_await std::move(orders);
    snapshot.orders = ordersRead.valueOr({});
    const auto returnsRead = co_await std::move(returns);
    snapshot.returns = returnsRead.valueOr({});
    const auto statementRead = co_await std::move(statement);
    snapshot.statement = statementRead.valueOr({});
    const auto creditRead = co_await std::move(credit);
    snapshot.credit = creditRead.valueOr({});
    const auto warehousesRead = co_await std::move(warehouses);
    snapshot.warehouses = warehousesRead.valueOr({});
    const auto summaryRead = co_await std::move(summary);
    snapshot.replenishmentSummary = summaryRead.valueOr({});
    const auto suggestionsRead = co_await std::move(suggestions);
    snapshot.suggestions = suggestionsRead.valueOr({});
    const auto policiesRead = co_await std::move(policies);
    snapshot.policies = policiesRead.valueOr({});
    if (team) {
        const auto teamRead = co_await std::move(*team);
        snapshot.team = teamRead.valueOr({});
    }
    // Asked after the last await: earlier, a late read's source or failure would still be missing
    // from them.
    snapshot.fromLocalCopy = load.anyFromLocalCopy();
    snapshot.keptServerAnswer = load.anyKept();
    snapshot.issues = load.failures();
    snapshot.optionalIssues = load.optionalFailures();
    co_return snapshot;
}

} // namespace korvi::reports
