// The PDF side of the printing service: page parts, the flowing and the
// chunked page layouts, and the print and save operations.
#include "app/services/korvi_brand_assets.h"
#include "app/services/korvi_document_output.h"
#include "app/services/korvi_pdf_sections.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_service.h"
#include "packages/korvi_mobile_documents/code128.h"
#include "packages/korvi_mobile_documents/pdf_output.h"
#include "packages/korvi_mobile_documents/print_fonts.h"

#include <QCoro/QCoroFuture>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace korvi::documents;
using namespace korvi::print_pdf;

namespace {

// Page widths in points, at 72 to the inch: this one is 100 mm, the next 70 mm. An 80 mm roll
// (226.8 pt) falls between the two and a 58 mm roll (164.4 pt) below both, so a width alone tells
// the papers apart; render() compares against them.
constexpr double wideRollLimit = 283.46456692913387;
constexpr double narrowRollLimit = 198.42519685039372;
// Sections longer than this are cut for A4 by chunksOf(); exactly 14 rows still stay whole.
constexpr qsizetype rowsPerChunk = 14;
constexpr qsizetype maximumChunks = 100;

// One text for missing and damaged fonts alike, since loadFonts() reports a plain bool.
QString fontFailureText()
{
    return QStringLiteral("خط Noto Naskh Arabic المضمّن غير متاح أو تالف. أعد تثبيت التطبيق من مصدر رسمي.");
}

// The list lives inside the function, so it exists from the first call, whichever source file
// makes it. The reference is writable: useFontFilesBeforeFirstPrint() assigns through it, and an
// empty list means the bundled fonts.
QStringList &fontFilesOfProcess()
{
    static QStringList files;
    return files;
}

// Checked and loaded once; the outcome holds for the rest of the process.
bool loadFonts()
{
    // The initialiser runs on the first call and reads the file list at that moment, so a list set
    // later changes nothing. A failure is kept as well: each later render() throws the font
    // message until the process restarts.
    static const bool loaded =
        fontFilesOfProcess().isEmpty() ? registerPrintFonts() : loadPrintFontFiles(fontFilesOfProcess());
    return loaded;
}

bool &logoAsked()
{
    static bool asked = false;
    return asked;
}

// The flag is set before the image is fetched, so it records the request and not its success.
// warmup() comes through here too, so it raises the flag without any document. A null image is no
// error: the page headers then leave out the picture and its gap.
QImage loadLogo()
{
    logoAsked() = true;
    return KorviBrandAssets::image(KorviBrandAssets::fullLogoPath());
}

// The document's own texts after cleaning, filled once by render() so that page sizing and drawing
// see the same content. An empty subtitle or barcode means there is none. Pharmacy name, phone,
// address and footer are not held here; they are cleaned where they are read from the settings.
struct CleanDocument
{
    QString title;
    QString subtitle;
    QString barcode;
    KorviPrintPairs metadata;
    QList<KorviPrintSection> sections;
};

// Labels are compared after cleaning, so two that differ in trailing spaces alone become one line:
// "No" = 1 followed by "No " = 2 gives a single "No" = 2. The size of the result, not of the
// input, is what the page height estimate counts.
KorviPrintPairs cleanPairs(const KorviPrintPairs &pairs, const KorviPrintSettings &settings)
{
    KorviPrintPairs cleaned;
    for (const auto &[key, value] : pairs) {
        const QString label = KorviPrintService::sanitizeTextForPrint(key);
        const QString text = KorviPrintService::relabelCurrencyForPrint(value, settings);
        // Keys that become equal keep the later value, in the first one's place.
        const auto same = std::find_if(cleaned.begin(), cleaned.end(),
                                       [&label](const auto &pair) { return pair.first == label; });
        if (same != cleaned.end())
            same->second = text;
        else
            cleaned.append({label, text});
    }
    return cleaned;
}

// Cells that clean to nothing are still appended, so the columns of a row keep their positions
// under the headers. Unlike the metadata, summary lines with equal labels are all kept. The copy
// is made field by field: a field added to KorviPrintSection must be copied here and in
// chunksOf(), or it is lost before drawing.
KorviPrintSection sanitizeSection(const KorviPrintSection &section, const KorviPrintSettings &settings)
{
    KorviPrintSection cleaned;
    cleaned.title = KorviPrintService::sanitizeTextForPrint(section.title);
    for (const QString &header : section.headers)
        cleaned.headers.append(KorviPrintService::sanitizeTextForPrint(header));
    for (const QStringList &row : section.rows) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(KorviPrintService::relabelCurrencyForPrint(cell, settings));
        cleaned.rows.append(cells);
    }
    for (const auto &[key, value] : section.summary)
        cleaned.summary.append({KorviPrintService::sanitizeTextForPrint(key),
                                KorviPrintService::relabelCurrencyForPrint(value, settings)});
    cleaned.emptyMessage = KorviPrintService::sanitizeTextForPrint(section.emptyMessage);
    cleaned.layout = section.layout;
    return cleaned;
}

