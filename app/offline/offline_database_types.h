#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <optional>

namespace korvi::offline {

// The two tables that hold cached copies of server records.
enum class CachedTable {
    Sales,
    Inventory,
};

// Filters of OfflineDatabase::inventory; all of them must hold.
struct InventoryFilter
{
    // Matched, lower-cased, against the name, scientific name, barcode and shelf.
    QString query;
    // The record's barcode must equal it exactly.
    QString barcode;
    // Minimum stock of 1 or more and stock not above it.
    bool lowStock = false;
    // Expiry date not after now plus this many days; records without one drop out.
    std::optional<int> expiringDays;
    // At most this many records, the first in display order; none: every match.
    std::optional<int> limit;
};

// One cached record written together with an outbox operation.
struct CachedRecordWrite
{
    CachedTable table = CachedTable::Sales;
    QJsonObject record;
    // Unscoped local key ("local:-1700…"); derived from the record when absent.
    std::optional<QString> localKey;
    QString syncState = QStringLiteral("pending");
    // An item a local write read in its own transaction, of which only the
    // stock and the pending mark changed: its row's lookup columns and unit
    // barcodes stand as stored, so the row is rewritten without reading
    // them again. Heeded only by OfflineDatabase::queueLocalWrite.
    bool stockOnly = false;
};

// One scoped meta value; a null value is stored as JSON null.
struct MetaWrite
{
    QString name;
    QJsonValue value;
};

// The temporary cached row that stands for an operation until the server's
// copy arrives: its table and unscoped local key ("local:-1700…").
struct LocalRowRef
{
    CachedTable table = CachedTable::Sales;
    QString localKey;
};

// A new outbox operation as it is queued.
struct OutboxEntry
{
    QString category;
    QString clientOperationId;
    QString operationType;
    QJsonObject payload;
};

// What the offline status shows of the store: the outbox's counts by
// status, the three sync times as stored (null when absent) and the next
// retry time.
struct OfflineStatusFigures
{
    QMap<QString, qint64> counts;
    QJsonValue lastSuccessfulSyncAt;
    QJsonValue lastSyncAt;
    QJsonValue lastSyncAttemptAt;
    std::optional<QDateTime> nextRetryAt;
};

} // namespace korvi::offline
