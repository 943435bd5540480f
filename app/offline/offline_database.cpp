#include "offline_database.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/cached_list_source.h"
#include "app/offline/database_connection.h"
#include "app/offline/database_json.h"
#include "app/offline/inventory_lookup_sql.h"
#include "app/offline/inventory_text_key.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_local_effects.h"
#include "app/offline/offline_logging.h"
#include "app/offline/record_digest.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace korvi::offline {

namespace {

// What every job gets: the connection, and the scope and time taken when the
// operation was called.
struct Job
{
    DatabaseConnection &db;
    QString scope;
    QDateTime now;
    QString nowText;
};

const QString kSending = QStringLiteral("sending");
const QString kSynced = QStringLiteral("synced");
const QString kUnscoped = QStringLiteral("unscoped");
const QString kStaleSendingError =
    QStringLiteral("توقفت المزامنة قبل استلام النتيجة. ستتم إعادة المحاولة بأمان.");
const QString kBeginAttemptError = QStringLiteral("تعذر حجز عملية المزامنة للإرسال.");
const QString kDiscardNote = QStringLiteral("تم اعتماد نسخة الخادم.");

constexpr int kPendingBatch = 500;
// The write-ahead log's size (in pages) that starts a checkpoint: SQLite's
// own automatic threshold.
constexpr int kCheckpointFrames = 1000;
constexpr int kStaleSendingSeconds = 120;
constexpr int kPurgeAfterDays = 7;

// ---- schema ------------------------------------------------------------

const QString kCreateMeta =
    QStringLiteral("CREATE TABLE IF NOT EXISTS offline_meta ("
                   "key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL)");

QString createCacheTable(const QString &table)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                          "local_key TEXT PRIMARY KEY, scope_key TEXT NOT NULL, display_id INTEGER NOT NULL, "
                          "server_id INTEGER, payload_json TEXT NOT NULL, "
                          "sync_state TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL)")
        .arg(table);
}

QString createCacheIndex(const QString &table)
{
    return QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1_scope_server_unique "
                          "ON %1(scope_key, server_id) WHERE server_id IS NOT NULL")
        .arg(table);
}

const QString kCreateOutbox = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_outbox ("
    "client_operation_id TEXT PRIMARY KEY, scope_key TEXT NOT NULL, category TEXT NOT NULL, "
    "operation_type TEXT NOT NULL, payload_json TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', "
    "attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, next_retry_at TEXT, last_http_status "
    "INTEGER, "
    "sending_started_at TEXT, resolution_note TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "commit_seq INTEGER)");

// One index leads with (scope, status): every status change of a push
// rewrites a leaf of each such index for the settled operation and for the
// next one, in the commit that must reach the disk before the next push.
const QString kCreateOutboxIndexes =
    QStringLiteral("CREATE INDEX IF NOT EXISTS sync_outbox_retry_idx ON sync_outbox(scope_key, status, "
                   "next_retry_at, created_at)");
// Files of older builds carry a second (scope, status, category) index that
// no query needs beyond what the one above gives.
const QString kDropOutboxStatusIndex = QStringLiteral("DROP INDEX IF EXISTS sync_outbox_status_idx");

// The outbox's counts by scope and status, kept by triggers in the
// transaction of every write, so that the status shown after a write never
// counts the whole queue again. A row may fall to 0 and stay.
const QString kCreateOutboxCounts = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_outbox_counts (scope_key TEXT NOT NULL, status TEXT NOT NULL, "
    "count INTEGER NOT NULL, PRIMARY KEY (scope_key, status)) WITHOUT ROWID;"
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_insert AFTER INSERT ON sync_outbox BEGIN "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) VALUES (NEW.scope_key, NEW.status, 1) "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_delete AFTER DELETE ON sync_outbox BEGIN "
    "UPDATE sync_outbox_counts SET count = count - 1 WHERE scope_key = OLD.scope_key AND status = "
    "OLD.status; "
    "END;"
    "CREATE TRIGGER IF NOT EXISTS sync_outbox_counts_update AFTER UPDATE OF scope_key, status ON sync_outbox "
    "WHEN OLD.scope_key IS NOT NEW.scope_key OR OLD.status IS NOT NEW.status BEGIN "
    "UPDATE sync_outbox_counts SET count = count - 1 WHERE scope_key = OLD.scope_key AND status = "
    "OLD.status; "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) VALUES (NEW.scope_key, NEW.status, 1) "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = count + 1; END");

// The local key an operation's payload names ("_local_key", a text), in a
// column of its own that SQLite derives from the payload on every write,
// indexed, so that finding the operation of a local row is one probe.
const QString kAddOutboxLocalKey =
    QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN local_key TEXT GENERATED ALWAYS AS (CASE WHEN "
                   "json_valid(payload_json) AND json_type(payload_json, '$._local_key') = 'text' THEN "
                   "json_extract(payload_json, '$._local_key') END) VIRTUAL");
const QString kCreateOutboxLocalKeyIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS sync_outbox_local_key_idx ON sync_outbox(scope_key, local_key)");

const QString kInventoryTable = QStringLiteral("cached_inventory");
const QString kSalesTable = QStringLiteral("cached_sales");

// Outbox columns an older revision may lack, in the order they are added.
const std::pair<const char *, const char *> kAddedOutboxColumns[] = {
    {"next_retry_at", "TEXT"},
    {"last_http_status", "INTEGER"},
    {"sending_started_at", "TEXT"},
    {"resolution_note", "TEXT"},
};

// ---- statements --------------------------------------------------------
// Fixed SQL is kept in literals: the connection caches prepared statements
// by the literal's address.

#define KORVI_OUTBOX_COLUMNS                                                                                 \
    "client_operation_id, scope_key, category, operation_type, payload_json, status, attempt_count, "        \
    "last_error, next_retry_at, last_http_status, sending_started_at, resolution_note, created_at, "         \
    "updated_at"

#define KORVI_CACHE_SQL(table)                                                                               \
    CacheSql                                                                                                 \
    {                                                                                                        \
        "INSERT OR REPLACE INTO " table " (local_key, scope_key, display_id, server_id, payload_json, "      \
        "sync_state, updated_at) VALUES (:local_key, :scope_key, :display_id, :server_id, :payload_json, "   \
        ":sync_state, :updated_at)",                                                                         \
            "DELETE FROM " table " WHERE scope_key = :scope_key AND sync_state = 'synced'",                  \
            "DELETE FROM " table " WHERE local_key = :local_key",                                            \
            "SELECT display_id, payload_json, sync_state FROM " table                                        \
            " WHERE local_key = :local_key LIMIT 1"                                                          \
    }

struct CacheSql
{
    const char *upsert;
    const char *deleteSynced;
    const char *deleteByKey;
    const char *selectByKey;
};

const CacheSql kSalesSql = KORVI_CACHE_SQL("cached_sales");
const CacheSql kInventorySql = KORVI_CACHE_SQL("cached_inventory");

const CacheSql &cacheSql(CachedTable table)
{
    return table == CachedTable::Sales ? kSalesSql : kInventorySql;
}

QString scopedKey(const QString &scope, const QString &name)
{
    return scope + QLatin1Char('|') + name;
}

// ---- cached rows -------------------------------------------------------

struct CachedRow
{
    QString localKey; // scoped
    qint64 displayId = 0;
    std::optional<qint64> serverId;
    QByteArray payloadJson;
    QString syncState;
    // The record that payloadJson encodes.
    QJsonObject record;
    // An inventory row's source digest (recordDigest of the server's text
    // of the record), when the row is written from that text alone; empty
    // otherwise.
    QByteArray sourceDigest;
};

// ---- inventory lookup columns ------------------------------------------
// Every cached inventory row also keeps, in columns of its own, the two
// texts the inventory filter compares: the barcode's text form and the
// searched fields joined. A barcode lookup is then one index probe and a
// typed search reads one short text per row from an index instead of
// decoding every payload. NULL means "not known" (a row written by an older
// build, a payload that does not decode, a text that UTF-8 cannot carry
// back); such a row is always taken as a
// candidate and judged on its decoded record, so the columns only ever narrow
// the rows that are decoded, never the answer.

constexpr const char *kSearchedFields[] = {"product_name", "scientific_name", "barcode", "shelf_location"};

// The barcode as the barcode filter compares it.
QString inventoryBarcodeText(const QJsonObject &record)
{
    return json::recordText(record.value(QLatin1String("barcode")));
}

// The searched fields that are present, joined with one space; the query
// filter lower-cases this text and looks for the query in it.
QString inventorySearchText(const QJsonObject &record)
{
    QStringList parts;
    for (const char *key : kSearchedFields) {
        const QJsonValue value = record.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            parts.append(json::recordText(value));
    }
    return parts.join(QLatin1Char(' '));
}

// Whether the value reads back from its stored JSON as the same text form.
// A lone surrogate or a non-finite number does not survive the JSON writer,
// and a nested value is left to the decoded payload too.
bool survivesStorage(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
    case QJsonValue::Bool:
        return true;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::String:
        return QStringView(value.toString()).isValidUtf16();
    case QJsonValue::Object:
    case QJsonValue::Array:
        break;
    }
    return false;
}

// The item's unit records (boxes, strips ...), as the sale check reads them.
QJsonArray inventoryUnits(const QJsonObject &record)
{
    QJsonValue units = record.value(QLatin1String("sale_units"));
    if (units.isUndefined() || units.isNull())
        units = record.value(QLatin1String("unit_prices"));
    return units.toArray();
}

// The barcode values of the item's units that are there.
QList<QJsonValue> unitBarcodeValues(const QJsonObject &record)
{
    QList<QJsonValue> values;
    for (const QJsonValue &unit : inventoryUnits(record)) {
        const QJsonValue barcode = unit.toObject().value(QLatin1String("barcode"));
        if (!barcode.isUndefined() && !barcode.isNull())
            values.append(barcode);
    }
    return values;
}

