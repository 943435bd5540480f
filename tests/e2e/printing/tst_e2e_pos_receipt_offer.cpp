/*
 * Sells two units of one item on the real sales page and checks what follows the sale: whether a
 * receipt is offered, what reaches the printer, and that the sale stands either way. sellOnPage()
 * runs the checkout to its end while a QuestionAnswerer, created beforehand, clicks the dialog
 * from a timer. The runtime, server and API are set up once for all tests, whereas init() restores
 * the stock and installs a new fake bridge for each. Teardown has to release the API before the
 * runtime it was built over.
 */
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/sales/desktop_pos_receipt_offer.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/korvi_printer_failure.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_preferences_store.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/escpos_decoder.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/fake_thermal_bridge.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using korvi::offline::OfflineRuntime;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

namespace {

constexpr qint64 pharmacyId = 1;
constexpr qint64 itemId = 1001;
// One of the item's sale units. Selling two of it takes the stock from 500 to 498, so it counts as
// a single stock unit.
constexpr qint64 tabletUnit = 10011;

// Permissions are the one part that varies, since documents.print decides whether a receipt may be
// offered.
AuthSession sessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields);
}

// Reads barcodes with the external zbarimg tool, so the check does not depend on the code that
// drew them. -q suppresses the statistics and --raw leaves out the symbology prefix, which leaves
// one line per barcode. The result is empty when the image cannot be saved, the tool does not
// start or nothing is recognised. The temporary folder goes away on return.
QStringList barcodesIn(const QImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipt.png"));
    if (!image.save(path))
        return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), path});
    zbar.waitForFinished(60000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Answers every receipt question that opens, and counts them.
class QuestionAnswerer final : public QObject
{
public:
    // The question opens while the test is still waiting for the checkout, so nothing after that
    // call could click it. A timer runs in the event loop during the wait and looks for the dialog
    // every 20 ms, which is why this object has to exist before the sale begins.
    explicit QuestionAnswerer(bool yes)
        : m_yes(yes)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { answer(); });
        m_timer.start();
    }
    int asked = 0;
    QString title;
    QString text;

private:
    void answer()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<KorviQuestionDialog *>(widget);
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
                continue;
            // The mark is set on the dialog before the click, so a later tick that still finds it
            // visible skips it. Without the mark one question could be clicked and counted twice.
            dialog->setProperty("answered", true);
            ++asked;
            title = dialog->windowTitle();
            korvi::test::saveScreenshot(dialog, QStringLiteral("pos_receipt_offer"));
            QTest::mouseClick(m_yes ? dialog->yesButton() : dialog->noButton(), Qt::LeftButton);
        }
    }
    bool m_yes;
    QTimer m_timer;
};

} // namespace

// The receipt offer after a sale on the point-of-sale page, against the
// local backend, with the direct printer service over a fake bridge.
class TestE2ePosReceiptOffer final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_dir;
    std::unique_ptr<korvi::platform::RootedStandardFolders> m_folders;
    korvi::platform::MemorySecureStore m_store;
    // Declared before the scheduler, which keeps to this clock: members are built in this order
    // and destroyed in reverse.
    korvi::platform::FakeClock m_clock{QDateTime::currentDateTimeUtc()};
    korvi::platform::FakeScheduler m_scheduler{m_clock};
    korvi::platform::FakeConnectivitySource m_connectivity;
    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    korvi::test::FakePdfPrintRoute m_pdf;
    // Not owned. The bridge belongs to the shared printer service, and init() points this at the
    // new one for each test.
    korvi::test::FakeThermalBridge *m_bridge = nullptr;
    const KorviPrinterDescriptor m_printer{QStringLiteral("XP-80"), KorviPrinterTransport::usb,
                                           QStringLiteral("/dev/usb/lp0")};

    // Direct printing with a default printer is always on here, so the prompt flag alone decides
    // whether the page asks.
    KorviPrintSettings directSettings(bool prompt) const
    {
        KorviPrintSettings::Fields fields;
        fields.paperSize = KorviPaperSize::thermal80;
        fields.directPrintEnabled = true;
        fields.defaultPrinter = m_printer;
        fields.autoPromptAfterSale = prompt;
        return KorviPrintSettings(fields);
    }

    // A page over the runtime with the settings stored for the active scope;
    // sells two tablets and returns the checkout's result.
    DesktopPosCheckout::Result sellOnPage(const AuthSession &session, const KorviPrintSettings &settings)
    {
        // The settings are saved before the page is built and under the same scope key that the
        // page receives. The store is declared before the window, so it outlives the page that
        // holds a pointer to it.
        korvi::platform::MemoryPreferencesStore preferences;
        KorviPrintSettingsRepository(preferences, OfflineRuntime::instance().activeScopeKey())
            .saveNow(settings);
        QWidget window;
        window.resize(1440, 900);
        auto *page =
            new DesktopPosPage(m_api, OfflineRuntime::instance().activeScopeKey(), &preferences, &window);
        page->resize(window.size());
        page->setSession(session);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        // The sale confirmation is answered at once by a coroutine, so the receipt question is the
        // one dialog left for the answerer.
        page->checkout()->setConfirmation([](DesktopPosCart) -> QCoro::Task<bool> { co_return true; });
        const QJsonObject record = m_server->serverItem(itemId);
        page->checkout()->setCart(
            DesktopPosCart().addInventory(record, tabletUnit).addInventory(record, tabletUnit));
        m_notices.clear();
        // The page is the context object, so the connection ends with it, while the collected
        // notices stay in the test class for checks after the window is gone.
        QObject::connect(page->checkout(), &DesktopPosCheckout::notice, page,
                         [this](const QString &text, bool error) {
                             m_notices.append({text, error});
                         });
        const DesktopPosCheckout::Result result = *outcomeOf(page->checkout()->checkout()).value;
        // Copied now because the page and its cart are destroyed when this function returns.
        m_cartEmptyAfter = page->checkout()->cart().isEmpty();
        return result;
    }

    QList<std::pair<QString, bool>> m_notices;
    bool m_cartEmptyAfter = false;

