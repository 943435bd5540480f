// The devserver's inventory list answers a scan, a typed search and the
// stock filters from indexes. Whatever the index, the answer must be the one
// a plain reading of every row gives: the statement below, which the list ran
// before it had indexes, is the judge on a table of queries over two
// pharmacies' items, after edits and deletions, and on a file migrated from
// the older schema.
#include "devserver/dev_store.h"
#include "devserver/inventory_lookup.h"
#include "devserver/management_store.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvi::devserver;

namespace {

// Some barcodes and names are seeded in both pharmacies, so an answer that leaks rows from the
// other one shows up as a difference.
constexpr qint64 firstPharmacy = 1;
constexpr qint64 secondPharmacy = 2;
// A fixed date, handed to both readings, so the expiry filters choose the same rows on whatever
// day the test runs.
const QDate today(2026, 6, 1);
// Enough items holding "bulk" that a search for it is broad.
constexpr int bulkItems = InventoryLookup::textCandidateLimit + 300;

// Every row read, every text lower-cased and searched, every unit's JSON
// parsed where its text holds the barcode.
QList<qint64> plainReading(SqliteDatabase &db, qint64 organizationId,
                           const ManagementStore::InventoryFilter &filter)
{
    // Each condition switches itself off when its parameter is empty, 0 or NULL, so one statement
    // serves all filter combinations. The text fields are joined with spaces before the search, so
    // a text may match across two neighbouring fields. An item without a minimum is never low;
    // with a minimum of 10, a stock of 10 is low and 11 is not. The id settles the order of equal
    // names, without which the two readings could differ by chance.
    auto statement = db.prepare(
        "SELECT id FROM inventory_items WHERE organization_id = ?1"
        " AND (?2 = '' OR instr(lower(name_ar || ' ' || coalesce(name_en, '') || ' ' || "
        "coalesce(scientific_name, '') || ' ' || coalesce(barcode, '') || ' ' || coalesce(shelf_location, "
        "'')), ?2) > 0)"
        " AND (?3 = '' OR barcode = ?3 OR (instr(units, ?3) > 0 AND EXISTS (SELECT 1 FROM "
        "json_each(inventory_items.units) WHERE json_extract(json_each.value, '$.barcode') = ?3)))"
        " AND (?4 = 0 OR (minimum_stock_quantity >= 1 AND stock_quantity <= minimum_stock_quantity))"
        " AND (?5 IS NULL OR (expiry_date IS NOT NULL AND expiry_date <= ?5))"
        " ORDER BY name_ar, id LIMIT ?6");
    // The text is lower-cased to meet the lower() in the statement. The barcode is only trimmed,
    // so VITD3 and vitd3 remain different barcodes.
    statement.bindInt(1, organizationId)
        .bindText(2, filter.query.trimmed().toLower())
        .bindText(3, filter.barcode.trimmed())
        .bindInt(4, filter.lowStock ? 1 : 0);
    // Dates are compared as ISO text, whose alphabetical order is also their order in time. NULL
    // switches the filter off.
    if (filter.expiringDays)
        statement.bindText(5, today.addDays(*filter.expiringDays).toString(Qt::ISODate));
    else
        statement.bindNull(5);
    // SQLite reads a negative LIMIT as no limit, which is how a filter limit of 0 comes to mean
    // all rows.
    statement.bindInt(6, filter.limit > 0 ? filter.limit : -1);
    QList<qint64> ids;
    while (statement.step())
        ids.append(statement.columnInt(0));
    return ids;
}

// Keeps the ids in the order the list returns them, so that comparing with the plain reading
// checks the sorting and the limit as well as the choice of rows.
QList<qint64> indexedReading(ManagementStore &management, qint64 organizationId,
                             const ManagementStore::InventoryFilter &filter)
{
    QList<qint64> ids;
    for (const InventoryItemRow &row : management.items(organizationId, filter, today))
        ids.append(row.id);
    return ids;
}

// For the barcodes A and B this gives
// [{"id":1,"code":"u0","barcode":"A"},{"id":2,"code":"u1","barcode":"B"}], and for none an empty
// array. Barcodes are written in without escaping, so they must not contain quotes or backslashes;
// the test of odd units supplies its own JSON for that.
QByteArray unitsWith(const QStringList &barcodes)
{
    QByteArray units("[");
    for (int index = 0; index < barcodes.size(); ++index) {
        if (index > 0)
            units += ',';
        units += R"({"id":)" + QByteArray::number(index + 1) + R"(,"code":"u)" + QByteArray::number(index) +
                 R"(","barcode":")" + barcodes[index].toUtf8() + R"("})";
    }
    return units + ']';
}

