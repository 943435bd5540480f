/*
 * Holds the one print route of the process as a pointer it does not own, and answers with a route
 * that always fails while none is set.
 */
#include "korvi_module_print_route.h"

#include "app/services/korvi_print_exception.h"

namespace korvi::ui {
namespace {

class NoPdfPrintRoute final : public KorviPdfPrintRoute
{
public:
    QCoro::Task<> printPreparedDocument(KorviPrintDocument, KorviPaperSize, KorviPrintSettings) override
    {
        throw KorviPrintException(QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
        // Never reached, but it makes this a coroutine, so the exception surfaces at the caller's
        // co_await.
        co_return;
    }
};

KorviPdfPrintRoute *installedRoute = nullptr;

} // namespace

KorviPdfPrintRoute &modulePdfPrintRoute()
{
    static NoPdfPrintRoute none;
    return installedRoute != nullptr ? *installedRoute : none;
}

void setModulePdfPrintRoute(KorviPdfPrintRoute *route)
{
    installedRoute = route;
}

} // namespace korvi::ui
