/*
 * Sorts printer failures into kinds and turns a kind into the Arabic sentence for the user. An
 * errno from a device call becomes a kind through kindOfErrno(), and the kind travels inside the
 * exception. printerFailureKindOf() gets it back out of a stored exception_ptr, and
 * printerFailureText() words it for the place where it is told.
 */
#include "korvi_printer_failure.h"

#include "app/services/korvi_print_exception.h"

#include <cerrno>

// m_utf8 is made from m_detail, not from the parameter, which has already been moved from; this
// relies on m_detail being declared before m_utf8. what() can then hand out a pointer that lasts
// as long as the exception.
KorviPrinterFailure::KorviPrinterFailure(KorviPrinterFailureKind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_utf8(m_detail.toUtf8())
{}

// Pass errno as saved straight after the failing call, since a later call may overwrite it. A code
// not listed, 0 included, gives other.
KorviPrinterFailureKind KorviPrinterFailure::kindOfErrno(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
    case EROFS:
        return KorviPrinterFailureKind::permission;
    case ENOENT:
    case ENOTDIR:
        return KorviPrinterFailureKind::notFound;
    case ENODEV:
    case ENXIO:
    case EPIPE:
    case ESHUTDOWN:
        // usblp: the printer was unplugged, or its node has no device.
        return KorviPrinterFailureKind::connection;
    case EIO:
        // usblp: the printer reports itself off-line or in error.
        return KorviPrinterFailureKind::unavailable;
    case ENOSPC:
        // usblp: the printer reports its paper out.
        return KorviPrinterFailureKind::outOfPaper;
    case EBUSY:
    case EAGAIN:
        // usblp opens one program at a time.
        return KorviPrinterFailureKind::busy;
    case ETIMEDOUT:
        return KorviPrinterFailureKind::timeout;
    default:
        return KorviPrinterFailureKind::other;
    }
}

KorviPrinterFailureKind printerFailureKindOf(const std::exception_ptr &failure)
{
    // rethrow_exception() must not be given a null pointer, so that case is answered first.
    if (!failure)
        return KorviPrinterFailureKind::other;
    // Rethrowing is how the type behind an exception_ptr is found. A KorviPrinterTimeoutException
    // lands in the first handler through its base class and gives timeout; the last handler keeps
    // a foreign exception from leaving the function.
    try {
        std::rethrow_exception(failure);
    } catch (const KorviPrinterFailure &e) {
        return e.kind();
    } catch (const KorviPrintException &e) {
        return e.kind();
    } catch (...) {
        return KorviPrinterFailureKind::other;
    }
}

QString printerFailureText(KorviPrinterFailureKind kind, KorviPrintFailurePlace place)
{
    const bool setup = place == KorviPrintFailurePlace::printerSetup;
    // Two cases leave this switch without a sentence: other, and timeout at printerSetup. The
    // place then decides below. So a timeout at directPrint returns its own sentence here, while
    // at printerSetup it runs through both switches to the last return.
    switch (kind) {
    case KorviPrinterFailureKind::permission:
        return setup ? QStringLiteral("تعذر الوصول إلى Bluetooth أو USB. امنح التطبيق الصلاحية ثم أعد الفحص.")
                     : QStringLiteral("تعذر الوصول إلى الطابعة. تحقق من صلاحية Windows ومن أن الطابعة ليست "
                                      "مستخدمة من برنامج آخر.");
    case KorviPrinterFailureKind::unavailable:
        return setup ? QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال.")
                     : QStringLiteral(
                           "الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال ثم أعد المحاولة.");
    case KorviPrinterFailureKind::connection:
        return setup ? QStringLiteral(
                           "تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم أعد المحاولة.")
                     : QStringLiteral("تعذر الاتصال بالطابعة. أعد توصيل USB أو اقتران Bluetooth ثم اختبر "
                                      "الطابعة من الإعدادات.");
    case KorviPrinterFailureKind::timeout:
        // The printers page tells a late answer as any other failed command.
        if (setup)
            break;
        return QStringLiteral(
            "انتهت مهلة الاتصال بالطابعة. تحقق من تشغيلها واتصال USB أو Bluetooth ثم أعد المحاولة.");
    case KorviPrinterFailureKind::notFound:
        return QStringLiteral(
            "لم يُعثر على الطابعة. تحقق من توصيلها ومن أنها ما زالت معرّفة في النظام ثم أعد المحاولة.");
    case KorviPrinterFailureKind::outOfPaper:
        return QStringLiteral("نفد الورق في الطابعة. ضع لفة ورق جديدة ثم أعد المحاولة.");
    case KorviPrinterFailureKind::busy:
        return QStringLiteral("الطابعة مشغولة ببرنامج آخر أو بمهمة سابقة. انتظر حتى تفرغ ثم أعد المحاولة.");
    case KorviPrinterFailureKind::refused:
        return QStringLiteral(
            "رفضت الطابعة مهمة الطباعة. تحقق من أنها مفعّلة وتقبل المهام في إعدادات النظام ثم أعد المحاولة.");
    case KorviPrinterFailureKind::other:
        break;
    }
    switch (place) {
    case KorviPrintFailurePlace::directPrint:
        return QStringLiteral(
            "تعذرت الطباعة المباشرة. تحقق من اتصال الطابعة وإعدادها الافتراضي، أو استخدم نافذة الطباعة.");
    case KorviPrintFailurePlace::dialogPrint:
        return QStringLiteral("تعذر فتح مهمة الطباعة. تحقق من وجود طابعة معرفة في النظام ثم أعد المحاولة.");
    // Needs no sentence here: the one after the switch serves the setup page.
    case KorviPrintFailurePlace::printerSetup:
        break;
    }
    return QStringLiteral("تعذر تنفيذ أمر الطابعة. تحقق من اتصالها وإعدادها الافتراضي ثم أعد المحاولة.");
}
