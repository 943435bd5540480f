#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The words and figures that the purchase-order and return screens show for
// server records. Both screens keep their own status tables: the orders'
// words differ from the procurement workspace's on purpose.
namespace korvi::ordering {

// The order screens' integer reader, stricter than the records' one: an
// integer, or a text holding one; a real number, even 12.5, reads as 0.
qint64 orderInt(const QJsonValue &value);

// The order status word; the status text itself outside the table, and "—"
// when the order has no status.
QString orderStatusWord(const QJsonValue &status);
// The Material icon of an order status on the list.
QString orderStatusIcon(const QString &status);

// "<quantity> <unit>" of an order line, with " (الأساس: N)" when the line
// has a factor above 1 or a stored base quantity (under `baseKey`) that
// differs from the quantity. A base that overflows is left out.
QString managementQuantityLabel(const QJsonObject &line, qint64 quantity, const QString &baseKey);
// The quantity line of an order line: the confirmed quantity when the line
// was confirmed, and the requested one after "من أصل: " when they differ.
QString orderLineQuantityText(const QJsonObject &line);
// The payment word of an order: "آجل" for a credit order, read from its
// invoice and, when the invoice does not say, from the order itself.
QString orderPaymentWord(const QJsonObject &order);

// The return status word; the status text outside the table, "—" without one.
QString returnStatusWord(const QJsonValue &status);
// The unit of a return line: its own snapshot, else its order item's, trimmed.
QString returnUnitName(const QJsonObject &item);
// The delivered quantity of an order item: the first present of the
// confirmed, entered, requested and ordered quantities (records' reader).
qint64 deliveredQuantity(const QJsonObject &item);
// "<quantity> <unit>" of a delivered item, with its base part.
QString returnQuantityLabel(const QJsonObject &item, qint64 quantity);
// A typed return quantity: a whole number in decimal digits with an optional
// sign; anything else is 0.
qint64 returnQuantityOf(const QString &text);

} // namespace korvi::ordering
