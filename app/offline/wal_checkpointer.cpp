#include "wal_checkpointer.h"

#include "app/offline/database_connection.h"
#include "app/offline/offline_database_internal.h"
#include "app/offline/offline_logging.h"

#include <QFileInfo>

#include <sqlite3.h>

#include <exception>

namespace korvi::offline {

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
    // The copy itself is always passive: it takes no lock that the
    // database's writes wait on, however long it runs.
    int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc == SQLITE_OK && mode == Mode::Empty) {
        // Only the little written since remains to copy. Without a busy
        // handler a reader or a writer makes it give up at once instead of
        // holding the log's write lock while it waits.
        sqlite3_busy_timeout(db, 0);
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    }
    {
        QMutexLocker lock(&m_runningMutex);
        m_running = nullptr;
    }
    // Busy (a reader or a writer elsewhere) is tried again next time;
    // interrupted means the database is closing.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_INTERRUPT)
        qCWarning(lcOffline) << "checkpoint of the write-ahead log failed:" << sqlite3_errstr(rc);
}

} // namespace korvi::offline
