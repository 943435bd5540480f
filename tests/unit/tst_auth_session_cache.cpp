/*
 * Covers the life of a session cached on the device: how it is written, when a restart may use it,
 * and what a password change and a sign-out do to it. Each test builds its own Client, seeds the
 * in-memory store through cacheSession() or by direct writes, then reads the outcome through
 * AuthApi or from the raw keys. The clock is a second input: cacheSession() stamps the entry with
 * its current time, and a restore judges that stamp against the clock as it then stands. The
 * sign-in token lives under its own key, so a test of restoreSession() has to store it besides
 * caching the session.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/auth_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::AuthApi;
using korvi::test::outcomeOf;

namespace {

const QString token = QStringLiteral("tok-123");

// The store is addressed by QString while the key constants are plain characters; each byte
// becomes one character, so a key must stay within Latin-1.
QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Only the status decides whether a session built from this has an approved pharmacy; pass
// "pending" for one that has none.
QJsonObject pharmacy(qint64 id, const char *status = "approved")
{
    return QJsonObject{{"type", "pharmacy"}, {"id", id}, {"name", "صيدلية"}, {"status", status}};
}

// A sign-in answer as the server gives it.
AuthSession sessionWith(const QJsonArray &organizations, const QJsonArray &roles, bool mustChange = false)
{
    return AuthSession::fromJson(QJsonObject{
        {"token", token},
        {"user", QJsonObject{{"id", 9},
                             {"name", "زينب"},
                             {"roles", roles},
                             {"permissions", QJsonArray{"pharmacy.sales"}},
                             {"permissions_authoritative", true},
                             {"must_change_password", mustChange}}},
        {"approval", QJsonObject{{"organizations", organizations}}},
    });
}

// A session that a restore accepts: user 9 with one approved pharmacy, 3. The trust tests check
// for these two numbers, so change them together.
AuthSession staffSession(bool mustChange = false)
{
    return sessionWith(QJsonArray{pharmacy(3)}, QJsonArray{"pharmacy_staff"}, mustChange);
}

} // namespace

// The device's cached copy of the session: what is written, and when a
// restart may trust it without asking the server.
class TestAuthSessionCache final : public QObject
{
    Q_OBJECT

private:
    struct Client
    {
        Client()
            : api(scope, store, clock)
        {
            // No server: anything that tried to send would fail at once.
            api.setApiBase(QUrl(QStringLiteral("http://127.0.0.1:1/api/v1")));
        }
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        FakeClock clock;
        // Declared last because members are built in declaration order and this one is handed the
        // other three. It sees later changes to them, which is why a test can move the clock or
        // write to the store after construction.
        AuthApi api;
    };

private Q_SLOTS:
    void cacheSessionWritesTheCachedFormAndUtcTime()
    {
        Client client;
        // A local time three hours ahead of UTC, so a stamp written without conversion would show:
        // 12:30:05 here must be stored as 09:30:05 with milliseconds and a Z.
        client.clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 30, 5), QTimeZone(3 * 3600)));
        client.api.cacheSession(staffSession());
        QCOMPARE(client.store.read(key(AuthApi::cachedSessionVerifiedAtKey)),
                 std::optional<QString>(QStringLiteral("2026-03-01T09:30:05.000Z")));
        // Parsed back into an object so that the comparison does not depend on key order or
        // spacing in the stored text.
        const QJsonObject cached =
            QJsonDocument::fromJson(client.store.read(key(AuthApi::cachedSessionKey))->toUtf8()).object();
        QCOMPARE(cached, staffSession().toCacheJson());
        // The cache never becomes the token's home.
        QVERIFY(!client.store.read(key(AuthApi::tokenKey)));
    }

    // Confirmation time relative to now, in seconds, and whether it is trusted.
    void trustWindow_data()
    {
        QTest::addColumn<qint64>("offsetSeconds");
        QTest::addColumn<bool>("trusted");
        const qint64 week = 7 * 24 * 3600;
        QTest::newRow("just now") << qint64(0) << true;
        // Both ends of the window are inclusive: an age of 604800 s is trusted and 604801 s is
        // not, and a stamp 300 s in the future passes while 301 s does not.
        QTest::newRow("exactly 7 days ago") << -week << true;
        QTest::newRow("7 days and 1 s ago") << -week - 1 << false;
        QTest::newRow("200 s ahead (clock skew)") << qint64(200) << true;
        QTest::newRow("exactly 300 s ahead") << qint64(300) << true;
        QTest::newRow("301 s ahead") << qint64(301) << false;
    }

    void trustWindow()
    {
        QFETCH(qint64, offsetSeconds);
        QFETCH(bool, trusted);
        Client client;
        const QDateTime now = client.clock.now();
        // The clock is moved to the confirmation time for the write and then put back. With an
        // offset of -604801 the entry is therefore one second older than a week when it is
        // restored.
        client.clock.setNow(now.addSecs(offsetSeconds));
        client.api.cacheSession(staffSession());
        client.clock.setNow(now);

        // Differs from the "tok-123" inside the cached session, so the token check below can tell
        // which of the two was used.
        const std::optional<AuthSession> restored = client.api.restoreCachedSession(QStringLiteral("fresh"));
        QCOMPARE(restored.has_value(), trusted);
        if (restored) {
            // The token comes from the token key, not from the cached copy.
            QCOMPARE(restored->token(), QStringLiteral("fresh"));
            QCOMPARE(restored->userId(), std::optional<qint64>(9));
            QCOMPARE(restored->approvedPharmacyId(), std::optional<qint64>(3));
        }
        // An untrusted entry is left for the next confirmation to replace.
        QVERIFY(client.store.read(key(AuthApi::cachedSessionKey)));
    }

    void brokenEntriesAreNotTrusted_data()
    {
        // Optional columns let a row leave a key out altogether, which is a different case from a
        // key that holds bad text.
        QTest::addColumn<std::optional<QString>>("cached");
        QTest::addColumn<std::optional<QString>>("verifiedAt");
        const QString good =
            QString::fromUtf8(QJsonDocument(staffSession().toCacheJson()).toJson(QJsonDocument::Compact));
        // The test does not set the clock, so these rows isolate a broken session only while this
        // time lies inside the trust window around the clock's starting time.
        const QString now = QStringLiteral("2026-01-01T09:00:00Z");
        QTest::newRow("no confirmation time") << std::optional<QString>(good) << std::optional<QString>();
        QTest::newRow("unparsable time")
            << std::optional<QString>(good) << std::optional<QString>(QStringLiteral("gestern"));
        QTest::newRow("no session") << std::optional<QString>() << std::optional<QString>(now);
        QTest::newRow("not JSON") << std::optional<QString>(QStringLiteral("{user"))
                                  << std::optional<QString>(now);
        // Parses without error but is no object, so a successful parse alone must not be enough.
        QTest::newRow("a JSON list") << std::optional<QString>(QStringLiteral("[1]"))
                                     << std::optional<QString>(now);
        QTest::newRow("user is a text")
            << std::optional<QString>(QStringLiteral("{\"user\":\"x\"}")) << std::optional<QString>(now);
        // Complete and well formed, with a user and a role; the pending pharmacy is the one thing
        // that makes it unusable.
        const QString noAccess = QString::fromUtf8(
            QJsonDocument(
                sessionWith(QJsonArray{pharmacy(3, "pending")}, QJsonArray{"pharmacy_staff"}).toCacheJson())
                .toJson(QJsonDocument::Compact));
        QTest::newRow("no approved pharmacy")
            << std::optional<QString>(noAccess) << std::optional<QString>(now);
    }

    void brokenEntriesAreNotTrusted()
    {
        QFETCH(std::optional<QString>, cached);
        QFETCH(std::optional<QString>, verifiedAt);
        Client client;
        if (cached)
            client.store.write(key(AuthApi::cachedSessionKey), *cached);
        if (verifiedAt)
            client.store.write(key(AuthApi::cachedSessionVerifiedAtKey), *verifiedAt);
        QVERIFY(!client.api.restoreCachedSession(token));
    }

    // A trusted cache answers the restart without a request; the flag says so.
    void restoreFromTrustedCacheSendsNothing()
    {
        Client client;
        // cacheSession() does not store the token, and without one restoreSession() reports no
        // sign-in however good the cache is.
        client.store.write(key(AuthApi::tokenKey), token);
        client.api.cacheSession(staffSession());
        client.clock.advanceMs(3600 * 1000);
        const auto outcome = outcomeOf(client.api.restoreSession());
        QVERIFY(!outcome.error);
        // Two checks in one: a value is there, and it is true. A finished restore without a
        // sign-in gives false instead, as in emptyTokenIsNoSignIn().
        QVERIFY(outcome.value && *outcome.value);
        QVERIFY(client.api.restoredFromCache());
    }

    void passwordChangeClearsTheDemandOfTheSameSignInOnly_data()
    {
        QTest::addColumn<QString>("storedToken");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("same sign-in") << token << true;
        QTest::newRow("another sign-in") << QStringLiteral("other") << false;
    }

    void passwordChangeClearsTheDemandOfTheSameSignInOnly()
    {
        QFETCH(QString, storedToken);
        QFETCH(bool, cleared);
        Client client;
        client.store.write(key(AuthApi::tokenKey), storedToken);
        // The session cached here was issued for "tok-123" in both rows, so only the token key
        // written above decides whether the demand counts as the same sign-in's.
        client.api.cacheSession(staffSession(true));
        const QString verifiedAt = *client.store.read(key(AuthApi::cachedSessionVerifiedAtKey));
        // Without this minute a rewritten stamp would equal the old one, and the last check could
        // not notice that the window had moved.
        client.clock.advanceMs(60 * 1000);

        AuthApi::clearCachedPasswordChangeDemand(client.store);

        const std::optional<AuthSession> restored = client.api.restoreCachedSession(storedToken);
        QVERIFY(restored);
        QCOMPARE(restored->mustChangePassword(), !cleared);
        // Not a server confirmation: the trust window does not move.
        QCOMPARE(*client.store.read(key(AuthApi::cachedSessionVerifiedAtKey)), verifiedAt);
    }

    void localSignOutDeletesAllFourKeys()
    {
        Client client;
        client.store.write(key(AuthApi::tokenKey), token);
        client.store.write(key(AuthApi::activePharmacyKey), QStringLiteral("3"));
        // Shows that sign-out removes its own keys by name and does not empty the whole store,
        // which may hold other entries.
        client.store.write(QStringLiteral("unrelated"), QStringLiteral("kept"));
        client.api.cacheSession(staffSession());
        const auto outcome = outcomeOf(client.api.logout(true));
        QVERIFY(!outcome.error);
        QCOMPARE(client.store.contents().keys(), QStringList{QStringLiteral("unrelated")});
        QVERIFY(!client.api.readToken());
    }

    void emptyTokenIsNoSignIn()
    {
        Client client;
        // The key exists but holds an empty text. A valid cache is put beside it to show that the
        // missing token alone ends the restore, with false and without an error.
        client.store.write(key(AuthApi::tokenKey), QString());
        client.api.cacheSession(staffSession());
        QVERIFY(!client.api.readToken());
        const auto outcome = outcomeOf(client.api.restoreSession());
        QVERIFY(!outcome.error);
        QVERIFY(outcome.value && !*outcome.value);
        QVERIFY(!client.api.restoredFromCache());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAuthSessionCache)
#include "tst_auth_session_cache.moc"
