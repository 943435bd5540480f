#include "app/offline/offline_database_internal.h"

#include <exception>

namespace korvi::offline {

namespace {

// The operation and the local changes that show it, in the caller's
// transaction.
void storeLocalWrite(const Job &job, const OutboxEntry &entry, const QByteArray &payloadJson,
                     const QList<std::pair<CachedTable, CachedRow>> &rows, const QList<MetaWrite> &meta)
{
    insertOperation(job, entry.clientOperationId, entry.category, entry.operationType, payloadJson);
    for (const auto &[table, row] : rows) {
        if (table != CachedTable::Inventory || !updateInventoryInPlace(job, row))
            writeCachedRow(job, table, row);
    }
    for (const MetaWrite &write : meta)
        writeMeta(job, scopedKey(job.scope, write.name), encodeDatabaseJson(write.value));
}

// A repeat of a write the server was found to hold (its first send's
// answer was lost): the copy has its effect already (the item's stock or
// fields, the new item, the sale), so the repeat is queued without
// changing the copy again; an item write's caller gets the item as the
// copy holds it, marked as waiting like any queued write.
void leaveCopyAsTheServerHasIt(OfflineDatabase::LocalWrite &write, const QHash<qint64, QJsonObject> &items)
{
    write.records.clear();
    const std::optional<qint64> answered = json::recordInteger(write.answer.value(QLatin1String("id")));
    if (answered && write.entry.category == QLatin1String("inventory") && items.contains(*answered)) {
        QJsonObject item = items.value(*answered);
        item.remove(QStringLiteral("offline_sync_state"));
        item.insert(QStringLiteral("offline_pending"), true);
        write.answer = item;
    }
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
        job.db.transaction([&] { storeLocalWrite(job, entry, json, rows, meta); });
    });
}

DatabaseCall<QJsonObject> OfflineDatabase::queueLocalWrite(const QList<qint64> &inventoryIds,
                                                           LocalWriteMaker make)
{
    return submitCall([this, inventoryIds, make = std::move(make)](const Job &job) {
        // What the write is checked against is read inside the write's
        // transaction, so nothing changes between the check and the write,
        // and the job takes the log's locks once. A refused write (`make`
        // throws) is rolled back having written nothing.
        return job.db.transaction([&] {
            QHash<qint64, QJsonObject> items;
            for (const qint64 id : inventoryIds) {
                if (std::optional<QJsonObject> item = readInventoryByDisplayId(job, id))
                    items.insert(id, std::move(*item));
            }
            LocalWrite write = make(items);
            if (operationHeldByServer(job, write.entry.clientOperationId))
                leaveCopyAsTheServerHasIt(write, items);
            QList<std::pair<CachedTable, CachedRow>> rows;
            for (const CachedRecordWrite &record : std::as_const(write.records)) {
                CachedRow row = upsertRow(job.scope, record.record, record.localKey, record.syncState,
                                          [this, &job] { return nextLocalIdAt(job.now); });
                row.stockOnly = record.stockOnly;
                rows.append({record.table, std::move(row)});
            }
            storeLocalWrite(job, write.entry, encodeDatabaseJson(write.entry.payload), rows, write.meta);
            return std::move(write.answer);
        });
    });
}

} // namespace korvi::offline
