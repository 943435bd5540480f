/*
 * Finds inventory items in up to three tries. A barcode or a long enough text first gathers
 * candidate ids through an index, and then just those rows are read; a text with too many matches
 * is tried on the first rows in name order and, if that falls short, on all of them. SQL text and
 * the parameter numbers it uses grow together in a Statement, and bind() fills those numbers from
 * the query and from what earlier steps found. plan() repeats the choice between candidates and
 * name order, so the two must change together.
 */
#include "devserver/inventory_lookup.h"

#include "devserver/dev_store.h"

namespace korvi::devserver {

namespace {

// Each value is the number written after the question mark in the SQL strings: TextParameter is
// ?2, LastIdParameter is ?9. Reordering these means renumbering the strings.
enum Parameter {
    OrganizationParameter = 1,
    TextParameter,
    PhraseParameter,
    BarcodeParameter,
    ExpiryParameter,
    LimitParameter,
    CandidatesParameter,
    LastNameParameter,
    LastIdParameter,
};

// The trigram index holds substrings of three characters (code points).
bool trigramsServe(const QString &text)
{
    // Counted in code points because a QString's size counts UTF-16 units, where a character
    // outside the basic plane takes two.
    return text.toUcs4().size() >= 3;
}

// The text as one quoted phrase of the index's query language, so that
// nothing in it reads as an operator.
QString phraseOf(const QString &text)
{
    QString quoted = text;
    // A quote inside a quoted phrase is written twice: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

void InventoryLookup::Statement::add(const char *part, QList<int> used)
{
    sql += part;
    for (const int parameter : used) {
        // A number may occur in several parts but needs one binding, so it is recorded once.
        if (!parameters.contains(parameter))
            parameters.append(parameter);
    }
}

InventoryLookup::InventoryLookup(SqliteDatabase &db)
    : m_db(db)
{}

std::optional<InventoryLookup::Statement> InventoryLookup::candidateStatement(const Query &query) const
{
    Statement statement;
    // A barcode goes before a text because it matches few items; rowStatement() then checks the
    // text on those. UNION drops the duplicate when an item's own barcode is also written in one
    // of its units.
    if (!query.barcode.isEmpty()) {
        statement.add(
            "SELECT id FROM inventory_items WHERE organization_id = ?1 AND barcode = ?4 UNION "
            "SELECT item_id FROM inventory_unit_barcodes WHERE organization_id = ?1 AND barcode = ?4",
            {OrganizationParameter, BarcodeParameter});
        return statement;
    }
    if (trigramsServe(query.text)) {
        // One past the limit tells a broad text from a narrow one.
        const QByteArray limit = QByteArray::number(textCandidateLimit + 1);
        // The index has no pharmacy column, so these matches, and the count taken of them, span
        // all pharmacies. rowStatement() narrows them to the right one.
        statement.add("SELECT rowid FROM inventory_search WHERE inventory_search MATCH ?3 LIMIT ",
                      {PhraseParameter});
        statement.add(limit.constData());
        return statement;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, qint64>> InventoryLookup::lastFirstRow(qint64 organizationId)
{
    auto statement = m_db.prepare("SELECT name_ar, id FROM inventory_items WHERE organization_id = ?1 "
                                  "ORDER BY name_ar, id LIMIT 1 OFFSET ?2");
    // OFFSET skips rows, so 999 lands on the 1000th. A pharmacy with 999 items or fewer yields no
    // row.
    statement.bindInt(1, organizationId).bindInt(2, broadTextFirstRows - 1);
    if (!statement.step())
        return std::nullopt;
    return std::pair{statement.columnText(0), statement.columnInt(1)};
}

std::optional<QByteArray> InventoryLookup::candidates(const Statement &sql, const Query &query)
{
    auto statement = m_db.prepare(sql.sql.constData());
    bind(statement, sql, query, {});
    QByteArray ids("[");
    int count = 0;
    while (statement.step()) {
        if (count > 0)
            ids += ',';
        ids += QByteArray::number(statement.columnInt(0));
        ++count;
    }
    // 2000 text matches are still used and 2001 are given up. Finding nothing is not giving up: it
    // returns "[]", which items() takes as a final, empty answer.
    if (query.barcode.isEmpty() && count > textCandidateLimit)
        return std::nullopt;
    ids += ']';
    return ids;
}

InventoryLookup::Statement InventoryLookup::rowStatement(const Query &query, Reading reading,
                                                         const Inputs &inputs) const
{
    const bool fromCandidates = reading == Reading::Candidates;
    Statement statement;
    // The candidates' table has its own columns, so it is named apart and read
    // first (CROSS JOIN keeps SQLite from walking every row in name order).
    if (fromCandidates)
        statement.add("WITH candidates(item_id) AS (SELECT value FROM json_each(?7)) ",
                      {CandidatesParameter});
    statement.add("SELECT ");
    statement.add(DevStore::inventoryItemColumns);
    if (fromCandidates) {
        statement.add(
            " FROM candidates CROSS JOIN inventory_items ON inventory_items.id = candidates.item_id "
            "WHERE organization_id = ?1",
            {OrganizationParameter});
    } else {
        statement.add(" FROM inventory_items WHERE organization_id = ?1", {OrganizationParameter});
        // The pair compares in the same order as the sort, name then id: with a last row of ("B",
        // 7), ("B", 5) is let in and ("B", 9) is not. Without a last row the pharmacy is small
        // enough to read whole.
        if (reading == Reading::FirstInNameOrder && inputs.lastFirstRow)
            statement.add(" AND (name_ar, id) <= (?8, ?9)", {LastNameParameter, LastIdParameter});
    }
    if (!query.text.isEmpty()) {
        // Candidates of a text came from the index already; a barcode's few
        // are checked here, as are the first rows a broad text is tried on
        // and the rows of a text too short for trigrams.
        if (trigramsServe(query.text) && reading == Reading::NameOrder)
            statement.add(" AND id IN (SELECT rowid FROM inventory_search WHERE inventory_search MATCH ?3)",
                          {PhraseParameter});
        else if (!trigramsServe(query.text) || !query.barcode.isEmpty() ||
                 reading == Reading::FirstInNameOrder)
            statement.add(" AND instr(search_folded, ?2) > 0", {TextParameter});
    }
    // Written as the partial index's own condition, so SQLite can use it.
    if (query.lowStock)
        statement.add(" AND minimum_stock_quantity >= 1 AND stock_quantity <= minimum_stock_quantity");
    // Dates are compared as text, which is right for ISO dates since they sort by time.
    if (query.expiresBy)
        statement.add(" AND expiry_date IS NOT NULL AND expiry_date <= ?5", {ExpiryParameter});
    statement.add(" ORDER BY name_ar, id LIMIT ?6", {LimitParameter});
    return statement;
}

void InventoryLookup::bind(SqliteStatement &statement, const Statement &sql, const Query &query,
                           const Inputs &inputs) const
{
    // Just the recorded numbers are bound, as SQLite refuses a number higher than any in the
    // statement's text.
    for (const int parameter : sql.parameters) {
        switch (parameter) {
        case OrganizationParameter:
            statement.bindInt(parameter, query.organizationId);
            break;
        case TextParameter:
            statement.bindText(parameter, query.text);
            break;
        case PhraseParameter:
            statement.bindText(parameter, phraseOf(query.text));
            break;
        case BarcodeParameter:
            statement.bindText(parameter, query.barcode);
            break;
        case ExpiryParameter:
            statement.bindText(parameter, query.expiresBy.value_or(QString()));
            break;
        case LimitParameter:
            // SQLite reads a negative LIMIT as no limit, while 0 would return no rows.
            statement.bindInt(parameter, query.limit > 0 ? query.limit : -1);
            break;
        case CandidatesParameter:
            // The array is digits, commas and brackets, so Latin-1 loses nothing.
            statement.bindText(parameter, QString::fromLatin1(inputs.candidateIds));
            break;
        case LastNameParameter:
            statement.bindText(parameter, inputs.lastFirstRow ? inputs.lastFirstRow->first : QString());
            break;
        case LastIdParameter:
            statement.bindInt(parameter, inputs.lastFirstRow ? inputs.lastFirstRow->second : 0);
            break;
        default:
            break;
        }
    }
}

std::vector<InventoryItemRow> InventoryLookup::read(const Statement &sql, const Query &query,
                                                    const Inputs &inputs)
{
    auto statement = m_db.prepare(sql.sql.constData());
    bind(statement, sql, query, inputs);
    std::vector<InventoryItemRow> rows;
    while (statement.step())
        rows.push_back(DevStore::readInventoryItem(statement));
    return rows;
}

std::vector<InventoryItemRow> InventoryLookup::items(const Query &query)
{
    Inputs inputs;
    // Ids that were gathered settle the answer, even an empty array. The fallbacks below run when
    // no index applies or the text proved broad.
    if (const std::optional<Statement> gather = candidateStatement(query)) {
        if (std::optional<QByteArray> ids = candidates(*gather, query)) {
            inputs.candidateIds = std::move(*ids);
            return read(rowStatement(query, Reading::Candidates, inputs), query, inputs);
        }
    }
    // A full page among the first items is the answer: they come first in
    // name order. Otherwise the matches lie further on.
    if (trigramsServe(query.text) && query.limit > 0) {
        inputs.lastFirstRow = lastFirstRow(query.organizationId);
        std::vector<InventoryItemRow> rows =
            read(rowStatement(query, Reading::FirstInNameOrder, inputs), query, inputs);
        // With a limit of 50, 50 rows here are the final page. 49 are dropped and the search
        // starts over on the whole list, unless there was no last row, in which case this read
        // already covered every item.
        if (!inputs.lastFirstRow || rows.size() == std::size_t(query.limit))
            return rows;
    }
    return read(rowStatement(query, Reading::NameOrder, inputs), query, inputs);
}

QStringList InventoryLookup::plan(const Query &query)
{
    QStringList lines;
    Inputs inputs;
    if (const std::optional<Statement> gather = candidateStatement(query)) {
        explain(*gather, query, inputs, lines);
        // The candidates are really fetched, since their number decides which statement comes
        // next.
        if (std::optional<QByteArray> ids = candidates(*gather, query)) {
            inputs.candidateIds = std::move(*ids);
            explain(rowStatement(query, Reading::Candidates, inputs), query, inputs, lines);
            return lines;
        }
    }
    if (trigramsServe(query.text) && query.limit > 0) {
        inputs.lastFirstRow = lastFirstRow(query.organizationId);
        explain(rowStatement(query, Reading::FirstInNameOrder, inputs), query, inputs, lines);
    }
    explain(rowStatement(query, Reading::NameOrder, inputs), query, inputs, lines);
    return lines;
}

void InventoryLookup::explain(const Statement &sql, const Query &query, const Inputs &inputs,
                              QStringList &lines)
{
    const QByteArray text = "EXPLAIN QUERY PLAN " + sql.sql;
    auto statement = m_db.prepare(text.constData());
    bind(statement, sql, query, inputs);
    // Column 3 of SQLite's query plan output is the readable description of the step.
    while (statement.step())
        lines.append(statement.columnText(3));
}

} // namespace korvi::devserver
