/*
 * Generates numbered inventory items and puts them where benchmarks can look them up: in the app's
 * own offline database, in a plain SQLite database, or in a file shaped like a server's bootstrap
 * answer. All three are filled through forEachChunk(), so the same index and unit choice give the
 * same record everywhere. A TillDevice starts the offline runtime with a fixed reachability, and
 * OfflineCounter fills its database once that start is done. InventoryFloor fills its own tables
 * in one transaction, then keeps three prepared lookups until it is destroyed.
 */
#include "bench_local_inventory.h"

#include "bench_support.h"

#include "app/offline/database_json.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/reachability_probe.h"
#include "app/services/transport/api_request_pipeline.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>

#include <sqlite3.h>

namespace korvi::bench {

namespace {

// The most items held as JSON in one array, whatever the total count.
constexpr int kChunk = 10'000;

// Finds the server as reachable as the device's flag says.
class FixedProbe final : public offline::ReachabilityProbe
{
public:
    // Keeps the address, not the value, so a flag changed later is seen by the next probe. The
    // flag must outlive the probe.
    explicit FixedProbe(const bool *reachable)
        : m_reachable(reachable)
    {}
    QCoro::Task<bool> probe() override { co_return *m_reachable; }

private:
    const bool *m_reachable;
};

// Ids stay distinct across items while slot is a single digit: item 12 has units 121 and 122.
QJsonObject unit(int index, int slot, const char *code, const QString &name, int factor, int price, bool base)
{
    return QJsonObject{
        {"id", index * 10 + slot}, {"code", code},    {"name_ar", name},  {"factor_to_base", factor},
        {"unit_price_iqd", price}, {"is_base", base}, {"can_sell", true}, {"is_active", true}};
}

} // namespace

// Always 13 digits for a positive index: 42 gives 6290000000042.
QString inventoryBarcode(int index)
{
    return QStringLiteral("629%1").arg(index, 10, 10, QLatin1Char('0'));
}

// Every seventh item is a Paracetamol, the rest Amoxicillin. The optional strip holds 10 base
// units at 2500, the same price per unit as the base one at 250.
QJsonObject inventoryItem(int index, bool twoUnits)
{
    QJsonArray units{unit(index, 1, "base", QStringLiteral("حبة"), 1, 250, true)};
    if (twoUnits)
        units.append(unit(index, 2, "strip", QStringLiteral("شريط"), 10, 2500, false));
    return QJsonObject{
        {"id", index},
        {"product_name",
         QString((index % 7 == 0 ? QStringLiteral("Paracetamol ") : QStringLiteral("Amoxicillin ")) +
                 QString::number(index))},
        {"barcode", inventoryBarcode(index)},
        {"stock_quantity", 500},
        {"sale_price_iqd", 250},
        {"sale_units", units},
    };
}

bool alwaysTwoUnits(int)
{
    return true;
}

// Indexes start at 1. A count of 25,000 gives chunks starting at 1, 10,001 and 20,001, the last
// with 5,000 items; a count of 0 never calls back.
void forEachChunk(int count, const UnitsOf &units, const std::function<void(const QJsonArray &, int)> &chunk)
{
    for (int first = 1; first <= count; first += kChunk) {
        QJsonArray items;
        const int last = std::min(count, first + kChunk - 1);
        for (int index = first; index <= last; ++index)
            items.append(inventoryItem(index, units(index)));
        chunk(items, first);
    }
}

// Written item by item, so the whole answer is never in memory at once. After the first failed
// write, ok stays false and the later writes are skipped.
bool writeBootstrapAnswer(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool ok = file.write(R"({"data":{"inventory":[)") > 0;
    forEachChunk(count, alwaysTwoUnits, [&](const QJsonArray &items, int first) {
        for (qsizetype at = 0; at < items.size(); ++at) {
            // A comma goes before each item but the very first, also across the seam between two
            // chunks.
            if (first > 1 || at > 0)
                ok = ok && file.putChar(',');
            ok = ok && file.write(QJsonDocument(items.at(at).toObject()).toJson(QJsonDocument::Compact)) > 0;
        }
    });
    // Whole, as the sync takes it: every part, the lease included.
    ok = ok && file.write(R"(],"sales":[],"lease":{"token":"lease-token"},"profile":{"name":"صيدلية"},)"
                          R"("dashboard":{},"reports":{}}})") > 0;
    // The file is buffered, so a failure may only show when the rest is flushed.
    return ok && file.flush();
}

// An empty folder means the device's own temporary one. With an empty apiUrl no sync engine is
// installed and the API keeps its default base.
TillDevice::TillDevice(const QString &folder, const QString &apiUrl, const QString &token, bool reachable)
    : folders(folder.isEmpty() ? dir.path() : folder)
    , reachable(reachable)
{
    ensureApplication();
    store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
    // The parameter hides the member of the same name; without this-> the probe would point at a
    // parameter that is gone when the constructor returns.
    runtime = std::make_unique<offline::OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                                        std::make_unique<FixedProbe>(&this->reachable));
    if (!apiUrl.isEmpty()) {
        runtime->syncEngine().setApiBase(QUrl(apiUrl));
        runtime->installSyncEngine();
    }
    runtime->selectPharmacyScope(1, {QStringLiteral("pharmacy.sales")}, token, 1);
    // Captures a copy, as the reader is kept after the constructor's reference has ended.
    runtime->setTokenReader([token] { return std::optional<QString>(token); });
    api = std::make_shared<services::PharmacyManagementApi>(*runtime, store);
    if (!apiUrl.isEmpty())
        api->setApiBase(QUrl(apiUrl));
    // A constructor cannot co_await, hence the inner coroutine. The lambda lives only to the end
    // of this statement, so the coroutine must finish within it.
    valueOf([this]() -> QCoro::Task<bool> {
        auto starting = runtime->initialize();
        co_await std::move(starting);
        auto waiting = runtime->waitForInitialReachability();
        co_await std::move(waiting);
        co_return true;
    }());
}