// Stock, expiry, shelf place and scientific name keep their defaults, and the caller sets them
// where a filter depends on them. No filter in these tests reads the price.
InventoryItemRow item(qint64 organizationId, const QString &nameAr, const QString &nameEn,
                      const QString &barcode, const QStringList &unitBarcodes)
{
    InventoryItemRow row;
    row.organizationId = organizationId;
    row.nameAr = nameAr;
    row.nameEn = nameEn;
    row.barcode = barcode;
    row.unitsJson = unitsWith(unitBarcodes);
    row.priceIqd = 250;
    return row;
}

// Two pharmacies' items written through the list's own writers: names in
// Arabic and Latin with capitals, digits and signs, units sharing barcodes
// within and across pharmacies, stock at and under the minimum, expiry
// dates either side of the filters' bounds; then a broad run of bulk items,
// and edits of barcodes, units and names, and deletions.
void seed(DevStore &store)
{
    for (const qint64 id : {firstPharmacy, secondPharmacy})
        store.upsertOrganization({id, QStringLiteral("pharmacy"), QStringLiteral("صيدلية %1").arg(id),
                                  QStringLiteral("بغداد"), QStringLiteral("الكرادة")});
    ManagementStore management(store.database());
    // One transaction around all the inserts spares the file a commit for every row.
    store.database().transaction([&] {
        const QList<InventoryItemRow> named{
            item(firstPharmacy, QStringLiteral("باراسيتامول 500 ملغ"), QStringLiteral("Paracetamol 500 mg"),
                 QStringLiteral("6260001000011"),
                 {QStringLiteral("6270001000018"), QStringLiteral("6260001000011")}),
            item(firstPharmacy, QStringLiteral("شراب باراسيتامول للأطفال"),
                 QStringLiteral("PARACETAMOL Syrup"), QStringLiteral("6260001000028"),
                 {QStringLiteral("6280001000025")}),
            item(firstPharmacy, QStringLiteral("أموكسيسيلين 250 ملغ"), QStringLiteral("Amoxicillin 250 mg"),
                 QStringLiteral("6260001000035"),
                 {QStringLiteral("SHARED-1"), QStringLiteral("6270001000032")}),
            item(firstPharmacy, QStringLiteral("كريم هيدروكورتيزون 1%"),
                 QStringLiteral("Hydrocortisone_cream 1%"), QString(), {QStringLiteral("SHARED-1")}),
            item(firstPharmacy, QStringLiteral("قطرة \"عين\" 0.5%"), QStringLiteral("Eye drops 'Chloram'"),
                 QStringLiteral("6260001000042"), {}),
            item(firstPharmacy, QStringLiteral("Élixir ÉPAIS"), QStringLiteral("élixir épais"),
                 QStringLiteral("6260001000059"), {QStringLiteral("ÉLX-1")}),
            item(firstPharmacy, QStringLiteral("فيتامين د3 50000 وحدة"), QString(), QStringLiteral("VITD3"),
                 {QStringLiteral("vitd3"), QStringLiteral("SHARED-1")}),
            item(firstPharmacy, QStringLiteral("بخاخ سالبوتامول"), QStringLiteral("Salbutamol inhaler"),
                 QStringLiteral("6260001000066"),
                 {QStringLiteral("6270001000063"), QStringLiteral("6260001000066")}),
            item(firstPharmacy, QStringLiteral("ب"), QStringLiteral("B"), QString(), {}),
            item(secondPharmacy, QStringLiteral("باراسيتامول 500 ملغ"), QStringLiteral("Paracetamol 500 mg"),
                 QStringLiteral("6260001000011"), {QStringLiteral("6270001000018")}),
            item(secondPharmacy, QStringLiteral("أموكسيسيلين معلق"), QStringLiteral("Amoxicillin suspension"),
                 QStringLiteral("6260002000010"), {QStringLiteral("SHARED-1")}),
            item(secondPharmacy, QStringLiteral("ملح الإرواء"), QStringLiteral("ORS"),
                 QStringLiteral("ORS-2"), {QStringLiteral("6270002000017")}),
        };
        // The serial spreads the fields over different remainders so that they combine in many
        // ways. Item 3 has a scientific name, no shelf place and a stock of 10 at a minimum of 10,
        // so it is just low. Item 4 has shelf place A-4 and a minimum of 0, so it never counts as
        // low.
        int serial = 0;
        for (InventoryItemRow row : named) {
            row.scientificName = serial % 3 == 0 ? QStringLiteral("Acetaminophen") : QString();
            row.shelfLocation = serial % 2 == 0 ? QStringLiteral("A-%1").arg(serial) : QString();
            row.minimumStockQuantity = serial % 4 == 0 ? 0 : 10;
            row.stockQuantity = serial % 3 == 0 ? 10 : 4 + serial * 3;
            // The twelve items expire from 60 days before today to 160 days after. Item 3 falls on
            // today itself, the bound of the filter for expired items.
            row.expiryDate = today.addDays(serial * 20 - 60);
            management.insertItem(row);
            ++serial;
        }
        std::vector<InventoryItemRow> bulk;
        for (int index = 0; index < bulkItems; ++index) {
            // The number in the Arabic name counts down while the id counts up, so name order and
            // id order run against each other. A page cut off in id order would hold the wrong
            // rows. The barcodes are padded to ten digits: index 7 gives 6290000000007 for the
            // item and 6280000000007 for its unit.
            InventoryItemRow row = item(firstPharmacy, QStringLiteral("صنف %1 جملة").arg(bulkItems - index),
                                        QStringLiteral("Bulk item %1").arg(index),
                                        QStringLiteral("629%1").arg(index, 10, 10, QLatin1Char('0')),
                                        {QStringLiteral("628%1").arg(index, 10, 10, QLatin1Char('0'))});
            // Fixed ids, far above the small ones a fresh table hands out to the named items.
            row.id = 100000 + index;
            row.minimumStockQuantity = 5;
            // Stock runs from 0 to 6 against a minimum of 5, so six of every seven bulk items are
            // low and that filter has far more matches than one page.
            row.stockQuantity = index % 7;
            // Every eleventh item has no expiry date and must stay out of all expiry filters. The
            // others lie between 30 days before today and 369 days after.
            if (index % 11 != 0)
                row.expiryDate = today.addDays(index % 400 - 30);
            bulk.push_back(row);
        }
        // The bulk rows go in through a second writer, so the indexes have to follow both ways of
        // inserting.
        store.insertInventoryItemsIfMissing(bulk);
    });

    // Edits: a barcode changed, a unit removed, names changed, items deleted.
    auto paracetamol = management.items(firstPharmacy, {QString(), QStringLiteral("6260001000011")}, today);
    // In a helper, a failed QVERIFY returns only from the helper, so initTestCase() asks
    // afterwards whether anything failed. The check must come before front(), which needs a row.
    QVERIFY(paracetamol.size() == 1);
    InventoryItemRow edited = paracetamol.front();
    edited.barcode = QStringLiteral("6260001000999");
    // Replaces both former units, so 6270001000018 must stop finding this item while 6270001000999
    // starts to.
    edited.unitsJson = unitsWith({QStringLiteral("6260001000999"), QStringLiteral("6270001000999")});
    edited.nameEn = QStringLiteral("Panadol 500");
    management.updateItem(edited);
    auto salbutamol = management.items(firstPharmacy, {QStringLiteral("salbut")}, today);
    QVERIFY(salbutamol.size() == 1);
    // Its stock was 4 + 7 * 3 = 25 with a minimum of 10; setting it to 1 moves the item into the
    // low stock answers.
    management.setStock(salbutamol.front().id, 1);
    // Deletes with plain SQL, past the store's writers, so the lookup tables can learn of it only
    // inside the database. One named item and the bulk items 7 and 8 go.
    auto deleted = store.database().prepare(
        "DELETE FROM inventory_items WHERE barcode IN ('6260001000035', '6290000000007', '6290000000008')");
    deleted.run();
}

