/*
 * Checks the printed wording of receipts without drawing a page. One group of tests feeds single
 * strings, amounts or payment values to the static helpers of KorviPrintService; the other turns
 * JSON records into a KorviPrintDocument and reads back its metadata, rows, summary and barcode.
 * Each table of cases sits in a slot ending in _data, which Qt Test runs before the slot of the
 * same name. The tests share only constants, so their order does not matter. The last pair covers
 * the saturating arithmetic directly, at the edges of the 64-bit range.
 */
#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"
#include "app/services/korvi_print_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

namespace {

constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// Stops the whole run on a mistyped literal. Otherwise the broken text would become an empty
// object, and a test could go on to compare the fallbacks of an empty sale.
QJsonObject objectOf(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// Builds settings that differ from the defaults only in the currency. Designated initialisers must
// follow the declaration order of the fields, so reordering those breaks this line.
KorviPrintSettings currency(KorviReceiptCurrency value, const QString &custom = {})
{
    return KorviPrintSettings({.receiptCurrency = value, .customCurrencySymbol = custom});
}

// Returns the first value under the label. The marker for a missing label keeps "no such line"
// apart from "a line with an empty value" in a failure report.
QString metadataValue(const KorviPrintDocument &document, const QString &label)
{
    for (const auto &[key, value] : document.metadata) {
        if (key == label)
            return value;
    }
    return QStringLiteral("<absent>");
}

// Keeps the order of the pairs, so a comparison notices moved lines as well as missing ones.
QStringList labelsOf(const KorviPrintPairs &pairs)
{
    QStringList labels;
    for (const auto &entry : pairs)
        labels.append(entry.first);
    return labels;
}

// Default settings; the cases below rely on these printing amounts with the dinar sign after the
// number.
const KorviPrintSettings dinar;

} // namespace

Q_DECLARE_METATYPE(KorviPrintSettings)
Q_DECLARE_METATYPE(KorviPrintPairs)

// The text rules every renderer applies, and the sale receipt built from a
// server or till record.
class TestPrintReceipt final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sanitize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("printed");
        // Removing the direction mark leaves two blanks side by side, which must then fold into
        // one. The empty line between the two CRLF breaks goes, and so does the tab at the end.
        QTest::newRow("marks, CRLF, blank line, trailing tab")
            << QStringLiteral("  كلمة \u200F ثانية\r\n\r\nأخيرة\t") << QStringLiteral("كلمة ثانية\nأخيرة");
        // Three kinds of fixed-width or no-break space each turn into an ordinary space.
        QTest::newRow("no-break spaces")
            << QStringLiteral("12\u00A0000\u202Fد.ع\u2007x") << QStringLiteral("12 000 د.ع x");
        // A carriage return on its own counts as a line break; the one at the end leaves no empty
        // last line.
        QTest::newRow("lone CR") << QStringLiteral("a\rb\r") << QStringLiteral("a\nb");
        QTest::newRow("tabs inside") << QStringLiteral("a\t \tb") << QStringLiteral("a b");
        // Invisible characters vanish without leaving a blank, so the three letters join up.
        // Replacing them with spaces would tear words apart.
        QTest::newRow("controls, BOM, embeddings, replacement")
            << QStringLiteral("\uFEFF\u202Bأ\u0007ب\u202C\u0085\uFFFD\u2066ج\u2069\u200B")
            << QStringLiteral("أبج");
        // QString compares null and empty as equal, so this row and the next accept either as the
        // result.
        QTest::newRow("only blanks") << QStringLiteral(" \t\r\n \n") << QString();
        QTest::newRow("null") << QString() << QString();
    }

    void sanitize()
    {
        QFETCH(QString, text);
        QFETCH(QString, printed);
        QCOMPARE(KorviPrintService::sanitizeTextForPrint(text), printed);
    }

    // Only the sign changes, never the number: there is no conversion between currencies. The
    // dollar and euro signs go in front with a space, the others in these rows go behind the
    // amount.
    void relabelCurrency_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<KorviPrintSettings>("settings");
        QTest::addColumn<QString>("printed");
        QTest::newRow("dinar stays") << QStringLiteral("12,000 د.ع") << dinar << QStringLiteral("12,000 د.ع");
        QTest::newRow("dollar before") << QStringLiteral("12,000 د.ع") << currency(KorviReceiptCurrency::usd)
                                       << QStringLiteral("$ 12,000");
        QTest::newRow("IQD first, euro") << QStringLiteral("IQD 1,250") << currency(KorviReceiptCurrency::eur)
                                         << QStringLiteral("€ 1,250");
        // The code is recognised in small letters, and the minus stays attached to the number.
        QTest::newRow("any case, sign") << QStringLiteral("-500 iqd") << currency(KorviReceiptCurrency::sar)
                                        << QStringLiteral("-500 ر.س");
        // Here the dinar sign is written with a space instead of a dot, and follows a no-break
        // space; both spellings have to be recognised.
        QTest::newRow("spaced sign") << QStringLiteral("1,250\u00A0د ع")
                                     << currency(KorviReceiptCurrency::aed) << QStringLiteral("1,250 د.إ");
        QTest::newRow("reversed sign")
            << QStringLiteral("ع.د 75") << currency(KorviReceiptCurrency::omr) << QStringLiteral("75 ر.ع");
        // The custom symbol is trimmed before use, so the result has one space and no trailing
        // blank.
        QTest::newRow("custom") << QStringLiteral("1,250 د.ع")
                                << currency(KorviReceiptCurrency::custom, " KD ")
                                << QStringLiteral("1,250 KD");
        // A custom symbol of blanks alone counts as not set; otherwise the amount would lose its
        // currency altogether.
        QTest::newRow("blank custom is dinar")
            << QStringLiteral("1,250 د.ع") << currency(KorviReceiptCurrency::custom, "  ")
            << QStringLiteral("1,250 د.ع");
        QTest::newRow("no sign") << QStringLiteral("1,250") << currency(KorviReceiptCurrency::eur)
                                 << QStringLiteral("1,250");
        // The text has to be an amount and a sign and nothing else. A sentence that contains an
        // amount is left as it is.
        QTest::newRow("amount among words")
            << QStringLiteral("المجموع 1,250 د.ع") << currency(KorviReceiptCurrency::usd)
            << QStringLiteral("المجموع 1,250 د.ع");
        // Without a number there is no amount to relabel, so the dinar sign stays even under a
        // dollar setting.
        QTest::newRow("sign alone") << QStringLiteral("د.ع") << currency(KorviReceiptCurrency::usd)
                                    << QStringLiteral("د.ع");
        // The leading blank and direction mark and the trailing tab would hide the amount from the
        // match, so cleaning has to come before relabelling.
        QTest::newRow("cleaned first") << QStringLiteral(" \u200F9 د.ع\t")
                                       << currency(KorviReceiptCurrency::usd) << QStringLiteral("$ 9");
    }

    void relabelCurrency()
    {
        QFETCH(QString, text);
        QFETCH(KorviPrintSettings, settings);
        QFETCH(QString, printed);
        QCOMPARE(KorviPrintService::relabelCurrencyForPrint(text, settings), printed);
    }

    // Amounts are whole numbers grouped by thousands, and the sign is placed as in the relabelling
    // cases.
    void receiptAmounts_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<KorviPrintSettings>("settings");
        QTest::addColumn<QString>("printed");
        QTest::newRow("default") << qint64(12000) << dinar << QStringLiteral("12,000 د.ع");
        QTest::newRow("zero") << qint64(0) << dinar << QStringLiteral("0 د.ع");
        QTest::newRow("dollar") << qint64(12000) << currency(KorviReceiptCurrency::usd)
                                << QStringLiteral("$ 12,000");
        QTest::newRow("negative riyal")
            << qint64(-1234567) << currency(KorviReceiptCurrency::sar) << QStringLiteral("-1,234,567 ر.س");
        QTest::newRow("custom after")
            << qint64(5) << currency(KorviReceiptCurrency::custom, "KD") << QStringLiteral("5 KD");
        // The lowest 64-bit value has no positive counterpart, so a formatter that negates the
        // amount first would overflow here.
        QTest::newRow("lowest") << int64Min << dinar << QStringLiteral("-9,223,372,036,854,775,808 د.ع");
    }

    void receiptAmounts()
    {
        QFETCH(qint64, amount);
        QFETCH(KorviPrintSettings, settings);
        QFETCH(QString, printed);
        QCOMPARE(KorviPrintService::formatReceiptAmount(amount, settings), printed);
    }

    void barcodeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("barcode");
        // 25 times four characters make 100, of which the barcode keeps the first 80.
        const QString hundred = QStringLiteral("REF-").repeated(25);
        QTest::newRow("100 characters keep 80") << hundred << hundred.left(80);
        QTest::newRow("Arabic only") << QStringLiteral("فاتورة محلية") << QString();
        // Once the Arabic word is gone the blanks around it are trimmed, and the two no-break
        // spaces become one plain space.
        QTest::newRow("Arabic dropped, blanks folded")
            << QStringLiteral(" سند  S-12\u00A0\u00A0x ") << QStringLiteral("S-12 x");
        // Unlike the blanks above, a line break does not turn into a space: the two halves are
        // joined.
        QTest::newRow("line break dropped") << QStringLiteral("AB\nCD") << QStringLiteral("ABCD");
        QTest::newRow("null") << QString() << QString();
    }

    void barcodeText()
    {
        QFETCH(QString, text);
        QFETCH(QString, barcode);
        QCOMPARE(KorviPrintService::normalizeReceiptBarcodeData(text), barcode);
    }

    void readingDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ltr");
        // Digits alone are enough to read left to right; no Latin letter is needed.
        QTest::newRow("phone") << QStringLiteral("07701234567") << true;
        QTest::newRow("Latin") << QStringLiteral("Panadol 500") << true;
        // One Arabic word outweighs the digits. The next two rows do the same with a Latin letter
        // beside characters from the further Arabic blocks, so testing for the basic block alone
        // would not pass.
        QTest::newRow("Arabic with digits") << QStringLiteral("بانادول 500") << false;
        QTest::newRow("Arabic supplement") << QStringLiteral("x\u0750") << false;
        QTest::newRow("Arabic extended-A") << QStringLiteral("x\u08A0") << false;
        // A text that is empty after cleaning does not ask for left-to-right.
        QTest::newRow("blank") << QStringLiteral("  \u200F ") << false;
    }

    void readingDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, ltr);
        QCOMPARE(KorviPrintService::valuePrefersLtr(text), ltr);
    }

    // A text is broken only when it is longer than two groups and holds no space. For groups of 6
    // the limit is 12 characters, for groups of 7 it is 14; the rows stand on both sides of each
    // limit.
    void longIdentifiers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("printed");
        QTest::newRow("12 of 6 stays")
            << QStringLiteral("ABCDEFGHIJKL") << 6 << QStringLiteral("ABCDEFGHIJKL");
        // One character over the limit: 13 splits into 6 + 6 + 1, and the short rest still gets a
        // group of its own.
        QTest::newRow("13 of 6") << QStringLiteral("ABCDEFGHIJKLM") << 6 << QStringLiteral("ABCDEF GHIJKL M");
        QTest::newRow("14 of 6") << QStringLiteral("ABCDEFGHIJKLMN") << 6
                                 << QStringLiteral("ABCDEF GHIJKL MN");
        // At 17 characters it is over the limit, but the space already gives the line a place to
        // wrap.
        QTest::newRow("with a space stays")
            << QStringLiteral("ABCDEFG HIJKLMNOP") << 6 << QStringLiteral("ABCDEFG HIJKLMNOP");
        QTest::newRow("14 of 7 stays")
            << QStringLiteral("POS20250307001") << 7 << QStringLiteral("POS20250307001");
        QTest::newRow("15 of 7") << QStringLiteral("POS202503070012") << 7
                                 << QStringLiteral("POS2025 0307001 2");
        // The escape takes exactly four hex digits, so the letter A after it belongs to the
        // identifier. Without mark and tab 13 characters remain, which is just enough to be
        // broken.
        QTest::newRow("cleaned") << QStringLiteral("\u200EABCDEFGHIJKLM\t") << 6
                                 << QStringLiteral("ABCDEF GHIJKL M");
    }

    void longIdentifiers()
    {
        QFETCH(QString, text);
        QFETCH(int, group);
        QFETCH(QString, printed);
        QCOMPARE(KorviPrintService::breakLongIdentifier(text, group), printed);
    }

    // The column holds raw JSON values because a record may carry a text, a number, null or no
    // method at all. Capitals, spaces and hyphens vary between the rows and must not affect which
    // label is found.
    void paymentLabels_data()
    {
        QTest::addColumn<QJsonValue>("method");
        QTest::addColumn<QString>("label");
        QTest::newRow("Bank Transfer")
            << QJsonValue(QStringLiteral("Bank Transfer")) << QStringLiteral("تحويل");
        QTest::newRow("cash-on-delivery")
            << QJsonValue(QStringLiteral("cash-on-delivery")) << QStringLiteral("نقدي");
        QTest::newRow("on account") << QJsonValue(QStringLiteral("On Account")) << QStringLiteral("آجل");
        QTest::newRow("Arabic credit") << QJsonValue(QStringLiteral("دفع آجل")) << QStringLiteral("آجل");
        QTest::newRow("visa") << QJsonValue(QStringLiteral("VISA-card")) << QStringLiteral("بطاقة");
        QTest::newRow("wallet") << QJsonValue(QStringLiteral("electronic wallet"))
                                << QStringLiteral("محفظة إلكترونية");
        QTest::newRow("partial") << QJsonValue(QStringLiteral("partial")) << QStringLiteral("دفع مختلط");
        // An unknown method is printed as it came, only trimmed. Folding the case for the lookup
        // must not reach the output.
        QTest::newRow("unknown keeps its case")
            << QJsonValue(QStringLiteral(" Bitcoin ")) << QStringLiteral("Bitcoin");
        QTest::newRow("number") << QJsonValue(7) << QStringLiteral("7");
        // A method that is blank after cleaning, null or absent prints as cash, the same label in
        // all three rows.
        QTest::newRow("blank") << QJsonValue(QStringLiteral(" \u200F ")) << QStringLiteral("نقدي");
        QTest::newRow("null") << QJsonValue() << QStringLiteral("نقدي");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("نقدي");
    }

    void paymentLabels()
    {
        QFETCH(QJsonValue, method);
        QFETCH(QString, label);
        QCOMPARE(KorviPrintService::localizePaymentMethod(method), label);
    }

    // The total is dropped only when a net stands beside it; alone it stays, or the receipt would
    // show no final amount. The remaining lines keep their order.
    void visibleSummary_data()
    {
        QTest::addColumn<KorviPrintPairs>("summary");
        QTest::addColumn<QStringList>("visible");
        const KorviPrintPairs both{
            {"المجموع الفرعي", "1"}, {"الإجمالي", "2"}, {"الصافي", "2"}, {"المدفوع", "2"}};
        QTest::newRow("net and total") << both << QStringList{"المجموع الفرعي", "الصافي", "المدفوع"};
        QTest::newRow("total only") << KorviPrintPairs{{"الإجمالي", "2"}, {"المدفوع", "2"}}
                                    << QStringList{"الإجمالي", "المدفوع"};
        QTest::newRow("empty") << KorviPrintPairs{} << QStringList{};
    }

    void visibleSummary()
    {
        QFETCH(KorviPrintPairs, summary);
        QFETCH(QStringList, visible);
        QCOMPARE(labelsOf(KorviPrintService::visibleSaleReceiptSummary(summary)), visible);
    }

    // Lines without their totals: the receipt works them out, and the sums.
    void receiptTotals_data()
    {
        QTest::addColumn<QByteArray>("sale");
        QTest::addColumn<KorviPrintPairs>("summary");
        // 2 x 1,500 + 1 x 4,000 gives the subtotal of 7,000. The opening and closing braces are
        // missing so that each row can append its own fields.
        const QByteArray lines =
            R"("items": [{"product_name_snapshot": "باراسيتامول", "quantity": 2, "unit_price_iqd": 1500},
                         {"product_name_snapshot": "فيتامين سي", "quantity": 1, "unit_price_iqd": 4000}])";
        // 7,000 less the discount of 500 is 6,500; with 7,000 paid, 500 goes back to the customer,
        // and no line for an outstanding amount appears.
        QTest::newRow("change on 7000 paid")
            << "{" + lines + R"(, "discount_iqd": 500, "paid_iqd": 7000})"
            << KorviPrintPairs{{"المجموع الفرعي", "7,000 د.ع"}, {"الخصم", "500 د.ع"},
                               {"الإجمالي", "6,500 د.ع"},       {"الصافي", "6,500 د.ع"},
                               {"المدفوع", "7,000 د.ع"},        {"الباقي للعميل", "500 د.ع"}};
        // The paid amount arrives as text and is still read as a number: 6,500 - 6,000 leaves 500
        // owed, which takes the place of the change line.
        QTest::newRow("still owed") << "{" + lines + R"(, "discount_iqd": 500, "paid_iqd": "6000"})"
                                    << KorviPrintPairs{
                                           {"المجموع الفرعي", "7,000 د.ع"}, {"الخصم", "500 د.ع"},
                                           {"الإجمالي", "6,500 د.ع"},       {"الصافي", "6,500 د.ع"},
                                           {"المدفوع", "6,000 د.ع"},        {"المتبقي", "500 د.ع"}};
        // 7,000 - 9,000 would be negative, so the total stops at 0 while the discount prints as
        // recorded. Nothing was paid and nothing is due, so neither change nor debt is listed.
        QTest::newRow("discount above the subtotal") << "{" + lines + R"(, "discount_iqd": 9000})"
                                                     << KorviPrintPairs{{"المجموع الفرعي", "7,000 د.ع"},
                                                                        {"الخصم", "9,000 د.ع"},
                                                                        {"الإجمالي", "0 د.ع"},
                                                                        {"الصافي", "0 د.ع"},
                                                                        {"المدفوع", "0 د.ع"}};
        // The lines still add up to 7,000, but the recorded subtotal and total are printed. The
        // gap of 200 between them does not produce a discount line.
        QTest::newRow("the server's figures win")
            << "{" + lines + R"(, "subtotal_iqd": 8000, "total_iqd": 7800, "paid_iqd": 7800})"
            << KorviPrintPairs{{"المجموع الفرعي", "8,000 د.ع"},
                               {"الإجمالي", "7,800 د.ع"},
                               {"الصافي", "7,800 د.ع"},
                               {"المدفوع", "7,800 د.ع"}};
        QTest::newRow("no items") << QByteArray(R"({"items": []})")
                                  << KorviPrintPairs{{"المجموع الفرعي", "0 د.ع"},
                                                     {"الإجمالي", "0 د.ع"},
                                                     {"الصافي", "0 د.ع"},
                                                     {"المدفوع", "0 د.ع"}};
        // Null items count as an empty list rather than an error. With a total of 0, the 100 paid
        // comes back as change.
        QTest::newRow("null items") << QByteArray(R"({"items": null, "paid_iqd": 100})")
                                    << KorviPrintPairs{{"المجموع الفرعي", "0 د.ع"},
                                                       {"الإجمالي", "0 د.ع"},
                                                       {"الصافي", "0 د.ع"},
                                                       {"المدفوع", "100 د.ع"},
                                                       {"الباقي للعميل", "100 د.ع"}};
    }

    void receiptTotals()
    {
        QFETCH(QByteArray, sale);
        QFETCH(KorviPrintPairs, summary);
        const KorviPrintDocument document = KorviPrintService::saleReceiptDocument(objectOf(sale), dinar);
        QCOMPARE(document.sections.size(), 1);
        // Compares labels, amounts and order at once, so an extra zero line, such as a discount of
        // 0, would fail too.
        QCOMPARE(document.sections.first().summary, summary);
    }

    // One record that takes several fallbacks at once. The blank Arabic cashier name gives way to
    // the other name, and the customer name is trimmed. The first line costs 3 x 1,500 = 4,500,
    // priced by the entered quantity and not by the 30 base units. The second prints its recorded
    // total of 200 instead of 1 x 250. The third has no price and shows 0, but keeps its total of
    // 100.
    void receiptShape()
    {
        const QJsonObject sale = objectOf(R"({
            "sale_number": "S-2025-17", "sold_at": "2025-03-07T09:05:00", "payment_method": "credit",
            "cashier": {"name_ar": " ", "name": "سارة"}, "customer_name": " أبو علي ", "customer_phone": "0770",
            "items": [{"product_name_snapshot": "باراسيتامول", "entered_quantity": 3, "quantity": 30,
                       "unit_name_snapshot": "علبة", "factor_to_base_snapshot": 10, "base_quantity": 30,
                       "unit_price_iqd": 1500},
                      {"product_name_snapshot": "", "product": {"name_ar": "لا يُقرأ"}, "quantity": 1,
                       "price_iqd": 250, "line_total_iqd": 200},
                      {"product": {"name": "Vitamin C"}, "quantity": 1, "total_iqd": 100}, 7]})");
        const KorviPrintDocument document =
            KorviPrintService::saleReceiptDocument(sale, currency(KorviReceiptCurrency::usd));
        QCOMPARE(document.title, QStringLiteral("فاتورة بيع"));
        QVERIFY(!document.subtitle);
        QVERIFY(document.isReceipt);
        QCOMPARE(document.barcodeData, std::optional<QString>(QStringLiteral("S-2025-17")));
        // The parentheses around the braced list are needed: the preprocessor would otherwise
        // split the macro's arguments at the commas inside it.
        QCOMPARE(document.metadata, (KorviPrintPairs{{"رقم الفاتورة", "S-2025-17"},
                                                     {"التاريخ والوقت", "2025-03-07 09:05"},
                                                     {"طريقة الدفع", "آجل"},
                                                     {"الكاشير", "سارة"},
                                                     {"العميل", "أبو علي"},
                                                     {"هاتف العميل", "0770"}}));
        const KorviPrintSection &section = document.sections.first();
        QCOMPARE(section.title, QStringLiteral("المواد"));
        QCOMPARE(section.headers, (QStringList{"المادة", "الكمية", "السعر", "الإجمالي"}));
        QCOMPARE(section.emptyMessage, QStringLiteral("لا توجد بيانات."));
        QCOMPARE(section.layout, KorviPrintSectionLayout::saleReceiptItems);
        // The text form carries the type name in front of the value, so renaming either one
        // changes it.
        QCOMPARE(toText(section.layout), QStringLiteral("KorviPrintSectionLayout.saleReceiptItems"));
        // A record that is not an item is left out; an empty snapshot name
        // stops the search and prints the fallback.
        QCOMPARE(section.rows,
                 (QList<QStringList>{{"باراسيتامول", "3 علبة\nالأساس: 30", "$ 1,500", "$ 4,500"},
                                     {"مادة", "1", "$ 250", "$ 200"},
                                     {"Vitamin C", "1", "$ 0", "$ 100"}}));
    }

    void receiptDates_data()
    {
        QTest::addColumn<QByteArray>("sale");
        QTest::addColumn<QString>("printed");
        // A time without a zone is taken as it stands and only loses its seconds; shifting it
        // would print a wrong hour.
        QTest::newRow("local wall time")
            << QByteArray(R"({"sold_at": "2025-03-07 21:40:00"})") << QStringLiteral("2025-03-07 21:40");
        // A date without a time prints as midnight.
        QTest::newRow("created_at when no sold_at")
            << QByteArray(R"({"created_at": "2025-12-01"})") << QStringLiteral("2025-12-01 00:00");
        // Text that is no date is trimmed and printed rather than dropped; the dash is kept for a
        // record with no date at all.
        QTest::newRow("unparsable") << QByteArray(R"({"sold_at": " أمس "})") << QStringLiteral("أمس");
        QTest::newRow("none") << QByteArray(R"({"sold_at": null})") << QStringLiteral("-");
    }

    void receiptDates()
    {
        QFETCH(QByteArray, sale);
        QFETCH(QString, printed);
        const KorviPrintDocument document = KorviPrintService::saleReceiptDocument(objectOf(sale), dinar);
        QCOMPARE(metadataValue(document, QStringLiteral("التاريخ والوقت")), printed);
    }

    void zonedDateIsShownInLocalTime()
    {
        // The expected text is worked out from the same instant on the machine running the test,
        // so the result does not depend on its time zone.
        const QDateTime utc(QDate(2025, 3, 7), QTime(9, 5), Qt::UTC);
        const KorviPrintDocument document =
            KorviPrintService::saleReceiptDocument(QJsonObject{{"sold_at", "2025-03-07T09:05:00Z"}}, dinar);
        QCOMPARE(metadataValue(document, QStringLiteral("التاريخ والوقت")),
                 utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    // The invoice number falls back to "محلية"; the barcode goes down its own
    // chain of keys and is absent when none gives printable text.
    void invoiceNumberAndBarcode_data()
    {
        QTest::addColumn<QByteArray>("sale");
        QTest::addColumn<QString>("number");
        // An empty text in this column stands for a document without a barcode.
        QTest::addColumn<QString>("barcode");
        QTest::newRow("sale number") << QByteArray(R"({"sale_number": "S-1", "client_operation_id": "op-1"})")
                                     << QStringLiteral("S-1") << QStringLiteral("S-1");
        QTest::newRow("operation id") << QByteArray(R"({"client_operation_id": "op-9", "id": 4})")
                                      << QStringLiteral("op-9") << QStringLiteral("op-9");
        // The invoice_number key feeds the barcode but not the printed number, so the two differ
        // here. It also comes before the id.
        QTest::newRow("invoice number") << QByteArray(R"({"invoice_number": "INV-7", "id": 4})")
                                        << QStringLiteral("محلية") << QStringLiteral("INV-7");
        // An empty sale number is passed over in both chains. The numeric id then becomes the
        // barcode text, but it is never shown as the invoice number.
        QTest::newRow("id") << QByteArray(R"({"sale_number": "", "id": 42})") << QStringLiteral("محلية")
                            << QStringLiteral("42");
        // An Arabic number is fine to read on paper, but nothing of it survives the barcode rules.
        QTest::newRow("Arabic number, no barcode")
            << QByteArray(R"({"sale_number": "فاتورة"})") << QStringLiteral("فاتورة") << QString();
        QTest::newRow("nothing") << QByteArray("{}") << QStringLiteral("محلية") << QString();
        QTest::newRow("14 characters unbroken")
            << QByteArray(R"({"sale_number": "POS20250307001"})") << QStringLiteral("POS20250307001")
            << QStringLiteral("POS20250307001");
        // The 18 characters print as 7 + 7 + 4. The spaces are for reading only: the barcode must
        // keep the unbroken text, or a scan would return a different number.
        QTest::newRow("longer number broken by 7")
            << QByteArray(R"({"client_operation_id": "3f2a9c1e-77d0-4b6e"})")
            << QStringLiteral("3f2a9c1 e-77d0- 4b6e") << QStringLiteral("3f2a9c1e-77d0-4b6e");
    }

    void invoiceNumberAndBarcode()
    {
        QFETCH(QByteArray, sale);
        QFETCH(QString, number);
        QFETCH(QString, barcode);
        const QJsonObject record = objectOf(sale);
        const KorviPrintDocument document = KorviPrintService::saleReceiptDocument(record, dinar);
        QCOMPARE(metadataValue(document, QStringLiteral("رقم الفاتورة")), number);
        QCOMPARE(KorviPrintService::saleReceiptBarcodeData(record), barcode);
        // A document with a barcode that is present but empty would give an empty text here and
        // fail, so the field has to be truly absent.
        QCOMPARE(document.barcodeData.value_or(QStringLiteral("<none>")),
                 barcode.isEmpty() ? QStringLiteral("<none>") : barcode);
    }

    // The second line of a label gives the quantity in base units and appears only when that
    // differs from the quantity itself.
    void quantityLabels_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("label");
        QTest::newRow("plain") << QByteArray(R"({"quantity": 2})") << QStringLiteral("2");
        // With no stored base quantity it is worked out: 3 x 10 = 30.
        QTest::newRow("boxes of 10") << QByteArray(R"({"quantity": 3, "unit_name_snapshot": "علبة",
                                                       "factor_to_base_snapshot": 10})")
                                     << QStringLiteral("3 علبة\nالأساس: 30");
        // A stored base quantity is used as it is, here 5 where a factor of 1 would give 2.
        QTest::newRow("stored base differs")
            << QByteArray(R"({"quantity": 2, "base_quantity": 5})") << QStringLiteral("2\nالأساس: 5");
        QTest::newRow("stored base equal") << QByteArray(R"({"quantity": 2, "base_quantity": 2,
                                                             "unit_name_snapshot": "حبة"})")
                                           << QStringLiteral("2 حبة");
        // With the factor raised to 1, the base is 4 x 1 = 4, equal to the quantity, so no second
        // line and no negative stock figure is printed.
        QTest::newRow("factor below 1 is 1")
            << QByteArray(R"({"quantity": 4, "factor_to_base_snapshot": -3})") << QStringLiteral("4");
        // 3 x 2^62 lies above the largest 64-bit value, 2^63 - 1, and is held there.
        QTest::newRow("factor 2^62 x 3 saturates")
            << QByteArray(R"({"quantity": 3, "factor_to_base_snapshot": 4611686018427387904})")
            << QStringLiteral("3\nالأساس: 9223372036854775807");
        // The factor arrives as text holding 2^63 - 1 and is cut to 2^62 before it is multiplied
        // by 1.
        QTest::newRow("factor held at 2^62")
            << QByteArray(R"({"quantity": 1, "factor_to_base_snapshot": "9223372036854775807"})")
            << QStringLiteral("1\nالأساس: 4611686018427387904");
        // -3 x 2^62 lies below -2^63, so the result stops at the lowest value instead of turning
        // positive.
        QTest::newRow("negative quantity saturates low")
            << QByteArray(R"({"quantity": -3, "factor_to_base_snapshot": 4611686018427387904})")
            << QStringLiteral("-3\nالأساس: -9223372036854775808");
    }

    void quantityLabels()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, label);
        // Wraps the line in a sale with a single item, so the label is tested through the public
        // receipt builder and read from the second cell of the only row.
        const QJsonObject sale{{"items", QJsonArray{objectOf(line)}}};
        const KorviPrintDocument document = KorviPrintService::saleReceiptDocument(sale, dinar);
        QCOMPARE(document.sections.first().rows.first().at(1), label);
    }

    // Products and sums of a damaged record print at the 64-bit limit
    // instead of overflowing.
    void hugeFiguresSaturate()
    {
        // The first line is 2^62 x 4 = 2^64, held at the maximum. Adding the second line's 10 to
        // it must stay there and not wrap to a negative subtotal.
        const QJsonObject sale = objectOf(R"({"items": [
            {"quantity": 4611686018427387904, "unit_price_iqd": 4},
            {"quantity": 1, "unit_price_iqd": 10}]})");
        const KorviPrintDocument document = KorviPrintService::saleReceiptDocument(sale, dinar);
        const QString limit = KorviPrintService::formatReceiptAmount(int64Max, dinar);
        QCOMPARE(document.sections.first().rows.first().at(3), limit);
        QCOMPARE(document.sections.first().summary.first(),
                 std::make_pair(QStringLiteral("المجموع الفرعي"), limit));
        // The total is held at 2^62 when it is worked out.
        QCOMPARE(document.sections.first().summary.at(1).second,
                 KorviPrintService::formatReceiptAmount(qint64(1) << 62, dinar));
    }

    // A wrong type is an error, whereas null items, tested above, are not. The last row already
    // has a snapshot name, yet its product is still checked for being a record.
    void malformedSaleFailsWithATypeError_data()
    {
        QTest::addColumn<QByteArray>("sale");
        QTest::newRow("items a text") << QByteArray(R"({"items": "3 lines"})");
        QTest::newRow("items a record") << QByteArray(R"({"items": {"quantity": 1}})");
        QTest::newRow("product a text")
            << QByteArray(R"({"items": [{"product_name_snapshot": "x", "product": "y"}]})");
    }

    void malformedSaleFailsWithATypeError()
    {
        QFETCH(QByteArray, sale);
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 KorviPrintService::saleReceiptDocument(objectOf(sale), dinar));
    }

    // Each row gives one pair of operands with the expected product, sum and difference, so one
    // pair can overflow in some operations and stay exact in others.
    void saturatingArithmetic_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("right");
        QTest::addColumn<qint64>("product");
        QTest::addColumn<qint64>("sum");
        QTest::addColumn<qint64>("difference");
        QTest::newRow("sane") << qint64(3) << qint64(-4) << qint64(-12) << qint64(-1) << qint64(7);
        // Product and sum pass the top and stop at it; the difference still fits and has to be
        // exact.
        QTest::newRow("high") << int64Max << qint64(2) << int64Max << int64Max << int64Max - 2;
        QTest::newRow("low") << int64Min << qint64(2) << int64Min << int64Min + 2 << int64Min;
        // The lowest value times -1 is 2^63, one more than fits, so it becomes the maximum.
        // Subtracting -1 stays in range and gives the lowest value plus 1.
        QTest::newRow("both negative") << int64Min << qint64(-1) << int64Max << int64Min << int64Min + 1;
        // 0 minus the lowest value is 2^63 and stops at the maximum. Subtraction therefore cannot
        // be done by negating the right side and adding, since that negation itself overflows.
        QTest::newRow("minus the lowest") << qint64(0) << int64Min << qint64(0) << int64Min << int64Max;
    }

    void saturatingArithmetic()
    {
        QFETCH(qint64, left);
        QFETCH(qint64, right);
        QFETCH(qint64, product);
        QFETCH(qint64, sum);
        QFETCH(qint64, difference);
        QCOMPARE(saturatingMultiply(left, right), product);
        QCOMPARE(saturatingAdd(left, right), sum);
        QCOMPARE(saturatingSubtract(left, right), difference);
    }
};

// Runs on a core application without a GUI, which is enough while nothing here draws. A test that
// needs fonts or painting belongs with the PDF tests, which use QTEST_MAIN.
QTEST_GUILESS_MAIN(TestPrintReceipt)
#include "tst_print_receipt.moc"
