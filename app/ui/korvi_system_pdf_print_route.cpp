/*
 * Prints a prepared document by joining the PDF print service to the system's dialogs, over the
 * window active at the time of the call.
 */
#include "korvi_system_pdf_print_route.h"

#include "app/services/korvi_pdf_print_route.h"
#include "app/ui/korvi_system_document_output.h"
#include "platform/standard_folders.h"

#include <QApplication>

QCoro::Task<> KorviSystemPdfPrintRoute::printPreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                                              KorviPrintSettings settings)
{
    // Static because the output keeps a reference to it.
    static const korvi::platform::SystemStandardFolders folders{};
    KorviSystemDocumentOutput output(QApplication::activeWindow(), folders);
    KorviPdfPrintService service(output);
    auto printing = service.printPreparedDocument(std::move(document), paper, std::move(settings));
    // Awaited here so that `output` and `service`, locals of this coroutine, outlive the printing.
    co_await std::move(printing);
}