// A negative number of days means no expiry filter.
ManagementStore::InventoryFilter filterOf(const QString &text, const QString &barcode, bool lowStock,
                                          int expiringDays, int limit)
{
    ManagementStore::InventoryFilter filter;
    filter.query = text;
    filter.barcode = barcode;
    filter.lowStock = lowStock;
    // Zero is a real bound and not the absence of one: it selects what expires today or earlier.
    if (expiringDays >= 0)
        filter.expiringDays = expiringDays;
    filter.limit = limit;
    return filter;
}

} // namespace

class DevServerInventoryLookupTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answersAsAPlainReading_data();
    void answersAsAPlainReading();
    void olderFileIsMigratedAndFilled();
    void oddUnitsNeverFailALookup();
    void scanAndSearchReadOnlyTheirRows_data();
    void scanAndSearchReadOnlyTheirRows();

private:
    // Declared before m_store so that it is destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir m_dir;
    // Seeded once. The tests that share it only read, so their rows can run alone or in any order;
    // the tests that write open a store of their own.
    std::unique_ptr<DevStore> m_store;
};

void DevServerInventoryLookupTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_store = std::make_unique<DevStore>(m_dir.filePath(QStringLiteral("inventory.sqlite")));
    seed(*m_store);
    // Catches a check that failed inside seed(), which by itself would only have ended that helper
    // early and left the tests with half the data.
    QVERIFY(!QTest::currentTestFailed());
}

