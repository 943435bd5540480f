/*
 * Keeps the queue of operations waiting to go to the server and moves them through their statuses.
 * An operation enters as 'pending', becomes 'sending' when an attempt begins, and then either
 * settles ('applied', 'failed', 'conflict') or returns to 'pending' for another try; a failure or
 * conflict can later be discarded or replaced by a corrected copy. Most steps are a single UPDATE
 * that names the status it expects, so the number of rows changed tells whether the step took
 * place. The work is submitted as jobs, which carry the scope and the time that the statements
 * use. Where an operation and its temporary cached row must agree, both change in one transaction.
 */
#include "app/offline/offline_database_internal.h"

#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_scope_key.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace korvi::offline {

namespace {

// The order matters: outboxRow reads these columns by position, 0 for client_operation_id up to 14
// for last_error_fields. A column added in the middle shifts every index after it. It is a macro
// so that it can be joined to the neighbouring SQL literals at compile time.
#define KORVI_OUTBOX_COLUMNS                                                                                 \
    "client_operation_id, scope_key, category, operation_type, payload_json, status, attempt_count, "        \
    "last_error, next_retry_at, last_http_status, sending_started_at, resolution_note, created_at, "         \
    "updated_at, last_error_fields"

// ---- outbox rows -------------------------------------------------------

OutboxOperation outboxRow(const DatabaseStatement &s)
{
    OutboxOperation row;
    row.clientOperationId = s.text(0);
    row.scopeKey = s.text(1);
    row.category = s.text(2);
    row.operationType = s.text(3);
    // The stored bytes are kept beside the decoded value, so a caller can use the payload exactly
    // as it was queued.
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
    // NULL leaves the list empty. Otherwise the text is the JSON array that finishOperation wrote,
    // and entries that are not strings are skipped.
    if (const std::optional<QString> fields = s.optionalText(14)) {
        for (const QJsonValue &field : decodeDatabaseJson(fields->toUtf8()).toArray()) {
            if (field.isString())
                row.lastErrorFields.append(field.toString());
        }
    }
    return row;
}

QList<OutboxOperation> outboxRows(DatabaseStatement &statement)
{
    QList<OutboxOperation> rows;
    while (statement.step())
        rows.append(outboxRow(statement));
    return rows;
}

// An operation queued under another scope is not found here, even when its id matches; the caller
// gets nullopt just as for an unknown id.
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
    // The last error stays on the row next to the note. Setting updated_at also starts the waiting
    // time after which purgeApplied may delete the row.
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

} // namespace

namespace database_detail {

// Adds the operation as 'pending' with no retry time, which pendingAll treats as due at once. The
// sequence number is one above the last: a kept count of 41 gives 42; without that row, a largest
// commit_seq of 17 gives 18; with neither, the first operation gets 1. Callers that also change
// cached rows run it inside their own transaction, so a failed insert undoes those changes too.
void insertOperation(const Job &job, const QString &id, const QString &category, const QString &type,
                     const QByteArray &payloadJson)
{
    // A plain insert: an existing id fails the statement (and its transaction).
    // The commit sequence orders the queue: the clock may give two writes
    // the same millisecond, or even step back. The last number given is
    // kept beside the counts (the insert's trigger raises it); the rows'
    // own largest stands in should that row be missing.
    job.db
        .prepare("INSERT INTO sync_outbox (client_operation_id, scope_key, category, operation_type, "
                 "payload_json, status, attempt_count, next_retry_at, created_at, updated_at, commit_seq) "
                 "VALUES (:id, :scope_key, :category, :operation_type, :payload_json, 'pending', 0, NULL, "
                 ":now, :now, COALESCE((SELECT count FROM sync_outbox_counts WHERE " KORVI_SEQUENCE_ROW
                 "), (SELECT MAX(commit_seq) FROM sync_outbox), 0) + 1)")
        .bind(":id", id)
        .bind(":scope_key", job.scope)
        .bind(":category", category)
        .bind(":operation_type", type)
        .bind(":payload_json", payloadJson)
        .bind(":now", job.nowText)
        .run();
}

} // namespace database_detail