// The text forms of the units' barcodes, each once; a scan of any of them
// finds the item, as it does on the server.
QStringList unitBarcodeTexts(const QJsonObject &record)
{
    QStringList texts;
    for (const QJsonValue &value : unitBarcodeValues(record)) {
        const QString text = json::recordText(value);
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts;
}

struct InventoryLookup
{
    QString barcode;
    QString text;
    QStringList unitBarcodes;
};

// The lookup columns of a stored payload, computed from what a read will
// decode. None when the payload is not a JSON object (its row then stays a
// candidate of every lookup, and its read fails as it did).
std::optional<InventoryLookup> storedInventoryLookup(const QByteArray &payloadJson)
{
    QJsonValue decoded;
    try {
        decoded = decodeDatabaseJson(payloadJson);
    } catch (const OfflineDatabaseException &) {
        return std::nullopt;
    }
    if (!decoded.isObject())
        return std::nullopt;
    const QJsonObject stored = decoded.toObject();
    return InventoryLookup{inventoryBarcodeText(stored), inventorySearchText(stored),
                           unitBarcodeTexts(stored)};
}

// The same for a payload about to be written from `record`, which spares
// decoding it again when its searched values read back unchanged.
std::optional<InventoryLookup> inventoryLookup(const QJsonObject &record, const QByteArray &payloadJson)
{
    const QList<QJsonValue> unitBarcodes = unitBarcodeValues(record);
    const bool direct =
        std::all_of(std::begin(kSearchedFields), std::end(kSearchedFields),
                    [&](const char *key) { return survivesStorage(record.value(QLatin1String(key))); }) &&
        std::all_of(unitBarcodes.begin(), unitBarcodes.end(), survivesStorage);
    if (direct)
        return InventoryLookup{inventoryBarcodeText(record), inventorySearchText(record),
                               unitBarcodeTexts(record)};
    return storedInventoryLookup(payloadJson);
}

// A column value as written, or NULL when SQLite could not give the same
// text back: a lone surrogate does not survive the trip through UTF-8.
std::optional<QString> storableText(const QString &text)
{
    return QStringView(text).isValidUtf16() ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> lookupBarcode(const std::optional<InventoryLookup> &lookup)
{
    return lookup ? storableText(lookup->barcode) : std::nullopt;
}

std::optional<QString> lookupText(const std::optional<InventoryLookup> &lookup)
{
    return lookup ? storableText(lookup->text) : std::nullopt;
}

// The side table of unit barcodes: one row per barcode of a unit of a
// cached item, keyed by the item row's local key. The item row's triggers
// drop its barcodes with it and move them with it to another scope; a
// write of the row puts them anew.
const QString kCreateUnitBarcodes = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS cached_inventory_unit_barcodes (local_key TEXT NOT NULL, "
    "scope_key TEXT NOT NULL, barcode TEXT NOT NULL, PRIMARY KEY (local_key, barcode)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS cached_inventory_unit_barcodes_idx "
    "ON cached_inventory_unit_barcodes(scope_key, barcode);"
    "CREATE TRIGGER IF NOT EXISTS cached_inventory_unit_barcodes_drop AFTER DELETE ON cached_inventory "
    "BEGIN DELETE FROM cached_inventory_unit_barcodes WHERE local_key = OLD.local_key; END;"
    "CREATE TRIGGER IF NOT EXISTS cached_inventory_unit_barcodes_move AFTER UPDATE OF local_key, scope_key "
    "ON cached_inventory BEGIN UPDATE OR REPLACE cached_inventory_unit_barcodes SET local_key = "
    "NEW.local_key, scope_key = NEW.scope_key WHERE local_key = OLD.local_key; END");

void writeUnitBarcodes(DatabaseConnection &db, const QString &localKey, const QString &scope,
                       const std::optional<InventoryLookup> &lookup)
{
    // INSERT OR REPLACE of the item row does not run its delete trigger.
    db.prepare("DELETE FROM cached_inventory_unit_barcodes WHERE local_key = :local_key")
        .bind(":local_key", localKey)
        .run();
    if (!lookup)
        return;
    for (const QString &barcode : lookup->unitBarcodes) {
        if (!storableText(barcode))
            continue;
        db.prepare("INSERT OR IGNORE INTO cached_inventory_unit_barcodes (local_key, scope_key, barcode) "
                   "VALUES (:local_key, :scope_key, :barcode)")
            .bind(":local_key", localKey)
            .bind(":scope_key", scope)
            .bind(":barcode", barcode)
            .run();
    }
}

// The trigram index of the folded searched texts: one entry per item row
// whose text is known, holding that text as the typed search compares it
// (lower-cased here, so SQLite folds nothing itself). The index walks its
// matches in the order of its keys, and a typed search wants only the first
// page in display order (display id descending, then row order), so each
// entry's key is made from its row's display id: the key's high bits are a
// group that falls as the display id rises, the low bits a free slot in
// that group. Walking the keys upwards then meets the rows group by group
// in display order; only the few rows of one group are sorted, and the walk
// stops at the page's last row instead of sorting every match.
//
// The row keeps its entry's key in text_key; deleting the row drops the
// entry. A row without a key (its text not known, or no slot left in its
// group) is always a candidate and is found through the partial index.
const QString kCreateTextIndex = QStringLiteral(
    "CREATE VIRTUAL TABLE IF NOT EXISTS cached_inventory_text USING fts5(folded, "
    "tokenize = 'trigram case_sensitive 1');"
    "CREATE INDEX IF NOT EXISTS cached_inventory_text_key_idx ON cached_inventory(text_key);"
    "CREATE INDEX IF NOT EXISTS cached_inventory_unkeyed_text_idx ON cached_inventory(scope_key) "
    "WHERE text_key IS NULL;"
    "CREATE TRIGGER IF NOT EXISTS cached_inventory_text_key_drop AFTER DELETE ON cached_inventory "
    "BEGIN DELETE FROM cached_inventory_text WHERE rowid = OLD.text_key; END");

// The parts a build before ordered keys made (its entries keyed by the item
// row's rowid); they go when the index is rebuilt.
const QString kDropUnorderedTextIndex =
    QStringLiteral("DROP TRIGGER IF EXISTS cached_inventory_text_drop;"
                   "DROP INDEX IF EXISTS cached_inventory_unknown_text_idx;"
                   "DROP TABLE IF EXISTS cached_inventory_text");

// The text a typed search compares, as stored and as the query is folded.
QString foldedSearchText(const QString &text)
{
    return text.toLower();
}

// The lowest slot of the display id's group that no other row holds (the
// row `localKey` being written over gives its slot up); none when the group
// is full. A group holds one display id, or a few ids made on this device
// within about a millisecond, so this reads a row or two.
std::optional<qint64> freeTextKey(DatabaseConnection &db, qint64 displayId, const QString &localKey)
{
    const qint64 first = text_key::firstKey(displayId);
    const qint64 last = text_key::lastKey(displayId);
    DatabaseStatement taken =
        db.prepare("SELECT text_key FROM cached_inventory WHERE text_key BETWEEN :first AND :last "
                   "AND local_key IS NOT :local_key ORDER BY text_key");
    taken.bind(":first", first).bind(":last", last).bind(":local_key", localKey);
    qint64 next = first;
    while (taken.step() && taken.integer(0) == next)
        ++next;
    return next <= last ? std::optional<qint64>(next) : std::nullopt;
}

void writeTextIndex(DatabaseConnection &db, std::optional<qint64> key, const std::optional<QString> &text)
{
    if (!key || !text)
        return;
    // An entry a replaced row left behind under this key goes first.
    db.prepare("DELETE FROM cached_inventory_text WHERE rowid = :key").bind(":key", *key).run();
    db.prepare("INSERT INTO cached_inventory_text (rowid, folded) VALUES (:key, :folded)")
        .bind(":key", *key)
        .bind(":folded", foldedSearchText(*text))
        .run();
}

void writeCachedRow(const Job &job, CachedTable table, const CachedRow &row)
{
    // An inventory row also keeps its lookup columns.
    const bool inventory = table == CachedTable::Inventory;
    DatabaseStatement statement = job.db.prepare(
        inventory ? "INSERT OR REPLACE INTO cached_inventory (local_key, scope_key, display_id, server_id, "
                    "payload_json, sync_state, updated_at, search_barcode, search_text, text_key, "
                    "source_digest) VALUES (:local_key, :scope_key, :display_id, :server_id, :payload_json, "
                    ":sync_state, :updated_at, :search_barcode, :search_text, :text_key, :source_digest)"
                  : cacheSql(table).upsert);
    statement.bind(":local_key", row.localKey)
        .bind(":scope_key", job.scope)
        .bind(":display_id", row.displayId)
        .bind(":server_id", row.serverId)
        .bind(":payload_json", row.payloadJson)
        .bind(":sync_state", row.syncState)
        .bind(":updated_at", job.nowText);
    if (inventory) {
        const std::optional<InventoryLookup> lookup = inventoryLookup(row.record, row.payloadJson);
        const std::optional<QString> text = lookupText(lookup);
        // REPLACE deletes the row it replaces without running delete
        // triggers: its text index entry goes here.
        job.db
            .prepare("DELETE FROM cached_inventory_text WHERE rowid IN "
                     "(SELECT text_key FROM cached_inventory WHERE local_key = :local_key)")
            .bind(":local_key", row.localKey)
            .run();
        const std::optional<qint64> key =
            text ? freeTextKey(job.db, row.displayId, row.localKey) : std::nullopt;
        statement.bind(":search_barcode", lookupBarcode(lookup))
            .bind(":search_text", text)
            .bind(":text_key", key)
            // A row without its search text is written anew by every
            // refresh (a row of an older build looks the same): it keeps no
            // digest that would spare it.
            .bindBlob(":source_digest", text ? row.sourceDigest : QByteArray());
        statement.run();
        writeTextIndex(job.db, key, text);
        writeUnitBarcodes(job.db, row.localKey, job.scope, lookup);
        return;
    }
    statement.run();
}

// A local write of an inventory row whose searched values stay as they
// were (a sale lowering its stock, an adjustment) changes only the row's
// payload, state and time, in place. Writing the whole row again (INSERT
// OR REPLACE) rewrites every index entry of the row, its text index entry
// and its unit barcodes, each a page more in the write's one fsynced
// commit. The row ends as the whole write would leave it, keeping its
// text index key. False, with nothing written, when the row is not there
// or any of those values differs; the caller then writes the whole row.
bool updateInventoryInPlace(const Job &job, const CachedRow &row)
{
    const std::optional<InventoryLookup> lookup = inventoryLookup(row.record, row.payloadJson);
    const std::optional<QString> barcode = lookupBarcode(lookup);
    const std::optional<QString> text = lookupText(lookup);
    {
        DatabaseStatement current =
            job.db.prepare("SELECT scope_key, display_id, server_id, search_barcode, search_text, text_key "
                           "FROM cached_inventory WHERE local_key = :local_key");
        current.bind(":local_key", row.localKey);
        if (!current.step())
            return false;
        const std::optional<qint64> textKey = current.optionalInteger(5);
        const bool keyed = textKey && *textKey >= text_key::firstKey(row.displayId) &&
                           *textKey <= text_key::lastKey(row.displayId);
        if (current.text(0) != job.scope || current.integer(1) != row.displayId ||
            current.optionalInteger(2) != row.serverId || current.optionalText(3) != barcode ||
            current.optionalText(4) != text || (text ? !keyed : textKey.has_value()))
            return false;
    }
    QStringList expected;
    if (lookup) {
        for (const QString &unitBarcode : lookup->unitBarcodes) {
            if (storableText(unitBarcode))
                expected.append(unitBarcode);
        }
    }
    QStringList stored;
    {
        DatabaseStatement units =
            job.db.prepare("SELECT barcode FROM cached_inventory_unit_barcodes WHERE local_key = :local_key");
        units.bind(":local_key", row.localKey);
        while (units.step())
            stored.append(units.text(0));
    }
    expected.sort();
    stored.sort();
    if (expected != stored)
        return false;
    // No digest: the row no longer holds the server's text.
    job.db
        .prepare("UPDATE cached_inventory SET payload_json = :payload_json, sync_state = :sync_state, "
                 "updated_at = :updated_at, source_digest = NULL WHERE local_key = :local_key")
        .bind(":payload_json", row.payloadJson)
        .bind(":sync_state", row.syncState)
        .bind(":updated_at", job.nowText)
        .bind(":local_key", row.localKey)
        .run();
    return true;
}

// A server record as the replace operations store it: keyed by its id,
// payload unchanged. None when the record has no readable id.
std::optional<CachedRow> serverRow(const QString &scope, const QJsonValue &value)
{
    const QJsonObject record = value.toObject();
    const std::optional<qint64> id = json::recordInteger(record.value(QLatin1String("id")));
    if (!id)
        return std::nullopt;
    return CachedRow{scopedKey(scope, QStringLiteral("server:") + QString::number(*id)),
                     *id,
                     id,
                     encodeDatabaseJson(record),
                     kSynced,
                     record,
                     QByteArray()};
}

// The outbox operations the server has not settled yet, in commit order.
#define KORVI_UNSETTLED_WHERE                                                                                \
    "scope_key = :scope_key AND status IN ('pending', 'sending', 'failed', 'conflict')"
#define KORVI_COMMIT_ORDER "commit_seq ASC, created_at ASC, client_operation_id ASC"

// Writes the server's copies of items. The copy does not know the
// operations still waiting in the outbox (a sale sold offline, an
// adjustment, an edit): their effects go on top of it again, in commit
// order and in the caller's transaction, so that stock already sold here is
// never offered again and a refresh never undoes a queued change.
// How a list of server items meets the rows already cached.
enum class ServerItemsWrite {
    // Each item written over its row; rows the list does not name stay.
    Merge,
    // The list is the whole synced copy: an item whose row already holds
    // exactly what would be written is left alone, so refreshing an
    // unchanged inventory writes nothing, and the id of every item written
    // or left alone is noted for the caller's clean-up.
    Replace,
};

// When the item's row already holds exactly what writing it would put there
// (its search columns included, which a row of an older build may lack),
// the source digest it keeps (empty when none); none when it must be
// written.
std::optional<QByteArray> unchangedRowDigest(const Job &job, const CachedRow &row)
{
    DatabaseStatement same = job.db.prepare(
        "SELECT source_digest FROM cached_inventory WHERE local_key = :local_key AND scope_key = :scope_key "
        "AND display_id = :display_id AND server_id IS :server_id AND sync_state = :sync_state "
        "AND payload_json = :payload_json AND search_text IS NOT NULL");
    same.bind(":local_key", row.localKey)
        .bind(":scope_key", job.scope)
        .bind(":display_id", row.displayId)
        .bind(":server_id", row.serverId)
        .bind(":sync_state", row.syncState)
        .bind(":payload_json", row.payloadJson);
    if (!same.step())
        return std::nullopt;
    return same.isNull(0) ? QByteArray() : same.bytes(0);
}

// An operation still waiting in the outbox, as the copy's refresh applies it.
struct QueuedEffect
{
    QString operationType;
    QJsonObject payload;
};

// The scope's unsettled operations, in commit order.
QList<QueuedEffect> unsettledEffects(const Job &job)
{
    QList<QueuedEffect> effects;
    DatabaseStatement unsettled =
        job.db.prepare("SELECT operation_type, payload_json FROM sync_outbox "
                       "WHERE " KORVI_UNSETTLED_WHERE " ORDER BY " KORVI_COMMIT_ORDER);
    unsettled.bind(":scope_key", job.scope);
    while (unsettled.step())
        effects.append({unsettled.text(0), decodeDatabaseJson(unsettled.bytes(1)).toObject()});
    return effects;
}

// `effects` gives the unsettled operations when asked, read once however
// many pieces of a list it serves. `kept` (Replace only) collects the ids
// of the items written or left alone. `digests`, when given, holds the
// source digest of each record (in the same order).
void writeServerInventory(const Job &job, const QJsonArray &records, ServerItemsWrite mode,
                          const std::function<const QList<QueuedEffect> &()> &effects,
                          QSet<qint64> *kept = nullptr, const QList<QByteArray> &digests = {})
{
    QList<CachedRow> rows;
    QHash<qint64, qsizetype> latest;
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (std::optional<CachedRow> row = serverRow(job.scope, records.at(index))) {
            if (index < digests.size())
                row->sourceDigest = digests.at(index);
            // A list naming one id twice keeps its later copy.
            latest.insert(*row->serverId, rows.size());
            rows.append(std::move(*row));
        }
    }
    QHash<qint64, QJsonObject *> items;
    for (auto it = latest.constBegin(); it != latest.constEnd(); ++it)
        items.insert(it.key(), &rows[it.value()].record);
    QSet<qint64> changed;
    if (!items.isEmpty()) {
        for (const QueuedEffect &effect : effects()) {
            for (const qint64 id : local_effects::applyOperation(effect.operationType, effect.payload, items))
                changed.insert(id);
        }
    }
    for (qsizetype index = 0; index < rows.size(); ++index) {
        CachedRow &row = rows[index];
        if (latest.value(*row.serverId) != index)
            continue;
        if (changed.contains(*row.serverId)) {
            row.syncState = QStringLiteral("pending");
            row.payloadJson = encodeDatabaseJson(row.record);
            // No longer what the server's text alone makes.
            row.sourceDigest.clear();
        }
        if (mode == ServerItemsWrite::Replace) {
            kept->insert(*row.serverId);
            if (const std::optional<QByteArray> stored = unchangedRowDigest(job, row)) {
                // The row stays; it learns the digest of the text that
                // makes it, so that the next refresh of the same text
                // needs no decoding.
                if (!row.sourceDigest.isEmpty() && *stored != row.sourceDigest)
                    job.db
                        .prepare("UPDATE cached_inventory SET source_digest = :digest "
                                 "WHERE local_key = :local_key")
                        .bindBlob(":digest", row.sourceDigest)
                        .bind(":local_key", row.localKey)
                        .run();
                continue;
            }
        }
        writeCachedRow(job, CachedTable::Inventory, row);
    }
}

void writeServerInventory(const Job &job, const QJsonArray &records, ServerItemsWrite mode)
{
    std::optional<QList<QueuedEffect>> effects;
    writeServerInventory(job, records, mode, [&]() -> const QList<QueuedEffect> & {
        if (!effects)
            effects = unsettledEffects(job);
        return *effects;
    });
}

// A source digest an item row of the scope keeps: the row is synced and
// holds what its server text alone makes.
struct StoredDigest
{
    qint64 serverId = 0;
    std::array<char, 16> digest{};
    // False once the list being written has decoded the item again (the
    // row may have been written since).
    bool current = true;
};

// The scope's stored digests in server id order, read in one walk of
// their own index: 20,000 ids looked up one by one cost several times more.
std::vector<StoredDigest> storedSourceDigests(const Job &job)
{
    std::vector<StoredDigest> digests;
    DatabaseStatement stored =
        job.db.prepare("SELECT server_id, source_digest FROM cached_inventory WHERE scope_key = :scope_key "
                       "AND source_digest IS NOT NULL ORDER BY server_id");
    stored.bind(":scope_key", job.scope);
    while (stored.step()) {
        const QByteArray bytes = stored.bytes(1);
        StoredDigest entry;
        if (bytes.size() != qsizetype(entry.digest.size()))
            continue;
        entry.serverId = stored.integer(0);
        std::copy(bytes.begin(), bytes.end(), entry.digest.begin());
        digests.push_back(entry);
    }
    return digests;
}

// Replaces the scope's synced rows by the server's lists as they are read,
// a piece at a time, inside the caller's transaction.
class SyncedCopyWriter final : public CachedListSink
{
public:
    explicit SyncedCopyWriter(const Job &job)
        : m_job(job)
    {}

    void beginList(CachedTable table) override
    {
        if (table == CachedTable::Sales) {
            // Sales are few, and their list order is their write order:
            // written anew.
            m_job.db.prepare(cacheSql(table).deleteSynced).bind(":scope_key", m_job.scope).run();
            return;
        }
        // The inventory is the large copy: its unchanged rows (and their
        // search index entries) stay where they are, and only the synced
        // rows the new copy no longer names go. Their order does not move:
        // the inventory is read in display order.
        m_kept.clear();
        m_stored.clear();
        // A synced row kept under another key than its server id's (a local
        // row the server settled) goes first, through its delete triggers;
        // written over, it would leave its index entries behind.
        m_job.db
            .prepare("DELETE FROM cached_inventory WHERE scope_key = :scope_key AND sync_state = 'synced' "
                     "AND (server_id IS NULL OR local_key IS NOT scope_key || '|server:' || server_id)")
            .bind(":scope_key", m_job.scope)
            .run();
        m_stored = storedSourceDigests(m_job);
    }

    void addRecords(CachedTable table, const QJsonArray &records) override { addDecoded(table, records, {}); }

    // An item whose row was last written from (or found to hold) the same
    // text, with no queued operation naming it, is left alone undecoded:
    // the same text makes the same row. Every other record is decoded and
    // written as addRecords does.
    void addRecordTexts(CachedTable table, const QList<RecordText> &texts) override
    {
        if (table == CachedTable::Sales) {
            addRecords(table, decodedRecords(texts));
            return;
        }
        QList<QByteArray> digests;
        digests.reserve(texts.size());
        QHash<qint64, qsizetype> latest;
        for (qsizetype index = 0; index < texts.size(); ++index) {
            digests.append(recordDigest(texts.at(index).text));
            if (const std::optional<qint64> id = texts.at(index).id)
                latest.insert(*id, index);
        }
        const QSet<qint64> &named = namedByQueue();

        QList<qint64> held;
        QJsonArray decoded;
        QList<QByteArray> decodedDigests;
        bool idsAgree = true;
        for (qsizetype index = 0; index < texts.size(); ++index) {
            const std::optional<qint64> id = texts.at(index).id;
            StoredDigest *stored = id ? storedDigest(*id) : nullptr;
            if (stored && stored->current && latest.value(*id) == index && !named.contains(*id) &&
                std::equal(stored->digest.begin(), stored->digest.end(), digests.at(index).begin(),
                           digests.at(index).end())) {
                held.append(*id);
                continue;
            }
            const QJsonObject record = decodedRecords({texts.at(index)}).first().toObject();
            const std::optional<qint64> decodedId = json::recordInteger(record.value(QLatin1String("id")));
            // A later copy of the item in this list is compared with the row
            // as this one leaves it, not with the digest read at the start.
            for (const std::optional<qint64> &written : {id, decodedId}) {
                if (StoredDigest *entry = written ? storedDigest(*written) : nullptr)
                    entry->current = false;
            }
            // The id read from the text is the one its decoding gives (a
            // stored digest was only ever given to a row of that id); were
            // they ever to differ, the piece is written whole as decoded.
            if (!id || decodedId != id)
                idsAgree = false;
            decoded.append(record);
            decodedDigests.append(digests.at(index));
        }
        if (!idsAgree) {
            for (const qint64 id : std::as_const(held)) {
                if (StoredDigest *entry = storedDigest(id))
                    entry->current = false;
            }
            addDecoded(table, decodedRecords(texts), digests);
            return;
        }
        for (const qint64 id : std::as_const(held))
            m_kept.insert(id);
        addDecoded(table, decoded, decodedDigests);
    }

    void endList(CachedTable table) override
    {
        if (table == CachedTable::Sales)
            return;
        // Every synced row left is keyed by its server id (beginList saw
        // to that): the ids come from the scope's index of server ids, and
        // only the rows the list did not name are read again, to go.
        QList<qint64> gone;
        {
            DatabaseStatement named = m_job.db.prepare("SELECT server_id FROM cached_inventory WHERE "
                                                       "scope_key = :scope_key AND server_id IS NOT NULL");
            named.bind(":scope_key", m_job.scope);
            while (named.step()) {
                if (!m_kept.contains(named.integer(0)))
                    gone.append(named.integer(0));
            }
        }
        for (const qint64 id : std::as_const(gone)) {
            m_job.db
                .prepare(
                    "DELETE FROM cached_inventory WHERE scope_key = :scope_key AND server_id = :server_id "
                    "AND sync_state = 'synced'")
                .bind(":scope_key", m_job.scope)
                .bind(":server_id", id)
                .run();
        }
        m_kept = QSet<qint64>();
        m_stored = std::vector<StoredDigest>();
    }

private:
    void addDecoded(CachedTable table, const QJsonArray &records, const QList<QByteArray> &digests)
    {
        if (table == CachedTable::Sales) {
            for (const QJsonValue &value : records) {
                if (const std::optional<CachedRow> row = serverRow(m_job.scope, value))
                    writeCachedRow(m_job, table, *row);
            }
            return;
        }
        // A later piece naming an id again is written over the earlier one:
        // the later copy stays, as within one piece.
        writeServerInventory(
            m_job, records, ServerItemsWrite::Replace,
            [this]() -> const QList<QueuedEffect> & { return effects(); }, &m_kept, digests);
    }

    StoredDigest *storedDigest(qint64 serverId)
    {
        const auto found =
            std::lower_bound(m_stored.begin(), m_stored.end(), serverId,
                             [](const StoredDigest &entry, qint64 id) { return entry.serverId < id; });
        return found != m_stored.end() && found->serverId == serverId ? &*found : nullptr;
    }

    const QList<QueuedEffect> &effects()
    {
        if (!m_effects)
            m_effects = unsettledEffects(m_job);
        return *m_effects;
    }

    // The items the unsettled operations name: their rows are never left
    // alone by their text, since the operations go on top of the server's
    // copy.
    const QSet<qint64> &namedByQueue()
    {
        if (!m_named) {
            m_named.emplace();
            for (const QueuedEffect &effect : effects()) {
                for (const qint64 id : local_effects::itemsNamed(effect.operationType, effect.payload))
                    m_named->insert(id);
            }
        }
        return *m_named;
    }

    const Job &m_job;
    // The outbox's unsettled operations, read at the first piece that needs them.
    std::optional<QList<QueuedEffect>> m_effects;
    std::optional<QSet<qint64>> m_named;
    // The ids of the items the inventory list wrote or left alone so far.
    QSet<qint64> m_kept;
    // The scope's stored digests, read as the inventory list begins.
    std::vector<StoredDigest> m_stored;
};

void replaceSynced(const Job &job, CachedTable table, const QJsonArray &records)
{
    SyncedCopyWriter writer(job);
    writer.beginList(table);
    writer.addRecords(table, records);
    writer.endList(table);
}

QJsonObject cachedRecord(const DatabaseStatement &statement, int displayColumn)
{
    const QJsonValue decoded = decodeDatabaseJson(statement.bytes(displayColumn + 1));
    if (!decoded.isObject())
        throw OfflineDatabaseException(QStringLiteral("cached record is not a JSON object"));
    QJsonObject record = decoded.toObject();
    record.insert(QStringLiteral("id"), statement.integer(displayColumn));
    record.insert(QStringLiteral("offline_sync_state"), statement.text(displayColumn + 2));
    return record;
}

// A value that is already stored is left as it is: a queued write clears
// the summaries each time, and after the first they are already cleared;
// rewriting the row would only add its pages to the write's commit.
// updated_at therefore tells when the value last changed.
void writeMeta(const Job &job, const QString &key, const QByteArray &json)
{
    job.db
        .prepare("INSERT INTO offline_meta (key, value, updated_at) VALUES (:key, :value, :updated_at) "
                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at "
                 "WHERE value IS NOT excluded.value")
        .bind(":key", key)
        .bind(":value", json)
        .bind(":updated_at", job.nowText)
        .run();
}

// ---- outbox rows -------------------------------------------------------

OutboxOperation outboxRow(const DatabaseStatement &s)
{
    OutboxOperation row;
    row.clientOperationId = s.text(0);
    row.scopeKey = s.text(1);
    row.category = s.text(2);
    row.operationType = s.text(3);
    row.payloadJson = s.bytes(4);
    row.payload = decodeDatabaseJson(row.payloadJson);
    row.status = s.text(5);
    row.attemptCount = s.integer(6);
    row.lastError = s.optionalText(7);
    row.nextRetryAt = s.optionalText(8);
    row.lastHttpStatus = s.optionalInteger(9);
    row.sendingStartedAt = s.optionalText(10);
    row.resolutionNote = s.optionalText(11);
    row.createdAt = s.text(12);
    row.updatedAt = s.text(13);
    return row;
}

QList<OutboxOperation> outboxRows(DatabaseStatement &statement)
{
    QList<OutboxOperation> rows;
    while (statement.step())
        rows.append(outboxRow(statement));
    return rows;
}

std::optional<OutboxOperation> readOperation(const Job &job, const QString &id)
{
    DatabaseStatement statement =
        job.db.prepare("SELECT " KORVI_OUTBOX_COLUMNS " FROM sync_outbox "
                       "WHERE scope_key = :scope_key AND client_operation_id = :id LIMIT 1");
    statement.bind(":scope_key", job.scope).bind(":id", id);
    if (!statement.step())
        return std::nullopt;
    return outboxRow(statement);
}

// Discards an operation only while it is still a failure or a conflict;
// returns how many rows changed (0 or 1).
int discardUnresolved(const Job &job, const QString &id)
{
    return job.db
        .prepare("UPDATE sync_outbox SET status = 'discarded', resolution_note = :note, "
                 "sending_started_at = NULL, next_retry_at = NULL, updated_at = :now "
                 "WHERE scope_key = :scope_key AND client_operation_id = :id "
                 "AND status IN ('failed', 'conflict')")
        .bind(":note", kDiscardNote)
        .bind(":now", job.nowText)
        .bind(":scope_key", job.scope)
        .bind(":id", id)
        .run();
}

void insertOperation(const Job &job, const QString &id, const QString &category, const QString &type,
                     const QByteArray &payloadJson)
{
    // A plain insert: an existing id fails the statement (and its transaction).
    // The commit sequence orders the queue: the clock may give two writes
    // the same millisecond, or even step back.
    job.db
        .prepare("INSERT INTO sync_outbox (client_operation_id, scope_key, category, operation_type, "
                 "payload_json, status, attempt_count, next_retry_at, created_at, updated_at, commit_seq) "
                 "VALUES (:id, :scope_key, :category, :operation_type, :payload_json, 'pending', 0, NULL, "
                 ":now, :now, (SELECT COALESCE(MAX(commit_seq), 0) + 1 FROM sync_outbox))")
        .bind(":id", id)
        .bind(":scope_key", job.scope)
        .bind(":category", category)
        .bind(":operation_type", type)
        .bind(":payload_json", payloadJson)
        .bind(":now", job.nowText)
        .run();
}

bool finishOperation(const Job &job, const QString &id, const QString &expectedStatus, const QString &status,
                     const std::optional<QString> &error, std::optional<qint64> httpStatus)
{
    return job.db
               .prepare(
                   "UPDATE sync_outbox SET status = :status, last_error = :last_error, "
                   "last_http_status = :last_http_status, sending_started_at = NULL, next_retry_at = NULL, "
                   "updated_at = :now WHERE scope_key = :scope_key AND client_operation_id = :id "
                   "AND status = :expected")
               .bind(":status", status)
               .bind(":last_error", error)
               .bind(":last_http_status", httpStatus)
               .bind(":now", job.nowText)
               .bind(":scope_key", job.scope)
               .bind(":id", id)
               .bind(":expected", expectedStatus)
               .run() == 1;
}

int retryDelaySeconds(qint64 attemptCount)
{
    if (attemptCount <= 1)
        return 5;
    switch (attemptCount) {
    case 2:
        return 15;
    case 3:
        return 30;
    case 4:
        return 60;
    case 5:
        return 300;
    default:
        return 900;
    }
}

// ---- inventory filter --------------------------------------------------

bool matchesFilter(const QJsonObject &record, const InventoryFilter &filter, const QString &query,
                   const QString &barcode, const QDateTime &expiryLimit, const QTimeZone &zone)
{
    if (!query.isEmpty() && !inventorySearchText(record).toLower().contains(query))
        return false;
    if (!barcode.isEmpty() && inventoryBarcodeText(record) != barcode &&
        !unitBarcodeTexts(record).contains(barcode))
        return false;
    if (filter.lowStock) {
        const qint64 minimum =
            json::recordInteger(record.value(QLatin1String("minimum_stock_quantity"))).value_or(0);
        const qint64 stock = json::recordInteger(record.value(QLatin1String("stock_quantity"))).value_or(0);
        if (minimum < 1 || stock > minimum)
            return false;
    }
    if (filter.expiringDays) {
        const std::optional<QDateTime> expiry =
            korvi::time::parseIso8601(json::recordText(record.value(QLatin1String("expiry_date"))), zone);
        if (!expiry || *expiry > expiryLimit)
            return false;
    }
    return true;
}

// Whether the trigram index can answer a typed search for `query` (already
// folded): three characters or more, all of which UTF-8 carries.
bool textIndexServes(const QString &query)
{
    return QStringView(query).isValidUtf16() && !query.contains(QChar(0)) && query.toUcs4().size() >= 3;
}

// ---- opening -----------------------------------------------------------

bool tableExists(DatabaseConnection &db, const QString &name)
{
    return db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :name")
        .bind(":name", name)
        .step();
}

QSet<QString> columnNames(DatabaseConnection &db, const QString &table)
{
    QSet<QString> names;
    DatabaseStatement info = db.prepareOnce(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (info.step())
        names.insert(info.text(1));
    return names;
}

qint64 userVersion(DatabaseConnection &db)
{
    DatabaseStatement statement = db.prepareOnce(QStringLiteral("PRAGMA user_version"));
    return statement.step() ? statement.integer(0) : 0;
}

void writeRevision(const Job &job)
{
    writeMeta(job, QString::fromLatin1(OfflineDatabase::revisionKey),
              QByteArray::number(OfflineDatabase::currentRevision));
}

void createSchema(const Job &job)
{
    job.db.exec(kCreateMeta);
    for (const QString &table : {kInventoryTable, kSalesTable}) {
        job.db.exec(createCacheTable(table));
        job.db.exec(createCacheIndex(table));
    }
    job.db.exec(kCreateOutbox);
    job.db.exec(kCreateOutboxIndexes);
    writeRevision(job);
}

int storedRevision(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("offline_meta")))
        return 1;
    DatabaseStatement statement = db.prepare("SELECT value FROM offline_meta WHERE key = :key LIMIT 1");
    statement.bind(":key", QString::fromLatin1(OfflineDatabase::revisionKey));
    if (!statement.step())
        return 1;
    QString text = statement.text(0).trimmed();
    // Written as JSON; accept the number in quotes too.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2).trimmed();
    bool ok = false;
    const int revision = text.toInt(&ok);
    return ok ? revision : 1;
}