void DevServerInventoryLookupTest::answersAsAPlainReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("lowStock");
    QTest::addColumn<int>("expiringDays");
    QTest::addColumn<int>("limit");

    // Rows that search by text alone, with a page of 50 unless a limit is given.
    const auto text = [](const char *name, const QString &value, int limit = 50) {
        QTest::newRow(name) << value << QString() << false << -1 << limit;
    };
    text("everything", QString(), 0);
    text("everything, first page", QString(), 200);
    // Trims to nothing, so it must answer like no text at all.
    text("blank", QStringLiteral("   "));
    // Texts of one and two letters must match anywhere inside a word, just as longer ones do.
    text("one arabic letter", QStringLiteral("ب"));
    text("two arabic letters", QStringLiteral("با"));
    text("arabic word", QStringLiteral("باراسيتامول"));
    text("arabic with digits", QStringLiteral("صنف 12"));
    text("one latin letter", QStringLiteral("p"));
    text("two latin letters", QStringLiteral("pa"));
    text("three latin letters", QStringLiteral("par"));
    text("capitals", QStringLiteral("PARA"));
    text("padded", QStringLiteral("  para  "));
    // Matches only across two fields: after the edit the first item's English name ends in "500"
    // and its scientific name, Acetaminophen, follows.
    text("across fields", QStringLiteral("500 acetaminophen"));
    // Finds shelf place A-4, which belongs to the item with serial 4.
    text("shelf place", QStringLiteral("a-4"));
    text("digits", QStringLiteral("500"));
    text("one digit", QStringLiteral("5"));
    // A text search covers the item's barcode too, and in its middle: 6260001000011 contains these
    // digits.
    text("barcode digits", QStringLiteral("0001000"));
    text("mixed scripts", QStringLiteral("د3 50"));
    // Percent and underscore are wildcards to LIKE, but here they must match only themselves.
    // Otherwise a lone percent sign would return every item.
    text("percent", QStringLiteral("%"));
    text("percent after digit", QStringLiteral("1%"));
    text("underscore", QStringLiteral("_"));
    text("underscore in word", QStringLiteral("ne_cr"));
    // Quotes have a meaning of their own in SQL and in full-text queries, and must reach the
    // search as ordinary characters.
    text("double quote", QStringLiteral("\"عين\""));
    text("single quote", QStringLiteral("'chlor"));
    // Must be searched as it is written. No item contains this text, so any row returned would
    // mean that OR or the star was taken as an operator.
    text("query operators", QStringLiteral("para OR amox*"));
    // Qt lower-cases this to "élix", which the English name holds in small letters. SQLite's
    // built-in lower() changes ASCII letters only, so the fields and the typed text are not folded
    // alike.
    text("accented capital", QStringLiteral("ÉLIX"));
    text("accented small", QStringLiteral("élix"));
    text("no match", QStringLiteral("zzzz"));
    text("edited name", QStringLiteral("panadol"));
    // The edit took this text from the first pharmacy's item, while the second pharmacy's item of
    // the same name must still be found.
    text("name before the edit", QStringLiteral("paracetamol 500"));
    text("broad beyond the limit", QStringLiteral("bulk"));
    text("broad, all rows", QStringLiteral("bulk"), 0);
    // The page is larger than broadTextFirstRows, so it cannot be filled from that many first rows
    // alone.
    text("broad, a page beyond the first rows", QStringLiteral("bulk"),
         InventoryLookup::broadTextFirstRows + 100);
    text("broad arabic", QStringLiteral("جملة"), 200);
    text("narrow in the broad run", QStringLiteral("item 1234"));
    text("one of the broad run", QStringLiteral("bulk item 2299"), 1);

    // Rows that look up a barcode, some of them with a text that must match as well.
    const auto scan = [](const char *name, const QString &barcode, const QString &text = QString()) {
        QTest::newRow(name) << text << barcode << false << -1 << 50;
    };
    scan("item barcode", QStringLiteral("6260001000028"));
    scan("unit barcode", QStringLiteral("6280001000025"));
    // The item and its own unit carry the same barcode, and the item must still be listed only
    // once.
    scan("unit barcode equal to the item's", QStringLiteral("6260001000066"));
    // Three items of the first pharmacy were seeded with it and one was deleted, so two must be
    // found there and one in the second pharmacy.
    scan("unit barcode of two items", QStringLiteral("SHARED-1"));
    scan("barcode in the other pharmacy only", QStringLiteral("6270002000017"));
    scan("barcode padded", QStringLiteral(" 6280001000025 "));
    // The item's own barcode is VITD3 and does not match; it is found through its unit, which is
    // written in small letters.
    scan("barcode in other case", QStringLiteral("vitd3"));
    scan("non-latin unit barcode", QStringLiteral("ÉLX-1"));
    scan("changed barcode, new", QStringLiteral("6260001000999"));
    scan("changed barcode, old", QStringLiteral("6260001000011"));
    scan("removed unit", QStringLiteral("6270001000018"));
    scan("added unit", QStringLiteral("6270001000999"));
    scan("deleted item", QStringLiteral("6260001000035"));
    scan("deleted item's unit", QStringLiteral("6270001000032"));
    scan("deleted bulk item's unit", QStringLiteral("6280000000007"));
    scan("bulk unit", QStringLiteral("6280000002000"));
    // The first twelve digits of 6280000002000. Barcodes are compared whole, so this finds
    // nothing.
    scan("part of a barcode", QStringLiteral("628000000200"));
    scan("no such barcode", QStringLiteral("0000000000000"));
    // Of the items with this barcode only the vitamin has "vitd" in its text, and there only in
    // its own barcode, VITD3.
    scan("barcode and matching text", QStringLiteral("SHARED-1"), QStringLiteral("vitd"));
    scan("barcode and short text", QStringLiteral("SHARED-1"), QStringLiteral("كر"));
    scan("barcode and other text", QStringLiteral("SHARED-1"), QStringLiteral("para"));

    QTest::newRow("low stock") << QString() << QString() << true << -1 << 50;
    QTest::newRow("low stock, all") << QString() << QString() << true << -1 << 0;
    QTest::newRow("low stock and text") << QStringLiteral("item 1") << QString() << true << -1 << 50;
    // Bulk item 5 has a stock of 5 at a minimum of 5, so it is low by exactly reaching the bound.
    QTest::newRow("low stock and barcode")
        << QString() << QStringLiteral("6280000000005") << true << -1 << 50;
    QTest::newRow("expired") << QString() << QString() << false << 0 << 50;
    QTest::newRow("expiring in 30 days") << QString() << QString() << false << 30 << 0;
    QTest::newRow("expiring and low") << QString() << QString() << true << 90 << 50;
    QTest::newRow("expiring and text") << QStringLiteral("bulk") << QString() << false << 10 << 50;
    // Bulk item 5 passes all the filters at once: its name holds "item", it is low, and it expired
    // 25 days before today.
    QTest::newRow("every filter") << QStringLiteral("item") << QStringLiteral("6280000000005") << true << 365
                                  << 50;
}

