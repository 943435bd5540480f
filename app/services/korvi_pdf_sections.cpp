/*
 * Draws the sections of a print document as lists of layout blocks, in one form for A4 pages and
 * another for roll paper. sectionByLayout is the way in: it picks a drawing function by the
 * section's layout and the page style. The drawing functions build cells, boxes, rows and tables,
 * and their texts all go through directedText, which cleans a text and settles its direction and
 * side. Cells are placed from left to right, so a drawing that should read from the right lists
 * its cells in reverse. No state is kept between calls; blocks are shared pointers handed to the
 * caller.
 */
#include "korvi_pdf_sections.h"

#include "app/services/korvi_print_service.h"

#include <memory>

namespace korvi::print_pdf {

using namespace korvi::documents;

namespace {

BlockPtr box(QList<BlockPtr> children, BoxStyle style)
{
    return std::make_shared<Box>(std::move(children), style);
}

// Horizontal space comes first, then vertical: padding(7, 4) leaves 7 at the left and right and 4
// above and below.
BoxStyle padding(double horizontal, double vertical)
{
    BoxStyle style;
    style.padding = QMarginsF(horizontal, vertical, horizontal, vertical);
    return style;
}

BlockPtr gap(double height)
{
    return std::make_shared<Gap>(height);
}

// Cells from right to left, as a right-to-left page reads them, placed left
// to right.
template<typename T> QList<T> reversed(QList<T> list)
{
    // The list came in by value, so turning it round leaves the section's own headers and rows in
    // their order.
    std::reverse(list.begin(), list.end());
    return list;
}

// Makes a row exactly `count` cells long, so that callers can index it without checking. Extra
// cells are dropped and missing ones become empty: with a count of 4, {"a", "b"} turns into {"a",
// "b", "", ""}.
QStringList fitted(QStringList row, qsizetype count)
{
    if (row.size() > count)
        row.resize(count);
    while (row.size() < count)
        row.append(QString());
    return row;
}

// A table cell: the text in its own direction inside its inner space.
BlockPtr tableCell(const QString &text, double size, bool bold, QColor colour, double horizontal,
                   double vertical, std::optional<bool> forceLtr = {},
                   std::optional<HorizontalAlign> align = {})
{
    return box({directedText(text, size, bold, colour, forceLtr, align)}, padding(horizontal, vertical));
}

// ------------------------------------------------------------ table, A4

BlockPtr summaryChip(const QString &label, const QString &value)
{
    // Both directions are forced, whatever the letters say. The label is the first cell of the row
    // below and so stands left of its value.
    BlockPtr valueText = directedText(value, 8.5, false, Qt::black, true);
    BlockPtr labelText = directedText(label + QStringLiteral(":"), 8.5, false, Qt::black, false);
    // Natural widths as shares: the chip is exactly as wide as its texts.
    auto row = std::make_shared<Row>(QList<Row::Cell>{{labelText, std::max(1.0, labelText->naturalWidth())},
                                                      {valueText, std::max(1.0, valueText->naturalWidth())}},
                                     4);
    BoxStyle style = padding(7, 4);
    style.border = colour::chipBorder;
    style.borderWidth = 1;
    style.radius = 4;
    style.naturalExtra = 2;
    return box({row}, style);
}

// The summary chips come before the table and are drawn even when there are no rows; the empty
// message then takes the place of the table only.
QList<BlockPtr> tableA4(const KorviPrintSection &section)
{
    QList<BlockPtr> blocks{sectionTitle(section.title, false)};
    if (!section.summary.isEmpty()) {
        QList<BlockPtr> chips;
        for (const auto &[label, value] : section.summary)
            chips.append(summaryChip(label, value));
        BoxStyle around;
        around.marginTop = 7;
        around.marginBottom = 7;
        // The end of a right-to-left line is its left side.
        blocks.append(box({std::make_shared<WrapFlow>(chips, 12, 4, HorizontalAlign::left, true)}, around));
    }
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, false));
        return blocks;
    }
    // The headers decide the number of columns. A cell beyond them is not printed.
    const qsizetype columns = section.headers.size();
    QList<BlockPtr> header;
    for (const QString &title : reversed(section.headers))
        header.append(tableCell(title, 8, true, Qt::white, 4, 3, {}, HorizontalAlign::right));
    QList<QList<BlockPtr>> rows;
    for (const QStringList &row : section.rows) {
        QList<BlockPtr> cells;
        // Fitting must come before reversing, so that a short row is filled at its logical end.
        // With three columns, {"a", "b"} is placed as "", "b", "a" and the blank falls under the
        // last header; in the other order the texts would slide under the wrong headers.
        for (const QString &cell : reversed(fitted(row, columns)))
            cells.append(tableCell(cell, 7.5, false, Qt::black, 4, 3, {}, HorizontalAlign::right));
        rows.append(cells);
    }
    TableStyle style;
    style.headerBackground = colour::navy;
    style.zebra = colour::zebra;
    style.gridWidth = 1;
    style.gridColor = colour::grid;
    style.repeatHeader = true;
    // The empty list sets no column shares, unlike the statement and receipt tables on A4.
    blocks.append(std::make_shared<Table>(QList<double>{}, header, rows, style));
    return blocks;
}

