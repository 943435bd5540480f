#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QTimeZone>

#include <ctime>

// The sales behind the customers-finance tests and their golden files, and
// the zone they are read in: Baghdad (UTC+3, no daylight saving), set before
// Qt first reads the system zone, so every local time below is fixed.
namespace korvi::test::finance {

inline void useBaghdadTime()
{
    qputenv("TZ", "Asia/Baghdad");
    tzset();
}

// 2025-03-07 12:00 in Baghdad.
inline QDateTime loadTime()
{
    return QDateTime(QDate(2025, 3, 7), QTime(12, 0), QTimeZone("Asia/Baghdad")).toLocalTime();
}

inline QJsonObject sale(const QString &number, const QString &name, const QString &phone, qint64 total,
                        qint64 paid, const QString &method, const QString &soldAt)
{
    QJsonObject record{{"total_iqd", total},
                       {"paid_iqd", paid},
                       {"payment_method", method},
                       {"sold_at", soldAt},
                       {"status", "completed"}};
    if (!number.isEmpty())
        record.insert("sale_number", number);
    if (!name.isEmpty())
        record.insert("customer_name", name);
    if (!phone.isEmpty())
        record.insert("customer_phone", phone);
    return record;
}

// Seven sales: a quoted name with a comma, its later unnamed sale, a formula
// name with an international phone and a sale number like "-7", an
// anonymous sale with an unreadable date, a name with a line break and a
// negative total, an Arabic-Indic phone, and "CASH" in capitals.
inline QList<QJsonObject> goldenSales()
{
    return {
        sale("INV-1", QStringLiteral("Ali \"Abu Hasan\", Jr"), QStringLiteral("0770-111-2222"), 10000, 4000,
             "credit", "2025-03-05T08:30:00Z"),
        sale("", "", QStringLiteral("07701112222"), 5000, 5000, "cash", "2025-01-01T09:00:00Z"),
        sale("-7", QStringLiteral("=1+1"), QStringLiteral("+964 780 000 0000"), 2500, 0, "wallet",
             "2024-11-01T09:00:00Z"),
        sale("INV-4", "", "", 1200, 1000, "cash", "not a date"),
        sale("INV-5", QStringLiteral("Line\nBreak"), "", -3, 0, "card", "2025-02-20T09:00:00Z"),
        sale("INV-6", QStringLiteral("Sara"), QStringLiteral("٠٧٧٠"), 3000, 1000, "bank_transfer",
             "2024-12-30T09:00:00Z"),
        sale("INV-7", QStringLiteral("Omar"), QStringLiteral("0750 222 3333"), 4000, 0, "CASH",
             "2025-01-20T09:00:00Z"),
    };
}

} // namespace korvi::test::finance
