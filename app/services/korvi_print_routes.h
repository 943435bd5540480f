#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_enums.h"
#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

// The two ways a ready document reaches paper, as the print dispatcher sees
// them. The PDF renderer and the direct thermal service implement them;
// tests use fakes (tests/support/fake_print_routes.h).

// Renders the document as a PDF at `paper` and hands it to the system print
// dialog; completes when the system took the job. Fails with
// KorviPrintException, among others when the user cancelled the dialog.
class KorviPdfPrintRoute
{
public:
    virtual ~KorviPdfPrintRoute() = default;

    virtual QCoro::Task<> printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                                KorviPrintSettings settings) = 0;
};

// Prints the document as a raster on the default thermal printer of
// `settings`, cuts when they say so, and pulses the cash drawer after a cash
// sale when they say so. `screen` is the calling screen (null once it is
// gone). Fails with KorviEscPosException with its own sentence, with
// KorviPrinterTimeoutException when the printer did not answer in time, or
// with another error. Its linked printers belong to it and outlive every
// print.
class KorviDirectPrintRoute
{
public:
    virtual ~KorviDirectPrintRoute() = default;

    virtual QCoro::Task<> printDocument(QPointer<QObject> screen, KorviPrintDocument document,
                                        KorviPrintSettings settings, bool cashSale) = 0;
};
