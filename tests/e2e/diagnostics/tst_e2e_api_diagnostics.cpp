/*
 * Drives the diagnostics page, and in a few tests its client alone, through a 19-request read
 * probe and checks both ends: what the page shows and what the server received. Most tests stage
 * answers on one shared local backend, open a fresh page over an in-memory store and a fake
 * pharmacy scope, press the run button, wait until the page is no longer running, then read the
 * request record back. Staging has to come before the run, and the record is cleared before each
 * test. The scope object is declared before the page in these tests, so it outlives the page that
 * uses it. The large-answer test swaps the backend for an in-process stub and measures this
 * process's memory instead.
 */
#include "app/models/failure_text.h"
#include "app/offline/fake_active_scope_access.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/screens/diagnostics/commercial_api_readiness_page.h"
#include "app/screens/diagnostics/korvi_read_result_model.h"
#include "app/services/korvi_commercial_read_api.h"
#include "app/services/korvi_read_endpoint.h"
#include "app/services/transport/active_scope_access.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"
#include "tests/unit/wire_stub.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using korvi::offline::ActiveScopeAccess;
using korvi::offline::FakeActiveScopeAccess;
using korvi::offline::OfflineScopeLeaseContext;
using korvi::platform::MemorySecureStore;
using korvi::services::KorviCommercialReadApi;
using korvi::services::KorviReadEndpoint;
using korvi::services::KorviReadResult;
using korvi::test::DevServer;
using Outcome = KorviReadResultModel::Outcome;
using namespace std::chrono_literals;

namespace {

// The account whose token initTestCase mints. Its id, read back from /api/v1/auth/me, is what
// token_user_id is compared with later.
const QString owner = QStringLiteral("07700000001");
// Taken from the page's own constant, so the tests look at the same store entry that the page
// reads and writes.
const QString tokenKey = QString::fromLatin1(CommercialApiReadinessPage::tokenKey);
// An upper limit for the QTRY waits, not a delay: they poll and go on as soon as the condition
// holds. The probe sends its requests one after another, so held answers add up and must fit in
// this time.
constexpr int waitMs = 20000;
// The staged "ok" answer of the local backend: {"data":[],"message":"ok"}.
constexpr qint64 okBodyBytes = 26;

// A scope that moves to another pharmacy after a number of scoped requests,
// as a pharmacy switch between two of the probe's requests does.
class SwitchingScope final : public ActiveScopeAccess
{
public:
    // switchAfter is the number of scoped runs that still see pharmacy 1. The inner fake starts
    // there, so a key or id read before the first run already belongs to that pharmacy.
    explicit SwitchingScope(int switchAfter)
        : m_switchAfter(switchAfter)
    {
        m_inner.setPharmacy(1);
    }

    QString activeScopeKey() const override { return m_inner.activeScopeKey(); }
    std::optional<qint64> activePharmacyId() const override { return m_inner.activePharmacyId(); }
    bool serverKnownUnavailable() const override { return false; }
    // Counts the run, switches if its turn has come, then leaves the work to the inner fake. With
    // switchAfter 3, runs 1 to 3 compare 1, 2 and 3 with 3 and stay in pharmacy 1; run 4 finds 4 >
    // 3 and moves to pharmacy 2. Later runs set pharmacy 2 again, which changes nothing more.
    QCoro::Task<> runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work) override
    {
        if (++m_runs > m_switchAfter)
            m_inner.setPharmacy(2);
        // Started only after the possible switch, so the inner fake meets this run with the new
        // pharmacy already active. The task is a local of the coroutine and therefore lives until
        // the await is over.
        auto task = m_inner.runInActiveScope(std::move(inherited), std::move(work));
        co_await std::move(task);
    }

private:
    // Holds the active pharmacy; the overrides above only forward to it, so key and id change
    // together when the switch comes.
    FakeActiveScopeAccess m_inner;
    int m_switchAfter;
    int m_runs = 0;
};

// The diagnostics page on a device with an in-memory secure store.
struct Page
{
    // Declared before the page on purpose: members are destroyed in reverse order, so the page
    // goes first and the store it was given is still there. Tests also fill the store or make its
    // writes fail through this member before they call open.
    MemorySecureStore store;
    std::unique_ptr<CommercialApiReadinessPage> page;

