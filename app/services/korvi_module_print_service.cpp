/*
 * Turns the pharmacy's JSON answers and model lists into printable documents with Arabic titles,
 * headers and labels. The build coroutine takes a module, awaits the reads it needs from the API
 * clients and passes the answers to that module's document method; order details come from the
 * caller instead. The document methods start no requests: they pull fields out with the value
 * rules (valueAt, textOf, firstOf and their relatives) and assemble sections with tableSection,
 * pairsSection and document. An absent text becomes a fallback, while an empty order or an absent
 * pharmacy id raises KorviPrintException. The clients are the service's state, and build works on
 * its own copy of them.
 */
#include "korvi_module_print_service.h"

#include "app/desktop/view_models/pharmacy_finance_answers.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/iso_time.h"
#include "app/models/json_readers.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_values.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "app/services/team_api.h"
#include "app/ui/formats/number_format.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

using korvi::print::recordsOf;
using Module = KorviPrintModule;

namespace {

// Stands for an absent text in a cell. wordAt also compares against it to recognise "no code", so
// the two uses must stay the same string.
const QString dash = QStringLiteral("-");

// The value of the first key (dotted keys allowed) that is present and not
// null; an empty text counts as present and ends the search.
QJsonValue firstOf(const QJsonObject &record, std::initializer_list<QStringView> keys)
{
    // Order is priority. With product_name " " and name_ar "X" the search stops at the blank
    // product_name, and textOf then prints its fallback rather than "X".
    for (const QStringView key : keys) {
        const QJsonValue value = KorviModulePrintService::valueAt(record, key);
        if (!value.isUndefined() && !value.isNull())
            return value;
    }
    // Undefined rather than null or an empty text, so textOf treats the result like a missing key
    // and applies its fallback.
    return QJsonValue(QJsonValue::Undefined);
}

// The code under `key` in the program's words; "-" when there is none.
QString wordAt(const QJsonObject &record, QStringView key, QString (*word)(const QString &code))
{
    // textAt trims the code, so the word function gets it without surrounding spaces. The dash is
    // returned before the lookup, because a word function could otherwise treat it as an unknown
    // code.
    const QString code = KorviModulePrintService::textAt(record, key);
    return code == dash ? code : word(code);
}

// Gives the credit label the plain function signature that wordAt takes as its third argument.
QString creditStateWord(const QString &code)
{
    return PharmacyCreditData::creditStateLabel(code);
}

// The one conversion from JSON to a whole number here. Cells, sums and comparisons go through it,
// so a figure printed in a row and the same figure added to a total are read alike.
qint64 integerOf(const QJsonValue &value)
{
    return korvi::json::asInt(value);
}

// Zero, false and an empty text count as present; a missing key and an explicit null do not.
// orderDetailDocument relies on this to keep a confirmed quantity of 0.
bool present(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

// Rows and summary may be left out. Each row must hold its cells in the order of the headers,
// since nothing here checks that the two match.
KorviPrintSection tableSection(QString title, QStringList headers, QList<QStringList> rows = {},
                               KorviPrintPairs summary = {})
{
    KorviPrintSection section;
    section.title = std::move(title);
    section.headers = std::move(headers);
    section.rows = std::move(rows);
    section.summary = std::move(summary);
    // The default for a table without rows; a caller may replace it on the returned section, as
    // statementDocument does for its entries.
    section.emptyMessage = QStringLiteral("لا توجد بيانات.");
    return section;
}

// A section of [label, value] rows under "البيان" and "القيمة".
KorviPrintSection pairsSection(QString title, const KorviPrintPairs &pairs)
{
    // The pairs become ordinary two-cell rows, not the section's summary, so they print as the
    // body of a table under the two fixed headers.
    QList<QStringList> rows;
    rows.reserve(pairs.size());
    for (const auto &[label, value] : pairs)
        rows.append({label, value});
    return tableSection(std::move(title), {QStringLiteral("البيان"), QStringLiteral("القيمة")},
                        std::move(rows));
}

// Fills the title, subtitle and sections and leaves the other fields at their defaults. Builders
// that need metadata or the receipt flag set them on the result afterwards.
KorviPrintDocument document(QString title, std::optional<QString> subtitle, QList<KorviPrintSection> sections)
{
    KorviPrintDocument result;
    result.title = std::move(title);
    result.subtitle = std::move(subtitle);
    result.sections = std::move(sections);
    return result;
}

// Accepts dotted keys like the other readers; an absent date gives "-" and an unreadable one its
// own text, as dateTimeText decides.
QString dateAt(const QJsonObject &record, QStringView key)
{
    return KorviModulePrintService::dateTimeText(KorviModulePrintService::valueAt(record, key));
}

// A return or an order named by its number, else "#" and its id.
QString numberOrId(const QJsonObject &record, QStringView numberKey)
{
    // The explicit empty fallback is what makes the test below work: with a dash as the fallback,
    // a record without a number would print "-" instead of its id. A record with id 57 and a blank
    // number prints "#57".
    const QString number = KorviModulePrintService::textAt(record, numberKey, QString());
    return number.isEmpty() ? u'#' + KorviModulePrintService::integerAt(record, u"id") : number;
}

// A missing, null or non-object value gives an empty object, so callers can go on reading fields
// from it and get the usual fallbacks without a check of their own.
QJsonObject objectAt(const QJsonObject &record, QStringView key)
{
    const QJsonValue value = KorviModulePrintService::valueAt(record, key);
    return value.isObject() ? value.toObject() : QJsonObject();
}

} // namespace

// The text of a module, for example "KorviPrintModule.sales" for Module::sales.
QString toText(KorviPrintModule module)
{
    // Indexed by the enum's numeric value, so the names must stand in the order in which
    // KorviPrintModule declares its values. A value added to the enum needs its name at the same
    // position, or the lookup below returns a wrong name or reads past the array.
    static const char *const names[] = {
        "managementOverview", "inventory",  "sales",     "movements", "orders",
        "orderDetail",        "returns",    "statement", "credit",    "replenishment",
        "policies",           "warehouses", "team",      "profile",
    };
    return QStringLiteral("KorviPrintModule.") + QLatin1String(names[static_cast<int>(module)]);
}

// Creates the four API clients and delegates to the constructor below, so both ways of
// construction end in the same place.
KorviModulePrintService::KorviModulePrintService()
    : KorviModulePrintService(Clients{std::make_shared<korvi::services::PharmacyManagementApi>(),
                                      std::make_shared<korvi::services::PharmacyApi>(),
                                      std::make_shared<korvi::services::ReplenishmentApi>(),
                                      std::make_shared<korvi::services::TeamApi>()})
{}

// Takes ready clients. They are held by shared pointers, so the caller may keep using the same
// ones, and build dereferences them without a null check: a module's client must be set before
// that module is built.
KorviModulePrintService::KorviModulePrintService(Clients clients)
    : m_clients(std::move(clients))
{}

// Thrown by orderDetailDocument when the order is empty, which is also how build reports that no
// order was passed.
QString KorviModulePrintService::noOrderText()
{
    return QStringLiteral("لا توجد بيانات طلب قابلة للطباعة.");
}

// Thrown by build for the team module when neither the argument nor the session yields a pharmacy
// id of at least 1.
QString KorviModulePrintService::noTeamPharmacyText()
{
    return QStringLiteral("تعذر تحديد الصيدلية لطباعة الفريق.");
}

// ---- Value rules

QString KorviModulePrintService::textOf(const QJsonValue &value, const QString &fallback)
{
    // The fallback covers three cases: a missing key, a null, and a text that is blank after
    // trimming.
    if (!present(value))
        return fallback;
    // Trimming comes before the emptiness test, so "  " takes the fallback and " A12 " prints as
    // "A12".
    const QString text = korvi::json::recordText(value).trimmed();
    return text.isEmpty() ? fallback : text;
}

// Walks one level per dot: "invoice.total_iqd" takes the object under "invoice" and then looks up
// "total_iqd" inside it. A key whose own name contains a dot therefore cannot be reached.
QJsonValue KorviModulePrintService::valueAt(const QJsonObject &record, QStringView dottedKey)
{
    const qsizetype dot = dottedKey.indexOf(u'.');
    if (dot < 0)
        return record.value(dottedKey);
    const QJsonValue nested = record.value(dottedKey.left(dot));
    // A parent that is missing or is not an object ends the walk as Undefined, the same result as
    // a missing last key, so callers need not tell the two apart.
    if (!nested.isObject())
        return QJsonValue(QJsonValue::Undefined);
    // The remainder after the first dot is resolved by the same rule, so a path may have more than
    // two parts.
    return valueAt(nested.toObject(), dottedKey.mid(dot + 1));
}

// Plain digits without grouping or currency, for counts and quantities; sums of money go through
// amountText instead.
QString KorviModulePrintService::integerText(const QJsonValue &value)
{
    return QString::number(integerOf(value));
}

// Money in the program's IQD format. The value is first reduced to a whole number by integerOf, as
// for counts.
QString KorviModulePrintService::amountText(const QJsonValue &value)
{
    return iqFormat(integerOf(value));
}

// Combines the two rules: the path is resolved first, then the fallback applies if nothing usable
// is there. A fallback may itself be the result of another textAt, as policiesDocument does.
QString KorviModulePrintService::textAt(const QJsonObject &record, QStringView dottedKey,
                                        const QString &fallback)
{
    return textOf(valueAt(record, dottedKey), fallback);
}

// Goes straight from the path to a number, so no dash fallback applies to numeric cells.
QString KorviModulePrintService::integerAt(const QJsonObject &record, QStringView dottedKey)
{
    return integerText(valueAt(record, dottedKey));
}

// The money counterpart of integerAt, with the same handling of paths.
QString KorviModulePrintService::amountAt(const QJsonObject &record, QStringView dottedKey)
{
    return amountText(valueAt(record, dottedKey));
}

QString KorviModulePrintService::dateTimeText(const QJsonValue &value)
{
    // An empty fallback separates "no date" from a text that merely cannot be parsed; the two are
    // answered differently below.
    const QString text = textOf(value, QString());
    if (text.isEmpty())
        return dash;
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    // A text that is not ISO 8601 is printed as it came, so the reader still sees what the record
    // holds. A parsed moment is shown in local time.
    return parsed ? korvi::print::localDateTimeText(*parsed) : text;
}

QString KorviModulePrintService::_replenishmentStatus(const QJsonValue &status)
{
    // Read without textOf, so the code is not trimmed: " draft" matches no label and is printed as
    // an unknown status.
    const QString text = present(status) ? korvi::json::recordText(status) : QString();
    if (text.isEmpty())
        return dash;
    // Built once, on the first call that gets this far, and shared by later calls. The comparison
    // is exact and case-sensitive.
    static const QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("draft"), QStringLiteral("مسودة")},
        {QStringLiteral("approved"), QStringLiteral("معتمدة")},
        {QStringLiteral("cart_created"), QStringLiteral("أضيفت إلى السلة")},
        {QStringLiteral("cancelled"), QStringLiteral("ملغاة")},
        {QStringLiteral("expired"), QStringLiteral("منتهية")},
        {QStringLiteral("suggested"), QStringLiteral("مقترحة")},
        {QStringLiteral("partial"), QStringLiteral("متاحة جزئياً")},
        {QStringLiteral("unavailable"), QStringLiteral("غير متاحة")},
    };
    for (const auto &[value, label] : labels) {
        if (value == text)
            return label;
    }
    // An unknown code stays visible in the parentheses, so a status added on the server can be
    // recognised from the printout instead of vanishing behind a general word.
    return QStringLiteral("حالة غير معروفة (") + text + u')';
}

