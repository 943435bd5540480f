#pragma once

#include "app/models/ordering_models.h"
#include "app/models/read_answer.h"
#include "app/models/team_member.h"
#include "app/services/korvi_print_section.h"
#include "app/services/korvi_print_service.h"

#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The reports screen's period: local dates, both days included.
struct ReportsDateRange
{
    QDate start;
    QDate end;
};

// Everything one load of the reports screen read: each answer as the client
// returned it, or the fallback of a read that failed, and the failures.
struct ReportsPrintSnapshot
{
    QJsonObject profile;
    // Its inventory counts are whole, where the reports' lists are cut.
    QJsonObject dashboard;
    QJsonObject reports;
    // At most 200 items.
    QList<QJsonObject> inventory;
    QList<QJsonObject> sales;
    QList<QJsonObject> orders;
    QList<QJsonObject> returns;
    QJsonObject statement;
    QJsonObject credit;
    QList<korvi::models::WarehouseSummary> warehouses;
    QJsonObject replenishmentSummary;
    QList<QJsonObject> suggestions;
    QList<QJsonObject> policies;
    QList<korvi::models::TeamMember> team;
    // Label + ": " + the failure's text, in the order the failures happened.
    QStringList issues;
    QStringList optionalIssues;
    // Some of the figures were read from, or computed on, this device's
    // copy rather than given by the server.
    bool fromLocalCopy = false;
    // Some were the server's stored earlier answer.
    bool keptServerAnswer = false;
    // Whether each of these reads answered: a figure of one that failed
    // (one the member may not read among them) is unknown, never 0.
    bool dashboardRead = true;
    bool reportsRead = true;
    bool inventoryRead = true;
    korvi::FigureSource dashboardSource = korvi::FigureSource::Server;
    korvi::FigureSource reportsSource = korvi::FigureSource::Server;
    // The row limit the inventory list filled, when it did.
    std::optional<int> inventoryCap;

    // The profile's "name_ar", else `fallback` when not blank, else
    // "الصيدلية".
    QString pharmacyName(const QString &fallback = {}) const;
};

enum class ReportsPageOrientation { portrait, landscape };

// One report of the screen. It carries no metadata: the screen adds the
// pharmacy, the period and the time of printing when it prints.
struct ReportsPrintDocument
{
    QString title;
    QString subtitle;
    QList<KorviPrintSection> sections;
    ReportsPageOrientation orientation = ReportsPageOrientation::portrait;

    // A4 (595.2756 x 841.8898 pt) with 2 cm margins; landscape swaps the
    // sides and keeps the margins.
    KorviPageFormat pageFormat() const;
    // True when any section has a row or a summary line.
    bool hasData() const;
};

// A card of the reports screen: a Material icon name, a short description
// and the report.
struct ReportsDocumentEntry
{
    QString icon;
    QString description;
    ReportsPrintDocument document;
};

namespace korvi::reports {

// "yyyy-MM-dd" with the year padded to four digits.
QString isoDate(const QDate &date);
// isoDate + " " + "HH:mm" (24-hour).
QString dateTimeText(const QDateTime &time);

// Whether a suggestion's "generated_at" falls in the period: not before the
// start day's local midnight and before the local midnight after the end
// day. A value that is no date-time never does.
bool replenishmentGeneratedWithinRange(const QJsonValue &value, const ReportsDateRange &range);

// The fourteen reports in the order of the screen's cards: the full report,
// performance, sales record, inventory, stock movements, shortages and
// expiry, orders, returns, statement, credit status, smart replenishment,
// warehouse guide, team, pharmacy data. Never fails: a missing key gives its
// fallback and a value of the wrong shape reads as empty.
// `sessionPharmacyName` is the name the pharmacy data report falls back to.
QList<ReportsDocumentEntry> buildReportDocuments(const ReportsPrintSnapshot &snapshot,
                                                 const ReportsDateRange &range,
                                                 const QString &sessionPharmacyName);

} // namespace korvi::reports
