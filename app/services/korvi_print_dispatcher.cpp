/*
 * Turns a sale or a ready document into one print on one of two routes, and folds whatever a route
 * throws into one exception type. printSaleReceipt builds the receipt, picks the route and the
 * cash flag, then hands over to printPreparedDocument, which awaits the route and translates its
 * failures. The two route references are the only state, so nothing carries over from one print to
 * the next.
 */
#include "korvi_print_dispatcher.h"

#include "app/models/json_readers.h"
#include "app/services/korvi_esc_pos_exception.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_routes.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_printer_failure.h"

KorviPrintDispatcher::KorviPrintDispatcher(KorviDirectPrintRoute &printerService,
                                           KorviPdfPrintRoute &pdfRoute)
    : m_printerService(printerService)
    , m_pdfRoute(pdfRoute)
{}

bool KorviPrintDispatcher::usesDirectRoute(const KorviPrintSettings &settings)
{
    // All three must hold: with direct printing on and a printer set, a4 still takes the PDF route
    // while thermal58 goes direct.
    return settings.directPrintEnabled() && settings.defaultPrinter().has_value() &&
           settings.paperSize() != KorviPaperSize::a4;
}

bool KorviPrintDispatcher::isCashSale(const QJsonObject &sale)
{
    // A sale without a method counts as cash, in step with the receipt, where
    // localizePaymentMethod prints the cash label for an empty value.
    const QString method = korvi::json::recordText(sale.value(QStringLiteral("payment_method"))).toLower();
    // Methods are the server's codes; a label shown to people decides nothing.
    return method.isEmpty() || method == u"cash" || method == u"cash_on_delivery";
}

QCoro::Task<> KorviPrintDispatcher::printSaleReceipt(QPointer<QObject> screen, QJsonObject sale,
                                                     KorviPrintSettings settings)
{
    KorviPrintDocument document = KorviPrintService::saleReceiptDocument(sale, settings);
    // Route and paper are read before settings is moved into the call below; afterwards the object
    // no longer holds dependable values.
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
    // The direct route learns the paper only from the settings, so the caller's choice has to be
    // written into them.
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
        // Must come before the catch-all, which would replace this exception's finished sentence
        // with a general one.
        throw;
    } catch (const KorviEscPosException &e) {
        // The sentence is kept, while the kind falls to its default, `other`.
        throw KorviPrintException(e.message());
    } catch (...) {
        // A time-out and every failure a printer's system reported by its
        // code are told by their kind; anything else by the route's default.
        const KorviPrinterFailureKind kind = printerFailureKindOf(std::current_exception());
        throw KorviPrintException(printerFailureText(kind, placeOf(direct)), kind);
    }
}

KorviPrintFailurePlace KorviPrintDispatcher::placeOf(bool direct)
{
    return direct ? KorviPrintFailurePlace::directPrint : KorviPrintFailurePlace::dialogPrint;
}

QCoro::Task<> KorviPrintDispatcher::dispose()
{
    co_return;
}

QString KorviPrintDispatcher::timeoutText()
{
    return printerFailureText(KorviPrinterFailureKind::timeout, KorviPrintFailurePlace::directPrint);
}

QString KorviPrintDispatcher::friendlyErrorMessage(const std::exception_ptr &error, bool direct)
{
    // std::rethrow_exception needs a non-null pointer, so a null error goes straight to the lookup
    // at the end.
    if (error) {
        try {
            // Rethrowing is the way to learn the type held by an exception_ptr; the empty
            // catch-all lets other types fall through to the general sentence.
            std::rethrow_exception(error);
        } catch (const KorviPrintException &e) {
            return e.message();
        } catch (const KorviEscPosException &e) {
            return e.message();
        } catch (...) {
        }
    }
    return printerFailureText(printerFailureKindOf(error), placeOf(direct));
}
