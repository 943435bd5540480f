/*
 * Holds the point-of-sale invoice as immutable shared data: an operation copies the fields, edits
 * the copy and wraps it in a new cart. Adding, changing a quantity and changing a price end in
 * accepted, which recomputes the figures and hands back the current cart if a sum overflows. Stock
 * is counted in base units across the lines of one item, so lines selling it in different units
 * draw on the same stock. Carts built by fromJson, copyWith or remove skip that check, so their
 * figures can still throw when they are asked for.
 */
#include "desktop_pos_cart.h"

#include "app/models/json_readers.h"
#include "app/models/checked_arithmetic.h"
#include "app/pos/pos_record_readers.h"
#include "app/ui/formats/number_format.h"

#include <QHash>

using korvi::pos::readInt;
using korvi::pos::readString;

namespace {

// Every figure of the cart and every per-item stock sum, so that an
// operation can refuse a cart whose figures would leave the 64-bit range.
bool withinLimits(const DesktopPosCart &cart) noexcept
{
    // Run only for its exceptions: the subtotal and the item count are checked sums that throw on
    // overflow.
    try {
        (void)cart.totals();
        QHash<qint64, qint64> baseByItem;
        for (const DesktopPosLine &line : cart.lines()) {
            // A new item's entry starts at 0. The sum is kept per item because usedBaseQuantityFor
            // adds up the same figures, and would otherwise throw on a later stock check of an
            // accepted cart.
            qint64 &sum = baseByItem[line.inventoryId()];
            sum = checkedAdd(sum, line.baseQuantity());
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The same literal is the default of Fields::paymentMethod, so the two must stay equal for a new
// cart and a restored one without a method to agree.
QString DesktopPosCart::cashMethod()
{
    return QStringLiteral("cash");
}

QString DesktopPosCart::creditMethod()
{
    return QStringLiteral("credit");
}

// Even an empty cart gets its own Fields, since the other methods dereference m_data without a
// null check.
DesktopPosCart::DesktopPosCart()
    : m_data(std::make_shared<const Fields>())
{}

DesktopPosCart::DesktopPosCart(Fields fields)
    : m_data(std::make_shared<const Fields>(std::move(fields)))
{}

DesktopPosCart DesktopPosCart::fromJson(const QJsonObject &map)
{
    Fields fields;
    // A value that is not an array leaves the cart without lines, and an element that is not an
    // object is skipped; neither fails the whole read.
    const QJsonValue lines = map.value(QLatin1String("lines"));
    if (lines.isArray()) {
        for (const QJsonValue &element : lines.toArray()) {
            if (!element.isObject())
                continue;
            DesktopPosLine line = DesktopPosLine::fromJson(element.toObject());
            if (line.inventoryId() > 0)
                fields.lines.append(std::move(line));
        }
    }
    fields.discountIqd = readInt(map, {"discount_iqd"});
    fields.paymentMethod = readString(map, {"payment_method"}, cashMethod());
    // No amount entered is kept apart from an entered 0. toJson writes null for the former, and
    // null or a missing key reads back as no amount.
    const QJsonValue paid = map.value(QLatin1String("paid_iqd"));
    if (!paid.isNull() && !paid.isUndefined())
        fields.paidIqd = readInt(map, {"paid_iqd"});
    fields.customerName = readString(map, {"customer_name"});
    fields.customerPhone = readString(map, {"customer_phone"});
    fields.notes = readString(map, {"notes"});
    return DesktopPosCart(std::move(fields));
}

QJsonObject DesktopPosCart::toJson() const
{
    QJsonArray lines;
    for (const DesktopPosLine &line : m_data->lines)
        lines.append(line.toJson());
    QJsonObject map;
    map.insert(QStringLiteral("lines"), lines);
    map.insert(QStringLiteral("discount_iqd"), m_data->discountIqd);
    map.insert(QStringLiteral("payment_method"), m_data->paymentMethod);
    map.insert(QStringLiteral("paid_iqd"), m_data->paidIqd ? QJsonValue(*m_data->paidIqd) : QJsonValue());
    map.insert(QStringLiteral("customer_name"), m_data->customerName);
    map.insert(QStringLiteral("customer_phone"), m_data->customerPhone);
    map.insert(QStringLiteral("notes"), m_data->notes);
    return map;
}

DesktopPosCart DesktopPosCart::copyWith(const Changes &changes) const
{
    // The copy starts from the current fields, so an empty optional in the changes means "keep",
    // not "clear".
    Fields fields = *m_data;
    if (changes.lines)
        fields.lines = *changes.lines;
    if (changes.discountIqd)
        fields.discountIqd = *changes.discountIqd;
    if (changes.paymentMethod)
        fields.paymentMethod = *changes.paymentMethod;
    if (changes.paidIqd)
        fields.paidIqd = changes.paidIqd;
    // Comes after paidIqd is applied so that clearPaid wins when both are given. An empty paidIqd
    // cannot clear the amount, because it already means no change.
    if (changes.clearPaid)
        fields.paidIqd.reset();
    if (changes.customerName)
        fields.customerName = *changes.customerName;
    if (changes.customerPhone)
        fields.customerPhone = *changes.customerPhone;
    if (changes.notes)
        fields.notes = *changes.notes;
    return DesktopPosCart(std::move(fields));
}

bool DesktopPosCart::operator==(const DesktopPosCart &other) const
{
    // Compares the discount as entered, not as applied: with a subtotal of 5,000, discounts of
    // 6,000 and 7,000 give the same total but unequal carts.
    const Fields &a = *m_data;
    const Fields &b = *other.m_data;
    return a.lines == b.lines && a.discountIqd == b.discountIqd && a.paymentMethod == b.paymentMethod &&
           a.paidIqd == b.paidIqd && a.customerName == b.customerName && a.customerPhone == b.customerPhone &&
           a.notes == b.notes;
}

std::optional<DesktopPosLine> DesktopPosCart::lineFor(const QString &key) const
{
    for (const DesktopPosLine &line : m_data->lines) {
        if (line.key() == key)
            return line;
    }
    return std::nullopt;
}

qint64 DesktopPosCart::subtotalIqd() const
{
    qint64 sum = 0;
    for (const DesktopPosLine &line : m_data->lines)
        sum = checkedAdd(sum, line.lineTotalIqd());
    return sum;
}

// The discount can't exceed the subtotal: 12,000 entered on a subtotal of 10,000 counts as 10,000
// and brings the total to 0. The entered value stays in the fields, so it applies in full once
// enough lines are added.
qint64 DesktopPosCart::normalizedDiscountIqd() const
{
    return clampSafe(m_data->discountIqd, 0, subtotalIqd());
}

qint64 DesktopPosCart::totalIqd() const
{
    const qint64 subtotal = subtotalIqd();
    return subtotal - clampSafe(m_data->discountIqd, 0, subtotal);
}

// No amount entered counts as 0 here, whatever the payment method.
qint64 DesktopPosCart::effectivePaidIqd() const
{
    return clampSafe(m_data->paidIqd.value_or(0), 0, maxAmountIqd);
}

qint64 DesktopPosCart::changeIqd() const
{
    // Both operands lie within 0 and the 64-bit maximum: no overflow.
    return clampSafe(effectivePaidIqd() - totalIqd(), 0, maxAmountIqd);
}

// With a total of 7,000 and 5,000 paid, 2,000 remains. With 10,000 paid the difference is -3,000,
// held at 0, and changeIqd gives the 3,000 instead.
qint64 DesktopPosCart::remainingIqd() const
{
    const qint64 total = totalIqd();
    return clampSafe(total - effectivePaidIqd(), 0, total);
}

// Adds the quantities as they stand, each in its own line's unit: lines of 2 and 3 count as 5 even
// when their units differ in size.
qint64 DesktopPosCart::itemsCount() const
{
    qint64 sum = 0;
    for (const DesktopPosLine &line : m_data->lines)
        sum = checkedAdd(sum, line.quantity());
    return sum;
}

// Walks the lines once for the subtotal and derives the other amounts from it, where the single
// getters would each sum again. The formulas must match those getters.
DesktopPosTotals DesktopPosCart::totals() const
{
    DesktopPosTotals totals;
    totals.subtotalIqd = subtotalIqd();
    totals.normalizedDiscountIqd = clampSafe(m_data->discountIqd, 0, totals.subtotalIqd);
    totals.totalIqd = totals.subtotalIqd - totals.normalizedDiscountIqd;
    totals.effectivePaidIqd = effectivePaidIqd();
    totals.changeIqd = clampSafe(totals.effectivePaidIqd - totals.totalIqd, 0, maxAmountIqd);
    totals.remainingIqd = clampSafe(totals.totalIqd - totals.effectivePaidIqd, 0, totals.totalIqd);
    totals.itemsCount = itemsCount();
    return totals;
}

std::optional<DesktopPosTotals> DesktopPosCart::tryTotals() const noexcept
{
    try {
        return totals();
    } catch (...) {
        return std::nullopt;
    }
}

DesktopPosPaymentStatus DesktopPosCart::paymentStatus() const
{
    return paymentStatusOf(totals());
}

DesktopPosPaymentStatus DesktopPosCart::paymentStatusOf(const DesktopPosTotals &totals)
{
    DesktopPosPaymentStatus status;
    // What is due is tested first. Figures from totals() never have both amounts above 0, as they
    // are opposite differences of the same total and payment.
    if (totals.remainingIqd >= 1) {
        status.kind = DesktopPosPaymentStatus::Kind::Remaining;
        status.label = QStringLiteral("المتبقي");
        status.amountIqd = totals.remainingIqd;
        status.value = iqFormat(totals.remainingIqd);
    } else if (totals.changeIqd >= 1) {
        status.kind = DesktopPosPaymentStatus::Kind::Change;
        status.label = QStringLiteral("الباقي");
        status.amountIqd = totals.changeIqd;
        status.value = iqFormat(totals.changeIqd);
    } else {
        status.kind = DesktopPosPaymentStatus::Kind::Complete;
        status.label = QStringLiteral("الحالة");
        status.value = QStringLiteral("مكتملة");
    }
    return status;
}

// Leaving out one key lets a caller ask what the other lines take, so a line's own quantity
// doesn't count against its own maximum.
qint64 DesktopPosCart::usedBaseQuantityFor(qint64 inventoryId, const QString &excludedKey) const
{
    qint64 used = 0;
    for (const DesktopPosLine &line : m_data->lines) {
        if (line.inventoryId() == inventoryId && line.key() != excludedKey)
            used = checkedAdd(used, line.baseQuantity());
    }
    return used;
}

qint64 DesktopPosCart::maxQuantityFor(const DesktopPosLine &line) const
{
    // A line with a stock of 30 whose item has 6 base units in other lines passes 24 to
    // wholeUnitsIn. The difference is negative when the other lines take more than the stock.
    const qint64 left =
        checkedSubtract(line.stockQuantity(), usedBaseQuantityFor(line.inventoryId(), line.key()));
    return line.unit().wholeUnitsIn(left);
}

// Returning *this shares m_data, which is how isSameCart recognises a refusal. An accepted cart
// has new data even when its fields are equal.
DesktopPosCart DesktopPosCart::accepted(Fields fields) const
{
    DesktopPosCart cart(std::move(fields));
    return withinLimits(cart) ? cart : *this;
}

DesktopPosCart DesktopPosCart::addInventory(const QJsonObject &record, qint64 unitId) const
{
    try {
        if (DesktopPosLine::hasInvalidPrice(record))
            return *this;
        const DesktopPosLine fresh = DesktopPosLine::fromInventory(record);
        std::optional<KorviProductUnit> unit;
        for (const KorviProductUnit &candidateUnit : fresh.saleUnits()) {
            if (candidateUnit.id() == unitId) {
                unit = candidateUnit;
                break;
            }
        }
        if (!unit)
            return *this;
        // Starts at the unit's minimum order, or at 1 if that is lower.
        const DesktopPosLine candidate =
            fresh.copyWith({.quantity = std::max<qint64>(1, unit->minimumOrderQuantity()), .unit = *unit});
        if (candidate.inventoryId() <= 0 || candidate.stockQuantity() <= 0 ||
            !unit->canStartSaleFrom(candidate.stockQuantity()))
            return *this;
        // Leaves out the line with the candidate's own key, so the limit covers that line's whole
        // quantity and not just the one being added.
        const qint64 left = checkedSubtract(candidate.stockQuantity(),
                                            usedBaseQuantityFor(candidate.inventoryId(), candidate.key()));
        const qint64 available = unit->wholeUnitsIn(left);
        const qint64 minimum = unit->minimumOrderQuantity();
        // Also keeps the bounds of the clamps below from crossing; clampSafe would then return the
        // minimum, which is more than the stock allows.
        if (available < minimum)
            return *this;

        Fields fields = *m_data;
        bool merged = false;
        for (DesktopPosLine &line : fields.lines) {
            if (line.key() != candidate.key())
                continue;
            // A record price of at least 1 replaces the line's price, including one set through
            // updatePrice; otherwise the line keeps its own.
            const KorviProductUnit price =
                unit->unitPriceIqd() >= 1 ? line.unit().copyWith(unit->unitPriceIqd()) : line.unit();
            // Takes the record's stock figure and raises the quantity by one within the limits: 5
            // with 5 available stays 5, and 5 with only 3 available drops to 3.
            line = DesktopPosLine({
                .inventoryId = line.inventoryId(),
                .productName = line.productName(),
                .barcode = line.barcode(),
                .stockQuantity = candidate.stockQuantity(),
                .quantity = clampSafe(checkedAdd(line.quantity(), 1), minimum, available),
                .unit = price,
                .saleUnits = line.saleUnits(),
            });
            merged = true;
            break;
        }
        if (!merged)
            fields.lines.append(
                candidate.copyWith({.quantity = clampSafe(candidate.quantity(), minimum, available)}));
        return accepted(std::move(fields));
    } catch (const KorviNumericOverflow &) {
        return *this;
    }
}

DesktopPosCart DesktopPosCart::updateQuantity(qint64 inventoryId, qint64 quantity, qint64 unitId) const
{
    try {
        const QString key = DesktopPosLine::keyFor(inventoryId, unitId);
        Fields fields = *m_data;
        // Iterating by reference detaches the copied list, so this cart's lines stay unchanged,
        // and maxQuantityFor still reads those.
        for (DesktopPosLine &line : fields.lines) {
            if (line.key() != key)
                continue;
            const qint64 maximum = maxQuantityFor(line);
            const qint64 minimum = line.unit().minimumOrderQuantity();
            // With a minimum of 2 and a maximum of 8, asking for 0 gives 2 and asking for 20 gives
            // 8. Asking for 0 does not remove the line; that is left to remove.
            if (maximum >= minimum)
                line = line.copyWith({.quantity = clampSafe(quantity, minimum, maximum)});
        }
        return accepted(std::move(fields));
    } catch (const KorviNumericOverflow &) {
        return *this;
    }
}

DesktopPosCart DesktopPosCart::updatePrice(qint64 inventoryId, qint64 unitPriceIqd, qint64 unitId) const
{
    const QString key = DesktopPosLine::keyFor(inventoryId, unitId);
    Fields fields = *m_data;
    for (DesktopPosLine &line : fields.lines) {
        if (line.key() == key)
            line = line.copyWith({.unitPriceIqd = clampSafe(unitPriceIqd, 0, maxAmountIqd)});
    }
    // The clamp bounds the price of one unit, not the line total or the subtotal, so the figures
    // still need checking.
    return accepted(std::move(fields));
}

DesktopPosCart DesktopPosCart::remove(qint64 inventoryId, qint64 unitId) const
{
    const QString key = DesktopPosLine::keyFor(inventoryId, unitId);
    Fields fields = *m_data;
    // Without the figure check, a line can be removed even from a cart whose figures overflow.
    fields.lines.removeIf([&key](const DesktopPosLine &line) { return line.key() == key; });
    return DesktopPosCart(std::move(fields));
}

bool DesktopPosCart::canIncreaseQuantity(const QString &key) const noexcept
{
    try {
        const std::optional<DesktopPosLine> line = lineFor(key);
        if (!line)
            return false;
        // A trial run on a new cart. The quantities are compared, not isSameCart, because a clamp
        // back to the same quantity still gives a new cart.
        const DesktopPosCart raised =
            updateQuantity(line->inventoryId(), checkedAdd(line->quantity(), 1), line->unit().id());
        const std::optional<DesktopPosLine> after = raised.lineFor(key);
        return after && after->quantity() > line->quantity();
    } catch (...) {
        return false;
    }
}

bool DesktopPosCart::canDecreaseQuantity(const QString &key) const noexcept
{
    try {
        const std::optional<DesktopPosLine> line = lineFor(key);
        if (!line)
            return false;
        const DesktopPosCart lowered =
            updateQuantity(line->inventoryId(), checkedSubtract(line->quantity(), 1), line->unit().id());
        const std::optional<DesktopPosLine> after = lowered.lineFor(key);
        // False at the unit's minimum. A line of 9 whose maximum has fallen to 6 can be lowered,
        // as the trial gives 6, but not raised.
        return after && after->quantity() < line->quantity();
    } catch (...) {
        return false;
    }
}

// Gives one item per line in cart order; the discount, payment and customer fields are not
// included.
QList<QJsonObject> DesktopPosCart::toSaleItems() const
{
    QList<QJsonObject> items;
    items.reserve(m_data->lines.size());
    for (const DesktopPosLine &line : m_data->lines)
        items.append(line.toSalePayload());
    return items;
}