TillDevice::~TillDevice() = default;

OfflineCounter::OfflineCounter(int count, const UnitsOf &units, const QString &folder)
    : TillDevice(folder)
{
    // The first chunk replaces whatever copy was there, the others join it:
    // one chunk's records in memory at a time, written as a sync writes them.
    forEachChunk(count, units, [this](const QJsonArray &items, int first) {
        // Each write is waited for, so the replacement is done before a merge starts. With a count
        // of 0 neither runs, and a copy already in the folder stays.
        if (first == 1)
            runtime->database().replaceInventory(items).waitForFinished();
        else
            runtime->database().mergeInventory(items).waitForFinished();
    });
}

InventoryFloor::InventoryFloor(const QString &path, int count, const UnitsOf &units)
{
    sqlite3_open(path.toUtf8().constData(), &m_db);
    // The closing BEGIN leaves a transaction open for all the inserts below; without it each
    // insert would commit on its own. The path must not hold these tables yet, since a plain
    // CREATE TABLE fails on an existing one.
    sqlite3_exec(m_db,
                 "CREATE TABLE items (id INTEGER PRIMARY KEY, barcode TEXT, folded TEXT, "
                 "payload_json TEXT NOT NULL);"
                 "CREATE INDEX items_barcode ON items(barcode);"
                 "CREATE VIRTUAL TABLE items_text USING fts5(folded, tokenize = 'trigram case_sensitive 1');"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *insertText = nullptr;
    sqlite3_prepare_v2(m_db, "INSERT INTO items VALUES (?1, ?2, ?3, ?4)", -1, &insert, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT INTO items_text (rowid, folded) VALUES (?1, ?2)", -1, &insertText,
                       nullptr);
    forEachChunk(count, units, [&](const QJsonArray &items, int) {
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QByteArray payload = offline::encodeDatabaseJson(item);
            QStringList fields;
            for (const char *key : {"product_name", "scientific_name", "barcode", "shelf_location"}) {
                if (item.value(QLatin1String(key)).isString())
                    fields.append(item.value(QLatin1String(key)).toString());
            }
            // Lower-cased here because the trigram index is case sensitive: text searches must
            // come in lower case. Item 7 becomes "paracetamol 7 6290000000007".
            const QByteArray folded = fields.join(QLatin1Char(' ')).toLower().toUtf8();
            const QByteArray barcode = item.value(QLatin1String("barcode")).toString().toUtf8();
            const qint64 id = item.value(QLatin1String("id")).toInteger();
            sqlite3_bind_int64(insert, 1, id);
            sqlite3_bind_text(insert, 2, barcode.constData(), int(barcode.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A statement must be reset before it can be bound again for the next item.
            sqlite3_reset(insert);
            // The text row takes the item's id as its rowid, which the text lookup joins on.
            sqlite3_bind_int64(insertText, 1, id);
            sqlite3_bind_text(insertText, 2, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            sqlite3_step(insertText);
            sqlite3_reset(insertText);
        }
    });
    sqlite3_finalize(insert);
    sqlite3_finalize(insertText);
    sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_db, "SELECT payload_json FROM items WHERE barcode = ?1", -1, &m_byBarcode, nullptr);
    sqlite3_prepare_v2(
        m_db,
        // The trigram index walks its matches newest id first and
        // stops at the fiftieth; only those fifty are joined.
        "SELECT items.payload_json FROM (SELECT rowid FROM items_text WHERE items_text MATCH ?1 "
        "ORDER BY rowid DESC LIMIT 50) AS found JOIN items ON items.id = found.rowid "
        "ORDER BY items.id DESC",
        -1, &m_byText, nullptr);
    // The leading wildcard rules out an index, so this reads items from the newest id down until
    // fifty match.
    sqlite3_prepare_v2(m_db, "SELECT payload_json FROM items WHERE folded LIKE ?1 ORDER BY id DESC LIMIT 50",
                       -1, &m_byLetter, nullptr);
}

InventoryFloor::~InventoryFloor()
{
    // SQLite refuses to close a connection that still has unfinalised statements.
    sqlite3_finalize(m_byBarcode);
    sqlite3_finalize(m_byText);
    sqlite3_finalize(m_byLetter);
    sqlite3_close(m_db);
}

// Gives the first match, parsed, or an empty object if there is none. The payload is copied out
// before the reset, which invalidates the column's memory.
QJsonObject InventoryFloor::byBarcode(const QByteArray &barcode)
{
    sqlite3_bind_text(m_byBarcode, 1, barcode.constData(), int(barcode.size()), SQLITE_STATIC);
    QJsonObject record;
    if (sqlite3_step(m_byBarcode) == SQLITE_ROW) {
        const QByteArray payload(reinterpret_cast<const char *>(sqlite3_column_text(m_byBarcode, 0)),
                                 sqlite3_column_bytes(m_byBarcode, 0));
        record = QJsonDocument::fromJson(payload).object();
    }
    sqlite3_reset(m_byBarcode);
    return record;
}

// True only for a full page of fifty. Among 200 items "paracetamol" matches 28, so the answer is
// false although the search worked.
bool InventoryFloor::page(const QByteArray &query)
{
    const bool letter = query.size() < 3;
    sqlite3_stmt *statement = letter ? m_byLetter : m_byText;
    // Under three bytes there is no trigram to look up, so "pa" becomes %pa% for LIKE. Longer
    // queries are quoted, which makes "amoxicillin 12" one phrase instead of two terms. SQLite
    // gets no copy, so bound must live until the reset.
    const QByteArray bound = letter ? "%" + query + "%" : "\"" + query + "\"";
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

} // namespace korvi::bench
