#pragma once

#include "app/offline/cached_list_source.h"
#include "app/offline/database_worker.h"
#include "app/offline/local_reports.h"
#include "app/offline/offline_database_types.h"
#include "app/offline/outbox_operation.h"
#include "app/offline/wal_checkpointer.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

struct sqlite3;

namespace korvi::platform {
class Clock;
class StandardFolders;
} // namespace korvi::platform

namespace korvi::offline {

class DatabaseConnection;

// The offline runtime's local store: one SQLite file per user holding, for
// every scope, small meta values, cached copies of the pharmacy's inventory
// and sales, and the outbox of operations waiting for the server.
//
// Every operation runs as one job on the database's own worker thread, in
// call order; the caller awaits the returned future (`co_await` it, or
// `result()` / `waitForFinished()` outside a coroutine), which rethrows the
// job's failure (OfflineDatabaseException). The operations a queued write or
// a push waits on each time (queueLocalWrite, statusFigures,
// settleOperationAndBegin) give a DatabaseCall instead, awaited the same
// way, with one posted event back. The scope key and the current time are
// taken when the operation is called, and every statement is limited to
// that scope. Call from one thread (the UI thread).
class OfflineDatabase final
{
public:
    static constexpr const char *fileName = "korvi_pharma_management_offline_v1.db";
    // The revision row's key, outside every scope.
    static constexpr const char *revisionKey = "__commercial_schema_revision__";
    static constexpr int currentRevision = 2;
    // The file's PRAGMA user_version.
    static constexpr int fileVersion = 1;

    // The file lives in folders.applicationSupport(); `localZone` is the zone
    // of local calendar days (expiry filters, dates without a zone).
    OfflineDatabase(const platform::StandardFolders &folders, const platform::Clock &clock,
                    QTimeZone localZone = QTimeZone::systemTimeZone());
    // Finishes the jobs already queued, then closes the file.
    ~OfflineDatabase();
    OfflineDatabase(const OfflineDatabase &) = delete;
    OfflineDatabase &operator=(const OfflineDatabase &) = delete;

    QString filePath() const { return m_path; }

    // Stores the trimmed key; an empty one means "unscoped".
    void setScope(const QString &scopeKey);
    QString scopeKey() const { return m_scopeKey; }

    // A new local id for a record made on this device: minus the current time
    // in microseconds, and always below every id given before, even within
    // one millisecond. Thread-safe.
    qint64 nextLocalId();

    // Opens the file on first use (creating the schema, migrating an older
    // revision). A failed open is tried again by the next operation.
    QFuture<void> database();
    // Copies the write-ahead log into the file and empties it, so that it
    // does not stay as large as the largest refresh made it, then hands the
    // memory freed since back to the system. Meant for quiet moments. It
    // runs beside the worker (see WalCheckpointer), so nothing queued here
    // waits for it; a reader or a writer elsewhere leaves the log to be
    // emptied next time, which is harmless. Nobody needs to await it.
    QFuture<void> checkpoint();
    // Called on the checkpoint thread as each checkpoint begins; for tests.
    void setCheckpointBeginning(std::function<void()> beginning);
    // Runs on every connection opened from now on, right after it opened,
    // and closes the one open now. Lets a test put the connection in the
    // state a full disk (a small max_page_count) or a file that cannot be
    // written (query_only) gives, and take it out again as a fix would.
    QFuture<void> setConnectionSetUp(std::function<void(sqlite3 *)> setUp);

    // --- meta values of the scope ---------------------------------------
    // The decoded value, or null when there is none. Throws when a non-null
    // value is not of `expected` (Undefined accepts every type).
    QFuture<QJsonValue> getMeta(const QString &name, QJsonValue::Type expected = QJsonValue::Undefined);
    QFuture<void> setMeta(const QString &name, const QJsonValue &value);
    // What the offline status shows, read in one job: the outbox's counts by
    // status, the three sync times as stored (null when absent) and the
    // next retry time. One job is one wake-up of each thread, where the
    // separate reads took five. `beginning`, when given, is called on the
    // worker as the job begins.
    using StatusFigures = OfflineStatusFigures;
    DatabaseCall<StatusFigures> statusFigures(std::function<void()> beginning = {});

