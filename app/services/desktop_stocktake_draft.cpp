/*
 * Holds a stock count in progress as plain values: lines pairing an expected quantity with an
 * optional counted one, and the JSON form in which a draft is kept. The methods that change a
 * draft leave it untouched and return a new one with the same id and creation time and a fresh
 * update time, so the caller must keep the result. A stock correction goes through withPending
 * first, then markApplied when it went through or clearPending when it is dropped. The pending
 * fields are part of the JSON, so that state survives saving and reading.
 */
#include "desktop_stocktake_draft.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/iso_time.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QtNumeric>

#include <utility>

namespace {

// QJsonObject sorts its keys; the stored form keeps its own order, so the
// object is written member by member.
QString orderedObject(const QList<std::pair<QLatin1StringView, QString>> &members)
{
    // The values must already be JSON text, since they are inserted unchanged; the keys are not
    // escaped, so they must be plain names. Members id with 7 and name with "x" give
    // {"id":7,"name":"x"}, and an empty list gives {}.
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            text += u',';
        text.append(u'"');
        text.append(members.at(i).first);
        text.append(QStringLiteral("\":"));
        text.append(members.at(i).second);
    }
    return text + u'}';
}

// One JSON value as compact text.
QString valueText(const QJsonValue &value)
{
    // QJsonDocument takes an array or an object but no bare value, so the value is wrapped in an
    // array and the two brackets are cut off again: ["a"] has five bytes, and the three from index
    // 1 are "a". This leaves the escaping of quotes and control characters to Qt.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A missing or unreadable time falls back to the given one, so a damaged time does not cost the
// user the draft. The fallback is returned as it is, which is why fromJson passes it already in
// local time.
QDateTime storedTime(const QJsonValue &value, const QDateTime &now)
{
    const QString text = inventoryText(value);
    if (text.isEmpty())
        return now;
    const std::optional<QDateTime> parsed = korvi::time::parseIso8601(text);
    if (!parsed || !parsed->isValid())
        return now;
    // Microseconds, when a stored text has them, are beyond what a local
    // time holds: the time reads to the millisecond.
    return parsed->toLocalTime();
}

} // namespace

// --- line -------------------------------------------------------------------------

std::optional<qint64> DesktopStocktakeLine::difference() const
{
    // Counted minus expected: 7 counted against 10 expected gives -3. An empty result means either
    // that the line is not counted or that the subtraction overflows.
    if (!countedQuantity)
        return std::nullopt;
    qint64 result = 0;
    if (qSubOverflow(*countedQuantity, expectedQuantity, &result))
        return std::nullopt;
    return result;
}

// Compares the two quantities directly instead of asking difference(), so a line whose subtraction
// overflows still counts as different.
bool DesktopStocktakeLine::hasDifference() const
{
    return countedQuantity && *countedQuantity != expectedQuantity;
}

// An empty optional means "keep the old value", so it cannot also mean "remove the count";
// clearCount does that and wins over a given count.
DesktopStocktakeLine DesktopStocktakeLine::copyWith(std::optional<qint64> counted,
                                                    std::optional<qint64> expected, bool clearCount) const
{
    DesktopStocktakeLine copy = *this;
    if (expected)
        copy.expectedQuantity = *expected;
    if (clearCount)
        copy.countedQuantity.reset();
    else if (counted)
        copy.countedQuantity = counted;
    return copy;
}

DesktopStocktakeLine DesktopStocktakeLine::fromJson(const QJsonObject &map)
{
    DesktopStocktakeLine line;
    line.itemId = inventoryInt(map.value(QLatin1StringView("item_id")));
    line.productName = inventoryText(map.value(QLatin1StringView("product_name")));
    line.barcode = inventoryText(map.value(QLatin1StringView("barcode")));
    line.expectedQuantity = inventoryInt(map.value(QLatin1StringView("expected_quantity")));
    const QJsonValue counted = map.value(QLatin1StringView("counted_quantity"));
    // Null or a missing key means not counted yet, which differs from a counted 0. Reading null as
    // 0 would report the whole expected stock as missing.
    if (!counted.isUndefined() && !counted.isNull())
        line.countedQuantity = inventoryInt(counted);
    // The id decides whether a correction is pending. One made of spaces becomes empty and counts
    // as none, and a delta stored without an id is ignored.
    line.pendingOperationId = inventoryText(map.value(QLatin1StringView("pending_operation_id"))).trimmed();
    if (!line.pendingOperationId.isEmpty())
        line.pendingDelta = inventoryInt(map.value(QLatin1StringView("pending_delta")));
    return line;
}

