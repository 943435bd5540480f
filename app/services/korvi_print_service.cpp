/*
 * Turns a sale record into a printable receipt, and supplies the text, amount, barcode, page size
 * and file name rules that printing uses. saleReceiptDocument reads the items, works out the money
 * figures, then fills metadata, summary and one section. Text from the sale passes through
 * sanitizeTextForPrint before it is tested for emptiness, so a value of blanks or hidden
 * characters counts as missing. resolvePageFormatForContent later estimates a roll's length from
 * the same section. The functions keep no state apart from a few compiled patterns.
 */
#include "korvi_print_service.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/services/korvi_print_values.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <optional>

using korvi::json::firstPresent;

namespace {

// Upper bound for a worked-out total, half the positive range of qint64: a difference held at 2^63
// - 1 comes down to 2^62.
constexpr qint64 twoToThe62 = qint64(1) << 62;

// The screen hides the same characters and reads the same letters.
bool removedFromPrint(char16_t c)
{
    return korvi::ui::isHiddenCharacter(c);
}

bool isArabicLetter(char16_t c)
{
    return korvi::ui::isArabicLetter(c);
}

// A value's cleaned text; none (absent or null) as empty.
QString cleanedText(const QJsonValue &value)
{
    return KorviPrintService::sanitizeTextForPrint(korvi::json::recordText(value));
}

QString textOr(const QJsonValue &value, const QString &fallback = {})
{
    // Emptiness is judged after cleaning, so a name made only of spaces yields the fallback.
    const QString text = cleanedText(value);
    return text.isEmpty() ? fallback : text;
}

qint64 integerOf(const QJsonValue &value)
{
    return korvi::json::asInt(value);
}

// "items": none is an empty list, a list gives its records, anything else
// is a malformed sale.
QList<QJsonObject> records(const QJsonValue &value, const char *what)
{
    return korvi::print::recordsOf(value, what);
}

QString formatDate(const QJsonValue &value)
{
    const QString text = cleanedText(value);
    // A missing date prints as "-", and one that is not ISO 8601 prints as it came, so a bad date
    // never stops a receipt.
    if (text.isEmpty())
        return QStringLiteral("-");
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    if (!parsed)
        return text;
    return korvi::print::localDateTimeText(*parsed);
}

QString saleCashier(const QJsonObject &sale)
{
    // Flat name fields win over nested records, and within each group the first key with printable
    // text wins.
    for (const char *key : {"cashier_name", "created_by_name", "user_name", "staff_name"}) {
        const QString name = cleanedText(sale.value(QLatin1String(key)));
        if (!name.isEmpty())
            return name;
    }
    for (const char *key : {"cashier", "user", "created_by"}) {
        const QJsonValue person = sale.value(QLatin1String(key));
        // A person given as a bare id or string is skipped, not treated as an error.
        if (!person.isObject())
            continue;
        for (const char *nameKey : {"name_ar", "name", "full_name"}) {
            const QString name = cleanedText(person.toObject().value(QLatin1String(nameKey)));
            if (!name.isEmpty())
                return name;
        }
    }
    return {};
}

QString saleQuantityLabel(const QJsonObject &line, qint64 quantity)
{
    // The quantity is the one entered for the line; unit name, factor and base quantity come from
    // the line's own snapshot fields, not from its product record.
    return korvi::print::quantityLabel(quantity, textOr(line.value(QStringLiteral("unit_name_snapshot"))),
                                       integerOf(line.value(QStringLiteral("factor_to_base_snapshot"))),
                                       integerOf(line.value(QStringLiteral("base_quantity"))));
}

QString itemName(const QJsonObject &item)
{
    // A "product" that is not a record makes the sale malformed even when a
    // snapshot name makes it unnecessary.
    const QJsonValue product = item.value(QStringLiteral("product"));
    QJsonObject productRecord;
    if (product.isObject())
        productRecord = product.toObject();
    else if (!product.isUndefined() && !product.isNull())
        throw korvi::json::FormatError("a sale item's product must be a record");
    // Names stored on the line win over the product's, so the receipt keeps the name recorded with
    // the sale. The product is consulted only when the line yields neither field, and a name that
    // cleans to nothing prints as the general word for an item.
    QJsonValue name = firstPresent(item, {"product_name_snapshot", "product_name"});
    if (name.isUndefined())
        name = firstPresent(productRecord, {"name_ar", "name"});
    return textOr(name, QStringLiteral("مادة"));
}

} // namespace