    // --- cached copies ---------------------------------------------------
    // Records carry "id" = the display id and "offline_sync_state".
    QFuture<QList<QJsonObject>> sales();
    QFuture<QList<QJsonObject>> inventory(const InventoryFilter &filter = {});
    // The scope's items summed for the local dashboard and reports, row by
    // row in the order of inventory(): SQLite reads the figures' members
    // from each payload, and only the rows a list takes are decoded, so a
    // copy of any size is summed without being held.
    QFuture<LocalInventoryTally> inventoryTally(const QDateTime &now, const QTimeZone &zone);
    QFuture<std::optional<QJsonObject>> inventoryByDisplayId(qint64 displayId);
    QFuture<std::optional<QJsonObject>> saleByLocalKey(const QString &localKey);
    QFuture<void> upsertSale(const QJsonObject &record, const std::optional<QString> &localKey = std::nullopt,
                             const QString &syncState = QStringLiteral("synced"));
    QFuture<void> upsertInventory(const QJsonObject &record,
                                  const std::optional<QString> &localKey = std::nullopt,
                                  const QString &syncState = QStringLiteral("synced"));
    // Drop the scope's synced rows and insert the list; pending rows stay
    // unless the list holds the same server id.
    QFuture<void> replaceSales(const QJsonArray &records);
    QFuture<void> replaceInventory(const QJsonArray &records);
    // Stores the server's records as synced rows in one transaction, as the
    // replace operations do, but deletes nothing: for an answer that may be
    // only part of the list.
    QFuture<void> mergeInventory(const QJsonArray &records);
    // Meta values and both lists in one transaction; an absent list leaves
    // its table alone (a bootstrap answer without it).
    QFuture<void> replaceCachedCopy(const QList<MetaWrite> &meta, const std::optional<QJsonArray> &inventory,
                                    const std::optional<QJsonArray> &sales);
    // The same with lists that `lists` reads piece by piece inside the
    // transaction, on the worker: a list is stored as it is read, never
    // held whole. A failure of the reading undoes the whole refresh.
    QFuture<void> replaceCachedCopy(const QList<MetaWrite> &meta, CachedListSource lists);
    // A first copy of the scope written while the server's answer still
    // arrives. readArrivingCopy starts reading `lists` on a thread of its
    // own (the items' rows built there); each writeArrived writes the pieces
    // read so far in one transaction and gives true once the reading has
    // ended and all of it is written (the reading's failure is thrown
    // there). Only the inventory list is written, and only for a scope that
    // holds no server item yet (holdsNoServerItems): it is never compared
    // with a copy, and the same answer's refresh (replaceCachedCopy) then
    // finds it written and leaves it alone. Until that refresh the copy is
    // not whole; dropArrivedItems takes it away when the answer was not
    // usable. The scope is the one current when reading starts.
    class ArrivingCopy;
    std::shared_ptr<ArrivingCopy> readArrivingCopy(CachedListSource lists);
    // Ready once pieces wait to be written or the reading has ended.
    static QFuture<void> whenArrived(ArrivingCopy &copy);
    QFuture<bool> writeArrived(std::shared_ptr<ArrivingCopy> copy);
    // Stops the reading at its next piece; ready once its thread is done
    // (no later than the answer's end).
    static QFuture<void> stopReading(ArrivingCopy &copy);
    // The sales list the copy's reading met, for the answer's refresh
    // once every piece is written; none when it was too long to hold (the
    // refresh then reads the answer again).
    static std::optional<CachedListSource> arrivedSales(std::shared_ptr<ArrivingCopy> copy);
    QFuture<bool> holdsNoServerItems();
    // Removes the item rows of the server from the scope the copy was read
    // for (a first copy's rows, whatever scope is current now).
    QFuture<int> dropArrivedItems(std::shared_ptr<ArrivingCopy> copy);
    QFuture<void> removeLocalSale(const QString &localKey);
    QFuture<void> removeLocalInventory(const QString &localKey);

