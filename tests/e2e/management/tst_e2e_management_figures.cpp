// The figures the screens show, read from the server and computed from the
// local copy, for one set of sales that gives change back, leaves part of a
// credit sale unpaid and carries a discount: both must be the same, and both
// must be what the sales add up to by hand.
#include "app/offline/local_caches.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QJsonDocument>
#include <QtTest>

using korvi::services::ManagementDateRange;
using korvi::services::ManagementSaleOptions;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

constexpr qint64 kItem = 1001;

// The money members of a summary's sales part.
struct Money
{
    qint64 count = 0;
    qint64 total = 0;
    qint64 paid = 0;
    qint64 discount = 0;
    qint64 outstanding = 0;

    static Money of(const QJsonObject &sales)
    {
        return {sales.value(QStringLiteral("count")).toInteger(),
                sales.value(QStringLiteral("total_iqd")).toInteger(),
                sales.value(QStringLiteral("paid_iqd")).toInteger(),
                sales.value(QStringLiteral("discount_iqd")).toInteger(),
                sales.value(QStringLiteral("outstanding_iqd")).toInteger()};
    }

    bool operator==(const Money &) const = default;
};

QString textOf(const Money &money)
{
    return QStringLiteral("count %1 total %2 paid %3 discount %4 outstanding %5")
        .arg(money.count)
        .arg(money.total)
        .arg(money.paid)
        .arg(money.discount)
        .arg(money.outstanding);
}

// Today's part of the daily list, as total and paid.
std::pair<qint64, qint64> dayOf(const QJsonObject &reports, const QString &day)
{
    for (const QJsonValue &value : reports.value(QStringLiteral("daily_sales")).toArray()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("date")).toString() == day)
            return {entry.value(QStringLiteral("total_iqd")).toInteger(),
                    entry.value(QStringLiteral("paid_iqd")).toInteger()};
    }
    return {0, 0};
}

} // namespace

class TestE2eManagementFigures final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        QVERIFY(m_server->setStock(kItem, 1000));
    }

    void offlineFiguresEqualTheServers()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const ManagementDateRange period{today, today};

        const auto before = outcomeOf(d.api->reports(period));
        QVERIFY(before.value);
        const Money base = Money::of(before.value->value(QStringLiteral("sales")).toObject());

        QJsonObject item = m_server->serverItem(kItem);
        item.remove(QStringLiteral("organization_id"));
        const QJsonObject line = korvi::test::completeSaleLine(item, 3);
        const qint64 price = line.value(QStringLiteral("unit_price_iqd")).toInteger();
        QVERIFY(price > 0);
        const qint64 gross = 3 * price;

        // Cash handed over above the total: the change goes back.
        ManagementSaleOptions overpaid;
        overpaid.paidIqd = gross + 2500;
        // Credit with a part paid now.
        ManagementSaleOptions partPaid;
        partPaid.paymentMethod = QStringLiteral("credit");
        partPaid.paidIqd = gross / 3;
        // A discount, paid in full.
        const qint64 discount = price / 2;
        for (const auto &[discountIqd, options] :
             {std::pair{qint64(0), overpaid}, std::pair{qint64(0), partPaid},
              std::pair{discount, ManagementSaleOptions()}}) {
            const auto sold = outcomeOf(d.api->createSale(
                QStringLiteral("زبون"), QStringLiteral("07701234567"), discountIqd, {line}, options));
            QVERIFY(sold.value);
            QVERIFY(!sold.value->contains(QStringLiteral("offline_pending")));
        }

        // By hand: what was received is what stays in the till.
        Money expected = base;
        expected.count += 3;
        expected.total += gross + gross + (gross - discount);
        expected.paid += gross + gross / 3 + (gross - discount);
        expected.discount += discount;
        expected.outstanding += gross - gross / 3;

        const auto serverReports = outcomeOf(d.api->reports(period));
        QVERIFY(serverReports.value);
        const Money server = Money::of(serverReports.value->value(QStringLiteral("sales")).toObject());
        QCOMPARE(textOf(server), textOf(expected));
        const auto serverDashboard = outcomeOf(d.api->dashboard());
        QVERIFY(serverDashboard.value);
        const QJsonObject serverToday =
            serverDashboard.value->value(QStringLiteral("sales_today")).toObject();

        // The local copy of the sales, then the server gone (once the
        // synchronisations the sales started have ended).
        QVERIFY(QTest::qWaitFor([&d] { return !d.runtime->syncRunning(); }, 20000));
        d.settle();
        QVERIFY(outcomeOf(d.api->sales()).value);
        d.goOffline();
        QVERIFY(d.runtime->serverKnownUnavailable());

        const auto localReports = outcomeOf(d.api->reports(period));
        QVERIFY(localReports.value);
        QCOMPARE(localReports.value->value(QStringLiteral("offline_cache")), QJsonValue(true));
        const Money local = Money::of(localReports.value->value(QStringLiteral("sales")).toObject());
        QCOMPARE(textOf(local), textOf(expected));
        QCOMPARE(dayOf(*localReports.value, today), dayOf(*serverReports.value, today));

        const auto localDashboard = outcomeOf(d.runtime->caches().localDashboard());
        QVERIFY(localDashboard.value);
        QCOMPARE(localDashboard.value->value(QStringLiteral("sales_today")).toObject(), serverToday);
    }
};

QTEST_GUILESS_MAIN(TestE2eManagementFigures)
#include "tst_e2e_management_figures.moc"