void DevServerInventoryLookupTest::answersAsAPlainReading()
{
    QFETCH(QString, text);
    QFETCH(QString, barcode);
    QFETCH(bool, lowStock);
    QFETCH(int, expiringDays);
    QFETCH(int, limit);
    const auto filter = filterOf(text, barcode, lowStock, expiringDays, limit);
    ManagementStore management(m_store->database());
    // No item was written for pharmacy 3, so each query must come back empty for it.
    for (const qint64 pharmacy : {firstPharmacy, secondPharmacy, qint64(3)}) {
        const QList<qint64> expected = plainReading(m_store->database(), pharmacy, filter);
        QCOMPARE(indexedReading(management, pharmacy, filter), expected);
    }
}

void DevServerInventoryLookupTest::olderFileIsMigratedAndFilled()
{
    const QString path = m_dir.filePath(QStringLiteral("older.sqlite"));
    {
        // The inner scope closes this store before the file is opened again below. Opening it is
        // what starts the migration.
        DevStore store(path);
        // The edits and deletions happen before the schema is taken back, so the migration has to
        // fill its tables from the rows as they now stand.
        seed(store);
        // Back to the schema before the indexes, keeping every row.
        store.database().exec(
            "DROP TRIGGER inventory_lookup_insert; DROP TRIGGER inventory_lookup_text_update; "
            "DROP TRIGGER inventory_lookup_units_update; DROP TRIGGER inventory_lookup_delete; "
            "DROP VIEW inventory_unit_barcode_sources; DROP TABLE inventory_unit_barcodes; "
            "DROP TABLE inventory_search; DROP INDEX inventory_low_stock; "
            "ALTER TABLE inventory_items DROP COLUMN search_folded; PRAGMA user_version = 5");
    }
    DevStore store(path);
    // The file was set back to version 5, so reading 6 shows that opening it ran the migration.
    QCOMPARE(store.database().userVersion(), 6);
    ManagementStore management(store.database());
    for (const auto &[text, barcode] :
         {std::pair{QStringLiteral("para"), QString()}, std::pair{QStringLiteral("bulk"), QString()},
          std::pair{QString(), QStringLiteral("SHARED-1")},
          std::pair{QString(), QStringLiteral("6260001000999")},
          std::pair{QString(), QStringLiteral("6280000002000")}}) {
        const auto filter = filterOf(text, barcode, false, -1, 50);
        const QList<qint64> expected = plainReading(store.database(), firstPharmacy, filter);
        // Two empty lists would compare equal and prove nothing, so each query must have at least
        // one match.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(indexedReading(management, firstPharmacy, filter), expected);
    }
    // Writes after the migration keep the new tables right too.
    InventoryItemRow added = item(firstPharmacy, QStringLiteral("مرهم جديد"), QStringLiteral("New ointment"),
                                  QStringLiteral("NEW-1"), {QStringLiteral("NEW-UNIT")});
    // This insert reaches the search and barcode tables only if the migration also put back what
    // keeps them up to date.
    management.insertItem(added);
    QCOMPARE(management.items(firstPharmacy, {QStringLiteral("ointment")}, today).size(), std::size_t(1));
    QCOMPARE(management.items(firstPharmacy, {QString(), QStringLiteral("NEW-UNIT")}, today).size(),
             std::size_t(1));
}

