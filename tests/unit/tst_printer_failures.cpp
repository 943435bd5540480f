/*
 * Native error codes from errno, CUPS, the Windows spooler and Bluetooth discovery are turned into
 * printer failures, and both the resulting kind and the Arabic sentence shown for it are checked.
 * For each row, bornOf builds the failure with the classifier of its source and sentencesOf gives
 * the expected texts, which are spelt out here rather than taken from the app. The same failure
 * then goes through a fake direct route into the dispatcher and straight to the printers page, so
 * one row covers both places. Rows share no state, since the routes and the dispatcher are built
 * anew for each.
 */
#include "app/models/failure_text.h"
#include "app/screens/printing/printer_connections_page.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_ble_bridge.h"
#include "app/services/thermal/korvi_cups_bridge.h"
#include "app/services/thermal/windows_spooler.h"
#include "tests/support/fake_print_routes.h"
#include "tests/unit/task_outcome.h"

#include <QTest>

#include <cerrno>
#include <cups/ipp.h>

using korvi::test::outcomeOf;
using Kind = KorviPrinterFailureKind;

namespace {

// The sentences the two print routes and the printers page say.
struct Sentences
{
    // Expected twice: in the error a print through the dispatcher ends with, and from
    // friendlyErrorMessage given the raw failure.
    QString direct;
    // Expected from PrinterConnectionsPage::friendlyText.
    QString setup;
};

// This sentence and the next three read the same in both places, so sentencesOf returns each of
// them twice. They are compared in full, so a change of wording in the app has to be repeated
// here.
const QString notFound =
    QStringLiteral("لم يُعثر على الطابعة. تحقق من توصيلها ومن أنها ما زالت معرّفة في النظام ثم أعد المحاولة.");
const QString outOfPaper = QStringLiteral("نفد الورق في الطابعة. ضع لفة ورق جديدة ثم أعد المحاولة.");
const QString busy =
    QStringLiteral("الطابعة مشغولة ببرنامج آخر أو بمهمة سابقة. انتظر حتى تفرغ ثم أعد المحاولة.");
const QString refused = QStringLiteral(
    "رفضت الطابعة مهمة الطباعة. تحقق من أنها مفعّلة وتقبل المهام في إعدادات النظام ثم أعد المحاولة.");

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new kind. Until such a kind gets a case, it falls through to the generic pair at the end.
Sentences sentencesOf(Kind kind)
{
    // Serves both timeout and other: the page words them alike, while the direct route has a
    // separate sentence for a timeout.
    const QString setupGeneric =
        QStringLiteral("تعذر تنفيذ أمر الطابعة. تحقق من اتصالها وإعدادها الافتراضي ثم أعد المحاولة.");
    switch (kind) {
    case Kind::permission:
        return {QStringLiteral("تعذر الوصول إلى الطابعة. تحقق من صلاحية Windows ومن أن الطابعة ليست مستخدمة "
                               "من برنامج آخر."),
                QStringLiteral("تعذر الوصول إلى Bluetooth أو USB. امنح التطبيق الصلاحية ثم أعد الفحص.")};
    // The two texts differ only in their ending: the direct one also asks the user to try again.
    case Kind::unavailable:
        return {QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال ثم أعد المحاولة."),
                QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال.")};
    case Kind::connection:
        return {QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم اختبر الطابعة من "
                               "الإعدادات."),
                QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم أعد المحاولة.")};
    case Kind::timeout:
        return {QStringLiteral(
                    "انتهت مهلة الاتصال بالطابعة. تحقق من تشغيلها واتصال USB أو Bluetooth ثم أعد المحاولة."),
                setupGeneric};
    case Kind::notFound:
        return {notFound, notFound};
    case Kind::outOfPaper:
        return {outOfPaper, outOfPaper};
    case Kind::busy:
        return {busy, busy};
    case Kind::refused:
        return {refused, refused};
    // Leaves the switch for the generic pair below, the same way out as a value without a case.
    case Kind::other:
        break;
    }
    return {
        QStringLiteral("تعذرت الطباعة المباشرة. تحقق من اتصال الطابعة وإعدادها الافتراضي، أو استخدم نافذة "
                       "الطباعة."),
        setupGeneric};
}

// The failure as the bridge of `source` makes it from the code and text
// its system gave.
KorviPrinterFailure bornOf(const QString &source, int code, const QString &systemText)
{
    // The source names must be spelt exactly as in the rows, because whatever matches none of the
    // three tests is treated as a Bluetooth code.
    if (source == u"errno")
        return KorviPrinterFailure(KorviPrinterFailure::kindOfErrno(code), systemText);
    if (source == u"cups")
        return KorviPrinterFailure(KorviCupsBridge::failureKindOf(code), systemText);
    // The table keeps the codes of all four systems in one int column, so the spooler's and the
    // Bluetooth codes are cast back to the type their classifier takes.
    if (source == u"spooler")
        return KorviPrinterFailure(korvi::thermal::spoolerFailureKind(static_cast<unsigned long>(code)),
                                   systemText);
    return KorviPrinterFailure(
        KorviBleBridge::failureKindOf(static_cast<QBluetoothDeviceDiscoveryAgent::Error>(code)), systemText);
}

} // namespace

// A printer's failure is born with the kind of the code its system gave,
// and the user reads the sentence of that kind on the printing routes and
// on the printers page, whatever the system's text says, in whatever
// language.
class TstPrinterFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFailureIsToldByItsCode_data()
    {
        // QFETCH finds these columns by name and checks the type, so a renamed or retyped column
        // must change in the test function too.
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("systemText");
        QTest::addColumn<Kind>("kind");
        using Agent = QBluetoothDeviceDiscoveryAgent;
        // Streams the values in the order the columns were added; source becomes a QString because
        // its column holds one.
        const auto row = [](const char *name, const char *source, int code, const QString &text, Kind kind) {
            QTest::newRow(name) << QString::fromLatin1(source) << code << text << kind;
        };
        // A node someone else holds, in German.
        row("usblp busy, German", "errno", EBUSY, QStringLiteral("Das Gerät oder die Ressource ist belegt"),
            Kind::busy);
        row("usblp access, French", "errno", EACCES, QStringLiteral("Permission non accordée"),
            Kind::permission);
        row("usblp unplugged", "errno", ENODEV, QStringLiteral("No such device"), Kind::connection);
        row("usblp off-line", "errno", EIO, QStringLiteral("Input/output error"), Kind::unavailable);
        // The text speaks of storage space, so only the code can lead to outOfPaper.
        row("usblp paper out", "errno", ENOSPC, QStringLiteral("No space left on device"), Kind::outOfPaper);
        // With no text at all the code must still be enough to find the kind.
        row("usblp time-out", "errno", ETIMEDOUT, QString(), Kind::timeout);
        // The text would suggest permission, but EINVAL must stay other: the counterpart of the
        // French EACCES row, where the code alone gives permission.
        row("usblp anything else", "errno", EINVAL, QStringLiteral("Permission denied"), Kind::other);
        // Said "not available", yet a queue that takes no jobs refuses.
        row("CUPS not accepting jobs", "cups", IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS,
            QStringLiteral("Printer unavailable: not accepting jobs"), Kind::refused);
        row("CUPS no such queue, German", "cups", IPP_STATUS_ERROR_NOT_FOUND,
            QStringLiteral("Der Drucker oder die Klasse existiert nicht."), Kind::notFound);
        row("CUPS not authorised", "cups", IPP_STATUS_ERROR_NOT_AUTHORIZED,
            QStringLiteral("Nicht autorisiert"), Kind::permission);
        row("CUPS busy", "cups", IPP_STATUS_ERROR_BUSY, QString(), Kind::busy);
        row("CUPS stopped printer", "cups", IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED, QString(),
            Kind::unavailable);
        // "Unable" holds "ble", which once read as a Bluetooth failure.
        row("CUPS internal", "cups", IPP_STATUS_ERROR_INTERNAL, QStringLiteral("Unable to connect"),
            Kind::other);
        row("spooler access, Arabic Windows", "spooler", 5, QStringLiteral("تم رفض الوصول."),
            Kind::permission);
        row("spooler out of paper", "spooler", 28, QStringLiteral("The printer is out of paper."),
            Kind::outOfPaper);
        row("spooler no such printer", "spooler", 1801,
            QStringLiteral("Le nom de l'imprimante n'est pas valide."), Kind::notFound);
        row("spooler queue full", "spooler", 61, QString(), Kind::busy);
        row("spooler service stopped", "spooler", 1722, QString(), Kind::unavailable);
        // Code 0 is a failure here as well and must give unavailable, not other.
        row("no spooler here", "spooler", 0, QStringLiteral("the Windows print spooler is not available"),
            Kind::unavailable);
        row("Bluetooth off, reworded", "bluetooth", Agent::PoweredOffError, QStringLiteral("Adapter is down"),
            Kind::connection);
        row("Bluetooth permission", "bluetooth", Agent::MissingPermissionsError, QString(), Kind::permission);
        row("Bluetooth unsupported", "bluetooth", Agent::UnsupportedPlatformError, QString(),
            Kind::unavailable);
        // Names both Bluetooth and a permission in its text, yet an unknown error code must remain
        // other.
        row("Bluetooth unknown", "bluetooth", Agent::UnknownError,
            QStringLiteral("Bluetooth permission denied"), Kind::other);
    }

