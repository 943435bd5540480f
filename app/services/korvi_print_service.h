#pragma once

#include "app/services/korvi_print_document.h"
#include "app/services/korvi_print_settings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The printing service's model operations: the text rules every renderer
// applies to each printed text, and the sale receipt document. All are pure
// functions of their arguments.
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
};
