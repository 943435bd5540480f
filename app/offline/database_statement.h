#pragma once

#include <QByteArray>
#include <QString>
#include <QVarLengthArray>
#include <QtGlobal>

#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

namespace korvi::offline {

// One prepared statement of the offline database. Values are bound by
// placeholder name (":scope_key"), never written into the SQL text. A
// statement taken from the connection's cache is reset and its bindings
// cleared when this object goes away; a one-off statement is finalized.
class DatabaseStatement final
{
public:
    DatabaseStatement(sqlite3 *db, sqlite3_stmt *statement, bool cached);
    ~DatabaseStatement();
    DatabaseStatement(DatabaseStatement &&other) noexcept;
    DatabaseStatement &operator=(DatabaseStatement &&) = delete;
    DatabaseStatement(const DatabaseStatement &) = delete;
    DatabaseStatement &operator=(const DatabaseStatement &) = delete;

    DatabaseStatement &bind(const char *name, const QString &text);
    DatabaseStatement &bind(const char *name, const QByteArray &utf8Text);
    DatabaseStatement &bind(const char *name, qint64 value);
    template<typename Int,
             typename = std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, qint64>>>
    DatabaseStatement &bind(const char *name, Int value)
    {
        return bind(name, static_cast<qint64>(value));
    }
    DatabaseStatement &bind(const char *name, std::nullopt_t);
    DatabaseStatement &bind(const char *name, const std::optional<QString> &text);
    DatabaseStatement &bind(const char *name, const std::optional<qint64> &value);
    // Bytes stored as they are (a BLOB), not as text; empty binds NULL.
    DatabaseStatement &bindBlob(const char *name, const QByteArray &bytes);

    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Steps to the end and gives the number of rows changed.
    int run();
    // Resets the statement so it can be run again with new bindings.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    QByteArray bytes(int column) const;
    qint64 integer(int column) const;
    std::optional<qint64> optionalInteger(int column) const;

private:
    int index(const char *name) const;
    void check(int rc) const;
    void bindText(int position, const QByteArray &utf8Text);

    sqlite3 *m_db;
    sqlite3_stmt *m_statement;
    bool m_cached;
    // The texts bound without SQLite copying them, held until the bindings
    // are cleared (or the statement finalized).
    QVarLengthArray<QByteArray, 8> m_bound;
};

} // namespace korvi::offline
