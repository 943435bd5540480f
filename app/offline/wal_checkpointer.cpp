#include "wal_checkpointer.h"

#include "app/offline/database_connection.h"
#include "app/offline/offline_database_internal.h"
#include "app/offline/offline_logging.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace korvi::offline {

namespace {

constexpr sqlite3_int64 kLogHeaderBytes = 32;
constexpr sqlite3_int64 kFrameHeaderBytes = 24;
// Written ahead a piece at a time, each under the log's write lock.
constexpr sqlite3_int64 kAheadPiece = 1024 * 1024;
constexpr int kAheadWrite = 256 * 1024;

// The length of `kLogFramesWrittenAhead` frames of the file's pages, or 0
// when the page size cannot be read.
sqlite3_int64 logLengthAhead(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_int64 pageSize = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        pageSize = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    if (pageSize < 512)
        return 0;
    return kLogHeaderBytes + sqlite3_int64(database_detail::kLogFramesWrittenAhead) * (kFrameHeaderBytes + pageSize);
}

} // namespace

WalCheckpointer::WalCheckpointer(QString path)
    : m_path(std::move(path))
    , m_worker(QStringLiteral("korvi-offline-checkpoint"))
{}

WalCheckpointer::~WalCheckpointer()
{
    m_stopping = true;
    QMutexLocker lock(&m_runningMutex);
    if (m_running)
        sqlite3_interrupt(m_running);
}

void WalCheckpointer::copyLog()
{
    if (m_copyWaiting.exchange(true))
        return;
    m_worker.run(
        [this] {
            m_copyWaiting = false;
            run(Mode::Copy);
        },
        "write-ahead log checkpoint");
}

QFuture<void> WalCheckpointer::emptyLog()
{
    return m_worker.run(
        [this] {
            run(Mode::Empty);
            // A quiet moment, off every thread anyone waits on: a refresh's
            // answer and its decoded copy are gone by now.
            database_detail::handBackFreedMemory();
        },
        "write-ahead log emptied");
}

QFuture<void> WalCheckpointer::writeLogAhead()
{
    return m_worker.run([this] { run(Mode::Ahead); }, "write-ahead log written ahead");
}

void WalCheckpointer::setBeginning(std::function<void()> beginning)
{
    m_worker.run([this, beginning = std::move(beginning)]() mutable { m_beginning = std::move(beginning); },
                 "checkpoint beginning");
}

void WalCheckpointer::run(Mode mode)
{
    if (m_stopping)
        return;
    if (m_beginning)
        m_beginning();
    // Before the database made its file there is nothing to copy, and
    // opening would make an empty one.
    if (m_stopping || !QFileInfo::exists(m_path))
        return;
    std::unique_ptr<DatabaseConnection> connection;
    try {
        connection = DatabaseConnection::open(m_path);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "cannot open the database for a checkpoint:" << e.what();
        return;
    }
    sqlite3 *db = connection->handle();
    {
        QMutexLocker lock(&m_runningMutex);
        if (m_stopping)
            return;
        m_running = db;
    }
    // The emptying and the writing ahead both go by this length.
    const sqlite3_int64 ahead = mode == Mode::Copy ? 0 : logLengthAhead(db);
    int rc = SQLITE_OK;
    if (mode != Mode::Ahead) {
        // The copy itself is always passive: it takes no lock that the
        // database's writes wait on, however long it runs.
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    if (rc == SQLITE_OK && mode == Mode::Empty) {
        // Only the little written since remains to copy. Without a busy
        // handler a reader or a writer makes it give up at once instead of
        // holding the log's write lock while it waits. A log longer than
        // the length written ahead (a large write's) gives its disk back.
        sqlite3_busy_timeout(db, 0);
        const bool cut = ahead == 0 || QFileInfo(m_path + QStringLiteral("-wal")).size() > ahead;
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, cut ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART,
                                       nullptr, nullptr);
    }
    if (ahead > 0 && rc != SQLITE_INTERRUPT)
        writeAhead(db, ahead);
    {
        QMutexLocker lock(&m_runningMutex);
        m_running = nullptr;
    }
    // Busy (a reader or a writer elsewhere) is tried again next time;
    // interrupted means the database is closing.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_INTERRUPT)
        qCWarning(lcOffline) << "checkpoint of the write-ahead log failed:" << sqlite3_errstr(rc);
}

void WalCheckpointer::writeAhead(sqlite3 *db, sqlite3_int64 length)
{
    // A write of the database's own holds the lock for a commit; one that
    // holds it longer leaves the rest for next time.
    sqlite3_busy_timeout(db, 100);
    static const char zeros[kAheadWrite] = {};
    while (!m_stopping) {
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return;
        // Nothing is changed: the transaction only holds the log's write
        // lock, so that no commit appends while the zeros go in behind it.
        const auto end = qScopeGuard([db] { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); });
        sqlite3_file *log = nullptr;
        sqlite3_int64 size = 0;
        if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log
            || !log->pMethods || log->pMethods->xFileSize(log, &size) != SQLITE_OK || size >= length)
            return;
        const sqlite3_int64 pieceEnd = std::min(length, size + kAheadPiece);
        for (sqlite3_int64 at = size; at < pieceEnd; at += kAheadWrite) {
            const int amount = int(std::min<sqlite3_int64>(kAheadWrite, pieceEnd - at));
            if (log->pMethods->xWrite(log, zeros, amount, at) != SQLITE_OK)
                return;
        }
        if (log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) != SQLITE_OK)
            return;
    }
}

} // namespace korvi::offline
