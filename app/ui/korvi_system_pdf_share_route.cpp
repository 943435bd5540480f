/*
 * Shares a prepared document as a PDF in two layers. The inner route passes the document to the
 * printing service with the output it was built on; the outer one builds that output over the
 * active window for one share and awaits the inner route.
 */
#include "korvi_system_pdf_share_route.h"

#include "app/services/korvi_print_service.h"
#include "app/ui/korvi_system_document_output.h"
#include "platform/standard_folders.h"

#include <QApplication>

QCoro::Task<> KorviPdfShareService::sharePreparedDocument(KorviPrintDocument document, KorviPaperSize paper,
                                                          KorviPrintSettings settings)
{
    auto sharing =
        KorviPrintService::sharePreparedDocument(m_output, std::move(document), paper, std::move(settings));
    co_await std::move(sharing);
}

QCoro::Task<> KorviSystemPdfShareRoute::sharePreparedDocument(KorviPrintDocument document,
                                                              KorviPaperSize paper,
                                                              KorviPrintSettings settings)
{
    static const korvi::platform::SystemStandardFolders folders{};
    KorviSystemDocumentOutput output(QApplication::activeWindow(), folders);
    KorviPdfShareService service(output);
    auto sharing = service.sharePreparedDocument(std::move(document), paper, std::move(settings));
    // The output and the service live in this coroutine's frame, and the service holds the output
    // by reference, so the share has to finish here.
    co_await std::move(sharing);
}
