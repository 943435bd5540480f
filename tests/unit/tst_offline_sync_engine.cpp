/*
 * Drives the offline sync engine through a test fixture that joins the runtime, a stub HTTP
 * server, and a clock and scheduler moved by hand. A typical test signs in, queues operations,
 * sets the stub's push or bootstrap answer, runs one sync, then compares the requests the server
 * saw with the queue, the local copy, the stored lease and the status shown. Handlers and server
 * data must be in place before the sync that uses them, and time passes for the engine's rules
 * only when a test advances it. Slots whose name ends in `_data` supply rows to the slot of the
 * same name, which then runs once per row.
 */
#include "app/offline/offline_scope_key.h"
#include "tests/support/queued_work.h"
#include "tests/support/time_scale.h"
#include "tests/unit/sync_fixture.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <cstring>

using korvi::offline::OfflineLeaseStore;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineSyncEngine;
using korvi::offline::OfflineSyncOutcome;
using korvi::test::SyncFixture;
using korvi::test::SyncServerStub;
using namespace std::chrono_literals;

namespace {

// Whether every frame of the database's write-ahead log is in its file,
// read from the log's index (its shared-memory file, in the machine's
// byte order): the last frame of the index's header against the frames the
// checkpoints have copied. Both are zero once the log was cut to nothing.
bool logCopied(const QString &databasePath)
{
    // SQLite names the index after the database file, so a database at `x.db` has its index at
    // `x.db-shm`. The file is only read here, without taking SQLite's locks, so one look may catch
    // a moment in between; the caller polls for that reason.
    QFile index(databasePath + QStringLiteral("-shm"));
    // A missing or short index counts as "not copied yet", which lets a polling caller look again
    // instead of failing at once.
    if (!index.open(QIODevice::ReadOnly))
        return false;
    // 100 bytes reach just past the last field needed, the four bytes at offset 96.
    const QByteArray head = index.read(100);
    if (head.size() < 100)
        return false;
    quint32 lastFrame = 0;
    quint32 copied = 0;
    // In SQLite's index the header stands twice, 48 bytes each, with the last frame at offset 16
    // of the first; the checkpoint data follows at 96 and begins with the count of copied frames.
    // The bytes are copied out because the buffer promises no alignment for a 32-bit read.
    std::memcpy(&lastFrame, head.constData() + 16, sizeof lastFrame);
    std::memcpy(&copied, head.constData() + 96, sizeof copied);
    // With 12 frames logged and 7 copied this is false, with 12 and 12 it is true, and after the
    // log is reset 0 equals 0.
    return lastFrame == copied;
}

} // namespace

namespace {

// The texts below are compared whole with what the engine stores or shows, so a change of wording
// there, even of a space or a full stop, has to be made here too.
const QString kNetwork = QStringLiteral("تعذر الوصول إلى الخادم. ستتم إعادة المحاولة تلقائياً.");
// Ends in a colon and a space because the server's message is appended to it: the stored error is
// this prefix plus the message, while the status shows the message alone. The session prefix after
// it works the same way.
const QString kKept = QStringLiteral("تعذر إرسال العمل المحلي مع بقائه محفوظاً: ");
const QString kSession = QStringLiteral("توقفت المزامنة لأن الجلسة أو الصلاحية لم تعد صالحة: ");
const QString kNoResult = QStringLiteral("لم يُرجع الخادم نتيجة لهذه العملية.");
const QString kIncomplete = QStringLiteral("استجابة المزامنة غير مكتملة. ستتم إعادة المحاولة.");
const QString kUnreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
const QString kInterrupted = QStringLiteral("توقفت محاولة الإرسال قبل استلام نتيجة مؤكدة.");
const QString kGeneric = QStringLiteral("تعذر المزامنة الآن. راجع مركز المزامنة للمزيد من التفاصيل.");
const QString kOtherPharmacy = QStringLiteral("رفض التطبيق تصريح العمل دون اتصال لأنه يعود إلى صيدلية أخرى.");
const QString kNeedsReview = QStringLiteral("اكتملت مزامنة البيانات المتاحة، لكن توجد عمليات تحتاج مراجعة.");

// Takes the body by value since `replace` changes it in place; the data row stays as it was. A
// body without the marker comes back unchanged.
QByteArray withId(QByteArray body, const QString &id)
{
    return body.replace("$ID", id.toUtf8());
}

} // namespace

// The sync engine against a loopback server: the push protocol, the outcome
// of every kind of answer, the lease, retries and recovery of interrupted
// sends, and what a complete run leaves in the local copy.
class TestOfflineSyncEngine final : public QObject
{
    Q_OBJECT