    // Builds, configures and shows the page; origin and limit are set before any run can start.
    // Anything the page should find in the store must be written before this call. QVERIFY leaves
    // by a bare return, so the helper has to return void, and a failure ends open but not the test
    // function that called it.
    void open(DevServer &server, ActiveScopeAccess &scope, std::chrono::milliseconds limit = 5s)
    {
        page = std::make_unique<CommercialApiReadinessPage>(store, scope);
        QVERIFY(page->client().setOrigin(QUrl(server.baseUrl())));
        page->client().setRequestLimit(limit);
        page->resize(1280, 860);
        page->show();
    }

    // Types the token and presses the button as a user would, and so needs a page that open has
    // already shown. It returns while the probe may still be under way: callers wait on finished()
    // before they read results.
    void run(const QString &token)
    {
        page->tokenField()->setText(token);
        QTest::mouseClick(page->runButton(), Qt::LeftButton);
    }

    // True whenever nothing is under way, so also before the first run and after a refused one. It
    // says nothing about success; errorText and the results tell that.
    bool finished() const { return !page->isRunning(); }

    // A missing or hidden bar gives an empty string, so a comparison with the expected message
    // fails plainly instead of following a null pointer.
    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(page.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // Keeps the order in which the page lists its chips, which must match the order of the free
    // function chipTexts below for the lists to compare equal.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (const QPushButton *chip : page->chips())
            texts.append(chip->text());
        return texts;
    }
};

