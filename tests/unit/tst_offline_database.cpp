// The offline database: schema and migration on real files, scope isolation,
// the cached copies and every outbox transition, with a clock the tests move.
#include "offline_database_fixture.h"

#include "app/models/iso_time.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_database_internal.h"
#include "platform/single_instance_lock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>
#include <QtTest>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QSemaphore>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

using korvi::offline::CachedRecordWrite;
using korvi::offline::CachedTable;
using korvi::offline::instanceLockRefusalText;
using korvi::offline::InventoryFilter;
using korvi::offline::LocalRowRef;
using korvi::offline::MetaWrite;
using korvi::offline::OfflineDatabase;
using korvi::offline::OfflineDatabaseException;
using korvi::offline::OfflineStorageException;
using korvi::offline::OutboxEntry;
using korvi::offline::OutboxOperation;
using korvi::platform::SingleInstanceLock;

namespace {

using offline_fixture::json;
using offline_fixture::kScopeA;
using offline_fixture::kScopeB;
using offline_fixture::sqlText;

// Builds the text expected in the time columns without calling korvi::time::formatUtcMillis, so
// the comparisons do not hold that formatter against itself. 09:00 UTC on 10 March 2026 gives
// 2026-03-10T09:00:00.000Z.
QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Reduces records to their ids in the order given, so one comparison with a literal list checks
// both which rows came back and how they are ordered. A record without a numeric id counts as 0,
// the default of toInteger.
QList<qint64> ids(const QList<QJsonObject> &records)
{
    QList<qint64> result;
    for (const QJsonObject &record : records)
        result.append(record.value(QLatin1String("id")).toInteger());
    return result;
}

// Keeps the order of the rows, so comparing with a literal list proves the order of the queue as
// well as its content.
QStringList operationIds(const QList<OutboxOperation> &rows)
{
    QStringList result;
    for (const OutboxOperation &row : rows)
        result.append(row.clientOperationId);
    return result;
}

// Everything of one scope in the file, for comparing before and after.
QStringList scopeSnapshot(RawDatabaseFile &raw, const QString &scope)
{
    const QString key = sqlText(scope);
    // The four queries are ordered by their text keys, so unchanged rows give equal lists wherever
    // they lie in the file. SELECT * brings updated_at along, so a row rewritten with the same
    // content at a later time shows too.
    QStringList all;
    // Meta rows have no scope column: the scope and a bar stand at the front of their key, so a
    // prefix match picks out the rows of one scope.
    all += raw.rows(
        QStringLiteral("SELECT * FROM offline_meta WHERE key LIKE %1 || '|%' ORDER BY key").arg(key));
    all += raw.rows(
        QStringLiteral("SELECT * FROM cached_inventory WHERE scope_key = %1 ORDER BY local_key").arg(key));
    all += raw.rows(
        QStringLiteral("SELECT * FROM cached_sales WHERE scope_key = %1 ORDER BY local_key").arg(key));
    all +=
        raw.rows(QStringLiteral("SELECT * FROM sync_outbox WHERE scope_key = %1 ORDER BY client_operation_id")
                     .arg(key));
    return all;
}

QStringList schema(RawDatabaseFile &raw)
{
    // The sql column holds the text of the CREATE statements, so equal results mean the same
    // tables, columns, indexes and triggers down to their wording. For the indexes SQLite makes
    // itself that column is NULL, and their names are compared alone.
    return raw.rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"));
}

// The layout a new file is made with, read from the fixture's file once it
// is open.
QStringList newFileLayout(OfflineDatabaseFixture &f)
{
    // The fixture only constructs the store; the file appears at the first use. Awaiting
    // database() makes sure the layout is in the file before the second connection reads it.
    await(f.db->database());
    RawDatabaseFile raw(f.path());
    return schema(raw);
}

// The frames of a write-ahead log that no checkpoint has reset: those of
// the log's current generation (its salts), each with the page it holds
// and whether its header holds the database size after a commit. Each
// commit is one durable commit (one sync of the log).
struct LogFrame
{
    // Number of the database page the frame holds, counted from 1. A 0 in the log stands for a
    // place not yet written, and framesInLog stops there, so its results hold no 0.
    quint32 page = 0;
    // Set on the last frame of a transaction: the second word of its header is the size of the
    // database in pages, and that word is 0 in the frames before it.
    bool commit = false;
};

// Walks the log's file directly instead of asking SQLite, so looking changes nothing in it.
// Nothing is returned when the file cannot be opened and an empty list when no log has begun,
// which lets the callers tell the two apart. Frames are recognised by their salts; the checksums
// are not looked at.
std::optional<QList<LogFrame>> framesInLog(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray log = file.readAll();
    constexpr qsizetype headerBytes = 32;
    constexpr qsizetype frameHeaderBytes = 24;
    QList<LogFrame> frames;
    if (log.size() < headerBytes)
        return frames;
    // Numbers in the log's headers are stored big-endian on every machine, so they are converted
    // from the raw bytes. `at` has to lie at least four bytes before the end; the size check above
    // and the loop's condition see to that.
    const auto word = [&log](qsizetype at) { return qFromBigEndian<quint32>(log.constData() + at); };
    // The page size is taken from the log and not assumed. The two salts read next change when the
    // log starts again from its beginning, which is what tells frames of the current generation
    // from older ones behind them.
    const qsizetype pageBytes = word(8);
    const quint32 salt1 = word(16);
    const quint32 salt2 = word(20);
    // A log not begun (a file written ahead holds zeros) has no page size.
    if (pageBytes < 512)
        return frames;
    // A frame counts only when its header and its full page lie inside the file, so a tail cut
    // short is ignored. With pages of 4,096 bytes the first frame begins at 32 and the second at
    // 32 + 24 + 4,096 = 4,152.
    for (qsizetype at = headerBytes; at + frameHeaderBytes + pageBytes <= log.size();
         at += frameHeaderBytes + pageBytes) {
        // After a restart new frames overwrite the old ones from the front. The first frame with
        // other salts, or with page 0 from the zeros written ahead, ends the current generation:
        // three new frames before an old fourth give a list of three.
        if (word(at) == 0 || word(at + 8) != salt1 || word(at + 12) != salt2)
            break;
        frames.append({word(at), word(at + 4) != 0});
    }
    return frames;
}

// The frames (pages written) and commits of the log's current generation.
std::pair<int, int> framesAndCommitsInLog(const QString &logPath)
{
    // A log that cannot be opened comes out as -1 and -1, which no real log gives; a log without
    // frames gives 0 and 0. A test that expects a count therefore fails on an absent file instead
    // of taking it for an empty log.
    const std::optional<QList<LogFrame>> frames = framesInLog(logPath);
    if (!frames)
        return {-1, -1};
    // A transaction is counted at the frame that closes it: one of three pages followed by one of
    // two gives five frames and two commits. Frames of a transaction without its closing frame add
    // to the first number alone.
    const auto commits =
        std::count_if(frames->cbegin(), frames->cend(), [](const LogFrame &frame) { return frame.commit; });
    return {int(frames->size()), int(commits)};
}

// Length of one frame: a 24-byte header and a page of 4,096 bytes, 4,120 in all. The lengths
// computed from it hold for that page size only, while framesInLog reads the page size from the
// log itself.
constexpr qint64 kFrameBytes = 24 + 4096;
// The length the log's file is written ahead to.
constexpr qint64 kLogLengthAhead = 32 + qint64(korvi::offline::database_detail::kLogFramesWrittenAhead) * kFrameBytes;

// Gives -1 when the log cannot be opened, passed on from framesAndCommitsInLog.
int commitsInLog(const QString &logPath)
{
    return framesAndCommitsInLog(logPath).second;
}

// The layout the previous revision wrote: same cache tables without the
// unique index, an outbox without the four later columns.
const char *kRevisionOneSchema = R"(
CREATE TABLE offline_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE TABLE cached_inventory (local_key TEXT PRIMARY KEY, scope_key TEXT NOT NULL, display_id INTEGER NOT NULL,
  server_id INTEGER, payload_json TEXT NOT NULL, sync_state TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL);
CREATE TABLE cached_sales (local_key TEXT PRIMARY KEY, scope_key TEXT NOT NULL, display_id INTEGER NOT NULL,
  server_id INTEGER, payload_json TEXT NOT NULL, sync_state TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL);
CREATE TABLE sync_outbox (client_operation_id TEXT PRIMARY KEY, scope_key TEXT NOT NULL, category TEXT NOT NULL,
  operation_type TEXT NOT NULL, payload_json TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending',
  attempt_count INTEGER NOT NULL DEFAULT 0, last_error TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
PRAGMA user_version = 1;
INSERT INTO cached_inventory VALUES ('A|server:7', 'A', 7, 7, '{"id":7,"product_name":"old"}', 'synced', '2026-01-01T00:00:00.000Z');
INSERT INTO cached_inventory VALUES ('A|local:-5', 'A', -5, 7, '{"id":7,"product_name":"new"}', 'pending', '2026-01-02T00:00:00.000Z');
INSERT INTO cached_inventory VALUES ('B|server:7', 'B', 7, 7, '{"id":7,"product_name":"other scope"}', 'synced', '2026-01-01T00:00:00.000Z');
INSERT INTO cached_sales VALUES ('A|server:1', 'A', 1, 1, '{"id":1}', 'synced', '2026-01-01T00:00:00.000Z');
INSERT INTO cached_sales VALUES ('A|local:-9', 'A', -9, NULL, '{"id":-9}', 'pending', '2026-01-03T00:00:00.000Z');
INSERT INTO sync_outbox VALUES ('op-1', 'A', 'sales', 'sale.create', '{"_local_key":"local:-9"}', 'failed', 2,
  'refused', '2026-01-03T00:00:00.000Z', '2026-01-04T00:00:00.000Z');
)";

// The outbox's insert trigger of the builds before the sequence row: it
// kept the counts alone.
const QString kCountsOnlyInsertTrigger = QStringLiteral(
    "CREATE TRIGGER sync_outbox_counts_insert AFTER INSERT ON sync_outbox BEGIN "
    "INSERT INTO sync_outbox_counts (scope_key, status, count) VALUES (NEW.scope_key, NEW.status, 1) "
    "ON CONFLICT (scope_key, status) DO UPDATE SET count = count + 1; END");

// Turns a file of this build into the layout the previous build left:
// the next commit number found through an index of the sequence, the
// local keys indexed, no sequence row.
const QString kPreviousOutboxLayout =
    QStringLiteral(
        "DROP TRIGGER sync_outbox_counts_insert; DROP INDEX sync_outbox_unnumbered_idx; "
        "DELETE FROM sync_outbox_counts WHERE scope_key = '';"
        "CREATE INDEX sync_outbox_commit_idx ON sync_outbox(commit_seq);"
        "CREATE INDEX sync_outbox_local_key_idx ON sync_outbox(scope_key, local_key);"
        // The sales' index of server ids in rising order.
        "DROP INDEX cached_sales_scope_server_unique;"
        "CREATE UNIQUE INDEX cached_sales_scope_server_unique ON cached_sales(scope_key, server_id) "
        "WHERE server_id IS NOT NULL;") +
    kCountsOnlyInsertTrigger;

} // namespace

// Tests that need a store make their own OfflineDatabaseFixture, so files, scope and clock are not
// shared between them. `await` runs a job to its end and lets its exception through. Where the
// store's own calls cannot bring about or show a state, a RawDatabaseFile opens the same file
// beside it. A slot with a _data twin runs once for each row of that table.
class OfflineDatabaseTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newFileHasSchemaAndReopensUnchanged();
    void timesAreStampedInOneWidth_data();
    void timesAreStampedInOneWidth();
    void writeAheadLogIsCheckpointedAsItGrows();
    void aBurstOfSalesKeepsTheLogShort();
    void aRunningCheckpointHoldsNoJob();
    void theLogIsWrittenAheadAndLosesNoCommit();
    void aLongLogIsCutBackWhenEmptied();
    void closingDuringACheckpointKeepsTheLastSale();
    void queuedSaleWritesOnlyItsPages();
    void migratesOlderRevision_data();
    void migratesOlderRevision();
    void failedMigrationRollsBackAndOpenIsRetried();
    void scopesNeverMix_data();
    void scopesNeverMix();
    void setScopeTrims_data();
    void setScopeTrims();
    void metaValues_data();
    void metaValues();
    void damagedStoredJsonFailsTheRead();
    void upsertDerivesIdsAndKeys_data();
    void upsertDerivesIdsAndKeys();
    void localIdsStrictlyDecreaseWithinOneMillisecond();
    void itemByDisplayIdIsTheFirstWritten_data();
    void itemByDisplayIdIsTheFirstWritten();
    void serverCopyReplacesPendingRowOfSameServerId();
    void replaceKeepsPendingRowsAndSkipsRecordsWithoutId();
    void replaceWritesOnlyChangedItems();
    void inventoryFilters_data();
    void inventoryFilters();
    void pendingSelection_data();
    void pendingSelection();
    void pendingIsOldestFirstAndAtMost500();
    void retryDelays_data();
    void retryDelays();
    void staleSendingRecovery_data();
    void staleSendingRecovery();
    void purgeAfterSevenDays_data();
    void purgeAfterSevenDays();
    void marksAreConditional_data();
    void marksAreConditional();
    void beginAttemptOnlyFromPending();
    void issuesOrderingAndLimit();
    void discardIssue_data();
    void discardIssue();
    void correctedCopyReplacesIssue();
    void failuresReachTheCallerAndTheWorkerGoesOn();
    void jobTimesNameEachJobAndItsWait();
    void queuedOperationIsAtomicAndSurvivesRestart();
    void countsAndNextRetry();
    void outboxBookkeepingFollowsEveryWrite();
    void settlingBeginsTheNextInOneTransaction();
    void olderFileKeepsItsQueueOrder();
    void previousOutboxLayoutKeepsItsWaitingOperations();
    void olderSalesServerIndexIsRebuilt_data();
    void olderSalesServerIndexIsRebuilt();
    void refusedFieldsAreKeptWithTheIssue();
    void refreshesKeepOnlyUnsentEffects_data();
    void refreshesKeepOnlyUnsentEffects();
    void aWriteTheServerHoldsIsNotCountedAgain_data();
    void aWriteTheServerHoldsIsNotCountedAgain();
    void onlyAHeldLockIsCalledAnotherCopy_data();
    void onlyAHeldLockIsCalledAnotherCopy();

private:
    // Enqueues an operation and brings it into `status` through the real
    // transitions where there is one.
    void makeOperation(OfflineDatabaseFixture &f, const QString &id, const QString &status);
};

// Takes the operation along the real path as far as the wanted state needs, so attempt count and
// times are what the store itself writes: `failed` comes out with one attempt and status 422. A
// state not named here, such as `superseded`, is set in the row after the attempt, and the other
// columns stay as the attempt left them.
void OfflineDatabaseTest::makeOperation(OfflineDatabaseFixture &f, const QString &id, const QString &status)
{
    await(f.db->enqueue(QStringLiteral("sales"), id, QStringLiteral("sale.create"), json(R"({"n":1})")));
    if (status == QLatin1String("pending"))
        return;
    // The marks below expect a row in `sending` and would leave a pending one alone, so the
    // attempt has to begin before any of them.
    await(f.db->beginAttempt(id));
    if (status == QLatin1String("sending"))
        return;
    if (status == QLatin1String("applied")) {
        QVERIFY(await(f.db->markApplied(id, 200)));
    } else if (status == QLatin1String("failed")) {
        QVERIFY(await(f.db->markFailed(id, 422, QStringLiteral("refused"))));
    } else if (status == QLatin1String("conflict")) {
        QVERIFY(await(f.db->markConflict(id, 409, QStringLiteral("conflict"))));
    } else {
        // The update runs on a second connection to the open file, and the file's own triggers see
        // it. The kept status counts therefore follow this shortcut too, which
        // outboxBookkeepingFollowsEveryWrite relies on for `superseded`.
        RawDatabaseFile raw(f.path());
        raw.exec(QStringLiteral("UPDATE sync_outbox SET status = %1 WHERE client_operation_id = %2")
                     .arg(sqlText(status), sqlText(id)));
    }
}

