// The home dashboard driven against the devserver: what it shows for each
// load, which controls a session sees, where each opener leads, how it is
// arranged at the Part's widths, and screenshots of each state.
#include "app/desktop/korvi_desktop_donut.h"
#include "app/desktop/korvi_desktop_line_chart.h"
#include "app/models/json_readers.h"
#include "app/offline/offline_status_notifier.h"
#include "app/screens/overview/desktop_overview_load.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/ui/formats/number_format.h"
#include "app/widgets/korvi_error_panel.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/late_answers.h"
#include "tests/support/pos_device.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

using korvi::design::KorviTextLine;
using korvi::design::KorviTheme;
using korvi::overview::DesktopSnapshot;
using korvi::test::DevServer;
using korvi::test::pos::PosDevice;

namespace {

// Ends with a slash, so a test appends only the name of the read: kApi + "sales" is the path a
// fault is armed on. lastRequest() matches path ends instead and takes "/sales".
const QString kApi = QStringLiteral("/api/v1/pharmacy/management/");

// Reads a text by object name whichever of the two text widgets carries it, trying KorviTextLine
// first and QLabel second. The root must not be null, and its own name is not considered, only its
// descendants'. A name that is not found gives an empty string, so a comparison with an expected
// text fails with a readable message instead of crashing.
QString textOf(QWidget *root, const QString &name)
{
    if (auto *line = root->findChild<KorviTextLine *>(name))
        return line->text();
    if (auto *label = root->findChild<QLabel *>(name))
        return label->text();
    return {};
}

// The last journal row of a request with this method whose path ends so.
QJsonObject lastRequest(DevServer &server, const QString &method, const QString &pathEnd)
{
    // Stays empty when nothing matches, and looking up a key in an empty object gives an empty
    // string, so callers can compare without a check of their own.
    QJsonObject found;
    // The walk does not stop at the first match: a later row overwrites an earlier one. That
    // matters when a page has loaded more than once since the journal was cleared.
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("method")).toString() == method &&
            entry.value(QStringLiteral("path")).toString().endsWith(pathEnd))
            found = entry;
    }
    return found;
}

// A snapshot like a small pharmacy's day, with sales of today.
DesktopSnapshot sampleSnapshot(int sales = 8, int days = 7)
{
    // The figures are chosen so that mixing them up shows. Today's total, 342500, differs from the
    // period's 2150000, the stock counts 412, 388 and 9 are all different, and the orders 4, 17
    // and 2 add up to 23, a number that appears nowhere in the input. Tests compare against
    // several of these values, so changing one here means changing the expectations too.
    DesktopSnapshot snapshot;
    snapshot.days = days;
    snapshot.dashboard = QJsonObject{
        {"inventory", QJsonObject{{"stock_value_iqd", 18450000},
                                  {"sale_value_iqd", 24100000},
                                  {"items_count", 412},
                                  {"active_items_count", 388},
                                  {"low_stock_count", 9}}},
        {"sales_today", QJsonObject{{"total_iqd", 342500}, {"count", 3}}},
        {"orders", QJsonObject{{"active_count", 4}, {"delivered_count", 17}, {"cancelled_count", 2}}}};
    // Only the period's total comes from the reports. The dashboard's sales_today holds the day's,
    // and the two must not stand in for each other.
    snapshot.reports = QJsonObject{{"sales", QJsonObject{{"total_iqd", 2150000}}}};
    // Arabic and Latin names are mixed so that both directions of text appear in the lists and
    // screenshots.
    const QStringList products = {"Panadol 500", "أموكسيسيلين 500 ملغ", "Brufen 400", "فيتامين د 1000",
                                  "Omeprazole 20"};
    // Cash stands twice among the five entries, so two sales can fall under one method: with the
    // default 8 sales, cash gets sales 0, 3, 5 and 7.
    const QStringList methods = {"cash", "card", "credit", "cash", "mixed"};
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < sales; ++i) {
        // One item per sale, with quantities running 1, 2, 3 and line totals 4500, 9000, 13500.
        // These do not add up to the sale's total_iqd, so nothing may be derived from one and
        // compared with the other.
        QJsonArray items;
        items.append(QJsonObject{{"product_name", products[i % products.size()]},
                                 {"quantity", 1 + i % 3},
                                 {"line_total_iqd", 4500 * (1 + i % 3)}});
        // Totals step from 12500 to 42500 and start again at the sixth sale. Odd sales have an
        // empty customer name, which covers rows without a customer. Sales lie 11 hours apart
        // going back from now, so the eighth is 77 hours old and the default set stays inside a
        // 7-day period; a much larger count would run past it.
        snapshot.sales.append(
            QJsonObject{{"id", 1000 + i},
                        {"invoice_number", QStringLiteral("INV-%1").arg(2400 + i)},
                        {"customer_name", i % 2 == 0 ? QStringLiteral("أبو حسن") : QString()},
                        {"payment_method", methods[i % methods.size()]},
                        {"total_iqd", 12500 + 7500 * (i % 5)},
                        {"sold_at", now.addSecs(-qint64(i) * 3600 * 11).toUTC().toString(Qt::ISODateWithMs)},
                        {"items", items}});
    }
    // Quantities 0 to 3 against a minimum of 10, so the first row is out of stock and the others
    // are merely low. The products are indexed without a modulo, which holds only while the loop
    // stays within the five names.
    for (int i = 0; i < 4; ++i)
        snapshot.lowStock.append(QJsonObject{
            {"product_name", products[i]}, {"stock_quantity", i}, {"minimum_stock_quantity", 10}});
    // The months cycle through 04, 05 and 06, two rows each. The zero before the placeholder is
    // literal, so the number put in must stay a single digit to give a valid ISO date. Starting at
    // the third product keeps this list from repeating the order of the low stock rows.
    for (int i = 0; i < 6; ++i)
        snapshot.expiring.append(QJsonObject{{"product_name", products[(i + 2) % products.size()]},
                                             {"expiry_date", QStringLiteral("2026-0%1-15").arg(i % 3 + 4)}});
    return snapshot;
}

