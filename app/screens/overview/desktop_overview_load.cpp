/*
 * Gathers the dashboard's figures for one period into a single DesktopSnapshot. Five reads start
 * together under one shared limit, and their results are then collected in start order. A read
 * that fails leaves a default value and a cleared flag, so the page can still draw the rest. The
 * load throws when the dashboard, the reports and the sales are all missing.
 */
#include "desktop_overview_load.h"

#include "app/models/failure_text.h"
#include "app/offline/offline_runtime.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_page_load.h"

namespace korvi::overview {

// The base class holds a UTF-8 copy for what(), while m_message keeps the QString that the page
// shows without converting it back.
DesktopOverviewLoadFailure::DesktopOverviewLoadFailure(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{}

QString dashboardReadLabel()
{
    return QStringLiteral("لوحة المؤشرات");
}

QString reportsReadLabel()
{
    return QStringLiteral("التقارير");
}

QString lowStockReadLabel()
{
    return QStringLiteral("تنبيهات المخزون");
}

QString expiringReadLabel()
{
    return QStringLiteral("تنبيهات الصلاحية");
}

QString salesReadLabel()
{
    return QStringLiteral("المبيعات");
}

QString readFailureText(const std::exception_ptr &failure)
{
    return korvi::ui::pageReadFailureText(failure);
}

QCoro::Task<DesktopSnapshot> loadDesktopSnapshot(std::shared_ptr<services::PharmacyManagementApi> client,
                                                 int days, QDate today)
{
    // The period bounds the reports and the sales. The two stock reads below take no dates, so
    // changing `days` does not alter them.
    const PeriodRange range = periodRange(days, today);
    const services::ManagementDateRange dates{range.dateFrom, range.dateTo};
    korvi::ui::PageLoad load(client->runtime().scheduler());
    const auto patience = load.limit();

    // Tasks start when made: all five reads are in flight before the first wait.
    auto dashboardRead = load.read(dashboardReadLabel(), client->readDashboard(patience));
    auto reportsRead = load.read(reportsReadLabel(), client->readReports(dates, patience));
    auto lowStockRead =
        load.read(lowStockReadLabel(), client->readInventory({.lowStock = true, .limit = 40}, patience));
    auto expiringRead =
        load.read(expiringReadLabel(), client->readInventory({.expiringDays = 60, .limit = 40}, patience));
    auto salesRead = load.read(salesReadLabel(), client->readSales(dates, patience));

    // Waiting in turn costs about as long as the slowest read, because the later ones keep running
    // during the earlier waits.
    const auto dashboard = co_await std::move(dashboardRead);
    const auto reports = co_await std::move(reportsRead);
    const auto lowStock = co_await std::move(lowStockRead);
    const auto expiring = co_await std::move(expiringRead);
    const auto sales = co_await std::move(salesRead);

    // The two stock lists do not count here: a load that got nothing but them still throws.
    if (!dashboard.known() && !reports.known() && !sales.known()) {
        const QStringList errors = load.failures();
        throw DesktopOverviewLoadFailure(errors.isEmpty()
                                             ? QStringLiteral("لا توجد بيانات متاحة للوحة المؤشرات.")
                                             : errors.join(QLatin1Char('\n')));
    }
    DesktopSnapshot snapshot;
    // A missing read becomes a default value that looks like a real empty answer; the Read flags
    // below tell the two apart.
    snapshot.dashboard = dashboard.valueOr({});
    snapshot.reports = reports.valueOr({});
    snapshot.lowStock = lowStock.valueOr({});
    snapshot.expiring = expiring.valueOr({});
    snapshot.sales = sales.valueOr({});
    snapshot.errors = load.failures();
    snapshot.days = days;
    snapshot.dashboardRead = dashboard.known();
    snapshot.reportsRead = reports.known();
    snapshot.lowStockRead = lowStock.known();
    snapshot.expiringRead = expiring.known();
    snapshot.salesRead = sales.known();
    if (dashboard.answer)
        snapshot.dashboardSource = dashboard.answer->source;
    if (lowStock.answer)
        snapshot.lowStockCap = lowStock.answer->cap;
    if (expiring.answer)
        snapshot.expiringCap = expiring.answer->cap;
    snapshot.fromLocalCopy = load.anyFromLocalCopy();
    snapshot.keptServerAnswer = load.anyKept();
    co_return snapshot;
}

} // namespace korvi::overview
