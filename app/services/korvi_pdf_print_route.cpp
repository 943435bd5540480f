/*
 * Hands the prepared document to the printing service together with this route's output, and
 * finishes only when that printing task has finished.
 */
#include "korvi_pdf_print_route.h"

#include "app/services/korvi_print_service.h"

QCoro::Task<> KorviPdfPrintService::printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                                          KorviPrintSettings settings)
{
    auto printing =
        KorviPrintService::printPreparedDocument(m_output, std::move(document), paper, std::move(settings));
    co_await std::move(printing);
}
