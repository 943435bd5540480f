#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// A held invoice: a cart with an id, a title and the local time it was held.
// An immutable value.
class DesktopPosDraft final
{
public:
    static QString defaultTitle();

    DesktopPosDraft(QString id, QString title, QDateTime savedAt, DesktopPosCart cart);

    // Reads a held invoice: an unreadable time is now, a missing id the
    // current microseconds since the epoch, a missing title "فاتورة معلقة".
    // Throws korvi::json::FormatError when "cart" (or a line's unit) holds
    // something other than a map.
    static DesktopPosDraft fromJson(const QJsonObject &map);
    // "saved_at" in UTC, ISO-8601.
    QJsonObject toJson() const;

    const QString &id() const { return m_id; }
    const QString &title() const { return m_title; }
    const QDateTime &savedAt() const { return m_savedAt; }
    const DesktopPosCart &cart() const { return m_cart; }

private:
    QString m_id;
    QString m_title;
    QDateTime m_savedAt;
    DesktopPosCart m_cart;
};