// ------------------------------------------------------------ table, roll

QList<BlockPtr> tableRoll(const KorviPrintSection &section)
{
    // On a roll a row is not drawn as a table row but as a stack of lines, each with its header as
    // the label. The empty message appears only when the summary is empty too; with a summary and
    // no rows, the title is followed directly by the summary box.
    QList<BlockPtr> blocks{sectionTitle(section.title, true)};
    if (section.rows.isEmpty() && section.summary.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, true));
        return blocks;
    }
    const qsizetype columns = section.headers.size();
    for (const QStringList &row : section.rows) {
        const QStringList cells = fitted(row, columns);
        QList<BlockPtr> lines;
        for (qsizetype c = 0; c < columns; ++c) {
            // The first column is printed as it stands; only the later ones have long identifiers
            // broken.
            const QString value = c == 0 ? cells[c] : KorviPrintService::breakLongIdentifier(cells[c], 6);
            lines.append(
                labelValueRow(section.headers[c], value, 6.35, {.rightAlignValue = true, .valueFlex = 7}));
        }
        BoxStyle style = padding(0, 3);
        // The lines of one record share a box, so this holds the whole record together and not
        // just single lines. The rule that closes the record stays outside the box.
        style.keepTogether = true;
        blocks.append(box(lines, style));
        blocks.append(std::make_shared<Rule>(0.35, colour::lightRule));
    }
    // Here the summary follows the records, while on A4 it stands above the table.
    if (!section.summary.isEmpty()) {
        QList<BlockPtr> lines;
        for (const auto &[label, value] : section.summary)
            lines.append(labelValueRow(label, value, 6.8, {.strongValue = true}));
        BoxStyle style = padding(4, 4);
        style.marginTop = 4;
        style.border = colour::rollSummaryBorder;
        style.borderWidth = 0.5;
        style.radius = 3;
        blocks.append(box(lines, style));
    }
    return blocks;
}

// ------------------------------------------------------------ statement summary

QList<BlockPtr> statementSummaryA4(const KorviPrintSection &section)
{
    // Each row becomes one card, with its first cell as the caption and its second as the amount
    // below. Headers and summary of the section are not drawn in this layout.
    QList<BlockPtr> blocks{sectionTitle(section.title, false), gap(8)};
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, false));
        return blocks;
    }
    QList<Row::Cell> cards;
    for (const QStringList &row : section.rows) {
        // A row without an amount still gives a card, with an empty amount, instead of an index
        // out of range.
        const QStringList pair = fitted(row, 2);
        BoxStyle style = padding(10, 10);
        style.background = colour::panel;
        style.border = colour::chipBorder;
        style.borderWidth = 0.5;
        style.radius = 5;
        style.keepTogether = true;
        // Every card has a share of 1, so all are equally wide. The amount is forced left to right
        // but aligned right, which keeps it under its caption.
        cards.append(
            {box({directedText(pair[0], 8.5, false, colour::slate, {}, HorizontalAlign::right), gap(4),
                  directedText(pair[1], 12, true, colour::navy, true, HorizontalAlign::right)},
                 style),
             1});
    }
    BoxStyle sides;
    sides.padding = QMarginsF(3, 0, 3, 0);
    // Cards A, B and C are placed as C, B, A, so the first one stands at the right, where reading
    // begins.
    blocks.append(box({std::make_shared<Row>(reversed(cards), 6)}, sides));
    return blocks;
}