// Rebuilds one cache table with its unique index. The index exists before
// the rows are copied, and the copy runs in row order with INSERT OR REPLACE:
// where an older file holds two rows for one server id, the later one wins
// instead of the index failing on every open.
void rebuildCacheTable(const Job &job, const QString &table)
{
    const QString backup = table + QStringLiteral("_v1_backup");
    const bool existed = tableExists(job.db, table);
    if (existed) {
        job.db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, backup));
        // An index keeps its name when its table is renamed; free the names for
        // the new table's indexes (they would go with the backup otherwise).
        QStringList indexes;
        {
            DatabaseStatement named = job.db.prepareOnce(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = :table "
                               "AND sql IS NOT NULL"));
            named.bind(":table", backup);
            while (named.step())
                indexes.append(named.text(0));
        }
        for (const QString &index : std::as_const(indexes))
            job.db.exec(QStringLiteral("DROP INDEX IF EXISTS \"%1\"").arg(index));
    }
    job.db.exec(createCacheTable(table));
    job.db.exec(createCacheIndex(table));
    if (!existed)
        return;

    const QSet<QString> columns = columnNames(job.db, backup);
    const bool placeable =
        columns.contains(QStringLiteral("local_key")) && columns.contains(QStringLiteral("scope_key")) &&
        columns.contains(QStringLiteral("display_id")) && columns.contains(QStringLiteral("payload_json"));
    // Rows that cannot be placed are only a copy of server data; the next
    // bootstrap brings them back.
    if (placeable) {
        const QString serverId = columns.contains(QStringLiteral("server_id")) ? QStringLiteral("server_id")
                                                                               : QStringLiteral("NULL");
        const QString syncState = columns.contains(QStringLiteral("sync_state"))
                                      ? QStringLiteral("COALESCE(sync_state, 'synced')")
                                      : QStringLiteral("'synced'");
        const QString updatedAt = columns.contains(QStringLiteral("updated_at"))
                                      ? QStringLiteral("COALESCE(updated_at, :now)")
                                      : QStringLiteral(":now");
        job.db
            .prepareOnce(
                QStringLiteral("INSERT OR REPLACE INTO %1 (local_key, scope_key, display_id, server_id, "
                               "payload_json, sync_state, updated_at) SELECT local_key, scope_key, "
                               "display_id, %3, payload_json, %4, %5 FROM %2 WHERE local_key IS NOT NULL "
                               "AND scope_key IS NOT NULL AND display_id IS NOT NULL AND payload_json "
                               "IS NOT NULL ORDER BY rowid")
                    .arg(table, backup, serverId, syncState, updatedAt))
            .bind(":now", job.nowText)
            .run();
    }
    job.db.exec(QStringLiteral("DROP TABLE %1").arg(backup));
}

