#include "korvi_print_dispatcher.h"

#include "app/models/failure_text.h"
#include "app/models/json_readers.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_routes.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_printer_timeout_exception.h"

#include <initializer_list>

namespace {

bool holdsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

KorviPrintDispatcher::KorviPrintDispatcher(KorviDirectPrintRoute &printerService,
                                           KorviPdfPrintRoute &pdfRoute)
    : m_printerService(printerService)
    , m_pdfRoute(pdfRoute)
{}

bool KorviPrintDispatcher::usesDirectRoute(const KorviPrintSettings &settings)
{
    return settings.directPrintEnabled() && settings.defaultPrinter().has_value() &&
           settings.paperSize() != KorviPaperSize::a4;
}

bool KorviPrintDispatcher::isCashSale(const QJsonObject &sale)
{
    const QString method = korvi::json::recordText(sale.value(QStringLiteral("payment_method"))).toLower();
    // Methods are the server's codes; a label shown to people decides nothing.
    return method.isEmpty() || method == u"cash" || method == u"cash_on_delivery";
}

QCoro::Task<> KorviPrintDispatcher::printSaleReceipt(QPointer<QObject> screen, QJsonObject sale,
                                                     KorviPrintSettings settings)
{
    KorviPrintDocument document = KorviPrintService::saleReceiptDocument(sale, settings);
    const bool direct = usesDirectRoute(settings);
    const KorviPaperSize paper = settings.paperSize();
    auto printing = printPreparedDocument(std::move(screen), direct, std::move(document), paper,
                                          std::move(settings), isCashSale(sale));
    co_await std::move(printing);
}

QCoro::Task<> KorviPrintDispatcher::printPreparedDocument(QPointer<QObject> screen, bool direct,
                                                          KorviPrintDocument document, KorviPaperSize paper,
                                                          KorviPrintSettings settings, bool cashSale)
{
    KorviPrintSettings onPaper = settings.copyWith({.paperSize = paper});
    try {
        if (direct) {
            auto printing = m_printerService.printDocument(std::move(screen), std::move(document),
                                                           std::move(onPaper), cashSale);
            co_await std::move(printing);
        } else {
            auto printing = m_pdfRoute.printPreparedDocument(std::move(document), paper, std::move(onPaper));
            co_await std::move(printing);
        }
    } catch (const KorviPrintException &) {
        throw;
    } catch (const KorviEscPosException &e) {
        throw KorviPrintException(e.message());
    } catch (const KorviPrinterTimeoutException &) {
        throw KorviPrintException(timeoutText());
    } catch (...) {
        throw KorviPrintException(friendlyErrorMessage(std::current_exception(), direct));
    }
}

QCoro::Task<> KorviPrintDispatcher::dispose()
{
    co_return;
}

QString KorviPrintDispatcher::timeoutText()
{
    return QStringLiteral(
        "انتهت مهلة الاتصال بالطابعة. تحقق من تشغيلها واتصال USB أو Bluetooth ثم أعد المحاولة.");
}

QString KorviPrintDispatcher::friendlyErrorMessage(const std::exception_ptr &error, bool direct)
{
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const KorviPrintException &e) {
            return e.message();
        } catch (...) {
        }
    }
    // The words are looked for anywhere: "unable" holds "ble" and so reads
    // as a connection failure.
    const QString text =
        korvi::userMessageOf(error).value_or(korvi::whatOf(error).value_or(QString())).toLower();
    if (holdsAny(text, {"access", "permission", "denied"}))
        return QStringLiteral(
            "تعذر الوصول إلى الطابعة. تحقق من صلاحية Windows ومن أن الطابعة ليست مستخدمة من برنامج آخر.");
    if (holdsAny(text, {"offline", "not available", "unavailable"}))
        return QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال ثم أعد المحاولة.");
    if (holdsAny(text, {"usb", "bluetooth", "ble", "connect"}))
        return QStringLiteral(
            "تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم اختبر الطابعة من الإعدادات.");
    if (direct)
        return QStringLiteral(
            "تعذرت الطباعة المباشرة. تحقق من اتصال الطابعة وإعدادها الافتراضي، أو استخدم نافذة الطباعة.");
    return QStringLiteral("تعذر فتح مهمة الطباعة. تحقق من وجود طابعة معرفة في النظام ثم أعد المحاولة.");
}
