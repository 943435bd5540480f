// The server refuses what a real one refuses, so a client fault cannot pass
// unseen: returns beyond what was delivered, a second or early receipt
// confirmation, unknown report types, a suspended member's session, a body
// that names another pharmacy. Each refusal leaves the data as it was; the
// client shows the server's sentence as it stands. Beside them, what the
// demo must hold for the screens to be checked against it.
#include "app/offline/fake_active_scope_access.h"
#include "app/security/korvi_access_policy.h"
#include "app/services/auth_api.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>

using korvi::test::DevServer;

namespace {

// Shop::send() appends this to each path it sends, so a request speaks for pharmacy 1 of
// organisation 1 unless its body says otherwise. The two rows that put a 2 in the body rely on
// that mismatch.
const QString pharmacyQuery = QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1");
// Used where a test signs in with a phone and password. Shop needs none, since it gets its token
// minted.
const QString demoPassword = QStringLiteral("Korvi@2026");

// One request as a client would send it.
struct Request
{
    QByteArray method;
    QString path;
    QByteArray body;
    // Only the multipart receipt confirmation replaces this default. As the members are filled by
    // position, a row that sets a token has to spell out the content type too.
    QByteArray contentType = "application/json";
    // The caller's bearer token; empty: the owner's.
    QString token = {};
};

// The owner of the first demo pharmacy, talking to a fresh demo server.
class Shop
{
public:
    // A server that failed to start leaves the token empty, so tests check isReady() before
    // anything else.
    Shop()
        : server(DevServer::Seed::Demo)
    {
        if (server.isReady())
            token = server.mintToken(QStringLiteral("07700000001"));
    }

    DevServer server;
    QString token;

    // Gives back the reply whatever its status, so a refusal reaches the test as an ordinary
    // value.
    DevServer::Reply send(const Request &request)
    {
        // A path may bring its own query: "/orders?page=2" is continued with "&", while "/cart"
        // starts one with "?".
        const QString separator = request.path.contains(u'?') ? QStringLiteral("&") : QStringLiteral("?");
        return server.send(
            request.method, QStringLiteral("/api/v1") + request.path + separator + pharmacyQuery,
            request.body,
            {{"Authorization", "Bearer " + (request.token.isEmpty() ? token : request.token).toUtf8()},
             {"Accept", "application/json"},
             {"Content-Type", request.contentType}});
    }

    // Drops the status. If the answer lacks the expected keys, the lookups made on it yield empty
    // arrays and zeros, not an error.
    QJsonObject getJson(const QString &path) { return send({"GET", path, {}}).json(); }