    // --- outbox ------------------------------------------------------------
    // Throws when the id exists already.
    QFuture<void> enqueue(const QString &category, const QString &clientOperationId,
                          const QString &operationType, const QJsonObject &payload);
    // The operation and the local changes that show it, in one transaction:
    // either all of them are on disk or none is.
    QFuture<void> enqueueWithLocalChanges(const OutboxEntry &entry, const QList<CachedRecordWrite> &records,
                                          const QList<MetaWrite> &meta = {});
    // A queued write made whole in one job: `make` runs on the worker with
    // the scope's inventory records of `inventoryIds` that the copy holds
    // (keyed by display id, as inventoryByDisplayId reads them) and gives
    // the operation, the local changes and the caller's answer; they are
    // then stored as enqueueWithLocalChanges stores them. A failure of
    // `make` is thrown to the caller with nothing written. The caller gets
    // the answer once the transaction is on disk.
    struct LocalWrite
    {
        OutboxEntry entry;
        QList<CachedRecordWrite> records;
        QList<MetaWrite> meta;
        QJsonObject answer;
    };
    using LocalWriteMaker = std::function<LocalWrite(const QHash<qint64, QJsonObject> &items)>;
    DatabaseCall<QJsonObject> queueLocalWrite(const QList<qint64> &inventoryIds, LocalWriteMaker make);
    QFuture<std::optional<OutboxOperation>> operation(const QString &clientOperationId);
    // Pending operations due now (all pending ones when forced), oldest first, at most 500.
    QFuture<QList<OutboxOperation>> pendingAll(bool force = false);
    // pending -> sending; throws "تعذر حجز عملية المزامنة للإرسال." unless the
    // operation was pending in this scope.
    QFuture<void> beginAttempt(const QString &clientOperationId);
    // The settling marks change the row only while it is in `expectedStatus`
    // and tell whether it changed, so that a late or stray result cannot
    // settle an operation that is not being sent.
    QFuture<bool> markApplied(const QString &clientOperationId, std::optional<qint64> httpStatus,
                              const QString &expectedStatus = QStringLiteral("sending"));
    QFuture<bool> markConflict(const QString &clientOperationId, std::optional<qint64> httpStatus,
                               const QString &error,
                               const QString &expectedStatus = QStringLiteral("sending"));
    // `errorFields`: the fields the server named in its refusal.
    QFuture<bool> markFailed(const QString &clientOperationId, std::optional<qint64> httpStatus,
                             const QString &error, const QString &expectedStatus = QStringLiteral("sending"),
                             const QStringList &errorFields = {});
    // Back to pending, due after the delay for its attempt count.
    QFuture<bool> scheduleRetry(const QString &clientOperationId, const QString &error,
                                std::optional<qint64> httpStatus = std::nullopt,
                                const QString &expectedStatus = QStringLiteral("sending"));
    // Returns sends begun 120 s or more before `now` (or never stamped) to
    // pending, due at `now`. Gives the number of operations recovered.
    QFuture<int> recoverStaleSending(const std::optional<QDateTime> &now = std::nullopt);
    // Moves the unsettled operations (pending, sending, failed, conflict) of
    // the other scopes whose key begins with `scopePrefix`, and the cached
    // rows that still wait for them, into the current scope; gives the
    // number of operations moved. A permission change makes a new scope for
    // the same user and pharmacy, and queued sales must not stay behind
    // where nothing pushes or shows them.
    QFuture<int> adoptUnsettledOperations(const QString &scopePrefix);
    QFuture<std::optional<QDateTime>> nextRetryAt();
    // When the scope's outbox next needs a run, beyond the retry times.
    struct OutboxWake
    {
        // The earliest retry time of a pending operation.
        std::optional<QDateTime> retryAt;
        // A pending operation is due with no retry time booked (queued, or
        // returned to pending, after the last run read the queue).
        bool dueWithoutRetryTime = false;
        // When the oldest send still marked as running counts as stale and
        // a run may take it back.
        std::optional<QDateTime> staleSendingAt;
    };
    QFuture<OutboxWake> outboxWake();
    QFuture<QMap<QString, qint64>> outboxCounts();
    // Sales that other accounts of the current scope's pharmacy recorded on
    // this device and that have not reached the server (pending, sending,
    // failed or conflicting). They stay in their own scope: only their owner
    // can send them, and the pharmacy's manager is only told they are here.
    struct OtherAccountsSales
    {
        qint64 count = 0;
        // The accounts they belong to.
        qint64 accounts = 0;
        // The sum of their local records' totals (a sale whose record is
        // gone counts 0).
        qint64 totalIqd = 0;
    };
    // All zero outside a pharmacy scope.
    QFuture<OtherAccountsSales> unsentSalesOfOtherAccounts();
    // Online writes whose answer may never come (see
    // offline_database_sends.cpp). noteSending before the write is sent;
    // forgetSending once its outcome is known (answered, refused, or not
    // sent at all).
    QFuture<void> noteSending(const QString &clientOperationId);
    QFuture<void> forgetSending(const QString &clientOperationId);
    // The scope's notes the server has not been found to hold: id to note.
    QFuture<QJsonObject> unconfirmedSends();
    // The meta write, for a refresh's transaction, that records that the
    // server holds the noted write: from then on the operation of that id
    // no longer goes on top of the server's copy.
    static MetaWrite heldByServer(const QString &clientOperationId, const QJsonObject &note);
    // Deletes applied, discarded and superseded operations last changed more
    // than 7 days ago; gives the number deleted.
    QFuture<int> purgeApplied();
    // Failed and conflicting operations, newest change first, at most 100.
    QFuture<QList<OutboxOperation>> issues();
    // The operation as read before, or none; only a failed or conflicting one
    // becomes discarded.
    QFuture<std::optional<OutboxOperation>> discardIssue(const QString &clientOperationId);
    // Supersedes a failed or conflicting operation by a new pending copy with
    // the corrected payload; none when the issue is no longer open.
    QFuture<std::optional<QString>> replaceIssueWithCorrectedPayload(const QString &clientOperationId,
                                                                     const QJsonObject &correctedPayload,
                                                                     const QString &newClientOperationId,
                                                                     const QString &resolutionNote);

