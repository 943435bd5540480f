/*
 * Calls the replenishment client against a local stub server and checks which answers it accepts,
 * which error it raises for the others, and whether that error marks the outcome as uncertain. A
 * test builds its own Rig, sets the stub's answer or mode, makes the call, and then looks at the
 * error and at the requests the stub recorded. The order matters, because the stub must be
 * prepared before the call. The thread through the tests is that a change which was sent but not
 * properly confirmed is uncertain, while a read, an error answer or a call refused before sending
 * is not.
 */
#include "app/offline/fake_active_scope_access.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/replenishment_api.h"
#include "platform/memory_secure_store.h"
#include "tests/unit/task_outcome.h"
#include "tests/unit/wire_stub.h"

#include <QTest>

#include <functional>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::MemorySecureStore;
using korvi::services::ApiRequestPipeline;
using korvi::services::ReplenishmentApi;
using korvi::test::outcomeOf;
using korvi::test::WireStub;

namespace {

// Expected when an answer breaks the contract, and also when a plan id is refused before anything
// is sent.
const QString unexpected = QStringLiteral("استجابة الخادم غير متوقعة.");
// The id that run() asks for. Answers carrying p-1 match it; the row answering with p-2 must fail.
const QString plan = QStringLiteral("p-1");

// The client with its surroundings, built fresh in each test so that recorded requests and stored
// values do not carry over.
struct Rig
{
    Rig()
        : api(scope, store)
    {
        // Token, base address and pharmacy are all in place before the constructor ends, so a test
        // can call the client at once.
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), QStringLiteral("secret-token"));
        api.setApiBase(stub.apiUrl());
        // This 5 comes back as organization_id=5 and pharmacy_id=5 in the request line that
        // summaryQuery expects.
        scope.setPharmacy(5);
    }

    // Order matters: api is built from scope and store, so it is declared after them, and being
    // last it is also destroyed first.
    WireStub stub;
    FakeActiveScopeAccess scope;
    MemorySecureStore store;
    ReplenishmentApi api;
};

// One call of the client, by name; its failure, if any.
std::optional<korvi::services::ApiException> run(Rig &rig, const QString &operation)
{
    if (operation == u"summary")
        return outcomeOf(rig.api.summary()).apiError();
    if (operation == u"suggestion")
        return outcomeOf(rig.api.suggestion(plan)).apiError();
    if (operation == u"suggestions")
        return outcomeOf(rig.api.suggestions()).apiError();
    if (operation == u"calculate")
        return outcomeOf(rig.api.calculate(30, 14)).apiError();
    if (operation == u"approve")
        return outcomeOf(rig.api.approve(plan)).apiError();
    if (operation == u"cancel")
        return outcomeOf(rig.api.cancel(plan)).apiError();
    if (operation == u"addToCart")
        return outcomeOf(rig.api.addToCart(plan)).apiError();
    if (operation == u"updatePolicy")
        return outcomeOf(rig.api.updatePolicy(9, QJsonObject{{QStringLiteral("is_excluded"), true}}))
            .apiError();
    // A misspelt name in a row aborts the run. Returning no error instead would let a row that
    // expects success pass without a call.
    qFatal("unknown operation");
}

// Wraps a body in status 200, so a failure after it comes from the client's own checks and not
// from the server's status.
QByteArray answer(const QByteArray &body)
{
    return WireStub::json(200, body);
}

} // namespace

