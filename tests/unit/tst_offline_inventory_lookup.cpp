// Local inventory lookups: a barcode scan and a typed search give exactly
// the records, in the order, that decoding every row of the scope and
// filtering it gives; the lookup statements run on their indexes; the
// lookup columns are added to existing files, filled, and kept up to date by
// every write.
#include "offline_database_fixture.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/offline/database_json.h"
#include "app/offline/inventory_lookup_sql.h"
#include "app/offline/inventory_text_key.h"
#include "app/offline/offline_database_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <limits>

using korvi::offline::CachedRecordWrite;
using korvi::offline::CachedTable;
using korvi::offline::InventoryFilter;
using korvi::offline::OfflineDatabase;
using korvi::offline::OfflineDatabaseException;
using korvi::offline::OutboxEntry;

namespace {

using offline_fixture::json;
using offline_fixture::kScopeA;
using offline_fixture::kScopeB;
using offline_fixture::sqlText;

// Turns a result into text with one line per record, so two lists compare equal only when records
// and order both agree. Qt keeps an object's members sorted by name, so the order they were
// inserted in does not show. Compact JSON escapes line breaks inside strings, which keeps one
// record on one line. An empty list gives an empty string.
QString describe(const QList<QJsonObject> &records)
{
    QStringList lines;
    for (const QJsonObject &record : records)
        lines.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    return lines.join(QLatin1Char('\n'));
}

// The lookup as it was done before the lookup columns existed, kept here as
// the reference: every row of the scope in display order (a plain scan, so
// rows of one display id stay in row order), each decoded and filtered.
QList<QJsonObject> referenceInventory(const QString &path, const QString &scope,
                                      const InventoryFilter &filter, const QDateTime &now,
                                      const QTimeZone &zone)
{
    namespace json = korvi::json;
    // A connection of its own, opened read-only: the reference sees what has been committed to the
    // file and cannot change what the database under test goes on to read.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the reference connection");
    sqlite3_stmt *statement = nullptr;
    // The filter plays no part in this statement beyond the scope. The query, barcode, stock and
    // expiry conditions are applied below to the decoded payload, so a wrong value in a lookup
    // column cannot lead the reference astray.
    sqlite3_prepare_v2(db,
                       "SELECT display_id, payload_json, sync_state FROM cached_inventory NOT INDEXED "
                       "WHERE scope_key = ?1 ORDER BY display_id DESC",
                       -1, &statement, nullptr);
    const QByteArray scopeUtf8 = scope.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, and the length is passed so
    // that nothing depends on a terminating zero.
    sqlite3_bind_text(statement, 1, scopeUtf8.constData(), int(scopeUtf8.size()), SQLITE_TRANSIENT);

    // Trimming comes before the emptiness test, so a query of blanks alone is no query and lets
    // the whole scope through. The barcode below is trimmed as well but keeps its case, since it
    // is compared exactly and not searched.
    const QString query = filter.query.trimmed().toLower();
    const QString barcode = filter.barcode.trimmed();
    // The limit is a moment, not a day: now plus the given number of days. Without an expiry
    // filter it stays a null date, which is not read because the check below is skipped too.
    const QDateTime expiryLimit = filter.expiringDays ? now.addDays(*filter.expiringDays) : QDateTime();
    QList<QJsonObject> records;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QByteArray payload(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                                 sqlite3_column_bytes(statement, 1));
        QJsonObject record = korvi::offline::decodeDatabaseJson(payload).toObject();
        // The two columns overwrite whatever the payload holds under these names. A record written
        // with just a "local_id" of -7 therefore comes out with "id" -7, its display id.
        record.insert(QStringLiteral("id"), qint64(sqlite3_column_int64(statement, 0)));
        record.insert(QStringLiteral("offline_sync_state"),
                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 2))));
        // The searched text is built from four fields in this fixed order, joined by single
        // spaces. Absent and null fields are left out before joining, so they leave no double
        // space: item 48, with a null scientific name, reads "12345 6.5 7".
        if (!query.isEmpty()) {
            QStringList parts;
            for (const char *key : {"product_name", "scientific_name", "barcode", "shelf_location"}) {
                const QJsonValue value = record.value(QLatin1String(key));
                if (!value.isUndefined() && !value.isNull())
                    parts.append(json::recordText(value));
            }
            // Lower-casing happens after joining, and the match may cross from one field into the
            // next: "extra paracetamol 622" is found in "panadol extra paracetamol 6221234567890
            // a-1" although no single field contains it.
            if (!parts.join(QLatin1Char(' ')).toLower().contains(query))
                continue;
        }
        // The stored barcode is compared as its text and is not trimmed. The number 6221234567890
        // equals a scan of those digits, while a stored " 629 " does not equal "629".
        if (!barcode.isEmpty() && json::recordText(record.value(QLatin1String("barcode"))) != barcode) {
            // A unit's barcode (a box, a strip) finds its item too.
            QJsonValue units = record.value(QLatin1String("sale_units"));
            // The unit prices are consulted when sale units are absent or null. An empty sale unit
            // list counts as present, so it does not fall back.
            if (units.isUndefined() || units.isNull())
                units = record.value(QLatin1String("unit_prices"));
            bool unitMatch = false;
            // A value that is not an array gives no units here, and an entry that is not an object
            // has no barcode, so odd shapes simply fail to match.
            for (const QJsonValue &unit : units.toArray()) {
                const QJsonValue unitBarcode = unit.toObject().value(QLatin1String("barcode"));
                // Absent and null barcodes are ruled out before the conversion to text, so a unit
                // without a barcode can never match through whatever text such a value would give.
                unitMatch = unitMatch || (!unitBarcode.isUndefined() && !unitBarcode.isNull() &&
                                          json::recordText(unitBarcode) == barcode);
            }
            if (!unitMatch)
                continue;
        }
        // Low stock needs a minimum of at least 1 and a stock not above it. Stock 5 with minimum 5
        // counts, 0 with minimum 0 does not, and -1 with minimum 2 does. Values that are missing
        // or cannot be read as integers count as 0.
        if (filter.lowStock) {
            const qint64 minimum =
                json::recordInteger(record.value(QLatin1String("minimum_stock_quantity"))).value_or(0);
            const qint64 stock =
                json::recordInteger(record.value(QLatin1String("stock_quantity"))).value_or(0);
            if (minimum < 1 || stock > minimum)
                continue;
        }
        // The limit itself is included and there is no lower bound, so items that have already
        // expired are kept. A missing or unreadable date drops the record. The zone is handed to
        // the parser for dates written without an offset, such as "2026-03-20".
        if (filter.expiringDays) {
            const std::optional<QDateTime> expiry =
                korvi::time::parseIso8601(json::recordText(record.value(QLatin1String("expiry_date"))), zone);
            if (!expiry || *expiry > expiryLimit)
                continue;
        }
        records.append(record);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return records;
}

// The plan SQLite chooses for one statement, one line per step.
QStringList queryPlan(RawDatabaseFile &raw, const char *sql)
{
    // EXPLAIN QUERY PLAN has SQLite describe the statement instead of running it, so the
    // parameters can stay unbound and the file's rows are not touched.
    return raw.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(sql));
}

