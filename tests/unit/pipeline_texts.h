#pragma once

#include <QString>

// The pipeline's texts as the user must see them, written out here rather
// than read from the code, so a changed text fails the tests.
namespace korvi::test::pipeline_texts {

inline const QString readUnavailable =
    QStringLiteral("الخادم غير متاح حالياً. أعد المحاولة بعد عودة الاتصال.");
inline const QString writeUnavailable =
    QStringLiteral("الخادم غير متاح حالياً؛ لم تُرسل العملية. أعد المحاولة بعد عودة الاتصال.");
inline const QString signedOut = QStringLiteral("انتهت جلسة الدخول. سجّل الدخول من جديد.");
inline const QString readFailed =
    QStringLiteral("تعذر الوصول إلى الخادم ضمن المهلة. تحقق من الاتصال ثم أعد المحاولة.");
inline const QString writeUnconfirmed =
    QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق "
                   "إرسالها تلقائياً. راجع أحدث البيانات قبل إعادة "
                   "المحاولة.");

} // namespace korvi::test::pipeline_texts
