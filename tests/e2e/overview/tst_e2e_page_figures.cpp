// Every page that shows figures (home, the reports centre, the customers
// page, the management summary and reports, the inventory) against the answers a proxy, a portal or a stopped
// server gives in place of the server's: an empty object, junk, a redirect to another origin, a proxy's page,
// a body cut short, a refusal for a member who may not read a part, and a server that says nothing. No figure
// shows as a number unless the server gave it whole or the device tallied it from its copy, and the page says
// which; a list cut at its limit is no count.
#include "app/screens/customers/desktop_customer_table_model.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/management/management_dashboard_view.h"
#include "app/screens/management/management_sales_view.h"
#include "app/screens/management/pharmacy_management_inventory_tab.h"
#include "app/screens/management/pharmacy_management_page.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvi::services::PharmacyManagementApi;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

constexpr int waitMs = 30000;
const QString kApi = QStringLiteral("/api/v1");
const QString kManagement = QStringLiteral("/api/v1/pharmacy/management/");
const QString kUnknown = QStringLiteral("—");
// The home page's alert lists ask for this many rows.
constexpr int homeListLimit = 40;

AuthSession ownerSession()
{
    return korvi::test::ownerSessionWith(
        {QStringLiteral("pharmacy.reports"), QStringLiteral("pharmacy.sales"),
         QStringLiteral("pharmacy.inventory"), QStringLiteral("pharmacy.manage")});
}

// The answers put in place of the server's.
enum class Answer {
    Server,
    EmptyObject,
    Junk,
    Redirect,
    Html,
    Cut,
    // A member who may read the dashboard but not the sales, reports or
    // stock lists.
    Refused,
    Hang,
};

// The faults of one answer on one management read.
QJsonObject faultFor(Answer answer, const QString &read)
{
    const QString path = kManagement + read;
    const int count = 50;
    switch (answer) {
    case Answer::EmptyObject:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 200}, {"body", "{}"}}, count);
    case Answer::Junk:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 200}, {"body", "{\"data\":\"x\",\"ok\":true}"}}, count);
    case Answer::Redirect:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 302}, {"body", ""}, {"location", "http://portal.invalid/login"}},
                                count);
    case Answer::Html:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("non_json"), {}, count);
    case Answer::Cut:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 200}, {"body", "{\"data\":[{\"id\":1,\"total"}}, count);
    case Answer::Refused:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 403}, {"body", "{\"message\":\"ليس لديك صلاحية.\"}"}}, count);
    case Answer::Hang:
        return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("delay"), {{"delay_ms", 90000}},
                                count);
    case Answer::Server:
        break;
    }
    return {};
}

bool fallsBack(Answer answer)
{
    return answer != Answer::Server && answer != Answer::Refused;
}

QString textsOf(const QWidget *root)
{
    QStringList texts;
    for (const auto *line : root->findChildren<korvi::design::KorviTextLine *>())
        texts.append(line->text());
    for (const auto *label : root->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(QLatin1Char('|'));
}

// The count a brief row of home shows.
QString briefCount(const QWidget &page, int row)
{
    const QWidget *card = page.findChild<QWidget *>(QStringLiteral("brief-%1").arg(row));
    if (card == nullptr)
        return QStringLiteral("(no row)");
    const QList<korvi::design::KorviTextLine *> lines = card->findChildren<korvi::design::KorviTextLine *>();
    for (const korvi::design::KorviTextLine *line : lines) {
        const QString text = line->text();
        if (text == kUnknown || (!text.isEmpty() && text.at(0).isDigit()))
            return text;
    }
    return QStringLiteral("(no count)");
}

} // namespace

