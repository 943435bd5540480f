/*
 * Runs a ReplenishmentApi client against one DevServer with demo data and compares each outcome
 * with what the server answers afterwards. Each test builds its own Device, whose client sends the
 * calls and whose scope sets the pharmacy and whether the server is known to be down. The server
 * is shared by the whole class, and init() clears just its faults and its journal, so plans made
 * in one test are still there in the next. Qt Test runs the slots in the order they are declared,
 * and some checks lean on that.
 */
#include "app/services/replenishment_api.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTest>

using korvi::services::ReplenishmentApi;
using korvi::test::apiRequests;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

using Device = korvi::test::OrderingDevice<ReplenishmentApi>;

// The replenishment client against the devserver: summary, plans and their
// life cycle, policies, rights and the outcome of a change whose answer was lost.
class TestE2eReplenishmentApi final : public QObject
{
    Q_OBJECT

private:
    // Built once in initTestCase() and kept until the test object is destroyed; every Device is a
    // local that works on this server, so none outlives it.
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    // When a check fails in here, Qt Test skips the test functions, so none of them runs against a
    // server that did not come up.
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each test function and before each data row. A fault left armed would hit the
    // next row's request, and old journal entries would break the checks that expect no request at
    // all.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void summaryAndPolicies()
    {
        Device device(*m_server);
        const auto summary = outcomeOf(device.client.summary());
        QVERIFY(!summary.error);
        const QJsonObject latest = (*summary.value)[QStringLiteral("latest_suggestion")].toObject();
        QCOMPARE(latest[QStringLiteral("status")].toString(), QStringLiteral("draft"));
        QVERIFY((*summary.value)[QStringLiteral("unmapped_inventory_count")].toInteger() > 0);
        // One item with allocations is enough; items without them are allowed.
        bool allocated = false;
        for (const QJsonValue &item : latest[QStringLiteral("items")].toArray())
            allocated = allocated || !item[QStringLiteral("allocations")].toArray().isEmpty();
        QVERIFY(allocated);
        // With true, the latest draft no longer qualifies and the field is an explicit null;
        // isNull() is false for a missing key, so the key itself must be there. This has to run
        // before any test approves a plan.
        const auto approvedOnly = outcomeOf(device.client.summary(true));
        QVERIFY((*approvedOnly.value)[QStringLiteral("latest_suggestion")].isNull());

        const auto policies = outcomeOf(device.client.policies());
        QVERIFY(!policies.error);
        QCOMPARE(policies.value->size(), 32);
        // isNull() gives a bool, so each row adds 0 or 1: the sum counts the policies whose
        // warehouse product is an explicit null.
        int unlinked = 0;
        for (const QJsonObject &row : *policies.value)
            unlinked += row[QStringLiteral("warehouse_product_id")].isNull();
        QVERIFY(unlinked > 0);
        const qint64 itemId = policies.value->first()[QStringLiteral("inventory_item_id")].toInteger();
        // The answer nests the changed row under "policy", so the new stock of 40 is read from the
        // answer itself and not from a second request.
        const auto updated = outcomeOf(
            device.client.updatePolicy(itemId, QJsonObject{{QStringLiteral("safety_stock_quantity"), 40}}));
        QCOMPARE(
            (*updated.value)[QStringLiteral("policy")][QStringLiteral("safety_stock_quantity")].toInteger(),
            40);
        // Another pharmacy's item is not found.
        QCOMPARE(outcomeOf(device.client.updatePolicy(2001, {})).apiError()->statusCode(), 404);
    }

    // Takes one plan from draft through approved to cart_created and a second one from draft to
    // cancelled, then checks how both appear in the list and from another pharmacy.
    void planLifeCycle()
    {
        Device device(*m_server);
        const auto draft = outcomeOf(device.client.calculate(30, 14));
        QVERIFY(!draft.error);
        const QString id = (*draft.value)[QStringLiteral("public_id")].toString();
        QVERIFY(!outcomeOf(device.client.approve(id)).error);
        // Approving twice is refused by the server and is no uncertain outcome.
        const auto twice = outcomeOf(device.client.approve(id)).apiError();
        // A 422 is a definite answer: the server spoke and changed nothing, so the caller need not
        // read the plan again. The lost answers further down are the opposite case.
        QCOMPARE(twice->statusCode(), 422);
        QVERIFY(!twice->outcomeUncertain());

        const auto added = outcomeOf(device.client.addToCart(id));
        QVERIFY(!added.error);
        QCOMPARE((*added.value)[QStringLiteral("suggestion")][QStringLiteral("status")].toString(),
                 QStringLiteral("cart_created"));
        QVERIFY((*added.value)[QStringLiteral("cart")][QStringLiteral("items_count")].toInteger() > 0);

        const auto other = outcomeOf(device.client.calculate(30, 14));
        const QString otherId = (*other.value)[QStringLiteral("public_id")].toString();
        const auto cancelled = outcomeOf(device.client.cancel(otherId));
        QCOMPARE((*cancelled.value)[QStringLiteral("status")].toString(), QStringLiteral("cancelled"));

        const auto plans = outcomeOf(device.client.suggestions());
        // The draft found by the summary test and the two plans calculated here make at least 3;
        // plans from other tests may add to that.
        QVERIFY(plans.value->size() >= 3);
        const auto cancelledOnly =
            outcomeOf(device.client.suggestions(std::nullopt, QStringLiteral("cancelled")));
        // Exactly the plan cancelled above. The count holds because the test that cancels another
        // plan, lostAnswers(), is declared later.
        QCOMPARE(cancelledOnly.value->size(), 1);

        // Another pharmacy's plan is not found.
        device.scope.setPharmacy(2);
        // The id is unchanged and valid; just the scope's pharmacy differs. The switch comes last
        // because it affects every later call of this device.
        QCOMPARE(outcomeOf(device.client.suggestion(id)).apiError()->statusCode(), 404);
        QCOMPARE(outcomeOf(device.client.cancel(id)).apiError()->statusCode(), 404);
    }

