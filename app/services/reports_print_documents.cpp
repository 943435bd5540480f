/*
 * Turns an already loaded ReportsPrintSnapshot into fourteen titled print documents; it sends no
 * request and draws no page. buildReportDocuments is the way in: it hands each report function its
 * part of the snapshot, joins the finished sections into one full report and returns the documents
 * with their icons and descriptions. A report built from JSON records mostly lists Column values,
 * which recordTable applies to every record, while pairTable lays out label and value pairs.
 * Missing or misshaped lists and nested records read as empty, so one odd answer costs its own
 * rows and not the run. The functions share no changing state; the full report only needs its
 * parts built first.
 */
#include "app/services/reports_print_documents.h"

#include "app/desktop/view_models/desktop_procurement.h"
#include "app/desktop/view_models/pharmacy_finance_answers.h"
#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/security/korvi_access_policy.h"
#include "app/services/korvi_module_print_service.h"
#include "app/services/korvi_print_service.h"
#include "app/services/korvi_print_values.h"
#include "app/ui/formats/number_format.h"

#include <QJsonArray>

#include <functional>
#include <utility>

using Rules = KorviModulePrintService;
using namespace korvi::print;

namespace {

// Stands for a missing value. It is the default fallback of the text and code columns; a report
// passes another text where an empty cell or a general word reads better.
const QString dash = QStringLiteral("-");

// Only a missing key and an explicit JSON null count as absent. An empty text, 0 or false is
// present, so a caller that can't use those must still check the content.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// The bare number, for sums. Printed cells go through Rules::integerAt or Rules::amountAt instead,
// because a formatted text can't be added up.
qint64 numberAt(const QJsonObject &record, QStringView key)
{
    return korvi::json::asInt(Rules::valueAt(record, key));
}

// The local calendar date of an ISO-8601 date or date-time; any other text
// as it stands, "-" when there is none. A bare date is its own local
// midnight, so it keeps its day in every zone.
QString dateValue(const QJsonValue &value)
{
    // The fallback is an empty text and not the dash, so that the test below can tell a missing
    // value from one that is to be parsed.
    const QString text = Rules::textOf(value, QString());
    if (text.isEmpty())
        return dash;
    // The move to local time comes before the date is taken, so the printed day is the reader's
    // day. On a machine at UTC+3, "2024-03-01T22:30:00Z" is 01:30 on the next day and prints as
    // 2024-03-02.
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    return parsed ? korvi::reports::isoDate(parsed->toLocalTime().date()) : text;
}

QString dateAt(const QJsonObject &record, QStringView key)
{
    return dateValue(Rules::valueAt(record, key));
}

// The record under `key`; anything else reads as an empty record.
QJsonObject mapAt(const QJsonObject &record, QStringView key)
{
    const QJsonValue value = Rules::valueAt(record, key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

// The records of the list under `key`, in order. Unlike the module
// documents, a value of another shape (a paginated object, a text) is no
// failure here: one odd answer must not take the other thirteen reports
// with it, so it simply gives no rows.
QList<QJsonObject> mapsAt(const QJsonObject &record, QStringView key)
{
    QList<QJsonObject> result;
    const QJsonValue value = Rules::valueAt(record, key);
    if (!value.isArray())
        return result;
    const QJsonArray list = value.toArray();
    result.reserve(list.size());
    // Entries that are not objects are dropped one by one and the rest keep their order: [{A},
    // null, {B}] gives two records. A position in the result can therefore differ from the
    // position in the JSON list.
    for (const QJsonValue &entry : list) {
        if (entry.isObject())
            result.append(entry.toObject());
    }
    return result;
}

// A record's answer wrapped in "data" is read inside it; an empty or
// missing "data" leaves the record itself.
QJsonObject bodyOf(const QJsonObject &answer)
{
    // Keys beside "data" are lost once it is used: {"data": {"x": 5}, "meta": {}} gives {"x": 5}.
    // A "data" that holds a list reads as empty through mapAt, so then the whole answer is
    // returned.
    const QJsonObject data = mapAt(answer, u"data");
    return data.isEmpty() ? answer : data;
}

// A table column: its header and how a record gives its cell.
struct Column
{
    // The cell function has to own whatever it needs. Columns are built from temporaries and
    // called later, once per record, when the arguments of the function that made them are gone.
    QString header;
    std::function<QString(const QJsonObject &)> cell;
};

// The key and the fallback are moved into the lambda. Capturing the parameters by reference would
// leave the column with dangling references as soon as this function returns.
Column textColumn(QString header, QString key, QString fallback = dash)
{
    return {std::move(header), [key = std::move(key), fallback = std::move(fallback)](const QJsonObject &r) {
                return Rules::textAt(r, key, fallback);
            }};
}

// A server code in the words the program shows it in elsewhere.
using Labeller = QString (*)(const QString &code);

// The word of the code under `key`; "-" when there is none.
QString codeWord(const QJsonObject &record, QStringView key, Labeller label)
{
    // Trimming comes before the test, so a code made only of blanks counts as missing and the
    // labeller is not asked to name an empty text.
    const QString code = Rules::textAt(record, key, QString()).trimmed();
    return code.isEmpty() ? dash : label(code);
}

// The column form of codeWord, with a choice of what an absent code prints: the payment table of
// the performance report passes an empty text, the other reports keep the dash.
Column codeColumn(QString header, QString key, Labeller label, QString fallback = dash)
{
    return {std::move(header),
            [key = std::move(key), label, fallback = std::move(fallback)](const QJsonObject &r) {
                const QString code = Rules::textAt(r, key, QString()).trimmed();
                return code.isEmpty() ? fallback : label(code);
            }};
}

Column integerColumn(QString header, QString key)
{
    return {std::move(header),
            [key = std::move(key)](const QJsonObject &r) { return Rules::integerAt(r, key); }};
}

Column amountColumn(QString header, QString key)
{
    return {std::move(header),
            [key = std::move(key)](const QJsonObject &r) { return Rules::amountAt(r, key); }};
}

Column dateColumn(QString header, QString key)
{
    return {std::move(header), [key = std::move(key)](const QJsonObject &r) { return dateAt(r, key); }};
}

// A number, else "#" and the record's id.
Column numberOrIdColumn(QString header, QString key)
{
    return {std::move(header), [key = std::move(key)](const QJsonObject &r) {
                // Read with an empty fallback on purpose: with the dash as fallback the text would
                // not be empty, and the id would not be used. A record with id 42 and no number
                // prints "#" followed by 42.
                const QString number = Rules::textAt(r, key, QString());
                return number.isEmpty() ? u'#' + Rules::integerAt(r, u"id") : number;
            }};
}

// Gives every section the same message for a table without rows. Nothing here compares the rows
// with the headers, so a caller that builds rows by hand must give as many cells as there are
// headers, in the same order.
KorviPrintSection section(QString title, QStringList headers, QList<QStringList> rows,
                          KorviPrintPairs summary = {})
{
    KorviPrintSection result;
    result.title = std::move(title);
    result.headers = std::move(headers);
    result.rows = std::move(rows);
    result.summary = std::move(summary);
    result.emptyMessage = QStringLiteral("لا توجد بيانات.");
    return result;
}

// One row per record, the cells in the order of the columns.
KorviPrintSection recordTable(QString title, const QList<QJsonObject> &records, const QList<Column> &columns,
                              KorviPrintPairs summary = {})
{
    // Headers and cells both come from the one column list, so they can't drift apart: adding,
    // removing or moving an entry in a report changes the header and the cell together.
    QStringList headers;
    headers.reserve(columns.size());
    for (const Column &column : columns)
        headers.append(column.header);
    QList<QStringList> rows;
    rows.reserve(records.size());
    for (const QJsonObject &record : records) {
        QStringList row;
        row.reserve(columns.size());
        // Every column gives a cell for every record, even when the value is missing, so the rows
        // of a table all have the same length.
        for (const Column &column : columns)
            row.append(column.cell(record));
        rows.append(std::move(row));
    }
    return section(std::move(title), std::move(headers), std::move(rows), std::move(summary));
}

// [label, value] rows under the two headers.
KorviPrintSection pairTable(QString title, const KorviPrintPairs &pairs,
                            QString labelHeader = QStringLiteral("البيان"),
                            QString valueHeader = QStringLiteral("القيمة"))
{
    // The pairs become ordinary table rows and not the section's summary.
    // ReportsPrintDocument::hasData counts them as rows, even when the values beside the labels
    // are only placeholders.
    QList<QStringList> rows;
    rows.reserve(pairs.size());
    for (const auto &[label, value] : pairs)
        rows.append({label, value});
    return section(std::move(title), {std::move(labelHeader), std::move(valueHeader)}, std::move(rows));
}

ReportsPrintDocument document(QString title, QString subtitle, QList<KorviPrintSection> sections,
                              ReportsPageOrientation orientation)
{
    ReportsPrintDocument result;
    result.title = std::move(title);
    result.subtitle = std::move(subtitle);
    result.sections = std::move(sections);
    result.orientation = orientation;
    return result;
}

// Short names for the last argument of document(). A report whose widest table has seven or eight
// columns uses landscape and one with five or fewer uses portrait; at six columns both occur.
// Check this again when a column is added.
constexpr auto portrait = ReportsPageOrientation::portrait;
constexpr auto landscape = ReportsPageOrientation::landscape;

// ---- The reports

ReportsPrintDocument performanceReport(const QJsonObject &reports)
{
    // The totals are printed as this record gives them. They are not added up from the daily rows,
    // unlike the total in salesReport, which is computed from the list itself.
    const QJsonObject sales = mapAt(reports, u"sales");
    return document(
        QStringLiteral("تقرير أداء الصيدلية"),
        QStringLiteral("ملخص الفترة والمبيعات اليومية وطرق الدفع والأكثر مبيعاً"),
        {pairTable(QStringLiteral("ملخص المبيعات"),
                   {{QStringLiteral("عدد المبيعات"), Rules::integerAt(sales, u"count")},
                    {QStringLiteral("الإجمالي قبل الخصم"), Rules::amountAt(sales, u"subtotal_iqd")},
                    {QStringLiteral("الخصم"), Rules::amountAt(sales, u"discount_iqd")},
                    {QStringLiteral("صافي المبيعات"), Rules::amountAt(sales, u"total_iqd")},
                    {QStringLiteral("المدفوع"), Rules::amountAt(sales, u"paid_iqd")},
                    {QStringLiteral("غير المدفوع"), Rules::amountAt(sales, u"outstanding_iqd")},
                    {QStringLiteral("الربح الإجمالي"), Rules::amountAt(sales, u"gross_profit_iqd")}}),
         recordTable(QStringLiteral("المبيعات اليومية"), mapsAt(reports, u"daily_sales"),
                     {textColumn(QStringLiteral("التاريخ"), QStringLiteral("date"), QString()),
                      integerColumn(QStringLiteral("عدد المبيعات"), QStringLiteral("count")),
                      amountColumn(QStringLiteral("الإجمالي"), QStringLiteral("total_iqd")),
                      amountColumn(QStringLiteral("المدفوع"), QStringLiteral("paid_iqd"))}),
         recordTable(QStringLiteral("طرق الدفع"), mapsAt(reports, u"payment_methods"),
                     {codeColumn(QStringLiteral("طريقة الدفع"), QStringLiteral("payment_method"), paymentWord,
                                 QString()),
                      integerColumn(QStringLiteral("العدد"), QStringLiteral("count")),
                      amountColumn(QStringLiteral("الإجمالي"), QStringLiteral("total_iqd"))}),
         recordTable(QStringLiteral("الأكثر مبيعاً"), mapsAt(reports, u"top_items"),
                     {textColumn(QStringLiteral("المادة"), QStringLiteral("product_name_snapshot"),
                                 QStringLiteral("مادة")),
                      integerColumn(QStringLiteral("الكمية"), QStringLiteral("total_quantity")),
                      amountColumn(QStringLiteral("الإجمالي"), QStringLiteral("total_iqd"))})},
        portrait);
}

ReportsPrintDocument salesReport(const QList<QJsonObject> &sales)
{
    // Adds total_iqd of every record in the list, whatever its status, so the figure goes with the
    // printed column. The addition saturates because overflow of a signed integer is undefined in
    // C++, and one damaged amount could cause it.
    qint64 total = 0;
    for (const QJsonObject &sale : sales)
        total = saturatingAdd(total, numberAt(sale, u"total_iqd"));
    return document(
        QStringLiteral("سجل المبيعات"), QStringLiteral("المبيعات المباشرة ضمن الفترة المحددة"),
        {recordTable(
            QStringLiteral("المبيعات"), sales,
            {textColumn(QStringLiteral("رقم البيع"), QStringLiteral("sale_number"), QStringLiteral("بيع")),
             dateColumn(QStringLiteral("التاريخ"), QStringLiteral("sold_at")),
             textColumn(QStringLiteral("الزبون"), QStringLiteral("customer_name")),
             codeColumn(QStringLiteral("الدفع"), QStringLiteral("payment_method"), paymentWord),
             amountColumn(QStringLiteral("الإجمالي"), QStringLiteral("total_iqd")),
             amountColumn(QStringLiteral("المدفوع"), QStringLiteral("paid_iqd")),
             codeColumn(QStringLiteral("الحالة"), QStringLiteral("status"), saleStatusWord)},
            {{QStringLiteral("العدد"), QString::number(sales.size())},
             {QStringLiteral("الإجمالي"), iqFormat(total)}})},
        landscape);
}

ReportsPrintDocument inventoryReport(const QList<QJsonObject> &items)
{
    // A damaged stock or price must not wrap the value into a negative sum.
    qint64 purchaseValue = 0;
    // Worked example: 10 pieces bought at 500 and sold at 750, plus 4 pieces bought at 1000 and
    // sold at 1250, give 5000 + 4000 = 9000 for purchase and 7500 + 5000 = 12500 for sale.
    qint64 saleValue = 0;
    for (const QJsonObject &item : items) {
        const qint64 stock = numberAt(item, u"stock_quantity");
        // Both steps need the guard, since stock times price can overflow before anything is added
        // to the sum.
        purchaseValue =
            saturatingAdd(purchaseValue, saturatingMultiply(stock, numberAt(item, u"purchase_price_iqd")));
        saleValue = saturatingAdd(saleValue, saturatingMultiply(stock, numberAt(item, u"sale_price_iqd")));
    }
    return document(
        QStringLiteral("كشف المخزون"), QStringLiteral("الكميات والأسعار ومواقع الرفوف والصلاحية"),
        {recordTable(
            QStringLiteral("المخزون"), items,
            {textColumn(QStringLiteral("المادة"), QStringLiteral("product_name"), QStringLiteral("مادة")),
             textColumn(QStringLiteral("الباركود"), QStringLiteral("barcode")),
             integerColumn(QStringLiteral("الكمية"), QStringLiteral("stock_quantity")),
             integerColumn(QStringLiteral("الحد الأدنى"), QStringLiteral("minimum_stock_quantity")),
             amountColumn(QStringLiteral("سعر الشراء"), QStringLiteral("purchase_price_iqd")),
             amountColumn(QStringLiteral("سعر البيع"), QStringLiteral("sale_price_iqd")),
             dateColumn(QStringLiteral("الصلاحية"), QStringLiteral("expiry_date")),
             textColumn(QStringLiteral("الموقع"), QStringLiteral("shelf_location"))},
            {{QStringLiteral("عدد المواد"), QString::number(items.size())},
             {QStringLiteral("قيمة الشراء"), iqFormat(purchaseValue)},
             {QStringLiteral("قيمة البيع"), iqFormat(saleValue)}})},
        landscape);
}

ReportsPrintDocument movementsReport(const QJsonObject &reports)
{
    // The movements lie in the same reports answer that performanceReport and shortagesReport
    // read. If the list is missing or has another shape, the table keeps its headers and has no
    // rows.
    return document(
        QStringLiteral("حركات المخزون"), QStringLiteral("الافتتاح والشراء والبيع والمرتجع والتسويات والتالف"),
        {recordTable(
            QStringLiteral("الحركات"), mapsAt(reports, u"movements"),
            {dateColumn(QStringLiteral("التاريخ"), QStringLiteral("created_at")),
             textColumn(QStringLiteral("المادة"), QStringLiteral("product_name"), QStringLiteral("مادة")),
             codeColumn(QStringLiteral("نوع الحركة"), QStringLiteral("movement_type"), movementWord),
             integerColumn(QStringLiteral("الكمية"), QStringLiteral("quantity_delta")),
             amountColumn(QStringLiteral("الكلفة"), QStringLiteral("unit_cost_iqd")),
             amountColumn(QStringLiteral("سعر البيع"), QStringLiteral("unit_sale_price_iqd")),
             textColumn(QStringLiteral("الملاحظات"), QStringLiteral("notes"))})},
        landscape);
}

ReportsPrintDocument shortagesReport(const QJsonObject &reports)
{
    // This is the inventory record inside the reports answer, not the item list that
    // inventoryReport prints. Its two lists arrive already chosen, so no stock limit is compared
    // and no expiry window is computed here.
    const QJsonObject stock = mapAt(reports, u"inventory");
    // The shared columns are built once and copied into both tables, so the product, quantity and
    // location read the same in each. Only the third column differs: the minimum stock in one
    // table, the expiry date in the other.
    const Column product =
        textColumn(QStringLiteral("المادة"), QStringLiteral("product_name"), QStringLiteral("مادة"));
    const Column quantity = integerColumn(QStringLiteral("الكمية"), QStringLiteral("stock_quantity"));
    const Column location = textColumn(QStringLiteral("الموقع"), QStringLiteral("shelf_location"));
    return document(
        QStringLiteral("تقرير النواقص والصلاحيات"),
        QStringLiteral("المواد منخفضة المخزون والقريبة من الانتهاء"),
        {recordTable(QStringLiteral("المواد الناقصة"), mapsAt(stock, u"low_stock"),
                     {product, quantity,
                      integerColumn(QStringLiteral("الحد الأدنى"), QStringLiteral("minimum_stock_quantity")),
                      location}),
         recordTable(QStringLiteral("قريبة الانتهاء"), mapsAt(stock, u"expiring_soon"),
                     {product, quantity,
                      dateColumn(QStringLiteral("تاريخ الانتهاء"), QStringLiteral("expiry_date")),
                      location})},
        portrait);
}

ReportsPrintDocument ordersReport(const QList<QJsonObject> &orders)
{
    // Prints the list as given, without a filter on the period. The dotted key "warehouse.name_ar"
    // is meant for the name inside the nested warehouse record and relies on Rules::textAt; a
    // plain QJsonObject lookup would take it for one literal key.
    return document(
        QStringLiteral("كشف الطلبات"), QStringLiteral("طلبات الصيدلية من المذاخر وحالات التنفيذ"),
        {recordTable(QStringLiteral("الطلبات"), orders,
                     {numberOrIdColumn(QStringLiteral("رقم الطلب"), QStringLiteral("order_number")),
                      textColumn(QStringLiteral("المذخر"), QStringLiteral("warehouse.name_ar")),
                      codeColumn(QStringLiteral("الحالة"), QStringLiteral("status"), orderStatusWord),
                      codeColumn(QStringLiteral("الدفع"), QStringLiteral("payment_method"), paymentWord),
                      amountColumn(QStringLiteral("الإجمالي"), QStringLiteral("total_iqd")),
                      dateColumn(QStringLiteral("التاريخ"), QStringLiteral("created_at"))})},
        landscape);
}

ReportsPrintDocument returnsReport(const QList<QJsonObject> &returns)
{
    // The return's own number falls back to "#" and its id, because a row must stay identifiable.
    // The order number is only a reference to another record, so a dash is enough when it is
    // missing.
    return document(
        QStringLiteral("كشف المرتجعات"), QStringLiteral("مرتجعات الصيدلية والقيم المعتمدة"),
        {recordTable(QStringLiteral("المرتجعات"), returns,
                     {numberOrIdColumn(QStringLiteral("رقم المرتجع"), QStringLiteral("return_number")),
                      textColumn(QStringLiteral("رقم الطلب"), QStringLiteral("order_number")),
                      textColumn(QStringLiteral("المذخر"), QStringLiteral("warehouse.name_ar")),
                      codeColumn(QStringLiteral("الحالة"), QStringLiteral("status"), returnStatusWord),
                      amountColumn(QStringLiteral("قيمة الائتمان"), QStringLiteral("total_credit_iqd")),
                      dateColumn(QStringLiteral("التاريخ"), QStringLiteral("created_at"))})},
        landscape);
}

// The statement's and the credit line's figures are read as their pages read
// them (pharmacy_finance_answers.h); the report adds only its own texts.
ReportsPrintDocument statementReport(const QJsonObject &statement)
{
    // The figures and the entries below must both be read from this same body, since the loop
    // pairs them by position. Reading one of them from the outer answer would put amounts beside
    // the wrong texts or run past the end.
    const QJsonObject body = bodyOf(statement);
    const PharmacyStatementData figures = PharmacyStatementData::read(body);
    const QList<QJsonObject> entries = PharmacyStatementData::entries(body);
    QList<QStringList> rows;
    rows.reserve(entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const QJsonObject &entry = entries.at(index);
        // Needs one row in the figures for every entry, in the same order, because QList::at
        // requires a valid index. Dates and texts come from the entry, the three money cells from
        // the row.
        const PharmacyStatementRow &row = figures.rows.at(index);
        // These cells are placed by hand and must follow the seven headers given further down:
        // date, type, document, description, debit, credit, balance.
        rows.append({dateAt(entry, u"created_at"), codeWord(entry, u"entry_type", entryWord),
                     Rules::textAt(entry, u"document_number"), Rules::textAt(entry, u"description_ar"),
                     iqFormat(row.debitIqd), iqFormat(row.creditIqd), moneyFigureText(row.balanceIqd)});
    }
    return document(QStringLiteral("كشف حساب الصيدلية"), QStringLiteral("الحركات المدينة والدائنة والرصيد"),
                    {pairTable(QStringLiteral("ملخص الحساب"),
                               {{QStringLiteral("إجمالي المدين"), moneyFigureText(figures.totalDebit)},
                                {QStringLiteral("إجمالي الدائن"), moneyFigureText(figures.totalCredit)},
                                {QStringLiteral("الرصيد"), moneyFigureText(figures.balance)}}),
                     section(QStringLiteral("قيود الحساب"),
                             {QStringLiteral("التاريخ"), QStringLiteral("النوع"), QStringLiteral("المستند"),
                              QStringLiteral("الوصف"), QStringLiteral("مدين"), QStringLiteral("دائن"),
                              QStringLiteral("الرصيد")},
                             std::move(rows))},
                    landscape);
}

ReportsPrintDocument creditReport(const QJsonObject &credit)
{
    const QJsonObject body = bodyOf(credit);
    const PharmacyCreditData figures = PharmacyCreditData::read(body);
    QList<QStringList> invoices;
    const QJsonValue openInvoices = body.value(QStringLiteral("open_invoices"));
    // Counts the invoices that are objects, not the positions in the JSON list, and so matches
    // figures.invoices only while that list also skips other elements. For [{A}, 7, {B}], A takes
    // figure 0 and B takes figure 1.
    qsizetype index = 0;
    // A value that is not a list is replaced by an empty array, which gives a table without rows.
    // The loop keeps the temporary array alive until it ends.
    for (const QJsonValue &element : openInvoices.isArray() ? openInvoices.toArray() : QJsonArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject invoice = element.toObject();
        invoices.append({Rules::textAt(invoice, u"invoice_number"), Rules::textAt(invoice, u"order_number"),
                         moneyFigureText(figures.invoices.at(index).remainingIqd), dateAt(invoice, u"due_at"),
                         Rules::integerAt(invoice, u"due_days")});
        // Reached only for an invoice that was printed. Advancing before the check above would
        // shift the remaining amounts of the later invoices by one.
        ++index;
    }
    return document(QStringLiteral("حالة الائتمان"),
                    QStringLiteral("السقف والمستخدم والمتبقي والفواتير المفتوحة"),
                    {pairTable(QStringLiteral("ملخص الائتمان"),
                               {{QStringLiteral("الحالة"), figures.statusText()},
                                {QStringLiteral("السقف"), moneyFigureText(figures.limitIqd)},
                                {QStringLiteral("المستخدم"), moneyFigureText(figures.usedIqd)},
                                {QStringLiteral("المتبقي"), moneyFigureText(figures.availableIqd)},
                                {QStringLiteral("المستحق"), moneyFigureText(figures.outstandingIqd)},
                                {QStringLiteral("أيام الاستحقاق"), QString::number(figures.dueDays)}}),
                     section(QStringLiteral("الفواتير المفتوحة"),
                             {QStringLiteral("الفاتورة"), QStringLiteral("الطلب"), QStringLiteral("المبلغ"),
                              QStringLiteral("الاستحقاق"), QStringLiteral("الأيام")},
                             std::move(invoices))},
                    portrait);
}

Column statusColumn(QString header, QString key)
{
    return {std::move(header), [key = std::move(key)](const QJsonObject &r) {
                // Hands over the raw JSON value, so Rules::_replenishmentStatus also decides what
                // an absent status prints. The key is looked up literally, so a dotted key would
                // not reach into a nested record here.
                return Rules::_replenishmentStatus(r.value(key));
            }};
}

ReportsPrintDocument replenishmentReport(const QJsonObject &summary, const QList<QJsonObject> &suggestions,
                                         const QList<QJsonObject> &policies, const ReportsDateRange &range)
{
    // Only the suggestions are limited to the period; the summary counts and the policies are
    // printed whole. A suggestion whose generated_at is missing or can't be parsed is left out.
    QList<QJsonObject> inPeriod;
    for (const QJsonObject &suggestion : suggestions) {
        if (korvi::reports::replenishmentGeneratedWithinRange(
                suggestion.value(QStringLiteral("generated_at")), range))
            inPeriod.append(suggestion);
    }
    // The report labels this one as the latest suggestion, yet nothing is sorted here, so the list
    // must arrive with the newest first. The emptiness test is needed because constFirst must not
    // be called on an empty list; an empty record then stands in.
    const QJsonObject first = inPeriod.isEmpty() ? QJsonObject() : inPeriod.constFirst();
    // Only the JSON value true prints as yes. The comparison respects the type, so 1, the text
    // "true", null and a missing policy all print as no.
    const Column excluded{QStringLiteral("مستبعد"), [](const QJsonObject &r) {
                              return Rules::valueAt(r, u"policy.is_excluded") == QJsonValue(true)
                                         ? QStringLiteral("نعم")
                                         : QStringLiteral("لا");
                          }};
    // Tries the name in the nested inventory_item record, then product_name on the policy record
    // itself, then a general word. The inner call is worked out first and passed in as the
    // fallback of the outer one.
    const Column product{QStringLiteral("المادة"), [](const QJsonObject &r) {
                             return Rules::textAt(r, u"inventory_item.product_name",
                                                  Rules::textAt(r, u"product_name", QStringLiteral("مادة")));
                         }};
    // The first two figures of the summary come from the summary answer and don't depend on the
    // period. The other four come from the first suggestion within it, so they change with the
    // chosen range.
    return document(
        QStringLiteral("تقرير التزويد الذكي"), QStringLiteral("المقترحات والكميات والسياسات التشغيلية"),
        {pairTable(
             QStringLiteral("ملخص التزويد"),
             {{QStringLiteral("المواد الناقصة"), Rules::integerAt(summary, u"low_stock_count")},
              {QStringLiteral("مواد غير مربوطة"), Rules::integerAt(summary, u"unmapped_inventory_count")},
              {QStringLiteral("آخر مقترح"), Rules::textAt(first, u"public_id")},
              {QStringLiteral("حالة آخر مقترح"),
               Rules::_replenishmentStatus(first.value(QStringLiteral("status")))},
              {QStringLiteral("القيمة التقديرية"), Rules::amountAt(first, u"estimated_total_iqd")},
              {QStringLiteral("التوفير التقديري"), Rules::amountAt(first, u"estimated_savings_iqd")}}),
         recordTable(QStringLiteral("مقترحات التزويد"), inPeriod,
                     {textColumn(QStringLiteral("المعرف"), QStringLiteral("public_id")),
                      statusColumn(QStringLiteral("الحالة"), QStringLiteral("status")),
                      integerColumn(QStringLiteral("عدد المواد"), QStringLiteral("items_count")),
                      amountColumn(QStringLiteral("القيمة"), QStringLiteral("estimated_total_iqd")),
                      amountColumn(QStringLiteral("التوفير"), QStringLiteral("estimated_savings_iqd")),
                      dateColumn(QStringLiteral("التاريخ"), QStringLiteral("generated_at"))}),
         recordTable(
             QStringLiteral("سياسات المواد"), policies,
             {product,
              integerColumn(QStringLiteral("مخزون الأمان"), QStringLiteral("policy.safety_stock_quantity")),
              integerColumn(QStringLiteral("أيام التغطية"), QStringLiteral("policy.target_coverage_days")),
              integerColumn(QStringLiteral("أقل طلب"), QStringLiteral("policy.minimum_order_quantity")),
              integerColumn(QStringLiteral("أقل صلاحية"), QStringLiteral("policy.minimum_expiry_days")),
              excluded})},
        landscape);
}

ReportsPrintDocument warehousesReport(const QList<korvi::models::WarehouseSummary> &warehouses)
{
    // The warehouses arrive as typed models and not as JSON records, so the Column helpers don't
    // apply and the rows are built by hand. The five cells must keep the order of the five headers
    // below.
    QList<QStringList> rows;
    rows.reserve(warehouses.size());
    for (const korvi::models::WarehouseSummary &warehouse : warehouses) {
        rows.append({warehouse.nameAr, warehouse.locationLabel(),
                     QString::number(warehouse.availableProductsCount),
                     QString::number(warehouse.availableUnitsCount), iqFormat(warehouse.lowestPriceIqd)});
    }
    return document(
        QStringLiteral("دليل المذاخر"), QStringLiteral("المذاخر المعتمدة وتوفر المواد والأسعار"),
        {section(QStringLiteral("المذاخر"),
                 {QStringLiteral("المذخر"), QStringLiteral("الموقع"), QStringLiteral("المواد المتاحة"),
                  QStringLiteral("الوحدات"), QStringLiteral("أقل سعر")},
                 std::move(rows))},
        portrait);
}

ReportsPrintDocument teamReport(const QList<korvi::models::TeamMember> &members)
{
    // A missing, an empty and a blank-only text all end as the dash. It serves the two optional
    // fields, email and job title; name and phone are printed as they stand.
    const auto orDash = [](const std::optional<QString> &text) {
        const QString trimmed = text.value_or(QString()).trimmed();
        return trimmed.isEmpty() ? dash : trimmed;
    };
    QList<QStringList> rows;
    rows.reserve(members.size());
    for (const korvi::models::TeamMember &member : members) {
        rows.append({member.name, member.phone, orDash(member.email), orDash(member.jobTitle),
                     rolesText(member.roles), memberStatusWord(member.status)});
    }
    return document(QStringLiteral("كشف فريق الصيدلية"),
                    QStringLiteral("المستخدمون والأدوار والحالة الوظيفية"),
                    {section(QStringLiteral("الفريق"),
                             {QStringLiteral("الاسم"), QStringLiteral("الهاتف"), QStringLiteral("البريد"),
                              QStringLiteral("المسمى"), QStringLiteral("الأدوار"), QStringLiteral("الحالة")},
                             std::move(rows))},
                    portrait);
}

ReportsPrintDocument pharmacyReport(const QJsonObject &profile, const QString &sessionPharmacyName)
{
    // The name from the profile comes first and the session's pharmacy name is its fallback. The
    // table has its nine rows even for an empty profile, and the status uses the same words as the
    // members in teamReport.
    return document(
        QStringLiteral("بيانات الصيدلية"), QStringLiteral("المعلومات الرسمية والتشغيلية"),
        {pairTable(QStringLiteral("البيانات"),
                   {{QStringLiteral("اسم الصيدلية"),
                     Rules::textAt(profile, u"name_ar", Rules::textOf(sessionPharmacyName))},
                    {QStringLiteral("رقم الإجازة"), Rules::textAt(profile, u"license_number")},
                    {QStringLiteral("الهاتف"), Rules::textAt(profile, u"phone")},
                    {QStringLiteral("المسؤول"), Rules::textAt(profile, u"manager_name")},
                    {QStringLiteral("واتساب"), Rules::textAt(profile, u"whatsapp_phone")},
                    {QStringLiteral("المحافظة"), Rules::textAt(profile, u"governorate")},
                    {QStringLiteral("القضاء"), Rules::textAt(profile, u"district")},
                    {QStringLiteral("العنوان"), Rules::textAt(profile, u"address")},
                    {QStringLiteral("الحالة"), memberStatusWord(Rules::textAt(profile, u"status"))}},
                   QStringLiteral("الحقل"), QStringLiteral("القيمة"))},
        portrait);
}

} // namespace

QString ReportsPrintSnapshot::pharmacyName(const QString &fallback) const
{
    // The inner call is worked out first, which gives the order of preference: the name in the
    // profile, then the caller's fallback, then the general word for a pharmacy.
    return Rules::textOf(profile.value(QStringLiteral("name_ar")),
                         Rules::textOf(fallback, QStringLiteral("الصيدلية")));
}

KorviPageFormat ReportsPrintDocument::pageFormat() const
{
    // A4 in points of 1/72 inch: 210 mm / 25.4 x 72 = 595.2756 and 297 mm / 25.4 x 72 = 841.8898.
    // The margin is 20 mm by the same sum, 56.6929.
    const double shortSide = 595.2756;
    const double longSide = 841.8898;
    const double margin = 56.6929;
    // Landscape only swaps the two sides; the margin is the same either way.
    if (orientation == ReportsPageOrientation::landscape)
        return {longSide, shortSide, margin};
    return {shortSide, longSide, margin};
}

bool ReportsPrintDocument::hasData() const
{
    // One section with a row or a summary line is enough. An empty order list gives false, while
    // an empty sales list still gives true, because salesReport always attaches its count and
    // total as a summary.
    for (const KorviPrintSection &section : sections) {
        if (!section.rows.isEmpty() || !section.summary.isEmpty())
            return true;
    }
    return false;
}

namespace korvi::reports {

QString isoDate(const QDate &date)
{
    // Year, month and day are padded with zeros to 4, 2 and 2 digits, so 7 March 2024 gives
    // "2024-03-07" and the texts sort by date. The plain %1 markers keep the digits independent of
    // the locale. An invalid date gives "0000-00-00", so check validity first where that matters.
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dateTimeText(const QDateTime &time)
{
    // Uses the date and the clock time as the given QDateTime holds them, without moving it to
    // local time; a caller with a UTC value must convert it first. Hours run from 00 to 23 and
    // seconds are cut off.
    return isoDate(time.date()) + QLatin1Char(' ') + time.time().toString(QStringLiteral("HH:mm"));
}

bool replenishmentGeneratedWithinRange(const QJsonValue &value, const ReportsDateRange &range)
{
    // Without a value or with an incomplete range the answer is no. An unset range therefore
    // leaves the replenishment report without suggestions; it does not let all of them in.
    if (!present(value) || !range.start.isValid() || !range.end.isValid())
        return false;
    const std::optional<QDateTime> instant = korvi::time::parseIso8601(korvi::json::recordText(value));
    if (!instant)
        return false;
    // Local midnights of the calendar days, not start + n x 24 hours: a day
    // that gains or loses an hour keeps its own length.
    const QDateTime from = range.start.startOfDay();
    // The first moment after the last day, so the whole end day belongs to the range. For 1 to 31
    // March this is 1 April 00:00: a plan made on 31 March at 23:59:59 is in, one made at 00:00 on
    // 1 April is out.
    const QDateTime until = range.end.addDays(1).startOfDay();
    // Compares points in time, so a value with another offset is judged by the local day. At
    // UTC+3, "2024-03-31T21:30:00Z" is 00:30 on 1 April and falls outside March. If the end lies
    // before the start, nothing passes.
    return *instant >= from && *instant < until;
}

QList<ReportsDocumentEntry> buildReportDocuments(const ReportsPrintSnapshot &snapshot,
                                                 const ReportsDateRange &range,
                                                 const QString &sessionPharmacyName)
{
    // Each report is built once and used twice, for its own entry and, shortages aside, for the
    // full report. Only replenishmentReport receives the range; the other reports print what the
    // snapshot holds, so any limit to the period must already be in it.
    const ReportsPrintDocument performance = performanceReport(snapshot.reports);
    const ReportsPrintDocument sales = salesReport(snapshot.sales);
    const ReportsPrintDocument inventory = inventoryReport(snapshot.inventory);
    const ReportsPrintDocument movements = movementsReport(snapshot.reports);
    const ReportsPrintDocument shortages = shortagesReport(snapshot.reports);
    const ReportsPrintDocument orders = ordersReport(snapshot.orders);
    const ReportsPrintDocument returns = returnsReport(snapshot.returns);
    const ReportsPrintDocument statement = statementReport(snapshot.statement);
    const ReportsPrintDocument credit = creditReport(snapshot.credit);
    const ReportsPrintDocument replenishment =
        replenishmentReport(snapshot.replenishmentSummary, snapshot.suggestions, snapshot.policies, range);
    const ReportsPrintDocument warehouses = warehousesReport(snapshot.warehouses);
    const ReportsPrintDocument team = teamReport(snapshot.team);
    const ReportsPrintDocument pharmacy = pharmacyReport(snapshot.profile, sessionPharmacyName);

    // Every report but shortages and expiry, whose lists the inventory
    // section already holds.
    QList<KorviPrintSection> all;
    // The order of this list is the order of the sections in the full report. Pointers avoid
    // copying whole documents into the list, and append copies the sections, so the single reports
    // keep theirs for their own entries.
    for (const ReportsPrintDocument *part :
         {&performance, &sales, &inventory, &movements, &orders, &returns, &statement, &credit,
          &replenishment, &warehouses, &team, &pharmacy})
        all.append(part->sections);
    // Landscape holds for the whole document, so sections that are portrait in their own report
    // turn with it. The widest table, the inventory with eight columns, needs the room. The
    // collected list is moved in and must not be used afterwards.
    const ReportsPrintDocument full = document(
        QStringLiteral("التقرير الشامل لإدارة الصيدلية"),
        QStringLiteral("المبيعات والمخزون والطلبات والمالية والتزويد والفريق"), std::move(all), landscape);

    // Both pointers must be UTF-16 texts that end with a zero, as the u"" literals do, because
    // fromUtf16 without a length reads up to that zero. The entry keeps its own copy of the
    // report.
    const auto entry = [](const char16_t *icon, const char16_t *description,
                          const ReportsPrintDocument &report) {
        return ReportsDocumentEntry{QString::fromUtf16(icon), QString::fromUtf16(description), report};
    };
    // The caller receives the entries in this order, with the full report first. A new report
    // needs an entry here and, if the full report is to contain it, a place in the pointer list
    // above as well.
    return {
        entry(u"print", u"كل الوحدات في ملف واحد", full),
        entry(u"analytics", u"مؤشرات الفترة والتفاصيل", performance),
        entry(u"point_of_sale", u"المبيعات والفواتير المباشرة", sales),
        entry(u"inventory_2", u"الكميات والأسعار والمواقع", inventory),
        entry(u"swap_horiz", u"الشراء والبيع والتالف والتسويات", movements),
        entry(u"warning_amber", u"النواقص والصلاحيات", shortages),
        entry(u"shopping_bag", u"طلبات الصيدلية من المذاخر", orders),
        entry(u"assignment_return", u"حالات ومبالغ المرتجعات", returns),
        entry(u"receipt_long", u"القيود والمدين والدائن", statement),
        entry(u"credit_score", u"السقف والاستخدام والفواتير المفتوحة", credit),
        entry(u"trending_up", u"المقترحات والسياسات", replenishment),
        entry(u"warehouse", u"المذاخر المعتمدة والتوفر", warehouses),
        entry(u"groups", u"الموظفون والأدوار والحالة", team),
        entry(u"local_pharmacy", u"بيانات الصيدلية والتشغيل", pharmacy),
    };
}

} // namespace korvi::reports
