/*
 * Holds the process's share route, not owned, and stands in a failing one while the pointer is
 * null, so callers always get a usable reference.
 */
#include "korvi_module_share_route.h"

#include "app/services/korvi_print_exception.h"

namespace korvi::ui {
namespace {

class NoShareRoute final : public KorviPdfShareRoute
{
public:
    QCoro::Task<> sharePreparedDocument(KorviPrintDocument, KorviPaperSize, KorviPrintSettings) override
    {
        throw KorviPrintException(QStringLiteral("تعذر حفظ ملف PDF على هذا الجهاز."));
        // Makes the function a coroutine: the failure travels in the task, not out of the call.
        co_return;
    }
};

KorviPdfShareRoute *installedRoute = nullptr;

} // namespace

KorviPdfShareRoute &moduleShareRoute()
{
    static NoShareRoute none;
    return installedRoute != nullptr ? *installedRoute : none;
}

void setModuleShareRoute(KorviPdfShareRoute *route)
{
    installedRoute = route;
}

} // namespace korvi::ui