// A page in a window of its own.
struct Desk
{
    // Owns the page through Qt's parent and child relation; the page pointer below is only a view
    // of it and is dead once the window is reset.
    std::unique_ptr<QWidget> window;
    DesktopOverviewPage *page = nullptr;
    // Module ids in the order in which the page asked to open them. Tests compare the whole list,
    // so a missing, doubled or swapped opener is caught, and they clear it between groups of
    // clicks.
    QStringList opened;

    // Builds the page in one of two modes. With an api it loads from the devserver, and the tests
    // wait with settled() or the loadSettled signal. With a null api the test hands over its
    // figures through showSnapshot(), with no server in between. The opener captures this, so a
    // Desk must stay where it was built; the declared destructor and the unique_ptr member already
    // rule out moving and copying.
    Desk(const AuthSession &session, std::shared_ptr<korvi::services::PharmacyManagementApi> api,
         korvi::offline::OfflineStatusNotifier *status, QSize size = {1440, 900})
    {
        window = std::make_unique<QWidget>();
        // Set before the page is created, so that the page inherits it from its parent. The
        // position checks rely on this: the first panel of a row stands at the right.
        window->setLayoutDirection(Qt::RightToLeft);
        window->resize(size);
        page = new DesktopOverviewPage(
            session, [this](const QString &id) { opened.append(id); }, false, std::move(api), status,
            window.get());
        // The window has no layout, so the page does not follow its size by itself. The geometry
        // is set by hand here and again in resize().
        page->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
    }

    ~Desk()
    {
        // Done in the body, before the members go: the page's opener writes to opened, which would
        // otherwise be destroyed ahead of the window, as members are destroyed in reverse order of
        // declaration.
        window.reset();
        // Objects released with deleteLater() wait for an event loop that a finished test no
        // longer runs. Sending the deferred deletes now, with a null receiver meaning all objects,
        // keeps leftovers out of the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Processes events before returning, so that positions read afterwards are those of the new
    // arrangement.
    void resize(QSize size)
    {
        window->resize(size);
        page->setGeometry(QRect(QPoint(0, 0), size));
        QCoreApplication::processEvents();
    }

    // Spins the event loop until the page leaves Loading, and returns false when the time runs
    // out. It looks at the state alone: on a page that is not Loading it returns true at once. A
    // test that must see the end of one particular load waits for loadSettled instead.
    bool settled(int ms = 20000)
    {
        return QTest::qWaitFor(
            [this] { return page->loadState() != DesktopOverviewPage::LoadState::Loading; }, ms);
    }

    // Searches all descendants of the page and gives null when nothing has the name and type. A
    // null name matches by type alone, which is how the error panel is found.
    template<typename T = QWidget> T *find(const QString &name) const { return page->findChild<T *>(name); }

    // Clicks the widget and lets the queued opener run.
    void click(QWidget *widget)
    {
        // The click goes to the centre of the widget, which must exist. The second pass over the
        // events is for work that was queued while the first one ran.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The whole scrolled list, for a screenshot of everything.
    QWidget *list() const { return find(QStringLiteral("overview-list")); }

    // Position in the page's coordinates, so that widgets from different panels can be compared
    // with each other.
    QPoint at(QWidget *widget) const { return widget->mapTo(page, QPoint(0, 0)); }
};

// The order chart's legend values and its centre, in that order.
QStringList orderDonutTexts(const Desk &desk)
{
    // The legend rows come in the order of their creation, then the centre: the sample's orders
    // give "4", "17", "2" and the sum "23". The panel and its chart must exist, as neither is
    // checked.
    QWidget *orders = desk.find(QStringLiteral("orders-panel"));
    QStringList texts;
    for (auto *value : orders->findChildren<KorviTextLine *>(QStringLiteral("legend-value")))
        texts.append(value->text());
    texts.append(orders->findChild<KorviDesktopDonut *>()->centerText());
    return texts;
}

// A member whose permissions cover stock, reports, the catalogue and creating orders, but not
// sales. The spaces around and inside the name are deliberate: the greeting test needs a name that
// has to be trimmed and cut at the first word.
AuthSession withoutSales()
{
    return korvi::test::shell::session(QStringLiteral("  سارة   أحمد  "), {QStringLiteral("pharmacy_staff")},
                                       {QStringLiteral("pharmacy.inventory"),
                                        QStringLiteral("pharmacy.reports"), QStringLiteral("catalog.view"),
                                        QStringLiteral("orders.create")},
                                       true);
}

} // namespace

// The tests share one devserver and one device, started once, and build a fresh Desk each. Loads
// are steered by faults armed on the server before the request they should meet, and checked
// through the widgets' object names, the page's snapshot and the server's journal. Tests about
// arrangement, rights and openers skip the network and pass a sample snapshot. Since server and
// device outlive a test, init() clears what the last one armed and recorded, and cleanup() waits
// for its requests to end.
class TestOverviewPage final : public QObject
{
    Q_OBJECT

private:
    // Declared before the device, which is built on a reference to it, so that the device is also
    // the first to be destroyed if cleanupTestCase() never ran.
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<PosDevice> m_device;
    QString m_shots;
    // Another origin on this machine: a redirect there must not be followed.
    QTcpServer m_elsewhere;

