#pragma once

// What the parts of OfflineDatabase share: the job every operation runs as,
// the fixed statements of the cached tables, and the row helpers that more
// than one table family uses. Included only by the offline_database*.cpp
// files.

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/database_connection.h"
#include "app/offline/database_json.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_database_exception.h"
#include "platform/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace korvi::offline {

namespace database_detail {

// What every job gets: the connection, and the scope and time taken when the
// operation was called.
struct Job
{
    DatabaseConnection &db;
    QString scope;
    QDateTime now;
    QString nowText;
};

inline const QString kSending = QStringLiteral("sending");
inline const QString kSynced = QStringLiteral("synced");
inline const QString kUnscoped = QStringLiteral("unscoped");
inline const QString kStaleSendingError =
    QStringLiteral("توقفت المزامنة قبل استلام النتيجة. ستتم إعادة المحاولة بأمان.");
inline const QString kBeginAttemptError = QStringLiteral("تعذر حجز عملية المزامنة للإرسال.");
inline const QString kDiscardNote = QStringLiteral("تم اعتماد نسخة الخادم.");

inline constexpr int kPendingBatch = 500;
// The write-ahead log's size (in pages) that starts a checkpoint once a
// large write went into it: SQLite's own automatic threshold.
inline constexpr int kCheckpointFrames = 1000;
// The log's size (in pages) that starts a checkpoint while only small
// writes made it. Each such checkpoint costs the write that asks for it a
// sync of the file with every page the log changed: an index leaf of the
// queue or a page of the sales is changed again and again between two of
// them, so a longer log copies far fewer pages per sale (a burst of
// queued sales spent half as long in checkpoints at 4,000 as at 1,000).
// About 16 MB of log at most.
inline constexpr int kSmallWritesCheckpointFrames = 4000;
// A commit that adds this many pages to the log is a large write, whose
// copy into the file is left to the checkpoint thread.
inline constexpr int kLargeWriteFrames = kCheckpointFrames / 2;
// The log's file is kept this many frames long (zeros past the last frame)
// from its start on and after each time it is emptied: the small writes'
// log and a sale more.
inline constexpr int kLogFramesWrittenAhead = kSmallWritesCheckpointFrames + 64;
inline constexpr int kStaleSendingSeconds = 120;
inline constexpr int kPurgeAfterDays = 7;

// ---- statements --------------------------------------------------------
// Fixed SQL is kept in literals: the connection caches prepared statements
// by the literal's address.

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

inline const CacheSql kSalesSql = KORVI_CACHE_SQL("cached_sales");
inline const CacheSql kInventorySql = KORVI_CACHE_SQL("cached_inventory");

inline const CacheSql &cacheSql(CachedTable table)
{
    return table == CachedTable::Sales ? kSalesSql : kInventorySql;
}

inline QString scopedKey(const QString &scope, const QString &name)
{
    return scope + QLatin1Char('|') + name;
}

// ---- cached rows -------------------------------------------------------

// An inventory row's lookup columns: its barcode's text, its searched
// text, its units' barcodes.
struct InventoryLookup
{
    QString barcode;
    QString text;
    QStringList unitBarcodes;
};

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
    // An inventory row's lookup columns, when worked out before the write.
    std::optional<std::optional<InventoryLookup>> lookup;
    // See CachedRecordWrite::stockOnly.
    bool stockOnly = false;
};

// The outbox operations still to be sent (or being sent), in commit order.
// One the server refused ("failed", "conflict") changed nothing there and
// waits for the user: it no longer shapes the local copy.
#define KORVI_TO_SEND_WHERE "scope_key = :scope_key AND status IN ('pending', 'sending')"
#define KORVI_COMMIT_ORDER "commit_seq ASC, created_at ASC, client_operation_id ASC"
// The row of sync_outbox_counts that holds the last commit sequence given
// (under the empty scope, which no scope key is).
#define KORVI_SEQUENCE_ROW "scope_key = '' AND status = 'last_commit_seq'"

// ---- helpers defined with their table family ---------------------------

