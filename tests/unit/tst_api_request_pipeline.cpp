#include "app/offline/fake_active_scope_access.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_answer_counter.h"
#include "app/services/transport/api_answer_file.h"
#include "app/services/transport/api_format_exception.h"
#include "app/services/transport/api_not_sent_exception.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/transport/api_transport_exception.h"
#include "platform/memory_secure_store.h"
#include "tests/support/update_tls_server.h"
#include "tests/unit/pipeline_texts.h"
#include "tests/unit/task_outcome.h"
#include "tests/unit/wire_stub.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::offline::OfflineScopeTransitionException;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiAbandonedException;
using korvi::services::ApiAnswerCounter;
using korvi::services::ApiClientPolicy;
using korvi::services::ApiFormatException;
using korvi::services::ApiQuery;
using korvi::services::ApiRequest;
using korvi::services::ApiRequestPipeline;
using korvi::services::ApiTransportException;
using korvi::services::MultipartForm;
using korvi::test::outcomeOf;
using korvi::test::WireStub;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ApiClientPolicy::KnownUnavailable)
Q_DECLARE_METATYPE(WireStub::Mode)

namespace {

using namespace korvi::test::pipeline_texts;

// The pipeline wired to a stub, a fake scope and an in-memory secure store.
struct Rig
{
    explicit Rig(ApiClientPolicy policy = {})
        : pipeline(scope, store, std::move(policy))
    {
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), QStringLiteral("secret-token"));
        pipeline.setApiBase(stub.apiUrl());
    }

    WireStub stub;
    FakeActiveScopeAccess scope;
    MemorySecureStore store;
    ApiRequestPipeline pipeline;
};

ApiTransportException::Kind transportKindOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiTransportException &e) {
        return e.kind();
    } catch (...) {
    }
    qFatal("not a transport failure");
}

ApiClientPolicy shortLimits()
{
    ApiClientPolicy policy;
    policy.readLimit = 150ms;
    policy.writeLimit = 150ms;
    policy.uploadStartLimit = 150ms;
    policy.uploadReadLimit = 150ms;
    return policy;
}

// Counts the events this thread hands to network replies while it lives:
// a reply read on this thread gets one for every piece of its answer.
// (An application's event filter sees only the main thread's objects.)
class ReplyEvents final : public QObject
{
public:
    ReplyEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReplyEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(ReplyEvents)

    int seen() const { return m_seen; }

    bool eventFilter(QObject *watched, QEvent *) override
    {
        if (qobject_cast<QNetworkReply *>(watched) != nullptr)
            ++m_seen;
        return false;
    }

private:
    int m_seen = 0;
};

} // namespace

