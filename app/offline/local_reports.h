#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

namespace korvi::offline {

// The inventory's share of the two local summaries, gathered one item at a
// time, so that a copy of any size is summed without holding it decoded.
class LocalInventoryTally final
{
public:
    // The members of an item the figures read; an item given to add() needs
    // no other.
    static const QStringList &figureMembers();
    // The lists hold at most this many items each, the first in the order
    // they are added.
    static constexpr int listLimit = 50;

    LocalInventoryTally(QDateTime now, QTimeZone zone);

    // Which of the lists an item belongs to.
    struct Judged
    {
        bool lowStock = false;
        bool expiringSoon = false;
    };
    // Counts an item from its figure members (an absent one reads as null)
    // and tells which lists it belongs to. Counting is the same in any order.
    Judged count(const QJsonObject &figures);
    // The same from the figure members' values in the order of
    // figureMembers() (null for an absent one).
    Judged count(const QJsonArray &values);
    // Lists an item counted before in the lists it belongs to that still
    // have room; `record` gives the whole item and is called only then.
    // Items must come in the copy's order.
    void list(const Judged &judged, const std::function<QJsonObject()> &record);
    // Both.
    void add(const QJsonObject &item);

    qint64 count() const { return m_count; }
    qint64 activeCount() const { return m_active; }
    qint64 lowStockCount() const { return m_lowStock; }
    qint64 expiringSoonCount() const { return m_expiringSoon; }
    qint64 stockValue() const { return m_stockValue; }
    qint64 saleValue() const { return m_saleValue; }
    const QJsonArray &lowStock() const { return m_lowStockItems; }
    const QJsonArray &expiringSoon() const { return m_expiringItems; }

private:
    Judged count(const QJsonValue &active, const QJsonValue &stock, const QJsonValue &minimum,
                 const QJsonValue &purchasePrice, const QJsonValue &salePrice, const QJsonValue &expiry);

    QDateTime m_now;
    QTimeZone m_zone;
    // An expiry before this is soon.
    QDateTime m_expiringBefore;
    qint64 m_count = 0;
    qint64 m_active = 0;
    qint64 m_lowStock = 0;
    qint64 m_expiringSoon = 0;
    qint64 m_stockValue = 0;
    qint64 m_saleValue = 0;
    QJsonArray m_lowStockItems;
    QJsonArray m_expiringItems;
};

// The two summaries computed on the device from the cached lists when the
// server's copy is missing. Days are local calendar days in `zone`: a sale
// at 01:00 Baghdad time, stored as 22:00 UTC the day before, belongs to the
// local day. Every result carries "offline_cache": true.
class LocalReports final
{
public:
    // `items` in the database's order, `sales` newest change first.
    static QJsonObject dashboard(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                                 const QJsonObject &profile, const QDateTime &now, const QTimeZone &zone);
    // The same from the items' tally, made with the same time and zone.
    static QJsonObject dashboard(const LocalInventoryTally &items, const QList<QJsonObject> &sales,
                                 const QJsonObject &profile, const QDateTime &now, const QTimeZone &zone);
    // An empty or unreadable date gives no bound on that side; the day of
    // `dateTo` is included whole.
    static QJsonObject reports(const QList<QJsonObject> &items, const QList<QJsonObject> &sales,
                               const QString &dateFrom, const QString &dateTo, const QDateTime &now,
                               const QTimeZone &zone);
    static QJsonObject reports(const LocalInventoryTally &items, const QList<QJsonObject> &sales,
                               const QString &dateFrom, const QString &dateTo, const QDateTime &now,
                               const QTimeZone &zone);
};

} // namespace korvi::offline
