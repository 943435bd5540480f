#pragma once

#include <QChar>
#include <QString>

namespace korvi::ui {

// The text kept left to right inside a right-to-left line (a phone, a date
// and time): without the isolate, "0770 123 4567" would show its groups in
// reverse order.
inline QString leftToRightRun(const QString &text)
{
    return QChar(0x2066) + text + QChar(0x2069);
}

} // namespace korvi::ui