QList<BlockPtr> statementSummaryRoll(const KorviPrintSection &section)
{
    // The pairs stand one below another in boxes of their own, so the rows keep their order and
    // nothing is reversed as it is for the A4 cards.
    QList<BlockPtr> blocks{sectionTitle(section.title, true), gap(4)};
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, true));
        return blocks;
    }
    for (const QStringList &row : section.rows) {
        const QStringList pair = fitted(row, 2);
        BoxStyle style = padding(4, 3);
        style.marginBottom = 3;
        style.border = colour::chipBorder;
        style.borderWidth = 0.45;
        style.radius = 3;
        style.keepTogether = true;
        blocks.append(box({labelValueRow(pair[0], pair[1], 7, {.strongValue = true})}, style));
    }
    return blocks;
}

// ------------------------------------------------------------ statement entries

QList<BlockPtr> statementEntriesA4(const KorviPrintSection &section)
{
    // The columns keep the order of the headers from left to right. Nothing is reversed here, so
    // an index into a row is also the column's place on the page.
    QList<BlockPtr> blocks{sectionTitle(section.title, false), gap(7)};
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, false));
        return blocks;
    }
    const qsizetype columns = section.headers.size();
    QList<BlockPtr> header;
    for (const QString &title : section.headers)
        header.append(tableCell(title, 7.7, true, Qt::white, 4, 4, false, HorizontalAlign::right));
    QList<QList<BlockPtr>> rows;
    for (const QStringList &row : section.rows) {
        const QStringList cells = fitted(row, columns);
        QList<BlockPtr> blocksOfRow;
        for (qsizetype c = 0; c < columns; ++c) {
            // Column 1 is the descriptive text and runs right to left. Every other column is
            // forced left to right and aligned left, and column 2, the document's identifier, is
            // also broken when long.
            if (c == 1) {
                blocksOfRow.append(
                    tableCell(cells[c], 7.1, false, Qt::black, 4, 4, false, HorizontalAlign::right));
            } else {
                const QString text = c == 2 ? KorviPrintService::breakLongIdentifier(cells[c], 8) : cells[c];
                blocksOfRow.append(tableCell(text, 7.1, false, Qt::black, 4, 4, true, HorizontalAlign::left));
            }
        }
        rows.append(blocksOfRow);
    }
    TableStyle style;
    style.headerBackground = colour::navy;
    style.zebra = colour::zebra;
    style.gridWidth = 1;
    style.gridColor = colour::grid;
    // These shares suit six columns only. They add up to 8.8, so the description's 2.7 takes about
    // 31% of the width. With another number of columns each gets an equal share, and the list
    // always has one entry per column.
    const QList<double> sixColumns{1.25, 2.7, 1.65, 1.05, 1.05, 1.1};
    QList<double> shares = columns == sixColumns.size() ? sixColumns : QList<double>(columns, 1.0);
    blocks.append(std::make_shared<Table>(shares, header, rows, style));
    return blocks;
}

// An amount box: the caption above the amount, on the panel colour.
BlockPtr amountCell(const QString &caption, const QString &amount)
{
    BoxStyle style = padding(3, 3);
    style.background = colour::panel;
    style.radius = 2;
    return box(
        // In the amount's own direction, so "د.ع" stands on the side it
        // takes in every other amount of the document.
        {directedText(caption, 5.8, false, colour::slate),
         directedText(amount, 6.6, true, Qt::black, std::nullopt, HorizontalAlign::left)},
        style);
}

