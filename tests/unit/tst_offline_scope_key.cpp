/*
 * Checks how scope keys are built, read back, hashed and cut to a prefix. A key is expected as the
 * text pharmacy:id|user:digest|permissions:digest, or as signed-out when a part it needs is
 * absent. The table tests go through OfflineRuntime and the others call OfflineScopeKey directly,
 * so both entry points are held to the same key format. Expected keys are put together here from
 * fixed digests rather than by the code under test, so a change in trimming, sorting, joining or
 * hashing shows up as a mismatch.
 */
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_scope_key.h"

#include <QTest>

using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineScopeKey;

namespace {

using OptionalId = std::optional<qint64>;

// Digests worked out independently of this code (Python's hashlib).
const QString kUser7 = QStringLiteral("421fc6707fa8eb286b6bf5b2");         // "user-id:7"
const QString kLegacyToken = QStringLiteral("8343d0af5ce2d590bc9fe183");   // "legacy-token:abc.def"
const QString kNoPermissions = QStringLiteral("e3b0c44298fc1c149afbf4c8"); // ""
// The permissions are sorted and joined with a newline before hashing, so this digest also fixes
// the separator and the order.
const QString kInventoryAndSales =
    QStringLiteral("a9b4023b19e64ab750d0cff5");                           // "inventory.view\nsales.create"
// The first UTF-16 units run 0042, 0062, D83D, FF21, which is the order of the text hashed here.
const QString kUtf16Ordered = QStringLiteral("32b4659cdb341cce57e8b80c"); // "B\nb\n😀\nＡ"

// The digests go in ready-made: with kUser7 and kNoPermissions, id 12 gives
// pharmacy:12|user:421f...|permissions:e3b0....
QString pharmacyKey(qint64 id, const QString &user, const QString &permissions)
{
    // The first arg fills %1. The two-string arg then fills %2 and %3 in one pass, so nothing
    // inside the user text can be taken for a place marker.
    return QStringLiteral("pharmacy:%1|user:%2|permissions:%3").arg(id).arg(user, permissions);
}

} // namespace