// Records of awkward shapes in scope A, some twins in scope B, and rows the
// way an older build wrote them (without lookup columns).
void fillAwkwardInventory(OfflineDatabaseFixture &f)
{
    // The other scope is filled first and shares a barcode and a product name with scope A. A
    // lookup that forgot its scope condition would return these rows and break the comparison with
    // the reference.
    f.db->setScope(kScopeB);
    await(f.db->replaceInventory(QJsonDocument::fromJson(R"([
        {"id":1,"product_name":"Paracetamol B","barcode":"6221234567890","stock_quantity":1,
         "minimum_stock_quantity":5,"expiry_date":"2026-03-11"},
        {"id":2,"product_name":"Other scope","barcode":6221234567890}
    ])")
                                     .array()));

    f.db->setScope(kScopeA);
    // The shapes cover what a barcode or a shelf may be in JSON: text, integer, fraction, a number
    // beyond 64 bits, boolean, object, array and null. Item 36 has "1000" both as its own barcode
    // and on its first unit, so a lookup joining the two sources would show it twice if it did not
    // remove duplicates. Item 35 has unit prices and no sale units.
    await(f.db->replaceInventory(QJsonDocument::fromJson(R"([
        {"id":50,"product_name":"Panadol Extra","scientific_name":"Paracetamol","barcode":"6221234567890",
         "shelf_location":"A-1","stock_quantity":5,"minimum_stock_quantity":5,"expiry_date":"2026-03-20"},
        {"id":49,"product_name":"PARACETAMOL syrup","barcode":6221234567890,"stock_quantity":2,
         "minimum_stock_quantity":1,"expiry_date":"2026-01-05T00:00:00Z"},
        {"id":48,"product_name":12345,"scientific_name":null,"barcode":6.5,"shelf_location":7},
        {"id":47,"product_name":"باراسيتامول ٥٠٠","scientific_name":"Paracétamol","barcode":" 629 ",
         "stock_quantity":0,"minimum_stock_quantity":0},
        {"id":46,"product_name":"İlaç STRASSE Straße ΟΔΟΣ","barcode":null,"shelf_location":"رف ٣"},
        {"id":45,"product_name":"Vitamin C","barcode":1e20,"stock_quantity":"3","minimum_stock_quantity":"3",
         "expiry_date":"bad"},
        {"id":44,"product_name":"Flag","barcode":true},
        {"id":43,"product_name":"Kit","barcode":{"box":"6221234567890"},"shelf_location":["B",2]},
        {"id":42,"barcode":"6221234567890"},
        {"id":41,"product_name":"Big","barcode":9007199254740993,"stock_quantity":1,"minimum_stock_quantity":1},
        {"id":40,"product_name":"paracetamol negative","barcode":-629,"stock_quantity":-1,
         "minimum_stock_quantity":2,"expiry_date":"2026-03-15T10:00:00+03:00"},
        {"id":36,"product_name":"Boxed","barcode":"1000","sale_units":[{"product_unit_id":1,"barcode":"1000"},
         {"product_unit_id":2,"barcode":"2000"},{"product_unit_id":3,"barcode":2001},{"product_unit_id":4},
         {"product_unit_id":5,"barcode":null}]},
        {"id":35,"product_name":"Strips","unit_prices":[{"id":1,"barcode":"3000"}]}
    ])")
                                     .array()));
    // Made on this device; two rows share a display id (no "id", the same
    // "local_id") and must keep their row order.
    await(f.db->upsertInventory(json(R"({"local_id":-7,"product_name":"Twin first","barcode":"777"})"),
                                QStringLiteral("local:twin-1"), QStringLiteral("pending")));
    await(f.db->upsertInventory(json(R"({"local_id":-7,"product_name":"Twin second","barcode":"777"})"),
                                QStringLiteral("local:twin-2"), QStringLiteral("pending")));
    // Here the negative id is given in both members and no local key is passed, unlike the twins
    // above, which have explicit local keys and no "id".
    await(f.db->upsertInventory(json(R"({"id":-9,"local_id":-9,"product_name":"panadol local",
        "barcode":"6221234567890","stock_quantity":0,"minimum_stock_quantity":3})"),
                                std::nullopt, QStringLiteral("pending")));
    // Values the JSON writer does not keep as they are: a lone surrogate and
    // a number that is not finite.
    QJsonObject odd{
        {"id", 39},
        {"product_name", QString(QStringLiteral("Odd ") + QChar(0xD800) + QStringLiteral(" para"))},
        {"barcode", std::numeric_limits<double>::quiet_NaN()},
        {"shelf_location", std::numeric_limits<double>::infinity()}};
    await(f.db->upsertInventory(odd));

    // Rows as a build without the lookup columns writes them.
    RawDatabaseFile raw(f.path());
    // The statement names seven columns, so the lookup columns stay NULL and no unit barcode or
    // text entry is written along with the rows. Item 38 must still be found by "4000" and by
    // "para" before the next open fills it. The three values go in with one arg call, so a percent
    // sign inside a value is not taken for another marker.
    raw.exec(
        QStringLiteral(
            "INSERT OR REPLACE INTO cached_inventory (local_key, scope_key, display_id, server_id, "
            "payload_json, sync_state, updated_at) VALUES "
            "(%1, %2, 38, 38, '{\"id\":38,\"product_name\":\"Older build para\",\"barcode\":6221234567890,"
            "\"sale_units\":[{\"barcode\":\"4000\"}]}', "
            "'synced', '2026-03-01T00:00:00.000Z'),"
            "(%3, %2, 37, 37, '{\"id\":37,\"product_name\":\"Older build other\",\"barcode\":\"1\"}', "
            "'synced', '2026-03-01T00:00:00.000Z')")
            .arg(sqlText(kScopeA + QStringLiteral("|server:38")), sqlText(kScopeA),
                 sqlText(kScopeA + QStringLiteral("|server:37"))));
}

// A few hundred items of the kinds a pharmacy holds, in Arabic and Latin,
// with digits of both kinds, written the ways the client writes them:
// server pages, edits that replace rows, local rows sharing a display id.
void fillPharmacyShelves(OfflineDatabaseFixture &f)
{
    // Ten names, picked below by the index modulo ten. One contains double quotes, which are
    // syntax in a full-text query and must be searched as plain characters.
    const QStringList names = {
        QStringLiteral("Paracetamol 500mg"), QStringLiteral("باراسيتامول ٥٠٠ ملغ"),
        QStringLiteral("Amoxicillin 250"),   QStringLiteral("أموكسيسيلين ٢٥٠"),
        QStringLiteral("Vitamin D3 1000"),   QStringLiteral("فيتامين د٣"),
        QStringLiteral("IBUPROFEN 400"),     QStringLiteral("PARA-X \"Forte\""),
        QStringLiteral("Omeprazole 20"),     QStringLiteral("أوميبرازول 20 كبسولة"),
    };
    QJsonArray items;
    // Ids run from 1001 to 1300. Index 12, for example, gives id 1012, the name "Amoxicillin 250
    // 12", barcode "629000012" and stock 3 against a minimum of 4, so it is low on stock. Stock
    // runs from 0 to 8, which makes the low stock filter drop part of the matches and forces a
    // limited search to read on.
    for (int index = 1; index <= 300; ++index) {
        QJsonObject item{{"id", 1000 + index},
                         {"product_name", QString(names.at(index % names.size()) + QLatin1Char(' ') +
                                                  QString::number(index))},
                         {"barcode", QStringLiteral("629%1").arg(index, 6, 10, QLatin1Char('0'))},
                         {"stock_quantity", index % 9},
                         {"minimum_stock_quantity", 4}};
        // The scientific name comes from three places further on in the list, so it differs from
        // the item's own name. Index 27 is a PARA-X with a Paracetamol as its scientific name,
        // which gives matches that start in the second field.
        if (index % 3 == 0)
            item.insert(QStringLiteral("scientific_name"), names.at((index + 3) % names.size()));
        // Multiples of four taken modulo twelve leave shelves 0, 4 and 8, so many items share the
        // same shelf text.
        if (index % 4 == 0)
            item.insert(QStringLiteral("shelf_location"), QStringLiteral("رف %1").arg(index % 12));
        items.append(item);
    }
    f.db->setScope(kScopeA);
    // The list goes in as one merge and the edits after it one by one. Those hit eleven ids, from
    // 1010 in steps of 29 up to 1300, and carry neither shelf nor scientific name, so the old
    // values must vanish from the search as well.
    await(f.db->mergeInventory(items));
    // Edits that replace rows: new rowids, new texts.
    for (int index = 10; index <= 300; index += 29)
        await(f.db->upsertInventory(QJsonObject{{"id", 1000 + index},
                                                {"product_name", QStringLiteral("Edited para %1").arg(index)},
                                                {"barcode", QStringLiteral("e%1").arg(index)}}));
    // Local rows sharing one display id keep their row order.
    for (int copy = 0; copy < 12; ++copy)
        await(f.db->upsertInventory(
            QJsonObject{{"local_id", -3}, {"product_name", QStringLiteral("Twin para %1 بار").arg(copy)}},
            QStringLiteral("local:tie-%1").arg(copy), QStringLiteral("pending")));
}

// Rows whose trigram keys share a group or sit at the ends of the key
// range: the same display ids in another scope, ids beyond the range's
// exact part at both ends, ids made on this device within a millisecond of
// each other, and an edit of a row whose twin in the other scope took its
// group's first slot meanwhile.
void fillKeyGroupNeighbours(OfflineDatabaseFixture &f)
{
    // The twins take ids 1001, 1008, 1015 and so on up to 1295, all of which exist in scope A once
    // fillPharmacyShelves has run. That call has to come first, or the write of 1008 at the end
    // would be an insert and not an edit.
    f.db->setScope(kScopeB);
    QJsonArray twins;
    for (int index = 1; index <= 300; index += 7)
        twins.append(
            QJsonObject{{"id", 1000 + index}, {"product_name", QStringLiteral("Para B %1").arg(index)}});
    await(f.db->mergeInventory(twins));

    f.db->setScope(kScopeA);
    // The ids below sit just under, at and just above this bound, then far beyond it, ending one
    // below the largest 64-bit integer. Their keys must still keep the display order, or at least
    // share a group where the exact order is settled by other means.
    constexpr qint64 beyond = korvi::offline::text_key::half;
    QJsonArray far;
    for (const qint64 id :
         {beyond + 9, beyond - 1, beyond, beyond * 64, std::numeric_limits<qint64>::max() - 1})
        far.append(QJsonObject{{"id", id}, {"product_name", QStringLiteral("Para far %1").arg(id)}});
    await(f.db->mergeInventory(far));
    // Six display ids that follow each other downwards from -1000000000000. Display order is
    // descending, so step 0 has to come first and step 5 last.
    for (qint64 step = 0; step < 6; ++step)
        await(f.db->upsertInventory(
            QJsonObject{{"local_id", -1'000'000'000'000 - step},
                        {"product_name", QStringLiteral("Para made here %1").arg(step)}},
            QStringLiteral("local:near-%1").arg(step), QStringLiteral("pending")));
    // The lower end of the range. The id is part of the local key as well, so the two rows cannot
    // replace each other.
    for (const qint64 id : {std::numeric_limits<qint64>::min() + 1, -(beyond << 11)})
        await(f.db->upsertInventory(
            QJsonObject{{"local_id", id}, {"product_name", QStringLiteral("Para lowest %1").arg(id)}},
            QStringLiteral("local:low%1").arg(id), QStringLiteral("pending")));
    // Id 1008 is index 8, the second of the twins written above. Replacing the row gives up its
    // old key, and the new one must be found in a group where the row of scope B already holds a
    // slot.
    await(
        f.db->upsertInventory(QJsonObject{{"id", 1008}, {"product_name", QStringLiteral("Para edited 8")}}));
}

