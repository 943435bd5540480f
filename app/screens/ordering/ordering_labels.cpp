/*
 * Turns server records of orders and returns into the words and quantities shown on screen. Order
 * figures are read with orderInt and return figures with json::asInt, but both sides meet in
 * quantityText, which writes the quantity, its unit and, when useful, the amount in base units.
 * Missing and null fields are treated alike, and status words outside the tables are passed
 * through unchanged. The functions keep no state apart from constant tables and a pattern.
 */
#include "ordering_labels.h"

#include "app/models/checked_arithmetic.h"
#include "app/models/json_readers.h"
#include "app/ui/formats/typed_digits.h"

#include <QRegularExpression>

#include <array>
#include <limits>

namespace korvi::ordering {

namespace {

// A key counts when it holds a value: servers send null for "not yet".
bool holds(const QJsonObject &record, const QString &key)
{
    // Only absent and null values are skipped. A stored 0 or an empty string still counts as held,
    // which lets a confirmed quantity of 0 be shown as such.
    const QJsonValue value = record.value(key);
    return !value.isUndefined() && !value.isNull();
}

// The value of the first key that holds one; undefined when none does.
QJsonValue firstHeld(const QJsonObject &record, std::initializer_list<const char *> keys)
{
    // The order of the keys is their precedence: the first one held wins, even if its value is 0.
    for (const char *key : keys) {
        const QString name = QString::fromLatin1(key);
        if (holds(record, name))
            return record.value(name);
    }
    return {};
}

// "<quantity> <unit>", or the quantity alone without a unit, and the base
// part when asked for and known.
QString quantityText(qint64 quantity, const QString &unit, bool showBase, std::optional<qint64> base)
{
    QString text = QString::number(quantity);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    // Both conditions are needed: `base` is empty when the product overflowed, and the label then
    // shows the quantity alone. With quantity 3, base 36 and showBase set, the text ends in
    // "(الأساس: 36)".
    if (showBase && base)
        text += QStringLiteral(" (الأساس: ") + QString::number(*base) + QLatin1Char(')');
    return text;
}

// factor × quantity; none when the product leaves the 64-bit range, so a
// damaged factor never shows a wrapped figure.
std::optional<qint64> productOf(qint64 factor, qint64 quantity)
{
    try {
        // For example 2^62 × 2 is 2^63, one more than a qint64 can hold, so the result is nullopt.
        return checkedMultiply(factor, quantity);
    } catch (const KorviNumericOverflow &) {
        return std::nullopt;
    }
}

// The factor and unit of a return line live on the line or on its order item.
QJsonValue returnLineValue(const QJsonObject &item, const QString &key)
{
    if (item.contains(key) && !item.value(key).isNull())
        return item.value(key);
    // A missing order_item reads as an empty object, so the result is then undefined rather than
    // an error.
    return item.value(QStringLiteral("order_item")).toObject().value(key);
}

} // namespace

qint64 orderInt(const QJsonValue &value)
{
    return json::parseInteger(value).value_or(0);
}

QString orderStatusWord(const QJsonValue &status)
{
    if (status.isUndefined() || status.isNull())
        return QStringLiteral("—");
    // The count must match the rows. With a larger count the remaining entries would be null
    // pointers, which the loop below would still compare.
    static const std::array<std::pair<const char *, const char *>, 8> words{{
        {"submitted", "تم الإرسال"},
        {"confirmed", "مؤكد"},
        {"partially_confirmed", "مؤكد جزئياً"},
        {"preparing", "قيد التجهيز"},
        {"out_for_delivery", "خرج للتوصيل"},
        {"delivered", "مسلّم"},
        {"cancelled", "ملغي"},
        {"rejected", "مرفوض"},
    }};
    const QString text = json::recordText(status);
    for (const auto &[key, word] : words) {
        if (text == QLatin1String(key))
            return QString::fromUtf8(word);
    }
    // A status added on the server still shows up, as its raw text.
    return text;
}

QString orderStatusIcon(const QString &status)
{
    if (status == u"submitted")
        return QStringLiteral("send");
    if (status == u"confirmed" || status == u"partially_confirmed")
        return QStringLiteral("verified");
    if (status == u"preparing")
        return QStringLiteral("inventory_2");
    if (status == u"out_for_delivery")
        return QStringLiteral("local_shipping");
    if (status == u"delivered")
        return QStringLiteral("task_alt");
    if (status == u"cancelled" || status == u"rejected")
        return QStringLiteral("cancel");
    // A status without a case of its own gets the general receipt icon.
    return QStringLiteral("receipt_long");
}

QString managementQuantityLabel(const QJsonObject &line, qint64 quantity, const QString &baseKey)
{
    const QString unit = json::recordText(line.value(QStringLiteral("unit_name_snapshot"))).trimmed();
    // A missing, zero or negative factor becomes 1, so it neither blanks nor negates the base
    // amount.
    const qint64 factor =
        std::max<qint64>(1, orderInt(line.value(QStringLiteral("factor_to_base_snapshot"))));
    const qint64 stored = orderInt(line.value(baseKey));
    // A stored base wins over the computed one. With quantity 3 and factor 12 the base is 36, but
    // a stored 30 is shown as 30.
    const std::optional<qint64> base = stored >= 1 ? std::optional(stored) : productOf(factor, quantity);
    // The base is left out when it would only repeat the quantity: factor 1 with nothing stored,
    // or with a stored base equal to the quantity. Factor 1, quantity 3 and a stored 5 do show it.
    return quantityText(quantity, unit, factor > 1 || (stored > 0 && stored != quantity), base);
}

QString orderLineQuantityText(const QJsonObject &line)
{
    const qint64 requested =
        orderInt(firstHeld(line, {"entered_quantity", "requested_quantity", "quantity"}));
    const QString requestedBase = QStringLiteral("base_quantity");
    // Tests for presence, not for a positive value: a line confirmed with 0 is shown as 0 out of
    // the requested amount, not as still unconfirmed.
    if (!holds(line, QStringLiteral("confirmed_quantity")))
        return QStringLiteral("الكمية: ") + managementQuantityLabel(line, requested, requestedBase);
    const qint64 confirmed = orderInt(line.value(QStringLiteral("confirmed_quantity")));
    // The confirmed amount has a base key of its own; using base_quantity here would pair it with
    // the requested amount's base.
    QString text = QStringLiteral("الكمية: ") +
                   managementQuantityLabel(line, confirmed, QStringLiteral("confirmed_base_quantity"));
    // Requested 10 and confirmed 7 gives two lines, 7 and then "من أصل: 10"; equal figures give
    // one.
    if (confirmed != requested)
        text += QStringLiteral("\nمن أصل: ") + managementQuantityLabel(line, requested, requestedBase);
    return text;
}

QString orderPaymentWord(const QJsonObject &order)
{
    QJsonValue method =
        order.value(QStringLiteral("invoice")).toObject().value(QStringLiteral("payment_method"));
    // An order without an invoice comes here too, because the missing object reads as empty.
    if (method.isUndefined() || method.isNull())
        method = order.value(QStringLiteral("payment_method"));
    // Only the exact text "credit" means credit; an absent or unknown method reads as payment on
    // delivery.
    return json::recordText(method) == u"credit" ? QStringLiteral("آجل") : QStringLiteral("عند الاستلام");
}

QString returnStatusWord(const QJsonValue &status)
{
    if (status.isUndefined() || status.isNull())
        return QStringLiteral("—");
    // Separate from the order table, although "rejected" has the same word in both. As there, the
    // count must match the rows.
    static const std::array<std::pair<const char *, const char *>, 6> words{{
        {"requested", "بانتظار مراجعة المذخر"},
        {"approved", "معتمد"},
        {"pickup_assigned", "تم إسناد مندوب"},
        {"collected", "تم الاستلام من الصيدلية"},
        {"credited", "تم إصدار إشعار دائن"},
        {"rejected", "مرفوض"},
    }};
    const QString text = json::recordText(status);
    for (const auto &[key, word] : words) {
        if (text == QLatin1String(key))
            return QString::fromUtf8(word);
    }
    return text;
}

QString returnUnitName(const QJsonObject &item)
{
    // Trimmed so that a unit of blanks becomes empty and quantityText leaves it out.
    return json::recordText(returnLineValue(item, QStringLiteral("unit_name_snapshot"))).trimmed();
}

qint64 deliveredQuantity(const QJsonObject &item)
{
    // A confirmed quantity of 0 is held, so it ends the search and does not fall back to the
    // larger requested figure.
    return json::asInt(
        firstHeld(item, {"confirmed_quantity", "entered_quantity", "requested_quantity", "quantity"}));
}

QString returnQuantityLabel(const QJsonObject &item, qint64 quantity)
{
    // The factor is bounded to 1 to 2^62. The product with the quantity can still overflow, and
    // productOf then drops the base.
    constexpr qint64 largestFactor = qint64(1) << 62;
    const qint64 factor = clampSafe(
        json::asInt(returnLineValue(item, QStringLiteral("factor_to_base_snapshot"))), 1, largestFactor);
    const qint64 confirmedBase = json::asInt(item.value(QStringLiteral("confirmed_base_quantity")));
    // A stored base of at least 1 is shown as it stands, whatever `quantity` was passed; factor ×
    // quantity is used only when there is none.
    const std::optional<qint64> base =
        confirmedBase >= 1 ? std::optional(confirmedBase) : productOf(factor, quantity);
    return quantityText(quantity, returnUnitName(item),
                        factor > 1 || (confirmedBase > 0 && confirmedBase != quantity), base);
}

qint64 returnQuantityOf(const QString &text)
{
    // Admits no separators or decimals: "+5" gives 5, while "2.5" and "1,000" give 0. A sign is
    // kept, so "-3" gives -3 and the caller has to check the range.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = korvi::ui::latinDigits(text).trimmed();
    if (!wholeNumber.match(trimmed).hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // A run of digits too long for a qint64 passes the pattern but fails the conversion, and also
    // gives 0.
    return ok ? value : 0;
}

} // namespace korvi::ordering
