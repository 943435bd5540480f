#pragma once

#include "devserver/dev_records.h"
#include "devserver/sqlite_database.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace korvi::devserver {

// The inventory list's statements: a pharmacy's items that pass every filter
// given, by name then id, at most `limit` of them. A filter that an index can
// answer picks the rows to read (a barcode from the items' own barcodes and
// inventory_unit_barcodes, a text of three characters or more from the
// trigram index); otherwise the rows are read in name order, low stock ones
// from their own index, and reading stops at the limit. The tables and
// triggers are in inventory_lookup_schema.h.
class InventoryLookup final
{
public:
    struct Query
    {
        qint64 organizationId = 0;
        // Trimmed and lower-cased; found as a substring of `search_folded`.
        // Empty for no text filter.
        QString text;
        // Trimmed; the item's barcode or one of its units'. Empty for none.
        QString barcode;
        bool lowStock = false;
        // ISO date: expiry on or before it.
        std::optional<QString> expiresBy;
        // 0 for all.
        int limit = 0;
    };

    // A text the trigram index finds in more items than this is broad: its
    // matches are then taken in name order up to the limit instead of being
    // read and sorted.
    static constexpr int textCandidateLimit = 2000;
    // A broad text usually fills a page from the first items in name order:
    // these are looked at first (up to the last of them in name order, so the
    // reading stops at the limit), before the index's whole set of matches.
    static constexpr int broadTextFirstRows = 1000;

    explicit InventoryLookup(SqliteDatabase &db);

    std::vector<InventoryItemRow> items(const Query &query);
    // SQLite's plan, one line per step, of each statement items() runs for
    // the query against the current rows.
    QStringList plan(const Query &query);

private:
    struct Statement
    {
        QByteArray sql;
        QList<int> parameters;
        void add(const char *part, QList<int> used = {});
    };

    std::optional<Statement> candidateStatement(const Query &query) const;
    // The ids of the items worth reading, as a JSON array; none when every row
    // in name order must be looked at.
    std::optional<QByteArray> candidates(const Statement &statement, const Query &query);
    // Where the rows come from: the candidates' ids, the pharmacy's items in
    // name order, or only the first broadTextFirstRows of them.
    enum class Reading { Candidates, NameOrder, FirstInNameOrder };
    // What a statement is given besides the query.
    struct Inputs
    {
        // The candidates' ids as a JSON array.
        QByteArray candidateIds;
        // The name and id of the last of the first items; none when the
        // pharmacy has fewer items.
        std::optional<std::pair<QString, qint64>> lastFirstRow;
    };

    Statement rowStatement(const Query &query, Reading reading, const Inputs &inputs) const;
    std::optional<std::pair<QString, qint64>> lastFirstRow(qint64 organizationId);
    std::vector<InventoryItemRow> read(const Statement &sql, const Query &query, const Inputs &inputs);
    void bind(SqliteStatement &statement, const Statement &sql, const Query &query,
              const Inputs &inputs) const;
    void explain(const Statement &sql, const Query &query, const Inputs &inputs, QStringList &lines);

    SqliteDatabase &m_db;
};

} // namespace korvi::devserver
