// The window program in a process of its own, for one figure of resident
// memory per process (a process's peak never shrinks): started by the
// "window_program" benchmarks.
//
//   window_probe bare
//       a bare Qt window program: a QApplication with the theme, one shown
//       window with a label, painted
//   window_probe till FOLDER SERVER_PID
//       the program's window (KorviPharmacyApp over a runtime with its
//       default limits, its files under FOLDER) signed in to the server of
//       KORVI_API_ORIGIN as the owner of the demo pharmacy, which makes its
//       first synchronisation; the point of sale is opened with F2 at once
//       and scans an item every 250 ms through the synchronisation. Then
//       the server is stopped (SIGSTOP to SERVER_PID, so it is unreachable)
//       and, once the runtime knows it, the pharmacist opens the dashboard
//       (Ctrl+1) and refreshes it twenty times (Ctrl+R), then opens the
//       reports centre (F9): offline their dated figures are the local
//       tally over every item of the copy. Each page is painted once it
//       has loaded; then the counter goes back to the till (F2) and scans
//       three items.
//
// Both print "memory VmRSS VmHWM" (kB) at the end; "till" also prints
// "memory_synced ..." once the synchronisation has ended, a line
// "scan PHASE MS" per scan (Enter to the line in the invoice; -1 when it
// never came), "offline_from US" (the monotonic clock's microseconds when
// the server was stopped) and "sync_ms MS". With KORVI_DATABASE_JOB_TIMES
// set, the database worker's jobs are timed into that file. Any other line
// on standard output is a failure's reason.
#include "bench/memory/process_memory.h"
#include "tests/support/program_device.h"

#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_line.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/pharmacy_selection_page.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/screens/sales/desktop_pos_keyboard.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "packages/korvi_mobile_design_system/korvi_auth_scaffold.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_preferences_store.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <signal.h>

