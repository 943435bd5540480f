#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <utility>

namespace korvi::offline {

// The checks a sale recorded offline passes before anything is written: its
// lines against the local copy of the items (unit of sale, quantities,
// snapshot, price) and the stock they need, with every product and sum in
// checked 64-bit arithmetic. Failures are OfflineSyncException with the
// final Arabic message and the status the server would have given.
class OfflineSaleCheck final
{
public:
    // Stock and totals a local record may hold: 0 .. 2^31.
    static constexpr qint64 quantityCeiling = qint64(1) << 31;

    // The sentence of a sale whose quantity or value passes what the server
    // stores; the counter refuses such a sale with it before sending.
    static QString overflowText();

    struct Result
    {
        // The request's lines, completed and checked.
        QJsonArray lines;
        // Base quantity each item gives up, items in the order first met.
        QList<std::pair<qint64, qint64>> needs;
        qint64 subtotal = 0;
    };

    OfflineSaleCheck() = delete;

    // Item ids of the request's lines that must be looked up, each once,
    // in the order first met (ids below 1 are refused by check()).
    static QList<qint64> itemIdsOf(const QJsonObject &request);

    // Checks the whole request against `items` (cached inventory records by
    // id; a missing id is an item the local copy does not hold).
    static Result check(const QJsonObject &request, const QHash<qint64, QJsonObject> &items);

    // One line against its cached item: the completed line.
    static QJsonObject checkLine(const QJsonObject &line, const QJsonObject &item);

    // An item the pharmacy stopped selling ("is_active" false, 0 or
    // "false"): the server refuses it in a sale, and the counter never
    // offers it.
    static bool isInactive(const QJsonObject &item);

    // x clamped to 0 .. quantityCeiling.
    static qint64 clampQuantity(qint64 value);
};

} // namespace korvi::offline