// What breaks the trigram keys' promise, one line per fault: a keyed row
// whose key group (the key's high 16 bits) comes after a group holding a
// lower display id, a key held twice, a keyed
// row without its entry, an entry for no row, a known text left without a
// key (none is, unless a group is full).
QStringList keyFaults(const QString &path)
{
    // The checks read the whole file, across scopes, because the keys are shared by all of them.
    // Keys rise as display ids fall: for each row the window takes the lowest display id among
    // strictly smaller groups, and a row with a higher id than that is out of place. In the first
    // group the window is empty, the minimum is NULL and nothing is reported. Rows within one
    // group are not compared with each other.
    RawDatabaseFile raw(path);
    return raw.rows(QStringLiteral(
               "SELECT 'order: ' || local_key FROM (SELECT local_key, display_id, min(display_id) OVER "
               "(ORDER BY text_key >> 16 RANGE BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING) AS lowest_before "
               "FROM cached_inventory WHERE text_key IS NOT NULL) WHERE display_id > lowest_before")) +
           raw.rows(QStringLiteral("SELECT 'twice: ' || text_key FROM cached_inventory WHERE text_key IS NOT "
                                   "NULL GROUP BY text_key HAVING count(*) > 1")) +
           raw.rows(
               QStringLiteral("SELECT 'no entry: ' || local_key FROM cached_inventory WHERE text_key IS "
                              "NOT NULL AND text_key NOT IN (SELECT rowid FROM cached_inventory_text)")) +
           raw.rows(QStringLiteral("SELECT 'no row: ' || rowid FROM cached_inventory_text WHERE rowid NOT IN "
                                   "(SELECT text_key FROM cached_inventory WHERE text_key IS NOT NULL)")) +
           raw.rows(
               QStringLiteral("SELECT 'no key: ' || local_key FROM cached_inventory WHERE search_text IS "
                              "NOT NULL AND text_key IS NULL AND scope_key <> 'crowd' ORDER BY local_key"));
}

// Takes every free slot of a display id's key group with rows of a scope
// of their own, as a device holding that id in very many scopes would.
void crowdKeyGroup(RawDatabaseFile &raw, qint64 displayId)
{
    namespace text_key = korvi::offline::text_key;
    // The recursion counts through the group's keys from first to last, both included, and skips
    // those in use. The inner NULL filter is essential: with a NULL in the list, NOT IN is never
    // true and no row would be inserted. The rows get a known text and a key but no entry in the
    // text index, so keyFaults would report them until the index has been rebuilt.
    raw.exec(
        QStringLiteral("WITH RECURSIVE slot(key) AS (SELECT %1 UNION ALL SELECT key + 1 FROM slot "
                       "WHERE key < %2) "
                       "INSERT INTO cached_inventory (local_key, scope_key, display_id, payload_json, "
                       "sync_state, updated_at, search_barcode, search_text, text_key) "
                       "SELECT 'crowd|' || key, 'crowd', %3, '{}', 'synced', '2026-01-01T00:00:00.000Z', "
                       "'', 'para crowd', key FROM slot "
                       "WHERE key NOT IN (SELECT text_key FROM cached_inventory WHERE text_key IS NOT NULL)")
            .arg(text_key::firstKey(displayId))
            .arg(text_key::lastKey(displayId))
            .arg(displayId));
}

// A negative number of days means no expiry filter, since a test data column cannot hold an absent
// value. Zero is a real limit and asks for what has expired by now. The page limit is left unset
// for the caller to fill in.
InventoryFilter makeFilter(const QString &query, const QString &barcode, bool lowStock, int expiringDays)
{
    InventoryFilter filter;
    filter.query = query;
    filter.barcode = barcode;
    filter.lowStock = lowStock;
    if (expiringDays >= 0)
        filter.expiringDays = expiringDays;
    return filter;
}

} // namespace

// Each test works on database files of its own through OfflineDatabaseFixture, so the tests share
// no state and can run alone or in any order. Most of them bring a file into some state, through
// the database or by raw SQL, and then hold its answers against referenceInventory or against a
// snapshot taken earlier.
class OfflineInventoryLookupTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this slot with the one of the same name without "_data" and runs that once per
    // row. Both names have to change together.
    void lookupsEqualTheDecodedScan_data();
    void lookupsEqualTheDecodedScan();
    void pagesEqualTheDecodedScan();
    void lookupStatementsRunOnTheirIndexes();
    void fileWithoutTextIndexGainsIt();
    void unorderedTextIndexIsRebuiltInOrder();
    void previousLayoutIsMigratedOnOpen();
    void fullKeyGroupLeavesRowsFoundWithoutKey();
    void existingFileGainsFilledColumnsOnce();
    void everyWriteKeepsTheColumns();
    void localWriteEndsAsAWholeWrite_data();
    void localWriteEndsAsAWholeWrite();
    void undecodablePayloadStillFailsTheRead();
};

void OfflineInventoryLookupTest::lookupsEqualTheDecodedScan_data()
{
    // The values streamed into a row below follow the order of these columns, and the test fetches
    // them by name and type. A change here has to be made in the rows and in the QFETCH lines too.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("lowStock");
    QTest::addColumn<int>("expiringDays"); // -1: none
    QTest::addColumn<int>("expectedCount");

    // The counts pin the fixture down, so an empty reference cannot pass unseen.
    QTest::newRow("no filter") << ""
                               << "" << false << -1 << 19;
    // Found through item 36's second unit alone: its own barcode is "1000".
    QTest::newRow("barcode of a box unit") << ""
                                           << "2000" << false << -1 << 1;
    QTest::newRow("barcode of a unit stored as a number") << ""
                                                          << "2001" << false << -1 << 1;
    // Item 36 matches through its own barcode and again through its first unit, and must come back
    // as one record.
    QTest::newRow("barcode of the item and its base unit, once") << ""
                                                                 << "1000" << false << -1 << 1;
    // Item 35 has no sale units, so the match comes from its unit prices.
    QTest::newRow("barcode of a unit price record") << ""
                                                    << "3000" << false << -1 << 1;
    // Item 38 was inserted by raw SQL without an entry for its unit, so before the reopen the
    // lookup has to get this match from the payload.
    QTest::newRow("barcode of an older row's unit") << ""
                                                    << "4000" << false << -1 << 1;
    // The five are items 50, 42 and -9 with the barcode as text, and 49 and 38 with it as a
    // number. Item 43 holds the same digits inside an object and does not count, and neither do
    // the two rows of scope B.
    QTest::newRow("barcode text, also stored as integer, older row") << ""
                                                                     << "6221234567890" << false << -1 << 5;
    QTest::newRow("barcode trimmed") << ""
                                     << "  6221234567890\t" << false << -1 << 5;
    // Item 47 stores " 629 " with its spaces and item 40 stores -629, and neither equals the
    // scanned "629".
    QTest::newRow("barcode with spaces stored is no match") << ""
                                                            << "629" << false << -1 << 0;
    QTest::newRow("barcode of a real number") << ""
                                              << "6.5" << false << -1 << 1;
    // Item 45 has 1e20, which does not fit a 64-bit integer, so its text is the exponent form with
    // the plus sign.
    QTest::newRow("barcode of a huge number") << ""
                                              << "1e+20" << false << -1 << 1;
    // The number is 2 to the power of 53 plus 1, the first integer a double cannot hold. A detour
    // through double would turn it into ...992 and lose the match.
    QTest::newRow("barcode beyond double precision") << ""
                                                     << "9007199254740993" << false << -1 << 1;
    QTest::newRow("barcode negative integer") << ""
                                              << "-629" << false << -1 << 1;
    QTest::newRow("barcode of a boolean") << ""
                                          << "true" << false << -1 << 1;
    // An object used as a barcode is compared as its compact JSON text, so the scan must have the
    // same form without any spaces.
    QTest::newRow("barcode of an object") << ""
                                          << R"({"box":"6221234567890"})" << false << -1 << 1;
    QTest::newRow("barcode shared by two local rows") << ""
                                                      << "777" << false << -1 << 2;
    QTest::newRow("barcode not a number") << ""
                                          << "nan" << false << -1 << 0;
    QTest::newRow("barcode unknown") << ""
                                     << "0000" << false << -1 << 0;
    // The six are items 50, 49, 47, 40, 39 and 38. Item 47 matches because "paracétamol" begins
    // with "para", and item 50 through its scientific name.
    QTest::newRow("query mixed case") << "PARA"
                                      << "" << false << -1 << 6;
    QTest::newRow("query trimmed") << "  panadol "
                                   << "" << false << -1 << 2;
    QTest::newRow("query Arabic") << "باراسي"
                                  << "" << false << -1 << 1;
    QTest::newRow("query Arabic shelf") << "رف ٣"
                                        << "" << false << -1 << 1;
    // The name and the barcode of item 48 are both numbers. Its null scientific name between them
    // is left out, so the two texts meet with one space.
    QTest::newRow("query numeric name") << "12345 6.5"
                                        << "" << false << -1 << 1;
    QTest::newRow("query numeric shelf joined") << "6.5 7"
                                                << "" << false << -1 << 1;
    // The same five items as for the full barcode, and item 43 too: the search looks at the text
    // of its barcode object, where the digits appear, while a barcode scan compares the whole
    // text.
    QTest::newRow("query barcode text, also inside an object") << "62212345"
                                                               << "" << false << -1 << 6;
    QTest::newRow("query spans fields") << "extra paracetamol 622"
                                        << "" << false << -1 << 1;
    QTest::newRow("query accented") << "PARACÉ"
                                    << "" << false << -1 << 1;
    QTest::newRow("query lower-cased dotted I") << QString::fromUtf8("İLAÇ") << "" << false << -1 << 1;
    // Both spellings stand in the name of item 46. Lower-casing does not turn ß into ss, so each
    // part of the query has to meet its own spelling.
    QTest::newRow("query sharp s is not ss") << "strasse straße"
                                             << "" << false << -1 << 1;
    // The stored capital sigma becomes the ordinary small one even at the end of a word, so the
    // query is written with that form and not with the final one.
    QTest::newRow("query final sigma") << QString::fromUtf8("οδοσ") << "" << false << -1 << 1;
    // The quotes belong to the JSON text of item 43's barcode object and must be searched as
    // characters, not read as query syntax.
    QTest::newRow("query nested JSON text") << R"("box")"
                                            << "" << false << -1 << 1;
    // The shelf of item 43 is the array ["B",2]. Its JSON text is lower-cased like the other
    // fields, hence the small b.
    QTest::newRow("query array text") << R"(["b",2])"
                                      << "" << false << -1 << 1;
    QTest::newRow("query non-finite number") << "odd"
                                             << "" << false << -1 << 1;
    // A lone surrogate is stored as U+FFFD: the search sees the stored text.
    QTest::newRow("query replacement character") << QString(QChar(0xFFFD)) << "" << false << -1 << 1;
    QTest::newRow("query boolean barcode") << "flag true"
                                           << "" << false << -1 << 1;
    QTest::newRow("query twin rows") << "twin"
                                     << "" << false << -1 << 2;
    QTest::newRow("query no match") << "zzz"
                                    << "" << false << -1 << 0;
    // Both conditions must hold, which leaves items 50 and -9. The other three with this barcode
    // have no "panadol" in their text.
    QTest::newRow("query and barcode") << "panadol"
                                       << "6221234567890" << false << -1 << 2;
    QTest::newRow("query and barcode disagree") << "vitamin"
                                                << "6221234567890" << false << -1 << 0;
    // Of the five items with this barcode, 50 has stock 5 at minimum 5 and -9 has 0 at minimum 3.
    // Item 49 is above its minimum, and 42 and 38 have no minimum at all.
    QTest::newRow("barcode and low stock") << ""
                                           << "6221234567890" << true << -1 << 2;
    // Items 50, 49 and 40. Item 49 ran out in January and is kept, since the filter has no lower
    // bound.
    QTest::newRow("query and expiring") << "para"
                                        << "" << false << 30 << 3;
    // Items 50, 45, 41, 40 and -9. Item 45 has its stock and its minimum as the text "3", which is
    // read as an integer. Item 47 is at 0 with minimum 0 and is left out.
    QTest::newRow("low stock only") << ""
                                    << "" << true << -1 << 5;
    // Items 49 and 40. Seven days do not reach item 50's date, and the "bad" date of item 45
    // cannot be parsed.
    QTest::newRow("expiring only") << ""
                                   << "" << false << 7 << 2;
    // Item 50 alone passes all four conditions. Item 49 fails on stock, item 40 on the barcode and
    // item -9 on the query.
    QTest::newRow("everything") << "para"
                                << "6221234567890" << true << 30 << 1;
}

