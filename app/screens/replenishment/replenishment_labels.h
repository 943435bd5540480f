#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QRgb>
#include <QString>

#include <optional>

// What the smart purchase and policy screens read from the server's plans,
// plan lines and policies, without widgets.
namespace korvi::replenishment {

// An integer as it is, else the value's text parsed as an integer; a value
// that does not parse (a word, null, a fraction such as 12.5) is `fallback`.
// Nothing is truncated: a figure the server sends with a fraction is not
// the one it means.
qint64 asInt(const QJsonValue &value, qint64 fallback = 0);
// Null and values that do not parse are none; otherwise as asInt.
std::optional<qint64> asOptionalInt(const QJsonValue &value);
// The value's text as the server sent it ("" for absent and null).
QString sentText(const QJsonValue &value);

// One table serves plan and line statuses; an unknown status keeps its word
// in a generic label rather than failing.
QString statusLabel(const QString &status);
QRgb statusColor(const QString &status);

// A plan's status, "draft" when missing; a line's, "suggested" when missing.
QString planStatus(const QJsonObject &plan);
QString lineStatus(const QJsonObject &line);
// "خطة " and the public id, cut to its last 8 characters when longer.
QString planTitle(const QJsonObject &plan);
QString planPublicId(const QJsonObject &plan);

// The plan card's actions, in the order they stand.
struct PlanActions
{
    bool approve = false;
    bool calculate = false;
    bool cancel = false;
    // Offered on an approved plan: it turns the plan into cart lines.
    bool addToCart = false;

    bool any() const { return approve || calculate || cancel || addToCart; }
};
PlanActions planActions(const QJsonObject &plan);

// A map member, empty when missing or not a map.
QJsonObject objectOf(const QJsonObject &record, const QString &key);

// A line's product: its name ("مادة دوائية" when missing) and its strength,
// form and pack size joined by " • ", leaving out the missing and empty.
QString productName(const QJsonObject &line);
QString productDetails(const QJsonObject &line);
// An allocation's warehouse name ("المذخر" when missing), its quantities
// and total, and its effective unit cost.
QString allocationWarehouse(const QJsonObject &allocation);
QString allocationText(const QJsonObject &allocation);
QString allocationUnitCost(const QJsonObject &allocation);

} // namespace korvi::replenishment
