/*
 * Exercises the offline lease from its value object up to its store, using a fake clock fixed at
 * one instant and an in-memory secure store, so results depend on neither real time nor a platform
 * keychain. Bootstrap JSON built by a helper goes through saveBootstrapLease, which hands back a
 * credential and writes it under a key derived from the scope; read then has to return the same
 * credential or nothing. Several tests look at the raw contents of the secure store as well,
 * because a rejected lease must also be gone from there. Each test builds its own lease store over
 * the shared secure store, which is replaced before every run.
 */
#include "app/offline/offline_lease_credential.h"
#include "app/offline/offline_lease_scope_exception.h"
#include "app/offline/offline_lease_store.h"
#include "app/offline/offline_scope_key.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::offline::OfflineLeaseCredential;
using korvi::offline::OfflineLeaseScopeException;
using korvi::offline::OfflineLeaseStore;

namespace {

// The clock in these tests stands at this instant and is never moved, so expiries are expressed as
// offsets from it or as literal times on the same day.
const QDateTime kNow(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
const QString kScope =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// Token and expiry are raw JSON values so that a caller can pass null or unreadable text. The
// modules are untidy on purpose: padded, empty and numeric entries should come out as "sales",
// "inventory" and "4", and the epoch given as the string "7" should be read as the number 7.
QJsonObject lease(const QJsonValue &token, const QJsonValue &expiresAt, qint64 tenant = 1,
                  const QString &type = QStringLiteral("pharmacy"))
{
    return QJsonObject{{QStringLiteral("token"), token},
                       {QStringLiteral("tenant"),
                        QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("id"), tenant}}},
                       {QStringLiteral("expires_at"), expiresAt},
                       {QStringLiteral("modules"), QJsonArray{" sales ", "", "inventory", 4}},
                       {QStringLiteral("revocation_epoch"), "7"}};
}

QString inAnHour()
{
    return kNow.addSecs(3600).toString(Qt::ISODate);
}

} // namespace

// The offline lease: when it may be used, how it is kept per scope, and
// which bootstrap leases are refused.
class TestOfflineLeaseStore final : public QObject
{
    Q_OBJECT

private:
    korvi::platform::FakeClock m_clock{kNow};
    korvi::platform::MemorySecureStore m_store;

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so checks that the store is
    // empty are not disturbed by entries from an earlier row.
    void init() { m_store = korvi::platform::MemorySecureStore(); }