// The replenishment client's contract checks and paging, against a stub
// that answers exactly what each row needs.
class TestReplenishmentApi final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The stub answers 200 throughout, so a 502 in the status column is the client's own verdict
    // on the body. The uncertain column is compared only in rows that expect an error.
    void contract_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("body");
        // 0: the call succeeds.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("uncertain");

        // Used twice with opposite results: calculate must return a draft and accepts it, while
        // approve refuses it because the plan is not approved.
        const QByteArray draft = R"({"data":{"public_id":"p-1","status":"draft","items":[]}})";
        // The text "3" counts as a number, while "three" in the next row is refused.
        QTest::newRow("summary, counts as texts")
            << "summary"
            << QByteArray(R"({"data":{"low_stock_count":"3","unmapped_inventory_count":0,)"
                          R"("excluded_inventory_count":1,"latest_suggestion":null}})")
            << 0 << false;
        QTest::newRow("summary, a word for a count")
            << "summary"
            << QByteArray(R"({"data":{"low_stock_count":"three","unmapped_inventory_count":0,)"
                          R"("excluded_inventory_count":1,"latest_suggestion":null}})")
            << 502 << false;
        // The key must be present: null was accepted in the first row, but leaving it out is an
        // error.
        QTest::newRow("summary without latest_suggestion")
            << "summary"
            << QByteArray(
                   R"({"data":{"low_stock_count":1,"unmapped_inventory_count":0,"excluded_inventory_count":1}})")
            << 502 << false;
        // The check reaches down into the nested plan: a single item whose allocations is a text
        // makes the whole summary fail.
        QTest::newRow("summary with a broken plan")
            << "summary"
            << QByteArray(
                   R"({"data":{"low_stock_count":1,"unmapped_inventory_count":0,"excluded_inventory_count":1,)"
                   R"("latest_suggestion":{"public_id":"p","status":"draft","items":[{"allocations":"x"}]}}})")
            << 502 << false;
        QTest::newRow("read, not JSON") << "suggestion" << QByteArray("<html>") << 502 << false;
        QTest::newRow("read, data is a list") << "suggestion" << QByteArray(R"({"data":[]})") << 502 << false;
        // An empty object passes although it has neither public_id nor status, while the list in
        // the row before fails. For this read, data only has to be an object.
        QTest::newRow("read of a plan is not checked")
            << "suggestion" << QByteArray(R"({"data":{}})") << 0 << false;
        QTest::newRow("calculate, draft") << "calculate" << draft << 0 << false;
        // A null items is accepted, and the successful approve row shows that the key may also be
        // absent.
        QTest::newRow("calculate, items null")
            << "calculate" << QByteArray(R"({"data":{"public_id":"n","status":"draft","items":null}})") << 0
            << false;
        // A plan in the wrong state is uncertain as well as wrong: the request reached the server,
        // which may have calculated something.
        QTest::newRow("calculate, approved")
            << "calculate" << QByteArray(R"({"data":{"public_id":"n","status":"approved"}})") << 502 << true;
        QTest::newRow("calculate, product is a text")
            << "calculate"
            << QByteArray(R"({"data":{"public_id":"n","status":"draft","items":[{"product":"x"}]}})") << 502
            << true;
        QTest::newRow("calculate, not JSON") << "calculate" << QByteArray("done") << 502 << true;
        QTest::newRow("approve") << "approve"
                                 << QByteArray(R"({"data":{"public_id":"p-1","status":"approved"}})") << 0
                                 << false;
        // The status is right but the id is not the one asked for, so the answer cannot confirm
        // that p-1 was approved.
        QTest::newRow("approve, other plan")
            << "approve" << QByteArray(R"({"data":{"public_id":"p-2","status":"approved"}})") << 502 << true;
        QTest::newRow("approve, still draft") << "approve" << draft << 502 << true;
        QTest::newRow("cancel") << "cancel"
                                << QByteArray(R"({"data":{"public_id":"p-1","status":"cancelled"}})") << 0
                                << false;
        QTest::newRow("cancel, no data") << "cancel" << QByteArray(R"({"message":"ok"})") << 502 << true;
        // Here data holds two parts, the plan and the cart. An empty cart object is enough, but
        // the row after this one shows that the key is required.
        QTest::newRow("add to cart")
            << "addToCart"
            << QByteArray(R"({"data":{"suggestion":{"public_id":"p-1","status":"cart_created"},)"
                          R"("cart":{}}})")
            << 0 << false;
        QTest::newRow("add to cart without cart")
            << "addToCart"
            << QByteArray(R"({"data":{"suggestion":{"public_id":"p-1","status":"cart_created"}}})") << 502
            << true;
        QTest::newRow("add to cart, wrong status")
            << "addToCart"
            << QByteArray(R"({"data":{"suggestion":{"public_id":"p-1","status":"approved"},"cart":{}}})")
            << 502 << true;
        QTest::newRow("policy, data missing")
            << "updatePolicy" << QByteArray(R"({"ok":true})") << 502 << true;
    }

    // Makes one call per row. A row with status 0 ends after the success check; the others go on
    // to compare code, sentence, certainty and number of requests.
    void contract()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, body);
        Rig rig;
        rig.stub.answer = answer(body);
        const auto error = run(rig, operation);
        QFETCH(int, status);
        if (status == 0) {
            // The message is read only if there is an error, since dereferencing the empty
            // optional of a successful call would be undefined.
            QVERIFY2(!error, error ? qPrintable(error->message()) : "");
            return;
        }
        QVERIFY(error);
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->message(), unexpected);
        // QTEST compares with the column of that name directly, so it needs no QFETCH.
        QTEST(error->outcomeUncertain(), "uncertain");
        // An unusable answer must not make the client send the call again, which for a change
        // could carry it out twice.
        QCOMPARE(rig.stub.requests.size(), 1);
    }

    // An error answer is told by the server's text and is never uncertain.
    void errorAnswers()
    {
        Rig rig;
        rig.stub.answer = WireStub::json(422, R"({"message":"لا يمكن اعتماد الخطة."})");
        auto error = run(rig, QStringLiteral("approve"));
        QCOMPARE(error->statusCode(), 422);
        QCOMPARE(error->message(), QStringLiteral("لا يمكن اعتماد الخطة."));
        QVERIFY(!error->outcomeUncertain());
        // Three kinds of error body are told apart: an object with a message gives the server's
        // text, valid JSON that is not an object gives the general sentence, and a body that is
        // not JSON gives a sentence about reading the answer.
        rig.stub.answer = WireStub::json(500, "[1]");
        error = run(rig, QStringLiteral("approve"));
        QCOMPARE(error->message(), unexpected);
        rig.stub.answer = WireStub::json(500, "<html>");
        error = run(rig, QStringLiteral("approve"));
        QCOMPARE(error->message(), QStringLiteral("تعذر قراءة استجابة الخادم."));
    }

    void transport_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("uncertain");
        // The only read among these rows, and so the only one whose lost connection leaves nothing
        // in doubt.
        QTest::newRow("read") << "suggestion" << false;
        QTest::newRow("calculate") << "calculate" << true;
        QTest::newRow("approve") << "approve" << true;
        QTest::newRow("cancel") << "cancel" << true;
        QTest::newRow("add to cart") << "addToCart" << true;
        QTest::newRow("policy") << "updatePolicy" << true;
    }

    void transport()
    {
        QFETCH(QString, operation);
        QFETCH(bool, uncertain);
        Rig rig;
        // The stub takes the request and then closes without answering. The client cannot know
        // whether a change was carried out, hence the uncertain rows.
        rig.stub.mode = WireStub::Mode::CloseAfterRequest;
        const auto error = run(rig, operation);
        QVERIFY(error);
        // No answer arrived, so this status is set by the client itself.
        QCOMPARE(error->statusCode(), 503);
        QCOMPARE(error->outcomeUncertain(), uncertain);
        QCOMPARE(error->message(),
                 uncertain
                     ? QStringLiteral(
                           "تعذر تأكيد نتيجة العملية بسبب انقطاع الاتصال. حدّث الشاشة قبل إعادة المحاولة.")
                     : QStringLiteral("تعذر الاتصال بالخادم. تحقق من الإنترنت ثم أعد المحاولة."));
        // A change is sent once; Qt itself may repeat a read on a closed connection.
        if (uncertain)
            QCOMPARE(rig.stub.requests.size(), 1);
    }

    void knownUnavailable()
    {
        Rig rig;
        // With this flag the client must refuse before sending. The status is 503 as after a lost
        // connection, but the outcome is certain because nothing left the client.
        rig.scope.setServerKnownUnavailable(true);
        const auto refused = run(rig, QStringLiteral("approve"));
        QCOMPARE(refused->statusCode(), 503);
        QVERIFY(!refused->outcomeUncertain());
        QCOMPARE(refused->message(),
                 QStringLiteral(
                     "لا يمكن الوصول إلى الخادم حالياً. لم تُرسل العملية؛ أعد المحاولة بعد عودة الاتصال."));
        QCOMPARE(rig.stub.requests.size(), 0);
        // A read has no local copy to fall back on: refused unsent as well.
        rig.stub.answer = answer(R"({"data":{}})");
        // The stub holds an answer this read would accept, so an error here can only come from the
        // refusal.
        const auto read = run(rig, QStringLiteral("suggestion"));
        QVERIFY(read);
        QCOMPARE(read->statusCode(), 503);
        QCOMPARE(read->message(), QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال."));
        QCOMPARE(rig.stub.requests.size(), 0);
    }

    void publicIdIsOneSegment()
    {
        // The slash inside the id becomes %2F and stays within one path segment, while the slash
        // of the suffix is kept as a separator.
        QCOMPARE(ReplenishmentApi::suggestionPath(QStringLiteral("a/b"), QStringLiteral("/approve")),
                 QStringLiteral("/pharmacy/replenishment/suggestions/a%2Fb/approve"));
        // Left as they are, the ? would begin the query and the # a fragment; the percent sign
        // itself becomes %25.
        QCOMPARE(ReplenishmentApi::suggestionPath(QStringLiteral("x?y#z %")),
                 QStringLiteral("/pharmacy/replenishment/suggestions/x%3Fy%23z%20%25"));
        Rig rig;
        // The id is encoded only in the path; the answer carries it plain, and it must equal the
        // id asked for.
        rig.stub.answer = answer(R"({"data":{"public_id":"a/b","status":"approved"}})");
        QVERIFY(!outcomeOf(rig.api.approve(QStringLiteral("a/b"))).error);
        QVERIFY(rig.stub.requests[0].requestLine().startsWith(
            "POST /api/v1/pharmacy/replenishment/suggestions/a%2Fb/approve?"));
        // Percent-encoding leaves dots unchanged, and URL resolution drops "." and climbs with
        // "..", so these ids could lead to another path. They and the empty id are refused.
        for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
            const auto error = outcomeOf(rig.api.approve(id)).apiError();
            QCOMPARE(error->statusCode(), 502);
            QCOMPARE(error->message(), unexpected);
        }
        // Still the one request from the accepted id: the three refused ones were never sent.
        QCOMPARE(rig.stub.requests.size(), 1);
    }

    void summaryQuery()
    {
        Rig rig;
        rig.stub.answer = answer(R"({"data":{"low_stock_count":1,"unmapped_inventory_count":0,)"
                                 R"("excluded_inventory_count":1,"latest_suggestion":null}})");
        // Called with true, the query starts with status=approved. The whole request line is
        // compared, so the order of the parameters counts too.
        QVERIFY(!outcomeOf(rig.api.summary(true)).error);
        QCOMPARE(rig.stub.requests[0].requestLine(),
                 QByteArray(
                     "GET /api/v1/pharmacy/replenishment/summary?status=approved&organization_type=pharmacy&"
                     "organization_id=5&pharmacy_id=5 HTTP/1.1"));
    }

    void paging_data()
    {
        QTest::addColumn<QList<QByteArray>>("pages");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("status");
        // last_page may be a number or a text. The second and third pages hold equal rows and both
        // count, giving 3 rows from 3 requests, so nothing is merged.
        QTest::newRow("three pages") << QList<QByteArray>{R"({"data":[{"a":1}],"meta":{"last_page":3}})",
                                                          R"({"data":[{"a":2}],"meta":{"last_page":"3"}})",
                                                          R"({"data":[{"a":2}],"meta":{"last_page":3}})"}
                                     << 3 << 3 << 0;
        // Pages start at 1, so a last page of 0 is refused even though the list is empty.
        QTest::newRow("last page below the first")
            << QList<QByteArray>{R"({"data":[],"meta":{"last_page":0}})"} << 1 << 0 << 502;
        QTest::newRow("no meta") << QList<QByteArray>{R"({"data":[{"a":1}]})"} << 1 << 0 << 502;
        QTest::newRow("row that is not a record")
            << QList<QByteArray>{R"({"data":[1],"meta":{"last_page":1}})"} << 1 << 0 << 502;
        // The text is a valid number but not a whole one, so it is refused, unlike the "3" in the
        // first row.
        QTest::newRow("last page as a fraction")
            << QList<QByteArray>{R"({"data":[],"meta":{"last_page":"2.5"}})"} << 1 << 0 << 502;
    }

    // The pages are queued before the call, in the order in which they are to be requested.
    void paging()
    {
        QFETCH(QList<QByteArray>, pages);
        Rig rig;
        for (const QByteArray &page : pages)
            rig.stub.nextAnswers.append(answer(page));
        const auto outcome = outcomeOf(rig.api.suggestions());
        QFETCH(int, status);
        if (status == 0) {
            QVERIFY(!outcome.error);
            QTEST(int(outcome.value->size()), "rows");
        } else {
            QCOMPARE(outcome.apiError()->statusCode(), status);
            QVERIFY(!outcome.apiError()->outcomeUncertain());
        }
        // Checked for success and failure alike: a bad first page must end the reading after one
        // request.
        QTEST(int(rig.stub.requests.size()), "requests");
        QVERIFY(
            rig.stub.requests[0].requestLine().contains("suggestions?page=1&per_page=50&organization_type="));
    }

    // The answer has no meta, which fails when all pages are read. Asking for page 4 alone needs
    // no last_page, so it succeeds with a single request.
    void askedPageOnly()
    {
        Rig rig;
        rig.stub.answer = answer(R"({"data":[{"a":1}]})");
        const auto outcome = outcomeOf(rig.api.policies(4));
        QVERIFY(!outcome.error);
        QCOMPARE(rig.stub.requests.size(), 1);
        QVERIFY(rig.stub.requests[0].requestLine().contains("policies?page=4&per_page=100&"));
    }

    // A hostile "last_page" would mean endless 20 s requests: the read stops.
    void pageLimit()
    {
        // The same answer serves every request, so the announced last page is never reached and
        // only the client's limit can end the loop.
        Rig rig;
        rig.stub.answer = answer(R"({"data":[],"meta":{"last_page":1000000}})");
        const auto outcome = outcomeOf(rig.api.policies());
        // Another status set by the client, as the stub answered 200 each time.
        QCOMPARE(outcome.apiError()->statusCode(), 508);
        QCOMPARE(outcome.apiError()->message(),
                 QStringLiteral("تجاوزت الاستجابة الحد الآمن لعدد الصفحات. ضيّق البحث ثم أعد المحاولة."));
        // The limit works by counting: exactly pageLimit pages are requested before the error,
        // rather than last_page being refused on the first answer.
        QCOMPARE(rig.stub.requests.size(), ReplenishmentApi::pageLimit);
    }
};

// Network calls need an application object with an event loop but no display, which the guiless
// main provides.
QTEST_GUILESS_MAIN(TestReplenishmentApi)
#include "tst_replenishment_api.moc"