void DevServerInventoryLookupTest::oddUnitsNeverFailALookup()
{
    // An in-memory database that goes away with the store, so these cards never mix with the
    // seeded items.
    DevStore store(QStringLiteral(":memory:"));
    store.upsertOrganization({firstPharmacy, QStringLiteral("pharmacy"), QStringLiteral("صيدلية"),
                              QStringLiteral("بغداد"), QStringLiteral("الكرادة")});
    ManagementStore management(store.database());
    // In order: JSON cut off before its end, a list of plain texts, a barcode that is a number, an
    // object in place of the list, a barcode with an escaped quote, and a well-formed card. Three
    // of them contain ODD-1 in their JSON text, but only the last has it as a unit's barcode.
    const QList<std::pair<QString, QByteArray>> cards{
        {QStringLiteral("نص غير صالح"), QByteArrayLiteral(R"([{"barcode":"ODD-1")")},
        {QStringLiteral("قائمة نصوص"), QByteArrayLiteral(R"(["ODD-1"])")},
        {QStringLiteral("رقم"), QByteArrayLiteral(R"([{"barcode":12345}])")},
        {QStringLiteral("كائن"), QByteArrayLiteral(R"({"box":{"barcode":"ODD-2"}})")},
        {QStringLiteral("علامة مهربة"), QByteArrayLiteral(R"([{"barcode":"ODD\"3"}])")},
        {QStringLiteral("سليم"), QByteArrayLiteral(R"([{"barcode":"ODD-1"}])")},
    };
    for (const auto &[name, units] : cards) {
        InventoryItemRow row = item(firstPharmacy, name, QString(), QString(), {});
        // Replaces the empty list from item() with the card's JSON, byte for byte. The insert
        // itself must accept all of them, even the one that does not parse.
        row.unitsJson = units;
        management.insertItem(row);
    }
    const auto namesFor = [&](const QString &barcode) {
        QStringList names;
        for (const InventoryItemRow &row : management.items(firstPharmacy, {QString(), barcode}, today))
            names.append(row.nameAr);
        return names;
    };
    // Only a unit object's text barcode counts; a card whose units do not
    // parse is simply not found by them.
    QCOMPARE(namesFor(QStringLiteral("ODD-1")), QStringList{QStringLiteral("سليم")});
    QCOMPARE(namesFor(QStringLiteral("12345")), QStringList());
    // The units are an object here, and its member "box" counts as a unit just like an element of
    // a list.
    QCOMPARE(namesFor(QStringLiteral("ODD-2")), QStringList{QStringLiteral("كائن")});
    // Found by its value, not by how the JSON text writes it.
    QCOMPARE(namesFor(QStringLiteral("ODD\"3")), QStringList{QStringLiteral("علامة مهربة")});
}