// Labels a quantity together with its unit and its amount in base units. The caller chooses
// baseKey, which must name the base amount of the same quantity it passes: approved_base_quantity
// with approved_quantity, for instance.
QString KorviModulePrintService::_quantityLabel(const QJsonObject &line, qint64 quantity,
                                                const QString &baseKey)
{
    // Unit name and factor are looked up on the line first and then on its nested order_item. They
    // are two separate searches, so one may come from the line and the other from order_item.
    const QString unit =
        textOf(firstOf(line, {u"unit_name_snapshot", u"order_item.unit_name_snapshot"}), QString());
    const qint64 factor =
        integerOf(firstOf(line, {u"factor_to_base_snapshot", u"order_item.factor_to_base_snapshot"}));
    // baseKey is a plain key of the line itself; unlike the keys above it is not split at dots.
    return korvi::print::quantityLabel(quantity, unit, factor, integerOf(line.value(baseKey)));
}

// ---- Documents

KorviPrintDocument KorviModulePrintService::managementOverviewDocument(const QJsonObject &dashboard,
                                                                       const QJsonObject &reports)
{
    // Stock counts and today's sales come from the dashboard answer, the period's figures from the
    // reports answer. Both have a "sales" part in their own shape, so swapping the two arguments
    // would still compile but print the wrong fields.
    return document(
        QStringLiteral("تقرير إدارة الصيدلية"), QStringLiteral("ملخص التشغيل والمبيعات والمخزون"),
        {pairsSection(
            QStringLiteral("المؤشرات التشغيلية"),
            {
                {QStringLiteral("مواد المخزون"), integerAt(dashboard, u"inventory.items_count")},
                {QStringLiteral("إجمالي الوحدات"), integerAt(dashboard, u"inventory.units_count")},
                {QStringLiteral("المواد الناقصة"), integerAt(dashboard, u"inventory.low_stock_count")},
                {QStringLiteral("مبيعات اليوم"), amountAt(dashboard, u"sales_today.total_iqd")},
                {QStringLiteral("عدد مبيعات الفترة"), integerAt(reports, u"sales.count")},
                {QStringLiteral("إجمالي الفترة"), amountAt(reports, u"sales.total_iqd")},
                {QStringLiteral("الربح الإجمالي"), amountAt(reports, u"sales.gross_profit_iqd")},
            })});
}