BoxStyle boxStyle(QMarginsF padding, double marginTop = 0, double marginBottom = 0)
{
    BoxStyle style;
    style.padding = padding;
    style.marginTop = marginTop;
    style.marginBottom = marginBottom;
    return style;
}

// Leaving out forceLtr passes on "not decided" rather than false; the phone and the barcode text
// pass true.
BlockPtr centred(const QString &text, double size, bool bold, QColor colour,
                 std::optional<bool> forceLtr = {})
{
    return directedText(text, size, bold, colour, forceLtr, HorizontalAlign::center);
}

// ------------------------------------------------------------ page parts

BlockPtr pageHeader(const KorviPrintSettings &settings, const CleanDocument &document, const QImage &logo,
                    const PageStyle &style)
{
    // Picks by roll against A4 alone: the name is 15 pt on A4 and 10.5 pt on both roll widths.
    const auto pick = [&style](double a4, double roll) { return style.roll ? roll : a4; };
    QList<BlockPtr> parts;
    const QString name = KorviPrintService::sanitizeTextForPrint(settings.pharmacyName());
    const QString phone = KorviPrintService::sanitizeTextForPrint(settings.phone());
    const QString address = KorviPrintService::sanitizeTextForPrint(settings.address());
    if (!logo.isNull()) {
        parts.append(std::make_shared<Picture>(logo, pick(82, 62), pick(36, 26)));
        parts.append(std::make_shared<Gap>(pick(6, 3)));
    }
    if (!name.isEmpty())
        parts.append(centred(name, pick(15, 10.5), true, colour::teal));
    parts.append(centred(document.title, pick(16, 9.5), true, colour::navy));
    if (!document.subtitle.isEmpty())
        parts.append(centred(document.subtitle, pick(9, 6.8), false, colour::slate));
    // Forced left to right, because a right-to-left paragraph would reorder the digit groups of a
    // phone written with spaces.
    if (!phone.isEmpty())
        parts.append(centred(phone, pick(8.5, 6.8), false, Qt::black, true));
    if (!address.isEmpty())
        parts.append(centred(address, pick(8, 6.4), false, Qt::black));
    parts.append(std::make_shared<Gap>(pick(10, 5)));
    parts.append(std::make_shared<Rule>(1, colour::headerRule));
    parts.append(std::make_shared<Gap>(pick(12, 6)));
    return std::make_shared<Box>(parts);
}

// The compact header for receipts on a roll. Its sizes depend on narrow against wide roll, not on
// A4. The subtitle is not printed here, though render() still stores it as the subject of the PDF.
BlockPtr saleReceiptHeader(const KorviPrintSettings &settings, const CleanDocument &document,
                           const QImage &logo, const PageStyle &style)
{
    const auto pick = [&style](double wide, double narrow) { return style.narrow ? narrow : wide; };
    QList<BlockPtr> parts;
    const QString name = KorviPrintService::sanitizeTextForPrint(settings.pharmacyName());
    const QString phone = KorviPrintService::sanitizeTextForPrint(settings.phone());
    const QString address = KorviPrintService::sanitizeTextForPrint(settings.address());
    if (!logo.isNull()) {
        parts.append(std::make_shared<Picture>(logo, pick(46, 38), pick(22, 18)));
        parts.append(std::make_shared<Gap>(1.5));
    }
    if (!name.isEmpty())
        parts.append(centred(name, pick(10.5, 9.2), true, colour::teal));
    if (!phone.isEmpty())
        parts.append(centred(phone, pick(6.4, 5.9), false, Qt::black, true));
    if (!address.isEmpty())
        parts.append(centred(address, pick(6.1, 5.6), false, colour::slate));
    parts.append(std::make_shared<Gap>(2));
    // The title stands in a box of its own so that the coloured band lies behind this one line and
    // not behind the whole header.
    BoxStyle band = boxStyle(QMarginsF(0, 2.5, 0, 2.5));
    band.background = colour::band;
    parts.append(std::make_shared<Box>(
        QList<BlockPtr>{centred(document.title, pick(8.8, 8.1), true, colour::navy)}, band));
    parts.append(std::make_shared<Gap>(3));
    parts.append(std::make_shared<Rule>(0.55, colour::receiptRule));
    parts.append(std::make_shared<Gap>(4));
    return std::make_shared<Box>(parts);
}

