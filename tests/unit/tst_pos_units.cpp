/*
 * Pins down how loosely typed server JSON becomes whole numbers, flags, texts and units of sale,
 * and how those units then calculate. Most tests are tables: a _data slot holds JSON text with the
 * expected result, and the slot of the same name parses it through valueOf or objectOf and
 * compares. The lenient readers turn junk into defaults, and KorviProductUnit::fromJson shows the
 * same leniency for a whole record. KorviProductUnit::listFromJson is stricter: it drops units
 * with out-of-range numbers, since a default there would change what is sold. The last tests cover
 * conversion to base quantities and prices, where overflow and negative input throw instead of
 * giving a default.
 */
#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"
#include "app/pos/korvi_product_unit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace korvi::json;

namespace {

// The ends of the 64-bit range, used where a result must be exact up to the last unit.
constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();

// The value under "v" of a JSON text, so that tables show values as the
// server would send them.
QJsonValue valueOf(const QByteArray &json)
{
    // A bare 42 or null is wrapped in an object so that it can be parsed as a document.
    const QJsonDocument document = QJsonDocument::fromJson("{\"v\": " + json + "}");
    // Stops the whole run on a typing error in a table. Otherwise the value would be undefined and
    // read as 0, which many rows expect, so a broken row could pass.
    if (document.isNull())
        qFatal("bad test JSON: %s", json.constData());
    return document.object().value(QLatin1String("v"));
}

QJsonObject objectOf(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Requires an object, as a list would give an empty object here and pass for a record without
    // fields.
    if (!document.isObject())
        qFatal("bad test JSON: %s", json.constData());
    return document.object();
}

// Names identify the units in list tests; their order is kept so that sorting is checked too.
QStringList namesOf(const QList<KorviProductUnit> &units)
{
    QStringList names;
    for (const KorviProductUnit &unit : units)
        names.append(unit.nameAr());
    return names;
}

// The price is fixed at 9000 and isBase is false for any factor, even 1, so tests vary just the
// factor, the minimum and the two flags.
KorviProductUnit box(qint64 factor, qint64 minimum = 1, bool active = true, bool sellable = true)
{
    KorviProductUnit::Fields fields;
    fields.id = 30;
    fields.code = QStringLiteral("box");
    fields.nameAr = QStringLiteral("علبة");
    fields.factorToBase = factor;
    fields.unitPriceIqd = 9000;
    fields.isBase = false;
    fields.minimumOrderQuantity = minimum;
    fields.isActive = active;
    fields.canSell = sellable;
    return KorviProductUnit(fields);
}

} // namespace