void OfflineDatabaseTest::newFileHasSchemaAndReopensUnchanged()
{
    // Follows one file through its first open and a second one a minute later. The second open has
    // to leave the schema and the meta rows as they were, so a start with a current file rewrites
    // none of them.
    OfflineDatabaseFixture f;
    // Constructing the store makes no folder yet; the call that follows is the first to touch the
    // disk.
    QVERIFY(!QFileInfo::exists(f.folders.applicationSupport()));
    await(f.db->database());
    // Laid out in one durable commit: the first start waits for it.
    QCOMPARE(commitsInLog(f.path() + QStringLiteral("-wal")), 1);
    QCOMPARE(QFileInfo(f.path()).fileName(), QStringLiteral("korvi_pharma_management_offline_v1.db"));
    QCOMPARE(QFileInfo(f.path()).absolutePath(), QDir(f.folders.applicationSupport()).absolutePath());

    QStringList before;
    {
        RawDatabaseFile raw(f.path());
        // The indexes SQLite makes for primary keys are left out of this list of names. They are
        // still part of schema() further down, so a change in them shows at the reopen.
        const QStringList names =
            raw.rows(QStringLiteral("SELECT type || ':' || name || ':' || tbl_name FROM sqlite_master "
                                    "WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY type, name"));
        // The _config, _content, _data and _idx tables are not created by a statement of their
        // own: SQLite's full-text module keeps them as storage for cached_inventory_text. A
        // changed option of that table can add or remove one and then needs a change here.
        QCOMPARE(names, QStringList({
                            "index:cached_inventory_barcode_idx:cached_inventory",
                            "index:cached_inventory_scope_server_unique:cached_inventory",
                            "index:cached_inventory_search_idx:cached_inventory",
                            "index:cached_inventory_source_digest_idx:cached_inventory",
                            "index:cached_inventory_text_key_idx:cached_inventory",
                            "index:cached_inventory_unit_barcodes_idx:cached_inventory_unit_barcodes",
                            "index:cached_inventory_unkeyed_text_idx:cached_inventory",
                            "index:cached_sales_scope_server_unique:cached_sales",
                            "index:sync_outbox_retry_idx:sync_outbox",
                            "index:sync_outbox_unnumbered_idx:sync_outbox",
                            "table:cached_inventory:cached_inventory",
                            "table:cached_inventory_text:cached_inventory_text",
                            "table:cached_inventory_text_config:cached_inventory_text_config",
                            "table:cached_inventory_text_content:cached_inventory_text_content",
                            "table:cached_inventory_text_data:cached_inventory_text_data",
                            "table:cached_inventory_text_idx:cached_inventory_text_idx",
                            "table:cached_inventory_unit_barcodes:cached_inventory_unit_barcodes",
                            "table:cached_sales:cached_sales",
                            "table:offline_meta:offline_meta",
                            "table:sync_outbox:sync_outbox",
                            "table:sync_outbox_counts:sync_outbox_counts",
                            "trigger:cached_inventory_source_digest_forget:cached_inventory",
                            "trigger:cached_inventory_text_key_drop:cached_inventory",
                            "trigger:cached_inventory_unit_barcodes_drop:cached_inventory",
                            "trigger:sync_outbox_counts_delete:sync_outbox",
                            "trigger:sync_outbox_counts_insert:sync_outbox",
                            "trigger:sync_outbox_counts_update:sync_outbox",
                        }));
        QCOMPARE(raw.value(QStringLiteral(
                     "SELECT value FROM offline_meta WHERE key = '__commercial_schema_revision__'")),
                 QStringLiteral("2"));
        // The hand-written revision 1 layout carries user_version 1 as well, so this number cannot
        // tell the two layouts apart. The meta row checked just before is what does.
        QCOMPARE(raw.value(QStringLiteral("PRAGMA user_version")), QStringLiteral("1"));
        QCOMPARE(raw.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
        QCOMPARE(raw.rows(QStringLiteral("SELECT name FROM pragma_table_info('sync_outbox')")).size(), 16);
        before = schema(raw) + raw.rows(QStringLiteral("SELECT * FROM offline_meta"));
    }
    // With the clock a minute further on, a meta row written again by the reopen would carry a
    // later updated_at and differ from `before`.
    f.clock.advanceMs(60'000);
    f.reopen();
    await(f.db->database());
    RawDatabaseFile raw(f.path());
    QCOMPARE(schema(raw) + raw.rows(QStringLiteral("SELECT * FROM offline_meta")), before);
}

// Every time the store writes is UTC with three fraction digits and "Z",
// one width for every time, so that SQL orders the texts as times.
void OfflineDatabaseTest::timesAreStampedInOneWidth_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");

    QTest::newRow("UTC") << QDateTime(QDate(2026, 3, 10), QTime(9, 5, 7, 42), Qt::UTC)
                         << QStringLiteral("2026-03-10T09:05:07.042Z");
    QTest::newRow("whole second") << QDateTime(QDate(2026, 3, 10), QTime(21, 0), Qt::UTC)
                                  << QStringLiteral("2026-03-10T21:00:00.000Z");
    // Baghdad is three hours ahead of UTC, so half past midnight on the 10th becomes 21:30 on the
    // 9th. The date has to move with the hour, and the 999 ms must not be rounded up to a full
    // second.
    QTest::newRow("Baghdad's wall time")
        << QDateTime(QDate(2026, 3, 10), QTime(0, 30, 0, 999), QTimeZone("Asia/Baghdad"))
        << QStringLiteral("2026-03-09T21:30:00.999Z");
    // One in the morning less three hours is 22:00 of the day before, which here lies in the year
    // before. The offset is given as plain seconds, so the row does not depend on time zone data.
    QTest::newRow("a year and a day back in UTC")
        << QDateTime(QDate(2026, 1, 1), QTime(1, 0), Qt::OffsetFromUTC, 3 * 3600)
        << QStringLiteral("2025-12-31T22:00:00.000Z");
    QTest::newRow("leap day") << QDateTime(QDate(2028, 2, 29), QTime(23, 59, 59, 1), Qt::UTC)
                              << QStringLiteral("2028-02-29T23:59:59.001Z");
    // The year keeps its leading zero. Without it the text would begin with 9 and sort after one
    // that begins with 2026.
    QTest::newRow("year of three digits") << QDateTime(QDate(987, 6, 5), QTime(4, 3, 2, 1), Qt::UTC)
                                          << QStringLiteral("0987-06-05T04:03:02.001Z");
    // The last millisecond the fixed width can hold: a fifth digit in the year would lengthen the
    // text and break its order.
    QTest::newRow("last year of four digits")
        << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
        << QStringLiteral("9999-12-31T23:59:59.999Z");
}

void OfflineDatabaseTest::timesAreStampedInOneWidth()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    // Calls the formatter directly, without a store, so a failure here points at the text itself
    // and not at how a column is written or read.
    QCOMPARE(korvi::time::formatUtcMillis(time), expected);
}

void OfflineDatabaseTest::writeAheadLogIsCheckpointedAsItGrows()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // Each write replaces every page of a 400 KB value, about 100 pages of
    // the log, 4,000 in all: once the log passes 1,000 a checkpoint copies
    // it into the file beside the writes, and once one has caught up with
    // them the next write starts the log again from its beginning.
    const auto filler = [](int write) { return QString(400 * 1024, QChar(u'a' + write % 26)); };
    const QString logPath = f.path() + QStringLiteral("-wal");
    // The letters change from write to write, so the stored value differs from the one before it.
    // The last write, number 39, is made of `n`, since 39 % 26 = 13, and the final check reads
    // exactly that one back.
    for (int write = 0; write < 40; ++write)
        await(f.db->setMeta(QStringLiteral("filler"), filler(write)));
    // The starting point for the loop: the log is known to hold more than 100 frames now. The
    // small writes that follow add few pages, so a count below 100 can come only from a log begun
    // again.
    QVERIFY(framesAndCommitsInLog(logPath).first > 100);
    // Polled as QTRY does, with a write at each step: only a write can
    // start the log again.
    bool restarted = false;
    // The checkpoint runs beside the writes, so the number of steps until it has caught up is not
    // fixed. The deadline bounds the wait and turns a log that does not restart into a failed
    // test.
    const QDeadlineTimer deadline(30000);
    for (int tick = 0; !restarted && !deadline.hasExpired(); ++tick) {
        await(f.db->setMeta(QStringLiteral("tick"), tick));
        restarted = framesAndCommitsInLog(logPath).first < 100;
        if (!restarted)
            QTest::qWait(50);
    }
    QVERIFY2(restarted, qPrintable(QString::number(framesAndCommitsInLog(logPath).first)));
    // The value was written before the restart and now has to be read whole, although the log's
    // frames that carried it are being overwritten.
    QCOMPARE(await(f.db->getMeta(QStringLiteral("filler"))), QJsonValue(filler(39)));
}

namespace {

// Checkpoints the test holds at their beginning until it lets them go. Made
// before the database, and let go on every way out of the test, so that the
// database's closing never waits for a held one.
struct HeldCheckpoint
{
    // Released by a checkpoint as it begins. A test that has acquired it knows that a checkpoint
    // has been reached and now stands at the gate.
    QSemaphore begun;
    // Blocks the checkpoint until a permit is there. Permits are kept, so a gate opened before a
    // checkpoint arrives lets it pass at once, and opening it twice does no harm.
    QSemaphore gate;

    // Installs the callback the store runs as a checkpoint begins. It refers to this object, so
    // the object has to outlive the store: the tests declare it before the fixture, and locals are
    // destroyed in reverse order.
    void hold(OfflineDatabase &db)
    {
        // `begun` is released before the gate is tried. In the other order the thread would block
        // first, and the test waiting for `begun` would run into its timeout.
        db.setCheckpointBeginning([this] {
            begun.release();
            gate.acquire();
        });
    }
    // Every checkpoint from now on runs.
    void letGo() { gate.release(1000); }
};

// An item, then a commit large enough to ask for a checkpoint (about 1,500
// pages of log).
void writeItemAndLargeCommit(OfflineDatabase &db)
{
    // The item is committed before the large value, so a test can read it while the checkpoint for
    // that value is held. Its stock of 10 is what a read gives until the first sale.
    await(db.upsertInventory(json(R"({"id":7,"product_name":"Panadol","stock_quantity":10})")));
    // 6 MB of ASCII text at 4,096 bytes a page makes 6,291,456 / 4,096 = 1,536 pages, enough to
    // pass the 1,000 pages at which a checkpoint is asked for.
    await(db.setMeta(QStringLiteral("filler"), QString(6 * 1024 * 1024, QLatin1Char('f'))));
}

// A sale at the counter: the item's stock, the local sale and its outbox
// row. The `number`th sale leaves the item at `9 - number`.
QFuture<void> queueSale(OfflineDatabase &db, int number = 1)
{
    // Negative numbers mark a sale the server has not numbered yet. Sale 3 gets the key local:-3
    // and the id -3, and its operation names the sale by that key.
    const QString localKey = QStringLiteral("local:-%1").arg(number);
    QJsonObject item = json(R"({"id":7,"product_name":"Panadol"})");
    // The record carries the resulting stock and not a difference, so the value read back tells
    // which sale was written last: 8 after the first, 7 after the second.
    item.insert(QStringLiteral("stock_quantity"), 9 - number);
    // The operation and both cached rows go in as one job, with no meta writes. The first sale
    // keeps the plain id sale-op, which the tests look up by name; later ones get their number
    // added. The future is returned unawaited, so a caller can watch whether the job gets through.
    return db.enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("sales"),
                    number == 1 ? QStringLiteral("sale-op") : QStringLiteral("sale-op-%1").arg(number),
                    QStringLiteral("sale.create"), QJsonObject{{QStringLiteral("_local_key"), localKey}}},
        {{CachedTable::Inventory, item, std::nullopt, QStringLiteral("pending")},
         {CachedTable::Sales,
          QJsonObject{{QStringLiteral("id"), -number}, {QStringLiteral("local_id"), -number}}, localKey,
          QStringLiteral("pending")}},
        {});
}

} // namespace

// Through a burst of sales the log is copied and started again as it
// passes its size, so each commit writes over the log's own pages instead
// of lengthening the file (whose sync would then write its size too). A
// copy beside the commits lets none of them start it again.
void OfflineDatabaseTest::aBurstOfSalesKeepsTheLogShort()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // The sales below replace this row under the same server id, so the burst updates one item
    // over and over while the sales and the outbox grow.
    await(f.db->upsertInventory(json(R"({"id":7,"product_name":"Panadol","stock_quantity":10})")));
    const QString logPath = f.path() + QStringLiteral("-wal");
    // Eight pages or more each: the log passes its size four times or more.
    constexpr int sales = 2500;
    // Stops the build when the threshold grows so far that the burst would no longer pass it four
    // times. 2,500 sales counted at 8 pages are 20,000 pages, so the threshold may be 5,000 frames
    // at most; beyond that, raise the number of sales.
    static_assert(sales * 8 >= 4 * korvi::offline::database_detail::kSmallWritesCheckpointFrames);
    // Each sale is awaited before the next is queued, so they reach the log as separate commits,
    // as they do at a counter.
    for (int number = 1; number <= sales; ++number)
        await(queueSale(*f.db, number));
    // The size at which the log is copied, and a sale more, or the length
    // its file is written ahead to from the start.
    const qint64 longest =
        std::max(32 + qint64(korvi::offline::database_detail::kSmallWritesCheckpointFrames + 20) * kFrameBytes,
                 kLogLengthAhead);
    // The length of the file is measured and not the number of current frames, since frames of an
    // earlier generation still take up room in it without being counted.
    QVERIFY2(QFileInfo(logPath).size() <= longest, qPrintable(QString::number(QFileInfo(logPath).size())));
    // The last sale leaves 9 - 2,500 = -2,491. The number serves only to show that the newest
    // commit is the one read, however many times the log has started again.
    QCOMPARE(await(f.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInt(), 9 - sales);
    QCOMPARE(await(f.db->operation(QStringLiteral("sale-op")))->status, QStringLiteral("pending"));
    // The first and the last operation are both looked up: one has been through the copies into
    // the file, the other may still be in the log.
    QCOMPARE(await(f.db->operation(QStringLiteral("sale-op-%1").arg(sales)))->status,
             QStringLiteral("pending"));
}

// The copy of a large commit's log into the file takes seconds at a
// 200,000-item inventory; a scan and a sale right after it are answered
// while it runs, and the log is still emptied once it is done.
void OfflineDatabaseTest::aRunningCheckpointHoldsNoJob()
{
    // The order of these three matters. They are destroyed in reverse, so the guard opens the gate
    // first, then the fixture closes the store, and the semaphores go last. A check that fails
    // half way leaves by the same path and does not hang.
    HeldCheckpoint held;
    OfflineDatabaseFixture f;
    const auto letGo = qScopeGuard([&held] { held.letGo(); });
    f.db->setScope(kScopeA);
    // Installed before the large commit, as that commit is what asks for the checkpoint to be
    // held.
    held.hold(*f.db);
    writeItemAndLargeCommit(*f.db);
    // From here on a checkpoint stands at its beginning and cannot go on, so what the next lines
    // get answered is answered while it is unfinished. The timeout turns a checkpoint that does
    // not come into a failure.
    QVERIFY(held.begun.tryAcquire(1, 30000));

    // The future is polled with a limit and not awaited, so a read stuck behind the checkpoint
    // fails after 20 seconds instead of blocking the run.
    QFuture<std::optional<QJsonObject>> read = f.db->inventoryByDisplayId(7);
    QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 20000);
    QCOMPARE(read.result()->value(QLatin1String("stock_quantity")).toInt(), 10);
    QFuture<void> sale = queueSale(*f.db);
    QTRY_VERIFY_WITH_TIMEOUT(sale.isFinished(), 20000);
    // isFinished() is true for a failed job as well. Waiting on a finished future returns at once
    // but throws the exception the job ended with, so a refused sale is not taken for a queued
    // one.
    sale.waitForFinished();
    QCOMPARE(await(f.db->operation(QStringLiteral("sale-op")))->status, QStringLiteral("pending"));

    const QString logPath = f.path() + QStringLiteral("-wal");
    // The precondition for the rest: with the checkpoint still held, the large commit's 1,536
    // pages are in the log, so a small count afterwards means it was emptied.
    QVERIFY(framesAndCommitsInLog(logPath).first > 1000);
    held.letGo();
    // Asked for after the gate is open, so neither this checkpoint nor the held one is stopped,
    // and its future tells when the copying is over.
    const QFuture<void> emptied = f.db->checkpoint();
    QTRY_VERIFY_WITH_TIMEOUT(emptied.isFinished(), 30000);
    // Every frame was copied: the next write begins the log again.
    await(queueSale(*f.db, 2));
    // One commit in the log is the second sale's alone. Had the log gone on without starting
    // again, the large commit and the first sale would be counted as well.
    QCOMPARE(framesAndCommitsInLog(logPath).second, 1);
    QCOMPARE(QFileInfo(logPath).size(), kLogLengthAhead);
    // The second sale leaves 9 - 2 = 7, so neither the copy nor the restart of the log lost the
    // newest stock.
    QCOMPARE(await(f.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInt(), 7);
}

// From the first open the log's file is as long as the small writes' log
// gets, zeros past its frames, so that a commit writes over blocks the file
// has; a copy of the files taken in the middle of a burst of sales (as a
// power cut leaves them) still holds every committed sale and no more.
void OfflineDatabaseTest::theLogIsWrittenAheadAndLosesNoCommit()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->upsertInventory(json(R"({"id":7,"product_name":"Panadol","stock_quantity":10})")));
    const QString logPath = f.path() + QStringLiteral("-wal");
    // The size is polled and not read once, so the test does not depend on the file having reached
    // its full length by the time the first write returns.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(logPath).size(), kLogLengthAhead, 30000);
    // Opening the file and writing the item have commits of their own in the log. They are counted
    // first, so the 30 sales can be told from them.
    const int commitsBefore = framesAndCommitsInLog(logPath).second;
    constexpr int sales = 30;
    for (int number = 1; number <= sales; ++number)
        await(queueSale(*f.db, number));
    // Thirty sales fit well within the length written ahead, so the file must be exactly as long
    // as before. A commit that lengthened it would have to sync the new size too.
    QCOMPARE(QFileInfo(logPath).size(), kLogLengthAhead);
    // One commit for each sale and no restart of the log in between; a restart would have taken
    // the count back towards 0.
    QCOMPARE(framesAndCommitsInLog(logPath).second, commitsBefore + sales);

    QTemporaryDir copyDir;
    QVERIFY(copyDir.isValid());
    const QString copy = copyDir.filePath(QStringLiteral("copy.db"));
    QVERIFY(QFile::copy(f.path(), copy));
    // SQLite finds a log by the database's name with -wal behind it, so the copy has to be named
    // to match. The shared-memory file is not copied, so the next connection has to recover the
    // commits from the log alone, as after a power cut.
    QVERIFY(QFile::copy(logPath, copy + QStringLiteral("-wal")));
    RawDatabaseFile raw(copy);
    // The zeros past the last frame have to be taken for the end of the log and not for damage.
    // The counts that follow then show that recovery stopped after the thirtieth sale and not
    // before it.
    QCOMPARE(raw.value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), QString::number(sales));
    QCOMPARE(raw.value(QStringLiteral("SELECT COUNT(*) FROM cached_sales")), QString::number(sales));
    // The last of the 30 sales leaves 9 - 30 = -21, so the item's row comes from the newest
    // commit, like the two counts above.
    QCOMPARE(raw.value(QStringLiteral("SELECT json_extract(payload_json, '$.stock_quantity') FROM cached_inventory")),
             QString::number(9 - sales));
}