// One row per item, with a summary computed from the same list: both summary figures describe the
// items passed in, not a total supplied by the server.
KorviPrintDocument KorviModulePrintService::inventoryDocument(const QList<QJsonObject> &items)
{
    QList<QStringList> rows;
    rows.reserve(items.size());
    qint64 units = 0;
    for (const QJsonObject &item : items) {
        // Read once and used for both the sum and the cell, so the total always belongs to the
        // quantities shown above it.
        const qint64 stock = integerOf(item.value(QStringLiteral("stock_quantity")));
        // A damaged stock figure holds the sum at the limit instead of failing the print.
        units = saturatingAdd(units, stock);
        // The expiry goes through dateAt, so an item without one shows "-" in that column.
        rows.append({textOf(firstOf(item, {u"product_name", u"name_ar"}), QStringLiteral("مادة")),
                     textAt(item, u"barcode"), QString::number(stock), amountAt(item, u"purchase_price_iqd"),
                     amountAt(item, u"sale_price_iqd"), dateAt(item, u"expiry_date")});
    }
    return document(
        QStringLiteral("كشف المخزون"), QStringLiteral("الكميات والأسعار والصلاحيات"),
        {tableSection(QStringLiteral("المخزون"),
                      {QStringLiteral("المادة"), QStringLiteral("الباركود"), QStringLiteral("الكمية"),
                       QStringLiteral("الشراء"), QStringLiteral("البيع"), QStringLiteral("الانتهاء")},
                      std::move(rows),
                      {{QStringLiteral("عدد المواد"), QString::number(items.size())},
                       {QStringLiteral("إجمالي الوحدات"), QString::number(units)}})});
}

