/*
 * Checks the text and structure of print documents that KorviModulePrintService builds from JSON
 * answers and model objects. Literal JSON goes through json() or jsonList() into a static service
 * call, and the resulting titles, metadata, rows and summaries are compared with exact Arabic
 * strings, so a change of wording, spacing or column order fails here. Slots ending in _data fill
 * a table, and Qt Test runs the slot of the same base name once per row. The slots share no state
 * and build their own input, so they can run in any order.
 */
#include "app/models/json_readers.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/korvi_print_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

using Service = KorviModulePrintService;

namespace {

// Malformed text does not fail here: QJsonDocument::fromJson gives a null document and object()
// then returns an empty object. A typo in a literal therefore shows up as fallback values such as
// "-" in the compared output, not as a parse error.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Keeps the order of the array, which the row comparisons rely on. An element that is not an
// object becomes an empty object through toObject(), and text that is not an array gives an empty
// list.
QList<QJsonObject> jsonList(const char *text)
{
    QList<QJsonObject> list;
    // array() returns its result by value, so the loop keeps that array alive even though the
    // temporary document is gone by the first pass.
    for (const QJsonValue &value : QJsonDocument::fromJson(QByteArray(text)).array())
        list.append(value.toObject());
    return list;
}

// Collects one cell per row, so a test can check a single column without spelling out whole rows.
// The index counts from 0, and a row too short for it adds an empty string instead of stopping the
// test, so the mismatch appears in the comparison.
QStringList column(const KorviPrintSection &section, int index)
{
    QStringList cells;
    for (const QStringList &row : section.rows)
        cells.append(row.value(index));
    return cells;
}

} // namespace

