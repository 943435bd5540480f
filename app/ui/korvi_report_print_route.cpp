/*
 * Keeps one route for the whole program and falls back to one that fails every request while none
 * is installed, so callers always get a usable reference.
 */
#include "korvi_report_print_route.h"

#include "app/services/korvi_print_exception.h"

namespace korvi::ui {
namespace {

class NoReportRoute final : public KorviReportPrintRoute
{
public:
    QCoro::Task<> printDocument(KorviPrintDocument, KorviPageFormat, KorviPrintSettings) override
    {
        throw KorviPrintException(QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
        // Makes this a coroutine: the exception is kept in the task and reaches the caller on
        // co_await.
        co_return;
    }

    QCoro::Task<> shareDocument(KorviPrintDocument, KorviPageFormat, KorviPrintSettings) override
    {
        throw KorviPrintException(QStringLiteral("تعذر حفظ ملف PDF على هذا الجهاز."));
        co_return;
    }
};

KorviReportPrintRoute *installedRoute = nullptr;

} // namespace

KorviReportPrintRoute &reportPrintRoute()
{
    static NoReportRoute none;
    return installedRoute != nullptr ? *installedRoute : none;
}

void setReportPrintRoute(KorviReportPrintRoute *route)
{
    // Not owned here; null brings the fallback back.
    installedRoute = route;
}

} // namespace korvi::ui
