/*
 * Checks how a print is sent to one of two routes, direct to the printer or through a PDF, and how
 * a failure of the chosen route turns into a message for the user. Both routes are fakes that
 * record their calls and can be given a failure to report, so no printer is touched. Each test
 * sets up the fakes, runs the dispatcher's task through outcomeOf, then reads the outcome's error
 * and the recorded calls. The data functions supply settings, payment methods and exceptions, and
 * the slot of the same name runs once for each row.
 */
#include "app/models/json_readers.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_printer_timeout_exception.h"
#include "tests/support/fake_print_routes.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTest>

#include <stdexcept>

using korvi::test::FakeDirectPrintRoute;
using korvi::test::FakePdfPrintRoute;
using korvi::test::outcomeOf;

// Both types are used as test columns, which store their cells by Qt meta type. The macro has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(KorviPaperSize)

namespace {

// One USB printer shared by the tests. The dispose test also uses its fingerprint as the key of
// the linked printer.
const KorviPrinterDescriptor printer(QStringLiteral("XP-80C"), KorviPrinterTransport::usb, std::nullopt,
                                     QStringLiteral("0416"), QStringLiteral("5011"));

// A well-formed sale. Its number S-17 is expected back as the barcode of the printed document, and
// the cash tests replace its payment method on a copy.
const QJsonObject sale{
    {"sale_number", "S-17"},
    {"payment_method", "cash"},
    {"items", QJsonArray{QJsonObject{
                  {"product_name_snapshot", "باراسيتامول"}, {"quantity", 2}, {"unit_price_iqd", 1500}}}}};

// The expected texts are written out here and not read from the dispatcher, so a changed wording
// fails the tests. The time-out text is the exception: the rows take it from timeoutText(), which
// pins where it is used but not how it reads.
const QString accessText = QStringLiteral(
    "تعذر الوصول إلى الطابعة. تحقق من صلاحية Windows ومن أن الطابعة ليست مستخدمة من برنامج آخر.");
const QString offlineText =
    QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال ثم أعد المحاولة.");
const QString connectionText =
    QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم اختبر الطابعة من الإعدادات.");
// The two defaults differ by route: an unrecognised failure gets this one on the direct route and
// pdfDefault on the other.
const QString directDefault = QStringLiteral(
    "تعذرت الطباعة المباشرة. تحقق من اتصال الطابعة وإعدادها الافتراضي، أو استخدم نافذة الطباعة.");
const QString pdfDefault =
    QStringLiteral("تعذر فتح مهمة الطباعة. تحقق من وجود طابعة معرفة في النظام ثم أعد المحاولة.");
const QString cancelledText = QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة.");

// The dispatcher over fakes of both routes, as one print of a caller uses it.
struct Printing
{
    FakeDirectPrintRoute direct;
    FakePdfPrintRoute pdf;
    // Declared after the fakes because it is built from them. Members are constructed in order of
    // declaration, so moving it up would hand it objects that do not exist yet.
    KorviPrintDispatcher dispatcher{direct, pdf};
};

// Rethrows the stored exception to get at its type and text. The pointer must not be null, since
// rethrowing a null exception_ptr is undefined; the caller checks failedWith first. Another type
// gives a marker text, so the comparison fails with something readable.
QString messageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KorviPrintException &e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<not a print exception>");
    }
}

} // namespace