// A large write's log (a copy of the inventory) gives its disk back when
// it is emptied, down to the length it is written ahead to.
void OfflineDatabaseTest::aLongLogIsCutBackWhenEmptied()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // 20 MB of ASCII text at 4,096 bytes a page is 5,120 pages, all in the log once the write is
    // done.
    const QString filler(20 * 1024 * 1024, QLatin1Char('f'));
    await(f.db->setMeta(QStringLiteral("filler"), filler));
    const QString logPath = f.path() + QStringLiteral("-wal");
    // Without this the cut further down would prove nothing. If kLogFramesWrittenAhead ever grows
    // past about 5,000 frames, the filler has to grow with it.
    QVERIFY(QFileInfo(logPath).size() > kLogLengthAhead);
    await(f.db->checkpoint());
    QCOMPARE(QFileInfo(logPath).size(), kLogLengthAhead);
    // The length alone would also fit a log still full of frames up to that point. A count of 0
    // shows that the front holds no frame of a current generation.
    QCOMPARE(framesAndCommitsInLog(logPath).first, 0);
    // With no frame left in the log the value can come only from the database file, so this proves
    // that the log was copied before it was cut.
    QCOMPARE(await(f.db->getMeta(QStringLiteral("filler"))).toString(), filler);
}

// Closing the program while a checkpoint runs waits for nothing it needs
// and loses nothing: the sale made just before is there after a restart.
void OfflineDatabaseTest::closingDuringACheckpointKeepsTheLastSale()
{
    // As in aRunningCheckpointHoldsNoJob, the gate is declared before the fixture and the guard
    // after it, so that leaving early opens the gate before the store closes.
    HeldCheckpoint held;
    OfflineDatabaseFixture f;
    const auto letGo = qScopeGuard([&held] { held.letGo(); });
    f.db->setScope(kScopeA);
    held.hold(*f.db);
    writeItemAndLargeCommit(*f.db);
    // Ensures that the close below meets a checkpoint that has really begun and not one still
    // waiting for its turn.
    QVERIFY(held.begun.tryAcquire(1, 30000));
    await(queueSale(*f.db));
    // The future is dropped on purpose: the close then finds one checkpoint held and another asked
    // for, with nobody waiting for either.
    f.db->checkpoint();

    // Destroying the store may block until the held checkpoint is let go. On this thread that
    // would keep the next line from being reached, so it runs on a second one.
    std::thread closing([&f] { f.db.reset(); });
    held.letGo();
    // The other thread works on `f.db` until it ends, so the fixture must not be touched before
    // the join.
    closing.join();

    f.reopen();
    f.db->setScope(kScopeA);
    QCOMPARE(await(f.db->operation(QStringLiteral("sale-op")))->status, QStringLiteral("pending"));
    // The one sale leaves 9 - 1 = 8. The item had been written with 10 before the large commit, so
    // a lost sale would show as 10.
    QCOMPARE(await(f.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInt(), 8);
    QVERIFY(await(f.db->saleByLocalKey(QStringLiteral("local:-1"))).has_value());
    // The large value was in the log when the checkpoint was held; its full length shows that
    // closing cut nothing off.
    QCOMPARE(await(f.db->getMeta(QStringLiteral("filler"))).toString().size(), 6 * 1024 * 1024);
}

// A queued sale's one synced commit writes the pages it changes and no
// more: the item's row, the local sale with its key entry, the operation
// with its key and status entries, and the outbox's counts (which also keep
// the commit sequence). A tree that splits adds its new page, its parent
// and the file's header now and then, so the fewest of a run of sales is
// what is counted; every page written is named by its tree, and only these
// trees may be written (the summaries are cleared by the first sale alone).
void OfflineDatabaseTest::queuedSaleWritesOnlyItsPages()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    QJsonObject item =
        json(R"({"id":7,"product_name":"Panadol","stock_quantity":1000000,"sale_price_iqd":250})");
    await(f.db->upsertInventory(item));
    const QString logPath = f.path() + QStringLiteral("-wal");
    const QJsonArray lines{
        json(R"({"inventory_item_id":7,"quantity":1,"base_quantity":1,"unit_price_iqd":250})")};
    int fewest = std::numeric_limits<int>::max();
    QSet<QString> written;
    for (int sale = 1; sale <= 12; ++sale) {
        // The baseline is taken anew for each sale, so the differences belong to that sale alone.
        // This holds because twelve small sales are far too few for the log to start again in
        // between.
        const auto [framesBefore, commitsBefore] = framesAndCommitsInLog(logPath);
        const qint64 localId = -sale;
        const QString localKey = QStringLiteral("local:%1").arg(localId);
        item.insert(QStringLiteral("stock_quantity"), 1'000'000 - sale);
        item.insert(QStringLiteral("offline_pending"), true);
        // Two cached rows, one operation and two meta writes go in together. The null values clear
        // the two summaries, which a sale makes out of date.
        await(f.db->enqueueWithLocalChanges(
            OutboxEntry{QStringLiteral("sales"), QStringLiteral("sale-%1").arg(sale),
                        QStringLiteral("sale.create"),
                        QJsonObject{{"items", lines}, {"_local_key", localKey}}},
            {CachedRecordWrite{CachedTable::Inventory, item, std::nullopt, QStringLiteral("pending")},
             CachedRecordWrite{CachedTable::Sales,
                               QJsonObject{{"id", localId}, {"local_id", localId}, {"items", lines}},
                               localKey, QStringLiteral("pending")}},
            {MetaWrite{QStringLiteral("dashboard"), QJsonValue()},
             MetaWrite{QStringLiteral("reports"), QJsonValue()}}));
        const auto [framesAfter, commitsAfter] = framesAndCommitsInLog(logPath);
        // The rows, the operation and the meta writes have to share one commit, since a second one
        // would mean a second sync of the log for the same sale.
        QCOMPARE(commitsAfter, commitsBefore + 1);
        // A split of a tree adds pages to some sales and not to others, so the smallest number
        // over the run stands for the plain case.
        fewest = std::min(fewest, framesAfter - framesBefore);
        // The first sale still counts for `fewest`, but its pages are not named: it is the one
        // that writes the meta rows, and offline_meta would then appear in the list of trees.
        if (sale == 1)
            continue;
        RawDatabaseFile raw(f.path());
        // `mid` skips the frames that were there before this sale. A page is looked up by its
        // number in dbstat, which names the table or index it belongs to, so a stray write shows
        // up under its tree's name.
        for (const LogFrame &frame : framesInLog(logPath).value_or(QList<LogFrame>()).mid(framesBefore)) {
            // Page 1 carries the file's header, which changes when the database grows, so it says
            // nothing about which tree a sale writes.
            if (frame.page != 1)
                written.insert(
                    raw.value(QStringLiteral("SELECT name FROM dbstat WHERE pageno = %1").arg(frame.page)));
        }
    }
    // The bound is one page for each of the seven trees listed below. An additional index on one
    // of these tables would push the count past it.
    QVERIFY2(fewest <= 7, qPrintable(QStringLiteral("a sale wrote at least %1 pages").arg(fewest)));
    QStringList trees = written.values();
    trees.sort();
    // The two automatic indexes are those of the primary keys of cached_sales and sync_outbox,
    // which gain an entry with each sale. The key index of cached_inventory is absent because the
    // item keeps its key and only its row changes.
    QCOMPARE(trees, QStringList({"cached_inventory", "cached_sales", "sqlite_autoindex_cached_sales_1",
                                 "sqlite_autoindex_sync_outbox_1", "sync_outbox", "sync_outbox_counts",
                                 "sync_outbox_retry_idx"}));
}

void OfflineDatabaseTest::jobTimesNameEachJobAndItsWait()
{
    QTemporaryDir dir;
    const QString times = dir.filePath(QStringLiteral("jobs.tsv"));
    // Reads the file anew at each call, so the length taken later can be compared with an earlier
    // one. A file that cannot be opened gives an empty list. Splitting leaves an empty element
    // behind the last line break, which the loop below skips.
    const auto lines = [&times] {
        QFile file(times);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
    };
    // The variable is there only while the fixture makes its store and is removed right after. The
    // jobs that follow are timed all the same, which shows that it is read once, when the store is
    // made, and not at each job.
    qputenv("KORVI_DATABASE_JOB_TIMES", times.toUtf8());
    {
        OfflineDatabaseFixture f;
        qunsetenv("KORVI_DATABASE_JOB_TIMES");
        f.db->setScope(kScopeA);
        await(f.db->upsertInventory(json(R"({"id":7,"product_name":"Panadol","barcode":"6291000000007"})")));
        // A scan posted behind a write waits for it.
        QFuture<void> write = f.db->setMeta(QStringLiteral("dashboard"), QJsonObject{{"sales", 3}});
        korvi::offline::InventoryFilter scan;
        scan.barcode = QStringLiteral("6291000000007");
        QCOMPARE(await(f.db->inventory(scan)).size(), 1);
        // The write's future was never awaited. That it is finished once the scan has been
        // answered shows that jobs run in the order they were posted.
        QVERIFY(write.isFinished());
    }
    // Read after the block above has destroyed the store, so no job is still adding lines.
    QList<QList<QByteArray>> jobs;
    for (const QByteArray &line : lines()) {
        if (!line.isEmpty())
            jobs.append(line.split('\t'));
    }
    // At least the item's write, the meta write and the scan have to be there; the open may add
    // jobs of its own.
    QVERIFY(jobs.size() >= 3);
    qsizetype scanAt = -1;
    qsizetype writeAt = -1;
    for (qsizetype at = 0; at < jobs.size(); ++at) {
        const QList<QByteArray> &job = jobs.at(at);
        // A line has four fields parted by tabs: three times that must not run backwards, namely
        // posted, begun and ended, and the job's name. The wait is the second less the first.
        QCOMPARE(job.size(), 4);
        QVERIFY(job.at(0).toLongLong() <= job.at(1).toLongLong());
        QVERIFY(job.at(1).toLongLong() <= job.at(2).toLongLong());
        // The lookup by barcode is logged under the short name `scan`, the meta write under its
        // function's signature, of which only the stable part is compared.
        if (job.at(3) == "scan")
            scanAt = at;
        else if (job.at(3).contains("OfflineDatabase::setMeta("))
            writeAt = at;
    }
    // Both places start at -1, so this also fails when one of the two jobs is missing: writeAt has
    // to be 0 or more and scanAt beyond it.
    QVERIFY(scanAt > writeAt && writeAt >= 0);
    // It began once the write had ended.
    QVERIFY(jobs.at(scanAt).at(1).toLongLong() >= jobs.at(writeAt).at(2).toLongLong());

    // A worker made without the variable times nothing.
    const qsizetype before = lines().size();
    {
        OfflineDatabaseFixture f;
        await(f.db->setMeta(QStringLiteral("dashboard"), QJsonObject{{"sales", 4}}));
    }
    QCOMPARE(lines().size(), before);
}

void OfflineDatabaseTest::migratesOlderRevision_data()
{
    // `setup` is SQL run on the file from outside. With the prefix `current:` the store first lays
    // out the file itself and the SQL then alters it; without it the SQL makes the whole file.
    // `inventoryA` lists scope A's items as local key, display id, server id and sync state.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("inventoryA");

    // Two rows of scope A for server id 7: the later one must win.
    QTest::newRow("revision 1: no revision row, duplicate server ids, outbox lacks columns")
        << QString::fromUtf8(kRevisionOneSchema) << QStringList({"A|local:-5|-5|7|pending"});
    // A revision that does not read as a number must not stop the open. The file is brought to
    // revision 2, its one item stays, and the indexes it already had do not get in the way.
    QTest::newRow("revision text not an integer, current layout with its indexes")
        << QString(QStringLiteral("current:") +
                   QStringLiteral(
                       "INSERT INTO cached_inventory (local_key, scope_key, display_id, server_id, "
                       "payload_json, sync_state, updated_at) VALUES ('A|server:3', 'A', 3, 3, '{\"id\":3}', "
                       "'synced', '2026-01-01T00:00:00.000Z');"
                       "UPDATE offline_meta SET value = 'two' "
                       "WHERE key = '__commercial_schema_revision__';"))
        << QStringList({"A|server:3|3|3|synced"});
    // Older builds kept a second status index that every push rewrote.
    QTest::newRow("current layout with the older outbox status index")
        << QString(QStringLiteral("current:") +
                   QStringLiteral("CREATE INDEX sync_outbox_status_idx ON sync_outbox(scope_key, status, "
                                  "category, created_at);"))
        << QStringList();
}

void OfflineDatabaseTest::migratesOlderRevision()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, inventoryA);

    // Writes the older file, opens it with the store, checks layout and rows, then opens it again
    // an hour later. The second open has to leave the file as the first left it, which shows that
    // the upgrade is made once.
    OfflineDatabaseFixture f;
    if (setup.startsWith(QLatin1String("current:"))) {
        await(f.db->database());
        // The store is closed before the file is altered, so the change meets no open connection
        // and the reopen goes through the full check of the layout.
        f.db.reset();
        // Drops the eight characters of `current:`, leaving the SQL alone.
        setup = setup.mid(8);
    } else {
        // In this branch the store has not run yet, so nothing has made the folder for the file.
        QDir().mkpath(f.folders.applicationSupport());
    }
    // The connection is a temporary and closes at the end of the statement, before the store opens
    // the same file.
    RawDatabaseFile(
        QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)))
        .exec(setup);

    f.reopen();
    await(f.db->database());
    QStringList afterFirstOpen;
    {
        RawDatabaseFile raw(f.path());
        QCOMPARE(raw.value(QStringLiteral(
                     "SELECT value FROM offline_meta WHERE key = '__commercial_schema_revision__'")),
                 QStringLiteral("2"));
        // Scope B also has an item of server id 7. Uniqueness counts within a scope, so that row
        // must not affect which of scope A's two rows stays.
        QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT local_key, display_id, server_id, sync_state FROM cached_inventory "
                     "WHERE scope_key = 'A' ORDER BY local_key")),
                 inventoryA);
        // The unique indexes stand on the rebuilt tables, and no backup is left.
        QCOMPARE(
            raw.rows(QStringLiteral("SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' "
                                    "AND name LIKE 'cached%' ORDER BY name")),
            QStringList({"cached_inventory_barcode_idx:cached_inventory",
                         "cached_inventory_scope_server_unique:cached_inventory",
                         "cached_inventory_search_idx:cached_inventory",
                         "cached_inventory_source_digest_idx:cached_inventory",
                         "cached_inventory_text_key_idx:cached_inventory",
                         "cached_inventory_unit_barcodes_idx:cached_inventory_unit_barcodes",
                         "cached_inventory_unkeyed_text_idx:cached_inventory",
                         "cached_sales_scope_server_unique:cached_sales"}));
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '%backup%'")),
                 QStringLiteral("0"));
        const QStringList outboxColumns =
            raw.rows(QStringLiteral("SELECT name FROM pragma_table_info('sync_outbox')"));
        // Five of the columns the revision 1 outbox lacks. They have to be added to a table that
        // already holds an operation, whose row is kept.
        for (const char *column :
             {"next_retry_at", "last_http_status", "sending_started_at", "resolution_note", "commit_seq"})
            QVERIFY2(outboxColumns.contains(QLatin1String(column)), column);
        // The list must not contain sync_outbox_status_idx, which the third data row creates:
        // opening the file drops it.
        QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE name LIKE 'sync_outbox_%_idx' ORDER BY name")),
                 QStringList({"sync_outbox_retry_idx", "sync_outbox_unnumbered_idx"}));
        // Both scopes and the meta rows go into the comparison, with their updated_at, so a second
        // migration could not pass unseen.
        afterFirstOpen = schema(raw) + raw.rows(QStringLiteral("SELECT * FROM offline_meta")) +
                         scopeSnapshot(raw, QStringLiteral("A")) + scopeSnapshot(raw, QStringLiteral("B"));
    }

    // The migrated rows read through the database as usual.
    f.db->setScope(QStringLiteral("A"));
    // An empty list is a valid result here: the third row puts no item into the file.
    QCOMPARE(await(f.db->inventory()).size(), inventoryA.size());

    // An hour passes, so rows written again by the next open would carry other times than those in
    // `afterFirstOpen`.
    f.clock.advanceMs(3'600'000);
    f.reopen();
    await(f.db->database());
    RawDatabaseFile raw(f.path());
    QCOMPARE(schema(raw) + raw.rows(QStringLiteral("SELECT * FROM offline_meta")) +
                 scopeSnapshot(raw, QStringLiteral("A")) + scopeSnapshot(raw, QStringLiteral("B")),
             afterFirstOpen);
}

void OfflineDatabaseTest::failedMigrationRollsBackAndOpenIsRetried()
{
    OfflineDatabaseFixture f;
    QDir().mkpath(f.folders.applicationSupport());
    const QString path =
        QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName));
    QStringList before;
    {
        RawDatabaseFile raw(path);
        raw.exec(QString::fromUtf8(kRevisionOneSchema));
        // Blocks the rename of the second cache table, after the first one was rebuilt.
        raw.exec(QStringLiteral("CREATE VIEW cached_sales_v1_backup AS SELECT 1"));
        // Taken after the view is created, so the comparison after the failed open covers the view
        // as well.
        before = schema(raw) + scopeSnapshot(raw, QStringLiteral("A"));
    }

    // The inventory table has been rebuilt by the time the sales table's rename hits the view, so
    // the failure comes in the middle of the migration and not before it.
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->database()));
    {
        RawDatabaseFile raw(path);
        // The rebuild of the first table has to be undone together with the failed second one.
        // Equal schema and rows show that the whole migration is one transaction.
        QCOMPARE(schema(raw) + scopeSnapshot(raw, QStringLiteral("A")), before);
        raw.exec(QStringLiteral("DROP VIEW cached_sales_v1_backup"));
    }
    // The same object tries the open again at its next use.
    f.db->setScope(QStringLiteral("A"));
    // The sale of 3 January stands before that of 1 January. Getting both shows that the retried
    // open completed the migration and kept the rows.
    QCOMPARE(ids(await(f.db->sales())), QList<qint64>({-9, 1}));
}

using Probe = std::function<bool(OfflineDatabase &)>;
// A std::function is not known to Qt's meta-type system by itself, and QTest::addColumn and QFETCH
// need it to be.
Q_DECLARE_METATYPE(Probe)

