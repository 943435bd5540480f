/*
 * Tests the server's building blocks directly in the process, with no network: password hashing,
 * the store and its demo data, routing, query decoding and multipart parsing. The store tests seed
 * a fresh database, either in memory or in a temporary file when it has to be reopened, so they
 * share no state. A fixed seed day and a low hashing cost keep them repeatable and fast.
 * Table-driven tests take their rows from the method with the same name plus _data.
 */
#include "devserver/demo_seeder.h"
#include "devserver/dev_store.h"
#include "devserver/http_request.h"
#include "devserver/multipart_parser.h"
#include "devserver/password_hasher.h"
#include "devserver/router.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvi::devserver;

namespace {

// Low iteration count: these tests check the rules, not the cost.
constexpr int fastIterations = 1000;
// Passed to the seeder and used again when expiry dates are judged, so results do not depend on
// the day the tests run.
const QDate seedDay(2026, 3, 1);

// Strips the last digit, lets the seeder compute it again and compares. Length and digits are
// checked first, so withCheckDigit() only sees twelve digit characters.
bool isEan13(const QString &code)
{
    if (code.size() != 13)
        return false;
    for (const QChar c : code) {
        if (!c.isDigit())
            return false;
    }
    return DemoSeeder::withCheckDigit(code.left(12)) == code;
}

} // namespace

class DevServerCoreTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passwordVerification_data();
    void passwordVerification();
    void storedDigestIsSaltedAndTamperEvident();
    void demoInventoryIsRealistic();
    void demoSeedIsDeterministic();
    void reseedingAFileKeepsAccountsAndRows();
    void tokensAreStoredAsDigestsOnly();
    void bulkItemsSeedOnceWithUniqueBarcodes();
    void routing_data();
    void routing();
    void queryDecoding_data();
    void queryDecoding();
    void multipartParsing();
};

void DevServerCoreTest::passwordVerification_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("attempt");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same") << QStringLiteral("Korvi@2026") << QStringLiteral("Korvi@2026") << true;
    QTest::newRow("other case") << QStringLiteral("Korvi@2026") << QStringLiteral("korvi@2026") << false;
    QTest::newRow("trailing blank") << QStringLiteral("Korvi@2026") << QStringLiteral("Korvi@2026 ") << false;
    QTest::newRow("empty attempt") << QStringLiteral("Korvi@2026") << QString() << false;
    QTest::newRow("arabic password") << QStringLiteral("كلمة-سر") << QStringLiteral("كلمة-سر") << true;
}

// verify() is static and takes the iteration count from the digest, so it needs no hasher
// configured like the one that made it. The rows show that case and trailing blanks count.
void DevServerCoreTest::passwordVerification()
{
    QFETCH(QString, stored);
    QFETCH(QString, attempt);
    QFETCH(bool, accepted);
    const PasswordDigest digest = PasswordHasher(fastIterations).hash(stored);
    QCOMPARE(PasswordHasher::verify(attempt, digest), accepted);
}

void DevServerCoreTest::storedDigestIsSaltedAndTamperEvident()
{
    // The default constructor is used once to pin the standard cost of 120000 iterations; the
    // other digests use the fast count.
    const PasswordDigest first = PasswordHasher().hash(QStringLiteral("Korvi@2026"));
    QCOMPARE(first.iterations, 120000);
    QVERIFY(PasswordHasher::verify(QStringLiteral("Korvi@2026"), first));

    const PasswordDigest second = PasswordHasher(fastIterations).hash(QStringLiteral("Korvi@2026"));
    // The same password must give a different salt and digest each time, so equal passwords cannot
    // be recognised in the database.
    QVERIFY(first.salt != second.salt);
    QVERIFY(first.digest != second.digest);

    PasswordDigest flipped = second;
    // XOR with 1 flips a single bit. The result is an int, hence the cast back to char. The
    // digest, the salt and the iteration count are each altered alone, on a fresh copy, and each
    // change must make verification fail.
    flipped.digest[0] = char(flipped.digest[0] ^ 1);
    QVERIFY(!PasswordHasher::verify(QStringLiteral("Korvi@2026"), flipped));
    PasswordDigest otherSalt = second;
    otherSalt.salt[0] = char(otherSalt.salt[0] ^ 1);
    QVERIFY(!PasswordHasher::verify(QStringLiteral("Korvi@2026"), otherSalt));
    PasswordDigest fewerRounds = second;
    // One round fewer, 999 instead of 1000, shows that the stored count really enters the
    // calculation.
    fewerRounds.iterations -= 1;
    QVERIFY(!PasswordHasher::verify(QStringLiteral("Korvi@2026"), fewerRounds));
}

