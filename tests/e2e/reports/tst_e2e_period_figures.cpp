// One week of a busy counter, more sales than any single page of the
// server would hold, seen by the dashboard, the reports centre and the
// customers page: every figure they show agrees with the sums worked out
// here from the very same sales. The week has sales a second either side of
// midnight, change handed back on overpaid cash and credit sales paid in
// part; sales just before the week count only where a screen looks further.
#include "app/models/auth_session.h"
#include "app/models/json_readers.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/overview/desktop_overview_figures.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/reports/reports_print_load.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_metric_tile.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "platform/standard_folders.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTest>

#include <memory>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;

namespace {

// Upper bound in milliseconds for each wait. The waits return as soon as their condition holds, so
// the full minute is spent only when a screen fails to settle.
constexpr int waitMs = 60000;
// weekSale() spreads these over seven days by i % 7. Since 640 = 91 * 7 + 3, today and the two
// days before it get 92 each and the other four days 91.
constexpr int weekSales = 640;

// The day and time are meant as local wall clock and sent as UTC, so the date in the text can
// differ from the local one: at UTC+3, 00:00:01 goes out as 21:00:01 of the day before.
QString localTime(const QDate &day, const QTime &time)
{
    return QDateTime(day, time, Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
}

// The inverse of localTime(). The conversion to local time has to come before date(), or a sale
// close to midnight would be counted on its UTC day.
QDate localDayOf(const QJsonObject &sale)
{
    return QDateTime::fromString(sale.value("sold_at").toString(), Qt::ISODateWithMs).toLocalTime().date();
}

qint64 totalOf(const QJsonObject &sale)
{
    return sale.value("total_iqd").toInteger();
}

// What the sale brought in: never below 0, never above its total.
qint64 receivedOf(const QJsonObject &sale)
{
    // The clamp takes the change out of an overpaid sale: 10000 handed over for a total of 7000
    // brings in 7000, while 2000 paid on 12000 stays 2000. A missing paid_iqd reads as 0.
    return qBound<qint64>(0, sale.value("paid_iqd").toInteger(), totalOf(sale));
}

// These labels must match those of the dashboard's payment slices letter for letter, since the two
// sets are compared as whole maps. A method other than credit or card falls under the cash label.
QString methodLabel(const QString &method)
{
    if (method == u"credit")
        return QStringLiteral("آجل");
    if (method == u"card")
        return QStringLiteral("بطاقة");
    return QStringLiteral("نقدي");
}

// The account a sale belongs to on the customers page.
QString accountOf(const QJsonObject &sale)
{
    // Only the digits 0 to 9 are kept, so spacing and dashes make no second account: "0770 123
    // 4567" becomes "phone:07701234567".
    QString digits;
    for (const QChar c : sale.value("customer_phone").toString()) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    // The phone wins over the name: sales with the same digits share an account whatever names
    // they carry. The prefixes keep a name from ever equalling a phone key.
    if (!digits.isEmpty())
        return QStringLiteral("phone:") + digits;
    // Without a phone the trimmed, lower-cased name decides, and a sale with neither falls into
    // the one shared "anonymous" account.
    const QString name = sale.value("customer_name").toString().trimmed().toLower();
    return name.isEmpty() ? QStringLiteral("anonymous") : QStringLiteral("name:") + name;
}

// This list and the phones both have five entries and are indexed by the same i, so each name
// stays with one phone. The third customer has a name only, and the fifth entry has neither.
const QStringList customers{QStringLiteral("أحمد كريم"), QStringLiteral("زينب علي"),
                            QStringLiteral("مصطفى حسن"), QStringLiteral("سارة محمود"), QString()};
const QStringList phones{QStringLiteral("0770 123 4567"), QStringLiteral("0750-222-3333"), QString(),
                         QStringLiteral("0781 555 0000"), QString()};

// Sale i of the week: one of seven days, cash (every third one overpaid,
// the change handed back), credit paid in part, or card.
QJsonObject weekSale(int i, const QDate &today)
{
    // i % 7 runs from 0 to 6, so the oldest generated day is six days back, the first day of the
    // week under test.
    const QDate day = today.addDays(-(i % 7));
    // Hours run from 8 to 19, well away from midnight, which is left to the edge sales. For i = 9
    // the time is 17:03, since 9 * 7 = 63 leaves 3 minutes.
    QTime time(8 + i % 12, (i * 7) % 60, 0);
    if (day == today) {
        // Today's sales are all behind us, however early the test runs.
        const int now = QTime::currentTime().msecsSinceStartOfDay() / 1000;
        // At noon, second 43200, sale 7 lands on 43200 - 60 - 7 = 43133, which is 11:58:53. Just
        // after midnight the subtraction would go below zero, and the floor of 2 seconds keeps the
        // time valid and on today's date.
        time = QTime::fromMSecsSinceStartOfDay(1000 * qMax(2, now - 60 - (i % 600)));
    }
    // Thirteen different totals from 1000 to 4000 in steps of 250; sale 9 gets 1000 + 9 * 250 =
    // 3250.
    const qint64 total = 1000 + (i % 13) * 250;
    QString method = QStringLiteral("cash");
    qint64 paid = total;
    // An odd i pays a third, rounded down, and an even i pays nothing: sale 1 pays 416 of 1250,
    // sale 6 pays 0 of 2500. i % 5 == 1 also picks the second customer, so the generated debt all
    // sits on one phone account.
    if (i % 5 == 1) {
        method = QStringLiteral("credit");
        paid = (total / 3) * (i % 2);
    } else if (i % 5 == 3) {
        method = QStringLiteral("card");
    } else if (i % 3 == 0) {
        // Sale 9 totals 3250 and is handed 3250 + 500 * 2 = 4250. receivedOf() must bring that
        // back to 3250, or the week's takings would exceed its sales.
        paid = total + 500 * (1 + i % 4);
    }
    return QJsonObject{{"customer_name", customers[i % customers.size()]},
                       {"customer_phone", phones[i % phones.size()]},
                       {"total_iqd", total},
                       {"paid_iqd", paid},
                       {"payment_method", method},
                       {"status", "completed"},
                       {"sold_at", localTime(day, time)}};
}

// The phone is left empty, so accountOf() goes by the name alone. An edge sale that reuses a
// generated customer's name therefore opens a separate "name:" account beside that customer's
// "phone:" one.
QJsonObject edgeSale(const QDate &day, const QTime &time, qint64 total, qint64 paid, const QString &method,
                     const QString &name)
{
    return QJsonObject{{"customer_name", name},
                       {"customer_phone", QString()},
                       {"total_iqd", total},
                       {"paid_iqd", paid},
                       {"payment_method", method},
                       {"status", "completed"},
                       {"sold_at", localTime(day, time)}};
}

// Both the dashboard and the reports centre are opened with this session; the customers page is
// built without one.
AuthSession ownerSession()
{
    return korvi::test::ownerSessionWith(
        {QStringLiteral("pharmacy.reports"), QStringLiteral("pharmacy.sales"),
         QStringLiteral("pharmacy.inventory"), QStringLiteral("pharmacy.manage"),
         QStringLiteral("documents.print")});
}

// The figures of a set of sales over the days [from, to], worked out here.
struct Sums
{
    qint64 count = 0;
    qint64 total = 0;
    qint64 received = 0;
    // A day without sales has no entry in the three day maps, and reading it with value() gives 0.
    QMap<QDate, qint64> dayTotals;
    QMap<QDate, qint64> dayCounts;
    QMap<QDate, qint64> dayReceived;
    QMap<QString, qint64> byMethod;
    // An account gets an entry with its first sale even when it owes nothing, so the keys count
    // the customers and the positive values count the debtors.
    QMap<QString, qint64> accountOwed;
    // Each sale's takings are capped at its own total before they are added, so change from one
    // sale cannot hide what another still owes.
    qint64 outstanding() const { return total - received; }

    // Both ends are inclusive local days; passing the same day twice gives the figures of that one
    // day.
    Sums(const QList<QJsonObject> &sales, const QDate &from, const QDate &to)
    {
        for (const QJsonObject &sale : sales) {
            const QDate day = localDayOf(sale);
            if (day < from || day > to)
                continue;
            ++count;
            total += totalOf(sale);
            received += receivedOf(sale);
            dayTotals[day] += totalOf(sale);
            dayCounts[day] += 1;
            dayReceived[day] += receivedOf(sale);
            // Grouped by what was sold, not by what was paid: a credit sale of 12000 with 2000
            // paid adds 12000 to the credit label.
            byMethod[methodLabel(sale.value("payment_method").toString())] += totalOf(sale);
            accountOwed[accountOf(sale)] += totalOf(sale) - receivedOf(sale);
        }
    }
};

// A row of a report's table whose first cell is `label`: its second cell.
QString reportValue(const QList<ReportsDocumentEntry> &entries, const QString &section, const QString &label)
{
    // The first match in entry order wins, with a section's rows tried before its summary pairs.
    // When nothing matches, the empty result fails the caller's comparison.
    for (const ReportsDocumentEntry &entry : entries) {
        for (const KorviPrintSection &printed : entry.document.sections) {
            if (printed.title != section)
                continue;
            for (const QStringList &row : printed.rows) {
                if (row.size() > 1 && row.first() == label)
                    return row.at(1);
            }
            for (const auto &[name, value] : printed.summary) {
                if (name == label)
                    return value;
            }
        }
    }
    return {};
}

// The expected number is worked out here, but its text comes from the print service's own
// formatter, so a mismatch means a different amount and not a different notation.
QString amountText(qint64 value)
{
    return KorviModulePrintService::amountAt(QJsonObject{{"v", value}}, u"v");
}

} // namespace

// initTestCase() puts the sales on the server and keeps the copies it answers with in m_sales.
// Each test then opens one screen with a new client, sums m_sales over that screen's period with
// Sums, and compares. The tests leave the sales as they are, so they do not depend on one
// another's results.
class TestE2ePeriodFigures final : public QObject
{
    Q_OBJECT

private:
    // Declared before m_device, which is built on this server, so that the device is also
    // destroyed first.
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<ManagementDevice> m_device;
    // Filled from the server's replies, not from what was sent, so the expected sums rest on the
    // stored amounts and times.
    QList<QJsonObject> m_sales;
    // Read once, so that the generated sales and all the expected periods count back from the same
    // day.
    QDate m_today;
    // Product name → units and revenue of the sales rung up with lines.
    QMap<QString, std::pair<qint64, qint64>> m_products;

