#include "app/services/reports_print_documents.h"

// Placeholder bodies: the report builders replace this file.

QString ReportsPrintSnapshot::pharmacyName(const QString &fallback) const
{
    const QString name = profile.value(QStringLiteral("name_ar")).toString().trimmed();
    if (!name.isEmpty())
        return name;
    if (!fallback.trimmed().isEmpty())
        return fallback.trimmed();
    return QStringLiteral("الصيدلية");
}

KorviPageFormat ReportsPrintDocument::pageFormat() const
{
    const double shortSide = 595.2756;
    const double longSide = 841.8898;
    const double margin = 56.6929;
    if (orientation == ReportsPageOrientation::landscape)
        return {longSide, shortSide, margin};
    return {shortSide, longSide, margin};
}

bool ReportsPrintDocument::hasData() const
{
    for (const KorviPrintSection &section : sections) {
        if (!section.rows.isEmpty() || !section.summary.isEmpty())
            return true;
    }
    return false;
}

namespace korvi::reports {

QString isoDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dateTimeText(const QDateTime &time)
{
    return isoDate(time.date()) + QLatin1Char(' ') + time.time().toString(QStringLiteral("HH:mm"));
}

bool replenishmentGeneratedWithinRange(const QJsonValue &, const ReportsDateRange &)
{
    return false;
}

QList<ReportsDocumentEntry> buildReportDocuments(const ReportsPrintSnapshot &, const ReportsDateRange &,
                                                 const QString &)
{
    return {};
}

} // namespace korvi::reports
