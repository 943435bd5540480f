/*
 * Checks how server reachability is found out and what the runtime does with the result, using
 * real HTTP to a local development server but fake time. The first tests run a probe alone and
 * compare its verdict with the fault armed on the server and with the requests in its journal. The
 * last one puts a probe inside a real runtime with a request pipeline on top, and goes from a
 * failed first check through recovery and one synchronization to a request that is sent. Network
 * progress comes from the event loop and timeouts from advancing the scheduler, so each step waits
 * for the network before it moves the time.
 */
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using korvi::offline::HttpReachabilityProbe;
using korvi::offline::OfflineRuntime;
using korvi::platform::FakeClock;
using korvi::platform::FakeScheduler;
using korvi::services::ApiRequest;
using korvi::services::ApiRequestPipeline;
using korvi::test::DevServer;
using korvi::test::started;
using namespace std::chrono_literals;

namespace {

// The probe's HEAD goes to the API base itself; the echo path is that base followed by the
// "/test/echo" the pipeline is given.
const QString kApiPath = QStringLiteral("/api/v1");
const QString kEchoPath = QStringLiteral("/api/v1/test/echo");

// Qt sends a HEAD once more by itself when the connection closes before
// an answer; a fault meant to make one probe fail covers that resend too.
QJsonObject headFault(const QString &kind, QJsonObject extra = {}, int count = 1)
{
    // The extra fields belong to the kind of fault: "status" takes a status and "delay" takes a
    // delay_ms, while "close_before" is used here without any.
    return DevServer::fault(QStringLiteral("HEAD"), kApiPath, kind, std::move(extra), count);
}

} // namespace

