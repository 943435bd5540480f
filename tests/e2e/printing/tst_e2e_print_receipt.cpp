/*
 * Runs one sale through the checkout against a local development server and inspects the print job
 * it leads to. When the sale is recorded, the receipt offer loads the stored print settings,
 * fetches the pharmacy's profile, merges the two and hands the sale to a dispatcher built on two
 * fake routes. The fakes keep the calls they receive, so no printer is involved, and the checks
 * compare the single PDF call with the JSON the server returned for the sale.
 */
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_settings_repository.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/pos_device.h"
#include "tests/unit/task_outcome.h"

#include <QTest>

using korvi::test::DevServer;
using korvi::test::FakeDirectPrintRoute;
using korvi::test::FakePdfPrintRoute;
using korvi::test::outcomeOf;

namespace {

// Paracetamol 500 of the demo pharmacy, sold by the strip of 10.
constexpr qint64 itemId = 1001;
// One of this unit counts as 10 base units, which is why the receipt line checked below ends in
// 10.
constexpr qint64 stripUnit = 10012;

} // namespace

// A sale recorded on the local backend, printed as the till offers its
// receipt: settings of the active scope completed from the pharmacy's
// profile, the receipt built from the server's answer, the PDF route.
class TestE2ePrintReceipt final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        // A failure here makes Qt Test skip the sale, and the server's own error text is printed
        // as the reason.
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void recordedSaleReachesThePdfRoute()
    {
        korvi::test::pos::PosDevice device(*m_server);
        QVERIFY(device.start());
        korvi::platform::MemoryPreferencesStore preferences;
        FakeDirectPrintRoute direct;
        FakePdfPrintRoute pdf;
        // Direct printing is on, but the stored paper is A4: the PDF route.
        KorviPrintSettingsRepository::activeScope(preferences, *device.runtime)
            .saveNow(KorviPrintSettings({.directPrintEnabled = true,
                                         .defaultPrinter = KorviPrinterDescriptor(
                                             QStringLiteral("XP-80C"), KorviPrinterTransport::usb)}));

        DesktopPosCheckout checkout(device.api);
        // Agrees at once, so the checkout never waits for a person.
        checkout.setConfirmation([](DesktopPosCart) -> QCoro::Task<bool> { co_return true; });
        auto api = device.api;
        auto *runtime = device.runtime.get();
        // Captures the preferences and both fake routes by reference, so the offer must finish
        // while this function's locals are alive. The checks after the checkout also rely on it
        // having run by then.
        checkout.setReceiptOffer([&, api, runtime](QJsonObject sale, DesktopPosCart) -> QCoro::Task<> {
            const KorviPrintSettingsRepository repository =
                KorviPrintSettingsRepository::activeScope(preferences, *runtime);
            auto loading = repository.load();
            const KorviPrintSettings stored = co_await std::move(loading);
            auto reading = api->profile();
            const QJsonObject profile = co_await std::move(reading);
            KorviPrintDispatcher dispatcher(direct, pdf);
            auto printing = dispatcher.printSaleReceipt(nullptr, sale, stored.resolveWithProfile(profile));
            co_await std::move(printing);
            // The dispatcher lives in this coroutine, so its disposal is awaited before the
            // coroutine ends and destroys it.
            auto disposing = dispatcher.dispose();
            co_await std::move(disposing);
        });
        checkout.setCart(DesktopPosCart().addInventory(m_server->serverItem(itemId), stripUnit));

        const auto sold = outcomeOf(checkout.checkout());
        QVERIFY(!sold.error);
        QCOMPARE(sold.value->outcome, DesktopPosCheckout::Outcome::Recorded);
        const QJsonObject sale = sold.value->sale;
        const QString number = sale.value(QStringLiteral("sale_number")).toString();
        QVERIFY(!number.isEmpty());

        // The first fake must stay untouched although the saved settings turn direct printing on
        // and name a USB printer.
        QVERIFY(direct.calls.isEmpty());
        QCOMPARE(pdf.calls.size(), 1);
        const FakePdfPrintRoute::Call &call = pdf.calls.first();
        QCOMPARE(call.paper, KorviPaperSize::a4);
        // The name, phone and address were not among the saved settings, so finding them here
        // shows that the profile was merged in.
        QCOMPARE(call.settings.pharmacyName(), QStringLiteral("صيدلية الشفاء"));
        QCOMPARE(call.settings.phone(), QStringLiteral("07701234567"));
        QCOMPARE(call.settings.address(), QStringLiteral("الكرادة داخل، شارع 62"));

        const KorviPrintDocument &document = call.document;
        QVERIFY(document.isReceipt);
        // The barcode carries the unbroken sale number, while the printed row below splits it with
        // the service's own helper.
        QCOMPARE(document.barcodeData, std::optional<QString>(number));
        QCOMPARE(document.metadata.first(),
                 std::make_pair(QStringLiteral("رقم الفاتورة"),
                                KorviPrintService::breakLongIdentifier(number, 7)));
        QCOMPARE(document.metadata.at(2),
                 std::make_pair(QStringLiteral("طريقة الدفع"), QStringLiteral("نقدي")));
        const KorviPrintSection &items = document.sections.first();
        QCOMPARE(items.rows.size(), 1);
        const QJsonObject line = sale.value(QStringLiteral("items")).toArray().first().toObject();
        QCOMPARE(items.rows.first().first(), line.value(QStringLiteral("product_name_snapshot")).toString());
        QVERIFY2(items.rows.first().at(1).endsWith(QStringLiteral("\nالأساس: 10")),
                 qPrintable(items.rows.first().at(1)));
        // The total is formatted with the settings the route received, so the expected text
        // follows the same options as the printed one.
        const QString net = KorviPrintService::formatReceiptAmount(
            sale.value(QStringLiteral("total_iqd")).toInteger(), call.settings);
        QVERIFY(items.summary.contains(std::make_pair(QStringLiteral("الصافي"), net)));
    }
};

// No widgets are created and the dispatcher gets a null first argument, so an application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestE2ePrintReceipt)
#include "tst_e2e_print_receipt.moc"
