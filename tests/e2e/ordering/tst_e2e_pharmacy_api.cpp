/*
 * Drives the pharmacy ordering client over HTTP against a development server, checking both what
 * each call returns and which requests the server's journal recorded. A slot builds a Device on
 * the shared m_server, passes the client's calls through outcomeOf() to get a value or an API
 * error, and often reads the journal back with apiRequests(). init() resets faults, journal and
 * credit mode before each run, but cart lines and orders persist between slots. Slots that depend
 * on an exact cart, return or confirmation state therefore call restartServer() first, before they
 * build their Device.
 */
#include "app/services/pharmacy_api.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using korvi::models::CartState;
using korvi::services::PharmacyApi;
using korvi::services::PharmacyCreditFallbacks;
using korvi::services::ReceiptConfirmation;
using korvi::test::apiRequests;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

using Device = korvi::test::OrderingDevice<PharmacyApi>;

namespace {

// Takes its argument by value, so the caller's object keeps its marker keys. Removing a key that
// is absent does nothing, so an answer without markers comes back unchanged. creditStatusModes()
// uses this to compare a computed status with the server's own, field by field.
QJsonObject withoutCompatibilityKeys(QJsonObject status)
{
    for (const QString &key : {QStringLiteral("_compatibility_mode"), QStringLiteral("_compatibility_source"),
                               QStringLiteral("_compatibility_notice")})
        status.remove(key);
    return status;
}

} // namespace

// The ordering client against the devserver: cart, checkout, catalogue,
// orders over pages, credit status in its three server modes, receipt
// confirmations, refusals and the known-unreachable state.
class TestE2ePharmacyApi final : public QObject
{
    Q_OBJECT

private:
    // Set by initTestCase() before the first init() dereferences it. Replacing the pointer
    // destroys the old server, so a Device built before restartServer() would still be tied to a
    // server that is gone.
    std::unique_ptr<DevServer> m_server;

    // Returns a bool rather than verifying here: a failing QVERIFY returns from the function it
    // stands in, so the check must sit in the slot for the slot to stop. The mode stays in force
    // until the next call, which is why init() sets it back to "answer".
    bool setCreditStatusMode(const QString &mode)
    {
        return m_server
                   ->send("POST", QStringLiteral("/__test/ordering"),
                          QJsonDocument(QJsonObject{{QStringLiteral("credit_status"), mode}}).toJson(),
                          {{"Content-Type", "application/json"}})
                   .status == 200;
    }

    // A fresh server per test that changes the first pharmacy's cart or orders.
    void restartServer()
    {
        // The new server is constructed before the assignment destroys the old one, so for a
        // moment both exist.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

private Q_SLOTS:
    void initTestCase() { restartServer(); }

    // Qt Test runs this before every test function and again before every data row. Slots that
    // count requests, such as ordersSpanPages(), rely on the journal being empty here.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
        QVERIFY(setCreditStatusMode(QStringLiteral("answer")));
    }