void DevServerCoreTest::demoInventoryIsRealistic()
{
    // An in-memory SQLite database disappears with the store, so nothing needs cleaning up.
    DevStore store(QStringLiteral(":memory:"));
    DemoSeeder::seed(store, QStringLiteral("Korvi@2026"), seedDay, fastIterations);

    for (const qint64 pharmacy : {DemoSeeder::firstPharmacyId, DemoSeeder::secondPharmacyId}) {
        QVERIFY(store.inventoryCount(pharmacy) >= 25);
        int expired = 0;
        int expiringSoon = 0;
        int belowMinimum = 0;
        // Demo ids are the pharmacy id times 1000 plus a running number without gaps: with 32
        // items, pharmacy 1 has 1001 to 1032. A gap would fail the check for the row.
        for (qint64 id = pharmacy * 1000 + 1; id <= pharmacy * 1000 + store.inventoryCount(pharmacy); ++id) {
            const std::optional<InventoryItemRow> item = store.inventoryItem(id);
            QVERIFY2(item, qPrintable(QString::number(id)));
            QVERIFY(!item->nameAr.isEmpty() && !item->nameEn.isEmpty());
            QVERIFY2(isEan13(item->barcode), qPrintable(item->barcode));
            QVERIFY(item->priceIqd > 0);
            // Each comparison adds 0 or 1. An item that expires on the seed day itself counts as
            // expiring soon and not as expired, so no item falls in both groups. The window runs
            // to 30 May 2026 inclusive.
            expired += item->expiryDate < seedDay;
            expiringSoon += item->expiryDate >= seedDay && item->expiryDate <= seedDay.addDays(90);
            belowMinimum += item->stockQuantity < item->minimumStockQuantity;

            const std::optional<Json> units = parseJson(item->unitsJson);
            QVERIFY(units && units->is_array() && !units->empty());
            int bases = 0;
            // Starts at the largest value so that the first unit always passes. After that factors
            // must strictly fall, which orders units from largest to smallest and rules out equal
            // ones.
            qint64 previousFactor = std::numeric_limits<qint64>::max();
            for (const Json &unit : *units) {
                for (const char *key :
                     {"id", "code", "name_ar", "factor_to_base", "unit_price_iqd", "is_base", "can_sell",
                      "is_active", "minimum_order_quantity", "barcode"})
                    QVERIFY2(unit.contains(key), key);
                const qint64 factor = unit["factor_to_base"].get<qint64>();
                QVERIFY(factor >= 1 && factor < previousFactor);
                previousFactor = factor;
                // A unit costs its factor times the base price: with a base price of 250, a pack
                // of 10 has to cost 2500.
                QCOMPARE(unit["unit_price_iqd"].get<qint64>(), factor * item->priceIqd);
                QVERIFY(isEan13(fromStd(unit["barcode"].get<std::string>())));
                if (unit["is_base"].get<bool>()) {
                    ++bases;
                    QCOMPARE(factor, qint64(1));
                }
            }
            // Exactly one base unit, with factor 1. As factors fall and never go below 1, it is
            // also the last in the list.
            QCOMPARE(bases, 1);
        }
        // Each problem group must occur in each pharmacy. The upper limit uses integer division:
        // for 32 items, expired and expiring soon together may be at most 15.
        QVERIFY(expired > 0);
        QVERIFY(expiringSoon > 0);
        QVERIFY(belowMinimum > 0);
        // Most stock is sound.
        QVERIFY(expired + expiringSoon < store.inventoryCount(pharmacy) / 2);
    }
}

