#include "app/offline/offline_database_internal.h"

#include "app/offline/inventory_lookup_sql.h"
#include "app/offline/inventory_text_key.h"
#include "app/offline/offline_database_exception.h"

#include <QJsonDocument>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvi::offline {

namespace {

// ---- inventory lookup columns ------------------------------------------
// Every cached inventory row also keeps, in columns of its own, the two
// texts the inventory filter compares: the barcode's text form and the
// searched fields joined. A barcode lookup is then one index probe and a
// typed search reads one short text per row from an index instead of
// decoding every payload. NULL means "not known" (a row written by an older
// build, a payload that does not decode, a text that UTF-8 cannot carry
// back); such a row is always taken as a
// candidate and judged on its decoded record, so the columns only ever narrow
// the rows that are decoded, never the answer.

constexpr const char *kSearchedFields[] = {"product_name", "scientific_name", "barcode", "shelf_location"};

// The barcode as the barcode filter compares it.
QString inventoryBarcodeText(const QJsonObject &record)
{
    return json::recordText(record.value(QLatin1String("barcode")));
}

// The searched fields that are present, joined with one space; the query
// filter lower-cases this text and looks for the query in it.
QString inventorySearchText(const QJsonObject &record)
{
    QStringList parts;
    for (const char *key : kSearchedFields) {
        const QJsonValue value = record.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            parts.append(json::recordText(value));
    }
    return parts.join(QLatin1Char(' '));
}

// Whether the value reads back from its stored JSON as the same text form.
// A lone surrogate or a non-finite number does not survive the JSON writer,
// and a nested value is left to the decoded payload too.
bool survivesStorage(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
    case QJsonValue::Bool:
        return true;
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::String:
        return QStringView(value.toString()).isValidUtf16();
    case QJsonValue::Object:
    case QJsonValue::Array:
        break;
    }
    return false;
}

// The item's unit records (boxes, strips ...), as the sale check reads them.
QJsonArray inventoryUnits(const QJsonObject &record)
{
    QJsonValue units = record.value(QLatin1String("sale_units"));
    if (units.isUndefined() || units.isNull())
        units = record.value(QLatin1String("unit_prices"));
    return units.toArray();
}

// The barcode values of the item's units that are there.
QList<QJsonValue> unitBarcodeValues(const QJsonObject &record)
{
    QList<QJsonValue> values;
    for (const QJsonValue &unit : inventoryUnits(record)) {
        const QJsonValue barcode = unit.toObject().value(QLatin1String("barcode"));
        if (!barcode.isUndefined() && !barcode.isNull())
            values.append(barcode);
    }
    return values;
}

// The text forms of the units' barcodes, each once; a scan of any of them
// finds the item, as it does on the server.
QStringList unitBarcodeTexts(const QJsonObject &record)
{
    QStringList texts;
    for (const QJsonValue &value : unitBarcodeValues(record)) {
        const QString text = json::recordText(value);
        if (!text.isEmpty() && !texts.contains(text))
            texts.append(text);
    }
    return texts;
}

} // namespace

