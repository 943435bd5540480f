/*
 * Drives the point-of-sale checkout against a local server and checks both ends of a sale: the
 * result and message the cashier gets, and the request, stock and sales the server holds. A
 * Counter joins a device and its checkout; a test fills the cart and fields, runs the checkout,
 * then reads the server's journal. The server is shared by the whole run, so init() resets faults,
 * stock and journal before each test, while recorded sales stay and are counted as differences. A
 * fault must be armed before the request it is meant to hit.
 */
#include "app/models/iso_time.h"
#include "app/offline/offline_runtime.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/services/pharmacy_management_api.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/pos_device.h"
#include "tests/support/screenshot.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <stdexcept>

#include <sqlite3.h>

using korvi::offline::OfflineRuntime;
using korvi::services::PharmacyManagementApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::started;
using Field = DesktopPosCheckout::Field;
using Outcome = DesktopPosCheckout::Outcome;
using namespace std::chrono_literals;

namespace {

// The pharmacy whose sales list the tests read back from the server.
constexpr qint64 pharmacyId = 1;
// Paracetamol 500: tablets (unit 10011) and strips of 10 (unit 10012).
constexpr qint64 itemId = 1001;
// The two units share one stock counted in tablets, so a strip sold lowers it by 10 and a tablet
// by 1.
constexpr qint64 tabletUnit = 10011;
constexpr qint64 stripUnit = 10012;
// Faults are armed on this path and posts() filters by it. A queued sale pushed by the sync does
// not come through here, which is why the offline test still counts zero posts after the push.
const QString salesPath = QStringLiteral("/api/v1/pharmacy/management/sales");
// The sentence says that nothing was queued and nothing will be sent again, so the test that
// expects it also checks the queue and the number of posts.
const QString timedOutText = QStringLiteral(
    "لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن يعيد التطبيق إرسالها تلقائياً. "
    "حدّث البيانات وتحقق قبل إعادة المحاولة.");

// A device (see PosDevice) with a checkout over its client that approves
// without asking.
struct Counter : korvi::test::pos::PosDevice
{
    std::unique_ptr<DesktopPosCheckout> checkout;

    // The limits are the client's own waiting times; the timeout test shortens the one for writes
    // so that it need not sit out the default.
    Counter(DevServer &server, PharmacyManagementApi::Limits limits = {})
        : PosDevice(server, limits)
    {
        checkout = std::make_unique<DesktopPosCheckout>(api);
        // Says yes at once, so a sale runs unattended from cart to result. The lambda captures
        // nothing, so its coroutine depends on no outside object.
        checkout->setConfirmation([](DesktopPosCart) -> QCoro::Task<bool> { co_return true; });
    }

    // The checkout ends here, while the base's client and runtime still exist.
    ~Counter() { checkout.reset(); }

    // Runs the checkout to its end. A refusal or a failed post is no exception here: both come
    // back as a Result, and the tests compare its outcome and message.
    DesktopPosCheckout::Result sell() { return *outcomeOf(checkout->checkout()).value; }