// The passwords differ on purpose: they may change the stored digests but not the session answer
// or the stock. The sampled ids cover both pharmacies, 2032 being the last demo item of the
// second.
void DevServerCoreTest::demoSeedIsDeterministic()
{
    DevStore first(QStringLiteral(":memory:"));
    DevStore second(QStringLiteral(":memory:"));
    DemoSeeder::seed(first, QStringLiteral("a"), seedDay, fastIterations);
    DemoSeeder::seed(second, QStringLiteral("b"), seedDay, fastIterations);
    QVERIFY(first.sessionAnswer(1) == second.sessionAnswer(1));
    for (const qint64 id : {1001, 1017, 2032}) {
        const auto left = first.inventoryItem(id);
        const auto right = second.inventoryItem(id);
        QVERIFY(left && right);
        QCOMPARE(left->unitsJson, right->unitsJson);
        QCOMPARE(left->stockQuantity, right->stockQuantity);
        QCOMPARE(left->expiryDate, right->expiryDate);
    }
}

void DevServerCoreTest::reseedingAFileKeepsAccountsAndRows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("demo.db"));
    {
        DevStore store(path);
        DemoSeeder::seed(store, QStringLiteral("first-password"), seedDay, fastIterations);
        auto edit = store.database().prepare("UPDATE inventory_items SET stock_quantity = 7 WHERE id = 1001");
        edit.run();
    }
    // Seeds again with another password and a later day. The old password, the edited quantity of
    // 7 and the counts of 32 items and 7 users must all survive.
    DevStore store(path);
    DemoSeeder::seed(store, QStringLiteral("second-password"), seedDay.addDays(10), fastIterations);
    const std::optional<qint64> owner = store.userIdByPhone(QStringLiteral("07700000001"));
    QVERIFY(owner);
    QVERIFY(PasswordHasher::verify(QStringLiteral("first-password"), *store.passwordOf(*owner)));
    QCOMPARE(store.inventoryItem(1001)->stockQuantity, qint64(7));
    QCOMPARE(store.inventoryCount(DemoSeeder::firstPharmacyId), qint64(32));
    auto users = store.database().prepare("SELECT count(*) FROM users");
    QVERIFY(users.step());
    QCOMPARE(users.columnInt(0), qint64(7));
}

void DevServerCoreTest::tokensAreStoredAsDigestsOnly()
{
    DevStore store(QStringLiteral(":memory:"));
    DemoSeeder::seed(store, QStringLiteral("pw"), seedDay, fastIterations);
    const QByteArray token = store.issueToken(2, QStringLiteral("test"));
    QVERIFY(token.size() >= 43);
    QCOMPARE(store.userIdForToken(token), std::optional<qint64>(2));
    // One extra character has to make the token unknown, so neither a prefix match nor trimming is
    // accepted. An empty token belongs to nobody.
    QCOMPARE(store.userIdForToken(token + "x"), std::nullopt);
    QCOMPARE(store.userIdForToken(QByteArray()), std::nullopt);

    auto stored = store.database().prepare("SELECT digest FROM tokens");
    // Reads the raw column to see what is really on disk: 32 bytes that do not contain the token,
    // which therefore cannot be read back from the database.
    QVERIFY(stored.step());
    const QByteArray digest = stored.columnBlob(0);
    QCOMPARE(digest.size(), 32);
    QVERIFY(!digest.contains(token));
}

