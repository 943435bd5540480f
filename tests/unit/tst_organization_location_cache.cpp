/*
 * Tests the stored copy of a pharmacy's location answer: the key it is kept under and when it may
 * be used in place of the server. Each test except the one for keys writes an entry straight into
 * an in-memory store under storageKey, then asks an OrganizationLocationApi for cachedStatus
 * against a fake clock. The same store is read again afterwards, because turning an entry down
 * also deletes it. Key, store and clock must therefore be the ones the api was built with, or a
 * missing entry would be mistaken for a refused one.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/organization_location_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::OrganizationLocationApi;

namespace {

// The two scopes differ only in the user part, so a key that left the user out would make them
// collide.
const QString ownerScope =
    QStringLiteral("pharmacy:12|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
const QString staffScope =
    QStringLiteral("pharmacy:12|user:cccccccccccccccccccccccc|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// Qt::ISODate writes whole seconds, so the age of an entry is exact only while the clock stands on
// a whole second. The organization text is spliced in unchecked, which lets a row put a list where
// an object belongs.
QString entry(const QDateTime &cachedAt, const QByteArray &organization)
{
    return QStringLiteral("{\"cached_at\":\"") + cachedAt.toUTC().toString(Qt::ISODate) +
           QStringLiteral("\",\"payload\":{\"organization\":") + QString::fromUtf8(organization) +
           QStringLiteral("}}");
}

const QByteArray verified12 = R"({"type":"pharmacy","id":12,"location_verified":true,"latitude":33.3})";

} // namespace

// The location cache entry: its key per user and pharmacy, and when it may
// stand in for the server.
class TestOrganizationLocationCache final : public QObject
{
    Q_OBJECT

private:
    struct Client
    {
        // The defaults are the owner's scope and pharmacy 12, the same pair the tests use to build
        // their keys.
        explicit Client(const QString &scopeKey = ownerScope, qint64 pharmacyId = 12)
            : api(scope, store, clock, scopeKey, pharmacyId)
        {}
        // Members are initialised in the order they are declared, so api must stay last: it is
        // built from the three above it.
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        FakeClock clock;
        OrganizationLocationApi api;
    };

private Q_SLOTS:
    void storageKeyNamesPharmacyAndScope()
    {
        // The key ends in the first 24 hex digits of the scope's SHA-256, that is 12 of its 32
        // bytes.
        const QByteArray digest =
            QCryptographicHash::hash(ownerScope.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
        // Blanks around the scope are dropped before hashing, so a padded scope finds the same
        // entry as the plain one.
        QCOMPARE(
            OrganizationLocationApi::storageKey(QStringLiteral("  ") + ownerScope + QStringLiteral("\n"), 12),
            QStringLiteral("organization_location_v1_pharmacy_12_") + QString::fromLatin1(digest));
        // A scope of blanks only counts as no scope, and the key then ends after the pharmacy id
        // without a digest or a trailing underscore.
        QCOMPARE(OrganizationLocationApi::storageKey(QStringLiteral("   "), 12),
                 QStringLiteral("organization_location_v1_pharmacy_12"));
        // Another user of the same pharmacy has an entry of its own.
        QVERIFY(OrganizationLocationApi::storageKey(ownerScope, 12) !=
                OrganizationLocationApi::storageKey(staffScope, 12));
    }

    void entryTrust_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<QByteArray>("organization");
        QTest::addColumn<bool>("trusted");
        // 604800 seconds, the greatest age still accepted. The next row goes one second past it.
        const qint64 week = 7 * 24 * 3600;
        QTest::newRow("fresh") << qint64(0) << verified12 << true;
        QTest::newRow("exactly 7 days old") << week << verified12 << true;
        QTest::newRow("7 days and 1 s old") << week + 1 << verified12 << false;
        // A negative age puts cached_at after the clock's time. An entry up to 300 s ahead is
        // still accepted, and one more second is refused.
        QTest::newRow("300 s ahead") << qint64(-300) << verified12 << true;
        QTest::newRow("301 s ahead") << qint64(-301) << verified12 << false;
        QTest::newRow("not verified")
            << qint64(0) << QByteArray(R"({"type":"pharmacy","id":12,"location_verified":false})") << false;
        // The organization's id is checked as well as the key: an entry under the key of pharmacy
        // 12 that holds id 13 is refused.
        QTest::newRow("another pharmacy")
            << qint64(0) << QByteArray(R"({"type":"pharmacy","id":13,"location_verified":true})") << false;
        QTest::newRow("another kind of organisation")
            << qint64(0) << QByteArray(R"({"type":"warehouse","id":12,"location_verified":true})") << false;
        QTest::newRow("organisation not an object") << qint64(0) << QByteArray("[]") << false;
    }

    void entryTrust()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(QByteArray, organization);
        QFETCH(bool, trusted);
        Client client;
        const QString key = OrganizationLocationApi::storageKey(ownerScope, 12);
        // Subtracting the age gives the time of writing: 604800 lies a week back, and -300 becomes
        // 300 s ahead of the clock.
        client.store.write(key, entry(client.clock.now().addSecs(-ageSeconds), organization));

        const auto cached = client.api.cachedStatus();
        QCOMPARE(cached.has_value(), trusted);
        // The rows that are accepted all hold verified12, so its latitude of 33.3 can be expected
        // here without a column of its own.
        if (cached) {
            QVERIFY(cached->fromOfflineCache());
            QCOMPARE(cached->latitude(), std::optional<double>(33.3));
        }
        // An entry that may not be used is gone, so it cannot answer later.
        QCOMPARE(client.store.read(key).has_value(), trusted);
    }

    void brokenEntriesAreDeleted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << QStringLiteral("{cached");
        QTest::newRow("a list") << QStringLiteral("[]");
        QTest::newRow("no cached_at") << QStringLiteral(R"({"payload":{}})");
        QTest::newRow("unparsable cached_at") << QStringLiteral(R"({"cached_at":"yesterday","payload":{}})");
        QTest::newRow("payload a text")
            << QStringLiteral(R"({"cached_at":"2026-01-01T09:00:00Z","payload":"x"})");
        QTest::newRow("no payload") << QStringLiteral(R"({"cached_at":"2026-01-01T09:00:00Z"})");
    }

    // Reading is what deletes the entry: cachedStatus answers nothing, raises no error for the
    // unreadable text, and leaves the key empty.
    void brokenEntriesAreDeleted()
    {
        QFETCH(QString, text);
        Client client;
        const QString key = OrganizationLocationApi::storageKey(ownerScope, 12);
        client.store.write(key, text);
        QVERIFY(!client.api.cachedStatus());
        QVERIFY(!client.store.read(key));
    }

    void entriesOfOtherScopesAreNotSeenNorCleared()
    {
        Client owner;
        owner.store.write(OrganizationLocationApi::storageKey(ownerScope, 12),
                          entry(owner.clock.now(), verified12));
        // The second client works on the owner's store and clock and differs only in its scope, so
        // nothing but the key keeps the two apart.
        OrganizationLocationApi staff(owner.scope, owner.store, owner.clock, staffScope, 12);
        QVERIFY(!staff.cachedStatus());
        staff.clearCachedStatus();
        // Clearing as staff must remove the staff key alone, so the owner's entry still answers.
        QVERIFY(owner.api.cachedStatus());

        // The static form needs no client: the store, scope and pharmacy id are enough to work out
        // the key to remove.
        OrganizationLocationApi::clearCachedStatusFor(owner.store, ownerScope, 12);
        QVERIFY(owner.store.contents().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrganizationLocationCache)
#include "tst_organization_location_cache.moc"
