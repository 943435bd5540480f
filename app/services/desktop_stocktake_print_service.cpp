/*
 * Turns a stocktake draft into a printable document with one table: a row of text cells for each
 * line, totals below it, and the draft's id, times and progress as metadata. The build method is
 * the entry point; file-local helpers word the difference and state cells and keep the sums in
 * range, while _date and _breakIdentifier shape the metadata values. No state is kept between
 * calls.
 */
#include "desktop_stocktake_print_service.h"

#include <limits>

namespace {

// The report's sums stop at the ends of the 64-bit range instead of
// wrapping: a printed sum is never a wrong number of another sign.
qint64 saturatingAdd(qint64 left, qint64 right)
{
    qint64 sum = 0;
    if (!qAddOverflow(left, right, &sum))
        return sum;
    // Overflow needs two operands of the same sign, so the sign of `right` alone tells which end
    // was passed: the maximum plus 1 stays the maximum.
    return right > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

bool isHiddenCharacter(char16_t c)
{
    // Tabs and line breaks fall in the first range, so they vanish instead of becoming spaces:
    // "ab", a line break and "cd" give "abcd".
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E);
}

QString differenceCell(const DesktopStocktakeLine &line)
{
    if (!line.countedQuantity)
        return QStringLiteral("-");
    // Comparing first picks the sign and lets the smaller value be taken from the larger: 7
    // counted against 10 gives "-3", 12 gives "+2".
    const qint64 counted = *line.countedQuantity;
    const qint64 expected = line.expectedQuantity;
    if (counted == expected)
        return QStringLiteral("0");
    // The magnitude as an unsigned 64-bit difference is exact even where the
    // signed difference would leave its range.
    if (counted > expected)
        return QStringLiteral("+") + QString::number(quint64(counted) - quint64(expected));
    return QStringLiteral("-") + QString::number(quint64(expected) - quint64(counted));
}

QString stateCell(const DesktopStocktakeLine &line)
{
    // Must come first: hasDifference is also false without a count, so an uncounted line would
    // otherwise print as matching.
    if (!line.countedQuantity)
        return QStringLiteral("بانتظار العد");
    return line.hasDifference() ? QStringLiteral("يوجد فرق") : QStringLiteral("مطابق");
}

} // namespace

KorviPrintDocument DesktopStocktakePrintService::build(const DesktopStocktakeDraft &draft)
{
    KorviPrintSection section;
    section.title = QStringLiteral("مواد الجرد");
    section.headers = {QStringLiteral("المادة"),      QStringLiteral("الباركود"), QStringLiteral("المسجل"),
                       QStringLiteral("العد الفعلي"), QStringLiteral("الفرق"),    QStringLiteral("الحالة")};
    section.layout = KorviPrintSectionLayout::table;
    section.emptyMessage = QStringLiteral("لا تحتوي مسودة الجرد على مواد.");
    qint64 expectedUnits = 0;
    qint64 countedUnits = 0;
    for (const DesktopStocktakeLine &line : draft.lines) {
        // The six cells of a row must stay in the order of the headers above. Trimming first makes
        // a barcode of spaces print as "-".
        const QString barcode = line.barcode.trimmed();
        section.rows.append(QStringList{
            line.productName,
            barcode.isEmpty() ? QStringLiteral("-") : barcode,
            QString::number(line.expectedQuantity),
            line.countedQuantity ? QString::number(*line.countedQuantity) : QStringLiteral("لم يُعد"),
            differenceCell(line),
            stateCell(line),
        });
        expectedUnits = saturatingAdd(expectedUnits, line.expectedQuantity);
        // An uncounted line adds 0 here but its full quantity to the expected sum, so the two
        // totals drift apart until counting is finished: lines of 10 and 5 with only the first
        // counted as 10 give 15 and 10.
        countedUnits = saturatingAdd(countedUnits, line.countedQuantity.value_or(0));
    }
    section.summary = {
        {QStringLiteral("الوحدات المسجلة"), QString::number(expectedUnits)},
        {QStringLiteral("الوحدات المعدودة"), QString::number(countedUnits)},
        {QStringLiteral("مواد بفروقات"), QString::number(draft.differenceCount())},
    };

    KorviPrintDocument document;
    document.title = QStringLiteral("محضر جرد المخزون");
    document.subtitle = QStringLiteral("مسودة جرد قابلة للمراجعة قبل تطبيق فروقات المخزون");
    document.metadata = {
        {QStringLiteral("رقم الجرد"), _breakIdentifier(draft.id)},
        {QStringLiteral("تاريخ البدء"), _date(draft.createdAt)},
        {QStringLiteral("آخر تحديث"), _date(draft.updatedAt)},
        {QStringLiteral("حالة العد"), QString::number(draft.countedCount()) + QStringLiteral(" من ") +
                                          QString::number(draft.lines.size())},
        {QStringLiteral("عدد الفروقات"), QString::number(draft.differenceCount())},
    };
    document.sections = {section};
    document.isReceipt = false;
    document.barcodeData.reset();
    return document;
}

QString DesktopStocktakePrintService::_date(const QDateTime &dateTime)
{
    // Year and remainder are both taken from this one converted value, so they agree when the
    // conversion crosses into a new year.
    const QDateTime local = dateTime.toLocalTime();
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

QString DesktopStocktakePrintService::_breakIdentifier(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (!isHiddenCharacter(c.unicode()))
            cleaned.append(c);
    }
    // Trimming follows the filter because a removed character at either end can expose a space
    // behind it; the length test then sees only what will print.
    cleaned = cleaned.trimmed();
    if (cleaned.size() <= 16 || cleaned.contains(u' '))
        return cleaned;
    QString grouped;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        // A 26-character id such as "stocktake-1700000000000000" becomes "stocktak e-170000
        // 00000000 00"; the test on i keeps a space from leading the text.
        if (i > 0 && i % 8 == 0)
            grouped.append(u' ');
        grouped.append(cleaned.at(i));
    }
    return grouped;
}