QList<BlockPtr> statementEntriesRoll(const KorviPrintSection &section)
{
    QList<BlockPtr> blocks{sectionTitle(section.title, true)};
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, true));
        return blocks;
    }
    // Entries are numbered in printed order, starting from #1; the number is not part of the row's
    // data.
    int position = 0;
    for (const QStringList &row : section.rows) {
        // Cells are read by position and the headers are not consulted: 1 is the description, 2
        // the document, 3 the debit, 4 the credit and 5 the balance. A change in the order of the
        // row's cells must be followed here. Fitting to six keeps all these indexes valid for a
        // short row.
        const QStringList cells = fitted(row, 6);
        ++position;
        QList<BlockPtr> parts;
        parts.append(std::make_shared<Row>(
            QList<Row::Cell>{
                {directedText(cells[0], 6.3, false, Qt::black, true, HorizontalAlign::left), 1},
                {directedText(QStringLiteral("#%1").arg(position), 6.2, false, colour::slate, true,
                              HorizontalAlign::right),
                 1},
            },
            4));
        parts.append(gap(2));
        parts.append(directedText(cells[1], 6.8, true, Qt::black, {}, HorizontalAlign::right));
        // An absent document arrives as an empty text or as "-". Either one leaves out the whole
        // line, so no label is printed without a document behind it.
        if (!cells[2].isEmpty() && cells[2] != QStringLiteral("-")) {
            parts.append(gap(2));
            parts.append(labelValueRow(QStringLiteral("المستند"),
                                       KorviPrintService::breakLongIdentifier(cells[2], 6), 6.1,
                                       {.valueFlex = 7}));
        }
        parts.append(gap(2));
        // Credit is placed at the left and debit at the right, so a reader coming from the right
        // meets the debit first, as in the order of the cells.
        parts.append(
            std::make_shared<Row>(QList<Row::Cell>{{amountCell(QStringLiteral("دائن"), cells[4]), 1},
                                                   {amountCell(QStringLiteral("مدين"), cells[3]), 1}},
                                  3));
        // Only an empty balance drops this line; a "-" is still printed, unlike for the document
        // above.
        if (!cells[5].isEmpty()) {
            parts.append(gap(2));
            parts.append(labelValueRow(QStringLiteral("الرصيد"), cells[5], 6.4, {.strongValue = true}));
        }
        BoxStyle style = padding(0, 4);
        // Keeps the parts of one entry in one piece, so its amounts are not parted from its
        // description.
        style.keepTogether = true;
        blocks.append(box(parts, style));
        blocks.append(std::make_shared<Rule>(0.45, colour::grid));
    }
    return blocks;
}

// ------------------------------------------------------------ sale receipt

struct ReceiptCell
{
    double size = 8;
    bool center = false;
    // There are two header looks: darkHeader gives white text and header gives teal. If both are
    // set, darkHeader wins.
    bool darkHeader = false;
    bool header = false;
    // Matters for body cells only, since both kinds of header are bold in any case.
    bool strong = false;
};

BlockPtr receiptPdfCell(const QString &text, ReceiptCell cell)
{
    // The text colour relies on the table's header background: white is meant for navy on A4, teal
    // for the pale band on a roll. Change the two together, or white titles may vanish on a light
    // ground.
    const QColor colour = cell.darkHeader ? QColor(Qt::white)
                          : cell.header   ? colour::teal
                                          : QColor(Qt::black);
    const bool isHeader = cell.darkHeader || cell.header;
    const HorizontalAlign align = cell.center ? HorizontalAlign::center : HorizontalAlign::right;
    // Headers are forced right to left, while a body cell leaves the direction to its own text.
    // The side comes from `center` alone, so figures that run left to right are still aligned
    // right or centred.
    return isHeader ? tableCell(text, cell.size, true, colour, 2.2, 2.4, false, align)
                    : tableCell(text, cell.size, cell.strong, colour, 2.4, 3, {}, align);
}

// Gives exactly four titles, taking a default only where the section has no header at that place.
// With two headers given, those two stay and the price and total titles are filled in; a header
// that is present but empty stays empty.
QStringList receiptHeaders(const QStringList &headers)
{
    const QStringList defaults{QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                               QStringLiteral("الإجمالي")};
    QStringList titles;
    for (qsizetype i = 0; i < 4; ++i)
        titles.append(i < headers.size() ? headers[i] : defaults[i]);
    return titles;
}

// Lines are picked out by the exact text of their labels, so a label reworded elsewhere loses its
// bold value and its tint unless the lists below change with it. `narrow` has an effect only when
// `roll` is true.
BlockPtr receiptSummaryPdf(const KorviPrintPairs &summary, bool narrow, bool roll)
{
    static const QStringList strong{QStringLiteral("الصافي"), QStringLiteral("المتبقي"),
                                    QStringLiteral("الباقي للعميل"), QStringLiteral("المدفوع")};
    // The paid amount is missing here on purpose of the styling: its value is bold, but its strip
    // stays white. The other three labels get both.
    static const QStringList emphasised{QStringLiteral("الصافي"), QStringLiteral("المتبقي"),
                                        QStringLiteral("الباقي للعميل")};
    const double size = !roll ? 9.2 : narrow ? 6.3 : 6.8;
    QList<BlockPtr> lines;
    for (const auto &[label, value] : summary) {
        BoxStyle strip = roll ? padding(2.5, 2) : padding(5, 3.5);
        strip.marginBottom = 1;
        strip.background = emphasised.contains(label) ? colour::emphasis : QColor(Qt::white);
        // The label goes to the right end of the line, where reading starts. The value takes 7 of
        // 11 shares, because the label has 4.
        lines.append(box({labelValueRow(label, value, size,
                                        {.labelFirstInRtl = true,
                                         .rightAlignValue = true,
                                         .strongValue = strong.contains(label),
                                         .valueFlex = 7})},
                         strip));
    }
    BoxStyle style = roll ? padding(3.5, 3.5) : padding(7, 7);
    style.marginTop = roll ? 4 : 8;
    style.border = colour::receiptRule;
    style.borderWidth = roll ? 0.5 : 0.7;
    style.radius = 3;
    style.keepTogether = true;
    return box(lines, style);
}