// One row per sale. The summary adds up the sales' totals; the paid amounts are shown by row but
// not summed.
KorviPrintDocument KorviModulePrintService::salesDocument(const QList<QJsonObject> &sales)
{
    QList<QStringList> rows;
    rows.reserve(sales.size());
    qint64 total = 0;
    for (const QJsonObject &sale : sales) {
        // Saturating for the same reason as the stock sum in inventoryDocument: an extreme figure
        // must not overflow a signed integer, which is undefined in C++.
        total = saturatingAdd(total, integerOf(sale.value(QStringLiteral("total_iqd"))));
        // A sale without a number gets a general name instead of a dash. The date prefers the
        // moment of sale and falls back to the record's creation when sold_at is missing or null.
        rows.append({textAt(sale, u"sale_number", QStringLiteral("بيع محلي")),
                     dateTimeText(firstOf(sale, {u"sold_at", u"created_at"})), textAt(sale, u"customer_name"),
                     wordAt(sale, u"payment_method", korvi::print::paymentWord), amountAt(sale, u"total_iqd"),
                     amountAt(sale, u"paid_iqd")});
    }
    return document(
        QStringLiteral("كشف المبيعات"), QStringLiteral("المبيعات المباشرة المسجلة في الصيدلية"),
        {tableSection(QStringLiteral("المبيعات"),
                      {QStringLiteral("الفاتورة"), QStringLiteral("التاريخ"), QStringLiteral("الزبون"),
                       QStringLiteral("الدفع"), QStringLiteral("الإجمالي"), QStringLiteral("المدفوع")},
                      std::move(rows),
                      {{QStringLiteral("عدد المبيعات"), QString::number(sales.size())},
                       {QStringLiteral("الإجمالي"), iqFormat(total)}})});
}

// Takes the whole reports answer, the same one the management overview uses, and prints its
// "movements" list.
KorviPrintDocument KorviModulePrintService::movementsDocument(const QJsonObject &reports)
{
    QList<QStringList> rows;
    // The second argument names the list being read, so a refusal of a wrongly shaped answer can
    // be told apart from the other lists read this way.
    for (const QJsonObject &movement : recordsOf(reports.value(QStringLiteral("movements")), "movements")) {
        // quantity_delta is printed as a signed number: a change of -3 shows as "-3", and an
        // increase of 3 as "3" without a plus sign.
        rows.append({dateAt(movement, u"created_at"),
                     textAt(movement, u"product_name", QStringLiteral("مادة")),
                     wordAt(movement, u"movement_type", korvi::print::movementWord),
                     integerAt(movement, u"quantity_delta"), textAt(movement, u"notes")});
    }
    return document(
        QStringLiteral("حركات المخزون"), QStringLiteral("الشراء والبيع والتالف والتسويات"),
        {tableSection(QStringLiteral("الحركات"),
                      {QStringLiteral("التاريخ"), QStringLiteral("المادة"), QStringLiteral("النوع"),
                       QStringLiteral("الكمية"), QStringLiteral("الملاحظات")},
                      std::move(rows))});
}

// One row per order and no summary. The warehouse name comes from the nested warehouse object and
// the status is translated, while a missing value in either gives the text fallback.
KorviPrintDocument KorviModulePrintService::ordersDocument(const QList<QJsonObject> &orders)
{
    QList<QStringList> rows;
    rows.reserve(orders.size());
    for (const QJsonObject &order : orders) {
        rows.append({numberOrId(order, u"order_number"), textAt(order, u"warehouse.name_ar"),
                     wordAt(order, u"status", korvi::print::orderStatusWord), amountAt(order, u"total_iqd"),
                     dateAt(order, u"created_at")});
    }
    return document(
        QStringLiteral("كشف الطلبات"), QStringLiteral("طلبات الصيدلية من المذاخر"),
        {tableSection(QStringLiteral("الطلبات"),
                      {QStringLiteral("الطلب"), QStringLiteral("المذخر"), QStringLiteral("الحالة"),
                       QStringLiteral("الإجمالي"), QStringLiteral("التاريخ")},
                      std::move(rows))});
}