void OfflineInventoryLookupTest::lookupsEqualTheDecodedScan()
{
    QFETCH(QString, query);
    QFETCH(QString, barcode);
    QFETCH(bool, lowStock);
    QFETCH(int, expiringDays);
    QFETCH(int, expectedCount);

    OfflineDatabaseFixture f;
    fillAwkwardInventory(f);
    const InventoryFilter filter = makeFilter(query, barcode, lowStock, expiringDays);
    // Worked out once, before the reopen, and used for both comparisons: filling the older rows
    // may change their lookup columns but not the records a reader gets.
    const QList<QJsonObject> expected =
        referenceInventory(f.path(), kScopeA, filter, f.clock.now().toUTC(), f.zone);
    QCOMPARE(expected.size(), expectedCount);

    // Once with the row written by the older build still unfilled, and once
    // after a reopen has filled it.
    const QList<QJsonObject> beforeReopen = await(f.db->inventory(filter));
    QCOMPARE(describe(beforeReopen), describe(expected));
    f.reopen();
    QCOMPARE(describe(await(f.db->inventory(filter))), describe(expected));
}

void OfflineInventoryLookupTest::pagesEqualTheDecodedScan()
{
    // Every query, with and without a page limit, gives the first records of
    // the full decoded scan: the trigram index for three characters or
    // more, the bounded scan for one or two, rows of one display id in row
    // order, rows dropped by the other filters made up from further rows.
    OfflineDatabaseFixture f;
    // The order of the fillers matters. The first one replaces the inventory, while the next two
    // add to it, and the third edits an item the second has made.
    fillAwkwardInventory(f);
    fillPharmacyShelves(f);
    fillKeyGroupNeighbours(f);
    // The queries are trimmed before their length counts: " " becomes no query at all and returns
    // the whole scope, and "0 " searches for one character. The entries with double quotes would
    // break a full-text query that did not quote them.
    const QStringList queries = {
        // One and two characters.
        "a",
        "P",
        "ب",
        "٥",
        "1",
        "0",
        " ",
        "pa",
        "PA",
        "ار",
        "50",
        "0 ",
        "d٣",
        "é",
        // Latin, Arabic, digits, mixed, quotes, across fields.
        "para",
        "PARA",
        "paracetamol 500",
        "باراس",
        "فيتامين",
        "أموكسيسيلين ٢٥٠",
        "vitamin d",
        "d3 1",
        "500",
        "٥٠٠",
        "mg",
        "cil",
        "رف 1",
        "رف ٣",
        "629000",
        "6290001",
        "twin para",
        "بار",
        "\"forte\"",
        "x \"f",
        "edited",
        "ol 2",
        "omeprazole 20 أوميبرازول",
        "paracé",
        "zzz",
        "  para  ",
        QString::fromUtf8("İLAÇ"),
        "odd",
        QString(QChar(0xFFFD)) + " p",
    };
    // A value of -1 stands for no limit. The small limits stop among the first matches, and 50
    // lies below the number of matches for "para", which is checked before the first run.
    const QList<int> limits = {1, 2, 10, 50, -1};
    // The message names the state of the file, since the same comparison runs before and after the
    // reopen. A failed check leaves this lambda but not the test, which is why each call is
    // followed by a look at currentTestFailed.
    const auto check = [&](const QString &when) {
        for (const QString &query : queries) {
            for (const bool lowStock : {false, true}) {
                InventoryFilter filter = makeFilter(query, QString(), lowStock, -1);
                // The reference does not read the filter's limit, so one full list serves all
                // limits and is cut to length for each.
                const QList<QJsonObject> all =
                    referenceInventory(f.path(), kScopeA, filter, f.clock.now().toUTC(), f.zone);
                for (const int limit : limits) {
                    filter.limit = limit > 0 ? std::optional<int>(limit) : std::nullopt;
                    const QList<QJsonObject> expected = limit > 0 ? all.mid(0, limit) : all;
                    // Splitting into lines lets a failure name the first record that differs. An
                    // empty result still splits into one empty line, so the counts in the message
                    // read 1 and not 0 in that case.
                    const QStringList got = describe(await(f.db->inventory(filter))).split(QLatin1Char('\n'));
                    const QStringList wanted = describe(expected).split(QLatin1Char('\n'));
                    qsizetype first = 0;
                    // The walk stops at the end of the shorter list. When one list is the start of
                    // the other, the message shows the first surplus record against an empty text.
                    while (first < got.size() && first < wanted.size() && got[first] == wanted[first])
                        ++first;
                    // The two records go in with the last arg call together, so a percent sign
                    // followed by a digit in the first cannot be taken for the place of the
                    // second.
                    QVERIFY2(got == wanted,
                             qPrintable(QStringLiteral("%1: query \"%2\", limit %3, low stock %4: %5 records "
                                                       "instead of %6, the first difference at %7:\n%8\n%9")
                                            .arg(when, query)
                                            .arg(limit)
                                            .arg(lowStock)
                                            .arg(got.size())
                                            .arg(wanted.size())
                                            .arg(first)
                                            .arg(got.value(first), wanted.value(first))));
                }
            }
        }
    };
    // Broad queries must really reach their limit, or the limit is untested.
    QVERIFY(referenceInventory(f.path(), kScopeA, makeFilter("para", {}, false, -1), f.clock.now().toUTC(),
                               f.zone)
                .size() > 50);
    check(QStringLiteral("with rows of an older build"));
    if (QTest::currentTestFailed())
        return;
    f.reopen();
    check(QStringLiteral("after a reopen"));
    if (QTest::currentTestFailed())
        return;
    // The faults are joined into one text and compared with an empty one, so a failure prints what
    // is wrong and in which row.
    QCOMPARE(keyFaults(f.path()).join(QLatin1Char('\n')), QString());
    // The page of the whole list.
    InventoryFilter page;
    // No query and no barcode, just a limit: the first seven records in display order, twins of
    // scope B left out.
    page.limit = 7;
    QCOMPARE(describe(await(f.db->inventory(page))),
             describe(referenceInventory(f.path(), kScopeA, {}, f.clock.now().toUTC(), f.zone).mid(0, 7)));
}

