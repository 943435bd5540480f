/*
 * Opens application pages one at a time against a local development server that delays its read
 * answers, deletes each page while at least one answer is still held, and then lets the late
 * answers come in. A row of the data table supplies a factory that builds the page from the
 * services in a Desk and parents it to a plain window, so deleting the window deletes the page.
 * The order matters: the device starts before the delay is armed, the window goes only once the
 * journal shows a held answer, and the count of scoped work is read after the answers have
 * settled. A second test does the same to a printer adapter, with a bridge that answers on command
 * in place of the server.
 */
#include "app/offline/offline_runtime.h"
#include "app/offline/one_shot_completion.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/inventory/catalog_import_history_dialog.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/management/pharmacy_management_page.h"
#include "app/screens/ordering/pharmacy_orders_page.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/procurement/desktop_procurement_page.h"
#include "app/screens/replenishment/replenishment_policies_page.h"
#include "app/screens/replenishment/smart_purchase_page.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/shell/korvi_module_page_context.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/screens/team/team_management_page.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/desktop_procurement_export_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/services/thermal/korvi_thermal_printer_adapter.h"
#include "app/services/thermal/korvi_thermal_printer_bridge.h"
#include "platform/clock.h"
#include "platform/memory_preferences_store.h"
#include "platform/scheduler.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/pos_device.h"
#include "tests/support/time_scale.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using korvi::services::PharmacyApi;
using korvi::services::PharmacyManagementApi;
using korvi::services::ReplenishmentApi;
using korvi::services::TeamApi;
using korvi::test::DevServer;
using korvi::test::pos::PosDevice;

namespace {

// Upper bound, in milliseconds, on the wait for the server to report a held answer; the wait ends
// as soon as one is seen, so a large value costs time only when the test fails.
constexpr int waitMs = 20000;

// Everything a page of the table needs besides the device, kept until the
// page is gone.
struct Desk
{
    // The four clients share the device's runtime and store and are given the same base address
    // here, before a page can see them. The device is kept by reference and must outlive the Desk.
    explicit Desk(PosDevice &device, const QString &apiUrl)
        : device(device)
    {
        const QUrl base(apiUrl);
        management = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store);
        pharmacy = std::make_shared<PharmacyApi>(*device.runtime, device.store);
        replenishment = std::make_shared<ReplenishmentApi>(*device.runtime, device.store);
        team = std::make_shared<TeamApi>(*device.runtime, device.store);
        management->setApiBase(base);
        pharmacy->setApiBase(base);
        replenishment->setApiBase(base);
        team->setApiBase(base);
    }

    PosDevice &device;
    // Order matters from here down: members are built top to bottom and destroyed in reverse. The
    // folders need the path of the temporary directory, the export services are built on the
    // folders, and the context further down takes the session and the events. Moving one above
    // what it uses would hand it an object not yet constructed.
    QTemporaryDir files;
    korvi::platform::RootedStandardFolders folders{files.path()};
    DesktopCustomerFinanceExportService financeExports{folders};
    DesktopInventoryExportService inventoryExports{folders};
    DesktopProcurementExportService procurementExports{folders};
    korvi::platform::MemoryPreferencesStore preferences;
    AuthSession session = korvi::test::shell::owner();
    KorviShellEvents events;
    KorviModulePageContext context{
        .moduleId = QStringLiteral("operations"), .session = session, .events = events};
    // Shared pointers because the pages take shared pointers to the clients; a page's copy does
    // not depend on the Desk's member.
    std::shared_ptr<PharmacyManagementApi> management;
    std::shared_ptr<PharmacyApi> pharmacy;
    std::shared_ptr<ReplenishmentApi> replenishment;
    std::shared_ptr<TeamApi> team;
};

using Opening = std::function<QWidget *(Desk &, QWidget *window)>;

// A printer link that answers a connect only once released; it keeps what
// it needs in the wait itself, so it may go before the answer.
class HeldBridge final : public KorviThermalPrinterBridge
{
public:
    // Public so that a test can copy the pointer before the bridge is moved into an adapter, and
    // complete it after the bridge has been destroyed.
    std::shared_ptr<korvi::offline::OneShotCompletion> release =
        std::make_shared<korvi::offline::OneShotCompletion>();