// Callers leave this out for empty metadata; with no lines the box would still have its padding
// and bottom margin. The options use designated initialisers, which C++ accepts only in the order
// the fields are declared.
BlockPtr metadataBlock(const KorviPrintPairs &metadata, const PageStyle &style)
{
    QList<BlockPtr> lines;
    for (const auto &[label, value] : metadata)
        lines.append(labelValueRow(
            label, value, style.roll ? 6.7 : 8.8,
            {.labelFirstInRtl = true, .rightAlignValue = true, .valueFlex = style.roll ? 7.0 : 6.0}));
    const double inner = style.roll ? 4 : 8;
    BoxStyle box = boxStyle(QMarginsF(inner, inner, inner, inner), 0, style.roll ? 6 : 12);
    box.background = colour::panel;
    box.radius = 4;
    return std::make_shared<Box>(lines, box);
}

BlockPtr receiptMetadataBlock(const KorviPrintPairs &metadata, const PageStyle &style)
{
    // Three sizes, since a receipt can also be printed on A4: 8.8 pt there, 6.4 pt on a wide roll
    // and 5.9 pt on a narrow one. The narrow test counts only once the paper is known to be a
    // roll.
    const double size = !style.roll ? 8.8 : style.narrow ? 5.9 : 6.4;
    QList<BlockPtr> lines;
    for (const auto &[label, value] : metadata)
        lines.append(labelValueRow(label, value, size,
                                   {.labelFirstInRtl = true,
                                    .rightAlignValue = true,
                                    .strongValue = true,
                                    .valueFlex = style.roll ? 8.0 : 7.0}));
    BoxStyle box =
        style.roll ? boxStyle(QMarginsF(4, 3, 4, 3), 0, 4) : boxStyle(QMarginsF(8, 7, 8, 7), 0, 10);
    box.background = colour::panel;
    box.border = colour::chipBorder;
    box.borderWidth = 0.45;
    box.radius = 3;
    return std::make_shared<Box>(lines, box);
}

// Draws the code as bars with its text below. When encodeCode128() gives no symbol, the text is
// printed without bars, so the number can still be read and typed in.
BlockPtr receiptBarcodeBlock(const QString &barcode, const PageStyle &style)
{
    double barsWidth = 260;
    double barsHeight = 62;
    if (style.roll) {
        // The width limits the length of a scannable code. At the 0.75 pt minimum set below, 132
        // pt hold 176 modules and 184 pt hold 245, so a long code can keep its bars on a wide roll
        // and lose them on a narrow one.
        barsWidth = style.narrow ? 132 : 184;
        barsHeight = style.narrow ? 40 : 48;
    }
    QList<BlockPtr> parts;
    // toLatin1() loses nothing here because normalizeReceiptBarcodeData() has already reduced the
    // text to printable ASCII. A caller that passes other text would encode something different
    // from what is printed below the bars.
    if (const auto symbol = encodeCode128(barcode.toLatin1())) {
        QList<Bars::Run> runs;
        for (const Code128Symbol::Run &run : symbol->bars)
            runs.append({run.start, run.width});
        // 0.75 pt is two dots of a 203 dpi roll printer: thinner bars do
        // not scan, so such a code prints as its text alone.
        auto bars = std::make_shared<Bars>(runs, symbol->modules, barsWidth, barsHeight, 0.75);
        parts.append(bars);
        parts.append(std::make_shared<Gap>(style.roll ? 2 : 4));
    }
    parts.append(centred(barcode, style.roll ? 6.2 : 8.2, false, Qt::black, true));
    BoxStyle box = style.roll ? boxStyle(QMarginsF(3, 3, 3, 3), 4, 4) : boxStyle(QMarginsF(8, 6, 8, 6), 8, 8);
    box.background = Qt::white;
    box.border = colour::headerRule;
    box.borderWidth = 0.45;
    box.radius = 3;
    // Bars cut by a page break could not be scanned, so the layout is asked to keep the block in
    // one piece.
    box.keepTogether = true;
    return std::make_shared<Box>(parts, box);
}

