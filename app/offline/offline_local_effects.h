#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::offline::local_effects {

// What a queued operation does to the local copy of an item until the server
// has settled it. The offline writes apply it when they queue the operation,
// and a refresh applies it again on top of the server's copy, so both must
// give the same record.

// A sale takes `baseQuantity` from the stock, never below zero.
void applySale(QJsonObject &item, qint64 baseQuantity);
// A stock adjustment adds `delta`, kept within 0 .. the quantity ceiling.
void applyAdjustment(QJsonObject &item, qint64 delta);
// An item edit sets the changed fields; the item keeps its id.
void applyEdit(QJsonObject &item, const QJsonObject &changes);

// Applies a queued operation, as stored in the outbox, to the items it
// touches among `items` (records by server id); items it names that are not
// there are left alone. Gives the ids of the items it changed.
QList<qint64> applyOperation(const QString &operationType, const QJsonObject &payload,
                             const QHash<qint64, QJsonObject *> &items);
// The ids of the items applyOperation may change, cached or not: a refresh
// leaves every other item's copy as the server wrote it.
QList<qint64> itemsNamed(const QString &operationType, const QJsonObject &payload);

} // namespace korvi::offline::local_effects