// The shared lenient readers of server records, the checked product and the
// unit of sale.
class TestPosUnits final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Numbers and texts follow different rules: a fractional number is truncated, while a text
    // must be a whole decimal or hexadecimal integer or it reads as 0.
    void asIntReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray("42") << qint64(42);
        QTest::newRow("fraction truncated") << QByteArray("12.9") << qint64(12);
        // Rounding down would give -13; truncation drops the fraction and gives -12.
        QTest::newRow("negative fraction toward zero") << QByteArray("-12.9") << qint64(-12);
        // Beyond the 64-bit range a number names nothing the server can
        // mean: it reads as 0, as the out-of-range texts below do.
        QTest::newRow("number above the range") << QByteArray("1e30") << qint64(0);
        QTest::newRow("number below the range") << QByteArray("-1e30") << qint64(0);
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(0);
        // This is 2^63 - 1024. Doubles of this size lie 1024 apart, so the next one up is 2^63 and
        // already out of range.
        QTest::newRow("largest exact double below the range")
            << QByteArray("9223372036854774784.0") << qint64(9223372036854774784);
        // This is 2^53 + 1, which a double cannot hold. Reading it by way of a double would give a
        // neighbouring number.
        QTest::newRow("integer beyond 2^53 exact")
            << QByteArray("9007199254740993") << qint64(9007199254740993);
        QTest::newRow("text between spaces") << QByteArray("\" 42 \"") << qint64(42);
        QTest::newRow("text with plus") << QByteArray("\"+7\"") << qint64(7);
        // 1 * 16 + 10 = 26; the digits may be in either case, and a sign may stand before the
        // prefix.
        QTest::newRow("hexadecimal text") << QByteArray("\"0x1A\"") << qint64(26);
        QTest::newRow("negative hexadecimal text") << QByteArray("\"-0x1a\"") << qint64(-26);
        QTest::newRow("bare 0x") << QByteArray("\"0x\"") << qint64(0);
        // Unlike the number 12.9 above, a text with a fraction is not truncated to 12 but
        // rejected.
        QTest::newRow("decimal text") << QByteArray("\"12.5\"") << qint64(0);
        QTest::newRow("twenty nines") << QByteArray("\"99999999999999999999\"") << qint64(0);
        QTest::newRow("largest text") << QByteArray("\"9223372036854775807\"") << int64Max;
        QTest::newRow("smallest text") << QByteArray("\"-9223372036854775808\"") << int64Min;
        // One more than the largest value reads as 0; it neither wraps to a negative number nor
        // stops at the limit.
        QTest::newRow("one past the largest text") << QByteArray("\"9223372036854775808\"") << qint64(0);
        QTest::newRow("inner space") << QByteArray("\"4 2\"") << qint64(0);
        QTest::newRow("empty text") << QByteArray("\"\"") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        // A flag is not a number here, so true does not become 1.
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("list") << QByteArray("[1]") << qint64(0);
    }

    void asIntReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QCOMPARE(asInt(valueOf(json)), expected);
    }

    void asIntOfAbsentKeyIsZero()
    {
        // Looking up an absent key gives an undefined value, which is distinct from the null in
        // the table above.
        QCOMPARE(asInt(QJsonObject().value(QLatin1String("missing"))), qint64(0));
        // JSON text has no way to write NaN, so the value is built directly.
        QCOMPARE(asInt(QJsonValue(std::numeric_limits<double>::quiet_NaN())), qint64(0));
    }

    // asInt gives 0 both for junk and for numbers too large. isOutOfRange tells the two apart:
    // true means a real number that does not fit, false covers values that fit and values that are
    // no integer at all.
    void outOfRangeValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("outOfRange");
        QTest::newRow("1e300") << QByteArray("1e300") << true;
        QTest::newRow("-1e300") << QByteArray("-1e300") << true;
        // 2^63 is one past the largest signed value; the row for 9223372036854775807 below is its
        // in-range neighbour.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << true;
        QTest::newRow("twenty nines text") << QByteArray("\"99999999999999999999\"") << true;
        // The spaces and the sign must be dealt with before the size is judged.
        QTest::newRow("twenty nines text, negative") << QByteArray("\" -99999999999999999999 \"") << true;
        QTest::newRow("long hexadecimal text") << QByteArray("\"0x1FFFFFFFFFFFFFFFF\"") << true;
        QTest::newRow("largest integer") << QByteArray("9223372036854775807") << false;
        QTest::newRow("fraction") << QByteArray("12.9") << false;
        QTest::newRow("decimal text") << QByteArray("\"12.5\"") << false;
        // As a text, 1e300 is not in integer form, so it counts as junk; the same characters as a
        // number are out of range.
        QTest::newRow("exponent text") << QByteArray("\"1e300\"") << false;
        QTest::newRow("words") << QByteArray("\"many\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("flag") << QByteArray("true") << false;
    }

    void outOfRangeValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, outOfRange);
        QCOMPARE(korvi::json::isOutOfRange(valueOf(json)), outOfRange);
    }

    // Anything that reads below 1 becomes 1, so the result can serve as a factor or a minimum
    // without a further check for zero.
    void asPositiveIntReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("positive") << QByteArray("12") << qint64(12);
        QTest::newRow("zero") << QByteArray("0") << qint64(1);
        QTest::newRow("negative") << QByteArray("-3") << qint64(1);
        QTest::newRow("not a number") << QByteArray("\"abc\"") << qint64(1);
        // 0.7 is truncated to 0 first and then raised to 1.
        QTest::newRow("fraction below one") << QByteArray("0.7") << qint64(1);
    }

    void asPositiveIntReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QCOMPARE(asPositiveInt(valueOf(json)), expected);
    }

    // The fallback column is set against the expected value wherever the input is meant to decide,
    // so a reader that just returned the fallback would fail those rows.
    void asBoolReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << QByteArray("true") << false << true;
        QTest::newRow("false") << QByteArray("false") << true << false;
        QTest::newRow("number one") << QByteArray("1") << false << true;
        QTest::newRow("number zero") << QByteArray("0") << true << false;
        // A number is compared with zero and not truncated first, since 0.5 would then become 0
        // and read as false.
        QTest::newRow("fraction is not zero") << QByteArray("0.5") << false << true;
        QTest::newRow("text TRUE and a space") << QByteArray("\"TRUE \"") << false << true;
        QTest::newRow("text 1") << QByteArray("\"1\"") << false << true;
        QTest::newRow("text false") << QByteArray("\"false\"") << true << false;
        QTest::newRow("text 0") << QByteArray("\" 0\"") << true << false;
        QTest::newRow("text yes falls back true") << QByteArray("\"yes\"") << true << true;
        // Among the texts here, true, 1, false and 0 are understood. "no" is not, so it gives the
        // fallback, even when that is true.
        QTest::newRow("text no falls back true") << QByteArray("\"no\"") << true << true;
        QTest::newRow("text yes falls back false") << QByteArray("\"yes\"") << false << false;
        QTest::newRow("null falls back") << QByteArray("null") << true << true;
    }

    void asBoolReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        QCOMPARE(asBool(valueOf(json), fallback), expected);
    }

    // A text that is blank after trimming counts as absent, while numbers and flags are turned
    // into their text, so a barcode sent as a number survives.
    void optionalStringReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("trimmed") << QByteArray("\"  شريط \"") << std::optional(QStringLiteral("شريط"));
        QTest::newRow("blank") << QByteArray("\"   \"") << std::optional<QString>();
        QTest::newRow("null") << QByteArray("null") << std::optional<QString>();
        QTest::newRow("number") << QByteArray("628") << std::optional(QStringLiteral("628"));
        QTest::newRow("flag") << QByteArray("false") << std::optional(QStringLiteral("false"));
    }

    void optionalStringReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(optionalString(valueOf(json)), expected);
    }

    // The product column is ignored in rows that overflow and holds 0 there as a filler.
    void checkedMultiplyAtTheBoundary_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("right");
        QTest::addColumn<bool>("overflows");
        QTest::addColumn<qint64>("product");
        // (2^62 - 1) * 2 = 2^63 - 2, one below the limit. In the next row 2^62 * 2 = 2^63 is one
        // above it.
        QTest::newRow("just below") << qint64(4611686018427387903) << qint64(2) << false
                                    << qint64(9223372036854775806);
        QTest::newRow("just above") << qint64(4611686018427387904) << qint64(2) << true << qint64(0);
        // Zero is tried on both sides, because a check that divides the limit by an operand must
        // not divide by zero.
        QTest::newRow("zero times the largest") << qint64(0) << int64Max << false << qint64(0);
        QTest::newRow("largest times zero") << int64Max << qint64(0) << false << qint64(0);
        QTest::newRow("largest times one") << int64Max << qint64(1) << false << int64Max;
        // 3037000499 is the largest whole number whose square fits; one more gives
        // 9223372037000250000, above 9223372036854775807.
        QTest::newRow("square root squared")
            << qint64(3037000499) << qint64(3037000499) << false << qint64(9223372030926249001);
        QTest::newRow("past the square root")
            << qint64(3037000500) << qint64(3037000500) << true << qint64(0);
        QTest::newRow("largest price times a big quantity")
            << qint64(999999999999) << qint64(9223373) << true << qint64(0);
    }

    void checkedMultiplyAtTheBoundary()
    {
        QFETCH(qint64, left);
        QFETCH(qint64, right);
        QFETCH(bool, overflows);
        QFETCH(qint64, product);
        if (overflows) {
            // Three outcomes are possible: no exception reaches QFAIL, the expected type has its
            // message compared, and another type is not caught here.
            try {
                (void)checkedMultiply(left, right);
                QFAIL("the product passed the 64-bit limit without failing");
            } catch (const KorviNumericOverflow &e) {
                QCOMPARE(e.message(), QStringLiteral("تجاوزت نتيجة التحويل الحد العددي الآمن."));
            }
        } else {
            QCOMPARE(checkedMultiply(left, right), product);
        }
    }

    // When the bounds cross, the result is as if the upper bound were applied first and the lower
    // last: 7 is cut to 2, then raised to 3. std::clamp cannot replace this, as its behaviour is
    // undefined when the lower bound is the greater.
    void clampSafeKeepsTheLowerBoundWhenBoundsCross()
    {
        QCOMPARE(clampSafe(5, 1, 10), qint64(5));
        QCOMPARE(clampSafe(-5, 0, 10), qint64(0));
        QCOMPARE(clampSafe(50, 0, 10), qint64(10));
        // A minimum of 3 with only 2 allowed: the minimum stands.
        QCOMPARE(clampSafe(7, 3, 2), qint64(3));
    }

    // Several keys can feed one field, so rows that carry two of them fix which one wins, and the
    // others fix the default for absent or unusable values.
    void unitReadsFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("nameAr");
        QTest::addColumn<qint64>("factor");
        QTest::addColumn<qint64>("price");
        QTest::addColumn<bool>("isBase");
        QTest::addColumn<qint64>("minimum");

        const QString baseName = QStringLiteral("وحدة أساسية");
        // product_unit_id wins over id, so the result is 7 and not 99.
        QTest::newRow("inventory unit")
            << QByteArray(R"({"product_unit_id": 7, "id": 99, "unit_code": "strip", "name_ar": "شريط",
                              "factor_to_base": 10, "unit_price_iqd": 2500, "minimum_order_quantity": 2})")
            << qint64(7) << QStringLiteral("strip") << QStringLiteral("شريط") << qint64(10) << qint64(2500)
            << false << qint64(2);
        // The snapshot keys win over the plain ones: factor 30 and not 3. With no id in the record
        // the id is 0, and the price comes from sale_price_iqd.
        QTest::newRow("sale line snapshot keys win")
            << QByteArray(R"({"unit_name_snapshot": "علبة", "name_ar": "x", "unit_code_snapshot": "box",
                              "code": "y", "factor_to_base_snapshot": 30, "factor_to_base": 3,
                              "sale_price_iqd": 7000})")
            << qint64(0) << QStringLiteral("box") << QStringLiteral("علبة") << qint64(30) << qint64(7000)
            << false << qint64(1);
        // A null counts as an absent key, so the search goes on to factor_to_base and finds 12.
        QTest::newRow("null snapshot falls to the next key")
            << QByteArray(R"({"factor_to_base_snapshot": null, "factor_to_base": 12, "unit_name": "شد"})")
            << qint64(0) << QStringLiteral("base") << QStringLiteral("شد") << qint64(12) << qint64(0) << false
            << qint64(1);
        // Without is_base the factor decides: 1 means the base unit, and any larger factor tried
        // here means it is not.
        QTest::newRow("empty record") << QByteArray("{}") << qint64(0) << QStringLiteral("base") << baseName
                                      << qint64(1) << qint64(0) << true << qint64(1);
        QTest::newRow("factor zero") << QByteArray(R"({"factor_to_base": 0})") << qint64(0)
                                     << QStringLiteral("base") << baseName << qint64(1) << qint64(0) << true
                                     << qint64(1);
        // Factor and minimum are both raised to 1, and the raised factor then makes this the base
        // unit.
        QTest::newRow("factor negative and minimum zero")
            << QByteArray(R"({"factor_to_base": -4, "minimum_order_quantity": 0})") << qint64(0)
            << QStringLiteral("base") << baseName << qint64(1) << qint64(0) << true << qint64(1);
        QTest::newRow("factor not a number")
            << QByteArray(R"({"factor_to_base": "ten"})") << qint64(0) << QStringLiteral("base") << baseName
            << qint64(1) << qint64(0) << true << qint64(1);
        // Name and code differ here: a blank name gets the default name, while a blank code stays
        // empty and does not become "base", as an absent code does.
        QTest::newRow("name of spaces, code of spaces")
            << QByteArray(R"({"name_ar": "   ", "code": "  "})") << qint64(0) << QString() << baseName
            << qint64(1) << qint64(0) << true << qint64(1);
        QTest::newRow("is_base missing, factor 12")
            << QByteArray(R"({"factor_to_base": 12})") << qint64(0) << QStringLiteral("base") << baseName
            << qint64(12) << qint64(0) << false << qint64(1);
        // "yes" is not a readable flag, so the factor decides as if the key were absent: true for
        // 1, false for 12 in the next row.
        QTest::newRow("is_base yes falls back by factor 1")
            << QByteArray(R"({"is_base": "yes"})") << qint64(0) << QStringLiteral("base") << baseName
            << qint64(1) << qint64(0) << true << qint64(1);
        QTest::newRow("is_base yes falls back by factor 12")
            << QByteArray(R"({"is_base": "yes", "factor_to_base": 12})") << qint64(0)
            << QStringLiteral("base") << baseName << qint64(12) << qint64(0) << false << qint64(1);
        // A readable flag wins over the factor, so a unit of 12 can still be the base unit.
        QTest::newRow("is_base TRUE and a space")
            << QByteArray(R"({"is_base": "TRUE ", "factor_to_base": 12})") << qint64(0)
            << QStringLiteral("base") << baseName << qint64(12) << qint64(0) << true << qint64(1);
        // Reading a single record is lenient and gives 0; listFromJson leaves out a unit with such
        // a price.
        QTest::newRow("negative price reads as 0")
            << QByteArray(R"({"unit_price_iqd": -500})") << qint64(0) << QStringLiteral("base") << baseName
            << qint64(1) << qint64(0) << true << qint64(1);
        QTest::newRow("price as decimal text reads as 0")
            << QByteArray(R"({"unit_price_iqd": "2500.5"})") << qint64(0) << QStringLiteral("base")
            << baseName << qint64(1) << qint64(0) << true << qint64(1);
    }

    void unitReadsFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, id);
        QFETCH(QString, code);
        QFETCH(QString, nameAr);
        QFETCH(qint64, factor);
        QFETCH(qint64, price);
        QFETCH(bool, isBase);
        QFETCH(qint64, minimum);
        // The record goes through the public reader alone, so the order of keys and the defaults
        // are tested together.
        const KorviProductUnit unit = KorviProductUnit::fromJson(objectOf(json));
        QCOMPARE(unit.id(), id);
        QCOMPARE(unit.code(), code);
        QCOMPARE(unit.nameAr(), nameAr);
        QCOMPARE(unit.factorToBase(), factor);
        QCOMPARE(unit.unitPriceIqd(), price);
        QCOMPARE(unit.isBase(), isBase);
        QCOMPARE(unit.minimumOrderQuantity(), minimum);
    }

    void unitJsonRoundTrip()
    {
        // Most values differ from what the reader gives for an absent key, such as an inactive
        // unit or a minimum of 3, so a field lost in writing would show up as unequal.
        KorviProductUnit::Fields fields;
        fields.id = 12;
        fields.code = QStringLiteral("strip");
        fields.nameAr = QStringLiteral("شريط");
        fields.nameEn = QStringLiteral("Strip");
        fields.factorToBase = 10;
        fields.unitPriceIqd = 2500;
        fields.isBase = false;
        fields.canSell = true;
        fields.isActive = false;
        fields.minimumOrderQuantity = 3;
        fields.barcode = QStringLiteral("6281000000017");
        const KorviProductUnit unit(fields);
        const QJsonObject written = unit.toJson();
        QCOMPARE(written.value(QLatin1String("is_active")), QJsonValue(false));
        QCOMPARE(written.value(QLatin1String("factor_to_base")), QJsonValue(10));
        QCOMPARE(KorviProductUnit::fromJson(written), unit);

        // Absent optional texts are left out, not written as null.
        const QJsonObject bare = KorviProductUnit().toJson();
        QVERIFY(!bare.contains(QLatin1String("name_en")));
        QVERIFY(!bare.contains(QLatin1String("barcode")));
        // A default unit must equal what is read from its own JSON, so the defaults of Fields and
        // those of fromJson have to be changed together.
        QCOMPARE(KorviProductUnit::fromJson(bare), KorviProductUnit());
    }

    // A list that yields no usable unit gives the fallback, so a product still has something to be
    // sold by. The rows cover the filters first, then the order, then numbers out of range.
    void unitListFiltersAndOrders_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("names");
        const QStringList fallbackOnly{QStringLiteral("احتياط")};
        QTest::newRow("absent") << QByteArray("null") << fallbackOnly;
        QTest::newRow("not a list") << QByteArray(R"({"name_ar": "شريط"})") << fallbackOnly;
        QTest::newRow("empty list") << QByteArray("[]") << fallbackOnly;
        // The flag may be false, 0 or the text "false"; each of these removes the unit.
        QTest::newRow("all inactive or unsellable")
            << QByteArray(R"([{"name_ar": "أ", "is_active": false}, {"name_ar": "ب", "can_sell": 0},
                              {"name_ar": "ج", "can_sell": "false"}])")
            << fallbackOnly;
        // "no" is not understood as a flag, and the default for can_sell is true, so the unit
        // stays.
        QTest::newRow("text no keeps the unit") << QByteArray(R"([{"name_ar": "شريط", "can_sell": "no"}])")
                                                << QStringList{QStringLiteral("شريط")};
        QTest::newRow("elements that are not maps are skipped")
            << QByteArray(R"([3, "x", null, {"name_ar": "حبة"}])") << QStringList{QStringLiteral("حبة")};
        // Sorted by factor as 30, 10, 1, where the last unit has no factor and counts as 1.
        QTest::newRow("largest factor first")
            << QByteArray(R"([{"name_ar": "شريط", "factor_to_base": 10}, {"name_ar": "حبة"},
                              {"name_ar": "علبة", "factor_to_base": 30}])")
            << QStringList{QStringLiteral("علبة"), QStringLiteral("شريط"), QStringLiteral("حبة")};
        // "ظرف" (U+0638...) sorts after "شريط" (U+0634...) by code units.
        // A unit the record describes out of range is a broken unit, not a
        // unit of one: read as 1 it would sell a box as one tablet.
        QTest::newRow("factor 1e300 is left out")
            << QByteArray(R"([{"name_ar": "صندوق", "factor_to_base": 1e300}, {"name_ar": "حبة"}])")
            << QStringList{QStringLiteral("حبة")};
        QTest::newRow("factor of twenty digits is left out")
            << QByteArray(
                   R"([{"name_ar": "صندوق", "factor_to_base": "99999999999999999999"}, {"name_ar": "حبة"}])")
            << QStringList{QStringLiteral("حبة")};
        // The largest factor accepted is 999999; one more and the unit is dropped, not cut down to
        // the limit.
        QTest::newRow("factor above the largest is left out")
            << QByteArray(
                   R"([{"name_ar": "صندوق", "factor_to_base": 1000000}, {"name_ar": "كرتون", "factor_to_base": 999999}])")
            << QStringList{QStringLiteral("كرتون")};
        // The snapshot key is the one that counts even when its value is unusable. A null there
        // would pass to the 10, but an out-of-range number condemns the unit.
        QTest::newRow("snapshot factor out of range is left out")
            << QByteArray(R"([{"name_ar": "صندوق", "factor_to_base_snapshot": 1e30, "factor_to_base": 10}])")
            << fallbackOnly;
        // Read leniently the price would become 0 and the strip would be offered for nothing, so
        // the unit is dropped.
        QTest::newRow("negative price is left out")
            << QByteArray(
                   R"([{"name_ar": "شريط", "factor_to_base": 10, "unit_price_iqd": -1}, {"name_ar": "حبة"}])")
            << QStringList{QStringLiteral("حبة")};
        QTest::newRow("price 1e300 is left out")
            << QByteArray(R"([{"name_ar": "شريط", "sale_price_iqd": 1e300}])") << fallbackOnly;
        // Zero and junk do not count as out of range. Both units stay with factor 1, and the tie
        // is settled by name.
        QTest::newRow("factor 0 or junk still reads as one")
            << QByteArray(
                   R"([{"name_ar": "أ", "factor_to_base": 0}, {"name_ar": "ب", "factor_to_base": "x"}])")
            << QStringList{QStringLiteral("أ"), QStringLiteral("ب")};
        // The input has the names in the opposite order, so a sort that merely kept equal factors
        // in place would fail.
        QTest::newRow("equal factors by name code units")
            << QByteArray(
                   R"([{"name_ar": "ظرف", "factor_to_base": 10}, {"name_ar": "شريط", "factor_to_base": 10}])")
            << QStringList{QStringLiteral("شريط"), QStringLiteral("ظرف")};
    }

    void unitListFiltersAndOrders()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, names);
        // Its name appears in no input, so seeing it in the result proves the fallback was used.
        KorviProductUnit::Fields fallback;
        fallback.nameAr = QStringLiteral("احتياط");
        QCOMPARE(namesOf(KorviProductUnit::listFromJson(valueOf(json), KorviProductUnit(fallback))), names);
    }

    void conversions()
    {
        // A factor of 10 and a price of 9000: three strips are 3 * 10 = 30 base units and cost 3 *
        // 9000 = 27000. The price belongs to the unit itself, so the factor does not enter the
        // total.
        const KorviProductUnit strip = box(10);
        QCOMPARE(strip.baseQuantityFor(0), qint64(0));
        QCOMPARE(strip.baseQuantityFor(3), qint64(30));
        QCOMPARE(strip.lineTotalIqd(3), qint64(27000));
        // Both methods must reject a negative quantity with the same name, value and message, so
        // they run through one loop by member pointer.
        for (const auto &convert : {&KorviProductUnit::baseQuantityFor, &KorviProductUnit::lineTotalIqd}) {
            try {
                (void)(strip.*convert)(-1);
                QFAIL("a negative quantity converted");
            } catch (const KorviUnitArgumentError &e) {
                QCOMPARE(e.name(), QStringLiteral("enteredQuantity"));
                QCOMPARE(e.value(), qint64(-1));
                QCOMPARE(e.message(), QStringLiteral("يجب ألا تكون الكمية سالبة."));
            }
        }
        // int64Max / 2 + 1 is 2^62, and twice that is 2^63, the smallest product that overflows.
        QVERIFY_THROWS_EXCEPTION(KorviNumericOverflow, (void)box(int64Max / 2 + 1).baseQuantityFor(2));
    }

    // The stock is counted in base units and must cover factor * minimum, because a sale starts at
    // the minimum quantity and not at one.
    void canStartSaleFrom_data()
    {
        QTest::addColumn<qint64>("factor");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("sellable");
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<bool>("startable");
        QTest::newRow("box of 30 from 25") << qint64(30) << qint64(1) << true << true << qint64(25) << false;
        QTest::newRow("box of 30 from 30") << qint64(30) << qint64(1) << true << true << qint64(30) << true;
        // 3 * 30 = 90 are needed. 60 would cover two boxes, which is below the minimum; 90 in the
        // next row is just enough.
        QTest::newRow("box of 30, minimum 3, from 60")
            << qint64(30) << qint64(3) << true << true << qint64(60) << false;
        QTest::newRow("box of 30, minimum 3, from 90")
            << qint64(30) << qint64(3) << true << true << qint64(90) << true;
        // The stock of 1000 is ample for a factor of 1, so the flag alone explains the refusal
        // here and in the next row.
        QTest::newRow("inactive") << qint64(1) << qint64(1) << false << true << qint64(1000) << false;
        QTest::newRow("not sellable") << qint64(1) << qint64(1) << true << false << qint64(1000) << false;
        QTest::newRow("no stock") << qint64(1) << qint64(1) << true << true << qint64(0) << false;
        QTest::newRow("negative stock") << qint64(1) << qint64(1) << true << true << qint64(-10) << false;
    }

    void canStartSaleFrom()
    {
        QFETCH(qint64, factor);
        QFETCH(qint64, minimum);
        QFETCH(bool, active);
        QFETCH(bool, sellable);
        QFETCH(qint64, stock);
        QFETCH(bool, startable);
        QCOMPARE(box(factor, minimum, active, sellable).canStartSaleFrom(stock), startable);
    }

    void copyWithChangesOnlyThePrice()
    {
        const KorviProductUnit unit = box(30, 2);
        const KorviProductUnit repriced = unit.copyWith(12000);
        QCOMPARE(repriced.unitPriceIqd(), qint64(12000));
        // Putting the old price of 9000 back must give a unit equal to the first. That checks the
        // other compared fields without naming them, and also that the first unit kept its own
        // price.
        QCOMPARE(repriced.copyWith(unit.unitPriceIqd()), unit);
    }
};

// A core application is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(TestPosUnits)
#include "tst_pos_units.moc"