    void catalogueAndWarehouses()
    {
        Device device(*m_server);
        // A search text of blanks counts as no search, so all warehouses are expected.
        const auto warehouses = outcomeOf(device.client.listWarehouses(QStringLiteral("  ")));
        QVERIFY(!warehouses.error);
        QCOMPARE(warehouses.value->size(), 3);
        // The label joins two parts with a bullet. The third warehouse shows the other case, one
        // part alone with no bullet left over.
        QCOMPARE(warehouses.value->at(0).locationLabel(), QStringLiteral("بغداد • شارع السعدون، عمارة 14"));
        QCOMPARE(warehouses.value->at(2).locationLabel(), QStringLiteral("النجف"));
        QVERIFY(warehouses.value->at(0).availableProductsCount > 0);

        // The whole catalogue spans pages of 20 rows; each offer is one item.
        const auto all = outcomeOf(device.client.listProducts(QStringLiteral(" ")));
        QVERIFY(!all.error);
        QVERIFY(all.value->size() > 40);
        const auto requests = apiRequests(*m_server);
        // More than 40 offers at 20 a page need at least three product requests; with the
        // warehouse request before them that makes at least four. Index 0 is the warehouse
        // listing, so index 1 is the first product page.
        QVERIFY(requests.size() > 3);
        const QUrlQuery firstQuery(requests[1][QStringLiteral("raw_query")].toString());
        // The blank search must be left out of the query altogether, not sent as an empty q.
        QVERIFY(!firstQuery.hasQueryItem(QStringLiteral("q")));
        QCOMPARE(firstQuery.queryItemValue(QStringLiteral("pharmacy_id")), QStringLiteral("1"));

        // The second argument limits the search to one warehouse and travels as warehouse_id.
        // Blanks at the ends of the text are trimmed, while the one inside it is kept.
        const auto found = outcomeOf(device.client.listProducts(QStringLiteral(" باراسيتامول 500 "), 1));
        QVERIFY(!found.error);
        QCOMPARE(found.value->size(), 1);
        QCOMPARE(found.value->at(0).warehouseNameAr, QStringLiteral("مذخر الرافدين للأدوية"));
        // The journal still holds the requests of the two listings above, so this search is the
        // last entry.
        const QUrlQuery query(apiRequests(*m_server).last()[QStringLiteral("raw_query")].toString());
        QCOMPARE(query.queryItemValue(QStringLiteral("q")), QStringLiteral("باراسيتامول 500"));
        QCOMPARE(query.queryItemValue(QStringLiteral("warehouse_id")), QStringLiteral("1"));
    }