KorviPrintDocument KorviModulePrintService::orderDetailDocument(const QJsonObject &order)
{
    // An empty object means there is no order to print. Without this check the result would be a
    // receipt made of fallbacks.
    if (order.isEmpty())
        throw KorviPrintException(noOrderText());
    QList<QStringList> rows;
    for (const QJsonObject &line : recordsOf(order.value(QStringLiteral("items")), "an order's items")) {
        // The confirmed quantity wins over what was entered or requested. A confirmed 0 is present
        // and so is used, even if the line asked for 10.
        const qint64 quantity = integerOf(
            firstOf(line, {u"confirmed_quantity", u"entered_quantity", u"requested_quantity", u"quantity"}));
        // Follows the choice made above, so the quantity and its base amount describe the same
        // thing: with a confirmed quantity of 2, the base amount is confirmed_base_quantity. For
        // any of the other three keys it is base_quantity.
        const QString baseKey = present(line.value(QStringLiteral("confirmed_quantity")))
                                    ? QStringLiteral("confirmed_base_quantity")
                                    : QStringLiteral("base_quantity");
        // The line total is read from the record and not computed as price times quantity.
        rows.append(
            {textOf(firstOf(line, {u"product_name_snapshot", u"product.name_ar"}), QStringLiteral("مادة")),
             _quantityLabel(line, quantity, baseKey),
             amountText(firstOf(line, {u"unit_price_iqd", u"price_iqd"})),
             amountText(firstOf(line, {u"total_iqd", u"line_total_iqd"}))});
    }
    // The order's own total is preferred, and the invoice's total is used when the order has none.
    KorviPrintPairs summary{
        {QStringLiteral("الإجمالي"), amountText(firstOf(order, {u"total_iqd", u"invoice.total_iqd"}))}};
    // The remaining amount is listed while something is still owed: 25000 adds the pair; 0, or a
    // negative figure, leaves the summary with the total alone.
    if (integerOf(valueAt(order, u"invoice.remaining_iqd")) > 0)
        summary.append({QStringLiteral("المتبقي"), amountAt(order, u"invoice.remaining_iqd")});
    KorviPrintDocument result =
        document(QStringLiteral("تفاصيل الطلب"), textAt(order, u"order_number", QStringLiteral("طلب")),
                 {tableSection(QStringLiteral("مواد الطلب"),
                               {QStringLiteral("المادة"), QStringLiteral("الكمية"), QStringLiteral("السعر"),
                                QStringLiteral("الإجمالي")},
                               std::move(rows), std::move(summary))});
    // Set after document() has run, since that helper knows nothing of metadata.
    result.metadata = {{QStringLiteral("المذخر"), textAt(order, u"warehouse.name_ar")},
                       {QStringLiteral("الحالة"), wordAt(order, u"status", korvi::print::orderStatusWord)},
                       {QStringLiteral("الدفع"), wordAt(order, u"payment_method", korvi::print::paymentWord)},
                       {QStringLiteral("التاريخ"), dateAt(order, u"created_at")}};
    // Marks the document as a receipt, as statementDocument also does; the other builders leave
    // the flag at its default.
    result.isReceipt = true;
    return result;
}

// Builds two tables in one pass: one row per return, and one row per returned line. The second
// table is added when at least one return has lines.
KorviPrintDocument KorviModulePrintService::returnsDocument(const QList<QJsonObject> &returns)
{
    QList<QStringList> rows;
    QList<QStringList> lineRows;
    rows.reserve(returns.size());
    for (const QJsonObject &record : returns) {
        // Computed once and repeated in both tables, because this label is what links a line's row
        // to its return.
        const QString label = numberOrId(record, u"return_number");
        rows.append({label, textAt(record, u"order_number"), textAt(record, u"warehouse.name_ar"),
                     wordAt(record, u"status", korvi::print::returnStatusWord),
                     amountAt(record, u"total_credit_iqd"), dateAt(record, u"created_at")});
        for (const QJsonObject &line : recordsOf(record.value(QStringLiteral("items")), "a return's items")) {
            // The entered quantity is preferred, but the base amount printed with it is always
            // requested_base_quantity, whichever key supplied the number.
            const qint64 requested =
                integerOf(firstOf(line, {u"entered_quantity", u"requested_quantity", u"quantity"}));
            // The last three cells follow a return's progress: requested, approved and received.
            // Each has its own quantity and base key, while all three share the line's unit and
            // factor.
            lineRows.append({label, textAt(line, u"product_name_snapshot", QStringLiteral("مادة")),
                             _quantityLabel(line, requested, QStringLiteral("requested_base_quantity")),
                             _quantityLabel(line, integerOf(line.value(QStringLiteral("approved_quantity"))),
                                            QStringLiteral("approved_base_quantity")),
                             _quantityLabel(line, integerOf(line.value(QStringLiteral("received_quantity"))),
                                            QStringLiteral("received_base_quantity"))});
        }
    }
    QList<KorviPrintSection> sections{
        tableSection(QStringLiteral("المرتجعات"),
                     {QStringLiteral("المرتجع"), QStringLiteral("الطلب"), QStringLiteral("المذخر"),
                      QStringLiteral("الحالة"), QStringLiteral("القيمة"), QStringLiteral("التاريخ")},
                     std::move(rows))};
    // With no lines the second table is left out altogether, instead of printing its headers over
    // the empty message. The first table stays even when there are no returns.
    if (!lineRows.isEmpty()) {
        sections.append(
            tableSection(QStringLiteral("كميات مواد المرتجعات"),
                         {QStringLiteral("المرتجع"), QStringLiteral("المادة"), QStringLiteral("المطلوب"),
                          QStringLiteral("المعتمد"), QStringLiteral("المستلم")},
                         std::move(lineRows)));
    }
    return document(QStringLiteral("كشف المرتجعات"), QStringLiteral("طلبات الإرجاع وحالاتها"),
                    std::move(sections));
}