// Called for each page with its number and the total, through the function render() gives to
// setFooter(). The footer text is left out when empty; the gaps and the rule remain.
BlockPtr footerBlock(const QString &footer, const PageStyle &style, int page, int pages)
{
    QList<BlockPtr> parts{std::make_shared<Gap>(style.roll ? 4 : 8),
                          std::make_shared<Rule>(1, colour::lightRule),
                          std::make_shared<Gap>(style.roll ? 3 : 6)};
    if (!footer.isEmpty())
        parts.append(centred(footer, style.roll ? 6.3 : 8, false, Qt::black));
    // Page numbers are for A4 sheets, which can get out of order; a roll footer ends with the
    // footer text.
    if (!style.roll) {
        parts.append(std::make_shared<Row>(
            QList<Row::Cell>{
                {directedText(QStringLiteral("صفحة %1 من %2").arg(page).arg(pages), 8, false, Qt::black,
                              false, HorizontalAlign::left),
                 1},
                {directedText(QStringLiteral("كورفي فارما - إدارة الصيدلية"), 8, false, Qt::black, false,
                              HorizontalAlign::right),
                 1},
            },
            8));
    }
    return std::make_shared<Box>(parts);
}

// ------------------------------------------------------------ building

struct Rendered
{
    std::shared_ptr<PagedLayout> pages;
    QByteArray pdf;
};

// One receipt section is enough to make the whole document a receipt, which decides its metadata
// block, its barcode, its margins and gaps on a roll and, there, its header.
bool isReceiptDocument(const QList<KorviPrintSection> &sections)
{
    return std::any_of(sections.cbegin(), sections.cend(), [](const KorviPrintSection &section) {
        return section.layout == KorviPrintSectionLayout::saleReceiptItems;
    });
}

// A statement summary is left whole however many rows it has; it then counts as one chunk.
bool isChunked(const KorviPrintSection &section)
{
    return section.rows.size() > rowsPerChunk && section.layout != KorviPrintSectionLayout::statementSummary;
}

// Every long section cut into chunks of 14 rows; the continuation chunks
// are titled with their place, and the summary goes with the last chunk of
// a receipt (its totals) and with the first chunk of anything else.
QList<KorviPrintSection> chunksOf(const QList<KorviPrintSection> &sections)
{
    // All chunks are counted before any is built, so a report that is too long fails without the
    // copying.
    qsizetype count = 0;
    // Rounds up: 14 rows are not cut, 15 and 28 rows give 2 chunks, 29 give 3. An uncut section
    // counts as 1.
    for (const KorviPrintSection &section : sections)
        count += isChunked(section) ? (section.rows.size() + rowsPerChunk - 1) / rowsPerChunk : 1;
    // Exactly 100 chunks pass, so a single section may have 1400 rows and fails at 1401. The limit
    // covers chunks, not finished pages, and it is reached only through the A4 path with at least
    // one long section; rolls and documents of short sections do not come here.
    if (count > maximumChunks)
        throw KorviPrintException(
            QStringLiteral("يتجاوز التقرير حد 100 صفحة. قسّم نطاق التقرير ثم أعد المحاولة."));
    QList<KorviPrintSection> chunks;
    for (const KorviPrintSection &section : sections) {
        if (!isChunked(section)) {
            chunks.append(section);
            continue;
        }
        const qsizetype n = (section.rows.size() + rowsPerChunk - 1) / rowsPerChunk;
        for (qsizetype i = 0; i < n; ++i) {
            KorviPrintSection chunk;
            chunk.headers = section.headers;
            chunk.emptyMessage = section.emptyMessage;
            chunk.layout = section.layout;
            // mid() stops at the end of the list, so the last chunk takes what is left: 30 rows
            // give 14, 14 and 2.
            chunk.rows = section.rows.mid(i * rowsPerChunk, rowsPerChunk);
            // For 30 rows the second and third chunk are marked 2/3 and 3/3. The arg() calls bind
            // to the literal before the +, so a "%1" inside the section's own title is not
            // replaced.
            chunk.title =
                i == 0 ? section.title : section.title + QStringLiteral(" (تابع %1/%2)").arg(i + 1).arg(n);
            const bool last = i == n - 1;
            // Exactly one chunk gets the summary, otherwise the totals would be printed again with
            // each chunk.
            const bool keepsSummary =
                section.layout == KorviPrintSectionLayout::saleReceiptItems ? last : i == 0;
            if (keepsSummary)
                chunk.summary = section.summary;
            chunks.append(chunk);
        }
    }
    return chunks;
}