namespace {

// Moves an operation out of `expectedStatus` and returns whether it did. False means the row is
// missing, belongs to another scope or has moved on already, for instance when a second answer
// arrives for the same send; nothing is written then. The error, its fields and the HTTP status
// are overwritten on success, so details of an earlier attempt do not linger.
bool finishOperation(const Job &job, const QString &id, const QString &expectedStatus, const QString &status,
                     const std::optional<QString> &error, std::optional<qint64> httpStatus,
                     const QStringList &errorFields = {})
{
    // No fields are stored as no value rather than as an empty array. Two fields such as name and
    // price become ["name","price"], the form outboxRow reads back.
    const std::optional<QString> fields =
        errorFields.isEmpty()
            ? std::nullopt
            : std::optional(QString::fromUtf8(
                  QJsonDocument(QJsonArray::fromStringList(errorFields)).toJson(QJsonDocument::Compact)));
    return job.db
               .prepare("UPDATE sync_outbox SET status = :status, last_error = :last_error, "
                        "last_error_fields = :fields, last_http_status = :last_http_status, "
                        "sending_started_at = NULL, next_retry_at = NULL, "
                        "updated_at = :now WHERE scope_key = :scope_key AND client_operation_id = :id "
                        "AND status = :expected")
               .bind(":status", status)
               .bind(":last_error", error)
               .bind(":fields", fields)
               .bind(":last_http_status", httpStatus)
               .bind(":now", job.nowText)
               .bind(":scope_key", job.scope)
               .bind(":id", id)
               .bind(":expected", expectedStatus)
               .run() == 1;
}

// Seconds to wait before the next try. beginAttemptRow has already counted the send that just
// failed, so the first failure arrives here as 1 and waits 5 seconds, the second 15, then 30, 60
// and 300; from the sixth on it stays at 900.
int retryDelaySeconds(qint64 attemptCount)
{
    // Zero is possible too, when the row was not counted as being sent, and gets the shortest
    // wait.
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

} // namespace

// The payload is encoded before the job is submitted, so the job holds its own bytes and later
// changes to the caller's object do not reach the queue. An id already in the queue makes the job
// fail instead of replacing the earlier operation.
QFuture<void> OfflineDatabase::enqueue(const QString &category, const QString &clientOperationId,
                                       const QString &operationType, const QJsonObject &payload)
{
    return submit(
        [category, clientOperationId, operationType, json = encodeDatabaseJson(payload)](const Job &job) {
            insertOperation(job, clientOperationId, category, operationType, json);
        });
}
QFuture<std::optional<OutboxOperation>> OfflineDatabase::operation(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) { return readOperation(job, clientOperationId); });
}

// The next batch to send, in commit order and at most kPendingBatch long. Without `force`,
// operations whose retry time lies ahead are left out, so a later operation can be returned while
// an earlier one still waits. With `force` the retry times are ignored. The times are compared as
// text, so whatever is written to next_retry_at must sort as text in the order of time.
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
        // The forced statement has no :now parameter, so it is bound only for the other one.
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

// Must succeed before the operation is sent. It fails with an exception when the operation is not
// 'pending', be it unknown, settled or already being sent, so two senders cannot both claim the
// same one.
QFuture<void> OfflineDatabase::beginAttempt(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        if (!beginAttemptRow(job, clientOperationId))
            throw OfflineDatabaseException(kBeginAttemptError);
    });
}

// Takes back an attempt that should not count. beginAttemptRow raised the count, say from 2 to 3,
// and this returns it to 2, so the next real failure does not wait longer for it; MAX keeps it
// from going below zero. The retry time was cleared when the attempt began, so the operation is
// due again at once. Returns false if it was no longer 'sending'.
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
    // The parameters are references and the job may run after this call has returned, so the
    // lambda must hold copies, as in the methods below.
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

// Like markConflict, but it can also store which fields were at fault; both leave the operation
// among those that issues() lists.
QFuture<bool> OfflineDatabase::markFailed(const QString &clientOperationId, std::optional<qint64> httpStatus,
                                          const QString &error, const QString &expectedStatus,
                                          const QStringList &errorFields)
{
    return submit([=](const Job &job) {
        return finishOperation(job, clientOperationId, expectedStatus, QStringLiteral("failed"), error,
                               httpStatus, errorFields);
    });
}