namespace {

using korvi::offline::OfflineRuntime;
using Page = KorviPharmacyApp::Page;

const QString kOwner = QStringLiteral("07700000001");
const QString kPassword = QStringLiteral("Korvi@2026");

long long monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int fail(const char *reason)
{
    std::printf("%s\n", reason);
    std::fflush(stdout);
    return 1;
}

int bare()
{
    QWidget window;
    window.resize(1450, 900);
    auto *label = new QLabel(QStringLiteral("صيدلية"), &window);
    (new QVBoxLayout(&window))->addWidget(label);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the bare window was not shown");
    QTest::qWait(200);
    korvi::bench::printMemoryStatus("memory");
    return 0;
}

using Device = korvi::test::ProgramDevice;

// Scans `barcode` into an empty invoice, as a scanner types it: the
// milliseconds from its Enter to the line in the invoice, -1 when it never
// came.
double scan(DesktopPosPage *page, const QString &barcode)
{
    page->checkout()->setCart(DesktopPosCart());
    QLineEdit *field = page->searchPanel()->field();
    field->setFocus();
    for (const QChar digit : barcode)
        QTest::keyClick(field, digit.toLatin1());
    QElapsedTimer took;
    took.start();
    QTest::keyClick(field, Qt::Key_Return);
    if (!QTest::qWaitFor([page] { return !page->checkout()->cart().isEmpty(); }, 30'000))
        return -1;
    return double(took.nsecsElapsed()) / 1e6;
}

int till(const QString &folder, qint64 serverPid)
{
    Device device(folder);
    device.start();
    if (!QTest::qWaitFor([&] { return device.settledOn(Page::Login); }, 30'000))
        return fail("the sign-in page did not come");
    auto *login = qobject_cast<LoginPage *>(device.app->currentPage());
    login->scaffold()->phoneField()->setText(kOwner);
    login->scaffold()->passwordField()->setText(kPassword);
    QTest::mouseClick(login->scaffold()->submitButton(), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return device.settledOn(Page::PharmacySelection); }, 30'000))
        return fail("the pharmacy choice did not come");
    auto *choice = qobject_cast<PharmacySelectionPage *>(device.app->currentPage());
    if (choice->tiles().isEmpty())
        return fail("no pharmacy to choose");
    // The first pharmacy is the demo's large one.
    QElapsedTimer syncing;
    syncing.start();
    QTest::mouseClick(choice->tiles().first(), Qt::LeftButton);
    const auto shell = [&device]() -> ManagementDesktopShell * {
        return device.app->currentPage() == nullptr
                   ? nullptr
                   : device.app->currentPage()->findChild<ManagementDesktopShell *>();
    };
    if (!QTest::qWaitFor([&] { return device.settledOn(Page::Management) && shell() && shell()->isReady(); },
                         60'000))
        return fail("the shell did not open");

    // F2 opens the point of sale.
    QTest::keyClick(shell(), Qt::Key_F2);
    DesktopPosPage *page = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                page = qobject_cast<DesktopPosPage *>(shell()->pageOf(QStringLiteral("sales")));
                return page != nullptr && !page->isSearching() && !page->results().isEmpty();
            },
            60'000))
        return fail("the point of sale did not list items");
    // Keys that meet a busy window stay one burst.
    page->keyboard()->setMaxGapMs(60'000);
    // The codes scanned: items sold in one unit with some in stock. The
    // first items by name are sold in several; the demo's syrups in one.
    korvi::services::PharmacyManagementApi api(OfflineRuntime::instance(), device.secureStore);
    QStringList barcodes;
    for (const QString &text : {QStringLiteral("شراب"), QStringLiteral("معلق"), QStringLiteral("قطرة")}) {
        korvi::services::ManagementInventoryQuery query;
        query.query = text;
        query.limit = 200;
        bool listed = false;
        auto listing = [&]() -> QCoro::Task<> {
            try {
                const QList<QJsonObject> records = co_await api.inventory(query);
                for (const QJsonObject &record : records) {
                    if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                        DesktopPosResultModel::stock(record) > 5 &&
                        !DesktopPosResultModel::barcode(record).isEmpty())
                        barcodes.append(DesktopPosResultModel::barcode(record));
                }
            } catch (const std::exception &error) {
                std::fprintf(stderr, "window probe: the items could not be listed: %s\n", error.what());
            }
            listed = true;
        }();
        (void)QTest::qWaitFor([&listed] { return listed; }, 60'000);
    }
    if (barcodes.isEmpty())
        return fail("no syrup sold in one unit is in stock");

    OfflineRuntime &runtime = OfflineRuntime::instance();
    const auto synced = [&runtime] {
        return !runtime.syncRunning() &&
               runtime.status().value().outcome() != korvi::offline::OfflineSyncOutcome::Idle;
    };
    int scans = 0;
    while (!synced() && syncing.elapsed() < 10 * 60'000) {
        std::printf("scan sync %.2f\n", scan(page, barcodes.at(scans++ % barcodes.size())));
        QTest::qWait(250);
    }
    if (runtime.status().value().outcome() != korvi::offline::OfflineSyncOutcome::Complete)
        return fail("the first synchronisation did not complete");
    std::printf("sync_ms %lld\n", static_cast<long long>(syncing.elapsed()));
    korvi::bench::printMemoryStatus("memory_synced");

    // The server stops answering; the runtime's next checks find it gone.
    std::printf("offline_from %lld\n", monotonicUs());
    if (::kill(pid_t(serverPid), SIGSTOP) != 0)
        return fail("the server could not be stopped");
    if (!device.stepUntil([&runtime] { return runtime.serverKnownUnavailable(); }))
        return fail("the runtime did not find the server gone");

    // What the pharmacist does once the server is gone: the dashboard
    // (Ctrl+1), refreshed a few times (Ctrl+R builds it anew), then the
    // reports centre (F9). Offline both compute their dated figures from the
    // local copy (the inventory's tally over every item).
    const auto overview = [&]() -> DesktopOverviewPage * {
        QWidget *page = shell()->pageOf(QStringLiteral("overview"));
        if (page == nullptr)
            return nullptr;
        if (auto *found = qobject_cast<DesktopOverviewPage *>(page))
            return found;
        return page->findChild<DesktopOverviewPage *>();
    };
    const auto reportsPage = [&]() -> ReportsPrintPage * {
        QWidget *page = shell()->pageOf(QStringLiteral("reports"));
        return page == nullptr ? nullptr : page->findChild<ReportsPrintPage *>();
    };
    // The pharmacist looks at the page once it has loaded (it is painted),
    // then goes back to the till and scans a few items.
    const auto lookThenScan = [&](const std::function<bool()> &settled) -> bool {
        if (!QTest::qWaitFor(settled, 10 * 60'000))
            return false;
        shell()->window()->repaint();
        QTest::keyClick(shell(), Qt::Key_F2);
        if (!QTest::qWaitFor([&] { return page->isVisible(); }, 10'000))
            return false;
        for (int offlineScans = 0; offlineScans < 3; ++offlineScans) {
            std::printf("scan offline %.2f\n", scan(page, barcodes.at(scans++ % barcodes.size())));
            QTest::qWait(100);
        }
        return true;
    };
    // Each load of the dashboard is a page of its own; a step ends when the
    // page it made has settled.
    const auto overviewSettled = [&](const QString &key) {
        return [&, key] {
            DesktopOverviewPage *found = overview();
            return found != nullptr && shell()->pageKeyOf(QStringLiteral("overview")) == key &&
                   found->loadState() != DesktopOverviewPage::LoadState::Loading;
        };
    };
    // Twenty: memory a refresh keeps after it ended shows as a peak that
    // grows with each one.
    constexpr int dashboardRefreshes = 20;
    for (int step = 0; step <= dashboardRefreshes; ++step) {
        const int before = shell()->refreshCount(QStringLiteral("overview"));
        QTest::keyClick(shell(), Qt::Key_1, Qt::ControlModifier);
        if (!QTest::qWaitFor([&] { return overview() != nullptr && overview()->isVisible(); }, 10'000))
            return fail("the dashboard did not open");
        if (step > 0)
            QTest::keyClick(shell(), Qt::Key_R, Qt::ControlModifier);
        const QString key = QStringLiteral("overview-") + QString::number(before + (step > 0 ? 1 : 0));
        if (!lookThenScan(overviewSettled(key)))
            return fail("the dashboard's offline load did not end");
        if (overview()->loadState() != DesktopOverviewPage::LoadState::Loaded)
            return fail("the dashboard did not load offline");
    }
    QTest::keyClick(shell(), Qt::Key_F9);
    if (!QTest::qWaitFor([&] { return reportsPage() != nullptr; }, 10'000))
        return fail("the reports centre did not open");
    if (!lookThenScan([&] { return reportsPage()->state() != ReportsPrintPage::State::Loading; }))
        return fail("the reports centre's offline load did not end");
    if (reportsPage()->state() != ReportsPrintPage::State::Loaded)
        return fail("the reports centre did not load offline");
    korvi::bench::printMemoryStatus("memory");
    ::kill(pid_t(serverPid), SIGCONT);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    korvi::design::KorviTheme::install(application);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 2 && arguments.at(1) == u"bare")
        return bare();
    if (arguments.size() >= 4 && arguments.at(1) == u"till")
        return till(arguments.at(2), arguments.at(3).toLongLong());
    std::fprintf(stderr, "usage: window_probe bare | till FOLDER SERVER_PID\n");
    return 2;
}