// A figure of this process's /proc status ("VmRSS", "VmHWM") in bytes; -1
// when it cannot be read.
qint64 processMemory(const QByteArray &field)
{
    // The kernel writes this file afresh when it is read, so each call gives present figures.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon makes the whole field name match, not just its beginning. For "VmRSS:   51200
        // kB", mid(6) drops name and colon, trimming leaves "51200 kB", the first word is 51200,
        // and times 1024 that is 52428800 bytes.
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak (VmHWM) afresh from the present size.
bool resetPeakMemory()
{
    // The file object is destroyed on return, which flushes and closes it, so the write has
    // reached the kernel before the caller takes its first reading. False means the file could not
    // be opened or written.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The expected chip labels, in page order. The last four need not add up to the total, because
// 401, 404 and requests without a status have no chip of their own: in mixedOutcomes 13 + 1 + 1 +
// 1 is 16 of 19, and the other three are exactly those cases.
QStringList chipTexts(int total, int ready, int forbidden, int parameters, int server)
{
    return {QStringLiteral("المجموع: %1").arg(total), QStringLiteral("جاهز 200: %1").arg(ready),
            QStringLiteral("صلاحية 403: %1").arg(forbidden),
            QStringLiteral("معاملات 422: %1").arg(parameters), QStringLiteral("خادم 5xx: %1").arg(server)};
}

} // namespace

// The read-only API diagnostics against the local backend: every status the
// endpoints may answer, time-outs and refused connections, the headers and
// query each request carries, the scope around each request, and the token
// kept only in the secure store.
class TestE2eApiDiagnostics final : public QObject
{
    Q_OBJECT

private:
    // One backend for the whole class, started in initTestCase. What a test stages or sends there
    // is shared state, which is why init clears it.
    std::unique_ptr<DevServer> m_server;
    QString m_token;
    // Stays 0 until initTestCase has read it; a real id is above 0.
    qint64 m_ownerId = 0;

    // Sets how the backend answers the probe. "status" is the answer for all paths, "paths"
    // overrides it for single ones, and "timeout" in place of a number holds the answer back for
    // "timeout_ms". Whether that becomes a time-out depends on the page's request limit: 2000 ms
    // against 300 ms does, 400 ms against 2 s does not.
    void stage(const QJsonObject &config)
    {
        const DevServer::Reply reply = m_server->send("POST", QStringLiteral("/__test/diagnostics"),
                                                      QJsonDocument(config).toJson(QJsonDocument::Compact),
                                                      {{"Content-Type", "application/json"}});
        QCOMPARE(reply.status, 200);
    }

    // The probe requests received since the last clearing, in order of arrival. The calls to this
    // control path itself are not among them, so a complete run gives exactly 19.
    QJsonArray probed()
    {
        return m_server->send("GET", QStringLiteral("/__test/diagnostics"))
            .json()
            .value("requests")
            .toArray();
    }

private Q_SLOTS:
    // Runs once before the tests; if a check fails here, Qt Test runs none of them. The theme goes
    // in first so that each page is built with it.
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_token = m_server->mintToken(owner);
        QVERIFY(!m_token.isEmpty());
        const DevServer::Reply me = m_server->send("GET", QStringLiteral("/api/v1/auth/me"), {},
                                                   {{"Authorization", "Bearer " + m_token.toUtf8()}});
        // toInteger gives 0 when the field is missing, so the check for a positive id also catches
        // a refused token or an unexpected reply.
        m_ownerId = me.json().value("user").toObject().value("id").toInteger();
        QVERIFY(m_ownerId > 0);
    }

    // Qt Test calls this before each test function and again before each data row, so a request
    // count never includes those of an earlier row.
    void init() { QCOMPARE(m_server->send("DELETE", QStringLiteral("/__test/diagnostics")).status, 200); }

    // One row per status, with what all 19 cards should then show. 204 counts as ready like 200.
    // 403 and 422 are Restricted and have their own chips, while 401, 404 and 500 are Failed; of
    // these only 500 is counted in a chip besides the total.
    void everyEndpointAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("chips");

        QTest::newRow("200") << 200 << QStringLiteral("OK") << QStringLiteral("جاهز للربط")
                             << int(Outcome::Ready) << chipTexts(19, 19, 0, 0, 0);
        QTest::newRow("204") << 204 << QStringLiteral("OK") << QStringLiteral("جاهز للربط")
                             << int(Outcome::Ready) << chipTexts(19, 19, 0, 0, 0);
        QTest::newRow("401") << 401 << QStringLiteral("UNAUTHORIZED")
                             << QStringLiteral("التوكن غير صالح أو منتهي") << int(Outcome::Failed)
                             << chipTexts(19, 0, 0, 0, 0);
        QTest::newRow("403") << 403 << QStringLiteral("FORBIDDEN")
                             << QStringLiteral("الصلاحية لا تسمح بهذا المسار") << int(Outcome::Restricted)
                             << chipTexts(19, 0, 19, 0, 0);
        QTest::newRow("404") << 404 << QStringLiteral("REVIEW") << QStringLiteral("يحتاج مراجعة")
                             << int(Outcome::Failed) << chipTexts(19, 0, 0, 0, 0);
        QTest::newRow("422") << 422 << QStringLiteral("NEEDS_PARAMETERS")
                             << QStringLiteral("المسار يحتاج معاملات إضافية") << int(Outcome::Restricted)
                             << chipTexts(19, 0, 0, 19, 0);
        QTest::newRow("500") << 500 << QStringLiteral("SERVER_ERROR")
                             << QStringLiteral("خطأ خادم يحتاج مراجعة") << int(Outcome::Failed)
                             << chipTexts(19, 0, 0, 0, 19);
    }

    // Every endpoint staged with one status: 19 cards in probe order with
    // its verdict, note and colour, and the chips counting them.
    void everyEndpointAnswers()
    {
        QFETCH(int, status);
        QFETCH(QString, verdict);
        QFETCH(QString, note);
        QFETCH(int, outcome);
        QFETCH(QStringList, chips);
        stage(QJsonObject{{"status", status}});

        FakeActiveScopeAccess scope;
        Page fixture;
        fixture.open(*m_server, scope);
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        // An HTTP error status is a result on a card, not a failure of the run, so the page's
        // error text stays empty even in the 401 and 500 rows.
        QVERIFY2(fixture.page->errorText().isEmpty(), qPrintable(fixture.page->errorText()));

        KorviReadResultModel *model = fixture.page->resultModel();
        QCOMPARE(model->rowCount(), 19);
        for (int row = 0; row < model->rowCount(); ++row) {
            const KorviReadResult &result = model->results().at(row);
            // Results are matched to endpoints by position, so this also fails when the probe
            // skips, repeats or reorders one.
            const KorviReadEndpoint &endpoint = KorviReadEndpoint::all().at(row);
            QCOMPARE(result.endpoint.path, endpoint.path);
            QCOMPARE(result.statusCode, std::optional<int>(status));
            QCOMPARE(result.verdict(), verdict);
            QCOMPARE(result.note, note);
            // Among the staged statuses only 200 and 204 lie below 300, so ok must be true for
            // those two and false for the other five.
            QCOMPARE(result.ok, status < 300);
            const QModelIndex index = model->index(row);
            QCOMPARE(index.data(KorviReadResultModel::StatusTextRole).toString(), QString::number(status));
            QCOMPARE(int(index.data(KorviReadResultModel::OutcomeRole).value<Outcome>()), outcome);
            QCOMPARE(index.data(Qt::DisplayRole).toString(),
                     endpoint.name + QStringLiteral(" - ") + endpoint.priority);
            // Time and size are taken from the result itself because the time differs with each
            // run; what is tested is how the line is put together, as in "OK | note | 12 ms | 0
            // bytes".
            QCOMPARE(index.data(KorviReadResultModel::DetailRole).toString(),
                     verdict + QStringLiteral(" | ") + note + QStringLiteral(" | ") +
                         QString::number(result.elapsedMs) + QStringLiteral(" ms | ") +
                         QString::number(result.bytes) + QStringLiteral(" bytes"));
            // A 204 has no body and the 200 body is known to the byte. For the error statuses it
            // is enough that a body was counted, so their wording may change without breaking this
            // test.
            if (status == 204)
                QCOMPARE(result.bytes, qint64(0));
            else if (status == 200)
                QCOMPARE(result.bytes, okBodyBytes);
            else
                QVERIFY(result.bytes > 0);
        }
        QCOMPARE(fixture.chipTexts(), chips);
        QCOMPARE(probed().size(), 19);
        if (status == 401)
            korvi::test::saveScreenshot(fixture.page.get(), QStringLiteral("commercial-api-readiness-401"));
    }

    // One of each outcome, a time-out among them; the rest answer. The
    // probe goes on after every failure.
    void mixedOutcomes()
    {
        // Row 0, /api/v1/auth/me, is not listed and takes the default 200. The dashboard answer is
        // held for 2000 ms while the page below gives up after 300 ms, so that request ends
        // without a status.
        stage(QJsonObject{{"status", 200},
                          {"timeout_ms", 2000},
                          {"paths", QJsonObject{{"/api/v1/auth/profile", 204},
                                                {"/api/v1/approval-status", 401},
                                                {"/api/v1/notifications", 403},
                                                {"/api/v1/catalog/products", 404},
                                                {"/api/v1/catalog/warehouse-products", 422},
                                                {"/api/v1/pharmacy/warehouses", 500},
                                                {"/api/v1/pharmacy/management/dashboard", "timeout"}}}});
        FakeActiveScopeAccess scope;
        Page fixture;
        fixture.open(*m_server, scope, 300ms);
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);

        const QList<KorviReadResult> &results = fixture.page->results();
        QCOMPARE(results.size(), 19);
        // In probe order, not in the order of the JSON object above, which sorts its keys. The
        // last entry, at index 7, is the timed-out request: it has no status at all, not a status
        // of 0.
        const QList<std::optional<int>> expected{200, 204, 401, 403, 404, 422, 500, std::nullopt};
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(results.at(row).statusCode, expected.at(row));
        const KorviReadResult &timedOut = results.at(7);
        QCOMPARE(timedOut.verdict(), QStringLiteral("NO_STATUS"));
        QCOMPARE(timedOut.note, QStringLiteral("انتهت مهلة الاتصال"));
        QCOMPARE(timedOut.bytes, qint64(0));
        QVERIFY(!timedOut.ok);
        // The time actually waited is kept even though no answer came. The bound sits 10 ms under
        // the 300 ms limit, to leave room for timer and clock rounding.
        QVERIFY(timedOut.elapsedMs >= 290);
        const QModelIndex index = fixture.page->resultModel()->index(7);
        QCOMPARE(index.data(KorviReadResultModel::StatusTextRole).toString(), QStringLiteral("؟"));
        QCOMPARE(index.data(KorviReadResultModel::OutcomeRole).value<Outcome>(), Outcome::Failed);
        for (int row = 8; row < 19; ++row)
            QCOMPARE(results.at(row).statusCode, std::optional<int>(200));
        // Ready: the two answers before the failures and the 11 after the time-out.
        QCOMPARE(fixture.chipTexts(), chipTexts(19, 13, 1, 1, 1));
        // The timed-out request is counted too: it reached the backend, and only its answer came
        // too late.
        QCOMPARE(probed().size(), 19);
        korvi::test::saveScreenshot(fixture.page.get(), QStringLiteral("commercial-api-readiness"));
    }

    void blankTokenSendsNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }

    void blankTokenSendsNothing()
    {
        QFETCH(QString, typed);
        FakeActiveScopeAccess scope;
        Page fixture;
        fixture.open(*m_server, scope);
        fixture.run(typed);
        // Read without any wait: a blank token is refused within the click itself, before the
        // probe starts.
        QCOMPARE(fixture.page->errorText(), CommercialApiReadinessPage::emptyTokenText());
        QVERIFY(fixture.page->errorCard()->isVisible());
        QVERIFY(!fixture.page->isRunning());
        // Waits until nothing is in flight before counting. A zero read at once could merely mean
        // that a request had not arrived yet.
        QVERIFY(korvi::test::answersSettled(*m_server, scope));
        QCOMPARE(probed().size(), 0);
        QVERIFY(!fixture.store.read(tokenKey).has_value());
        // The client refuses a blank token on its own too.
        KorviCommercialReadApi client(scope);
        // Goes past the page to the client, with the same blank input; the refusal arrives as an
        // exception of the task rather than as a list of results.
        const auto outcome = korvi::test::outcomeOf(client.runReadOnlyProbe(typed));
        QVERIFY(outcome.failedWith<std::invalid_argument>());
    }

    void requestsCarryTheirHeadersAndQuery_data()
    {
        // 0 stands for no active pharmacy: the test then leaves the scope as it was built, and the
        // requests must carry no query at all.
        QTest::addColumn<qint64>("pharmacyId");
        QTest::addColumn<QString>("query");
        QTest::newRow("no active pharmacy") << qint64(0) << QString();
        QTest::newRow("pharmacy 7") << qint64(7)
                                    << QStringLiteral(
                                           "organization_type=pharmacy&organization_id=7&pharmacy_id=7");
    }

    void requestsCarryTheirHeadersAndQuery()
    {
        QFETCH(qint64, pharmacyId);
        QFETCH(QString, query);
        stage(QJsonObject{{"status", 204}});
        FakeActiveScopeAccess scope;
        if (pharmacyId > 0)
            scope.setPharmacy(pharmacyId);
        Page fixture;
        fixture.open(*m_server, scope);
        // Padded with blanks and a line break to show the trimming. The backend must still
        // recognise the token's owner, and the store must hold the bare token.
        fixture.run(QStringLiteral("  ") + m_token + QStringLiteral("\n"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        // With a pharmacy each request takes the scope once, 19 in all, not once for the whole
        // probe. Without one no scoped run is made.
        QCOMPARE(scope.scopedRuns(), pharmacyId > 0 ? 19 : 0);

        // Only GETs, one per endpoint, in probe order.
        const QJsonArray requests = probed();
        QCOMPARE(requests.size(), 19);
        // Headers that belong to the HTTP layer and are allowed beside the three the client sets.
        // Names are compared in lower case, as the backend reports them.
        const QSet<QString> transport{QStringLiteral("host"), QStringLiteral("connection"),
                                      QStringLiteral("accept-encoding"), QStringLiteral("accept-language")};
        for (int i = 0; i < requests.size(); ++i) {
            const QJsonObject request = requests.at(i).toObject();
            QCOMPARE(request.value("path").toString(), KorviReadEndpoint::all().at(i).path);
            QCOMPARE(request.value("raw_query").toString(), query);
            // Shows that the right token arrived: the backend resolved it to the owner's id. The
            // header itself is only checked for presence.
            QCOMPARE(request.value("token_user_id").toInteger(), m_ownerId);
            const QJsonObject headers = request.value("headers").toObject();
            QCOMPARE(headers.value("accept").toString(), QStringLiteral("application/json"));
            QCOMPARE(headers.value("user-agent").toString(),
                     QStringLiteral("KorviPharma-Windows-ReadOnly-Dashboard"));
            QVERIFY(headers.contains("authorization"));
            // An allow-list: a header outside the three of the client and the four of the
            // transport fails the test and is named in the message. A header added to the client
            // has to be added here too.
            for (const QString &name : headers.keys()) {
                const bool ours = name == u"accept" || name == u"user-agent" || name == u"authorization";
                QVERIFY2(ours || transport.contains(name), qPrintable(name));
            }
        }
        // The token is kept as saved: trimmed, and only in the secure store.
        QCOMPARE(fixture.store.read(tokenKey), std::optional<QString>(m_token));
        // The token is the single entry, so the run has left nothing else in the store.
        QCOMPARE(fixture.store.contents().size(), 1);
    }

    // A refused scope fails the run before anything is sent.
    void scopeRefusalFailsTheRun()
    {
        FakeActiveScopeAccess scope;
        // The refusal can only be met with a pharmacy active, since a probe without one makes no
        // scoped run.
        scope.setPharmacy(1);
        const QString refusal = QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.");
        scope.setRefusal(refusal);
        Page fixture;
        fixture.open(*m_server, scope);
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        // The scope's own sentence reaches the user unchanged. The buttons checked below must work
        // again, so that the run can be repeated after the switch.
        QCOMPARE(fixture.page->errorText(), refusal);
        QCOMPARE(fixture.page->resultModel()->rowCount(), 0);
        QVERIFY(fixture.page->runButton()->isEnabled() && fixture.page->saveButton()->isEnabled() &&
                fixture.page->clearButton()->isEnabled());
        QCOMPARE(probed().size(), 0);
    }

    // Each request takes the scope on its own: a switch between two of
    // them ends the probe, and nothing more goes out for the old pharmacy.
    void pharmacySwitchBetweenRequests()
    {
        stage(QJsonObject{{"status", 200}});
        // Runs 1 to 3 belong to pharmacy 1; the fourth meets pharmacy 2 and must fail before its
        // request is sent.
        SwitchingScope scope(3);
        Page fixture;
        fixture.open(*m_server, scope);
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        QCOMPARE(fixture.page->errorText(), QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية."));
        // The three answers already received are not shown: a run that breaks off leaves no
        // partial list that could be taken for a full one.
        QCOMPARE(fixture.page->resultModel()->rowCount(), 0);
        const QJsonArray requests = probed();
        QCOMPARE(requests.size(), 3);
        for (const QJsonValue &request : requests)
            QVERIFY(
                request.toObject().value("raw_query").toString().contains(QStringLiteral("pharmacy_id=1")));
    }

    void refusedConnection()
    {
        // Listening without a port number lets the system pick a free one. Closing the server
        // again leaves a port on which nobody listens, so a connection is refused at once instead
        // of running into the time limit.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        FakeActiveScopeAccess scope;
        KorviCommercialReadApi client(scope);
        QVERIFY(client.setOrigin(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))));
        const auto outcome = korvi::test::outcomeOf(client.runReadOnlyProbe(m_token));
        // Refused connections are results as well: the task ends without an exception and still
        // returns one entry for each of the 19 endpoints.
        QVERIFY(outcome.finished && !outcome.error);
        QCOMPARE(outcome.value->size(), 19);
        for (const KorviReadResult &result : *outcome.value) {
            QVERIFY(!result.statusCode.has_value());
            // Said in Arabic; the network layer's name for it stays in the log.
            QCOMPARE(result.note, korvi::FailureSentences{}.network);
            QCOMPARE(result.verdict(), QStringLiteral("NO_STATUS"));
            QCOMPARE(result.bytes, qint64(0));
            QVERIFY(!result.ok);
        }
    }

    // A 300 MB answer (a whole inventory, a misbehaving server) is counted
    // as it arrives and never held: the page shows its exact size while
    // the process grows by a small part of it. The stub makes the answer a
    // piece at a time as it is taken, so it holds none of it either.
    void hugeAnswerIsCountedNotHeld()
    {
        // The allowed growth is well below the answer's size, so a client that kept the body, even
        // just for a moment, would exceed it: 300 MB against 80 MB.
        constexpr qint64 answerBytes = 300LL * 1024 * 1024;
        constexpr qint64 allowedGrowth = 80LL * 1024 * 1024;
        const QString inventory = QStringLiteral("/api/v1/pharmacy/management/inventory");
        korvi::test::WireStub stub;
        // The other 18 endpoints get this small body. It is 11 bytes long, the size expected for
        // them below.
        stub.answer = korvi::test::WireStub::json(200, R"({"data":[]})");
        stub.generatedAnswers.insert(inventory.toUtf8(), answerBytes);

        FakeActiveScopeAccess scope;
        Page fixture;
        // Built by hand because Page::open takes a DevServer and this test talks to the stub. The
        // steps are otherwise the same, with a far longer request limit for the big transfer.
        fixture.page = std::make_unique<CommercialApiReadinessPage>(fixture.store, scope);
        QVERIFY(fixture.page->client().setOrigin(stub.origin()));
        fixture.page->client().setRequestLimit(300s);
        fixture.page->resize(1280, 860);
        fixture.page->show();

        // Done after the page is shown, so that its widgets belong to the starting size and not to
        // the growth. The reset must come before the run, or an earlier test's higher peak would
        // be measured.
        QVERIFY2(resetPeakMemory(), "the peak memory of this process cannot be reset");
        const qint64 before = processMemory("VmRSS");
        QVERIFY(before > 0);
        fixture.run(QStringLiteral("diagnostics-token"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), 300000);
        // The peak rather than the present size: memory taken during the transfer and given back
        // before the end would not show in VmRSS any more.
        const qint64 peak = processMemory("VmHWM");
        QVERIFY2(fixture.page->errorText().isEmpty(), qPrintable(fixture.page->errorText()));

        const QList<KorviReadResult> &results = fixture.page->results();
        QCOMPARE(results.size(), 19);
        for (const KorviReadResult &result : results) {
            QCOMPARE(result.statusCode, std::optional<int>(200));
            QCOMPARE(result.bytes, result.endpoint.path == inventory ? answerBytes : qint64(11));
        }
        // Shifting right by 20 turns bytes into whole megabytes: 314572800 >> 20 is 300.
        qInfo("resident before %lld MB, peak while probing %lld MB", before >> 20, peak >> 20);
        QVERIFY2(peak - before < allowedGrowth,
                 qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) >> 20)));
    }

    void origins_data()
    {
        // Plain http is accepted for the loopback address only. The loopback row also ends in a
        // slash, which must not be doubled when the endpoint's path is added.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://api.example.iq") << true;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080/") << true;
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://api.example.iq") << false;
    }

    // The token never crosses a network in the clear.
    void origins()
    {
        QFETCH(QString, origin);
        QFETCH(bool, accepted);
        FakeActiveScopeAccess scope;
        KorviCommercialReadApi client(scope);
        const QUrl before = client.origin();
        QCOMPARE(client.setOrigin(QUrl(origin)), accepted);
        const QUrl now = client.origin();
        // A refused origin changes nothing: the client keeps the one it had.
        if (!accepted) {
            QCOMPARE(now, before);
            return;
        }
        // Index 0 is /api/v1/auth/me, the first request of the probe. The 12 is a pharmacy id and
        // has to come back in the query.
        const QUrl uri = client.uriFor(KorviReadEndpoint::all().at(0), 12);
        QCOMPARE(uri.path(), QStringLiteral("/api/v1/auth/me"));
        QCOMPARE(QUrlQuery(uri).queryItemValue(QStringLiteral("pharmacy_id")), QStringLiteral("12"));
    }

    void saveAndDeleteTheToken()
    {
        FakeActiveScopeAccess scope;
        Page fixture;
        // Written before open, since the page loads a stored token when it is built. The checks
        // right after open show that the loading needs no further turn of the event loop.
        fixture.store.write(tokenKey, QStringLiteral("stored-token"));
        fixture.open(*m_server, scope);
        QVERIFY(!fixture.page->isLoading());
        QCOMPARE(fixture.page->tokenField()->text(), QStringLiteral("stored-token"));
        // Shown hidden, and not to be copied out.
        QCOMPARE(fixture.page->tokenField()->echoMode(), QLineEdit::Password);

        // Saving trims just as running does, so the two buttons cannot leave different forms of
        // one token in the store.
        fixture.page->tokenField()->setText(QStringLiteral("  fresh-token  "));
        QTest::mouseClick(fixture.page->saveButton(), Qt::LeftButton);
        QCOMPARE(fixture.store.read(tokenKey), std::optional<QString>(QStringLiteral("fresh-token")));
        QCOMPARE(fixture.snack(), CommercialApiReadinessPage::savedText());

        // A run first, so that deleting has something to clear: it fills 19 rows and the chips and
        // replaces the stored token with m_token.
        stage(QJsonObject{{"status", 403}});
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        QCOMPARE(fixture.page->resultModel()->rowCount(), 19);

        QTest::mouseClick(fixture.page->clearButton(), Qt::LeftButton);
        QVERIFY(!fixture.store.read(tokenKey).has_value());
        QVERIFY(fixture.page->tokenField()->text().isEmpty());
        QCOMPARE(fixture.page->resultModel()->rowCount(), 0);
        QVERIFY(fixture.page->errorText().isEmpty());
        // Back to zero in all five chips, the total included, as the rows have gone together with
        // the token.
        QCOMPARE(fixture.chipTexts(), chipTexts(0, 0, 0, 0, 0));
        QCOMPARE(fixture.snack(), CommercialApiReadinessPage::clearedText());
    }

    // A token that cannot be kept is not sent either.
    void unsavableTokenIsNotSent()
    {
        FakeActiveScopeAccess scope;
        Page fixture;
        // Only the writes fail. The page still opens normally and meets the failure when the run
        // tries to save the token, which comes before the first request.
        fixture.store.setFailWrites(true);
        fixture.open(*m_server, scope);
        fixture.run(m_token);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        QCOMPARE(fixture.page->errorText(), CommercialApiReadinessPage::saveFailedText());
        QCOMPARE(fixture.snack(), CommercialApiReadinessPage::saveFailedText());
        QVERIFY(korvi::test::answersSettled(*m_server, scope));
        QCOMPARE(probed().size(), 0);
    }

    // While the probe runs its buttons are off and the run button says so;
    // a second press starts nothing.
    void oneProbeAtATime()
    {
        // The first endpoint is held for 400 ms, so the run is surely under way while the buttons
        // are checked. The page's limit is 2 s, so the answer still arrives in time.
        stage(QJsonObject{
            {"status", 200}, {"timeout_ms", 400}, {"paths", QJsonObject{{"/api/v1/auth/me", "timeout"}}}});
        FakeActiveScopeAccess scope;
        Page fixture;
        fixture.open(*m_server, scope, 2s);
        fixture.run(m_token);
        QVERIFY(fixture.page->isRunning());
        QVERIFY(fixture.page->runButton()->isBusy());
        QCOMPARE(fixture.page->runButton()->text(), QStringLiteral("جاري الفحص..."));
        QVERIFY(!fixture.page->saveButton()->isEnabled());
        QVERIFY(!fixture.page->clearButton()->isEnabled());
        // The second press comes while the first request is pending. Had it started another probe,
        // the backend would count more than 19 requests.
        fixture.page->runButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.finished(), waitMs);
        QCOMPARE(fixture.page->runButton()->text(), QStringLiteral("تشغيل فحص القراءة"));
        QCOMPARE(probed().size(), 19);
        // An answer held back, then given before the limit, is an answer.
        QCOMPARE(fixture.page->results().at(0).statusCode, std::optional<int>(200));
    }

    // Closing the page stops the probe: the request under way is dropped
    // and nothing more is sent.
    void closingThePageStopsTheProbe()
    {
        // Each answer is held for 800 ms, well inside the page's default limit of 5 s, so the
        // first request is still open when the page is closed.
        stage(QJsonObject{{"status", "timeout"}, {"timeout_ms", 800}});
        FakeActiveScopeAccess scope;
        scope.setPharmacy(1);
        Page fixture;
        fixture.open(*m_server, scope);
        fixture.run(m_token);
        // Waits until the backend has the first request; closing earlier could stop the probe
        // before it had sent anything, and the test would prove less.
        QTRY_COMPARE_WITH_TIMEOUT(probed().size(), 1, waitMs);
        // Destroys the page in the middle of a request. The store and the scope both outlive it,
        // so the work being dropped can still reach them.
        fixture.page.reset();
        // The held answer has gone (or met the closed connection) and the
        // client has nothing under way: no later request can still come.
        QVERIFY(korvi::test::answersSettled(*m_server, scope, 1));
        QCOMPARE(probed().size(), 1);
        // The scoped run of the dropped request has ended as well. Work left counted here would
        // mean that closing the page keeps the pharmacy scope in use.
        QCOMPARE(scope.activeScopedWork(), 0);
    }
};

// Supplies main with the application object that the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestE2eApiDiagnostics)
#include "tst_e2e_api_diagnostics.moc"