    // A bootstrap answer that is not whole: `rawBody` as it stands, else
    // the fixture's answer with `part` of its data replaced (or removed
    // when `replacement` is undefined).
    static SyncServerStub::Handler brokenBootstrap(SyncFixture &f, const QString &part,
                                                   const QJsonValue &replacement, const QByteArray &rawBody)
    {
        // The fixture is held by reference, so the handler must not be called after the fixture is
        // gone. The other arguments are copied, as they belong to the data row and the handler
        // outlives this call.
        return [&f, part, replacement, rawBody](const SyncServerStub::Request &) {
            // The test is for null, not for empty: an empty but non-null body would still be sent
            // as it stands.
            if (!rawBody.isNull())
                return SyncServerStub::answer(200, rawBody);
            // Built when the request arrives, so the answer carries the fixture's lease and lists
            // as they are at that moment.
            QJsonObject body = f.bootstrapBody();
            QJsonObject data = body.value(QStringLiteral("data")).toObject();
            if (replacement.isUndefined())
                data.remove(part);
            else
                data.insert(part, replacement);
            // `toObject` gave a copy, so the changed data has to be put back into the body before
            // it is sent.
            body.insert(QStringLiteral("data"), data);
            return SyncServerStub::json(200, body);
        };
    }

private Q_SLOTS:
    // Queues one operation of each category and follows a whole run: a bootstrap for the lease,
    // one request per operation in the order they were queued, and a last bootstrap whose lists
    // replace the local ones.
    void pushesEachOperationAloneInQueueOrderThenRefreshes()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString sale = f.queueSale();
        const QString item =
            f.queue(QStringLiteral("inventory"), QStringLiteral("inventory.update"),
                    {{QStringLiteral("server_id"), 5}, {QStringLiteral("data"), QJsonObject()}});
        const QString profile = f.queue(QStringLiteral("profile"), QStringLiteral("profile.update"),
                                        {{QStringLiteral("name"), "X"}});
        // The key of the row the sale wrote locally, kept to check later that the row went once
        // the server had the sale.
        const QString saleKey = SyncFixture::localKeyOf(f.operation(sale));
        // A temporary row no operation names any more, and an item edited
        // here that the server's copy replaces.
        await(f.runtime->database().upsertSale({{QStringLiteral("id"), -99}}, QStringLiteral("local:-99"),
                                               QStringLiteral("pending")));
        // The local stock of 1 differs from the server's 40 set below, so the value read after the
        // run tells which side won.
        await(f.runtime->database().upsertInventory(
            {{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 1}}, std::nullopt,
            QStringLiteral("pending")));
        f.serverInventory = {QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 40}}};
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 301}}};

        const auto run = f.sync();
        // `error` tells whether the run itself broke off with an exception. A refused or
        // unanswered request does not set it; such failures are read from the runtime's status.
        QVERIFY(!run.error);

        // No lease is stored yet, so the run has to bootstrap before it may push. The second
        // bootstrap brings back what the pushes changed on the server.
        QCOMPARE(f.server.trail(), QStringList({"GET bootstrap", "POST sales", "POST inventory",
                                                "POST profile", "GET bootstrap"}));
        const QList<SyncServerStub::Request> pushes = f.server.pushes();
        QCOMPARE(pushes[0].operationId(), sale);
        QCOMPARE(pushes[1].operationId(), item);
        QCOMPARE(pushes[2].operationId(), profile);
        const SyncServerStub::Request &push = pushes[0];
        QCOMPARE(push.header("Authorization"), QByteArray("Bearer token"));
        QCOMPARE(push.header("X-Korvi-Offline-Lease"), QByteArray("lease-1"));
        QCOMPARE(push.header("Content-Type"), QByteArray("application/json"));
        // The whole query string is compared, so the order of its items counts as well as their
        // values.
        QCOMPARE(push.query.toString(),
                 QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1"));
        QCOMPARE(push.json().value(QStringLiteral("device_id")).toString(), f.runtime->deviceId());
        // One operation per request keeps an answer about the request as a whole tied to a single
        // operation.
        QCOMPARE(push.json().value(QStringLiteral("operations")).toArray().size(), 1);
        QCOMPARE(push.operation().value(QStringLiteral("operation_type")).toString(),
                 QStringLiteral("sale.create"));
        // The server gets the time the operation was queued, as stored, not the time it was sent.
        QCOMPARE(push.operation().value(QStringLiteral("client_created_at")).toString(),
                 f.operation(sale).createdAt);
        QCOMPARE(push.operation().value(QStringLiteral("payload")).toObject(),
                 f.operation(sale).payload.toObject());
        // Written from the stored payload text, byte for byte the compact document.
        QCOMPARE(push.body, QJsonDocument(push.json()).toJson(QJsonDocument::Compact));
        // This request was made to obtain a lease, so it can carry no lease header; having no
        // body, it names no content type either.
        const SyncServerStub::Request &bootstrap = f.server.requests.first();
        QCOMPARE(bootstrap.query.queryItemValue(QStringLiteral("device_id")), f.runtime->deviceId());
        QCOMPARE(bootstrap.query.queryItemValue(QStringLiteral("pharmacy_id")), QStringLiteral("1"));
        QVERIFY(bootstrap.header("X-Korvi-Offline-Lease").isEmpty());
        QVERIFY(bootstrap.header("Content-Type").isEmpty());

        // 201 is the status of the fixture's default result for an operation.
        for (const QString &id : {sale, item, profile}) {
            QCOMPARE(f.operation(id).status, QStringLiteral("applied"));
            QCOMPARE(f.operation(id).lastHttpStatus, std::optional<qint64>(201));
            // Each begun once: with the settling of the one before it, or alone.
            QCOMPARE(f.operation(id).attemptCount, 1);
        }
        // The run ends by emptying the write-ahead log, beside the database's
        // worker and without waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(logCopied(f.runtime->database().filePath()), korvi::test::scaledMs(10000));
        // Both temporary rows must be gone, the one whose operation was just applied and the one
        // no operation names. Only the server's sale 301 is left in their place.
        QVERIFY(!f.saleRowExists(saleKey));
        QVERIFY(!f.saleRowExists(QStringLiteral("local:-99")));
        QVERIFY(f.saleRowExists(QStringLiteral("server:301")));
        const auto item5 = await(f.runtime->database().inventoryByDisplayId(5));
        // The server's 40 replaced the local 1, and the row no longer counts as pending.
        QCOMPARE(item5->value(QStringLiteral("stock_quantity")).toInt(), 40);
        QCOMPARE(item5->value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("synced"));

        const auto &status = f.runtime->status().value();
        QCOMPARE(status.outcome(), OfflineSyncOutcome::Complete);
        // The fixture's clock stands still during the run, so the time can be compared exactly.
        QCOMPARE(status.lastSyncAt(), std::optional(f.clock.now()));
        QVERIFY(!status.lastError());
        QVERIFY(!status.syncing());
        // The lease is kept for the scope; the local copy holds it without its token.
        QVERIFY(f.storedLease()->contains(QStringLiteral("lease-1")));
        const QJsonValue metadata = await(f.runtime->database().getMeta(QStringLiteral("offline_lease")));
        QVERIFY(!metadata.toObject().contains(QStringLiteral("token")));
        QCOMPARE(metadata.toObject().value(QStringLiteral("revocation_epoch")).toInt(), 3);
    }

    // Each row gives the answer to a push and what must follow from it. An `httpStatus` of 0
    // closes the connection without an answer, `$ID` in a body becomes the id of the operation
    // pushed, and a `lastHttpStatus` of -1 means that no status is stored. `rowKept` concerns the
    // sale's temporary local row, `shownError` the status of the whole run.
    void eachAnswerEndsTheOperationInOneState_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<int>("lastHttpStatus");
        QTest::addColumn<bool>("rowKept");
        QTest::addColumn<QString>("shownError");

        const QString none;
        // Per-operation verdicts.
        QTest::newRow("duplicate counts as applied")
            << 200
            << QByteArray(
                   R"({"results":[{"client_operation_id":"$ID","status":"duplicate","http_status":"200"}]})")
            << "applied" << none << 200 << false << none;
        // The stored status is the result's own 409, not the 200 of the response around it. The
        // server's message stays with the operation, while the run shows only the general hint
        // that something needs a decision.
        QTest::newRow("conflict")
            << 200
            << QByteArray(
                   R"({"results":[{"client_operation_id":"$ID","status":"conflict","http_status":409,"message":"نفد"}]})")
            << "conflict"
            << "نفد" << 409 << false << kNeedsReview;
        // The text is looked for inside `response` when the result has no message of its own.
        QTest::newRow("failed, message in response")
            << 200
            << QByteArray(
                   R"({"results":[{"client_operation_id":"$ID","status":"failed","http_status":422,"response":{"message":"طريقة"}}]})")
            << "failed"
            << "طريقة" << 422 << false << kNeedsReview;
        // Without a message anywhere, a fixed text is stored, so a failed operation still shows a
        // reason.
        QTest::newRow("no status counts as failed")
            << 200 << QByteArray(R"({"results":[{"client_operation_id":"$ID","http_status":400}]})")
            << "failed"
            << "تعذر مزامنة العملية." << 400 << false << kNeedsReview;
        // A 503 inside a 200 response says the server was busy, not that it refused the sale: the
        // operation goes back to the queue, its row stays, and the run stops.
        QTest::newRow("result 503 waits")
            << 200
            << QByteArray(
                   R"({"results":[{"client_operation_id":"$ID","status":"error","http_status":503,"message":"مشغول"}]})")
            << "pending"
            << "مشغول" << 503 << true << "مشغول";
        // The 200 is not stored, since it says nothing about this operation. The operation notes
        // that no result came; the run reports an incomplete answer.
        QTest::newRow("no results") << 200 << QByteArray(R"({"data":{}})") << "pending" << kNoResult << -1
                                    << true << kIncomplete;
        // Results are matched by operation id. Taking the first one as it comes would mark this
        // sale as applied on the word of another.
        QTest::newRow("only a foreign result")
            << 200 << QByteArray(R"({"results":[{"client_operation_id":"someone-else","status":"applied"}]})")
            << "pending" << kNoResult << -1 << true << kIncomplete;
        // Answers about the request as a whole.
        QTest::newRow("500") << 500 << QByteArray(R"({"message":"عطل"})") << "pending"
                             << "عطل" << 500 << true << "عطل";
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"ببطء"})") << "pending"
                             << "ببطء" << 429 << true << "ببطء";
        // An answer that is valid JSON but has no message gets a fixed text, unlike the unreadable
        // page in the next row.
        QTest::newRow("408") << 408 << QByteArray("{}") << "pending"
                             << "تعذر مزامنة البيانات." << 408 << true << "تعذر مزامنة البيانات.";
        // The body cannot be read, but the status still can, so 502 is stored beside the text.
        QTest::newRow("502 not json")
            << 502 << QByteArray("<html>") << "pending" << kUnreadable << 502 << true << kUnreadable;
        // The first text in the order of the document wins, before `message`. A `QJsonObject`
        // sorts its keys, so walking one would reach `a_field` first and show the second text; the
        // order has to come from the raw body.
        QTest::newRow("422 naming the operation, first validation text")
            << 422
            << QByteArray(
                   R"({"client_operation_id":"$ID","message":"عام","errors":{"z_field":["الأول"],"a_field":["الثاني"]}})")
            << "failed"
            << "الأول" << 422 << false << "الأول";
        // A result that holds nothing but the id is enough to tie the refusal to the operation;
        // the text then comes from the top of the answer.
        QTest::newRow("409 with a result for the operation")
            << 409 << QByteArray(R"({"message":"مكرر","results":[{"client_operation_id":"$ID"}]})")
            << "failed"
            << "مكرر" << 409 << false << "مكرر";
        // The id may also stand inside `data`. Together with the two rows above, this covers the
        // three places where a refusal can name its operation.
        QTest::newRow("400 naming it in data")
            << 400 << QByteArray(R"({"message":"ناقص","data":{"client_operation_id":"$ID"}})") << "failed"
            << "ناقص" << 400 << false << "ناقص";
        // Refusals that say nothing about the operation keep it queued.
        QTest::newRow("422 naming nothing")
            << 422 << QByteArray(R"({"message":"عام","errors":{"z_field":["الأول"]}})") << "pending"
            << "الأول" << 422 << true << "الأول";
        // An id other than the one pushed counts as naming nothing, so the sale is not failed for
        // a refusal meant for something else.
        QTest::newRow("422 naming another operation")
            << 422 << QByteArray(R"({"message":"عام","client_operation_id":"someone-else"})") << "pending"
            << "عام" << 422 << true << "عام";
        // An empty body cannot be read either, so a redirect ends like an error page and the
        // operation waits.
        QTest::newRow("302") << 302 << QByteArray() << "pending" << kUnreadable << 302 << true << kUnreadable;
        QTest::newRow("404 page") << 404 << QByteArray("<html>Not Found</html>") << "pending" << kUnreadable
                                  << 404 << true << kUnreadable;
        QTest::newRow("405") << 405 << QByteArray(R"({"message":"غير مسموح"})") << "pending"
                             << "غير مسموح" << 405 << true << "غير مسموح";
        QTest::newRow("413 page") << 413 << QByteArray("<html>Too large</html>") << "pending" << kUnreadable
                                  << 413 << true << kUnreadable;
        // A page sent with 200 is treated as an answer without results, not as an unreadable one
        // as in the 502 row, so no status is stored and the run reports an incomplete answer.
        QTest::newRow("200 page") << 200 << QByteArray("<html>portal</html>") << "pending" << kNoResult << -1
                                  << true << kIncomplete;
        // A refused session is no verdict on the sale. The operation stores the reason with the
        // session prefix, while the status shows the server's message alone.
        QTest::newRow("401 waits for a session") << 401 << QByteArray(R"({"message":"انتهت"})") << "pending"
                                                 << kSession + "انتهت" << 401 << true << "انتهت";
        QTest::newRow("403 waits for a session")
            << 403 << QByteArray(R"({"message":"ممنوع","code":"FORBIDDEN"})") << "pending"
            << kSession + "ممنوع" << 403 << true << "ممنوع";
        // The body holds a lease code, but not one that leads to a renewal: the single push
        // expected below shows that it is not repeated. The operation stays queued under the
        // "kept" prefix.
        QTest::newRow("other lease code")
            << 409 << QByteArray(R"({"message":"أُلغي","code":"offline_lease_revoked"})") << "pending"
            << kKept + "أُلغي" << 409 << true << "أُلغي";
        // The only row in which the server gives no answer at all, and therefore the only one that
        // must leave the status offline.
        QTest::newRow("connection closed")
            << 0 << QByteArray() << "pending" << kNetwork << -1 << true << kNetwork;
        // An answer past the size limit is not read: the push may have been
        // applied, so the operation waits to be sent again (the server knows
        // its id).
        QTest::newRow("oversized") << 200
                                   << QByteArray(R"({"results":[],"pad":")" +
                                                 QByteArray(5 * 1024 * 1024, 'x') + R"("})")
                                   << "pending" << kInterrupted << -1 << true << kGeneric;
    }

    // Two sales are queued so that the second shows whether the run went on after the answer to
    // the first.
    void eachAnswerEndsTheOperationInOneState()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, state);
        QFETCH(QString, lastError);
        QFETCH(int, lastHttpStatus);
        QFETCH(bool, rowKept);
        QFETCH(QString, shownError);

        SyncFixture f;
        f.signInAndStart();
        const QString first = f.queueSale();
        const QString second = f.queueSale();
        const QString key = SyncFixture::localKeyOf(f.operation(first));
        // The same answer goes to both pushes, each time with the id of the operation that asked.
        f.pushAnswer = [httpStatus, body](const SyncServerStub::Request &request) {
            return httpStatus == 0 ? QByteArray()
                                   : SyncServerStub::answer(httpStatus, withId(body, request.operationId()));
        };

        const auto run = f.sync();
        QVERIFY(!run.error);

        const auto operation = f.operation(first);
        QCOMPARE(operation.status, state);
        QCOMPARE(operation.lastError.value_or(QString()), lastError);
        // -1 in the row stands for an absent value, since the column is a plain int.
        QCOMPARE(operation.lastHttpStatus,
                 lastHttpStatus < 0 ? std::nullopt : std::optional<qint64>(lastHttpStatus));
        // An answer that puts the operation back must not lead to a second attempt within the same
        // run.
        QCOMPARE(operation.attemptCount, 1);
        // The mark of a send under way has to be cleared whatever the outcome, or the operation
        // would still carry the start of a send that is over.
        QVERIFY(!operation.sendingStartedAt);
        QCOMPARE(f.saleRowExists(key), rowKept);
        // After a first attempt the wait is 5 seconds; the helper gives -1 for an operation that
        // has no retry planned.
        QCOMPARE(f.retryDelayOf(first), state == QLatin1String("pending") ? 5 : -1);
        const auto &status = f.runtime->status().value();
        QCOMPARE(status.lastError().value_or(QString()), shownError);
        QVERIFY(!status.syncing());
        // A verdict on one operation lets the run go on; a failure of the
        // request, or a result that must wait, stops it before the next one.
        const bool runGoesOn = state != QLatin1String("pending") && httpStatus == 200;
        // For "conflict" this is 2, since the verdict came in a 200 response. For "422 naming the
        // operation" it is 1: the first sale is failed, but the request as a whole was refused, so
        // the run ends there.
        QCOMPARE(f.server.pushes().size(), runGoesOn ? 2 : 1);
        QCOMPARE(f.operation(second).attemptCount, runGoesOn ? 1 : 0);
        // Any answer, even a 500 or a page that cannot be read, proves that the server was
        // reached.
        QCOMPARE(status.online(), httpStatus != 0);
        if (httpStatus == 0)
            QCOMPARE(status.outcome(), OfflineSyncOutcome::Offline);
        // A run that sent all it could and refreshed the copy is a whole
        // synchronisation, though operations the server refused wait for a
        // decision: its time is the last synchronisation's.
        if (shownError == kNeedsReview) {
            // Settled but refused operations make the run partial, and it still counts as a
            // synchronisation with its own time.
            QCOMPARE(status.outcome(), OfflineSyncOutcome::Partial);
            QCOMPARE(status.lastSyncAt(), std::optional(f.clock.now()));
        }
    }

    // A bootstrap replaces the whole local copy; one that is not whole is a
    // failed run that changes nothing of it.
    void aBrokenBootstrapChangesNothing_data()
    {
        // A row uses either `rawBody`, sent as it stands, or `part` with `replacement`, which
        // damages one part of an answer that is otherwise whole.
        QTest::addColumn<QString>("part");
        QTest::addColumn<QJsonValue>("replacement");
        QTest::addColumn<QByteArray>("rawBody");

        // Undefined asks for the part to be removed. JSON has no such value, so it cannot be
        // confused with a replacement that is sent.
        const QJsonValue gone = QJsonValue(QJsonValue::Undefined);
        // Default-constructed and therefore null, which makes the handler damage the fixture's
        // answer instead of sending a raw body.
        const QByteArray none;
        QTest::newRow("empty object") << QString() << gone << QByteArray("{}");
        QTest::newRow("empty data") << QString() << gone << QByteArray(R"({"data":{}})");
        QTest::newRow("not JSON") << QString() << gone << QByteArray("<html>portal</html>");
        QTest::newRow("a list") << QString() << gone << QByteArray("[1,2]");
        // Past the bootstrap's own answer limit (1 MB here): not read on.
        QTest::newRow("oversized") << QString() << gone
                                   << QByteArray(R"({"data":{},"pad":")") + QByteArray(2 * 1024 * 1024, 'x') +
                                          QByteArray(R"("})");
        // Item 5 is complete and the text breaks off inside the next one, so a reader that stores
        // items as they come has already seen a good one when the answer fails.
        QTest::newRow("cut short") << QString() << gone
                                   << QByteArray(R"({"data":{"lease":{},"profile":{},"dashboard":{},)"
                                                 R"("reports":{},"sales":[],"inventory":[{"id":5},{"id")");
        // Parsers commonly accept a repeated key and keep one of the values. Keeping the last
        // would turn a stock list with item 5 into an empty one, so the whole answer is refused.
        QTest::newRow("inventory named twice")
            << QString() << gone
            << QByteArray(R"({"data":{"lease":{},"profile":{},"dashboard":{},"reports":{},"sales":[],)"
                          R"("inventory":[{"id":5}],"inventory":[]}})");
        // From here on the answer is well-formed JSON with a single part missing or of the wrong
        // kind, so it is the check of that part that must refuse it.
        QTest::newRow("no inventory") << "inventory" << gone << none;
        QTest::newRow("inventory not a list") << "inventory" << QJsonValue(QStringLiteral("x")) << none;
        QTest::newRow("junk inventory record") << "inventory" << QJsonValue(QJsonArray{7}) << none;
        QTest::newRow("inventory record without id")
            << "inventory" << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("stock_quantity"), 3}}})
            << none;
        // An id of 0 is what a missing or unreadable number converts to, so it is refused like an
        // absent one.
        QTest::newRow("inventory record with id 0")
            << "inventory" << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("id"), 0}}}) << none;
        QTest::newRow("no sales") << "sales" << gone << none;
        QTest::newRow("sale with a text id")
            << "sales" << QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}})
            << none;
        QTest::newRow("no lease") << "lease" << gone << none;
        QTest::newRow("lease not an object") << "lease" << QJsonValue(5) << none;
        QTest::newRow("no profile") << "profile" << gone << none;
        // An empty list is not taken for an empty object: the dashboard has to be an object even
        // when it holds nothing.
        QTest::newRow("dashboard a list") << "dashboard" << QJsonValue(QJsonArray()) << none;
        QTest::newRow("no reports") << "reports" << gone << none;
    }

    // A good run first gives the local copy known contents. A second run then gets the damaged
    // answer, and each thing the first one stored is compared with what is there afterwards.
    void aBrokenBootstrapChangesNothing()
    {
        QFETCH(QString, part);
        QFETCH(QJsonValue, replacement);
        QFETCH(QByteArray, rawBody);

        SyncFixture f;
        // Lowered so that the oversized row, padded to 2 MB, passes the limit without a huge body;
        // the other rows stay far below it.
        f.runtime->syncEngine().setBootstrapAnswerLimit(1024 * 1024);
        f.signInAndStart();
        f.serverInventory = {QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 40}}};
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 301}}};
        QVERIFY(!f.sync().error);
        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        // Remembered from the good run and compared after the bad one.
        const QJsonValue successAt =
            await(f.runtime->database().getMeta(QStringLiteral("last_successful_sync_at")));
        const std::optional<QString> lease = f.storedLease();
        QVERIFY(lease);

        f.bootstrapAnswer = brokenBootstrap(f, part, replacement, rawBody);
        // With the clock a minute on, a time of success written by the failed run would differ
        // from the remembered one.
        f.clock.advanceMs(60000);
        QVERIFY(!f.sync(true).error);

        // One bootstrap for each run: the damaged answer is not asked for again within the run
        // that received it.
        QCOMPARE(f.server.bootstraps(), 2);
        // Reported, and not recorded as a successful synchronisation.
        const auto &status = f.runtime->status().value();
        // An answer too large to read fails as a push past the limit does.
        QCOMPARE(status.lastError().value_or(QString()),
                 QByteArray(QTest::currentDataTag()) == "oversized" ? kGeneric : kUnreadable);
        QCOMPARE(await(f.runtime->database().getMeta(QStringLiteral("last_successful_sync_at"))), successAt);
        const auto item = await(f.runtime->database().inventoryByDisplayId(5));
        QVERIFY(item);
        // The stock, the sale, the profile and the lease come from different parts of the answer.
        // Checking them all shows that no part was stored ahead of the one that turned out bad.
        QCOMPARE(item->value(QStringLiteral("stock_quantity")).toInt(), 40);
        QVERIFY(f.saleRowExists(QStringLiteral("server:301")));
        QCOMPARE(await(f.runtime->database().getMeta(QStringLiteral("profile"))).toObject(),
                 QJsonObject({{QStringLiteral("name"), QStringLiteral("P")}}));
        // Many of the damaged answers carry a perfectly good lease; it must not be taken from an
        // answer that is refused.
        QCOMPARE(f.storedLease(), lease);
        QVERIFY(!await(f.runtime->database().getMeta(QStringLiteral("offline_lease"))).toObject().isEmpty());
        // The file the answer went to went with the run.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(QFileInfo(f.runtime->database().filePath()).absolutePath())
                                      .entryList({QStringLiteral("korvi-answer-*")}, QDir::Files),
                                  QStringList(), korvi::test::scaledMs(10000));
    }

    // A first copy's answer is checked while it still arrives; an answer
    // that turns out not whole leaves no copy at all, nor its lease.
    void aBrokenFirstCopyLeavesNothing_data() { aBrokenBootstrapChangesNothing_data(); }

    // The same damaged answers as above, now with no earlier copy, where anything stored too early
    // would show as content in an empty database.
    void aBrokenFirstCopyLeavesNothing()
    {
        QFETCH(QString, part);
        QFETCH(QJsonValue, replacement);
        QFETCH(QByteArray, rawBody);

        SyncFixture f;
        f.runtime->syncEngine().setBootstrapAnswerLimit(1024 * 1024);
        f.signInAndStart();
        // In rows such as "no sales" both items arrive whole, so an empty inventory afterwards
        // means they were dropped and not merely unreadable.
        f.serverInventory = {QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 40}},
                             QJsonObject{{QStringLiteral("id"), 6}, {QStringLiteral("stock_quantity"), 2}}};
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 301}}};
        f.bootstrapAnswer = brokenBootstrap(f, part, replacement, rawBody);
        QVERIFY(!f.sync().error);

        // The run had no lease and got none, so it ends after this one request.
        QCOMPARE(f.server.bootstraps(), 1);
        const auto &status = f.runtime->status().value();
        QCOMPARE(status.lastError().value_or(QString()),
                 QByteArray(QTest::currentDataTag()) == "oversized" ? kGeneric : kUnreadable);
        QVERIFY(await(f.runtime->database().inventory()).isEmpty());
        QVERIFY(await(f.runtime->database().sales()).isEmpty());
        // Null means that the entry was never written, which differs from an entry holding an
        // empty object.
        for (const char *meta :
             {"profile", "dashboard", "reports", "offline_lease", "last_successful_sync_at"})
            QVERIFY2(await(f.runtime->database().getMeta(QString::fromLatin1(meta))).isNull(), meta);
        QVERIFY(!f.storedLease());
        QTRY_COMPARE_WITH_TIMEOUT(QDir(QFileInfo(f.runtime->database().filePath()).absolutePath())
                                      .entryList({QStringLiteral("korvi-answer-*")}, QDir::Files),
                                  QStringList(), korvi::test::scaledMs(10000));

        // The next whole answer is the copy.
        f.bootstrapAnswer = [&f](const SyncServerStub::Request &) {
            // Built anew for the request, with the two items and the sale the fixture still holds.
            return SyncServerStub::json(200, f.bootstrapBody());
        };
        f.clock.advanceMs(60000);
        QVERIFY(!f.sync().error);
        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        // Both items are there, so the failed attempt left nothing that hinders or doubles the
        // next copy.
        QCOMPARE(await(f.runtime->database().inventory()).size(), 2);
        QVERIFY(f.saleRowExists(QStringLiteral("server:301")));
    }

    // An answer without "data" carries its parts at its top: the copy is
    // the same, whether it is the first or replaces one.
    void anAnswerWithoutDataIsTheCopy_data()
    {
        QTest::addColumn<bool>("copiedBefore");
        QTest::newRow("first copy") << false;
        QTest::newRow("refresh") << true;
    }

    // Serves the contents of `data` as the whole body and expects the same copy as from the usual
    // form, once into an empty database and once over an older copy.
    void anAnswerWithoutDataIsTheCopy()
    {
        QFETCH(bool, copiedBefore);
        SyncFixture f;
        f.signInAndStart();
        if (copiedBefore) {
            // Item 9 exists only in the older copy. Exactly one item, with a stock of 40, is
            // expected later, so the refresh must replace the list and not add to it.
            f.serverInventory = {QJsonObject{{QStringLiteral("id"), 9}}};
            QVERIFY(!f.sync().error);
            QCOMPARE(await(f.runtime->database().inventory()).size(), 1);
            f.clock.advanceMs(60000);
        }
        f.serverInventory = {QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 40}}};
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 301}}};
        f.bootstrapAnswer = [&f](const SyncServerStub::Request &) {
            // The parts stay as the fixture builds them; only the object around them is left out.
            return SyncServerStub::json(200, f.bootstrapBody().value(QStringLiteral("data")).toObject());
        };
        QVERIFY(!f.sync().error);

        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        const QList<QJsonObject> items = await(f.runtime->database().inventory());
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().value(QStringLiteral("stock_quantity")).toInt(), 40);
        QVERIFY(f.saleRowExists(QStringLiteral("server:301")));
        QCOMPARE(await(f.runtime->database().getMeta(QStringLiteral("profile"))).toObject(),
                 QJsonObject({{QStringLiteral("name"), QStringLiteral("P")}}));
        QVERIFY(f.storedLease()->contains(QStringLiteral("lease-1")));
    }

    // The two rows part only at the second push: the renewed lease either works or is refused as
    // well.
    void aRefusedLeaseIsRenewedOnceAndThePushRepeatedOnce_data()
    {
        QTest::addColumn<bool>("secondRefused");
        QTest::newRow("renewed lease accepted") << false;
        QTest::newRow("refused again") << true;
    }

    // A refused lease is answered with one bootstrap for a new lease and one repeat of the same
    // operation. The limit matters: without it, a server that refuses each lease would keep the
    // run going round for ever.
    void aRefusedLeaseIsRenewedOnceAndThePushRepeatedOnce()
    {
        QFETCH(bool, secondRefused);
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        int pushes = 0;
        f.pushAnswer = [&pushes, secondRefused](const SyncServerStub::Request &request) {
            ++pushes;
            // The code is sent in lower case with a space at its end, while the next test sends
            // one in capitals; both must lead to a renewal, so the comparison has to ignore case
            // and surrounding spaces.
            if (pushes == 1 || secondRefused)
                return SyncServerStub::json(
                    403, {{"message", "التصريح غير صالح"}, {"code", "offline_lease_invalid "}});
            return SyncFixture::applied()(request);
        };
        int serial = 0;
        f.bootstrapAnswer = [&f, &serial](const SyncServerStub::Request &) {
            // Each bootstrap gives out a new token, so the header of a push tells which bootstrap
            // its lease came from: lease-1 from the first, lease-2 from the renewal. The token has
            // to be set before the body is built from it.
            f.leaseToken = QStringLiteral("lease-") + QString::number(++serial);
            return SyncServerStub::json(200, f.bootstrapBody());
        };

        const auto run = f.sync();
        QVERIFY(!run.error);

        const QList<SyncServerStub::Request> sent = f.server.pushes();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].header("X-Korvi-Offline-Lease"), QByteArray("lease-1"));
        QCOMPARE(sent[1].header("X-Korvi-Offline-Lease"), QByteArray("lease-2"));
        QCOMPARE(sent[1].operationId(), id);
        if (secondRefused) {
            // After the second refusal there is neither another renewal nor a closing refresh; the
            // run ends with the sale still queued.
            QCOMPARE(f.server.trail(),
                     QStringList({"GET bootstrap", "POST sales", "GET bootstrap", "POST sales"}));
            QCOMPARE(f.operation(id).status, QStringLiteral("pending"));
            QCOMPARE(f.operation(id).lastError, std::optional(kKept + QStringLiteral("التصريح غير صالح")));
            QVERIFY(f.saleRowExists(SyncFixture::localKeyOf(f.operation(id))));
        } else {
            // The first lease, the renewal, and the refresh after the sale was applied.
            QCOMPARE(f.server.bootstraps(), 3);
            QCOMPARE(f.operation(id).status, QStringLiteral("applied"));
            // The repeat belongs to the same attempt, so a stale lease does not push the sale
            // towards the longer retry delays.
            QCOMPARE(f.operation(id).attemptCount, 1);
        }
    }

    // The push is refused for its lease and the renewal for the session. The operation must end
    // with the reason of the renewal, since that is what stands in the way now.
    void aFailedLeaseRenewalKeepsTheOperationQueued()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        f.pushAnswer = [](const SyncServerStub::Request &) {
            return SyncServerStub::json(403, {{"message", "x"}, {"code", "OFFLINE_LEASE_REQUIRED"}});
        };
        int bootstraps = 0;
        f.bootstrapAnswer = [&f, &bootstraps](const SyncServerStub::Request &) {
            // The first bootstrap provides the lease for the push; those after it answer 401.
            return ++bootstraps == 1 ? SyncServerStub::json(200, f.bootstrapBody())
                                     : SyncServerStub::json(401, {{"message", "انتهت الجلسة"}});
        };

        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(id).status, QStringLiteral("pending"));
        QCOMPARE(f.operation(id).lastError, std::optional(kKept + QStringLiteral("انتهت الجلسة")));
        // The 401 of the renewal, not the 403 of the push that led to it.
        QCOMPARE(f.operation(id).lastHttpStatus, std::optional<qint64>(401));
        QCOMPARE(f.runtime->status().value().lastError(), std::optional(QStringLiteral("انتهت الجلسة")));
    }

    void aLeaseAboutToExpireIsNotUsed()
    {
        SyncFixture f;
        f.signInAndStart();
        // A first run stores a lease that has 20 s left...
        f.leaseValidity = 20s;
        // Nothing is queued, so this run only fetches the copy and the short lease.
        QVERIFY(!f.sync().error);
        QVERIFY(f.storedLease());
        // Leaves only the second run's requests for the comparison below.
        f.server.requests.clear();
        // ...6 s later it is within the 15 s margin: the next run bootstraps
        // before it pushes, and pushes under the new lease.
        f.clock.advanceMs(6000);
        // Set before the second run so that its bootstrap hands out a lease that can be told apart
        // from the old one. By then the old one has 20 - 6 = 14 seconds left, one less than the
        // margin.
        f.leaseValidity = 3600s;
        f.leaseToken = QStringLiteral("lease-fresh");
        f.queueSale();
        QVERIFY(!f.sync().error);
        // Had the old lease still been used, the trail would begin with the push.
        QCOMPARE(f.server.trail(), QStringList({"GET bootstrap", "POST sales", "GET bootstrap"}));
        QCOMPARE(f.server.pushes().first().header("X-Korvi-Offline-Lease"), QByteArray("lease-fresh"));
    }

    // A process that ended while it read an answer left its file beside the
    // database; the next process's first bootstrap removes such old files,
    // and only those.
    void leftOverAnswerFilesAreRemoved()
    {
        // Three files are laid beside the database before the first sync: an old answer file, a
        // recent one, and an old file with another name. Only the first may go.
        SyncFixture f;
        const QDir folder = QFileInfo(f.runtime->database().filePath()).absoluteDir();
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        // A failed `QVERIFY` in here leaves only the lambda: the test is marked as failed, but the
        // lines after the call still run.
        const auto make = [&folder](const QString &name, qint64 ageSeconds) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"data":{"inventory":[)");
            // Written out before the time is set; otherwise the write on closing would give the
            // file a new modification time.
            QVERIFY(file.flush());
            // Aged against the machine's clock, which is the one that dates files, and not against
            // the fixture's.
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        };
        make(QStringLiteral("korvi-answer-Ab12Cd.json"), 2 * 3600);
        // One minute old, so it may belong to a process that is still reading its answer; age is
        // what separates it from a leftover.
        make(QStringLiteral("korvi-answer-Ef34Gh.json"), 60);
        make(QStringLiteral("notes.json"), 2 * 3600);
        f.signInAndStart();
        QVERIFY(!f.sync().error);
        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        // `entryList` sorts by name, which fixes the order of the two files that remain.
        QCOMPARE(folder.entryList({QStringLiteral("*.json")}, QDir::Files),
                 QStringList({QStringLiteral("korvi-answer-Ef34Gh.json"), QStringLiteral("notes.json")}));
    }

    // Once its headers say 2xx, a bootstrap answer reaches the window's
    // thread in bounded pieces: one many pieces long still arrives whole,
    // and an error answer longer than a piece is still read to its end.
    void answersLongerThanTheReadBufferArriveWhole()
    {
        SyncFixture f;
        f.signInAndStart();
        // 2500 items with 600 characters each make an answer of about 1.5 MB, far more than one
        // piece.
        const QString pad(600, QLatin1Char('x'));
        for (int id = 1; id <= 2500; ++id) {
            f.serverInventory.append(QJsonObject{{QStringLiteral("id"), id},
                                                 {QStringLiteral("stock_quantity"), id},
                                                 {QStringLiteral("notes"), pad}});
        }
        QVERIFY(!f.sync().error);
        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Complete);
        // The last item is checked with its full text, since a lost or shortened tail would show
        // there first.
        const auto last = await(f.runtime->database().inventoryByDisplayId(2500));
        QVERIFY(last);
        QCOMPARE(last->value(QStringLiteral("notes")).toString(), pad);

        const QString message = QStringLiteral("الخادم مشغول");
        // The body is valid JSON only with its closing brace, past 600 KB of padding. Finding the
        // message in the status therefore shows that the error answer was read to the end.
        f.bootstrapAnswer = [message](const SyncServerStub::Request &) {
            return SyncServerStub::json(
                503, QJsonObject{{QStringLiteral("message"), message},
                                 {QStringLiteral("pad"), QString(600 * 1024, QLatin1Char('x'))}});
        };
        f.clock.advanceMs(60000);
        QVERIFY(!f.sync(true).error);
        QVERIFY(f.runtime->status().value().lastError().value_or(QString()).contains(message));
    }

    // Compares a run without a lease with one that has it. Either needs a single bootstrap when
    // nothing is queued, but for different reasons.
    void aStoredLeaseStillBootstrapsOnceAtTheEnd()
    {
        SyncFixture f;
        f.signInAndStart();
        QVERIFY(!f.sync().error);
        // The bootstrap that fetched the lease also brought a fresh copy, and as nothing was
        // pushed since, it is not repeated at the end.
        QCOMPARE(f.server.bootstraps(), 1);
        // The second run has a valid lease, so its one bootstrap is the closing refresh, which
        // must bring in sale 77.
        f.server.requests.clear();
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 77}}};
        QVERIFY(!f.sync().error);
        QCOMPARE(f.server.trail(), QStringList({"GET bootstrap"}));
        QVERIFY(f.saleRowExists(QStringLiteral("server:77")));
    }

    // The pages that show figures are told once when a run ends that changed
    // the copy: operations settled (also when the refresh after them fails)
    // or the copy refreshed. A run that changed nothing tells nothing.
    void aRunThatChangedTheCopyTellsThePagesOnce_data()
    {
        // A status of 300 or more puts a refusing handler in place; 201 and 200 leave the
        // fixture's own answers. `told` is the number of signals expected.
        QTest::addColumn<bool>("queued");
        QTest::addColumn<int>("pushStatus");
        QTest::addColumn<int>("bootstrapStatus");
        QTest::addColumn<int>("told");
        QTest::newRow("a sale sent, the copy refreshed") << true << 201 << 200 << 1;
        QTest::newRow("nothing to send, the copy refreshed") << false << 201 << 200 << 1;
        // The refresh fails, but the sale was settled before it, so figures worked out from the
        // local copy may have changed.
        QTest::newRow("a sale sent, its refresh refused") << true << 201 << 500 << 1;
        // The 200 for the bootstrap is not reached: the 503 ends the run before the refresh, and
        // the sale is back where it was.
        QTest::newRow("a sale put back for later") << true << 503 << 200 << 0;
        QTest::newRow("nothing to send, the refresh refused") << false << 201 << 500 << 0;
    }

    void aRunThatChangedTheCopyTellsThePagesOnce()
    {
        QFETCH(bool, queued);
        QFETCH(int, pushStatus);
        QFETCH(int, bootstrapStatus);
        QFETCH(int, told);
        SyncFixture f;
        f.signInAndStart();
        // The lease and a first copy.
        QVERIFY(!f.sync().error);
        // Lets work queued by the first run finish before the spy exists, so that a late signal of
        // that run is not counted for the next.
        QVERIFY(korvi::test::queuedWorkRan());
        if (queued)
            f.queueSale();
        if (pushStatus >= 300)
            f.pushAnswer = [pushStatus](const SyncServerStub::Request &) {
                return SyncServerStub::json(pushStatus, {{"message", "x"}});
            };
        if (bootstrapStatus >= 300)
            f.bootstrapAnswer = [bootstrapStatus](const SyncServerStub::Request &) {
                return SyncServerStub::json(bootstrapStatus, {{"message", "x"}});
            };
        // Created after the first copy and the queueing, so it counts only what the run below
        // emits.
        QSignalSpy figures(f.runtime.get(), &OfflineRuntime::figuresChanged);
        QVERIFY(!f.sync(true).error);
        // A signal emitted through queued work arrives after the sync has returned; without this
        // wait the count could be taken too early.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(figures.size(), told);
    }

    // The app is signed in to pharmacy 1 and the server answers with a lease for pharmacy 2. The
    // lease is refused before anything is sent under it.
    void aLeaseForAnotherPharmacyPushesNothing()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        f.leaseTenant = 2;
        // The answer has an item and a sale, so the empty lists checked below mean that it was
        // refused, not that it had nothing to store.
        f.serverInventory = {QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("stock_quantity"), 40}}};
        f.serverSales = {QJsonObject{{QStringLiteral("id"), 301}}};
        QVERIFY(!f.sync().error);
        QCOMPARE(f.server.trail(), QStringList({"GET bootstrap"}));
        QCOMPARE(f.operation(id).status, QStringLiteral("pending"));
        // No attempt was even begun, so the sale is not held back by a retry delay once a proper
        // lease arrives.
        QCOMPARE(f.operation(id).attemptCount, 0);
        QVERIFY(!f.storedLease());
        // Nor is the copy of another pharmacy's lease stored.
        QVERIFY(await(f.runtime->database().inventory()).isEmpty());
        QVERIFY(!f.saleRowExists(QStringLiteral("server:301")));
        QVERIFY(await(f.runtime->database().getMeta(QStringLiteral("profile"))).isNull());
        QCOMPARE(f.runtime->status().value().lastError(), std::optional(kOtherPharmacy));
    }

    // The wait grows with the number of attempts: 5 seconds after the first, 15 after the second,
    // up to 900 after the sixth, where it stays.
    void retriesWaitLongerAfterEachAttempt()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        f.pushAnswer = [](const SyncServerStub::Request &) {
            return SyncServerStub::json(503, {{"message", "x"}});
        };
        QList<qint64> delays;
        for (int attempt = 1; attempt <= 7; ++attempt) {
            // Forced, since the clock does not move here and an unforced run would leave the sale
            // alone until its time.
            QVERIFY(!f.sync(true).error);
            delays.append(f.retryDelayOf(id));
        }
        QCOMPARE(delays, QList<qint64>({5, 15, 30, 60, 300, 900, 900}));
        QCOMPARE(f.operation(id).attemptCount, 7);
    }

    // Checks the retry time from both sides: nothing is sent at 4999 ms, and the push goes out at
    // 5000 ms without a call to sync.
    void theRetryTimerPushesWhenTheDelayHasPassed()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        // A server error, not a lost connection: a connection the server
        // answers again would start a forced run by itself.
        f.pushAnswer = [](const SyncServerStub::Request &) { return SyncServerStub::json(500, {}); };
        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(id).status, QStringLiteral("pending"));
        QCOMPARE(f.runtime->status().value().nextRetryAt(), std::optional(f.clock.now().addSecs(5)));

        // Not due yet: a run without force leaves it alone.
        f.pushAnswer = SyncFixture::applied();
        // Besides leaving the sale alone, this run must keep the planned retry, since the timer is
        // expected to fire below.
        QVERIFY(!f.sync().error);
        QCOMPARE(f.server.pushes().size(), 1);

        f.scheduler.advance(4999ms);
        // Gives a push started too early the chance to reach the server; without it the next check
        // could pass merely by looking too soon.
        f.settle();
        QCOMPARE(f.server.pushes().size(), 1);
        f.scheduler.advance(1ms);
        // The timer only starts the run. The push and its settling go through the event loop, so
        // the result is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(f.operation(id).status, QStringLiteral("applied"),
                                  korvi::test::scaledMs(10000));
        QCOMPARE(f.server.pushes().size(), 2);
        QCOMPARE(f.server.pushes().last().operationId(), id);
    }

    // Covers two rules for an operation found in the state "sending": the first run of a process
    // takes it back at once, later runs only after 120 seconds.
    void interruptedSendsAreTakenBack()
    {
        SyncFixture f;
        f.signInAndStart();
        // Left "sending" 10 s ago by a process that ended: the first run of
        // this process sends it again under the same id.
        const QString orphan = f.queueSale();
        // Marks the operation as being sent without any request, which is the state left by a
        // process that ended in the middle of a push.
        await(f.runtime->database().beginAttempt(orphan));
        // Far less than 120 seconds, so only the rule for the first run can explain the push that
        // follows.
        f.clock.advanceMs(10000);
        // "duplicate" is what the server says when the earlier send did arrive; sending again
        // under the same id therefore does not book the sale twice.
        f.pushAnswer = SyncFixture::applied(QStringLiteral("duplicate"), 200);
        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(orphan).status, QStringLiteral("applied"));
        QCOMPARE(f.server.pushes().first().operationId(), orphan);

        // Later runs of the same process wait 120 s before they call a send lost.
        const QString late = f.queueSale();
        await(f.runtime->database().beginAttempt(late));
        // One second short of the limit: the send may still be under way, and the run must not
        // touch it.
        f.clock.advanceMs(119000);
        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(late).status, QStringLiteral("sending"));
        // Now exactly 120 seconds have passed, so the limit itself already counts as lost.
        f.clock.advanceMs(1000);
        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(late).status, QStringLiteral("applied"));
        // One attempt begun by hand above and one by the run that took the operation back.
        QCOMPARE(f.operation(late).attemptCount, 2);
    }

    // The same operation goes through two runs at the same clock time, so the force flag alone
    // decides whether it is sent.
    void forcedRunsPushOperationsNotYetDue()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString later = f.queueSale();
        // A retry can be planned only for an attempt that was begun, so the operation is put
        // through both steps by hand.
        await(f.runtime->database().beginAttempt(later));
        await(f.runtime->database().scheduleRetry(later, QStringLiteral("x")));
        QVERIFY(!f.sync(false).error);
        QCOMPARE(f.server.pushes().size(), 0);
        QVERIFY(!f.sync(true).error);
        QCOMPARE(f.operation(later).status, QStringLiteral("applied"));
    }

    // The switch to another pharmacy is started from within the server's answer to the first sale,
    // while the run waits for that answer. The first sale must still be settled in its own scope
    // and the second left untouched.
    void aSwitchStopsTheRunBetweenTwoOperations()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString first = f.queueSale();
        const QString second = f.queueSale();
        // Taken before the switch, as the runtime's active scope is another one afterwards.
        const QString scope = f.runtime->activeScopeKey();
        std::shared_ptr<korvi::test::TaskOutcome<korvi::offline::OfflineScopeTransitionResult>> transition;
        f.pushAnswer = [&f, &transition](const SyncServerStub::Request &request) {
            // Only the first push starts the switch; the pointer is both the mark that this was
            // done and the handle the test waits on.
            if (!transition)
                transition = korvi::test::started(f.runtime->activatePharmacy(
                    2, {QStringLiteral("sales.create")}, QStringLiteral("token"), 7));
            return SyncFixture::applied()(request);
        };

        const auto run = f.sync();
        QVERIFY(!run.error);
        // The run and the switch end independently, so the end of the run does not mean that the
        // switch is done.
        QTRY_VERIFY_WITH_TIMEOUT(transition && transition->finished, korvi::test::scaledMs(10000));
        QVERIFY(!transition->error);
        // Neither the second sale nor the closing refresh was requested, since both would belong
        // to the scope being left.
        QCOMPARE(f.server.trail(), QStringList({"GET bootstrap", "POST sales"}));
        // Queries see only the database's current scope. It is set back to the first pharmacy's so
        // that its two sales can be read.
        f.runtime->database().setScope(scope);
        QCOMPARE(f.operation(first).status, QStringLiteral("applied"));
        QCOMPARE(f.operation(second).status, QStringLiteral("pending"));
        // It was not begun and then put back: it has no attempt to its name and waits for the next
        // run in its scope.
        QCOMPARE(f.operation(second).attemptCount, 0);
    }

    // The sale is applied at day 0. The run at day 6 must keep it, the one at day 8 must remove
    // it.
    void settledOperationsArePurgedAfterAWeek()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        QVERIFY(!f.sync().error);
        f.clock.advanceMs(6LL * 24 * 3600 * 1000);
        QVERIFY(!f.sync().error);
        QCOMPARE(f.operation(id).status, QStringLiteral("applied"));
        f.clock.advanceMs(2LL * 24 * 3600 * 1000);
        QVERIFY(!f.sync().error);
        // The helper returns an empty operation when there is no row, so an empty id means that it
        // was purged.
        QVERIFY(f.operation(id).clientOperationId.isEmpty());
    }

    // A category without an endpoint cannot succeed later either, so the operation is failed at
    // once instead of being retried, and it does not keep the run from finishing.
    void unknownCategoriesFailWithoutARequest()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queue(QStringLiteral("orders"), QStringLiteral("order.create"), {});
        QVERIFY(!f.sync().error);
        QCOMPARE(f.server.pushes().size(), 0);
        QCOMPARE(f.operation(id).status, QStringLiteral("failed"));
        QCOMPARE(f.operation(id).lastError, std::optional(QStringLiteral("نوع العملية المحلية غير معروف.")));
        // Partial, as with an operation the server refused: the copy was refreshed but something
        // waits for a decision.
        QCOMPARE(f.runtime->status().value().outcome(), OfflineSyncOutcome::Partial);
    }

    // The program may end at any moment of a run: the runtime and its engine
    // go while jobs they waited for still finish (the database ends what was
    // posted to it, the copy's reading its piece). Nothing resumed after that
    // touches them, and the queued sale is still there, as it was or sent.
    void theRuntimeMayGoAtAnyMomentOfARun()
    {
        // 600 items give the run a copy worth reading and storing, so that the runtime is also
        // destroyed in the middle of that work.
        QJsonArray inventory;
        for (int id = 1; id <= 600; ++id)
            inventory.append(QJsonObject{{QStringLiteral("id"), id},
                                         {QStringLiteral("name"), QStringLiteral("صنف %1").arg(id)},
                                         {QStringLiteral("stock_quantity"), 10}});
        bool finishedFirst = false;
        int step = 0;
        // Each step repeats the same run from a new fixture and destroys the runtime one turn
        // later than the step before; step 0 destroys it right after the start. The loop ends with
        // the first run that finishes by itself, and 400 only keeps it from going on without end.
        for (; step < 400 && !finishedFirst; ++step) {
            SyncFixture f;
            f.signInAndStart();
            f.serverInventory = inventory;
            const QString id = f.queueSale();
            // Read while the runtime exists; it is needed later to open the same queue.
            const QString scope = f.runtime->activeScopeKey();
            f.runtime->synchronizeInBackground();
            QVERIFY(f.runtime->syncRunning());
            // A turn is what one wake of the event loop delivers; the timer
            // wakes it should the run wait on nothing that posts.
            QTimer wake;
            // Without it, waiting for more events could block for ever if the run had nothing left
            // that wakes the loop.
            wake.start(200);
            for (int turn = 0; turn < step && f.runtime->syncRunning(); ++turn)
                QAbstractEventDispatcher::instance()->processEvents(QEventLoop::WaitForMoreEvents);
            // Has to be read before the reset, since there is no runtime to ask afterwards.
            finishedFirst = !f.runtime->syncRunning();
            // The moment under test: the runtime is destroyed with whatever it was doing still
            // open.
            f.runtime.reset();
            // Every thread the runtime started has ended; whatever they
            // finished is delivered now.
            QThreadPool::globalInstance()->waitForDone();
            // Delivers what the finished jobs posted, which is where a continuation touching the
            // destroyed engine would run. It stops once nothing is left, and the bound keeps
            // events that post new ones from holding it here.
            for (int round = 0; round < 1000; ++round) {
                if (!QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
                    break;
            }

            // A new database object over the same folders sees what is stored on disk, as the next
            // start of the program would.
            korvi::offline::OfflineDatabase database(f.folders, f.clock, QTimeZone("Asia/Baghdad"));
            database.setScope(scope);
            const std::optional<korvi::offline::OutboxOperation> kept = await(database.operation(id));
            bool sent = false;
            // The server's own list of requests decides whether the sale was sent, independently
            // of what the queue says.
            for (const SyncServerStub::Request &push : f.server.pushes())
                sent = sent || push.operationId() == id;
            const QString status = kept ? kept->status : QStringLiteral("gone");
            const QString where = QStringLiteral("step %1: %2").arg(step).arg(status);
            // Applied, or purged once applied, only when the server has it.
            QVERIFY2(QStringList({"pending", "sending"}).contains(status) || sent, qPrintable(where));
            // "sending" is allowed because the runtime may go between the push and its settling;
            // the next process takes such an operation back. "failed" or "conflict" would mean
            // that the end of the program was mistaken for an answer.
            QVERIFY2(QStringList({"pending", "sending", "applied", "gone"}).contains(status),
                     qPrintable(where));
        }
        // The steps reached the end of a whole run.
        QVERIFY(finishedFirst);
        // The count depends on how events fall together on the machine; it is printed to show how
        // near a run comes to the limit of 400.
        qInfo() << "steps:" << step;
    }

    // A missing and a blank lease are separate rows, since the optional can hold a text of spaces
    // that must not be sent as a lease.
    void syncHeaders_data()
    {
        QTest::addColumn<std::optional<QString>>("lease");
        QTest::addColumn<bool>("json");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no lease") << std::optional<QString>() << false
                                  << QStringList({"Accept: application/json", "Authorization: Bearer t"});
        QTest::newRow("blank lease, json")
            << std::optional<QString>(QStringLiteral("  ")) << true
            << QStringList(
                   {"Accept: application/json", "Authorization: Bearer t", "Content-Type: application/json"});
        // The spaces around the stored token are dropped: " L " goes out as "L".
        QTest::newRow("lease trimmed") << std::optional<QString>(QStringLiteral(" L ")) << false
                                       << QStringList({"Accept: application/json", "Authorization: Bearer t",
                                                       "X-Korvi-Offline-Lease: L"});
    }

    // Calls the static function directly, without a runtime or a server. The result is compared as
    // an ordered list, so the order of the headers counts too.
    void syncHeaders()
    {
        QFETCH(std::optional<QString>, lease);
        QFETCH(bool, json);
        QFETCH(QStringList, expected);
        QStringList headers;
        for (const auto &[name, value] :
             OfflineSyncEngine::offlineSyncHeaders(QStringLiteral("t"), lease, json))
            headers.append(QString::fromLatin1(name + ": " + value));
        QCOMPARE(headers, expected);
    }
};

// A core application without a window system is enough: it provides the event loop that timers,
// sockets and queued calls need, and the tests run where there is no display.
QTEST_GUILESS_MAIN(TestOfflineSyncEngine)
#include "tst_offline_sync_engine.moc"