// An uncounted line writes an explicit null, which fromJson reads back as uncounted. The pending
// pair is written together or left out together.
QJsonObject DesktopStocktakeLine::toJson() const
{
    QJsonObject map{
        {QStringLiteral("item_id"), itemId},
        {QStringLiteral("product_name"), productName},
        {QStringLiteral("barcode"), barcode},
        {QStringLiteral("expected_quantity"), expectedQuantity},
        {QStringLiteral("counted_quantity"), countedQuantity ? QJsonValue(*countedQuantity) : QJsonValue()},
    };
    if (!pendingOperationId.isEmpty()) {
        map.insert(QStringLiteral("pending_operation_id"), pendingOperationId);
        map.insert(QStringLiteral("pending_delta"), pendingDelta);
    }
    return map;
}

// Holds the same fields as toJson but in a fixed order, item_id first, where QJsonObject would put
// barcode first. A field added to one must be added to the other and to fromJson.
QString DesktopStocktakeLine::toJsonText() const
{
    QList<std::pair<QLatin1StringView, QString>> members{
        {QLatin1StringView("item_id"), QString::number(itemId)},
        {QLatin1StringView("product_name"), valueText(productName)},
        {QLatin1StringView("barcode"), valueText(barcode)},
        {QLatin1StringView("expected_quantity"), QString::number(expectedQuantity)},
        {QLatin1StringView("counted_quantity"),
         countedQuantity ? QString::number(*countedQuantity) : QStringLiteral("null")},
    };
    if (!pendingOperationId.isEmpty()) {
        members.append({QLatin1StringView("pending_operation_id"), valueText(pendingOperationId)});
        members.append({QLatin1StringView("pending_delta"), QString::number(pendingDelta)});
    }
    return orderedObject(members);
}

// --- draft ------------------------------------------------------------------------

QString DesktopStocktakeDraft::idAt(const QDateTime &now)
{
    // The milliseconds are scaled to microseconds, so the last three digits are zeros:
    // 1741356309123 gives "stocktake-1741356309123000". Two drafts started within one millisecond
    // get the same id.
    return QStringLiteral("stocktake-") + QString::number(now.toMSecsSinceEpoch() * 1000);
}

QString DesktopStocktakeDraft::timeText(const QDateTime &time)
{
    // Gives text such as "2025-03-07T14:05:09.123". No zone offset is written, so it records the
    // wall clock of this machine and not a fixed instant.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Takes a snapshot: names, barcodes and quantities are copied, so later stock changes do not reach
// the draft. Lines start uncounted, and both times start equal.
DesktopStocktakeDraft DesktopStocktakeDraft::fromInventory(const QList<QJsonObject> &rows,
                                                           const QDateTime &now)
{
    DesktopStocktakeDraft draft;
    draft.id = idAt(now);
    draft.createdAt = now.toLocalTime();
    draft.updatedAt = draft.createdAt;
    for (const QJsonObject &row : rows) {
        DesktopStocktakeLine line;
        line.itemId = inventoryInt(row.value(QLatin1StringView("id")));
        // The same limit as in fromJson, so a line accepted here is not dropped when the saved
        // draft is read again.
        if (line.itemId < 1)
            continue;
        line.productName = inventoryProductName(row);
        line.barcode = inventoryText(row.value(QLatin1StringView("barcode")));
        line.expectedQuantity = inventoryInt(row.value(QLatin1StringView("stock_quantity")));
        draft.lines.append(std::move(line));
    }
    return draft;
}

// Refuses the draft only when "lines" is present but is no array, and null counts as such.
// Anything else is repaired: a missing "lines" gives an empty draft, a missing id a new one, and
// bad times become now.
std::optional<DesktopStocktakeDraft> DesktopStocktakeDraft::fromJson(const QJsonObject &map,
                                                                     const QDateTime &now)
{
    const QJsonValue lines = map.value(QLatin1StringView("lines"));
    if (!lines.isUndefined() && !lines.isArray())
        return std::nullopt;
    DesktopStocktakeDraft draft;
    draft.id = inventoryText(map.value(QLatin1StringView("id")));
    if (draft.id.isEmpty())
        draft.id = idAt(now);
    draft.createdAt = storedTime(map.value(QLatin1StringView("created_at")), now.toLocalTime());
    draft.updatedAt = storedTime(map.value(QLatin1StringView("updated_at")), now.toLocalTime());
    for (const QJsonValue &value : lines.toArray()) {
        // A damaged entry is skipped alone, so the other counts are kept.
        if (!value.isObject())
            continue;
        DesktopStocktakeLine line = DesktopStocktakeLine::fromJson(value.toObject());
        if (line.itemId > 0)
            draft.lines.append(std::move(line));
    }
    return draft;
}

QJsonObject DesktopStocktakeDraft::toJson() const
{
    QJsonArray array;
    for (const DesktopStocktakeLine &line : lines)
        array.append(line.toJson());
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("created_at"), timeText(createdAt)},
        {QStringLiteral("updated_at"), timeText(updatedAt)},
        {QStringLiteral("lines"), array},
    };
}

