#pragma once

#include "app/services/desktop_stocktake_draft.h"
#include "app/services/korvi_print_document.h"

#include <QDateTime>
#include <QString>

// The printable stocktake record "محضر جرد المخزون": one table of the
// draft's lines with what the system holds, what was counted and the
// difference, for review before the differences are applied. Building it
// reads nothing but the draft.
class DesktopStocktakePrintService final
{
public:
    DesktopStocktakePrintService() = delete;

    static KorviPrintDocument build(const DesktopStocktakeDraft &draft);

    // "yyyy-MM-dd HH:mm" in local time, without seconds.
    static QString _date(const QDateTime &dateTime);
    // The text without control, zero-width and direction characters,
    // trimmed; a text longer than 16 characters without a space is cut into
    // groups of 8 by spaces, so a long draft id can wrap in its cell.
    static QString _breakIdentifier(const QString &text);
};