void migrateToCurrentRevision(const Job &job)
{
    job.db.exec(kCreateMeta);
    rebuildCacheTable(job, kInventoryTable);
    rebuildCacheTable(job, kSalesTable);
    if (tableExists(job.db, QStringLiteral("sync_outbox"))) {
        const QSet<QString> columns = columnNames(job.db, QStringLiteral("sync_outbox"));
        for (const auto &[name, type] : kAddedOutboxColumns) {
            if (!columns.contains(QLatin1String(name)))
                job.db.exec(QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN %1 %2")
                                .arg(QLatin1String(name), QLatin1String(type)));
        }
    } else {
        job.db.exec(kCreateOutbox);
    }
    job.db.exec(kCreateOutboxIndexes);
    writeRevision(job);
}

bool textIndexReady(DatabaseConnection &db);

// The lookup columns of cached_inventory and their indexes, on every open:
// added to a file that lacks them, and filled for rows that have none (rows
// copied by a migration, or written by a build that did not keep them).
void ensureInventoryLookup(const Job &job)
{
    const QSet<QString> columns = columnNames(job.db, kInventoryTable);
    for (const char *column : {"search_barcode", "search_text"}) {
        if (!columns.contains(QLatin1String(column)))
            job.db.exec(
                QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    }
    // Equality on the barcode text within a scope.
    job.db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cached_inventory_barcode_idx "
                               "ON cached_inventory(scope_key, search_barcode)"));
    // Covers the typed search: the scope's searched texts without the payloads.
    job.db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS cached_inventory_search_idx "
                               "ON cached_inventory(scope_key, display_id, search_text)"));

    struct Filled
    {
        qint64 rowid;
        qint64 displayId;
        QString localKey;
        QString scope;
        std::optional<InventoryLookup> lookup;
    };
    QList<Filled> filled;
    // Where the text index is not there yet (or is of an older build), its
    // building fills it whole.
    const bool textIndexed = textIndexReady(job.db);
    {
        DatabaseStatement missing = job.db.prepareOnce(QStringLiteral(
            "SELECT rowid, payload_json, local_key, scope_key, display_id FROM cached_inventory "
            "WHERE search_barcode IS NULL OR search_text IS NULL"));
        while (missing.step()) {
            if (std::optional<InventoryLookup> lookup = storedInventoryLookup(missing.bytes(1)))
                filled.append({missing.integer(0), missing.integer(4), missing.text(2), missing.text(3),
                               std::move(lookup)});
        }
    }
    for (const auto &[rowid, displayId, localKey, scope, lookup] : std::as_const(filled)) {
        // A row that was unknown so far was a candidate of every scan; from
        // now on its unit barcodes must be found through the side table.
        writeUnitBarcodes(job.db, localKey, scope, lookup);
        const std::optional<QString> text = lookupText(lookup);
        job.db
            .prepare(
                "UPDATE cached_inventory SET search_barcode = :search_barcode, search_text = :search_text "
                "WHERE rowid = :rowid")
            .bind(":search_barcode", lookupBarcode(lookup))
            .bind(":search_text", text)
            .bind(":rowid", rowid)
            .run();
        if (textIndexed) {
            // The row's entry (one whose barcode was the missing part has
            // one) is written anew with its text.
            job.db
                .prepare("DELETE FROM cached_inventory_text WHERE rowid IN "
                         "(SELECT text_key FROM cached_inventory WHERE rowid = :rowid)")
                .bind(":rowid", rowid)
                .run();
            const std::optional<qint64> key = text ? freeTextKey(job.db, displayId, localKey) : std::nullopt;
            job.db.prepare("UPDATE cached_inventory SET text_key = :key WHERE rowid = :rowid")
                .bind(":key", key)
                .bind(":rowid", rowid)
                .run();
            writeTextIndex(job.db, key, text);
        }
    }
}

