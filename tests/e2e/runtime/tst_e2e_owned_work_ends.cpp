#include "app/offline/offline_runtime.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/pos_device.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvi::services::ApiAbandonedException;
using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::started;
using korvi::test::pos::PosDevice;

namespace {

using namespace std::chrono_literals;

const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");
const QString managementPath = QStringLiteral("/api/v1/pharmacy/management/");
constexpr int waitMs = 15000;

// Limits far longer than the test waits: only aborting the request can end
// it in time.
PharmacyManagementLimits patientLimits()
{
    return {.read = 100s, .readBeforeReachability = 100s, .write = 100s};
}

} // namespace

// Work that a page or client started ends when its owner goes: the request
// in flight is aborted and the scope it pinned is released, so a sign-out
// right after is not held back by a server that answers late or never.
class TestE2eOwnedWorkEnds final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    bool delayInventory()
    {
        return m_server->armFault(DevServer::fault(QStringLiteral("GET"), inventoryPath,
                                                   QStringLiteral("delay"), {{"delay_ms", 90000}}, 3));
    }

    // Every read a page of the management client starts at its load.
    bool delayPageReads()
    {
        for (const char *read : {"inventory", "sales", "reports", "dashboard", "profile"}) {
            if (!m_server->armFault(DevServer::fault(QStringLiteral("GET"),
                                                     managementPath + QLatin1String(read),
                                                     QStringLiteral("delay"), {{"delay_ms", 90000}}, 3)))
                return false;
        }
        return true;
    }

    static void signOutInTime(PosDevice &device)
    {
        const auto signOut = started(device.runtime->deactivateSession());
        QTRY_VERIFY_WITH_TIMEOUT(signOut->finished, waitMs);
        QVERIFY(!signOut->error);
        QCOMPARE(device.runtime->activeScopeKey(), QStringLiteral("signed-out"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init() { QVERIFY(m_server->clearFaults()); }

    void aManagementReadEndsWithItsOwner()
    {
        PosDevice device(*m_server, patientLimits());
        QVERIFY(device.start());
        auto owner = std::make_unique<QObject>();
        device.api->abandonWith(owner.get());
        QVERIFY(delayInventory());

        const auto read = started(device.api->inventory());
        QTRY_VERIFY_WITH_TIMEOUT(device.runtime->activeScopedWork() > 0, waitMs);
        owner.reset();
        QTRY_VERIFY_WITH_TIMEOUT(read->finished, waitMs);
        QCOMPARE(device.runtime->activeScopedWork(), 0);
        try {
            std::rethrow_exception(read->error);
        } catch (const ApiAbandonedException &) {
        } catch (...) {
            QFAIL("the read ended otherwise than abandoned");
        }
        signOutInTime(device);

        // The client itself stays usable: a later page may use it.
        device.runtime->selectPharmacyScope(PosDevice::pharmacyId, {QStringLiteral("pharmacy.sales")},
                                            device.api->readToken().value_or(QString()), 1);
        QVERIFY(m_server->clearFaults());
        const auto later = started(device.api->profile());
        QTRY_VERIFY_WITH_TIMEOUT(later->finished, waitMs);
        QVERIFY(!later->error);
    }

    void aClosedPointOfSaleEndsItsSearch()
    {
        PosDevice device(*m_server, patientLimits());
        QVERIFY(device.start());
        QVERIFY(delayInventory());
        korvi::platform::MemoryPreferencesStore preferences;
        auto window = std::make_unique<QWidget>();
        // The page starts its first search as it is built.
        new DesktopPosPage(device.api, device.runtime->activeScopeKey(), &preferences, window.get());
        QTRY_VERIFY_WITH_TIMEOUT(device.runtime->activeScopedWork() > 0, waitMs);

        window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(device.runtime->activeScopedWork(), 0, waitMs);
        signOutInTime(device);
    }

    // The dashboard and the customers page load as they are built; closing
    // either while the server holds every read back ends those reads.
    void aClosedPageEndsItsReads_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("overview") << QStringLiteral("overview");
        QTest::newRow("customers") << QStringLiteral("customers");
    }

    void aClosedPageEndsItsReads()
    {
        QFETCH(QString, page);
        PosDevice device(*m_server, patientLimits());
        QVERIFY(device.start());
        QVERIFY(delayPageReads());
        QTemporaryDir files;
        const korvi::platform::RootedStandardFolders folders(files.path());
        const DesktopCustomerFinanceExportService exports(folders);
        auto window = std::make_unique<QWidget>();
        if (page == u"overview")
            new DesktopOverviewPage(korvi::test::shell::owner(), {}, false, device.api, nullptr,
                                    window.get());
        else
            new DesktopCustomersFinancePage(device.api, exports, {}, window.get());
        QTRY_VERIFY_WITH_TIMEOUT(device.runtime->activeScopedWork() > 0, waitMs);

        window.reset();
        QTRY_COMPARE_WITH_TIMEOUT(device.runtime->activeScopedWork(), 0, waitMs);
        signOutInTime(device);
    }

    // Without an owner a client's read still ends at its own time limit.
    void aClientWithoutOwnerEndsAtItsLimit()
    {
        PosDevice device(*m_server, {.read = 1s, .readBeforeReachability = 1s, .write = 1s});
        QVERIFY(device.start());
        QVERIFY(delayInventory());
        const auto read = started(device.api->inventory());
        QTRY_VERIFY_WITH_TIMEOUT(read->finished, waitMs);
        QCOMPARE(device.runtime->activeScopedWork(), 0);
        signOutInTime(device);
    }
};

QTEST_MAIN(TestE2eOwnedWorkEnds)
#include "tst_e2e_owned_work_ends.moc"