namespace database_detail {

// The lookup columns of a stored payload, computed from what a read will
// decode. None when the payload is not a JSON object (its row then stays a
// candidate of every lookup, and its read fails as it did).
std::optional<InventoryLookup> storedInventoryLookup(const QByteArray &payloadJson)
{
    QJsonValue decoded;
    try {
        decoded = decodeDatabaseJson(payloadJson);
    } catch (const OfflineDatabaseException &) {
        return std::nullopt;
    }
    if (!decoded.isObject())
        return std::nullopt;
    const QJsonObject stored = decoded.toObject();
    return InventoryLookup{inventoryBarcodeText(stored), inventorySearchText(stored),
                           unitBarcodeTexts(stored)};
}

// The same for a payload about to be written from `record`, which spares
// decoding it again when its searched values read back unchanged.
std::optional<InventoryLookup> inventoryLookup(const QJsonObject &record, const QByteArray &payloadJson)
{
    const QList<QJsonValue> unitBarcodes = unitBarcodeValues(record);
    const bool direct =
        std::all_of(std::begin(kSearchedFields), std::end(kSearchedFields),
                    [&](const char *key) { return survivesStorage(record.value(QLatin1String(key))); }) &&
        std::all_of(unitBarcodes.begin(), unitBarcodes.end(), survivesStorage);
    if (direct)
        return InventoryLookup{inventoryBarcodeText(record), inventorySearchText(record),
                               unitBarcodeTexts(record)};
    return storedInventoryLookup(payloadJson);
}

// A column value as written, or NULL when SQLite could not give the same
// text back: a lone surrogate does not survive the trip through UTF-8.
std::optional<QString> storableText(const QString &text)
{
    return QStringView(text).isValidUtf16() ? std::optional<QString>(text) : std::nullopt;
}

std::optional<QString> lookupBarcode(const std::optional<InventoryLookup> &lookup)
{
    return lookup ? storableText(lookup->barcode) : std::nullopt;
}

std::optional<QString> lookupText(const std::optional<InventoryLookup> &lookup)
{
    return lookup ? storableText(lookup->text) : std::nullopt;
}

// The unit barcodes the side table keeps for an item: those SQLite can
// give back, but not the item's own barcode (most items' base unit has
// it), which the barcode index finds already.
QStringList sideTableBarcodes(const InventoryLookup &lookup)
{
    QStringList barcodes;
    for (const QString &barcode : lookup.unitBarcodes) {
        if (barcode != lookup.barcode && storableText(barcode))
            barcodes.append(barcode);
    }
    return barcodes;
}

// The barcodes of the item row `item` (its rowid), put anew; `fresh`: a
// new row, that has none yet. A write of the whole row gives it a new
// rowid: its writer drops the old row's barcodes before.
void writeUnitBarcodes(DatabaseConnection &db, qint64 item, const std::optional<InventoryLookup> &lookup,
                       bool fresh)
{
    if (!fresh)
        db.prepare("DELETE FROM cached_inventory_unit_barcodes WHERE item = :item").bind(":item", item).run();
    if (!lookup)
        return;
    for (const QString &barcode : sideTableBarcodes(*lookup)) {
        db.prepare("INSERT OR IGNORE INTO cached_inventory_unit_barcodes (barcode, item) "
                   "VALUES (:barcode, :item)")
            .bind(":barcode", barcode)
            .bind(":item", item)
            .run();
    }
}

} // namespace database_detail

namespace {

// The trigram index's hash size (bytes of new entries it gathers before it
// writes a segment): SQLite's default, and the one a first copy's fill
// uses (see indexScopeTexts).
constexpr int kDefaultTextHashSize = 1024 * 1024;
constexpr int kBulkTextHashSize = 8 * 1024 * 1024;

// The text a typed search compares, as stored and as the query is folded.
QString foldedSearchText(const QString &text)
{
    return text.toLower();
}

// The entry of a text under a key no entry holds.
void insertTextIndexEntry(DatabaseConnection &db, qint64 key, const QString &text)
{
    db.prepare("INSERT INTO cached_inventory_text (rowid, folded) VALUES (:key, :folded)")
        .bind(":key", key)
        .bind(":folded", foldedSearchText(text))
        .run();
}

// foldedSearchText as an SQL function, so that one statement can fill the
// text index from the stored texts exactly as the entries written one by
// one hold them.
void foldedSearchTextFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(values[0]));
    if (!text) {
        sqlite3_result_null(context);
        return;
    }
    const QByteArray folded =
        foldedSearchText(QString::fromUtf8(text, sqlite3_value_bytes(values[0]))).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

