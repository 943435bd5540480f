/*
 * Checks how OrganizationLocationApi combines the server's answer with a verified status cached in
 * the secure store. A successful first call fills the cache; a fault or a changed location then
 * shows whether the entry is returned, kept or removed. The server and two tokens are shared by
 * the whole class, while each test has its own store, which several Clients may use at once.
 * Outages and overload may be covered by the cache, but a definite answer is passed on. Entries
 * are separated by user and pharmacy through the scope key.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/services/organization_location_api.h"
#include "app/services/organization_location_api_exception.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::offline::OfflineScopeTransitionException;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiRequestPipeline;
using korvi::services::OrganizationLocationApi;
using korvi::services::OrganizationLocationApiException;
using korvi::services::OrganizationLocationStatus;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::TaskOutcome;

namespace {

const QString locationPath = QStringLiteral("/api/v1/organization/location");
// The client's own text when no answer arrived and the cache may not or cannot stand in; it comes
// with status 503.
const QString unreachable = QStringLiteral("تعذر الوصول إلى الخادم. تحقق من الاتصال ثم أعد المحاولة.");

// Builds the key that separates cache entries: pharmacy 1 and user "aaaa" give
// "pharmacy:1|user:aaaa|permissions:..." with a fixed last part. Two clients of one pharmacy
// therefore differ in the user part alone.
QString scopeOf(qint64 pharmacyId, const char *user)
{
    return QStringLiteral("pharmacy:%1|user:%2|permissions:0123456789abcdef01234567")
        .arg(pharmacyId)
        .arg(QString::fromLatin1(user));
}

QJsonObject fault(const QString &kind, QJsonObject extra = {})
{
    return DevServer::fault(QStringLiteral("GET"), locationPath, kind, std::move(extra));
}

// The server gone: Qt sends a read again once when a kept-alive connection
// closes before the answer, so every attempt must find it closed.
QJsonObject dropped()
{
    return fault(QStringLiteral("close_before"), {{"count", 3}});
}

// Replaces a single location answer. The body goes out as given, so it may be HTML or an
// incomplete object.
QJsonObject answer(int status, const QByteArray &body)
{
    return fault(QStringLiteral("status"), {{"status", status}, {"body", QString::fromUtf8(body)}});
}

// Unpacks the stored exception so that a test can read its status and text. No error and an
// exception of another type both give nullopt, so a caller's QVERIFY(error) fails in either case.
std::optional<OrganizationLocationApiException>
locationError(const TaskOutcome<OrganizationLocationStatus> &outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const OrganizationLocationApiException &error) {
        // Returned as a copy, because the reference ends with the handler.
        return error;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The organisation location client against the local backend: the server's
// answer, the per-user and per-pharmacy cache, and what an outage gives.
class TestE2eOrganizationLocationApi final : public QObject
{
    Q_OBJECT

private:
    // One signed-in user's view of one pharmacy on a device whose secure store
    // may be shared with other users.
    struct Client
    {
        // `store` in the initialiser list and in the body is the parameter, not the member of the
        // same name. That is why `api` can be built from it although the member reference is
        // declared, and so bound, later.
        Client(const DevServer &server, MemorySecureStore &store, const QString &token, qint64 pharmacyId,
               const char *user)
            : api(scope, store, clock, scopeOf(pharmacyId, user), pharmacyId)
            , store(store)
        {
            // The active scope gets the same key that `api` was built with, so the client asks on
            // behalf of the pharmacy that is open.
            scope.setScopeKey(scopeOf(pharmacyId, user));
            // Overwrites the token of a Client built earlier on the same store, as when another
            // user signs in on the device. Cached entries have their own keys and stay.
            store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), token);
            api.setApiBase(QUrl(server.apiUrl()));
        }
        // Looks for the raw entry in the store. It tells whether something is there, not whether
        // the client would accept it; cachedStatus() answers that.
        bool hasEntry() const
        {
            return store.read(OrganizationLocationApi::storageKey(api.scopeKey(), api.organizationId()))
                .has_value();
        }

        FakeActiveScopeAccess scope;
        FakeClock clock;
        OrganizationLocationApi api;
        // Not owned: a test declares the store before its clients so that it outlives them.
        MemorySecureStore &store;
    };

    std::unique_ptr<DevServer> m_server;
    // The owner can read pharmacies 1 and 2, the staff member only pharmacy 1.
    QString m_ownerToken;
    QString m_staffToken;

    int requests()
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal())
            count += entry.toObject().value(QStringLiteral("path")).toString() == locationPath;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_ownerToken = m_server->mintToken(QStringLiteral("07700000001"));
        m_staffToken = m_server->mintToken(QStringLiteral("07700000002"));
        // An empty token would make later tests fail with misleading 401 answers, so minting is
        // checked here.
        QVERIFY(!m_ownerToken.isEmpty() && !m_staffToken.isEmpty());
    }

    // Locations are set again before each row because tests change them: pharmacy 1 verified,
    // pharmacy 2 unverified. The journal is cleared last, so the entries a test sees come from its
    // own requests.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setLocation(1, QStringLiteral("verified")));
        QVERIFY(m_server->setLocation(2, QStringLiteral("unverified")));
        QVERIFY(m_server->clearJournal());
    }

    void verifiedAnswerIsReadAndCached()
    {
        MemorySecureStore store;
        Client owner(*m_server, store, m_ownerToken, 1, "aaaaaaaaaaaaaaaaaaaaaaaa");
        // Sent even while the server is thought to be unreachable.
        owner.scope.setServerKnownUnavailable(true);
        const auto outcome = outcomeOf(owner.api.status());
        QVERIFY(!outcome.error);
        const OrganizationLocationStatus &status = *outcome.value;
        QCOMPARE(status.type(), QStringLiteral("pharmacy"));
        QCOMPARE(status.id(), qint64(1));
        QCOMPARE(status.nameAr(), QStringLiteral("صيدلية الشفاء"));
        QVERIFY(status.locationVerified());
        QVERIFY(status.latitude() && status.longitude() && status.locationVerifiedAt());
        // The first call found no entry, so the status must be marked as coming from the server,
        // and the verified answer is then stored.
        QVERIFY(!status.fromOfflineCache());
        QVERIFY(owner.hasEntry());
        // Unlike sign-in and account requests, this read runs inside the pharmacy scope.
        QCOMPARE(owner.scope.scopedRuns(), 1);

        // Entry 0 is the status request, as the client was given a minted token and had no need to
        // sign in over the network.
        const QJsonObject request = m_server->journal().at(0).toObject();
        QCOMPARE(request.value(QStringLiteral("raw_query")).toString(),
                 QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1"));
        QCOMPARE(request.value(QStringLiteral("authorization_present")), QJsonValue(true));
    }

    // A verified entry exists; then the server fails in one way or another.
    void failuresAfterAVerifiedAnswer_data()
    {
        QTest::addColumn<QJsonObject>("armed");
        QTest::addColumn<bool>("allowFallback");
        QTest::addColumn<int>("status"); // 0: the cached status is returned
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("entryKept");

        const QByteArray busy = R"({"message":"الخادم مشغول"})";
        // A dropped connection and the statuses 408, 429, 500 and 503 mean that the server cannot
        // answer now, so the verified entry covers them.
        QTest::newRow("connection dropped") << dropped() << true << 0 << QString() << true;
        QTest::newRow("503 answer") << answer(503, busy) << true << 0 << QString() << true;
        // The status alone decides; an unreadable error body does not stop the fallback.
        QTest::newRow("500 without JSON") << answer(500, "<html/>") << true << 0 << QString() << true;
        QTest::newRow("429") << answer(429, busy) << true << 0 << QString() << true;
        QTest::newRow("408") << answer(408, busy) << true << 0 << QString() << true;
        // Without fallback the same outage becomes an error, yet the entry stays for a later call
        // that allows it.
        QTest::newRow("connection dropped, no fallback") << dropped() << false << 503 << unreachable << true;
        QTest::newRow("503 answer, no fallback")
            << answer(503, busy) << false << 503 << QStringLiteral("الخادم مشغول") << true;
        // From here on the server gave a definite answer, so it is reported even though fallback
        // is allowed and an entry exists.
        QTest::newRow("404 is told, not covered") << answer(404, R"({"message":"غير موجود"})") << true << 404
                                                  << QStringLiteral("غير موجود") << true;
        QTest::newRow("error without message")
            << answer(422, "{}") << true << 422 << QStringLiteral("تعذر تنفيذ العملية.") << true;
        // The error keeps the status 200 that was received, with the text for an unreadable
        // answer. Nothing was learned about the location, so the entry stays.
        QTest::newRow("success that is not JSON") << fault(QStringLiteral("non_json")) << true << 200
                                                  << QStringLiteral("تعذر قراءة استجابة الخادم.") << true;
        QTest::newRow("success naming no organisation")
            << answer(200, "{}") << true << 200 << QStringLiteral("تعذر قراءة استجابة الخادم.") << true;
        // The answer is well formed but names pharmacy 2 while pharmacy 1 was asked for. The
        // client raises the 409 itself and removes the entry.
        QTest::newRow("answer for another pharmacy")
            << answer(200, R"({"organization":{"type":"pharmacy","id":2,"location_verified":true}})") << true
            << 409 << QStringLiteral("استجابة الموقع لا تطابق المنشأة الحالية.") << false;
        // Text must match the id exactly: "1" is accepted in idAsTextIsAccepted(), while "1.0" is
        // treated as another organisation.
        QTest::newRow("id 1.0 as text is not pharmacy 1")
            << answer(200, R"({"organization":{"type":"pharmacy","id":"1.0","location_verified":true}})")
            << true << 409 << QStringLiteral("استجابة الموقع لا تطابق المنشأة الحالية.") << false;
        // The session is over, so the cached status goes too and cannot be shown after a later
        // outage.
        QTest::newRow("401 drops the entry") << answer(401, R"({"message":"انتهت الجلسة"})") << true << 401
                                             << QStringLiteral("انتهت الجلسة") << false;
    }

    void failuresAfterAVerifiedAnswer()
    {
        QFETCH(QJsonObject, armed);
        QFETCH(bool, allowFallback);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(bool, entryKept);
        MemorySecureStore store;
        Client owner(*m_server, store, m_ownerToken, 1, "aaaaaaaaaaaaaaaaaaaaaaaa");
        // This call reaches the real server and creates the entry, so the fault must be armed
        // after it.
        QVERIFY(!outcomeOf(owner.api.status()).error);
        QVERIFY(m_server->armFault(armed));
        // An hour passes, so the covered rows also show that an entry of that age is still
        // accepted.
        owner.clock.advanceMs(3600 * 1000);

        const auto outcome = outcomeOf(owner.api.status(allowFallback));
        if (status == 0) {
            QVERIFY(!outcome.error);
            QVERIFY(outcome.value->fromOfflineCache());
            QVERIFY(outcome.value->locationVerified());
            QCOMPARE(outcome.value->id(), qint64(1));
        } else {
            const auto error = locationError(outcome);
            QVERIFY(error);
            QCOMPARE(error->statusCode(), status);
            QCOMPARE(error->message(), text);
        }
        QCOMPARE(owner.hasEntry(), entryKept);
        // One request filled the cache and at least one more met the fault. It is a lower bound
        // because Qt may send a dropped read twice, which makes three.
        QVERIFY(requests() >= 2);
    }

    void idAsTextIsAccepted()
    {
        MemorySecureStore store;
        Client owner(*m_server, store, m_ownerToken, 1, "aaaaaaaaaaaaaaaaaaaaaaaa");
        QVERIFY(m_server->armFault(
            answer(200, R"({"organization":{"type":"pharmacy","id":"1","location_verified":true}})")));
        const auto outcome = outcomeOf(owner.api.status());
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->id(), qint64(1));
        QVERIFY(owner.hasEntry());
    }

    // Verified, then no longer: the entry goes, and an outage is no longer covered.
    void unverifiedAnswerDropsTheEntry_data()
    {
        QTest::addColumn<QString>("state");
        // "unverified" keeps the coordinates and lacks only the verification, while "missing" has
        // no coordinates at all. Both must remove the entry.
        QTest::newRow("unverified") << QStringLiteral("unverified");
        QTest::newRow("missing") << QStringLiteral("missing");
    }

    void unverifiedAnswerDropsTheEntry()
    {
        QFETCH(QString, state);
        MemorySecureStore store;
        Client owner(*m_server, store, m_ownerToken, 2, "aaaaaaaaaaaaaaaaaaaaaaaa");
        // init() leaves pharmacy 2 unverified, so it is verified first; otherwise there would be
        // no entry to lose.
        QVERIFY(m_server->setLocation(2, QStringLiteral("verified")));
        QVERIFY(outcomeOf(owner.api.status()).value->locationVerified());
        QVERIFY(owner.hasEntry());

        QVERIFY(m_server->setLocation(2, state));
        const auto outcome = outcomeOf(owner.api.status());
        QVERIFY(!outcome.error);
        QVERIFY(!outcome.value->locationVerified());
        // Shows that the two rows really differ: coordinates are present in the unverified state
        // and absent in the missing one.
        QCOMPARE(outcome.value->latitude().has_value(), state == u"unverified");
        QVERIFY(!owner.hasEntry());

        // With the entry gone, the same outage that was covered before now ends in an error, so an
        // outdated verification cannot return.
        QVERIFY(m_server->armFault(dropped()));
        const auto error = locationError(outcomeOf(owner.api.status()));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 503);
        QCOMPARE(error->message(), unreachable);
    }

    // Two users of the same pharmacy on one device: each has an entry of its own.
    void cacheIsPerUser()
    {
        MemorySecureStore ownerStore;
        Client owner(*m_server, ownerStore, m_ownerToken, 1, "aaaaaaaaaaaaaaaaaaaaaaaa");
        QVERIFY(!outcomeOf(owner.api.status()).error);

        // The same store as the owner's, so the owner's entry is within reach and only the scope
        // key keeps it apart.
        Client staff(*m_server, ownerStore, m_staffToken, 1, "bbbbbbbbbbbbbbbbbbbbbbbb");
        QVERIFY(!staff.api.cachedStatus());
        QVERIFY(m_server->armFault(dropped()));
        // Fallback is allowed by default, but this user has no entry, so the outage is reported
        // and the owner's status is not borrowed.
        const auto error = locationError(outcomeOf(staff.api.status()));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), 503);
        // The other user's failure leaves the owner's entry alone.
        QVERIFY(owner.api.cachedStatus());
    }

    void refusedSignInDropsTheEntry_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sent");
        // Without a token the client refuses on the device, so 0 requests are sent; in the other
        // row the server itself gives the refusal.
        QTest::newRow("no token") << false << 401 << QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد.")
                                  << 0;
        QTest::newRow("not a member of the pharmacy")
            << true << 403 << QStringLiteral("لا تملك صلاحية الوصول إلى هذه المنشأة.") << 1;
    }

    void refusedSignInDropsTheEntry()
    {
        QFETCH(bool, withToken);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, sent);
        MemorySecureStore store;
        // The staff member belongs to pharmacy 1 only.
        Client staff(*m_server, store, withToken ? m_staffToken : QString(), 2, "bbbbbbbbbbbbbbbbbbbbbbbb");
        // Written by hand, because this user never gets a verified answer for pharmacy 2 that
        // would create it. The entry has the time of caching and, under `payload`, the answer in
        // the server's form.
        store.write(OrganizationLocationApi::storageKey(staff.api.scopeKey(), 2),
                    QStringLiteral("{\"cached_at\":\"") + staff.clock.now().toString(Qt::ISODate) +
                        QStringLiteral("\",\"payload\":{\"organization\":{\"type\":\"pharmacy\",\"id\":2,"
                                       "\"location_verified\":true}}}"));
        // Proves that the key and format above are right. Otherwise the later check for a missing
        // entry could pass without anything having been removed.
        QVERIFY(staff.api.cachedStatus());

        const auto error = locationError(outcomeOf(staff.api.status()));
        QVERIFY(error);
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->message(), text);
        QVERIFY(!staff.hasEntry());
        QCOMPARE(requests(), sent);
    }

    void scopeRefusalPassesUnchanged()
    {
        MemorySecureStore store;
        Client owner(*m_server, store, m_ownerToken, 1, "aaaaaaaaaaaaaaaaaaaaaaaa");
        QVERIFY(!outcomeOf(owner.api.status()).error);
        const QString switching = QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.");
        // Makes the scope refuse to run work, as while pharmacies are being switched.
        owner.scope.setRefusal(switching);
        const auto outcome = outcomeOf(owner.api.status());
        // The scope's exception arrives with its own type. It is neither turned into a location
        // error nor covered by the entry, although one exists and fallback is allowed.
        QVERIFY(outcome.failedWith<OfflineScopeTransitionException>());
        // The one request belongs to the first call; the refused one never reached the network.
        QCOMPARE(requests(), 1);
        QVERIFY(owner.hasEntry());
    }
};

// Provides the event loop the network code needs, without a display; the .moc include supplies the
// meta-object code for the class defined here.
QTEST_GUILESS_MAIN(TestE2eOrganizationLocationApi)
#include "tst_e2e_organization_location_api.moc"