    void aFailureIsToldByItsCode()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        QFETCH(QString, systemText);
        QFETCH(Kind, kind);
        const KorviPrinterFailure failure = bornOf(source, code, systemText);
        QCOMPARE(failure.kind(), kind);
        // The system's text has to be kept word for word in detail(), although the sentences
        // expected below never quote it.
        QCOMPARE(failure.detail(), systemText);
        const Sentences expected = sentencesOf(kind);

        // The direct route, as the dispatcher reports it.
        korvi::test::FakeDirectPrintRoute direct;
        korvi::test::FakePdfPrintRoute pdf;
        // Set before the print call, so that the dispatcher meets this failure during it. The pdf
        // route keeps its defaults.
        direct.failure = std::make_exception_ptr(failure);
        KorviPrintDispatcher dispatcher(direct, pdf);
        const auto printed = outcomeOf(dispatcher.printPreparedDocument(
            nullptr, true, KorviPrintDocument{}, KorviPaperSize::thermal80, KorviPrintSettings()));
        // The caller must receive a KorviPrintException rather than the raw KorviPrinterFailure,
        // and the kind must still be readable from it, as checked two lines further on.
        QVERIFY(printed.failedWith<KorviPrintException>());
        // A missing message becomes an empty string, so the comparison fails with a readable
        // difference instead of reading an empty optional.
        QCOMPARE(korvi::userMessageOf(printed.error).value_or(QString()), expected.direct);
        QCOMPARE(printerFailureKindOf(printed.error), kind);
        // Here the raw failure is passed, not the exception from the dispatcher; both must lead to
        // the same sentence.
        QCOMPARE(KorviPrintDispatcher::friendlyErrorMessage(direct.failure, true), expected.direct);

        // The printers page.
        QCOMPARE(PrinterConnectionsPage::friendlyText(direct.failure), expected.setup);
    }
};

// The test class is defined in a .cpp file, so the moc output has to be included below for its
// Q_OBJECT code to be built.
QTEST_MAIN(TstPrinterFailures)
#include "tst_printer_failures.moc"