    // Sends as the owner, because the request's token stays empty.
    DevServer::Reply post(const QString &path, const QJsonObject &body)
    {
        return send({"POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact)});
    }

    // Every order of the pharmacy, over all pages.
    QList<QJsonObject> orders()
    {
        QList<QJsonObject> found;
        // The page count is read anew from each answer: with last_page 3 it asks for pages 1, 2
        // and 3. An answer without last_page reads as 0, which ends the loop after the first page
        // instead of running on forever.
        for (int page = 1;; ++page) {
            const QJsonObject answer = getJson(QStringLiteral("/orders?page=%1").arg(page));
            for (const QJsonValue &order : answer.value(QStringLiteral("data")).toArray())
                found.append(order.toObject());
            if (page >= answer.value(QStringLiteral("last_page")).toInt())
                return found;
        }
    }

    // Fetches all pages again on each call, so the result shows the server's present state and not
    // an earlier one.
    QList<QJsonObject> ordersIn(const QString &status)
    {
        QList<QJsonObject> found;
        for (const QJsonObject &order : orders()) {
            if (order.value(QStringLiteral("status")).toString() == status)
                found.append(order);
        }
        return found;
    }

    // A delivered order no return has touched yet, and its first line.
    std::pair<QJsonObject, QJsonObject> untouchedDelivery()
    {
        // Return entries are matched to orders by order_number. A delivered order that appears
        // here may already have part of its quantity returned, which would spoil the arithmetic of
        // the rows that count from the full line.
        QSet<QString> returned;
        for (const QJsonValue &entry :
             getJson(QStringLiteral("/returns")).value(QStringLiteral("data")).toArray())
            returned.insert(entry.toObject().value(QStringLiteral("order_number")).toString());
        for (const QJsonObject &order : ordersIn(QStringLiteral("delivered"))) {
            if (!returned.contains(order.value(QStringLiteral("order_number")).toString()))
                return {order, order.value(QStringLiteral("items")).toArray().first().toObject()};
        }
        // Two empty objects mean that no delivered order is free of returns; ids and quantities
        // read from them are 0.
        return {};
    }

    // Also serves as a probe: comparing the whole array notices an added return as well as a
    // change to an existing one.
    QJsonArray returns()
    {
        return getJson(QStringLiteral("/returns")).value(QStringLiteral("data")).toArray();
    }

    // As a probe this compares the stored confirmation itself, so both a newly created one and an
    // overwritten one show up.
    QJsonValue confirmationOf(qint64 orderId)
    {
        return getJson(QStringLiteral("/orders/%1/receipt-confirmation").arg(orderId))
            .value(QStringLiteral("receipt_confirmation"));
    }

    // Every warehouse offer, over all pages.
    QList<QJsonObject> offers()
    {
        QList<QJsonObject> found;
        for (int page = 1;; ++page) {
            const QJsonObject answer =
                getJson(QStringLiteral("/catalog/warehouse-products?page=%1").arg(page));
            for (const QJsonValue &offer : answer.value(QStringLiteral("data")).toArray())
                found.append(offer.toObject());
            if (page >= answer.value(QStringLiteral("last_page")).toInt())
                return found;
        }
    }

    // Searches the offers of all pages afresh, so calls before and after a step can be compared.
    // The result -1 means the offer is not listed, which is different from an offer with 0 left.
    qint64 availableOf(qint64 warehouseProductId)
    {
        for (const QJsonObject &offer : offers()) {
            if (offer.value(QStringLiteral("id")).toInteger() == warehouseProductId)
                return offer.value(QStringLiteral("available_quantity")).toInteger();
        }
        return -1;
    }
};

// The default condition is one the server accepts, as the row with earlier returns needs 201 for
// it. A row that tests another rule can therefore leave it alone.
QJsonObject returnLine(qint64 lineId, qint64 quantity, const QString &condition = QStringLiteral("sealed"))
{
    return {{"order_item_id", lineId}, {"quantity", quantity}, {"condition", condition}};
}

// Neither the order nor the lines are checked here, so rows can build bodies that the server must
// refuse.
QJsonObject returnBody(qint64 orderId, const QJsonArray &lines)
{
    return {{"order_id", orderId}, {"reason", QStringLiteral("عبوات تالفة")}, {"items", lines}};
}

// A receipt confirmation as the client's multipart form sends it.
Request confirmation(qint64 orderId, const QList<std::pair<QString, QString>> &fields)
{
    // The same text must stand in the body and in the Content-Type header, or the server cannot
    // split the parts. It must not occur inside a field's value.
    const QByteArray boundary = "korvi-test-boundary";
    QByteArray body;
    // Each field is one part: a delimiter line, its header, an empty line, then the value. The
    // blank line is what separates header from value.
    for (const auto &[name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() +
                "\"\r\n\r\n" + value.toUtf8() + "\r\n";
    // The two dashes after the boundary mark the end of the form.
    body += "--" + boundary + "--\r\n";
    return {"POST", QStringLiteral("/orders/%1/receipt-confirmation").arg(orderId), body,
            "multipart/form-data; boundary=" + boundary};
}

// Each call draws a new client_operation_id, so a second confirmation is an operation of its own
// and not the first one sent again.
QList<std::pair<QString, QString>> accepted()
{
    return {{QStringLiteral("status"), QStringLiteral("accepted")},
            {QStringLiteral("client_operation_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
}

// Type and note go out as given, which lets the rows send an unknown type or a note that is too
// short.
QList<std::pair<QString, QString>> reported(const QString &issueType, const QString &notes)
{
    return {{QStringLiteral("status"), QStringLiteral("reported")},
            {QStringLiteral("client_operation_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("issue_type"), issueType},
            {QStringLiteral("notes"), notes}};
}

// Prefers the first message under "errors" and falls back to "message", so both shapes of refusal
// can be compared with one sentence. With several faulty fields only the first key counts, which
// is why each row should break a single rule.
QString firstError(const QJsonObject &answer)
{
    const QJsonObject errors = answer.value(QStringLiteral("errors")).toObject();
    if (!errors.isEmpty())
        return errors.begin().value().toArray().first().toString();
    return answer.value(QStringLiteral("message")).toString();
}

// One refusal: `arrange` prepares the server and gives the request to
// send together with a probe of what the refusal must leave unchanged.
struct Refusal
{
    // Called by refusals() on that row's own Shop. Setup requests are sent inside it, before the
    // probe is first read, so their effects belong to the "before" state. The probe holds a
    // reference to the Shop and may only be called while that lives.
    std::function<std::pair<Request, std::function<QJsonValue()>>(Shop &)> arrange;
};

} // namespace

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Refusal)

class DevServerStrictnessTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with refusals() by the _data suffix and runs that slot once for each row
    // added here.
    void refusals_data();
    void refusals();
    void cancellingReleasesTheStockCheckoutTook();
    void aSuspendedMemberIsRefusedByTheClient();
    void newStaffGetTheBundleTheFormShows();
    void demoDataTheScreensNeed();
    void aPlanNeverDropsALineSilently();
};

// Nothing is sent while the rows are built: each holds a function that refusals() runs later.
// Values must follow the order of the columns: refusal, status, sentence.
void DevServerStrictnessTest::refusals_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<int>("status");
    // The sentence the client shows, as the server words it.
    QTest::addColumn<QString>("sentence");

    // Makes the probe shared by the return rows. They capture this helper by value because they
    // run after this function has ended.
    const auto returnsProbe = [](Shop &shop) { return [&shop] { return QJsonValue(shop.returns()); }; };

    QTest::newRow("return beyond the delivered quantity") << Refusal{[returnsProbe](Shop &shop) {
        const auto [order, line] = shop.untouchedDelivery();
        // One more than was delivered: for a line of 5 the request asks for 6. The sentence keeps
        // its %1 because the quantity is known only once the server runs; refusals() puts the 5
        // in.
        const qint64 delivered = line.value("quantity").toInteger();
        const QJsonObject body = returnBody(order.value("id").toInteger(),
                                            {returnLine(line.value("id").toInteger(), delivered + 1)});
        return std::pair{Request{"POST", "/returns", QJsonDocument(body).toJson()}, returnsProbe(shop)};
    }} << 422 << QStringLiteral("كمية الإرجاع أكبر من المتبقي من الكمية المستلمة: %1.");
    QTest::newRow("return beyond what earlier returns left") << Refusal{[returnsProbe](Shop &shop) {
        const auto [order, line] = shop.untouchedDelivery();
        const qint64 orderId = order.value("id").toInteger();
        const qint64 lineId = line.value("id").toInteger();
        const qint64 delivered = line.value("quantity").toInteger();
        // The whole line goes back in two requests; a third finds nothing left.
        if (shop.post("/returns", returnBody(orderId, {returnLine(lineId, delivered - 1)})).status != 201 ||
            shop.post("/returns", returnBody(orderId, {returnLine(lineId, 1)})).status != 201)
            qWarning("the earlier returns were refused");
        const QJsonObject body = returnBody(orderId, {returnLine(lineId, 1)});
        return std::pair{Request{"POST", "/returns", QJsonDocument(body).toJson()}, returnsProbe(shop)};
    }} << 422 << QStringLiteral("كمية الإرجاع أكبر من المتبقي من الكمية المستلمة: 0.");
    QTest::newRow("one line twice in one return") << Refusal{[returnsProbe](Shop &shop) {
        const auto [order, line] = shop.untouchedDelivery();
        const qint64 lineId = line.value("id").toInteger();
        const QJsonObject body =
            returnBody(order.value("id").toInteger(), {returnLine(lineId, 1), returnLine(lineId, 1)});
        return std::pair{Request{"POST", "/returns", QJsonDocument(body).toJson()}, returnsProbe(shop)};
    }} << 422 << QStringLiteral("المادة مذكورة أكثر من مرة في طلب الإرجاع.");
    QTest::newRow("return of an unknown condition") << Refusal{[returnsProbe](Shop &shop) {
        const auto [order, line] = shop.untouchedDelivery();
        // Quantity 1 of an untouched line is in order, which leaves the condition as the only
        // fault.
        const QJsonObject body =
            returnBody(order.value("id").toInteger(),
                       {returnLine(line.value("id").toInteger(), 1, QStringLiteral("whatever"))});
        return std::pair{Request{"POST", "/returns", QJsonDocument(body).toJson()}, returnsProbe(shop)};
    }} << 422 << QStringLiteral("حالة العبوة غير معروفة.");
    QTest::newRow("second receipt confirmation") << Refusal{[](Shop &shop) {
        const qint64 id = shop.ordersIn(QStringLiteral("delivered")).first().value("id").toInteger();
        // The first confirmation reports a problem and the second accepts the goods. Because they
        // differ, the probe would notice the second replacing the first.
        if (shop.send(confirmation(id, reported(QStringLiteral("missing_items"),
                                                QStringLiteral("نقص علبتين من الطلب"))))
                .status != 201)
            qWarning("the first confirmation was refused");
        return std::pair{confirmation(id, accepted()),
                         std::function<QJsonValue()>([&shop, id] { return shop.confirmationOf(id); })};
    }} << 409 << QStringLiteral("تم توثيق استلام هذا الطلب مسبقاً؛ لا يمكن تغييره.");
    QTest::newRow("confirmation while out for delivery") << Refusal{[](Shop &shop) {
        // Needs a seeded order in this status; first() must not be called on an empty list.
        const qint64 id = shop.ordersIn(QStringLiteral("out_for_delivery")).first().value("id").toInteger();
        return std::pair{confirmation(id, accepted()),
                         std::function<QJsonValue()>([&shop, id] { return shop.confirmationOf(id); })};
    }} << 422 << QStringLiteral("لا يمكن تأكيد استلام طلب لم يُسلَّم بعد.");
    QTest::newRow("report of an unknown type") << Refusal{[](Shop &shop) {
        const qint64 id = shop.ordersIn(QStringLiteral("delivered")).first().value("id").toInteger();
        return std::pair{
            confirmation(id, reported(QStringLiteral("damaged"), QStringLiteral("عبوتان مكسورتان"))),
            std::function<QJsonValue()>([&shop, id] { return shop.confirmationOf(id); })};
    }} << 422 << QStringLiteral("نوع الملاحظة غير معروف.");
    QTest::newRow("report without a note") << Refusal{[](Shop &shop) {
        const qint64 id = shop.ordersIn(QStringLiteral("delivered")).first().value("id").toInteger();
        // Three letters with a blank on each side make exactly 5 characters. The refusal holds
        // only if the server leaves the outer blanks out of its count.
        return std::pair{confirmation(id, reported(QStringLiteral("other"), QStringLiteral(" نقص "))),
                         std::function<QJsonValue()>([&shop, id] { return shop.confirmationOf(id); })};
    }} << 422 << QStringLiteral("اكتب ملاحظة لا تقل عن 5 أحرف.");
    QTest::newRow("second cancel of an order") << Refusal{[](Shop &shop) {
        qint64 productId = 0;
        for (const QJsonObject &offer : shop.offers()) {
            // At least 10 in stock leaves room for the 4 ordered below.
            if (offer.value("available_quantity").toInteger() >= 10) {
                productId = offer.value("id").toInteger();
                break;
            }
        }
        shop.post("/cart/items", {{"warehouse_product_id", productId}, {"quantity", 4}});
        const qint64 orderId = shop.post("/cart/checkout", {{"payment_method", "cash"}})
                                   .json()
                                   .value("orders")
                                   .toArray()
                                   .first()["id"]
                                   .toInteger();
        if (shop.post(QStringLiteral("/orders/%1/cancel").arg(orderId), {}).status != 200)
            qWarning("the first cancel was refused");
        // Nothing is given back twice.
        return std::pair{Request{"POST", QStringLiteral("/orders/%1/cancel").arg(orderId), "{}"},
                         std::function<QJsonValue()>(
                             [&shop, productId] { return QJsonValue(shop.availableOf(productId)); })};
    }} << 422 << QStringLiteral("لا يمكن إلغاء الطلب في حالته الحالية.");
    QTest::newRow("suspended member's read") << Refusal{[](Shop &shop) {
        const QString suspended = shop.server.mintToken(QStringLiteral("07700000006"));
        // The member's token takes the place of the owner's. The request only reads, so the probe
        // has nothing to watch and returns null both times.
        return std::pair{Request{"GET", "/pharmacy/management/inventory", {}, "application/json", suspended},
                         std::function<QJsonValue()>([] { return QJsonValue(); })};
    }} << 403 << QStringLiteral("لا تملك صلاحية الوصول إلى هذه الصيدلية.");
    QTest::newRow("management write for another pharmacy") << Refusal{[](Shop &shop) {
        // The body names pharmacy 2 while the query that send() appends names pharmacy 1.
        const QJsonObject body{{"product_name", QStringLiteral("مادة مدسوسة")}, {"pharmacy_id", 2}};
        return std::pair{Request{"POST", "/pharmacy/management/inventory", QJsonDocument(body).toJson()},
                         std::function<QJsonValue()>([&shop] {
                             return QJsonValue(
                                 shop.getJson(QStringLiteral("/pharmacy/management/inventory?q=%1")
                                                  .arg(QStringLiteral("مادة مدسوسة")))
                                     .value(QStringLiteral("data")));
                         })};
    }} << 422 << QStringLiteral("الصيدلية في الطلب لا تطابق الصيدلية المحددة.");
    QTest::newRow("management write naming another organisation") << Refusal{[](Shop &shop) {
        // The new name would show in the profile that the probe reads, should the server apply the
        // rest of the body despite the foreign organization_id.
        const QJsonObject body{{"name_ar", QStringLiteral("صيدلية أخرى")}, {"organization_id", 2}};
        return std::pair{Request{"PATCH", "/pharmacy/management/profile", QJsonDocument(body).toJson()},
                         std::function<QJsonValue()>([&shop] {
                             return QJsonValue(shop.getJson(QStringLiteral("/pharmacy/management/profile")));
                         })};
    }} << 422 << QStringLiteral("الصيدلية في الطلب لا تطابق الصيدلية المحددة.");
}

// Runs one row: arrange, read the probe, send, then compare the status, the sentence and the probe
// again.
void DevServerStrictnessTest::refusals()
{
    QFETCH(Refusal, refusal);
    QFETCH(int, status);
    QFETCH(QString, sentence);
    // A fresh server for each row, so returns, confirmations and orders made by one cannot
    // influence the next. Declared before the probe, it also outlives the reference the probe
    // holds.
    Shop shop;
    QVERIFY2(shop.server.isReady(), qPrintable(shop.server.errorString()));
    QVERIFY(!shop.token.isEmpty());

    // Arranging has to come before the first probe, or the row's own setup would count as a change
    // made by the refusal.
    const auto [request, probe] = refusal.arrange(shop);
    const QJsonValue before = probe();
    const DevServer::Reply reply = shop.send(request);
    QCOMPARE(reply.status, status);
    QString expected = sentence;
    if (expected.contains(u"%1")) {
        // The remaining quantity of the line, which the row's order decides.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The line is found again through the id in the sent body. Its full quantity equals the
        // remainder, since the row that uses %1 picks an order without returns.
        const qint64 lineId = body["items"][0]["order_item_id"].toInteger();
        for (const QJsonObject &order : shop.orders()) {
            for (const QJsonValue &line : order.value(QStringLiteral("items")).toArray()) {
                if (line["id"].toInteger() == lineId)
                    expected = expected.arg(line["quantity"].toInteger());
            }
        }
    }
    QCOMPARE(firstError(reply.json()), expected);
    QCOMPARE(probe(), before);
}

// Cancelling a submitted order gives the warehouses back what its checkout
// took, as the app's question promises.
void DevServerStrictnessTest::cancellingReleasesTheStockCheckoutTook()
{
    Shop shop;
    QVERIFY(shop.server.isReady());
    qint64 productId = 0;
    for (const QJsonObject &offer : shop.offers()) {
        // An offer of at least 10 guarantees that the 7 ordered below can be supplied.
        if (offer.value("available_quantity").toInteger() >= 10) {
            productId = offer.value("id").toInteger();
            break;
        }
    }
    QVERIFY(productId > 0);
    const qint64 before = shop.availableOf(productId);
    QCOMPARE(shop.post("/cart/items", {{"warehouse_product_id", productId}, {"quantity", 7}}).status, 201);
    const DevServer::Reply checkout = shop.post("/cart/checkout", {{"payment_method", "cash"}});
    QCOMPARE(checkout.status, 201);
    // With 10 available before, 3 must be left after checkout.
    QCOMPARE(shop.availableOf(productId), before - 7);
    const QJsonArray orders = checkout.json().value(QStringLiteral("orders")).toArray();
    // One order is expected, so cancelling it alone has to bring back the whole 7.
    QCOMPARE(orders.size(), 1);
    const qint64 orderId = orders.first()["id"].toInteger();
    QCOMPARE(shop.post(QStringLiteral("/orders/%1/cancel").arg(orderId), {}).status, 200);
    QCOMPARE(shop.availableOf(productId), before);
    // A second cancel is refused and gives nothing back twice.
    QCOMPARE(shop.post(QStringLiteral("/orders/%1/cancel").arg(orderId), {}).status, 422);
    QCOMPARE(shop.availableOf(productId), before);
}

// The suspended member's session says so; the client then refuses it with
// its own sentence and keeps no sign-in.
void DevServerStrictnessTest::aSuspendedMemberIsRefusedByTheClient()
{
    Shop shop;
    QVERIFY(shop.server.isReady());
    // Goes straight to the server, without Shop::send(), because a login carries neither a bearer
    // token nor a pharmacy query.
    const DevServer::Reply login = shop.server.send(
        "POST", QStringLiteral("/api/v1/auth/login"),
        QJsonDocument(QJsonObject{{"phone", "07700000006"}, {"password", demoPassword}}).toJson(),
        {{"Content-Type", "application/json"}, {"Accept", "application/json"}});
    // The server itself lets this member sign in. The refusal further down is therefore the
    // client's own decision, drawn from the membership in the answer.
    QCOMPARE(login.status, 200);
    const QJsonObject pharmacy =
        login.json().value("approval").toObject().value("organizations").toArray().first().toObject();
    QCOMPARE(pharmacy.value("membership_status").toString(), QStringLiteral("suspended"));
    QCOMPARE(login.json().value("user").toObject().value("permissions").toArray(), QJsonArray());

    korvi::offline::FakeActiveScopeAccess scope;
    korvi::platform::MemorySecureStore store;
    korvi::platform::FakeClock clock;
    korvi::services::AuthApi api(scope, store, clock);
    api.setApiBase(QUrl(shop.server.apiUrl()));
    const auto outcome = korvi::test::outcomeOf(api.login(QStringLiteral("07700000006"), demoPassword));
    QVERIFY(outcome.apiError());
    QCOMPARE(outcome.apiError()->message(),
             QStringLiteral("هذا الحساب لا يملك عضوية نشطة في صيدلية معتمدة لاستخدام تطبيق الإدارة."));
    // The server had answered the login with success, so this makes sure that the refused session
    // left no token in the store.
    QVERIFY(!store.read(QString::fromLatin1(korvi::services::AuthApi::tokenKey)));
}

// The add-staff form shows the staff role's bundle; the account gets exactly it.
void DevServerStrictnessTest::newStaffGetTheBundleTheFormShows()
{
    Shop shop;
    QVERIFY(shop.server.isReady());
    const DevServer::Reply created = shop.post("/team", {{"name", QStringLiteral("موظف جديد")},
                                                         {"phone", "07700000959"},
                                                         {"password", "Staff@2026x"},
                                                         {"password_confirmation", "Staff@2026x"}});
    QVERIFY2(created.status == 201, created.body.constData());
    QStringList given;
    // Finds the new account by the phone it was created with. If it is not in the list, nothing is
    // collected and the comparison below fails.
    for (const QJsonValue &member : shop.getJson("/team").value("members").toArray()) {
        if (member["phone"].toString() == u"07700000959") {
            for (const QJsonValue &permission : member["permissions"].toArray())
                given.append(permission["name"].toString());
        }
    }
    given.sort();
    // Asks the client's own policy for the role alone, with no permissions passed beside it. Both
    // lists are sorted because only their content matters, not the order in which server and
    // policy give them.
    QStringList shown = KorviAccessPolicy::effectivePermissions({}, {QStringLiteral("pharmacy_staff")});
    shown.sort();
    // Fixes the size of the bundle, so two empty lists cannot pass as equal. A deliberate change
    // to the role's permissions has to change this number too.
    QCOMPARE(shown.size(), 10);
    QCOMPARE(given, shown);
}

// The dashboard counts the seeded orders, a scanned code finds its offers in
// the warehouse catalogue, and the catalogue reviewer may use the window.
void DevServerStrictnessTest::demoDataTheScreensNeed()
{
    Shop shop;
    QVERIFY(shop.server.isReady());
    qint64 active = 0;
    qint64 delivered = 0;
    qint64 cancelled = 0;
    const QList<QJsonObject> orders = shop.orders();
    QVERIFY(orders.size() >= 8);
    for (const QJsonObject &order : orders) {
        const QString status = order.value("status").toString();
        if (status == u"delivered")
            ++delivered;
        else if (status == u"cancelled" || status == u"rejected")
            ++cancelled;
        else
            ++active;
    }
    const QJsonObject counts = shop.getJson("/pharmacy/management/dashboard").value("orders").toObject();
    QCOMPARE(counts.value("active_count").toInteger(), active);
    QCOMPARE(counts.value("delivered_count").toInteger(), delivered);
    QCOMPARE(counts.value("cancelled_count").toInteger(), cancelled);

    // The barcode of the pharmacy's first stock item stands in for a scanned code.
    const QJsonObject item =
        shop.getJson("/pharmacy/management/inventory?limit=1").value("data").toArray().first().toObject();
    const QString code = item.value("barcode").toString();
    QVERIFY(!code.isEmpty());
    const QJsonArray found =
        shop.getJson(QStringLiteral("/catalog/warehouse-products?q=%1").arg(code)).value("data").toArray();
    // Without this check an empty result would skip the loop and pass unnoticed.
    QVERIFY(!found.isEmpty());
    for (const QJsonValue &offer : found) {
        // Name and code must both agree for each offer found, so a search that also brings up
        // other products fails.
        QCOMPARE(offer["product"]["name_ar"].toString(), item.value("product_name").toString());
        QCOMPARE(offer["product"]["barcode"].toString(), code);
    }

    korvi::offline::FakeActiveScopeAccess scope;
    korvi::platform::MemorySecureStore store;
    korvi::platform::FakeClock clock;
    korvi::services::AuthApi api(scope, store, clock);
    api.setApiBase(QUrl(shop.server.apiUrl()));
    const auto reviewer = korvi::test::outcomeOf(api.login(QStringLiteral("07700000007"), demoPassword));
    // Must come before the value is used below, as a failed sign-in has none to read.
    QVERIFY(!reviewer.error);
    QVERIFY(reviewer.value->roles().contains(QStringLiteral("catalog_reviewer")));
    QVERIFY(reviewer.value->canUsePharmacyManagement());
}

// A plan put into a cart that already holds part of a product's offer adds
// what the warehouse still has, and says when it had to cut a quantity.
void DevServerStrictnessTest::aPlanNeverDropsALineSilently()
{
    Shop shop;
    QVERIFY(shop.server.isReady());
    // The plan is a draft at this point; it is approved further down before it goes into the cart.
    const DevServer::Reply drafted =
        shop.post("/pharmacy/replenishment/calculate", {{"lookback_days", 30}, {"target_coverage_days", 30}});
    QVERIFY2(drafted.status == 201, drafted.body.constData());
    const QJsonObject plan = drafted.json().value("data").toObject();
    const QString id = plan.value("public_id").toString();
    QJsonObject allocation;
    for (const QJsonValue &item : plan.value("items").toArray()) {
        for (const QJsonValue &candidate : item["allocations"].toArray()) {
            // Takes allocations above 0 only. The loop does not stop at the first, so the last one
            // found is used.
            if (candidate["quantity"].toInteger() > 0)
                allocation = candidate.toObject();
        }
    }
    QVERIFY2(!allocation.isEmpty(), "the plan allocates nothing");
    const qint64 productId = allocation.value("warehouse_product_id").toInteger();
    const qint64 available = shop.availableOf(productId);
    // At least 2 are needed, so that the cart can hold all but one and still hold something.
    QVERIFY(available > 1);
    // The cart already holds all but one of the offer.
    qint64 held = 0;
    for (const QJsonValue &group :
         shop.getJson("/cart").value("cart").toObject().value("warehouse_groups").toArray()) {
        for (const QJsonValue &line : group["items"].toArray()) {
            if (line["warehouse_product_id"].toInteger() == productId)
                held = line["quantity"].toInteger();
        }
    }
    // Tops up whatever the cart already holds: with 20 available and 5 held, 14 are added to make
    // 19, leaving room for exactly 1.
    if (held < available - 1) {
        const DevServer::Reply filled = shop.post(
            "/cart/items", {{"warehouse_product_id", productId}, {"quantity", available - 1 - held}});
        QVERIFY2(filled.status == 201, filled.body.constData());
    }
    QCOMPARE(shop.post(QStringLiteral("/pharmacy/replenishment/suggestions/%1/approve").arg(id), {}).status,
             200);
    const DevServer::Reply added =
        shop.post(QStringLiteral("/pharmacy/replenishment/suggestions/%1/add-to-cart").arg(id), {});
    QCOMPARE(added.status, 200);
    qint64 inCart = 0;
    for (const QJsonValue &group :
         added.json().value("data").toObject().value("cart").toObject().value("warehouse_groups").toArray()) {
        for (const QJsonValue &line : group["items"].toArray()) {
            if (line["warehouse_product_id"].toInteger() == productId)
                inCart = line["quantity"].toInteger();
        }
    }
    // With 19 of 20 held and 8 allocated, only 1 more fits, so the line must end at 20: neither 27
    // nor an unchanged 19.
    QCOMPARE(inCart, available);
    // An allocation of exactly 1 fits into the room left and forces no cut for this product, so
    // the message about reduced quantities is required only above that.
    if (allocation.value("quantity").toInteger() > 1)
        QCOMPARE(added.json().value("message").toString(),
                 QStringLiteral("أضيفت الخطة إلى سلة الطلبات، وخُفّضت بعض الكميات إلى المتوفر لدى المذاخر."));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(DevServerStrictnessTest)
#include "devserver_strictness_test.moc"
