#include "offline_database.h"

#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_database_internal.h"
#include "app/offline/offline_logging.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <exception>

namespace korvi::offline {

namespace database_detail {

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

void handBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace database_detail

OfflineDatabase::OfflineDatabase(const platform::StandardFolders &folders, const platform::Clock &clock,
                                 QTimeZone localZone)
    : m_path(QDir(folders.applicationSupport()).filePath(QString::fromLatin1(fileName)))
    , m_clock(clock)
    , m_localZone(std::move(localZone))
    , m_checkpointer(m_path)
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

int OfflineDatabase::walCommitted(void *database, sqlite3 *db, const char *name, int frames)
{
    // Takes the place of SQLite's automatic checkpoint, which copies the log
    // into the file inside the commit that crossed its size, before the job
    // of that commit can answer.
    auto *self = static_cast<OfflineDatabase *>(database);
    const bool restarted = frames < self->m_logFrames;
    if (restarted) {
        self->m_largeWriteLogged = false;
        self->m_framesAtLastCheckpoint = 0;
    }
    if (frames - (restarted ? 0 : self->m_logFrames) >= kLargeWriteFrames)
        self->m_largeWriteLogged = true;
    self->m_logFrames = frames;
    if (frames < (self->m_largeWriteLogged ? kCheckpointFrames : kSmallWritesCheckpointFrames))
        return SQLITE_OK;
    if (!self->m_largeWriteLogged) {
        // Small writes only (sales, edits, settled pushes): their copy is
        // short, and made here, as SQLite's own, it lets the next write
        // start the log again from its beginning. Made beside the writes,
        // through a burst of sales none would (each begins before the copy
        // ends): every commit would lengthen the file, its sync writing the
        // file's size too, and each would ask for a checkpoint whose syncs
        // run beside its own.
        sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    // A large write since the log began (a copy of the inventory): copying
    // it takes seconds, and the same checkpoint runs on the checkpoint
    // thread instead while the worker goes on with the jobs behind this
    // one. Asked again only once the log grew by half the size, since until
    // one catches up with the writes the log's length alone would ask at
    // every commit.
    if (frames - self->m_framesAtLastCheckpoint >= kCheckpointFrames / 2) {
        self->m_framesAtLastCheckpoint = frames;
        self->m_checkpointer.copyLog();
    }
    return SQLITE_OK;
}

QFuture<void> OfflineDatabase::database()
{
    return submit([](const Job &) {});
}

QFuture<void> OfflineDatabase::checkpoint()
{
    return m_checkpointer.emptyLog();
}

void OfflineDatabase::setCheckpointBeginning(std::function<void()> beginning)
{
    m_checkpointer.setBeginning(std::move(beginning));
}

QFuture<void> OfflineDatabase::setConnectionSetUp(std::function<void(sqlite3 *)> setUp)
{
    return m_worker.run(
        [this, setUp = std::move(setUp)]() mutable {
            m_connectionSetUp = std::move(setUp);
            m_connection.reset();
        },
        "connection set-up");
}

void OfflineDatabase::closeAfterStorageFailure()
{
    // A connection kept open would keep failing after the problem was fixed
    // (a file opened read-only stays so), and closing it lets SQLite remove
    // the write-ahead log that a failed large write left behind.
    if (!m_storageFailed)
        qCWarning(lcOffline) << "local storage failed; the database is opened afresh until a write succeeds";
    m_storageFailed = true;
    m_connection.reset();
}

DatabaseConnection &OfflineDatabase::jobConnection(const QDateTime &now)
{
    if (m_storageFailed)
        m_connection.reset();
    return connection(now);
}

OfflineDatabase::StorageWatch::StorageWatch(OfflineDatabase &database, DatabaseConnection &connection)
    : m_database(database)
    , m_connection(connection)
    , m_changes(sqlite3_total_changes64(connection.handle()))
    , m_uncaught(std::uncaught_exceptions())
{}

OfflineDatabase::StorageWatch::~StorageWatch()
{
    if (m_database.m_storageFailed && std::uncaught_exceptions() == m_uncaught &&
        sqlite3_total_changes64(m_connection.handle()) != m_changes) {
        qCInfo(lcOffline) << "local storage works again";
        m_database.m_storageFailed = false;
    }
}

namespace database_detail {

QJsonValue readMeta(const Job &job, const QString &name, QJsonValue::Type expected)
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

} // namespace database_detail

QFuture<QJsonValue> OfflineDatabase::getMeta(const QString &name, QJsonValue::Type expected)
{
    return submit([name, expected](const Job &job) { return readMeta(job, name, expected); });
}
namespace database_detail {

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

} // namespace database_detail

DatabaseCall<OfflineDatabase::StatusFigures> OfflineDatabase::statusFigures(std::function<void()> beginning)
{
    return submitCall([zone = m_localZone, beginning = std::move(beginning)](const Job &job) {
        if (beginning)
            beginning();
        return job.db.reading([&] { return readStatusFigures(job, zone); });
    });
}

QFuture<void> OfflineDatabase::setMeta(const QString &name, const QJsonValue &value)
{
    return submit([name, json = encodeDatabaseJson(value)](const Job &job) {
        writeMeta(job, scopedKey(job.scope, name), json);
    });
}

} // namespace korvi::offline
