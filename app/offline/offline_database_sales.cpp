/*
 * Reads and writes the cached sales as jobs passed to submit, each returning its result through a
 * QFuture and keeping to one scope by filtering on it or building it into the row's key.
 */
#include "app/offline/offline_database_internal.h"

namespace korvi::offline {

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
QFuture<std::optional<QJsonObject>> OfflineDatabase::saleByLocalKey(const QString &localKey)
{
    // The key is captured by value because the caller's reference may be gone when the job runs.
    return submit([localKey](const Job &job) -> std::optional<QJsonObject> {
        DatabaseStatement statement = job.db.prepare(kSalesSql.selectByKey);
        statement.bind(":local_key", scopedKey(job.scope, localKey));
        // A key without a row in this scope yields an empty optional, not an error.
        if (!statement.step())
            return std::nullopt;
        return cachedRecord(statement, 0);
    });
}
QFuture<void> OfflineDatabase::upsertSale(const QJsonObject &record, const std::optional<QString> &localKey,
                                          const QString &syncState)
{
    // The row is built before submit, so the scope and any new local id are those of the call, and
    // the job works on its own finished copy.
    CachedRow row = upsertRow(m_scopeKey, record, localKey, syncState, [this] { return nextLocalId(); });
    return submit([row = std::move(row)](const Job &job) { writeCachedRow(job, CachedTable::Sales, row); });
}
QFuture<void> OfflineDatabase::removeLocalSale(const QString &localKey)
{
    return submit([localKey](const Job &job) {
        // Deleting a key that has no row changes nothing.
        job.db.prepare(kSalesSql.deleteByKey).bind(":local_key", scopedKey(job.scope, localKey)).run();
    });
}

} // namespace korvi::offline
