#include "desktop_overview_load.h"

#include "app/models/failure_text.h"
#include "app/services/pharmacy_management_api.h"

namespace korvi::overview {

namespace {

// What the five reads have given so far; shared by the reads of one load.
struct LoadState
{
    QJsonObject dashboard;
    QJsonObject reports;
    QList<QJsonObject> lowStock;
    QList<QJsonObject> expiring;
    QList<QJsonObject> sales;
    QStringList errors;
    QStringList failed;
};

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> read, std::shared_ptr<LoadState> state, QString label,
                     T LoadState::*field)
{
    std::exception_ptr failure;
    try {
        T value = co_await std::move(read);
        (*state).*field = std::move(value);
    } catch (...) {
        failure = std::current_exception();
    }
    // Recorded when it arrives, so the first line is the first read to fail.
    if (failure) {
        state->errors.append(label + QStringLiteral(": ") + readFailureText(failure));
        state->failed.append(label);
    }
}

} // namespace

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
    // Our own failures carry their sentence; anything else (a malformed
    // answer among them) has no text meant for the screen.
    return korvi::userMessageOf(failure).value_or(QStringLiteral("تعذر قراءة البيانات."));
}

QCoro::Task<DesktopSnapshot> loadDesktopSnapshot(std::shared_ptr<services::PharmacyManagementApi> client,
                                                 int days, QDate today)
{
    const PeriodRange range = periodRange(days, today);
    const services::ManagementDateRange dates{range.dateFrom, range.dateTo};
    auto state = std::make_shared<LoadState>();
    const quint64 localBefore = client->localAnswers();

    // Tasks start when made: all five reads are in flight before the first wait.
    auto dashboardRead = client->dashboard();
    auto dashboard = settle(std::move(dashboardRead), state, dashboardReadLabel(), &LoadState::dashboard);
    auto reportsRead = client->reports(dates);
    auto reports = settle(std::move(reportsRead), state, reportsReadLabel(), &LoadState::reports);
    auto lowStockRead = client->inventory({.lowStock = true, .limit = 40});
    auto lowStock = settle(std::move(lowStockRead), state, lowStockReadLabel(), &LoadState::lowStock);
    auto expiringRead = client->inventory({.expiringDays = 60, .limit = 40});
    auto expiring = settle(std::move(expiringRead), state, expiringReadLabel(), &LoadState::expiring);
    auto salesRead = client->sales(dates);
    auto sales = settle(std::move(salesRead), state, salesReadLabel(), &LoadState::sales);

    co_await std::move(dashboard);
    co_await std::move(reports);
    co_await std::move(lowStock);
    co_await std::move(expiring);
    co_await std::move(sales);

    if (state->dashboard.isEmpty() && state->reports.isEmpty() && state->sales.isEmpty()) {
        throw DesktopOverviewLoadFailure(state->errors.isEmpty()
                                             ? QStringLiteral("لا توجد بيانات متاحة للوحة المؤشرات.")
                                             : state->errors.join(QLatin1Char('\n')));
    }
    DesktopSnapshot snapshot;
    snapshot.dashboard = std::move(state->dashboard);
    snapshot.reports = std::move(state->reports);
    snapshot.lowStock = std::move(state->lowStock);
    snapshot.expiring = std::move(state->expiring);
    snapshot.sales = std::move(state->sales);
    snapshot.errors = std::move(state->errors);
    snapshot.days = days;
    snapshot.dashboardRead = !state->failed.contains(dashboardReadLabel());
    snapshot.lowStockRead = !state->failed.contains(lowStockReadLabel());
    snapshot.expiringRead = !state->failed.contains(expiringReadLabel());
    snapshot.salesRead = !state->failed.contains(salesReadLabel());
    snapshot.fromLocalCopy = client->localAnswers() != localBefore ||
                             snapshot.dashboard.value(QLatin1String("offline_cache")).toBool();
    co_return snapshot;
}

} // namespace korvi::overview
