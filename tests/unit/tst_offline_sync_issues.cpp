/*
 * Checks how the offline sync runtime settles operations that the server refused or that ended in
 * conflict. Each test builds its own SyncFixture, signs in, queues work, and uses settleAs to
 * record the refusal in the local database without any server reply. It then calls the runtime and
 * reads back the operation's status and note, the temporary rows and the fake server's requests.
 * Tests that must keep a repaired copy in the queue first make the network unavailable and let the
 * runtime settle. Most calls are awaited through outcomeOf, while the race test starts two tasks
 * together and waits for both.
 */
#include "app/offline/offline_sync_exception.h"
#include "tests/unit/sync_fixture.h"

#include <QJsonArray>
#include <QTest>

using korvi::offline::OfflineSyncException;
using korvi::offline::OfflineSyncOutcome;
using korvi::platform::Connectivity;
using korvi::test::outcomeOf;
using korvi::test::SyncFixture;
using korvi::test::TaskOutcome;

namespace {

// Says that the server's version was accepted and that the data will update once the connection
// returns. It is expected as the runtime's last error, not as the operation's note.
const QString kAcceptedOffline = QStringLiteral("تم اعتماد نسخة الخادم. ستُحدّث البيانات عند عودة الاتصال.");
// Refusal for a sale that needs no repair; both a sale still pending and one already discarded
// must give this same text.
const QString kNotAnIssue = QStringLiteral("عملية البيع ليست في حالة تحتاج إصلاحاً.");
// Refusal for a repair that lost to another change of the operation. Only the race test accepts
// it, because its timing cannot be produced by a fixed setup.
const QString kStateChanged = QStringLiteral("تعذر إنشاء محاولة الإصلاح لأن حالة العملية تغيرت.");

// Failed or conflicting as a run would leave it, but with its temporary row
// still there, so that a resolution's own removal shows.
void settleAs(SyncFixture &f, const QString &id, const QString &state)
{
    // The attempt is opened first and its result recorded after, so the row moves through the
    // database's own calls rather than a status written by hand.
    await(f.runtime->database().beginAttempt(id));
    // Only the exact text "conflict" gives a 409 conflict; every other value takes the failed
    // branch with 422, the number the listing test later reads as last_http_status.
    if (state == QLatin1String("conflict"))
        await(f.runtime->database().markConflict(id, 409, QStringLiteral("نفد المخزون")));
    else
        await(f.runtime->database().markFailed(id, 422, QStringLiteral("طريقة الدفع مطلوبة")));
}

// Queues the creation of an item together with its temporary row. The key local:-5 stands in both
// payload and row, which ties the two together, and the display id -5 is what a test looks up to
// see whether the row is gone. Both are fixed, so a second call in one test would reuse them.
QString queueItem(SyncFixture &f)
{
    // Moves the clock on so that this operation does not share its time with one queued just
    // before.
    f.clock.advanceMs(1);
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    await(f.runtime->database().enqueueWithLocalChanges(
        {QStringLiteral("inventory"),
         id,
         QStringLiteral("inventory.create"),
         {{QStringLiteral("product_name"), "X"}, {QStringLiteral("_local_key"), "local:-5"}}},
        {{korvi::offline::CachedTable::Inventory,
          {{QStringLiteral("id"), -5}},
          QStringLiteral("local:-5")}}));
    return id;
}

// Turns a finished task into something QCOMPARE can check. The stored exception has to be rethrown
// to learn its type; an OfflineSyncException yields its HTTP status and fills message, so message
// must not be null.
std::optional<int> failureStatus(const TaskOutcome<void> &outcome, QString *message)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const OfflineSyncException &e) {
        *message = e.message();
        return e.httpStatus();
    } catch (...) {
        *message = QStringLiteral("<another failure>");
    }
    // Reached on success, with message untouched, and after any other exception, with the
    // placeholder text. Either way the empty result fails a comparison with an expected status.
    return std::nullopt;
}

// Gives the queue as a list of ids, so that comparing two lists, or just the size, shows whether a
// repair added a copy.
QStringList pendingIds(SyncFixture &f)
{
    QStringList ids;
    for (const auto &operation : await(f.runtime->database().pendingAll(true)))
        ids.append(operation.clientOperationId);
    return ids;
}

} // namespace

