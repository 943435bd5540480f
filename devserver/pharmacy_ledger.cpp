/*
 * Validates and records a pharmacy's sales, stock items, stock adjustments and profile edits, and
 * answers with a LedgerOutcome holding either the record or the refusal. Requests are checked in
 * full first and only then written through m_store, so a refusal returned here leaves the stored
 * rows untouched. A sale, an opening quantity above zero and an adjustment each store the new
 * stock together with a movement row carrying the resulting quantity. The item card rules sit in
 * applyItemFields, which creation, editing and the trial check share.
 */
#include "devserver/pharmacy_ledger.h"

#include <QDateTime>
#include <QHash>

#include <cmath>
#include <limits>
#include <tuple>

namespace korvi::devserver {

namespace {

const QStringList paymentMethods{QStringLiteral("cash"), QStringLiteral("credit"), QStringLiteral("card")};
// Movement types a user may enter through adjustStock; "sale" and "opening" are left out because
// createSale and createItem write those themselves.
const QStringList movementTypes{QStringLiteral("purchase"), QStringLiteral("return"),
                                QStringLiteral("adjustment"), QStringLiteral("waste")};

const QString overflowText = QStringLiteral("كمية أو قيمة البيع تتجاوز الحد العددي الآمن.");

const QString discountAboveSubtotalText = QStringLiteral("لا يمكن أن يزيد الخصم على مجموع البيع.");

LedgerOutcome invalid(const QString &field, const QString &text)
{
    LedgerOutcome outcome;
    outcome.kind = LedgerOutcome::Kind::Invalid;
    outcome.httpStatus = 422;
    outcome.message = text;
    outcome.errors.emplace_back(field, QStringList{text});
    return outcome;
}

// Builds a refusal caused by what the store holds rather than by the request's form. The kind
// stays Conflict even when the status is 404, so `kind` alone does not tell a missing record from
// a clash.
LedgerOutcome conflict(const QString &text, int status = 409, const QString &field = {})
{
    LedgerOutcome outcome;
    outcome.kind = LedgerOutcome::Kind::Conflict;
    outcome.httpStatus = status;
    outcome.message = text;
    if (!field.isEmpty())
        outcome.errors.emplace_back(field, QStringList{text});
    return outcome;
}

LedgerOutcome applied(int status, Json record, qint64 id)
{
    LedgerOutcome outcome;
    outcome.httpStatus = status;
    outcome.record = std::move(record);
    outcome.recordId = id;
    return outcome;
}

LedgerOutcome itemMissing()
{
    return conflict(QStringLiteral("المادة غير موجودة في مخزون الصيدلية."), 404);
}

// A member read the way clients write numbers: an integer, a number without
// a fraction, or the text of an integer. Null counts as absent.
struct IntegerField
{
    // An absent field stays valid with value 0, so a caller that requires the number must test
    // `present` or refuse 0, as createSale does for item ids and quantities.
    bool present = false;
    bool valid = true;
    qint64 value = 0;
};

// Sorts a member into absent, valid or invalid: 5, 5.0 and " 5 " all give 5, while 5.5, "5.0", an
// empty text, true, an array or an object are present but invalid with value 0.
IntegerField integerField(const Json &object, const char *key)
{
    IntegerField field;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return field;
    field.present = true;
    if (it->is_number_integer()) {
        // A JSON integer above the qint64 maximum is held as unsigned; reading it as qint64 would
        // wrap to a negative number.
        if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            field.valid = false;
        else
            field.value = it->get<qint64>();
        return field;
    }
    if (it->is_number_float()) {
        const double number = it->get<double>();
        // The bound of 9.0e18 lies below 2^63 (about 9.22e18), so the cast on the next line cannot
        // leave the qint64 range, which would be undefined behaviour. NaN and infinity fail the
        // first test.
        field.valid = std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e18;
        field.value = field.valid ? qint64(number) : 0;
        return field;
    }
    if (it->is_string()) {
        bool ok = false;
        field.value = fromStd(it->get<std::string>()).trimmed().toLongLong(&ok);
        field.valid = ok;
        return field;
    }
    field.valid = false;
    return field;
}

// A text member, trimmed; null or absent gives nothing, a number its digits.
std::optional<QString> textField(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Null gives an empty text rather than nothing. In an edit the difference matters: null clears
    // a stored note, while a missing key or a value such as true leaves it as it is.
    if (it->is_null())
        return QString();
    if (it->is_string())
        return fromStd(it->get<std::string>()).trimmed();
    if (it->is_number())
        return QString::fromUtf8(dumpJson(*it));
    return std::nullopt;
}

// Year-month-day, optionally followed by a time; an empty text clears the date.
std::optional<QDate> parseDate(const QString &text, bool *ok)
{
    *ok = true;
    // A null date with `ok` true lets an edit remove an expiry date; a malformed text gives
    // nothing and sets `ok` to false.
    if (text.isEmpty())
        return QDate();
    // Only the first ten characters form the date. The character after them must be T or a space,
    // so "2030-05-01T08:00" is accepted with its time ignored, and "2030-05-012" is refused.
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid() || (text.size() > 10 && text.at(10) != u'T' && text.at(10) != u' ')) {
        *ok = false;
        return std::nullopt;
    }
    return date;
}

// Qt reads a text without an offset as local time; the conversion at the end makes the result UTC
// either way.
std::optional<QDateTime> parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    return time.toUTC();
}