// The module documents built from parsed answers: the value rules, the
// quantity label, the running balance and the shape of every document.
class TestModulePrintDocuments final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The text form is the type name, a dot and the enumerator. The number of team is pinned as
    // well, so inserting or reordering enumerators ahead of it fails this test.
    void enumTextForms()
    {
        QCOMPARE(toText(KorviPrintModule::managementOverview),
                 QStringLiteral("KorviPrintModule.managementOverview"));
        QCOMPARE(toText(KorviPrintModule::profile), QStringLiteral("KorviPrintModule.profile"));
        QCOMPARE(static_cast<int>(KorviPrintModule::team), 12);
    }

    // The base quantity comes from the key named in baseKey, or else from quantity times factor.
    // It is printed on a second line when the factor is above 1 or the base differs from the
    // quantity. The first row has no stored base, so 3 × 20 gives 60.
    void quantityLabel_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("baseKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("factor 20 without a base")
            << QByteArray(R"({"unit_name_snapshot":"علبة","factor_to_base_snapshot":20})") << qint64(3)
            << QStringLiteral("base_quantity") << QStringLiteral("3 علبة\nالأساس: 60");
        QTest::newRow("factor 1, base equal")
            << QByteArray(R"({"unit_name_snapshot":"علبة","factor_to_base_snapshot":1,"base_quantity":3})")
            << qint64(3) << QStringLiteral("base_quantity") << QStringLiteral("3 علبة");
        // A stored base wins over the product: 3 × 1 would give 3 and hide the second line, but
        // the stored 5 differs from 3 and is shown.
        QTest::newRow("factor 1, base differs")
            << QByteArray(R"({"unit_name_snapshot":"علبة","factor_to_base_snapshot":1,"base_quantity":5})")
            << qint64(3) << QStringLiteral("base_quantity") << QStringLiteral("3 علبة\nالأساس: 5");
        // Unit and factor are found inside the nested order_item when the line itself lacks them,
        // and the factor may arrive as a string. The key approved_base_quantity is absent, so the
        // base is 2 × 10 = 20.
        QTest::newRow("snapshot of the order item")
            << QByteArray(R"({"order_item":{"unit_name_snapshot":"شريط","factor_to_base_snapshot":"10"}})")
            << qint64(2) << QStringLiteral("approved_base_quantity") << QStringLiteral("2 شريط\nالأساس: 20");
        // A factor below 1 counts as 1. The base is then 7, equal to the quantity, so no second
        // line appears, where a plain product would have printed -28.
        QTest::newRow("no unit, factor below 1")
            << QByteArray(R"({"factor_to_base_snapshot":-4})") << qint64(7) << QStringLiteral("base_quantity")
            << QStringLiteral("7");
        // The product 4 × 9223372036854775807 does not fit in qint64, so the expected base is
        // clamped to the maximum instead of wrapping around to a wrong, possibly negative, number.
        QTest::newRow("huge factor saturates")
            << QByteArray(R"({"factor_to_base_snapshot":"9223372036854775807"})") << qint64(4)
            << QStringLiteral("base_quantity")
            << QStringLiteral("4\nالأساس: ") + QString::number(std::numeric_limits<qint64>::max());
    }

    void quantityLabel()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, quantity);
        QFETCH(QString, baseKey);
        QFETCH(QString, expected);
        QCOMPARE(Service::_quantityLabel(json(line.constData()), quantity, baseKey), expected);
    }

    // An instant with a zone is shown in Baghdad time, three hours ahead of UTC, so 21:30Z on 7
    // March becomes 00:30 on 8 March. A bare date is not shifted and gets midnight as its time.
    // Text that cannot be read as a date is printed trimmed, while blank and null values become
    // "-".
    void dateTimes_data()
    {
        // The column holds QJsonValue rather than QString so that a JSON null can be passed as
        // well as strings.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("instant in Baghdad")
            << QJsonValue(QStringLiteral("2025-03-07T21:30:00Z")) << QStringLiteral("2025-03-08 00:30");
        QTest::newRow("bare date") << QJsonValue(QStringLiteral("2025-03-07"))
                                   << QStringLiteral("2025-03-07 00:00");
        QTest::newRow("not a date") << QJsonValue(QStringLiteral("  قريباً ")) << QStringLiteral("قريباً");
        QTest::newRow("blank") << QJsonValue(QStringLiteral("   ")) << QStringLiteral("-");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("-");
    }

    void dateTimes()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(Service::dateTimeText(value), expected);
    }

    // Known codes map to Arabic labels by exact match. An unknown code stays visible in
    // parentheses, so a new status can still be identified on paper, and an empty or undefined
    // value prints "-".
    void statusLabels_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("draft") << QJsonValue(QStringLiteral("draft")) << QStringLiteral("مسودة");
        QTest::newRow("cart_created")
            << QJsonValue(QStringLiteral("cart_created")) << QStringLiteral("أضيفت إلى السلة");
        QTest::newRow("partial") << QJsonValue(QStringLiteral("partial")) << QStringLiteral("متاحة جزئياً");
        QTest::newRow("archived") << QJsonValue(QStringLiteral("archived"))
                                  << QStringLiteral("حالة غير معروفة (archived)");
        // The code is not trimmed before the lookup, unlike the text handled by textOf(). The
        // trailing space makes "draft " an unknown status, and the space is kept inside the
        // parentheses.
        QTest::newRow("not trimmed") << QJsonValue(QStringLiteral("draft "))
                                     << QStringLiteral("حالة غير معروفة (draft )");
        QTest::newRow("empty") << QJsonValue(QString()) << QStringLiteral("-");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("-");
    }

    void statusLabels()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(Service::_replenishmentStatus(value), expected);
    }

    // Covers the small converters that the documents' cells depend on. Text is trimmed and falls
    // back to "-", while amounts accept numeric strings, keep the minus sign in front and group
    // digits by thousands.
    void textsAndAmounts()
    {
        QCOMPARE(Service::textOf(QJsonValue(QStringLiteral("  نص  "))), QStringLiteral("نص"));
        QCOMPARE(Service::textOf(QJsonValue(QStringLiteral("  "))), QStringLiteral("-"));
        QCOMPARE(Service::textOf(QJsonValue(12)), QStringLiteral("12"));
        QCOMPARE(Service::amountText(QJsonValue(QStringLiteral("-1234567"))),
                 QStringLiteral("-1,234,567 د.ع"));
        // Fractions are cut off, not rounded, so 12.9 gives 12. Text that is not a number gives 0
        // instead of an error.
        QCOMPARE(Service::integerText(QJsonValue(12.9)), QStringLiteral("12"));
        QCOMPARE(Service::integerText(QJsonValue(QStringLiteral("abc"))), QStringLiteral("0"));
        const QJsonObject nested = json(R"({"warehouse":{"name_ar":"مذخر النور"},"flat":"x"})");
        QCOMPARE(Service::valueAt(nested, u"warehouse.name_ar").toString(), QStringLiteral("مذخر النور"));
        // Following a path through a value that is not an object yields undefined. Callers can
        // thus treat a wrong shape like a missing key and go on to their fallback.
        QVERIFY(Service::valueAt(nested, u"flat.name_ar").isUndefined());
    }

    // The balance column starts at 0 and adds debit minus credit for each entry in the given
    // order, unless the entry states its own balance_after_iqd. Missing debit or credit counts as
    // 0.
    void statementRunningBalance()
    {
        // The entries sit under a "data" key here, while statementSumsSaturate() passes a bare
        // list. Both forms must stay accepted.
        const QJsonObject statement = json(R"({
            "summary": {"total_debit": 150000, "total_credit": 20000, "balance": 130000},
            "entries": {"data": [
                {"created_at": "2025-03-07T21:30:00Z", "description_ar": "طلب", "document_number": "PO-1",
                 "debit_iqd": 100000, "credit_iqd": 0},
                {"entry_type": "payment", "debit_iqd": 0, "credit_iqd": 20000},
                {"description_ar": "تسوية", "debit_iqd": 5000, "balance_after_iqd": 500000},
                {"description_ar": "طلب", "debit_iqd": 50000}
            ]}})");
        const QDateTime issued = QDateTime(QDate(2025, 4, 1), QTime(9, 5), Qt::LocalTime);
        const KorviPrintDocument document = Service::statementDocument(statement, issued);
        QCOMPARE(document.title, QStringLiteral("كشف حساب الصيدلية"));
        QVERIFY(document.isReceipt);
        QCOMPARE(document.metadata,
                 (KorviPrintPairs{{QStringLiteral("تاريخ الإصدار"), QStringLiteral("2025-04-01 09:05")},
                                  {QStringLiteral("عدد القيود"), QStringLiteral("4")}}));
        // The count is compared before the sections are indexed. A failed QCOMPARE leaves the
        // slot, so sections[1] below is not reached when it does not exist.
        QCOMPARE(document.sections.size(), 2);
        QCOMPARE(document.sections[0].layout, KorviPrintSectionLayout::statementSummary);
        // These three amounts are taken from the summary object, not recomputed from the entries.
        // The balance of 130,000 therefore differs from the last running balance of 550,000
        // without being an error.
        QCOMPARE(column(document.sections[0], 1),
                 (QStringList{QStringLiteral("150,000 د.ع"), QStringLiteral("20,000 د.ع"),
                              QStringLiteral("130,000 د.ع")}));
        const KorviPrintSection &entries = document.sections[1];
        QCOMPARE(entries.layout, KorviPrintSectionLayout::statementEntries);
        QCOMPARE(entries.emptyMessage, QStringLiteral("لا توجد قيود مالية ضمن كشف الحساب."));
        // Traced by row: 0 + 100,000 = 100,000, then minus 20,000 = 80,000. The third entry would
        // give 85,000, but its stated 500,000 replaces the running value, and the last row
        // continues from there to 550,000.
        QCOMPARE(column(entries, 5),
                 (QStringList{QStringLiteral("100,000 د.ع"), QStringLiteral("80,000 د.ع"),
                              QStringLiteral("500,000 د.ع"), QStringLiteral("550,000 د.ع")}));
        QCOMPARE(entries.rows[0], (QStringList{QStringLiteral("2025-03-08 00:30"), QStringLiteral("طلب"),
                                               QStringLiteral("PO-1"), QStringLiteral("100,000 د.ع"),
                                               QStringLiteral("0 د.ع"), QStringLiteral("100,000 د.ع")}));
        // Without description_ar the raw entry_type is printed untranslated, and a missing
        // document number becomes "-".
        QCOMPARE(entries.rows[1].value(1), QStringLiteral("payment"));
        QCOMPARE(entries.rows[1].value(2), QStringLiteral("-"));
    }

    // Two debits of the qint64 maximum must leave the balance at that maximum instead of
    // overflowing. The issue time can be the current one because its metadata entry is not
    // compared, just the entry count at index 1.
    void statementSumsSaturate()
    {
        const QJsonObject statement = json(R"({"entries": [
            {"debit_iqd": 9223372036854775807}, {"debit_iqd": 9223372036854775807}]})");
        const KorviPrintDocument document =
            Service::statementDocument(statement, QDateTime::currentDateTime());
        QCOMPARE(column(document.sections[1], 5).last(), QStringLiteral("9,223,372,036,854,775,807 د.ع"));
        QCOMPARE(document.metadata.value(1).second, QStringLiteral("2"));
    }

    // Available credit is limit minus used, held at 0 or above. In the first row 100,000 - 150,000
    // would be -50,000 and prints as 0.
    void creditAvailableNeverNegative_data()
    {
        QTest::addColumn<QByteArray>("credit");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("over the limit")
            << QByteArray(R"({"policy":{"credit_limit_iqd":100000,"used_iqd":150000,"due_days":30}})")
            << QStringList{QStringLiteral("100,000 د.ع"), QStringLiteral("150,000 د.ع"),
                           QStringLiteral("0 د.ع"), QStringLiteral("30 يوم")};
        // Limit, used amount and due days each have a second accepted key, and the limit may be a
        // string. The available amount is derived: 500,000 - 125,000 = 375,000.
        QTest::newRow("alternative keys")
            << QByteArray(
                   R"({"policy":{"limit_iqd":"500000","outstanding_iqd":125000,"payment_due_days":15}})")
            << QStringList{QStringLiteral("500,000 د.ع"), QStringLiteral("125,000 د.ع"),
                           QStringLiteral("375,000 د.ع"), QStringLiteral("15 يوم")};
        // An available amount in the answer takes precedence over the subtraction, which would
        // give 99,990 here. The absent due days print as 0.
        QTest::newRow("server's available")
            << QByteArray(R"({"policy":{"credit_limit_iqd":100000,"used_iqd":10,"available_iqd":7}})")
            << QStringList{QStringLiteral("100,000 د.ع"), QStringLiteral("10 د.ع"), QStringLiteral("7 د.ع"),
                           QStringLiteral("0 يوم")};
        // Amounts the answer does not state are printed as unknown, not 0.
        QTest::newRow("no policy") << QByteArray("{}")
                                   << QStringList{QStringLiteral("—"), QStringLiteral("—"),
                                                  QStringLiteral("—"), QStringLiteral("0 يوم")};
    }

    // Section 0 holds the policy as label and value pairs in a fixed order. Section 1 holds the
    // open invoices and is present without rows when the answer has none.
    void creditAvailableNeverNegative()
    {
        QFETCH(QByteArray, credit);
        QFETCH(QStringList, values);
        const KorviPrintDocument document = Service::creditDocument(json(credit.constData()));
        QCOMPARE(column(document.sections[0], 0),
                 (QStringList{QStringLiteral("السقف"), QStringLiteral("المستخدم"), QStringLiteral("المتاح"),
                              QStringLiteral("مدة الاستحقاق")}));
        QCOMPARE(column(document.sections[0], 1), values);
        QVERIFY(document.sections[1].rows.isEmpty());
    }

    // The amount is read from outstanding_iqd or, failing that, remaining_iqd. An invoice without
    // an order number gets a generic label, and a missing due date or state becomes "-".
    void creditOpenInvoices()
    {
        const KorviPrintDocument document = Service::creditDocument(json(R"({"open_invoices":[
            {"order_number":"PO-7","outstanding_iqd":2500,"due_at":"2025-03-07","credit_state":"overdue"},
            {"remaining_iqd":10}]})"));
        QCOMPARE(document.sections[1].rows,
                 (QList<QStringList>{{QStringLiteral("PO-7"), QStringLiteral("2,500 د.ع"),
                                      QStringLiteral("2025-03-07 00:00"), QStringLiteral("متأخرة")},
                                     {QStringLiteral("فاتورة"), QStringLiteral("10 د.ع"), QStringLiteral("-"),
                                      QStringLiteral("-")}}));
    }

    // The two items use different key sets. The first prefers the confirmed 3 over the requested 5
    // and the snapshot name, while the second falls back to the nested product name, quantity,
    // price_iqd and total_iqd.
    void orderDetail()
    {
        const QJsonObject order = json(R"({
            "order_number": "PO-2025-0001", "status": "confirmed", "payment_method": "credit",
            "warehouse": {"name_ar": "مذخر الرافدين"}, "created_at": "2025-03-07T21:30:00Z",
            "invoice": {"total_iqd": 90000, "remaining_iqd": 40000},
            "items": [
              {"product_name_snapshot": "باراسيتامول", "requested_quantity": 5, "confirmed_quantity": 3,
               "confirmed_base_quantity": 60, "unit_name_snapshot": "علبة", "factor_to_base_snapshot": 20,
               "unit_price_iqd": 30000, "line_total_iqd": 90000},
              {"product": {"name_ar": "أموكسيسيلين"}, "quantity": 2, "base_quantity": 2, "price_iqd": 1000,
               "total_iqd": 2000}
            ]})");
        const KorviPrintDocument document = Service::orderDetailDocument(order);
        QCOMPARE(document.title, QStringLiteral("تفاصيل الطلب"));
        QCOMPARE(document.subtitle, std::optional<QString>(QStringLiteral("PO-2025-0001")));
        QVERIFY(document.isReceipt);
        QCOMPARE(document.metadata,
                 (KorviPrintPairs{{QStringLiteral("المذخر"), QStringLiteral("مذخر الرافدين")},
                                  {QStringLiteral("الحالة"), QStringLiteral("مؤكد")},
                                  {QStringLiteral("الدفع"), QStringLiteral("آجل")},
                                  {QStringLiteral("التاريخ"), QStringLiteral("2025-03-08 00:30")}}));
        // value(0) returns an empty section if there is none, so a missing section fails the
        // comparisons below. The const reference extends the life of that returned copy.
        const KorviPrintSection &lines = document.sections.value(0);
        QCOMPARE(lines.title, QStringLiteral("مواد الطلب"));
        QCOMPARE(lines.rows,
                 (QList<QStringList>{{QStringLiteral("باراسيتامول"), QStringLiteral("3 علبة\nالأساس: 60"),
                                      QStringLiteral("30,000 د.ع"), QStringLiteral("90,000 د.ع")},
                                     {QStringLiteral("أموكسيسيلين"), QStringLiteral("2"),
                                      QStringLiteral("1,000 د.ع"), QStringLiteral("2,000 د.ع")}}));
        // The total comes from the invoice. Adding up the lines would give 90,000 + 2,000 =
        // 92,000, so this also shows that the lines are not summed.
        QCOMPARE(lines.summary, (KorviPrintPairs{{QStringLiteral("الإجمالي"), QStringLiteral("90,000 د.ع")},
                                                 {QStringLiteral("المتبقي"), QStringLiteral("40,000 د.ع")}}));
    }

    // An empty order is refused with a message meant for the user, whereas an order with few
    // fields still prints with fallbacks.
    void orderDetailEdges()
    {
        // A try block is used instead of the exception macro because the message is compared too,
        // not just the type.
        try {
            Service::orderDetailDocument({});
            QFAIL("an empty order built a document");
        } catch (const KorviPrintException &error) {
            QCOMPARE(error.message(), QStringLiteral("لا توجد بيانات طلب قابلة للطباعة."));
        }
        // The invoice has no total, so the order's own total_iqd is used. A remaining amount of 0
        // drops its summary pair entirely, which is why one pair is expected.
        const KorviPrintDocument paid =
            Service::orderDetailDocument(json(R"({"total_iqd": 5000, "invoice": {"remaining_iqd": 0}})"));
        QCOMPARE(paid.subtitle, std::optional<QString>(QStringLiteral("طلب")));
        QCOMPARE(paid.sections[0].summary,
                 (KorviPrintPairs{{QStringLiteral("الإجمالي"), QStringLiteral("5,000 د.ع")}}));
        // The id makes the order non-empty, so it gets past the check for empty orders and reaches
        // the items. An object where a list belongs is reported as a format error, not read as no
        // items.
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 Service::orderDetailDocument(json(R"({"id": 1, "items": {"a": 1}})")));
    }

    // The section with item quantities is added when at least one return has items. An empty list
    // leaves a single section, and a return without a number is shown by its id as "#4".
    void returnsWithAndWithoutLines()
    {
        const QList<QJsonObject> withoutLines = jsonList(R"([
            {"id": 4, "order_number": "PO-1", "status": "pending", "total_credit_iqd": 1200,
             "warehouse": {"name_ar": "مذخر"}, "items": []}])");
        const KorviPrintDocument bare = Service::returnsDocument(withoutLines);
        QCOMPARE(bare.sections.size(), 1);
        QCOMPARE(bare.sections[0].rows.value(0).value(0), QStringLiteral("#4"));

        // RT-2 has no items, so it appears among the returns but adds nothing to the quantity
        // lines. The second item of RT-1 has no name and must get the generic one.
        const QList<QJsonObject> withLines = jsonList(R"([
            {"return_number": "RT-1", "items": [
              {"product_name_snapshot": "دواء", "requested_quantity": 2, "unit_name_snapshot": "علبة",
               "factor_to_base_snapshot": 10, "approved_quantity": 1, "approved_base_quantity": 10},
              {"quantity": 1, "received_quantity": 1, "received_base_quantity": 1}]},
            {"return_number": "RT-2"}])");
        const KorviPrintDocument full = Service::returnsDocument(withLines);
        QCOMPARE(full.sections.size(), 2);
        QCOMPARE(full.sections[0].rows.size(), 2);
        const KorviPrintSection &lines = full.sections[1];
        QCOMPARE(lines.title, QStringLiteral("كميات مواد المرتجعات"));
        QCOMPARE(column(lines, 0), (QStringList{QStringLiteral("RT-1"), QStringLiteral("RT-1")}));
        // The requested base is derived as 2 × 10 = 20, while the approved base of 10 is read from
        // its key. The received quantity is missing and counts as 0, yet its base line is still
        // shown because the factor is above 1.
        QCOMPARE(
            lines.rows[0],
            (QStringList{QStringLiteral("RT-1"), QStringLiteral("دواء"), QStringLiteral("2 علبة\nالأساس: 20"),
                         QStringLiteral("1 علبة\nالأساس: 10"), QStringLiteral("0 علبة\nالأساس: 0")}));
        QCOMPARE(lines.rows[1].value(1), QStringLiteral("مادة"));
        QVERIFY_THROWS_EXCEPTION(korvi::json::FormatError,
                                 Service::returnsDocument(jsonList(R"([{"items": "none"}])")));
    }

    // Sums over rows must clamp as well: 5 plus the qint64 maximum plus 3 stays at the maximum.
    // The names show the fallback order of product_name, name_ar and a generic label.
    void inventoryAndSalesSums()
    {
        const KorviPrintDocument inventory = Service::inventoryDocument(jsonList(R"([
            {"product_name": "دواء", "barcode": "123", "stock_quantity": 5, "purchase_price_iqd": 1000,
             "sale_price_iqd": 1500, "expiry_date": "2026-01-31"},
            {"name_ar": "بديل", "stock_quantity": 9223372036854775807},
            {"stock_quantity": 3}])"));
        QCOMPARE(inventory.sections[0].rows[0],
                 (QStringList{QStringLiteral("دواء"), QStringLiteral("123"), QStringLiteral("5"),
                              QStringLiteral("1,000 د.ع"), QStringLiteral("1,500 د.ع"),
                              QStringLiteral("2026-01-31 00:00")}));
        QCOMPARE(column(inventory.sections[0], 0),
                 (QStringList{QStringLiteral("دواء"), QStringLiteral("بديل"), QStringLiteral("مادة")}));
        QCOMPARE(inventory.sections[0].summary,
                 (KorviPrintPairs{{QStringLiteral("عدد المواد"), QStringLiteral("3")},
                                  {QStringLiteral("إجمالي الوحدات"),
                                   QString::number(std::numeric_limits<qint64>::max())}}));

        // The second sale takes its date from sold_at, and the unreadable "x" is printed as it is.
        // Its total is a string but still counts: 1,500 + 2,500 = 4,000. The paid amount does not
        // enter the sum.
        const KorviPrintDocument sales = Service::salesDocument(jsonList(R"([
            {"sale_number": "S-1", "created_at": "2025-03-07", "total_iqd": 1500, "paid_iqd": 2000,
             "payment_method": "cash"},
            {"sold_at": "x", "total_iqd": "2500"}])"));
        QCOMPARE(sales.sections[0].rows[1].value(0), QStringLiteral("بيع محلي"));
        QCOMPARE(sales.sections[0].rows[1].value(1), QStringLiteral("x"));
        QCOMPARE(sales.sections[0].summary,
                 (KorviPrintPairs{{QStringLiteral("عدد المبيعات"), QStringLiteral("2")},
                                  {QStringLiteral("الإجمالي"), QStringLiteral("4,000 د.ع")}}));
    }

    // An empty source is not an error for these documents, unlike an empty order in
    // orderDetailEdges(). Each keeps its one table section, so the printed page carries the
    // message for no data instead of being blank.
    void emptySourcesGiveSectionsWithoutRows()
    {
        for (const KorviPrintDocument &document :
             {Service::inventoryDocument({}), Service::salesDocument({}), Service::movementsDocument({}),
              Service::ordersDocument({}), Service::policiesDocument({}), Service::warehousesDocument({}),
              Service::teamDocument({}, std::nullopt)}) {
            QCOMPARE(document.sections.size(), 1);
            QVERIFY(document.sections[0].rows.isEmpty());
            QCOMPARE(document.sections[0].emptyMessage, QStringLiteral("لا توجد بيانات."));
            QCOMPARE(document.sections[0].layout, KorviPrintSectionLayout::table);
            QVERIFY(!document.isReceipt);
        }
    }

    // Covers documents that combine several sources or read nested objects. The overview's first
    // four values come from the first object and the last three from the second, so swapping the
    // arguments would break the column.
    void overviewReplenishmentPoliciesProfile()
    {
        const KorviPrintDocument overview = Service::managementOverviewDocument(
            json(R"({"inventory":{"items_count":12,"units_count":340,"low_stock_count":2},
                     "sales_today":{"total_iqd":45000}})"),
            json(R"({"sales":{"count":7,"total_iqd":120000,"gross_profit_iqd":30000}})"));
        QCOMPARE(column(overview.sections[0], 1),
                 (QStringList{QStringLiteral("12"), QStringLiteral("340"), QStringLiteral("2"),
                              QStringLiteral("45,000 د.ع"), QStringLiteral("7"),
                              QStringLiteral("120,000 د.ع"), QStringLiteral("30,000 د.ع")}));

        // The top section describes latest_suggestion and the second lists the suggestions passed
        // separately. Their statuses are translated independently: the same RS-9 is approved above
        // and has an unknown status below.
        const KorviPrintDocument plan = Service::replenishmentDocument(
            json(R"({"low_stock_count":4,"unmapped_inventory_count":1,
                     "latest_suggestion":{"public_id":"RS-9","status":"approved","estimated_total_iqd":70000}})"),
            jsonList(R"([{"public_id":"RS-9","status":"archived","items_count":3,"estimated_total_iqd":70000,
                          "generated_at":"2025-03-07T21:30:00Z"}])"));
        QCOMPARE(column(plan.sections[0], 1),
                 (QStringList{QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("RS-9"),
                              QStringLiteral("معتمدة"), QStringLiteral("70,000 د.ع")}));
        QCOMPARE(plan.sections[1].rows[0],
                 (QStringList{QStringLiteral("RS-9"), QStringLiteral("حالة غير معروفة (archived)"),
                              QStringLiteral("3"), QStringLiteral("70,000 د.ع"),
                              QStringLiteral("2025-03-08 00:30")}));
        // A null latest_suggestion must be handled like a missing one. mid(2, 2) picks the rows
        // for its identifier and status, both of which fall back to "-".
        const KorviPrintDocument noPlan =
            Service::replenishmentDocument(json(R"({"latest_suggestion":null})"), {});
        QCOMPARE(column(noPlan.sections[0], 1).mid(2, 2),
                 (QStringList{QStringLiteral("-"), QStringLiteral("-")}));

        // The item name is looked up in inventory_item first, then on the row itself, then
        // replaced by a generic label. The last row has a null policy and must still print.
        const KorviPrintDocument policies = Service::policiesDocument(jsonList(R"([
            {"inventory_item":{"product_name":"دواء"},"policy":{"safety_stock_quantity":5,"target_coverage_days":30,
             "minimum_order_quantity":2,"minimum_expiry_days":90,"is_excluded":true}},
            {"product_name":"آخر","policy":{"is_excluded":"true"}},
            {"policy":null}])"));
        QCOMPARE(policies.sections[0].rows[0],
                 (QStringList{QStringLiteral("دواء"), QStringLiteral("5"), QStringLiteral("30"),
                              QStringLiteral("2"), QStringLiteral("90"), QStringLiteral("نعم")}));
        QCOMPARE(column(policies.sections[0], 0),
                 (QStringList{QStringLiteral("دواء"), QStringLiteral("آخر"), QStringLiteral("مادة")}));
        // Exclusion requires a JSON boolean true. The string "true" in the second row and the null
        // policy in the third both print as not excluded.
        QCOMPARE(column(policies.sections[0], 5),
                 (QStringList{QStringLiteral("نعم"), QStringLiteral("لا"), QStringLiteral("لا")}));

        const KorviPrintDocument profile =
            Service::profileDocument(json(R"({"name_ar":"صيدلية الشفاء","phone":"0770"})"));
        QCOMPARE(column(profile.sections[0], 1),
                 (QStringList{QStringLiteral("صيدلية الشفاء"), QStringLiteral("-"), QStringLiteral("0770"),
                              QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));
    }

    // These two documents take model objects instead of raw JSON. A known role is translated,
    // while the unknown "cashier" is kept as written, and the roles are joined with the Arabic
    // comma. A member without roles gets "-".
    void teamAndWarehouses()
    {
        korvi::models::TeamMember member;
        member.name = QStringLiteral("سارة");
        member.phone = QStringLiteral("07701234567");
        member.status = QStringLiteral("active");
        member.roles = {QStringLiteral("pharmacy_staff"), QStringLiteral("cashier")};
        korvi::models::TeamMember bare;
        bare.name = QStringLiteral("علي");
        bare.jobTitle = QStringLiteral("  ");
        const KorviPrintDocument team =
            Service::teamDocument({member, bare}, QStringLiteral("صيدلية الشفاء"));
        QCOMPARE(team.subtitle, std::optional<QString>(QStringLiteral("صيدلية الشفاء")));
        QCOMPARE(team.sections[0].rows[0],
                 (QStringList{QStringLiteral("سارة"), QStringLiteral("07701234567"), QStringLiteral("-"),
                              QStringLiteral("نشط"), QStringLiteral("موظف صيدلية، cashier")}));
        QCOMPARE(team.sections[0].rows[1].value(4), QStringLiteral("-"));
        // Without a pharmacy name the subtitle stays unset, which is different from an empty
        // string.
        QVERIFY(!Service::teamDocument({}, std::nullopt).subtitle);

        // The expected location is taken from locationLabel() of the same object, so this test
        // ties the document to the model's label without fixing its wording.
        const auto warehouse = korvi::models::WarehouseSummary::fromJson(json(
            R"({"id":3,"name_ar":"مذخر بغداد","governorate_name_ar":"بغداد","available_products_count":12,
                     "available_units_count":900,"lowest_price_iqd":1250})"));
        QCOMPARE(Service::warehousesDocument({warehouse}).sections[0].rows[0],
                 (QStringList{QStringLiteral("مذخر بغداد"), warehouse.locationLabel(), QStringLiteral("12"),
                              QStringLiteral("900"), QStringLiteral("1,250 د.ع")}));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The .moc include below must
// stay because a class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestModulePrintDocuments)
#include "tst_module_print_documents.moc"