    QCoro::Task<> startScan() override { co_return; }
    void stopScan() override {}
    QCoro::Task<bool> connectPrinter(KorviThermalPrinterRecord) override
    {
        // The local copy lives in the coroutine frame, and nothing after the suspension reads a
        // member. Awaiting through the member instead would leave the completion without an owner
        // once the bridge is destroyed.
        const std::shared_ptr<korvi::offline::OneShotCompletion> released = release;
        co_await qCoro(released.get(), &korvi::offline::OneShotCompletion::completed);
        co_return true;
    }
    QCoro::Task<> disconnectPrinter(KorviThermalPrinterRecord) override { co_return; }
    QCoro::Task<> sendRaw(KorviThermalPrinterRecord, QByteArray, bool) override { co_return; }
};

} // namespace

// Lets QTest carry the factory as a column value; the macro has to stand at global scope, outside
// the unnamed namespace that holds the alias.
Q_DECLARE_METATYPE(Opening)

// A page or dialog closed while the server still holds the reads it
// started: each wait of its work resumes after the page is gone (with the
// late answer, or with the end of a read its owner abandoned), and must
// find the page gone before it touches it. The sanitizer build runs this
// table: a continuation that touches a destroyed page is a use after free.
class TestE2eClosedPages final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // Whether the server holds back at least one answer now.
    bool holdsAnAnswer()
    {
        // An entry without the field yields an empty string and so does not match. One held entry
        // is enough, whichever request it belongs to.
        for (const QJsonValue entry : m_server->journal()) {
            if (entry[QStringLiteral("delayed_answer")].toString() == u"held")
                return true;
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // Runs before each row as well as before each test. A "held" entry left from the previous
        // row would otherwise end the wait before the new page had sent anything.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void aPageClosedWhileItsReadsAreHeld_data()
    {
        // Each factory returns a widget parented to the window it is given and never deletes it;
        // the window is the only owner. The lambdas capture nothing, so what a page needs has to
        // come through the Desk, which exists only once the row runs.
        QTest::addColumn<Opening>("open");
        QTest::newRow("overview") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new DesktopOverviewPage(d.session, {}, false, d.management, nullptr, window);
        });
        QTest::newRow("customers") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new DesktopCustomersFinancePage(d.management, d.financeExports, {}, window);
        });
        QTest::newRow("point of sale") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new DesktopPosPage(d.management, d.device.runtime->activeScopeKey(), &d.preferences,
                                      window);
        });
        QTest::newRow("inventory") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            auto *page =
                new DesktopInventoryPage(d.session, PosDevice::pharmacyId, d.device.runtime->activeScopeKey(),
                                         d.management, d.inventoryExports, window);
            // Set after construction but before the window is shown.
            page->setPreferences(&d.preferences);
            return page;
        });
        QTest::newRow("management") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new PharmacyManagementPage(0, true, d.management, d.context, window);
        });
        // The same page class as the row above, built with 1 instead of 0 as its first argument,
        // so that the reads of another starting tab are covered too.
        QTest::newRow("management inventory tab") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new PharmacyManagementPage(1, true, d.management, d.context, window);
        });
        QTest::newRow("smart purchase") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new SmartPurchasePage(d.replenishment, {}, window);
        });
        QTest::newRow("replenishment policies") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new ReplenishmentPoliciesPage(d.replenishment, window);
        });
        QTest::newRow("procurement") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new DesktopProcurementPage(d.pharmacy, d.procurementExports, {}, {}, {}, {}, {}, {},
                                              d.session, window);
        });
        QTest::newRow("orders") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new PharmacyOrdersPage(true, d.pharmacy, window);
        });
        QTest::newRow("reports") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new ReportsPrintPage(
                d.session, ReportsPrintClients{d.management, d.pharmacy, d.replenishment, d.team},
                &d.preferences, window);
        });
        QTest::newRow("team") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            return new TeamManagementPage(d.team, QStringLiteral("pharmacy"), PosDevice::pharmacyId,
                                          QStringLiteral("صيدلية الشفاء"), true, 1, d.device.clock, window);
        });
        QTest::newRow("import history dialog") << Opening([](Desk &d, QWidget *window) -> QWidget * {
            auto *dialog = new CatalogImportHistoryDialog(d.management, window);
            // open() shows the dialog and returns at once, whereas exec() would block inside the
            // factory and the test could not go on to close the window.
            dialog->open();
            return dialog;
        });
    }

    void aPageClosedWhileItsReadsAreHeld()
    {
        QFETCH(Opening, open);
        // Device, desk and window are declared in this order so that a failed check, which returns
        // early, still destroys the window first, then the services it uses, then the device under
        // them.
        PosDevice device(*m_server);
        QVERIFY(device.start());
        Desk desk(device, m_server->apiUrl());
        // Every read the page starts is held for a while, then answered.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), QStringLiteral("/api/v1/*"),
                                                    QStringLiteral("delay"),
                                                    {{"delay_ms", korvi::test::scaledMs(1500)}}, 1000)));
        // Created after the fault is armed, since a page may start reading in its constructor; a
        // read sent earlier would be answered without delay.
        auto window = std::make_unique<QWidget>();
        window->resize(1440, 900);
        QWidget *page = open(desk, window.get());
        QVERIFY(page);
        window->show();
        // Runs the event loop so that the page's requests really leave. Without this wait the
        // window could be deleted before a read was under way, and the row would pass without
        // having tested anything.
        QTRY_VERIFY_WITH_TIMEOUT(holdsAnAnswer(), waitMs);

        // Deletes the page synchronously, as a child of the window, so it is already gone when the
        // next event is processed.
        window.reset();
        QVERIFY(m_server->clearFaults());
        QVERIFY(korvi::test::answersSettled(*m_server, *device.runtime, 1));
        // Deferred deletions are sent explicitly because processEvents() alone does not deliver
        // those posted at the current event loop level. Objects released with deleteLater() are
        // thus destroyed within the row that made them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Work abandoned by a closed page must still give back its place in the runtime's count; a
        // read that never ended would leave this above zero.
        QCOMPARE(device.runtime->activeScopedWork(), 0);
    }

    // The printer link of a settings page closed while a printer connects:
    // the connect's answer finds the link gone.
    void aPrinterLinkClosedWhileItConnects()
    {
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler{clock};
        auto bridge = std::make_unique<HeldBridge>();
        // Copied before the bridge moves into the adapter, because afterwards the test has no
        // other way to reach the completion.
        const std::shared_ptr<korvi::offline::OneShotCompletion> release = bridge->release;
        auto adapter = std::make_unique<ThermalPrinterAdapter>(std::move(bridge), scheduler);
        const KorviPrinterDescriptor printer(QStringLiteral("XP-80"), KorviPrinterTransport::usb,
                                             QStringLiteral("/dev/usb/lp0"), QStringLiteral("0416"),
                                             QStringLiteral("5011"));
        const auto connecting = korvi::test::started(adapter->connect(printer));
        // Shows that the connect is really suspended in the bridge, so the adapter is destroyed in
        // the middle of it and not after it.
        QVERIFY(!connecting->finished);

        // The adapter goes first and the answer comes second. Nothing advances the fake scheduler,
        // so it is the release that ends the connect and not a timeout.
        adapter.reset();
        release->complete();
        QTRY_VERIFY(connecting->finished);
        QVERIFY(!connecting->error);
        // The bridge answers true, yet the caller gets false: a connection made for an adapter
        // that no longer exists does not count as connected. The optional also tells this false
        // apart from a connect that returned no value.
        QCOMPARE(connecting->value, std::optional<bool>(false));
    }
};

// The pages are widgets and need a full QApplication, which this macro creates.
QTEST_MAIN(TestE2eClosedPages)
#include "tst_e2e_closed_pages.moc"
