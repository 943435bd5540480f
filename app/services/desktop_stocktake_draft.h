#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One inventory item in a stocktake: the stock the system held for it and,
// once it was counted on the shelf, the counted quantity. A value; every
// change is a copy.
struct DesktopStocktakeLine
{
    qint64 itemId = 0;
    QString productName;
    QString barcode;
    // Base units the system held when the draft was made, or after the
    // line's last applied difference.
    qint64 expectedQuantity = 0;
    // Absent while the item has not been counted.
    std::optional<qint64> countedQuantity;
    // The write id of the difference being applied and the difference it
    // carries: stored before the adjustment is sent and kept until its
    // outcome is known, so a repeat (after an answer that never came, or
    // after a restart) sends the same difference under the same id and the
    // server applies it once. Empty when nothing is pending.
    QString pendingOperationId;
    qint64 pendingDelta = 0;

    // Count minus expected; absent without a count and when the difference
    // leaves the 64-bit range (such a line cannot be applied).
    std::optional<qint64> difference() const;
    // A count is present and differs from the expected quantity.
    bool hasDifference() const;

    // `clearCount` wins over `countedQuantity`; a missing count without it
    // keeps the line's own.
    DesktopStocktakeLine copyWith(std::optional<qint64> countedQuantity = std::nullopt,
                                  std::optional<qint64> expectedQuantity = std::nullopt,
                                  bool clearCount = false) const;

    // Lenient: a null or absent "counted_quantity" is no count, any other
    // value the lenient integer (so "abc" reads as a count of 0).
    static DesktopStocktakeLine fromJson(const QJsonObject &map);
    QJsonObject toJson() const;
    // The stored form with its keys in the fixed order item_id,
    // product_name, barcode, expected_quantity, counted_quantity, then
    // pending_operation_id and pending_delta only while one is pending.
    QString toJsonText() const;

    friend bool operator==(const DesktopStocktakeLine &, const DesktopStocktakeLine &) = default;
};

// A stocktake in progress, kept on this device only. A value; every change
// is a copy that moves `updatedAt`. Times are local wall times to the
// millisecond, passed in by the caller (who reads its clock once).
struct DesktopStocktakeDraft
{
    // "stocktake-" and the creation time in microseconds since the epoch.
    QString id;
    QDateTime createdAt;
    QDateTime updatedAt;
    QList<DesktopStocktakeLine> lines;

    // "stocktake-" and `now` in microseconds (milliseconds × 1000).
    static QString idAt(const QDateTime &now);
    // The stored time form: local "yyyy-MM-ddTHH:mm:ss.zzz", no zone.
    static QString timeText(const QDateTime &time);

    // A new draft from inventory records in their order; rows whose id is
    // below 1 are left out; no line is counted.
    static DesktopStocktakeDraft fromInventory(const QList<QJsonObject> &rows, const QDateTime &now);
    // None when "lines" is present and not an array. A missing id gets a
    // fresh one, a missing or unreadable time is `now`; lines that are not
    // objects or whose item id is below 1 are dropped.
    static std::optional<DesktopStocktakeDraft> fromJson(const QJsonObject &map, const QDateTime &now);
    QJsonObject toJson() const;
    // The stored form with its keys in the fixed order id, created_at,
    // updated_at, lines.
    QString toJsonText() const;

    DesktopStocktakeDraft copyWith(QList<DesktopStocktakeLine> lines, const QDateTime &now) const;
    // Sets (or, with none, removes) the count of every line of the item.
    DesktopStocktakeDraft setCount(qint64 itemId, std::optional<qint64> count, const QDateTime &now) const;
    // The count of every counted line of the item becomes its expected
    // quantity and the count goes: the line waits for a count again. A line
    // with a pending difference takes that difference instead (the one the
    // server applied), and keeps a count typed since that differs from it.
    DesktopStocktakeDraft markApplied(qint64 itemId, const QDateTime &now) const;
    // Every line of the item waits for the outcome of `operationId`
    // carrying `delta`.
    DesktopStocktakeDraft withPending(qint64 itemId, const QString &operationId, qint64 delta,
                                      const QDateTime &now) const;
    // The pending difference of the item was refused: nothing waits.
    DesktopStocktakeDraft clearPending(qint64 itemId, const QDateTime &now) const;

    int countedCount() const;
    int differenceCount() const;
    // countedCount over the number of lines; 0 without lines.
    double completionRatio() const;

    friend bool operator==(const DesktopStocktakeDraft &, const DesktopStocktakeDraft &) = default;
};