namespace database_detail {

// The lowest slot of the display id's group that no other row holds (the
// row `localKey` being written over gives its slot up); none when the group
// is full. A group holds one display id, or a few ids made on this device
// within about a millisecond, so this reads a row or two.
std::optional<qint64> freeTextKey(DatabaseConnection &db, qint64 displayId, const QString &localKey)
{
    const qint64 first = text_key::firstKey(displayId);
    const qint64 last = text_key::lastKey(displayId);
    DatabaseStatement taken =
        db.prepare("SELECT text_key FROM cached_inventory WHERE text_key BETWEEN :first AND :last "
                   "AND local_key IS NOT :local_key ORDER BY text_key");
    taken.bind(":first", first).bind(":last", last).bind(":local_key", localKey);
    qint64 next = first;
    while (taken.step() && taken.integer(0) == next)
        ++next;
    return next <= last ? std::optional<qint64>(next) : std::nullopt;
}

void writeTextIndex(DatabaseConnection &db, std::optional<qint64> key, const std::optional<QString> &text)
{
    if (!key || !text)
        return;
    // An entry a replaced row left behind under this key goes first.
    db.prepare("DELETE FROM cached_inventory_text WHERE rowid = :key").bind(":key", *key).run();
    insertTextIndexEntry(db, *key, *text);
}

void addSearchTextFolding(DatabaseConnection &db)
{
    const int rc = sqlite3_create_function_v2(db.handle(), "korvi_folded_search_text", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                              foldedSearchTextFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqliteFailure(QString::fromUtf8(sqlite3_errmsg(db.handle())), rc);
}

void indexScopeTexts(const Job &job)
{
    // The index gathers new entries in memory and writes them out as a
    // segment each time they pass its hash size, merging segments as they
    // pile up: with its default (1 MB) a first copy's fill writes and merges
    // many small segments. For this one statement it gathers more, and then
    // its default holds again, within the same transaction.
    const auto setHashSize = [&](int bytes) {
        job.db
            .prepare("INSERT INTO cached_inventory_text (cached_inventory_text, rank) "
                     "VALUES ('hashsize', :bytes)")
            .bind(":bytes", bytes)
            .run();
    };
    setHashSize(kBulkTextHashSize);
    // In the order of the keys: each entry then goes after all the others,
    // and the index's pages are filled whole.
    job.db
        .prepare("INSERT INTO cached_inventory_text (rowid, folded) "
                 "SELECT text_key, korvi_folded_search_text(search_text) FROM cached_inventory "
                 "WHERE scope_key = :scope_key AND text_key IS NOT NULL ORDER BY text_key")
        .bind(":scope_key", job.scope)
        .run();
    setHashSize(kDefaultTextHashSize);
}

void writeTextIndexEntries(DatabaseConnection &db, QList<TextIndexEntry> entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const TextIndexEntry &a, const TextIndexEntry &b) { return a.key < b.key; });
    for (const TextIndexEntry &entry : std::as_const(entries))
        insertTextIndexEntry(db, entry.key, entry.text);
}

std::optional<TextIndexEntry> writeCachedRow(const Job &job, CachedTable table, const CachedRow &row,
                                             bool deferText, bool freshRow)
{
    // An inventory row also keeps its lookup columns.
    const bool inventory = table == CachedTable::Inventory;
    DatabaseStatement statement = job.db.prepare(
        inventory ? "INSERT OR REPLACE INTO cached_inventory (local_key, scope_key, display_id, server_id, "
                    "payload_json, sync_state, updated_at, search_barcode, search_text, text_key, "
                    "source_digest) VALUES (:local_key, :scope_key, :display_id, :server_id, :payload_json, "
                    ":sync_state, :updated_at, :search_barcode, :search_text, :text_key, :source_digest)"
                  : cacheSql(table).upsert);
    statement.bind(":local_key", row.localKey)
        .bind(":scope_key", job.scope)
        .bind(":display_id", row.displayId)
        .bind(":server_id", row.serverId)
        .bind(":payload_json", row.payloadJson)
        .bind(":sync_state", row.syncState)
        .bind(":updated_at", job.nowText);
    if (inventory) {
        const std::optional<InventoryLookup> lookup =
            row.lookup ? *row.lookup : inventoryLookup(row.record, row.payloadJson);
        const std::optional<QString> text = lookupText(lookup);
        // REPLACE deletes the row it replaces without running delete
        // triggers: its text index entry goes here (a deferred one is not
        // written yet) ...
        if (!deferText)
            job.db
                .prepare("DELETE FROM cached_inventory_text WHERE rowid IN "
                         "(SELECT text_key FROM cached_inventory WHERE local_key = :local_key)")
                .bind(":local_key", row.localKey)
                .run();
        // ... and its unit barcodes, and those of a row of the same server
        // id that REPLACE takes away with it.
        if (!freshRow)
            job.db
                .prepare("DELETE FROM cached_inventory_unit_barcodes WHERE item IN "
                         "(SELECT rowid FROM cached_inventory WHERE local_key = :local_key UNION ALL "
                         "SELECT rowid FROM cached_inventory WHERE scope_key = :scope_key "
                         "AND server_id = :server_id)")
                .bind(":local_key", row.localKey)
                .bind(":scope_key", job.scope)
                .bind(":server_id", row.serverId)
                .run();
        const std::optional<qint64> key =
            text ? freeTextKey(job.db, row.displayId, row.localKey) : std::nullopt;
        statement.bind(":search_barcode", lookupBarcode(lookup))
            .bind(":search_text", text)
            .bind(":text_key", key)
            // A row without its search text is written anew by every
            // refresh (a row of an older build looks the same): it keeps no
            // digest that would spare it.
            .bindBlob(":source_digest", text ? row.sourceDigest : QByteArray());
        statement.run();
        const qint64 rowid = sqlite3_last_insert_rowid(job.db.handle());
        writeUnitBarcodes(job.db, rowid, lookup, freshRow);
        if (!deferText) {
            writeTextIndex(job.db, key, text);
            return std::nullopt;
        }
        if (!key || !text)
            return std::nullopt;
        return TextIndexEntry{*key, *text};
    }
    statement.run();
    return std::nullopt;
}