    // --- settling, in one transaction with the temporary row ---------------
    // Sets the operation to `status` ("applied", "conflict" or "failed") as
    // the mark operations do, and, only when that changed the row, deletes
    // its temporary cached row: both happen or neither does.
    QFuture<bool> settleOperation(const QString &clientOperationId, const QString &status,
                                  std::optional<qint64> httpStatus, const std::optional<QString> &error,
                                  const std::optional<LocalRowRef> &localRow,
                                  const QStringList &errorFields = {},
                                  const QString &expectedStatus = QStringLiteral("sending"));
    // settleOperation and, in the same transaction, beginAttempt of `next`
    // (when it is still pending): a push loop then costs one durable commit
    // per operation. The settling holds whether or not `next` could begin.
    struct SettledAndBegun
    {
        bool settled = false;
        bool nextBegun = false;
    };
    DatabaseCall<SettledAndBegun>
    settleOperationAndBegin(const QString &clientOperationId, const QString &status,
                            std::optional<qint64> httpStatus, const std::optional<QString> &error,
                            const std::optional<LocalRowRef> &localRow, const QString &next,
                            const QStringList &errorFields = {});
    // Undoes beginAttempt of an operation that was then not sent after all
    // (the run ended first): pending again, its attempt not counted.
    QFuture<bool> releaseAttempt(const QString &clientOperationId);
    // discardIssue, deleting the temporary row in the same transaction when
    // the operation was failed or conflicting (a row of any other state,
    // such as a superseded one whose corrected copy still needs it, stays).
    QFuture<std::optional<OutboxOperation>>
    discardIssueWithLocalRow(const QString &clientOperationId, const std::optional<LocalRowRef> &localRow);
    // Every "sending" operation of the scope back to pending, due at `now`,
    // whatever its start time: at the first synchronisation of a process
    // nothing can still be in flight. Gives the number recovered.
    QFuture<int> recoverInterruptedSending(const QDateTime &now);
    // Deletes the scope's pending "local:" rows that no pending, sending,
    // failed or conflicting operation names as its "_local_key".
    QFuture<int> dropUnreferencedLocalRows();

private:
    // A job on the worker; its label in the worker's timing is the calling
    // function's name.
    template<typename Fn>
    auto submit(Fn body, const char *label = std::source_location::current().function_name());
    template<typename Fn>
    auto submitCall(Fn body, const char *label = std::source_location::current().function_name());
    // `body` bound to the scope and the time of the call, run on the worker
    // with the connection at that time.
    template<typename Fn> auto asJob(Fn body);
    // nextLocalId with the time given.
    qint64 nextLocalIdAt(const QDateTime &now);
    DatabaseConnection &connection(const QDateTime &now);
    // The connection for a job: after a failure of the disk or the file,
    // a new one for every job until a write succeeds, since the problem may
    // have been fixed meanwhile (a file opened read-only stays so).
    DatabaseConnection &jobConnection(const QDateTime &now);
    // After a failure of the disk or the file (worker thread only).
    void closeAfterStorageFailure();
    // Notes, once a job has ended well, whether it wrote: a write that
    // succeeded ends the state a storage failure began.
    class StorageWatch
    {
    public:
        StorageWatch(OfflineDatabase &database, DatabaseConnection &connection);
        ~StorageWatch();
        StorageWatch(const StorageWatch &) = delete;
        StorageWatch &operator=(const StorageWatch &) = delete;

