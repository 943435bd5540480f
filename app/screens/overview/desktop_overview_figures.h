#pragma once

#include "app/models/read_answer.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// The home dashboard's data: the snapshot one load yields and the pure
// functions that turn its server records into every figure, list and series
// the page draws. No widgets: colours are ARGB values.
namespace korvi::overview {

// The result of one load. Reads that failed leave their field empty and add
// a line to `errors`, in the order the failures arrived.
struct DesktopSnapshot
{
    QJsonObject dashboard;
    QJsonObject reports;
    QList<QJsonObject> lowStock;
    QList<QJsonObject> expiring;
    QList<QJsonObject> sales;
    QStringList errors;
    int days = 7;
    // Whether each read gave its answer: a count made from a read that
    // failed (one the user may not read among them) is shown as "—",
    // never as 0.
    bool dashboardRead = true;
    bool reportsRead = true;
    bool lowStockRead = true;
    bool expiringRead = true;
    bool salesRead = true;
    // Where the dashboard came from: its whole counts stand beside the
    // lists only when they are of the same moment as the lists.
    FigureSource dashboardSource = FigureSource::Server;
    // The row limit a list filled: it holds the first `cap` of more.
    std::optional<int> lowStockCap;
    std::optional<int> expiringCap;
    // Some of the figures were answered from the local copy on this device.
    bool fromLocalCopy = false;
    // Some were the server's stored earlier answer.
    bool keptServerAnswer = false;
    // Why the figures shown are not the server's latest; empty when they are.
    QString notice;
};

struct ChartValue
{
    QString label;
    qint64 value = 0;
    bool operator==(const ChartValue &) const = default;
};

struct Segment
{
    QString label;
    double value = 0;
    quint32 color = 0;
};

struct TopProduct
{
    QString name;
    qint64 quantity = 0;
    qint64 revenue = 0;
};

struct ActivityItem
{
    QString title;
    QString subtitle;
    quint32 color = 0;
    std::optional<QDateTime> time;
};

struct StockAlert
{
    QString title;
    QString detail;
    QString status;
    quint32 color = 0;
};

struct Metric
{
    QString title;
    QString value;
    QString caption;
    QString icon;
    quint32 color = 0;
    QString moduleId;
    QString footnote;
    bool positive = true;
};

// One row of the recent sales panel.
struct SaleRow
{
    int position = 0;
    QString invoice;
    QString customer;
    QString amount;
    quint32 amountColor = 0;
    QString time;
};

// Today's figures and the period's total.
struct DailyFigures
{
    qint64 periodTotal = 0;
    qint64 todayCount = 0;
    qint64 todayTotal = 0;
};

// The two ends of a period's reads, as dates "2026-03-01".
struct PeriodRange
{
    QString dateFrom;
    QString dateTo;
};

// Colours the figures hand out.
namespace colors {
inline constexpr quint32 rising = 0xFF16A34A;
inline constexpr quint32 falling = 0xFFEF4444;
inline constexpr quint32 primary = 0xFF007F7A;
inline constexpr quint32 lowStock = 0xFFEF4444;
inline constexpr quint32 expiring = 0xFFF3A63A;
} // namespace colors

// --- value readers -----------------------------------------------------------
QJsonObject mapOf(const QJsonValue &value);
// The value's text trimmed, or `fallback` when absent or blank.
QString textOf(const QJsonValue &value, const QString &fallback);
// "sold_at", or "created_at" when "sold_at" is absent, as a time in `zone`.
std::optional<QDateTime> saleTime(const QJsonObject &sale,
                                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// --- the period ----------------------------------------------------------------
// Year as a plain number, month and day with two digits.
QString dateText(const QDate &date);
// `days` calendar days ending today: a 7-day period starts six days back.
PeriodRange periodRange(int days, const QDate &today);

// --- derived figures -------------------------------------------------------------
// `now` is the current time; `zone` the local zone the days are counted in.
QList<ChartValue> salesTrend(const QList<QJsonObject> &sales, int days, const QDateTime &now,
                             const QTimeZone &zone = QTimeZone::systemTimeZone());
std::optional<double> salesDeltaPercent(const QList<ChartValue> &points);
// Tile 6's footnote for a delta.
QString deltaText(const std::optional<double> &delta);

QString paymentLabel(const QJsonValue &method);
quint32 paymentColor(const QJsonValue &method);
QList<ChartValue> paymentBreakdown(const QList<QJsonObject> &sales);

QList<TopProduct> topProducts(const QList<QJsonObject> &sales);

QList<ActivityItem> recentActivity(const DesktopSnapshot &snapshot,
                                   const QTimeZone &zone = QTimeZone::systemTimeZone());
QString relativeTime(const std::optional<QDateTime> &time, const QDateTime &now,
                     const QTimeZone &zone = QTimeZone::systemTimeZone());

QList<StockAlert> stockAlerts(const DesktopSnapshot &snapshot);
QString stockAlertCountText(const DesktopSnapshot &snapshot);
// The counts of the two alert lists: "—" when the list could not be read,
// the dashboard's whole count where it has one of the same moment, the
// cap followed by "+" for a list that filled its limit, else the length.
QString lowStockCountText(const DesktopSnapshot &snapshot);
QString expiringCountText(const DesktopSnapshot &snapshot);

DailyFigures dailyFigures(const DesktopSnapshot &snapshot, const QDateTime &now,
                          const QTimeZone &zone = QTimeZone::systemTimeZone());

QList<Segment> orderSegments(const QJsonObject &dashboard);
// The orders total in plain digits.
QString orderTotalText(const QList<Segment> &segments);
QList<Segment> paymentSegments(const QList<ChartValue> &breakdown);
// The payment total in the money format.
QString paymentTotalText(const QList<ChartValue> &breakdown);
// The sum of the points in the money format.
QString trendTotalText(const QList<ChartValue> &points);

QList<Metric> metrics(const DesktopSnapshot &snapshot, const QDateTime &now,
                      const QTimeZone &zone = QTimeZone::systemTimeZone());

QList<SaleRow> recentSaleRows(const DesktopSnapshot &snapshot, const QDateTime &now,
                              const QTimeZone &zone = QTimeZone::systemTimeZone());

// The greeting's name: the first word of the trimmed name, or the name as
// stored when it has none.
QString firstName(const QString &userName);

} // namespace korvi::overview
