/*
 * Converts between the JSON of a replenishment policy and the values the screens show and edit.
 * Reading gives a plain set of values; comparing two such sets gives the list of fields that
 * differ, and that list becomes a JSON body holding nothing else. A separate path condenses a list
 * record into the few texts and flags its row needs.
 */
#include "policy_values.h"

#include "replenishment_labels.h"

using namespace korvi::replenishment;

PolicyValues PolicyValues::fromPolicy(const QJsonObject &policy)
{
    PolicyValues values;
    // Only the exact text "manual" selects manual mode; a missing, unknown or non-string mode
    // becomes "suggest".
    values.mode = policy.value(QStringLiteral("mode")).toString() == u"manual" ? QStringLiteral("manual")
                                                                               : QStringLiteral("suggest");
    values.lookbackDays = asInt(policy.value(QStringLiteral("lookback_days")), 30);
    values.coverageDays = asInt(policy.value(QStringLiteral("target_coverage_days")), 14);
    values.safetyStock = asInt(policy.value(QStringLiteral("safety_stock_quantity")), 0);
    values.minimumOrder = asInt(policy.value(QStringLiteral("minimum_order_quantity")), 1);
    values.maximumOrder = asOptionalInt(policy.value(QStringLiteral("maximum_order_quantity")));
    values.minimumExpiryDays = asInt(policy.value(QStringLiteral("minimum_expiry_days")), 180);
    // Compared with a JSON true, so a missing key, null, 1 or the text "true" all count as not
    // excluded.
    values.excluded = policy.value(QStringLiteral("is_excluded")) == QJsonValue(true);
    return values;
}

// Raising the coverage from 14 to 21 and touching nothing else yields the single entry
// target_coverage_days = 21. Equal sets yield an empty list.
PolicyChanges policyChanges(const PolicyValues &start, const PolicyValues &edited)
{
    PolicyChanges changes;
    const auto number = [&](const char *key, qint64 from, qint64 to) {
        if (from != to)
            changes.append({QLatin1String(key), QJsonValue(to)});
    };
    if (start.mode != edited.mode)
        changes.append({QStringLiteral("mode"), edited.mode});
    number("lookback_days", start.lookbackDays, edited.lookbackDays);
    number("target_coverage_days", start.coverageDays, edited.coverageDays);
    number("safety_stock_quantity", start.safetyStock, edited.safetyStock);
    number("minimum_order_quantity", start.minimumOrder, edited.minimumOrder);
    // Removing the maximum is recorded as an explicit null. Leaving the key out would look the
    // same as not having changed it.
    if (start.maximumOrder != edited.maximumOrder)
        changes.append({QStringLiteral("maximum_order_quantity"), edited.maximumOrder
                                                                      ? QJsonValue(*edited.maximumOrder)
                                                                      : QJsonValue(QJsonValue::Null)});
    number("minimum_expiry_days", start.minimumExpiryDays, edited.minimumExpiryDays);
    if (start.excluded != edited.excluded)
        changes.append({QStringLiteral("is_excluded"), edited.excluded});
    return changes;
}

QJsonObject policyChangeBody(const PolicyChanges &changes)
{
    // QJsonObject keeps its keys sorted, so the order of the change list is not carried over. A
    // repeated key would keep its last value, but policyChanges() adds each key at most once.
    QJsonObject body;
    for (const auto &[key, value] : changes)
        body.insert(key, value);
    return body;
}

PolicyRow PolicyRow::fromJson(const QJsonObject &row)
{
    const QJsonObject item = objectOf(row, QStringLiteral("inventory_item"));
    const QJsonObject policy = objectOf(row, QStringLiteral("policy"));
    PolicyRow shown;
    shown.inventoryItemId = asInt(item.value(QStringLiteral("id")), 0);
    // The item's own name comes first, then the name on the record, then a general word. Only a
    // missing or null name moves on to the next; an empty string is kept.
    QJsonValue name = item.value(QStringLiteral("product_name"));
    if (name.isUndefined() || name.isNull())
        name = row.value(QStringLiteral("product_name"));
    shown.productName = name.isUndefined() || name.isNull() ? QStringLiteral("مادة") : sentText(name);
    shown.linked = item.value(QStringLiteral("mapped_to_catalog")) == QJsonValue(true);
    shown.excluded = policy.value(QStringLiteral("is_excluded")) == QJsonValue(true);
    // The coverage and safety figures are shown only for a linked item. Otherwise the subtitle
    // says that the item must be linked first, whatever its policy holds.
    shown.subtitle = shown.linked ? sentText(policy.value(QStringLiteral("target_coverage_days"))) +
                                        QStringLiteral(" يوم تغطية • أمان ") +
                                        sentText(policy.value(QStringLiteral("safety_stock_quantity")))
                                  : QStringLiteral("يجب ربط المادة بكتالوج المنصة");
    return shown;
}