// Scope keys and their hashes: they partition every local record, so a key
// that changes when it should not strands data, and one that stays when it
// should change mixes two users' or two permission sets' data.
class TestOfflineScopeKey final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs buildsKnownKeys once for each row added here; column names and types must match
    // its QFETCH lines.
    void buildsKnownKeys_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<OptionalId>("pharmacyId");
        QTest::addColumn<QString>("token");
        QTest::addColumn<OptionalId>("userId");
        QTest::addColumn<QString>("expected");

        // Listed against sorted order on purpose of the check: the expected digest has
        // inventory.view first, so a build that skipped sorting would fail.
        const QStringList two{QStringLiteral("sales.create"), QStringLiteral("inventory.view")};
        QTest::newRow("user id") << two << OptionalId(12) << QStringLiteral("abc.def") << OptionalId(7)
                                 << pharmacyKey(12, kUser7, kInventoryAndSales);
        QTest::newRow("user id ignores the token")
            << two << OptionalId(12) << QStringLiteral("another-token") << OptionalId(7)
            << pharmacyKey(12, kUser7, kInventoryAndSales);
        // With no user id the token names the user. It is trimmed first, so the blanks and the tab
        // leave abc.def to be hashed.
        QTest::newRow("legacy token, trimmed")
            << two << OptionalId(12) << QStringLiteral("  abc.def\t") << OptionalId()
            << pharmacyKey(12, kLegacyToken, kInventoryAndSales);
        // Five entries come down to two: trimming makes the first equal to the last, the null and
        // the blank one are dropped, and the repeat counts once.
        QTest::newRow("blanks, order and duplicates")
            << QStringList{QStringLiteral(" inventory.view "), QString(), QStringLiteral("sales.create"),
                           QStringLiteral("   "), QStringLiteral("inventory.view")}
            << OptionalId(12) << QStringLiteral("t") << OptionalId(7)
            << pharmacyKey(12, kUser7, kInventoryAndSales);
        QTest::newRow("no permissions digest the empty text")
            << QStringList() << OptionalId(3) << QStringLiteral("t") << OptionalId(7)
            << pharmacyKey(3, kUser7, kNoPermissions);
        // UTF-16 code units put a surrogate pair (U+1F600) before U+FF21;
        // code point order would not.
        QTest::newRow("utf-16 order")
            << QStringList{QStringLiteral("Ａ"), QStringLiteral("😀"), QStringLiteral("b"),
                           QStringLiteral("B")}
            << OptionalId(3) << QStringLiteral("t") << OptionalId(7) << pharmacyKey(3, kUser7, kUtf16Ordered);
        // A user id and a token are not enough: without a pharmacy there is no scope to name.
        QTest::newRow("no pharmacy") << two << OptionalId() << QStringLiteral("abc") << OptionalId(7)
                                     << QStringLiteral("signed-out");
        // The token's value does not matter beside a user id, but it must not be blank. Even user
        // 7 counts as signed out here.
        QTest::newRow("blank token") << two << OptionalId(12) << QStringLiteral(" \t ") << OptionalId(7)
                                     << QStringLiteral("signed-out");
    }

    void buildsKnownKeys()
    {
        QFETCH(QStringList, permissions);
        QFETCH(OptionalId, pharmacyId);
        QFETCH(QString, token);
        QFETCH(OptionalId, userId);
        QFETCH(QString, expected);
        QCOMPARE(OfflineRuntime::buildScopeKey(permissions, pharmacyId, token, userId), expected);
    }

    // Compares keys with each other instead of with fixed digests; pharmacy, token and user stay
    // the same, so only the permissions can make the difference.
    void onePermissionMoreIsAnotherScope()
    {
        const QStringList base{QStringLiteral("sales.create")};
        const QStringList more{QStringLiteral("sales.create"), QStringLiteral("sales.refund")};
        QVERIFY(OfflineScopeKey::build(base, 1, QStringLiteral("t"), 7) !=
                OfflineScopeKey::build(more, 1, QStringLiteral("t"), 7));
        // Case is part of a key.
        QVERIFY(OfflineScopeKey::build({QStringLiteral("Sales.create")}, 1, QStringLiteral("t"), 7) !=
                OfflineScopeKey::build(base, 1, QStringLiteral("t"), 7));
    }

    void readsThePharmacyId_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<OptionalId>("expected");

        QTest::newRow("pharmacy key with blanks around it")
            << QStringLiteral("  ") + pharmacyKey(12, kUser7, kNoPermissions) + QStringLiteral(" \n")
            << OptionalId(12);
        // Neither the user nor the permissions part is needed to read the id, only digits between
        // the colon and the bar.
        QTest::newRow("only the prefix matters") << QStringLiteral("pharmacy:40|anything") << OptionalId(40);
        QTest::newRow("digits without a bar") << QStringLiteral("pharmacy:12") << OptionalId();
        QTest::newRow("not digits") << QStringLiteral("pharmacy:x1|user:a") << OptionalId();
        // A plain signed number parse would accept -3, so the minus sign has to be refused as a
        // non-digit.
        QTest::newRow("negative") << QStringLiteral("pharmacy:-3|user:a") << OptionalId();
        // Twenty digits pass a digits-only check but exceed the qint64 maximum of
        // 9223372036854775807, so the conversion must report failure rather than wrap or clamp.
        QTest::newRow("beyond 64 bits")
            << QStringLiteral("pharmacy:99999999999999999999|user:a") << OptionalId();
        QTest::newRow("signed out") << QStringLiteral("signed-out") << OptionalId();
        QTest::newRow("unscoped") << QStringLiteral("unscoped") << OptionalId();
    }

    void readsThePharmacyId()
    {
        QFETCH(QString, key);
        QFETCH(OptionalId, expected);
        QCOMPARE(OfflineRuntime::pharmacyIdFromScopeKey(key), expected);
    }

    void hashesTheTrimmedKey()
    {
        const QString key = pharmacyKey(12, kUser7, kInventoryAndSales);
        // The whole hash is 64 hex digits; the short one is its first 24, so the two can be
        // matched by prefix.
        const QString full =
            QStringLiteral("2266c3ebf501282786b5551419863624c513e63630e7061ff8e9085311217b8c");
        QCOMPARE(OfflineScopeKey::hash(key), full);
        QCOMPARE(OfflineScopeKey::hash(QStringLiteral(" ") + key + QStringLiteral("\t")), full);
        QCOMPARE(OfflineScopeKey::shortHash(key), full.left(24));
    }

    // The prefix selects one user's keys in one pharmacy across permission sets, so it must change
    // with the user but not with the permissions.
    void pharmacyUserPrefixIgnoresOnlyThePermissions()
    {
        const QString a = OfflineScopeKey::build({QStringLiteral("a")}, 5, QStringLiteral("t"), 7);
        const QString b = OfflineScopeKey::build({QStringLiteral("b")}, 5, QStringLiteral("t"), 7);
        const QString otherUser = OfflineScopeKey::build({QStringLiteral("a")}, 5, QStringLiteral("t"), 8);
        // QVERIFY leaves the test when it fails, so the dereferences further down are reached only
        // when a prefix exists.
        QVERIFY(OfflineScopeKey::pharmacyUserPrefix(a).has_value());
        QCOMPARE(OfflineScopeKey::pharmacyUserPrefix(a), OfflineScopeKey::pharmacyUserPrefix(b));
        QVERIFY(OfflineScopeKey::pharmacyUserPrefix(a) != OfflineScopeKey::pharmacyUserPrefix(otherUser));
        // The prefix has to be literal leading text of the key, since it is matched with
        // startsWith.
        QVERIFY(b.startsWith(*OfflineScopeKey::pharmacyUserPrefix(a)));
        QCOMPARE(OfflineScopeKey::pharmacyUserPrefix(QStringLiteral("signed-out")), std::nullopt);
        // A pharmacy 5 prefix must not cover pharmacy 50.
        QVERIFY(!OfflineScopeKey::build({}, 50, QStringLiteral("t"), 7)
                     .startsWith(*OfflineScopeKey::pharmacyUserPrefix(a)));
    }
};

QTEST_GUILESS_MAIN(TestOfflineScopeKey)
#include "tst_offline_scope_key.moc"