void OfflineDatabaseTest::scopesNeverMix_data()
{
    // The ids `pending`, `sending` and `failed` and the keys local:-9, local:-8, server:1 and
    // server:7 are the ones scopesNeverMix writes for scope A. A probe that names something else
    // would pass without proving anything.
    QTest::addColumn<Probe>("probe");
    const auto row = [](const char *name, Probe probe) { QTest::newRow(name) << probe; };

    // Each probe runs in scope B and tells whether it saw or changed A's data.
    row("getMeta",
        [](OfflineDatabase &db) { return !await(db.getMeta(QStringLiteral("profile"))).isNull(); });
    row("sales", [](OfflineDatabase &db) { return !await(db.sales()).isEmpty(); });
    row("inventory", [](OfflineDatabase &db) { return !await(db.inventory()).isEmpty(); });
    row("inventoryByDisplayId",
        [](OfflineDatabase &db) { return await(db.inventoryByDisplayId(7)).has_value(); });
    row("saleByLocalKey",
        [](OfflineDatabase &db) { return await(db.saleByLocalKey(QStringLiteral("server:1"))).has_value(); });
    row("operation",
        [](OfflineDatabase &db) { return await(db.operation(QStringLiteral("pending"))).has_value(); });
    row("pendingAll", [](OfflineDatabase &db) { return !await(db.pendingAll(true)).isEmpty(); });
    row("issues", [](OfflineDatabase &db) { return !await(db.issues()).isEmpty(); });
    row("outboxCounts", [](OfflineDatabase &db) { return !await(db.outboxCounts()).isEmpty(); });
    row("nextRetryAt", [](OfflineDatabase &db) { return await(db.nextRetryAt()).has_value(); });
    row("beginAttempt", [](OfflineDatabase &db) {
        // beginAttempt returns nothing and reports a refusal by throwing, so coming back normally
        // is what counts as having reached A's operation.
        try {
            await(db.beginAttempt(QStringLiteral("pending")));
            return true;
        } catch (const OfflineDatabaseException &) {
            return false;
        }
    });
    row("markApplied",
        [](OfflineDatabase &db) { return await(db.markApplied(QStringLiteral("sending"), 200)); });
    row("markConflict", [](OfflineDatabase &db) {
        return await(db.markConflict(QStringLiteral("sending"), 409, QStringLiteral("x")));
    });
    row("markFailed", [](OfflineDatabase &db) {
        return await(db.markFailed(QStringLiteral("sending"), 422, QStringLiteral("x")));
    });
    row("scheduleRetry", [](OfflineDatabase &db) {
        return await(db.scheduleRetry(QStringLiteral("sending"), QStringLiteral("x")));
    });
    // Scope A holds an operation in `sending` for 600 seconds, well past the 120 after which one
    // is recovered, so a recovery that ignored the scope would find it.
    row("recoverStaleSending", [](OfflineDatabase &db) { return await(db.recoverStaleSending()) > 0; });
    // Scope A's applied operation is ten days old, past the seven days after which it may go.
    row("purgeApplied", [](OfflineDatabase &db) { return await(db.purgeApplied()) > 0; });
    row("discardIssue",
        [](OfflineDatabase &db) { return await(db.discardIssue(QStringLiteral("failed"))).has_value(); });
    row("replaceIssueWithCorrectedPayload", [](OfflineDatabase &db) {
        // The operation `failed` exists in scope A, so a replacement made without regard to the
        // scope would return the new id.
        return await(db.replaceIssueWithCorrectedPayload(QStringLiteral("failed"), {}, QStringLiteral("new"),
                                                         QStringLiteral("note")))
            .has_value();
    });
    // Writes whose effect shows only in the file: the snapshot of A catches them.
    row("removeLocalSale", [](OfflineDatabase &db) {
        await(db.removeLocalSale(QStringLiteral("local:-9")));
        return false;
    });
    row("removeLocalInventory", [](OfflineDatabase &db) {
        await(db.removeLocalInventory(QStringLiteral("server:7")));
        return false;
    });
    row("replaceSales and replaceInventory", [](OfflineDatabase &db) {
        await(db.replaceSales({}));
        // An empty list drops the settled items of the scope it runs in; against the wrong scope
        // it would take item 7 away.
        await(db.replaceInventory({}));
        return false;
    });
    row("upserts of the same server ids", [](OfflineDatabase &db) {
        await(db.upsertSale(json(R"({"id":1})")));
        // Meets scope A twice over: its server id 7 and its key local:-8 both exist there, in two
        // different rows. Both kinds of uniqueness have to be kept within a scope.
        await(db.upsertInventory(json(R"({"id":7})"), QStringLiteral("local:-8")));
        // Clearing the same meta name in scope B must leave A's profile, which the test reads
        // again at the end.
        await(db.setMeta(QStringLiteral("profile"), QJsonValue()));
        return false;
    });
}

void OfflineDatabaseTest::scopesNeverMix()
{
    QFETCH(Probe, probe);
    // Fills scope A with rows the probes could find or change, then runs one probe in scope B. Two
    // things are required: the probe reports nothing, and A's rows in the file are the same as
    // before, which also catches writes that give no result.
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->setMeta(QStringLiteral("profile"), json(R"({"name":"A"})")));
    await(f.db->upsertSale(json(R"({"id":1,"total_iqd":500})")));
    await(f.db->upsertSale(json(R"({"id":-9,"local_id":-9})"), QStringLiteral("local:-9"),
                           QStringLiteral("pending")));
    await(f.db->upsertInventory(json(R"({"id":7})")));
    await(f.db->upsertInventory(json(R"({"local_id":-8})"), QStringLiteral("local:-8"),
                                QStringLiteral("pending")));
    // The clock goes back ten days for the applied operation alone, so that it is old enough for
    // purgeApplied, and returns before the others are queued.
    f.clock.setNow(f.clock.now().addDays(-10));
    makeOperation(f, QStringLiteral("applied"), QStringLiteral("applied"));
    f.clock.setNow(f.clock.now().addDays(10));
    makeOperation(f, QStringLiteral("pending"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("failed"), QStringLiteral("failed"));
    makeOperation(f, QStringLiteral("retrying"), QStringLiteral("sending"));
    // Leaves a pending operation with a retry time, which the nextRetryAt probe would otherwise
    // have no chance to find.
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("retrying"), QStringLiteral("later"))));
    // Ten minutes back while the attempt begins, so that once the clock is put right the operation
    // counts as stale.
    f.clock.setNow(f.clock.now().addSecs(-600));
    makeOperation(f, QStringLiteral("sending"), QStringLiteral("sending"));
    f.clock.setNow(f.clock.now().addSecs(600));

    RawDatabaseFile raw(f.path());
    const QStringList before = scopeSnapshot(raw, kScopeA);
    // One meta value, two items, two sales and five operations make ten rows. Without this check
    // an empty snapshot would compare equal to itself and prove nothing.
    QVERIFY(before.size() >= 10);

    f.db->setScope(kScopeB);
    QVERIFY2(!probe(*f.db), "scope B saw or changed scope A's data");
    QCOMPARE(scopeSnapshot(raw, kScopeA), before);

    // And A still sees its own data.
    f.db->setScope(kScopeA);
    QCOMPARE(
        await(f.db->getMeta(QStringLiteral("profile"))).toObject().value(QLatin1String("name")).toString(),
        QStringLiteral("A"));
    // Scope B's empty lists and same-numbered records went through before this, and A's two sales
    // are still read.
    QCOMPARE(await(f.db->sales()).size(), 2);
}

void OfflineDatabaseTest::setScopeTrims_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    // Blanks alone are treated as no key at all, and both lead to the name a store has before a
    // scope is set.
    QTest::newRow("blanks") << QStringLiteral("  ") << QStringLiteral("unscoped");
    QTest::newRow("empty") << QString() << QStringLiteral("unscoped");
    QTest::newRow("padded key") << QString(QStringLiteral(" \t") + kScopeA + QStringLiteral(" ")) << kScopeA;
    QTest::newRow("signed out") << QStringLiteral("signed-out") << QStringLiteral("signed-out");
}

void OfflineDatabaseTest::setScopeTrims()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    OfflineDatabaseFixture f;
    // A store that has been given no scope works under this name, so it can be used before anyone
    // has signed in.
    QCOMPARE(f.db->scopeKey(), QStringLiteral("unscoped"));
    f.db->setScope(given);
    QCOMPARE(f.db->scopeKey(), stored);
    await(f.db->setMeta(QStringLiteral("dashboard"), QJsonObject{{"n", 1}}));
    RawDatabaseFile raw(f.path());
    // The row's key has to begin with the trimmed scope and not with the text given; otherwise the
    // padded and the plain form would keep two copies of the same data.
    QCOMPARE(raw.value(QStringLiteral("SELECT key FROM offline_meta WHERE key LIKE '%|dashboard'")),
             stored + QStringLiteral("|dashboard"));
}

void OfflineDatabaseTest::metaValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("storedText");
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << QStringLiteral(R"({"a":1})");
    QTest::newRow("list") << QJsonValue(QJsonArray{1, "x"}) << QStringLiteral(R"([1,"x"])");
    QTest::newRow("time text") << QJsonValue(QStringLiteral("2026-03-10T09:00:00.000Z"))
                               << QStringLiteral(R"("2026-03-10T09:00:00.000Z")");
    QTest::newRow("number") << QJsonValue(42) << QStringLiteral("42");
    // A null is stored as a row whose text is `null`, so clearing a value keeps the row and stamps
    // the time of the clearing.
    QTest::newRow("null") << QJsonValue() << QStringLiteral("null");
    QTest::newRow("false") << QJsonValue(false) << QStringLiteral("false");
}

void OfflineDatabaseTest::metaValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, storedText);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // A name that was never written reads as null, the same as a stored null, so a caller cannot
    // tell the two apart by the value.
    QVERIFY(await(f.db->getMeta(QStringLiteral("key"))).isNull());
    await(f.db->setMeta(QStringLiteral("key"), value));
    QCOMPARE(await(f.db->getMeta(QStringLiteral("key"))), value);
    // The expected type is checked; null passes every expectation.
    QCOMPARE(await(f.db->getMeta(QStringLiteral("key"), value.type())), value);
    // Strings, lists, numbers and booleans are refused when an object is expected. Null is left
    // out because it passes, and the object row because it is what was asked for.
    if (!value.isNull() && !value.isObject())
        QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException,
                                 await(f.db->getMeta(QStringLiteral("key"), QJsonValue::Object)));
    RawDatabaseFile raw(f.path());
    // The column holds compact JSON of any kind, a bare string with its quotes. The time is the
    // fixture's clock, which stands at 09:00 UTC on 10 March 2026 until a test moves it.
    QCOMPARE(raw.value(QStringLiteral("SELECT value || '|' || updated_at FROM offline_meta WHERE key = %1")
                           .arg(sqlText(kScopeA + QStringLiteral("|key")))),
             storedText + QStringLiteral("|2026-03-10T09:00:00.000Z"));
}

void OfflineDatabaseTest::damagedStoredJsonFailsTheRead()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->setMeta(QStringLiteral("profile"), QJsonObject{}));
    await(f.db->upsertSale(json(R"({"id":1})")));
    makeOperation(f, QStringLiteral("op"), QStringLiteral("pending"));
    {
        RawDatabaseFile raw(f.path());
        // Three kinds of damage: an unfinished object, valid JSON of the wrong kind (a list where
        // a record belongs) and text that is no JSON. They have to fail the read, since an empty
        // answer would look like data that was never there.
        raw.exec(QStringLiteral("UPDATE offline_meta SET value = '{broken' WHERE key LIKE '%|profile';"
                                "UPDATE cached_sales SET payload_json = '[1]';"
                                "UPDATE sync_outbox SET payload_json = 'nope';"));
    }
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->getMeta(QStringLiteral("profile"))));
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->sales()));
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->operation(QStringLiteral("op"))));
}

void OfflineDatabaseTest::upsertDerivesIdsAndKeys_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("localKey");
    QTest::addColumn<QString>("expectedRow"); // local_key|display_id|server_id

    // The id a record without one receives: the clock's milliseconds times 1,000, negated. Being
    // negative it keeps apart from positive server ids, and the factor leaves 1,000 ids before the
    // range of the next millisecond begins.
    const QString clockId =
        QString::number(-QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch() * 1000);
    QTest::newRow("server record") << QByteArray(R"({"id":12})") << QString() << "server:12|12|12";
    // Text is trimmed and read as a number, so the key is server:15 and not one built from the raw
    // text.
    QTest::newRow("id as text") << QByteArray(R"({"id":" 15 "})") << QString() << "server:15|15|15";
    QTest::newRow("fractional id truncated")
        << QByteArray(R"({"id":12.7})") << QString() << "server:12|12|12";
    // An id made on this device serves for display alone; the server id stays NULL, which the last
    // part of the expected row shows.
    QTest::newRow("local record") << QByteArray(R"({"local_id":-44})") << QString() << "local:-44|-44|<null>";
    QTest::newRow("no id at all") << QByteArray(R"({"total_iqd":1})") << QString()
                                  << QStringLiteral("local:%1|%1|<null>").arg(clockId);
    // An `id` that is no number is passed over and the local id is used, so the record is neither
    // refused nor given a new id from the clock.
    QTest::newRow("unreadable id") << QByteArray(R"({"id":"x","local_id":-3})") << QString()
                                   << "local:-3|-3|<null>";
    // A key handed in wins over the one derived from the id. The row then stands under local:-3
    // although the server's id 5 is known.
    QTest::newRow("given local key") << QByteArray(R"({"id":5})") << QStringLiteral("local:-3")
                                     << "local:-3|5|5";
}

void OfflineDatabaseTest::upsertDerivesIdsAndKeys()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, localKey);
    QFETCH(QString, expectedRow);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // The table uses empty text for `no key given`, which the call takes as an empty optional. An
    // empty string passed on would be a key of its own.
    const std::optional<QString> key = localKey.isEmpty() ? std::nullopt : std::optional<QString>(localKey);
    await(f.db->upsertSale(QJsonDocument::fromJson(record).object(), key, QStringLiteral("pending")));

    RawDatabaseFile raw(f.path());
    const QString prefix = kScopeA + QLatin1Char('|');
    // substr counts from 1, so the length of the prefix plus 1 is the first character behind the
    // bar. The NULL has to be turned into text, as joining it with || would make the whole result
    // NULL.
    QCOMPARE(raw.value(QStringLiteral("SELECT substr(local_key, %1) || '|' || display_id || '|' || "
                                      "ifnull(server_id, '<null>') FROM cached_sales")
                           .arg(prefix.size() + 1)),
             expectedRow);
    // The second field of the expected row is the display id. It is checked three times: in the
    // column, in the record read back and in the stored payload.
    const qint64 displayId = expectedRow.section(QLatin1Char('|'), 1, 1).toLongLong();
    const QList<QJsonObject> sales = await(f.db->sales());
    QCOMPARE(sales.size(), 1);
    QCOMPARE(sales.first().value(QLatin1String("id")).toInteger(), displayId);
    // The state is not part of the record given; the read adds it from the row's own column.
    QCOMPARE(sales.first().value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("pending"));
    // The stored payload carries the display id as its "id".
    const QJsonObject stored =
        QJsonDocument::fromJson(raw.value(QStringLiteral("SELECT payload_json FROM cached_sales")).toUtf8())
            .object();
    QCOMPARE(stored.value(QLatin1String("id")).toInteger(), displayId);
}

void OfflineDatabaseTest::localIdsStrictlyDecreaseWithinOneMillisecond()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // The same sum as in the table of derived ids: milliseconds times 1,000, negated.
    const qint64 fromClock = -f.clock.now().toMSecsSinceEpoch() * 1000;
    const qint64 first = f.db->nextLocalId();
    const qint64 second = f.db->nextLocalId();
    QCOMPARE(first, fromClock);
    QCOMPARE(second, fromClock - 1);
    // Two records without ids in the same millisecond both stay.
    await(f.db->upsertInventory(json(R"({"product_name":"a"})"), std::nullopt, QStringLiteral("pending")));
    await(f.db->upsertInventory(json(R"({"product_name":"b"})"), std::nullopt, QStringLiteral("pending")));
    // The two direct calls took the clock's value and the one below it, so the records get the
    // next two. Both are listed, so neither overwrote the other.
    QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({fromClock - 2, fromClock - 3}));
    // A clock that went back does not bring an id back.
    f.clock.setNow(f.clock.now().addSecs(-5));
    // Five seconds back the clock alone would give fromClock + 5,000,000, far above the ids
    // already handed out. The store therefore has to go on from its last id, or later calls would
    // meet ids in use.
    QVERIFY(f.db->nextLocalId() < fromClock - 3);
}

void OfflineDatabaseTest::itemByDisplayIdIsTheFirstWritten_data()
{
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");

    // The search index holds the rows of one display id in the order of
    // their texts; the answer must not follow it.
    QTest::newRow("first written sorts last") << QStringLiteral("Zinc") << QStringLiteral("Aspirin");
    QTest::newRow("first written sorts first") << QStringLiteral("Aspirin") << QStringLiteral("Zinc");
}

void OfflineDatabaseTest::itemByDisplayIdIsTheFirstWritten()
{
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);
    OfflineDatabaseFixture f;
    // A record with a local id has no server id, so the unique index over server ids does not stop
    // two rows with the same display id. They differ in their local key only.
    const auto write = [&f](const QString &name, qint64 displayId, const QString &key) {
        const QJsonObject record{{"local_id", displayId}, {"product_name", name}};
        await(f.db->upsertInventory(record, key, QStringLiteral("pending")));
    };
    // Rows another scope holds, or of another display id, written before
    // both, are never the answer.
    f.db->setScope(kScopeB);
    write(QStringLiteral("Other scope"), -7, QStringLiteral("local:other"));
    f.db->setScope(kScopeA);
    write(QStringLiteral("Other id"), -8, QStringLiteral("local:eight"));
    write(firstName, -7, QStringLiteral("local:first"));
    write(secondName, -7, QStringLiteral("local:second"));

    // Both rows were written at the same clock time, so the times cannot decide; the order of
    // writing has to.
    const std::optional<QJsonObject> item = await(f.db->inventoryByDisplayId(-7));
    QVERIFY(item);
    QCOMPARE(item->value(QLatin1String("product_name")).toString(), firstName);
    QCOMPARE(item->value(QLatin1String("id")).toInteger(), -7);
    // A display id held by no row gives an empty answer and not another item.
    QVERIFY(!await(f.db->inventoryByDisplayId(-9)));
}

