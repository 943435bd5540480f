// A staff member whose rights the pharmacy took away, through the real
// management client against the devserver: every read and write is refused
// and the client shows the server's own sentence, and a sale queued while
// offline stays queued with that sentence as its reason.
#include "app/models/failure_text.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QtTest>

#include <functional>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

constexpr qint64 kStaffId = 2;
constexpr qint64 kItem = 1001;

QString rightText(const char *label)
{
    return QStringLiteral("لا تملك صلاحية «%1» في هذه الصيدلية.").arg(QString::fromUtf8(label));
}

template<typename T> QString shownText(const korvi::test::TaskOutcome<T> &outcome)
{
    return outcome.error ? korvi::userMessageOf(outcome.error).value_or(QStringLiteral("<no text>"))
                         : QStringLiteral("<no failure>");
}

QJsonObject lineOf(qint64 itemId, qint64 quantity)
{
    return QJsonObject{{"inventory_item_id", itemId}, {"quantity", quantity}};
}

} // namespace

class TestE2eManagementRights final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // A device signed in as the staff member, its copy taken while the
    // rights were still there; then the rights go.
    void signInStripped(ManagementDevice &d)
    {
        const QStringList staffRights{"pharmacy.manage", "pharmacy.inventory", "pharmacy.sales",
                                      "pharmacy.reports"};
        QVERIFY(m_server->updateUser(kStaffId,
                                     QJsonObject{{"permissions", QJsonArray::fromStringList(staffRights)}}));
        d.token = m_server->mintToken(QStringLiteral("07700000002"));
        d.store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), d.token);
        d.close();
        d.open();
        QVERIFY(d.start(true));
        d.synchronize();
        QVERIFY(d.localStock(kItem) > 0);
        QVERIFY(m_server->updateUser(kStaffId, QJsonObject{{"permissions", QJsonArray()}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        QVERIFY(m_server->setStock(kItem, 500));
    }

    void everyActionIsRefusedWithTheServersSentence()
    {
        ManagementDevice d(*m_server);
        signInStripped(d);
        korvi::services::PharmacyManagementApi &api = *d.api;
        const QString sales = rightText("إدارة مبيعات الصيدلية وفواتيرها");
        const QString inventory = rightText("إدارة مخزون الصيدلية وكتالوجها");
        const QString manage = rightText("الدخول إلى نظام إدارة الصيدلية");
        const QString reports = rightText("عرض تقارير الصيدلية ولوحة المؤشرات");

        QCOMPARE(shownText(outcomeOf(api.sales())), sales);
        QCOMPARE(shownText(outcomeOf(api.inventory())), inventory);
        QCOMPARE(shownText(outcomeOf(api.reports())), reports);
        QCOMPARE(shownText(outcomeOf(api.dashboard())), manage);
        QCOMPARE(shownText(outcomeOf(api.profile())), manage);
        QCOMPARE(shownText(outcomeOf(api.createSale(QString(), QString(), 0, {lineOf(kItem, 1)}))), sales);
        QCOMPARE(shownText(outcomeOf(api.addInventoryItem(QJsonObject{{"product_name", "مادة جديدة"}}))),
                 inventory);
        QCOMPARE(shownText(outcomeOf(api.updateInventoryItem(kItem, QJsonObject{{"notes", "ملاحظة"}}))),
                 inventory);
        QCOMPARE(shownText(outcomeOf(api.adjustStock(kItem, QStringLiteral("purchase"), QString(), 5))),
                 inventory);
        QCOMPARE(shownText(outcomeOf(api.updateProfile(QJsonObject{{"phone", "07700000009"}}))), manage);
        QCOMPARE(m_server->stockOf(kItem), qint64(500));
        QVERIFY(d.unsettled().isEmpty());
    }

    // Queued while offline, the sale is pushed once the server answers; the
    // refusal is about the request, so the sale waits, with the reason.
    void aQueuedSaleWaitsWithTheServersSentence()
    {
        ManagementDevice d(*m_server);
        signInStripped(d);
        d.goOffline();
        const auto queued = outcomeOf(d.api->createSale(QString(), QString(), 0, {lineOf(kItem, 1)}));
        QVERIFY(!queued.error);
        // The write's own attempt to sync (which finds the server still
        // gone) ends first.
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 60000));
        d.clock.advanceMs(5000);
        d.recover();
        const QList<korvi::offline::OutboxOperation> left = d.unsettled();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().status, QStringLiteral("pending"));
        const QString reason = left.first().lastError.value_or(QString());
        QVERIFY2(reason.endsWith(rightText("إدارة مبيعات الصيدلية وفواتيرها")), qPrintable(reason));
        QCOMPARE(m_server->stockOf(kItem), qint64(500));
    }
};

QTEST_GUILESS_MAIN(TestE2eManagementRights)
#include "tst_e2e_management_rights.moc"
