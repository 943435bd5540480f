/*
 * Runs the word, quantity and payment functions of korvi::ordering on small JSON records and typed
 * texts, and compares the exact Arabic text or number that comes back. Each slot ending in _data
 * fills a table of named rows, and Qt Test calls the slot of the same name once per row, which
 * fetches the columns by name. Whole records are written as JSON text and parsed by one helper, so
 * the functions receive ordinary QJson values. Rows share no state and can run alone or in any
 * order.
 */
#include "app/screens/ordering/ordering_labels.h"

#include <QJsonDocument>
#include <QTest>

using namespace korvi::ordering;

namespace {

// Text that does not parse, or is not a JSON object, gives an empty object here. A typing slip in
// a row's JSON therefore shows up as default labels, not as a parse error.
QJsonObject record(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// The words and figures of the purchase-order and return screens: both
// status tables, the quantity labels with their base part (including a
// factor whose product leaves the 64-bit range), the stricter integer reader
// of the order screens and the typed return quantities.
class TestOrderingLabels final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void orderStatusWords_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("submitted") << QJsonValue("submitted") << QStringLiteral("تم الإرسال");
        QTest::newRow("confirmed") << QJsonValue("confirmed") << QStringLiteral("مؤكد");
        QTest::newRow("partially") << QJsonValue("partially_confirmed") << QStringLiteral("مؤكد جزئياً");
        QTest::newRow("preparing") << QJsonValue("preparing") << QStringLiteral("قيد التجهيز");
        QTest::newRow("out for delivery") << QJsonValue("out_for_delivery") << QStringLiteral("خرج للتوصيل");
        QTest::newRow("delivered") << QJsonValue("delivered") << QStringLiteral("مسلّم");
        QTest::newRow("cancelled") << QJsonValue("cancelled") << QStringLiteral("ملغي");
        QTest::newRow("rejected") << QJsonValue("rejected") << QStringLiteral("مرفوض");
        // A status with no entry is shown as received, so a new server status still appears on
        // screen as its raw word.
        QTest::newRow("outside the table") << QJsonValue("on_hold") << QStringLiteral("on_hold");
        // Matching is case-sensitive: "Delivered" misses the entry for "delivered" and passes
        // through unchanged.
        QTest::newRow("capitals are another word") << QJsonValue("Delivered") << QStringLiteral("Delivered");
        // Null and an absent key both give the dash, so a caller can pass object.value(key)
        // without checking for the key first.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("—");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("—");
    }

    void orderStatusWords()
    {
        QFETCH(QJsonValue, status);
        QFETCH(QString, word);
        QCOMPARE(orderStatusWord(status), word);
    }