// The cells of a row are, in order, the item, its quantity, its price and its total. The summary
// is printed even if there are no items.
QList<BlockPtr> saleReceiptA4(const KorviPrintSection &section)
{
    QList<BlockPtr> blocks{sectionTitle(section.title, false), gap(6)};
    if (section.rows.isEmpty()) {
        blocks.append(emptySection(section.emptyMessage, false));
    } else {
        const QStringList titles = receiptHeaders(section.headers);
        // Listed from the last column to the first, so that the item stands at the right. The
        // cells of each row and the column shares below must follow this same placed order.
        const QList<BlockPtr> header{
            receiptPdfCell(titles[3], {.size = 8.2, .darkHeader = true}),
            receiptPdfCell(titles[2], {.size = 8.2, .darkHeader = true}),
            receiptPdfCell(titles[1], {.size = 8.2, .center = true, .darkHeader = true}),
            receiptPdfCell(titles[0], {.size = 8.2, .darkHeader = true}),
        };
        QList<QList<BlockPtr>> rows;
        for (const QStringList &row : section.rows) {
            const QStringList cells = fitted(row, 4);
            rows.append({receiptPdfCell(cells[3], {.size = 8}), receiptPdfCell(cells[2], {.size = 8}),
                         receiptPdfCell(cells[1], {.size = 8, .center = true}),
                         receiptPdfCell(cells[0], {.size = 8.4, .strong = true})});
        }
        TableStyle style;
        style.headerBackground = colour::navy;
        style.zebra = colour::zebra;
        style.gridWidth = 1;
        style.gridColor = colour::chipBorder;
        // The shares belong to total, price, quantity and item, in that order. They add up to
        // 7.35, so the item's name gets 4.0 of it, about 54% of the width.
        blocks.append(std::make_shared<Table>(QList<double>{1.35, 1.25, 0.75, 4.0}, header, rows, style));
    }
    if (!section.summary.isEmpty())
        blocks.append(
            receiptSummaryPdf(KorviPrintService::visibleSaleReceiptSummary(section.summary), false, false));
    return blocks;
}

QList<BlockPtr> saleReceiptRoll(const KorviPrintSection &section, bool narrow)
{
    // Chooses a size by the paper: pick(6.2, 5.7) gives 5.7 on a narrow roll and 6.2 on a wider
    // one.
    const auto pick = [narrow](double wide, double thin) { return narrow ? thin : wide; };
    const QStringList titles = receiptHeaders(section.headers);
    const double headerSize = pick(6.1, 5.6);
    // The placed order is the same as on A4, with the total first and the item last. That makes
    // the item column 3, which wrapColumn below refers to.
    const QList<BlockPtr> header{
        receiptPdfCell(titles[3], {.size = headerSize, .header = true}),
        receiptPdfCell(titles[2], {.size = headerSize, .header = true}),
        receiptPdfCell(titles[1], {.size = headerSize, .center = true, .header = true}),
        receiptPdfCell(titles[0], {.size = headerSize, .header = true}),
    };
    QList<QList<BlockPtr>> rows;
    for (const QStringList &row : section.rows) {
        const QStringList cells = fitted(row, 4);
        rows.append({receiptPdfCell(cells[3], {.size = pick(6.2, 5.7)}),
                     receiptPdfCell(cells[2], {.size = pick(6.0, 5.5)}),
                     receiptPdfCell(cells[1], {.size = pick(6.2, 5.8), .center = true}),
                     receiptPdfCell(cells[0], {.size = pick(6.5, 6.0), .strong = true})});
    }
    TableStyle style;
    style.headerBackground = colour::band;
    style.rowRuleWidth = 0.35;
    style.rowRuleColor = colour::rollRowRule;
    style.bottomRuleWidth = 0.55;
    style.bottomRuleColor = colour::receiptRule;
    // The item's name wraps in what the figures leave: on 58 mm the
    // quantity's base count wraps at its words rather than being cut.
    style.wrapColumn = 3;
    // This layout has no section title, and the header row is drawn even without items; the empty
    // message then follows below it.
    QList<BlockPtr> blocks{std::make_shared<Table>(QList<double>{}, header, rows, style)};
    if (section.rows.isEmpty())
        blocks.append(emptySection(section.emptyMessage, true));
    if (!section.summary.isEmpty())
        blocks.append(
            receiptSummaryPdf(KorviPrintService::visibleSaleReceiptSummary(section.summary), narrow, true));
    return blocks;
}

} // namespace

