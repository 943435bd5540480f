// The five writes queued while the server is known to be unreachable: what
// each puts in the outbox, what it changes in the local copy (in the same
// transaction), what it refuses, and that it runs pinned to the scope.
#include "app/models/failure_text.h"
#include "app/models/iso_time.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_database_exception.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_exception.h"
#include "app/offline/offline_writes.h"
#include "app/offline/one_shot_completion.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

using korvi::offline::ActiveScopeAccess;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineScopeLeaseContext;
using korvi::offline::OfflineScopeTransitionException;
using korvi::offline::OfflineStorageException;
using korvi::offline::OfflineSyncException;
using korvi::offline::OutboxOperation;
using korvi::test::outcomeOf;
using korvi::test::RuntimeFixture;
using korvi::test::started;
using korvi::test::TaskOutcome;

namespace {

// The same list goes into each selection and activation here, so choosing pharmacy 1 again at the
// end of a test repeats the fixture's own call.
const QStringList kSales{QStringLiteral("sales.create")};
// 2147483648, where capped totals and stock stop. It is one more than a 32-bit int can hold, so
// the shift has to be done in qint64.
constexpr qint64 kCeiling = qint64(1) << 31;

// Text that does not parse, or that holds a list, gives an empty object, so a typing slip in a
// test's JSON shows up as missing fields.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// Pharmacy 1 active with two items, a profile, and a dashboard and reports
// from the server.
struct WritesFixture : RuntimeFixture
{
    // The scope is chosen before the copy is filled, because what is written belongs to the active
    // pharmacy. Each write is awaited, so a test starts from a finished state.
    WritesFixture()
    {
        runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        // Item 1 is sold singly for 250 or in tens for 2400, which is less than 10 x 250, so a
        // sale priced from the wrong unit gives a wrong total. Item 2 has no units and is sold at
        // its own price.
        await(runtime->database().replaceInventory(QJsonArray{
            json(R"({"id": 1, "product_name": "Panadol", "stock_quantity": 10, "sale_price_iqd": 250,
                     "barcode": "6221234567890",
                     "sale_units": [{"product_unit_id": 11, "factor_to_base": 1, "unit_price_iqd": 250},
                                    {"product_unit_id": 12, "factor_to_base": 10, "unit_price_iqd": 2400,
                                     "barcode": "6221234567807"}],
                     "default_sale_unit_id": 11})"),
            json(R"({"id": 2, "product_name": "Syrup", "stock_quantity": 4, "sale_price_iqd": 3000})"),
        }));
        await(runtime->database().setMeta(QStringLiteral("profile"),
                                          json(R"({"name_ar": "الشفاء", "phone": "1"})")));
        // These two stand for the server's summaries. They are filled in so that a test can see a
        // queued write drop them.
        await(runtime->database().setMeta(QStringLiteral("dashboard"), json(R"({"today_sales": 5})")));
        await(runtime->database().setMeta(QStringLiteral("reports"), json(R"({"total": 9})")));
    }

    korvi::offline::OfflineWrites &writes() { return runtime->writes(); }

    QList<OutboxOperation> outbox() { return await(runtime->database().pendingAll(true)); }

    // An id that is not in the copy gives an empty object, so a test that looks up a missing item
    // fails on the field it compares, not here.
    QJsonObject item(qint64 id)
    {
        return await(runtime->database().inventoryByDisplayId(id)).value_or(QJsonObject());
    }

    // A missing item or quantity gives -1, which cannot be mistaken for an item that has sold out.
    qint64 stock(qint64 id) { return item(id).value(QStringLiteral("stock_quantity")).toInteger(-1); }

    // The ids of the items a cashier's scan (`barcode`) or search (`query`)
    // finds in the copy.
    QList<qint64> found(const QString &barcode, const QString &query = {})
    {
        // The tests fill one of the two and leave the other empty, and an empty one does not
        // narrow the result.
        korvi::offline::InventoryFilter filter;
        filter.barcode = barcode;
        filter.query = query;
        QList<qint64> ids;
        for (const QJsonObject &record : await(runtime->database().inventory(filter)))
            ids.append(record.value(QStringLiteral("id")).toInteger());
        return ids;
    }

    // An entry that was dropped reads as null, which is how the tests recognise cleared summaries.
    QJsonValue meta(const char *name)
    {
        return await(runtime->database().getMeta(QString::fromLatin1(name)));
    }

    // The state a refused write must leave alone.
    QString snapshot()
    {
        // Inventory records and the three meta entries go in with their content, sales and outbox
        // rows only as counts. A change inside an existing sale or outbox row would therefore not
        // show. A meta entry that is null looks the same as an empty object.
        QStringList parts;
        for (const QJsonObject &record : await(runtime->database().inventory()))
            parts.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        parts.append(QString::number(await(runtime->database().sales()).size()));
        parts.append(QString::number(outbox().size()));
        for (const char *name : {"profile", "dashboard", "reports"})
            parts.append(
                QString::fromUtf8(QJsonDocument(meta(name).toObject()).toJson(QJsonDocument::Compact)));
        return parts.join(QLatin1Char('\n'));
    }
};