// Combines two readings of one answer: the raw entries give dates, descriptions and document
// numbers, and PharmacyStatementData gives the money. The issue time is a parameter, so the same
// input yields the same document whenever it is built.
KorviPrintDocument KorviModulePrintService::statementDocument(const QJsonObject &statement,
                                                              const QDateTime &issuedAt)
{
    // Entries may arrive as a bare list or wrapped in an object under "data". An object without
    // "data" goes to recordsOf as it is, to be judged there.
    const QJsonValue entriesValue = statement.value(QStringLiteral("entries"));
    const QList<QJsonObject> entries =
        entriesValue.isObject() && entriesValue.toObject().contains(QStringLiteral("data"))
            ? recordsOf(entriesValue.toObject().value(QStringLiteral("data")), "statement entries")
            : recordsOf(entriesValue, "statement entries");
    // The figures as the statement page reads them; the list above only
    // refuses an answer of the wrong shape.
    const PharmacyStatementData figures = PharmacyStatementData::read(statement);
    QList<QStringList> rows;
    rows.reserve(entries.size());
    // Entry and figure are paired by position, so both readings must keep the order of the answer.
    // The double bound stops at the shorter list and keeps at() within range.
    for (qsizetype index = 0; index < entries.size() && index < figures.rows.size(); ++index) {
        const QJsonObject &entry = entries.at(index);
        const PharmacyStatementRow &row = figures.rows.at(index);
        rows.append({dateAt(entry, u"created_at"), textOf(firstOf(entry, {u"description_ar", u"entry_type"})),
                     textAt(entry, u"document_number"), iqFormat(row.debitIqd), iqFormat(row.creditIqd),
                     moneyFigureText(row.balanceIqd)});
    }
    KorviPrintSection summary =
        pairsSection(QStringLiteral("ملخص الحساب"),
                     {{QStringLiteral("إجمالي المدين"), moneyFigureText(figures.totalDebit)},
                      {QStringLiteral("إجمالي الدائن"), moneyFigureText(figures.totalCredit)},
                      {QStringLiteral("الرصيد"), moneyFigureText(figures.balance)}});
    // Both layouts must be set before the sections go into the document below, because the list
    // takes copies; a later change to summary or lines would not reach the result.
    summary.layout = KorviPrintSectionLayout::statementSummary;
    KorviPrintSection lines =
        tableSection(QStringLiteral("القيود"),
                     {QStringLiteral("التاريخ"), QStringLiteral("الوصف"), QStringLiteral("المستند"),
                      QStringLiteral("مدين"), QStringLiteral("دائن"), QStringLiteral("الرصيد")},
                     std::move(rows));
    lines.layout = KorviPrintSectionLayout::statementEntries;
    lines.emptyMessage = QStringLiteral("لا توجد قيود مالية ضمن كشف الحساب.");
    KorviPrintDocument result = document(QStringLiteral("كشف حساب الصيدلية"),
                                         QStringLiteral("القيود المدينة والدائنة والرصيد"), {summary, lines});
    result.metadata = {{QStringLiteral("تاريخ الإصدار"), korvi::print::localDateTimeText(issuedAt)},
                       {QStringLiteral("عدد القيود"), QString::number(entries.size())}};
    result.isReceipt = true;
    return result;
}

// Pairs raw invoices with parsed figures by position, as statementDocument does: names, due dates
// and states come from the records, the remaining amounts from PharmacyCreditData.
KorviPrintDocument KorviModulePrintService::creditDocument(const QJsonObject &credit)
{
    // The figures as the credit page reads them; the list below only
    // refuses an answer of the wrong shape.
    const PharmacyCreditData figures = PharmacyCreditData::read(credit);
    const QList<QJsonObject> records =
        recordsOf(credit.value(QStringLiteral("open_invoices")), "open invoices");
    QList<QStringList> invoices;
    // Bounded by both lists, so an invoice without a parsed counterpart gets no row.
    for (qsizetype index = 0; index < records.size() && index < figures.invoices.size(); ++index) {
        const QJsonObject &invoice = records.at(index);
        // An invoice is named by its own number, then by its order's number if the first is
        // missing or null, and by a general word if the text found is blank.
        invoices.append(
            {textOf(firstOf(invoice, {u"invoice_number", u"order_number"}), QStringLiteral("فاتورة")),
             moneyFigureText(figures.invoices.at(index).remainingIqd), dateAt(invoice, u"due_at"),
             wordAt(invoice, u"credit_state", creditStateWord)});
    }
    return document(QStringLiteral("حالة الائتمان"), QStringLiteral("السقف والاستخدام والفواتير المفتوحة"),
                    {pairsSection(QStringLiteral("ملخص الائتمان"),
                                  {{QStringLiteral("السقف"), moneyFigureText(figures.limitIqd)},
                                   {QStringLiteral("المستخدم"), moneyFigureText(figures.usedIqd)},
                                   {QStringLiteral("المتاح"), moneyFigureText(figures.availableIqd)},
                                   {QStringLiteral("مدة الاستحقاق"),
                                    QString::number(figures.dueDays) + QStringLiteral(" يوم")}}),
                     tableSection(QStringLiteral("الفواتير المفتوحة"),
                                  {QStringLiteral("الفاتورة"), QStringLiteral("المتبقي"),
                                   QStringLiteral("الاستحقاق"), QStringLiteral("الحالة")},
                                  std::move(invoices))});
}