// A local write of an inventory row whose searched values stay as they
// were (a sale lowering its stock, an adjustment) changes only the row's
// payload, state and time, in place. Writing the whole row again (INSERT
// OR REPLACE) rewrites every index entry of the row, its text index entry
// and its unit barcodes, each a page more in the write's one fsynced
// commit. The row ends as the whole write would leave it, keeping its
// text index key. False, with nothing written, when the row is not there
// or any of those values differs; the caller then writes the whole row. A
// row marked `stockOnly` (its write read the item in its own transaction
// and moved only its stock) is not compared again.
bool updateInventoryInPlace(const Job &job, const CachedRow &row)
{
    // No digest: the row no longer holds the server's text.
    const auto rewrite = [&] {
        return job.db
            .prepare("UPDATE cached_inventory SET payload_json = :payload_json, sync_state = :sync_state, "
                     "updated_at = :updated_at, source_digest = NULL WHERE local_key = :local_key")
            .bind(":payload_json", row.payloadJson)
            .bind(":sync_state", row.syncState)
            .bind(":updated_at", job.nowText)
            .bind(":local_key", row.localKey)
            .run();
    };
    if (row.stockOnly)
        return rewrite() == 1;
    const std::optional<InventoryLookup> lookup = inventoryLookup(row.record, row.payloadJson);
    const std::optional<QString> barcode = lookupBarcode(lookup);
    const std::optional<QString> text = lookupText(lookup);
    {
        DatabaseStatement current =
            job.db.prepare("SELECT scope_key, display_id, server_id, search_barcode, search_text, text_key "
                           "FROM cached_inventory WHERE local_key = :local_key");
        current.bind(":local_key", row.localKey);
        if (!current.step())
            return false;
        const std::optional<qint64> textKey = current.optionalInteger(5);
        const bool keyed = textKey && *textKey >= text_key::firstKey(row.displayId) &&
                           *textKey <= text_key::lastKey(row.displayId);
        if (current.text(0) != job.scope || current.integer(1) != row.displayId ||
            current.optionalInteger(2) != row.serverId || current.optionalText(3) != barcode ||
            current.optionalText(4) != text || (text ? !keyed : textKey.has_value()))
            return false;
    }
    QStringList expected = lookup ? sideTableBarcodes(*lookup) : QStringList();
    QStringList stored;
    {
        DatabaseStatement units =
            job.db.prepare("SELECT barcode FROM cached_inventory_unit_barcodes WHERE item = "
                           "(SELECT rowid FROM cached_inventory WHERE local_key = :local_key)");
        units.bind(":local_key", row.localKey);
        while (units.step())
            stored.append(units.text(0));
    }
    expected.sort();
    stored.sort();
    if (expected != stored)
        return false;
    rewrite();
    return true;
}

} // namespace database_detail