    // Each call makes a new client over the device's shared runtime, store and limits. It has to
    // be given the test server's address before a page starts loading with it.
    std::shared_ptr<korvi::services::PharmacyManagementApi> newClient()
    {
        auto api = std::make_shared<korvi::services::PharmacyManagementApi>(
            *m_device->runtime, m_device->store, m_device->limits);
        api->setApiBase(QUrl(m_server->apiUrl()));
        return api;
    }

    // A sale rung up at the counter, with its lines: the server names each
    // line's product as it was when sold.
    bool ringUp(qint64 itemId, qint64 quantity)
    {
        const QJsonObject body{
            {"items", QJsonArray{QJsonObject{{"inventory_item_id", itemId}, {"quantity", quantity}}}},
            {"payment_method", "cash"},
            {"discount_iqd", 0}};
        // Sent straight to the server with the device's token and not through an API client, so it
        // can run before m_device->start().
        const DevServer::Reply reply = m_server->send(
            "POST",
            QStringLiteral("/api/v1/pharmacy/management/sales?organization_type=pharmacy&organization_id=1&"
                           "pharmacy_id=1"),
            QJsonDocument(body).toJson(QJsonDocument::Compact),
            {{"Authorization", "Bearer " + m_device->token.toUtf8()},
             {"Accept", "application/json"},
             {"Content-Type", "application/json"}});
        // A refused sale leaves m_sales and m_products untouched, and the false result stops the
        // set-up.
        if (reply.status != 201)
            return false;
        const QJsonObject sale = reply.json().value("data").toObject();
        m_sales.append(sale);
        for (const QJsonValue &line : sale.value("items").toArray()) {
            // The reference writes into the map, and a name met for the first time starts from 0
            // and 0. Selling 5 and later 3 of a product adds up to 8 units under its one name.
            auto &[units, revenue] = m_products[line["product_name_snapshot"].toString()];
            units += line["quantity"].toInteger();
            revenue += line["line_total_iqd"].toInteger();
        }
        return true;
    }

private Q_SLOTS:
    // The order matters: the sales are staged first, the device is made for its token, stock is
    // set so that the counter sales can go through, and only then does the device start. A failed
    // check here makes Qt Test skip the tests.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_today = QDate::currentDate();

