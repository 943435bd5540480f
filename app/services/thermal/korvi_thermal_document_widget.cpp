/*
 * Turns a print document into one tree of layout blocks for a thermal roll and paints that tree to
 * an image. The constructor picks the measurements for the paper and mode, has a StripBuilder make
 * the blocks from top to bottom, wraps them in one padded box and lays it out at the roll's width.
 * Height, rendering and the text queries then only read that finished tree, so nothing is measured
 * again after construction. Texts from the settings and the document pass through the builder's
 * cleaning before they become blocks, while the barcode's data has its own normalising step.
 */
#include "korvi_thermal_document_widget.h"

#include "app/services/korvi_print_service.h"
#include "app/services/korvi_brand_assets.h"
#include "packages/korvi_mobile_design_system/korvi_fonts.h"
#include "packages/korvi_mobile_documents/code128.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace korvi::documents;

namespace {

// A thermal head prints a dot or nothing where the grey level is below 128:
// every text and every rule meant to print is black, drawn without
// smoothing (render), so a glyph prints whole rather than as the few pixels
// of a smoothed edge that pass the cut. Tints and thin lines (26 %) are
// meant to stay white on paper.
namespace ink {
const QColor black(0, 0, 0);
// Alpha is out of 255, so over white this gives grey 255 - 66 = 189, above the cut at 128: visible
// in a smooth preview, absent on paper. Raising the alpha past 127 would make these lines print.
const QColor thinLine(0, 0, 0, 66);
const QColor metadataDivider(0, 0, 0, 31);
const QColor tableBottom(0, 0, 0);
// The strongest of the tinted lines, yet still 255 - 97 = 158 over white, so it leaves no dots
// either.
const QColor summaryBorder(0, 0, 0, 97);
const QColor titleBand(0xE9, 0xF4, 0xF3);
const QColor tableTitle(0xE9, 0xF4, 0xF3);
const QColor metadataBox(0xF4, 0xF8, 0xFA);
const QColor highlight(0xED, 0xF7, 0xF6);
const QColor amountBox(0, 0, 0, 8);
} // namespace ink

// Every size of a strip, in logical pixels, which are dots when rendered at 1. The defaults are
// the values of a wide receipt, and metricsFor relies on that for the fields its receipt branch
// leaves alone.
struct Metrics
{
    int width = 576;
    double side = 13;
    double ends = 10;
    double base = 17;
    double lineHeight = 1.2;
    double logo = 42;
    double nameSize = 23;
    double addressSize = 13;
    double titleSize = 20;
    double headerDivider = 10;
    double headerDividerThickness = 1.2;
    double footerDivider = 8;
    double footerDividerThickness = 1.2;
    double footerSize = 13;
    double underStrip = 8;
    double sectionTitle = 23;
    double afterSection = 5;
    double beforeMetadata = 5;
    double afterMetadata = 4;
};

Metrics metricsFor(bool receipt, bool wide)
{
    Metrics m;
    m.width = wide ? KorviThermalDocumentWidget::wideWidth : KorviThermalDocumentWidget::narrowWidth;
    m.sectionTitle = wide ? 23 : 21;
    // Only sizes that differ between the two papers are set here. The ends, line height, dividers
    // and gaps keep the defaults, so changing a default changes receipts but not ordinary
    // documents, which set their own below.
    if (receipt) {
        m.side = wide ? 13 : 9;
        m.base = wide ? 17 : 15;
        m.logo = wide ? 42 : 34;
        m.nameSize = wide ? 23 : 20;
        m.addressSize = wide ? 13 : 12;
        m.titleSize = wide ? 20 : 18;
        m.footerSize = wide ? 13 : 12;
        return m;
    }
    m.side = wide ? 18 : 12;
    m.ends = 16;
    m.base = wide ? 20 : 18;
    m.lineHeight = 1.32;
    // Ordinary documents have no logo; the constructor asks for one in receipt mode alone.
    m.logo = 0;
    m.nameSize = wide ? 28 : 25;
    m.addressSize = m.base;
    m.titleSize = wide ? 26 : 23;
    m.headerDivider = 16;
    m.headerDividerThickness = 2;
    m.footerDivider = 16;
    m.footerDividerThickness = 2;
    m.footerSize = m.base;
    m.underStrip = 18;
    m.afterSection = 8;
    m.beforeMetadata = 8;
    m.afterMetadata = 8;
    return m;
}

// The logo as the head prints it: at its printed size in whole dots (an
// even width, so centring keeps it on whole dots), on white, and dithered,
// so its tints print as a pattern of dots rather than vanishing or turning
// solid at the cut.
QImage logoForTheHead(const QImage &logo, int height)
{
    // A null image tells the constructor to leave out both the picture and the gap after it. The
    // check also keeps the division below from dividing by zero.
    if (logo.isNull() || logo.height() <= 0 || height <= 0)
        return {};
    // The width follows the logo's proportions and is then rounded up to even: a 250 x 100 logo at
    // height 34 gives 85, then 86. The minimum of 2 keeps a very narrow logo from ending up with
    // no width.
    int width = std::max(2, qRound(double(height) * logo.width() / logo.height()));
    width += width % 2;
    QImage flat(width, height, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and transparent parts of the logo let the ground show
    // through, so the white has to be laid before drawing.
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(0, 0, width, height),
                          logo.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Grey first, then one bit with the error diffused, then back to a colour format. The pixels
    // end up purely black or white, so a later cut at 128 changes none of them. Scaling the
    // picture after this step would blur the dot pattern into greys.
    return flat.convertToFormat(QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::DiffuseDither)
        .convertToFormat(QImage::Format_RGB32);
}

// Takes its list by value, so the caller's order is untouched. The sale table uses it to turn
// reading order, from the right, into column order from the left.
QList<BlockPtr> reversed(QList<BlockPtr> list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

BlockPtr gap(double height)
{
    return std::make_shared<Gap>(height);
}

BlockPtr box(QList<BlockPtr> children, BoxStyle style = {})
{
    return std::make_shared<Box>(std::move(children), style);
}

// The one horizontal value serves both sides; QMarginsF takes left, top, right, bottom.
BoxStyle padded(double horizontal, double top, double bottom)
{
    BoxStyle style;
    style.padding = QMarginsF(horizontal, top, horizontal, bottom);
    return style;
}

// The builders of one strip: the paper's metrics, the settings' text
// cleaning and the face of the roll.
class StripBuilder
{
public:
    // Settings and metrics are held by reference, so both must outlive the builder. The
    // constructor below keeps them alive for as long as it builds blocks.
    StripBuilder(const KorviPrintSettings &settings, const Metrics &metrics, bool receipt, bool wide)
        : m_settings(settings)
        , m(metrics)
        , m_receipt(receipt)
        , m_wide(wide)
    {}

    QString clean(const QString &text) const
    {
        return KorviPrintService::relabelCurrencyForPrint(text, m_settings);
    }

    // Direction and alignment are separate choices: a left-to-right figure may still sit at the
    // right edge, as in the receipt's cells. A negative line height stands for the paper's own,
    // and the table cells pass 1.18 to sit tighter.
    BlockPtr text(const QString &value, double size, int weight = 400, QColor colour = ink::black,
                  bool ltr = false, HorizontalAlign align = HorizontalAlign::right,
                  double lineHeight = -1) const
    {
        TextStyle style;
        style.size = size;
        style.weight = weight;
        style.color = colour;
        style.family = korvi::design::KorviFonts::textFamily();
        style.lineHeight = lineHeight < 0 ? m.lineHeight : lineHeight;
        return std::make_shared<Paragraph>(
            value, style, ltr ? TextDirection::leftToRight : TextDirection::rightToLeft, align);
    }

    BlockPtr centred(const QString &value, double size, int weight = 400, QColor colour = ink::black) const
    {
        return text(value, size, weight, colour, false, HorizontalAlign::center);
    }

    BlockPtr ltr(const QString &value, bool strong, bool centre) const
    {
        return text(value, m.base, strong ? 900 : 500, ink::black, true,
                    centre ? HorizontalAlign::center : HorizontalAlign::left);
    }

    BlockPtr divider(double height, double thickness, QColor colour = ink::black) const
    {
        // The space left by the rule is split evenly: a receipt's header divider of 10 with a 1.2
        // rule gets 4.4 above and below. A rule thicker than the height gets no gaps, and the
        // block is then as high as the rule.
        const double rest = std::max(0.0, height - thickness) / 2;
        return box({gap(rest), std::make_shared<Rule>(thickness, colour), gap(rest)});
    }

    BlockPtr thinLine() const { return std::make_shared<Rule>(1, ink::thinLine); }

    // A label and a value on one line, the label at the right.
    BlockPtr pair(const QString &label, const QString &value, bool strong = false,
                  bool valueRightAligned = false, double size = -1) const
    {
        // A negative size means the base size of the paper.
        const double textSize = size < 0 ? m.base : size;
        BlockPtr labelBlock = text(label, textSize, strong ? 900 : 700);
        const bool valueLtr = KorviPrintService::valuePrefersLtr(value);
        // A left-to-right value goes to the far left, away from its label, unless the caller wants
        // it at the right, as the receipt's totals do. A right-to-left value is at the right in
        // either case.
        const HorizontalAlign valueAlign =
            valueRightAligned || !valueLtr ? HorizontalAlign::right : HorizontalAlign::left;
        BlockPtr valueBlock = text(value, textSize, strong ? 900 : 500, ink::black, valueLtr, valueAlign);
        auto row = std::make_shared<Row>(QList<Row::Cell>{{valueBlock, 6}, {labelBlock, 4}}, 8);
        return box({row}, padded(0, 2, 2));
    }

    QList<BlockPtr> barcode(const QString &data) const
    {
        const double barsWidth = m_wide ? 430 : 300;
        const double barsHeight = m_wide ? 72 : 58;
        const double textSize = m_wide ? 12 : 10;
        const double padX = m_wide ? 8 : 5;
        const double padY = m_wide ? 7 : 5;
        // What remains between the strip's side margins and the box's own padding: 576 - 26 - 16 =
        // 534 on a wide receipt, 384 - 18 - 10 = 356 on a narrow one.
        const double inner = m.width - 2 * m.side - 2 * padX;
        const std::optional<Code128Symbol> symbol = encodeCode128(data.toLatin1());
        // A module needs at least one dot, so the symbol may have no more modules than the bars'
        // width, 430 on wide paper and 300 on narrow, both below the inner width. Data that can't
        // be encoded, or whose symbol is longer, prints as plain text, so the number can still be
        // read by eye.
        if (!symbol || symbol->modules > std::min(inner, barsWidth))
            return {text(data, textSize, 400, ink::black, true, HorizontalAlign::center)};
        QList<Bars::Run> runs;
        for (const Code128Symbol::Run &run : symbol->bars)
            runs.append({run.start, run.width});
        auto bars = std::make_shared<Bars>(runs, symbol->modules, barsWidth, barsHeight, 1);
        bars->setWholeDots(2);
        BoxStyle style = padded(padX, padY, padY);
        style.marginTop = 6;
        style.marginBottom = 6;
        style.background = Qt::white;
        style.border = ink::thinLine;
        style.borderWidth = 1;
        style.radius = 5;
        return {box(
            {bars, gap(m_wide ? 3 : 2), text(data, textSize, 600, ink::black, true, HorizontalAlign::center)},
            style)};
    }

    BlockPtr receiptMetadata(const KorviPrintPairs &metadata) const
    {
        const double labelSize = m_wide ? 12 : 11;
        QList<BlockPtr> lines;
        for (qsizetype i = 0; i < metadata.size(); ++i) {
            // Dividers go between the lines only, none before the first or after the last.
            if (i > 0)
                lines.append(divider(7, 1, ink::metadataDivider));
            const QString label = clean(metadata[i].first) + QStringLiteral(":");
            const QString value = clean(metadata[i].second);
            const bool valueLtr = KorviPrintService::valuePrefersLtr(value);
            BlockPtr labelBlock = text(label, labelSize, 800, ink::black);
            // Values stay at the right of their cell even when they read left to right, so that
            // they stand next to their labels.
            BlockPtr valueBlock = text(value, m.base, 700, ink::black, valueLtr, HorizontalAlign::right);
            lines.append(std::make_shared<Row>(QList<Row::Cell>{{valueBlock, 7}, {labelBlock, 4}}, 8));
        }
        BoxStyle style = padded(7, 6, 6);
        style.background = ink::metadataBox;
        style.border = ink::thinLine;
        style.borderWidth = 1;
        style.radius = 5;
        return box(lines, style);
    }

    QList<BlockPtr> regularSection(const KorviPrintSection &section) const
    {
        // The message appears only when there is neither a row nor a summary; a section with a
        // summary alone skips the loop and prints its totals.
        if (section.rows.isEmpty() && section.summary.isEmpty())
            return {centred(clean(section.emptyMessage), m.base)};
        QList<BlockPtr> blocks;
        // A single row gets no "#1", since there is nothing to tell it apart from.
        const bool numbered = section.rows.size() > 1;
        for (qsizetype r = 0; r < section.rows.size(); ++r) {
            QList<BlockPtr> card;
            if (numbered)
                card.append(text(QStringLiteral("#%1").arg(r + 1), m.base, 900));
            const QStringList &cells = section.rows[r];
            // Each cell becomes a line of its own with its column's header as the label, because a
            // table of many columns would not fit the roll. Headers without a cell print nothing.
            for (qsizetype j = 0; j < cells.size(); ++j) {
                // Cells beyond the headers get a numbered label counted from one: with 3 headers
                // and 5 cells, the last two are labelled with 4 and 5.
                const QString label = j < section.headers.size()
                                          ? section.headers[j]
                                          : QStringLiteral("القيمة ") + QString::number(j + 1);
                // Cleaning comes before breaking, so that the currency relabelling sees the cell's
                // text whole.
                card.append(pair(clean(label), KorviPrintService::breakLongIdentifier(clean(cells[j]))));
            }
            blocks.append(box(card, padded(0, 6, 6)));
            blocks.append(thinLine());
            blocks.append(gap(7));
        }
        if (!section.summary.isEmpty()) {
            blocks.append(divider(8, 1.2));
            for (const auto &[label, value] : section.summary)
                blocks.append(pair(clean(label), clean(value), true));
        }
        return blocks;
    }

    // Each row gives one framed pair: its first cell is the label, its second the value.
    // QList::value returns an empty string for a cell a short row lacks, where indexing would run
    // out of range.
    QList<BlockPtr> statementSummary(const KorviPrintSection &section) const
    {
        if (section.rows.isEmpty())
            return {centred(clean(section.emptyMessage), m.base)};
        QList<BlockPtr> blocks;
        for (const QStringList &row : section.rows) {
            BoxStyle style = padded(8, 7, 7);
            style.border = ink::thinLine;
            style.borderWidth = 1;
            style.radius = 6;
            style.marginBottom = 6;
            blocks.append(box({pair(clean(row.value(0)), clean(row.value(1)), true)}, style));
        }
        return blocks;
    }

    BlockPtr amountBox(const QString &label, const QString &value) const
    {
        BoxStyle style = padded(7, 7, 7);
        style.background = ink::amountBox;
        style.radius = 6;
        return box({text(label, m.base, 400, ink::black),
                    // In its own direction: "د.ع" on the side every other amount has it.
                    text(value, m.base, 900, ink::black, KorviPrintService::valuePrefersLtr(value),
                         HorizontalAlign::right)},
                   style);
    }

    // The cells have fixed places: 0 and the entry's number share the first line, 1 is the bold
    // line under it, 2 the reference, 3 the debit, 4 the credit and 5 the balance. A caller that
    // reorders its columns must change them here too.
    QList<BlockPtr> statementEntries(const KorviPrintSection &section) const
    {
        if (section.rows.isEmpty())
            return {centred(clean(section.emptyMessage), m.base)};
        QList<BlockPtr> blocks;
        for (qsizetype i = 0; i < section.rows.size(); ++i) {
            QStringList cells;
            // Short rows are filled up with empty strings, so the indexes 0 to 5 below stay in
            // range. Cells after the sixth are ignored.
            for (int c = 0; c < 6; ++c)
                cells.append(clean(section.rows[i].value(c)));
            QList<BlockPtr> entry;
            entry.append(std::make_shared<Row>(
                QList<Row::Cell>{{text(cells[0], m.base, 500, ink::black, true, HorizontalAlign::left), 1},
                                 {text(QStringLiteral("#%1").arg(i + 1), m.base, 700, ink::black), 1}}));
            entry.append(gap(4));
            entry.append(text(cells[1], m.base, 900));
            const QString reference = KorviPrintService::breakLongIdentifier(cells[2], m_wide ? 7 : 5);
            // An empty reference or a lone dash counts as none, and its line is dropped together
            // with the gap above it.
            if (!reference.isEmpty() && reference != QStringLiteral("-")) {
                entry.append(gap(3));
                entry.append(pair(QStringLiteral("المستند"), reference));
            }
            entry.append(gap(4));
            // Row cells run from the left, so the credit is listed first to put the debit at the
            // right, where reading starts. Both boxes are drawn even if an amount is empty, which
            // keeps the entries alike.
            entry.append(
                std::make_shared<Row>(QList<Row::Cell>{{amountBox(QStringLiteral("دائن"), cells[4]), 1},
                                                       {amountBox(QStringLiteral("مدين"), cells[3]), 1}},
                                      6));
            if (!cells[5].isEmpty()) {
                entry.append(gap(4));
                entry.append(pair(QStringLiteral("الرصيد"), cells[5], true));
            }
            blocks.append(box(entry, padded(0, 7, 7)));
            blocks.append(thinLine());
            blocks.append(gap(9));
        }
        return blocks;
    }

    // The column is counted in reading order, before the row is reversed: 0 item, 1 quantity, 2
    // price, 3 total, in the order of the default headers.
    BlockPtr receiptCell(const QString &value, bool title, int column) const
    {
        const double size = m_wide ? 13 : 12;
        const double across = m_wide ? 5 : 3;
        if (title) {
            const HorizontalAlign align = column == 2 ? HorizontalAlign::center : HorizontalAlign::right;
            return box({text(value, size, 800, ink::black, false, align, 1.18)}, padded(across, 5, 5));
        }
        const bool valueLtr = KorviPrintService::valuePrefersLtr(value);
        // Figures at 700: at 500 the comma of "1,500" keeps only its dot
        // on the head.
        const int weight = column == 0 ? 800 : 700;
        const HorizontalAlign align = column == 1 ? HorizontalAlign::center : HorizontalAlign::right;
        return box({text(value, size, weight, ink::black, valueLtr, align, 1.18)}, padded(across, 6, 6));
    }

    QList<BlockPtr> saleReceiptSection(const KorviPrintSection &section) const
    {
        static const QStringList defaults{QStringLiteral("المادة"), QStringLiteral("الكمية"),
                                          QStringLiteral("السعر"), QStringLiteral("الإجمالي")};
        QList<BlockPtr> header;
        // A default stands in only for a header the section lacks: with two headers given, the
        // price and total still get theirs. An empty header that is present stays empty.
        for (int c = 0; c < 4; ++c)
            header.append(
                receiptCell(c < section.headers.size() ? clean(section.headers[c]) : defaults[c], true, c));
        QList<QList<BlockPtr>> rows;
        for (const QStringList &row : section.rows) {
            QList<BlockPtr> cells;
            // Four cells whatever the row holds, to match the four headers: missing ones are
            // empty, further ones are dropped.
            for (int c = 0; c < 4; ++c)
                cells.append(receiptCell(clean(row.value(c)), false, c));
            // Reversed like the header, so reading column 0, the item, lands at index 3. That is
            // the index wrapColumn names below; changing the number of columns means changing
            // both.
            rows.append(reversed(cells));
        }
        TableStyle style;
        style.headerBackground = ink::tableTitle;
        style.rowRuleWidth = 1;
        style.rowRuleColor = ink::thinLine;
        style.bottomRuleWidth = 1;
        style.bottomRuleColor = ink::tableBottom;
        // The item's name wraps in what the figures leave.
        style.wrapColumn = 3;
        QList<BlockPtr> blocks{std::make_shared<Table>(QList<double>{}, reversed(header), rows, style)};
        // The header row is printed even without items, and the message follows under it.
        if (section.rows.isEmpty())
            blocks.append(box({centred(clean(section.emptyMessage), m.base)}, padded(10, 10, 10)));
        // The frame depends on what is left after the filter, not on the section's own summary, so
        // a summary filtered down to nothing draws no empty box.
        const KorviPrintPairs summary = KorviPrintService::visibleSaleReceiptSummary(section.summary);
        if (!summary.isEmpty()) {
            QList<BlockPtr> lines;
            for (const auto &[rawLabel, rawValue] : summary) {
                const QString label = clean(rawLabel);
                // Matched by exact text after cleaning, so a label worded differently falls back
                // to a plain line. The three highlighted ones are also bold; the paid amount is
                // bold without the tint. On paper only the weight shows.
                const bool highlighted = label == QStringLiteral("الصافي") ||
                                         label == QStringLiteral("المتبقي") ||
                                         label == QStringLiteral("الباقي للعميل");
                const bool strong = highlighted || label == QStringLiteral("المدفوع");
                BoxStyle line = padded(5, 4, 4);
                line.marginBottom = 2;
                line.background = highlighted ? ink::highlight : QColor(Qt::white);
                lines.append(box({pair(label, clean(rawValue), strong, true)}, line));
            }
            BoxStyle around = padded(6, 6, 6);
            around.marginTop = 7;
            around.border = ink::summaryBorder;
            around.borderWidth = 1;
            around.radius = 5;
            blocks.append(box(lines, around));
        }
        return blocks;
    }

    QList<BlockPtr> sectionBody(const KorviPrintSection &section) const
    {
        switch (section.layout) {
        case KorviPrintSectionLayout::table:
            return regularSection(section);
        case KorviPrintSectionLayout::statementSummary:
            return statementSummary(section);
        case KorviPrintSectionLayout::statementEntries:
            return statementEntries(section);
        case KorviPrintSectionLayout::saleReceiptItems:
            return saleReceiptSection(section);
        }
        // Reached only by a value outside the four layouts; the section then has no body, though
        // the constructor still adds its title and gaps.
        return {};
    }

private:
    const KorviPrintSettings &m_settings;
    const Metrics &m;
    bool m_receipt;
    bool m_wide;
};

} // namespace

KorviThermalDocumentWidget::KorviThermalDocumentWidget(const KorviPrintDocument &document,
                                                       const KorviPrintSettings &settings,
                                                       KorviPaperSize paper)
{
    // Fonts come before any block, since text() takes its family from KorviFonts and the strip's
    // height depends on the face it is measured with.
    korvi::design::KorviFonts::registerFonts();
    m_wide = paper != KorviPaperSize::thermal58;
    m_receipt =
        std::any_of(document.sections.cbegin(), document.sections.cend(), [](const KorviPrintSection &s) {
            return s.layout == KorviPrintSectionLayout::saleReceiptItems;
        });
    const Metrics m = metricsFor(m_receipt, m_wide);
    m_width = m.width;
    const StripBuilder b(settings, m, m_receipt, m_wide);

    QList<BlockPtr> parts;
    if (m_receipt && settings.showLogo()) {
        // Scaled to the same height the Picture is given below, so the dithered dots are not
        // resized a second time.
        const QImage logo =
            logoForTheHead(KorviBrandAssets::image(KorviBrandAssets::fullLogoPath()), int(m.logo));
        if (!logo.isNull()) {
            parts.append(std::make_shared<Picture>(logo, m.width, m.logo));
            parts.append(gap(2));
        }
    }
    const QString name = b.clean(settings.pharmacyName());
    if (!name.isEmpty())
        parts.append(b.centred(name, m.nameSize, 900));
    // Laid out left to right though centred: in a right-to-left paragraph, number groups parted by
    // spaces change places, and "0770 123 4567" would read "4567 123 0770".
    const QString phone = b.clean(settings.phone());
    if (!phone.isEmpty())
        parts.append(b.text(phone, m.base, m_receipt ? 900 : 500, ink::black, true, HorizontalAlign::center));
    const QString address = b.clean(settings.address());
    if (!address.isEmpty()) {
        parts.append(gap(1));
        parts.append(b.centred(address, m.addressSize, 500));
    }
    parts.append(b.divider(m.headerDivider, m.headerDividerThickness));
    const BlockPtr title = b.centred(b.clean(document.title), m.titleSize, 900);
    if (m_receipt) {
        BoxStyle band = padded(0, 4, 4);
        band.background = ink::titleBand;
        parts.append(box({title}, band));
    } else {
        parts.append(title);
    }
    const QString subtitle = b.clean(document.subtitle.value_or(QString()));
    // A subtitle that only repeats the pharmacy's name, in whatever case, is left out. Both sides
    // are cleaned first, so they are compared as they would print.
    if (!subtitle.isEmpty() && subtitle.toLower() != name.toLower()) {
        parts.append(gap(2));
        parts.append(b.centred(subtitle, m.base));
    }

    const QString barcode =
        KorviPrintService::normalizeReceiptBarcodeData(document.barcodeData.value_or(QString()));
    const KorviReceiptBarcodePosition position = settings.receiptBarcodePosition();
    // Decided once for both positions, so that showsBarcode() agrees with the strip. Ordinary
    // documents never show a barcode, even when they carry data for one.
    m_barcodeShown = m_receipt && !barcode.isEmpty() && position != KorviReceiptBarcodePosition::hidden;
    if (m_barcodeShown && position == KorviReceiptBarcodePosition::top)
        parts.append(b.barcode(barcode));

    if (!document.metadata.isEmpty()) {
        parts.append(gap(m.beforeMetadata));
        if (m_receipt) {
            parts.append(b.receiptMetadata(document.metadata));
        } else {
            for (const auto &[label, value] : document.metadata)
                parts.append(b.pair(b.clean(label), b.clean(value)));
        }
    }
    parts.append(gap(m.afterMetadata));

    for (const KorviPrintSection &section : document.sections) {
        // The items of a sale go straight under the receipt's title and metadata; other sections,
        // also inside a receipt, open with a black rule and a title of their own.
        if (section.layout != KorviPrintSectionLayout::saleReceiptItems) {
            parts.append(std::make_shared<Rule>(2, ink::black));
            parts.append(b.centred(b.clean(section.title), m.sectionTitle, 900));
            parts.append(gap(6));
        }
        parts.append(b.sectionBody(section));
        parts.append(gap(m.afterSection));
    }
    if (m_barcodeShown && position == KorviReceiptBarcodePosition::bottom)
        parts.append(b.barcode(barcode));

    parts.append(b.divider(m.footerDivider, m.footerDividerThickness));
    const QString footer = b.clean(settings.footer());
    if (!footer.isEmpty())
        parts.append(b.centred(footer, m.footerSize, 700));
    // White paper after the last line, in addition to the strip's own end padding: 8 + 10 on a
    // receipt, 18 + 16 on other documents.
    parts.append(gap(m.underStrip));

    BoxStyle strip;
    strip.padding = QMarginsF(m.side, m.ends, m.side, m.ends);
    strip.background = Qt::white;
    m_strip = box(parts, strip);
    // Has to come last, when the tree is complete: height() and render() use the positions worked
    // out here.
    m_strip->layout(m_width);
}

int KorviThermalDocumentWidget::height() const
{
    // Part of a pixel counts as a whole one, so the last line is not clipped: 812.3 gives 813. The
    // small subtraction keeps rounding noise such as 812.0000001 from adding an empty row, and the
    // minimum of 1 keeps the image from being null.
    return std::max(1, int(std::ceil(m_strip->height() - 1e-6)));
}

QImage KorviThermalDocumentWidget::render(double ratio) const
{
    // Rounded up like the height: 384 at a ratio of 1.1 is 422.4, so 423 pixels. The white fill
    // below covers the fraction the strip itself doesn't reach.
    const int w = int(std::ceil(m_width * ratio - 1e-6));
    const int h = int(std::ceil(height() * ratio - 1e-6));
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Black or white, as the head prints it: no smoothed edges to fall
    // either side of the cut.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // The blocks were laid out in logical pixels, so the painter scales them and the layout stays
    // the same at any ratio.
    painter.scale(ratio, ratio);
    m_strip->paint(painter, QPointF(0, 0));
    painter.end();
    return image;
}

QStringList KorviThermalDocumentWidget::texts() const
{
    QStringList texts;
    m_strip->collectTexts(texts);
    return texts;
}

double KorviThermalDocumentWidget::smallestTextScale() const
{
    return m_strip->smallestTextScale();
}