// Returns true when the product fits in qint64. On false the builtin has still written the wrapped
// value to `result`, so the caller must not use it.
bool checkedMultiply(qint64 left, qint64 right, qint64 *result)
{
    return !__builtin_mul_overflow(left, right, result);
}

bool checkedAdd(qint64 left, qint64 right, qint64 *result)
{
    return !__builtin_add_overflow(left, right, result);
}

// The refusal of a text the ledger would store: longer than `ceiling`, or
// holding control characters (a NUL or an escape ends up on a receipt
// printer or in a CSV file); a free text may hold line breaks and tabs.
std::optional<LedgerOutcome> refusedText(const QString &field, const QString &value, qsizetype ceiling,
                                         bool freeText)
{
    if (value.size() > ceiling)
        return invalid(field, QStringLiteral("النص أطول من المسموح: %1 حرفاً على الأكثر.").arg(ceiling));
    for (const QChar character : value) {
        const char16_t code = character.unicode();
        const bool lineBreakOrTab = code == u'\n' || code == u'\r' || code == u'\t';
        if ((code < 0x20 || code == 0x7f) && !(freeText && lineBreakOrTab))
            return invalid(field, QStringLiteral("النص يحوي رموز تحكم غير مسموحة."));
    }
    return std::nullopt;
}

// Builds the error key of one sale line, counted from 0: index 2 and key "quantity" give
// "items.2.quantity".
QString lineField(qsizetype index, const char *key)
{
    return QStringLiteral("items.%1.%2").arg(index).arg(QLatin1String(key));
}

// Applies the editable card fields of `source` to `row`; the first problem is returned.
std::optional<LedgerOutcome> applyItemFields(const Json &source, InventoryItemRow &row, bool creating)
{
    // Fields are written into `row` as they pass, so after a refusal the row may be half changed
    // and the caller has to drop it. name_ar is looked at only when product_name yields nothing; a
    // null product_name counts as an empty name and is refused.
    std::optional<QString> name = textField(source, "product_name");
    if (!name)
        name = textField(source, "name_ar");
    if (name) {
        if (name->isEmpty())
            return invalid(QStringLiteral("product_name"), QStringLiteral("اسم المادة مطلوب."));
        if (std::optional<LedgerOutcome> refused =
                refusedText(QStringLiteral("product_name"), *name, PharmacyLedger::nameCeiling, false))
            return refused;
        row.nameAr = *name;
    } else if (creating) {
        return invalid(QStringLiteral("product_name"), QStringLiteral("اسم المادة مطلوب."));
    }

    const std::pair<const char *, QString *> texts[] = {
        {"name_en", &row.nameEn},
        {"scientific_name", &row.scientificName},
        {"dosage_form", &row.dosageForm},
        {"pack_size", &row.packSize},
        {"shelf_location", &row.shelfLocation},
        {"notes", &row.notes},
        {"barcode", &row.barcode},
    };
    for (const auto &[key, target] : texts) {
        if (const std::optional<QString> value = textField(source, key)) {
            if (value->size() > 2000)
                return invalid(QString::fromLatin1(key), QStringLiteral("النص أطول من المسموح."));
            *target = *value;
        }
    }

    struct Amount
    {
        const char *key;
        qint64 *target;
        const char *text;
    };
    const Amount amounts[] = {
        {"minimum_stock_quantity", &row.minimumStockQuantity, "حد التنبيه يجب أن يكون رقماً صحيحاً غير سالب."},
        {"purchase_price_iqd", &row.purchasePriceIqd, "سعر الشراء يجب أن يكون رقماً صحيحاً غير سالب."},
        {"sale_price_iqd", &row.priceIqd, "سعر البيع يجب أن يكون رقماً صحيحاً غير سالب."},
    };
    for (const Amount &amount : amounts) {
        // Null counts as absent here, so unlike a text, an amount cannot be cleared with null; it
        // takes an explicit 0.
        const IntegerField field = integerField(source, amount.key);
        if (!field.present)
            continue;
        if (!field.valid || field.value < 0 || field.value > PharmacyLedger::quantityCeiling)
            return invalid(QString::fromLatin1(amount.key), QString::fromUtf8(amount.text));
        *amount.target = field.value;
    }

    if (const std::optional<QString> expiry = textField(source, "expiry_date")) {
        bool ok = false;
        const std::optional<QDate> date = parseDate(*expiry, &ok);
        if (!ok)
            return invalid(QStringLiteral("expiry_date"), QStringLiteral("تاريخ الانتهاء غير صالح."));
        row.expiryDate = *date;
    }
    if (const auto active = source.find("is_active"); active != source.end() && !active->is_null()) {
        if (!active->is_boolean())
            return invalid(QStringLiteral("is_active"), QStringLiteral("حالة التفعيل غير صالحة."));
        row.isActive = active->get<bool>();
    }
    return std::nullopt;
}