void OfflineDatabaseTest::serverCopyReplacesPendingRowOfSameServerId()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // The row has a server id but stands under a local key, as an item edited here and not yet
    // sent does.
    await(f.db->upsertInventory(json(R"({"id":9,"stock_quantity":3})"), QStringLiteral("local:-1"),
                                QStringLiteral("pending")));
    // Without a key the record goes under server:9. One server id may occur once in a scope, so
    // the pending row has to make way and its stock of 3 is replaced by 8.
    await(f.db->upsertInventory(json(R"({"id":9,"stock_quantity":8})")));
    const QList<QJsonObject> items = await(f.db->inventory());
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().value(QLatin1String("stock_quantity")).toInt(), 8);
    QCOMPARE(items.first().value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("synced"));
    QVERIFY(!await(f.db->saleByLocalKey(QStringLiteral("local:-1"))).has_value());
}

void OfflineDatabaseTest::replaceKeepsPendingRowsAndSkipsRecordsWithoutId()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->upsertInventory(json(R"({"id":1})")));
    await(f.db->upsertInventory(json(R"({"id":2,"v":"old"})")));
    await(
        f.db->upsertInventory(json(R"({"id":3,"v":"local edit"})"), std::nullopt, QStringLiteral("pending")));
    await(f.db->upsertInventory(json(R"({"local_id":-5})"), QStringLiteral("local:-5"),
                                QStringLiteral("pending")));

    // Six entries, of which three are passed over: the id `x`, the record without an id and the
    // bare number 7. The id 4 given as text counts, and one unusable entry does not spoil the rest
    // of the list.
    const QJsonArray list = QJsonDocument::fromJson(R"([{"id":2,"v":"new"},{"id":"x"},{"name":"no id"},
        {"id":"4"},{"id":3,"v":"server"},7])")
                                .array();
    await(f.db->replaceInventory(list));
    const QList<QJsonObject> items = await(f.db->inventory());
    // Item 1 was settled and is not in the list, so it goes. Item 3 was marked pending but has a
    // server id and no queued operation, so the server's copy takes its place. The local row -5 is
    // unknown to the server and stays.
    QCOMPARE(ids(items), QList<qint64>({4, 3, 2, -5}));
    QCOMPARE(items[1].value(QLatin1String("v")).toString(), QStringLiteral("server"));
    QCOMPARE(items[1].value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("synced"));
    QCOMPARE(items[2].value(QLatin1String("v")).toString(), QStringLiteral("new"));
    QCOMPARE(items[3].value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("pending"));

    // An empty list leaves only the pending local rows.
    await(f.db->replaceInventory({}));
    QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({-5}));
}

void OfflineDatabaseTest::replaceWritesOnlyChangedItems()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    const auto items = [](const char *text) { return QJsonDocument::fromJson(QByteArray(text)).array(); };
    await(f.db->replaceInventory(items(R"([{"id":1,"product_name":"Panadol"},{"id":2,"product_name":"Amoxil"},
        {"id":3,"product_name":"Brufen"}])")));
    // A local row the server settled: synced, but under its local key.
    await(f.db->upsertInventory(json(R"({"id":5,"product_name":"Settled"})"), QStringLiteral("local:-5"),
                                QStringLiteral("synced")));
    // A row written in place changes its updated_at, and one deleted and inserted again gets a new
    // time as well as possibly a new rowid. Equal lines therefore mean that the row was left
    // alone.
    const QString rowsSql = QStringLiteral("SELECT local_key, rowid, updated_at FROM cached_inventory "
                                           "ORDER BY local_key");
    const QStringList before = RawDatabaseFile(f.path()).rows(rowsSql);

    // The same copy again, later: nothing is written.
    f.clock.advanceMs(60'000);
    await(f.db->replaceInventory(items(R"([{"id":1,"product_name":"Panadol"},{"id":2,"product_name":"Amoxil"},
        {"id":3,"product_name":"Brufen"},{"id":5,"product_name":"Settled"}])")));
    QStringList again = RawDatabaseFile(f.path()).rows(rowsSql);
    // Only the settled row moved to its server key.
    QCOMPARE(again.size(), 4);
    // Ordered by key, `before` has local:-5 first and then servers 1 to 3, while `again` starts
    // with servers 1 to 3. Hence the shift by one.
    QCOMPARE(again.mid(0, 3), before.mid(1, 3));
    QVERIFY(again.at(3).contains(QStringLiteral("|server:5|")));

    // One changed, one gone, one new: only those rows change.
    f.clock.advanceMs(60'000);
    await(f.db->replaceInventory(
        items(R"([{"id":1,"product_name":"Panadol"},{"id":2,"product_name":"Amoxicillin"},
        {"id":4,"product_name":"Zyrtec"},{"id":5,"product_name":"Settled"}])")));
    const QStringList after = RawDatabaseFile(f.path()).rows(rowsSql);
    QCOMPARE(after.size(), 4);
    // The places now stand for servers 1, 2, 4 and 5. Items 1 and 5 came again unchanged and keep
    // their lines although the clock moved; item 2 has a new name and must differ; item 4 has
    // taken the place of item 3.
    QCOMPARE(after.at(0), again.at(0));
    QVERIFY(after.at(1) != again.at(1));
    QVERIFY(after.at(2).contains(QStringLiteral("|server:4|")));
    QCOMPARE(after.at(3), again.at(3));

    // The search index follows: the kept, changed and new rows are found,
    // the gone one and the old text are not.
    const auto found = [&f](const QString &query) {
        // Searches by text alone, so the answers come through the search index. If it were not
        // kept in step, the table itself would be right and these lists still wrong.
        InventoryFilter filter;
        filter.query = query;
        return ids(await(f.db->inventory(filter)));
    };
    QCOMPARE(found(QStringLiteral("panadol")), QList<qint64>({1}));
    QCOMPARE(found(QStringLiteral("amoxicillin")), QList<qint64>({2}));
    QCOMPARE(found(QStringLiteral("zyrtec")), QList<qint64>({4}));
    QCOMPARE(found(QStringLiteral("brufen")), QList<qint64>());
    QCOMPARE(found(QStringLiteral("settled")), QList<qint64>({5}));
    // Four items, four entries. A leftover of the removed item 3 or of item 2's former name would
    // raise the number even if no search happened to show it.
    QCOMPARE(RawDatabaseFile(f.path()).value(QStringLiteral("SELECT count(*) FROM cached_inventory_text")),
             QStringLiteral("4"));
}

void OfflineDatabaseTest::inventoryFilters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("lowStock");
    QTest::addColumn<int>("expiringDays"); // -1: no filter
    QTest::addColumn<QList<qint64>>("expected");

    using L = QList<qint64>;
    // The order is by display id from high to low, so the two rows made on this device, with
    // negative ids, come last.
    QTest::newRow("no filter, display id descending") << ""
                                                      << "" << false << -1 << L{30, 20, 10, -100, -200};
    // Blanks around the text are dropped and case is ignored: `Panadol Extra` and `panadol kids`
    // both match.
    QTest::newRow("query trimmed and case-blind") << " PANADOL "
                                                  << "" << false << -1 << L{30, -100};
    QTest::newRow("query in scientific name") << "paracet"
                                              << "" << false << -1 << L{30};
    QTest::newRow("query in shelf") << "a-1"
                                    << "" << false << -1 << L{30};
    // The fields are searched as one joined text. `Panadol Extra` is followed there by
    // `Paracetamol`, so a query may begin in one field and end in the next.
    QTest::newRow("query spans joined fields") << "extra paracetamol"
                                               << "" << false << -1 << L{30};
    // Item 20 gives its barcode as a number and the filter as padded text; both have to meet as
    // the same text.
    QTest::newRow("barcode exact") << ""
                                   << " 6292 " << false << -1 << L{20};
    QTest::newRow("barcode prefix is no match") << ""
                                                << "629" << false << -1 << L{};
    // Low means at or below the minimum: item 30 has 5 of 5 and item -100 has 1 where the text `2`
    // counts as a number. Item 20 has 0 of a minimum of 0 and is left out, and item 10 has 6 of 5.
    QTest::newRow("low stock: equal counts, minimum 0 never") << ""
                                                              << "" << true << -1 << L{30, -100};
    // Thirty days from 10 March reach 9 April. Item 30 expires on 20 March, item 20 expired in
    // January and still counts, and the date `soon` cannot be read and does not match.
    QTest::newRow("expiring in 30 days, expired included") << ""
                                                           << "" << false << 30 << L{30, 20};
    // Five days reach 15 March, so item 30 of 20 March drops out and the expired one stays.
    QTest::newRow("expiring in 5 days") << ""
                                        << "" << false << 5 << L{20};
    // Filters given together all have to hold. Item -100 matches the text and is low, but has no
    // readable date, so item 30 is left alone.
    QTest::newRow("combined") << "panadol"
                              << "" << true << 30 << L{30};
}

void OfflineDatabaseTest::inventoryFilters()
{
    QFETCH(QString, query);
    QFETCH(QString, barcode);
    QFETCH(bool, lowStock);
    QFETCH(int, expiringDays);
    QFETCH(QList<qint64>, expected);

    OfflineDatabaseFixture f; // now: 2026-03-10 09:00 UTC
    f.db->setScope(kScopeA);
    await(f.db->replaceInventory(QJsonDocument::fromJson(R"([
        {"id":30,"product_name":"Panadol Extra","scientific_name":"Paracetamol","barcode":"6291",
         "shelf_location":"A-1","stock_quantity":5,"minimum_stock_quantity":5,"expiry_date":"2026-03-20"},
        {"id":20,"product_name":"Amoxil","barcode":6292,"stock_quantity":0,"minimum_stock_quantity":0,
         "expiry_date":"2026-01-05T00:00:00Z"},
        {"id":10,"product_name":"Vitamin C","stock_quantity":6,"minimum_stock_quantity":5}
    ])")
                                     .array()));
    await(f.db->upsertInventory(json(R"({"local_id":-100,"product_name":"panadol kids","stock_quantity":1,
        "minimum_stock_quantity":"2","expiry_date":"soon"})"),
                                std::nullopt, QStringLiteral("pending")));
    // A null stock and missing fields have to pass through the filters without failing the read.
    // The row appears in the unfiltered list and in no other.
    await(f.db->upsertInventory(json(R"({"local_id":-200,"stock_quantity":null})"), std::nullopt,
                                QStringLiteral("pending")));

    InventoryFilter filter;
    filter.query = query;
    filter.barcode = barcode;
    filter.lowStock = lowStock;
    // Left unset for -1, as the optional itself means `no filter`; a stored -1 would be a filter
    // of its own.
    if (expiringDays >= 0)
        filter.expiringDays = expiringDays;
    QCOMPARE(ids(await(f.db->inventory(filter))), expected);
}

void OfflineDatabaseTest::pendingSelection_data()
{
    QTest::addColumn<int>("secondsLater");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QStringList>("expected");

    // "b" was sent once and is due again 5 s after that attempt.
    QTest::newRow("retry not yet due") << 4 << false << QStringList({"a", "c"});
    QTest::newRow("retry due exactly now") << 5 << false << QStringList({"a", "b", "c"});
    QTest::newRow("forced takes it early") << 0 << true << QStringList({"a", "b", "c"});
}

void OfflineDatabaseTest::pendingSelection()
{
    QFETCH(int, secondsLater);
    QFETCH(bool, force);
    QFETCH(QStringList, expected);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("a"), QStringLiteral("pending"));
    f.clock.advanceMs(1000);
    makeOperation(f, QStringLiteral("b"), QStringLiteral("sending"));
    // Counts the retry from this moment, one second after the start. After one attempt the delay
    // is five seconds.
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("b"), QStringLiteral("later"))));
    f.clock.advanceMs(1000);
    makeOperation(f, QStringLiteral("c"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("d"), QStringLiteral("failed"));
    // The clock stands one second after `b` was put off, so -1 + secondsLater places it exactly
    // that many seconds after the putting off: 4 is a second short of the retry, 5 meets it. With
    // 0 it even lies before `c` was made, and `c` is still listed.
    f.clock.setNow(f.clock.now().addSecs(-1 + secondsLater));
    QCOMPARE(operationIds(await(f.db->pendingAll(force))), expected);
}

void OfflineDatabaseTest::pendingIsOldestFirstAndAtMost500()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // Same creation time: the order of commit decides, not the random id
    // (an item edit and its stock change in one millisecond keep their order).
    makeOperation(f, QStringLiteral("op-b"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("op-a"), QStringLiteral("pending"));
    // Together with the two above this makes 501 waiting operations, one more than a single answer
    // holds.
    for (int i = 0; i < 499; ++i) {
        f.clock.advanceMs(1);
        await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("z%1").arg(i, 3, 10, QLatin1Char('0')),
                            QStringLiteral("sale.create"), {}));
    }
    // The limit cuts off the newest: op-b, op-a and z000 to z497 are the 500, and z498 has to wait
    // for the next call. Dropping older ones instead would send later changes before earlier ones.
    const QStringList due = operationIds(await(f.db->pendingAll()));
    QCOMPARE(due.size(), 500);
    QCOMPARE(due.mid(0, 3), QStringList({"op-b", "op-a", "z000"}));
    QCOMPARE(due.last(), QStringLiteral("z497"));
}

void OfflineDatabaseTest::retryDelays_data()
{
    QTest::addColumn<int>("attemptCount");
    QTest::addColumn<int>("delaySeconds");
    // The wait grows with the attempts made: 5, 15, 30, 60 and 300 seconds, then 900. A count of 0
    // is treated like 1.
    QTest::newRow("0") << 0 << 5;
    QTest::newRow("1") << 1 << 5;
    QTest::newRow("2") << 2 << 15;
    QTest::newRow("3") << 3 << 30;
    QTest::newRow("4") << 4 << 60;
    QTest::newRow("5") << 5 << 300;
    QTest::newRow("6") << 6 << 900;
    // From the sixth attempt on the wait stays the same, so an operation is tried again at least
    // every quarter of an hour and is not given up.
    QTest::newRow("7") << 7 << 900;
}

void OfflineDatabaseTest::retryDelays()
{
    QFETCH(int, attemptCount);
    QFETCH(int, delaySeconds);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("op"), QStringLiteral("sending"));
    // Sets the number directly instead of going through up to seven attempts. The delay is taken
    // from this stored count, which the retry leaves as it is.
    RawDatabaseFile(f.path()).exec(
        QStringLiteral("UPDATE sync_outbox SET attempt_count = %1").arg(attemptCount));
    // Two and a half seconds keep the moment of the retry apart from the start of the attempt, so
    // a delay counted from the wrong one shows. The half second also tests that the fraction
    // survives being stored.
    f.clock.advanceMs(2500);

    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("op"), QStringLiteral("الخادم مشغول"), 503)));
    const OutboxOperation row = *await(f.db->operation(QStringLiteral("op")));
    const QDateTime due = f.clock.now().addSecs(delaySeconds);
    QCOMPARE(row.status, QStringLiteral("pending"));
    QCOMPARE(row.nextRetryAt, stamp(due));
    QCOMPARE(row.lastError, QStringLiteral("الخادم مشغول"));
    QCOMPARE(row.lastHttpStatus, 503);
    QCOMPARE(row.sendingStartedAt, std::nullopt);
    QCOMPARE(row.attemptCount, attemptCount);
    // Reading the stored text back has to give the same moment, milliseconds included.
    QCOMPARE(await(f.db->nextRetryAt()), due);
}

void OfflineDatabaseTest::staleSendingRecovery_data()
{
    QTest::addColumn<int>("startedSecondsAgo"); // -1: no start time
    QTest::addColumn<bool>("recovered");
    // The limit is 120 seconds and includes its end: 119 leaves an attempt alone, since its answer
    // may still come, and 120 takes it as abandoned.
    QTest::newRow("119 s") << 119 << false;
    QTest::newRow("120 s") << 120 << true;
    QTest::newRow("one hour") << 3600 << true;
    // Without a start time an attempt's age cannot be told. It is taken back at once, as it would
    // otherwise stay in `sending` for good.
    QTest::newRow("no start time") << -1 << true;
}

void OfflineDatabaseTest::staleSendingRecovery()
{
    QFETCH(int, startedSecondsAgo);
    QFETCH(bool, recovered);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    const QDateTime now = f.clock.now();
    // The attempt is begun in the past and the clock put back to `now` afterwards. For the row
    // without a start time -1 becomes 0, and the time is removed from the file below.
    f.clock.setNow(now.addSecs(-std::max(startedSecondsAgo, 0)));
    makeOperation(f, QStringLiteral("op"), QStringLiteral("sending"));
    if (startedSecondsAgo < 0)
        RawDatabaseFile(f.path()).exec(QStringLiteral("UPDATE sync_outbox SET sending_started_at = NULL"));
    f.clock.setNow(now);

    // Once with the time given, once with the clock's.
    QCOMPARE(await(f.db->recoverStaleSending(now)), recovered ? 1 : 0);
    // Gives 0 in every row, for two reasons: a recovered operation is no longer in `sending`, and
    // one of 119 seconds is still too young at the same moment.
    QCOMPARE(await(f.db->recoverStaleSending()), 0);
    const OutboxOperation row = *await(f.db->operation(QStringLiteral("op")));
    if (!recovered) {
        QCOMPARE(row.status, QStringLiteral("sending"));
        return;
    }
    QCOMPARE(row.status, QStringLiteral("pending"));
    // The next try is due at once and not after a delay, since the attempt did not fail; its
    // answer was never seen.
    QCOMPARE(row.nextRetryAt, stamp(now));
    QCOMPARE(row.updatedAt, stamp(now));
    QCOMPARE(row.sendingStartedAt, std::nullopt);
    QCOMPARE(row.lastError, QStringLiteral("توقفت المزامنة قبل استلام النتيجة. ستتم إعادة المحاولة بأمان."));
    // Called without force, so the operation is listed only because its retry time has been
    // reached.
    QCOMPARE(operationIds(await(f.db->pendingAll())), QStringList({"op"}));
}