    // Each row runs the whole of cartAndCheckout() once. The same string is passed to checkout()
    // and expected back as the payment_method of each order.
    void cartAndCheckout_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("cash") << QStringLiteral("cash");
        QTest::newRow("credit") << QStringLiteral("credit");
    }

    void cartAndCheckout()
    {
        QFETCH(QString, method);
        // Each row needs an empty cart, since the counts and quantities below are exact.
        restartServer();
        Device device(*m_server);
        const auto offers = outcomeOf(device.client.listProducts(QString()));
        QVERIFY(!offers.error);
        // Two offers of two warehouses.
        qint64 first = 0, second = 0;
        // Zero means not found yet. An offer must have more than 5 in stock because the first line
        // is later raised to 5. The second offer must come from a warehouse other than that of the
        // first row, so that the cart splits into two groups.
        for (const auto &item : *offers.value) {
            if (first == 0 && item.availableQuantity > 5)
                first = item.id;
            else if (second == 0 && item.availableQuantity > 5 &&
                     item.warehouseNameAr != offers.value->at(0).warehouseNameAr)
                second = item.id;
        }
        QVERIFY(first && second);

        auto added = outcomeOf(device.client.addItem(1, first));
        QVERIFY(!added.error);
        // Adding the same offer again raises the quantity of its line instead of creating another:
        // 1 + 1 gives quantity 2, while itemsCount stays 1 because it counts lines, not units.
        added = outcomeOf(device.client.addItem(1, first));
        QCOMPARE(added.value->itemsCount, 1);
        QCOMPARE(added.value->warehouseGroups[0].items[0].quantity, 2);
        added = outcomeOf(device.client.addItem(1, second));
        QCOMPARE(added.value->warehouseGroups.size(), 2);
        // This is the id of the cart line, not of the offer. updateItem() and deleteItem() work on
        // lines, while addItem() takes an offer.
        const qint64 lineId = added.value->warehouseGroups[0].items[0].id;

        // The quantity replaces the old one and is not added to it: the line goes from 2 to 5, not
        // to 7.
        auto updated = outcomeOf(device.client.updateItem(lineId, 5));
        QVERIFY(!updated.error);
        QCOMPARE(updated.value->warehouseGroups[0].items[0].quantity, 5);
        QCOMPARE(updated.value->warehouseGroups[0].items[0].lineTotalIqd,
                 5 * updated.value->warehouseGroups[0].items[0].unitPriceIqd);
        // The cart total must equal the sum over both warehouse groups, which would not be tested
        // with a single group.
        QCOMPARE(updated.value->totalIqd,
                 updated.value->warehouseGroups[0].totalIqd + updated.value->warehouseGroups[1].totalIqd);

        // Checkout makes one order per warehouse, so the two groups become two orders, both paid
        // by the same method.
        const auto orders = outcomeOf(device.client.checkout(method, 1));
        QVERIFY(!orders.error);
        QCOMPARE(orders.value->size(), 2);
        for (const QJsonObject &order : *orders.value) {
            QCOMPARE(order[QStringLiteral("payment_method")].toString(), method);
            QCOMPARE(order[QStringLiteral("status")].toString(), QStringLiteral("submitted"));
            QVERIFY(order[QStringLiteral("order_number")].toString().startsWith(u"PO-1-"));
        }
        // Checkout must leave the cart empty.
        QCOMPARE(outcomeOf(device.client.getCart(1)).value->itemsCount, 0);

        // The body of the add named the pharmacy and the offer.
        QJsonObject addBody;
        // All three adds were posted to this path, so the loop stops at the first, the one that
        // created the line for the first offer. The comparison covers the whole object, so an
        // extra field in the body would fail it too.
        for (const QJsonObject &request : apiRequests(*m_server)) {
            if (request[QStringLiteral("path")] == QJsonValue(QStringLiteral("/api/v1/cart/items"))) {
                addBody =
                    QJsonDocument::fromJson(request[QStringLiteral("body")].toString().toUtf8()).object();
                break;
            }
        }
        QCOMPARE(addBody,
                 (QJsonObject{{"pharmacy_id", 1}, {"warehouse_product_id", first}, {"quantity", 1}}));

        // The line went away with the checkout, so its id, valid until then, now gives 404.
        const auto deleted = outcomeOf(device.client.deleteItem(lineId));
        QCOMPARE(deleted.apiError()->statusCode(), 404);
    }

    // Cart lines and orders of another pharmacy are not found; a body naming
    // another pharmacy is refused.
    void foreignRecords()
    {
        Device owner(*m_server);
        // This line stays in the shared server's cart after the slot ends. Later slots that count
        // cart lines start a new server for that reason.
        const auto added = outcomeOf(owner.client.addItem(1, 3));
        QVERIFY(!added.error);
        const qint64 line = added.value->warehouseGroups[0].items[0].id;

        Device second(*m_server);
        // Only the pharmacy changes, not the user. The answers below are 404 for the record,
        // unlike the 403 that staffRights() gets for a pharmacy the user has no right to.
        second.scope.setPharmacy(2);
        QCOMPARE(outcomeOf(second.client.updateItem(line, 2)).apiError()->statusCode(), 404);
        QCOMPARE(outcomeOf(second.client.deleteItem(line)).apiError()->statusCode(), 404);
        const auto firstOrders = outcomeOf(owner.client.orders());
        const qint64 orderId = firstOrders.value->first()[QStringLiteral("id")].toInteger();
        QCOMPARE(outcomeOf(second.client.order(orderId)).apiError()->statusCode(), 404);
        QCOMPARE(outcomeOf(second.client.cancelOrder(orderId)).apiError()->statusCode(), 404);

        // The query names pharmacy 2, the body pharmacy 1.
        const auto body = m_server->send(
            "POST",
            QStringLiteral("/api/v1/cart/items?organization_type=pharmacy&organization_id=2&pharmacy_id=2"),
            R"({"pharmacy_id":1,"warehouse_product_id":3,"quantity":1})",
            {{"Content-Type", "application/json"},
             {"Authorization", "Bearer " + m_server->mintToken(QStringLiteral("07700000001")).toUtf8()}});
        // The request is written by hand because its query and body must disagree. The server
        // answers 422 for the contradiction instead of choosing one of the two pharmacies.
        QCOMPARE(body.status, 422);

        // A user who belongs to no pharmacy sees no orders.
        Device outsider(*m_server, QStringLiteral("07700000004"));
        QCOMPARE(outcomeOf(outsider.client.orders()).apiError()->statusCode(), 403);
    }

    void ordersSpanPages()
    {
        Device device(*m_server);
        const auto orders = outcomeOf(device.client.orders());
        QVERIFY(!orders.error);
        // More than one page of orders is needed, or the paging check below would prove nothing.
        QVERIFY(orders.value->size() > 20);
        QStringList statuses;
        for (const QJsonObject &order : *orders.value)
            statuses.append(order[QStringLiteral("status")].toString());
        // The demo data holds at least one order in each of these states, and the joined pages
        // must contain them all.
        for (const QString status : {"submitted", "confirmed", "partially_confirmed", "preparing",
                                     "out_for_delivery", "delivered", "cancelled", "rejected"})
            QVERIFY2(statuses.contains(status), qPrintable(status));
        const auto requests = apiRequests(*m_server);
        // The client fetches the second page and then stops. The journal is read here because
        // deliveredOrders() and returns() below add requests of their own.
        QCOMPARE(requests.size(), 2);
        QVERIFY(QUrlQuery(requests[1][QStringLiteral("raw_query")].toString()).queryItemValue("page") == "2");

        const auto delivered = outcomeOf(device.client.deliveredOrders());
        QVERIFY(!delivered.value->isEmpty());
        for (const QJsonObject &order : *delivered.value)
            QCOMPARE(order[QStringLiteral("status")].toString(), QStringLiteral("delivered"));

        const auto returns = outcomeOf(device.client.returns());
        QVERIFY(!returns.error);
        // Two returns belong to the demo data; createReturn() builds on this number when it
        // expects three.
        QCOMPARE(returns.value->size(), 2);
    }

    void creditStatusModes()
    {
        Device device(*m_server);
        // The server's own answer, without marker keys, is the reference that the computed ones
        // are compared with.
        const auto answered = outcomeOf(device.client.creditStatus());
        QVERIFY(!answered.error);
        QVERIFY(!answered.value->contains(QStringLiteral("_compatibility_mode")));
        QVERIFY(!answered.value->value(QStringLiteral("open_invoices")).toArray().isEmpty());

        for (const QString &mode : {QStringLiteral("404"), QStringLiteral("405")}) {
            QVERIFY(setCreditStatusMode(mode));
            // Clearing the journal in each round makes index 0 the attempt at the credit status
            // itself.
            QVERIFY(m_server->clearJournal());
            const auto computed = outcomeOf(device.client.creditStatus());
            QVERIFY(!computed.error);
            QCOMPARE((*computed.value)[QStringLiteral("_compatibility_mode")], QJsonValue(true));
            // Computed from the statement and the orders, it is the server's answer.
            QCOMPARE(withoutCompatibilityKeys(*computed.value), *answered.value);
            const auto requests = apiRequests(*m_server);
            // The refused credit status comes first, then the statement, then the orders. The
            // orders take two requests, as in ordersSpanPages(), which makes four.
            QCOMPARE(requests.size(), 4);
            QCOMPARE(requests[1][QStringLiteral("path")].toString(),
                     QStringLiteral("/api/v1/finance/pharmacy/statement"));
            QCOMPARE(requests[2][QStringLiteral("path")].toString(), QStringLiteral("/api/v1/orders"));

            // With both fallbacks nothing more is sent.
            const auto statement = outcomeOf(device.client.pharmacyStatement());
            // Both inputs are fetched before the journal is cleared, so that only the requests of
            // creditStatus() itself are counted afterwards.
            const auto orders = outcomeOf(device.client.orders());
            QVERIFY(m_server->clearJournal());
            const auto fromFallbacks = outcomeOf(
                device.client.creditStatus(PharmacyCreditFallbacks{*orders.value, *statement.value}));
            QCOMPARE(*fromFallbacks.value, *computed.value);
            // The one request is the attempt at the credit status. Even with fallbacks at hand the
            // client asks the server first and computes only after the refusal.
            QCOMPARE(apiRequests(*m_server).size(), 1);
        }

        // The mode must go back to "answer", so that the 500 below can only come from the armed
        // fault and not mix with the 405 of the last round.
        QVERIFY(setCreditStatusMode(QStringLiteral("answer")));
        QVERIFY(m_server->armFault(DevServer::fault("GET", "/api/v1/finance/pharmacy/credit-status", "status",
                                                    {{"status", 500}, {"body", R"({"message":"عطل"})"}})));
        QVERIFY(m_server->clearJournal());
        const auto failed = outcomeOf(device.client.creditStatus());
        QCOMPARE(failed.apiError()->statusCode(), 500);
        QCOMPARE(failed.apiError()->message(), QStringLiteral("عطل"));
        // A 500 does not lead to a computed status: the error reaches the caller with the server's
        // message, and neither the statement nor the orders are requested.
        QCOMPARE(apiRequests(*m_server).size(), 1);

        // A 2xx answer that is not JSON takes the compatibility path too.
        QVERIFY(m_server->armFault(DevServer::fault("GET", "/api/v1/finance/pharmacy/credit-status", "status",
                                                    {{"status", 200}, {"body", "<html>"}})));
        const auto unreadable = outcomeOf(device.client.creditStatus());
        QCOMPARE((*unreadable.value)[QStringLiteral("_compatibility_mode")], QJsonValue(true));
    }

    void receiptConfirmations()
    {
        // The server accepts one confirmation per order and the count below is exact, so the slot
        // must start with none recorded.
        restartServer();
        Device device(*m_server);
        const auto delivered = outcomeOf(device.client.deliveredOrders());
        const qint64 orderId = delivered.value->first()[QStringLiteral("id")].toInteger();

        QTemporaryDir dir;
        // The name holds Arabic letters and a space, so the upload must carry a file name beyond
        // plain ASCII intact.
        const QString photoPath = QDir(dir.path()).filePath(QStringLiteral("صورة الشحنة.jpg"));
        QFile photo(photoPath);
        QVERIFY(photo.open(QIODevice::WriteOnly));
        // The length is given because the data holds a zero byte, where a constructor without a
        // length would stop. The 24 bytes are 4 leading ones, 19 of text and the zero byte at the
        // end.
        const QByteArray bytes("\xFF\xD8\xFF\xE0 not really a jpeg \x00\x01", 24);
        photo.write(bytes);
        // Closing flushes the buffered bytes to disk; the client gets only the path and would
        // otherwise find the file incomplete.
        photo.close();

        const auto reported = outcomeOf(device.client.submitReceiptConfirmation(
            orderId, ReceiptConfirmation{QStringLiteral("reported"), QStringLiteral("damaged_items"),
                                         QStringLiteral("  عبوتان مكسورتان  "), photoPath}));
        QVERIFY(!reported.error);
        // One confirmation per order: a later one never replaces the first.
        const auto again = outcomeOf(device.client.submitReceiptConfirmation(
            orderId,
            ReceiptConfirmation{QStringLiteral("accepted"), QString(), QStringLiteral("   "), std::nullopt}));
        QVERIFY(again.apiError());
        QCOMPARE(again.apiError()->statusCode(), 409);
        QCOMPARE(again.apiError()->message(),
                 QStringLiteral("تم توثيق استلام هذا الطلب مسبقاً؛ لا يمكن تغييره."));
        // Takes a second delivered order, since the first has used up its only confirmation.
        const qint64 otherId = delivered.value->at(1)[QStringLiteral("id")].toInteger();
        const auto accepted = outcomeOf(device.client.submitReceiptConfirmation(
            otherId,
            ReceiptConfirmation{QStringLiteral("accepted"), QString(), QStringLiteral("   "), std::nullopt}));
        QVERIFY(!accepted.error);

        const QJsonArray received = m_server->send("GET", QStringLiteral("/__test/ordering"))
                                        .json()[QStringLiteral("data")]
                                        .toArray();
        // Three confirmations were submitted but two are recorded: the one refused with 409 left
        // no trace. They stand in the order they were sent.
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0][QStringLiteral("status")].toString(), QStringLiteral("reported"));
        QCOMPARE(received[0][QStringLiteral("issue_type")].toString(), QStringLiteral("damaged_items"));
        // The notes arrive trimmed, and the photo below arrives under its bare file name, without
        // the directory.
        QCOMPARE(received[0][QStringLiteral("notes")].toString(), QStringLiteral("عبوتان مكسورتان"));
        QCOMPARE(received[0][QStringLiteral("photo_name")].toString(), QStringLiteral("صورة الشحنة.jpg"));
        QCOMPARE(QByteArray::fromBase64(received[0][QStringLiteral("photo_base64")].toString().toLatin1()),
                 bytes);
        // QJsonValue() is JSON null, which is not equal to the undefined value of a missing key.
        // The fields must therefore be present and null, and notes made of blanks become null
        // rather than an empty string.
        QCOMPARE(received[1][QStringLiteral("issue_type")], QJsonValue());
        QCOMPARE(received[1][QStringLiteral("notes")], QJsonValue());
        QCOMPARE(received[1][QStringLiteral("photo_name")], QJsonValue());
        const QString firstId = received[0][QStringLiteral("client_operation_id")].toString();
        // Text that is not a UUID parses to a null one, so this must hold before the version is
        // worth checking. Each submission carries its own random id, as the last comparison shows.
        QVERIFY(!QUuid::fromString(firstId).isNull());
        QCOMPARE(QUuid::fromString(firstId).version(), QUuid::Random);
        QVERIFY(firstId != received[1][QStringLiteral("client_operation_id")].toString());

        // Reading the order back shows "reported", so the refused "accepted" did not overwrite the
        // first confirmation.
        const auto shown = outcomeOf(device.client.receiptConfirmation(orderId));
        QCOMPARE((*shown.value)[QStringLiteral("receipt_confirmation")][QStringLiteral("status")].toString(),
                 QStringLiteral("reported"));
        const auto shownOther = outcomeOf(device.client.receiptConfirmation(otherId));
        QCOMPARE(
            (*shownOther.value)[QStringLiteral("receipt_confirmation")][QStringLiteral("status")].toString(),
            QStringLiteral("accepted"));
    }

    void cancelAndOtp()
    {
        restartServer();
        Device device(*m_server);
        const auto orders = outcomeOf(device.client.orders());
        qint64 submitted = 0, outForDelivery = 0;
        // Keeps the first order found in each of the two states; zero stands for none yet.
        for (const QJsonObject &order : *orders.value) {
            if (order[QStringLiteral("status")] == QJsonValue(QStringLiteral("submitted")) && !submitted)
                submitted = order[QStringLiteral("id")].toInteger();
            if (order[QStringLiteral("status")] == QJsonValue(QStringLiteral("out_for_delivery")) &&
                !outForDelivery)
                outForDelivery = order[QStringLiteral("id")].toInteger();
        }
        QVERIFY(!outcomeOf(device.client.cancelOrder(submitted)).error);
        QCOMPARE((*outcomeOf(device.client.order(submitted)).value)[QStringLiteral("status")].toString(),
                 QStringLiteral("cancelled"));
        // The order exists and belongs to this pharmacy, so a second cancel gives 422 for its
        // state, not the 404 of a foreign order.
        QCOMPARE(outcomeOf(device.client.cancelOrder(submitted)).apiError()->statusCode(), 422);
        const auto otp = outcomeOf(device.client.deliveryOtp(outForDelivery));
        QVERIFY(!(*otp.value)[QStringLiteral("delivery_otp")].toString().isEmpty());
    }

    void createReturn()
    {
        restartServer();
        Device device(*m_server);
        const auto delivered = outcomeOf(device.client.deliveredOrders());
        const QJsonObject order = delivered.value->first();
        // A return names the line of the order, not the product, so the id comes from the items of
        // a delivered order.
        const qint64 lineId = order[QStringLiteral("items")][0][QStringLiteral("id")].toInteger();
        const QJsonArray items{
            QJsonObject{{"order_item_id", lineId}, {"quantity", 1}, {"condition", "sealed"}}};
        QVERIFY(!outcomeOf(device.client.createReturn(items, order[QStringLiteral("id")].toInteger(),
                                                      QStringLiteral("تالف")))
                     .error);
        // The two returns of the demo data plus the new one make three, which holds only on a
        // fresh server.
        QCOMPARE(outcomeOf(device.client.returns()).value->size(), 3);
        const QJsonArray tooMany{
            QJsonObject{{"order_item_id", lineId}, {"quantity", 100000}, {"condition", "sealed"}}};
        const auto refused =
            outcomeOf(device.client.createReturn(tooMany, order[QStringLiteral("id")].toInteger(), "x"));
        QCOMPARE(refused.apiError()->statusCode(), 422);
        // The client gives the server's sentence, the quantity still returnable in it.
        QVERIFY2(refused.apiError()->message().startsWith(
                     QStringLiteral("كمية الإرجاع أكبر من المتبقي من الكمية المستلمة: ")),
                 qPrintable(refused.apiError()->message()));
        // The new return waits for the warehouse, in words the returns page knows.
        QCOMPARE(outcomeOf(device.client.returns()).value->first()[QStringLiteral("status")].toString(),
                 QStringLiteral("requested"));
    }

    void staffRights()
    {
        // The staff member may order but not manage the team; the second
        // pharmacy is not theirs.
        Device staff(*m_server, QStringLiteral("07700000002"));
        QVERIFY(!outcomeOf(staff.client.getCart(1)).error);
        // The scope can change on a live Device: the next call already goes out for pharmacy 2.
        // The scope and the argument of getCart() are changed together.
        staff.scope.setPharmacy(2);
        QCOMPARE(outcomeOf(staff.client.getCart(2)).apiError()->statusCode(), 403);
    }

    void knownUnreachableSendsNothing()
    {
        Device device(*m_server);
        // Only the client's own view changes; the server keeps running and would answer. That is
        // what lets the empty journal at the end prove that nothing was sent.
        device.scope.setServerKnownUnavailable(true);
        QCOMPARE(outcomeOf(device.client.getCart(1)).apiError()->statusCode(), 503);
        QCOMPARE(outcomeOf(device.client.orders()).apiError()->message(),
                 QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال."));
        // A change gets a different sentence from a read: it adds that the operation was not sent,
        // so the user knows that nothing was altered.
        QCOMPARE(outcomeOf(device.client.addItem(1, 3)).apiError()->message(),
                 QStringLiteral("الخادم غير متاح حالياً؛ لم تُرسل العملية. أعد المحاولة بعد عودة الاتصال."));
        // Being unreachable does not start the fallback computation either, which would need
        // requests of its own.
        QCOMPARE(outcomeOf(device.client.creditStatus()).apiError()->statusCode(), 503);
        QCOMPARE(
            outcomeOf(device.client.submitReceiptConfirmation(1, {QStringLiteral("accepted"), {}, {}, {}}))
                .apiError()
                ->message(),
            QStringLiteral("الخادم غير متاح حالياً؛ لم يُرسل تأكيد الاستلام. أعد المحاولة بعد عودة الاتصال."));
        // Signed out while unreachable: the receipt confirmation says so first.
        device.store.remove(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey));
        QCOMPARE(
            outcomeOf(device.client.submitReceiptConfirmation(1, {QStringLiteral("accepted"), {}, {}, {}}))
                .apiError()
                ->statusCode(),
            401);
        // Without a token a read still reports 503, whereas the receipt confirmation above puts
        // the missing sign-in first and gives 401.
        QCOMPARE(outcomeOf(device.client.getCart(1)).apiError()->statusCode(), 503);
        QVERIFY(apiRequests(*m_server).isEmpty());
    }

    // A change whose answer never came may have been applied; it is not sent again.
    void uncertainChange()
    {
        // The final count of 1 proves something only if the cart was empty before.
        restartServer();
        Device device(*m_server);
        // This fault lets the server carry out the change and then close the connection without an
        // answer, so the client cannot tell whether it took effect.
        QVERIFY(m_server->armFault(DevServer::fault("POST", "/api/v1/cart/items", "apply_then_close")));
        const auto lost = outcomeOf(device.client.addItem(1, 3));
        QCOMPARE(lost.apiError()->statusCode(), 503);
        QVERIFY(!lost.apiError()->outcomeUncertain());
        QCOMPARE(lost.apiError()->message(),
                 QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق إرسالها تلقائياً. "
                                "راجع أحدث البيانات قبل إعادة المحاولة."));
        // A single request shows there was no automatic retry, which could have added the offer
        // twice. It is checked before getCart() adds its own entry to the journal.
        QCOMPARE(apiRequests(*m_server).size(), 1);
        // The line is in the cart although the client reported an error, which is why the message
        // asks the user to look at the latest data first.
        QCOMPARE(outcomeOf(device.client.getCart(1)).value->itemsCount, 1);
    }
};

// The guiless main sets up a QCoreApplication, enough for an event loop without a display. The
// .moc include after it is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestE2ePharmacyApi)
#include "tst_e2e_pharmacy_api.moc"