    void usableOnlyMoreThanFifteenSecondsBeforeItExpires_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("usable");
        // The margin is strict: with 16 s left the lease is usable, with exactly 15 s it no longer
        // is.
        QTest::newRow("16 s left") << "t" << 16 << true;
        QTest::newRow("exactly 15 s left") << "t" << 15 << false;
        QTest::newRow("expired") << "t" << -1 << false;
        QTest::newRow("blank token") << "  " << 3600 << false;
    }

    void usableOnlyMoreThanFifteenSecondsBeforeItExpires()
    {
        QFETCH(QString, token);
        QFETCH(int, secondsLeft);
        QFETCH(bool, usable);
        const OfflineLeaseCredential credential(token, kNow.addSecs(secondsLeft), 1, {}, std::nullopt);
        QCOMPARE(credential.isUsableAt(kNow), usable);
    }

    void storageFormRoundTrips()
    {
        // The expiry is 12:01:00 at +03:00, which must be stored as 09:01:00.000Z, and the padded
        // token must be stored trimmed.
        const OfflineLeaseCredential credential(QStringLiteral(" tok "),
                                                kNow.addSecs(60).toOffsetFromUtc(3 * 3600), 12,
                                                {QStringLiteral("sales"), QStringLiteral("inventory")}, 4);
        const QJsonObject stored = credential.toStorageJson();
        QCOMPARE(stored.value(QStringLiteral("token")).toString(), QStringLiteral("tok"));
        QCOMPARE(stored.value(QStringLiteral("expires_at")).toString(),
                 QStringLiteral("2026-03-10T09:01:00.000Z"));
        // Modules are held as a set, which has no order of its own; the stored array is sorted, so
        // the same lease gives the same text.
        QCOMPARE(stored.value(QStringLiteral("modules")).toArray(), QJsonArray({"inventory", "sales"}));
        QCOMPARE(OfflineLeaseCredential::fromStorageJson(stored), std::optional(credential));

        // Only token, expiry and pharmacy are required.
        QVERIFY(OfflineLeaseCredential::fromStorageJson(
            QJsonObject{{"token", "t"}, {"expires_at", "2026-03-10T10:00:00+03:00"}, {"pharmacy_id", "3"}}));
        // The value accepted above expires at 07:00 UTC, two hours before kNow, so parsing does
        // not judge expiry; that is left to isUsableAt. It also takes the pharmacy id as the
        // string "3", whereas "x" fails here.
        for (const QJsonValue &bad :
             {QJsonValue(QJsonArray()),
              QJsonValue(QJsonObject{{"token", " "}, {"expires_at", "2026-03-10"}, {"pharmacy_id", 1}}),
              QJsonValue(QJsonObject{{"token", "t"}, {"expires_at", "soon"}, {"pharmacy_id", 1}}),
              QJsonValue(
                  QJsonObject{{"token", "t"}, {"expires_at", "2026-03-10T10:00:00Z"}, {"pharmacy_id", "x"}})})
            QVERIFY(!OfflineLeaseCredential::fromStorageJson(bad));
    }

    void aBootstrapLeaseIsKeptUnderItsScopeAndReadBack()
    {
        OfflineLeaseStore store(m_store, m_clock);
        const auto saved = store.saveBootstrapLease(lease(" tok ", inAnHour()), 1, kScope);
        QVERIFY(saved);
        QCOMPARE(saved->token(), QStringLiteral("tok"));
        QCOMPARE(saved->modules(), QSet<QString>({"sales", "inventory", "4"}));
        QCOMPARE(saved->revocationEpoch(), std::optional<qint64>(7));
        // Pins the key format: with another prefix or hash, leases already stored would no longer
        // be found.
        QCOMPARE(OfflineLeaseStore::keyForScope(kScope),
                 QStringLiteral("pharmacy_management_offline_lease_v1:") +
                     korvi::offline::OfflineScopeKey::hash(kScope));
        QVERIFY(m_store.contents().contains(OfflineLeaseStore::keyForScope(kScope)));
        QCOMPARE(store.read(1, kScope), saved);
        // Another scope has none.
        QVERIFY(!store.read(1, kScope + QStringLiteral("x")));
    }

    // A sign-out removes the lease of every scope the store kept, those of
    // scopes left earlier included, and leaves no list behind; a scope
    // cleared on its own leaves the list too.
    void clearAllRemovesTheLeaseOfEveryScope()
    {
        OfflineLeaseStore store(m_store, m_clock);
        const QString other = kScope + QStringLiteral("x");
        const QString third = kScope + QStringLiteral("y");
        QVERIFY(store.saveBootstrapLease(lease("one", inAnHour()), 1, kScope));
        QVERIFY(store.saveBootstrapLease(lease("two", inAnHour(), 2), 2, other));
        QVERIFY(store.saveBootstrapLease(lease("three", inAnHour(), 3), 3, third));
        // Saves a scope that is already listed, so a repeated save must not leave anything behind
        // after clearAll.
        QVERIFY(store.saveBootstrapLease(lease("two again", inAnHour(), 2), 2, other));
        store.clear(third);
        QVERIFY(!m_store.contents().contains(OfflineLeaseStore::keyForScope(third)));

        // A second store over the same secure store, as after a restart.
        OfflineLeaseStore later(m_store, m_clock);
        // This instance has saved nothing itself, so it can learn which scopes to clear only from
        // what the secure store holds.
        later.clearAll();
        QVERIFY(!later.read(1, kScope));
        QVERIFY(!later.read(2, other));
        QCOMPARE(m_store.contents().keys(), QStringList());
    }

    void readDeletesWhatItCannotHandOut_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint64>("pharmacyId");
        QTest::newRow("another pharmacy")
            << R"({"token":"t","expires_at":"2026-03-10T10:00:00Z","pharmacy_id":2})" << qint64(1);
        // Ten seconds after kNow, so not yet expired but inside the 15 s margin.
        QTest::newRow("expires within 15 s")
            << R"({"token":"t","expires_at":"2026-03-10T09:00:10Z","pharmacy_id":1})" << qint64(1);
        QTest::newRow("not json") << "{token" << qint64(1);
        QTest::newRow("blank") << "  " << qint64(1);
    }

    void readDeletesWhatItCannotHandOut()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, pharmacyId);
        // Written directly, since saveBootstrapLease would not keep such entries.
        m_store.write(OfflineLeaseStore::keyForScope(kScope), stored);
        OfflineLeaseStore store(m_store, m_clock);
        QVERIFY(!store.read(pharmacyId, kScope));
        // A blank entry may stay or go, as it holds no lease; the other rows must have been
        // deleted by the read.
        QVERIFY(m_store.contents().isEmpty() || stored.trimmed().isEmpty());
    }

    void bootstrapLeasesThatAreNotKept_data()
    {
        QTest::addColumn<QJsonObject>("given");
        // True means the save must throw because the lease belongs to another tenant; false means
        // it returns no credential without throwing.
        QTest::addColumn<bool>("refused");
        QTest::newRow("no token") << lease(QJsonValue(), inAnHour()) << false;
        QTest::newRow("blank token") << lease("  ", inAnHour()) << false;
        QTest::newRow("unreadable expiry") << lease("t", "later") << false;
        QTest::newRow("expires within 15 s") << lease("t", kNow.addSecs(15).toString(Qt::ISODate)) << false;
        QTest::newRow("other pharmacy") << lease("t", inAnHour(), 2) << true;
        // The id matches the pharmacy here, so only the tenant type can cause the refusal.
        QTest::newRow("other tenant type") << lease("t", inAnHour(), 1, QStringLiteral("warehouse")) << true;
    }

    void bootstrapLeasesThatAreNotKept()
    {
        QFETCH(QJsonObject, given);
        QFETCH(bool, refused);
        OfflineLeaseStore store(m_store, m_clock);
        // A good lease is stored first, so that the final check shows the failed save removed it,
        // along with the list of scopes.
        QVERIFY(store.saveBootstrapLease(lease("old", inAnHour()), 1, kScope));
        try {
            QVERIFY(!store.saveBootstrapLease(given, 1, kScope));
            // Reached only when the save did not throw, so a row that expects a refusal fails
            // here.
            QVERIFY(!refused);
        } catch (const OfflineLeaseScopeException &e) {
            QVERIFY(refused);
            QCOMPARE(e.message(),
                     QStringLiteral("رفض التطبيق تصريح العمل دون اتصال لأنه يعود إلى صيدلية أخرى."));
        }
        // The lease kept before is gone either way.
        QVERIFY(m_store.contents().isEmpty());
    }

    void metadataNeverCarriesTheToken()
    {
        const QJsonObject metadata = OfflineLeaseStore::sanitizedMetadata(lease("secret", inAnHour()));
        QVERIFY(!metadata.contains(QStringLiteral("token")));
        QVERIFY(metadata.contains(QStringLiteral("expires_at")));
        // Searches the whole serialised text, which would also reveal the token under another key
        // or nested deeper.
        QVERIFY(!QJsonDocument(metadata).toJson().contains("secret"));
        QCOMPARE(OfflineLeaseStore::sanitizedMetadata(QJsonValue("x")), QJsonObject());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestOfflineLeaseStore)
#include "tst_offline_lease_store.moc"
