// The inventory page builds a new view of its loaded items at every redraw
// (each key typed in its search): read once per load, then searched,
// filtered, sorted and counted on every keystroke.
// - "inventory_view_5k": the view of 5,000 items with nothing narrowing it
//   (every row in name order) and its counts. Baseline: sorting the 5,000
//   precomputed names alone, the least any ordered view must do.
// - "inventory_search_5k": the same view while a search and the low-stock
//   filter narrow it, beside the same baseline.
// - "inventory_keys_5k": reading the keys of 5,000 items, which a load does
//   once. Baseline: copying the 5,000 records into a new list.
#include "bench_ratio.h"

#include "app/desktop/view_models/desktop_inventory.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>

#include <algorithm>
#include <memory>

namespace {

constexpr int kItems = 5000;

const QList<QJsonObject> &items()
{
    static const QList<QJsonObject> list = [] {
        const QDate today = QDate::currentDate();
        const char *forms[] = {"حبوب", "شراب", "كبسول", "مرهم"};
        QList<QJsonObject> made;
        made.reserve(kItems);
        for (int i = 0; i < kItems; ++i) {
            made.append(QJsonObject{
                {"id", i + 1},
                {"product_name", QStringLiteral("مادة رقم %1 - %2").arg((i * 7919) % kItems).arg(i % 97)},
                {"scientific_name", QStringLiteral("Substance %1").arg(i % 311)},
                {"barcode", QStringLiteral("629%1").arg(i, 10, 10, QLatin1Char('0'))},
                {"dosage_form", forms[i % 4]},
                {"pack_size", QString::number(10 + i % 20)},
                {"shelf_location", QStringLiteral("A-%1").arg(i % 40)},
                {"stock_quantity", (i * 13) % 120},
                {"minimum_stock_quantity", 10},
                {"purchase_price_iqd", 250 + (i * 37) % 20000},
                {"sale_price_iqd", 500 + (i * 41) % 25000},
                {"expiry_date", today.addDays(i % 400 - 30).toString(Qt::ISODate)},
            });
        }
        return made;
    }();
    return list;
}

const std::shared_ptr<const DesktopInventoryItems> &loaded()
{
    static const auto keys = std::make_shared<const DesktopInventoryItems>(items());
    return keys;
}

void sortNames(benchmark::State &state)
{
    QList<QString> names;
    for (const DesktopInventoryItemKeys &keys : loaded()->keys())
        names.append(keys.name);
    for (auto _ : state) {
        QList<QString> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}

void viewOf(benchmark::State &state, DesktopInventoryFilter filter, const QString &query)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        const DesktopInventoryView view(filter, query, loaded(), DesktopInventorySort::productName, now);
        const std::vector<int> rows = view.rowIndexes();
        const DesktopInventoryMetrics metrics = view.metrics();
        benchmark::DoNotOptimize(rows.size() + std::size_t(metrics.itemCount));
    }
}

void buildView(benchmark::State &state)
{
    viewOf(state, DesktopInventoryFilter::all, QString());
}

void searchView(benchmark::State &state)
{
    viewOf(state, DesktopInventoryFilter::lowStock, QStringLiteral("مادة رقم 1"));
}

void copyRecords(benchmark::State &state)
{
    for (auto _ : state) {
        QList<QJsonObject> copy;
        copy.reserve(items().size());
        for (const QJsonObject &item : items())
            copy.append(item);
        benchmark::DoNotOptimize(copy.data());
    }
}

void readKeys(benchmark::State &state)
{
    for (auto _ : state) {
        const DesktopInventoryItems keys(items());
        benchmark::DoNotOptimize(keys.keys().data());
    }
}

const bool registered = [] {
    auto [base, measured] = korvi::bench::registerPair("inventory_view_5k", sortNames, buildView);
    base->Unit(benchmark::kMicrosecond);
    measured->Unit(benchmark::kMicrosecond);
    auto [sortBase, searched] = korvi::bench::registerPair("inventory_search_5k", sortNames, searchView);
    sortBase->Unit(benchmark::kMicrosecond);
    searched->Unit(benchmark::kMicrosecond);
    auto [copy, read] = korvi::bench::registerPair("inventory_keys_5k", copyRecords, readKeys);
    copy->Unit(benchmark::kMicrosecond);
    read->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
