/*
 * Lays queued operations over cached inventory items, changing them in place through the caller's
 * pointers and marking each one it touches as pending. targetsOf turns a payload into pairs of
 * item id and change; applyOperation carries them out, and itemsNamed gives just the ids. Because
 * both use that one list, a caller can ask which items an operation needs, load them, and then
 * apply it.
 */
#include "app/offline/offline_local_effects.h"

#include "app/models/json_readers.h"
#include "app/offline/offline_sale_check.h"
#include "app/models/checked_arithmetic.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace korvi::offline::local_effects {

namespace {

const QString kStock = QStringLiteral("stock_quantity");
const QString kOfflinePending = QStringLiteral("offline_pending");

qint64 integerOf(const QJsonObject &record, const char *key)
{
    // A missing or unreadable number counts as 0, so a sale line without a base quantity leaves
    // the stock value alone but still marks the item pending.
    return json::recordInteger(record.value(QLatin1String(key))).value_or(0);
}

} // namespace

void applySale(QJsonObject &item, qint64 baseQuantity)
{
    const qint64 stock = integerOf(item, "stock_quantity");
    qint64 left = 0;
    // On overflow the builtin leaves a wrapped number in left, hence the reset. Otherwise the
    // floor below applies: stock 3 less 5 sold gives 0, not -2.
    if (__builtin_sub_overflow(stock, baseQuantity, &left))
        left = 0;
    item.insert(kStock, std::max<qint64>(0, left));
    item.insert(kOfflinePending, true);
}

void applyAdjustment(QJsonObject &item, qint64 delta)
{
    // The delta is signed: stock 10 with delta -4 gives 6 before the clamp.
    item.insert(kStock,
                OfflineSaleCheck::clampQuantity(saturatingAdd(integerOf(item, "stock_quantity"), delta)));
    item.insert(kOfflinePending, true);
}

void applyEdit(QJsonObject &item, const QJsonObject &changes)
{
    // The changes may carry an "id" of their own; the item's is put back afterwards so that an
    // edit can't alter which record this is.
    const QJsonValue id = item.value(QLatin1String("id"));
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        item.insert(it.key(), it.value());
    if (!id.isUndefined())
        item.insert(QStringLiteral("id"), id);
    // Set after the merge, so that a value among the changes can't switch the mark off.
    item.insert(kOfflinePending, true);
}

namespace {

// One change a queued operation makes to one item: a sale line, or the
// operation's own adjustment or edit.
struct Target
{
    qint64 id = 0;
    QJsonObject change;
};

enum class Effect { None, Sale, Adjustment, Edit };

Effect effectOf(const QString &operationType)
{
    if (operationType == QLatin1String("sale.create"))
        return Effect::Sale;
    if (operationType == QLatin1String("inventory.adjust_stock"))
        return Effect::Adjustment;
    if (operationType == QLatin1String("inventory.update"))
        return Effect::Edit;
    // Other operation types have no effect on stock here: they yield no targets, and
    // applyOperation returns an empty list.
    return Effect::None;
}

QList<Target> targetsOf(Effect effect, const QJsonObject &payload)
{
    QList<Target> targets;
    if (effect == Effect::Sale) {
        // The queued lines carry their checked base quantity.
        for (const QJsonValue &value : payload.value(QLatin1String("items")).toArray()) {
            const QJsonObject line = value.toObject();
            targets.append({integerOf(line, "inventory_item_id"), line});
        }
    } else if (effect != Effect::None) {
        // Adjustments and edits name one item by "server_id" and keep their change under "data",
        // unlike sales, whose lines each name an item.
        targets.append({integerOf(payload, "server_id"), payload.value(QLatin1String("data")).toObject()});
    }
    return targets;
}

} // namespace

QList<qint64> applyOperation(const QString &operationType, const QJsonObject &payload,
                             const QHash<qint64, QJsonObject *> &items)
{
    QList<qint64> changed;
    const Effect effect = effectOf(operationType);
    for (const Target &target : targetsOf(effect, payload)) {
        // An id absent from the hash gives a null pointer; that target is skipped and not reported
        // as changed.
        QJsonObject *item = items.value(target.id);
        if (!item)
            continue;
        switch (effect) {
        // Lines are applied one after another to the same object: with stock 10, two lines of 4
        // and 3 for one item leave 6, then 3, and its id is returned twice.
        case Effect::Sale:
            applySale(*item, integerOf(target.change, "base_quantity"));
            break;
        case Effect::Adjustment:
            applyAdjustment(*item, integerOf(target.change, "quantity_delta"));
            break;
        case Effect::Edit:
            applyEdit(*item, target.change);
            break;
        case Effect::None:
            break;
        }
        changed.append(target.id);
    }
    return changed;
}

QList<qint64> itemsNamed(const QString &operationType, const QJsonObject &payload)
{
    QList<qint64> ids;
    // Ids come in payload order, repeats included, and a line without a readable id contributes 0.
    for (const Target &target : targetsOf(effectOf(operationType), payload))
        ids.append(target.id);
    return ids;
}

} // namespace korvi::offline::local_effects