// Puts the operation back to 'pending' with a retry time that depends on its attempts so far. With
// a count of 3 at 12:00:00 it becomes due at 12:00:30. The count itself is left alone, since
// beginning the next attempt raises it.
QFuture<bool> OfflineDatabase::scheduleRetry(const QString &clientOperationId, const QString &error,
                                             std::optional<qint64> httpStatus, const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        // The row is read first because the delay needs its attempt count. The UPDATE tests the
        // status again, so the result tells whether the row really changed.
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

// Returns sends that have been under way for at least kStaleSendingSeconds to the queue, due at
// once, and gives their number. Younger ones are left alone because their answer may still come. A
// send without a start time has no age to check and is taken back immediately.
QFuture<int> OfflineDatabase::recoverStaleSending(const std::optional<QDateTime> &now)
{
    // With `now` given, both the new times and the cutoff derive from it. Without it they stay
    // empty here and the job's own clock is used, so time spent waiting for the job to run is
    // counted.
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

// Moves the unsettled operations of other scopes that begin with `scopePrefix` into the current
// one; settled ones stay where they are. The prefix is compared with substr rather than LIKE, so
// '%' and '_' in a key are plain characters and case matters.
QFuture<int> OfflineDatabase::adoptUnsettledOperations(const QString &scopePrefix)
{
    return submit([scopePrefix](const Job &job) {
        int moved = 0;
        // An operation finds its local row through a key that begins with the scope, so both must
        // move together; a move of only one would part them.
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
                // In an UPDATE, SQLite takes the right-hand sides from the row as it was, so
                // length(scope_key) still measures the old scope. Moving from scope A to B, the
                // key "A|local:5" loses its first character and becomes "B|local:5". Synced rows
                // are not moved.
                job.db.prepare(sql).bind(":scope_key", job.scope).bind(":prefix", scopePrefix).run();
            }
        });
        // Counts the operations only, not the cached rows that moved with them.
        return moved;
    });
}

QFuture<std::optional<QDateTime>> OfflineDatabase::nextRetryAt()
{
    return submit([zone = m_localZone](const Job &job) { return readNextRetryAt(job, zone); });
}

// Tells when the queue next needs attention: the earliest retry time, whether something is due
// already, and when the oldest send becomes stale. One statement reads all three, so they describe
// the same state of the queue.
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
        // NULL means that no pending operation has a retry time, and retryAt stays unset.
        if (!statement.isNull(0))
            wake.retryAt = korvi::time::parseIso8601(statement.text(0), zone);
        wake.dueWithoutRetryTime = statement.integer(1) != 0;
        // NULL here means that nothing is being sent. MIN skips NULLs, so the query turns a
        // missing start time into '', which sorts before every timestamp; otherwise a send started
        // at 10:00 would hide one with no start time.
        if (!statement.isNull(2)) {
            const std::optional<QDateTime> started = korvi::time::parseIso8601(statement.text(2), zone);
            // A start that cannot be read as a time counts as stale now, so the row does not wait
            // for a moment that cannot be worked out.
            wake.staleSendingAt = started ? started->addSecs(kStaleSendingSeconds) : job.now;
        }
        return wake;
    });
}

QFuture<QMap<QString, qint64>> OfflineDatabase::outboxCounts()
{
    return submit([](const Job &job) { return readOutboxCounts(job); });
}