void DevServerCoreTest::bulkItemsSeedOnceWithUniqueBarcodes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.db"));
    // Returns -1 when the query yields no row, a value that none of the expected counts can equal.
    const auto count = [](DevStore &store, const char *sql) {
        auto statement = store.database().prepare(sql);
        return statement.step() ? statement.columnInt(0) : -1;
    };
    {
        DevStore store(path);
        DemoSeeder::seed(store, QStringLiteral("pw"), seedDay, fastIterations);
        // 20000 is the total to reach and not the number to add: the 32 demo items count towards
        // it, leaving 19968 generated ones.
        DemoSeeder::seedBulkItems(store, DemoSeeder::firstPharmacyId, 20000, seedDay);
        QCOMPARE(store.inventoryCount(DemoSeeder::firstPharmacyId), qint64(20000));
        QCOMPARE(store.inventoryCount(DemoSeeder::secondPharmacyId), qint64(32));
        // Item barcodes and unit barcodes are unique across the pharmacy, so a
        // scan finds exactly one item.
        QCOMPARE(
            count(store, "SELECT count(DISTINCT barcode) FROM inventory_items WHERE organization_id = 1"),
            qint64(20000));
        // Lists the units of each item and leaves out those sharing their own item's barcode.
        // Total minus distinct is the number of repeats among the rest, which must be 0.
        QCOMPARE(count(store, "SELECT count(*) - count(DISTINCT json_extract(u.value, '$.barcode')) FROM "
                              "inventory_items i, json_each(i.units) u WHERE i.organization_id = 1 AND "
                              "json_extract(u.value, '$.barcode') <> i.barcode"),
                 qint64(0));
        // Generated items have an id range of their own and are numbered from 1, so the last one
        // is 20000 - 32 = 19968, and its name contains that number.
        const std::optional<InventoryItemRow> last =
            store.inventoryItem(DemoSeeder::firstPharmacyId * DemoSeeder::generatedIdBlock + 20000 - 32);
        QVERIFY(last);
        QVERIFY(isEan13(last->barcode));
        QVERIFY(last->nameAr.contains(QStringLiteral("19968")));
        auto edit =
            store.database().prepare("UPDATE inventory_items SET stock_quantity = 3 WHERE id = 1000001");
        edit.run();
    }
    DevStore store(path);
    // The total is already reached, so this call must add nothing and must not overwrite the
    // quantity edited before the file was reopened.
    DemoSeeder::seedBulkItems(store, DemoSeeder::firstPharmacyId, 20000, seedDay);
    QCOMPARE(store.inventoryCount(DemoSeeder::firstPharmacyId), qint64(20000));
    QCOMPARE(store.inventoryItem(1000001)->stockQuantity, qint64(3));
    // Asking for fewer items than the demo has adds nothing.
    DemoSeeder::seedBulkItems(store, DemoSeeder::secondPharmacyId, 10, seedDay);
    QCOMPARE(store.inventoryCount(DemoSeeder::secondPharmacyId), qint64(32));
}

void DevServerCoreTest::routing_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("allowed");

    QTest::newRow("parameter") << QByteArray("GET") << QStringLiteral("/api/v1/orders/42") << 200
                               << QStringLiteral("42") << QByteArray();
    QTest::newRow("nested parameter") << QByteArray("POST") << QStringLiteral("/api/v1/orders/7/cancel")
                                      << 200 << QStringLiteral("7") << QByteArray();
    // HEAD has no route of its own here; it is matched by the GET route and gets the same
    // parameter.
    QTest::newRow("head served by get") << QByteArray("HEAD") << QStringLiteral("/api/v1/orders/9") << 200
                                        << QStringLiteral("9") << QByteArray();
    // The path ends where the id should be. A parameter needs at least one character, so this is
    // an unknown path and not an order with an empty id.
    QTest::newRow("empty parameter") << QByteArray("GET") << QStringLiteral("/api/v1/orders/") << 404
                                     << QString() << QByteArray();
    // The methods come in the order they were registered, with HEAD added at the end because GET
    // is present. POST is missing since it belongs to the longer cancel path.
    QTest::newRow("wrong method") << QByteArray("DELETE") << QStringLiteral("/api/v1/orders/42") << 405
                                  << QString() << QByteArray("GET,PUT,HEAD");
    QTest::newRow("unknown") << QByteArray("GET") << QStringLiteral("/api/v1/order/42") << 404 << QString()
                             << QByteArray();
}

