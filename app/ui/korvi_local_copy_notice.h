#pragma once

#include <QString>

namespace korvi::ui {

// The sentences a page puts beside its other read failures when figures it
// shows did not come from the server this time.

// The server's answer could not be used, and the page keeps the figures the
// server gave it last (for the same period).
inline QString keptServerFiguresText()
{
    return QStringLiteral("تعذر تحديث الأرقام من الخادم؛ تُعرض آخر أرقام وصلت منه.");
}

// The figures shown were read from, or computed on, this device's copy.
inline QString localCopyFiguresText()
{
    return QStringLiteral("الأرقام المعروضة من النسخة المحلية على هذا الجهاز، وقد لا تطابق أرقام الخادم.");
}

} // namespace korvi::ui
