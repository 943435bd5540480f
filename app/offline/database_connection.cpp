#include "database_connection.h"

#include "offline_database_exception.h"
#include "wal_write_batching.h"

#include <QByteArray>

#include <sqlite3.h>

namespace korvi::offline {

namespace {

[[noreturn]] void fail(sqlite3 *db, int rc)
{
    const QString message =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throwSqliteFailure(message, db ? sqlite3_extended_errcode(db) : rc);
}

} // namespace

std::unique_ptr<DatabaseConnection> DatabaseConnection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const QByteArray utf8Path = path.toUtf8();
    // One connection on one thread: SQLite's own mutexes would only cost time.
    // Its log is written a commit at a time (see walWriteBatchingVfs).
    const int rc = sqlite3_open_v2(utf8Path.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   walWriteBatchingVfs());
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throwSqliteFailure(message, rc);
    }
    std::unique_ptr<DatabaseConnection> connection(new DatabaseConnection(db));
    sqlite3_extended_result_codes(db, 1);
    // A second instance of the program may hold the write lock for a moment.
    sqlite3_busy_timeout(db, 5000);
    // WAL with synchronous=FULL: a commit returns only once the WAL is on disk,
    // so an outbox row the user was told is queued survives a power cut
    // (NORMAL could lose the last transactions).
    connection->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection->exec(QStringLiteral("PRAGMA synchronous = FULL"));
    connection->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    return connection;
}

DatabaseConnection::~DatabaseConnection()
{
    for (sqlite3_stmt *statement : std::as_const(m_cache))
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void DatabaseConnection::exec(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throwSqliteFailure(message, sqlite3_extended_errcode(m_db));
    }
}

DatabaseStatement DatabaseConnection::prepare(const char *sql)
{
    sqlite3_stmt *statement = m_cache.value(sql);
    if (!statement) {
        const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK)
            fail(m_db, rc);
        m_cache.insert(sql, statement);
    }
    return DatabaseStatement(m_db, statement, true);
}

DatabaseStatement DatabaseConnection::prepareOnce(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(m_db, rc);
    return DatabaseStatement(m_db, statement, false);
}

void DatabaseConnection::commit()
{
    prepare("COMMIT").run();
}

void DatabaseConnection::rollback() noexcept
{
    // Some failures (a full disk) end the transaction themselves.
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace korvi::offline