void DevServerCoreTest::routing()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, id);
    QFETCH(QByteArray, allowed);

    Router router;
    // The handler is never called; match() only selects a route, so any valid function will do.
    const auto ok = [](const RouteContext &) { return HttpResponse::json(200, Json::object()); };
    router.add("GET", QStringLiteral("/api/v1/orders/{id}"), ok);
    router.add("PUT", QStringLiteral("/api/v1/orders/{id}"), ok);
    router.add("POST", QStringLiteral("/api/v1/orders/{id}/cancel"), ok);

    const Router::Match match = router.match(method, path);
    QCOMPARE(match.status, status);
    // A route is returned for 200 alone. For 404 and 405 the pointer is null and the id is empty.
    QCOMPARE(match.route != nullptr, status == 200);
    QCOMPARE(match.params.value(QStringLiteral("id")), id);
    QCOMPARE(match.allowed.join(','), allowed);
}

void DevServerCoreTest::queryDecoding_data()
{
    QTest::addColumn<QByteArray>("rawQuery");
    // Keys and values alternate in one list, which makes their order part of the comparison.
    QTest::addColumn<QStringList>("flattened");

    QTest::newRow("empty") << QByteArray() << QStringList{};
    // The query is split before it is decoded: a+b%2Bc becomes "a b+c", where the first plus is a
    // space and the encoded one a real plus.
    QTest::newRow("plus and percent") << QByteArray("q=a+b%2Bc&x=%25") << QStringList{"q", "a b+c", "x", "%"};
    QTest::newRow("key without value") << QByteArray("flag&k=") << QStringList{"flag", "", "k", ""};
    // For a=1&b=2&a=3 the later value replaces the first one in place, giving a=3 and then b=2.
    QTest::newRow("repeat keeps first place, last value")
        << QByteArray("a=1&b=2&a=3") << QStringList{"a", "3", "b", "2"};
    QTest::newRow("utf-8") << QByteArray("%D8%AF=%D9%88") << QStringList{"د", "و"};
}

void DevServerCoreTest::queryDecoding()
{
    QFETCH(QByteArray, rawQuery);
    QFETCH(QStringList, flattened);
    HttpRequest request;
    request.rawQuery = rawQuery;
    QStringList actual;
    for (const auto &[key, value] : request.queryItems())
        actual << key << value;
    QCOMPARE(actual, flattened);
}

void DevServerCoreTest::multipartParsing()
{
    // The second part's data holds a line break followed by --Xy, the start of a delimiter. The
    // parser has to compare the complete boundary before it ends a part.
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                            "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"r.pdf\"\r\n"
                            "Content-Type: application/pdf\r\n\r\n%PDF-1.4\r\n--Xy\r\n--XyZ--\r\n";
    // The boundary is quoted in this header and unquoted in the last check below; the quotes are
    // not part of it.
    const auto parts = MultipartParser::parse("multipart/form-data; boundary=\"XyZ\"", body);
    QVERIFY(parts);
    QCOMPARE(parts->size(), 2);
    QCOMPARE(parts->at(0).name, QStringLiteral("a"));
    // A field without a filename has no value at all here, which keeps it distinct from a file
    // with an empty name.
    QVERIFY(!parts->at(0).filename);
    QCOMPARE(parts->at(0).data, QByteArray("1"));
    QCOMPARE(parts->at(1).filename, std::optional<QString>(QStringLiteral("r.pdf")));
    QCOMPARE(parts->at(1).contentType, QByteArray("application/pdf"));
    // A line break or a near-boundary inside the data does not end the part.
    QCOMPARE(parts->at(1).data, QByteArray("%PDF-1.4\r\n--Xy"));

    // Both failures give no result rather than an empty or partial list: first a content type that
    // is not multipart, then a body without the closing delimiter.
    QVERIFY(!MultipartParser::parse("application/json", body));
    QVERIFY(!MultipartParser::parse("multipart/form-data; boundary=XyZ", "--XyZ\r\nno end"));
}

QTEST_GUILESS_MAIN(DevServerCoreTest)
#include "devserver_core_test.moc"