void OfflineInventoryLookupTest::fileWithoutTextIndexGainsIt()
{
    // A file as the build before the text index left it: lookup columns
    // filled, no trigram table. The first open builds it from every known
    // text, in every scope; later writes keep it; an open after a
    // migration that rebuilt the item table builds it again.
    OfflineDatabaseFixture f;
    fillAwkwardInventory(f);
    // The reopen fills the two rows that were written without lookup columns, so that the state
    // taken apart below has a known text on every row.
    f.reopen();
    await(f.db->database());
    const QString path = f.path();
    // The database has to be closed before raw SQL takes its tables apart. The raw connection sits
    // in a block for the same reason and is gone again before the reopen.
    f.db.reset();
    {
        RawDatabaseFile raw(path);
        // The trigger and the indexes go before the column, because SQLite refuses to drop a
        // column that an index or a trigger still uses.
        raw.exec(
            QStringLiteral("DROP TRIGGER cached_inventory_text_key_drop; DROP TABLE cached_inventory_text; "
                           "DROP INDEX cached_inventory_unkeyed_text_idx; "
                           "DROP INDEX cached_inventory_text_key_idx; "
                           "ALTER TABLE cached_inventory DROP COLUMN text_key"));
    }
    f.reopen();
    // The helper switches the database to the scope asked for and leaves it there, so later writes
    // have to set their own scope first. Going through a variant gives names stored as numbers as
    // text too.
    const auto names = [&](const QString &scope, const QString &query) {
        f.db->setScope(scope);
        QStringList found;
        for (const QJsonObject &record : await(f.db->inventory(makeFilter(query, {}, false, -1))))
            found.append(record.value(QLatin1String("product_name")).toVariant().toString());
        return found;
    };
    // Items 50, 49 and 40 in descending display order, the first through its scientific name. The
    // "Paracétamol" of item 47 differs by its accent and is not found.
    QCOMPARE(names(kScopeA, QStringLiteral("paracetamol")),
             QStringList({"Panadol Extra", "PARACETAMOL syrup", "paracetamol negative"}));
    QCOMPARE(names(kScopeB, QStringLiteral("paracetamol")), QStringList({"Paracetamol B"}));
    {
        RawDatabaseFile raw(f.path());
        // One entry per row whose text is known, holding that text folded.
        QCOMPARE(
            raw.value(QStringLiteral("SELECT count(*) FROM cached_inventory_text")),
            raw.value(QStringLiteral("SELECT count(*) FROM cached_inventory WHERE search_text IS NOT NULL")));
        // Display id 49 occurs in scope A alone, so one row comes back. Its name and its numeric
        // barcode are joined by a space and lower-cased.
        QCOMPARE(raw.value(QStringLiteral(
                     "SELECT found.folded FROM cached_inventory_text AS found JOIN cached_inventory AS item "
                     "ON item.text_key = found.rowid WHERE item.display_id = 49")),
                 QStringLiteral("paracetamol syrup 6221234567890"));
    }
    // An edit replaces the row: the old text is found no more, the new one is.
    f.db->setScope(kScopeA);
    // The scope has to be set again just before this write, because the last search above left the
    // database in scope B.
    await(f.db->upsertInventory(json(R"({"id":49,"product_name":"Syrup renamed","barcode":"1"})")));
    QCOMPARE(names(kScopeA, QStringLiteral("paracetamol")),
             QStringList({"Panadol Extra", "paracetamol negative"}));
    QCOMPARE(names(kScopeA, QStringLiteral("renamed")), QStringList({"Syrup renamed"}));
    // A refresh from the server drops the rows it replaces, entries with them.
    await(f.db->replaceInventory(QJsonDocument::fromJson(R"([{"id":7,"product_name":"Only one"}])").array()));
    QCOMPARE(names(kScopeA, QStringLiteral("one")), QStringList({"Only one"}));
    {
        RawDatabaseFile raw(f.path());
        // No entry may outlive its item: a stale one could be taken for the text of a later row
        // that gets the same key.
        QCOMPARE(
            raw.value(QStringLiteral("SELECT count(*) FROM cached_inventory_text WHERE rowid NOT IN "
                                     "(SELECT text_key FROM cached_inventory WHERE text_key IS NOT NULL)")),
            QStringLiteral("0"));
        // A file of the first revision: its item table is rebuilt on open.
        raw.exec(QStringLiteral("DELETE FROM offline_meta WHERE key = '__commercial_schema_revision__'"));
    }
    f.reopen();
    QCOMPARE(names(kScopeA, QStringLiteral("only")), QStringList({"Only one"}));
    // The refresh above concerned scope A, so scope B must still have its row, and the rebuilt
    // table must still find it.
    QCOMPARE(names(kScopeB, QStringLiteral("paracetamol b")), QStringList({"Paracetamol B"}));
}

void OfflineInventoryLookupTest::unorderedTextIndexIsRebuiltInOrder()
{
    // A file as the build before ordered keys left it: entries keyed by the
    // item row's rowid, dropped by a trigger on that rowid, rows of unknown
    // text found through their own partial index, no key column. The first
    // open rebuilds the index with keys in display order, leaves none of
    // the old parts, and the searches give what they gave.
    OfflineDatabaseFixture f;
    fillAwkwardInventory(f);
    fillPharmacyShelves(f);
    fillKeyGroupNeighbours(f);
    await(f.db->database());
    const QString path = f.path();
    f.db.reset();
    {
        RawDatabaseFile raw(path);
        // Entries use the item's rowid as their own, so they follow the order of writing and not
        // that of display. The current trigger, indexes and column are removed first, since the
        // column cannot go while they use it and the new virtual table takes the old name. Rows
        // with an unknown text get no entry and are reached through the partial index.
        raw.exec(QStringLiteral(
            "DROP TRIGGER cached_inventory_text_key_drop; DROP TABLE cached_inventory_text; "
            "DROP INDEX cached_inventory_unkeyed_text_idx; DROP INDEX cached_inventory_text_key_idx; "
            "ALTER TABLE cached_inventory DROP COLUMN text_key; "
            "CREATE VIRTUAL TABLE cached_inventory_text USING fts5(folded, tokenize = 'trigram "
            "case_sensitive 1');"
            "INSERT INTO cached_inventory_text (rowid, folded) SELECT rowid, lower(search_text) "
            "FROM cached_inventory WHERE search_text IS NOT NULL;"
            "CREATE INDEX cached_inventory_unknown_text_idx ON cached_inventory(scope_key) "
            "WHERE search_text IS NULL;"
            "CREATE TRIGGER cached_inventory_text_drop AFTER DELETE ON cached_inventory "
            "BEGIN DELETE FROM cached_inventory_text WHERE rowid = OLD.rowid; END"));
    }
    f.reopen();
    f.db->setScope(kScopeA);
    for (const QString &query : {QStringLiteral("para"), QStringLiteral("باراس"), QStringLiteral("629000"),
                                 QStringLiteral("twin"), QStringLiteral("zzz")}) {
        for (const int limit : {1, 10, 50, -1}) {
            InventoryFilter filter = makeFilter(query, QString(), false, -1);
            // The reference is asked before the limit is set and then cut to length, which also
            // gives the expected page when there are fewer matches than the limit.
            const QList<QJsonObject> all =
                referenceInventory(f.path(), kScopeA, filter, f.clock.now().toUTC(), f.zone);
            if (limit > 0)
                filter.limit = limit;
            QCOMPARE(describe(await(f.db->inventory(filter))), describe(limit > 0 ? all.mid(0, limit) : all));
        }
    }
    RawDatabaseFile raw(f.path());
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name IN "
                                      "('cached_inventory_text_drop', 'cached_inventory_unknown_text_idx')")),
             QStringLiteral("0"));
    QCOMPARE(keyFaults(f.path()).join(QLatin1Char('\n')), QString());
}

void OfflineInventoryLookupTest::previousLayoutIsMigratedOnOpen()
{
    // A file as the previous build left it: unit barcodes keyed by their
    // row's scope and key (with a trigger that moved them along), the
    // barcode index led by the scope, and a trigram index that keeps each
    // trigram's positions and each text's length; an operation queued. The
    // first open carries every unit barcode over to its row and rebuilds
    // the two indexes; every lookup then gives what the decoded scan gives,
    // the queued operation is untouched, and a second open writes nothing.
    OfflineDatabaseFixture f;
    fillAwkwardInventory(f);
    fillPharmacyShelves(f);
    // Its rows written raw as an older build wrote them are filled first.
    f.reopen();
    f.db->setScope(kScopeA);
    // The queued operation and its item are written in one call. The item has a barcode of its
    // own, "555", and one on a unit price, "5551", so both kinds have to survive the migration for
    // a row that is still pending.
    await(f.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("inventory"), QStringLiteral("op-1"), QStringLiteral("inventory.create"),
                    json(R"({"_local_key":"local:-5"})")},
        {CachedRecordWrite{CachedTable::Inventory,
                           json(R"({"id":-5,"local_id":-5,"product_name":"Queued para","barcode":"555",
                                     "unit_prices":[{"barcode":"5551"}]})"),
                           QStringLiteral("local:-5"), QStringLiteral("pending")}}));
    const QString path = f.path();
    f.db.reset();
    // Units are listed by their item's scope and local key and not by the rowid that links them,
    // so the list compares before and after whatever rowids the rows have.
    const QString unitsSql = QStringLiteral(
        "SELECT item.scope_key, item.local_key, unit.barcode FROM cached_inventory_unit_barcodes "
        "AS unit JOIN cached_inventory AS item ON item.rowid = unit.item ORDER BY 1, 2, 3");
    QStringList units;
    QStringList outbox;
    {
        RawDatabaseFile raw(path);
        units = raw.rows(unitsSql);
        outbox = raw.rows(QStringLiteral("SELECT * FROM sync_outbox")) +
                 raw.rows(QStringLiteral("SELECT * FROM sync_outbox_counts"));
        // Items 36, 35 and 38 and the queued one carry unit barcodes. With an empty list the
        // comparison after the migration would prove nothing.
        QVERIFY(units.size() > 3);
        // The current table is renamed and kept as the source of the copy, and its index and
        // trigger are dropped because the old layout uses the same names. The text index cannot
        // change its options in place, so its texts are parked in a plain table, with their keys,
        // while the virtual table is made anew. Without the options that save space, FTS5 keeps
        // positions and a table of text lengths.
        raw.exec(QStringLiteral(
            "ALTER TABLE cached_inventory_unit_barcodes RENAME TO current_units;"
            "DROP INDEX cached_inventory_unit_barcodes_idx;"
            "DROP TRIGGER cached_inventory_unit_barcodes_drop;"
            "CREATE TABLE cached_inventory_unit_barcodes (local_key TEXT NOT NULL, scope_key TEXT NOT NULL, "
            "barcode TEXT NOT NULL, PRIMARY KEY (local_key, barcode)) WITHOUT ROWID;"
            "CREATE INDEX cached_inventory_unit_barcodes_idx ON cached_inventory_unit_barcodes(scope_key, "
            "barcode);"
            "CREATE TRIGGER cached_inventory_unit_barcodes_drop AFTER DELETE ON cached_inventory "
            "BEGIN DELETE FROM cached_inventory_unit_barcodes WHERE local_key = OLD.local_key; END;"
            "CREATE TRIGGER cached_inventory_unit_barcodes_move AFTER UPDATE OF local_key, scope_key "
            "ON cached_inventory BEGIN UPDATE OR REPLACE cached_inventory_unit_barcodes SET local_key = "
            "NEW.local_key, scope_key = NEW.scope_key WHERE local_key = OLD.local_key; END;"
            "INSERT INTO cached_inventory_unit_barcodes SELECT item.local_key, item.scope_key, unit.barcode "
            "FROM current_units AS unit JOIN cached_inventory AS item ON item.rowid = unit.item;"
            "DROP TABLE current_units;"
            "DROP INDEX cached_inventory_barcode_idx;"
            "CREATE INDEX cached_inventory_barcode_idx ON cached_inventory(scope_key, search_barcode);"
            "CREATE TABLE current_text AS SELECT rowid AS key, folded FROM cached_inventory_text;"
            "DROP TABLE cached_inventory_text;"
            "CREATE VIRTUAL TABLE cached_inventory_text USING fts5(folded, tokenize = 'trigram "
            "case_sensitive 1');"
            "INSERT INTO cached_inventory_text (rowid, folded) SELECT key, folded FROM current_text;"
            "DROP TABLE current_text"));
    }
    // The unit barcodes now hang on local keys, and the first open must find the item for each of
    // them and link it by rowid again.
    f.reopen();
    await(f.db->database());
    QStringList afterFirstOpen;
    {
        RawDatabaseFile raw(path);
        QCOMPARE(raw.rows(unitsSql), units);
        QCOMPARE(raw.rows(QStringLiteral("SELECT * FROM sync_outbox")) +
                     raw.rows(QStringLiteral("SELECT * FROM sync_outbox_counts")),
                 outbox);
        // An FTS5 table that stores text lengths has a shadow table ending in "_docsize", so its
        // absence shows that the index was rebuilt without them. The last condition looks for the
        // barcode index that begins with the scope.
        QCOMPARE(raw.rows(QStringLiteral(
                     "SELECT name FROM sqlite_master WHERE name IN ('cached_inventory_unit_barcodes_move', "
                     "'cached_inventory_text_docsize') OR sql LIKE '%scope_key, search_barcode%'")),
                 QStringList());
        QCOMPARE(keyFaults(path).join(QLatin1Char('\n')), QString());
        // The snapshot is taken after the migration and holds the text of each schema statement,
        // so the second open is measured against the migrated layout and not against the one built
        // by hand.
        afterFirstOpen = raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")) +
                         raw.rows(unitsSql);
    }
    for (const QString &scope : {kScopeA, kScopeB}) {
        f.db->setScope(scope);
        QStringList barcodes{QStringLiteral("5551"), QStringLiteral("555")};
        // Each line ends with the barcode. Local keys contain the separator themselves, so the
        // part is counted from the end.
        for (const QString &unit : std::as_const(units))
            barcodes.append(unit.section(QLatin1Char('|'), -1));
        for (const QString &barcode : std::as_const(barcodes)) {
            // Every barcode is looked up in both scopes. In the scope that does not hold it the
            // reference is empty, which shows a unit that was carried over to the wrong row.
            const InventoryFilter filter = makeFilter(QString(), barcode, false, -1);
            QCOMPARE(describe(await(f.db->inventory(filter))),
                     describe(referenceInventory(path, scope, filter, f.clock.now().toUTC(), f.zone)));
        }
        for (const QString &query :
             {QStringLiteral("para"), QStringLiteral("باراس"), QStringLiteral("629000"),
              QStringLiteral("queued"), QStringLiteral("pa")}) {
            const InventoryFilter filter = makeFilter(query, QString(), false, -1);
            QCOMPARE(describe(await(f.db->inventory(filter))),
                     describe(referenceInventory(path, scope, filter, f.clock.now().toUTC(), f.zone)));
        }
    }

    f.clock.advanceMs(60'000);
    f.reopen();
    await(f.db->database());
    RawDatabaseFile raw(path);
    QCOMPARE(raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")) +
                 raw.rows(unitsSql),
             afterFirstOpen);
}

