/*
 * Converts a held invoice to a JSON map and back. Reading is lenient about the id, title and time,
 * for which it has substitutes, but not about the type of the cart, so a caller reading several
 * invoices has to catch the exception for each one.
 */
#include "desktop_pos_draft.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <chrono>

QString DesktopPosDraft::defaultTitle()
{
    return QStringLiteral("فاتورة معلقة");
}

DesktopPosDraft::DesktopPosDraft(QString id, QString title, QDateTime savedAt, DesktopPosCart cart)
    : m_id(std::move(id))
    , m_title(std::move(title))
    , m_savedAt(std::move(savedAt))
    , m_cart(std::move(cart))
{}

DesktopPosDraft DesktopPosDraft::fromJson(const QJsonObject &map)
{
    using korvi::json::recordText;
    const std::optional<QDateTime> saved =
        korvi::time::parseIso8601(recordText(map.value(QLatin1String("saved_at"))).trimmed());
    // Stored in UTC by toJson(), so it is turned back into local time here.
    const QDateTime savedAt = saved ? saved->toLocalTime() : QDateTime::currentDateTime();

    QString id = recordText(map.value(QLatin1String("id"))).trimmed();
    if (id.isEmpty())
        id = QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
    QString title = recordText(map.value(QLatin1String("title"))).trimmed();
    if (title.isEmpty())
        title = defaultTitle();

    const QJsonValue cart = map.value(QLatin1String("cart"));
    // A missing or null cart passes this check: toObject() then gives an empty map. Text, a number
    // or an array throws instead of being taken for an empty cart.
    if (!cart.isNull() && !cart.isUndefined() && !cart.isObject())
        throw korvi::json::FormatError("cart of a held invoice is not a map");
    return DesktopPosDraft(std::move(id), std::move(title), savedAt,
                           DesktopPosCart::fromJson(cart.toObject()));
}

QJsonObject DesktopPosDraft::toJson() const
{
    QJsonObject map;
    map.insert(QStringLiteral("id"), m_id);
    map.insert(QStringLiteral("title"), m_title);
    map.insert(QStringLiteral("saved_at"), korvi::time::formatUtcMillis(m_savedAt));
    map.insert(QStringLiteral("cart"), m_cart.toJson());
    return map;
}