        QJsonArray staged;
        for (int i = 0; i < weekSales; ++i)
            staged.append(weekSale(i, m_today));
        // A second either side of midnight, at both ends of the week and
        // between yesterday and today.
        const QTime lastSecond(23, 59, 59);
        const QTime firstSecond(0, 0, 1);
        // One second too early for the week. At 90000 it is far larger than any other sale, so a
        // period that lets it in shows at once.
        staged.append(
            edgeSale(m_today.addDays(-7), lastSecond, 90000, 90000, "cash", QStringLiteral("قبل الأسبوع")));
        // The first second that belongs to the week; 3000 of the 10000 is change, so 7000 is
        // received.
        staged.append(
            edgeSale(m_today.addDays(-6), firstSecond, 7000, 10000, "cash", QStringLiteral("أول الأسبوع")));
        // Yesterday's last second, two seconds before the next sale. It leaves 10000 owed and must
        // not reach today's figures.
        staged.append(
            edgeSale(m_today.addDays(-1), lastSecond, 12000, 2000, "credit", QStringLiteral("زينب علي")));
        // No name and no phone, so this one joins the anonymous account and brings in 4500 of the
        // 5000 handed over.
        staged.append(edgeSale(m_today, firstSecond, 4500, 5000, "cash", QString()));
        // Long before the week: only the customers page's longer periods see it.
        staged.append(
            edgeSale(m_today.addDays(-40), QTime(10, 0), 30000, 0, "credit", QStringLiteral("سارة محمود")));
        // 640 generated sales and five edge sales make 645. The size check below catches a sale
        // the server left out before any sum is compared.
        const QJsonArray stored = m_server->stageSales(ManagementDevice::pharmacyId, staged);
        QCOMPARE(stored.size(), staged.size());
        for (const QJsonValue &sale : stored)
            m_sales.append(sale.toObject());

