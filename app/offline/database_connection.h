#pragma once

#include "database_statement.h"

#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace korvi::offline {

// The one SQLite connection of the offline database. It is used only on the
// database worker's thread. Statements with fixed SQL are prepared once and
// kept for the life of the connection.
class DatabaseConnection final
{
public:
    // Opens (creating when missing) the file and sets the connection up for
    // the outbox: WAL journal, full sync, foreign keys on.
    static std::unique_ptr<DatabaseConnection> open(const QString &path);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    // Runs SQL without values (schema changes, pragmas, transaction control).
    void exec(const QString &sql);
    // A statement with fixed SQL, prepared on first use and cached by the
    // address of `sql`, which must therefore be a string literal. The
    // statement must not be taken again while a previous use is still open.
    DatabaseStatement prepare(const char *sql);
    // A statement whose SQL is built at run time (a table name); not cached.
    DatabaseStatement prepareOnce(const QString &sql);

    // Runs `body` in one write transaction: committed when it returns,
    // rolled back when it throws (the exception then propagates).
    template<typename Fn> auto transaction(Fn body) -> decltype(body())
    {
        return inTransaction("BEGIN IMMEDIATE", std::move(body));
    }

    // Runs `body`, which only reads, in one read transaction: its
    // statements share one snapshot and one read lock of the write-ahead
    // log, instead of each statement taking and dropping its own.
    template<typename Fn> auto reading(Fn body) -> decltype(body())
    {
        return inTransaction("BEGIN", std::move(body));
    }

    sqlite3 *handle() const { return m_db; }

private:
    explicit DatabaseConnection(sqlite3 *db)
        : m_db(db)
    {}
    void rollback() noexcept;
    void commit();

    // Transaction control runs as cached statements: parsed once, not at
    // every write. `begin` must be a string literal (see prepare).
    template<typename Fn> auto inTransaction(const char *begin, Fn body) -> decltype(body())
    {
        prepare(begin).run();
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                commit();
            } else {
                auto result = body();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    sqlite3 *m_db;
    QHash<const char *, sqlite3_stmt *> m_cache;
};

} // namespace korvi::offline