// Listing failed and conflicting operations, giving them up for the
// server's version, and sending a refused sale again with another payment
// method, including resolutions that race each other.
class TestOfflineSyncIssues final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void acceptingTheServerVersionDiscardsAndResyncs()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString created = queueItem(f);
        const QString edited =
            f.queue(QStringLiteral("inventory"), QStringLiteral("inventory.update"),
                    {{QStringLiteral("server_id"), 5}, {QStringLiteral("data"), QJsonObject()}});
        // Stores the server's item 5 as a cached row without a local key, marked pending as if
        // edited here. Discarding the edit must not remove it.
        await(f.runtime->database().upsertInventory({{QStringLiteral("id"), 5}}, std::nullopt,
                                                    QStringLiteral("pending")));
        settleAs(f, created, QStringLiteral("failed"));
        // A full second between the two results gives the newest-first check a definite order: the
        // edit changed last and must be listed at index 0.
        f.clock.advanceMs(1000);
        settleAs(f, edited, QStringLiteral("conflict"));

        const auto listed = outcomeOf(f.runtime->issues());
        QCOMPARE(listed.value->size(), 2);
        // Newest change first, with the decoded payload.
        QCOMPARE(listed.value->at(0).value(QStringLiteral("client_operation_id")).toString(), edited);
        QCOMPARE(
            listed.value->at(1).value(QStringLiteral("payload")).toObject().value("product_name").toString(),
            QStringLiteral("X"));
        QCOMPARE(listed.value->at(1).value(QStringLiteral("last_http_status")).toInt(), 422);

        // The network is up here, so the note is the short text without the promise of a later
        // update.
        QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(created)).error);
        QCOMPARE(f.operation(created).status, QStringLiteral("discarded"));
        QCOMPARE(f.operation(created).resolutionNote,
                 std::optional(QStringLiteral("تم اعتماد نسخة الخادم.")));
        QVERIFY(!await(f.runtime->database().inventoryByDisplayId(-5)));
        // With a network the resolution synchronises, forced.
        QCOMPARE(f.server.bootstraps(), 1);

        // An edit of a server item has no temporary row: the item stays
        // until the server's copy replaces it.
        QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(edited)).error);
        QCOMPARE(f.operation(edited).status, QStringLiteral("discarded"));
        QVERIFY(await(f.runtime->database().inventoryByDisplayId(5)));
        QVERIFY(outcomeOf(f.runtime->issues()).value->isEmpty());

        // An id that does not exist changes nothing and starts nothing.
        QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(QStringLiteral("nope"))).error);
        // Still 2: one bootstrap for each of the two operations accepted above, and no third for
        // the unknown id.
        QCOMPARE(f.server.bootstraps(), 2);
    }

    void acceptingWithoutANetworkSaysWhenItWillUpdate()
    {
        SyncFixture f;
        f.signInAndStart();
        const QString id = f.queueSale();
        settleAs(f, id, QStringLiteral("conflict"));
        f.connectivity.set(Connectivity::Unavailable);
        // Lets the runtime take in the lost network before the resolution is asked for.
        f.settle();

        QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(id)).error);
        const auto &status = f.runtime->status().value();
        // The outcome is Partial even though no conflict is left, because the local data has not
        // yet been replaced by the server's.
        QCOMPARE(status.outcome(), OfflineSyncOutcome::Partial);
        QCOMPARE(status.lastError(), std::optional(kAcceptedOffline));
        QCOMPARE(status.conflicts(), 0);
        QVERIFY(outcomeOf(f.runtime->issues()).value->isEmpty());
        // Counts every request of the test, so the discard was done locally and nothing was tried
        // over the missing network.
        QCOMPARE(f.server.requests.size(), 0);
    }

    void aRepairQueuesACorrectedCopyAndSendsIt()
    {
        SyncFixture f;
        f.signInAndStart();
        // Each field tests one merging rule: the method is to be replaced, paid_iqd also exists in
        // the cached sale with another value, and notes is null.
        const QString id = f.queueSale({{QStringLiteral("payment_method"), "card"},
                                        {QStringLiteral("paid_iqd"), 500},
                                        {QStringLiteral("notes"), QJsonValue()}});
        // The cached sale knows the customer the payload lacks.
        const QString key = SyncFixture::localKeyOf(f.operation(id));
        await(f.runtime->database().upsertSale({{QStringLiteral("id"), -1},
                                                {QStringLiteral("customer_name"), "سعاد"},
                                                {QStringLiteral("paid_iqd"), 900}},
                                               key, QStringLiteral("pending")));
        settleAs(f, id, QStringLiteral("failed"));

        // The padding and capital letter are deliberate: "  Credit " must be accepted and reach
        // both the note and the new payload as "credit".
        QVERIFY(!outcomeOf(f.runtime->repairFailedSalePaymentMethod(id, QStringLiteral("  Credit "))).error);

        const auto old = f.operation(id);
        QCOMPARE(old.status, QStringLiteral("superseded"));
        QCOMPARE(old.resolutionNote,
                 std::optional(QStringLiteral("أُنشئت محاولة جديدة بعد تصحيح طريقة الدفع إلى credit.")));
        // The corrected copy went out at once, under a new id.
        QCOMPARE(f.server.pushes().size(), 1);
        // The single push is the repaired copy; queueing the sale and marking it failed had sent
        // nothing.
        const QJsonObject sent = f.server.pushes().first().operation();
        const QString copy = sent.value(QStringLiteral("client_operation_id")).toString();
        QVERIFY(copy != id);
        QCOMPARE(f.operation(copy).status, QStringLiteral("applied"));
        const QJsonObject payload = sent.value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("payment_method")).toString(), QStringLiteral("credit"));
        // The payload wins over the cache where both have a value: 500 is kept, not the cached
        // 900. The cache only fills gaps, as with customer_name below.
        QCOMPARE(payload.value(QStringLiteral("paid_iqd")).toInt(), 500);
        QCOMPARE(payload.value(QStringLiteral("customer_name")).toString(), QStringLiteral("سعاد"));
        QVERIFY(!payload.contains(QStringLiteral("notes")));
        // The copy keeps the old local key, so it takes over the existing temporary row instead of
        // needing a new one.
        QCOMPARE(payload.value(QStringLiteral("_local_key")).toString(), key);
    }

    void repairsThatAreRefused_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("message");
        // Here the sale itself could be repaired; "card" is what gets refused, with 422. The later
        // rows use the valid "cash", so their refusals come from the operation.
        QTest::newRow("method") << "failed sale"
                                << "card" << 422 << "طريقة الدفع المحددة غير صالحة.";
        QTest::newRow("missing") << "missing"
                                 << "cash" << 404 << "عملية المزامنة غير موجودة.";
        QTest::newRow("not a sale") << "failed item"
                                    << "cash" << 409 << "الإصلاح المحدد متاح لعمليات البيع فقط.";
        QTest::newRow("still pending") << "pending sale"
                                       << "cash" << 409 << kNotAnIssue;
        QTest::newRow("already discarded") << "discarded sale"
                                           << "cash" << 409 << kNotAnIssue;
        QTest::newRow("payload not an object") << "broken sale"
                                               << "cash" << 422 << "بيانات عملية البيع غير صالحة.";
    }

    void repairsThatAreRefused()
    {
        QFETCH(QString, which);
        QFETCH(QString, method);
        QFETCH(int, httpStatus);
        QFETCH(QString, message);
        SyncFixture f;
        f.signInAndStart();
        f.connectivity.set(Connectivity::Unavailable);
        f.settle();
        // This id is never queued, so the "missing" row runs with no operation behind it.
        QString id = QStringLiteral("missing");
        if (which == QLatin1String("failed item")) {
            id = queueItem(f);
            settleAs(f, id, QStringLiteral("failed"));
        } else if (which != QLatin1String("missing")) {
            id = f.queueSale();
            if (which != QLatin1String("pending sale"))
                settleAs(f, id, QStringLiteral("failed"));
            // Discarding goes through the runtime and comes after settleAs, since the sale has to
            // be an issue before it can be given up.
            if (which == QLatin1String("discarded sale"))
                QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(id)).error);
            if (which == QLatin1String("broken sale")) {
                RawDatabaseFile raw(f.runtime->database().filePath());
                // Valid JSON, but an array where an object is needed. The statement has no WHERE
                // clause, which is enough because this sale is the only operation queued in the
                // test.
                raw.exec(QStringLiteral("UPDATE sync_outbox SET payload_json = '[1]'"));
            }
        }
        // Taken after the setup and compared as a whole, since the queue need not be empty: the
        // pending sale is still waiting in it.
        const QStringList before = pendingIds(f);

        QString shown;
        // This call also fills shown, so it has to come before the message is compared.
        QCOMPARE(failureStatus(outcomeOf(f.runtime->repairFailedSalePaymentMethod(id, method)), &shown),
                 std::optional(httpStatus));
        QCOMPARE(shown, message);
        QCOMPARE(pendingIds(f), before);
    }

    void aRepairRacingADiscardQueuesNothing()
    {
        SyncFixture f;
        f.signInAndStart();
        f.connectivity.set(Connectivity::Unavailable);
        f.settle();
        const QString id = f.queueSale();
        const QString key = SyncFixture::localKeyOf(f.operation(id));
        settleAs(f, id, QStringLiteral("failed"));

        // Both start on the failed sale; whichever commits first, the sale
        // ends settled once: discarded with nothing queued, or superseded
        // by exactly one copy that still has its row.
        const auto repair =
            korvi::test::started(f.runtime->repairFailedSalePaymentMethod(id, QStringLiteral("cash")));
        // Started without waiting for the repair, so the two tasks can interleave; the line after
        // runs the event loop until both are done.
        const auto discard = korvi::test::started(f.runtime->acceptServerVersion(id));
        QTRY_VERIFY(repair->finished && discard->finished);
        // The discard must not fail even when it loses; it then simply leaves the superseded sale
        // alone.
        QVERIFY(!discard->error);
        if (f.operation(id).status == QLatin1String("discarded")) {
            QString shown;
            QCOMPARE(failureStatus(*repair, &shown), std::optional(409));
            // Either text is right: the repair may find the sale already discarded when it first
            // looks, or find it changed only when it tries to commit.
            QVERIFY(shown == kStateChanged || shown == kNotAnIssue);
            QVERIFY(pendingIds(f).isEmpty());
            QVERIFY(!f.saleRowExists(key));
        } else {
            QVERIFY(!repair->error);
            QCOMPARE(f.operation(id).status, QStringLiteral("superseded"));
            QCOMPARE(pendingIds(f).size(), 1);
            // The queued copy shares this key, so a late discard that removed the row would leave
            // the copy without its local sale.
            QVERIFY(f.saleRowExists(key));
        }
    }

    void discardingASupersededSaleKeepsItsRowForTheCopy()
    {
        SyncFixture f;
        f.signInAndStart();
        f.connectivity.set(Connectivity::Unavailable);
        f.settle();
        const QString id = f.queueSale();
        const QString key = SyncFixture::localKeyOf(f.operation(id));
        // A conflict this time, where the other repair tests start from a failed sale; both states
        // can be repaired.
        settleAs(f, id, QStringLiteral("conflict"));
        QVERIFY(!outcomeOf(f.runtime->repairFailedSalePaymentMethod(id, QStringLiteral("cash"))).error);

        QVERIFY(!outcomeOf(f.runtime->acceptServerVersion(id)).error);
        // The same result as the race's second branch, but in a fixed order: accepting the
        // server's version after a repair succeeds, yet changes neither status, row nor queue.
        QCOMPARE(f.operation(id).status, QStringLiteral("superseded"));
        QVERIFY(f.saleRowExists(key));
        QCOMPARE(pendingIds(f).size(), 1);
    }

    void suggestedPaymentMethod_data()
    {
        QTest::addColumn<QJsonValue>("payload");
        QTest::addColumn<QString>("cachedMethod");
        QTest::addColumn<QString>("expected");
        // "card" is never suggested, so this payload forces the lookup of the cached sale through
        // its local key.
        const QJsonObject viaLocal{{"payment_method", "card"}, {"_local_key", "local:-1"}};
        QTest::newRow("payload not an object") << QJsonValue(QJsonArray()) << ""
                                               << "cash";
        QTest::newRow("own method, any case") << QJsonValue(QJsonObject{{"payment_method", " CREDIT "}}) << ""
                                              << "credit";
        QTest::newRow("no local key") << QJsonValue(QJsonObject{{"payment_method", "card"}}) << ""
                                      << "cash";
        QTest::newRow("from the local sale") << QJsonValue(viaLocal) << "credit"
                                             << "credit";
        // With "card" in both payload and cache neither source is usable, and the suggestion falls
        // back to "cash".
        QTest::newRow("local sale neither") << QJsonValue(viaLocal) << "card"
                                            << "cash";
        QTest::newRow("local sale gone") << QJsonValue(viaLocal) << ""
                                         << "cash";
    }

    void suggestedPaymentMethod()
    {
        QFETCH(QJsonValue, payload);
        QFETCH(QString, cachedMethod);
        QFETCH(QString, expected);
        SyncFixture f;
        f.signInAndStart();
        // Rows without a cached method store no sale, so for "local sale gone" the key in the
        // payload leads nowhere.
        if (!cachedMethod.isEmpty())
            await(f.runtime->database().upsertSale({{"id", -1}, {"payment_method", cachedMethod}},
                                                   QStringLiteral("local:-1"), QStringLiteral("pending")));
        // The payload is wrapped under "payload", the same shape in which issues() lists an
        // operation.
        const auto suggested = outcomeOf(
            f.runtime->suggestedSalePaymentMethod(QJsonObject{{QStringLiteral("payload"), payload}}));
        // Compares the optional itself, so a task that failed and has no value fails the check
        // instead of being dereferenced.
        QCOMPARE(suggested.value, std::optional(expected));
    }
};

// Supplies a main with a QCoreApplication, whose event loop the asynchronous tasks need, but no
// GUI. The moc include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestOfflineSyncIssues)
#include "tst_offline_sync_issues.moc"
