#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// One item's replenishment policy as the editor works on it, and the
// change set a save sends.
struct PolicyValues
{
    QString mode = QStringLiteral("suggest");
    qint64 lookbackDays = 30;
    qint64 coverageDays = 14;
    qint64 safetyStock = 0;
    qint64 minimumOrder = 1;
    std::optional<qint64> maximumOrder;
    qint64 minimumExpiryDays = 180;
    bool excluded = false;

    // The starting values of a policy record: a missing or unreadable value
    // takes its fallback; every mode but "manual" reads as "suggest"; only
    // true excludes.
    static PolicyValues fromPolicy(const QJsonObject &policy);

    bool operator==(const PolicyValues &) const = default;
};

// The changed settings, each key only when its value differs from the
// start, in this order: mode, lookback_days, target_coverage_days,
// safety_stock_quantity, minimum_order_quantity, maximum_order_quantity
// (null when a maximum was removed), minimum_expiry_days, is_excluded.
using PolicyChanges = QList<QPair<QString, QJsonValue>>;
PolicyChanges policyChanges(const PolicyValues &start, const PolicyValues &edited);
// The change set as the client sends it.
QJsonObject policyChangeBody(const PolicyChanges &changes);

// What a policy row shows and whether it may be edited.
struct PolicyRow
{
    qint64 inventoryItemId = 0;
    QString productName;
    bool linked = false;
    bool excluded = false;
    QString subtitle;

    // A row opens the editor only when its item is linked to the catalogue
    // and has an id the save can address.
    bool editable() const { return linked && inventoryItemId >= 1; }

    static PolicyRow fromJson(const QJsonObject &row);
};
