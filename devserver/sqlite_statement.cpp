/*
 * Wraps a prepared statement through its cycle of bind, step, read columns and, for reuse, reset.
 * Column getters read the current row, so they need a step() that returned true. Columns count
 * from 0, unlike placeholders.
 */
#include "devserver/sqlite_statement.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace korvi::devserver {

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    // On failure SQLite leaves m_stmt null, so there is nothing to finalize although the
    // destructor will not run.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite bind: ") + sqlite3_errmsg(m_db));
}

SqliteStatement &SqliteStatement::bindInt(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

SqliteStatement &SqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 dies when this method returns. The
    // length is in bytes, not characters.
    check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement &SqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // A zero-length blob must still be a blob, not NULL.
    static const char empty = 0;
    const char *data = value.isEmpty() ? &empty : value.constData();
    check(sqlite3_bind_blob(m_stmt, index, data, int(value.size()), SQLITE_TRANSIENT));
    return *this;
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw std::runtime_error(std::string("sqlite step: ") + sqlite3_errmsg(m_db));
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // Resetting alone keeps the old values; clearing makes placeholders NULL until they are bound
    // again.
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInt(int column) const
{
    // SQLite converts NULL to 0 here, so check isNull where the two differ.
    return sqlite3_column_int64(m_stmt, column);
}

QString SqliteStatement::columnText(int column) const
{
    // The text is fetched before its size, because this call may convert the value and change the
    // byte count. NULL gives a null pointer with length 0, hence an empty string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::columnBlob(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

} // namespace korvi::devserver