// Builds pages and PDF for both print and save. The order matters: check, load fonts, clean the
// texts, fix the page size, derive the style from it, and then add header, footer and bodies
// before finish(). Each refusal is a KorviPrintException thrown before any output exists.
Rendered render(const std::optional<QString> &barcodeData, const KorviPrintPairs &metadata,
                const KorviPageFormat &format, const QList<KorviPrintSection> &sections,
                const KorviPrintSettings &settings, const std::optional<QString> &subtitle,
                const QString &title)
{
    if (sections.isEmpty())
        throw KorviPrintException(QStringLiteral("لا توجد أقسام قابلة للطباعة."));
    // Fonts come before any block is created, because text laid out with a substitute font would
    // have other widths.
    if (!loadFonts())
        throw KorviPrintException(fontFailureText());
    // A null image stands for "no logo" in both headers, so switching the logo off needs no
    // further test below.
    const QImage logo = settings.showLogo() ? loadLogo() : QImage();

    CleanDocument document;
    document.title = KorviPrintService::sanitizeTextForPrint(title);
    document.subtitle = KorviPrintService::sanitizeTextForPrint(subtitle.value_or(QString()));
    document.barcode = KorviPrintService::normalizeReceiptBarcodeData(barcodeData.value_or(QString()));
    document.metadata = cleanPairs(metadata, settings);
    for (const KorviPrintSection &section : sections)
        document.sections.append(sanitizeSection(section, settings));

    // Sized from the cleaned content, since merged metadata lines would otherwise add height for
    // lines that are not printed. A missing barcode arrives there as an empty string, not as an
    // empty optional.
    const KorviPageFormat page = KorviPrintService::resolvePageFormatForContent(
        document.barcode, document.metadata.size(), format, document.sections, settings);
    PageStyle style;
    // Either sign makes it a roll: the paper setting, or a page below 100 mm. A caller that passes
    // a 226.8 pt wide format while the settings say A4 gets the roll layout, and a roll setting
    // keeps that layout even on a wide page.
    style.roll = settings.paperSize() != KorviPaperSize::a4 || page.width < wideRollLimit;
    // Tested within rolls, so narrow implies roll; the blocks rely on this when they test narrow
    // alone.
    style.narrow =
        style.roll && (settings.paperSize() == KorviPaperSize::thermal58 || page.width < narrowRollLimit);
    style.receipt = isReceiptDocument(document.sections);

    // Left, top, right, bottom in points. The page's margins come from these style values, not
    // from page.margin.
    QMarginsF margins(24, 28, 24, 28);
    if (style.roll) {
        const double side = style.narrow ? 4 : 6;
        const double end = style.receipt ? 4 : 7;
        margins = QMarginsF(side, end, side, end);
    }
    auto pages = std::make_shared<PagedLayout>(QSizeF(page.width, page.height), margins);
    // A receipt on A4 takes the general header, with its subtitle; the compact one needs both a
    // roll and a receipt.
    pages->setHeader(style.roll && style.receipt ? saleReceiptHeader(settings, document, logo, style)
                                                 : pageHeader(settings, document, logo, style));
    const QString footer = KorviPrintService::sanitizeTextForPrint(settings.footer());
    // The function captures by value because the layout keeps it beyond this call: the pages go on
    // to the print dialog, and a reference to these locals would dangle by then.
    pages->setFooter(
        [footer, style](int number, int count) { return footerBlock(footer, style, number, count); });

    // Barcode data given with any other kind of document is accepted but not drawn. The two flags
    // below exclude each other, so a receipt carries at most one barcode, and none for a position
    // that is neither top nor bottom.
    const bool barcodeShown = style.receipt && !document.barcode.isEmpty();
    const bool barcodeTop =
        barcodeShown && settings.receiptBarcodePosition() == KorviReceiptBarcodePosition::top;
    const bool barcodeBottom =
        barcodeShown && settings.receiptBarcodePosition() == KorviReceiptBarcodePosition::bottom;
    // Returns a list so that empty metadata appends nothing, instead of an empty coloured panel.
    const auto metadataBlocks = [&]() -> QList<BlockPtr> {
        if (document.metadata.isEmpty())
            return {};
        return {style.receipt ? receiptMetadataBlock(document.metadata, style)
                              : metadataBlock(document.metadata, style)};
    };

    // Rolls are not chunked, whatever the number of rows, as their page height is fitted to the
    // content. One long section switches the whole A4 document to this path.
    const bool chunked =
        !style.roll && std::any_of(document.sections.cbegin(), document.sections.cend(), isChunked);
    if (chunked) {
        const QList<KorviPrintSection> chunks = chunksOf(document.sections);
        // Each chunk becomes a body of its own, short sections included. The top barcode and the
        // metadata belong to the first, the bottom barcode to the last; with a single chunk that
        // would be the same body.
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            QList<BlockPtr> blocks;
            if (i == 0) {
                if (barcodeTop)
                    blocks.append(receiptBarcodeBlock(document.barcode, style));
                blocks.append(metadataBlocks());
            }
            blocks.append(sectionByLayout(chunks[i], style));
            QList<BlockPtr> bottom;
            if (i == chunks.size() - 1 && barcodeBottom)
                bottom.append(receiptBarcodeBlock(document.barcode, style));
            // The bottom barcode goes in as a separate argument, apart from the flowing blocks. In
            // the branch below it simply follows the last section.
            pages->addBody(blocks, bottom);
        }
    } else {
        QList<BlockPtr> blocks;
        if (barcodeTop)
            blocks.append(receiptBarcodeBlock(document.barcode, style));
        blocks.append(metadataBlocks());
        const double gap = !style.roll ? 14 : style.receipt ? 4 : 7;
        for (const KorviPrintSection &section : document.sections) {
            blocks.append(sectionByLayout(section, style));
            // The gap also follows the last section, which keeps a bottom barcode or the end of
            // the body clear of it.
            blocks.append(std::make_shared<Gap>(gap));
        }
        if (barcodeBottom)
            blocks.append(receiptBarcodeBlock(document.barcode, style));
        pages->addBody(blocks);
    }
    // Comes after the last addBody(): the footer prints the total number of pages, which is not
    // settled while bodies are still being added.
    pages->finish();

    PdfInfo info;
    info.title = document.title;
    info.subject = document.subtitle;
    info.author = QStringLiteral("Korvi Pharma");
    info.creator = QStringLiteral("Korvi Pharma Management");
    // The layout gets the same details as the PDF writer, because printing passes on the pages
    // without these bytes.
    pages->setInfo(info);
    return {pages, writePdf(*pages, info)};
}

