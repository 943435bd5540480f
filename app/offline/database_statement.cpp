/*
 * Wraps a prepared SQLite statement: values are bound by name, step() moves through the rows, and
 * the column readers read the row it stopped on. Text is mostly handed to SQLite as pointers into
 * arrays kept in m_bound, so the bindings have to be cleared before m_bound is. Once stepped, a
 * statement takes new bindings only after reset().
 */
#include "database_statement.h"

#include "offline_database_exception.h"

#include <sqlite3.h>

namespace korvi::offline {

DatabaseStatement::DatabaseStatement(sqlite3 *db, sqlite3_stmt *statement, bool cached)
    : m_db(db)
    , m_statement(statement)
    , m_cached(cached)
{}

DatabaseStatement::~DatabaseStatement()
{
    if (!m_statement)
        return;
    if (m_cached) {
        // m_bound is destroyed after this body, so SQLite has dropped its pointers before the
        // bytes go.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    } else {
        sqlite3_finalize(m_statement);
    }
}

DatabaseStatement::DatabaseStatement(DatabaseStatement &&other) noexcept
    : m_db(other.m_db)
    , m_statement(other.m_statement)
    , m_cached(other.m_cached)
    , m_bound(std::move(other.m_bound))
{
    other.m_statement = nullptr;
}

int DatabaseStatement::index(const char *name) const
{
    // The name includes its prefix, as in ":scope_key". SQLite numbers placeholders from 1, so 0
    // means the statement has none of that name.
    const int position = sqlite3_bind_parameter_index(m_statement, name);
    if (position == 0)
        throw OfflineDatabaseException(
            QStringLiteral("unknown placeholder %1 in: %2")
                .arg(QLatin1String(name), QString::fromUtf8(sqlite3_sql(m_statement))));
    return position;
}

void DatabaseStatement::check(int rc) const
{
    if (rc != SQLITE_OK)
        throwSqliteFailure(QString::fromUtf8(sqlite3_errmsg(m_db)), rc);
}

// A text whose bytes a QByteArray owns is bound where they are, and the
// array kept (a reference, not a copy) until the bindings are cleared:
// SQLite's own copy was a third of binding a queued write's values. Bytes
// the array holds no allocation of (raw data, an empty array) are copied by
// SQLite as before.
void DatabaseStatement::bindText(int position, const QByteArray &utf8Text)
{
    if (utf8Text.capacity() == 0) {
        check(sqlite3_bind_text(m_statement, position, utf8Text.constData(), int(utf8Text.size()),
                                SQLITE_TRANSIENT));
        return;
    }
    // The shared array keeps the bytes at a fixed address: a caller that changes its own copy
    // detaches from it, and m_bound growing past 8 entries moves the QByteArray objects, not their
    // data.
    m_bound.append(utf8Text);
    const QByteArray &kept = m_bound.last();
    check(sqlite3_bind_text(m_statement, position, kept.constData(), int(kept.size()), SQLITE_STATIC));
}

DatabaseStatement &DatabaseStatement::bind(const char *name, const QString &text)
{
    // A null QString becomes empty text, not NULL; std::nullopt is what binds NULL.
    bindText(index(name), text.toUtf8());
    return *this;
}

DatabaseStatement &DatabaseStatement::bind(const char *name, const QByteArray &utf8Text)
{
    bindText(index(name), utf8Text);
    return *this;
}

DatabaseStatement &DatabaseStatement::bindBlob(const char *name, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return bind(name, std::nullopt);
    check(
        sqlite3_bind_blob(m_statement, index(name), bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    return *this;
}

DatabaseStatement &DatabaseStatement::bind(const char *name, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index(name), value));
    return *this;
}

DatabaseStatement &DatabaseStatement::bind(const char *name, std::nullopt_t)
{
    check(sqlite3_bind_null(m_statement, index(name)));
    return *this;
}

DatabaseStatement &DatabaseStatement::bind(const char *name, const std::optional<QString> &text)
{
    return text ? bind(name, *text) : bind(name, std::nullopt);
}

DatabaseStatement &DatabaseStatement::bind(const char *name, const std::optional<qint64> &value)
{
    return value ? bind(name, *value) : bind(name, std::nullopt);
}

bool DatabaseStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The extended code names the failed constraint (primary key, unique).
    const int extended = sqlite3_extended_errcode(m_db);
    // Copied before the reset, since a later call on the connection can replace the message.
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_reset(m_statement);
    throwSqliteFailure(message, extended);
}

int DatabaseStatement::run()
{
    while (step()) {
    }
    // SQLite counts the rows of the last finished INSERT, UPDATE or DELETE, so after a SELECT this
    // is the count an earlier write left.
    return sqlite3_changes(m_db);
}

void DatabaseStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_bound.clear();
}

int DatabaseStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString DatabaseStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

bool DatabaseStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArray DatabaseStatement::bytes(int column) const
{
    // The text call comes first because it may convert the value, and the length then counts the
    // converted bytes: an integer 42 gives "42" and 2. NULL gives a null pointer and 0, hence an
    // empty array.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

QString DatabaseStatement::text(int column) const
{
    return QString::fromUtf8(bytes(column));
}

std::optional<QString> DatabaseStatement::optionalText(int column) const
{
    // Tested before text(), as the column's type is undefined once a read has converted it.
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

qint64 DatabaseStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::optional<qint64> DatabaseStatement::optionalInteger(int column) const
{
    // Without this test NULL would read as 0.
    if (isNull(column))
        return std::nullopt;
    return integer(column);
}

} // namespace korvi::offline
