#include "app/offline/offline_local_effects.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_sale_check.h"
#include "app/pos/checked_arithmetic.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace korvi::offline::local_effects {

namespace {

const QString kStock = QStringLiteral("stock_quantity");
const QString kOfflinePending = QStringLiteral("offline_pending");

qint64 integerOf(const QJsonObject &record, const char *key)
{
    return json::recordInteger(record.value(QLatin1String(key))).value_or(0);
}

} // namespace

void applySale(QJsonObject &item, qint64 baseQuantity)
{
    const qint64 stock = integerOf(item, "stock_quantity");
    qint64 left = 0;
    if (__builtin_sub_overflow(stock, baseQuantity, &left))
        left = 0;
    item.insert(kStock, std::max<qint64>(0, left));
    item.insert(kOfflinePending, true);
}

void applyAdjustment(QJsonObject &item, qint64 delta)
{
    item.insert(kStock,
                OfflineSaleCheck::clampQuantity(saturatingAdd(integerOf(item, "stock_quantity"), delta)));
    item.insert(kOfflinePending, true);
}

void applyEdit(QJsonObject &item, const QJsonObject &changes)
{
    const QJsonValue id = item.value(QLatin1String("id"));
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        item.insert(it.key(), it.value());
    if (!id.isUndefined())
        item.insert(QStringLiteral("id"), id);
    item.insert(kOfflinePending, true);
}

QList<qint64> applyOperation(const QString &operationType, const QJsonObject &payload,
                             const QHash<qint64, QJsonObject *> &items)
{
    QList<qint64> changed;
    if (operationType == QLatin1String("sale.create")) {
        // The queued lines carry their checked base quantity.
        for (const QJsonValue &value : payload.value(QLatin1String("items")).toArray()) {
            const QJsonObject line = value.toObject();
            const qint64 id = integerOf(line, "inventory_item_id");
            if (QJsonObject *item = items.value(id)) {
                applySale(*item, integerOf(line, "base_quantity"));
                changed.append(id);
            }
        }
        return changed;
    }
    const bool adjust = operationType == QLatin1String("inventory.adjust_stock");
    if (!adjust && operationType != QLatin1String("inventory.update"))
        return changed;
    const qint64 id = integerOf(payload, "server_id");
    QJsonObject *item = items.value(id);
    if (!item)
        return changed;
    const QJsonObject data = payload.value(QLatin1String("data")).toObject();
    if (adjust)
        applyAdjustment(*item, integerOf(data, "quantity_delta"));
    else
        applyEdit(*item, data);
    changed.append(id);
    return changed;
}

} // namespace korvi::offline::local_effects
