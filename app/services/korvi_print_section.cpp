/*
 * Gives each section layout its qualified text form, spelled out in full for every value.
 */
#include "korvi_print_section.h"

QString toText(KorviPrintSectionLayout layout)
{
    switch (layout) {
    case KorviPrintSectionLayout::table:
        return QStringLiteral("KorviPrintSectionLayout.table");
    case KorviPrintSectionLayout::statementSummary:
        return QStringLiteral("KorviPrintSectionLayout.statementSummary");
    case KorviPrintSectionLayout::statementEntries:
        return QStringLiteral("KorviPrintSectionLayout.statementEntries");
    case KorviPrintSectionLayout::saleReceiptItems:
        return QStringLiteral("KorviPrintSectionLayout.saleReceiptItems");
    }
    // An empty string is left for a number outside the enumeration; a new layout needs its own
    // case above.
    return {};
}
