/*
 * Prints and shares reports in two layers. The inner route unpacks the document into the printing
 * service's arguments, along with the output it holds by reference. The outer route keeps no
 * state: for each print or share it builds an output over the window active at that moment, wraps
 * it in an inner route and awaits that.
 */
#include "korvi_system_report_print_route.h"

#include "app/services/korvi_print_service.h"
#include "app/ui/korvi_system_document_output.h"
#include "platform/standard_folders.h"

#include <QApplication>

QCoro::Task<> KorviPdfReportPrintRoute::printDocument(KorviPrintDocument document, KorviPageFormat format,
                                                      KorviPrintSettings settings)
{
    // The document is this coroutine's own copy, so its fields, passed on without a move, stay
    // valid until the awaited print ends.
    auto printing = KorviPrintService::printDocument(m_output, document.title, document.subtitle,
                                                     document.metadata, document.sections,
                                                     std::move(settings), document.barcodeData, format);
    co_await std::move(printing);
}

QCoro::Task<> KorviPdfReportPrintRoute::shareDocument(KorviPrintDocument document, KorviPageFormat format,
                                                      KorviPrintSettings settings)
{
    auto sharing = KorviPrintService::shareDocument(m_output, document.title, document.subtitle,
                                                    document.metadata, document.sections, std::move(settings),
                                                    document.barcodeData, format);
    co_await std::move(sharing);
}

void KorviPdfReportPrintRoute::warmup()
{
    KorviPrintService::warmup();
}

namespace {

const korvi::platform::SystemStandardFolders &userFolders()
{
    // Built at the first print or share and kept until the program exits, so it outlives each
    // output that is given it.
    static const korvi::platform::SystemStandardFolders folders{};
    return folders;
}

} // namespace

QCoro::Task<> KorviSystemReportPrintRoute::printDocument(KorviPrintDocument document, KorviPageFormat format,
                                                         KorviPrintSettings settings)
{
    KorviSystemDocumentOutput output(QApplication::activeWindow(), userFolders());
    KorviPdfReportPrintRoute route(output);
    auto printing = route.printDocument(std::move(document), format, std::move(settings));
    // Awaited here because the output and the route are locals of this frame, and the inner task
    // uses them while it runs.
    co_await std::move(printing);
}

QCoro::Task<> KorviSystemReportPrintRoute::shareDocument(KorviPrintDocument document, KorviPageFormat format,
                                                         KorviPrintSettings settings)
{
    KorviSystemDocumentOutput output(QApplication::activeWindow(), userFolders());
    KorviPdfReportPrintRoute route(output);
    auto sharing = route.shareDocument(std::move(document), format, std::move(settings));
    co_await std::move(sharing);
}

void KorviSystemReportPrintRoute::warmup()
{
    // Warming up needs no output, so no window or inner route is involved.
    KorviPrintService::warmup();
}