// Core (offline_database.cpp): meta values, the status figures, cached records.
QJsonObject cachedRecord(const DatabaseStatement &statement, int displayColumn);
void writeMeta(const Job &job, const QString &key, const QByteArray &json);
QJsonValue readMeta(const Job &job, const QString &name, QJsonValue::Type expected = QJsonValue::Undefined);
QMap<QString, qint64> readOutboxCounts(const Job &job);
std::optional<QDateTime> readNextRetryAt(const Job &job, const QTimeZone &zone);
OfflineDatabase::StatusFigures readStatusFigures(const Job &job, const QTimeZone &zone);
// Hands the memory freed so far back to the system. The C library keeps
// freed blocks for reuse, in a pool of their own for each thread that
// freed them: after a job that read or wrote the whole copy, the process
// would otherwise stay as large as that job made it, and grow again with
// each such job that lands on another thread. Call it off the window's
// thread: at 200,000 items it takes milliseconds.
void handBackFreedMemory();

// Inventory (offline_database_inventory.cpp): the lookup columns, the unit
// barcodes, the text index and the writes of item rows.
std::optional<InventoryLookup> storedInventoryLookup(const QByteArray &payloadJson);
std::optional<InventoryLookup> inventoryLookup(const QJsonObject &record, const QByteArray &payloadJson);
std::optional<QString> lookupBarcode(const std::optional<InventoryLookup> &lookup);
std::optional<QString> lookupText(const std::optional<InventoryLookup> &lookup);
QStringList sideTableBarcodes(const InventoryLookup &lookup);
void writeUnitBarcodes(DatabaseConnection &db, qint64 item, const std::optional<InventoryLookup> &lookup,
                       bool fresh = false);
std::optional<qint64> freeTextKey(DatabaseConnection &db, qint64 displayId, const QString &localKey);
void writeTextIndex(DatabaseConnection &db, std::optional<qint64> key, const std::optional<QString> &text);
// Gives the connection the SQL function korvi_folded_search_text: the text
// a typed search compares, folded as the text index holds it.
void addSearchTextFolding(DatabaseConnection &db);
// The text index entries of every keyed item row of the job's scope, in one
// statement: a first copy of a scope leaves them to the end of its list
// (see SyncedCopyWriter).
void indexScopeTexts(const Job &job);

// An item's text index entry: its row's text key and searched text.
struct TextIndexEntry
{
    qint64 key = 0;
    QString text;
};
// Writes the entries in the order of their keys, each under a key no entry
// holds: the index then adds each after all the others, into whole pages.
void writeTextIndexEntries(DatabaseConnection &db, QList<TextIndexEntry> entries);

// Writes a row whole. With `deferText` (a first copy), an inventory row's
// text index entry is left for the caller (indexScopeTexts, or
// writeTextIndexEntries with the entry returned); `freshRow`: no row of the
// item is there yet (a first copy's first copy of it), so none of its
// entries is there to be deleted first.
std::optional<TextIndexEntry> writeCachedRow(const Job &job, CachedTable table, const CachedRow &row,
                                             bool deferText = false, bool freshRow = false);
bool updateInventoryInPlace(const Job &job, const CachedRow &row);
std::optional<QJsonObject> readInventoryByDisplayId(const Job &job, qint64 displayId);

// Writes sent whose outcome is unknown (offline_database_sends.cpp): the
// ids of the scope's operations the server was found to hold already.
QSet<QString> operationsHeldByServer(const Job &job);
// Whether the server was found to hold the scope's operation: one note
// read, where a write checks its own id.
bool operationHeldByServer(const Job &job, const QString &clientOperationId);

// Outbox (offline_database_outbox.cpp).
void insertOperation(const Job &job, const QString &id, const QString &category, const QString &type,
                     const QByteArray &payloadJson);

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

} // namespace database_detail

// The parts of OfflineDatabase name the shared helpers unqualified.
using namespace database_detail;

template<typename Fn> auto OfflineDatabase::asJob(Fn body)
{
    const QDateTime now = m_clock.now().toUTC();
    return [this, body = std::move(body), scope = m_scopeKey, now]() mutable {
        try {
            DatabaseConnection &db = jobConnection(now);
            const StorageWatch watch(*this, db);
            const Job job{db, scope, now, korvi::time::formatUtcMillis(now)};
            return body(job);
        } catch (const OfflineStorageException &) {
            closeAfterStorageFailure();
            throw;
        }
    };
}

template<typename Fn> auto OfflineDatabase::submit(Fn body, const char *label)
{
    return m_worker.run(asJob(std::move(body)), label);
}

template<typename Fn> auto OfflineDatabase::submitCall(Fn body, const char *label)
{
    return m_worker.call(asJob(std::move(body)), label);
}

} // namespace korvi::offline