// Which route a print takes, what the routes are told, and what a failure
// on either route becomes.
class TestPrintDispatcher final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first three rows each break one condition of the direct route: printing switched on, a
    // default printer, roll paper. The last two meet all three, once for each roll width.
    void receiptRoute_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withPrinter");
        QTest::addColumn<KorviPaperSize>("paper");
        QTest::addColumn<bool>("direct");
        QTest::newRow("off") << false << true << KorviPaperSize::thermal80 << false;
        QTest::newRow("no printer") << true << false << KorviPaperSize::thermal80 << false;
        QTest::newRow("A4") << true << true << KorviPaperSize::a4 << false;
        QTest::newRow("58 mm roll") << true << true << KorviPaperSize::thermal58 << true;
        QTest::newRow("80 mm roll") << true << true << KorviPaperSize::thermal80 << true;
    }

    void receiptRoute()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, withPrinter);
        QFETCH(KorviPaperSize, paper);
        QFETCH(bool, direct);
        KorviPrintSettings::Fields fields{.paperSize = paper, .directPrintEnabled = enabled};
        // Without this the default printer stays unset, which is what the "no printer" row needs.
        if (withPrinter)
            fields.defaultPrinter = printer;
        const KorviPrintSettings settings(fields);
        // The static question and the print that follows must agree. Testing both catches a print
        // that picks its route by some other rule.
        QCOMPARE(KorviPrintDispatcher::usesDirectRoute(settings), direct);

        Printing printing;
        QObject screen;
        const auto done = outcomeOf(printing.dispatcher.printSaleReceipt(&screen, sale, settings));
        QVERIFY(!done.error);
        // Exactly one route is asked. These two checks also guard the first() calls below: a
        // failed QCOMPARE leaves the function, so first() is not reached on an empty list.
        QCOMPARE(printing.direct.calls.size(), direct ? 1 : 0);
        QCOMPARE(printing.pdf.calls.size(), direct ? 0 : 1);
        const KorviPrintDocument document =
            direct ? printing.direct.calls.first().document : printing.pdf.calls.first().document;
        QCOMPARE(document.title, QStringLiteral("فاتورة بيع"));
        QCOMPARE(document.barcodeData, std::optional<QString>(QStringLiteral("S-17")));
        if (direct) {
            // The caller's screen has to reach the route as the same object, not merely as some
            // non-null one.
            QCOMPARE(printing.direct.calls.first().screen.data(), &screen);
            QCOMPARE(printing.direct.calls.first().settings.paperSize(), paper);
        } else {
            QCOMPARE(printing.pdf.calls.first().paper, paper);
            QCOMPARE(printing.pdf.calls.first().settings.paperSize(), paper);
        }
    }

    // The caller's choice holds on the prepared path: the settings' paper is
    // replaced, and the direct route is asked even with direct printing off
    // (it refuses on its own then).
    void preparedDocumentTakesTheCallersRoute()
    {
        Printing printing;
        KorviPrintDocument document;
        document.title = QStringLiteral("المخزون");
        // 80 mm differs from both papers requested below, A4 and 58 mm, so a route that got the
        // settings' own paper would show. Direct printing is not switched on here.
        const KorviPrintSettings settings({.paperSize = KorviPaperSize::thermal80});
        QVERIFY(!outcomeOf(printing.dispatcher.printPreparedDocument(nullptr, false, document,
                                                                     KorviPaperSize::a4, settings))
                     .error);
        QCOMPARE(printing.pdf.calls.size(), 1);
        QCOMPARE(printing.pdf.calls.first().paper, KorviPaperSize::a4);
        QCOMPARE(printing.pdf.calls.first().settings.paperSize(), KorviPaperSize::a4);
        QCOMPARE(printing.pdf.calls.first().document.title, QStringLiteral("المخزون"));

        QVERIFY(!outcomeOf(printing.dispatcher.printPreparedDocument(nullptr, true, document,
                                                                     KorviPaperSize::thermal58, settings))
                     .error);
        // A count of one after two prints also proves that the first print did not touch the
        // direct route.
        QCOMPARE(printing.direct.calls.size(), 1);
        QCOMPARE(printing.direct.calls.first().settings.paperSize(), KorviPaperSize::thermal58);
        // This path receives a finished document and no sale record, so the print is not reported
        // as a cash sale.
        QVERIFY(!printing.direct.calls.first().cashSale);
    }

    // The drawer opens for cash only: the route is told whether the sale was
    // paid in cash.
    void cashSale_data()
    {
        QTest::addColumn<QJsonValue>("method");
        QTest::addColumn<bool>("cash");
        // An undefined value stands for a sale without the key. A missing method and a null one
        // both count as cash.
        QTest::newRow("no payment method") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("null") << QJsonValue() << true;
        // The capital letter shows that case does not matter in the comparison.
        QTest::newRow("cash") << QJsonValue(QStringLiteral("Cash")) << true;
        QTest::newRow("cash_on_delivery") << QJsonValue(QStringLiteral("cash_on_delivery")) << true;
        // A sale's method is a code; a label's words open no drawer.
        QTest::newRow("a label, not a code") << QJsonValue(QStringLiteral("نقداً")) << false;
        QTest::newRow("credit") << QJsonValue(QStringLiteral("credit")) << false;
        QTest::newRow("hyphens are not folded") << QJsonValue(QStringLiteral("cash-on-delivery")) << false;
        QTest::newRow("card") << QJsonValue(QStringLiteral("card")) << false;
    }

    void cashSale()
    {
        QFETCH(QJsonValue, method);
        QFETCH(bool, cash);
        QJsonObject record = sale;
        // The shared sale is paid in cash, so the key is removed from the copy first. The
        // undefined row then has no key at all, while the null row gets the key with a null value.
        record.remove(QStringLiteral("payment_method"));
        if (!method.isUndefined())
            record.insert(QStringLiteral("payment_method"), method);
        QCOMPARE(KorviPrintDispatcher::isCashSale(record), cash);

        Printing printing;
        // These settings meet the conditions of the direct route, because the cash flag is read
        // from a call recorded there.
        const KorviPrintSettings settings({.paperSize = KorviPaperSize::thermal80,
                                           .directPrintEnabled = true,
                                           .openDrawerAfterCashSale = true,
                                           .defaultPrinter = printer});
        QVERIFY(!outcomeOf(printing.dispatcher.printSaleReceipt(nullptr, record, settings)).error);
        QCOMPARE(printing.direct.calls.size(), 1);
        QCOMPARE(printing.direct.calls.first().cashSale, cash);
    }

    void routeFailures_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("message");
        QTest::newRow("print exception unchanged")
            << std::make_exception_ptr(KorviPrintException(cancelledText)) << false << cancelledText;
        QTest::newRow("ESC/POS message kept")
            << std::make_exception_ptr(KorviEscPosException(QStringLiteral("الطباعة المباشرة غير مفعلة.")))
            << true << QStringLiteral("الطباعة المباشرة غير مفعلة.");
        QTest::newRow("time-out") << std::make_exception_ptr(KorviPrinterTimeoutException()) << true
                                  << KorviPrintDispatcher::timeoutText();
        using Kind = KorviPrinterFailureKind;
        // The text is German on purpose: the kind alone leads to the access message, whatever
        // language the failure's text is in.
        QTest::newRow("permission, direct")
            << std::make_exception_ptr(KorviPrinterFailure(Kind::permission, "Zugriff verweigert")) << true
            << accessText;
        QTest::newRow("unavailable") << std::make_exception_ptr(KorviPrinterFailure(Kind::unavailable, ""))
                                     << false << offlineText;
        QTest::newRow("connection") << std::make_exception_ptr(KorviPrinterFailure(Kind::connection, ""))
                                    << true << connectionText;
        // The text speaks of connecting, yet the kind is other, so the default of the route is
        // expected and not connectionText.
        QTest::newRow("printer's failure of no kind")
            << std::make_exception_ptr(KorviPrinterFailure(Kind::other, "could not connect")) << true
            << directDefault;
        // Words of a failure's text decide nothing: "unable" once read as
        // Bluetooth ("ble"), "access denied" as a permission.
        QTest::newRow("words, PDF") << std::make_exception_ptr(std::runtime_error("Unable to start the job"))
                                    << false << pdfDefault;
        QTest::newRow("words, direct")
            << std::make_exception_ptr(std::runtime_error("ACCESS Denied by the spooler")) << true
            << directDefault;
        QTest::newRow("no word, direct")
            << std::make_exception_ptr(std::runtime_error("boom")) << true << directDefault;
        QTest::newRow("no word, PDF")
            << std::make_exception_ptr(std::runtime_error("boom")) << false << pdfDefault;
        // A thrown int is not derived from std::exception, so a handler for that base alone would
        // let it through to the caller.
        QTest::newRow("not an exception, PDF") << std::make_exception_ptr(42) << false << pdfDefault;
    }

    void routeFailures()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, direct);
        QFETCH(QString, message);
        Printing printing;
        // Both fakes get the same failure, so a print on the wrong route would still produce an
        // error. The call counts at the end are what tell the routes apart.
        printing.direct.failure = failure;
        printing.pdf.failure = failure;
        const auto done = outcomeOf(printing.dispatcher.printPreparedDocument(
            nullptr, direct, KorviPrintDocument{}, direct ? KorviPaperSize::thermal80 : KorviPaperSize::a4,
            KorviPrintSettings()));
        QVERIFY(done.failedWith<KorviPrintException>());
        QCOMPARE(messageOf(done.error), message);
        // The print exception keeps the kind of the printer's failure.
        QCOMPARE(printerFailureKindOf(done.error), printerFailureKindOf(failure));
        // No fallback to the other route.
        QCOMPARE(printing.direct.calls.size(), direct ? 1 : 0);
        QCOMPARE(printing.pdf.calls.size(), direct ? 0 : 1);
    }

    void friendlyErrorMessage_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("message");
        QTest::newRow("print exception") << std::make_exception_ptr(KorviPrintException(QStringLiteral("نص")))
                                         << true << QStringLiteral("نص");
        QTest::newRow("permission") << std::make_exception_ptr(
                                           KorviPrinterFailure(KorviPrinterFailureKind::permission, ""))
                                    << false << accessText;
        // The time-out keeps its own text with the PDF flag too; it does not fall back to the
        // route's default.
        QTest::newRow("time-out, PDF") << std::make_exception_ptr(KorviPrinterTimeoutException()) << false
                                       << KorviPrintDispatcher::timeoutText();
        QTest::newRow("words decide nothing")
            << std::make_exception_ptr(std::runtime_error("device not available")) << true << directDefault;
        QTest::newRow("ESC/POS message kept")
            << std::make_exception_ptr(KorviEscPosException(QStringLiteral("USB غير موصول"))) << false
            << QStringLiteral("USB غير موصول");
        // The English text of the format error is meant for developers, so the user gets the
        // route's default in its place.
        QTest::newRow("malformed sale")
            << std::make_exception_ptr(korvi::json::FormatError("sale items must be a list")) << false
            << pdfDefault;
        // A null exception_ptr cannot be rethrown to look at its type, yet the function has to
        // answer it, with the default of the route.
        QTest::newRow("none") << std::exception_ptr() << true << directDefault;
    }

    void friendlyErrorMessage()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(bool, direct);
        QFETCH(QString, message);
        QCOMPARE(KorviPrintDispatcher::friendlyErrorMessage(failure, direct), message);
    }

    // A malformed sale fails before a route is chosen, with its own error.
    void malformedSaleReachesTheCallerRaw()
    {
        Printing printing;
        const auto done = outcomeOf(
            printing.dispatcher.printSaleReceipt(nullptr, {{"items", "two lines"}}, KorviPrintSettings()));
        // The error arrives as FormatError and not wrapped in a print exception. A caller that
        // wants text for the user can pass it to friendlyErrorMessage, as the "malformed sale" row
        // does.
        QVERIFY(done.failedWith<korvi::json::FormatError>());
        QVERIFY(printing.direct.calls.isEmpty());
        QVERIFY(printing.pdf.calls.isEmpty());
    }

    void disposeAfterAFailureLeavesThePrinterLinked()
    {
        Printing printing;
        // The fake starts with the printer already linked, so the test can see whether a failed
        // print or the dispose call drops the link.
        printing.direct.linkedPrinters = {printer.fingerprint()};
        printing.direct.failure = std::make_exception_ptr(KorviPrinterTimeoutException());
        const KorviPrintSettings settings(
            {.paperSize = KorviPaperSize::thermal80, .directPrintEnabled = true, .defaultPrinter = printer});
        QVERIFY(outcomeOf(printing.dispatcher.printSaleReceipt(nullptr, sale, settings)).error);
        QVERIFY(!outcomeOf(printing.dispatcher.dispose()).error);
        QCOMPARE(printing.direct.linkedPrinters, QSet<QString>{printer.fingerprint()});

        // The next sale's dispatcher prints on the same linked printer.
        printing.direct.failure = nullptr;
        // A second dispatcher over the same route objects, while the first is already disposed. It
        // shows that disposing one dispatcher leaves the shared routes usable for the next.
        KorviPrintDispatcher next(printing.direct, printing.pdf);
        QVERIFY(!outcomeOf(next.printSaleReceipt(nullptr, sale, settings)).error);
        QVERIFY(!outcomeOf(next.dispose()).error);
        // The failed print was recorded as well, so the successful one makes two.
        QCOMPARE(printing.direct.calls.size(), 2);
        QCOMPARE(printing.direct.linkedPrinters, QSet<QString>{printer.fingerprint()});
    }
};

// A core application without a GUI is enough here. The .moc file has to be included after the
// class, since a Q_OBJECT class defined in a source file needs its generated code in the same
// unit.
QTEST_GUILESS_MAIN(TestPrintDispatcher)
#include "tst_print_dispatcher.moc"
