// The customers page groups a load's sales into accounts and cash figures
// once, when the load arrives ("load": a new view, its sorted list and its
// cash snapshot), then at every redraw (each key typed in its search) only
// filters, searches and sorts the accounts ("redraw": a view of the same
// load through other controls). Baseline: copying the same 10,000 sale
// records into a new list, one by one.
#include "bench_ratio.h"

#include "app/desktop/view_models/desktop_customers_finance.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

namespace {

constexpr int kSales = 10000;
// 1500 shares no factor with the 7919 used in sales(), so the sales reach every customer number,
// six or seven times each.
constexpr int kCustomers = 1500;

// Builds the records on the first call and hands out the same list afterwards. The benchmarks call
// it before their timed loops, so making the records is not measured.
const QList<QJsonObject> &sales()
{
    static const QList<QJsonObject> list = [] {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const char *methods[] = {"cash", "credit", "card", "wallet", "bank_transfer"};
        QList<QJsonObject> made;
        made.reserve(kSales);
        for (int i = 0; i < kSales; ++i) {
            const int customer = (i * 7919) % kCustomers;
            // One sale in three (i = 0, 3, 6 and so on) is wholly unpaid, the others are paid in
            // full: sale 4 has 1000 + 148 = 1148 as both total and paid. Sales lie 777 seconds
            // apart and go back about 90 days.
            QJsonObject sale{{"sale_number", QStringLiteral("INV-%1").arg(i, 6, 10, QLatin1Char('0'))},
                             {"status", "completed"},
                             {"total_iqd", 1000 + (i * 37) % 90000},
                             {"paid_iqd", (i % 3 == 0) ? 0 : 1000 + (i * 37) % 90000},
                             {"payment_method", methods[i % 5]},
                             {"sold_at", now.addSecs(-qint64(i) * 777).toString(Qt::ISODateWithMs)}};
            // Customer numbers divisible by 10 get neither name nor phone. That is one sale in
            // ten, 1,000 in all, and leaves 1,350 customers with a name.
            if (customer % 10 != 0) {
                sale.insert("customer_name", QStringLiteral("عميل رقم %1").arg(customer));
                sale.insert("customer_phone",
                            QStringLiteral("0770 %1").arg(customer, 7, 10, QLatin1Char('0')));
            }
            made.append(sale);
        }
        return made;
    }();
    return list;
}

void baseline(benchmark::State &state)
{
    const QList<QJsonObject> &source = sales();
    for (auto _ : state) {
        QList<QJsonObject> copy;
        copy.reserve(source.size());
        for (const QJsonObject &sale : source)
            copy.append(sale);
        benchmark::DoNotOptimize(copy.data());
    }
}

void load(benchmark::State &state)
{
    const QList<QJsonObject> &source = sales();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const DesktopCustomerFinanceView view(source, QStringLiteral("عميل"), DesktopCustomerFilter::all,
                                              DesktopCustomerSort::outstandingDescending, now);
        const QList<DesktopCustomerAccount> list = view.customers();
        const DesktopCashSnapshot cash = view.cashSnapshot();
        // Both sizes go into the sum, so neither result goes unused.
        benchmark::DoNotOptimize(list.size() + cash.days.size());
    }
}

void redraw(benchmark::State &state)
{
    // Made outside the timed loop, as is its first cash snapshot, so the iterations pay only for
    // withControls() and the two reads after it.
    const DesktopCustomerFinanceView loaded(sales(), {}, DesktopCustomerFilter::all,
                                            DesktopCustomerSort::outstandingDescending,
                                            QDateTime::currentDateTime());
    (void)loaded.cashSnapshot();
    // From broad to narrow: the first two occur in all generated names, the third only in those
    // whose number begins with 1, which is 550 of the 1,350.
    const QString queries[] = {QStringLiteral("ع"), QStringLiteral("عميل"), QStringLiteral("عميل رقم 1")};
    int typed = 0;
    for (auto _ : state) {
        // The query changes at each pass, so an answer kept for the previous query cannot serve
        // the next.
        const DesktopCustomerFinanceView view = loaded.withControls(
            queries[typed++ % 3], DesktopCustomerFilter::all, DesktopCustomerSort::latestActivity);
        const QList<DesktopCustomerAccount> list = view.customers();
        const DesktopCashSnapshot cash = view.cashSnapshot();
        benchmark::DoNotOptimize(list.size() + cash.days.size());
    }
}

// The lambda runs during static initialisation; the bool only gives it a place to run.
const bool registered = [] {
    for (auto [name, subject] : {std::pair{"customers_finance_load_10k", &load},
                                 std::pair{"customers_finance_redraw_10k", &redraw}}) {
        auto [base, measured] = korvi::bench::registerPair(name, baseline, subject);
        base->Unit(benchmark::kMicrosecond);
        measured->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
