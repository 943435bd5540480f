#pragma once

#include "devserver/sqlite_statement.h"

#include <QString>

#include <functional>

struct sqlite3;

namespace korvi::devserver {

// Owns one SQLite connection. Failures throw std::runtime_error.
class SqliteDatabase final
{
public:
    // ":memory:" gives a private in-memory database.
    explicit SqliteDatabase(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    // For fixed SQL without values only.
    void exec(const char *sql);
    SqliteStatement prepare(const char *sql);
    qint64 lastInsertRowId() const;
    int userVersion();
    // Runs work inside one transaction; an exception rolls it back and is rethrown.
    void transaction(const std::function<void()> &work);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace korvi::devserver