void OfflineDatabaseTest::purgeAfterSevenDays_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("ageHours");
    QTest::addColumn<bool>("removed");
    QTest::newRow("applied 8 days") << "applied" << 8 * 24 << true;
    QTest::newRow("applied 6 days") << "applied" << 6 * 24 << false;
    // An age of exactly seven days still stays; the row has to be older than that.
    QTest::newRow("applied exactly 7 days") << "applied" << 7 * 24 << false;
    QTest::newRow("discarded 8 days") << "discarded" << 8 * 24 << true;
    QTest::newRow("superseded 8 days") << "superseded" << 8 * 24 << true;
    // A refusal waits for someone to decide and an unsent operation for its sending, so `failed`,
    // `conflict` and `pending` stay at any age.
    QTest::newRow("failed 30 days") << "failed" << 30 * 24 << false;
    QTest::newRow("conflict 30 days") << "conflict" << 30 * 24 << false;
    QTest::newRow("pending 30 days") << "pending" << 30 * 24 << false;
}

void OfflineDatabaseTest::purgeAfterSevenDays()
{
    QFETCH(QString, status);
    QFETCH(int, ageHours);
    QFETCH(bool, removed);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    const QDateTime now = f.clock.now();
    f.clock.setNow(now.addSecs(-qint64(ageHours) * 3600));
    // The steps run while the clock stands in the past, so the row's times are as old as the table
    // asks.
    makeOperation(f, QStringLiteral("op"), status);
    if (status == QLatin1String("discarded"))
        QVERIFY(await(f.db->discardIssue(QStringLiteral("op"))).has_value());
    f.clock.setNow(now);
    // The count returned and the row itself are both checked, so a purge that reports a removal
    // without making it is caught.
    QCOMPARE(await(f.db->purgeApplied()), removed ? 1 : 0);
    QCOMPARE(await(f.db->operation(QStringLiteral("op"))).has_value(), !removed);
}

void OfflineDatabaseTest::marksAreConditional_data()
{
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expectedState"); // the state the caller expects
    QTest::addColumn<QString>("result");        // the status after, empty when unchanged

    QTest::newRow("applied from sending") << "applied"
                                          << "sending"
                                          << "sending"
                                          << "applied";
    QTest::newRow("applied on pending") << "applied"
                                        << "pending"
                                        << "sending"
                                        << "";
    QTest::newRow("applied on failed") << "applied"
                                       << "failed"
                                       << "sending"
                                       << "";
    QTest::newRow("conflict from sending") << "conflict"
                                           << "sending"
                                           << "sending"
                                           << "conflict";
    QTest::newRow("conflict on applied") << "conflict"
                                         << "applied"
                                         << "sending"
                                         << "";
    QTest::newRow("failed from sending") << "failed"
                                         << "sending"
                                         << "sending"
                                         << "failed";
    // The expected state is the caller's choice and not fixed to `sending`: with `pending` given,
    // an operation can be refused before it was ever sent.
    QTest::newRow("failed from pending when expected") << "failed"
                                                       << "pending"
                                                       << "pending"
                                                       << "failed";
    QTest::newRow("failed on superseded") << "failed"
                                          << "superseded"
                                          << "sending"
                                          << "";
    QTest::newRow("retry from sending") << "retry"
                                        << "sending"
                                        << "sending"
                                        << "pending";
    QTest::newRow("retry on conflict") << "retry"
                                       << "conflict"
                                       << "sending"
                                       << "";
    QTest::newRow("retry on applied") << "retry"
                                      << "applied"
                                      << "sending"
                                      << "";
    // With an empty state no operation is queued at all, so the mark meets an id that does not
    // exist. It has to answer false and must not create a row.
    QTest::newRow("unknown operation") << "applied"
                                       << ""
                                       << "sending"
                                       << "";
}

void OfflineDatabaseTest::marksAreConditional()
{
    QFETCH(QString, mark);
    QFETCH(QString, state);
    QFETCH(QString, expectedState);
    QFETCH(QString, result);
    // Calls the transition named by the table and checks its answer and the row. A mark applies
    // only while the row is in the state the caller expects, so a late answer cannot overwrite a
    // state reached in the meantime.
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    if (!state.isEmpty())
        makeOperation(f, QStringLiteral("op"), state);
    const std::optional<OutboxOperation> before = await(f.db->operation(QStringLiteral("op")));
    // One second passes, so a refused mark that touched the row all the same would show in its
    // updated_at.
    f.clock.advanceMs(1000);

    const QString id = QStringLiteral("op");
    const QString error = QStringLiteral("رفض الخادم العملية");
    bool changed = false;
    if (mark == QLatin1String("applied"))
        changed = await(f.db->markApplied(id, 201, expectedState));
    else if (mark == QLatin1String("conflict"))
        changed = await(f.db->markConflict(id, 409, error, expectedState));
    else if (mark == QLatin1String("failed"))
        changed = await(f.db->markFailed(id, 422, error, expectedState));
    else
        changed = await(f.db->scheduleRetry(id, error, 503, expectedState));
    QCOMPARE(changed, !result.isEmpty());

    const std::optional<OutboxOperation> after = await(f.db->operation(id));
    if (result.isEmpty()) {
        // For a mark that did not apply, the whole row in JSON form has to be equal and not just
        // its status.
        QCOMPARE(after.has_value(), before.has_value());
        if (after)
            QCOMPARE(after->toJson(), before->toJson());
        return;
    }
    QCOMPARE(after->status, result);
    // Success clears the error text; the other three keep the server's words for the user.
    QCOMPARE(after->lastError,
             mark == QLatin1String("applied") ? std::nullopt : std::optional<QString>(error));
    QVERIFY(after->lastHttpStatus.has_value());
    QCOMPARE(after->sendingStartedAt, std::nullopt);
    QCOMPARE(after->updatedAt, stamp(f.clock.now()));
    // A retry is the one outcome that leaves a time for the next try. The settled ones must not
    // have it, or nextRetryAt could report an operation that is not waiting.
    QCOMPARE(after->nextRetryAt.has_value(), mark == QLatin1String("retry"));
}

void OfflineDatabaseTest::beginAttemptOnlyFromPending()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("op"), QStringLiteral("sending"));
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("op"), QStringLiteral("later"), 500)));
    // Ten seconds go past the five that a first retry waits, so the operation is due when the next
    // attempt begins.
    f.clock.advanceMs(10'000);
    await(f.db->beginAttempt(QStringLiteral("op")));
    const OutboxOperation row = *await(f.db->operation(QStringLiteral("op")));
    QCOMPARE(row.status, QStringLiteral("sending"));
    // One attempt from makeOperation and this one. Putting the operation off in between did not
    // count.
    QCOMPARE(row.attemptCount, 2);
    QCOMPARE(row.sendingStartedAt, stamp(f.clock.now()));
    // A new attempt clears the retry time and the last error, so the row does not show the trouble
    // of an earlier try while it is being sent.
    QCOMPARE(row.nextRetryAt, std::nullopt);
    QCOMPARE(row.lastError, std::nullopt);

    // The first id is already being sent and the second does not exist. Both are refused with the
    // same message, so two senders cannot take one operation.
    for (const QString &id : {QStringLiteral("op"), QStringLiteral("missing")}) {
        try {
            await(f.db->beginAttempt(id));
            QFAIL("beginAttempt took an operation that was not pending");
        } catch (const OfflineDatabaseException &error) {
            QCOMPARE(error.message(), QStringLiteral("تعذر حجز عملية المزامنة للإرسال."));
        }
    }
    // The refused call must not have counted an attempt or moved the start time.
    QCOMPARE(await(f.db->operation(QStringLiteral("op")))->toJson(), row.toJson());
}

void OfflineDatabaseTest::issuesOrderingAndLimit()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // created: old, mid, new; the two older ones fail at the same moment.
    makeOperation(f, QStringLiteral("old"), QStringLiteral("sending"));
    f.clock.advanceMs(1000);
    makeOperation(f, QStringLiteral("mid"), QStringLiteral("sending"));
    f.clock.advanceMs(1000);
    makeOperation(f, QStringLiteral("new"), QStringLiteral("sending"));
    makeOperation(f, QStringLiteral("still pending"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("done"), QStringLiteral("applied"));
    f.clock.advanceMs(1000);
    QVERIFY(await(f.db->markConflict(QStringLiteral("new"), 409, QStringLiteral("x"))));
    f.clock.advanceMs(1000);
    QVERIFY(await(f.db->markFailed(QStringLiteral("mid"), 422, QStringLiteral("x"))));
    QVERIFY(await(f.db->markFailed(QStringLiteral("old"), 422, QStringLiteral("x"))));
    // The latest change comes first: `old` and `mid` were marked a second after `new`. They share
    // that moment, and there the earlier creation decides. The pending and the applied operation
    // are no issues and are missing.
    QCOMPARE(operationIds(await(f.db->issues())), QStringList({"old", "mid", "new"}));

    for (int i = 0; i < 100; ++i) {
        f.clock.advanceMs(1);
        // The number is padded to three digits, so the last of the hundred is f099.
        makeOperation(f, QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("failed"));
    }
    const QStringList issues = operationIds(await(f.db->issues()));
    // 103 issues exist by now and 100 are returned. The newest come first, so the three from the
    // beginning are the ones cut off.
    QCOMPARE(issues.size(), 100);
    QCOMPARE(issues.first(), QStringLiteral("f099"));
}

void OfflineDatabaseTest::discardIssue_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("after");
    QTest::newRow("failed") << "failed"
                            << "discarded";
    QTest::newRow("conflict") << "conflict"
                              << "discarded";
    QTest::newRow("pending stays") << "pending"
                                   << "pending";
    QTest::newRow("applied stays") << "applied"
                                   << "applied";
    // No operation is queued for this row; the call then has nothing to return, which is the one
    // case with an empty answer.
    QTest::newRow("unknown") << ""
                             << "";
}

void OfflineDatabaseTest::discardIssue()
{
    QFETCH(QString, state);
    QFETCH(QString, after);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    if (!state.isEmpty())
        makeOperation(f, QStringLiteral("op"), state);
    f.clock.advanceMs(1000);
    const std::optional<OutboxOperation> returned = await(f.db->discardIssue(QStringLiteral("op")));
    // A row comes back for an existing id whether or not it was discarded, so a caller has to look
    // at its status to learn if it was an issue.
    QCOMPARE(returned.has_value(), !state.isEmpty());
    if (!returned)
        return;
    QCOMPARE(returned->status, state); // as read before the update
    const OutboxOperation row = *await(f.db->operation(QStringLiteral("op")));
    QCOMPARE(row.status, after);
    if (after == QLatin1String("discarded")) {
        QCOMPARE(row.resolutionNote, QStringLiteral("تم اعتماد نسخة الخادم."));
        QCOMPARE(row.updatedAt, stamp(f.clock.now()));
    } else {
        // An operation that is waiting or done is returned and left as it is, its times included:
        // discarding is for refused ones alone.
        QCOMPARE(row.toJson(), returned->toJson());
    }
}

void OfflineDatabaseTest::correctedCopyReplacesIssue()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("sale"), QStringLiteral("failed"));
    f.clock.advanceMs(1000);
    makeOperation(f, QStringLiteral("later"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("taken"), QStringLiteral("pending"));
    f.clock.advanceMs(1000);

    // The new id exists already: nothing changes.
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException,
                             await(f.db->replaceIssueWithCorrectedPayload(
                                 QStringLiteral("sale"), {}, QStringLiteral("taken"), QStringLiteral("n"))));
    // Marking the old operation and inserting its copy are one step. When the insert fails on the
    // taken id, the mark has to be undone, or the sale would be closed with nothing to replace it.
    QCOMPARE(await(f.db->operation(QStringLiteral("sale")))->status, QStringLiteral("failed"));

    const QString note = QStringLiteral("أُنشئت محاولة جديدة بعد تصحيح طريقة الدفع إلى credit.");
    const std::optional<QString> newId = await(f.db->replaceIssueWithCorrectedPayload(
        QStringLiteral("sale"), json(R"({"payment_method":"credit"})"), QStringLiteral("sale-2"), note));
    // The new id comes back when a replacement was made; an empty answer means that there was no
    // issue to replace.
    QCOMPARE(newId, QStringLiteral("sale-2"));
    const OutboxOperation old = *await(f.db->operation(QStringLiteral("sale")));
    QCOMPARE(old.status, QStringLiteral("superseded"));
    QCOMPARE(old.resolutionNote, note);
    const OutboxOperation copy = *await(f.db->operation(QStringLiteral("sale-2")));
    QCOMPARE(copy.status, QStringLiteral("pending"));
    // The corrected copy is a new operation to the server, so its attempts are counted from the
    // start.
    QCOMPARE(copy.attemptCount, 0);
    // The caller gives only a payload, an id and a note; category and type are taken over from the
    // operation being replaced.
    QCOMPARE(copy.category, QStringLiteral("sales"));
    QCOMPARE(copy.operationType, QStringLiteral("sale.create"));
    QCOMPARE(copy.payload.toObject(), json(R"({"payment_method":"credit"})"));
    // Queued after everything queued before the correction.
    QCOMPARE(operationIds(await(f.db->pendingAll())), QStringList({"later", "taken", "sale-2"}));

    // A second repair of the same, now superseded, operation writes nothing.
    QCOMPARE(await(f.db->replaceIssueWithCorrectedPayload(QStringLiteral("sale"), {},
                                                          QStringLiteral("sale-3"), note)),
             std::nullopt);
    QVERIFY(!await(f.db->operation(QStringLiteral("sale-3"))).has_value());
}

void OfflineDatabaseTest::failuresReachTheCallerAndTheWorkerGoesOn()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("op"), QStringLiteral("pending"));
    try {
        await(
            f.db->enqueue(QStringLiteral("sales"), QStringLiteral("op"), QStringLiteral("sale.create"), {}));
        QFAIL("a second operation with the same id was queued");
    } catch (const OfflineDatabaseException &error) {
        // The extended result code is kept and not just the general one for a broken constraint,
        // so a caller can tell a repeated id from other failures.
        QCOMPARE(error.sqliteCode(), SQLITE_CONSTRAINT_PRIMARYKEY);
    }

    // The same failure through a coroutine's co_await.
    bool caught = false;
    bool readAfter = false;
    // The lambda is called on the spot and waitFor runs its task to the end. The lambda object
    // lives until the whole expression is over, so its captures stay valid across the co_await
    // points.
    QCoro::waitFor([&]() -> QCoro::Task<> {
        try {
            co_await f.db->enqueue(QStringLiteral("sales"), QStringLiteral("op"),
                                   QStringLiteral("sale.create"), {});
        } catch (const OfflineDatabaseException &) {
            caught = true;
        }
        // Reads through the same store right after the failure, in the same coroutine, to show
        // that the failed job neither stopped the worker nor left a transaction open.
        const std::optional<OutboxOperation> row = co_await f.db->operation(QStringLiteral("op"));
        readAfter = row.has_value();
    }());
    QVERIFY(caught);
    QVERIFY(readAfter);
    // Two inserts failed, and the kept count still says one: it was rolled back together with
    // them.
    QCOMPARE(await(f.db->outboxCounts()), (QMap<QString, qint64>{{QStringLiteral("pending"), 1}}));
}

void OfflineDatabaseTest::queuedOperationIsAtomicAndSurvivesRestart()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->upsertInventory(json(R"({"id":7,"stock_quantity":10})")));
    // The payload names the sale by its temporary key, which ties the operation to the sale's
    // cached row below.
    const OutboxEntry sale{QStringLiteral("sales"), QStringLiteral("sale-op"), QStringLiteral("sale.create"),
                           json(R"({"_local_key":"local:-1"})")};
    const QList<CachedRecordWrite> changes{
        {CachedTable::Inventory, json(R"({"id":7,"stock_quantity":8})"), std::nullopt,
         QStringLiteral("pending")},
        {CachedTable::Sales, json(R"({"id":-1,"local_id":-1})"), QStringLiteral("local:-1"),
         QStringLiteral("pending")},
    };
    // A null clears the cached summary in the same transaction, as it no longer fits once the sale
    // is made.
    const QList<MetaWrite> meta{{QStringLiteral("dashboard"), QJsonValue()}};
    // Written first so that the null has something to clear; otherwise the last check would hold
    // without it.
    await(f.db->setMeta(QStringLiteral("dashboard"), QJsonObject{{"x", 1}}));
    await(f.db->enqueueWithLocalChanges(sale, changes, meta));

    // The same operation id again: the whole job rolls back, the cache included.
    QList<CachedRecordWrite> second = changes;
    // A different stock makes the second job's change visible, should it stay behind.
    second[0].record = json(R"({"id":7,"stock_quantity":6})");
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->enqueueWithLocalChanges(sale, second)));

    f.reopen();
    QCOMPARE(await(f.db->operation(QStringLiteral("sale-op")))->payload.toObject(), sale.payload);
    // 8 is the first sale's stock. 6 would mean that the refused second job had kept its change to
    // the cache, and 10 that the first one was lost at the restart.
    QCOMPARE(await(f.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInt(), 8);
    QCOMPARE(
        await(f.db->saleByLocalKey(QStringLiteral("local:-1")))->value(QLatin1String("offline_sync_state")),
        QJsonValue(QStringLiteral("pending")));
    QVERIFY(await(f.db->getMeta(QStringLiteral("dashboard"))).isNull());
}

void OfflineDatabaseTest::countsAndNextRetry()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    QCOMPARE(await(f.db->nextRetryAt()), std::nullopt);
    makeOperation(f, QStringLiteral("p1"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("r1"), QStringLiteral("sending"));
    makeOperation(f, QStringLiteral("r2"), QStringLiteral("sending"));
    makeOperation(f, QStringLiteral("x"), QStringLiteral("failed"));
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("r2"), QStringLiteral("later"))));
    // Moves the clock back four seconds, so `r1`, although put off later, is due four seconds
    // before `r2`. The answer has to be the earliest time and not the one written last.
    f.clock.advanceMs(-4000);
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("r1"), QStringLiteral("later"))));
    QCOMPARE(await(f.db->nextRetryAt()), f.clock.now().addSecs(5));
    // p1, r1 and r2 wait and x has failed. `sending` is absent, not 0, though two operations
    // passed through it: a status without rows has no entry.
    QCOMPARE(await(f.db->outboxCounts()),
             (QMap<QString, qint64>{{QStringLiteral("pending"), 3}, {QStringLiteral("failed"), 1}}));
}