void OfflineInventoryLookupTest::fullKeyGroupLeavesRowsFoundWithoutKey()
{
    // Every slot of two display ids' key groups taken by rows of another
    // scope: a row of such an id written now gets no key, and a search
    // still finds it in its place (first in display order, and between
    // keyed rows), as it does after the index is rebuilt on open.
    OfflineDatabaseFixture f;
    fillPharmacyShelves(f);
    {
        // The raw connection is closed at the end of the block, before the database writes into
        // the groups it has filled.
        RawDatabaseFile raw(f.path());
        crowdKeyGroup(raw, 2000);
        // Item 1150 from the shelves already holds a slot here, so the crowd takes the rest of the
        // group. No item has id 2000 yet, so there the crowd takes all of it.
        crowdKeyGroup(raw, 1150);
    }
    f.db->setScope(kScopeA);
    // Display id 2000 is above the highest shelf id, 1300, so this row must open every page it
    // matches, though it has no key to be found by.
    await(f.db->upsertInventory(json(R"({"id":2000,"product_name":"Para crowded first"})")));
    // Shares display id 1150 with a shelf item that does have a key. The two must come out next to
    // each other in row order, although one is found through the index and the other without it.
    await(f.db->upsertInventory(json(R"({"local_id":1150,"product_name":"Para crowded middle"})"),
                                QStringLiteral("local:crowded"), QStringLiteral("pending")));
    const auto check = [&](const QString &when) {
        for (const QString &query :
             {QStringLiteral("para"), QStringLiteral("crowded"), QStringLiteral("ara")}) {
            // Neither crowded row has a minimum stock, so the low stock filter must drop them
            // again and fill the page from keyed rows. With the limit of 1 and no such filter, a
            // page taken from the index alone would miss row 2000.
            for (const bool lowStock : {false, true}) {
                for (const int limit : {1, 2, 10, 50, -1}) {
                    InventoryFilter filter = makeFilter(query, QString(), lowStock, -1);
                    const QList<QJsonObject> all =
                        referenceInventory(f.path(), kScopeA, filter, f.clock.now().toUTC(), f.zone);
                    if (limit > 0)
                        filter.limit = limit;
                    QVERIFY2(describe(await(f.db->inventory(filter))) ==
                                 describe(limit > 0 ? all.mid(0, limit) : all),
                             qPrintable(QStringLiteral("%1: \"%2\", limit %3, low stock %4")
                                            .arg(when, query)
                                            .arg(limit)
                                            .arg(lowStock)));
                }
            }
        }
    };
    {
        RawDatabaseFile raw(f.path());
        // The last field is 1 for a row without a key. The shelf item keeps the key it had before
        // the group filled up, and the two rows written afterwards have none.
        QCOMPARE(raw.rows(QStringLiteral("SELECT local_key, text_key IS NULL FROM cached_inventory "
                                         "WHERE scope_key <> 'crowd' AND display_id IN (1150, 2000) "
                                         "ORDER BY display_id, rowid")),
                 QStringList({kScopeA + QStringLiteral("|server:1150|0"),
                              kScopeA + QStringLiteral("|local:crowded|1"),
                              kScopeA + QStringLiteral("|server:2000|1")}));
    }
    check(QStringLiteral("written into full groups"));
    if (QTest::currentTestFailed())
        return;
    {
        // Rebuilt in display order: the crowd's rows come first in row order
        // and take the slots again.
        RawDatabaseFile raw(f.path());
        // Without its trigger the text index can no longer be trusted to match the items, and the
        // test relies on the next open to notice that and build it again.
        raw.exec(QStringLiteral("DROP TRIGGER cached_inventory_text_key_drop"));
    }
    f.reopen();
    check(QStringLiteral("after a rebuild"));
    // Exactly the two rows without a slot may be reported. The crowd's rows were inserted without
    // entries, so the absence of "no entry" lines shows that the rebuild went over them too.
    QCOMPARE(keyFaults(f.path()),
             QStringList({QStringLiteral("no key: ") + kScopeA + QStringLiteral("|local:crowded"),
                          QStringLiteral("no key: ") + kScopeA + QStringLiteral("|server:2000")}));
}

void OfflineInventoryLookupTest::lookupStatementsRunOnTheirIndexes()
{
    OfflineDatabaseFixture f;
    fillAwkwardInventory(f);
    await(f.db->database());
    RawDatabaseFile raw(f.path());

    // The plans are taken from the statement constants in the header, so an edit that makes SQLite
    // leave an index fails here even when the results stay right.
    const QStringList byBarcode = queryPlan(raw, korvi::offline::inventory_lookup_sql::byBarcode);
    QVERIFY2(
        byBarcode.join(QLatin1Char('\n')).contains(QLatin1String("USING INDEX cached_inventory_barcode_idx")),
        qPrintable(byBarcode.join(QLatin1Char('\n'))));
    // SQLite writes SEARCH for a lookup by index and SCAN for a walk over a whole table or index.
    QVERIFY2(!byBarcode.join(QLatin1Char('\n')).contains(QLatin1String("SCAN cached_inventory")),
             qPrintable(byBarcode.join(QLatin1Char('\n'))));

    // A covering index holds all the columns the statement needs, so the short searches can be
    // answered without reading the item rows and their payloads.
    const QStringList texts = queryPlan(raw, korvi::offline::inventory_lookup_sql::searchTexts);
    QVERIFY2(texts.join(QLatin1Char('\n'))
                 .contains(QLatin1String("USING COVERING INDEX cached_inventory_search_idx")),
             qPrintable(texts.join(QLatin1Char('\n'))));

    // The trigram index walked in its own order, each match joined by its
    // key: never a sort of every match, never a walk of the items.
    const QString byText =
        queryPlan(raw, korvi::offline::inventory_lookup_sql::byText).join(QLatin1Char('\n'));
    // These are the plan's words for a query answered by the module of a virtual table. A
    // temporary B-tree, ruled out below, would mean that all matches are collected and sorted
    // before the first one comes out, so a small limit would save nothing.
    QVERIFY2(byText.contains(QLatin1String("VIRTUAL TABLE INDEX")), qPrintable(byText));
    QVERIFY2(byText.contains(QLatin1String("cached_inventory_text_key_idx")), qPrintable(byText));
    QVERIFY2(!byText.contains(QLatin1String("TEMP B-TREE")), qPrintable(byText));
    QVERIFY2(!byText.contains(QLatin1String("SCAN item")) &&
                 !byText.contains(QLatin1String("SCAN cached_inventory")),
             qPrintable(byText));
    const QString unkeyed =
        queryPlan(raw, korvi::offline::inventory_lookup_sql::unkeyedTexts).join(QLatin1Char('\n'));
    QVERIFY2(unkeyed.contains(QLatin1String("cached_inventory_unkeyed_text_idx")), qPrintable(unkeyed));

    const QStringList byRowid = queryPlan(raw, korvi::offline::inventory_lookup_sql::byRowid);
    // The text in brackets shows a direct seek to one row by its rowid, the cheapest way into a
    // table.
    QVERIFY2(byRowid.join(QLatin1Char('\n')).contains(QLatin1String("INTEGER PRIMARY KEY (rowid=?)")),
             qPrintable(byRowid.join(QLatin1Char('\n'))));
}

