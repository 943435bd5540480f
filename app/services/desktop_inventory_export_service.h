#pragma once

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/services/csv_export_writer.h"
#include "app/services/korvi_print_document.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::platform {
class StandardFolders;
}

// The inventory workspace's CSV file: the rows on screen, in their order,
// in the system's CSV format. Holds no state of its own; the page decides
// what is written and reports the outcome.
class DesktopInventoryExportService final
{
public:
    static inline const QString prefix = QStringLiteral("korvi-pharma-inventory");

    // `folders` must outlive the service.
    explicit DesktopInventoryExportService(const korvi::platform::StandardFolders &folders);

    // The document itself, for the export and its tests. Numbers are plain
    // integers, the expiry as stored, and a blank name stays blank.
    static korvi::services::CsvDocument document(const QList<QJsonObject> &rows);

    // The A4 print of the same rows: names with their fallback, money in
    // the money format, "-" for a missing barcode, expiry or shelf, and the
    // filter and sort the rows were chosen by.
    static KorviPrintDocument printDocument(const QList<QJsonObject> &rows, DesktopInventoryFilter filter,
                                            DesktopInventorySort sort);

    // Ends with the written file's path, or fails with
    // korvi::services::CsvExportError.
    QCoro::Task<QString> exportCsv(QList<QJsonObject> rows) const;

private:
    korvi::services::CsvExportWriter m_writer;
};