// The status counts kept beside the outbox and its local key column follow
// every kind of write in every scope, so that no read has to count or
// parse the queue; a file without them gains them on open.
void OfflineDatabaseTest::outboxBookkeepingFollowsEveryWrite()
{
    OfflineDatabaseFixture f;
    // Scope keys are built in parts, and this is the part two sets of permissions of one user
    // share. adoptUnsettledOperations takes it to find the operations to move.
    const QString prefix = QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|");
    const QString scopeA2 = prefix + QStringLiteral("permissions:cccccccccccccccccccccccc");
    // Counts the rows themselves over a second connection, which gives the truth the kept counts
    // are compared with.
    const auto recounted = [&](const QString &scope) {
        QMap<QString, qint64> counts;
        RawDatabaseFile raw(f.path());
        for (const QString &row :
             raw.rows(QStringLiteral("SELECT status, count(*) FROM sync_outbox WHERE scope_key = %1 "
                                     "GROUP BY status")
                          .arg(sqlText(scope)))) {
            counts.insert(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1).toLongLong());
        }
        return counts;
    };
    // Leaves the store in the scope it was asked about. checkAll puts scope A back afterwards;
    // after a direct call the test has to set the scope itself.
    const auto countsOf = [&](const QString &scope) {
        f.db->setScope(scope);
        return await(f.db->outboxCounts());
    };
    const auto checkAll = [&](const char *step) {
        for (const QString &scope : {kScopeA, kScopeB, scopeA2}) {
            const QMap<QString, qint64> kept = countsOf(scope);
            const QMap<QString, qint64> counted = recounted(scope);
            // The maps have to be equal as a whole, so a kept count that fell to 0 and was still
            // reported would fail as well.
            QVERIFY2(kept == counted, step);
        }
        f.db->setScope(kScopeA);
    };

    f.db->setScope(kScopeA);
    // One operation for each of six states, so that the counts see inserts and changes of status,
    // including one made past the store's own calls.
    for (const char *status : {"pending", "sending", "applied", "failed", "conflict", "superseded"})
        makeOperation(f, QStringLiteral("a-") + QLatin1String(status), QLatin1String(status));
    f.db->setScope(kScopeB);
    makeOperation(f, QStringLiteral("b-pending"), QStringLiteral("pending"));
    f.db->setScope(kScopeA);
    checkAll("queued and settled");
    QCOMPARE(countsOf(kScopeA).value(QStringLiteral("superseded")), 1);
    // A write that fails rolls its count back with it.
    QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException,
                             await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("a-pending"),
                                                 QStringLiteral("sale.create"), {})));
    QVERIFY(await(f.db->discardIssue(QStringLiteral("a-failed"))));
    QVERIFY(await(f.db->scheduleRetry(QStringLiteral("a-sending"), QStringLiteral("later"))));
    checkAll("retried and discarded");
    // Eight days lie past the limit of seven: the applied, the discarded and the superseded
    // operation go, and the counts have to fall with them.
    f.clock.advanceMs(8LL * 24 * 3600 * 1000);
    QVERIFY(await(f.db->purgeApplied()) > 0);
    checkAll("purged");
    f.db->setScope(scopeA2);
    // Three are still unsettled: a-pending, a-sending, which waits again after its retry, and
    // a-conflict.
    QCOMPARE(await(f.db->adoptUnsettledOperations(prefix)), 3);
    checkAll("moved to a new scope");
    QCOMPARE(countsOf(scopeA2).value(QStringLiteral("pending")), 2);
    QVERIFY(!countsOf(kScopeA).contains(QStringLiteral("pending")));

    // Local rows: kept while an unsettled operation names them by its
    // "_local_key" text, dropped after.
    f.db->setScope(kScopeA);
    await(f.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("sales"), QStringLiteral("sale-1"), QStringLiteral("sale.create"),
                    json(R"({"_local_key":"local:-1"})")},
        {CachedRecordWrite{CachedTable::Sales, json(R"({"id":-1,"local_id":-1})"), QStringLiteral("local:-1"),
                           QStringLiteral("pending")}}));
    // Here the key is given as the number -2 and not as text. It is not taken as a reference, so
    // local_key stays NULL and the sale's row counts as unreferenced.
    await(f.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("sales"), QStringLiteral("sale-2"), QStringLiteral("sale.create"),
                    json(R"({"_local_key":-2})")},
        {CachedRecordWrite{CachedTable::Sales, json(R"({"id":-2,"local_id":-2})"), QStringLiteral("local:-2"),
                           QStringLiteral("pending")}}));
    QCOMPARE(
        RawDatabaseFile(f.path()).rows(QStringLiteral(
            "SELECT client_operation_id, local_key FROM sync_outbox WHERE client_operation_id LIKE 'sale-%' "
            "ORDER BY client_operation_id")),
        QStringList({"sale-1|local:-1", "sale-2|<null>"}));
    // The one dropped is local:-2. local:-1 is named by an operation that still waits, and has to
    // stay.
    QCOMPARE(await(f.db->dropUnreferencedLocalRows()), 1);
    QVERIFY(await(f.db->saleByLocalKey(QStringLiteral("local:-1"))));
    await(f.db->beginAttempt(QStringLiteral("sale-1")));
    QVERIFY(await(f.db->markApplied(QStringLiteral("sale-1"), 201)));
    // Once sale-1 is applied nothing unsettled names local:-1, so the temporary row can go.
    QCOMPARE(await(f.db->dropUnreferencedLocalRows()), 1);
    QVERIFY(!await(f.db->saleByLocalKey(QStringLiteral("local:-1"))));
    checkAll("local rows");

    // A file from before the bookkeeping gains it, counted once.
    const QString path = f.path();
    f.db.reset();
    // Takes the triggers, the table of counts and the key column away, as in a file made before
    // them. The open has to create them again and fill them from the rows that are there.
    RawDatabaseFile(path).exec(
        QStringLiteral("DROP TRIGGER sync_outbox_counts_insert; DROP TRIGGER sync_outbox_counts_delete; "
                       "DROP TRIGGER sync_outbox_counts_update; DROP TABLE sync_outbox_counts; "
                       "ALTER TABLE sync_outbox DROP COLUMN local_key"));
    f.reopen();
    checkAll("after the upgrade");
    // The column is filled from the payload's `_local_key`, also for an operation that is already
    // applied.
    QCOMPARE(RawDatabaseFile(path).value(
                 QStringLiteral("SELECT local_key FROM sync_outbox WHERE client_operation_id = 'sale-1'")),
             QStringLiteral("local:-1"));
    QCOMPARE(countsOf(kScopeB), (QMap<QString, qint64>{{QStringLiteral("pending"), 1}}));
}

// A push settles its operation and marks the next one as being sent in one
// transaction; the settling holds when the next cannot begin, and a begun
// operation that was not sent goes back to the queue as it was.
void OfflineDatabaseTest::settlingBeginsTheNextInOneTransaction()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("sales"), QStringLiteral("first"), QStringLiteral("sale.create"),
                    json(R"({"_local_key":"local:-1"})")},
        {CachedRecordWrite{CachedTable::Sales, json(R"({"id":-1,"local_id":-1})"), QStringLiteral("local:-1"),
                           QStringLiteral("pending")}}));
    makeOperation(f, QStringLiteral("second"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("third"), QStringLiteral("pending"));
    // One line for an operation: id, status, attempts and whether a start time is set. Ordering by
    // commit_seq gives first, second, third throughout.
    const auto states = [&] {
        return RawDatabaseFile(f.path()).rows(QStringLiteral(
            "SELECT client_operation_id, status, attempt_count, sending_started_at IS NOT NULL "
            "FROM sync_outbox ORDER BY commit_seq"));
    };
    // The temporary row the first operation stands for, handed over so that it is removed together
    // with the settling.
    const std::optional<LocalRowRef> firstRow = LocalRowRef{CachedTable::Sales, QStringLiteral("local:-1")};

    await(f.db->beginAttempt(QStringLiteral("first")));
    const auto settled =
        await(f.db->settleOperationAndBegin(QStringLiteral("first"), QStringLiteral("applied"), 201,
                                            std::nullopt, firstRow, QStringLiteral("second")));
    QVERIFY(settled.settled);
    QVERIFY(settled.nextBegun);
    // `first` keeps its one attempt and loses its start time; `second` has its first attempt
    // counted and a start time, as if beginAttempt had been called for it.
    QCOMPARE(states(), QStringList({"first|applied|1|0", "second|sending|1|1", "third|pending|0|0"}));
    QVERIFY(!await(f.db->saleByLocalKey(QStringLiteral("local:-1"))));

    // The next is no longer pending: the settling stays, nothing else moves.
    const auto again =
        await(f.db->settleOperationAndBegin(QStringLiteral("second"), QStringLiteral("conflict"), 409,
                                            QStringLiteral("stock"), std::nullopt, QStringLiteral("first")));
    QVERIFY(again.settled);
    QVERIFY(!again.nextBegun);
    // `first` is already applied and cannot begin again. Its row is untouched, and the conflict on
    // `second` is kept in spite of that.
    QCOMPARE(states(), QStringList({"first|applied|1|0", "second|conflict|1|0", "third|pending|0|0"}));

    // A result for an operation not being sent settles nothing, yet the next
    // one begins: it is sent next either way.
    const auto stray =
        await(f.db->settleOperationAndBegin(QStringLiteral("first"), QStringLiteral("failed"), 422,
                                            QStringLiteral("late"), std::nullopt, QStringLiteral("third")));
    QVERIFY(!stray.settled);
    QVERIFY(stray.nextBegun);
    // The late `failed` for an applied operation changed nothing, and `third` went from waiting to
    // being sent.
    QCOMPARE(states(), QStringList({"first|applied|1|0", "second|conflict|1|0", "third|sending|1|1"}));

    // Gives an attempt back that was begun and not sent: the status returns to pending, the start
    // time goes and the count falls back to 0, so the retry delay does not grow for it.
    QVERIFY(await(f.db->releaseAttempt(QStringLiteral("third"))));
    // By now the operation waits again, so there is no attempt left to give back and the answer is
    // false.
    QVERIFY(!await(f.db->releaseAttempt(QStringLiteral("third"))));
    QCOMPARE(states(), QStringList({"first|applied|1|0", "second|conflict|1|0", "third|pending|0|0"}));
    // Only `third` is left to send; the other two are applied and in conflict.
    QCOMPARE(await(f.db->pendingAll(true)).size(), 1);
}

// A file from before the commit sequence: its queued rows keep the order
// they had (time, then id), rows queued after the upgrade come after them
// even when the clock has stepped back, and the numbering happens once.
void OfflineDatabaseTest::olderFileKeepsItsQueueOrder()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("old-b"), QStringLiteral("pending"));
    // Five milliseconds back make the time of creation disagree with the order of the inserts, so
    // the test can tell which of the two the numbering follows.
    f.clock.advanceMs(-5);
    makeOperation(f, QStringLiteral("old-c"), QStringLiteral("pending"));
    makeOperation(f, QStringLiteral("old-a"), QStringLiteral("pending"));
    f.db.reset();
    {
        RawDatabaseFile raw(
            QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)));
        // SQLite does not drop a column that an index or trigger still uses, so those go first.
        // The trigger put back at the end keeps the counts alone, as in a file of that age.
        raw.exec(
            QStringLiteral("DROP INDEX sync_outbox_unnumbered_idx; DROP TRIGGER sync_outbox_counts_insert; "
                           "ALTER TABLE sync_outbox DROP COLUMN commit_seq; ") +
            kCountsOnlyInsertTrigger);
    }
    f.reopen();
    f.db->setScope(kScopeA);
    // old-a and old-c share the earlier time and are ordered by their ids; old-b is five
    // milliseconds later. The inserts had come as b, c, a.
    QCOMPARE(operationIds(await(f.db->pendingAll(true))), QStringList({"old-a", "old-c", "old-b"}));

    f.clock.advanceMs(-60'000);
    await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("new-0"), QStringLiteral("sale.create"), {}));
    // The clock stands a minute before the older rows, yet new-0 goes last: after the upgrade the
    // number decides and not the time.
    QCOMPARE(operationIds(await(f.db->pendingAll(true))), QStringList({"old-a", "old-c", "old-b", "new-0"}));
    RawDatabaseFile raw(f.path());
    // The older rows are numbered from 1 in their queue order and the new one goes on with 4, so
    // their numbers were given once and not again.
    QCOMPARE(raw.rows(QStringLiteral(
                 "SELECT client_operation_id, commit_seq FROM sync_outbox ORDER BY commit_seq")),
             QStringList({"old-a|1", "old-c|2", "old-b|3", "new-0|4"}));
}

// A file the previous build left (the commit sequence and the local keys
// indexed, no sequence row) opens with the outbox's layout of a new file and
// keeps its waiting operations: their order, their counts, their local rows;
// an operation queued after the upgrade goes after all of them, also after
// the highest number any of them holds.
void OfflineDatabaseTest::previousOutboxLayoutKeepsItsWaitingOperations()
{
    OfflineDatabaseFixture f;
    // The layout of a file this build makes itself is the yardstick, so the test needs no change
    // when the layout does.
    const QStringList newLayout = newFileLayout(f);
    f.db->setScope(kScopeA);
    for (const char *id : {"sale-1", "sale-2"}) {
        // Takes the digit from the end of the id: sale-1 belongs to local:-1 and its cached sale
        // has the id -1.
        const QString localKey = QStringLiteral("local:-") + QLatin1String(id).right(1);
        await(f.db->enqueueWithLocalChanges(
            OutboxEntry{QStringLiteral("sales"), QLatin1String(id), QStringLiteral("sale.create"),
                        QJsonObject{{"_local_key", localKey}}},
            {CachedRecordWrite{CachedTable::Sales, QJsonObject{{"id", -localKey.right(1).toInt()}}, localKey,
                               QStringLiteral("pending")}}));
    }
    makeOperation(f, QStringLiteral("failed-3"), QStringLiteral("failed"));
    // A temporary row whose operation is gone.
    await(f.db->upsertSale(json(R"({"id":-7})"), QStringLiteral("local:-7"), QStringLiteral("pending")));
    f.db.reset();
    {
        RawDatabaseFile raw(
            QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)));
        // The first operation carries the highest number, as a push's purge
        // of the last ones can leave it.
        raw.exec(
            kPreviousOutboxLayout +
            QStringLiteral(";UPDATE sync_outbox SET commit_seq = 40 WHERE client_operation_id = 'sale-2'"));
    }
    f.reopen();
    f.db->setScope(kScopeA);
    // The SQL above gives sale-2 the number 40 while sale-1 keeps its own lower one, so the order
    // stays and a gap lies between them.
    QCOMPARE(operationIds(await(f.db->pendingAll(true))), QStringList({"sale-1", "sale-2"}));
    QCOMPARE(await(f.db->outboxCounts()),
             (QMap<QString, qint64>{{QStringLiteral("pending"), 2}, {QStringLiteral("failed"), 1}}));
    {
        RawDatabaseFile raw(f.path());
        // Compared by the text of the statements: the dropped indexes, the older trigger and the
        // older sales index must have been replaced by exactly those of a new file.
        QCOMPARE(schema(raw), newLayout);
    }

    f.clock.advanceMs(-60'000);
    await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("new-4"), QStringLiteral("sale.create"), {}));
    QCOMPARE(operationIds(await(f.db->pendingAll(true))), QStringList({"sale-1", "sale-2", "new-4"}));
    // 40 was the highest number in the outbox, so the next is 41. Counting the rows would have
    // given 4 and put the new operation before sale-2.
    QCOMPARE(RawDatabaseFile(f.path()).value(
                 QStringLiteral("SELECT commit_seq FROM sync_outbox WHERE client_operation_id = 'new-4'")),
             QStringLiteral("41"));
    QCOMPARE(await(f.db->outboxCounts()),
             (QMap<QString, qint64>{{QStringLiteral("pending"), 3}, {QStringLiteral("failed"), 1}}));

    // The local rows of waiting operations stay; the orphan goes.
    QCOMPARE(await(f.db->dropUnreferencedLocalRows()), 1);
    QVERIFY(await(f.db->saleByLocalKey(QStringLiteral("local:-1"))));
    QVERIFY(await(f.db->saleByLocalKey(QStringLiteral("local:-2"))));
    QVERIFY(!await(f.db->saleByLocalKey(QStringLiteral("local:-7"))));

    // The upgrade is made once: the next open writes nothing.
    const QStringList before = scopeSnapshot(*std::make_unique<RawDatabaseFile>(f.path()), kScopeA);
    // A second open of the upgraded file, whose rows and layout are compared below with what the
    // first one left.
    f.reopen();
    await(f.db->database());
    RawDatabaseFile raw(f.path());
    QCOMPARE(schema(raw), newLayout);
    QCOMPARE(scopeSnapshot(raw, kScopeA), before);
}

void OfflineDatabaseTest::olderSalesServerIndexIsRebuilt_data()
{
    QTest::addColumn<QString>("columns");
    // Both directions have occurred for the server id in this index. They must lead to the same
    // result, so the upgrade may not recognise one of them only.
    QTest::newRow("rising") << QStringLiteral("server_id");
    QTest::newRow("falling") << QStringLiteral("server_id DESC");
}

