/*
 * Wraps one SQLite connection and turns its error codes into exceptions. Statements made by
 * prepare use this connection and must be destroyed before it, or SQLite refuses to close.
 */
#include "devserver/sqlite_database.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace korvi::devserver {

SqliteDatabase::SqliteDatabase(const QString &path)
{
    const QByteArray file = path.toUtf8();
    const int rc =
        sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may hand back a handle even when opening fails; its message has to be copied
        // before the close.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw std::runtime_error("cannot open database " + path.toStdString() + ": " + message);
    }
    sqlite3_busy_timeout(m_db, 2000);
    // SQLite keeps this setting per connection, so it is set on each open.
    exec("PRAGMA foreign_keys = ON");
}

SqliteDatabase::~SqliteDatabase()
{
    sqlite3_close(m_db);
}

void SqliteDatabase::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + message);
    }
}

SqliteStatement SqliteDatabase::prepare(const char *sql)
{
    return SqliteStatement(m_db, sql);
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteDatabase::userVersion()
{
    SqliteStatement statement(m_db, "PRAGMA user_version");
    return statement.step() ? int(statement.columnInt(0)) : 0;
}

void SqliteDatabase::transaction(const std::function<void()> &work)
{
    // Takes the write lock up front instead of at the first write. Transactions do not nest.
    exec("BEGIN IMMEDIATE");
    try {
        work();
        exec("COMMIT");
    } catch (...) {
        // Bypasses exec so that a failed rollback cannot replace the original exception.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace korvi::devserver
