#pragma once

#include <QString>

class QWidget;

namespace korvi::design {
class KorviLabel;
}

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

// The sentence for figures of a load some of whose reads answered from the
// local copy or from the server's kept answer; empty when all came from the
// server. The local copy is said first: its figures differ the most.
inline QString figuresSourceText(bool fromLocalCopy, bool kept)
{
    if (fromLocalCopy)
        return localCopyFiguresText();
    return kept ? keptServerFiguresText() : QString();
}

// The line a page shows above figures that did not come from the server:
// `text` in the warning's amber, wrapped, named `name`.
korvi::design::KorviLabel *figuresSourceNotice(const QString &text, const QString &name, QWidget *parent);

} // namespace korvi::ui
