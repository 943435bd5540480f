// The point of sale's lookups over the local copy of 20,000 items, and the
// client's barcode read and text searches again over 200,000 (the "_200k"
// groups), each beside a bare floor on the same data measured in the same
// run:
// - "pos_barcode_to_line": a scanned barcode up to the line on the invoice
//   while the server is known to be unreachable: the management client's
//   barcode read (scope pin, refusal of the network, the local copy), the
//   line's units and the cart's addition. Baseline: one prepared SQLite
//   SELECT of the payload by an indexed barcode column and one JSON parse.
// - "pos_text_search": one typed search ("para", a seventh of the items
//   match, 50 records shown) through the client, "pos_text_search_broad"
//   the same for "cil" (six items in seven match) and
//   "pos_text_search_letter" for one letter. Baseline: one bare indexed
//   SQLite query returning the same 50 payloads, each parsed: a trigram
//   index in a plain table for the first two, a walk of the id index
//   filtered by LIKE for the letter.
// - "offline_inventory_barcode" and "offline_inventory_search": the same
//   lookups straight on the local database, beside the same floors.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/offline_database.h"
#include "app/pos/desktop_pos_cart.h"

#include <QDir>

#include <QCoro/QCoroTask>

namespace {

using namespace korvi;
using korvi::bench::inventoryBarcode;
using korvi::bench::InventoryFloor;
using korvi::bench::OfflineCounter;
using korvi::bench::valueOf;

// The local copy of `Items` items and its floor, made once on first use.
template<int Items> struct Copy
{
    OfflineCounter counter{Items, korvi::bench::alwaysTwoUnits};
    InventoryFloor floor{QDir(counter.dir.path()).filePath(QStringLiteral("floor.db")), Items,
                         korvi::bench::alwaysTwoUnits};

    static Copy &shared()
    {
        static Copy copy;
        return copy;
    }
};

template<int Items> int nextIndex()
{
    static int index = 0;
    index = index % Items + 1;
    return index;
}

template<int Items> void barcodeFloor(benchmark::State &state)
{
    InventoryFloor &floor = Copy<Items>::shared().floor;
    for (auto _ : state) {
        const QJsonObject record = floor.byBarcode(inventoryBarcode(nextIndex<Items>()).toUtf8());
        if (record.isEmpty()) {
            state.SkipWithError("the barcode was not found");
            return;
        }
        benchmark::DoNotOptimize(record);
    }
}

template<int Items> void barcodeDatabase(benchmark::State &state)
{
    OfflineCounter &counter = Copy<Items>::shared().counter;
    for (auto _ : state) {
        offline::InventoryFilter filter;
        filter.barcode = inventoryBarcode(nextIndex<Items>());
        const QList<QJsonObject> found = counter.runtime->database().inventory(filter).result();
        if (found.size() != 1) {
            state.SkipWithError("the barcode was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}

template<int Items> void barcodeSubject(benchmark::State &state)
{
    OfflineCounter &counter = Copy<Items>::shared().counter;
    for (auto _ : state) {
        services::ManagementInventoryQuery query;
        query.barcode = inventoryBarcode(nextIndex<Items>());
        query.limit = 50;
        const std::optional<QList<QJsonObject>> found = valueOf(counter.api->inventory(query));
        if (!found || found->size() != 1) {
            state.SkipWithError("the barcode read failed");
            return;
        }
        const QJsonObject &record = found->first();
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(record, record.value(QStringLiteral("id")).toInteger() * 10 + 1);
        if (cart.isEmpty()) {
            state.SkipWithError("the cart refused the item");
            return;
        }
        benchmark::DoNotOptimize(cart);
    }
}

// The searched texts: a seventh of the items, six in seven, one letter.
constexpr const char *kQueries[] = {"para", "cil", "a"};

template<int Items, int Query> void searchFloor(benchmark::State &state)
{
    InventoryFloor &floor = Copy<Items>::shared().floor;
    const QByteArray query(kQueries[Query]);
    for (auto _ : state) {
        if (!floor.page(query)) {
            state.SkipWithError("the floor search found fewer than 50 rows");
            return;
        }
    }
}

template<int Items, int Query> void searchDatabase(benchmark::State &state)
{
    OfflineCounter &counter = Copy<Items>::shared().counter;
    for (auto _ : state) {
        offline::InventoryFilter filter;
        filter.query = QString::fromLatin1(kQueries[Query]);
        filter.limit = 50;
        const QList<QJsonObject> found = counter.runtime->database().inventory(filter).result();
        if (found.size() != 50) {
            state.SkipWithError("the local search found fewer than 50 rows");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}

template<int Items, int Query> void searchSubject(benchmark::State &state)
{
    OfflineCounter &counter = Copy<Items>::shared().counter;
    for (auto _ : state) {
        services::ManagementInventoryQuery query;
        query.query = QString::fromLatin1(kQueries[Query]);
        query.limit = 50;
        const std::optional<QList<QJsonObject>> found = valueOf(counter.api->inventory(query));
        if (!found || found->size() != 50) {
            state.SkipWithError(found ? "the search found fewer than 50 rows" : "the search failed");
            return;
        }
        benchmark::DoNotOptimize(*found);
    }
}

struct Group
{
    const char *name;
    void (*baseline)(benchmark::State &);
    void (*subject)(benchmark::State &);
};

constexpr int k20k = 20'000;
constexpr int k200k = 200'000;

const bool registered = [] {
    const Group groups[] = {
        {"pos_barcode_to_line", barcodeFloor<k20k>, barcodeSubject<k20k>},
        {"offline_inventory_barcode", barcodeFloor<k20k>, barcodeDatabase<k20k>},
        {"pos_text_search", searchFloor<k20k, 0>, searchSubject<k20k, 0>},
        {"pos_text_search_broad", searchFloor<k20k, 1>, searchSubject<k20k, 1>},
        {"pos_text_search_letter", searchFloor<k20k, 2>, searchSubject<k20k, 2>},
        {"offline_inventory_search", searchFloor<k20k, 0>, searchDatabase<k20k, 0>},
        {"pos_barcode_to_line_200k", barcodeFloor<k200k>, barcodeSubject<k200k>},
        {"pos_text_search_200k", searchFloor<k200k, 0>, searchSubject<k200k, 0>},
        {"pos_text_search_broad_200k", searchFloor<k200k, 1>, searchSubject<k200k, 1>},
        {"pos_text_search_letter_200k", searchFloor<k200k, 2>, searchSubject<k200k, 2>},
    };
    for (const Group &group : groups) {
        const auto pair = korvi::bench::registerPair(group.name, group.baseline, group.subject);
        pair.first->Unit(benchmark::kMicrosecond);
        pair.second->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

} // namespace