    void returnStatusWords_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("requested") << QJsonValue("requested") << QStringLiteral("بانتظار مراجعة المذخر");
        QTest::newRow("approved") << QJsonValue("approved") << QStringLiteral("معتمد");
        QTest::newRow("pickup") << QJsonValue("pickup_assigned") << QStringLiteral("تم إسناد مندوب");
        QTest::newRow("collected") << QJsonValue("collected") << QStringLiteral("تم الاستلام من الصيدلية");
        QTest::newRow("credited") << QJsonValue("credited") << QStringLiteral("تم إصدار إشعار دائن");
        QTest::newRow("rejected") << QJsonValue("rejected") << QStringLiteral("مرفوض");
        // Returns have a table of their own; "pending" is not in it and comes back as the raw
        // word.
        QTest::newRow("outside the table") << QJsonValue("pending") << QStringLiteral("pending");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("—");
    }

    void returnStatusWords()
    {
        QFETCH(QJsonValue, status);
        QFETCH(QString, word);
        QCOMPARE(returnStatusWord(status), word);
    }

    void orderIntegers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("read");
        QTest::newRow("integer") << QJsonValue(125000) << qint64(125000);
        // Blanks around a number in text form are dropped before it is read.
        QTest::newRow("integer text") << QJsonValue(" 42 ") << qint64(42);
        // A fraction is neither rounded nor cut: 12.5 gives 0, both as a number and as text.
        QTest::newRow("fraction") << QJsonValue(12.5) << qint64(0);
        QTest::newRow("fraction text") << QJsonValue("12.5") << qint64(0);
        QTest::newRow("word") << QJsonValue("كثير") << qint64(0);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    }

    void orderIntegers()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, read);
        QCOMPARE(orderInt(value), read);
    }

    void orderLineQuantities_data()
    {
        // Qt Test turns a streamed string literal into a QString, so the raw JSON below fits this
        // column without a wrapper.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        // The confirmed 8 differs from the entered 10, so a second line gives the ordered amount.
        // Each base is quantity times factor: 8 × 10 = 80 and 10 × 10 = 100. The unit name loses
        // its outer blanks.
        QTest::newRow("confirmed less than ordered, base from the factor")
            << R"({"confirmed_quantity":8,"entered_quantity":10,"unit_name_snapshot":" علبة ","factor_to_base_snapshot":10})"
            << QStringLiteral("الكمية: 8 علبة (الأساس: 80)\nمن أصل: 10 علبة (الأساس: 100)");
        // Without a factor the base would equal the quantity, so the bracket is left out.
        QTest::newRow("no unit, factor or base") << R"({"quantity":7})" << QStringLiteral("الكمية: 7");
        // A null confirmed quantity is passed over and the requested one is used, here the text
        // "5". No second line appears.
        QTest::newRow("not yet confirmed (null)")
            << R"({"confirmed_quantity":null,"requested_quantity":"5","unit_name_snapshot":"شريط"})"
            << QStringLiteral("الكمية: 5 شريط");
        // No factor is given, so the product would be 3; the stored base of 30 differs from it and
        // is the one shown.
        QTest::newRow("stored base differs at factor 1")
            << R"({"confirmed_quantity":3,"entered_quantity":3,"confirmed_base_quantity":30})"
            << QStringLiteral("الكمية: 3 (الأساس: 30)");
        QTest::newRow("stored base equals the quantity")
            << R"({"entered_quantity":4,"base_quantity":4})" << QStringLiteral("الكمية: 4");
        // The factor is 2^62, so 4 × 2^62 = 2^64 does not fit in qint64. The bracket is dropped
        // instead of showing a wrapped product.
        QTest::newRow("base past the 64-bit range is left out")
            << R"({"entered_quantity":4,"unit_name_snapshot":"علبة","factor_to_base_snapshot":4611686018427387904})"
            << QStringLiteral("الكمية: 4 علبة");
        QTest::newRow("a fractional quantity reads as 0")
            << R"({"entered_quantity":2.5})" << QStringLiteral("الكمية: 0");
    }

    void orderLineQuantities()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        // The temporary from toUtf8() lives until the end of the full expression, so the pointer
        // stays valid while record() reads it.
        QCOMPARE(orderLineQuantityText(record(line.toUtf8().constData())), text);
    }

    void paymentWords_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("word");
        QTest::newRow("invoice credit")
            << R"({"invoice":{"payment_method":"credit"}})" << QStringLiteral("آجل");
        // The invoice is asked first, so its cash method wins over the order's credit.
        QTest::newRow("invoice cash, order credit")
            << R"({"payment_method":"credit","invoice":{"payment_method":"cash"}})"
            << QStringLiteral("عند الاستلام");
        // The invoice does not say: the order's own method counts, so a
        // credit order is never shown as paid on delivery.
        QTest::newRow("invoice silent, order credit")
            << R"({"payment_method":"credit","invoice":{}})" << QStringLiteral("آجل");
        // With no method anywhere the word falls back to payment on delivery.
        QTest::newRow("nothing said") << R"({})" << QStringLiteral("عند الاستلام");
    }

    void paymentWords()
    {
        QFETCH(QString, order);
        QFETCH(QString, word);
        QCOMPARE(orderPaymentWord(record(order.toUtf8().constData())), word);
    }

    void returnQuantityLabels_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::newRow("factor 12 of 2")
            << R"({"requested_quantity":2,"unit_name_snapshot":"علبة","factor_to_base_snapshot":12})"
            << QStringLiteral("2 علبة (الأساس: 24)");
        // At factor 1 the product is 2, so the stored base of 5 adds information and is shown.
        QTest::newRow("confirmed base 5 at factor 1")
            << R"({"confirmed_quantity":2,"factor_to_base_snapshot":1,"confirmed_base_quantity":5})"
            << QStringLiteral("2 (الأساس: 5)");
        QTest::newRow("confirmed base equal to the quantity")
            << R"({"confirmed_quantity":2,"factor_to_base_snapshot":1,"confirmed_base_quantity":2})"
            << QStringLiteral("2");
        // Unit and factor missing on the item itself are taken from its order_item: the unit is
        // trimmed, the factor is read from text, and 3 × 10 = 30.
        QTest::newRow("unit and factor of the order item")
            << R"({"quantity":3,"order_item":{"unit_name_snapshot":" شريط ","factor_to_base_snapshot":"10"}})"
            << QStringLiteral("3 شريط (الأساس: 30)");
        // With -4 read as 1 the base equals the quantity 3, so there is no bracket.
        QTest::newRow("non-positive factor counts as 1")
            << R"({"quantity":3,"factor_to_base_snapshot":-4})" << QStringLiteral("3");
        // The text is 2^63 - 1; it is lowered to 2^62 = 4611686018427387904, and times 1 that
        // still fits.
        QTest::newRow("factor above 2^62 is held there")
            << R"({"quantity":1,"factor_to_base_snapshot":"9223372036854775807"})"
            << QStringLiteral("1 (الأساس: 4611686018427387904)");
        // 2 × 2^62 = 2^63 is one more than the largest qint64, so the holding of the factor alone
        // does not prevent overflow and the product needs its own check.
        QTest::newRow("base past the 64-bit range is left out")
            << R"({"quantity":2,"factor_to_base_snapshot":"4611686018427387904"})" << QStringLiteral("2");
        // Here 2.9 becomes 2 and the base 2 × 3 = 6, while orderLineQuantityText reads a
        // fractional quantity as 0. Sharing one reader between the two would change one of these
        // labels.
        QTest::newRow("lenient reader truncates a fraction")
            << R"({"confirmed_quantity":2.9,"factor_to_base_snapshot":3})" << QStringLiteral("2 (الأساس: 6)");
    }

    void returnQuantityLabels()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        const QJsonObject parsed = record(item.toUtf8().constData());
        // The label takes its quantity as an argument, so each row also exercises
        // deliveredQuantity on the same record.
        QCOMPARE(returnQuantityLabel(parsed, deliveredQuantity(parsed)), text);
    }

    void deliveredQuantityPrefersTheFirstHeldKey()
    {
        // A null value does not count as held: the search moves on to entered_quantity and stops
        // there, before quantity.
        QCOMPARE(
            deliveredQuantity(record(R"({"confirmed_quantity":null,"entered_quantity":6,"quantity":9})")), 6);
        QCOMPARE(deliveredQuantity(record(R"({"requested_quantity":"4"})")), 4);
        QCOMPARE(deliveredQuantity(record(R"({})")), 0);
    }

    void typedReturnQuantities_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("quantity");
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("whole") << QStringLiteral("3") << qint64(3);
        QTest::newRow("plus sign") << QStringLiteral("+2") << qint64(2);
        QTest::newRow("blanks around") << QStringLiteral(" 4 ") << qint64(4);
        // The sign is kept, not clamped to 0, so a negative entry stays distinct from an empty
        // one.
        QTest::newRow("negative") << QStringLiteral("-1") << qint64(-1);
        QTest::newRow("fraction") << QStringLiteral("1.5") << qint64(0);
        QTest::newRow("word") << QStringLiteral("abc") << qint64(0);
        // Unreadable text gives the same 0 as a typed zero; the result alone cannot tell them
        // apart.
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("hexadecimal") << QStringLiteral("0x10") << qint64(0);
        // Digits from an Arabic keyboard count as digits.
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("٣") << qint64(3);
        // A number too large for qint64 reads as 0; it is not held at the maximum.
        QTest::newRow("past the 64-bit range") << QStringLiteral("99999999999999999999") << qint64(0);
    }

    void typedReturnQuantities()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, quantity);
        QCOMPARE(returnQuantityOf(typed), quantity);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOrderingLabels)
#include "tst_ordering_labels.moc"