KorviPrintDocument KorviModulePrintService::replenishmentDocument(const QJsonObject &summary,
                                                                  const QList<QJsonObject> &suggestions)
{
    // With no latest suggestion this is an empty object, and the summary rows that read it fall
    // back by the value rules instead of failing.
    const QJsonObject latest = objectAt(summary, u"latest_suggestion");
    QList<QStringList> rows;
    rows.reserve(suggestions.size());
    for (const QJsonObject &suggestion : suggestions) {
        // The status is passed as a raw JSON value, because _replenishmentStatus handles missing,
        // empty and unknown codes itself.
        rows.append({textAt(suggestion, u"public_id"),
                     _replenishmentStatus(suggestion.value(QStringLiteral("status"))),
                     integerAt(suggestion, u"items_count"), amountAt(suggestion, u"estimated_total_iqd"),
                     dateAt(suggestion, u"generated_at")});
    }
    return document(
        QStringLiteral("التزويد الذكي"), QStringLiteral("المقترحات والقيم التقديرية"),
        {pairsSection(
             QStringLiteral("ملخص التزويد"),
             {{QStringLiteral("المواد الناقصة"), integerAt(summary, u"low_stock_count")},
              {QStringLiteral("مواد غير مربوطة"), integerAt(summary, u"unmapped_inventory_count")},
              {QStringLiteral("آخر مقترح"), textAt(latest, u"public_id")},
              {QStringLiteral("الحالة"), _replenishmentStatus(latest.value(QStringLiteral("status")))},
              {QStringLiteral("القيمة التقديرية"), amountAt(latest, u"estimated_total_iqd")}}),
         tableSection(QStringLiteral("المقترحات"),
                      {QStringLiteral("المعرف"), QStringLiteral("الحالة"), QStringLiteral("عدد المواد"),
                       QStringLiteral("القيمة"), QStringLiteral("التاريخ")},
                      std::move(rows))});
}

KorviPrintDocument KorviModulePrintService::policiesDocument(const QList<QJsonObject> &policies)
{
    QList<QStringList> rows;
    rows.reserve(policies.size());
    for (const QJsonObject &row : policies) {
        // The limits sit in a nested policy object, while the product's name is on the row around
        // it. A row without a policy still gets printed.
        const QJsonObject policy = objectAt(row, u"policy");
        // The inner textAt is the fallback of the outer one, so a blank nested name moves on to
        // the row's product_name and then to the general word. firstOf would have stopped at the
        // blank one.
        rows.append({textAt(row, u"inventory_item.product_name",
                            textAt(row, u"product_name", QStringLiteral("مادة"))),
                     integerAt(policy, u"safety_stock_quantity"), integerAt(policy, u"target_coverage_days"),
                     integerAt(policy, u"minimum_order_quantity"), integerAt(policy, u"minimum_expiry_days"),
                     policy.value(QStringLiteral("is_excluded")) == QJsonValue(true) ? QStringLiteral("نعم")
                                                                                     : QStringLiteral("لا")});
    }
    return document(
        QStringLiteral("سياسات التزويد"), QStringLiteral("مخزون الأمان والتغطية وحدود الطلب"),
        {tableSection(QStringLiteral("السياسات"),
                      {QStringLiteral("المادة"), QStringLiteral("مخزون الأمان"), QStringLiteral("التغطية"),
                       QStringLiteral("أقل طلب"), QStringLiteral("أقل صلاحية"), QStringLiteral("مستبعد")},
                      std::move(rows))});
}

KorviPrintDocument
KorviModulePrintService::warehousesDocument(const QList<korvi::models::WarehouseSummary> &warehouses)
{
    QList<QStringList> rows;
    rows.reserve(warehouses.size());
    for (const korvi::models::WarehouseSummary &warehouse : warehouses) {
        rows.append({warehouse.nameAr, warehouse.locationLabel(),
                     QString::number(warehouse.availableProductsCount),
                     QString::number(warehouse.availableUnitsCount), iqFormat(warehouse.lowestPriceIqd)});
    }
    return document(
        QStringLiteral("المذاخر المعتمدة"), QStringLiteral("التوفر والأسعار والموقع"),
        {tableSection(QStringLiteral("المذاخر"),
                      {QStringLiteral("المذخر"), QStringLiteral("الموقع"), QStringLiteral("المنتجات"),
                       QStringLiteral("الوحدات"), QStringLiteral("أقل سعر")},
                      std::move(rows))});
}

// The pharmacy's name serves as the subtitle; without one the document is built with no subtitle.
KorviPrintDocument KorviModulePrintService::teamDocument(const QList<korvi::models::TeamMember> &members,
                                                         const std::optional<QString> &pharmacyName)
{
    QList<QStringList> rows;
    rows.reserve(members.size());
    for (const korvi::models::TeamMember &member : members) {
        // An absent job title and a blank one are reduced to the same empty text, so both print as
        // "-".
        const QString jobTitle = member.jobTitle.value_or(QString()).trimmed();
        rows.append({member.name, member.phone, jobTitle.isEmpty() ? dash : jobTitle,
                     korvi::print::memberStatusWord(member.status),
                     member.roles.isEmpty() ? dash : korvi::print::rolesText(member.roles)});
    }
    return document(
        QStringLiteral("فريق الصيدلية"), pharmacyName,
        {tableSection(QStringLiteral("الموظفون"),
                      {QStringLiteral("الاسم"), QStringLiteral("الهاتف"), QStringLiteral("المسمى"),
                       QStringLiteral("الحالة"), QStringLiteral("الأدوار")},
                      std::move(rows))});
}