namespace {

// ---- inventory filter --------------------------------------------------

bool matchesFilter(const QJsonObject &record, const InventoryFilter &filter, const QString &query,
                   const QString &barcode, const QDateTime &expiryLimit, const QTimeZone &zone)
{
    if (!query.isEmpty() && !inventorySearchText(record).toLower().contains(query))
        return false;
    if (!barcode.isEmpty() && inventoryBarcodeText(record) != barcode &&
        !unitBarcodeTexts(record).contains(barcode))
        return false;
    if (filter.lowStock) {
        const qint64 minimum =
            json::recordInteger(record.value(QLatin1String("minimum_stock_quantity"))).value_or(0);
        const qint64 stock = json::recordInteger(record.value(QLatin1String("stock_quantity"))).value_or(0);
        if (minimum < 1 || stock > minimum)
            return false;
    }
    if (filter.expiringDays) {
        const std::optional<QDateTime> expiry =
            korvi::time::parseIso8601(json::recordText(record.value(QLatin1String("expiry_date"))), zone);
        if (!expiry || *expiry > expiryLimit)
            return false;
    }
    return true;
}

// Whether the trigram index can answer a typed search for `query` (already
// folded): three characters or more, all of which UTF-8 carries.
// The trigram index's query for `query` (already folded, served by the
// index): each of its trigrams, every one required. The index keeps no
// positions, so it finds the texts that hold all of them anywhere, a few
// more than hold the query; the caller checks each text.
QString textIndexTerms(const QString &query)
{
    const QList<uint> points = query.toUcs4();
    QStringList terms;
    for (qsizetype at = 0; at + 3 <= points.size(); ++at) {
        const QString trigram =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + at), 3);
        const QString term = QLatin1Char('"') +
                             QString(trigram).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
                             QLatin1Char('"');
        if (!terms.contains(term))
            terms.append(term);
    }
    return terms.join(QStringLiteral(" AND "));
}

bool textIndexServes(const QString &query)
{
    return QStringView(query).isValidUtf16() && !query.contains(QChar(0)) && query.toUcs4().size() >= 3;
}

} // namespace

