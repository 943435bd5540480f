/*
 * Checks the address side of ApiRequestPipeline: the base it starts from, the origins it agrees to
 * use, and the URL that buildUrl makes from base, path, query and organisation. Most tests come in
 * pairs, where the _data slot fills a table and the slot of the same name runs once per row,
 * reading it with QFETCH. Pipelines are built over an in-memory scope and store, and no request is
 * sent. KORVI_API_ORIGIN is shared by the whole process, so the tests that set it also unset it.
 * It has to be set before defaultApiBase is called or a pipeline is constructed, because both take
 * their base from it.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_origin.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/memory_secure_store.h"
#include "platform/version_info.h"

#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiOrigin;
using korvi::services::ApiQuery;
using korvi::services::ApiRequest;
using korvi::services::ApiRequestPipeline;

// A type can be a test column only if the meta-type system knows it. These declarations stand
// outside the anonymous and class scopes and before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(ApiRequest::Organization)
Q_DECLARE_METATYPE(std::optional<qint64>)

// How a request's URI is built: the API base, the path as given, the query
// fully percent-encoded, and the pharmacy's organisation query last.
class TestApiRequestUri final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultBaseIsTheBuildOrigin()
    {
        // A value inherited from the shell that runs the tests would otherwise decide the first
        // comparison.
        qunsetenv("KORVI_API_ORIGIN");
        const QString buildBase =
            QString::fromUtf8(korvi::platform::VersionInfo::apiOrigin) + QStringLiteral("/api/v1");
        QCOMPARE(ApiRequestPipeline::defaultApiBase().toString(), buildBase);

        // The environment may point at the local server, never at plain http elsewhere.
        qputenv("KORVI_API_ORIGIN", "http://127.0.0.1:8080/");
        // The origin was given with a trailing slash, yet the result has a single slash before
        // "api/v1": the join must not yield "8080//api/v1".
        QCOMPARE(ApiRequestPipeline::defaultApiBase().toString(),
                 QStringLiteral("http://127.0.0.1:8080/api/v1"));
        // The variable outlives this slot, and a pipeline built by a later test would start from
        // the local address.
        qunsetenv("KORVI_API_ORIGIN");
    }

    // A refused origin in the environment never becomes the built-in one: a
    // sign-in meant for a training server would reach the live books.
    void refusedEnvironmentOriginSendsNowhere_data()
    {
        QTest::addColumn<QByteArray>("origin");
        QTest::newRow("plain http on the LAN") << QByteArray("http://10.1.2.3:8080");
        QTest::newRow("no scheme") << QByteArray("127.0.0.1:36671");
        QTest::newRow("plain http public host") << QByteArray("http://api.example.iq");
    }

    void refusedEnvironmentOriginSendsNowhere()
    {
        QFETCH(QByteArray, origin);
        qputenv("KORVI_API_ORIGIN", origin);
        // The environment is read at the time of the call, so the variable has to be set first.
        const QUrl base = ApiRequestPipeline::defaultApiBase();
        // The empty host is what marks a refused origin: such a URL names no server that a request
        // could reach.
        QVERIFY(base.host().isEmpty());
        QVERIFY(ApiOrigin::environmentRefusal().has_value());
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        ApiRequestPipeline pipeline(scope, store);
        // The constructor takes the same hostless base, so a pipeline created under a refused
        // origin starts out with nowhere to send to.
        QVERIFY(pipeline.apiBase().host().isEmpty());
        qunsetenv("KORVI_API_ORIGIN");
        // The refusal is worked out from the current environment and is gone as soon as the
        // variable is.
        QVERIFY(!ApiOrigin::environmentRefusal().has_value());
    }

    // The sentence names the value as typed and the reason; acceptable
    // origins have none.
    void originRefusal_data()
    {
        // An empty reason marks an origin that must be accepted. Otherwise the reason is a
        // fragment of the Arabic sentence, looked for with contains, so the rest of the wording
        // may change without touching this table.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("reason");

        QTest::newRow("https") << "https://api.example.iq" << QString();
        QTest::newRow("https with port and slash") << "https://api.example.iq:8443/" << QString();
        QTest::newRow("http loopback") << "http://127.0.0.1:36671" << QString();
        QTest::newRow("http localhost") << "http://localhost:8080" << QString();
        QTest::newRow("http loopback v6") << "http://[::1]:8080" << QString();
        QTest::newRow("plain http on the LAN") << "http://10.1.2.3:8080"
                                               << "http غير مشفر";
        QTest::newRow("plain http public host") << "http://api.example.iq"
                                                << "http غير مشفر";
        // The host merely begins with the loopback address and is an ordinary public name. A rule
        // that compared prefixes would let it through over plain http.
        QTest::newRow("host named like loopback") << "http://127.0.0.1.example.iq"
                                                  << "http غير مشفر";
        QTest::newRow("address without scheme") << "127.0.0.1:36671"
                                                << "ليس عنواناً كاملاً";
        // QUrl reads "localhost:8080" as scheme "localhost" with path "8080". The row asks for the
        // "not a full address" reason here, not for the unsupported-scheme reason that the ftp row
        // gets.
        QTest::newRow("name without scheme") << "localhost:8080"
                                             << "ليس عنواناً كاملاً";
        QTest::newRow("bare host") << "api.example.iq"
                                   << "ليس عنواناً كاملاً";
        QTest::newRow("other scheme") << "ftp://127.0.0.1"
                                      << "مخططه «ftp»";
        // https alone is not enough: a user name or password in the origin refuses it and has its
        // own reason.
        QTest::newRow("credentials") << "https://user:pw@api.example.iq"
                                     << "اسم مستخدم أو كلمة مرور";
        QTest::newRow("no host") << "https://"
                                 << "ليس عنواناً كاملاً";
        QTest::newRow("space inside") << "http://127.0.0.1 :8080"
                                      << "ليس عنواناً كاملاً";
    }

    // Holds the two forms of the rule together: refusal, which takes the typed text, and
    // isAcceptable, which takes a parsed URL, must give the same verdict for each row.
    void originRefusal()
    {
        QFETCH(QString, origin);
        QFETCH(QString, reason);
        const std::optional<QString> refusal = ApiOrigin::refusal(origin);
        if (reason.isEmpty()) {
            // value_or gives the failure text something to print when the optional is empty, which
            // is the passing case.
            QVERIFY2(!refusal, qPrintable(refusal.value_or(QString())));
            QVERIFY(ApiOrigin::isAcceptable(QUrl(origin)));
            return;
        }
        QVERIFY(refusal);
        // U+2066 and U+2069 isolate the origin as left-to-right text. Without them its dots,
        // colons and slashes could be reordered on screen inside the right-to-left sentence. The
        // origin must appear exactly as typed, not as QUrl would normalise it.
        QVERIFY2(refusal->contains(QStringLiteral("«\u2066") + origin + QStringLiteral("\u2069»")),
                 qPrintable(*refusal));
        QVERIFY2(refusal->contains(reason), qPrintable(*refusal));
        QVERIFY(!ApiOrigin::isAcceptable(QUrl(origin)));
    }

    void acceptsOnlySafeOrigins_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("https") << "https://api.example.iq/api/v1" << true;
        QTest::newRow("https with port") << "https://api.example.iq:8443/api/v1" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080/api/v1" << true;
        QTest::newRow("http loopback v4 range") << "http://127.20.0.3:8080/api/v1" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:8080/api/v1" << true;
        QTest::newRow("http localhost") << "http://localhost:8080/api/v1" << true;
        QTest::newRow("http on the LAN") << "http://192.168.1.5/api/v1" << false;
        QTest::newRow("http public host") << "http://api.example.iq/api/v1" << false;
        QTest::newRow("http host named like localhost") << "http://localhost.example.iq/api/v1" << false;
        QTest::newRow("http host named like loopback") << "http://127.0.0.1.example.iq/api/v1" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1/api/v1" << false;
        QTest::newRow("credentials in the origin") << "https://user:pw@api.example.iq/api/v1" << false;
        // Three slashes leave the host empty: "/api/v1" is the path, and the https scheme does not
        // make up for the missing server.
        QTest::newRow("no host") << "https:///api/v1" << false;
    }

    void acceptsOnlySafeOrigins()
    {
        QFETCH(QString, base);
        QFETCH(bool, accepted);
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        ApiRequestPipeline pipeline(scope, store);
        // Remembered because a refused base must leave the former one in place, neither cleared
        // nor half replaced.
        const QUrl before = pipeline.apiBase();
        QCOMPARE(pipeline.setApiBase(QUrl(base)), accepted);
        QCOMPARE(pipeline.apiBase(), accepted ? QUrl(base) : before);
    }

    void buildsUri_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<ApiQuery>("query");
        QTest::addColumn<ApiRequest::Organization>("organization");
        QTest::addColumn<std::optional<qint64>>("pharmacyId");
        QTest::addColumn<QString>("scopeKey");
        QTest::addColumn<QString>("expected");

        // The pharmacy's id is taken from the "pharmacy:7" part of the scope key. The keys
        // "signed-out" and "unscoped" carry none.
        const QString pharmacy7 =
            QStringLiteral("pharmacy:7|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
        const auto added = ApiRequest::Organization::Added;
        const auto only = ApiRequest::Organization::Only;
        const auto none = ApiRequest::Organization::None;
        // An empty id leaves the choice of pharmacy to the scope key.
        const std::optional<qint64> noId;

        // Added contributes nothing when neither the request nor the scope names a pharmacy, and
        // an empty query must not leave a lone "?" behind.
        QTest::newRow("signed out, no query: no '?' at all")
            << "/pharmacy/warehouses" << ApiQuery{} << added << noId << "signed-out"
            << "https://api.test/api/v1/pharmacy/warehouses";
        // A raw "+" is widely read as a space in queries, so plus becomes %2B and space becomes
        // %20. Arabic goes out as UTF-8 bytes: the first letter, U+062F, is D8 AF and so %D8%AF.
        QTest::newRow("every reserved character and Arabic encoded")
            << "/search" << ApiQuery{{"q", "a+b & c=d #% دواء"}} << added << noId << "unscoped"
            << "https://api.test/api/v1/search?q=a%2Bb%20%26%20c%3Dd%20%23%25%20%D8%AF%D9%88%D8%A7%D8%A1";
        // Left raw, the key "a&b=c" would split into a parameter "a" and a parameter "b".
        QTest::newRow("keys are encoded too")
            << "/x" << ApiQuery{{"a&b=c", "1"}} << added << noId << "unscoped"
            << "https://api.test/api/v1/x?a%26b%3Dc=1";
        QTest::newRow("path parameters, caller's, then the scope's organisation")
            << "/orders?status=open" << ApiQuery{{"q", "x"}} << added << noId << pharmacy7
            << "https://api.test/api/v1/orders?status=open&q=x&organization_type=pharmacy&organization_id=7"
               "&pharmacy_id=7";
        // The 99 at the front becomes 7 in the same position, and the two missing organisation
        // parameters follow at the end. The name occurs once, so the server never has to choose
        // between two pharmacies.
        QTest::newRow("caller's pharmacy_id is replaced in place by the scope's")
            << "/orders" << ApiQuery{{"pharmacy_id", "99"}, {"q", "x"}} << added << noId << pharmacy7
            << "https://api.test/api/v1/"
               "orders?pharmacy_id=7&q=x&organization_type=pharmacy&organization_id=7";
        QTest::newRow("path's organization_id is replaced too")
            << "/orders?organization_id=99" << ApiQuery{} << added << noId << pharmacy7
            << "https://api.test/api/v1/orders?organization_id=7&organization_type=pharmacy&pharmacy_id=7";
        // Both organization_id and pharmacy_id take 12, and the 7 of the scope appears nowhere.
        QTest::newRow("an explicit pharmacy wins over the scope's")
            << "/orders" << ApiQuery{} << added << std::optional<qint64>(12) << pharmacy7
            << "https://api.test/api/v1/orders?organization_type=pharmacy&organization_id=12&pharmacy_id=12";
        QTest::newRow("explicit pharmacy while signed out")
            << "/orders" << ApiQuery{} << added << std::optional<qint64>(12) << "signed-out"
            << "https://api.test/api/v1/orders?organization_type=pharmacy&organization_id=12&pharmacy_id=12";
        // The path's own query is decoded and encoded anew: the "+" in "a+b%2Bc" is read as a
        // space and becomes %20, while %2B stays a literal plus.
        QTest::newRow("path parameters are re-encoded fully")
            << "/x?q=a+b%2Bc" << ApiQuery{} << added << noId << "unscoped"
            << "https://api.test/api/v1/x?q=a%20b%2Bc";
        // Decoding %2F would turn the one segment "a/b" into two and address a different resource.
        QTest::newRow("encoded path segment kept")
            << "/items/a%2Fb" << ApiQuery{} << added << noId << "unscoped"
            << "https://api.test/api/v1/items/a%2Fb";
        // With a known pharmacy, Only drops both the path's page=2 and the caller's q=x.
        QTest::newRow("only the organisation query")
            << "/team/members?page=2" << ApiQuery{{"q", "x"}} << only << noId << pharmacy7
            << "https://api.test/api/v1/team/"
               "members?organization_type=pharmacy&organization_id=7&pharmacy_id=7";
        // With no pharmacy to put in its place, the path's own query survives instead of being
        // dropped.
        QTest::newRow("only the organisation query, none known: as written")
            << "/team/members?page=2" << ApiQuery{} << only << noId << "signed-out"
            << "https://api.test/api/v1/team/members?page=2";
        QTest::newRow("fixed URI never takes the organisation")
            << "/auth/profile" << ApiQuery{} << none << noId << pharmacy7
            << "https://api.test/api/v1/auth/profile";
    }

    void buildsUri()
    {
        QFETCH(QString, path);
        QFETCH(ApiQuery, query);
        QFETCH(ApiRequest::Organization, organization);
        QFETCH(std::optional<qint64>, pharmacyId);
        QFETCH(QString, scopeKey);
        QFETCH(QString, expected);

        FakeActiveScopeAccess scope;
        // The key has to be in place before buildUrl is called, since that is where the
        // organisation comes from.
        scope.setScopeKey(scopeKey);
        MemorySecureStore store;
        ApiRequestPipeline pipeline(scope, store);
        QVERIFY(pipeline.setApiBase(QUrl(QStringLiteral("https://api.test/api/v1"))));

        ApiRequest request = ApiRequest::read(path, query);
        request.organization = organization;
        request.pharmacyId = pharmacyId;
        const QUrl url = pipeline.buildUrl(request);
        // FullyEncoded matters: the default form of toString shows some escapes decoded, Arabic
        // among them, and would hide a missing encoding.
        QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
        // What QNetworkRequest puts on the wire.
        QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
    }
};

QTEST_GUILESS_MAIN(TestApiRequestUri)
#include "tst_api_request_uri.moc"
