#pragma once

#include "app/services/csv_export_writer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::platform {
class StandardFolders;
}

// The procurement workspace's CSV file of purchase orders: the rows the
// table shows, in its order, in the system's one CSV format. Holds no state
// of its own; the page decides what is written and reports the outcome.
class DesktopProcurementExportService final
{
public:
    static inline const QString prefix = QStringLiteral("korvi-pharma-purchases");

    // `folders` must outlive the service.
    explicit DesktopProcurementExportService(const korvi::platform::StandardFolders &folders);

    // The document itself, for the export and its tests: order numbers and
    // warehouse names are text fields (guarded against formulas), totals
    // and item counts plain integers.
    static korvi::services::CsvDocument document(const QList<QJsonObject> &rows);

    // Ends with the written file's path, or fails with
    // korvi::services::CsvExportError.
    QCoro::Task<QString> exportOrdersCsv(QList<QJsonObject> rows) const;

private:
    korvi::services::CsvExportWriter m_writer;
};