// Works in two passes: the first unifies spaces and line ends and drops hidden characters, the
// second collapses blanks and removes empty lines. The first must finish before the second, as
// dropping a hidden character can bring two spaces together. For example, "a", a no-break space, a
// tab, "b", "\r\n\r\n", "c" becomes "a b", a line break, "c".
QString KorviPrintService::sanitizeTextForPrint(const QString &text)
{
    QString working;
    working.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // No-break, narrow no-break and figure spaces become plain ones here, so the second pass
        // can merge them with their neighbours.
        if (c == 0x00A0 || c == 0x202F || c == 0x2007) {
            working.append(u' ');
        } else if (c == u'\r') {
            // "\r\n" and a lone "\r" both end a line once.
            working.append(u'\n');
            // Skips the "\n" of a pair that has already been written as one line end.
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else if (!removedFromPrint(c)) {
            working.append(QChar(c));
        }
    }

    QStringList lines;
    for (const QString &line : working.split(u'\n')) {
        QString collapsed;
        collapsed.reserve(line.size());
        bool inBlank = false;
        for (const QChar c : line) {
            if (c == u' ' || c == u'\t') {
                if (!inBlank)
                    collapsed.append(u' ');
                // Set on every blank but cleared only by other characters, so a run of spaces and
                // tabs leaves one space.
                inBlank = true;
            } else {
                collapsed.append(c);
                inBlank = false;
            }
        }
        // Trimming before the test makes a line of blanks count as empty, so the result never
        // holds blank lines.
        collapsed = collapsed.trimmed();
        if (!collapsed.isEmpty())
            lines.append(collapsed);
    }
    return lines.join(u'\n').trimmed();
}

