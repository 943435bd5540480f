#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_settings.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

class KorviDocumentOutput;

// A page size with the margins that reach the print dialog, in points.
struct KorviPageFormat
{
    double width = 0;
    double height = 0;
    double margin = 0;
};

// The printing service: the text rules every renderer applies to each printed
// text, the sale receipt document (pure functions of their arguments), and
// the PDF renderer with its print and save operations. The renderer is
// built into korvi_ui, since it needs Qt Gui and the print fonts.
class KorviPrintService final
{
public:
    KorviPrintService() = delete;

    // Characters that must never reach paper (control, direction and
    // zero-width characters, the byte-order mark, replacement characters)
    // removed; no-break spaces plain; line ends "\n"; runs of spaces and
    // tabs one space; blank lines dropped; each line and the whole trimmed.
    static QString sanitizeTextForPrint(const QString &text);

    // A text that is exactly an amount with a dinar sign (before or after
    // it: "د.ع", "ع.د", "د ع", "IQD" in any case) relabelled with the
    // receipt currency; any other text only cleaned.
    static QString relabelCurrencyForPrint(const QString &text, const KorviPrintSettings &settings);

    // Printable ASCII only, whitespace runs one space, at most 80
    // characters. A null text counts as empty.
    static QString normalizeReceiptBarcodeData(const QString &text);

    // True for a non-empty cleaned text without an Arabic letter: numbers,
    // codes, phones and Latin texts read left to right.
    static bool valuePrefersLtr(const QString &text);

    // The cleaned text with a space before every `group`-th character, so
    // renderers can wrap a long invoice number or reference; a text of at
    // most 2 x group characters, or one with a space, stays as it is.
    static QString breakLongIdentifier(const QString &text, int group = 6);

    // The net line only: without "الإجمالي" when "الصافي" is there too.
    static KorviPrintPairs visibleSaleReceiptSummary(const KorviPrintPairs &summary);

    // Grouped digits with the receipt currency symbol (before the amount
    // for dollar and euro).
    static QString formatReceiptAmount(qint64 amount, const KorviPrintSettings &settings);

    // The Arabic label of a payment method; an unknown one as its own
    // cleaned text, none and blank as cash.
    static QString localizePaymentMethod(const QJsonValue &value);

    // The first of "sale_number", "client_operation_id", "invoice_number",
    // "id" that gives barcode text; empty when none does.
    static QString saleReceiptBarcodeData(const QJsonObject &sale);

    // The sale receipt: one items section with the totals. The settings
    // supply the receipt currency only. Throws korvi::json::FormatError when
    // "items" is present but not a list, or an item's "product" is present
    // but not a record.
    static KorviPrintDocument saleReceiptDocument(const QJsonObject &sale,
                                                  const KorviPrintSettings &settings);

    // ---- PDF documents

    // A4 with 2 cm margins, or a 58 or 80 mm roll 297 mm long without margins.
    static KorviPageFormat pageFormatFor(KorviPaperSize paper);
    // A roll receipt (a section of the sale receipt layout, paper not A4)
    // gets a page as high as an estimate over its counts of lines, 105 to
    // 600 mm; any other document keeps `format`.
    static KorviPageFormat resolvePageFormatForContent(const std::optional<QString> &barcodeData,
                                                       qsizetype metadataCount, const KorviPageFormat &format,
                                                       const QList<KorviPrintSection> &sections,
                                                       const KorviPrintSettings &settings);
    // The cleaned title as a file name without the characters Windows
    // forbids; "korvi-pharma-report" when nothing is left.
    static QString _safeFileName(const QString &title);

    // The PDF file of a document at `format` (fitted to the content).
    // Throws KorviPrintException without sections, when the print fonts are
    // missing or damaged, or beyond 100 pages of 14-row chunks.
    static QByteArray buildDocument(const std::optional<QString> &barcodeData,
                                    const KorviPrintPairs &metadata, const KorviPageFormat &format,
                                    const QList<KorviPrintSection> &sections,
                                    const KorviPrintSettings &settings,
                                    const std::optional<QString> &subtitle, const QString &title);

    // Builds the document and hands it to the system print dialog of
    // `output`; completes when the job was printed. A cancelled dialog, or
    // no printer, fails with KorviPrintException. Without `pageFormat` the
    // settings' paper decides.
    static QCoro::Task<> printDocument(KorviDocumentOutput &output, QString title,
                                       std::optional<QString> subtitle, KorviPrintPairs metadata,
                                       QList<KorviPrintSection> sections, KorviPrintSettings settings,
                                       std::optional<QString> barcodeData = {},
                                       std::optional<KorviPageFormat> pageFormat = {});
    // Builds the document and saves it where the user chooses, proposing
    // _safeFileName(title) + ".pdf"; a cancelled choice writes nothing and
    // is no error.
    static QCoro::Task<> shareDocument(KorviDocumentOutput &output, QString title,
                                       std::optional<QString> subtitle, KorviPrintPairs metadata,
                                       QList<KorviPrintSection> sections, KorviPrintSettings settings,
                                       std::optional<QString> barcodeData = {},
                                       std::optional<KorviPageFormat> pageFormat = {});
    // The same for a prepared document, with the settings' paper replaced.
    static QCoro::Task<> printPreparedDocument(KorviDocumentOutput &output, KorviPrintDocument document,
                                               KorviPaperSize paper, KorviPrintSettings settings);
    static QCoro::Task<> sharePreparedDocument(KorviDocumentOutput &output, KorviPrintDocument document,
                                               KorviPaperSize paper, KorviPrintSettings settings);

    // Checks and loads the print fonts ahead of the first print; never fails.
    static void warmup();
    // Whether the logo was ever asked for in this process (it is only when a
    // document shows it).
    static bool logoLoadStarted();
    // The font files the process checks and loads instead of the bundled
    // ones; only effective before the first print (a damaged font in tests).
    static void useFontFilesBeforeFirstPrint(QStringList files);
};