private Q_SLOTS:
    // The order is a chain of needs: the server gives the token, the token goes into the store,
    // the runtime is built and given its scope and token reader before it is initialized, and the
    // API is created over the installed instance. The online check comes before any sale, so a
    // test does not start against a backend that was never reached.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        m_folders = std::make_unique<korvi::platform::RootedStandardFolders>(m_dir.path());
        const QString token = m_server->mintToken(QStringLiteral("07700000001"));
        m_store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), token);
        auto runtime =
            std::make_unique<OfflineRuntime>(*m_folders, m_store, m_clock, m_connectivity, m_scheduler,
                                             std::make_unique<korvi::offline::HttpReachabilityProbe>(
                                                 QUrl(m_server->apiUrl()), m_clock, m_scheduler));
        runtime->syncEngine().setApiBase(QUrl(m_server->apiUrl()));
        runtime->installSyncEngine();
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        OfflineRuntime &installed = OfflineRuntime::setUpInstance(std::move(runtime));
        QVERIFY(!outcomeOf(installed.initialize()).error);
        outcomeOf(installed.waitForInitialReachability());
        QVERIFY(installed.status().value().online());
        m_api = std::make_shared<korvi::services::PharmacyManagementApi>(installed, m_store);
        m_api->setApiBase(QUrl(m_server->apiUrl()));
        korvi::ui::setModulePdfPrintRoute(&m_pdf);
    }

    // Stock goes back to 500 so that a result does not depend on the sales of earlier tests. A new
    // bridge starts with no recorded connects or sends, which the exact counts below rely on.
    void init()
    {
        QVERIFY(m_server->setStock(itemId, 500));
        auto bridge = std::make_unique<korvi::test::FakeThermalBridge>();
        // Taken before the move, after which the unique_ptr is empty.
        m_bridge = bridge.get();
        KorviEscPosPrinterService::installShared(std::move(bridge), m_scheduler);
        m_pdf.calls.clear();
    }

    // The global route points at a member of this object, so it is withdrawn first. The API refers
    // to the runtime and goes next. The instance may be absent if setup stopped early. A running
    // sync gets up to 20 seconds to end before the runtime is torn down.
    void cleanupTestCase()
    {
        korvi::ui::setModulePdfPrintRoute(nullptr);
        m_api.reset();
        if (!OfflineRuntime::hasInstance())
            return;
        (void)QTest::qWaitFor([] { return !OfflineRuntime::instance().syncRunning(); }, 20000);
        OfflineRuntime::tearDownInstance();
    }

    void anAcceptedOfferPrintsTheSaleNumberDirectly()
    {
        QuestionAnswerer answerer(true);
        const DesktopPosCheckout::Result result =
            sellOnPage(sessionWith({QStringLiteral("documents.print")}), directSettings(true));
        QCOMPARE(result.outcome, DesktopPosCheckout::Outcome::Recorded);
        QCOMPARE(answerer.asked, 1);
        QCOMPARE(answerer.title, DesktopPosReceiptOffer::title());
        QVERIFY(m_cartEmptyAfter);
        QVERIFY(m_pdf.calls.isEmpty());
        // One connection and one send mean that the receipt went out as a single job, and the
        // empty PDF route above shows that it did not go there as well.
        QCOMPARE(m_bridge->connects.size(), 1);
        QCOMPARE(m_bridge->sends.size(), 1);
        const korvi::test::EscPosStream stream = korvi::test::decodeEscPos(m_bridge->allBytes());
        QVERIFY(stream.wellFormed);
        QCOMPARE(stream.image.width(), 576);
        const QString number = result.sale.value(QStringLiteral("sale_number")).toString();
        QVERIFY(!number.isEmpty());
        // The decoded image has to contain exactly one barcode, and it must read as the number the
        // server gave this sale. An empty number was ruled out just before, so the match cannot be
        // hollow.
        QCOMPARE(barcodesIn(stream.image), QStringList{number});
        for (const auto &[text, error] : m_notices)
            QVERIFY2(!error, qPrintable(text));
    }

    // Each row removes one of the two conditions and keeps the other, which shows that both the
    // setting and the permission are needed for the offer.
    void nothingIsAskedWithoutThePromptOrTheRight_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("prompt");
        QTest::newRow("prompt off") << QStringList{QStringLiteral("documents.print")} << false;
        QTest::newRow("without documents.print") << QStringList{QStringLiteral("pharmacy.sales")} << true;
    }

    void nothingIsAskedWithoutThePromptOrTheRight()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, prompt);
        // Set to accept, so a question that opened by mistake would be counted and could also lead
        // to a print.
        QuestionAnswerer answerer(true);
        const DesktopPosCheckout::Result result =
            sellOnPage(sessionWith(permissions), directSettings(prompt));
        QCOMPARE(result.outcome, DesktopPosCheckout::Outcome::Recorded);
        QCOMPARE(answerer.asked, 0);
        QVERIFY(m_bridge->sends.isEmpty());
        QVERIFY(m_pdf.calls.isEmpty());
        QVERIFY(m_cartEmptyAfter);
    }

    void aFailingBridgeKeepsTheSaleAndResetsTheInvoice()
    {
        // Has to be set before the sale, on the bridge that init() installed for this test.
        m_bridge->sendFailure = std::make_exception_ptr(
            KorviPrinterFailure(KorviPrinterFailureKind::connection, QStringLiteral("usb write failed")));
        QuestionAnswerer answerer(true);
        const DesktopPosCheckout::Result result =
            sellOnPage(sessionWith({QStringLiteral("documents.print")}), directSettings(true));
        QCOMPARE(result.outcome, DesktopPosCheckout::Outcome::Recorded);
        QCOMPARE(answerer.asked, 1);
        QVERIFY(m_cartEmptyAfter);
        // The failed attempt is recorded by the bridge, and a count of one shows that it is not
        // repeated.
        QCOMPARE(m_bridge->sends.size(), 1);
        // The cashier sees the "saved, but" prefix followed by advice for a connection failure,
        // not the raw "usb write failed" text. The flag true marks it as an error notice.
        const std::pair<QString, bool> expected{
            DesktopPosCheckout::savedButPrefix() +
                QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم اختبر الطابعة من "
                               "الإعدادات."),
            true};
        QVERIFY2(m_notices.contains(expected),
                 qPrintable(m_notices.isEmpty() ? QString() : m_notices.last().first));
        // The sale reached the server although printing failed: 500 - 2 = 498.
        QCOMPARE(m_server->stockOf(itemId), qint64(498));
    }

    // Declining affects the receipt alone; the sale is still recorded and the cart is emptied for
    // the next customer.
    void aDeclinedOfferPrintsNothing()
    {
        QuestionAnswerer answerer(false);
        const DesktopPosCheckout::Result result =
            sellOnPage(sessionWith({QStringLiteral("documents.print")}), directSettings(true));
        QCOMPARE(result.outcome, DesktopPosCheckout::Outcome::Recorded);
        QCOMPARE(answerer.asked, 1);
        QVERIFY(m_bridge->sends.isEmpty());
        QVERIFY(m_cartEmptyAfter);
    }
};

QTEST_MAIN(TestE2ePosReceiptOffer)
#include "tst_e2e_pos_receipt_offer.moc"