// An explicit format wins over the paper for the page size, but the paper in the settings still
// takes part in choosing the roll style in render().
KorviPageFormat formatFor(const std::optional<KorviPageFormat> &pageFormat,
                          const KorviPrintSettings &settings)
{
    return pageFormat ? *pageFormat : KorviPrintService::pageFormatFor(settings.paperSize());
}

// Works on a copy, so the caller's settings keep their paper. Prepared documents pass no format of
// their own, so the paper set here decides both page size and style.
KorviPrintSettings onPaper(const KorviPrintSettings &settings, KorviPaperSize paper)
{
    KorviPrintSettings::Changes changes;
    changes.paperSize = paper;
    return settings.copyWith(changes);
}

} // namespace

QByteArray KorviPrintService::buildDocument(const std::optional<QString> &barcodeData,
                                            const KorviPrintPairs &metadata, const KorviPageFormat &format,
                                            const QList<KorviPrintSection> &sections,
                                            const KorviPrintSettings &settings,
                                            const std::optional<QString> &subtitle, const QString &title)
{
    return render(barcodeData, metadata, format, sections, settings, subtitle, title).pdf;
}

// The arguments other than output are taken by value, so they live in the coroutine across the
// wait for the dialog. The output is held by reference and must outlive the task. An exception
// from render() reaches the caller when the task is awaited.
QCoro::Task<> KorviPrintService::printDocument(KorviDocumentOutput &output, QString title,
                                               std::optional<QString> subtitle, KorviPrintPairs metadata,
                                               QList<KorviPrintSection> sections, KorviPrintSettings settings,
                                               std::optional<QString> barcodeData,
                                               std::optional<KorviPageFormat> pageFormat)
{
    const Rendered rendered =
        render(barcodeData, metadata, formatFor(pageFormat, settings), sections, settings, subtitle, title);
    // A thermal printer linked as a system queue, default or not, takes raw
    // ESC/POS only: a PDF sent there prints as metres of garbage. The dialog
    // also refuses every queue the system itself runs raw.
    const QStringList thermalQueues = settings.thermalQueues();
    // Named when it can only be the one: the default printer, or the one queue known.
    const QString thermalName = thermalQueues.size() != 1   ? QString()
                                : settings.defaultPrinter() ? settings.defaultPrinter()->name()
                                                            : thermalQueues.constFirst();
    QFuture<KorviDocumentOutput::Printed> printing =
        output.print(rendered.pages, _safeFileName(title), thermalQueues);
    const KorviDocumentOutput::Printed printed = co_await printing;
    // Tested before the general case: a refused queue is also "not yes" and would otherwise be
    // reported as a cancelled print, leaving the user to pick the same printer again.
    if (printed == KorviDocumentOutput::Printed::refusedThermalQueue)
        throw KorviPrintException(
            (thermalName.isEmpty() ? QStringLiteral("الطابعة المختارة")
                                   : QStringLiteral("الطابعة ") + thermalName) +
            QStringLiteral(" طابعة إيصالات حرارية تطبع مباشرة ولا تطبع ملفات PDF، فلم يُرسل إليها شيء. اختر "
                           "طابعة أخرى في نافذة الطباعة. لطباعة الإيصالات عليها اجعل ورق الإيصال 58 أو 80 مم "
                           "في إعدادات الطباعة."));
    if (printed != KorviDocumentOutput::Printed::yes)
        throw KorviPrintException(QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
}

QCoro::Task<> KorviPrintService::shareDocument(KorviDocumentOutput &output, QString title,
                                               std::optional<QString> subtitle, KorviPrintPairs metadata,
                                               QList<KorviPrintSection> sections, KorviPrintSettings settings,
                                               std::optional<QString> barcodeData,
                                               std::optional<KorviPageFormat> pageFormat)
{
    // Built before the user is asked for a path, so a document that cannot be built fails without
    // a pointless file dialog.
    const QByteArray pdf = buildDocument(barcodeData, metadata, formatFor(pageFormat, settings), sections,
                                         settings, subtitle, title);
    QFuture<std::optional<QString>> choosing =
        output.chooseSavePath(_safeFileName(title) + QStringLiteral(".pdf"));
    const std::optional<QString> path = co_await choosing;
    // Leaving the dialog ends the task normally, whereas a cancelled print throws in
    // printDocument().
    if (!path)
        co_return;
    // Written whole or not at all: a full disk leaves no half file.
    QSaveFile file(*path);
    // The order is fixed: open, write, commit. A short write counts as a failure, and commit() is
    // not reached after one. The data goes to a temporary file until commit() puts it in place, so
    // after an earlier failure a file already at that path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw KorviPrintException(
            QStringLiteral("تعذر حفظ ملف PDF. تحقق من المساحة والصلاحيات ثم أعد المحاولة."));
}

