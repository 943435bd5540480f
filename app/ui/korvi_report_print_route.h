#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>

// How a report that chooses its own page (A4 portrait or landscape, or the
// roll's page for thermal paper) reaches the print dialog or a PDF file.
// The PDF renderer lives above the screens, so screens reach it through
// this port. Printing completes when the system took the job and fails with
// KorviPrintException when it was cancelled; a cancelled save writes
// nothing and is no error.
class KorviReportPrintRoute
{
public:
    virtual ~KorviReportPrintRoute() = default;

    virtual QCoro::Task<> printDocument(KorviPrintDocument document, KorviPageFormat format,
                                        KorviPrintSettings settings) = 0;
    virtual QCoro::Task<> shareDocument(KorviPrintDocument document, KorviPageFormat format,
                                        KorviPrintSettings settings) = 0;
    // Loads the print fonts and logo ahead of the first print; never fails.
    virtual void warmup() {}
};

namespace korvi::ui {

// The route of the reports screen. The program installs the system one
// (KorviSystemReportPrintRoute: the renderer with the print and save
// dialogs) when it starts; tests install one over a fake output. Without a
// route every print and save fails with a sentence.
KorviReportPrintRoute &reportPrintRoute();
// Puts `route` in place until called again (null: none); the caller keeps
// it alive meanwhile.
void setReportPrintRoute(KorviReportPrintRoute *route);

} // namespace korvi::ui