class TestE2ePageFigures final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // The server's own figures, read once before any fault.
    qint64 m_lowStock = 0;
    qint64 m_expiring = 0;

    // A device whose copy holds the server's lists. Its reads wait a minute
    // for the server, so that only the page's own limit can settle a page
    // on a server that says nothing.
    std::unique_ptr<ManagementDevice> device()
    {
        korvi::services::PharmacyManagementLimits limits;
        limits.read = std::chrono::seconds(60);
        auto d = std::make_unique<ManagementDevice>(*m_server, limits);
        if (!d->start(true))
            return nullptr;
        d->synchronize();
        return d;
    }

    // The device forgets the summary and the reports the server gave it
    // last (its synchronisation keeps them): where the server's answer
    // cannot be used, only figures tallied on its copy can stand in.
    static void forgetKeptAnswers(ManagementDevice &d)
    {
        for (const QString &kept : {QStringLiteral("dashboard"), QStringLiteral("reports")})
            d.runtime->database().setMeta(kept, QJsonValue::Null).waitForFinished();
    }

    // A management client of the device, on the server.
    std::shared_ptr<PharmacyManagementApi> clientOf(ManagementDevice &d) const
    {
        auto client = std::make_shared<PharmacyManagementApi>(*d.runtime, d.store, d.limits);
        client->setApiBase(QUrl(m_server->apiUrl()));
        return client;
    }

    void arm(Answer answer)
    {
        if (answer == Answer::Server)
            return;
        // The member of a refusal may read the dashboard.
        QStringList reads{QStringLiteral("sales"), QStringLiteral("reports"), QStringLiteral("inventory")};
        if (answer != Answer::Refused)
            reads.append(QStringLiteral("dashboard"));
        for (const QString &read : reads)
            QVERIFY(m_server->armFault(faultFor(answer, read)));
    }

    // Waits for `settled`. A server that says nothing costs a page no more
    // than 2 s: the device's clock moves that far once the page waits.
    static bool settleWith(ManagementDevice &d, Answer answer, const std::function<bool()> &settled)
    {
        if (answer != Answer::Hang)
            return QTest::qWaitFor(settled, waitMs);
        // Nothing settles while the page still waits for the server.
        if (!korvi::test::queuedWorkRan() || settled())
            return false;
        // The page's waits run on the device's clock: it moves to each as
        // it is set, never past 2 s in all.
        const std::chrono::milliseconds budget(2000);
        std::chrono::milliseconds moved(0);
        while (!settled()) {
            std::optional<std::chrono::milliseconds> due;
            const bool ready = QTest::qWaitFor(
                [&] {
                    due = d.scheduler.nextDueIn();
                    return settled() || (due && moved + *due <= budget);
                },
                waitMs);
            if (!ready)
                return false;
            if (settled())
                break;
            d.scheduler.advance(*due);
            moved += *due;
        }
        return true;
    }

    static void addAnswers()
    {
        QTest::addColumn<int>("kind");
        const std::pair<const char *, Answer> rows[] = {
            {"server", Answer::Server},   {"empty object", Answer::EmptyObject},
            {"junk", Answer::Junk},       {"redirect to another origin", Answer::Redirect},
            {"html page", Answer::Html},  {"cut body", Answer::Cut},
            {"refused", Answer::Refused}, {"hang", Answer::Hang},
        };
        for (const auto &[name, answer] : rows)
            QTest::newRow(name) << int(answer);
    }

    // The management page on one tab, over `client`, settled on `answer`.
    struct ManagementDesk
    {
        KorviShellEvents events;
        AuthSession session = ownerSession();
        KorviModulePageContext context{
            .moduleId = QStringLiteral("operations"), .session = session, .events = events};
        std::unique_ptr<PharmacyManagementPage> page;
    };

    static bool openManagement(ManagementDesk &desk, ManagementDevice &d, Answer answer, int tab,
                               std::shared_ptr<PharmacyManagementApi> client)
    {
        desk.page = std::make_unique<PharmacyManagementPage>(tab, true, std::move(client), desk.context);
        desk.page->resize(1440, 900);
        desk.page->show();
        PharmacyManagementPage &page = *desk.page;
        return settleWith(d, answer, [&page] { return page.isIdle(); });
    }

    static QStringList tileTexts(const QList<KorviMetricTile *> &tiles)
    {
        QStringList values;
        for (const KorviMetricTile *tile : tiles)
            values.append(tile->value());
        return values;
    }

    // The line that says where the figures came from: there, with `text`,
    // exactly where the server's answer could not be used.
    static void checkSourceNotice(const QLabel *notice, Answer given, const QString &text)
    {
        if (!fallsBack(given)) {
            QVERIFY(notice == nullptr);
            return;
        }
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->text(), text);
    }

    // The figure tiles of a management tab (the summary or the reports).
    static QStringList managementTiles(const PharmacyManagementPage &page, int tab)
    {
        if (auto *summary = qobject_cast<ManagementDashboardView *>(page.tabBody(tab)))
            return tileTexts(summary->tiles());
        if (auto *reports = qobject_cast<ManagementReportsView *>(page.tabBody(tab)))
            return tileTexts(reports->tiles());
        return {};
    }

    // The server's own figures of a management tab, read on a device of
    // their own.
    QStringList serverManagementTiles(int tab)
    {
        auto other = device();
        if (!other)
            return {};
        ManagementDesk clean;
        if (!openManagement(clean, *other, Answer::Server, tab, clientOf(*other)))
            return {};
        return managementTiles(*clean.page, tab);
    }

    static void shoot(QWidget &page, const QString &name)
    {
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            page.resize(size);
            QVERIFY(korvi::test::queuedWorkRan());
            korvi::test::saveScreenshot(&page,
                                        name + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        // Enough items that the alert lists are cut at their limits.
        m_server = std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QStringLiteral("2000")});
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        auto d = device();
        QVERIFY(d);
        const auto dashboard = outcomeOf(d->api->dashboard());
        QVERIFY(dashboard.value);
        m_lowStock = dashboard.value->value(QStringLiteral("inventory"))
                         .toObject()
                         .value(QStringLiteral("low_stock_count"))
                         .toInteger();
        const auto expiring = outcomeOf(d->api->inventory({.expiringDays = 60, .limit = 200}));
        QVERIFY(expiring.value);
        m_expiring = expiring.value->size();
        // The cases below need lists that the home page's limit cuts.
        QVERIFY2(m_lowStock > homeListLimit, qPrintable(QString::number(m_lowStock)));
        QVERIFY2(m_expiring > homeListLimit, qPrintable(QString::number(m_expiring)));
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_server->clearFaults());
    }

    void home_data() { addAnswers(); }

    void home()
    {
        QFETCH(int, kind);
        const Answer answer = Answer(kind);
        auto d = device();
        QVERIFY(d);
        auto client = clientOf(*d);
        arm(answer);
        DesktopOverviewPage page(
            ownerSession(), [](const QString &) {}, false, client, nullptr);
        page.resize(1440, 900);
        page.show();
        QVERIFY(settleWith(*d, answer,
                           [&] { return page.loadState() != DesktopOverviewPage::LoadState::Loading; }));
        QCOMPARE(page.loadState(), DesktopOverviewPage::LoadState::Loaded);
        const korvi::overview::DesktopSnapshot &shown = *page.snapshot();

        // Low stock: the server's whole count; from the device a cut list is
        // at least its limit; refused, unknown.
        const QString cut = QString::number(homeListLimit) + QLatin1Char('+');
        const QString low = answer == Answer::Server    ? QString::number(m_lowStock)
                            : answer == Answer::Refused ? kUnknown
                                                        : cut;
        QCOMPARE(briefCount(page, 0), low);
        QCOMPARE(briefCount(page, 1), answer == Answer::Refused ? kUnknown : cut);
        const QString texts = textsOf(&page);
        if (answer == Answer::Refused) {
            // Sales it may not read are no day without sales.
            QVERIFY2(!texts.contains(QStringLiteral("ابدأ أول عملية بيع بثقة")), qPrintable(texts));
            QVERIFY2(!texts.contains(QStringLiteral("لا توجد فواتير ضمن الفترة المحددة")), qPrintable(texts));
            QVERIFY2(!texts.contains(QStringLiteral("لا توجد تنبيهات مخزون حالياً")), qPrintable(texts));
            QVERIFY2(texts.contains(QStringLiteral("— تنبيهاً يحتاج المتابعة")), qPrintable(texts));
        } else {
            // The expiring list is cut either way: the sum is a lower bound.
            const qint64 atLeast = (answer == Answer::Server ? m_lowStock : homeListLimit) + homeListLimit;
            QVERIFY2(texts.contains(QString::number(atLeast) + QStringLiteral("+ تنبيهاً يحتاج المتابعة")),
                     qPrintable(texts));
        }
        // Where the figures came from.
        QCOMPARE(shown.notice.isEmpty(), !fallsBack(answer));
        if (fallsBack(answer))
            QCOMPARE(shown.notice, korvi::ui::localCopyFiguresText());
        if (answer == Answer::Refused) {
            for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
                page.resize(size);
                QVERIFY(korvi::test::queuedWorkRan());
                korvi::test::saveScreenshot(
                    &page, QStringLiteral("home-partial-%1x%2").arg(size.width()).arg(size.height()));
            }
        }
    }

    void reportsCentre_data() { addAnswers(); }

    void reportsCentre()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        auto d = device();
        QVERIFY(d);
        korvi::platform::MemoryPreferencesStore preferences;
        ReportsPrintClients clients;
        clients.management = std::make_shared<PharmacyManagementApi>(*d->runtime, d->store, d->limits);
        clients.pharmacy = std::make_shared<korvi::services::PharmacyApi>(*d->runtime, d->store);
        clients.replenishment = std::make_shared<korvi::services::ReplenishmentApi>(*d->runtime, d->store);
        clients.team = std::make_shared<korvi::services::TeamApi>(*d->runtime, d->store);
        const QUrl base(m_server->apiUrl());
        clients.management->setApiBase(base);
        clients.pharmacy->setApiBase(base);
        clients.replenishment->setApiBase(base);
        clients.team->setApiBase(base);

        // The server's own figures first.
        QStringList serverTiles;
        {
            ReportsPrintPage clean(ownerSession(), clients, &preferences);
            clean.resize(1440, 900);
            clean.show();
            QVERIFY(
                QTest::qWaitFor([&] { return clean.state() != ReportsPrintPage::State::Loading; }, waitMs));
            for (const KorviMetricTile *tile : clean.metricTiles())
                serverTiles.append(tile->value());
            QVERIFY(clean.findChild<QWidget *>(QStringLiteral("reports-local-notice")) == nullptr);
        }
        QCOMPARE(serverTiles.size(), 8);
        QVERIFY2(serverTiles.at(0) != u"0", "the period holds the demo's sales");

        arm(given);
        ReportsPrintPage page(ownerSession(), clients, &preferences);
        page.resize(1440, 900);
        page.show();
        QVERIFY(settleWith(*d, given, [&] { return page.state() != ReportsPrintPage::State::Loading; }));
        QCOMPARE(page.state(), ReportsPrintPage::State::Loaded);
        QStringList tiles;
        for (const KorviMetricTile *tile : page.metricTiles())
            tiles.append(tile->value());
        const auto *notice = page.findChild<QLabel *>(QStringLiteral("reports-local-notice"));
        // Sales count, total, unpaid: the server's, or the same tallied on
        // the device's copy of the same sales (and said so), or unknown.
        for (const int tile : {0, 1, 3})
            QCOMPARE(tiles.at(tile), given == Answer::Refused ? kUnknown : serverTiles.at(tile));
        if (fallsBack(given)) {
            QVERIFY(notice != nullptr);
            QCOMPARE(notice->text(), korvi::ui::localCopyFiguresText());
            // The copy knows no profit and no stock movements.
            QCOMPARE(tiles.at(2), kUnknown);
            QCOMPARE(tiles.at(7), kUnknown);
        } else {
            QVERIFY(notice == nullptr);
        }
        if (given == Answer::Refused) {
            for (const int tile : {2, 7})
                QCOMPARE(tiles.at(tile), kUnknown);
            // The dashboard it may read gives the whole stock counts.
            for (const int tile : {5, 6})
                QCOMPARE(tiles.at(tile), serverTiles.at(tile));
            for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
                page.resize(size);
                QVERIFY(korvi::test::queuedWorkRan());
                korvi::test::saveScreenshot(
                    &page, QStringLiteral("reports-partial-%1x%2").arg(size.width()).arg(size.height()));
            }
        }
    }

    void managementSummary_data() { addAnswers(); }

    void managementSummary()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        const QStringList serverTiles = serverManagementTiles(PharmacyManagementPage::DashboardTab);
        QCOMPARE(serverTiles.size(), 6);
        QVERIFY2(!serverTiles.contains(kUnknown), qPrintable(serverTiles.join(u'|')));

        auto d = device();
        QVERIFY(d);
        arm(given);
        ManagementDesk desk;
        QVERIFY(openManagement(desk, *d, given, PharmacyManagementPage::DashboardTab, clientOf(*d)));
        PharmacyManagementPage &page = *desk.page;
        QCOMPARE(page.loadState(0), PharmacyManagementPage::LoadState::Loaded);
        auto *view = qobject_cast<ManagementDashboardView *>(page.tabBody(0));
        QVERIFY(view != nullptr);
        const auto *notice = view->findChild<QLabel *>(QStringLiteral("management-local-notice"));
        // The member of a refusal may read the summary. Where the server's
        // answer cannot be used, the device shows the summary the server
        // gave it last (at its synchronisation), and says so.
        QCOMPARE(managementTiles(page, 0), serverTiles);
        checkSourceNotice(notice, given, korvi::ui::keptServerFiguresText());
    }

    void managementReports_data() { addAnswers(); }

    void managementReports()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        constexpr int reportsTab = PharmacyManagementPage::ReportsTab;
        const QStringList serverTiles = serverManagementTiles(reportsTab);
        QCOMPARE(serverTiles.size(), 4);
        // The reports' low-stock list is cut at its limit: the count is the
        // summary's whole one.
        QVERIFY(m_lowStock > ManagementReportsFigures::listLimit);
        QCOMPARE(serverTiles.at(2), QString::number(m_lowStock));
        QVERIFY2(!serverTiles.contains(kUnknown), qPrintable(serverTiles.join(u'|')));

        auto d = device();
        QVERIFY(d);
        arm(given);
        ManagementDesk desk;
        QVERIFY(openManagement(desk, *d, given, reportsTab, clientOf(*d)));
        PharmacyManagementPage &page = *desk.page;
        QCOMPARE(page.loadState(reportsTab), PharmacyManagementPage::LoadState::Loaded);
        auto *view = qobject_cast<ManagementReportsView *>(page.tabBody(reportsTab));
        QVERIFY(view != nullptr);
        const QStringList tiles = managementTiles(page, reportsTab);
        const auto *notice = view->findChild<QLabel *>(QStringLiteral("reports-local-notice"));
        const auto *failures = view->findChild<QLabel *>(QStringLiteral("reports-failures"));
        if (given == Answer::Refused) {
            // Sales it may not read are unknown; the summary it may read
            // gives the whole stock counts; the refusal is said.
            QCOMPARE(tiles.at(0), kUnknown);
            QCOMPARE(tiles.at(1), kUnknown);
            QCOMPARE(tiles.at(2), serverTiles.at(2));
            QCOMPARE(tiles.at(3), serverTiles.at(3));
            QVERIFY(failures != nullptr);
            QVERIFY2(failures->text().startsWith(QStringLiteral("التقارير: ")), qPrintable(failures->text()));
            QVERIFY(view->cards().isEmpty());
            QVERIFY(notice == nullptr);
            shoot(page, QStringLiteral("management-reports-partial"));
        } else if (fallsBack(given)) {
            // The reports the server gave at the synchronisation, said to
            // be; its cut list counts "at least" its limit, the summary kept
            // with it being no count of this moment.
            QVERIFY(notice != nullptr);
            QCOMPARE(notice->text(), korvi::ui::keptServerFiguresText());
            QVERIFY(failures == nullptr);
            QCOMPARE(tiles.at(0), serverTiles.at(0));
            QCOMPARE(tiles.at(1), serverTiles.at(1));
            const qsizetype limit = ManagementReportsFigures::listLimit;
            QCOMPARE(tiles.at(2), listCountText(std::nullopt, true, limit, limit));
        } else {
            QVERIFY(notice == nullptr);
            QVERIFY(failures == nullptr);
            QCOMPARE(tiles, serverTiles);
        }
    }

    // A device that keeps no earlier answer of the server, on a proxy's
    // page: the summary and the reports are tallied on its copy and said
    // to be; what the copy does not hold (purchase orders) is unknown.
    void managementLocalFigures()
    {
        const QStringList serverSummary = serverManagementTiles(PharmacyManagementPage::DashboardTab);
        const QStringList serverReports = serverManagementTiles(PharmacyManagementPage::ReportsTab);
        QCOMPARE(serverSummary.size(), 6);
        QCOMPARE(serverReports.size(), 4);
        auto d = device();
        QVERIFY(d);
        forgetKeptAnswers(*d);
        arm(Answer::Html);
        auto client = clientOf(*d);
        for (const int tab :
             {int(PharmacyManagementPage::DashboardTab), int(PharmacyManagementPage::ReportsTab)}) {
            ManagementDesk desk;
            QVERIFY(openManagement(desk, *d, Answer::Html, tab, client));
            PharmacyManagementPage &page = *desk.page;
            QCOMPARE(page.loadState(tab), PharmacyManagementPage::LoadState::Loaded);
            const QStringList tiles = managementTiles(page, tab);
            const bool summary = tab == PharmacyManagementPage::DashboardTab;
            const auto *notice = page.tabBody(tab)->findChild<QLabel *>(
                summary ? QStringLiteral("management-local-notice") : QStringLiteral("reports-local-notice"));
            QVERIFY(notice != nullptr);
            QCOMPARE(notice->text(), korvi::ui::localCopyFiguresText());
            if (summary) {
                for (const int tile : {0, 1, 2, 4, 5})
                    QCOMPARE(tiles.at(tile), serverSummary.at(tile));
                QCOMPARE(tiles.at(3), kUnknown);
                shoot(page, QStringLiteral("management-summary-local"));
            } else {
                // The copy's whole counts stand for the cut lists.
                for (const int tile : {0, 1, 2})
                    QCOMPARE(tiles.at(tile), serverReports.at(tile));
                QVERIFY2(!tiles.contains(kUnknown), qPrintable(tiles.join(u'|')));
                shoot(page, QStringLiteral("management-reports-local"));
            }
        }
    }

    // A summary answer that is an empty object, on a device that keeps
    // none: no figure stands as 0.
    void managementSummaryEmptyWithoutKeptAnswer()
    {
        auto d = device();
        QVERIFY(d);
        forgetKeptAnswers(*d);
        arm(Answer::EmptyObject);
        ManagementDesk desk;
        QVERIFY(openManagement(desk, *d, Answer::EmptyObject, PharmacyManagementPage::DashboardTab,
                               clientOf(*d)));
        PharmacyManagementPage &page = *desk.page;
        if (page.loadState(0) == PharmacyManagementPage::LoadState::Failed) {
            QVERIFY(!page.loadError(0).isEmpty());
            shoot(page, QStringLiteral("management-summary-empty"));
            return;
        }
        const QStringList tiles = managementTiles(page, 0);
        QVERIFY(page.tabBody(0)->findChild<QLabel *>(QStringLiteral("management-local-notice")) != nullptr);
        QCOMPARE(tiles.at(3), kUnknown);
        shoot(page, QStringLiteral("management-summary-empty"));
    }

    // The management page's stock list, over each answer: the server's
    // list, or the device's copy of it said to be, or the refusal.
    void managementInventoryTab_data() { addAnswers(); }

    void managementInventoryTab()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        auto d = device();
        QVERIFY(d);
        arm(given);
        ManagementDesk desk;
        desk.page = std::make_unique<PharmacyManagementPage>(PharmacyManagementPage::InventoryTab, true,
                                                             clientOf(*d), desk.context);
        desk.page->resize(1440, 900);
        desk.page->show();
        auto *tab = desk.page->findChild<PharmacyManagementInventoryTab *>();
        QVERIFY(tab != nullptr);
        using State = PharmacyManagementInventoryTab::LoadState;
        QVERIFY(settleWith(*d, given, [tab] {
            return tab->loadState() == State::Loaded || tab->loadState() == State::Failed;
        }));
        const auto *notice = tab->findChild<QLabel *>(QStringLiteral("inventory-local-notice"));
        if (given == Answer::Refused) {
            QCOMPARE(tab->loadState(), State::Failed);
            QVERIFY(!tab->loadError().isEmpty());
            QVERIFY(notice == nullptr);
            return;
        }
        QCOMPARE(tab->loadState(), State::Loaded);
        QVERIFY(!tab->items().isEmpty());
        checkSourceNotice(notice, given, korvi::ui::localCopyFiguresText());
    }

    void inventory_data() { addAnswers(); }

    void inventory()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        // The server's own figures, read on another device.
        auto other = device();
        QVERIFY(other);
        auto d = device();
        QVERIFY(d);
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders(files.path());
        DesktopInventoryExportService exports(folders);
        const auto open = [&](ManagementDevice &on, Answer answer) {
            auto page =
                std::make_unique<DesktopInventoryPage>(ownerSession(), ManagementDevice::pharmacyId,
                                                       on.runtime->activeScopeKey(), clientOf(on), exports);
            page->resize(1440, 900);
            page->show();
            DesktopInventoryPage *shown = page.get();
            return settleWith(on, answer, [shown] { return shown->isIdle(); }) ? std::move(page) : nullptr;
        };
        const auto figures = [](const DesktopInventoryPage &page) {
            QStringList values;
            for (const auto &[label, value] : page.kpiTexts())
                values.append(value);
            return values;
        };

        QStringList serverKpis;
        {
            auto clean = open(*other, Answer::Server);
            QVERIFY(clean);
            serverKpis = figures(*clean);
            QCOMPARE(clean->sourceNotice(), QString());
        }
        QVERIFY2(!serverKpis.isEmpty() && !serverKpis.contains(kUnknown), qPrintable(serverKpis.join(u'|')));

        arm(given);
        auto page = open(*d, given);
        QVERIFY(page);
        const QStringList shown = figures(*page);
        if (given == Answer::Refused) {
            // Stock it may not read: no figure, and the refusal said.
            QCOMPARE(page->content(), DesktopInventoryPage::Content::Failed);
            QVERIFY(page->loadError() && !page->loadError()->isEmpty());
            for (const QString &value : shown)
                QCOMPARE(value, kUnknown);
            shoot(*page, QStringLiteral("inventory-refused"));
            return;
        }
        QCOMPARE(page->content(), DesktopInventoryPage::Content::Table);
        if (!fallsBack(given)) {
            QCOMPARE(shown, serverKpis);
            QCOMPARE(page->sourceNotice(), QString());
            return;
        }
        // The device's copy: its first rows, said to be the copy's; the
        // server's whole count is not the copy's to give.
        QCOMPARE(page->sourceNotice(), korvi::ui::localCopyFiguresText());
        QVERIFY2(shown.first().endsWith(QStringLiteral("+") + QChar(0x2069)), qPrintable(shown.first()));
        if (given == Answer::EmptyObject)
            shoot(*page, QStringLiteral("inventory-local"));
    }

    void customers_data() { addAnswers(); }

    void customers()
    {
        QFETCH(int, kind);
        const Answer given = Answer(kind);
        auto d = device();
        QVERIFY(d);
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders(files.path());
        QDir(files.path()).mkpath(QStringLiteral("Downloads"));
        DesktopCustomerFinanceExportService exports(folders);
        auto api = std::make_shared<PharmacyManagementApi>(*d->runtime, d->store, d->limits);
        api->setApiBase(QUrl(m_server->apiUrl()));

        QList<std::pair<QString, QString>> serverCards;
        {
            DesktopCustomersFinancePage clean(api, exports, [] {});
            clean.resize(1440, 900);
            clean.show();
            QVERIFY(QTest::qWaitFor(
                [&] { return clean.state() != DesktopCustomersFinancePage::State::Loading; }, waitMs));
            QCOMPARE(clean.state(), DesktopCustomersFinancePage::State::Shown);
            serverCards = clean.cardTexts();
        }

        arm(given);
        DesktopCustomersFinancePage page(api, exports, [] {});
        page.resize(1440, 900);
        page.show();
        QVERIFY(settleWith(*d, given,
                           [&] { return page.state() != DesktopCustomersFinancePage::State::Loading; }));
        if (given == Answer::Refused) {
            // The page is made of the sales: without them it shows its
            // failure and no figure at all.
            QCOMPARE(page.state(), DesktopCustomersFinancePage::State::Failed);
            for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
                page.resize(size);
                QVERIFY(korvi::test::queuedWorkRan());
                korvi::test::saveScreenshot(
                    &page, QStringLiteral("customers-partial-%1x%2").arg(size.width()).arg(size.height()));
            }
            return;
        }
        QCOMPARE(page.state(), DesktopCustomersFinancePage::State::Shown);
        QCOMPARE(page.cardTexts(), serverCards);
        QCOMPARE(page.warnings().contains(korvi::ui::localCopyFiguresText()), fallsBack(given));
    }

    // A sale made on this device while the pages are open, with the server
    // there or away: the reports centre and the customers page count it
    // (they load again), and away, the customers page counts the sale that
    // waits to be sent, a credit sale with its debt, and says it waits.
    void pagesCountThisDevicesSale_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("server there") << false;
        QTest::newRow("server away") << true;
    }

    void pagesCountThisDevicesSale()
    {
        QFETCH(bool, offline);
        constexpr qint64 item = 1001;
        QVERIFY(m_server->setStock(item, 1000));
        auto d = device();
        QVERIFY(d);
        korvi::platform::MemoryPreferencesStore preferences;
        ReportsPrintClients clients;
        clients.management = std::make_shared<PharmacyManagementApi>(*d->runtime, d->store, d->limits);
        clients.pharmacy = std::make_shared<korvi::services::PharmacyApi>(*d->runtime, d->store);
        clients.replenishment = std::make_shared<korvi::services::ReplenishmentApi>(*d->runtime, d->store);
        clients.team = std::make_shared<korvi::services::TeamApi>(*d->runtime, d->store);
        const QUrl base(m_server->apiUrl());
        clients.management->setApiBase(base);
        clients.pharmacy->setApiBase(base);
        clients.replenishment->setApiBase(base);
        clients.team->setApiBase(base);
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders(files.path());
        DesktopCustomerFinanceExportService exports(folders);

        if (offline) {
            d->goOffline();
            QVERIFY(d->runtime->serverKnownUnavailable());
        }
        ReportsPrintPage reports(ownerSession(), clients, &preferences);
        reports.resize(1440, 900);
        reports.show();
        DesktopCustomersFinancePage customers(clients.management, exports, [] {});
        customers.resize(1440, 900);
        customers.show();
        QVERIFY(QTest::qWaitFor([&] { return reports.state() == ReportsPrintPage::State::Loaded; }, waitMs));
        QVERIFY(QTest::qWaitFor(
            [&] { return customers.state() == DesktopCustomersFinancePage::State::Shown; }, waitMs));
        const auto cardOf = [&customers](const QString &label) {
            for (const auto &[name, value] : customers.cardTexts()) {
                if (name == label)
                    return value;
            }
            return QString();
        };
        const QString loaded = QStringLiteral("الفواتير المحملة");
        const qint64 salesBefore = reports.metricTiles().at(0)->value().toLongLong();
        const qint64 invoicesBefore = cardOf(loaded).toLongLong();
        const quint64 reportLoads = reports.loadNumber();
        const int customerLoads = customers.loadSequence();

        QJsonObject sold = m_server->serverItem(item);
        sold.remove(QStringLiteral("organization_id"));
        korvi::services::ManagementSaleOptions credit;
        credit.paymentMethod = QStringLiteral("credit");
        credit.paidIqd = 0;
        const auto sale =
            outcomeOf(d->api->createSale(QStringLiteral("زبون الجهاز"), QStringLiteral("07701230000"), 0,
                                         {korvi::test::completeSaleLine(sold, 1)}, credit));
        QVERIFY(sale.value);
        QCOMPARE(sale.value->contains(QStringLiteral("offline_pending")), offline);

        QVERIFY(QTest::qWaitFor([&] { return reports.loadNumber() > reportLoads; }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return reports.state() == ReportsPrintPage::State::Loaded; }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return customers.loadSequence() > customerLoads; }, waitMs));
        QVERIFY(QTest::qWaitFor(
            [&] { return customers.state() == DesktopCustomersFinancePage::State::Shown; }, waitMs));
        QCOMPARE(reports.metricTiles().at(0)->value().toLongLong(), salesBefore + 1);
        QCOMPARE(cardOf(loaded).toLongLong(), invoicesBefore + 1);
        // The sale's customer owes its total, in the table as in the cards.
        bool listed = false;
        for (const DesktopCustomerAccount &account : customers.customerModel()->accounts()) {
            if (account.name == QStringLiteral("زبون الجهاز")) {
                listed = true;
                QVERIFY(account.outstandingIqd > 0);
            }
        }
        QVERIFY(listed);
        QCOMPARE(customers.warnings().contains(
                     QStringLiteral("تشمل الأرقام 1 فاتورة محفوظة على هذا الجهاز بانتظار المزامنة.")),
                 offline);
    }
};

QTEST_MAIN(TestE2ePageFigures)
#include "tst_e2e_page_figures.moc"