QString DesktopStocktakeDraft::toJsonText() const
{
    QString array = QStringLiteral("[");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            array += u',';
        array += lines.at(i).toJsonText();
    }
    array += u']';
    // The array is already JSON text and goes in as it is; valueText would turn it into one quoted
    // string.
    return orderedObject({
        {QLatin1StringView("id"), valueText(id)},
        {QLatin1StringView("created_at"), valueText(timeText(createdAt))},
        {QLatin1StringView("updated_at"), valueText(timeText(updatedAt))},
        {QLatin1StringView("lines"), array},
    });
}

// The shared last step of the changing methods. The time given goes into updatedAt alone.
DesktopStocktakeDraft DesktopStocktakeDraft::copyWith(QList<DesktopStocktakeLine> newLines,
                                                      const QDateTime &now) const
{
    DesktopStocktakeDraft copy;
    copy.id = id;
    copy.createdAt = createdAt;
    copy.updatedAt = now.toLocalTime();
    copy.lines = std::move(newLines);
    return copy;
}

// An empty count clears the line's count. A line with another id stays as it is, and if no line
// matches, the result still carries the new update time.
DesktopStocktakeDraft DesktopStocktakeDraft::setCount(qint64 itemId, std::optional<qint64> count,
                                                      const QDateTime &now) const
{
    QList<DesktopStocktakeLine> changed = lines;
    for (DesktopStocktakeLine &line : changed) {
        // The last argument is needed because the line's copyWith takes an empty count as "keep".
        if (line.itemId == itemId)
            line = line.copyWith(count, std::nullopt, !count.has_value());
    }
    return copyWith(std::move(changed), now);
}

// Settles a line once its correction is in the stock. With a pending operation the recorded delta
// counts, not the current count, because the user may have counted again meanwhile. Expected 10,
// delta -3 and count 7 give expected 7 and no count; if the count was changed to 8, expected
// becomes 7 and the 8 stays as a new difference of 1.
DesktopStocktakeDraft DesktopStocktakeDraft::markApplied(qint64 itemId, const QDateTime &now) const
{
    QList<DesktopStocktakeLine> changed = lines;
    for (DesktopStocktakeLine &line : changed) {
        if (line.itemId != itemId)
            continue;
        if (!line.pendingOperationId.isEmpty()) {
            qint64 expected = 0;
            // After an overflow the sum is unusable, so the count becomes the expected quantity,
            // or the old expected quantity stays when there is no count.
            if (qAddOverflow(line.expectedQuantity, line.pendingDelta, &expected))
                expected = line.countedQuantity.value_or(line.expectedQuantity);
            line.expectedQuantity = expected;
            line.pendingOperationId.clear();
            line.pendingDelta = 0;
            // An empty count never equals a number, so an uncounted line passes here unchanged.
            if (line.countedQuantity == expected)
                line.countedQuantity.reset();
        } else if (line.countedQuantity) {
            // Without a pending operation the count itself becomes the expected quantity and is
            // then cleared: 10 expected and 7 counted become 7 and none.
            line = line.copyWith(std::nullopt, line.countedQuantity, true);
        }
    }
    return copyWith(std::move(changed), now);
}

// Records the correction without changing the expected or counted quantity, and replaces an
// earlier pending one. The operation id must not be empty, since the other methods read an empty
// id as nothing pending.
DesktopStocktakeDraft DesktopStocktakeDraft::withPending(qint64 itemId, const QString &operationId,
                                                         qint64 delta, const QDateTime &now) const
{
    QList<DesktopStocktakeLine> changed = lines;
    for (DesktopStocktakeLine &line : changed) {
        if (line.itemId == itemId) {
            line.pendingOperationId = operationId;
            line.pendingDelta = delta;
        }
    }
    return copyWith(std::move(changed), now);
}

// Drops the pending correction and leaves both quantities alone, so the line shows the same
// difference as before.
DesktopStocktakeDraft DesktopStocktakeDraft::clearPending(qint64 itemId, const QDateTime &now) const
{
    QList<DesktopStocktakeLine> changed = lines;
    for (DesktopStocktakeLine &line : changed) {
        if (line.itemId == itemId) {
            line.pendingOperationId.clear();
            line.pendingDelta = 0;
        }
    }
    return copyWith(std::move(changed), now);
}

// Looks at counts still held by the lines, so the number falls when markApplied clears one.
int DesktopStocktakeDraft::countedCount() const
{
    int count = 0;
    for (const DesktopStocktakeLine &line : lines)
        count += line.countedQuantity ? 1 : 0;
    return count;
}

int DesktopStocktakeDraft::differenceCount() const
{
    int count = 0;
    for (const DesktopStocktakeLine &line : lines)
        count += line.hasDifference() ? 1 : 0;
    return count;
}

double DesktopStocktakeDraft::completionRatio() const
{
    // An empty draft gives 0.0 instead of dividing zero by zero. The casts come before the
    // division, so 1 of 4 gives 0.25 and not 0.
    return lines.isEmpty() ? 0.0 : double(countedCount()) / double(lines.size());
}
