#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/services/csv_export_writer.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvi::platform {
class StandardFolders;
}

// The customers page's two CSV files: the customers' debts and the period's
// cash summary, in the system's CSV format. Holds no state of its own; the
// page only decides what is written and reports the outcome.
class DesktopCustomerFinanceExportService final
{
public:
    static inline const QString customersPrefix = QStringLiteral("korvi-pharma-customers-debts");
    static inline const QString cashPrefix = QStringLiteral("korvi-pharma-cash-summary");

    // `folders` must outlive the service.
    explicit DesktopCustomerFinanceExportService(const korvi::platform::StandardFolders &folders);

    // The documents themselves, for the exports and their tests.
    static korvi::services::CsvDocument customersDocument(const QList<DesktopCustomerAccount> &accounts);
    static korvi::services::CsvDocument cashDocument(const DesktopCashSnapshot &snapshot,
                                                     const QList<QJsonObject> &sales);

    // Each ends with the written file's path, or fails with
    // korvi::services::CsvExportError.
    QCoro::Task<QString> exportCustomersCsv(QList<DesktopCustomerAccount> accounts) const;
    QCoro::Task<QString> exportCashCsv(DesktopCashSnapshot snapshot, QList<QJsonObject> sales) const;

private:
    korvi::services::CsvExportWriter m_writer;
};