// The outbox's commit sequence, on every open: added to a file that lacks
// it, and given to rows that have none (written before it existed, or by
// an older build) in the order the queue had before: by time, then id,
// after every numbered row.
void ensureCommitSequence(const Job &job)
{
    if (!columnNames(job.db, QStringLiteral("sync_outbox")).contains(QStringLiteral("commit_seq")))
        job.db.exec(QStringLiteral("ALTER TABLE sync_outbox ADD COLUMN commit_seq INTEGER"));
    job.db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS sync_outbox_commit_idx ON sync_outbox(commit_seq)"));
    QStringList unnumbered;
    {
        DatabaseStatement rows = job.db.prepareOnce(
            QStringLiteral("SELECT client_operation_id FROM sync_outbox WHERE commit_seq IS NULL "
                           "ORDER BY created_at ASC, client_operation_id ASC"));
        while (rows.step())
            unnumbered.append(rows.text(0));
    }
    qint64 last = 0;
    {
        DatabaseStatement max =
            job.db.prepareOnce(QStringLiteral("SELECT COALESCE(MAX(commit_seq), 0) FROM sync_outbox"));
        if (max.step())
            last = max.integer(0);
    }
    for (const QString &id : std::as_const(unnumbered)) {
        job.db.prepare("UPDATE sync_outbox SET commit_seq = :seq WHERE client_operation_id = :id")
            .bind(":seq", ++last)
            .bind(":id", id)
            .run();
    }
}

// The unit barcodes' side table with its index and triggers, filled for
// every row in the transaction that creates it; from then on every write of
// an item row keeps it.
void ensureUnitBarcodes(const Job &job)
{
    job.db.exec(kCreateUnitBarcodes);
    QList<std::pair<QString, std::pair<QString, std::optional<InventoryLookup>>>> rows;
    {
        DatabaseStatement all = job.db.prepareOnce(
            QStringLiteral("SELECT local_key, scope_key, payload_json FROM cached_inventory WHERE local_key "
                           "NOT IN (SELECT local_key FROM cached_inventory_unit_barcodes)"));
        while (all.step()) {
            std::optional<InventoryLookup> lookup = storedInventoryLookup(all.bytes(2));
            if (lookup && !lookup->unitBarcodes.isEmpty())
                rows.append({all.text(0), {all.text(1), std::move(lookup)}});
        }
    }
    for (const auto &[localKey, entry] : std::as_const(rows))
        writeUnitBarcodes(job.db, localKey, entry.first, entry.second);
}

// The text index with its key column, indexes and trigger, built from every
// known text in the transaction that creates it: for a file from an older
// build (without the index, or with entries keyed by rowid, which walk in no
// useful order), or one whose item table a migration rebuilt, which takes
// the column, indexes and trigger with the old table. Rows are keyed in
// display order, so each group's slots are counted here without a lookup.
void ensureTextIndex(const Job &job)
{
    job.db.exec(kDropUnorderedTextIndex);
    if (!columnNames(job.db, kInventoryTable).contains(QStringLiteral("text_key")))
        job.db.exec(QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN text_key INTEGER"));
    job.db.exec(QStringLiteral("UPDATE cached_inventory SET text_key = NULL WHERE text_key IS NOT NULL"));
    job.db.exec(kCreateTextIndex);
    struct Known
    {
        qint64 rowid;
        qint64 displayId;
        QString text;
    };
    QList<Known> known;
    {
        DatabaseStatement rows = job.db.prepareOnce(
            QStringLiteral("SELECT rowid, display_id, search_text FROM cached_inventory "
                           "WHERE search_text IS NOT NULL ORDER BY display_id DESC, rowid ASC"));
        while (rows.step())
            known.append({rows.integer(0), rows.integer(1), rows.text(2)});
    }
    std::optional<qint64> lastKey;
    for (const auto &[rowid, displayId, text] : std::as_const(known)) {
        const qint64 first = text_key::firstKey(displayId);
        const qint64 key = lastKey && *lastKey >= first ? *lastKey + 1 : first;
        // A full group leaves the rest of its rows without a key.
        if (key > text_key::lastKey(displayId))
            continue;
        lastKey = key;
        job.db.prepare("UPDATE cached_inventory SET text_key = :key WHERE rowid = :rowid")
            .bind(":key", key)
            .bind(":rowid", rowid)
            .run();
        writeTextIndex(job.db, key, text);
    }
}

// The source digest column of cached_inventory, added to a file that lacks
// it; rows start without a digest and learn it at the next refresh that
// finds them unchanged. Only a synced row keyed by its server id, with its
// search text, ever gets one, so a refresh reads the digests of a piece from
// their own index alone. A change of a row by anything but a write of the
// whole row forgets its digest, which would no longer say what the row
// holds.
void ensureSourceDigest(const Job &job)
{
    if (!columnNames(job.db, kInventoryTable).contains(QStringLiteral("source_digest")))
        job.db.exec(QStringLiteral("ALTER TABLE cached_inventory ADD COLUMN source_digest BLOB"));
    job.db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS cached_inventory_source_digest_idx ON cached_inventory(scope_key, "
        "server_id, source_digest) WHERE source_digest IS NOT NULL;"
        "CREATE TRIGGER IF NOT EXISTS cached_inventory_source_digest_forget AFTER UPDATE OF local_key, "
        "scope_key, display_id, server_id, payload_json, sync_state, search_text ON cached_inventory "
        "WHEN NEW.source_digest IS NOT NULL "
        "BEGIN UPDATE cached_inventory SET source_digest = NULL WHERE rowid = NEW.rowid; END"));
}

bool sourceDigestReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    if (!columnNames(db, kInventoryTable).contains(QStringLiteral("source_digest")))
        return false;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN "
                       "('cached_inventory_source_digest_idx', 'cached_inventory_source_digest_forget')"));
    return parts.step() && parts.integer(0) == 2;
}

bool textIndexReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    if (!columnNames(db, kInventoryTable).contains(QStringLiteral("text_key")))
        return false;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_text', "
                       "'cached_inventory_text_key_idx', 'cached_inventory_unkeyed_text_idx', "
                       "'cached_inventory_text_key_drop')"));
    DatabaseStatement older = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_text_drop', "
                       "'cached_inventory_unknown_text_idx')"));
    return parts.step() && parts.integer(0) == 4 && older.step() && older.integer(0) == 0;
}

// The outbox's counts and its local key column, made for a file that lacks
// them; the counts are taken once here and kept by the triggers after.
void ensureOutboxBookkeeping(const Job &job)
{
    job.db.exec(kCreateOutboxCounts);
    job.db.exec(
        QStringLiteral("DELETE FROM sync_outbox_counts;"
                       "INSERT INTO sync_outbox_counts (scope_key, status, count) "
                       "SELECT scope_key, status, count(*) FROM sync_outbox GROUP BY scope_key, status"));
    DatabaseStatement column = job.db.prepareOnce(
        QStringLiteral("SELECT 1 FROM pragma_table_xinfo('sync_outbox') WHERE name = 'local_key'"));
    const bool hasColumn = column.step();
    column.reset();
    if (!hasColumn)
        job.db.exec(kAddOutboxLocalKey);
    job.db.exec(kCreateOutboxLocalKeyIndex);
}

bool outboxBookkeepingReady(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("sync_outbox")))
        return true;
    DatabaseStatement parts = db.prepareOnce(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE name IN ('sync_outbox_counts', "
        "'sync_outbox_counts_insert', "
        "'sync_outbox_counts_delete', 'sync_outbox_counts_update', 'sync_outbox_local_key_idx')"));
    return parts.step() && parts.integer(0) == 5;
}

bool outboxIndexesReady(DatabaseConnection &db)
{
    DatabaseStatement older =
        db.prepareOnce(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                      "name = 'sync_outbox_status_idx')"));
    return older.step() && older.integer(0) == 0;
}

bool unitBarcodesReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    DatabaseStatement parts = db.prepareOnce(
        QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN ('cached_inventory_unit_barcodes', "
                       "'cached_inventory_unit_barcodes_idx', 'cached_inventory_unit_barcodes_drop', "
                       "'cached_inventory_unit_barcodes_move')"));
    return parts.step() && parts.integer(0) == 4;
}

bool commitSequenceReady(DatabaseConnection &db)
{
    if (!tableExists(db, QStringLiteral("sync_outbox")))
        return true;
    if (!columnNames(db, QStringLiteral("sync_outbox")).contains(QStringLiteral("commit_seq")))
        return false;
    DatabaseStatement ready =
        db.prepareOnce(QStringLiteral("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND "
                                      "name = 'sync_outbox_commit_idx') "
                                      "AND NOT EXISTS (SELECT 1 FROM sync_outbox WHERE commit_seq IS NULL)"));
    return ready.step() && ready.integer(0) == 1;
}

// Whether the lookup columns, their indexes and every decodable row's
// values are in place, so that an open needs no write.
bool inventoryLookupReady(DatabaseConnection &db)
{
    if (!tableExists(db, kInventoryTable))
        return true;
    const QSet<QString> columns = columnNames(db, kInventoryTable);
    if (!columns.contains(QStringLiteral("search_barcode")) ||
        !columns.contains(QStringLiteral("search_text")))
        return false;
    DatabaseStatement indexes =
        db.prepareOnce(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                      "('cached_inventory_barcode_idx', 'cached_inventory_search_idx')"));
    if (!indexes.step() || indexes.integer(0) != 2)
        return false;
    // A row stays NULL where its payload does not decode or a text cannot be
    // stored; such rows are looked at again on every open.
    DatabaseStatement missing = db.prepareOnce(QStringLiteral(
        "SELECT payload_json, search_barcode IS NULL, search_text IS NULL FROM cached_inventory "
        "WHERE search_barcode IS NULL OR search_text IS NULL"));
    while (missing.step()) {
        const std::optional<InventoryLookup> lookup = storedInventoryLookup(missing.bytes(0));
        if ((missing.integer(1) != 0 && lookupBarcode(lookup)) ||
            (missing.integer(2) != 0 && lookupText(lookup)))
            return false;
    }
    return true;
}

} // namespace

OfflineDatabase::OfflineDatabase(const platform::StandardFolders &folders, const platform::Clock &clock,
                                 QTimeZone localZone)
    : m_path(QDir(folders.applicationSupport()).filePath(QString::fromLatin1(fileName)))
    , m_clock(clock)
    , m_localZone(std::move(localZone))
{}

OfflineDatabase::~OfflineDatabase() = default;

void OfflineDatabase::setScope(const QString &scopeKey)
{
    const QString trimmed = scopeKey.trimmed();
    m_scopeKey = trimmed.isEmpty() ? kUnscoped : trimmed;
}

qint64 OfflineDatabase::nextLocalId()
{
    return nextLocalIdAt(m_clock.now());
}

qint64 OfflineDatabase::nextLocalIdAt(const QDateTime &now)
{
    const qint64 fromClock = -(now.toMSecsSinceEpoch() * 1000);
    qint64 last = m_lastLocalId.load();
    qint64 next = 0;
    do {
        next = std::min(fromClock, last - 1);
    } while (!m_lastLocalId.compare_exchange_weak(last, next));
    return next;
}

DatabaseConnection &OfflineDatabase::connection(const QDateTime &now)
{
    Q_ASSERT(m_worker.isWorkerThread());
    if (m_connection)
        return *m_connection;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        throw OfflineDatabaseException(QStringLiteral("cannot create the folder of %1").arg(m_path));
    // Kept only once everything succeeded: a failed open is tried again by the
    // next operation.
    std::unique_ptr<DatabaseConnection> db = DatabaseConnection::open(m_path);
    const Job job{*db, QString(), now, korvi::time::formatUtcMillis(now)};
    // The parts added to the file since its first layout, each made where it
    // is missing.
    struct Upgrade
    {
        bool (*ready)(DatabaseConnection &);
        void (*make)(const Job &);
    };
    static constexpr Upgrade upgrades[] = {
        {unitBarcodesReady, ensureUnitBarcodes},
        {inventoryLookupReady, ensureInventoryLookup},
        {textIndexReady, ensureTextIndex},
        {sourceDigestReady, ensureSourceDigest},
        {commitSequenceReady, ensureCommitSequence},
        {outboxBookkeepingReady, ensureOutboxBookkeeping},
        {outboxIndexesReady, [](const Job &job) { job.db.exec(kDropOutboxStatusIndex); }},
    };
    if (userVersion(*db) == 0) {
        // A new file is laid out whole in one transaction: one durable
        // commit instead of one per part, on a start the sign-in page waits for.
        db->transaction([&] {
            createSchema(job);
            for (const Upgrade &upgrade : upgrades) {
                if (!upgrade.ready(*db))
                    upgrade.make(job);
            }
            db->exec(QStringLiteral("PRAGMA user_version = %1").arg(fileVersion));
        });
    }
    if (storedRevision(*db) < currentRevision)
        db->transaction([&] { migrateToCurrentRevision(job); });
    // An older file: each part in a transaction of its own, so one that
    // fails leaves the others made.
    for (const Upgrade &upgrade : upgrades) {
        if (!upgrade.ready(*db))
            db->transaction([&] { upgrade.make(job); });
    }
    m_connection = std::move(db);
    sqlite3_wal_hook(m_connection->handle(), &OfflineDatabase::walCommitted, this);
    return *m_connection;
}