BlockPtr directedText(const QString &text, double size, bool bold, QColor colour,
                      std::optional<bool> forceLtr, std::optional<HorizontalAlign> align)
{
    // Cleaning comes first, so the direction is judged on the same text that is printed.
    const QString cleaned = KorviPrintService::sanitizeTextForPrint(text);
    // An explicit false forces right to left; only an unset value leaves the choice to the text.
    // This is why the optional is tested first and its content read afterwards.
    const bool ltr = forceLtr ? *forceLtr : KorviPrintService::valuePrefersLtr(cleaned);
    // Side and direction are independent once `align` is given: a left-to-right amount can stand
    // at the right. Without it, the side follows the direction, including a forced one.
    const HorizontalAlign side = align ? *align : ltr ? HorizontalAlign::left : HorizontalAlign::right;
    return std::make_shared<Paragraph>(cleaned, TextStyle{size, bold, colour},
                                       ltr ? TextDirection::leftToRight : TextDirection::rightToLeft, side);
}

BlockPtr labelValueRow(const QString &label, const QString &value, double size, LabelValueOptions options)
{
    BlockPtr labelText =
        directedText(label + QStringLiteral(":"), size, true, Qt::black, false, HorizontalAlign::right);
    // The direction is settled here because the side below depends on it. It is then passed on as
    // forced, so the two cannot disagree.
    const bool valueLtr = KorviPrintService::valuePrefersLtr(value);
    // Only a left-to-right value without rightAlignValue goes to the left; a right-to-left value
    // is aligned right whatever the option says.
    const HorizontalAlign valueSide =
        options.rightAlignValue || !valueLtr ? HorizontalAlign::right : HorizontalAlign::left;
    BlockPtr valueText = directedText(value, size, options.strongValue, Qt::black, valueLtr, valueSide);
    // By default the label is placed at the left with the value after it; labelFirstInRtl swaps
    // them. With the default valueFlex of 6 the value takes 6 of 10 shares.
    const QList<Row::Cell> cells = options.labelFirstInRtl
                                       ? QList<Row::Cell>{{valueText, options.valueFlex}, {labelText, 4}}
                                       : QList<Row::Cell>{{labelText, 4}, {valueText, options.valueFlex}};
    return box({std::make_shared<Row>(cells, 4)}, padding(0, 1.3));
}

// The title is centred on a roll and aligned right on A4, but its direction comes from its own
// text in both.
BlockPtr sectionTitle(const QString &title, bool roll)
{
    BoxStyle style = roll ? padding(4, 3) : padding(8, 6);
    style.background = colour::band;
    style.keepTogether = true;
    return box({directedText(title, roll ? 7.8 : 12, true, colour::teal, {},
                             roll ? HorizontalAlign::center : HorizontalAlign::right)},
               style);
}

BlockPtr emptySection(const QString &text, bool roll)
{
    return box({directedText(text, roll ? 6.4 : 9, false, colour::grey, {}, HorizontalAlign::center)},
               roll ? padding(5, 5) : padding(10, 10));
}

// Only the roll form of the sale receipt tells narrow paper from wide; the other roll drawings are
// the same for both.
QList<BlockPtr> sectionByLayout(const KorviPrintSection &section, const PageStyle &style)
{
    switch (section.layout) {
    case KorviPrintSectionLayout::statementSummary:
        return style.roll ? statementSummaryRoll(section) : statementSummaryA4(section);
    case KorviPrintSectionLayout::statementEntries:
        return style.roll ? statementEntriesRoll(section) : statementEntriesA4(section);
    case KorviPrintSectionLayout::saleReceiptItems:
        return style.roll ? saleReceiptRoll(section, style.narrow) : saleReceiptA4(section);
    // Plain tables leave the switch for the return below it. There is no default label, so a
    // compiler can warn about a layout without a case, and such a value would still be drawn as a
    // table.
    case KorviPrintSectionLayout::table:
        break;
    }
    return style.roll ? tableRoll(section) : tableA4(section);
}

} // namespace korvi::print_pdf