// Swaps the dinar sign of a finished amount for the symbol of the settings without parsing the
// number, so its digits and separators stay as they are. With the symbol "$" placed after the
// amount, "1,500 IQD" becomes "1,500 $".
QString KorviPrintService::relabelCurrencyForPrint(const QString &text, const KorviPrintSettings &settings)
{
    const QString cleaned = sanitizeTextForPrint(text);
    if (cleaned.isEmpty())
        return cleaned;
    // Both patterns are anchored at each end, so only text that is wholly an amount and a sign
    // matches; "Total 1,500 IQD" comes back cleaned but otherwise unchanged. Being static, they
    // are compiled once.
    static const QRegularExpression amountThenSign(
        QStringLiteral(R"(^([+-]?\d[\d,.\s]*?)\s*(?:د\.ع|ع\.د|د ع|IQD)$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression signThenAmount(
        QStringLiteral(R"(^(?:د\.ع|ع\.د|د ع|IQD)\s*([+-]?\d[\d,.\s]*)$)"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = amountThenSign.match(cleaned);
    if (!match.hasMatch())
        match = signThenAmount.match(cleaned);
    if (!match.hasMatch())
        return cleaned;
    const QString amount = match.captured(1).trimmed();
    if (amount.isEmpty())
        return cleaned;
    const QString symbol = sanitizeTextForPrint(settings.receiptCurrencySymbol());
    // Without a symbol the old sign is still dropped and the bare amount remains.
    if (symbol.isEmpty())
        return amount;
    return settings.receiptCurrencySymbolBeforeAmount() ? symbol + u' ' + amount : amount + u' ' + symbol;
}

// Reduces text to printable ASCII of at most 80 characters. "فاتورة 12" gives "12", and purely
// Arabic text gives an empty string, which callers take as no barcode.
QString KorviPrintService::normalizeReceiptBarcodeData(const QString &text)
{
    const QString cleaned = sanitizeTextForPrint(text);
    QString ascii;
    ascii.reserve(cleaned.size());
    for (const QChar c : cleaned) {
        // Line breaks fall outside this range and vanish without leaving a space, so "AB" and "CD"
        // on two lines join as "ABCD".
        if (c.unicode() >= 0x20 && c.unicode() <= 0x7E)
            ascii.append(c);
    }
    return ascii.simplified().left(80);
}

bool KorviPrintService::valuePrefersLtr(const QString &text)
{
    // Empty text answers false; otherwise a single Arabic letter is enough to refuse, so "INV-12"
    // prefers left to right and "INV-12 نقدي" does not.
    const QString cleaned = sanitizeTextForPrint(text);
    if (cleaned.isEmpty())
        return false;
    for (const QChar c : cleaned) {
        if (isArabicLetter(c.unicode()))
            return false;
    }
    return true;
}

QString KorviPrintService::breakLongIdentifier(const QString &text, int group)
{
    const QString cleaned = sanitizeTextForPrint(text);
    // A group below 1 would make the division and remainder below fail. Text of up to two groups
    // stays whole, and text that already has a space can wrap there. With a group of 7, 14
    // characters stay together and 15 become 7, 7 and 1.
    if (group < 1 || cleaned.size() <= 2 * qsizetype(group) || cleaned.contains(u' '))
        return cleaned;
    QString broken;
    broken.reserve(cleaned.size() + cleaned.size() / group);
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        // The test on i keeps a space from being put before the first character.
        if (i > 0 && i % group == 0)
            broken.append(u' ');
        broken.append(cleaned.at(i));
    }
    return broken;
}

// Drops the total row when a net row is there too. saleReceiptDocument writes both with the same
// amount, so the receipt would otherwise show one figure twice; with only one of them present
// nothing is removed. Rows are found by label, so these words must match the ones written there.
KorviPrintPairs KorviPrintService::visibleSaleReceiptSummary(const KorviPrintPairs &summary)
{
    const QString net = QStringLiteral("الصافي");
    const QString total = QStringLiteral("الإجمالي");
    const auto has = [&summary](const QString &label) {
        return std::any_of(summary.cbegin(), summary.cend(),
                           [&label](const auto &entry) { return entry.first == label; });
    };
    if (!has(net) || !has(total))
        return summary;
    KorviPrintPairs visible = summary;
    visible.removeIf([&total](const auto &entry) { return entry.first == total; });
    return visible;
}

QString KorviPrintService::formatReceiptAmount(qint64 amount, const KorviPrintSettings &settings)
{
    const QString digits = numberFormat(amount);
    const QString symbol = sanitizeTextForPrint(settings.receiptCurrencySymbol());
    if (symbol.isEmpty())
        return digits;
    const KorviReceiptCurrency currency = settings.receiptCurrency();
    // Only usd and eur put the symbol in front; every other currency, custom included, puts it
    // after the digits.
    if (currency == KorviReceiptCurrency::usd || currency == KorviReceiptCurrency::eur)
        return symbol + u' ' + digits;
    return digits + u' ' + symbol;
}

// Turns a method code or an Arabic label into the label to print. Codes must match the whole key,
// while the listed fragments may stand anywhere in it. Groups are tried in order and the first hit
// wins, so text naming both cash and card prints as cash.
QString KorviPrintService::localizePaymentMethod(const QJsonValue &value)
{
    const QString cleaned = cleanedText(value);
    if (cleaned.isEmpty())
        return QStringLiteral("نقدي");
    QString key = cleaned.toLower();
    // Folds spellings into one key: "Cash on Delivery" and "cash-on-delivery" both become
    // "cash_on_delivery".
    key.replace(u'-', u'_').replace(u' ', u'_');
    const auto is = [&key](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(),
                           [&key](const char *word) { return key == QLatin1String(word); });
    };
    const auto holds = [&key](std::initializer_list<const char16_t *> parts) {
        return std::any_of(parts.begin(), parts.end(),
                           [&key](const char16_t *part) { return key.contains(QString::fromUtf16(part)); });
    };
    if (is({"cash", "cash_on_delivery"}) || holds({u"نقد"}))
        return QStringLiteral("نقدي");
    if (is({"credit", "debt", "on_account"}) || holds({u"آجل", u"اجل"}))
        return QStringLiteral("آجل");
    if (is({"card"}) || holds({u"visa", u"mastercard", u"بطاق"}))
        return QStringLiteral("بطاقة");
    if (is({"wallet"}) || holds({u"electronic_wallet", u"محفظ"}))
        return QStringLiteral("محفظة إلكترونية");
    if (is({"transfer", "bank_transfer"}) || holds({u"تحويل"}))
        return QStringLiteral("تحويل");
    if (is({"mixed", "partial"}) || holds({u"مختلط"}))
        return QStringLiteral("دفع مختلط");
    // An unknown method prints in its own spelling, not as the folded key.
    return cleaned;
}

QString KorviPrintService::saleReceiptBarcodeData(const QJsonObject &sale)
{
    // The keys are tried by what survives normalising, not by mere presence: a sale_number written
    // only in Arabic leaves nothing, so client_operation_id is tried next.
    for (const char *key : {"sale_number", "client_operation_id", "invoice_number", "id"}) {
        const QString barcode =
            normalizeReceiptBarcodeData(korvi::json::recordText(sale.value(QLatin1String(key))));
        if (!barcode.isEmpty())
            return barcode;
    }
    return {};
}

// Builds the receipt in the order the figures depend on each other: line totals, subtotal, total,
// then what remains or is given back. A zero line total, subtotal or total is taken as not given
// and worked out from the step before. Throws for malformed items, so no partial document is
// returned.
KorviPrintDocument KorviPrintService::saleReceiptDocument(const QJsonObject &sale,
                                                          const KorviPrintSettings &settings)
{
    const QList<QJsonObject> items = records(sale.value(QStringLiteral("items")), "a sale's items");

    // Figures of a record are only printed: sums and products hold at the
    // 64-bit limits instead of overflowing.
    QList<QStringList> rows;
    qint64 itemsTotal = 0;
    for (const QJsonObject &item : items) {
        const qint64 quantity =
            integerOf(firstPresent(item, {"entered_quantity", "requested_quantity", "quantity"}));
        const qint64 unitPrice = integerOf(firstPresent(item, {"unit_price_iqd", "price_iqd"}));
        qint64 lineTotal = integerOf(firstPresent(item, {"line_total_iqd", "total_iqd"}));
        // A quantity of 3 at 250 with no stored total gives 750; a stored total that is not zero
        // is printed even if it differs from the product.
        if (lineTotal == 0)
            lineTotal = saturatingMultiply(quantity, unitPrice);
        itemsTotal = saturatingAdd(itemsTotal, lineTotal);
        rows.append({itemName(item), saleQuantityLabel(item, quantity),
                     formatReceiptAmount(unitPrice, settings), formatReceiptAmount(lineTotal, settings)});
    }

    qint64 subtotal = integerOf(sale.value(QStringLiteral("subtotal_iqd")));
    // Needs the finished sum of all lines, so it must stay after the loop.
    if (subtotal == 0)
        subtotal = itemsTotal;
    const qint64 discount = integerOf(sale.value(QStringLiteral("discount_iqd")));
    qint64 total = integerOf(sale.value(QStringLiteral("total_iqd")));
    // A subtotal of 750 less 100 gives 650; a discount of 900 would give -150 and is held at 0.
    if (total == 0)
        total = clampSafe(saturatingSubtract(subtotal, discount), 0, twoToThe62);
    const qint64 paid = integerOf(sale.value(QStringLiteral("paid_iqd")));
    // At most one of the two is above zero. For a total of 650, paying 500 leaves 150 remaining,
    // and paying 1000 gives 350 change.
    const qint64 remaining = paid < total ? saturatingSubtract(total, paid) : 0;
    const qint64 change = paid > total ? saturatingSubtract(paid, total) : 0;

    KorviPrintPairs metadata;
    // Grouping by 7 lets a long number wrap on a narrow roll. It touches this text only: the
    // barcode is read from the sale again and keeps the number unbroken.
    metadata.append({QStringLiteral("رقم الفاتورة"),
                     breakLongIdentifier(textOr(firstPresent(sale, {"sale_number", "client_operation_id"}),
                                                QStringLiteral("محلية")),
                                         7)});
    metadata.append(
        {QStringLiteral("التاريخ والوقت"), formatDate(firstPresent(sale, {"sold_at", "created_at"}))});
    metadata.append(
        {QStringLiteral("طريقة الدفع"), localizePaymentMethod(sale.value(QStringLiteral("payment_method")))});
    const QString cashier = saleCashier(sale);
    if (!cashier.isEmpty())
        metadata.append({QStringLiteral("الكاشير"), cashier});
    const QString customer = textOr(sale.value(QStringLiteral("customer_name")));
    if (!customer.isEmpty())
        metadata.append({QStringLiteral("العميل"), customer});
    const QString customerPhone = textOr(sale.value(QStringLiteral("customer_phone")));
    if (!customerPhone.isEmpty())
        metadata.append({QStringLiteral("هاتف العميل"), customerPhone});

    const auto amount = [&settings](qint64 value) { return formatReceiptAmount(value, settings); };
    KorviPrintPairs summary;
    summary.append({QStringLiteral("المجموع الفرعي"), amount(subtotal)});
    if (discount > 0)
        summary.append({QStringLiteral("الخصم"), amount(discount)});
    // Both rows carry the same amount; visibleSaleReceiptSummary later keeps the net one.
    summary.append({QStringLiteral("الإجمالي"), amount(total)});
    summary.append({QStringLiteral("الصافي"), amount(total)});
    summary.append({QStringLiteral("المدفوع"), amount(paid)});
    if (remaining > 0)
        summary.append({QStringLiteral("المتبقي"), amount(remaining)});
    if (change > 0)
        summary.append({QStringLiteral("الباقي للعميل"), amount(change)});

    KorviPrintSection section;
    section.title = QStringLiteral("المواد");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                       QStringLiteral("الإجمالي")};
    section.rows = std::move(rows);
    section.summary = std::move(summary);
    section.emptyMessage = QStringLiteral("لا توجد بيانات.");
    section.layout = KorviPrintSectionLayout::saleReceiptItems;

    KorviPrintDocument document;
    document.title = QStringLiteral("فاتورة بيع");
    document.metadata = std::move(metadata);
    document.sections = {std::move(section)};
    document.isReceipt = true;
    const QString barcode = saleReceiptBarcodeData(sale);
    // barcodeData stays unset when no key gives usable text, so it never holds an empty string.
    if (!barcode.isEmpty())
        document.barcodeData = barcode;
    return document;
}