    // Checks reachability until the runtime holds the expected view; a check
    // asked for while another runs is dropped by the runtime.
    bool knowUnavailable(bool unavailable)
    {
        // At most 50 checks with 20 ms after each miss, so about one second of waiting besides the
        // checks themselves. The view is read after every check, so a dropped one costs a turn and
        // does not fail the test.
        for (int attempt = 0; attempt < 50; ++attempt) {
            outcomeOf(runtime->checkReachabilityNow(false));
            if (runtime->serverKnownUnavailable() == unavailable)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
};

} // namespace

// The checkout against the local backend: the body that reaches the server,
// the offline queue, an answer that never comes, and the checks that keep a
// request from being sent.
class TestE2ePosCheckout final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    QJsonArray posts()
    {
        // Keeps the journal's order, so the first entry is the first attempt; the retry tests
        // compare entries by position.
        QJsonArray matching;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value(QStringLiteral("method")).toString() == u"POST" &&
                row.value(QStringLiteral("path")).toString() == salesPath)
                matching.append(row);
        }
        return matching;
    }

    static QJsonObject bodyOf(const QJsonValue &journalRow)
    {
        // The journal holds the body as text, so it is parsed again here. Text that is not a JSON
        // object gives an empty object, and the key comparisons then fail.
        return QJsonDocument::fromJson(
                   journalRow.toObject().value(QStringLiteral("body")).toString().toUtf8())
            .object();
    }

    // Two strips and three tablets of the demo item, as the search adds them.
    DesktopPosCart twoStripsAndThreeTablets()
    {
        // The record comes from the server, so the cart carries the units and prices the server
        // knows.
        const QJsonObject record = m_server->serverItem(itemId);
        // Cart calls return a new cart and leave the old one alone, so each result has to be kept.
        // Adding the strip twice gives one line of 2, not two lines. The tablet is added once and
        // then set to 3, and the whole takes 2 × 10 + 3 = 23 tablets of stock.
        DesktopPosCart cart =
            DesktopPosCart().addInventory(record, stripUnit).addInventory(record, stripUnit);
        cart = cart.addInventory(record, tabletUnit).updateQuantity(itemId, 3, tabletUnit);
        return cart;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme goes onto the application before a test builds a widget, which the panel test
        // does.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // Runs before every test and data row. Stock returns to 500, the base of the stock checks
        // (500 - 23 = 477). The journal is cleared last, so anything the two calls before it left
        // there is gone too.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setStock(itemId, 500));
        QVERIFY(m_server->clearJournal());
    }

    void cashSaleSendsTheInvoice()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        const DesktopPosCart cart = twoStripsAndThreeTablets();
        // Two units of one item stay two lines, since each has its own quantity and price.
        QCOMPARE(cart.lines().size(), 2);
        counter.checkout->setCart(cart);
        counter.checkout->onDiscountChanged(QStringLiteral("250"));
        // The cashier empties the paid field: the net is paid.
        counter.checkout->onPaidChanged(QString());
        counter.checkout->onCustomerNameChanged(QStringLiteral("  أبو علي "));
        // Name and phone are padded and must arrive trimmed. Notes made of blanks alone must count
        // as no notes and leave no key in the body.
        counter.checkout->onCustomerPhoneChanged(QStringLiteral(" 07701234567"));
        counter.checkout->onNotesChanged(QStringLiteral("  "));
        // Read before the sale, because a recorded sale empties the cart and its total with it.
        const qint64 net = counter.checkout->cart().totalIqd();
        QSignalSpy completed(counter.checkout.get(), &DesktopPosCheckout::saleCompleted);
        QSignalSpy reset(counter.checkout.get(), &DesktopPosCheckout::cartReset);
        // The sale is dated by the device's clock (a fake one that started at
        // the real time and moves only when the test moves it).
        const QDateTime before = counter.clock.now();

        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Recorded);

        const QJsonArray sent = posts();
        // Exactly one request: a second post would be a second invoice unless the server knew its
        // id.
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = bodyOf(sent.first());
        // The whole key set is compared, so an extra field fails the test as a missing one does.
        // Sorting makes the order in the body irrelevant.
        QStringList keys = body.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"client_operation_id", "customer_name", "customer_phone", "discount_iqd",
                                    "items", "paid_iqd", "payment_method", "sold_at"}));
        // QUuid::fromString gives a null id for text that is not a UUID, so this checks the form
        // as well as the presence.
        QVERIFY(!QUuid::fromString(body.value(QStringLiteral("client_operation_id")).toString()).isNull());
        QCOMPARE(body.value(QStringLiteral("payment_method")).toString(), QStringLiteral("cash"));
        QCOMPARE(body.value(QStringLiteral("discount_iqd")).toInteger(), qint64(250));
        // An empty paid field in a cash sale means the full net, after the discount of 250. A
        // credit sale treats the same emptiness differently and sends no amount.
        QCOMPARE(body.value(QStringLiteral("paid_iqd")).toInteger(), net);
        QCOMPARE(body.value(QStringLiteral("customer_name")).toString(), QStringLiteral("أبو علي"));
        QCOMPARE(body.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("07701234567"));
        const std::optional<QDateTime> soldAt =
            korvi::time::parseIso8601(body.value(QStringLiteral("sold_at")).toString());
        // The test does not move the clock, so both bounds are the same instant and sold_at must
        // equal it.
        QVERIFY(soldAt && *soldAt >= before && *soldAt <= counter.clock.now());
        // The time goes out in UTC. A local time without its offset would put the sale at another
        // hour on the server.
        QVERIFY(body.value(QStringLiteral("sold_at")).toString().endsWith(u'Z'));

        // Built from the test's own copy of the cart, since the checkout's cart is empty by now.
        QJsonArray expectedItems;
        for (const QJsonObject &item : cart.toSaleItems())
            expectedItems.append(item);
        QCOMPARE(body.value(QStringLiteral("items")).toArray(), expectedItems);
        const QJsonObject strips = expectedItems.first().toObject();
        // Two strips of 10 are 20 tablets. The strips come first because they were added first.
        QCOMPARE(strips.value(QStringLiteral("base_quantity")).toInteger(), qint64(20));
        QCOMPARE(strips.value(QStringLiteral("product_unit_id")).toInteger(), stripUnit);
        QCOMPARE(strips.value(QStringLiteral("unit_code_snapshot")).toString(), QStringLiteral("strip"));

        // The server recorded it: stock lowered by 23 tablets.
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 23));
        // The cashier's message must quote the number from the recorded sale, so an empty number
        // is ruled out before the two are compared.
        const QString number = result.sale.value(QStringLiteral("sale_number")).toString().trimmed();
        QVERIFY(!number.isEmpty());
        QCOMPARE(result.message, QStringLiteral("تم تسجيل الفاتورة ") + number + u'.');
        // A fresh invoice awaits the next customer.
        QCOMPARE(reset.size(), 1);
        QCOMPARE(completed.size(), 1);
        QVERIFY(counter.checkout->cart().isEmpty());
        // The fields are cleared along with the lines, or the next invoice would carry this
        // customer's name.
        QCOMPARE(counter.checkout->fieldText(Field::CustomerName), QString());
        QVERIFY(!counter.checkout->submitting());
    }

    void creditSaleWithoutAnAmountSendsNoPaid()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        counter.checkout->setCart(twoStripsAndThreeTablets());
        // The paid field is left untouched here, so the key check below shows what the method
        // alone does to the amount.
        counter.checkout->setPaymentMethod(DesktopPosCart::creditMethod());
        counter.checkout->onCustomerNameChanged(QStringLiteral("حيدر"));
        counter.checkout->onNotesChanged(QStringLiteral(" يسدد نهاية الشهر "));

        QCOMPARE(counter.sell().outcome, Outcome::Recorded);
        const QJsonArray sent = posts();
        QCOMPARE(sent.size(), 1);
        const QJsonObject body = bodyOf(sent.first());
        QStringList keys = body.keys();
        keys.sort();
        // No paid_iqd and no customer_phone, as neither was entered. The discount is sent even
        // when there is none, as 0.
        QCOMPARE(keys, (QStringList{"client_operation_id", "customer_name", "discount_iqd", "items", "notes",
                                    "payment_method", "sold_at"}));
        QCOMPARE(body.value(QStringLiteral("payment_method")).toString(), QStringLiteral("credit"));
        QCOMPARE(body.value(QStringLiteral("discount_iqd")).toInteger(), qint64(0));
        QCOMPARE(body.value(QStringLiteral("notes")).toString(), QStringLiteral("يسدد نهاية الشهر"));
        // Sales of earlier tests are still on the server, so this one is taken from the end of the
        // list.
        const QJsonArray sales = m_server->serverSales(pharmacyId);
        QCOMPARE(sales.last().toObject().value(QStringLiteral("payment_method")).toString(),
                 QStringLiteral("credit"));
    }

    void creditWithoutACustomerIsRefusedUnsent()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        counter.checkout->setCart(twoStripsAndThreeTablets());
        counter.checkout->setPaymentMethod(DesktopPosCart::creditMethod());
        // A name of blanks must count as no name, or a debt would be recorded with nobody to
        // collect it from.
        counter.checkout->onCustomerNameChanged(QStringLiteral("   "));
        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Refused);
        QCOMPARE(result.message, QStringLiteral("اسم الزبون مطلوب عند البيع الآجل."));
        // The refusal has to come before the request, so both the journal and the stock must be
        // untouched.
        QCOMPARE(posts().size(), 0);
        QCOMPARE(m_server->stockOf(itemId), qint64(500));
    }

    // 1,000 tablets at 3,000,000 IQD: a subtotal the server never stores. The
    // counter refuses it with the overflow sentence whether the server is
    // reachable or known to be unreachable; nothing is sent or queued.
    void anOverRangeSaleIsRefusedAtTheCounter_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("online") << false;
        QTest::newRow("known unreachable") << true;
    }

    void anOverRangeSaleIsRefusedAtTheCounter()
    {
        QFETCH(bool, offline);
        // More than the 1,000 tablets in the cart, so a lack of stock cannot be what refuses the
        // sale.
        QVERIFY(m_server->setStock(itemId, 5000));
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // The offline row first gets what a sale without the server needs, a signed-in session and
        // a local copy of the item. Its refusal can then only be about the amount.
        if (offline) {
            outcomeOf(counter.runtime->startSignedInSession());
            QTRY_VERIFY_WITH_TIMEOUT(!counter.runtime->syncRunning(), 20000);
            counter.settle();
            counter.runtime->database().upsertInventory(m_server->serverItem(itemId)).waitForFinished();
            // Only the reachability check is cut off. The rest of the server still answers, so the
            // test can go on reading items and the journal from it.
            QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("HEAD"), QStringLiteral("/api/v1"),
                                                        QStringLiteral("close_before"), {}, 100)));
            QVERIFY(counter.knowUnavailable(true));
        }
        const QJsonObject record = m_server->serverItem(itemId);
        DesktopPosCart cart = DesktopPosCart()
                                  .addInventory(record, tabletUnit)
                                  .updateQuantity(itemId, 1000, tabletUnit)
                                  .updatePrice(itemId, 3'000'000, tabletUnit);
        // 1,000 × 3,000,000 is more than a signed 32-bit number holds, so the cart has to count in
        // 64 bits to report it correctly.
        QCOMPARE(cart.subtotalIqd(), qint64(3'000'000'000));
        counter.checkout->setCart(cart);
        // The cash panel fills the paid amount with the net, as at the counter.
        QCOMPARE(counter.checkout->fieldText(Field::Paid), QStringLiteral("3000000000"));

        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Refused);
        QCOMPARE(result.message, QStringLiteral("كمية أو قيمة البيع تتجاوز الحد العددي الآمن."));
        QCOMPARE(posts().size(), 0);
        // A queued sale of this size would be pushed later only to be refused there, long after
        // the customer left.
        QCOMPARE(counter.runtime->database().outboxCounts().result().value(QStringLiteral("pending")), 0);
        // The cashier keeps the invoice after a refusal and can correct it.
        QVERIFY(!counter.checkout->cart().isEmpty());

        // One tablet less at the same price is a sale the server can store.
        counter.checkout->setCart(cart.updateQuantity(itemId, 715, tabletUnit));
        // 715 × 3,000,000 = 2,145,000,000, while 716 tablets would make 2,148,000,000, above the
        // largest signed 32-bit number, 2,147,483,647. The total is read from the result, not from
        // a posted body, because the offline row posts nothing.
        const DesktopPosCheckout::Result taken = counter.sell();
        QVERIFY2(taken.outcome == Outcome::Recorded, qPrintable(taken.message));
        QCOMPARE(taken.sale.value(QStringLiteral("total_iqd")).toInteger(), qint64(2'145'000'000));
    }

    void knownUnreachableQueuesTheSaleAndSyncPushesIt()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // The signed-in start caches the inventory and takes the lease.
        outcomeOf(counter.runtime->startSignedInSession());
        // The sign-in starts a sync of its own. It has to finish first, as a run asked for while
        // another is going is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(!counter.runtime->syncRunning(), 20000);
        counter.settle();
        // The item as the local copy holds it after a search.
        counter.runtime->database().upsertInventory(m_server->serverItem(itemId)).waitForFinished();

        // The server stops answering; the next check knows it.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("HEAD"), QStringLiteral("/api/v1"),
                                                    QStringLiteral("close_before"), {}, 100)));
        QVERIFY(counter.knowUnavailable(true));

        // Collects each id the checkout asks to remove, so a second removal would show as well as
        // a missing one.
        QStringList removed;
        counter.checkout->setDraftRemoval([&removed](QString id) -> QCoro::Task<> {
            removed.append(id);
            co_return;
        });
        // Restoring ties the cart to its held draft. Once the sale is recorded the draft must go
        // and its id be forgotten, or the same invoice could be opened and sold again.
        QVERIFY(counter.checkout->restoreCart(twoStripsAndThreeTablets(), QStringLiteral("pos-42")));
        counter.checkout->setPaymentMethod(DesktopPosCart::cashMethod());
        QString operationId;
        // The id is caught while the sale is being submitted, since operationId() is empty again
        // once a sale is recorded.
        connect(counter.checkout.get(), &DesktopPosCheckout::submittingChanged, this, [&](bool submitting) {
            if (submitting)
                operationId = counter.checkout->operationId().value_or(QString());
        });
        const DesktopPosCheckout::Result result = counter.sell();
        QVERIFY2(result.outcome == Outcome::Recorded, qPrintable(result.message));
        const QString number = result.sale.value(QStringLiteral("sale_number")).toString();
        // With no server to give a number, the sale gets one with this prefix, and its status says
        // that it still has to be synchronised.
        QVERIFY2(number.startsWith(QStringLiteral("OFFLINE-")), qPrintable(number));
        QCOMPARE(result.sale.value(QStringLiteral("status")).toString(), QStringLiteral("pending_sync"));
        QCOMPARE(result.message, QStringLiteral("تم تسجيل الفاتورة ") + number + u'.');
        QCOMPARE(removed, QStringList{QStringLiteral("pos-42")});
        QVERIFY(counter.checkout->cart().isEmpty());
        QCOMPARE(counter.checkout->activeDraftId(), std::optional<QString>());
        // The runtime already knows the server is away, so the sale goes straight to the queue
        // without a post being tried.
        QCOMPARE(posts().size(), 0);

        // The server answers again: the queued sale is pushed once.
        const qint64 salesBefore = m_server->serverSales(pharmacyId).size();
        QVERIFY(m_server->clearFaults());
        // The runtime acts on what its last check found, so clearing the fault is not enough; it
        // has to see the server again before it pushes.
        QVERIFY(counter.knowUnavailable(false));
        // A run asked for while another runs is dropped: ask until one pushes.
        for (int attempt = 0; attempt < 20 && m_server->serverSales(pharmacyId).size() == salesBefore;
             ++attempt) {
            // The loop ends as soon as the server's sales count moves, after 20 turns at most. The
            // exact comparison below then catches a sale that never arrived and one that arrived
            // twice.
            outcomeOf(counter.runtime->synchronize(true, true));
            counter.settle();
        }
        QCOMPARE(m_server->serverSales(pharmacyId).size(), salesBefore + 1);
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 23));
        // Queued under the id the sale was confirmed with.
        QVERIFY(!operationId.isEmpty());
        QCOMPARE(
            m_server->serverSales(pharmacyId).last().toObject().value(QStringLiteral("client_operation_id")),
            QJsonValue(operationId));
        QCOMPARE(posts().size(), 0);
    }

    void anAnswerThatNeverCameKeepsTheInvoice()
    {
        PharmacyManagementApi::Limits limits;
        // Shorter than the 4,000 ms the server holds its answer, so the client gives up while the
        // request is still open.
        limits.write = 1500ms;
        Counter counter(*m_server, limits);
        QVERIFY(counter.start());
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 4000}})));
        int removals = 0;
        counter.checkout->setDraftRemoval([&removals](QString) -> QCoro::Task<> {
            ++removals;
            co_return;
        });
        QVERIFY(counter.checkout->restoreCart(twoStripsAndThreeTablets(), QStringLiteral("pos-7")));
        counter.checkout->onCustomerNameChanged(QStringLiteral("مريم"));
        // A copy to compare with afterwards; the checkout's own cart is what the failure might
        // change.
        const DesktopPosCart before = counter.checkout->cart();
        QSignalSpy notices(counter.checkout.get(), &DesktopPosCheckout::notice);

        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Failed);
        QCOMPARE(result.message, timedOutText);
        QCOMPARE(notices.last().at(0).toString(), timedOutText);
        QCOMPARE(notices.last().at(1).toBool(), true);
        // Nothing reset, nothing removed, nothing queued, nothing re-sent.
        QVERIFY(counter.checkout->cart().isSameCart(before));
        // The draft id, the customer and the lines all stay, so the cashier can check with the
        // server and then try this same invoice again.
        QCOMPARE(counter.checkout->activeDraftId(), std::optional(QStringLiteral("pos-7")));
        QCOMPARE(counter.checkout->fieldText(Field::CustomerName), QStringLiteral("مريم"));
        QCOMPARE(removals, 0);
        QVERIFY(!counter.checkout->submitting());
        // The server applies the late request; once its answer has gone
        // (or met the closed connection), nothing has sent it again.
        QVERIFY(korvi::test::answersSettled(*m_server, *counter.runtime, 1));
        QCOMPARE(posts().size(), 1);
        // The server may already have taken the sale, so the queue must not hold it as well.
        QCOMPARE(counter.runtime->database().pendingAll(true).result().size(), 0);
    }

    void aRetryAfterALostAnswerIsTheSameSale()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // Only the difference counts, because sales of earlier tests remain on the server.
        const qint64 salesBefore = m_server->serverSales(pharmacyId).size();
        // The server records the sale, then closes the connection unanswered.
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("POST"), salesPath, QStringLiteral("apply_then_close"))));
        counter.checkout->setCart(twoStripsAndThreeTablets());
        const DesktopPosCheckout::Result lost = counter.sell();
        QCOMPARE(lost.outcome, Outcome::Failed);
        // The server holds the sale although the cashier was told it failed. This is the state in
        // which a retry could sell twice.
        QCOMPARE(m_server->serverSales(pharmacyId).size(), salesBefore + 1);
        // After a failure the checkout keeps the id for the unchanged invoice; the retry depends
        // on it.
        const std::optional<QString> firstId = counter.checkout->operationId();
        QVERIFY(firstId.has_value());

        // The cashier tries the same invoice again: the server answers with
        // the sale it already has, and the stock went down once.
        const DesktopPosCheckout::Result retried = counter.sell();
        QVERIFY2(retried.outcome == Outcome::Recorded, qPrintable(retried.message));
        const QJsonArray sales = m_server->serverSales(pharmacyId);
        QCOMPARE(sales.size(), salesBefore + 1);
        // The same record id shows that the retry was answered with the first sale and not with a
        // new one.
        QCOMPARE(retried.sale.value(QStringLiteral("id")),
                 sales.last().toObject().value(QStringLiteral("id")));
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 23));
        const QJsonArray sent = posts();
        QCOMPARE(sent.size(), 2);
        // Both posts carry one id, and that is how the server recognises the second as a repeat.
        QCOMPARE(bodyOf(sent.at(0)).value(QStringLiteral("client_operation_id")).toString(), *firstId);
        QCOMPARE(bodyOf(sent.at(1)).value(QStringLiteral("client_operation_id")).toString(), *firstId);
        // Recorded at last, so the id is dropped. If it were kept, the next customer's invoice
        // would be taken for a repeat of this one.
        QCOMPARE(counter.checkout->operationId(), std::optional<QString>());

        // The next invoice is a sale of its own.
        counter.checkout->setCart(twoStripsAndThreeTablets());
        QCOMPARE(counter.sell().outcome, Outcome::Recorded);
        QCOMPARE(posts().size(), 3);
        QVERIFY(bodyOf(posts().at(2)).value(QStringLiteral("client_operation_id")).toString() != *firstId);
        QCOMPARE(m_server->serverSales(pharmacyId).size(), salesBefore + 2);
    }

    void aChangedInvoiceAfterAFailureIsANewOperation()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // Here the connection closes before the sale is applied, unlike apply_then_close in the
        // retry test, so the server has nothing from the first attempt.
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("POST"), salesPath, QStringLiteral("close_before"))));
        counter.checkout->setCart(twoStripsAndThreeTablets());
        QCOMPARE(counter.sell().outcome, Outcome::Failed);
        const std::optional<QString> firstId = counter.checkout->operationId();
        QVERIFY(firstId.has_value());
        // A line changed: what is posted now is another request.
        counter.checkout->setCart(counter.checkout->cart().updateQuantity(itemId, 4, tabletUnit));
        // With the old id, a server that had taken the first request would answer with that sale,
        // and the changed quantity would be lost.
        QCOMPARE(counter.sell().outcome, Outcome::Recorded);
        const QJsonArray sent = posts();
        QCOMPARE(sent.size(), 2);
        QVERIFY(bodyOf(sent.at(1)).value(QStringLiteral("client_operation_id")).toString() != *firstId);
        // Two strips and four tablets are 24. Had the first attempt counted too, the stock would
        // be down by 23 + 24 = 47.
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 24));
    }

    void failuresAfterTheAnswerStillEndTheSale()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
        // exception is then kept in the task and comes out where the checkout awaits it, not out
        // of the call itself.
        counter.checkout->setDraftRemoval([](QString) -> QCoro::Task<> {
            throw std::runtime_error("preferences are read-only");
            co_return;
        });
        QVERIFY(counter.checkout->restoreCart(twoStripsAndThreeTablets(), QStringLiteral("pos-8")));
        QSignalSpy completed(counter.checkout.get(), &DesktopPosCheckout::saleCompleted);
        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Recorded);
        const QString number = result.sale.value(QStringLiteral("sale_number")).toString().trimmed();
        // The confirmation comes first and the trouble after it, in one message, so the cashier
        // knows that the sale itself stands.
        QCOMPARE(result.message,
                 QStringLiteral("تم تسجيل الفاتورة ") + number +
                     QStringLiteral(". تعذر حذف الفاتورة المعلقة من هذا الجهاز: preferences are read-only"));
        // Recorded is recorded: the invoice is reset, never offered again.
        QCOMPARE(completed.size(), 1);
        QVERIFY(counter.checkout->cart().isEmpty());
        QCOMPARE(posts().size(), 1);
    }

    // The server took the sale and this device cannot keep it (a full
    // disk, a file it may not write): the sale is recorded, the invoice
    // reset, and the cashier reads what is wrong with the disk.
    void aSaleTheDiskCannotKeepIsRecordedAndTheDiskNamed_data()
    {
        // The column holds either SQL to run on the connection or the word "full", which is no SQL
        // but selects the steps that fill the database.
        QTest::addColumn<QByteArray>("pragma");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("disk full") << QByteArray("full")
                                   << QStringLiteral("لا توجد مساحة كافية على القرص لحفظ البيانات المحلية. "
                                                     "أفرغ مساحة على القرص ثم أعد المحاولة.");
        QTest::newRow("read-only") << QByteArray("PRAGMA query_only = 1")
                                   << QStringLiteral(
                                          "ملف البيانات المحلية للقراءة فقط ولا يمكن الحفظ فيه. "
                                          "تحقق من صلاحيات مجلد البرنامج أو من القرص ثم أعد المحاولة.");
    }

    void aSaleTheDiskCannotKeepIsRecordedAndTheDiskNamed()
    {
        QFETCH(QByteArray, pragma);
        QFETCH(QString, sentence);
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // Hands the test the raw SQLite connection, so the fault sits in the database itself. The
        // wait makes sure the set-up call is done before the sale starts.
        counter.runtime->database()
            .setConnectionSetUp([pragma](sqlite3 *db) {
                // With query_only on, SQLite refuses every write on this connection while reads
                // still work, much as with a file that may not be written.
                if (pragma != "full") {
                    sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr);
                    return;
                }
                // No free page and none beyond the file's size, as a full
                // disk leaves.
                sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
                // The count is read after VACUUM, which gives free pages back. Counted earlier, it
                // would include pages that a new row could still use.
                sqlite3_stmt *statement = nullptr;
                sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr);
                sqlite3_step(statement);
                // A file of 60 pages gets a limit of 60, so the next write that needs a new page
                // fails as SQLite does on a full disk.
                const QByteArray limit =
                    "PRAGMA max_page_count = " + QByteArray::number(sqlite3_column_int(statement, 0));
                sqlite3_finalize(statement);
                sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr);
            })
            .waitForFinished();
        // Notes as long as the server keeps, in letters of two bytes: the
        // stored sale needs a page of its own.
        QVERIFY(counter.checkout->restoreCart(
            twoStripsAndThreeTablets().copyWith({.notes = QString(2000, u'ن')}), QStringLiteral("pos-disk")));
        QSignalSpy completed(counter.checkout.get(), &DesktopPosCheckout::saleCompleted);
        QSignalSpy notices(counter.checkout.get(), &DesktopPosCheckout::notice);
        const DesktopPosCheckout::Result result = counter.sell();
        QCOMPARE(result.outcome, Outcome::Recorded);
        // The message must end with the disk's sentence and begin with the confirmation, since the
        // failure belongs to this device and not to the sale.
        QVERIFY2(result.message.endsWith(sentence), qPrintable(result.message));
        QVERIFY(result.message.startsWith(QStringLiteral("تم تسجيل الفاتورة ")));
        // One notice carries both parts; two in a row could hide the first from the cashier.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first().at(1).toBool(), true);
        QCOMPARE(completed.size(), 1);
        QVERIFY(counter.checkout->cart().isEmpty());
        // The failed local write must not lead to a second post: the server has the sale, and its
        // stock fell by 23 once.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 23));
    }

    void aScreenClosedWhilePostingLeavesTheSaleRecorded()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // The delay keeps the request open long enough to drop the checkout and the client under
        // it.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 400}})));
        counter.checkout->setCart(twoStripsAndThreeTablets());
        // started() sets the checkout going and returns without waiting; its state is then watched
        // through the returned object.
        const auto running = started(counter.checkout->checkout());
        QTRY_VERIFY(counter.checkout->submitting());
        // The screen and its client go; the request still holds the client.
        const std::weak_ptr<PharmacyManagementApi> client = counter.api;
        // The checkout and the device's own reference to the client both go, so whatever still
        // holds the client after these two lines is the running request.
        counter.checkout.reset();
        counter.api.reset();
        QVERIFY(!client.expired());
        QTRY_VERIFY_WITH_TIMEOUT(running->finished, 10000);
        // The task must finish with its result although the checkout that started it is gone, so
        // nothing after the answer may rely on that object.
        QCOMPARE(running->value->outcome, Outcome::Recorded);
        // Once the request ends, the last reference goes too. A client that stayed would mean
        // something kept it for good.
        QTRY_VERIFY(client.expired());
        QCOMPARE(m_server->stockOf(itemId), qint64(500 - 23));
    }

    void thePanelWhilePosting()
    {
        Counter counter(*m_server);
        QVERIFY(counter.start());
        // Long enough for the checks of the busy state and the screenshot to run before the answer
        // arrives.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), salesPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 1200}})));
        // Declared after the counter and so destroyed before it: the panel holds a plain pointer
        // to the checkout, which must outlive it.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        auto *panel = new DesktopPosPaymentPanel(counter.checkout.get(), &window);
        layout->addWidget(panel);
        window.setAutoFillBackground(true);
        window.resize(440, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Confirmed at once, so that the posting itself is on screen.
        counter.checkout->setConfirmation([](DesktopPosCart) -> QCoro::Task<bool> { co_return true; });
        counter.checkout->setCart(twoStripsAndThreeTablets());

        // The sale starts from the button, so this also covers the way from the press to
        // checkout().
        QTest::mouseClick(panel->approveButton(), Qt::LeftButton);
        QTRY_VERIFY(counter.checkout->submitting());
        QVERIFY(panel->approveButton()->isBusy());
        // Busy and disabled together: the cashier sees that the sale is under way and cannot press
        // again.
        QVERIFY(!panel->approveButton()->isEnabled());
        QCOMPARE(panel->approveButton()->text(), QStringLiteral("جارٍ تسجيل البيع..."));
        // A second press does nothing while the first is posted.
        QCOMPARE(outcomeOf(counter.checkout->checkout()).value->outcome, Outcome::Ignored);
        // Lets the window paint the posting state before its picture is taken, and uses only 200
        // of the 1,200 ms.
        QTest::qWait(200);
        korvi::test::saveScreenshot(&window, QStringLiteral("pos_payment_posting"));

        QTRY_VERIFY_WITH_TIMEOUT(!counter.checkout->submitting(), 10000);
        // The button has to come back with its first text, or the next invoice could not be
        // approved from this screen.
        QVERIFY(!panel->approveButton()->isBusy());
        QCOMPARE(panel->approveButton()->text(), QStringLiteral("اعتماد"));
        // The paid amount belonged to the recorded invoice and is cleared with it.
        QCOMPARE(panel->paidField()->text(), QString());
        // One post, although the checkout was asked twice: the second call ended as Ignored while
        // the first was under way.
        QCOMPARE(posts().size(), 1);
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(TestE2ePosCheckout)
#include "tst_e2e_pos_checkout.moc"