    private:
        OfflineDatabase &m_database;
        DatabaseConnection &m_connection;
        qint64 m_changes;
        int m_uncaught;
    };
    // SQLite's commit hook of the connection: once the write-ahead log has
    // grown to `kSmallWritesCheckpointFrames`, copies it into the file on the
    // worker when only small writes made it; once a large one did, from
    // `kCheckpointFrames` on, on the checkpoint thread.
    static int walCommitted(void *database, sqlite3 *db, const char *name, int frames);

    QString m_path;
    const platform::Clock &m_clock;
    QTimeZone m_localZone;
    QString m_scopeKey = QStringLiteral("unscoped");
    std::atomic<qint64> m_lastLocalId{0};
    // Used only on the worker thread; declared before the worker so that the
    // worker has stopped before the connection closes.
    std::unique_ptr<DatabaseConnection> m_connection;
    // Declared after the connection and before the worker: it stops after
    // the worker's last job (which may ask for a checkpoint) and before the
    // connection closes, which copies what it left.
    WalCheckpointer m_checkpointer;
    // Worker thread only; see setConnectionSetUp.
    std::function<void(sqlite3 *)> m_connectionSetUp;
    // Worker thread only, kept by walCommitted: the log's length after the
    // last commit, whether a large write went into it since it last began,
    // and its length when the checkpoint thread was last asked to copy it.
    int m_logFrames = 0;
    bool m_largeWriteLogged = false;
    int m_framesAtLastCheckpoint = 0;
    // A job met a failure of the disk or the file and no write has
    // succeeded since (worker thread only).
    bool m_storageFailed = false;
    DatabaseWorker m_worker;
};

} // namespace korvi::offline
