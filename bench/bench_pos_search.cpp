// The point of sale's lookups over the local copy of 20,000 items, each
// beside a bare floor on the same data measured in the same run:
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
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/database_json.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/reachability_probe.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/services/api_request_pipeline.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>

#include <sqlite3.h>

namespace {

using namespace korvi;
using korvi::bench::ensureApplication;
using korvi::bench::valueOf;

constexpr int kItems = 20000;

class Unreachable final : public offline::ReachabilityProbe
{
public:
    QCoro::Task<bool> probe() override { co_return false; }
};

QString barcodeOf(int index)
{
    return QStringLiteral("629%1").arg(index, 10, 10, QLatin1Char('0'));
}

// One device with the local copy of 20,000 items, the server known to be
// unreachable, so every read answers from that copy.
struct Counter
{
    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::SystemClock clock;
    platform::FakeClock schedulerClock;
    platform::FakeScheduler scheduler{schedulerClock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::unique_ptr<services::PharmacyManagementApi> api;

    Counter()
    {
        const QString token = QStringLiteral("bench-token");
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        runtime = std::make_unique<offline::OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                                            std::make_unique<Unreachable>());
        runtime->selectPharmacyScope(1, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        api = std::make_unique<services::PharmacyManagementApi>(*runtime, store);
        valueOf([this]() -> QCoro::Task<bool> {
            auto starting = runtime->initialize();
            co_await std::move(starting);
            auto waiting = runtime->waitForInitialReachability();
            co_await std::move(waiting);
            co_return true;
        }());
        QJsonArray items;
        for (int index = 1; index <= kItems; ++index) {
            items.append(QJsonObject{
                {"id", index},
                {"product_name",
                 QString((index % 7 == 0 ? QStringLiteral("Paracetamol ") : QStringLiteral("Amoxicillin ")) +
                         QString::number(index))},
                {"barcode", barcodeOf(index)},
                {"stock_quantity", 500},
                {"sale_price_iqd", 250},
                {"sale_units", QJsonArray{QJsonObject{{"id", index * 10 + 1},
                                                      {"code", "base"},
                                                      {"name_ar", "حبة"},
                                                      {"factor_to_base", 1},
                                                      {"unit_price_iqd", 250},
                                                      {"is_base", true},
                                                      {"can_sell", true},
                                                      {"is_active", true}},
                                          QJsonObject{{"id", index * 10 + 2},
                                                      {"code", "strip"},
                                                      {"name_ar", "شريط"},
                                                      {"factor_to_base", 10},
                                                      {"unit_price_iqd", 2500},
                                                      {"is_base", false},
                                                      {"can_sell", true},
                                                      {"is_active", true}}}},
            });
        }
        runtime->database().replaceInventory(items).waitForFinished();
        buildFloor(items);
    }

    ~Counter()
    {
        sqlite3_finalize(floorByBarcode);
        sqlite3_finalize(floorByText);
        sqlite3_finalize(floorByLetter);
        sqlite3_close(floor);
    }
    Counter(const Counter &) = delete;
    Counter &operator=(const Counter &) = delete;

    // The floor: the same records in a plain table with the barcode and the
    // folded searched text in columns of their own, the barcode indexed, the
    // text in a trigram index.
    sqlite3 *floor = nullptr;
    sqlite3_stmt *floorByBarcode = nullptr;
    sqlite3_stmt *floorByText = nullptr;
    sqlite3_stmt *floorByLetter = nullptr;

    void buildFloor(const QJsonArray &items)
    {
        sqlite3_open(QDir(dir.path()).filePath(QStringLiteral("floor.db")).toUtf8().constData(), &floor);
        sqlite3_exec(
            floor,
            "CREATE TABLE items (id INTEGER PRIMARY KEY, barcode TEXT, folded TEXT, "
            "payload_json TEXT NOT NULL);"
            "CREATE INDEX items_barcode ON items(barcode);"
            "CREATE VIRTUAL TABLE items_text USING fts5(folded, tokenize = 'trigram case_sensitive 1');"
            "BEGIN",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_stmt *insertText = nullptr;
        sqlite3_prepare_v2(floor, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
        sqlite3_prepare_v2(floor, "INSERT INTO items_text (rowid, folded) VALUES (?1, ?2)", -1, &insertText,
                           nullptr);
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QByteArray payload = offline::encodeDatabaseJson(item);
            QStringList fields;
            for (const char *key : {"product_name", "scientific_name", "barcode", "shelf_location"}) {
                if (item.value(QLatin1String(key)).isString())
                    fields.append(item.value(QLatin1String(key)).toString());
            }
            const QByteArray folded = fields.join(QLatin1Char(' ')).toLower().toUtf8();
            const QByteArray barcode = item.value(QLatin1String("barcode")).toString().toUtf8();
            const qint64 id = item.value(QLatin1String("id")).toInteger();
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, barcode.constData(), int(barcode.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_bind_int64(insertText, 1, id);
            sqlite3_bind_text(insertText, 2, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            sqlite3_step(insertText);
            sqlite3_reset(insertText);
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(insertText);
        sqlite3_exec(floor, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(floor, "SELECT payload_json FROM items WHERE barcode = ?1", -1, &floorByBarcode,
                           nullptr);
        sqlite3_prepare_v2(
            floor,
            "SELECT items.payload_json FROM items_text JOIN items ON items.id = items_text.rowid "
            "WHERE items_text MATCH ?1 ORDER BY items.id DESC LIMIT 50",
            -1, &floorByText, nullptr);
        sqlite3_prepare_v2(floor,
                           "SELECT payload_json FROM items WHERE folded LIKE ?1 ORDER BY id DESC LIMIT 50",
                           -1, &floorByLetter, nullptr);
    }

    static Counter &shared()
    {
        ensureApplication();
        static Counter counter;
        return counter;
    }
};

int nextIndex()
{
    static int index = 0;
    index = index % kItems + 1;
    return index;
}

void barcodeFloor(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        const QByteArray barcode = barcodeOf(nextIndex()).toUtf8();
        sqlite3_bind_text(counter.floorByBarcode, 1, barcode.constData(), int(barcode.size()), SQLITE_STATIC);
        QJsonObject record;
        if (sqlite3_step(counter.floorByBarcode) == SQLITE_ROW) {
            const QByteArray payload(
                reinterpret_cast<const char *>(sqlite3_column_text(counter.floorByBarcode, 0)),
                sqlite3_column_bytes(counter.floorByBarcode, 0));
            record = QJsonDocument::fromJson(payload).object();
        }
        sqlite3_reset(counter.floorByBarcode);
        if (record.isEmpty()) {
            state.SkipWithError("the barcode was not found");
            return;
        }
        benchmark::DoNotOptimize(record);
    }
}

void barcodeDatabase(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        offline::InventoryFilter filter;
        filter.barcode = barcodeOf(nextIndex());
        const QList<QJsonObject> found = counter.runtime->database().inventory(filter).result();
        if (found.size() != 1) {
            state.SkipWithError("the barcode was not found");
            return;
        }
        benchmark::DoNotOptimize(found);
    }
}

void barcodeSubject(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    for (auto _ : state) {
        services::ManagementInventoryQuery query;
        query.barcode = barcodeOf(nextIndex());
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

// The 50 payloads the floor statement gives, parsed; false when fewer came.
bool floorPage(sqlite3_stmt *statement, const QByteArray &bound)
{
    sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
    QList<QJsonObject> page;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray payload(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                 sqlite3_column_bytes(statement, 0));
        page.append(QJsonDocument::fromJson(payload).object());
    }
    sqlite3_reset(statement);
    benchmark::DoNotOptimize(page);
    return page.size() == 50;
}

template<int Query> void searchFloor(benchmark::State &state)
{
    Counter &counter = Counter::shared();
    const QByteArray query(kQueries[Query]);
    const bool letter = query.size() < 3;
    const QByteArray bound = letter ? "%" + query + "%" : "\"" + query + "\"";
    for (auto _ : state) {
        if (!floorPage(letter ? counter.floorByLetter : counter.floorByText, bound)) {
            state.SkipWithError("the floor search found fewer than 50 rows");
            return;
        }
    }
}

template<int Query> void searchDatabase(benchmark::State &state)
{
    Counter &counter = Counter::shared();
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

template<int Query> void searchSubject(benchmark::State &state)
{
    Counter &counter = Counter::shared();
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
    benchmark::TimeUnit unit;
};

const bool registered = [] {
    const Group groups[] = {
        {"pos_barcode_to_line", barcodeFloor, barcodeSubject, benchmark::kMicrosecond},
        {"offline_inventory_barcode", barcodeFloor, barcodeDatabase, benchmark::kMicrosecond},
        {"pos_text_search", searchFloor<0>, searchSubject<0>, benchmark::kMicrosecond},
        {"pos_text_search_broad", searchFloor<1>, searchSubject<1>, benchmark::kMicrosecond},
        {"pos_text_search_letter", searchFloor<2>, searchSubject<2>, benchmark::kMicrosecond},
        {"offline_inventory_search", searchFloor<0>, searchDatabase<0>, benchmark::kMicrosecond},
    };
    for (const Group &group : groups) {
        const auto pair = korvi::bench::registerPair(group.name, group.baseline, group.subject);
        pair.first->Unit(group.unit);
        pair.second->Unit(group.unit);
    }
    return true;
}();

} // namespace