// Sums up the sales that other users of the same pharmacy have not yet got through to the server,
// failed and conflicting ones included. A sale whose local record is gone is still counted,
// through the LEFT JOIN, but adds 0 to the total.
QFuture<OfflineDatabase::OtherAccountsSales> OfflineDatabase::unsentSalesOfOtherAccounts()
{
    return submit([](const Job &job) {
        OtherAccountsSales sales;
        const std::optional<qint64> pharmacyId = OfflineScopeKey::pharmacyId(job.scope);
        const std::optional<QString> userPrefix = OfflineScopeKey::pharmacyUserPrefix(job.scope);
        // A scope key that lacks either part gives zeros, since there is no way to tell which
        // accounts are the others.
        if (!pharmacyId || !userPrefix)
            return sales;
        // The account is the scope key up to its permissions digest; a
        // sale's total is its local record's, held to what a record may
        // hold so that a damaged one cannot make the sum overflow.
        DatabaseStatement statement = job.db.prepare(
            "SELECT COUNT(*), COUNT(DISTINCT substr(o.scope_key, 1, instr(o.scope_key, '|permissions:'))), "
            "COALESCE(SUM(min(max(COALESCE(CAST(json_extract(s.payload_json, '$.total_iqd') AS INTEGER), 0), "
            "0), 2147483648)), 0) "
            "FROM sync_outbox o LEFT JOIN cached_sales s "
            "ON s.local_key = o.scope_key || '|' || json_extract(o.payload_json, '$._local_key') "
            "WHERE substr(o.scope_key, 1, length(:pharmacy)) = :pharmacy "
            "AND substr(o.scope_key, 1, length(:user)) <> :user "
            "AND o.category = 'sales' AND o.operation_type = 'sale.create' "
            "AND o.status IN ('pending', 'sending', 'failed', 'conflict')");
        // The closing '|' belongs to the prefix: without it, pharmacy 1 would also match the keys
        // of pharmacy 12.
        statement.bind(":pharmacy", QStringLiteral("pharmacy:%1|").arg(*pharmacyId));
        statement.bind(":user", *userPrefix);
        if (statement.step()) {
            sales.count = statement.integer(0);
            // Scope keys that differ only after '|permissions:' count as one account, so a user
            // whose permissions changed is not counted twice.
            sales.accounts = statement.integer(1);
            // Each sale adds between 0 and 2147483648: a stored total of -500 adds 0, and one of
            // 3000000000 adds 2147483648.
            sales.totalIqd = statement.integer(2);
        }
        return sales;
    });
}

// Deletes finished operations whose last change is more than kPurgeAfterDays old. Failures and
// conflicts are kept however old they are, since they still wait for a decision.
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

// The most recently changed come first, and the older operation first when two changed at the same
// time. Beyond 100 the least recently changed are left out.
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

// Returns the operation as it was before the discard, so its status still reads 'failed' or
// 'conflict'. An operation in another status is returned as well but not changed, so a result
// alone does not prove a discard; its status does.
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

// Queues the corrected payload as a new operation under a new id, at the end of the commit order,
// and marks the old one 'superseded'. Both happen in one transaction: if the new id is already
// taken, the insert fails and the old operation remains an issue. Returns nullopt, with nothing
// written, when the old one is not a failure or conflict.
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
            // Category and type are held in their own strings by now, so the read can be ended
            // before the same table is written.
            select.reset();
            insertOperation(job, newClientOperationId, category, type, json);
            // No status test is needed here, as the SELECT in this transaction has just made it.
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

// Removes the temporary cached row of an operation. The reference holds the key without its scope,
// which is added here; no reference or an empty key means there is nothing to remove. Callers run
// it in the transaction that changes the operation's status.
void deleteLocalRow(const Job &job, const std::optional<LocalRowRef> &localRow)
{
    if (!localRow || localRow->localKey.isEmpty())
        return;
    job.db.prepare(cacheSql(localRow->table).deleteByKey)
        .bind(":local_key", scopedKey(job.scope, localRow->localKey))
        .run();
}

} // namespace

// Settles the operation and removes its temporary row together, so neither is seen without the
// other. `status` is stored as given, so it must be one that the queries here know.
QFuture<bool> OfflineDatabase::settleOperation(const QString &clientOperationId, const QString &status,
                                               std::optional<qint64> httpStatus,
                                               const std::optional<QString> &error,
                                               const std::optional<LocalRowRef> &localRow,
                                               const QStringList &errorFields, const QString &expectedStatus)
{
    return submit([=](const Job &job) {
        return job.db.transaction([&] {
            const bool changed = finishOperation(job, clientOperationId, expectedStatus, status, error,
                                                 httpStatus, errorFields);
            // An answer that came too late changes nothing and must leave the row alone, as an
            // operation still in the queue may need it.
            if (changed)
                deleteLocalRow(job, localRow);
            return changed;
        });
    });
}