    // "apply_then_close" makes the change and then drops the connection; "close_before" drops it
    // with nothing changed. The client sees the same in both cases, the stored plan does not.
    void lostAnswers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::newRow("approve applied, answer lost") << "approve"
                                                      << "apply_then_close";
        QTest::newRow("cancel applied, answer lost") << "cancel"
                                                     << "apply_then_close";
        QTest::newRow("approve closed before") << "approve"
                                               << "close_before";
    }

    void lostAnswers()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        Device device(*m_server);
        // Each row calculates its own plan, so it starts from a draft whatever the earlier rows
        // did.
        const QString id =
            (*outcomeOf(device.client.calculate(30, 14)).value)[QStringLiteral("public_id")].toString();
        // The fault path contains the plan's id, so it can be armed only after calculate() has
        // returned, and the later read of the plan does not match it.
        QVERIFY(m_server->armFault(DevServer::fault(
            "POST", "/api/v1/pharmacy/replenishment/suggestions/" + id + "/" + action, kind)));
        // The conditional evaluates one branch, so a single change is sent per row.
        const auto error = (action == u"approve" ? outcomeOf(device.client.approve(id))
                                                 : outcomeOf(device.client.cancel(id)))
                               .apiError();
        QCOMPARE(error->statusCode(), 503);
        QVERIFY(error->outcomeUncertain());
        // The screen re-reads the plan to learn what happened.
        const QString status =
            (*outcomeOf(device.client.suggestion(id)).value)[QStringLiteral("status")].toString();
        // Approve applied gives "approved", cancel applied gives "cancelled", and approve with
        // "close_before" leaves "draft", all three after the same 503.
        QCOMPARE(status, kind == u"close_before" ? QStringLiteral("draft")
                                                 : (action == u"approve" ? QStringLiteral("approved")
                                                                         : QStringLiteral("cancelled")));
    }

    void addToCartLost()
    {
        Device device(*m_server);
        const QString id =
            (*outcomeOf(device.client.calculate(30, 14)).value)[QStringLiteral("public_id")].toString();
        QVERIFY(!outcomeOf(device.client.approve(id)).error);
        QVERIFY(m_server->armFault(
            DevServer::fault("POST", "/api/v1/pharmacy/replenishment/suggestions/" + id + "/add-to-cart",
                             "apply_then_close")));
        const auto error = outcomeOf(device.client.addToCart(id)).apiError();
        QVERIFY(error->outcomeUncertain());
        // Reading the plan again settles the doubt: the cart step had been applied although its
        // answer was lost.
        QCOMPARE((*outcomeOf(device.client.suggestion(id)).value)[QStringLiteral("status")].toString(),
                 QStringLiteral("cart_created"));
        // A 2xx answer of the wrong shape: applied, but not confirmed.
        const QString next =
            (*outcomeOf(device.client.calculate(30, 14)).value)[QStringLiteral("public_id")].toString();
        // The forced answer has status 200 but its data holds nothing except a public_id, too
        // little for the client to accept as a plan.
        QVERIFY(m_server->armFault(
            DevServer::fault("POST", "/api/v1/pharmacy/replenishment/suggestions/" + next + "/approve",
                             "status", {{"status", 200}, {"body", R"({"data":{"public_id":"x"}})"}})));
        const auto shape = outcomeOf(device.client.approve(next)).apiError();
        // 502 marks an answer that came but could not be used, 503 one that did not come; both
        // leave the outcome uncertain.
        QCOMPARE(shape->statusCode(), 502);
        QVERIFY(shape->outcomeUncertain());
    }

    void rights()
    {
        // The staff member may view plans and add them to the cart, not calculate or approve.
        Device staff(*m_server, QStringLiteral("07700000002"));
        QVERIFY(!outcomeOf(staff.client.summary()).error);
        QCOMPARE(outcomeOf(staff.client.calculate(30, 14)).apiError()->statusCode(), 403);
        // The id is taken from a summary this member may read, so the plan exists and the 403
        // below speaks of the missing right, not of a missing plan.
        const QString id = (*outcomeOf(staff.client.summary())
                                 .value)[QStringLiteral("latest_suggestion")][QStringLiteral("public_id")]
                               .toString();
        QCOMPARE(outcomeOf(staff.client.approve(id)).apiError()->statusCode(), 403);
        QCOMPARE(outcomeOf(staff.client.updatePolicy(1001, {})).apiError()->statusCode(), 403);
    }

    void knownUnreachable()
    {
        Device device(*m_server);
        device.scope.setServerKnownUnavailable(true);
        QCOMPARE(outcomeOf(device.client.calculate(30, 14)).apiError()->statusCode(), 503);
        // The 503 was made by the client itself: the journal, emptied in init(), still holds no
        // API request.
        QVERIFY(apiRequests(*m_server).isEmpty());
        // Reads are refused unsent too: nothing of them is kept locally.
        QCOMPARE(outcomeOf(device.client.summary()).apiError()->statusCode(), 503);
        QVERIFY(apiRequests(*m_server).isEmpty());
    }
};

// No widgets are used, so a QCoreApplication is enough and no display is needed. The .moc include
// below is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestE2eReplenishmentApi)
#include "tst_e2e_replenishment_api.moc"