namespace {

// 72 points to the inch divided by 25.4 millimetres to the inch.
constexpr double pointsPerMillimetre = 2.834645669291339;
// Rolls narrower than this print as a narrow roll even when set to 80 mm.
constexpr double narrowRollWidth = 198.42519685039372;

bool hasSaleReceiptItems(const QList<KorviPrintSection> &sections)
{
    return std::any_of(sections.cbegin(), sections.cend(), [](const KorviPrintSection &section) {
        return section.layout == KorviPrintSectionLayout::saleReceiptItems;
    });
}

} // namespace

// Sizes are in points. The widths are 58, 80 and 210 mm, and the length is 297 mm throughout, a
// starting value for rolls that resolvePageFormatForContent replaces for sale receipts. The third
// value is 0 on rolls and 20 mm on a4.
KorviPageFormat KorviPrintService::pageFormatFor(KorviPaperSize paper)
{
    switch (paper) {
    case KorviPaperSize::thermal58:
        return {164.40944881889766, 841.8897637795277, 0};
    case KorviPaperSize::thermal80:
        return {226.7716535433071, 841.8897637795277, 0};
    case KorviPaperSize::a4:
        break;
    }
    return {595.275590551181, 841.8897637795275, 56.69291338582677};
}

// Estimates how long a roll must be for a sale receipt by adding a fixed height in millimetres for
// each part that will print. It works from counts and measures no text. a4 and documents without a
// sale receipt section keep the given format.
KorviPageFormat KorviPrintService::resolvePageFormatForContent(const std::optional<QString> &barcodeData,
                                                               qsizetype metadataCount,
                                                               const KorviPageFormat &format,
                                                               const QList<KorviPrintSection> &sections,
                                                               const KorviPrintSettings &settings)
{
    if (settings.paperSize() == KorviPaperSize::a4 || !hasSaleReceiptItems(sections))
        return format;
    // The search cannot fail, as the check above has found such a section; without that check,
    // reading receipt below could go past the end of the list.
    const auto receipt =
        std::find_if(sections.cbegin(), sections.cend(), [](const KorviPrintSection &section) {
            return section.layout == KorviPrintSectionLayout::saleReceiptItems;
        });
    // The limit is 70 mm, so a format of that width or more counts as wide unless the settings
    // name the 58 mm roll.
    const bool narrow = settings.paperSize() == KorviPaperSize::thermal58 || format.width < narrowRollWidth;
    int headerLines = 0;
    // Taking addresses avoids copying the texts and works only while these getters return
    // references.
    for (const QString *text : {&settings.pharmacyName(), &settings.phone(), &settings.address()})
        headerLines += sanitizeTextForPrint(*text).isEmpty() ? 0 : 1;
    // A wide roll is reckoned at two metadata entries to a line, rounded up: 5 entries take 3
    // lines there and 5 on a narrow roll.
    const qsizetype metadataLines = narrow ? metadataCount : (metadataCount + 1) / 2;
    // Normalised again so that space is reserved only for a barcode that has something to encode.
    const bool barcode = settings.receiptBarcodePosition() != KorviReceiptBarcodePosition::hidden &&
                         !normalizeReceiptBarcodeData(barcodeData.value_or(QString())).isEmpty();
    // On a wide roll, 3 header lines, 5 metadata entries, 2 items, 4 visible summary rows, a
    // barcode and a footer give 58 + 13.5 + 18 + 19 + 23.2 + 22 + 8 = 161.7 mm.
    const double millimetres = 58 + 4.5 * headerLines + double(metadataLines) * (narrow ? 7 : 6) +
                               double(receipt->rows.size()) * (narrow ? 12.5 : 9.5) +
                               5.8 * double(visibleSaleReceiptSummary(receipt->summary).size()) +
                               (barcode ? (narrow ? 19 : 22) : 0) +
                               (sanitizeTextForPrint(settings.footer()).isEmpty() ? 0 : 8);
    // The length is held between 105 and 600 mm before it is turned into points, so 161.7 mm
    // becomes about 458 points and an estimate of 87.4 mm is raised to 105.
    return {format.width, std::clamp(millimetres, 105.0, 600.0) * pointsPerMillimetre, 0};
}

// Makes a file name, without an extension, from a title. A run of forbidden characters becomes one
// "-" and a run of whitespace one "_", so "A/B: 12" gives "A-B-_12".
QString KorviPrintService::_safeFileName(const QString &title)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]+"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString name = sanitizeTextForPrint(title);
    name.replace(forbidden, QStringLiteral("-"));
    name.replace(whitespace, QStringLiteral("_"));
    // Only a title that cleans to nothing gets the default name; one made of forbidden characters
    // alone becomes "-".
    return name.isEmpty() ? QStringLiteral("korvi-pharma-report") : name;
}