int OfflineDatabase::walCommitted(void *database, sqlite3 *, const char *, int frames)
{
    // Takes the place of SQLite's automatic checkpoint, which copies the log
    // into the file inside the commit that crossed its size, before the job
    // of that commit can answer: the push waiting for its durable settling
    // would wait for the copy too. The same checkpoint (passive, at the same
    // size) runs as a job of its own instead, right after the job whose
    // commit asked for it, while its caller goes on.
    auto *self = static_cast<OfflineDatabase *>(database);
    if (frames < kCheckpointFrames || self->m_checkpointQueued)
        return SQLITE_OK;
    self->m_checkpointQueued = true;
    self->m_worker.run([self] {
        self->m_checkpointQueued = false;
        if (!self->m_connection)
            return;
        const int rc = sqlite3_wal_checkpoint_v2(self->m_connection->handle(), nullptr,
                                                 SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // Busy (another process reading) is tried again at the next commit.
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qCWarning(lcOffline) << "checkpoint of the write-ahead log failed:" << sqlite3_errstr(rc);
    });
    return SQLITE_OK;
}

template<typename Fn> auto OfflineDatabase::submit(Fn body)
{
    const QDateTime now = m_clock.now().toUTC();
    return m_worker.run([this, body = std::move(body), scope = m_scopeKey, now]() mutable {
        const Job job{connection(now), scope, now, korvi::time::formatUtcMillis(now)};
        return body(job);
    });
}

template<typename Fn> auto OfflineDatabase::submitCall(Fn body)
{
    const QDateTime now = m_clock.now().toUTC();
    return m_worker.call([this, body = std::move(body), scope = m_scopeKey, now]() mutable {
        const Job job{connection(now), scope, now, korvi::time::formatUtcMillis(now)};
        return body(job);
    });
}

QFuture<void> OfflineDatabase::database()
{
    return submit([](const Job &) {});
}

QFuture<void> OfflineDatabase::checkpoint()
{
    return submit([](const Job &job) {
        job.db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
#if defined(__GLIBC__)
        // Also a quiet moment to hand the memory freed since back to the
        // system, here on the worker so the window never waits for it: a
        // refresh's answer and its decoded copy are gone by now, but the C
        // library would keep their pages, and a till would stay as large as
        // its largest refresh.
        malloc_trim(0);
#endif
    });
}

namespace {

QJsonValue readMeta(const Job &job, const QString &name, QJsonValue::Type expected = QJsonValue::Undefined)
{
    DatabaseStatement statement = job.db.prepare("SELECT value FROM offline_meta WHERE key = :key LIMIT 1");
    statement.bind(":key", scopedKey(job.scope, name));
    if (!statement.step())
        return QJsonValue();
    const QJsonValue value = decodeDatabaseJson(statement.bytes(0));
    if (!value.isNull() && expected != QJsonValue::Undefined && value.type() != expected)
        throw OfflineDatabaseException(QStringLiteral("meta value %1 is not of the expected type").arg(name));
    return value;
}

QMap<QString, qint64> readOutboxCounts(const Job &job)
{
    DatabaseStatement statement = job.db.prepare(
        "SELECT status, count FROM sync_outbox_counts WHERE scope_key = :scope_key AND count > 0");
    statement.bind(":scope_key", job.scope);
    QMap<QString, qint64> counts;
    while (statement.step())
        counts.insert(statement.text(0), statement.integer(1));
    return counts;
}

std::optional<QDateTime> readNextRetryAt(const Job &job, const QTimeZone &zone)
{
    DatabaseStatement statement =
        job.db.prepare("SELECT MIN(next_retry_at) AS next_retry_at FROM sync_outbox WHERE "
                       "scope_key = :scope_key AND status = 'pending' AND next_retry_at IS NOT NULL");
    statement.bind(":scope_key", job.scope);
    if (!statement.step() || statement.isNull(0))
        return std::nullopt;
    return korvi::time::parseIso8601(statement.text(0), zone);
}

} // namespace

QFuture<QJsonValue> OfflineDatabase::getMeta(const QString &name, QJsonValue::Type expected)
{
    return submit([name, expected](const Job &job) { return readMeta(job, name, expected); });
}

namespace {

OfflineDatabase::StatusFigures readStatusFigures(const Job &job, const QTimeZone &zone)
{
    OfflineDatabase::StatusFigures figures;
    figures.counts = readOutboxCounts(job);
    figures.lastSuccessfulSyncAt = readMeta(job, QStringLiteral("last_successful_sync_at"));
    figures.lastSyncAt = readMeta(job, QStringLiteral("last_sync_at"));
    figures.lastSyncAttemptAt = readMeta(job, QStringLiteral("last_sync_attempt_at"));
    figures.nextRetryAt = readNextRetryAt(job, zone);
    return figures;
}

} // namespace

DatabaseCall<OfflineDatabase::StatusFigures> OfflineDatabase::statusFigures()
{
    return submitCall([zone = m_localZone](const Job &job) {
        return job.db.reading([&] { return readStatusFigures(job, zone); });
    });
}

QFuture<void> OfflineDatabase::setMeta(const QString &name, const QJsonValue &value)
{
    return submit([name, json = encodeDatabaseJson(value)](const Job &job) {
        writeMeta(job, scopedKey(job.scope, name), json);
    });
}

QFuture<QList<QJsonObject>> OfflineDatabase::sales()
{
    return submit([](const Job &job) {
        // rowid keeps the list order of one replace, whose rows share a time.
        DatabaseStatement statement =
            job.db.prepare("SELECT display_id, payload_json, sync_state FROM cached_sales "
                           "WHERE scope_key = :scope_key ORDER BY updated_at DESC, rowid ASC");
        statement.bind(":scope_key", job.scope);
        QList<QJsonObject> records;
        while (statement.step())
            records.append(cachedRecord(statement, 0));
        return records;
    });
}

QFuture<QList<QJsonObject>> OfflineDatabase::inventory(const InventoryFilter &filter)
{
    return submit([filter, zone = m_localZone](const Job &job) {
        const QString query = filter.query.trimmed().toLower();
        const QString barcode = filter.barcode.trimmed();
        const QDateTime expiryLimit =
            filter.expiringDays ? job.now.addDays(*filter.expiringDays) : QDateTime();
        // Every path hands its candidates to matchesFilter on the decoded
        // record, in display_id DESC order with ties in row order.
        QList<QJsonObject> records;
        const auto keepMatching = [&](DatabaseStatement &statement) {
            while (statement.step()) {
                QJsonObject record = cachedRecord(statement, 0);
                if (matchesFilter(record, filter, query, barcode, expiryLimit, zone))
                    records.append(std::move(record));
            }
        };
        struct Candidate
        {
            qint64 displayId;
            qint64 rowid;
            // Whether its searched text may hold the query (decoded only then).
            bool candidate = true;
        };
        const auto displayOrder = [](const Candidate &a, const Candidate &b) {
            return a.displayId != b.displayId ? a.displayId > b.displayId : a.rowid < b.rowid;
        };
        if (!barcode.isEmpty()) {
            // A scan at the counter: the rows of that barcode text, by index.
            QList<std::pair<Candidate, QJsonObject>> found;
            DatabaseStatement statement = job.db.prepare(inventory_lookup_sql::byBarcode);
            statement.bind(":scope_key", job.scope).bind(":barcode", barcode);
            QSet<qint64> seen;
            while (statement.step()) {
                // A row found by its own barcode and by a unit's comes once.
                const qint64 rowid = statement.integer(3);
                if (seen.contains(rowid))
                    continue;
                seen.insert(rowid);
                QJsonObject record = cachedRecord(statement, 0);
                if (matchesFilter(record, filter, query, barcode, expiryLimit, zone))
                    found.append({Candidate{statement.integer(0), rowid}, std::move(record)});
            }
            std::sort(found.begin(), found.end(),
                      [&](const auto &a, const auto &b) { return displayOrder(a.first, b.first); });
            for (auto &[candidate, record] : found) {
                if (filter.limit && records.size() >= *filter.limit)
                    break;
                records.append(std::move(record));
            }
            return records;
        }
        if (!query.isEmpty() || filter.limit) {
            // A typed search, or a page of the whole list: candidates in
            // display order from an index, each checked on its searched
            // text, and only the rows kept decoded, until the page is full.
            const auto full = [&] { return filter.limit && records.size() >= *filter.limit; };
            const auto candidate = [&](const DatabaseStatement &texts, int column) {
                return query.isEmpty() || texts.isNull(column) ||
                       foldedSearchText(texts.text(column)).contains(query);
            };
            const auto decode = [&](qint64 rowid) {
                DatabaseStatement row = job.db.prepare(inventory_lookup_sql::byRowid);
                row.bind(":rowid", rowid).bind(":scope_key", job.scope);
                keepMatching(row);
            };
            if (textIndexServes(query)) {
                // The trigram index, walked in display order one key group
                // at a time, with the rows it cannot give merged in; read
                // only until the page is full.
                QList<Candidate> unkeyed;
                {
                    DatabaseStatement rows = job.db.prepare(inventory_lookup_sql::unkeyedTexts);
                    rows.bind(":scope_key", job.scope);
                    while (rows.step())
                        unkeyed.append({rows.integer(0), rows.integer(1), candidate(rows, 2)});
                }
                qsizetype nextUnkeyed = 0;
                const auto take = [&](const Candidate &row) {
                    if (row.candidate && !full())
                        decode(row.rowid);
                };
                // The rows without a key that come before `row` (all, without one).
                const auto takeUnkeyed = [&](const Candidate *row) {
                    while (!full() && nextUnkeyed < unkeyed.size() &&
                           (!row || displayOrder(unkeyed.at(nextUnkeyed), *row)))
                        take(unkeyed.at(nextUnkeyed++));
                };
                QList<Candidate> group;
                const auto takeGroup = [&] {
                    std::sort(group.begin(), group.end(), displayOrder);
                    for (const Candidate &row : std::as_const(group)) {
                        takeUnkeyed(&row);
                        take(row);
                    }
                    group.clear();
                };
                const QString phrase = QLatin1Char('"') +
                                       QString(query).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                                       QLatin1Char('"');
                DatabaseStatement texts = job.db.prepare(inventory_lookup_sql::byText);
                texts.bind(":phrase", phrase).bind(":scope_key", job.scope);
                qint64 groupKey = -1;
                while (!full() && texts.step()) {
                    const qint64 keyGroup = text_key::groupOfKey(texts.integer(0));
                    if (keyGroup != groupKey) {
                        takeGroup();
                        groupKey = keyGroup;
                    }
                    group.append({texts.integer(1), texts.integer(2), candidate(texts, 3)});
                }
                takeGroup();
                takeUnkeyed(nullptr);
                return records;
            }
            // One or two characters, which trigrams cannot serve, or a page
            // of everything: the covering index in display order, the rows
            // of one display id in row order, read only until the page is full.
            DatabaseStatement texts = job.db.prepare(inventory_lookup_sql::searchTexts);
            texts.bind(":scope_key", job.scope);
            QList<qint64> group;
            bool more = texts.step();
            while (more && !full()) {
                const qint64 displayId = texts.integer(0);
                group.clear();
                for (; more && texts.integer(0) == displayId; more = texts.step()) {
                    if (candidate(texts, 2))
                        group.append(texts.integer(1));
                }
                std::sort(group.begin(), group.end());
                for (const qint64 rowid : std::as_const(group)) {
                    if (full())
                        break;
                    decode(rowid);
                }
            }
            return records;
        }
        DatabaseStatement statement = job.db.prepare(inventory_lookup_sql::allRows);
        statement.bind(":scope_key", job.scope);
        keepMatching(statement);
        return records;
    });
}

QFuture<LocalInventoryTally> OfflineDatabase::inventoryTally(const QDateTime &now, const QTimeZone &zone)
{
    // Once the file is open (its schema made), on the thread pool with a
    // connection of its own, in one read transaction: a walk of the whole
    // copy takes long at 200,000 items, and on the worker every job queued
    // behind it (a scan at the counter) would wait for it.
    return database().then(QtFuture::Launch::Async, [path = m_path, scope = m_scopeKey, now, zone] {
        const std::unique_ptr<DatabaseConnection> connection = DatabaseConnection::open(path);
        DatabaseConnection &db = *connection;
        db.exec(QStringLiteral("BEGIN"));
        LocalInventoryTally tally(now, zone);

        const QStringList &members = LocalInventoryTally::figureMembers();
        // The rows a list may take, with their place in display order.
        struct Listed
        {
            qint64 displayId;
            qint64 rowid;
            LocalInventoryTally::Judged judged;
        };
        std::vector<Listed> listed;
        {
            DatabaseStatement rows = db.prepare(inventory_lookup_sql::figureRows);
            rows.bind(":scope_key", scope);
            while (rows.step()) {
                // The members as SQLite wrote them back: numbers and texts
                // as they stand in the payload, so Qt's reader gives each
                // the value a decoding of the whole payload would.
                const QJsonDocument read = QJsonDocument::fromJson(rows.bytes(2));
                const QJsonArray values = read.array();
                if (!read.isArray() || values.size() != members.size())
                    throw OfflineDatabaseException(QStringLiteral("cached record is not a JSON object"));
                const LocalInventoryTally::Judged judged = tally.count(values);
                if (judged.lowStock || judged.expiringSoon)
                    listed.push_back({rows.integer(0), rows.integer(1), judged});
            }
        }
        std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
            return a.displayId != b.displayId ? a.displayId > b.displayId : a.rowid < b.rowid;
        });
        qsizetype lowLeft = LocalInventoryTally::listLimit;
        qsizetype expiringLeft = LocalInventoryTally::listLimit;
        for (const Listed &row : listed) {
            if (lowLeft <= 0 && expiringLeft <= 0)
                break;
            if ((row.judged.lowStock && lowLeft > 0) || (row.judged.expiringSoon && expiringLeft > 0)) {
                lowLeft -= row.judged.lowStock ? 1 : 0;
                expiringLeft -= row.judged.expiringSoon ? 1 : 0;
            }
            tally.list(row.judged, [&] {
                DatabaseStatement record = db.prepare(inventory_lookup_sql::byRowid);
                record.bind(":rowid", row.rowid).bind(":scope_key", scope);
                if (!record.step())
                    throw OfflineDatabaseException(QStringLiteral("cached record vanished while read"));
                return cachedRecord(record, 0);
            });
        }
        db.exec(QStringLiteral("COMMIT"));
        return tally;
    });
}

