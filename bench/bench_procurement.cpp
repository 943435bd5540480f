// The procurement workspace builds a new view of its loaded orders at every
// redraw (each key typed in its search) and reads its order rows, its counts
// and sums and its ranked suppliers from it. Measured: one such keystroke
// over 5,000 orders from 40 warehouses. Baseline: copying the same 5,000
// order records into a new list, one by one.
#include "bench_ratio.h"

#include "app/desktop/view_models/desktop_procurement.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace {

// Both benchmarks take their size from this count through loaded(); the group name "5k" is plain
// text and does not follow it.
constexpr int kOrders = 5000;
constexpr int kWarehouses = 40;

// Everything the view is built from except the search text, the filter and the sort. The statement
// and the credit are fixed here; loaded() fills the three lists.
struct Loaded
{
    QList<QJsonObject> orders;
    QList<korvi::models::WarehouseSummary> warehouses;
    QList<QJsonObject> returns;
    QJsonObject statement{{"summary", QJsonObject{{"balance", 1250000}}}};
    QJsonObject credit{{"policy", QJsonObject{{"credit_limit_iqd", 5000000}, {"used_iqd", 1250000}}}};
};

// Filled once on the first call and shared by both benchmarks. Each fetches its reference before
// its loop, so the building is never timed.
const Loaded &loaded()
{
    static const Loaded data = [] {
        const char *statuses[] = {"submitted",        "confirmed", "partially_confirmed", "preparing",
                                  "out_for_delivery", "delivered", "cancelled",           "rejected"};
        // Read once, so the order times are exact offsets from a single moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Loaded made;
        for (int w = 1; w <= kWarehouses; ++w) {
            korvi::models::WarehouseSummary warehouse;
            warehouse.id = w;
            warehouse.nameAr = QStringLiteral("مذخر رقم %1").arg(w);
            warehouse.availableProductsCount = 100 + w;
            made.warehouses.append(warehouse);
        }
        made.orders.reserve(kOrders);
        for (int i = 0; i < kOrders; ++i) {
            // 7 and 40 have no common factor, so 40 orders in a row reach each warehouse once:
            // order 0 goes to 1, order 1 to 8, order 6 to 3. Over 5,000 orders that is 125 each.
            const int w = 1 + (i * 7) % kWarehouses;
            // Each order is an hour older than the one before, so the list already stands newest
            // first. The eight statuses get 625 orders each. As payment alternates by two, a
            // status is always paired with the same method: "submitted" with cash, "confirmed"
            // with credit. Totals run from 25,000 up to at most 924,999; order 1 has 32,919.
            made.orders.append(QJsonObject{
                {"id", i + 1},
                {"order_number", QStringLiteral("PO-1-%1").arg(i + 1, 5, 10, QLatin1Char('0'))},
                {"status", statuses[i % 8]},
                {"total_iqd", 25000 + (i * 7919) % 900000},
                {"payment_method", i % 2 == 0 ? "cash" : "credit"},
                {"warehouse", QJsonObject{{"id", w}, {"name_ar", QStringLiteral("مذخر رقم %1").arg(w)}}},
                {"created_at", now.addSecs(-qint64(i) * 3600).toString(Qt::ISODateWithMs)}});
        }
        // 200 returns over 40 warehouses make five for each, linked by a bare warehouse_id rather
        // than the nested object the orders carry.
        for (int i = 0; i < 200; ++i)
            made.returns.append(
                QJsonObject{{"total_credit_iqd", 1000 + i}, {"warehouse_id", 1 + i % kWarehouses}});
        return made;
    }();
    return data;
}

// QJsonObject is implicitly shared, so each append copies a handle and raises a reference count;
// the fields themselves are not duplicated. The reserve keeps this to one allocation for the list.
void baseline(benchmark::State &state)
{
    const QList<QJsonObject> &source = loaded().orders;
    for (auto _ : state) {
        QList<QJsonObject> copy;
        copy.reserve(source.size());
        for (const QJsonObject &order : source)
            copy.append(order);
        benchmark::DoNotOptimize(copy.data());
    }
}

// Building the view and reading all three results fall inside the timing, as at a real redraw.
void keystroke(benchmark::State &state)
{
    const Loaded &data = loaded();
    // The search as it is typed: the view of each keystroke reads everything.
    const QString queries[] = {QStringLiteral("P"), QStringLiteral("PO-1"), QStringLiteral("مذخر"),
                               QStringLiteral("في الطريق")};
    int typed = 0;
    for (auto _ : state) {
        // The four queries take turns, the fifth iteration typing "P" again, so the reported time
        // is an average over all of them.
        const DesktopProcurementView view(data.orders, data.warehouses, data.returns, data.statement,
                                          data.credit, queries[typed++ % 4], DesktopProcurementFilter::all,
                                          DesktopProcurementSort::newest, std::nullopt);
        const QList<QJsonObject> rows = view.rows();
        const DesktopProcurementMetrics metrics = view.metrics();
        const QList<DesktopSupplierSummary> suppliers = view.suppliers();
        // Adding up the three results gives each one a use, so the compiler cannot drop any of the
        // reads.
        benchmark::DoNotOptimize(rows.size() + metrics.ordersCount + suppliers.size());
    }
}

// The baseline is shown in microseconds and the subject in milliseconds, so printed figures need a
// factor of 1,000 before they are compared by eye.
const bool registered = [] {
    auto [base, measured] = korvi::bench::registerPair("procurement_keystroke_5k", baseline, keystroke);
    base->Unit(benchmark::kMicrosecond);
    measured->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