// The stored exception can only be examined by throwing it again. Success and a failure of another
// type both give no value, so a test that expects another kind of failure must also check
// outcome.error.
template<typename T> std::optional<OfflineSyncException> syncError(const TaskOutcome<T> &outcome)
{
    if (!outcome.error)
        return std::nullopt;
    try {
        std::rethrow_exception(outcome.error);
    } catch (const OfflineSyncException &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

// Success gives an empty text and any other exception a fixed marker. Neither equals an expected
// message, so comparing the text is enough to prove that the scope refused the call.
template<typename T> QString scopeMessage(const TaskOutcome<T> &outcome)
{
    if (!outcome.error)
        return {};
    try {
        std::rethrow_exception(outcome.error);
    } catch (const OfflineScopeTransitionException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<another failure>");
    }
}

// What a connection finds on a full disk (no page beyond the file's size)
// or on a file it cannot write, while `broken` holds.
using ConnectionSetUp = std::function<void(sqlite3 *)>;

// The flag is shared with the returned function, so a test can lift the problem after handing the
// function over. It is atomic so that it can be read from whichever thread sets up the connection.
ConnectionSetUp brokenStorage(const QString &problem, std::shared_ptr<std::atomic<bool>> broken)
{
    return [problem, broken](sqlite3 *db) {
        // A connection set up after the flag was lowered is left untouched. One set up earlier
        // keeps its limit, so a retry works only on a new connection.
        if (!broken->load())
            return;
        if (problem == QLatin1String("read-only")) {
            // query_only makes SQLite refuse writes on this connection while reads go on working,
            // and the file itself stays writable.
            sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
            return;
        }
        offline_fixture::fillTheDisk(db);
    };
}

} // namespace

// Each test function builds a WritesFixture of its own, so no outbox row or stock change carries
// over to the next. outcomeOf gives the finished result of a call, while started lets the test go
// on while the call is still running.
class TestPharmacyManagementOfflineWrites final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sale goes into the outbox with its checked lines and its local
    // key, the stock it takes is lowered, the local sale is cached, and the
    // server's summaries are dropped: all of it from one call.
    void aQueuedSaleChangesTheCopyAndTheOutboxTogether()
    {
        WritesFixture f;
        // One pack of ten takes all 10 of item 1, and 4 singles take all 4 of item 2. The sale
        // thus uses up the stock exactly, which must still be allowed.
        const QJsonObject request =
            json(R"({"items": [{"inventory_item_id": 1, "product_unit_id": 12, "quantity": 1},
                                                       {"inventory_item_id": 2, "quantity": 4}],
                                             "payment_method": "cash", "discount_iqd": 400,
                                             "sold_at": "2026-03-10T08:59:00.000Z", "customer_name": "زينب"})");
        const auto queued = outcomeOf(f.writes().queueSale(request));
        QVERIFY(!queued.error);
        const QJsonObject sale = *queued.value;

        // Local ids are negative, which keeps them apart from the server's ids, 1 and 2 in this
        // copy.
        const qint64 localId = sale.value(QStringLiteral("id")).toInteger();
        QVERIFY(localId < 0);
        QCOMPARE(sale.value(QStringLiteral("local_id")).toInteger(), localId);
        QCOMPARE(sale.value(QStringLiteral("sale_number")).toString(),
                 QStringLiteral("OFFLINE-%1").arg(f.clock.now().toMSecsSinceEpoch()));
        // The pack counts with its own price: 2400 + 12000 = 14400. The discount of 400 leaves
        // 14000.
        QCOMPARE(sale.value(QStringLiteral("subtotal_iqd")).toInteger(), 2400 + 4 * 3000);
        QCOMPARE(sale.value(QStringLiteral("discount_iqd")).toInteger(), 400);
        QCOMPARE(sale.value(QStringLiteral("total_iqd")).toInteger(), 14000);
        // The request names no paid amount, so the sale counts as paid in full.
        QCOMPARE(sale.value(QStringLiteral("paid_iqd")).toInteger(), 14000);
        QCOMPARE(sale.value(QStringLiteral("status")).toString(), QStringLiteral("pending_sync"));
        QCOMPARE(sale.value(QStringLiteral("sold_at")).toString(),
                 QStringLiteral("2026-03-10T08:59:00.000Z"));
        QCOMPARE(sale.value(QStringLiteral("customer_name")).toString(), QStringLiteral("زينب"));
        // isNull is false for a missing key, so the local record has to carry the fields the
        // request left out as explicit nulls.
        QVERIFY(sale.value(QStringLiteral("customer_phone")).isNull());
        QVERIFY(sale.value(QStringLiteral("notes")).isNull());
        QCOMPARE(sale.value(QStringLiteral("offline_pending")), QJsonValue(true));

        const QList<OutboxOperation> outbox = f.outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox[0].category, QStringLiteral("sales"));
        QCOMPARE(outbox[0].operationType, QStringLiteral("sale.create"));
        // Text that is not a UUID parses to the null UUID, so this checks the form of the
        // operation's id without knowing its value.
        QVERIFY(!QUuid::fromString(outbox[0].clientOperationId).isNull());
        const QJsonObject payload = outbox[0].payload.toObject();
        // The local key ties the three together: the sale's negative id, the _local_key in the
        // outbox payload, and the cached sale that is looked up by it further down.
        const QString localKey = QStringLiteral("local:%1").arg(localId);
        QCOMPARE(payload.value(QStringLiteral("_local_key")).toString(), localKey);
        // The outbox gets the checked lines of the sale, not the lines as requested. They carry a
        // base_quantity the request does not have: 1 pack x 10 = 10 single pieces.
        QCOMPARE(payload.value(QStringLiteral("items")), sale.value(QStringLiteral("items")));
        QCOMPARE(payload.value(QStringLiteral("items"))
                     .toArray()[0]
                     .toObject()
                     .value(QStringLiteral("base_quantity")),
                 QJsonValue(10));
        // Apart from the lines, these fields of the request are passed on with their values
        // unchanged.
        for (const char *key : {"payment_method", "discount_iqd", "sold_at", "customer_name"})
            QCOMPARE(payload.value(QLatin1String(key)), request.value(QLatin1String(key)));

        // 10 - 1 x 10 = 0 and 4 - 4 = 0.
        QCOMPARE(f.stock(1), qint64(0));
        QCOMPARE(f.stock(2), qint64(0));
        QCOMPARE(f.item(1).value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("pending"));
        QCOMPARE(f.item(1).value(QStringLiteral("offline_pending")), QJsonValue(true));
        // The sold item is still found the ways a cashier finds it: by its
        // barcode, a unit's barcode and its name.
        QCOMPARE(f.found(QStringLiteral("6221234567890")), QList<qint64>{1});
        QCOMPARE(f.found(QStringLiteral("6221234567807")), QList<qint64>{1});
        // Searching by name ignores case: the item is stored as Panadol.
        QCOMPARE(f.found(QString(), QStringLiteral("panadol")), QList<qint64>{1});
        const auto cachedSale = await(f.runtime->database().saleByLocalKey(localKey));
        QVERIFY(cachedSale);
        QCOMPARE(cachedSale->value(QStringLiteral("offline_sync_state")).toString(),
                 QStringLiteral("pending"));
        QVERIFY(f.meta("dashboard").isNull());
        QVERIFY(f.meta("reports").isNull());
        // The status follows the write, which does not wait for it.
        QTRY_COMPARE(f.runtime->status().value().pending(), qint64(1));
    }

    void saleTotals_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<qint64>("total");
        // The paid amount is compared as a JSON value, so it has to be stored as a number. In the
        // first row, 500 - 900 would be negative, so the total stops at 0 and so does the paid
        // amount.
        QTest::addColumn<QJsonValue>("paid");
        QTest::addColumn<QString>("method");

        // Subtotal of every row: 2 x 250.
        QTest::newRow("discount above the subtotal")
            << QByteArray(R"("discount_iqd": 900)") << qint64(0) << QJsonValue(0) << QStringLiteral("cash");
        // A paid amount below the total is kept as given and not raised to the 500 that are due.
        QTest::newRow("paid and method given") << QByteArray(R"("paid_iqd": 200, "payment_method": "credit")")
                                               << qint64(500) << QJsonValue(200) << QStringLiteral("credit");
        // An explicit null counts the same as a field left out: paid takes the total of 500 and
        // the method is cash.
        QTest::newRow("null paid and method") << QByteArray(R"("paid_iqd": null, "payment_method": null)")
                                              << qint64(500) << QJsonValue(500) << QStringLiteral("cash");
        // Taking away a negative discount adds to the total, and 500 + 9223372036854775807 does
        // not fit in a qint64. The result has to be held at the ceiling of 2147483648 without
        // wrapping round to a negative amount.
        QTest::newRow("negative discount capped")
            << QByteArray(R"("discount_iqd": -9223372036854775807)") << kCeiling << QJsonValue(kCeiling)
            << QStringLiteral("cash");
    }

    void saleTotals()
    {
        QFETCH(QByteArray, extra);
        QFETCH(qint64, total);
        QFETCH(QJsonValue, paid);
        QFETCH(QString, method);
        WritesFixture f;
        // The row's fields are spliced into the request after the items, so each row has to be a
        // list of members without the outer braces.
        const auto queued = outcomeOf(f.writes().queueSale(
            json(R"({"items": [{"inventory_item_id": 1, "quantity": 2}], )" + extra + "}")));
        QVERIFY(!queued.error);
        QCOMPARE(queued.value->value(QStringLiteral("total_iqd")).toInteger(), total);
        QCOMPARE(queued.value->value(QStringLiteral("paid_iqd")), paid);
        QCOMPARE(queued.value->value(QStringLiteral("payment_method")).toString(), method);
        // Without a sale time the local record takes the clock's.
        QCOMPARE(queued.value->value(QStringLiteral("sold_at")).toString(),
                 korvi::time::formatUtcMillis(f.clock.now()));
    }

    // A sale that fails a check writes nothing at all.
    void aRefusedSaleWritesNothing()
    {
        WritesFixture f;
        const QString before = f.snapshot();
        // The line that can be sold comes first and the one that cannot comes second, 11 of a
        // stock of 10. If lines were written as they were checked, the first would already have
        // changed the copy.
        const auto refused = outcomeOf(f.writes().queueSale(json(
            R"({"items": [{"inventory_item_id": 2, "quantity": 1}, {"inventory_item_id": 1, "quantity": 11}]})")));
        const auto error = syncError(refused);
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("الكمية المحلية غير كافية لإتمام البيع."));
        QCOMPARE(error->httpStatus(), 422);
        // The snapshot was taken before the call, so equal text means that no stock, sale, outbox
        // row or summary has moved.
        QCOMPARE(f.snapshot(), before);
    }

    void aSaleRefusedPartWayWritesNothing_data()
    {
        // Holds the event and table of a trigger, which is put into the CREATE TRIGGER statement
        // of the test.
        QTest::addColumn<QString>("refusal");
        // Each write of the sale's one transaction refused in turn, the
        // clearing of the summaries coming after all the others.
        QTest::newRow("outbox row") << QStringLiteral("BEFORE INSERT ON sync_outbox");
        QTest::newRow("lowered stock") << QStringLiteral("BEFORE UPDATE ON cached_inventory");
        QTest::newRow("local sale") << QStringLiteral("BEFORE INSERT ON cached_sales");
        // The summaries live in offline_meta and are cleared by an update. By then the outbox row,
        // the stock and the sale have been written, so this row has the most to undo.
        QTest::newRow("cleared summaries") << QStringLiteral("BEFORE UPDATE ON offline_meta");
    }

    // A sale whose transaction fails after some of its writes leaves the
    // copy, the outbox and the shown status as they were, and the next
    // sale is not held up by it.
    void aSaleRefusedPartWayWritesNothing()
    {
        QFETCH(QString, refusal);
        WritesFixture f;
        const QString before = f.snapshot();
        const QJsonObject request = json(R"({"items": [{"inventory_item_id": 1, "quantity": 3}]})");
        {
            // The block ends the life of this second connection before the sale is queued, so it
            // does not stay open beside the runtime's own.
            RawDatabaseFile raw(f.runtime->database().filePath());
            // The trigger is stored in the database file, so the runtime's connection meets it
            // too. RAISE(ABORT) undoes only the statement that fired it and leaves the transaction
            // open, so the earlier writes go away only if the transaction is rolled back.
            raw.exec(QStringLiteral("CREATE TRIGGER refuse_sale %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                         .arg(refusal));
        }
        const auto refused = outcomeOf(f.writes().queueSale(request));
        QVERIFY(refused.error);
        // A refused statement is a storage failure and must not be reported as an
        // OfflineSyncException, the type used for insufficient stock.
        QVERIFY(!syncError(refused));
        QCOMPARE(f.snapshot(), before);
        QCOMPARE(f.runtime->status().value().pending(), qint64(0));

        // The trigger has to go before the same request is tried again, or it would refuse that
        // one as well.
        RawDatabaseFile(f.runtime->database().filePath()).exec(QStringLiteral("DROP TRIGGER refuse_sale"));
        QVERIFY(!outcomeOf(f.writes().queueSale(request)).error);
        // 10 - 3 = 7, so the stock was lowered once. The single outbox row likewise shows that the
        // refused attempt left none behind.
        QCOMPARE(f.stock(1), qint64(7));
        QCOMPARE(f.outbox().size(), 1);
        QTRY_COMPARE(f.runtime->status().value().pending(), qint64(1));
    }

    void aStorageProblemIsNamedAndTheRetryAfterItsFixWorks_data()
    {
        QTest::addColumn<QString>("problem");
        // True queues a sale, false activates the pharmacy again. Both have to name the storage
        // problem in the same way.
        QTest::addColumn<bool>("sale");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("sale, disk full") << "full" << true << OfflineStorageException::diskFullText();
        QTest::newRow("sale, read-only") << "read-only" << true << OfflineStorageException::readOnlyText();
        QTest::newRow("switch, read-only") << "read-only" << false << OfflineStorageException::readOnlyText();
    }

    // The cashier is told what is wrong with the disk, in Arabic, and once it
    // is fixed the same action works without a restart: the connection that
    // met the problem is not kept.
    void aStorageProblemIsNamedAndTheRetryAfterItsFixWorks()
    {
        QFETCH(QString, problem);
        QFETCH(bool, sale);
        QFETCH(QString, sentence);
        WritesFixture f;
        const QString before = f.snapshot();
        // The flag starts out raised, so the problem is there from the first connection that is
        // set up with it.
        const auto broken = std::make_shared<std::atomic<bool>>(true);
        // Waited for, so that the set-up is in place before the first attempt is made.
        f.runtime->database().setConnectionSetUp(brokenStorage(problem, broken)).waitForFinished();
        // Notes long enough to need pages of their own.
        const QJsonObject request{
            {QStringLiteral("items"), QJsonArray{json(R"({"inventory_item_id": 2, "quantity": 1})")}},
            {QStringLiteral("notes"), QString(20000, u'n')}};
        // Gives the failure, or a null pointer on success, so both kinds of action can be checked
        // by the same lines. The activation names pharmacy 1 again, so the copy that is read
        // afterwards is still the fixture's.
        const auto act = [&] {
            if (sale)
                return outcomeOf(f.writes().queueSale(request)).error;
            return outcomeOf(f.runtime->activatePharmacy(1, kSales, QStringLiteral("token"), 7)).error;
        };

        // The second attempt must fail with the same sentence, not with some follow-up error left
        // by the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::exception_ptr failure = act();
            QVERIFY(failure);
            // A failure without a message for the user becomes an empty text here and fails the
            // comparison.
            QCOMPARE(korvi::userMessageOf(failure).value_or(QString()), sentence);
        }
        // Taken while the storage is still broken: reading the copy must go on working when
        // writing does not.
        QCOMPARE(f.snapshot(), before);

        // From here on new connections are set up without the limit, and nothing else is reset or
        // restarted before the action is tried again.
        broken->store(false);
        QVERIFY(!act());
        if (sale) {
            // 4 - 1 = 3 with one outbox row: of the three attempts only the last one counted.
            QCOMPARE(f.stock(2), qint64(3));
            QCOMPARE(f.outbox().size(), 1);
        }
    }

    // Two sales rung up at once each check the stock the other left.
    void concurrentSalesDoNotSellTheSameStockTwice()
    {
        WritesFixture f;
        // Either sale alone fits into the stock of 10, but the two together need 12.
        const QJsonObject request = json(R"({"items": [{"inventory_item_id": 1, "quantity": 6}]})");
        // Neither call is waited for before the other is made, so both are under way together. The
        // one queued first must win.
        const auto first = started(f.writes().queueSale(request));
        const auto second = started(f.writes().queueSale(request));
        QTRY_VERIFY(first->finished && second->finished);
        QVERIFY(!first->error);
        // The second sale has to see the 4 that are left, not the 10 that were there when it was
        // requested, and 6 is more than 4.
        const auto refused = syncError(*second);
        QVERIFY(refused);
        QCOMPARE(refused->message(), QStringLiteral("الكمية المحلية غير كافية لإتمام البيع."));
        QCOMPARE(f.stock(1), qint64(4));
        QCOMPARE(f.outbox().size(), 1);
    }

    // Sales rung up back to back are each answered once on disk; the
    // status is read after them, once for the burst, not once per sale in
    // the way of the next one, and shows the last of them.
    void aBurstOfSalesSharesOneStatusRead()
    {
        QTemporaryDir timing;
        const QString jobs = QDir(timing.path()).filePath(QStringLiteral("jobs.txt"));
        // Set only while the fixture is built, and removed right after it so that later tests do
        // not write job times into this folder. The folder must outlive the fixture, which is why
        // it is declared first.
        qputenv("KORVI_DATABASE_JOB_TIMES", jobs.toUtf8());
        WritesFixture f;
        qunsetenv("KORVI_DATABASE_JOB_TIMES");
        // Counts every status read named in the file so far, so two counts have to be subtracted.
        // A file that cannot be opened gives -1. If that happens both times the difference is 0,
        // and the test fails on its lower limit.
        const auto statusReads = [&jobs] {
            QFile file(jobs);
            return file.open(QIODevice::ReadOnly) ? file.readAll().count("statusFigures") : qsizetype(-1);
        };
        // Lets the first status arrive, so that the read behind it falls into the count taken
        // before the burst.
        QTRY_COMPARE(f.runtime->status().value().pending(), qint64(0));
        const qsizetype before = statusReads();

        // Ten sales of one piece use up the stock of 10 exactly, so none of them is refused.
        const QJsonObject request = json(R"({"items": [{"inventory_item_id": 1, "quantity": 1}]})");
        QList<std::shared_ptr<TaskOutcome<QJsonObject>>> sales;
        for (int sale = 0; sale < 10; ++sale)
            sales.append(started(f.writes().queueSale(request)));
        // The calls are all started before any is waited for, which is what makes them a burst.
        QTRY_VERIFY(
            std::all_of(sales.cbegin(), sales.cend(), [](const auto &sale) { return sale->finished; }));
        for (const auto &sale : std::as_const(sales))
            QVERIFY(!sale->error);
        // Waiting for 10 makes sure that the read covering the last sale has happened before the
        // reads are counted.
        QTRY_COMPARE(f.runtime->status().value().pending(), qint64(10));
        const qsizetype reads = statusReads() - before;
        // One read is enough for the burst. The second leaves room for a read that began before
        // the last sale was written, while a read per sale would give 10.
        QVERIFY2(reads >= 1 && reads <= 2, qPrintable(QString::number(reads)));
    }

    // The server's copy can come back before a sale sold offline reached
    // it (after an outage longer than the lease a run bootstraps first, and
    // the push may then fail): the stock it took stays taken, and a second
    // sale of it is refused here instead of ending as a conflict.
    void stockSoldOfflineStaysSoldAfterARefresh()
    {
        WritesFixture f;
        const auto sold =
            outcomeOf(f.writes().queueSale(json(R"({"items": [{"inventory_item_id": 2, "quantity": 4}]})")));
        QVERIFY(!sold.error);
        QCOMPARE(f.stock(2), qint64(0));

        // The server still reports 4 of item 2, because it has not heard of the offline sale.
        const QJsonArray server{
            json(R"({"id": 1, "product_name": "Panadol", "stock_quantity": 10, "sale_price_iqd": 250})"),
            json(R"({"id": 2, "product_name": "Syrup", "stock_quantity": 4, "sale_price_iqd": 3000})")};
        // The refresh must set the waiting sale against the server's figure: 4 - 4 = 0. Item 1 has
        // nothing waiting and takes the server's 10 as it stands.
        await(f.runtime->database().replaceCachedCopy({}, server, std::nullopt));
        QCOMPARE(f.stock(2), qint64(0));
        // The refreshed item is marked pending again, although the server's record carries no such
        // mark.
        QCOMPARE(f.item(2).value(QStringLiteral("offline_sync_state")).toString(), QStringLiteral("pending"));
        QCOMPARE(f.stock(1), qint64(10));

        const auto second =
            outcomeOf(f.writes().queueSale(json(R"({"items": [{"inventory_item_id": 2, "quantity": 1}]})")));
        const auto refused = syncError(second);
        QVERIFY(refused);
        QCOMPARE(refused->message(), QStringLiteral("الكمية المحلية غير كافية لإتمام البيع."));
        // The outbox still holds the first sale, so the refresh did not discard it, and the
        // refused one added nothing.
        QCOMPARE(f.outbox().size(), 1);
    }

    void newItemIsKeptUnderItsLocalKey()
    {
        WritesFixture f;
        // Only a name and a price are given. The stock, the minimum and the active mark checked
        // below are filled in for the local record.
        const QJsonObject item = json(R"({"product_name": "Vitamin C", "sale_price_iqd": 1500})");
        const auto queued = outcomeOf(f.writes().queueInventoryCreate(item));
        QVERIFY(!queued.error);
        const QJsonObject record = *queued.value;
        const qint64 localId = record.value(QStringLiteral("id")).toInteger();
        QVERIFY(localId < 0);
        QCOMPARE(record.value(QStringLiteral("local_id")).toInteger(), localId);
        QCOMPARE(record.value(QStringLiteral("stock_quantity")), QJsonValue(0));
        QCOMPARE(record.value(QStringLiteral("minimum_stock_quantity")), QJsonValue(0));
        QCOMPARE(record.value(QStringLiteral("is_active")), QJsonValue(true));
        QCOMPARE(record.value(QStringLiteral("offline_pending")), QJsonValue(true));

        const QList<OutboxOperation> outbox = f.outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox[0].category, QStringLiteral("inventory"));
        QCOMPARE(outbox[0].operationType, QStringLiteral("inventory.create"));
        // The server is sent the fields as they were entered plus the local key. The values filled
        // in for the local record must not appear in the payload.
        QJsonObject expected = item;
        expected.insert(QStringLiteral("_local_key"), QStringLiteral("local:%1").arg(localId));
        QCOMPARE(outbox[0].payload.toObject(), expected);
        // Until it is synchronised the new item is found under its negative local id.
        QCOMPARE(f.item(localId).value(QStringLiteral("product_name")).toString(),
                 QStringLiteral("Vitamin C"));
        QCOMPARE(f.item(localId).value(QStringLiteral("offline_sync_state")).toString(),
                 QStringLiteral("pending"));
        QVERIFY(f.meta("dashboard").isNull());
    }

    // Item edits and stock changes: the outbox payload names the server's
    // id, the local row shows the result at once.
    void itemChanges_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("itemId");
        QTest::addColumn<QByteArray>("change");
        // An empty message marks a row that must succeed. Its status is then not looked at, and
        // expectedFields names the fields to compare.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expectedFields");

        // The change tries to set id to 77. The record must keep id 1, while the outbox passes the
        // change on as it was given.
        QTest::newRow("edit") << QStringLiteral("update") << qint64(1)
                              << QByteArray(R"({"product_name": "Panadol Extra", "id": 77})") << QString()
                              << 0
                              << QByteArray(
                                     R"({"id": 1, "product_name": "Panadol Extra", "stock_quantity": 10})");
        // No item -3 exists in the fixture, yet the answer is 409 and not 404. The negative id is
        // recognised as an offline item before the copy is searched.
        QTest::newRow("edit of an item made offline")
            << QStringLiteral("update") << qint64(-3) << QByteArray("{}")
            << QStringLiteral("يجب مزامنة المادة الجديدة قبل تعديلها مرة أخرى.") << 409 << QByteArray();
        QTest::newRow("edit of a missing item")
            << QStringLiteral("update") << qint64(99) << QByteArray("{}")
            << QStringLiteral("المادة غير موجودة في النسخة المحلية.") << 404 << QByteArray();
        // Below zero is refused as the server refuses it, before anything is queued.
        QTest::newRow("stock down past zero")
            << QStringLiteral("adjust") << qint64(2)
            << QByteArray(R"({"quantity_delta": -5, "movement_type": "waste"})")
            << QStringLiteral("لا يمكن أن تصبح الكمية أقل من صفر: المتوفر 4.") << 409 << QByteArray();
        // 4 - 4 = 0 is still allowed, and one piece more is refused in the row above.
        QTest::newRow("stock down to exactly zero")
            << QStringLiteral("adjust") << qint64(2)
            << QByteArray(R"({"quantity_delta": -4, "movement_type": "waste"})") << QString() << 0
            << QByteArray(R"({"id": 2, "stock_quantity": 0})");
        // 4 + 9223372036854775807 does not fit in a qint64, so the sum has to be limited before it
        // can wrap round. The stock stops at 2147483648.
        QTest::newRow("stock up stops at the ceiling")
            << QStringLiteral("adjust") << qint64(2)
            << QByteArray(R"({"quantity_delta": 9223372036854775807, "movement_type": "purchase"})")
            << QString() << 0 << QByteArray(R"({"id": 2, "stock_quantity": 2147483648})");
        // The same refusal as for an edit, but with a sentence of its own about the quantity.
        QTest::newRow("adjustment of an item made offline")
            << QStringLiteral("adjust") << qint64(-3) << QByteArray(R"({"quantity_delta": 1})")
            << QStringLiteral("يجب مزامنة المادة الجديدة قبل تعديل كميتها.") << 409 << QByteArray();
        QTest::newRow("adjustment of a missing item")
            << QStringLiteral("adjust") << qint64(99) << QByteArray(R"({"quantity_delta": 1})")
            << QStringLiteral("المادة غير موجودة في النسخة المحلية.") << 404 << QByteArray();
    }

    void itemChanges()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, itemId);
        QFETCH(QByteArray, change);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QByteArray, expectedFields);
        WritesFixture f;
        const QString before = f.snapshot();
        const QJsonObject changes = json(change);
        const auto outcome = kind == QStringLiteral("update")
                                 ? outcomeOf(f.writes().queueInventoryUpdate(itemId, changes))
                                 : outcomeOf(f.writes().queueStockAdjustment(itemId, changes));
        if (!message.isEmpty()) {
            const auto error = syncError(outcome);
            QVERIFY(error);
            QCOMPARE(error->message(), message);
            QCOMPARE(error->httpStatus(), status);
            // A refused change leaves the stock, the summaries and the outbox count as they were.
            QCOMPARE(f.snapshot(), before);
            return;
        }
        QVERIFY(!outcome.error);
        const QJsonObject expected = json(expectedFields);
        // Only the fields named in the row are compared, once in the returned record and once in
        // the stored one, so the two cannot drift apart.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QCOMPARE(outcome.value->value(it.key()), it.value());
            QCOMPARE(f.item(itemId).value(it.key()), it.value());
        }
        // The row keeps its place under the server's id and is only marked as waiting.
        QCOMPARE(f.item(itemId).value(QStringLiteral("offline_sync_state")).toString(),
                 QStringLiteral("pending"));
        // Found by its name as it now stands.
        QCOMPARE(f.found(QString(), f.item(itemId).value(QStringLiteral("product_name")).toString()),
                 QList<qint64>{itemId});
        const QList<OutboxOperation> outbox = f.outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox[0].operationType, kind == QStringLiteral("update")
                                              ? QStringLiteral("inventory.update")
                                              : QStringLiteral("inventory.adjust_stock"));
        // data holds the change itself, not the resulting record: for the adjustment to zero the
        // server gets the delta of -4, not a stock of 0. The outer brackets keep the commas inside
        // the braces from splitting the macro's arguments.
        QCOMPARE(outbox[0].payload.toObject(),
                 (QJsonObject{{QStringLiteral("server_id"), itemId}, {QStringLiteral("data"), changes}}));
        QVERIFY(f.meta("reports").isNull());
    }

    void profileEdits_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("over the cached profile")
            << true << QByteArray(R"({"name_ar": "الشفاء", "phone": "2", "offline_pending": true})");
        QTest::newRow("without a cached profile")
            << false << QByteArray(R"({"phone": "2", "offline_pending": true})");
    }

    void profileEdits()
    {
        QFETCH(bool, cached);
        QFETCH(QByteArray, expected);
        WritesFixture f;
        // Storing null stands for a profile that was never cached.
        if (!cached)
            await(f.runtime->database().setMeta(QStringLiteral("profile"), QJsonValue()));
        const QJsonObject changes = json(R"({"phone": "2"})");
        const auto queued = outcomeOf(f.writes().queueProfile(changes));
        QVERIFY(!queued.error);
        // The change is laid over the cached profile: phone goes from 1 to 2 and name_ar stays.
        // Without a cached profile only the changed field and the pending mark remain.
        QCOMPARE(*queued.value, json(expected));
        QCOMPARE(f.meta("profile").toObject(), json(expected));
        QVERIFY(f.meta("dashboard").isNull());
        const QList<OutboxOperation> outbox = f.outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox[0].category, QStringLiteral("profile"));
        QCOMPARE(outbox[0].operationType, QStringLiteral("profile.update"));
        // The outbox carries the changed field alone. The rest of the profile and offline_pending
        // stay local.
        QCOMPARE(outbox[0].payload.toObject(), changes);
    }

    // Without a pharmacy, or while one is being switched, every write is
    // refused before it reads or writes anything.
    void refusedByTheScope_data()
    {
        QTest::addColumn<bool>("switching");
        QTest::newRow("signed out") << false;
        QTest::newRow("switch under way") << true;
    }

    void refusedByTheScope()
    {
        QFETCH(bool, switching);
        WritesFixture f;
        // Work that does not end until finish() is called. While it holds the scope, the switch to
        // another pharmacy cannot complete.
        korvi::test::HeldWork holder(f.scheduler);
        std::shared_ptr<TaskOutcome<korvi::offline::OfflineScopeTransitionResult>> transition;
        if (switching) {
            // Must start before the switch is asked for, or there would be no pinned work for the
            // switch to wait for.
            started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), holder.work()));
            transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
            // Brings the switch to the point where it waits for the held work, so that the writes
            // below really meet a switch under way.
            f.settle();
        } else {
            f.runtime->lockSessionScope();
        }
        const QString before = f.snapshot();
        const QString expected = switching
                                     ? QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.")
                                     : QStringLiteral("لا توجد صيدلية نشطة لتنفيذ العملية المحلية.");
        const QJsonObject sale = json(R"({"items": [{"inventory_item_id": 1, "quantity": 1}]})");
        QCOMPARE(scopeMessage(outcomeOf(f.writes().queueSale(sale))), expected);
        QCOMPARE(scopeMessage(outcomeOf(f.writes().queueInventoryCreate(json(R"({"product_name": "X"})")))),
                 expected);
        // The empty change is never looked at: the scope refuses the call first. The same goes for
        // the two calls after it.
        QCOMPARE(scopeMessage(outcomeOf(f.writes().queueInventoryUpdate(1, {}))), expected);
        QCOMPARE(scopeMessage(outcomeOf(f.writes().queueStockAdjustment(1, {}))), expected);
        QCOMPARE(scopeMessage(outcomeOf(f.writes().queueProfile({}))), expected);
        // Without a switch there is no held work to release, so the signed-out row ends with the
        // refusals.
        if (!switching)
            return;
        // Releases the scope, so the switch to pharmacy 2 can finish. Pharmacy 1 has to be
        // selected again before its copy can be compared with the earlier snapshot.
        holder.finish();
        QTRY_VERIFY(transition->finished);
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        QCOMPARE(f.snapshot(), before);
    }

    // A write made inside pinned work that a switch is waiting for runs as
    // part of that work instead of being refused (or waiting for ever).
    void aWriteInsidePinnedWorkIsPartOfIt()
    {
        WritesFixture f;
        // Holds the outer work open until the switch has begun, so that the sale is queued in the
        // middle of it.
        auto gate = std::make_shared<korvi::offline::OneShotCompletion>();
        std::optional<QJsonObject> record;
        OfflineRuntime &runtime = *f.runtime;
        korvi::platform::Scheduler &scheduler = f.scheduler;
        // The work uses the test's locals by reference, so they must stay alive until it has
        // ended.
        ActiveScopeAccess::PinnedWork outer = [&](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            auto wait = korvi::offline::OneShotCompletion::waitForAll({gate}, std::nullopt, scheduler);
            co_await std::move(wait);
            // Passing the pin on is what makes the sale part of the outer work. A write without it
            // is a request of its own and is refused during a switch.
            auto queued = runtime.writes().queueSale(
                json(R"({"items": [{"inventory_item_id": 2, "quantity": 1}]})"), pin);
            record = co_await std::move(queued);
        };
        const auto outerRun = started(f.runtime->runInActiveScope(OfflineScopeLeaseContext(), outer));
        // Started after the outer work has taken its pin, so the switch has something to wait for.
        const auto transition = started(f.runtime->activatePharmacy(2, kSales, QStringLiteral("token"), 7));
        f.settle();
        // Shows that the switch is already under way when the gate opens. Without this the sale
        // might pass simply because no switch had begun.
        QCOMPARE(f.runtime->transitionDepth(), 1);
        gate->complete();
        QTRY_VERIFY(outerRun->finished);
        // Names the scope's refusal in the test output if the write was turned away after all.
        QVERIFY2(!outerRun->error, qPrintable(scopeMessage(*outerRun)));
        QVERIFY(record);
        // The switch must still complete once the pinned work is over, and pharmacy 2 is then the
        // active one.
        QTRY_VERIFY(transition->finished);
        QCOMPARE(f.runtime->activeScopeKey(), RuntimeFixture::key(2));
        // The sale belongs to pharmacy 1, so that scope is selected again before its stock, 4 - 1
        // = 3, and its outbox are read.
        f.runtime->selectPharmacyScope(1, kSales, QStringLiteral("token"), 7);
        QCOMPARE(f.stock(2), qint64(3));
        QCOMPARE(f.outbox().size(), 1);
    }
};

// Runs with a core application and no window system. The event loop it provides is what the
// waiting checks above rely on.
QTEST_GUILESS_MAIN(TestPharmacyManagementOfflineWrites)
#include "tst_pharmacy_management_offline_writes.moc"