QFuture<QList<QJsonObject>> OfflineDatabase::inventory(const InventoryFilter &filter)
{
    // A barcode lookup is a scan at the counter: so named in the timing of
    // the worker's jobs.
    const char *label =
        filter.barcode.trimmed().isEmpty() ? std::source_location::current().function_name() : "scan";
    auto lookup = [filter, zone = m_localZone](const Job &job) {
        const QString query = filter.query.trimmed().toLower();
        const QString barcode = filter.barcode.trimmed();
        const QDateTime expiryLimit =
            filter.expiringDays ? job.now.addDays(*filter.expiringDays) : QDateTime();
        // Every path hands its candidates to matchesFilter on the decoded
        // record, in display_id DESC order with ties in row order.
        QList<QJsonObject> records;
        const auto keepMatching = [&](DatabaseStatement &statement) {
            while (statement.step()) {
                QJsonObject record = cachedRecord(statement, 0);
                if (matchesFilter(record, filter, query, barcode, expiryLimit, zone))
                    records.append(std::move(record));
            }
        };
        struct Candidate
        {
            qint64 displayId;
            qint64 rowid;
            // Whether its searched text may hold the query (decoded only then).
            bool candidate = true;
        };
        const auto displayOrder = [](const Candidate &a, const Candidate &b) {
            return a.displayId != b.displayId ? a.displayId > b.displayId : a.rowid < b.rowid;
        };
        if (!barcode.isEmpty()) {
            // A scan at the counter: the rows of that barcode text, by index.
            QList<std::pair<Candidate, QJsonObject>> found;
            DatabaseStatement statement = job.db.prepare(inventory_lookup_sql::byBarcode);
            statement.bind(":scope_key", job.scope).bind(":barcode", barcode);
            QSet<qint64> seen;
            while (statement.step()) {
                // A row found by its own barcode and by a unit's comes once.
                const qint64 rowid = statement.integer(3);
                if (seen.contains(rowid))
                    continue;
                seen.insert(rowid);
                QJsonObject record = cachedRecord(statement, 0);
                if (matchesFilter(record, filter, query, barcode, expiryLimit, zone))
                    found.append({Candidate{statement.integer(0), rowid}, std::move(record)});
            }
            std::sort(found.begin(), found.end(),
                      [&](const auto &a, const auto &b) { return displayOrder(a.first, b.first); });
            for (auto &[candidate, record] : found) {
                if (filter.limit && records.size() >= *filter.limit)
                    break;
                records.append(std::move(record));
            }
            return records;
        }
        if (!query.isEmpty() || filter.limit) {
            // A typed search, or a page of the whole list: candidates in
            // display order from an index, each checked on its searched
            // text, and only the rows kept decoded, until the page is full.
            const auto full = [&] { return filter.limit && records.size() >= *filter.limit; };
            const auto candidate = [&](const DatabaseStatement &texts, int column) {
                return query.isEmpty() || texts.isNull(column) ||
                       foldedSearchText(texts.text(column)).contains(query);
            };
            const auto decode = [&](qint64 rowid) {
                DatabaseStatement row = job.db.prepare(inventory_lookup_sql::byRowid);
                row.bind(":rowid", rowid).bind(":scope_key", job.scope);
                keepMatching(row);
            };
            if (textIndexServes(query)) {
                // The trigram index, walked in display order one key group
                // at a time, with the rows it cannot give merged in; read
                // only until the page is full.
                QList<Candidate> unkeyed;
                {
                    DatabaseStatement rows = job.db.prepare(inventory_lookup_sql::unkeyedTexts);
                    rows.bind(":scope_key", job.scope);
                    while (rows.step())
                        unkeyed.append({rows.integer(0), rows.integer(1), candidate(rows, 2)});
                }
                qsizetype nextUnkeyed = 0;
                const auto take = [&](const Candidate &row) {
                    if (row.candidate && !full())
                        decode(row.rowid);
                };
                // The rows without a key that come before `row` (all, without one).
                const auto takeUnkeyed = [&](const Candidate *row) {
                    while (!full() && nextUnkeyed < unkeyed.size() &&
                           (!row || displayOrder(unkeyed.at(nextUnkeyed), *row)))
                        take(unkeyed.at(nextUnkeyed++));
                };
                QList<Candidate> group;
                const auto takeGroup = [&] {
                    std::sort(group.begin(), group.end(), displayOrder);
                    for (const Candidate &row : std::as_const(group)) {
                        takeUnkeyed(&row);
                        take(row);
                    }
                    group.clear();
                };
                DatabaseStatement texts = job.db.prepare(inventory_lookup_sql::byText);
                texts.bind(":terms", textIndexTerms(query)).bind(":scope_key", job.scope);
                qint64 groupKey = -1;
                while (!full() && texts.step()) {
                    const qint64 keyGroup = text_key::groupOfKey(texts.integer(0));
                    if (keyGroup != groupKey) {
                        takeGroup();
                        groupKey = keyGroup;
                    }
                    group.append({texts.integer(1), texts.integer(2), candidate(texts, 3)});
                }
                takeGroup();
                takeUnkeyed(nullptr);
                return records;
            }
            // One or two characters, which trigrams cannot serve, or a page
            // of everything: the covering index in display order, the rows
            // of one display id in row order, read only until the page is full.
            DatabaseStatement texts = job.db.prepare(inventory_lookup_sql::searchTexts);
            texts.bind(":scope_key", job.scope);
            QList<qint64> group;
            bool more = texts.step();
            while (more && !full()) {
                const qint64 displayId = texts.integer(0);
                group.clear();
                for (; more && texts.integer(0) == displayId; more = texts.step()) {
                    if (candidate(texts, 2))
                        group.append(texts.integer(1));
                }
                std::sort(group.begin(), group.end());
                for (const qint64 rowid : std::as_const(group)) {
                    if (full())
                        break;
                    decode(rowid);
                }
            }
            return records;
        }
        DatabaseStatement statement = job.db.prepare(inventory_lookup_sql::allRows);
        statement.bind(":scope_key", job.scope);
        keepMatching(statement);
        return records;
    };
    return submit(std::move(lookup), label);
}