// Older builds indexed every sale's server id, the temporary ids of sales
// made here too. Such a file opens with a new file's index, keeps its rows,
// and a server's copy still replaces the pending row of the same server id.
void OfflineDatabaseTest::olderSalesServerIndexIsRebuilt()
{
    QFETCH(QString, columns);
    // dbstat gives one row for a page of the index with the number of entries in it, so the sum is
    // the number of indexed sales. That holds while the index fits one leaf page, as it does with
    // two sales.
    const QString kServerIndexEntries =
        QStringLiteral("SELECT sum(ncell) FROM dbstat WHERE name = 'cached_sales_scope_server_unique'");
    OfflineDatabaseFixture f;
    const QStringList newLayout = newFileLayout(f);
    f.db->setScope(kScopeA);
    // The negative id gets into the server_id column too. The older index, which leaves out NULL
    // alone, therefore has an entry for this sale.
    await(f.db->upsertSale(json(R"({"id":-3,"local_id":-3})"), QStringLiteral("local:-3"),
                           QStringLiteral("pending")));
    // A sale that has the server's number 5 and still stands under its local key, as one does
    // before the server's copy arrives.
    await(f.db->upsertSale(json(R"({"id":5,"total_iqd":100})"), QStringLiteral("local:-4"),
                           QStringLiteral("pending")));
    f.db.reset();
    {
        RawDatabaseFile raw(
            QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)));
        raw.exec(
            QStringLiteral("DROP INDEX cached_sales_scope_server_unique;"
                           "CREATE UNIQUE INDEX cached_sales_scope_server_unique ON cached_sales(scope_key, "
                           "%1) WHERE server_id IS NOT NULL")
                .arg(columns));
        // Shows that the older index really holds both sales, so the single entry after the
        // upgrade is the work of the rebuild.
        QCOMPARE(raw.value(kServerIndexEntries), QStringLiteral("2"));
    }
    f.reopen();
    f.db->setScope(kScopeA);
    await(f.db->database());
    {
        RawDatabaseFile raw(f.path());
        QCOMPARE(schema(raw), newLayout);
        // The server's id alone.
        QCOMPARE(raw.value(kServerIndexEntries), QStringLiteral("1"));
    }
    QCOMPARE(ids(await(f.db->sales())).size(), 2);
    // The later time puts sale 5 in front in the list below.
    f.clock.advanceMs(1000);
    await(f.db->upsertSale(json(R"({"id":5,"total_iqd":250})")));
    const QList<QJsonObject> sales = await(f.db->sales());
    // The copy took the place of the pending row instead of standing beside it: two sales, not
    // three. The unsent sale -3 is untouched.
    QCOMPARE(ids(sales), QList<qint64>({5, -3}));
    QCOMPARE(sales.first().value(QLatin1String("total_iqd")).toInteger(), 250);
    QVERIFY(await(f.db->saleByLocalKey(QStringLiteral("server:5"))));
    // The row moved from local:-4 to server:5, so a lookup under the former key finds nothing.
    QVERIFY(!await(f.db->saleByLocalKey(QStringLiteral("local:-4"))));
}

// The fields a refusal named stay with the failed operation, also in a file
// of an older build that had no place for them; a later settling without
// fields clears them.
void OfflineDatabaseTest::refusedFieldsAreKeptWithTheIssue()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    makeOperation(f, QStringLiteral("old"), QStringLiteral("pending"));
    f.db.reset();
    {
        RawDatabaseFile raw(
            QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)));
        // Removes the column while an operation waits, so the open has to add it to a table with
        // rows in it.
        raw.exec(QStringLiteral("ALTER TABLE sync_outbox DROP COLUMN last_error_fields"));
    }
    f.reopen();
    f.db->setScope(kScopeA);
    await(f.db->beginAttempt(QStringLiteral("old")));
    // A field can be named with its place in a list, as in items.0.quantity. The names have to
    // come back unchanged and in the order given.
    QVERIFY(await(f.db->markFailed(QStringLiteral("old"), 422, QStringLiteral("x"), QStringLiteral("sending"),
                                   {QStringLiteral("payment_method"), QStringLiteral("items.0.quantity")})));
    QList<OutboxOperation> issues = await(f.db->issues());
    QCOMPARE(issues.size(), 1);
    QCOMPARE(issues.first().lastErrorFields,
             QStringList({QStringLiteral("payment_method"), QStringLiteral("items.0.quantity")}));
    // The fields are part of the JSON form too, for readers that get the operation that way.
    QCOMPARE(issues.first().toJson().value(QStringLiteral("last_error_fields")).toArray().size(), 2);

    // Expects `failed` and not `sending`: the mark falls on an operation that is already an issue.
    // No fields are given, so those of the earlier refusal must not stay beside the new error.
    QVERIFY(
        await(f.db->markConflict(QStringLiteral("old"), 409, QStringLiteral("y"), QStringLiteral("failed"))));
    issues = await(f.db->issues());
    QCOMPARE(issues.size(), 1);
    QVERIFY(issues.first().lastErrorFields.isEmpty());
}

void OfflineDatabaseTest::refreshesKeepOnlyUnsentEffects_data()
{
    QTest::addColumn<QString>("refresh");
    QTest::newRow("replace") << QStringLiteral("replace");
    QTest::newRow("merge of a partial list") << QStringLiteral("merge");
    QTest::newRow("bootstrap copy") << QStringLiteral("bootstrap");
}

// The server's copy of an item does not know the operations still queued
// here; a refresh puts their effects on it again, in commit order: stock
// sold offline stays sold, an adjustment and an edit stay made. Settled
// operations, the ones the server refused (failed, conflict: they changed
// nothing there) and other scopes' ones are not applied again, and an item
// the answer does not hold keeps its local row as it was.
void OfflineDatabaseTest::refreshesKeepOnlyUnsentEffects()
{
    QFETCH(QString, refresh);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // All of them are queued under one category, sales included, so what a refresh does with an
    // operation has to follow from its type and its payload.
    const auto queue = [&](const QString &id, const QString &type, const char *payload) {
        await(f.db->enqueue(QStringLiteral("inventory"), id, type, json(payload)));
    };
    // Takes 2 of item 1 and 1 of item 2. The quantities are counted in base units, the unit the
    // stock is kept in.
    queue(
        QStringLiteral("sale-1"), QStringLiteral("sale.create"),
        R"({"items":[{"inventory_item_id":1,"base_quantity":2},{"inventory_item_id":2,"base_quantity":1}]})");
    queue(QStringLiteral("adjust"), QStringLiteral("inventory.adjust_stock"),
          R"({"server_id":2,"data":{"quantity_delta":5,"movement_type":"purchase"}})");
    // An edit sets the stock to a fixed 1, so what came before it no longer matters for item 2 and
    // what comes after still does. This makes the order of the operations visible in the result.
    queue(QStringLiteral("edit"), QStringLiteral("inventory.update"),
          R"({"server_id":2,"data":{"product_name":"Renamed","stock_quantity":1}})");
    queue(
        QStringLiteral("sale-2"), QStringLiteral("sale.create"),
        R"({"items":[{"inventory_item_id":2,"base_quantity":3},{"inventory_item_id":1,"base_quantity":9}]})");
    queue(QStringLiteral("sent"), QStringLiteral("sale.create"),
          R"({"items":[{"inventory_item_id":3,"base_quantity":1}]})");
    // Left in `sending`: its outcome is unknown, so its effect still has to be laid on the
    // server's copy.
    await(f.db->beginAttempt(QStringLiteral("sent")));
    queue(QStringLiteral("refused"), QStringLiteral("sale.create"),
          R"({"items":[{"inventory_item_id":3,"base_quantity":1}]})");
    await(f.db->beginAttempt(QStringLiteral("refused")));
    await(f.db->markConflict(QStringLiteral("refused"), 409, QStringLiteral("short")));
    // A movement the server refused: item 5 must read the server's 1, not 0.
    queue(QStringLiteral("refused-move"), QStringLiteral("inventory.adjust_stock"),
          R"({"server_id":5,"data":{"quantity_delta":-10,"movement_type":"waste"}})");
    await(f.db->beginAttempt(QStringLiteral("refused-move")));
    await(f.db->markFailed(QStringLiteral("refused-move"), 422, QStringLiteral("below zero")));
    queue(QStringLiteral("done"), QStringLiteral("sale.create"),
          R"({"items":[{"inventory_item_id":3,"base_quantity":50}]})");
    await(f.db->beginAttempt(QStringLiteral("done")));
    // The server has this sale already and its 100 includes it. Laying it on again would bring
    // item 3 down to 49 instead of 99.
    await(f.db->markApplied(QStringLiteral("done"), 200));
    // Scope B's queue never touches scope A's copy.
    f.db->setScope(kScopeB);
    await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("other"), QStringLiteral("sale.create"),
                        json(R"({"items":[{"inventory_item_id":1,"base_quantity":1}]})")));
    f.db->setScope(kScopeA);
    // Item 4 is not in the answer: its row stays as the last write left it.
    await(f.db->upsertInventory(json(R"({"id":4,"stock_quantity":7,"offline_pending":true})"), std::nullopt,
                                QStringLiteral("pending")));

    const QJsonArray server = QJsonDocument::fromJson(R"([
        {"id":1,"product_name":"A","stock_quantity":10},
        {"id":2,"product_name":"B","stock_quantity":4},
        {"id":3,"product_name":"C","stock_quantity":100},
        {"id":5,"product_name":"E","stock_quantity":1}])")
                                  .array();
    // The three refreshes get the same answer and must end with the same rows. For item 4, which
    // the answer lacks, this is possible because its row is pending.
    if (refresh == u"replace")
        await(f.db->replaceInventory(server));
    else if (refresh == u"merge")
        await(f.db->mergeInventory(server));
    else
        await(f.db->replaceCachedCopy({}, server, std::nullopt));

    QStringList rows;
    // The items come by id from high to low. Item 4 was written without a name, so its line has
    // two blanks in a row.
    for (const QJsonObject &item : await(f.db->inventory())) {
        rows.append(QStringLiteral("%1 %2 %3 %4")
                        .arg(item.value(QLatin1String("id")).toInteger())
                        .arg(item.value(QLatin1String("product_name")).toString())
                        .arg(item.value(QLatin1String("stock_quantity")).toInteger())
                        .arg(item.value(QLatin1String("offline_sync_state")).toString()));
    }
    // 1: 10 - 2 - 9 (never below 0 on the way); 2: 4 - 1 + 5, then edited
    // to 1, then 1 - 3 -> 0; 3: only the sale being sent, not the
    // conflicting one; 5: the server's copy, the refused movement left out.
    QCOMPARE(rows, QStringList({"5 E 1 synced", "4  7 pending", "3 C 99 pending", "2 Renamed 0 pending",
                                "1 A 0 pending"}));
}

void OfflineDatabaseTest::aWriteTheServerHoldsIsNotCountedAgain_data()
{
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<bool>("held");
    for (const char *refresh : {"replace", "merge", "bootstrap"}) {
        // addRow builds the row's name in the manner of printf, which gives three refreshes times
        // two outcomes, six rows with names of their own.
        QTest::addRow("%s, the server holds it", refresh) << QString::fromLatin1(refresh) << true;
        QTest::addRow("%s, not confirmed", refresh) << QString::fromLatin1(refresh) << false;
    }
}

// An online movement of -7 whose answer never came, then queued again under
// its id: once the server said it holds the write, no refresh of its copy
// (which has the movement) lays the queued repeat on top again, nor does
// the queue itself; while unconfirmed, the repeat stays on top of a copy
// that was taken without it. A note of another scope changes nothing.
void OfflineDatabaseTest::aWriteTheServerHoldsIsNotCountedAgain()
{
    QFETCH(QString, refresh);
    QFETCH(bool, held);
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeB);
    // The same id is noted in scope B first, so the test can check at the end that confirming it
    // in scope A leaves this note alone.
    await(f.db->noteSending(QStringLiteral("move")));
    f.db->setScope(kScopeA);
    await(f.db->noteSending(QStringLiteral("move")));
    await(f.db->noteSending(QStringLiteral("other")));
    // The note as stored is kept and handed back in heldByServer, so the confirmation refers to
    // this very send.
    const QJsonObject note = await(f.db->unconfirmedSends()).value(QStringLiteral("move")).toObject();
    QCOMPARE(await(f.db->unconfirmedSends()).keys(), (QStringList{"move", "other"}));
    // The server's copy after the first send: 180 - 7.
    const QJsonArray server =
        QJsonDocument::fromJson(R"([{"id":1,"product_name":"A","stock_quantity":173}])").array();
    // The confirmation travels as a meta write with the refreshed copy, so the copy that includes
    // the movement and the knowledge of it arrive in one call.
    const QList<MetaWrite> answer =
        held ? QList<MetaWrite>{OfflineDatabase::heldByServer("move", note)} : QList<MetaWrite>{};
    await(f.db->replaceCachedCopy(answer, server, std::nullopt));
    // Confirmed, `move` is no longer among the unconfirmed sends. `other` was not mentioned in the
    // answer and stays.
    QCOMPARE(await(f.db->unconfirmedSends()).keys(),
             held ? QStringList{"other"} : (QStringList{"move", "other"}));

    // The repeat, queued offline under the same id, as the offline writes do.
    const auto call = f.db->queueLocalWrite({1}, [](const QHash<qint64, QJsonObject> &items) {
        // The callback gets the cached items whose ids were asked for, here item 1, and returns
        // the operation, the rows to write and the result to hand back.
        QJsonObject item = items.value(1);
        // The reads add this field from the row's state column, so it is taken out before the
        // record is written back as a payload.
        item.remove(QStringLiteral("offline_sync_state"));
        item.insert(QStringLiteral("stock_quantity"),
                    item.value(QStringLiteral("stock_quantity")).toInteger() - 7);
        const QJsonObject payload{{"server_id", 1},
                                  {"data", QJsonObject{{"quantity_delta", -7}, {"movement_type", "waste"}}}};
        return OfflineDatabase::LocalWrite{
            OutboxEntry{QStringLiteral("inventory"), QStringLiteral("move"),
                        QStringLiteral("inventory.adjust_stock"), payload},
            {CachedRecordWrite{CachedTable::Inventory, item, std::nullopt, QStringLiteral("pending")}},
            {},
            item};
    });
    const QJsonObject queued = await(call);
    // The server's 173 already contains the movement. Confirmed, the repeat changes nothing and
    // 173 stays; unconfirmed, it is laid on top and gives 173 - 7 = 166.
    const qint64 expected = held ? 173 : 166;
    // The callback works out 166 in both cases. When the write is confirmed the store has to
    // correct this, in what it returns as well as in the cached row.
    QCOMPARE(queued.value(QStringLiteral("stock_quantity")).toInteger(), expected);
    QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QStringLiteral("stock_quantity")).toInteger(),
             expected);

    // The same copy read again, by each kind of refresh.
    if (refresh == u"replace")
        await(f.db->replaceInventory(server));
    else if (refresh == u"merge")
        await(f.db->mergeInventory(server));
    else
        await(f.db->replaceCachedCopy({}, server, std::nullopt));
    // A refresh must come to the same number as the queueing did, or the stock shown would jump
    // with each one.
    QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QStringLiteral("stock_quantity")).toInteger(),
             expected);
    // The repeat stays queued in both cases: that its effect is left out does not mean that it is
    // dropped.
    QCOMPARE(await(f.db->pendingAll(true)).size(), 1);

    // The other scope's note is its own.
    f.db->setScope(kScopeB);
    QCOMPARE(await(f.db->unconfirmedSends()).keys(), QStringList{"move"});
    f.db->setScope(kScopeA);
    // Once the write's outcome is known its note goes.
    await(f.db->forgetSending(QStringLiteral("other")));
    // Without the confirmation `move` is still open after `other` is forgotten; with it nothing is
    // left.
    QCOMPARE(await(f.db->unconfirmedSends()).keys(), held ? QStringList{} : QStringList{"move"});
}

void OfflineDatabaseTest::onlyAHeldLockIsCalledAnotherCopy_data()
{
    // The text in `folder` picks how the test prepares the disk; it is a real path in the last row
    // only.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("held by another copy")
        << QStringLiteral("held") << SingleInstanceLock::alreadyRunningText();
    QTest::newRow("a file where the folder goes")
        << QStringLiteral("file/data") << OfflineStorageException::cannotOpenText();
    QTest::newRow("a folder where the lock file goes")
        << QStringLiteral("folder") << OfflineStorageException::cannotOpenText();
    QTest::newRow("a folder the system will not make")
        << QStringLiteral("/sys/korvi-data") << OfflineStorageException::readOnlyText();
}

// The start says the program is already open only when another copy holds
// the data folder's lock; a folder that cannot hold it is named for what is
// wrong with it.
void OfflineDatabaseTest::onlyAHeldLockIsCalledAnotherCopy()
{
    QFETCH(QString, folder);
    QFETCH(QString, sentence);
    QTemporaryDir root;
    // The data folder for the first and third arrangement; the other two replace it with a path
    // that cannot become a folder.
    QString path = root.filePath(QStringLiteral("data"));
    // Declared outside the branch, so the first lock is still held when the second one is tried
    // further down.
    std::optional<SingleInstanceLock> holder;
    if (folder == u"held") {
        holder.emplace(path);
        QVERIFY(holder->acquire());
    } else if (folder == u"file/data") {
        // Opening for writing creates the file. A path that leads through a file cannot be made
        // into a folder, so the lock has no place to go.
        QFile file(root.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        path = root.filePath(folder);
    } else if (folder == u"folder") {
        // Puts a folder under the very name of the lock file. The data folder itself is fine here,
        // and only the lock cannot be opened.
        QVERIFY(QDir(path).mkpath(QString::fromLatin1(SingleInstanceLock::fileName)));
    } else {
        // Tries whether the system refuses the folder, as this depends on the platform and the
        // rights the test runs with. Where it is allowed, it is removed again and the row is
        // skipped, since it would prove nothing.
        if (QDir().mkdir(folder)) {
            QDir().rmdir(folder);
            QSKIP("this system lets the folder be made");
        }
        path = folder;
    }
    SingleInstanceLock lock(path);
    QVERIFY(!lock.acquire());
    // All four arrangements fail to get the lock, and only the first may be put down to another
    // copy. The text shown is chosen by this difference, and for the rest by what is wrong with
    // the folder.
    QCOMPARE(lock.heldByAnother(), folder == u"held");
    QCOMPARE(instanceLockRefusalText(lock), sentence);
}

QTEST_GUILESS_MAIN(OfflineDatabaseTest)
#include "tst_offline_database.moc"
