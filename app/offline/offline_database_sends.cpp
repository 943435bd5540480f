// Writes sent to the server whose outcome the device does not know yet.
//
// An online write carries its operation id; when its answer never comes,
// the server may hold it or not, and the user may repeat it (offline, it is
// queued under the same id, and the server applies it once). The local copy
// shows the server's copy with the queued operations on top: one the server
// already holds must not go on top of a copy that has it, or its effect
// (a stock movement, a sale's stock) counts twice there, and so does every
// figure read from the copy (the stocktake's recorded quantity, the offline
// sale's stock check).
//
// So each online write is noted before it is sent, and the note goes once
// its outcome is known. Before the copy is refreshed, the server is asked
// which noted writes it holds; the answer is kept with the note in the
// refresh's transaction, and from then on neither the refresh nor a repeat
// queued later lays that operation over the copy. A note the server has
// not confirmed keeps the operation on top, as before: the copy was taken
// without it.
#include "app/offline/offline_database_internal.h"

namespace korvi::offline {

namespace {

const QString kNotePrefix = QStringLiteral("sent_unconfirmed:");
const QString kSentAt = QStringLiteral("sent_at");
const QString kServerHolds = QStringLiteral("server_holds");

// The scope's notes, id to note, read by the range of their keys.
QJsonObject readNotes(const Job &job)
{
    const QString from = scopedKey(job.scope, kNotePrefix);
    QString to = from;
    to.back() = QChar(to.back().unicode() + 1);
    DatabaseStatement notes =
        job.db.prepare("SELECT key, value FROM offline_meta WHERE key >= :from AND key < :to");
    notes.bind(":from", from).bind(":to", to);
    QJsonObject found;
    while (notes.step()) {
        const QJsonValue note = decodeDatabaseJson(notes.bytes(1));
        if (note.isObject())
            found.insert(notes.text(0).mid(from.size()), note);
    }
    return found;
}

} // namespace

namespace database_detail {

QSet<QString> operationsHeldByServer(const Job &job)
{
    QSet<QString> held;
    const QJsonObject notes = readNotes(job);
    for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
        if (it.value().toObject().value(kServerHolds).toBool())
            held.insert(it.key());
    }
    return held;
}

bool operationHeldByServer(const Job &job, const QString &clientOperationId)
{
    return readMeta(job, kNotePrefix + clientOperationId).toObject().value(kServerHolds).toBool();
}

} // namespace database_detail

QFuture<void> OfflineDatabase::noteSending(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        job.db.transaction([&] {
            // Notes whose write was never settled here (the user did not
            // repeat it) are of no use after a week.
            const QJsonObject notes = readNotes(job);
            const QString cutoff = korvi::time::formatUtcMillis(job.now.addDays(-kPurgeAfterDays));
            for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
                if (it.value().toObject().value(kSentAt).toString() < cutoff)
                    job.db.prepare("DELETE FROM offline_meta WHERE key = :key")
                        .bind(":key", scopedKey(job.scope, kNotePrefix + it.key()))
                        .run();
            }
            const QJsonObject note{{kSentAt, job.nowText}, {kServerHolds, false}};
            writeMeta(job, scopedKey(job.scope, kNotePrefix + clientOperationId), encodeDatabaseJson(note));
        });
    });
}

QFuture<void> OfflineDatabase::forgetSending(const QString &clientOperationId)
{
    return submit([clientOperationId](const Job &job) {
        job.db.prepare("DELETE FROM offline_meta WHERE key = :key")
            .bind(":key", scopedKey(job.scope, kNotePrefix + clientOperationId))
            .run();
    });
}

QFuture<QJsonObject> OfflineDatabase::unconfirmedSends()
{
    return submit([](const Job &job) {
        QJsonObject unconfirmed;
        const QJsonObject notes = readNotes(job);
        for (auto it = notes.constBegin(); it != notes.constEnd(); ++it) {
            if (!it.value().toObject().value(kServerHolds).toBool())
                unconfirmed.insert(it.key(), it.value());
        }
        return unconfirmed;
    });
}

MetaWrite OfflineDatabase::heldByServer(const QString &clientOperationId, const QJsonObject &note)
{
    QJsonObject held = note;
    held.insert(kServerHolds, true);
    return MetaWrite{kNotePrefix + clientOperationId, held};
}

} // namespace korvi::offline