// Each row names the indexes that the query plan must mention and says whether rows are read in
// name order or picked first and sorted afterwards.
void DevServerInventoryLookupTest::scanAndSearchReadOnlyTheirRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("lowStock");
    QTest::addColumn<QStringList>("usedIndexes");
    QTest::addColumn<bool>("inNameOrder");

    // A scanned barcode may be a unit's or the item's own, so both are looked up. SQLite gives
    // sqlite_autoindex names to the indexes it makes itself for UNIQUE and PRIMARY KEY
    // constraints.
    QTest::newRow("unit barcode") << QString() << QStringLiteral("6280000002000") << false
                                  << QStringList{QStringLiteral("inventory_unit_barcodes"),
                                                 QStringLiteral("sqlite_autoindex_inventory_items")}
                                  << false;
    // With a barcode given, the barcode must do the picking; text and low stock are then checked
    // on the few rows it leaves.
    QTest::newRow("barcode and text") << QStringLiteral("item") << QStringLiteral("6280000002000") << true
                                      << QStringList{QStringLiteral("inventory_unit_barcodes")} << false;
    QTest::newRow("narrow text") << QStringLiteral("item 1234") << QString() << false
                                 << QStringList{QStringLiteral("inventory_search")} << false;
    QTest::newRow("broad text") << QStringLiteral("bulk") << QString() << false
                                << QStringList{QStringLiteral("inventory_search"),
                                               QStringLiteral("inventory_by_name")}
                                << true;
    QTest::newRow("low stock") << QString() << QString() << true
                               << QStringList{QStringLiteral("inventory_low_stock")} << true;
}

void DevServerInventoryLookupTest::scanAndSearchReadOnlyTheirRows()
{
    QFETCH(QString, text);
    QFETCH(QString, barcode);
    QFETCH(bool, lowStock);
    QFETCH(QStringList, usedIndexes);
    QFETCH(bool, inNameOrder);
    InventoryLookup::Query query;
    query.organizationId = firstPharmacy;
    query.text = text;
    query.barcode = barcode;
    query.lowStock = lowStock;
    query.limit = 50;
    // Asks for the query plan instead of rows, so a lookup that gives the right answer but reads
    // the whole table still fails.
    const QStringList plan = InventoryLookup(m_store->database()).plan(query);
    const QString joined = plan.join(QLatin1Char('\n'));
    // SQLite's plan says SCAN where it walks a whole table and SEARCH where it goes straight to
    // rows. One such line on the items table is enough to fail, and the message shows the full
    // plan.
    for (const QString &line : plan)
        QVERIFY2(!line.startsWith(QLatin1String("SCAN inventory_items")), qPrintable(joined));
    for (const QString &index : usedIndexes)
        QVERIFY2(joined.contains(index), qPrintable(joined));
    // Rows picked by an index are found by id, and only they are sorted; a
    // broad text (first among the first rows) and low stock walk an index in
    // name order to the limit.
    QCOMPARE(joined.contains(QLatin1String("INTEGER PRIMARY KEY (rowid=?)")), !inNameOrder);
    // The temporary B-tree is SQLite's sorting step, expected here because rows picked by barcode
    // or narrow text do not arrive in name order.
    if (!inNameOrder)
        QVERIFY2(joined.contains(QLatin1String("USE TEMP B-TREE FOR ORDER BY")), qPrintable(joined));
}

QTEST_GUILESS_MAIN(DevServerInventoryLookupTest)
#include "devserver_inventory_lookup_test.moc"