    // Answers a GET of this read with 403, as for a member without the right. Call it before the
    // Desk is built, since the page starts loading as soon as it has its api.
    void refuse(const QString &read)
    {
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + read,
                                                    QStringLiteral("status"), {{"status", 403}})));
    }

    // No requests of an earlier test still running.
    void drain()
    {
        // Runs from cleanup(), after the test's Desk is gone. A request still in flight could
        // otherwise write to the next test's journal or use up a fault armed there. The events
        // processed afterwards deliver what the last answers left queued.
        QVERIFY(QTest::qWaitFor([this] { return m_device->runtime->activeScopedWork() == 0; }, 20000));
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme is installed before a widget exists, and the server must be ready before the
        // device is built on it.
        QVERIFY(KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_device = std::make_unique<PosDevice>(*m_server);
        QVERIFY(m_device->start());
        // No port is given, so the system picks a free one; the redirect row reads it back with
        // serverPort().
        QVERIFY(m_elsewhere.listen(QHostAddress::LocalHost));
    }

    void init()
    {
        // A fault that was armed but never met would hit the first matching request of the next
        // test.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void cleanup() { drain(); }

    void cleanupTestCase()
    {
        // The device goes first, as it was built on the server and must not outlive it.
        m_device.reset();
        m_server.reset();
    }

    void loadsAndShowsTheContent()
    {
        // The checks for the skeleton and the screenshot come before settled(), the first call
        // here that waits for the server's answers. Moved below it, they would find the finished
        // page.
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        // The whole page is the skeleton until the load settles.
        QVERIFY(desk.find(QStringLiteral("overview-skeleton")) != nullptr);
        QVERIFY(desk.find(QStringLiteral("overview-toolbar")) == nullptr);
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_loading_1440"));
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
        QVERIFY(desk.page->snapshot()->errors.isEmpty());
        QVERIFY(desk.find(QStringLiteral("warning-strip")) == nullptr);

        QCOMPARE(textOf(desk.page, QStringLiteral("greeting")), QStringLiteral("مرحباً، أحمد 👋"));
        QCOMPARE(textOf(desk.page, QStringLiteral("greeting-line")),
                 QStringLiteral("الأعمال والتنبيهات الفعلية في صيدلية الشفاء"));
        auto *selector = desk.find<QPushButton>(QStringLiteral("period-selector"));
        QVERIFY(selector);
        QCOMPARE(selector->text(), QStringLiteral("آخر 7 أيام"));
        QCOMPARE(selector->toolTip(), QStringLiteral("تغيير الفترة الزمنية"));
        QWidget *pill = desk.find(QStringLiteral("trend-pill"));
        // The pill uses the same word for days at 7 and at 30, while the button above has the
        // plural that fits 7. The two texts differ on purpose and must not be compared with each
        // other.
        QCOMPARE(textOf(pill, QStringLiteral("pill-text")), QStringLiteral("آخر 7 يوماً"));
        // The demo's sales of the week draw the trend.
        auto *chart = desk.find<KorviDesktopLineChart>(QStringLiteral("desktop-line-chart"));
        QVERIFY(chart);
        QVERIFY(!chart->showsEmptyMessage());
        // One value per day of the period, not one per sale.
        QCOMPARE(chart->values().size(), 7);
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_loaded_demo_1440"));
    }

    void periodMenuChangesTheDates()
    {
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        QVERIFY(desk.settled());
        // The first load has asked for the sales of 7 days. Clearing here makes sure the request
        // looked up below belongs to the 30-day load.
        QVERIFY(m_server->clearJournal());
        auto *selector = desk.find<QPushButton>(QStringLiteral("period-selector"));
        QMenu *menu = selector->menu();
        QStringList items;
        QAction *thirty = nullptr;
        // The actions are told apart by their data, the number of days, so the lookup does not
        // depend on the wording checked below.
        for (QAction *action : menu->actions()) {
            items.append(action->text());
            if (action->data().toInt() == 30)
                thirty = action;
            if (action->data().toInt() == 7)
                QVERIFY(action->isChecked());
        }
        QCOMPARE(items, (QStringList{"آخر 7 أيام", "آخر 30 يوماً", "آخر 90 يوماً"}));
        // Triggering the action directly avoids opening the popup menu, which would need input of
        // its own to close.
        thirty->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(desk.page->period(), 30);
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loading);
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->snapshot()->days, 30);
        // Looked up again rather than read through the earlier pointer, since the toolbar may have
        // been rebuilt with the load.
        QCOMPARE(desk.find<QPushButton>(QStringLiteral("period-selector"))->text(),
                 QStringLiteral("آخر 30 يوماً"));
        QCOMPARE(textOf(desk.find(QStringLiteral("trend-pill")), QStringLiteral("pill-text")),
                 QStringLiteral("آخر 30 يوماً"));
        const QJsonObject sales = lastRequest(*m_server, QStringLiteral("GET"), QStringLiteral("/sales"));
        const QUrlQuery query(sales.value(QStringLiteral("raw_query")).toString());
        // Both ends count, so 30 days start 29 days back: for a today of the 30th, date_from is
        // the 1st and date_to the 30th.
        QCOMPARE(query.queryItemValue(QStringLiteral("date_from")),
                 QDate::currentDate().addDays(-29).toString(Qt::ISODate));
        QCOMPARE(query.queryItemValue(QStringLiteral("date_to")), QDate::currentDate().toString(Qt::ISODate));

        // Choosing the same period again starts nothing.
        QVERIFY(m_server->clearJournal());
        // Checked right after the call without waiting: a load that had started would show as
        // Loading here.
        desk.page->changePeriod(30);
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
    }

    void aSupersededLoadNeverShows()
    {
        // The first load's sales read answers late; the period changes meanwhile.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + QStringLiteral("sales"),
                                                    QStringLiteral("delay"), {{"delay_ms", 1500}})));
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        // No events are processed between building the page and changing the period, so the first
        // load cannot have settled before the spy is listening.
        QSignalSpy settled(desk.page, &DesktopOverviewPage::loadSettled);
        desk.page->changePeriod(90);
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->snapshot()->days, 90);
        // Once the slow read has answered too, the page still shows 90 days.
        QVERIFY(korvi::test::answersSettled(*m_server, *m_device->runtime, 1));
        // One signal for two loads: the superseded one must not report itself as settled. The
        // count is taken only after the late answer has arrived, otherwise it would prove nothing.
        QCOMPARE(settled.count(), 1);
        QCOMPARE(desk.page->snapshot()->days, 90);
        QCOMPARE(desk.page->period(), 90);
    }

    // An answer to the dashboard that is not the server's figures (an empty
    // object, a page that is not JSON, a redirect to another origin: a
    // portal's sign-in page) leaves the last figures on the page, and the
    // page says they are not fresh; never zeros, never the period's total
    // as today's.
    void aBadDashboardAnswerKeepsTheLastFigures_data()
    {
        // Each row runs the test once, with init() and cleanup() around it, so the faults of the
        // rows do not meet.
        QTest::addColumn<QJsonObject>("fault");
        const QString path = kApi + QStringLiteral("dashboard");
        // The status is 200, so only the content can show that these are not the server's figures.
        QTest::newRow("empty object") << DevServer::fault(
            QStringLiteral("GET"), path, QStringLiteral("status"), {{"status", 200}, {"body", "{}"}});
        QTest::newRow("junk") << DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("non_json"));
        // The same path on another port. A different port makes it another origin even though the
        // host is this machine.
        const QString portal = QStringLiteral("http://127.0.0.1:%1/api/v1/pharmacy/management/dashboard")
                                   .arg(m_elsewhere.serverPort());
        QTest::newRow("redirect to another origin")
            << DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 302}, {"location", portal}, {"body", R"({"data":{}})"}});
    }

    void aBadDashboardAnswerKeepsTheLastFigures()
    {
        QFETCH(QJsonObject, fault);
        // The first load runs without a fault, because the page needs good figures to fall back
        // on. The fault is armed only afterwards and meets the refresh.
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        QVERIFY(desk.settled());
        QVERIFY(!desk.page->snapshot()->fromLocalCopy);
        QVERIFY(desk.find(QStringLiteral("warning-strip")) == nullptr);
        QStringList before;
        for (int i = 0; i < 6; ++i)
            before.append(
                textOf(desk.find(QStringLiteral("metric-%1").arg(i)), QStringLiteral("metric-value")));
        // Makes the later comparison meaningful: two lists of unknown values would be equal too.
        QVERIFY(!before.contains(QStringLiteral("—")));

        QVERIFY(m_server->armFault(fault));
        // Created before refresh() so that the signal cannot be missed. The test waits for it
        // rather than calling settled(), which would return at once if the page kept its Loaded
        // state during the refresh.
        QSignalSpy settled(desk.page, &DesktopOverviewPage::loadSettled);
        desk.page->refresh();
        QVERIFY(settled.wait(20000));
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
        QStringList after;
        for (int i = 0; i < 6; ++i)
            after.append(
                textOf(desk.find(QStringLiteral("metric-%1").arg(i)), QStringLiteral("metric-value")));
        QCOMPARE(after, before);
        QWidget *strip = desk.find(QStringLiteral("warning-strip"));
        QVERIFY2(strip, qPrintable(desk.page->snapshot()->errors.join(QLatin1Char('\n'))));
        const QString warning = textOf(strip, QStringLiteral("warning-text"));
        // Only the start is compared, as the strip may go on with the reasons.
        QVERIFY2(warning.startsWith(QStringLiteral("تعذر تحديث الأرقام من الخادم؛ تُعرض آخر أرقام وصلت منه.")),
                 qPrintable(warning));
        // The server's answer was met; nothing went to the other origin.
        QCOMPARE(lastRequest(*m_server, QStringLiteral("GET"), QStringLiteral("/dashboard"))
                     .value(QStringLiteral("fault"))
                     .toString(),
                 fault.value(QStringLiteral("kind")).toString());
        // Lets the second server notice a connection attempt before it is asked whether there was
        // one.
        QCoreApplication::processEvents();
        QVERIFY(!m_elsewhere.hasPendingConnections());
    }

    // A member who may read the dashboard but not the stock lists nor the
    // sales: the lists' counts read "—" beside the dashboard's tiles, and
    // the strip names every refusal.
    void partialRightsShowNoFalseZero()
    {
        // The count of 2 covers both reads of the inventory path, low stock and expiry. The strip
        // must name each of them, which the labels below check.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), kApi + QStringLiteral("inventory"),
                                                    QStringLiteral("status"), {{"status", 403}}, 2)));
        refuse(QStringLiteral("sales"));
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(textOf(desk.find(QStringLiteral("brief-%1").arg(i)), QStringLiteral("brief-count")),
                     QStringLiteral("—"));
        // The low stock tile comes from the dashboard, which was answered, so it keeps its number
        // although the list behind the same module was refused.
        QVERIFY(textOf(desk.find(QStringLiteral("metric-2")), QStringLiteral("metric-value")) !=
                QStringLiteral("—"));
        const QString warning =
            textOf(desk.find(QStringLiteral("warning-strip")), QStringLiteral("warning-text"));
        for (const QString &label : {QStringLiteral("تنبيهات المخزون: "),
                                     QStringLiteral("تنبيهات الصلاحية: "), QStringLiteral("المبيعات: ")})
            QVERIFY2(warning.contains(label), qPrintable(warning));
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_partial_rights_1440"));
    }

    void refusedDashboardShowsTheStrip()
    {
        // A refusal is not handled like a junk answer: the last figures do not stay on the page,
        // the tiles turn to "—". One refused read still leaves the page Loaded, with the strip
        // naming it.
        refuse(QStringLiteral("dashboard"));
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
        QWidget *strip = desk.find(QStringLiteral("warning-strip"));
        QVERIFY(strip);
        const QString warning = textOf(strip, QStringLiteral("warning-text"));
        QVERIFY2(warning.startsWith(
                     QStringLiteral("تعذر تحديث جزء من البيانات، وتم عرض البيانات المتاحة: لوحة المؤشرات: ")),
                 qPrintable(warning));
        // Without the dashboard its tiles are unknown: no zeros, and the
        // period's total does not pass for today's.
        QCOMPARE(textOf(desk.find(QStringLiteral("metric-5")), QStringLiteral("metric-value")),
                 QStringLiteral("—"));
        QCOMPARE(textOf(desk.find(QStringLiteral("metric-0")), QStringLiteral("metric-value")),
                 QStringLiteral("—"));
        QCOMPARE(orderDonutTexts(desk), (QStringList{"—", "—", "—", "—"}));
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_partial_1440"));
    }

    // Figures of the local copy hold no orders: their tile and their chart
    // are unknown, not 0, beside the local sales and stock figures.
    void localFiguresShowNoOrdersAsZero()
    {
        // Built from the full sample by taking the orders out, so the other figures stay known and
        // only the missing part may turn to "—". The stock tile, 412, is checked to prove that.
        DesktopSnapshot snapshot = sampleSnapshot();
        snapshot.dashboard.remove(QStringLiteral("orders"));
        snapshot.dashboard.insert(QStringLiteral("offline_cache"), true);
        snapshot.fromLocalCopy = true;
        Desk desk(korvi::test::shell::owner(), nullptr, nullptr);
        desk.page->showSnapshot(snapshot);
        QCOMPARE(textOf(desk.find(QStringLiteral("metric-3")), QStringLiteral("metric-value")),
                 QStringLiteral("—"));
        QCOMPARE(orderDonutTexts(desk), (QStringList{"—", "—", "—", "—"}));
        QCOMPARE(textOf(desk.find(QStringLiteral("metric-1")), QStringLiteral("metric-value")),
                 QStringLiteral("412"));
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_local_orders_1440"));

        // The server's orders: their counts.
        Desk server(korvi::test::shell::owner(), nullptr, nullptr);
        server.page->showSnapshot(sampleSnapshot());
        QCOMPARE(orderDonutTexts(server), (QStringList{"4", "17", "2", "23"}));
    }

    void threeRefusedShowTheFailurePanel()
    {
        // It matters which reads fail, not how many. The test of partial rights also has three
        // refusals, two stock lists and the sales, and stays Loaded because the dashboard and the
        // reports answer. With these three gone the page gives up and shows the panel.
        refuse(QStringLiteral("dashboard"));
        refuse(QStringLiteral("reports"));
        refuse(QStringLiteral("sales"));
        Desk desk(korvi::test::shell::owner(), m_device->api, &m_device->runtime->status());
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Failed);
        auto *panel = desk.find<KorviErrorPanel>(QString());
        QVERIFY(panel);
        QCOMPARE(panel->title(), QStringLiteral("تعذر تحميل لوحة المؤشرات"));
        // One line for each refused read.
        QCOMPARE(panel->message().split(QLatin1Char('\n')).size(), 3);
        QVERIFY(desk.find(QStringLiteral("overview-toolbar")) == nullptr);
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_failed_1440"));

        // The retry loads again; the server answers this time.
        desk.click(panel->retryButton());
        QVERIFY(desk.settled());
        QCOMPARE(desk.page->loadState(), DesktopOverviewPage::LoadState::Loaded);
    }

    void withoutSalesAccess()
    {
        Desk desk(withoutSales(), nullptr, nullptr);
        desk.page->showSnapshot(sampleSnapshot());
        QVERIFY(desk.find(QStringLiteral("new-sale")) == nullptr);
        QVERIFY(desk.find(QStringLiteral("quick-sales")) == nullptr);
        QVERIFY(desk.find(QStringLiteral("open-reports")) != nullptr);
        // Asks the page's own rule for this session, so the expected tiles follow the table of
        // quick actions instead of repeating it here.
        const QStringList allowed = DesktopOverviewPage::quickActionModules(withoutSales());
        QVERIFY(!allowed.contains(QStringLiteral("sales")));
        QVERIFY(allowed.contains(QStringLiteral("catalog")));
        QStringList tiles;
        // The prefix "quick-" is six characters long, so mid(6) leaves the module id.
        for (QPushButton *button : desk.page->findChildren<QPushButton *>())
            if (button->objectName().startsWith(u"quick-"))
                tiles.append(button->objectName().mid(6));
        // The rest move up, still at most 6 at this width, in table order.
        tiles.sort();
        // Takes the first six allowed ids, or all of them if there are fewer. Both lists are
        // sorted before the comparison, because the children are found in the order of the widget
        // tree, so this checks which tiles exist and not where they stand.
        QStringList expected = allowed.mid(0, 6);
        expected.sort();
        QCOMPARE(tiles, expected);
        // The greeting takes the first word of the trimmed name.
        QCOMPARE(textOf(desk.page, QStringLiteral("greeting")), QStringLiteral("مرحباً، سارة 👋"));

        // A name of spaces only has no first word. The greeting then keeps the name as it is,
        // which is why the expected text holds the three spaces.
        Desk blank(korvi::test::shell::session(QStringLiteral("   "), {QStringLiteral("pharmacy_admin")}),
                   nullptr, nullptr);
        blank.page->showSnapshot(sampleSnapshot());
        QCOMPARE(textOf(blank.page, QStringLiteral("greeting")),
                 QStringLiteral("مرحباً، ") + QStringLiteral("   ") + QStringLiteral(" 👋"));
    }

    void openersLeadToTheirModules()
    {
        Desk desk(korvi::test::shell::owner(), nullptr, nullptr);
        desk.page->showSnapshot(sampleSnapshot());

        // Tiles 0 to 2 lead to the stock, 3 to the orders, and 4 and 5 to the sales.
        for (int i = 0; i < 6; ++i)
            desk.click(desk.find(QStringLiteral("metric-%1").arg(i)));
        QCOMPARE(desk.opened,
                 (QStringList{"inventory", "inventory", "inventory", "orders", "sales", "sales"}));

        desk.opened.clear();
        // The object name of a quick action is its module id behind the prefix, so one list serves
        // both for finding the tiles and as the expected result.
        for (const QString &id :
             QStringList{"sales", "catalog", "inventory", "cart", "procurement", "customers"})
            desk.click(desk.find(QStringLiteral("quick-") + id));
        QCOMPARE(desk.opened,
                 (QStringList{"sales", "catalog", "inventory", "cart", "procurement", "customers"}));
        // Six quick actions at 1440: the seventh and eighth are left out.
        QVERIFY(desk.find(QStringLiteral("quick-statement")) == nullptr);

        desk.opened.clear();
        // Eleven clicks in a fixed order: four brief rows, the two toolbar buttons, four "view
        // all" links and the sync panel. The expected list below follows that order.
        for (int i = 0; i < 4; ++i)
            desk.click(desk.find(QStringLiteral("brief-%1").arg(i)));
        desk.click(desk.find(QStringLiteral("new-sale")));
        desk.click(desk.find(QStringLiteral("open-reports")));
        for (const QString &id : QStringList{"operations", "sales", "inventory", "reports"})
            desk.click(desk.find(QStringLiteral("view-all-") + id));
        desk.click(desk.find(QStringLiteral("sync-panel")));
        QCOMPARE(desk.opened, (QStringList{"inventory", "inventory", "reports", "account", "sales", "reports",
                                           "operations", "sales", "inventory", "reports", "offline"}));
    }

    void syncPanelFollowsTheStatus()
    {
        // Declared before the Desk, so that it outlives the page that was given its address.
        korvi::offline::OfflineStatusNotifier status;
        Desk desk(korvi::test::shell::owner(), nullptr, &status);
        desk.page->showSnapshot(sampleSnapshot());
        // Fetched once and read after every change below, so the panel has to update in place. If
        // it were rebuilt on a change, this pointer would dangle.
        QWidget *panel = desk.find(QStringLiteral("sync-panel"));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("العمل دون إنترنت"));
        using Changes = korvi::offline::OfflineStatusSnapshot::Changes;
        // copyWith() changes only the fields named, so each step builds on the one before: online
        // and pending set here or below stay in force until a later step alters them.
        status.setValue(status.value().copyWith(Changes{.networkAvailable = true}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("الخادم غير متاح"));
        status.setValue(status.value().copyWith(Changes{.online = true, .pending = 2}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("عمليات بانتظار الإرسال"));
        QCOMPARE(textOf(panel, QStringLiteral("sync-line")),
                 QStringLiteral("2 عملية محفوظة وستُعاد تلقائياً."));
        // Failures and conflicts outrank waiting work in the title, but the line counts all three:
        // 2 still pending, 1 failed and 1 in conflict make 4.
        status.setValue(status.value().copyWith(Changes{.failed = 1, .conflicts = 1}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("المزامنة تحتاج مراجعة"));
        QCOMPARE(textOf(panel, QStringLiteral("sync-line")),
                 QStringLiteral("4 عملية فاشلة أو متعارضة تحتاج قراراً."));
        QCOMPARE(DesktopOverviewPage::syncStateFor(status.value()).color, quint32(0xFFEF4444));
        // With the counts back at zero and the server still online, the panel returns to its
        // normal state and colour.
        status.setValue(status.value().copyWith(Changes{.pending = 0, .failed = 0, .conflicts = 0}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("متصل بالخادم"));
        QCOMPARE(DesktopOverviewPage::syncStateFor(status.value()).color, quint32(0xFF16A34A));
        // A run the server failed is no "all synchronised", until one completes.
        const QDateTime at = QDateTime::currentDateTimeUtc();
        // The last good run lies 600 seconds before the failed attempt. An earlier success must
        // not hide the later error.
        status.setValue(
            status.value().copyWith(Changes{.outcome = korvi::offline::OfflineSyncOutcome::Error,
                                            .lastSyncAt = at.addSecs(-600),
                                            .lastAttemptAt = at,
                                            .lastError = QStringLiteral("حدث خطأ داخلي في الخادم.")}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("تعذرت آخر مزامنة"));
        QCOMPARE(DesktopOverviewPage::syncStateFor(status.value()).color, quint32(0xFFEF4444));
        // The status re-read after it keeps the failure; a sign-in the
        // server no longer accepts is said as such, by its type.
        status.setValue(
            status.value().copyWith(Changes{.outcome = korvi::offline::OfflineSyncOutcome::Complete,
                                            .failure = korvi::offline::OfflineFailureReason::ServerError}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("تعذرت آخر مزامنة"));
        status.setValue(
            status.value().copyWith(Changes{.failure = korvi::offline::OfflineFailureReason::SignInRevoked}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("انتهت جلسة الدخول"));
        QCOMPARE(textOf(panel, QStringLiteral("sync-line")),
                 QStringLiteral("سجّل الدخول من جديد لإرسال العمليات المحفوظة."));
        QCOMPARE(DesktopOverviewPage::syncStateFor(status.value()).color, quint32(0xFFEF4444));
        // Since fields not named are kept, a Complete outcome would leave the old failure
        // standing. Only clearError removes it and brings the connected title back.
        status.setValue(status.value().copyWith(Changes{
            .outcome = korvi::offline::OfflineSyncOutcome::Complete, .lastSyncAt = at, .clearError = true}));
        QCOMPARE(textOf(panel, QStringLiteral("sync-title")), QStringLiteral("متصل بالخادم"));
    }

    void zeroPaymentsShowOnlyTheRing()
    {
        DesktopSnapshot snapshot = sampleSnapshot(3);
        // Only the list of sales is set to zero; the dashboard and the reports keep their totals.
        // The payment chart and the trend must therefore be drawn from the list.
        for (QJsonObject &sale : snapshot.sales)
            sale[QStringLiteral("total_iqd")] = 0;
        Desk desk(korvi::test::shell::owner(), nullptr, nullptr);
        desk.page->showSnapshot(snapshot);
        QWidget *payments = desk.find(QStringLiteral("payments-panel"));
        auto *donut = payments->findChild<KorviDesktopDonut *>();
        QCOMPARE(donut->centerText(), QStringLiteral("0"));
        QStringList legend;
        for (auto *value : payments->findChildren<KorviTextLine *>(QStringLiteral("legend-value")))
            legend.append(value->text());
        // Without this check an empty legend would skip the loop below and pass.
        QVERIFY(!legend.isEmpty());
        for (const QString &value : legend)
            QCOMPARE(value, iqFormat(0));
        // No sale carries an amount: the trend shows its empty text.
        QVERIFY(desk.find<KorviDesktopLineChart>(QStringLiteral("desktop-line-chart"))->showsEmptyMessage());
    }

    void arrangementAt1000()
    {
        // The worked example: 1000 wide, text scale 1, not compact.
        Desk desk(korvi::test::shell::owner(), nullptr, nullptr, QSize(1000, 900));
        desk.page->showSnapshot(sampleSnapshot());
        // Lets the layout finish, as the positions and heights below are read straight from the
        // widgets.
        QCoreApplication::processEvents();
        // Content 964: the toolbar stacks, the greeting above the buttons.
        QWidget *greeting = desk.find(QStringLiteral("greeting"));
        QWidget *sale = desk.find(QStringLiteral("new-sale"));
        QVERIFY(desk.at(sale).y() > desk.at(greeting).y() + greeting->height());
        // At most 4 quick actions, the brief card under the panel.
        QVERIFY(desk.find(QStringLiteral("quick-cart")) != nullptr);
        // The cart is the fourth quick action and procurement the fifth, so this pair marks the
        // limit of four.
        QVERIFY(desk.find(QStringLiteral("quick-procurement")) == nullptr);
        QWidget *daily = desk.find(QStringLiteral("daily-panel"));
        QWidget *brief = desk.find(QStringLiteral("today-brief"));
        QVERIFY(desk.at(brief).y() >= desk.at(daily).y() + daily->height());
        // Three columns of tiles 132 high.
        QWidget *first = desk.find(QStringLiteral("metric-0"));
        QCOMPARE(first->height(), 132);
        // Tile 2 shares the first row and tile 3 starts the next one, which together fix the
        // number of columns at three.
        QCOMPARE(desk.at(desk.find(QStringLiteral("metric-2"))).y(), desk.at(first).y());
        QVERIFY(desk.at(desk.find(QStringLiteral("metric-3"))).y() > desk.at(first).y());
        // Trend and orders side by side, payments under them.
        QWidget *trend = desk.find(QStringLiteral("trend-panel"));
        QWidget *orders = desk.find(QStringLiteral("orders-panel"));
        QWidget *payments = desk.find(QStringLiteral("payments-panel"));
        QCOMPARE(desk.at(trend).y(), desk.at(orders).y());
        QVERIFY(desk.at(trend).x() > desk.at(orders).x()); // the first stands at the right
        QVERIFY(desk.at(payments).y() > desk.at(trend).y());
        // Two rows of two operational panels.
        QCOMPARE(desk.at(desk.find(QStringLiteral("sales-panel"))).y(),
                 desk.at(desk.find(QStringLiteral("activity-panel"))).y());
        QCOMPARE(desk.at(desk.find(QStringLiteral("alerts-panel"))).y(),
                 desk.at(desk.find(QStringLiteral("products-panel"))).y());
        QVERIFY(desk.at(desk.find(QStringLiteral("alerts-panel"))).y() >
                desk.at(desk.find(QStringLiteral("sales-panel"))).y());
        // The window shows what fits in 900 pixels of height; the list shows the whole scrolled
        // content.
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_1000"));
        korvi::test::saveScreenshot(desk.list(), QStringLiteral("overview_1000_full"));
    }

    void screenshotsAtWideWidths()
    {
        DesktopSnapshot snapshot = sampleSnapshot();
        // An error is added by hand, so that the warning strip appears in the screenshots.
        snapshot.errors = {QStringLiteral("تنبيهات المخزون: تعذر الاتصال بالخادم.")};
        Desk desk(korvi::test::shell::owner(), nullptr, nullptr, QSize(1440, 900));
        desk.page->showSnapshot(snapshot);
        QCoreApplication::processEvents();
        // Six tiles in one row, the analytics in one row of three.
        QCOMPARE(desk.at(desk.find(QStringLiteral("metric-5"))).y(),
                 desk.at(desk.find(QStringLiteral("metric-0"))).y());
        QCOMPARE(desk.at(desk.find(QStringLiteral("payments-panel"))).y(),
                 desk.at(desk.find(QStringLiteral("trend-panel"))).y());
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_1440"));
        korvi::test::saveScreenshot(desk.list(), QStringLiteral("overview_1440_full"));
        // The same page is resized instead of building a new one, which also covers rearranging a
        // page already on show. The widgets are looked up again after it.
        desk.resize(QSize(1920, 1080));
        // One row of the four operational panels.
        QCOMPARE(desk.at(desk.find(QStringLiteral("products-panel"))).y(),
                 desk.at(desk.find(QStringLiteral("activity-panel"))).y());
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_1920"));
        korvi::test::saveScreenshot(desk.list(), QStringLiteral("overview_1920_full"));
        desk.resize(QSize(1080, 680));
        korvi::test::saveScreenshot(desk.window.get(), QStringLiteral("overview_1080x680"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the slots in the order of
// their declaration. The moc include after it is required because a class with Q_OBJECT is defined
// in a source file.
QTEST_MAIN(TestOverviewPage)
#include "tst_overview_page.moc"