// Unit prices follow the base price: a unit of N base units costs N times it.
QByteArray repricedUnits(const QByteArray &unitsJson, qint64 basePrice)
{
    std::optional<Json> units = parseJson(unitsJson);
    if (!units || !units->is_array())
        return unitsJson;
    for (Json &unit : *units) {
        // With a base price of 250, a unit of factor 10 gets 2500. A unit without a usable factor
        // keeps the price it has.
        const IntegerField factor = integerField(unit, "factor_to_base");
        qint64 price = 0;
        if (factor.valid && factor.value >= 1 && checkedMultiply(factor.value, basePrice, &price))
            unit["unit_price_iqd"] = price;
    }
    return dumpJson(*units);
}

} // namespace

PharmacyLedger::PharmacyLedger(SqliteDatabase &db)
    : m_store(db)
{}

// Returns an item's parsed units, parsing only when its text is new. Comparing the text as well as
// the id makes an edit of the units cause a fresh parse without explicit invalidation. The
// reference points into the cache, so use it before the next call, which may clear it.
const Json &PharmacyLedger::unitsOf(const InventoryItemRow &item)
{
    // Bounded by the items a run sells; a catalogue-wide run starts afresh.
    constexpr qsizetype kept = 1024;
    const auto found = m_units.constFind(item.id);
    if (found != m_units.constEnd() && found->text == item.unitsJson)
        return found->units;
    if (m_units.size() >= kept)
        m_units.clear();
    ParsedUnits &entry = m_units[item.id];
    entry.text = item.unitsJson;
    entry.units = parseJson(item.unitsJson).value_or(Json());
    return entry.units;
}