QCoro::Task<> KorviPrintService::printPreparedDocument(KorviDocumentOutput &output,
                                                       KorviPrintDocument document, KorviPaperSize paper,
                                                       KorviPrintSettings settings)
{
    // The document's parts are copied into the inner task. The output is passed by reference
    // through both tasks, so it must live until the outer one completes.
    auto printing = printDocument(output, document.title, document.subtitle, document.metadata,
                                  document.sections, onPaper(settings, paper), document.barcodeData);
    co_await std::move(printing);
}

QCoro::Task<> KorviPrintService::sharePreparedDocument(KorviDocumentOutput &output,
                                                       KorviPrintDocument document, KorviPaperSize paper,
                                                       KorviPrintSettings settings)
{
    auto sharing = shareDocument(output, document.title, document.subtitle, document.metadata,
                                 document.sections, onPaper(settings, paper), document.barcodeData);
    co_await std::move(sharing);
}

void KorviPrintService::warmup()
{
    // The result is dropped here but kept in loadFonts(), so a font failure shows up as the
    // exception of the first print. From this call on, other font files can no longer be chosen.
    loadFonts();
    loadLogo();
}

bool KorviPrintService::logoLoadStarted()
{
    return logoAsked();
}

void KorviPrintService::useFontFilesBeforeFirstPrint(QStringList files)
{
    // Replaces the whole list without checking the files; they are read when loadFonts() first
    // runs. Call it before warmup() as well, since that already loads the fonts.
    fontFilesOfProcess() = std::move(files);
}
