#include "reports_print_load.h"

#include "app/models/failure_text.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"

namespace korvi::reports {

using korvi::models::TeamMember;
using korvi::models::WarehouseSummary;

QString readableError(const std::exception_ptr &failure)
{
    const QString text = korvi::userMessageOf(failure).value_or(QString()).trimmed();
    return text.isEmpty() ? QStringLiteral("خطأ غير معروف") : text;
}

QCoro::Task<ReportsPrintSnapshot> loadReportsSnapshot(ReportsPrintClients clients, ReportsDateRange range,
                                                      std::optional<qint64> pharmacyId)
{
    auto required = std::make_shared<QStringList>();
    auto optional = std::make_shared<QStringList>();
    const korvi::services::ManagementDateRange dates{isoDate(range.start), isoDate(range.end)};
    korvi::services::ManagementInventoryQuery inventoryQuery;
    inventoryQuery.limit = 200;
    const quint64 localBefore = clients.management->localAnswers();

    // Every read starts here, before the first await, so all fourteen run
    // together; each guard files its own failure the moment it happens.
    auto profile = guardedRead(QStringLiteral("بيانات الصيدلية"), clients.management->profile(),
                               QJsonObject(), required);
    auto dashboard =
        guardedRead(QStringLiteral("لوحة الإدارة"), clients.management->dashboard(), QJsonObject(), required);
    auto reports =
        guardedRead(QStringLiteral("التقارير"), clients.management->reports(dates), QJsonObject(), required);
    auto inventory = guardedRead(QStringLiteral("المخزون"), clients.management->inventory(inventoryQuery),
                                 QList<QJsonObject>(), required);
    auto sales = guardedRead(QStringLiteral("المبيعات"), clients.management->sales(dates),
                             QList<QJsonObject>(), required);
    auto orders =
        guardedRead(QStringLiteral("الطلبات"), clients.pharmacy->orders(), QList<QJsonObject>(), required);
    auto returns =
        guardedRead(QStringLiteral("المرتجعات"), clients.pharmacy->returns(), QList<QJsonObject>(), required);
    auto statement = guardedRead(QStringLiteral("كشف الحساب"), clients.pharmacy->pharmacyStatement(),
                                 QJsonObject(), required);
    auto credit =
        guardedRead(QStringLiteral("الائتمان"), clients.pharmacy->creditStatus(), QJsonObject(), required);
    auto warehouses = guardedRead(QStringLiteral("المذاخر"), clients.pharmacy->listWarehouses(),
                                  QList<WarehouseSummary>(), required);
    auto summary = guardedRead(QStringLiteral("التزويد الذكي"), clients.replenishment->summary(),
                               QJsonObject(), optional);
    auto suggestions = guardedRead(QStringLiteral("مقترحات التزويد"), clients.replenishment->suggestions(),
                                   QList<QJsonObject>(), optional);
    auto policies = guardedRead(QStringLiteral("سياسات التزويد"), clients.replenishment->policies(),
                                QList<QJsonObject>(), optional);
    std::optional<QCoro::Task<QList<TeamMember>>> team;
    if (pharmacyId)
        team.emplace(guardedRead(QStringLiteral("فريق الصيدلية"), clients.team->list(*pharmacyId),
                                 QList<TeamMember>(), optional));

    ReportsPrintSnapshot snapshot;
    snapshot.profile = co_await std::move(profile);
    // Its whole counts stand beside the reports' lists, which are cut.
    snapshot.dashboard = co_await std::move(dashboard);
    snapshot.reports = co_await std::move(reports);
    snapshot.inventory = co_await std::move(inventory);
    snapshot.sales = co_await std::move(sales);
    snapshot.orders = co_await std::move(orders);
    snapshot.returns = co_await std::move(returns);
    snapshot.statement = co_await std::move(statement);
    snapshot.credit = co_await std::move(credit);
    snapshot.warehouses = co_await std::move(warehouses);
    snapshot.replenishmentSummary = co_await std::move(summary);
    snapshot.suggestions = co_await std::move(suggestions);
    snapshot.policies = co_await std::move(policies);
    if (team)
        snapshot.team = co_await std::move(*team);
    snapshot.fromLocalCopy = clients.management->localAnswers() != localBefore ||
                             snapshot.reports.value(QLatin1String("offline_cache")).toBool() ||
                             snapshot.dashboard.value(QLatin1String("offline_cache")).toBool();
    snapshot.issues = *required;
    snapshot.optionalIssues = *optional;
    co_return snapshot;
}

} // namespace korvi::reports