// Works in two phases. First it checks the header fields, then each line, then stock and discount
// across all lines; nothing is written until all of that has passed. Then it inserts the sale and,
// for each distinct item, lowers the stock and records a movement. A 422 marks a malformed or
// out-of-range request, a 409 one that does not match the pharmacy's stock or units.
LedgerOutcome PharmacyLedger::createSale(const Actor &actor, const Json &request)
{
    if (!request.is_object())
        return invalid(QStringLiteral("items"), QStringLiteral("بيانات البيع غير صالحة."));

    // A repeat of an operation already recorded (a retry after an answer
    // that never arrived) is answered with the first sale, never a second.
    if (!actor.clientOperationId.isEmpty()) {
        // The lookup goes by pharmacy and operation id alone, and a repeat is answered with 200
        // instead of 201. Without an operation id, each request makes its own sale.
        if (const std::optional<SaleRow> first =
                m_store.saleByOperation(actor.organizationId, actor.clientOperationId))
            return applied(200, ManagementStore::saleJson(*first), first->id);
    }

    // The payment method is checked first: a sale without one is wrong
    // whatever the stock says, and that is the case a device must repair.
    const QString method = textField(request, "payment_method").value_or(QString()).toLower();
    if (method.isEmpty())
        return invalid(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع مطلوبة."));
    if (!paymentMethods.contains(method))
        return invalid(QStringLiteral("payment_method"), QStringLiteral("طريقة الدفع غير مدعومة."));

    SaleRow sale;
    sale.organizationId = actor.organizationId;
    sale.clientOperationId = actor.clientOperationId;
    sale.paymentMethod = method;
    sale.customerName = textField(request, "customer_name").value_or(QString());
    sale.customerPhone = textField(request, "customer_phone").value_or(QString());
    sale.notes = textField(request, "notes").value_or(QString());
    // Every later list of sales carries these texts.
    const std::tuple<const char *, const QString &, qsizetype, bool> saleTexts[] = {
        {"customer_name", sale.customerName, nameCeiling, false},
        {"customer_phone", sale.customerPhone, nameCeiling, false},
        {"notes", sale.notes, textCeiling, true},
    };
    for (const auto &[key, value, ceiling, freeText] : saleTexts) {
        if (std::optional<LedgerOutcome> refused =
                refusedText(QString::fromLatin1(key), value, ceiling, freeText))
            return *refused;
    }
    sale.createdBy = actor.userId;
    if (method == u"credit" && sale.customerName.isEmpty())
        return invalid(QStringLiteral("customer_name"), QStringLiteral("اسم الزبون مطلوب للبيع الآجل."));

    // Missing or null reads as a valid 0. The comparison with the subtotal has to wait until the
    // lines are added up.
    const IntegerField discount = integerField(request, "discount_iqd");
    if (!discount.valid || discount.value < 0 || discount.value > quantityCeiling)
        return invalid(QStringLiteral("discount_iqd"), QStringLiteral("قيمة الخصم غير صالحة."));
    const IntegerField paid = integerField(request, "paid_iqd");
    if (!paid.valid || paid.value < 0 || paid.value > quantityCeiling)
        return invalid(QStringLiteral("paid_iqd"), QStringLiteral("المبلغ المدفوع غير صالح."));

    sale.soldAt = QDateTime::currentDateTimeUtc();
    if (const std::optional<QString> soldAt = textField(request, "sold_at"); soldAt && !soldAt->isEmpty()) {
        const std::optional<QDateTime> parsed = parseTime(*soldAt);
        if (!parsed)
            return invalid(QStringLiteral("sold_at"), QStringLiteral("وقت البيع غير صالح."));
        sale.soldAt = *parsed;
    }

    const auto lines = request.find("items");
    if (lines == request.end() || !lines->is_array() || lines->empty())
        return invalid(QStringLiteral("items"),
                       QStringLiteral("يجب أن يحتوي البيع على مادة واحدة على الأقل."));

    // Items in the order first met, with the base quantity the sale takes of each.
    QList<qint64> itemOrder;
    // Each item is loaded once and kept for the whole request, so lines naming the same item share
    // one row and one stock figure, and `need` adds up what they take together.
    QHash<qint64, InventoryItemRow> items;
    QHash<qint64, qint64> need;
    qint64 subtotal = 0;
    for (qsizetype index = 0; index < qsizetype(lines->size()); ++index) {
        const Json &line = (*lines)[std::size_t(index)];
        if (!line.is_object())
            return invalid(lineField(index, "inventory_item_id"), QStringLiteral("سطر البيع غير صالح."));
        const IntegerField itemId = integerField(line, "inventory_item_id");
        if (!itemId.valid || itemId.value < 1)
            return invalid(lineField(index, "inventory_item_id"), QStringLiteral("مادة البيع غير محددة."));
        if (!items.contains(itemId.value)) {
            const std::optional<InventoryItemRow> item = m_store.item(actor.organizationId, itemId.value);
            if (!item || !item->isActive)
                return conflict(QStringLiteral("إحدى مواد البيع لم تعد متاحة في مخزون الصيدلية."));
            items.insert(itemId.value, *item);
            itemOrder.append(itemId.value);
        }
        // A reference into the hash, taken after the insert above because a later insert may move
        // the entries; each line takes its own.
        const InventoryItemRow &item = items[itemId.value];

        IntegerField quantity = integerField(line, "entered_quantity");
        if (!quantity.present)
            quantity = integerField(line, "quantity");
        if (!quantity.valid || quantity.value < 1)
            return invalid(lineField(index, "quantity"), QStringLiteral("كمية البيع يجب أن تكون 1 أو أكثر."));

        std::optional<Json> unit;
        const IntegerField unitId = integerField(line, "product_unit_id");
        if (unitId.present && (!unitId.valid || unitId.value < 0))
            return invalid(lineField(index, "product_unit_id"), QStringLiteral("وحدة البيع غير صالحة."));
        if (unitId.value >= 1) {
            const std::optional<Json> units = parseJson(item.unitsJson);
            if (units && units->is_array()) {
                for (const Json &candidate : *units) {
                    if (candidate.is_object() && integerField(candidate, "id").value == unitId.value) {
                        unit = candidate;
                        break;
                    }
                }
            }
            if (!unit)
                return conflict(QStringLiteral("وحدة البيع المختارة لم تعد متاحة لهذه المادة."));
        }

        IntegerField lineFactor = integerField(line, "factor_to_base_snapshot");
        if (!lineFactor.present)
            lineFactor = integerField(line, "factor_to_base");
        if (!lineFactor.valid || (lineFactor.present && lineFactor.value < 1))
            return invalid(lineField(index, "factor_to_base_snapshot"),
                           QStringLiteral("بيانات وحدة البيع غير صحيحة."));
        qint64 factor = lineFactor.present ? lineFactor.value : 1;
        qint64 minimum = 1;
        if (unit) {
            // A stored factor that is unusable counts as 1. With a stored factor of 12, a line
            // saying 10 is refused, while a line saying 12 or nothing goes on with 12.
            const IntegerField unitFactor = integerField(*unit, "factor_to_base");
            const qint64 serverFactor = unitFactor.valid && unitFactor.value >= 1 ? unitFactor.value : 1;
            // A unit redefined since the device copied it would sell a different amount.
            if (lineFactor.present && lineFactor.value != serverFactor)
                return conflict(QStringLiteral("تغيّر معامل وحدة البيع على الخادم."));
            factor = serverFactor;
            const IntegerField unitMinimum = integerField(*unit, "minimum_order_quantity");
            minimum = unitMinimum.valid && unitMinimum.value >= 1 ? unitMinimum.value : 1;
        }
        // Compared in the entered unit, not in base units: a minimum of 2 boxes asks for a
        // quantity of 2, whatever the factor.
        if (quantity.value < minimum)
            return invalid(lineField(index, "quantity"),
                           QStringLiteral("الحد الأدنى للوحدة المختارة هو %1.").arg(minimum));

        // Three boxes of factor 12 make 36 base units, the measure in which stock is kept. If the
        // line also states base_quantity, it must be exactly 36.
        qint64 baseQuantity = 0;
        if (!checkedMultiply(quantity.value, factor, &baseQuantity) || baseQuantity > quantityCeiling)
            return invalid(lineField(index, "quantity"), overflowText);
        const IntegerField givenBase = integerField(line, "base_quantity");
        if (givenBase.present && (!givenBase.valid || givenBase.value != baseQuantity))
            return invalid(lineField(index, "base_quantity"),
                           QStringLiteral("كمية الأساس لا تطابق الوحدة والكمية المدخلة."));

        // The price comes from the first source available: the line itself, then the stored unit,
        // then the base price times the factor, so 250 at factor 12 gives 3000. A null price on
        // the line counts as absent.
        qint64 unitPrice = 0;
        const IntegerField givenPrice = integerField(line, "unit_price_iqd");
        if (givenPrice.present) {
            if (!givenPrice.valid || givenPrice.value < 0)
                return invalid(lineField(index, "unit_price_iqd"), QStringLiteral("سعر الوحدة غير صالح."));
            unitPrice = givenPrice.value;
        } else if (unit && integerField(*unit, "unit_price_iqd").present) {
            unitPrice = integerField(*unit, "unit_price_iqd").value;
        } else if (!checkedMultiply(item.priceIqd, factor, &unitPrice)) {
            return invalid(lineField(index, "unit_price_iqd"), overflowText);
        }

        SaleLineRow row;
        row.inventoryItemId = item.id;
        row.productNameSnapshot = item.nameAr;
        if (unit)
            row.productUnitId = unitId.value;
        row.enteredQuantity = quantity.value;
        row.baseQuantity = baseQuantity;
        row.factorToBase = factor;
        row.minimumOrderQuantity = minimum;
        row.unitPriceIqd = unitPrice;
        row.unitCode =
            textField(line, "unit_code_snapshot")
                .value_or(unit ? fromStd(unit->value("code", std::string("base"))) : QStringLiteral("base"));
        row.unitName = textField(line, "unit_name_snapshot")
                           .value_or(unit ? fromStd(unit->value("name_ar", std::string("وحدة أساسية")))
                                          : QStringLiteral("وحدة أساسية"));
        // The line total is counted in the entered unit and the cost in base units: 3 boxes at
        // 3000 give 9000, and 36 base units bought at 200 cost 7200. A failed addition may leave a
        // wrapped subtotal, but the return follows at once.
        if (!checkedMultiply(quantity.value, unitPrice, &row.lineTotalIqd) ||
            !checkedMultiply(baseQuantity, item.purchasePriceIqd, &row.costIqd) ||
            !checkedAdd(subtotal, row.lineTotalIqd, &subtotal) || subtotal > quantityCeiling)
            return invalid(lineField(index, "unit_price_iqd"), overflowText);
        qint64 itemNeed = 0;
        if (!checkedAdd(need.value(item.id), baseQuantity, &itemNeed) || itemNeed > quantityCeiling)
            return invalid(lineField(index, "quantity"), overflowText);
        need.insert(item.id, itemNeed);
        sale.lines.append(row);
    }

    // Stock is compared only now because several lines may draw on one item: with 40 in stock,
    // lines of 36 and 5 would each pass alone, yet the 41 together are refused. Walking itemOrder
    // rather than the hash makes the refusal name the first short item in the request's order.
    for (const qint64 itemId : itemOrder) {
        const InventoryItemRow &item = items[itemId];
        if (need[itemId] > item.stockQuantity)
            return conflict(QStringLiteral("الكمية المتوفرة من «%1» غير كافية: المطلوب %2 والمتوفر %3.")
                                .arg(item.nameAr)
                                .arg(need[itemId])
                                .arg(item.stockQuantity));
    }

    // A real server refuses a discount larger than what is sold; clamping
    // the total to zero would hide a client that let one through.
    if (discount.value > subtotal)
        return invalid(QStringLiteral("discount_iqd"), discountAboveSubtotalText);

    // The check above keeps the total from going below zero. A subtotal of 9000 with a discount of
    // 1000 gives 8000, and without paid_iqd a cash sale counts all 8000 as paid.
    sale.subtotalIqd = subtotal;
    sale.discountIqd = discount.value;
    sale.totalIqd = subtotal - discount.value;
    // Credit leaves the whole total owing unless the customer paid part of it.
    sale.paidIqd = paid.present ? paid.value : (method == u"credit" ? 0 : sale.totalIqd);

    // The sale goes in first because each movement carries its id.
    const qint64 saleId = m_store.insertSale(sale);
    for (const qint64 itemId : itemOrder) {
        // Cannot be negative, since the need was compared with this same stock figure above: 50 in
        // stock less 41 leaves 9, recorded as a movement of -41.
        const qint64 stockAfter = items[itemId].stockQuantity - need[itemId];
        m_store.setStock(itemId, stockAfter);
        StockMovementRow movement;
        movement.organizationId = actor.organizationId;
        movement.inventoryItemId = itemId;
        movement.quantityDelta = -need[itemId];
        movement.stockAfter = stockAfter;
        movement.movementType = QStringLiteral("sale");
        movement.saleId = saleId;
        movement.createdBy = actor.userId;
        m_store.insertMovement(movement);
    }
    return applied(201, ManagementStore::saleJson(*m_store.sale(saleId)), saleId);
}

// Stores a new item in two writes: the row goes in with no units to obtain its id, then the base
// unit built from that id is added by an update. Opening stock gets a movement; an opening stock
// of 0 gets none.
LedgerOutcome PharmacyLedger::createItem(const Actor &actor, const Json &item)
{
    if (!item.is_object())
        return invalid(QStringLiteral("product_name"), QStringLiteral("بيانات المادة غير صالحة."));
    InventoryItemRow row;
    row.organizationId = actor.organizationId;
    if (std::optional<LedgerOutcome> problem = applyItemFields(item, row, true))
        return *problem;
    // Read here and not in applyItemFields, because an edit must not touch the quantity. Missing
    // or null opens the item with 0.
    const IntegerField stock = integerField(item, "stock_quantity");
    if (!stock.valid || stock.value < 0 || stock.value > quantityCeiling)
        return invalid(QStringLiteral("stock_quantity"),
                       QStringLiteral("الكمية الافتتاحية يجب أن تكون رقماً صحيحاً غير سالب."));
    row.stockQuantity = stock.value;
    // An item without a barcode skips the check, so several of them can exist. The row has no id
    // yet, hence the 0; updateItem passes the row's own id there.
    if (!row.barcode.isEmpty() && m_store.barcodeTaken(actor.organizationId, row.barcode, 0))
        return conflict(QStringLiteral("الباركود مستخدم لمادة أخرى في هذه الصيدلية."), 409,
                        QStringLiteral("barcode"));

    row.unitsJson = "[]";
    row.id = m_store.insertItem(row);
    // Every item sells at least in its base unit; the unit's id follows the
    // demo data's scheme so it never collides with another item's units.
    Json base = Json::object();
    // Item 42 gets unit id 421, item 43 gets 431.
    base["id"] = row.id * 10 + 1;
    base["code"] = "base";
    base["name_ar"] = "وحدة أساسية";
    base["name_en"] = "Unit";
    base["factor_to_base"] = 1;
    base["unit_price_iqd"] = row.priceIqd;
    base["is_base"] = true;
    base["can_sell"] = true;
    base["is_active"] = true;
    base["minimum_order_quantity"] = 1;
    base["barcode"] = row.barcode.isEmpty() ? Json(nullptr) : Json(toStd(row.barcode));
    row.unitsJson = dumpJson(Json::array({base}));
    m_store.updateItem(row);

    if (row.stockQuantity > 0) {
        StockMovementRow movement;
        movement.organizationId = actor.organizationId;
        movement.inventoryItemId = row.id;
        movement.quantityDelta = row.stockQuantity;
        movement.stockAfter = row.stockQuantity;
        movement.movementType = QStringLiteral("opening");
        movement.createdBy = actor.userId;
        m_store.insertMovement(movement);
    }
    return applied(201, ManagementStore::itemJson(row), row.id);
}

// Trial run of the createItem field rules on a throwaway row, so nothing is stored. It covers
// neither stock_quantity nor whether the barcode is taken; createItem checks those separately.
std::optional<LedgerOutcome> PharmacyLedger::refusalOfItemFields(const Json &fields)
{
    if (!fields.is_object())
        return invalid(QStringLiteral("product_name"), QStringLiteral("بيانات المادة غير صالحة."));
    InventoryItemRow scratch;
    return applyItemFields(fields, scratch, true);
}

// Overlays the changes on the stored row, so absent fields keep their values, and saves once after
// the barcode, set-up and unit price steps. A refusal on the way drops only this local copy.
LedgerOutcome PharmacyLedger::updateItem(const Actor &actor, qint64 itemId, const Json &changes)
{
    std::optional<InventoryItemRow> row = m_store.item(actor.organizationId, itemId);
    if (!row)
        return itemMissing();
    if (!changes.is_object())
        return invalid(QStringLiteral("product_name"), QStringLiteral("بيانات المادة غير صالحة."));
    const qint64 oldPrice = row->priceIqd;
    // The quantity in stock changes only through movements; an edit ignores it.
    if (std::optional<LedgerOutcome> problem = applyItemFields(changes, *row, false))
        return *problem;
    if (!row->barcode.isEmpty() && m_store.barcodeTaken(actor.organizationId, row->barcode, row->id))
        return conflict(QStringLiteral("الباركود مستخدم لمادة أخرى في هذه الصيدلية."), 409,
                        QStringLiteral("barcode"));
    // Tested on the merged row, so price and shelf may come with the activating request or be
    // stored already. An inactive row can be edited without completing its set-up.
    if (row->requiresSetup && row->isActive) {
        // Putting a received product on sale completes its set-up, which
        // needs the price and the shelf the pharmacy sells it from.
        if (row->priceIqd <= 0)
            return invalid(QStringLiteral("sale_price_iqd"),
                           QStringLiteral("سعر البيع مطلوب لتفعيل المادة المستلمة."));
        if (row->shelfLocation.trimmed().isEmpty())
            return invalid(QStringLiteral("shelf_location"),
                           QStringLiteral("موقع الرف مطلوب لتفعيل المادة المستلمة."));
        row->requiresSetup = false;
        row->setupStatus = QStringLiteral("completed");
    }
    // Unit prices are recomputed only when the base price moved: going from 250 to 300 sets a unit
    // of factor 12 to 3600, while an edit of the notes leaves unit prices as they are.
    if (row->priceIqd != oldPrice)
        row->unitsJson = repricedUnits(row->unitsJson, row->priceIqd);
    m_store.updateItem(*row);
    return applied(200, ManagementStore::itemJson(*row), row->id);
}

// Applies one signed change to an item's stock and records it as a movement. The new quantity has
// to stay between 0 and quantityCeiling: above that is a 422, below zero a 409.
LedgerOutcome PharmacyLedger::adjustStock(const Actor &actor, qint64 itemId, const Json &adjustment)
{
    std::optional<InventoryItemRow> row = m_store.item(actor.organizationId, itemId);
    if (!row)
        return itemMissing();
    if (!adjustment.is_object())
        return invalid(QStringLiteral("quantity_delta"), QStringLiteral("بيانات الحركة غير صالحة."));
    const IntegerField delta = integerField(adjustment, "quantity_delta");
    if (!delta.present || !delta.valid || delta.value == 0)
        return invalid(QStringLiteral("quantity_delta"),
                       QStringLiteral("فرق الكمية يجب أن يكون رقماً صحيحاً غير الصفر."));
    const QString type = textField(adjustment, "movement_type").value_or(QString()).toLower();
    if (!movementTypes.contains(type))
        return invalid(QStringLiteral("movement_type"), QStringLiteral("نوع الحركة غير معروف."));

    // With 5 in stock, a delta of -8 gives -3 and is refused, the text naming the 5 available. The
    // addition is checked because the delta has had no range limit up to here.
    qint64 stockAfter = 0;
    if (!checkedAdd(row->stockQuantity, delta.value, &stockAfter) || stockAfter > quantityCeiling)
        return invalid(QStringLiteral("quantity_delta"),
                       QStringLiteral("الكمية الناتجة تتجاوز الحد المسموح."));
    if (stockAfter < 0)
        return conflict(
            QStringLiteral("لا يمكن أن تصبح الكمية أقل من صفر: المتوفر %1.").arg(row->stockQuantity));

    m_store.setStock(row->id, stockAfter);
    // The local row is updated as well because itemJson below reads it for the answer.
    row->stockQuantity = stockAfter;
    StockMovementRow movement;
    movement.organizationId = actor.organizationId;
    movement.inventoryItemId = row->id;
    movement.quantityDelta = delta.value;
    movement.stockAfter = stockAfter;
    movement.movementType = type;
    movement.notes = textField(adjustment, "notes").value_or(QString());
    movement.createdBy = actor.userId;
    m_store.insertMovement(movement);
    return applied(200, ManagementStore::itemJson(*row), row->id);
}

// Overlays the given texts on the stored profile and saves it whole; a key that is absent leaves
// its field alone, and null empties it.
LedgerOutcome PharmacyLedger::updateProfile(const Actor &actor, const Json &changes)
{
    std::optional<ProfileRow> row = m_store.profile(actor.organizationId);
    if (!row)
        return conflict(QStringLiteral("الصيدلية غير موجودة."), 404);
    if (!changes.is_object())
        return invalid(QStringLiteral("name_ar"), QStringLiteral("بيانات الصيدلية غير صالحة."));
    const std::pair<const char *, QString *> fields[] = {
        {"name_ar", &row->nameAr},
        {"phone", &row->phone},
        {"manager_name", &row->managerName},
        {"whatsapp_phone", &row->whatsappPhone},
        {"address", &row->address},
        {"license_number", &row->licenseNumber},
        {"internal_notes", &row->internalNotes},
    };
    for (const auto &[key, target] : fields) {
        if (const std::optional<QString> value = textField(changes, key)) {
            if (value->size() > 2000)
                return invalid(QString::fromLatin1(key), QStringLiteral("النص أطول من المسموح."));
            *target = *value;
        }
    }
    // Tested after the overlay, so it refuses both a name cleared by this request and a stored
    // profile that has no name and is not given one.
    if (row->nameAr.isEmpty())
        return invalid(QStringLiteral("name_ar"), QStringLiteral("اسم الصيدلية مطلوب."));
    m_store.saveProfile(*row);
    return applied(200, ManagementStore::profileJson(*row), row->organizationId);
}

} // namespace korvi::devserver