// Settles one send and begins the next in a single transaction, in place of settleOperation
// followed by beginAttempt.
DatabaseCall<OfflineDatabase::SettledAndBegun> OfflineDatabase::settleOperationAndBegin(
    const QString &clientOperationId, const QString &status, std::optional<qint64> httpStatus,
    const std::optional<QString> &error, const std::optional<LocalRowRef> &localRow, const QString &next,
    const QStringList &errorFields)
{
    return submitCall([=](const Job &job) {
        return job.db.transaction([&] {
            SettledAndBegun result;
            result.settled =
                finishOperation(job, clientOperationId, kSending, status, error, httpStatus, errorFields);
            if (result.settled)
                deleteLocalRow(job, localRow);
            // Begun whether or not the first part changed a row. A `next` that is not 'pending' is
            // reported as false; throwing, as beginAttempt does, would roll back the settlement
            // too.
            result.nextBegun = beginAttemptRow(job, next);
            return result;
        });
    });
}

// Works like discardIssue, returning the operation as it was before, but also drops its temporary
// row in the same transaction.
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
            // Only a discard that took effect removes the row; an operation still pending or being
            // sent keeps it.
            if (changed == 1)
                deleteLocalRow(job, localRow);
            return row;
        });
    });
}

// Unlike recoverStaleSending, this has no age test and takes back every 'sending' operation of the
// scope, due at once. Call it only while no send is running, or an operation could be sent a
// second time while its first answer is still on the way.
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

// Failures and conflicts hold on to their local row as well; it is let go once no operation in one
// of these four statuses names it.
#define KORVI_REFERENCED_LOCAL_KEYS                                                                          \
    "SELECT local_key FROM sync_outbox WHERE scope_key = :scope_key AND local_key IS NOT NULL "              \
    "AND status IN ('pending', 'sending', 'failed', 'conflict')"

// The scope's local keys ("local:..."), as a range of the table's key.
#define KORVI_LOCAL_KEY_RANGE "local_key >= :scope_key || '|local:' AND local_key < :scope_key || '|local;'"

// Clears temporary rows that no unsettled operation refers to any more, and returns how many went
// from both tables together. Rows already marked as synced are not touched.
QFuture<int> OfflineDatabase::dropUnreferencedLocalRows()
{
    return submit([](const Job &job) {
        int dropped = 0;
        job.db.transaction([&] {
            // The local keys of the scope's unsettled operations are read
            // once into a list that SQLite keys in memory, since the outbox
            // keeps no index of them (each queued write would pay for it).
            // Operations without a local key (profile edits, item edits)
            // give NULL, which stays out of the list: one NULL in a NOT IN
            // list would keep every row. The local rows are read through
            // their keys' range ("scope|local:" up to "scope|local;"), not
            // the scope's indexes: after a first copy those walked every
            // item of the scope and read its row, half a second at 200,000
            // items, to find none.
            for (const char *sql :
                 {"DELETE FROM cached_sales WHERE +scope_key = :scope_key AND sync_state = 'pending' "
                  "AND " KORVI_LOCAL_KEY_RANGE " "
                  "AND substr(local_key, length(:scope_key) + 2) NOT IN (" KORVI_REFERENCED_LOCAL_KEYS ")",
                  "DELETE FROM cached_inventory WHERE +scope_key = :scope_key AND sync_state = 'pending' "
                  "AND " KORVI_LOCAL_KEY_RANGE " "
                  "AND substr(local_key, length(:scope_key) + 2) NOT IN (" KORVI_REFERENCED_LOCAL_KEYS ")"}) {
                // The substr cuts off the scope and its '|': with scope "A", the key "A|local:5"
                // is read from position 3 and gives "local:5", the form the outbox holds. The '+'
                // before scope_key keeps SQLite from choosing an index on that column, which
                // leaves the key range to find the rows. ';' follows ':' directly in ASCII, so the
                // range holds exactly the keys that begin with "local:" after the scope.
                dropped += job.db.prepare(sql).bind(":scope_key", job.scope).run();
            }
        });
        return dropped;
    });
}

} // namespace korvi::offline
