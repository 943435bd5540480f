#pragma once

#include "app/services/korvi_print_routes.h"

// The program's PDF route for module pages: the printing service's
// renderer and the system print dialog, window-modal over the window that
// is active when the print starts, so the route needs no widget of its own
// and outlives every page.
class KorviSystemPdfPrintRoute final : public KorviPdfPrintRoute
{
public:
    QCoro::Task<> printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                        KorviPrintSettings settings) override;
};
