#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_print_settings.h"
#include "app/services/korvi_printer_failure.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>

class KorviDirectPrintRoute;
class KorviPdfPrintRoute;

// Decides how one ready document reaches paper: directly on the default
// thermal printer, or as a PDF through the system print dialog; never the
// other route after a failure. Made for one print over the shared routes,
// which it neither owns nor changes; callers await dispose() afterwards,
// whether the print succeeded or failed.
class KorviPrintDispatcher final
{
public:
    // Both routes must outlive the dispatcher's running print.
    KorviPrintDispatcher(KorviDirectPrintRoute &printerService, KorviPdfPrintRoute &pdfRoute);

    // A sale receipt goes direct exactly when direct printing is on, a
    // default printer is set and the paper is a roll.
    static bool usesDirectRoute(const KorviPrintSettings &settings);
    // Cash when the payment method code is empty, "cash" or
    // "cash_on_delivery" (lower-cased; hyphens and spaces are not folded).
    static bool isCashSale(const QJsonObject &sale);

    // Builds the sale's receipt and prints it on the route of the settings.
    // A malformed sale fails with its raw error before a route is chosen;
    // every failure of a route is a KorviPrintException.
    QCoro::Task<> printSaleReceipt(QPointer<QObject> screen, QJsonObject sale, KorviPrintSettings settings);
    // Prints on the route the caller chose, with the settings' paper
    // replaced by `paper`. Fails with KorviPrintException only.
    QCoro::Task<> printPreparedDocument(QPointer<QObject> screen, bool direct, KorviPrintDocument document,
                                        KorviPaperSize paper, KorviPrintSettings settings,
                                        bool cashSale = false);
    // Does nothing and never fails; linked printers stay linked.
    QCoro::Task<> dispose();

    // The sentence for a failed print: a KorviPrintException's or a
    // KorviEscPosException's own message, else the sentence of the kind a
    // printer's failure carries, else the default of the route.
    static QString friendlyErrorMessage(const std::exception_ptr &error, bool direct);
    // The sentence of a direct print that timed out.
    static QString timeoutText();

private:
    static KorviPrintFailurePlace placeOf(bool direct);

    KorviDirectPrintRoute &m_printerService;
    KorviPdfPrintRoute &m_pdfRoute;
};
