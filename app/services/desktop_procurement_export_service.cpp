/*
 * Turns purchase orders into CSV text and saves it through the shared writer. The static builder
 * reads each order through the procurement helpers; the coroutine builds the whole text before it
 * waits for the file.
 */
#include "desktop_procurement_export_service.h"

#include "app/desktop/view_models/desktop_customers_finance.h"
#include "app/desktop/view_models/desktop_procurement.h"

using korvi::services::CsvCell;
using korvi::services::CsvDocument;

DesktopProcurementExportService::DesktopProcurementExportService(
    const korvi::platform::StandardFolders &folders)
    : m_writer(folders)
{}

// Seven titles and seven cells, matched by position. No orders give the title line alone.
CsvDocument DesktopProcurementExportService::document(const QList<QJsonObject> &rows)
{
    CsvDocument document;
    document.addTitles({QStringLiteral("رقم الطلب"), QStringLiteral("المذخر / المورد"),
                        QStringLiteral("الحالة"), QStringLiteral("طريقة الدفع"),
                        QStringLiteral("الإجمالي IQD"), QStringLiteral("عدد المواد"),
                        QStringLiteral("تاريخ الطلب")});
    for (const QJsonObject &order : rows) {
        // Status and payment method are read as stored and then mapped to labels, so the file
        // shows the labels.
        document.addRow(
            {CsvCell::of(procurementOrderNumber(order)), CsvCell::of(procurementOrderWarehouseName(order)),
             CsvCell::of(procurementOrderStatusArabic(procurementOrderStatus(order))),
             CsvCell::of(procurementPaymentLabel(procurementOrderPaymentMethod(order))),
             CsvCell::of(procurementOrderTotal(order)), CsvCell::of(procurementOrderItemsCount(order)),
             CsvCell::of(financeDateTimeText(procurementOrderDate(order), QString()))});
    }
    return document;
}

QCoro::Task<QString> DesktopProcurementExportService::exportOrdersCsv(QList<QJsonObject> rows) const
{
    // The text is built here, on the caller's thread; only the file write
    // runs on a worker, so a long list never holds the window.
    auto writing = m_writer.writeInBackground(prefix, document(rows));
    // A missing folder or a failed write surfaces here or at the line above, and in both cases
    // reaches the caller through the task.
    co_return co_await std::move(writing);
}