// A single table of label and value. Text fields that are missing or blank show the fallback, so
// the rows keep their place whatever the profile holds.
KorviPrintDocument KorviModulePrintService::profileDocument(const QJsonObject &profile)
{
    return document(QStringLiteral("بيانات الصيدلية"), QStringLiteral("بيانات التشغيل والتواصل"),
                    {pairsSection(QStringLiteral("البيانات"),
                                  {{QStringLiteral("الاسم"), textAt(profile, u"name_ar")},
                                   {QStringLiteral("المسؤول"), textAt(profile, u"manager_name")},
                                   {QStringLiteral("الهاتف"), textAt(profile, u"phone")},
                                   {QStringLiteral("واتساب"), textAt(profile, u"whatsapp_phone")},
                                   {QStringLiteral("العنوان"), textAt(profile, u"address")},
                                   {QStringLiteral("الحالة"),
                                    wordAt(profile, u"status", korvi::print::memberStatusWord)}})});
}

// ---- Reading

QCoro::Task<KorviPrintDocument> KorviModulePrintService::build(KorviPrintModule module,
                                                               std::optional<qint64> pharmacyId,
                                                               std::optional<QString> pharmacyName,
                                                               std::optional<QJsonObject> order,
                                                               std::optional<AuthSession> session) const
{
    // The clients are held for the whole build, whatever happens to the
    // service meanwhile.
    const Clients clients = m_clients;
    // The braces around the cases confine their local variables, since C++ does not allow a jump
    // to a later case past an initialised variable. There is no default label, so a compiler can
    // warn when an enum value has no case.
    switch (module) {
    case Module::managementOverview: {
        // Both reads are under way before either is awaited.
        auto dashboardRead = clients.management->dashboard();
        // Answered by the same reports call as the movements module, which prints another part of
        // it.
        auto reportsRead = clients.management->reports();
        const QJsonObject dashboard = co_await std::move(dashboardRead);
        const QJsonObject reports = co_await std::move(reportsRead);
        co_return managementOverviewDocument(dashboard, reports);
    }
    case Module::inventory: {
        korvi::services::PharmacyManagementApi::InventoryQuery query;
        // Asks for up to 200 items in one request; no further page is read, so the summary of the
        // printed list covers what this request returns.
        query.limit = 200;
        auto reading = clients.management->inventory(query);
        co_return inventoryDocument(co_await std::move(reading));
    }
    case Module::sales: {
        auto reading = clients.management->sales();
        co_return salesDocument(co_await std::move(reading));
    }
    case Module::movements: {
        auto reading = clients.management->reports();
        co_return movementsDocument(co_await std::move(reading));
    }
    case Module::orders: {
        auto reading = clients.pharmacy->orders();
        co_return ordersDocument(co_await std::move(reading));
    }
    case Module::orderDetail:
        // No request is made: the order comes from the caller. A missing one becomes an empty
        // object, which orderDetailDocument refuses with its own message, so that check lives in
        // one place.
        co_return orderDetailDocument(order.value_or(QJsonObject()));
    case Module::returns: {
        auto reading = clients.pharmacy->returns();
        co_return returnsDocument(co_await std::move(reading));
    }
    case Module::statement: {
        auto reading = clients.pharmacy->pharmacyStatement();
        const QJsonObject statement = co_await std::move(reading);
        // The clock is read after the answer has arrived, so the issue time on the statement is
        // not earlier than its data.
        co_return statementDocument(statement, QDateTime::currentDateTime());
    }
    case Module::credit: {
        auto reading = clients.pharmacy->creditStatus();
        co_return creditDocument(co_await std::move(reading));
    }
    case Module::replenishment: {
        auto summaryRead = clients.replenishment->summary();
        // Awaited before the next request is started, unlike the two parallel reads of the
        // overview. If this read throws, the suggestions are not requested.
        const QJsonObject summary = co_await std::move(summaryRead);
        auto suggestionsRead = clients.replenishment->suggestions();
        const QList<QJsonObject> suggestions = co_await std::move(suggestionsRead);
        co_return replenishmentDocument(summary, suggestions);
    }
    case Module::policies: {
        auto reading = clients.replenishment->policies();
        co_return policiesDocument(co_await std::move(reading));
    }
    case Module::warehouses: {
        auto reading = clients.pharmacy->listWarehouses();
        co_return warehousesDocument(co_await std::move(reading));
    }
    case Module::team: {
        // The argument wins over the session. The session is consulted when no id was given at
        // all; an explicit 0 is not replaced by the session's id but refused below.
        const std::optional<qint64> id =
            pharmacyId ? pharmacyId : (session ? session->approvedPharmacyId() : std::nullopt);
        // Checked before the request, so the team is never asked for with an unusable id. The
        // exception reaches the caller through the awaited task.
        if (!id || *id < 1)
            throw KorviPrintException(noTeamPharmacyText());
        // Resolved separately from the id and allowed to stay empty, because a missing name costs
        // the document its subtitle and nothing more.
        const std::optional<QString> name =
            pharmacyName ? pharmacyName : (session ? session->approvedPharmacyName() : std::nullopt);
        auto reading = clients.team->list(*id);
        co_return teamDocument(co_await std::move(reading), name);
    }
    case Module::profile: {
        auto reading = clients.management->profile();
        co_return profileDocument(co_await std::move(reading));
    }
    }
    // Each case above returns or throws, so this is reached by a value outside the listed modules,
    // such as one made by a cast from an integer.
    throw KorviPrintException(QStringLiteral("لا توجد بيانات قابلة للطباعة."));
}