namespace {

std::optional<QJsonObject> readInventoryByDisplayId(const Job &job, qint64 displayId)
{
    // The first in row order, as a plain scan finds it; the search index
    // would otherwise pick among rows of one display id by their text. The
    // lowest rowid is read from that index's entries, which hold it, so no
    // temporary sort is built for each item a write reads.
    DatabaseStatement statement =
        job.db.prepare("SELECT display_id, payload_json, sync_state FROM cached_inventory "
                       "WHERE rowid = (SELECT MIN(rowid) FROM cached_inventory "
                       "WHERE scope_key = :scope_key AND display_id = :display_id)");
    statement.bind(":scope_key", job.scope).bind(":display_id", displayId);
    if (!statement.step())
        return std::nullopt;
    return cachedRecord(statement, 0);
}

} // namespace

QFuture<std::optional<QJsonObject>> OfflineDatabase::inventoryByDisplayId(qint64 displayId)
{
    return submit([displayId](const Job &job) { return readInventoryByDisplayId(job, displayId); });
}

QFuture<std::optional<QJsonObject>> OfflineDatabase::saleByLocalKey(const QString &localKey)
{
    return submit([localKey](const Job &job) -> std::optional<QJsonObject> {
        DatabaseStatement statement = job.db.prepare(kSalesSql.selectByKey);
        statement.bind(":local_key", scopedKey(job.scope, localKey));
        if (!statement.step())
            return std::nullopt;
        return cachedRecord(statement, 0);
    });
}

namespace {

// The row of an upsert. The temporary id of a record without "id" and
// "local_id" comes from `localIds`, called on the caller's thread.
template<typename LocalIds>
CachedRow upsertRow(const QString &scope, QJsonObject record, const std::optional<QString> &localKey,
                    const QString &syncState, LocalIds localIds)
{
    const std::optional<qint64> serverId = json::recordInteger(record.value(QLatin1String("id")));
    std::optional<qint64> displayId = serverId;
    if (!displayId)
        displayId = json::recordInteger(record.value(QLatin1String("local_id")));
    if (!displayId)
        displayId = localIds();
    const QString key = localKey   ? *localKey
                        : serverId ? QStringLiteral("server:") + QString::number(*serverId)
                                   : QStringLiteral("local:") + QString::number(*displayId);
    record.insert(QStringLiteral("id"), *displayId);
    QByteArray payloadJson = encodeDatabaseJson(record);
    return CachedRow{scopedKey(scope, key), *displayId,  serverId, std::move(payloadJson), syncState,
                     std::move(record),     QByteArray()};
}

} // namespace

QFuture<void> OfflineDatabase::upsertSale(const QJsonObject &record, const std::optional<QString> &localKey,
                                          const QString &syncState)
{
    CachedRow row = upsertRow(m_scopeKey, record, localKey, syncState, [this] { return nextLocalId(); });
    return submit([row = std::move(row)](const Job &job) { writeCachedRow(job, CachedTable::Sales, row); });
}

QFuture<void> OfflineDatabase::upsertInventory(const QJsonObject &record,
                                               const std::optional<QString> &localKey,
                                               const QString &syncState)
{
    CachedRow row = upsertRow(m_scopeKey, record, localKey, syncState, [this] { return nextLocalId(); });
    return submit(
        [row = std::move(row)](const Job &job) { writeCachedRow(job, CachedTable::Inventory, row); });
}

QFuture<void> OfflineDatabase::replaceSales(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { replaceSynced(job, CachedTable::Sales, records); });
    });
}

QFuture<void> OfflineDatabase::replaceInventory(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { replaceSynced(job, CachedTable::Inventory, records); });
    });
}

QFuture<void> OfflineDatabase::mergeInventory(const QJsonArray &records)
{
    return submit([records](const Job &job) {
        job.db.transaction([&] { writeServerInventory(job, records, ServerItemsWrite::Merge); });
    });
}

QFuture<void> OfflineDatabase::replaceCachedCopy(const QList<MetaWrite> &meta,
                                                 const std::optional<QJsonArray> &inventory,
                                                 const std::optional<QJsonArray> &sales)
{
    return replaceCachedCopy(meta, cachedListsOf(inventory, sales));
}

QFuture<void> OfflineDatabase::replaceCachedCopy(const QList<MetaWrite> &meta, CachedListSource lists)
{
    return submit([meta, lists = std::move(lists)](const Job &job) {
        job.db.transaction([&] {
            for (const MetaWrite &write : meta)
                writeMeta(job, scopedKey(job.scope, write.name), encodeDatabaseJson(write.value));
            SyncedCopyWriter writer(job);
            lists(writer);
        });
    });
}

QFuture<void> OfflineDatabase::removeLocalSale(const QString &localKey)
{
    return submit([localKey](const Job &job) {
        job.db.prepare(kSalesSql.deleteByKey).bind(":local_key", scopedKey(job.scope, localKey)).run();
    });
}

QFuture<void> OfflineDatabase::removeLocalInventory(const QString &localKey)
{
    return submit([localKey](const Job &job) {
        job.db.prepare(kInventorySql.deleteByKey).bind(":local_key", scopedKey(job.scope, localKey)).run();
    });
}

QFuture<void> OfflineDatabase::enqueue(const QString &category, const QString &clientOperationId,
                                       const QString &operationType, const QJsonObject &payload)
{
    return submit(
        [category, clientOperationId, operationType, json = encodeDatabaseJson(payload)](const Job &job) {
            insertOperation(job, clientOperationId, category, operationType, json);
        });
}

namespace {

// The operation and the local changes that show it, in one transaction.
void storeLocalWrite(const Job &job, const OutboxEntry &entry, const QByteArray &payloadJson,
                     const QList<std::pair<CachedTable, CachedRow>> &rows, const QList<MetaWrite> &meta)
{
    job.db.transaction([&] {
        insertOperation(job, entry.clientOperationId, entry.category, entry.operationType, payloadJson);
        for (const auto &[table, row] : rows) {
            if (table != CachedTable::Inventory || !updateInventoryInPlace(job, row))
                writeCachedRow(job, table, row);
        }
        for (const MetaWrite &write : meta)
            writeMeta(job, scopedKey(job.scope, write.name), encodeDatabaseJson(write.value));
    });
}

} // namespace

QFuture<void> OfflineDatabase::enqueueWithLocalChanges(const OutboxEntry &entry,
                                                       const QList<CachedRecordWrite> &records,
                                                       const QList<MetaWrite> &meta)
{
    QList<std::pair<CachedTable, CachedRow>> rows;
    for (const CachedRecordWrite &write : records)
        rows.append({write.table, upsertRow(m_scopeKey, write.record, write.localKey, write.syncState,
                                            [this] { return nextLocalId(); })});
    return submit([entry, json = encodeDatabaseJson(entry.payload), rows, meta](const Job &job) {
        storeLocalWrite(job, entry, json, rows, meta);
    });
}

DatabaseCall<OfflineDatabase::QueuedLocalWrite>
OfflineDatabase::queueLocalWrite(const QList<qint64> &inventoryIds, LocalWriteMaker make)
{
    return submitCall([this, inventoryIds, make = std::move(make), zone = m_localZone](const Job &job) {
        // Everything the write needs is read and checked before its
        // transaction begins: a refused write writes nothing.
        QHash<qint64, QJsonObject> items;
        for (const qint64 id : inventoryIds) {
            if (std::optional<QJsonObject> item = readInventoryByDisplayId(job, id))
                items.insert(id, std::move(*item));
        }
        LocalWrite write = make(items);
        QList<std::pair<CachedTable, CachedRow>> rows;
        for (const CachedRecordWrite &record : std::as_const(write.records))
            rows.append({record.table, upsertRow(job.scope, record.record, record.localKey, record.syncState,
                                                 [this, &job] { return nextLocalIdAt(job.now); })});
        storeLocalWrite(job, write.entry, encodeDatabaseJson(write.entry.payload), rows, write.meta);

        QueuedLocalWrite queued;
        queued.answer = std::move(write.answer);
        // The write stands from here on, whatever the reading does.
        try {
            queued.figures = job.db.reading([&] { return readStatusFigures(job, zone); });
        } catch (const std::exception &e) {
            queued.figuresError = QString::fromUtf8(e.what());
        } catch (...) {
            queued.figuresError = QStringLiteral("unknown failure");
        }
        return queued;
    });
}

QFuture<std::optional<OutboxOperation>> OfflineDatabase::operation(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) { return readOperation(job, clientOperationId); });
}

QFuture<QList<OutboxOperation>> OfflineDatabase::pendingAll(bool force)
{
    return submit([force](const Job &job) {
        DatabaseStatement statement =
            force ? job.db.prepare("SELECT " KORVI_OUTBOX_COLUMNS " FROM sync_outbox "
                                   "WHERE scope_key = :scope_key AND status = 'pending' "
                                   "ORDER BY " KORVI_COMMIT_ORDER " LIMIT :limit")
                  : job.db.prepare("SELECT " KORVI_OUTBOX_COLUMNS " FROM sync_outbox "
                                   "WHERE scope_key = :scope_key AND status = 'pending' "
                                   "AND (next_retry_at IS NULL OR next_retry_at <= :now) "
                                   "ORDER BY " KORVI_COMMIT_ORDER " LIMIT :limit");
        statement.bind(":scope_key", job.scope).bind(":limit", kPendingBatch);
        if (!force)
            statement.bind(":now", job.nowText);
        return outboxRows(statement);
    });
}

namespace {

// Marks a pending operation as being sent; whether it was pending.
bool beginAttemptRow(const Job &job, const QString &clientOperationId)
{
    return job.db
               .prepare(
                   "UPDATE sync_outbox SET status = 'sending', attempt_count = attempt_count + 1, "
                   "sending_started_at = :now, next_retry_at = NULL, last_error = NULL, updated_at = :now "
                   "WHERE scope_key = :scope_key AND client_operation_id = :id AND status = 'pending'")
               .bind(":now", job.nowText)
               .bind(":scope_key", job.scope)
               .bind(":id", clientOperationId)
               .run() == 1;
}

} // namespace

QFuture<void> OfflineDatabase::beginAttempt(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        if (!beginAttemptRow(job, clientOperationId))
            throw OfflineDatabaseException(kBeginAttemptError);
    });
}

QFuture<bool> OfflineDatabase::releaseAttempt(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        return job.db
                   .prepare(
                       "UPDATE sync_outbox SET status = 'pending', attempt_count = MAX(attempt_count - 1, "
                       "0), sending_started_at = NULL, updated_at = :now WHERE scope_key = :scope_key "
                       "AND client_operation_id = :id AND status = 'sending'")
                   .bind(":now", job.nowText)
                   .bind(":scope_key", job.scope)
                   .bind(":id", clientOperationId)
                   .run() == 1;
    });
}

QFuture<bool> OfflineDatabase::markApplied(const QString &clientOperationId, std::optional<qint64> httpStatus,
                                           const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        return finishOperation(job, clientOperationId, expectedStatus, QStringLiteral("applied"),
                               std::nullopt, httpStatus);
    });
}

QFuture<bool> OfflineDatabase::markConflict(const QString &clientOperationId,
                                            std::optional<qint64> httpStatus, const QString &error,
                                            const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        return finishOperation(job, clientOperationId, expectedStatus, QStringLiteral("conflict"), error,
                               httpStatus);
    });
}