QFuture<LocalInventoryTally> OfflineDatabase::inventoryTally(const QDateTime &now, const QTimeZone &zone)
{
    // Once the file is open (its schema made), on the thread pool with a
    // connection of its own, in one read transaction: a walk of the whole
    // copy takes long at 200,000 items, and on the worker every job queued
    // behind it (a scan at the counter) would wait for it.
    const auto tallied = [](const QString &path, const QString &scope, const QDateTime &now,
                            const QTimeZone &zone) {
        const std::unique_ptr<DatabaseConnection> connection = DatabaseConnection::open(path);
        DatabaseConnection &db = *connection;
        db.exec(QStringLiteral("BEGIN"));
        LocalInventoryTally tally(now, zone);

        const QStringList &members = LocalInventoryTally::figureMembers();
        // The rows a list may take, with their place in display order.
        struct Listed
        {
            qint64 displayId;
            qint64 rowid;
            LocalInventoryTally::Judged judged;
        };
        std::vector<Listed> listed;
        {
            DatabaseStatement rows = db.prepare(inventory_lookup_sql::figureRows);
            rows.bind(":scope_key", scope);
            while (rows.step()) {
                // The members as SQLite wrote them back: numbers and texts
                // as they stand in the payload, so Qt's reader gives each
                // the value a decoding of the whole payload would.
                const QJsonDocument read = QJsonDocument::fromJson(rows.bytes(2));
                const QJsonArray values = read.array();
                if (!read.isArray() || values.size() != members.size())
                    throw OfflineDatabaseException(QStringLiteral("cached record is not a JSON object"));
                const LocalInventoryTally::Judged judged = tally.count(values);
                if (judged.lowStock || judged.expiringSoon)
                    listed.push_back({rows.integer(0), rows.integer(1), judged});
            }
        }
        std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
            return a.displayId != b.displayId ? a.displayId > b.displayId : a.rowid < b.rowid;
        });
        qsizetype lowLeft = LocalInventoryTally::listLimit;
        qsizetype expiringLeft = LocalInventoryTally::listLimit;
        for (const Listed &row : listed) {
            if (lowLeft <= 0 && expiringLeft <= 0)
                break;
            if ((row.judged.lowStock && lowLeft > 0) || (row.judged.expiringSoon && expiringLeft > 0)) {
                lowLeft -= row.judged.lowStock ? 1 : 0;
                expiringLeft -= row.judged.expiringSoon ? 1 : 0;
            }
            tally.list(row.judged, [&] {
                DatabaseStatement record = db.prepare(inventory_lookup_sql::byRowid);
                record.bind(":rowid", row.rowid).bind(":scope_key", scope);
                if (!record.step())
                    throw OfflineDatabaseException(QStringLiteral("cached record vanished while read"));
                return cachedRecord(record, 0);
            });
        }
        db.exec(QStringLiteral("COMMIT"));
        return tally;
    };
    return database().then(QtFuture::Launch::Async, [tallied, path = m_path, scope = m_scopeKey, now, zone] {
        LocalInventoryTally tally = tallied(path, scope, now, zone);
        // Every payload was decoded and let go on this pool thread, and its
        // connection's pages with them: a dashboard refreshed again and
        // again would otherwise raise the program's peak each time.
        handBackFreedMemory();
        return tally;
    });
}
namespace database_detail {

std::optional<QJsonObject> readInventoryByDisplayId(const Job &job, qint64 displayId)
{
    // The first in row order, as a plain scan finds it; the search index
    // would otherwise pick among rows of one display id by their text. The
    // lowest rowid is read from that index's entries, which hold it, so no
    // temporary sort is built for each item a write reads.
    DatabaseStatement statement =
        job.db.prepare("SELECT display_id, payload_json, sync_state FROM cached_inventory "
                       "WHERE rowid = (SELECT MIN(rowid) FROM cached_inventory "
                       "WHERE scope_key = :scope_key AND display_id = :display_id)");
    statement.bind(":scope_key", job.scope).bind(":display_id", displayId);
    if (!statement.step())
        return std::nullopt;
    return cachedRecord(statement, 0);
}

} // namespace database_detail

QFuture<std::optional<QJsonObject>> OfflineDatabase::inventoryByDisplayId(qint64 displayId)
{
    return submit([displayId](const Job &job) { return readInventoryByDisplayId(job, displayId); });
}
QFuture<void> OfflineDatabase::upsertInventory(const QJsonObject &record,
                                               const std::optional<QString> &localKey,
                                               const QString &syncState)
{
    CachedRow row = upsertRow(m_scopeKey, record, localKey, syncState, [this] { return nextLocalId(); });
    return submit(
        [row = std::move(row)](const Job &job) { writeCachedRow(job, CachedTable::Inventory, row); });
}
QFuture<void> OfflineDatabase::removeLocalInventory(const QString &localKey)
{
    return submit([localKey](const Job &job) {
        job.db.prepare(kInventorySql.deleteByKey).bind(":local_key", scopedKey(job.scope, localKey)).run();
    });
}

} // namespace korvi::offline