void OfflineInventoryLookupTest::existingFileGainsFilledColumnsOnce()
{
    // A file as the build before the lookup columns left it: current
    // revision, seven columns, rows of two scopes, one payload unreadable.
    OfflineDatabaseFixture f;
    // Waiting for the database has the fixture create a complete file first. It is then closed,
    // and only the item table is exchanged for its older form.
    await(f.db->database());
    f.db.reset();
    {
        RawDatabaseFile raw(
            QDir(f.folders.applicationSupport()).filePath(QString::fromLatin1(OfflineDatabase::fileName)));
        // Dropping the table takes its indexes and triggers with it, so just the unique index of
        // that time is created again. Three kinds of row follow: one with a numeric barcode, one
        // with no searched field, and one whose payload is not JSON, placed in another scope so
        // that it cannot fail the lookups in scope A.
        raw.exec(QStringLiteral(
            "DROP TABLE cached_inventory;"
            "CREATE TABLE cached_inventory (local_key TEXT PRIMARY KEY, scope_key TEXT NOT NULL, "
            "display_id INTEGER NOT NULL, server_id INTEGER, payload_json TEXT NOT NULL, "
            "sync_state TEXT NOT NULL DEFAULT 'synced', updated_at TEXT NOT NULL);"
            "CREATE UNIQUE INDEX cached_inventory_scope_server_unique ON cached_inventory(scope_key, "
            "server_id) "
            "WHERE server_id IS NOT NULL;"
            "INSERT INTO cached_inventory VALUES ('A|server:3', 'A', 3, 3, "
            "'{\"id\":3,\"product_name\":\"Panadol\",\"barcode\":6221234567890,\"shelf_location\":\"A-1\"}', "
            "'synced', '2026-01-01T00:00:00.000Z');"
            "INSERT INTO cached_inventory VALUES ('A|server:4', 'A', 4, 4, '{\"id\":4}', 'synced', "
            "'2026-01-01T00:00:00.000Z');"
            "INSERT INTO cached_inventory VALUES ('B|server:5', 'B', 5, 5, 'not json', 'synced', "
            "'2026-01-01T00:00:00.000Z');"));
    }
    f.reopen();
    f.db->setScope(QStringLiteral("A"));
    InventoryFilter byBarcode;
    byBarcode.barcode = QStringLiteral("6221234567890");
    QCOMPARE(await(f.db->inventory(byBarcode)).size(), 1);

    QStringList afterFirstOpen;
    {
        RawDatabaseFile raw(f.path());
        // Empty and NULL mean different things. Item 4 was read and has nothing to search, so its
        // columns are empty. Item 5 could not be decoded, so its columns stay NULL, and the open
        // still succeeds. The stored text keeps its capitals.
        QCOMPARE(
            raw.rows(QStringLiteral("SELECT local_key, search_barcode, search_text FROM cached_inventory "
                                    "ORDER BY local_key")),
            QStringList({"A|server:3|6221234567890|Panadol 6221234567890 A-1", "A|server:4||",
                         "B|server:5|<null>|<null>"}));
        // The condition on sql leaves out the index SQLite makes by itself for the text primary
        // key, which has no statement of its own.
        QCOMPARE(
            raw.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                    "AND tbl_name = 'cached_inventory' AND sql IS NOT NULL ORDER BY name")),
            QStringList({"cached_inventory_barcode_idx", "cached_inventory_scope_server_unique",
                         "cached_inventory_search_idx", "cached_inventory_source_digest_idx",
                         "cached_inventory_text_key_idx", "cached_inventory_unkeyed_text_idx"}));
        // The snapshot holds the rows with their update times and the meta table, so a second
        // filling or a rewritten marker would show.
        afterFirstOpen = raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")) +
                         raw.rows(QStringLiteral("SELECT * FROM cached_inventory ORDER BY local_key")) +
                         raw.rows(QStringLiteral("SELECT * FROM offline_meta ORDER BY key"));
    }

    // A second open finds everything in place and writes nothing.
    f.clock.advanceMs(60'000);
    f.reopen();
    await(f.db->database());
    RawDatabaseFile raw(f.path());
    QCOMPARE(raw.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")) +
                 raw.rows(QStringLiteral("SELECT * FROM cached_inventory ORDER BY local_key")) +
                 raw.rows(QStringLiteral("SELECT * FROM offline_meta ORDER BY key")),
             afterFirstOpen);
}

void OfflineInventoryLookupTest::everyWriteKeepsTheColumns()
{
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    // Item 1 is written so that the next call can remove it. Its barcode and its unit barcode must
    // both be gone at the end.
    await(f.db->replaceInventory(
        QJsonDocument::fromJson(
            R"([{"id":1,"product_name":"Replaced","barcode":"111","sale_units":[{"barcode":"1111"}]}])")
            .array()));
    await(f.db->replaceCachedCopy(
        {}, QJsonDocument::fromJson(R"([{"id":3,"product_name":"Boot","barcode":"333"}])").array(),
        std::nullopt));
    // A merge adds to the list and leaves item 3 in place. The barcode is a number here and has to
    // reach the lookup column as the text "222".
    await(f.db->mergeInventory(
        QJsonDocument::fromJson(R"([{"id":2,"product_name":"Merged","barcode":222}])").array()));
    await(f.db->upsertInventory(
        json(R"({"id":4,"product_name":"Upserted","barcode":"444","sale_units":[{"barcode":"4441"}]})")));
    // An edit of a cached item replaces its row: the old barcode must go.
    await(f.db->upsertInventory(json(
        R"({"id":4,"product_name":"Upserted again","barcode":"445","sale_units":[{"barcode":"4451"}]})")));
    await(f.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("inventory"), QStringLiteral("op-1"), QStringLiteral("inventory.create"),
                    json(R"({"_local_key":"local:-5"})")},
        {CachedRecordWrite{CachedTable::Inventory,
                           json(R"({"id":-5,"local_id":-5,"product_name":"Queued","barcode":"555",
                                     "unit_prices":[{"barcode":"5551"}]})"),
                           QStringLiteral("local:-5"), QStringLiteral("pending")}}));

    // A permission change moves the queued row into a new scope of the same
    // pharmacy and user; the lookup follows it there.
    const QString prefix = QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|");
    const QString scopeA2 = prefix + QStringLiteral("permissions:cccccccccccccccccccccccc");
    f.db->setScope(scopeA2);
    // One operation was queued, so one is adopted. Its item gets a new local key along with the
    // new scope, as the last comparison shows.
    QCOMPARE(await(f.db->adoptUnsettledOperations(prefix)), 1);

    // Returns the names found by a barcode in whatever scope is current, and the scope is switched
    // once between the calls below.
    const auto barcodes = [&](const QString &barcode) {
        InventoryFilter filter;
        filter.barcode = barcode;
        QStringList names;
        for (const QJsonObject &record : await(f.db->inventory(filter)))
            names.append(record.value(QLatin1String("product_name")).toString());
        return names;
    };
    QCOMPARE(barcodes(QStringLiteral("555")), QStringList({"Queued"}));
    QCOMPARE(barcodes(QStringLiteral("5551")), QStringList({"Queued"}));
    f.db->setScope(kScopeA);
    // The unit barcode moved with its row and must not answer in the old scope as well.
    QCOMPARE(barcodes(QStringLiteral("5551")), QStringList());
    QCOMPARE(barcodes(QStringLiteral("1111")), QStringList());
    // This belonged to item 4 before its edit. The edit replaced the row, so the old unit barcode
    // must have gone with it and "4451" must have come in its place.
    QCOMPARE(barcodes(QStringLiteral("4441")), QStringList());
    QCOMPARE(barcodes(QStringLiteral("4451")), QStringList({"Upserted again"}));
    QCOMPARE(barcodes(QStringLiteral("111")), QStringList());
    QCOMPARE(barcodes(QStringLiteral("222")), QStringList({"Merged"}));
    QCOMPARE(barcodes(QStringLiteral("333")), QStringList({"Boot"}));
    QCOMPARE(barcodes(QStringLiteral("444")), QStringList());
    QCOMPARE(barcodes(QStringLiteral("445")), QStringList({"Upserted again"}));
    QCOMPARE(barcodes(QStringLiteral("555")), QStringList());

    RawDatabaseFile raw(f.path());
    // Ordered by display id, so the queued item with -5 comes first. Item 1 does not appear, since
    // the cached copy replaced it.
    QCOMPARE(raw.rows(QStringLiteral(
                 "SELECT search_barcode, search_text FROM cached_inventory ORDER BY display_id")),
             QStringList({"555|Queued 555", "222|Merged 222", "333|Boot 333", "445|Upserted again 445"}));
    // Unit barcodes go with their row: dropped with it, replaced with it,
    // moved with it to the new scope.
    QCOMPARE(raw.rows(QStringLiteral("SELECT item.scope_key, item.local_key, unit.barcode FROM "
                                     "cached_inventory_unit_barcodes AS unit JOIN cached_inventory AS item "
                                     "ON item.rowid = unit.item ORDER BY unit.barcode")),
             QStringList({kScopeA + QStringLiteral("|") + kScopeA + QStringLiteral("|server:4|4451"),
                          scopeA2 + QStringLiteral("|") + scopeA2 + QStringLiteral("|local:-5|5551")}));
}