// The steps every request passes before and after the wire, seen from a
// stub server that counts what reaches it.
class TestApiRequestPipeline final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Scope refusal, then the known-unavailable refusal, then the token: each
    // refused request leaves the server untouched.
    void refusesBeforeSending_data()
    {
        QTest::addColumn<bool>("scopeRefuses");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("token");
        QTest::addColumn<ApiClientPolicy::KnownUnavailable>("rule");
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<int>("status"); // 0: the scope's refusal
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("sent");

        const auto all = ApiClientPolicy::KnownUnavailable::RefuseAll;
        const auto changes = ApiClientPolicy::KnownUnavailable::RefuseChanges;
        const auto send = ApiClientPolicy::KnownUnavailable::Send;
        const QString switching = QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.");

        QTest::newRow("scope refuses before anything else")
            << true << true << false << all << true << 0 << switching << 0;
        QTest::newRow("unavailable read without token: 503, not 401")
            << false << true << false << all << false << 503 << readUnavailable << 0;
        QTest::newRow("unavailable change without token")
            << false << true << false << all << true << 503 << writeUnavailable << 0;
        QTest::newRow("no token") << false << false << false << all << false << 401 << signedOut << 0;
        QTest::newRow("changes-only rule sends reads")
            << false << true << true << changes << false << 200 << QString() << 1;
        QTest::newRow("changes-only rule refuses changes")
            << false << true << true << changes << true << 503 << writeUnavailable << 0;
        QTest::newRow("sending rule ignores reachability")
            << false << true << true << send << true << 200 << QString() << 1;
        QTest::newRow("sending rule still needs the token")
            << false << true << false << send << false << 401 << signedOut << 0;
    }

    void refusesBeforeSending()
    {
        QFETCH(bool, scopeRefuses);
        QFETCH(bool, unavailable);
        QFETCH(bool, token);
        QFETCH(ApiClientPolicy::KnownUnavailable, rule);
        QFETCH(bool, mutation);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(int, sent);

        ApiClientPolicy policy;
        policy.knownUnavailable = rule;
        Rig rig(policy);
        rig.scope.setPharmacy(7);
        rig.scope.setServerKnownUnavailable(unavailable);
        if (scopeRefuses) {
            rig.scope.setRefusal(text);
        }
        if (!token) {
            rig.store.remove(QString::fromLatin1(ApiRequestPipeline::tokenKey));
        }
        const ApiRequest request = mutation
                                       ? ApiRequest::change("POST", "/cart/items", QJsonObject{{"id", 1}})
                                       : ApiRequest::read("/cart");
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY(outcome.finished);
        QCOMPARE(rig.stub.requests.size(), sent);
        if (status == 200) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.value->status, 200);
        } else if (status == 0) {
            QVERIFY(outcome.failedWith<OfflineScopeTransitionException>());
        } else {
            const auto error = outcome.apiError();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), std::optional<int>(status));
            QCOMPARE(error->message(), text);
            QVERIFY(!error->outcomeUncertain());
        }
    }

    // What reaches the server: exact request line, auth and context headers,
    // the body untouched.
    void sendsWhatTheClientDeclared()
    {
        Rig rig;
        rig.scope.setPharmacy(7);
        const auto read = outcomeOf(rig.pipeline.send(ApiRequest::read(
            "/pharmacy/catalog", ApiQuery{{"q", "a+b & c=d #% دواء"}, {"pharmacy_id", "99"}})));
        QVERIFY(!read.error);
        const auto write = outcomeOf(rig.pipeline.send(
            ApiRequest::change("PATCH", "/pharmacy/orders/5", QJsonObject{{"note", "دواء"}})));
        QVERIFY(!write.error);
        QCOMPARE(rig.scope.scopedRuns(), 2);

        QCOMPARE(rig.stub.requests.size(), 2);
        const WireStub::Request &get = rig.stub.requests[0];
        QCOMPARE(get.requestLine(),
                 QByteArray(
                     "GET /api/v1/pharmacy/catalog?q=a%2Bb%20%26%20c%3Dd%20%23%25%20%D8%AF%D9%88%D8%A7%D8%A1"
                     "&pharmacy_id=7&organization_type=pharmacy&organization_id=7 HTTP/1.1"));
        QCOMPARE(get.header("Authorization"), QByteArray("Bearer secret-token"));
        QCOMPARE(get.header("Accept"), QByteArray("application/json"));
        QCOMPARE(get.header("Content-Type"), QByteArray());

        const WireStub::Request &patch = rig.stub.requests[1];
        QCOMPARE(patch.requestLine(),
                 QByteArray("PATCH /api/v1/pharmacy/orders/5?organization_type=pharmacy&organization_id=7"
                            "&pharmacy_id=7 HTTP/1.1"));
        QCOMPARE(patch.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(patch.header("Authorization"), QByteArray("Bearer secret-token"));
        QCOMPARE(patch.body, QStringLiteral("{\"note\":\"دواء\"}").toUtf8());
    }

    void runsOutsideTheScopeWithoutAPharmacy()
    {
        Rig rig;
        rig.scope.setScopeKey(QStringLiteral("signed-out"));
        QVERIFY(!outcomeOf(rig.pipeline.send(ApiRequest::read("/pharmacy/warehouses"))).error);
        QCOMPARE(rig.scope.scopedRuns(), 0);
        QCOMPARE(rig.stub.requests.at(0).requestLine(),
                 QByteArray("GET /api/v1/pharmacy/warehouses HTTP/1.1"));
    }

    void failsInTransport_data()
    {
        QTest::addColumn<WireStub::Mode>("mode");
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");

        QTest::newRow("read, no answer") << WireStub::Mode::Silent << false << 504 << readFailed;
        QTest::newRow("change, no answer") << WireStub::Mode::Silent << true << 504 << writeUnconfirmed;
        // Bytes keep coming, so an inactivity time-out would never fire.
        QTest::newRow("read, trickled answer") << WireStub::Mode::Trickle << false << 504 << readFailed;
        QTest::newRow("read, closed without answer")
            << WireStub::Mode::CloseAfterRequest << false << 503 << readFailed;
        QTest::newRow("change, closed without answer")
            << WireStub::Mode::CloseAfterRequest << true << 503 << writeUnconfirmed;
    }

    // A change without a body must not be resent either.
    void bodilessChangeIsSentOnce_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    void bodilessChangeIsSentOnce()
    {
        QFETCH(QByteArray, verb);
        // The full limits: the close must be seen as such, however long a
        // busy machine takes to deliver it.
        Rig rig;
        rig.stub.mode = WireStub::Mode::CloseAfterRequest;
        const auto error = outcomeOf(rig.pipeline.send(ApiRequest::change(verb, "/cart/items/4"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), writeUnconfirmed);
        QCOMPARE(rig.stub.requests.size(), 1);
        QVERIFY(rig.stub.requests[0].requestLine().startsWith(QByteArray(verb + " /api/v1/cart/items/4 ")));
    }

    void failsInTransport()
    {
        QFETCH(WireStub::Mode, mode);
        QFETCH(bool, mutation);
        QFETCH(int, status);
        QFETCH(QString, text);

        // Short limits only where the limit is what ends the request; a
        // closed connection must be told as such however long a busy
        // machine takes to deliver the close.
        Rig rig(mode == WireStub::Mode::CloseAfterRequest ? ApiClientPolicy{} : shortLimits());
        rig.stub.mode = mode;
        const ApiRequest request =
            mutation ? ApiRequest::change("POST", "/pharmacy/orders", QJsonObject{{"id", 1}})
                     : ApiRequest::read("/x");
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY(outcome.finished);
        const auto error = outcome.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(status));
        QCOMPARE(error->message(), text);
        QVERIFY(!error->outcomeUncertain());
        if (mutation) {
            // Qt's HTTP layer resends a request whose connection closed
            // before the answer; a change must reach the server once.
            QCOMPARE(rig.stub.requests.size(), 1);
        }
    }

    // A read with a stall limit must begin within its limit; its body may
    // then take longer than that limit in all, and is given up only once its
    // bytes stop for longer than the stall limit. Without one, the limit
    // bounds the whole answer. The same for an answer kept in memory and one
    // streamed to a file on the download thread.
    void boundsABodyByItsStallsWhenAsked_data()
    {
        QTest::addColumn<bool>("stallLimit");
        QTest::addColumn<int>("headDelayMs");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<bool>("arrives");

        // 16 pieces 150 ms apart: 2.4 s in all against a limit of 1 s and a
        // stall limit of 2.5 s. What must end by a limit waits for ever, so
        // only the limit can end it; what must arrive has its limits far
        // above its waits, so a busy machine cannot make it late.
        const int forever = WireStub::forever;
        for (const bool toFile : {false, true}) {
            const char *where = toFile ? "to a file" : "in memory";
            QTest::newRow(
                qPrintable(QStringLiteral("%1: begins in time, trickles past the limit").arg(where)))
                << true << 0 << 0 << true;
            QTest::newRow(qPrintable(QStringLiteral("%1: never begins").arg(where)))
                << true << forever << 0 << false;
            QTest::newRow(qPrintable(QStringLiteral("%1: stops mid-body for good").arg(where)))
                << true << 0 << forever << false;
            QTest::newRow(
                qPrintable(QStringLiteral("%1: without a stall limit, the total bounds it").arg(where)))
                << false << 0 << 0 << false;
        }
    }

    void boundsABodyByItsStallsWhenAsked()
    {
        QFETCH(bool, stallLimit);
        QFETCH(int, headDelayMs);
        QFETCH(int, pauseMs);
        QFETCH(bool, arrives);
        const bool toFile = QByteArray(QTest::currentDataTag()).startsWith("to a file");

        ApiClientPolicy policy;
        policy.readLimit = 1000ms;
        if (stallLimit)
            policy.readStallLimit = 2500ms;
        Rig rig(policy);
        const QByteArray body = "{\"data\":{\"pad\":\"" + QByteArray(2000, 'x') + "\"}}";
        rig.stub.answer = WireStub::json(200, body);
        rig.stub.mode = WireStub::Mode::Paced;
        rig.stub.pace = {.headDelayMs = headDelayMs,
                         .pieceBytes = int(body.size() / 16) + 1,
                         .pieceIntervalMs = 150,
                         .pauseAfterPieces = pauseMs != 0 ? 4 : -1,
                         .pauseMs = pauseMs};

        QTemporaryDir folder;
        ApiRequest request = ApiRequest::read("/sync");
        std::shared_ptr<korvi::services::ApiAnswerFile> file;
        if (toFile) {
            file = std::make_shared<korvi::services::ApiAnswerFile>(folder.path(), 1024 * 1024);
            request.answerFile = file;
        }
        QElapsedTimer elapsed;
        elapsed.start();
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY(outcome.finished);
        if (!arrives) {
            const auto error = outcome.apiError();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), std::optional<int>(504));
            QCOMPARE(error->message(), readFailed);
            return;
        }
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, 200);
        // It did take longer than the limit.
        QVERIFY(elapsed.elapsed() > policy.readLimit.count());
        if (toFile) {
            QFile written(file->path());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), body);
        } else {
            QCOMPARE(outcome.value->body, body);
        }
    }

    void refusedConnection()
    {
        Rig rig;
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(rig.pipeline.setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port))));
        const auto error = outcomeOf(rig.pipeline.send(ApiRequest::read("/x"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), readFailed);
    }

    // A change whose connection was refused never left the machine: it is
    // reported as not made, and the server as unreachable at once.
    void refusedChangeWasNotSent()
    {
        ApiClientPolicy policy;
        policy.changesMarkOutcomeUncertain = true;
        Rig rig(policy);
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(rig.pipeline.setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port))));
        QVERIFY(!rig.scope.serverKnownUnavailable());
        const auto outcome = outcomeOf(rig.pipeline.send(ApiRequest::change("POST", "/x")));
        QVERIFY(outcome.failedWith<korvi::services::ApiNotSentException>());
        QCOMPARE(outcome.apiError()->message(), policy.connectionReadText);
        QVERIFY(!outcome.apiError()->outcomeUncertain());
        QCOMPARE(rig.scope.unreachableReports(), 1);
        QVERIFY(rig.scope.serverKnownUnavailable());

        // A server that closes the connection after reading the request may
        // have made the change: that stays uncertain.
        Rig reached(policy);
        reached.stub.mode = WireStub::Mode::CloseAfterRequest;
        const auto closedAfter = outcomeOf(reached.pipeline.send(ApiRequest::change("POST", "/x")));
        QVERIFY(!closedAfter.failedWith<korvi::services::ApiNotSentException>());
        QVERIFY(closedAfter.apiError()->outcomeUncertain());
        QCOMPARE(reached.scope.unreachableReports(), 0);
    }

    // The per-client variations of the transport failure.
    void transportPolicies()
    {
        ApiClientPolicy uncertain = shortLimits();
        uncertain.changesMarkOutcomeUncertain = true;
        uncertain.timeoutStatus = 503;
        uncertain.timeoutWriteText =
            QStringLiteral("تعذر تأكيد نتيجة العملية بسبب انقطاع الاتصال. حدّث الشاشة قبل إعادة المحاولة.");
        Rig marking(uncertain);
        marking.stub.mode = WireStub::Mode::Silent;
        auto error = outcomeOf(marking.pipeline.send(ApiRequest::change("POST", "/x"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), uncertain.timeoutWriteText);
        QVERIFY(error->outcomeUncertain());
        error = outcomeOf(marking.pipeline.send(ApiRequest::read("/x"))).apiError();
        QVERIFY(error);
        QVERIFY(!error->outcomeUncertain());

        ApiClientPolicy untranslated = shortLimits();
        untranslated.translateTransportFailures = false;
        Rig handingOn(untranslated);
        handingOn.stub.mode = WireStub::Mode::Silent;
        const auto timedOut = outcomeOf(handingOn.pipeline.send(ApiRequest::read("/auth/me")));
        QVERIFY(timedOut.failedWith<ApiTransportException>());
        QCOMPARE(transportKindOf(timedOut.error), ApiTransportException::Kind::TimedOut);

        // The full limits: the close, not the limit, must end this one.
        ApiClientPolicy untranslatedPatient;
        untranslatedPatient.translateTransportFailures = false;
        Rig closing(untranslatedPatient);
        closing.stub.mode = WireStub::Mode::CloseAfterRequest;
        const auto closed = outcomeOf(closing.pipeline.send(ApiRequest::change("POST", "/auth/login")));
        QVERIFY(closed.failedWith<ApiTransportException>());
        QCOMPARE(transportKindOf(closed.error), ApiTransportException::Kind::ConnectionFailed);
    }

    // An answer past the size limit is refused while it arrives, whether
    // its length is announced or not; one at the limit is read.
    void oversizedAnswersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<bool>("refused");

        const QByteArray atLimit = "{\"data\":\"" + QByteArray(1000 - 11, 'x') + "\"}";
        const QByteArray past = "{\"data\":\"" + QByteArray(5000, 'x') + "\"}";
        QTest::newRow("at the limit") << WireStub::json(200, atLimit) << false << false;
        QTest::newRow("announced past the limit") << WireStub::json(200, past) << false << true;
        QTest::newRow("error answer past the limit") << WireStub::json(500, past) << false << true;
        QTest::newRow("unannounced past the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
                          past)
            << false << true;
        QTest::newRow("change answered past the limit") << WireStub::json(201, past) << true << true;
    }

    void oversizedAnswersAreRefused()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, mutation);
        QFETCH(bool, refused);
        ApiClientPolicy policy;
        policy.answerLimitBytes = 1000;
        policy.changesMarkOutcomeUncertain = true;
        Rig rig(policy);
        rig.stub.answer = answer;
        const auto outcome = outcomeOf(
            rig.pipeline.send(mutation ? ApiRequest::change("POST", "/x") : ApiRequest::read("/x")));
        if (!refused) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.value->body.size(), 1000);
            return;
        }
        QVERIFY(outcome.failedWith<ApiFormatException>());
        QCOMPARE(outcome.apiError()->message(),
                 mutation ? policy.timeoutWriteText : QStringLiteral("تعذر قراءة استجابة الخادم."));
        QCOMPARE(outcome.apiError()->outcomeUncertain(), mutation);
    }

    // A pipeline destroyed while its request waits for the server aborts it:
    // the request fails as abandoned and the scope it pinned is released.
    void destroyedPipelineEndsItsRequests()
    {
        WireStub stub;
        stub.mode = WireStub::Mode::Silent;
        FakeActiveScopeAccess scope;
        scope.setPharmacy(1);
        MemorySecureStore store;
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), QStringLiteral("secret-token"));
        ApiClientPolicy patient;
        patient.readLimit = 100s;
        auto pipeline = std::make_unique<ApiRequestPipeline>(scope, store, patient);
        pipeline->setApiBase(stub.apiUrl());

        auto outcome = std::make_shared<korvi::test::TaskOutcome<korvi::services::ApiResponse>>();
        auto run = [](ApiRequestPipeline *p, decltype(outcome) into) -> QCoro::Task<> {
            try {
                auto task = p->send(ApiRequest::read("/x"));
                into->value = co_await std::move(task);
            } catch (...) {
                into->error = std::current_exception();
            }
            into->finished = true;
        };
        run(pipeline.get(), outcome);
        QTRY_COMPARE(stub.requests.size(), 1);
        QCOMPARE(scope.activeScopedWork(), 1);

        pipeline.reset();
        QTRY_VERIFY(outcome->finished);
        QVERIFY(outcome->failedWith<ApiAbandonedException>());
        QCOMPARE(scope.activeScopedWork(), 0);
    }

    void unreadableSuccessIsAFailure()
    {
        Rig rig;
        rig.stub.answer =
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n<html/>\r\n";
        const auto outcome = outcomeOf(rig.pipeline.sendForObject(ApiRequest::read("/x")));
        QVERIFY(outcome.failedWith<ApiFormatException>());
        QCOMPARE(outcome.apiError()->message(), QStringLiteral("تعذر قراءة استجابة الخادم."));
    }

    void errorAnswerCarriesServerText()
    {
        Rig rig;
        rig.stub.answer = WireStub::json(
            422,
            QStringLiteral("{\"message\":\"m\",\"errors\":{\"phone\":[\"الهاتف\"],\"name\":[\"الاسم\"]}}")
                .toUtf8());
        const auto error = outcomeOf(rig.pipeline.send(ApiRequest::change("POST", "/x"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(422));
        QCOMPARE(error->message(), QStringLiteral("الهاتف"));
    }

    // Reads follow redirects only within the origin; changes never.
    void redirects()
    {
        Rig rig;
        WireStub elsewhere;
        const QByteArray sameOrigin = rig.stub.apiUrl().toString().toLatin1() + "/moved";
        rig.stub.answer =
            WireStub::json(302, "{}", "Location: " + elsewhere.apiUrl().toString().toLatin1() + "/x\r\n");
        auto error = outcomeOf(rig.pipeline.send(ApiRequest::read("/x"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(302));
        QCOMPARE(elsewhere.requests.size(), 0);

        rig.stub.answer = WireStub::json(307, QStringLiteral("{\"message\":\"نُقل المسار\"}").toUtf8(),
                                         "Location: " + sameOrigin + "\r\n");
        error = outcomeOf(rig.pipeline.send(ApiRequest::change("POST", "/x"))).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(307));
        QCOMPARE(error->message(), QStringLiteral("نُقل المسار"));
        QCOMPARE(rig.stub.requests.size(), 2);

        rig.stub.requests.clear();
        rig.stub.nextAnswers = {WireStub::json(301, "{}", "Location: " + sameOrigin + "\r\n"),
                                WireStub::json(200, "{\"data\":1}")};
        const auto followed = outcomeOf(rig.pipeline.sendForObject(ApiRequest::read("/x")));
        QVERIFY(!followed.error);
        QCOMPARE(rig.stub.requests.size(), 2);
        QVERIFY(rig.stub.requests[1].requestLine().startsWith("GET /api/v1/moved "));
    }

    // The sign-in token, and an Authorization header the caller gives, go
    // to the API's own origin and to no other: an address the server named
    // on another port, or under another name for the same machine, gets
    // neither, even when the request asks for the token.
    void theTokenStaysWithTheApiOrigin_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("callerHeader");
        QTest::addColumn<QByteArray>("authorization");

        QTest::newRow("API origin, stored token") << "api" << false << QByteArray("Bearer secret-token");
        QTest::newRow("API origin, caller's header") << "api" << true << QByteArray("Bearer caller-token");
        QTest::newRow("another port, stored token") << "port" << false << QByteArray();
        QTest::newRow("another port, caller's header") << "port" << true << QByteArray();
        QTest::newRow("another host name, stored token") << "name" << false << QByteArray();
        QTest::newRow("another host name, caller's header") << "name" << true << QByteArray();
    }

    void theTokenStaysWithTheApiOrigin()
    {
        QFETCH(QString, where);
        QFETCH(bool, callerHeader);
        QFETCH(QByteArray, authorization);

        Rig rig;
        WireStub elsewhere;
        const QString path = QStringLiteral("/files/package.zip");
        QUrl url(rig.stub.origin().toString() + path);
        if (where == QLatin1String("port"))
            url = QUrl(elsewhere.origin().toString() + path);
        if (where == QLatin1String("name"))
            url.setHost(QStringLiteral("localhost"));
        ApiRequest request = ApiRequest::readFrom(url);
        request.withToken = !callerHeader;
        if (callerHeader)
            request.headers = {{"Authorization", "Bearer caller-token"}};
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY2(!outcome.error, qPrintable(outcome.apiError() ? outcome.apiError()->message() : QString()));
        const WireStub &reached = where == QLatin1String("port") ? elsewhere : rig.stub;
        QCOMPARE(reached.requests.size(), 1);
        QCOMPARE(reached.requests[0].requestLine(), "GET " + path.toLatin1() + " HTTP/1.1");
        QCOMPARE(reached.requests[0].header("Authorization"), authorization);
    }

    // An address the server named is taken as it is only where the API
    // base would be: https, or http to this machine; anything else is
    // refused unsent.
    void refusesANamedAddressInTheClear_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("plain http elsewhere") << "http://updates.example.iq/package.zip";
        QTest::newRow("another scheme") << "ftp://127.0.0.1/package.zip";
        QTest::newRow("no host") << "https:///package.zip";
        QTest::newRow("credentials") << "https://user:pw@127.0.0.1/package.zip";
    }

    void refusesANamedAddressInTheClear()
    {
        QFETCH(QString, address);
        Rig rig;
        const auto outcome = outcomeOf(rig.pipeline.send(ApiRequest::readFrom(QUrl(address))));
        const auto error = outcome.apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(503));
        QCOMPARE(error->message(), readUnavailable);
        QCOMPARE(rig.stub.requests.size(), 0);
    }

    // A body kept in a file of the caller's is digested piece by piece as
    // it is written: a change made to the file on disk midway does not
    // reach the digest, which is that of the bytes the server sent. Its
    // progress comes while it arrives, a few times a second rather than per
    // piece, against the announced length, and ends with the whole body.
    void digestsAndReportsAFileAsItIsWritten()
    {
        Rig rig;
        QByteArray body;
        for (int i = 0; i < 40; ++i)
            body += QByteArray(4096, char('a' + i % 26));
        rig.stub.answer = WireStub::json(200, body);
        rig.stub.mode = WireStub::Mode::Paced;
        // Eight pieces, then nothing until the test has seen them, then the
        // other 32 pieces 5 ms apart.
        rig.stub.pace = {
            .pieceBytes = 4096, .pieceIntervalMs = 5, .pauseAfterPieces = 8, .pauseMs = WireStub::held};

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("package.zip"));
        auto file = std::make_shared<korvi::services::ApiAnswerFile>(
            korvi::services::ApiAnswerFile::KeptAt{path}, body.size());
        QVERIFY(file->isOpen());
        file->hashWith(QCryptographicHash::Sha256);
        ApiRequest request = ApiRequest::readFrom(QUrl(rig.stub.origin().toString() + "/package.zip"));
        request.answerFile = file;
        QList<std::pair<qint64, qint64>> reports;
        request.onAnswerProgress = [&](qint64 received, qint64 total) {
            if (reports.isEmpty()) {
                // Midway: the file on disk is changed behind the writer.
                QFile changed(path);
                if (changed.open(QIODevice::ReadWrite))
                    changed.write("TAMPERED");
                rig.stub.resumeHeld();
            }
            reports.append({received, total});
        };
        QElapsedTimer elapsed;
        elapsed.start();
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        const qint64 took = elapsed.elapsed();
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, 200);
        QCOMPARE(file->size(), qint64(body.size()));
        QCOMPARE(file->digest(), QCryptographicHash::hash(body, QCryptographicHash::Sha256));

        QVERIFY(!reports.isEmpty());
        QVERIFY2(reports.first().first <= 8 * 4096, qPrintable(QString::number(reports.first().first)));
        QCOMPARE(reports.last(), std::make_pair(qint64(body.size()), qint64(body.size())));
        for (qsizetype i = 1; i < reports.size(); ++i) {
            QVERIFY(reports[i].first > reports[i - 1].first);
            QCOMPARE(reports[i].second, qint64(body.size()));
        }
        const auto interval = ApiRequestPipeline::answerProgressInterval.count();
        QVERIFY2(reports.size() <= took / interval + 2,
                 qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports.size()).arg(took)));

        // The caller's file stays with what was written into it.
        file.reset();
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QByteArray onDisk = kept.readAll();
        QCOMPARE(onDisk.size(), body.size());
        QVERIFY(onDisk.startsWith("TAMPERED"));
    }

    // A body that is only counted is counted as the text it reads as,
    // however its bytes are cut into pieces on the way: a character split
    // between two pieces counts once, a broken sequence as the replacement
    // character it reads as. Every cut of each body is tried, and the body
    // in single bytes.
    void countsAnAnswerAsItsText_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("ascii") << QByteArray(R"({"data":[1,2,3]})");
        QTest::newRow("arabic") << QStringLiteral("{\"name\":\"باراسيتامول ٥٠٠\"}").toUtf8();
        QTest::newRow("four-byte characters") << QStringLiteral("x\U0001F48A\U0001F489y").toUtf8();
        QTest::newRow("stray bytes") << QByteArray("a\xff\xfe b \x80 c");
        QTest::newRow("sequence broken in the middle") << QByteArray("a\xd8 b\xe2\x82 c");
        QTest::newRow("sequence cut short at the end") << (QStringLiteral("دواء").toUtf8() + "\xd8");
        QTest::newRow("four-byte sequence cut short at the end") << QByteArray("ok\xf0\x9f\x92");
        QTest::newRow("empty") << QByteArray();
    }

    void countsAnAnswerAsItsText()
    {
        QFETCH(QByteArray, body);
        const qint64 expected = QString::fromUtf8(body).toUtf8().size();
        for (qsizetype cut = 0; cut <= body.size(); ++cut) {
            ApiAnswerCounter counter;
            counter.add(QByteArrayView(body).first(cut));
            counter.add(QByteArrayView(body).sliced(cut));
            QCOMPARE(counter.rawBytes(), body.size());
            QCOMPARE(counter.finish(), expected);
        }
        ApiAnswerCounter bytewise;
        for (const char byte : body)
            bytewise.add(QByteArrayView(&byte, 1));
        QCOMPARE(bytewise.finish(), expected);
    }

    // A request that only counts its answer gets the size and the status of
    // any answer, past the answer limit too, and never its body; the same
    // arriving in pieces.
    void countsAnAnswerWithoutHoldingIt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("paced");
        for (const bool paced : {false, true}) {
            const char *how = paced ? "in pieces" : "at once";
            QTest::newRow(qPrintable(QStringLiteral("200 %1").arg(how))) << 200 << paced;
            QTest::newRow(qPrintable(QStringLiteral("404 %1").arg(how))) << 404 << paced;
            QTest::newRow(qPrintable(QStringLiteral("500 %1").arg(how))) << 500 << paced;
        }
    }

    void countsAnAnswerWithoutHoldingIt()
    {
        QFETCH(int, status);
        QFETCH(bool, paced);
        ApiClientPolicy policy;
        policy.answerLimitBytes = 1000;
        Rig rig(policy);
        const QByteArray body = QStringLiteral("{\"pad\":\"%1\"}").arg(QString(3000, QChar(0x062F))).toUtf8();
        rig.stub.answer = WireStub::json(status, body);
        if (paced) {
            rig.stub.mode = WireStub::Mode::Paced;
            // Odd pieces: many two-byte letters are split between two.
            rig.stub.pace = {.pieceBytes = 333, .pieceIntervalMs = 1};
        }
        ApiRequest request = ApiRequest::read("/x");
        request.countAnswerOnly = true;
        request.acceptErrorStatus = true;
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, status);
        QCOMPARE(outcome.value->countedBytes, body.size());
        QVERIFY(outcome.value->body.isEmpty());
    }

    // A large answer that goes to a file or is only counted is received on
    // the download thread: not one of its pieces is handed to a reply on
    // the caller's thread (the window's), which only learns the outcome.
    // A plain read's reply does live here, and shows that the count sees it.
    // A file this large is closed and removed on a worker once let go.
    void largeAnswersArriveOffTheCallersThread_data()
    {
        QTest::addColumn<QString>("sink");
        QTest::addColumn<bool>("seenHere");
        QTest::newRow("kept in memory") << QStringLiteral("memory") << true;
        QTest::newRow("streamed to a file") << QStringLiteral("file") << false;
        QTest::newRow("counted") << QStringLiteral("count") << false;
    }

    void largeAnswersArriveOffTheCallersThread()
    {
        QFETCH(QString, sink);
        QFETCH(bool, seenHere);
        constexpr qint64 answerBytes = korvi::services::ApiAnswerFile::removedOnWorkerFrom + 1024 * 1024;
        ApiClientPolicy policy;
        policy.answerLimitBytes = 2 * answerBytes;
        Rig rig(policy);
        rig.stub.generatedAnswers.insert("/api/v1/sync", answerBytes);

        QTemporaryDir folder;
        ApiRequest request = ApiRequest::read("/sync");
        std::shared_ptr<korvi::services::ApiAnswerFile> file;
        if (sink == QLatin1String("file")) {
            file = std::make_shared<korvi::services::ApiAnswerFile>(folder.path(), 2 * answerBytes);
            request.answerFile = file;
        }
        request.countAnswerOnly = sink == QLatin1String("count");
        const ReplyEvents events;
        const auto outcome = outcomeOf(rig.pipeline.send(request));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, 200);
        QCOMPARE(events.seen() > 0, seenHere);
        if (sink == QLatin1String("memory"))
            QCOMPARE(outcome.value->body.size(), answerBytes);
        else if (sink == QLatin1String("file")) {
            const QString path = file->path();
            QCOMPARE(QFileInfo(path).size(), answerBytes);
            request.answerFile.reset();
            file.reset();
            QTRY_VERIFY(!QFile::exists(path));
        } else
            QCOMPARE(outcome.value->countedBytes, answerBytes);
    }

    // A server whose certificate is not trusted is told as such, not as an
    // unreachable server: nothing was sent (a change was not made), the
    // server is not marked unreachable, and clients that hand transport
    // failures on untranslated get the same sentence with their own kind.
    // Trusted, the same server answers.
    void untrustedCertificateHasItsOwnSentence_data()
    {
        QTest::addColumn<bool>("mutation");
        QTest::addColumn<bool>("translated");
        QTest::newRow("read") << false << true;
        QTest::newRow("change") << true << true;
        QTest::newRow("read, untranslated") << false << false;
        QTest::newRow("change, untranslated") << true << false;
    }

    void untrustedCertificateHasItsOwnSentence()
    {
        QFETCH(bool, mutation);
        QFETCH(bool, translated);
        korvi::test::UpdateTlsServer server;
        QVERIFY2(server.error().isEmpty(), qPrintable(server.error()));
        server.answer(QStringLiteral("/api/v1/x"), {200, QByteArrayLiteral("{\"data\":1}")});
        ApiClientPolicy policy;
        policy.translateTransportFailures = translated;
        policy.changesMarkOutcomeUncertain = true;
        Rig rig(policy);
        QVERIFY(rig.pipeline.setApiBase(QUrl(server.url(QStringLiteral("/api/v1")))));
        const auto request = [mutation] {
            return mutation ? ApiRequest::change("POST", "/x", QJsonObject{{"id", 1}})
                            : ApiRequest::read("/x");
        };

        const auto outcome = outcomeOf(rig.pipeline.send(request()));
        QVERIFY(outcome.finished);
        if (translated) {
            QVERIFY(outcome.failedWith<korvi::services::ApiNotSentException>());
            QCOMPARE(outcome.apiError()->message(), policy.certificateRejectedText);
            QCOMPARE(outcome.apiError()->statusCode(), std::optional<int>(503));
            QVERIFY(!outcome.apiError()->outcomeUncertain());
        } else {
            QVERIFY(outcome.failedWith<ApiTransportException>());
            try {
                std::rethrow_exception(outcome.error);
            } catch (const ApiTransportException &e) {
                QCOMPARE(e.kind(), ApiTransportException::Kind::CertificateRejected);
                QCOMPARE(e.message(), policy.certificateRejectedText);
                QCOMPARE(e.failureName(), QStringLiteral("SslHandshakeFailedError"));
            }
        }
        QCOMPARE(server.requests().size(), 0);
        QCOMPARE(rig.scope.unreachableReports(), 0);
        QVERIFY(!rig.scope.serverKnownUnavailable());

        // A pipeline that trusts the certificate (given before its first
        // request: Qt keeps a connection's TLS settings for the host).
        Rig trusting(policy);
        QVERIFY(trusting.pipeline.setApiBase(QUrl(server.url(QStringLiteral("/api/v1")))));
        trusting.pipeline.setTlsConfiguration(server.clientTls());
        const auto trusted = outcomeOf(trusting.pipeline.send(request()));
        QVERIFY(!trusted.error);
        QCOMPARE(server.requests().size(), 1);
    }

    void uploadsMultipart()
    {
        Rig rig;
        rig.scope.setPharmacy(3);
        MultipartForm form;
        form.addField("note", "ok");
        form.addFile("receipt", "r.pdf", "application/pdf", "%PDF");
        QVERIFY(!outcomeOf(rig.pipeline.sendMultipart("/pharmacy/orders/5/receive", form)).error);
        const WireStub::Request &request = rig.stub.requests.at(0);
        QCOMPARE(
            request.requestLine(),
            QByteArray("POST /api/v1/pharmacy/orders/5/receive?organization_type=pharmacy&organization_id=3"
                       "&pharmacy_id=3 HTTP/1.1"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer secret-token"));
        QVERIFY(request.body.contains("filename=\"r.pdf\""));
        QCOMPARE(rig.scope.scopedRuns(), 1);

        rig.scope.setServerKnownUnavailable(true);
        const auto refused =
            outcomeOf(rig.pipeline.sendMultipart("/pharmacy/orders/5/receive", form)).apiError();
        QVERIFY(refused);
        QCOMPARE(refused->statusCode(), std::optional<int>(503));
        QCOMPARE(
            refused->message(),
            QStringLiteral("الخادم غير متاح حالياً؛ لم يُرسل تأكيد الاستلام. أعد المحاولة بعد عودة الاتصال."));
        QCOMPARE(rig.stub.requests.size(), 1);
    }

    // The answer began but never ended: the second limit applies.
    void uploadAnswerMustEnd()
    {
        Rig rig(shortLimits());
        rig.stub.mode = WireStub::Mode::Trickle;
        MultipartForm form;
        form.addField("note", "ok");
        const auto error =
            outcomeOf(rig.pipeline.sendMultipart("/pharmacy/orders/5/receive", form)).apiError();
        QVERIFY(error);
        QCOMPARE(error->statusCode(), std::optional<int>(504));
        QCOMPARE(error->message(), writeUnconfirmed);
        QCOMPARE(rig.stub.requests.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestApiRequestPipeline)
#include "tst_api_request_pipeline.moc"