QFuture<bool> OfflineDatabase::markFailed(const QString &clientOperationId, std::optional<qint64> httpStatus,
                                          const QString &error, const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        return finishOperation(job, clientOperationId, expectedStatus, QStringLiteral("failed"), error,
                               httpStatus);
    });
}

QFuture<bool> OfflineDatabase::scheduleRetry(const QString &clientOperationId, const QString &error,
                                             std::optional<qint64> httpStatus, const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        const std::optional<OutboxOperation> row = readOperation(job, clientOperationId);
        if (!row || row->status != expectedStatus)
            return false;
        const QString retryAt =
            korvi::time::formatUtcMillis(job.now.addSecs(retryDelaySeconds(row->attemptCount)));
        return job.db
                   .prepare(
                       "UPDATE sync_outbox SET status = 'pending', last_error = :last_error, "
                       "last_http_status = :last_http_status, sending_started_at = NULL, "
                       "next_retry_at = :next_retry_at, updated_at = :now "
                       "WHERE scope_key = :scope_key AND client_operation_id = :id AND status = :expected")
                   .bind(":last_error", error)
                   .bind(":last_http_status", httpStatus)
                   .bind(":next_retry_at", retryAt)
                   .bind(":now", job.nowText)
                   .bind(":scope_key", job.scope)
                   .bind(":id", clientOperationId)
                   .bind(":expected", expectedStatus)
                   .run() == 1;
    });
}

QFuture<int> OfflineDatabase::recoverStaleSending(const std::optional<QDateTime> &now)
{
    const std::optional<QString> at =
        now ? std::optional<QString>(korvi::time::formatUtcMillis(*now)) : std::nullopt;
    const std::optional<QString> cutoff =
        now ? std::optional<QString>(korvi::time::formatUtcMillis(now->addSecs(-kStaleSendingSeconds)))
            : std::nullopt;
    return submit([at, cutoff](const Job &job) {
        const QString when = at.value_or(job.nowText);
        return job.db
            .prepare("UPDATE sync_outbox SET status = 'pending', last_error = :last_error, "
                     "sending_started_at = NULL, next_retry_at = :now, updated_at = :now "
                     "WHERE scope_key = :scope_key AND status = 'sending' "
                     "AND (sending_started_at IS NULL OR sending_started_at <= :cutoff)")
            .bind(":last_error", kStaleSendingError)
            .bind(":now", when)
            .bind(":scope_key", job.scope)
            .bind(":cutoff",
                  cutoff.value_or(korvi::time::formatUtcMillis(job.now.addSecs(-kStaleSendingSeconds))))
            .run();
    });
}

QFuture<int> OfflineDatabase::adoptUnsettledOperations(const QString &scopePrefix)
{
    return submit([scopePrefix](const Job &job) {
        int moved = 0;
        job.db.transaction([&] {
            moved = job.db
                        .prepare("UPDATE sync_outbox SET scope_key = :scope_key, updated_at = :now "
                                 "WHERE substr(scope_key, 1, length(:prefix)) = :prefix "
                                 "AND scope_key <> :scope_key "
                                 "AND status IN ('pending', 'sending', 'failed', 'conflict')")
                        .bind(":scope_key", job.scope)
                        .bind(":now", job.nowText)
                        .bind(":prefix", scopePrefix)
                        .run();
            // A row the new scope already holds under the same server id keeps
            // the new scope's copy (OR IGNORE); the operation still moves.
            for (const char *sql :
                 {"UPDATE OR IGNORE cached_sales SET local_key = :scope_key || substr(local_key, "
                  "length(scope_key) + 1), scope_key = :scope_key WHERE substr(scope_key, 1, "
                  "length(:prefix)) = :prefix AND scope_key <> :scope_key AND sync_state <> 'synced'",
                  "UPDATE OR IGNORE cached_inventory SET local_key = :scope_key || substr(local_key, "
                  "length(scope_key) + 1), scope_key = :scope_key WHERE substr(scope_key, 1, "
                  "length(:prefix)) = :prefix AND scope_key <> :scope_key AND sync_state <> 'synced'"}) {
                job.db.prepare(sql).bind(":scope_key", job.scope).bind(":prefix", scopePrefix).run();
            }
        });
        return moved;
    });
}

QFuture<std::optional<QDateTime>> OfflineDatabase::nextRetryAt()
{
    return submit([zone = m_localZone](const Job &job) { return readNextRetryAt(job, zone); });
}

QFuture<OfflineDatabase::OutboxWake> OfflineDatabase::outboxWake()
{
    return submit([zone = m_localZone](const Job &job) {
        // A send with no start time is stale at once, as recoverStaleSending
        // takes it.
        DatabaseStatement statement = job.db.prepare(
            "SELECT (SELECT MIN(next_retry_at) FROM sync_outbox WHERE scope_key = :scope_key "
            "AND status = 'pending' AND next_retry_at IS NOT NULL), "
            "EXISTS (SELECT 1 FROM sync_outbox WHERE scope_key = :scope_key AND status = 'pending' "
            "AND next_retry_at IS NULL), "
            "(SELECT MIN(COALESCE(sending_started_at, '')) FROM sync_outbox WHERE scope_key = :scope_key "
            "AND status = 'sending')");
        statement.bind(":scope_key", job.scope);
        OutboxWake wake;
        if (!statement.step())
            return wake;
        if (!statement.isNull(0))
            wake.retryAt = korvi::time::parseIso8601(statement.text(0), zone);
        wake.dueWithoutRetryTime = statement.integer(1) != 0;
        if (!statement.isNull(2)) {
            const std::optional<QDateTime> started = korvi::time::parseIso8601(statement.text(2), zone);
            wake.staleSendingAt = started ? started->addSecs(kStaleSendingSeconds) : job.now;
        }
        return wake;
    });
}

QFuture<QMap<QString, qint64>> OfflineDatabase::outboxCounts()
{
    return submit([](const Job &job) { return readOutboxCounts(job); });
}

QFuture<int> OfflineDatabase::purgeApplied()
{
    return submit([](const Job &job) {
        return job.db
            .prepare("DELETE FROM sync_outbox WHERE scope_key = :scope_key "
                     "AND status IN ('applied', 'discarded', 'superseded') AND updated_at < :cutoff")
            .bind(":scope_key", job.scope)
            .bind(":cutoff", korvi::time::formatUtcMillis(job.now.addDays(-kPurgeAfterDays)))
            .run();
    });
}

QFuture<QList<OutboxOperation>> OfflineDatabase::issues()
{
    return submit([](const Job &job) {
        DatabaseStatement statement = job.db.prepare(
            "SELECT " KORVI_OUTBOX_COLUMNS " FROM sync_outbox WHERE scope_key = :scope_key "
            "AND status IN ('failed', 'conflict') ORDER BY updated_at DESC, created_at ASC LIMIT 100");
        statement.bind(":scope_key", job.scope);
        return outboxRows(statement);
    });
}

QFuture<std::optional<OutboxOperation>> OfflineDatabase::discardIssue(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        std::optional<OutboxOperation> row = readOperation(job, clientOperationId);
        if (!row)
            return row;
        discardUnresolved(job, clientOperationId);
        return row;
    });
}

QFuture<std::optional<QString>> OfflineDatabase::replaceIssueWithCorrectedPayload(
    const QString &clientOperationId, const QJsonObject &correctedPayload,
    const QString &newClientOperationId, const QString &resolutionNote)
{
    return submit([=, json = encodeDatabaseJson(correctedPayload)](const Job &job) {
        return job.db.transaction([&]() -> std::optional<QString> {
            DatabaseStatement select = job.db.prepare(
                "SELECT category, operation_type FROM sync_outbox WHERE scope_key = :scope_key "
                "AND client_operation_id = :id AND status IN ('failed', 'conflict') LIMIT 1");
            select.bind(":scope_key", job.scope).bind(":id", clientOperationId);
            if (!select.step())
                return std::nullopt;
            const QString category = select.text(0);
            const QString type = select.text(1);
            select.reset();
            insertOperation(job, newClientOperationId, category, type, json);
            job.db
                .prepare("UPDATE sync_outbox SET status = 'superseded', resolution_note = :note, "
                         "sending_started_at = NULL, next_retry_at = NULL, updated_at = :now "
                         "WHERE scope_key = :scope_key AND client_operation_id = :id")
                .bind(":note", resolutionNote)
                .bind(":now", job.nowText)
                .bind(":scope_key", job.scope)
                .bind(":id", clientOperationId)
                .run();
            return newClientOperationId;
        });
    });
}

// ---- settling with the temporary row -----------------------------------

namespace {

void deleteLocalRow(const Job &job, const std::optional<LocalRowRef> &localRow)
{
    if (!localRow || localRow->localKey.isEmpty())
        return;
    job.db.prepare(cacheSql(localRow->table).deleteByKey)
        .bind(":local_key", scopedKey(job.scope, localRow->localKey))
        .run();
}

} // namespace

QFuture<bool> OfflineDatabase::settleOperation(const QString &clientOperationId, const QString &status,
                                               std::optional<qint64> httpStatus,
                                               const std::optional<QString> &error,
                                               const std::optional<LocalRowRef> &localRow,
                                               const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        return job.db.transaction([&] {
            const bool changed =
                finishOperation(job, clientOperationId, expectedStatus, status, error, httpStatus);
            if (changed)
                deleteLocalRow(job, localRow);
            return changed;
        });
    });
}

DatabaseCall<OfflineDatabase::SettledAndBegun> OfflineDatabase::settleOperationAndBegin(
    const QString &clientOperationId, const QString &status, std::optional<qint64> httpStatus,
    const std::optional<QString> &error, const std::optional<LocalRowRef> &localRow, const QString &next)
{
    return submitCall([=](const Job &job) {
        return job.db.transaction([&] {
            SettledAndBegun result;
            result.settled = finishOperation(job, clientOperationId, kSending, status, error, httpStatus);
            if (result.settled)
                deleteLocalRow(job, localRow);
            result.nextBegun = beginAttemptRow(job, next);
            return result;
        });
    });
}

QFuture<std::optional<OutboxOperation>>
OfflineDatabase::discardIssueWithLocalRow(const QString &clientOperationId,
                                          const std::optional<LocalRowRef> &localRow)
{
    return submit([clientOperationId, localRow](const Job &job) {
        return job.db.transaction([&] {
            std::optional<OutboxOperation> row = readOperation(job, clientOperationId);
            if (!row)
                return row;
            const int changed = discardUnresolved(job, clientOperationId);
            if (changed == 1)
                deleteLocalRow(job, localRow);
            return row;
        });
    });
}

QFuture<int> OfflineDatabase::recoverInterruptedSending(const QDateTime &now)
{
    const QString at = korvi::time::formatUtcMillis(now);
    return submit([at](const Job &job) {
        return job.db
            .prepare("UPDATE sync_outbox SET status = 'pending', last_error = :last_error, "
                     "sending_started_at = NULL, next_retry_at = :now, updated_at = :now "
                     "WHERE scope_key = :scope_key AND status = 'sending'")
            .bind(":last_error", kStaleSendingError)
            .bind(":now", at)
            .bind(":scope_key", job.scope)
            .run();
    });
}

QFuture<int> OfflineDatabase::dropUnreferencedLocalRows()
{
    return submit([](const Job &job) {
        int dropped = 0;
        job.db.transaction([&] {
            // NOT EXISTS rather than NOT IN: operations without a local key
            // (profile edits, item edits) give NULL, and one NULL in a NOT IN
            // list would keep every row.
            for (const char *sql :
                 {"DELETE FROM cached_sales WHERE scope_key = :scope_key AND sync_state = 'pending' "
                  "AND substr(local_key, length(:scope_key) + 2) LIKE 'local:%' AND NOT EXISTS (SELECT 1 "
                  "FROM sync_outbox o INDEXED BY sync_outbox_local_key_idx WHERE o.scope_key = :scope_key "
                  "AND o.local_key = substr(cached_sales.local_key, length(:scope_key) + 2) "
                  "AND o.status IN ('pending', 'sending', 'failed', 'conflict'))",
                  "DELETE FROM cached_inventory WHERE scope_key = :scope_key AND sync_state = 'pending' "
                  "AND substr(local_key, length(:scope_key) + 2) LIKE 'local:%' AND NOT EXISTS (SELECT 1 "
                  "FROM sync_outbox o INDEXED BY sync_outbox_local_key_idx WHERE o.scope_key = :scope_key "
                  "AND o.local_key = substr(cached_inventory.local_key, length(:scope_key) + 2) "
                  "AND o.status IN ('pending', 'sending', 'failed', 'conflict'))"}) {
                dropped += job.db.prepare(sql).bind(":scope_key", job.scope).run();
            }
        });
        return dropped;
    });
}

} // namespace korvi::offline