// A queued write of an item whose searched values stay as they were (a
// sale lowering its stock) changes its row in place; any other is written
// whole. Either way the row, its text index entry and its unit barcodes end
// exactly as a whole write of the same record leaves them.
void OfflineInventoryLookupTest::localWriteEndsAsAWholeWrite_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("inPlace");
    // The stock goes from 10 to 9 and the name, the barcode and the unit barcodes stay, so nothing
    // that is looked up changes.
    QTest::newRow("stock lowered") << R"({"id":1,"product_name":"Panadol","barcode":"111","stock_quantity":9,
               "sale_units":[{"barcode":"1111"},{"barcode":"1112"}]})"
                                   << true;
    // Unit barcodes are compared as a set: the same two in another order still allow the write in
    // place.
    QTest::newRow("units in another order")
        << R"({"id":1,"product_name":"Panadol","barcode":"111","stock_quantity":9,
               "sale_units":[{"barcode":"1112"},{"barcode":"1111"}]})"
        << true;
    QTest::newRow("item without units")
        << R"({"id":2,"product_name":"Amoxil","barcode":"222","stock_quantity":4})" << true;
    // The test gives item 3 a source digest by hand. Whichever way the row is written, the digest
    // must end up the same in both files.
    QTest::newRow("item with a digest")
        << R"({"id":3,"product_name":"Brufen","barcode":"333","stock_quantity":1})" << true;
    QTest::newRow("name changed")
        << R"({"id":1,"product_name":"Panadol Extra","barcode":"111","stock_quantity":9,
               "sale_units":[{"barcode":"1111"},{"barcode":"1112"}]})"
        << false;
    QTest::newRow("barcode changed")
        << R"({"id":1,"product_name":"Panadol","barcode":"119","stock_quantity":9,
               "sale_units":[{"barcode":"1111"},{"barcode":"1112"}]})"
        << false;
    // The item's own texts are the same as before, so the unit barcodes alone have to rule out the
    // write in place.
    QTest::newRow("unit barcode added")
        << R"({"id":1,"product_name":"Panadol","barcode":"111","stock_quantity":9,
               "sale_units":[{"barcode":"1111"},{"barcode":"1112"},{"barcode":"1113"}]})"
        << false;
    QTest::newRow("unit barcode dropped")
        << R"({"id":1,"product_name":"Panadol","barcode":"111","stock_quantity":9,
               "sale_units":[{"barcode":"1111"}]})"
        << false;
    // The test clears the known text of item 4. Without it there is nothing to compare the new
    // text with, so the row has to be written whole although the name and the barcode are the
    // same.
    QTest::newRow("row whose text was not known")
        << R"({"id":4,"product_name":"Voltaren","barcode":"444","stock_quantity":2})" << false;
}

void OfflineInventoryLookupTest::localWriteEndsAsAWholeWrite()
{
    QFETCH(QString, record);
    QFETCH(bool, inPlace);
    const QJsonArray items = QJsonDocument::fromJson(R"([
        {"id":1,"product_name":"Panadol","barcode":"111","stock_quantity":10,
         "sale_units":[{"barcode":"1111"},{"barcode":"1112"}]},
        {"id":2,"product_name":"Amoxil","barcode":"222","stock_quantity":5},
        {"id":3,"product_name":"Brufen","barcode":"333","stock_quantity":2},
        {"id":4,"product_name":"Voltaren","barcode":"444","stock_quantity":3}])")
                                 .array();
    const QJsonObject written = json(record.toUtf8().constData());
    // Builds the key the row has in the table, the scope followed by the server id, since the
    // rowid is looked up by it before and after the write.
    const QString localKey = kScopeA + QStringLiteral("|server:") +
                             QString::number(written.value(QLatin1String("id")).toInteger());

    // The same copy in two files: one takes the queued write, the other the
    // same record written whole.
    OfflineDatabaseFixture queued;
    OfflineDatabaseFixture whole;
    for (OfflineDatabaseFixture *f : {&queued, &whole}) {
        f->db->setScope(kScopeA);
        await(f->db->replaceInventory(items));
        // Both clocks move by the same minute, so an update time left over from the first copy
        // shows, while the two files can still be compared time by time.
        f->clock.advanceMs(60'000);
        RawDatabaseFile raw(f->path());
        // Both files get the same changes by raw SQL, a digest on item 3 and an unknown text on
        // item 4, so the two ways of writing start from the same state.
        raw.exec(QStringLiteral("UPDATE cached_inventory SET source_digest = x'0102' WHERE display_id = 3"));
        raw.exec(QStringLiteral("UPDATE cached_inventory SET search_text = NULL WHERE display_id = 4"));
    }
    const QString rowidSql =
        QStringLiteral("SELECT rowid FROM cached_inventory WHERE local_key = %1").arg(sqlText(localKey));
    // The temporary connection is closed at the end of the statement, before the database writes.
    const QString rowidBefore = RawDatabaseFile(queued.path()).value(rowidSql);

    await(queued.db->enqueueWithLocalChanges(
        OutboxEntry{QStringLiteral("sales"), QStringLiteral("op-1"), QStringLiteral("sale.create"),
                    json(R"({"_local_key":"local:-9"})")},
        {CachedRecordWrite{CachedTable::Inventory, written, std::nullopt, QStringLiteral("pending")}}));
    await(whole.db->upsertInventory(written, std::nullopt, QStringLiteral("pending")));

    RawDatabaseFile queuedFile(queued.path());
    RawDatabaseFile wholeFile(whole.path());
    // The rowid tells the two ways apart: an update in place keeps it, while a whole write
    // replaces the row and gives it a new one.
    QCOMPARE(queuedFile.value(rowidSql) == rowidBefore, inPlace);
    // Rowids of the items are left out of the lists, since they may differ, and the unit barcodes
    // are listed by the local key of their item. The text key and the text entries are compared as
    // they are, so both ways must also arrive at the same key.
    for (const QString &sql :
         {QStringLiteral("SELECT local_key, scope_key, display_id, server_id, payload_json, sync_state, "
                         "updated_at, search_barcode, search_text, text_key, hex(source_digest) "
                         "FROM cached_inventory ORDER BY local_key"),
          QStringLiteral("SELECT rowid, folded FROM cached_inventory_text ORDER BY rowid"),
          QStringLiteral("SELECT item.local_key, item.scope_key, unit.barcode FROM "
                         "cached_inventory_unit_barcodes AS unit JOIN cached_inventory AS item "
                         "ON item.rowid = unit.item ORDER BY item.local_key, unit.barcode")}) {
        QCOMPARE(queuedFile.rows(sql), wholeFile.rows(sql));
    }
    for (const QString &text : {QStringLiteral("1113"), QStringLiteral("1112"), QStringLiteral("119"),
                                QStringLiteral("111"), QStringLiteral("333")}) {
        // Every barcode is tried for every row of test data, including those no item has in that
        // case, such as "1113" before it is added. The two files must agree on finding nothing as
        // well.
        InventoryFilter filter;
        filter.barcode = text;
        QCOMPARE(describe(await(queued.db->inventory(filter))), describe(await(whole.db->inventory(filter))));
    }
    // "panadol" finds the old name and "extra" the changed one, while "volt" goes through the item
    // whose text was unknown before the write.
    for (const QString &text : {QStringLiteral("panadol"), QStringLiteral("extra"), QStringLiteral("volt")}) {
        InventoryFilter filter;
        filter.query = text;
        filter.limit = 50;
        QCOMPARE(describe(await(queued.db->inventory(filter))), describe(await(whole.db->inventory(filter))));
    }
}

void OfflineInventoryLookupTest::undecodablePayloadStillFailsTheRead()
{
    // A damaged row fails the scope's lookups as a full read does, and
    // leaves other scopes alone; its file still opens.
    OfflineDatabaseFixture f;
    f.db->setScope(kScopeA);
    await(f.db->upsertInventory(json(R"({"id":1,"product_name":"Fine","barcode":"1"})")));
    f.db->setScope(kScopeB);
    await(f.db->upsertInventory(json(R"({"id":1,"product_name":"Fine too","barcode":"1"})")));
    {
        RawDatabaseFile raw(f.path());
        // The payload breaks off in the middle of the object and the lookup columns are not set,
        // so the next open meets a row it cannot fill and has to leave it as it is.
        raw.exec(
            QStringLiteral("INSERT INTO cached_inventory (local_key, scope_key, display_id, payload_json, "
                           "sync_state, updated_at) VALUES (%1, %2, 2, '{\"id\":2,', 'synced', "
                           "'2026-01-01T00:00:00.000Z')")
                .arg(sqlText(kScopeA + QStringLiteral("|server:2")), sqlText(kScopeA)));
    }
    f.reopen();
    f.db->setScope(kScopeA);
    // By barcode, by text and without any filter. Item 1 would match each time, but the damaged
    // row might match too, so the lookup must throw and not return a list that could be
    // incomplete.
    for (const InventoryFilter &filter : {makeFilter(QString(), QStringLiteral("1"), false, -1),
                                          makeFilter(QStringLiteral("fine"), QString(), false, -1),
                                          makeFilter(QString(), QString(), false, -1)}) {
        QVERIFY_THROWS_EXCEPTION(OfflineDatabaseException, await(f.db->inventory(filter)));
    }
    f.db->setScope(kScopeB);
    // Scope B holds the same id and barcode as scope A, and its lookup must not come upon the
    // damaged row.
    QCOMPARE(await(f.db->inventory(makeFilter(QString(), QStringLiteral("1"), false, -1))).size(), 1);
}

// Runs the tests with a core application and no GUI, which still gives an event loop. The class is
// declared in a source file, so the moc output has to be included below for its slots to be known.
QTEST_GUILESS_MAIN(OfflineInventoryLookupTest)
#include "tst_offline_inventory_lookup.moc"