        m_device = std::make_unique<ManagementDevice>(*m_server);
        // Well above the 5 + 3 units of this item and the 2 of the next that are sold below.
        QVERIFY(m_server->setStock(1001, 1000));
        QVERIFY(m_server->setStock(1002, 1000));
        QVERIFY(ringUp(1001, 5));
        QVERIFY(ringUp(1002, 2));
        QVERIFY(ringUp(1001, 3));
        QVERIFY(m_device->start(true));
    }

    void cleanupTestCase()
    {
        // Objects waiting on deleteLater() are deleted now, while the device whose runtime they
        // may use still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_device.reset();
    }

    void theDashboardShowsTheWholeWeek()
    {
        const Sums week(m_sales, m_today.addDays(-6), m_today);
        const Sums today(m_sales, m_today, m_today);
        // Guards against agreeing on too little data. The expected count is 646: 640 generated
        // sales, three of the edge sales and the three rung up.
        QVERIFY(week.count > 500);

        auto window = std::make_unique<QWidget>();
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(1440, 900);
        auto *page = new DesktopOverviewPage(
            ownerSession(), [](const QString &) {}, false, newClient(), &m_device->runtime->status(),
            window.get());
        page->setGeometry(0, 0, 1440, 900);
        window->show();
        // Waits only for loading to end, so a failed load shows up in the next comparison as its
        // own state instead of using up the whole minute.
        QVERIFY(QTest::qWaitFor([&] { return page->loadState() != DesktopOverviewPage::LoadState::Loading; },
                                waitMs));
        QCOMPARE(page->loadState(), DesktopOverviewPage::LoadState::Loaded);
        const korvi::overview::DesktopSnapshot &snapshot = *page->snapshot();
        QVERIFY2(snapshot.errors.isEmpty(), qPrintable(snapshot.errors.join('\n')));
        // One moment is shared by the daily figures, the trend and the tiles, so that they agree
        // on which day is today.
        const QDateTime now = QDateTime::currentDateTime();

        QCOMPARE(qint64(snapshot.sales.size()), week.count);
        const korvi::overview::DailyFigures daily = korvi::overview::dailyFigures(snapshot, now);
        QCOMPARE(daily.periodTotal, week.total);
        QCOMPARE(daily.todayCount, today.count);
        QCOMPARE(daily.todayTotal, today.total);

        // One point a day, the oldest day included.
        const QList<korvi::overview::ChartValue> trend = korvi::overview::salesTrend(snapshot.sales, 7, now);
        QCOMPARE(trend.size(), 7);
        // Point 0 is the day six days back and point 6 is today, matching k - 6.
        for (int k = 0; k < 7; ++k)
            QCOMPARE(trend.at(k).value, week.dayTotals.value(m_today.addDays(k - 6)));
        QCOMPARE(korvi::overview::trendTotalText(trend), iqFormat(week.total));

        // Comparing whole maps also catches a missing or an extra payment method, not just a wrong
        // amount.
        QMap<QString, qint64> byMethod;
        for (const korvi::overview::ChartValue &slice : korvi::overview::paymentBreakdown(snapshot.sales))
            byMethod.insert(slice.label, slice.value);
        QCOMPARE(byMethod, week.byMethod);

        // The lines rung up name their products.
        const QList<korvi::overview::TopProduct> top = korvi::overview::topProducts(snapshot.sales);
        // The staged sales carry no lines, so the products rung up at the counter must be the only
        // ones listed.
        QCOMPARE(top.size(), m_products.size());
        for (const korvi::overview::TopProduct &product : top) {
            QVERIFY2(m_products.contains(product.name), qPrintable(product.name));
            QCOMPARE(product.quantity, m_products.value(product.name).first);
            QCOMPARE(product.revenue, m_products.value(product.name).second);
        }

        // The tiles are picked by position: 4 holds today's count with the period's count in its
        // footnote, 5 holds today's total. Reordering the tiles means changing these indexes.
        const QList<korvi::overview::Metric> tiles = korvi::overview::metrics(snapshot, now);
        QCOMPARE(tiles.at(4).value, QString::number(today.count));
        QCOMPARE(tiles.at(4).footnote, QString::number(week.count) + QStringLiteral(" خلال الفترة"));
        QCOMPARE(tiles.at(5).value, iqFormat(today.total));
        // The server's own sales report, loaded with the snapshot, has to agree with the sum over
        // the list of sales.
        QCOMPARE(korvi::json::asInt(snapshot.reports["sales"].toObject()["total_iqd"]), week.total);
        QCOMPARE(korvi::json::asInt(snapshot.reports["sales"].toObject()["count"]), week.count);
        korvi::test::saveScreenshot(window.get(), QStringLiteral("period-figures-dashboard"));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theReportsCentreAgrees()
    {
        const Sums week(m_sales, m_today.addDays(-6), m_today);
        // Declared before the page, which gets a pointer to it, so it is still there when the page
        // goes.
        korvi::platform::MemoryPreferencesStore preferences;
        korvi::offline::OfflineRuntime &runtime = *m_device->runtime;
        ReportsPrintClients clients;
        clients.management = newClient();
        clients.pharmacy = std::make_shared<korvi::services::PharmacyApi>(runtime, m_device->store);
        clients.replenishment = std::make_shared<korvi::services::ReplenishmentApi>(runtime, m_device->store);
        clients.team = std::make_shared<korvi::services::TeamApi>(runtime, m_device->store);
        const QUrl base(m_server->apiUrl());
        clients.pharmacy->setApiBase(base);
        clients.replenishment->setApiBase(base);
        clients.team->setApiBase(base);

        auto page = std::make_unique<ReportsPrintPage>(ownerSession(), clients, &preferences);
        page->resize(1440, 900);
        page->show();
        // The page first loads its own starting range; that load is allowed to finish before the
        // week is asked for.
        QVERIFY(QTest::qWaitFor([&] { return page->state() != ReportsPrintPage::State::Loading; }, waitMs));
        page->setRange({m_today.addDays(-6), m_today});
        // Loaded alone could still be the state left by the first load, so the range's start is
        // checked with it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return page->state() == ReportsPrintPage::State::Loaded &&
                       page->range().start == m_today.addDays(-6);
            },
            waitMs));
        QVERIFY2(page->snapshot().issues.isEmpty(), qPrintable(page->snapshot().issues.join('\n')));

        // Position 2 is left out here: that tile shows the gross profit, which Sums does not work
        // out.
        QCOMPARE(page->metricTiles().at(0)->value(), QString::number(week.count));
        QCOMPARE(page->metricTiles().at(1)->value(), iqFormat(week.total));
        QCOMPARE(page->metricTiles().at(3)->value(), iqFormat(week.outstanding()));

        const QList<ReportsDocumentEntry> &entries = page->entries();
        const QString summary = QStringLiteral("ملخص المبيعات");
        QCOMPARE(reportValue(entries, summary, QStringLiteral("عدد المبيعات")), QString::number(week.count));
        QCOMPARE(reportValue(entries, summary, QStringLiteral("صافي المبيعات")), amountText(week.total));
        QCOMPARE(reportValue(entries, summary, QStringLiteral("المدفوع")), amountText(week.received));
        QCOMPARE(reportValue(entries, summary, QStringLiteral("غير المدفوع")),
                 amountText(week.outstanding()));
        // The sales record lists every sale of the week.
        QCOMPARE(qint64(page->snapshot().sales.size()), week.count);
        QCOMPARE(reportValue(entries, QStringLiteral("المبيعات"), QStringLiteral("العدد")),
                 QString::number(week.count));
        QCOMPARE(reportValue(entries, QStringLiteral("المبيعات"), QStringLiteral("الإجمالي")),
                 iqFormat(week.total));

        // Day by day, as the reports list them.
        int days = 0;
        for (const ReportsDocumentEntry &entry : entries) {
            for (const KorviPrintSection &section : entry.document.sections) {
                // Several documents may print the daily section. Once one of them has yielded rows
                // the others are skipped, so that the count stays at one week.
                if (section.title != QStringLiteral("المبيعات اليومية") || days > 0)
                    continue;
                for (const QStringList &row : section.rows) {
                    // The cells are read by position: ISO date, number of sales, total, received.
                    // A cell that is no date gives an invalid day, which dayCounts does not
                    // contain.
                    const QDate day = QDate::fromString(row.at(0), Qt::ISODate);
                    QVERIFY2(week.dayCounts.contains(day), qPrintable(row.join(' ')));
                    QCOMPARE(row.at(1), QString::number(week.dayCounts.value(day)));
                    QCOMPARE(row.at(2), amountText(week.dayTotals.value(day)));
                    QCOMPARE(row.at(3), amountText(week.dayReceived.value(day)));
                    ++days;
                }
            }
        }
        // Every day of the week has sales, so a row for each is expected. This also fails when the
        // section was not found at all.
        QCOMPARE(days, 7);
        korvi::test::saveScreenshot(page.get(), QStringLiteral("period-figures-reports"));
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theCustomersPageAgrees()
    {
        // Holds the folders the export service works in; it is removed with its contents at the
        // end of the test.
        QTemporaryDir files;
        QDir(files.path()).mkpath(QStringLiteral("Downloads"));
        korvi::platform::RootedStandardFolders folders{files.path()};
        DesktopCustomerFinanceExportService exports{folders};
        auto page = std::make_unique<DesktopCustomersFinancePage>(newClient(), exports, [] {});
        page->resize(1450, 900);
        page->show();
        // True only when loading ends within the limit and the page then really shows its figures;
        // a failed load gives false.
        const auto shown = [&] {
            return QTest::qWaitFor(
                       [&] { return page->state() != DesktopCustomersFinancePage::State::Loading; },
                       waitMs) &&
                   page->state() == DesktopCustomersFinancePage::State::Shown;
        };
        const auto card = [&](const QString &label) {
            for (const auto &[name, value] : page->cardTexts()) {
                if (name == label)
                    return value;
            }
            return QString();
        };
        QVERIFY(shown());

        // The longer period takes in the two sales the week leaves out, from 7 and 40 days ago, so
        // its count is higher by two.
        for (const auto &[period, days] : {std::pair{DesktopFinancePeriod::sevenDays, 7},
                                           std::pair{DesktopFinancePeriod::ninetyDays, 90}}) {
            // Today counts as a day, hence 1 - days: 7 starts six days back and 90 starts 89 days
            // back.
            const Sums sums(m_sales, m_today.addDays(1 - days), m_today);
            page->changePeriod(period);
            // After changePeriod() the cards may still hold the previous period, so the count is
            // polled until it fits before the other cards are read.
            QTRY_COMPARE_WITH_TIMEOUT(card(QStringLiteral("الفواتير المحملة")), numberFormat(sums.count),
                                      waitMs);
            QVERIFY(shown());
            QCOMPARE(page->period(), period);
            // Anonymous sales are no customer. In the week the staged sales give six named
            // accounts, two of them owing: the credit customer's phone account, and the name
            // account opened by yesterday's edge sale.
            qint64 named = 0;
            qint64 owing = 0;
            for (auto it = sums.accountOwed.begin(); it != sums.accountOwed.end(); ++it) {
                named += it.key() == u"anonymous" ? 0 : 1;
                owing += it.value() > 0 ? 1 : 0;
            }
            QCOMPARE(card(QStringLiteral("الفواتير المحملة")), numberFormat(sums.count));
            QCOMPARE(card(QStringLiteral("إجمالي الذمم")), iqFormat(sums.outstanding()));
            QCOMPARE(card(QStringLiteral("المقبوض في الفترة")), iqFormat(sums.received));
            QCOMPARE(card(QStringLiteral("العملاء المسجلون")), numberFormat(named));
            QCOMPARE(card(QStringLiteral("عملاء لديهم رصيد")), numberFormat(owing));
            if (days == 7)
                korvi::test::saveScreenshot(page.get(), QStringLiteral("period-figures-customers"));
        }
        // The page goes first, while the export service and the folders it was built on still
        // exist.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Supplies main() with the QApplication that the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestE2ePeriodFigures)
#include "tst_e2e_period_figures.moc"