// The reachability probe and the runtime's recovery against the local
// development server, and the request pipeline running on the real runtime.
class TestE2eOfflineRuntime final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // Shared by all tests and not reset between them, so time advanced in one carries over to the
    // next. Expected times must be taken from now(), not written as constants.
    FakeClock m_clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};

    QJsonArray seen(const QString &method, const QString &path)
    {
        QJsonArray matching;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            // The path is compared exactly and without the query, which the journal keeps apart as
            // raw_query. Rows stay in journal order, so first() is the oldest request since init()
            // cleared the journal.
            if (row.value(QStringLiteral("method")).toString() == method &&
                row.value(QStringLiteral("path")).toString() == path)
                matching.append(row);
        }
        return matching;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void probeAnswers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<bool>("reachable");
        // An empty object means that no fault is armed and the server answers normally.
        QTest::newRow("answer") << QJsonObject() << true;
        // Reachable means that an HTTP answer came back, whatever its status; a failing server is
        // still a server that can be reached.
        QTest::newRow("status 500 is an answer")
            << headFault(QStringLiteral("status"), {{"status", 500}}) << true;
        QTest::newRow("connection closed unanswered")
            << headFault(QStringLiteral("close_before"), {}, 10) << false;
    }

    void probeAnswers()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(bool, reachable);
        if (!fault.isEmpty())
            QVERIFY(m_server->armFault(fault));
        FakeScheduler scheduler(m_clock);
        HttpReachabilityProbe probe(QUrl(m_server->apiUrl()), m_clock, scheduler);

        const auto answer = started(probe.probe());
        QTRY_VERIFY(answer->finished);
        QCOMPARE(answer->value, std::optional(reachable));

        // Only the first HEAD is examined and the count is left open, since Qt's own resend can
        // add more rows when the connection is closed.
        const QJsonArray heads = seen(QStringLiteral("HEAD"), kApiPath);
        QVERIFY(!heads.isEmpty());
        const QJsonObject head = heads.first().toObject();
        // The query carries the probe's time in milliseconds; at the clock's starting value it
        // would read _korvi_reachability=1773133200000. Comparing with now() afterwards works
        // because nothing moves the clock during this test.
        QCOMPARE(head.value(QStringLiteral("raw_query")).toString(),
                 QStringLiteral("_korvi_reachability=") + QString::number(m_clock.now().toMSecsSinceEpoch()));
        // The probe must not send credentials: reachability is asked without a token.
        QCOMPARE(head.value(QStringLiteral("authorization_present")).toBool(), false);
    }

    void anAnswerLaterThanTwoSecondsIsNone()
    {
        // These 2500 ms pass in real time on the server, while the probe's limit runs on the fake
        // scheduler. The delay only has to keep the answer away while the steps below move the
        // fake time.
        QVERIFY(m_server->armFault(headFault(QStringLiteral("delay"), {{"delay_ms", 2500}})));
        FakeScheduler scheduler(m_clock);
        HttpReachabilityProbe probe(QUrl(m_server->apiUrl()), m_clock, scheduler);

        const auto answer = started(probe.probe());
        // The server has the request and is sitting on it.
        QTRY_COMPARE(seen(QStringLiteral("HEAD"), kApiPath).size(), 1);
        QVERIFY(!answer->finished);
        // Tests the limit from both sides: one millisecond short of it the probe is still waiting,
        // and the last millisecond ends it with false.
        scheduler.advance(HttpReachabilityProbe::limit - 1ms);
        QVERIFY(!answer->finished);
        scheduler.advance(1ms);
        QTRY_VERIFY(answer->finished);
        QCOMPARE(answer->value, std::optional(false));
    }

    void aClosedPortIsUnreachable()
    {
        // Listening without a port number lets the system pick a free one; closing the socket
        // again leaves a port where nothing listens.
        QTcpServer placeholder;
        QVERIFY(placeholder.listen(QHostAddress::LocalHost));
        const quint16 port = placeholder.serverPort();
        placeholder.close();
        FakeScheduler scheduler(m_clock);
        HttpReachabilityProbe probe(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port)), m_clock,
                                    scheduler);

        const auto answer = started(probe.probe());
        // The scheduler is never advanced here, so the false comes from the failed connection and
        // not from the time limit.
        QTRY_VERIFY(answer->finished);
        QCOMPARE(answer->value, std::optional(false));
    }

    void recoveryStartsExactlyOneForcedSync()
    {
        // The objects the runtime is given are declared before it and so outlive it. The temporary
        // directory becomes the root of its folders, which keeps its files away from the user's
        // own.
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeConnectivitySource connectivity;
        FakeScheduler scheduler(m_clock);
        OfflineRuntime runtime(
            folders, store, m_clock, connectivity, scheduler,
            std::make_unique<HttpReachabilityProbe>(QUrl(m_server->apiUrl()), m_clock, scheduler));
        runtime.selectPharmacyScope(1, {QStringLiteral("sales.create")}, QStringLiteral("token"), 7);
        runtime.setTokenReader([] { return std::optional<QString>(QStringLiteral("token")); });
        // Attached before initialize(), so that a synchronization started too early would be
        // counted as well.
        QSignalSpy syncs(&runtime, &OfflineRuntime::synchronizationStarted);

        ApiRequestPipeline pipeline(runtime, store);
        QVERIFY(pipeline.setApiBase(QUrl(m_server->apiUrl())));
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey),
                    m_server->mintToken(QStringLiteral("07700000001")));

        // Armed before the runtime starts so that its first check fails; the count of 10 leaves
        // room for Qt's resend.
        QVERIFY(m_server->armFault(headFault(QStringLiteral("close_before"), {}, 10)));
        const auto start = started(runtime.initialize());
        QTRY_VERIFY(start->finished);
        QVERIFY(!start->error);
        QTRY_VERIFY(runtime.reachabilityKnown());
        QVERIFY(runtime.serverKnownUnavailable());

        // The pipeline, on the real runtime, refuses unsent.
        const auto refused = started(pipeline.send(ApiRequest::read(QStringLiteral("/test/echo"))));
        QTRY_VERIFY(refused->finished);
        QVERIFY(refused->apiError());
        QCOMPARE(refused->apiError()->statusCode(), std::optional(503));
        // The 503 was made up locally: no GET reached the server.
        QCOMPARE(seen(QStringLiteral("GET"), kEchoPath).size(), 0);

        // The server answers again; the monitor's next check sees it. The
        // first check ends some time after its answer is known (it reads
        // the local status too), and a monitor check that comes while
        // another runs is dropped: the clock moves once the first has ended.
        QVERIFY(m_server->clearFaults());
        const auto firstCheck = started(runtime.waitForInitialReachability());
        QTRY_VERIFY(firstCheck->finished);
        // Confirms that the offline recheck is the next thing due, so advancing by exactly this
        // interval fires it.
        QCOMPARE(scheduler.nextDueIn(), std::optional(OfflineRuntime::offlineRecheckInterval));
        scheduler.advance(OfflineRuntime::offlineRecheckInterval);
        QTRY_VERIFY(runtime.status().value().online());
        QTRY_COMPARE(syncs.size(), 1);
        // The signal's first argument is true for the forced synchronization that recovery starts.
        QCOMPARE(syncs.first().first().toBool(), true);
        QTRY_VERIFY(!runtime.syncRunning());

        for (int check = 0; check < 2; ++check) {
            // The monitor books its next check only once the last probe has
            // been answered; moving the clock before that would skip it.
            QTRY_COMPARE(scheduler.nextDueIn(),
                         std::optional(OfflineRuntime::onlineRecheckInterval));
            // Counted afresh in each round because the failed first check and its resends are in
            // the journal too; one more HEAD shows that one recheck ran.
            const int heads = seen(QStringLiteral("HEAD"), kApiPath).size();
            scheduler.advance(OfflineRuntime::onlineRecheckInterval);
            QTRY_COMPARE(seen(QStringLiteral("HEAD"), kApiPath).size(), heads + 1);
        }
        // Two further successful checks started nothing: the synchronization belongs to the change
        // from offline to online, not to each good answer.
        QCOMPARE(syncs.size(), 1);

        // Once reachable, a pharmacy request goes out pinned to the scope.
        const auto sent = started(pipeline.send(ApiRequest::read(QStringLiteral("/test/echo"))));
        QTRY_VERIFY(sent->finished);
        QVERIFY2(!sent->error,
                 sent->apiError() ? qPrintable(sent->apiError()->message()) : "another failure");
        QCOMPARE(runtime.activeScopedWork(), 0);
        const QJsonArray echoes = seen(QStringLiteral("GET"), kEchoPath);
        // Exactly one, so the request refused earlier was not kept and sent after recovery.
        QCOMPARE(echoes.size(), 1);
        QVERIFY(echoes.first()
                    .toObject()
                    .value(QStringLiteral("raw_query"))
                    .toString()
                    .contains(QStringLiteral("pharmacy_id=1")));
        // Lets a running synchronization finish before the runtime, its store and its folders are
        // destroyed at the end of the scope.
        QTRY_VERIFY(!runtime.syncRunning());
    }
};

// No widgets are involved, so a QCoreApplication is enough to run the event loop.
QTEST_GUILESS_MAIN(TestE2eOfflineRuntime)
#include "tst_e2e_offline_runtime.moc"
