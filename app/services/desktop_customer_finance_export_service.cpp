/*
 * Turns customer accounts, or a cash snapshot with its sales, into CSV text and passes that text
 * to the shared writer. The static builders fill a CsvDocument from their arguments and need no
 * folder, so they can run without touching the disk. The two coroutines call a builder first and
 * then wait for the write. Quoting and the formula guard happen inside addRow; the CsvCell::of
 * overload chosen here decides whether a field gets that guard.
 */
#include "desktop_customer_finance_export_service.h"

using korvi::services::CsvCell;
using korvi::services::CsvDocument;

namespace {

// A date-time cell: "2025-03-07 14:05", empty when missing.
QString dateTimeCell(const std::optional<QDateTime> &time)
{
    return financeDateTimeText(time, QString());
}

} // namespace

DesktopCustomerFinanceExportService::DesktopCustomerFinanceExportService(
    const korvi::platform::StandardFolders &folders)
    : m_writer(folders)
{}

// Cells match the titles by position: twelve of each, so a column added to one list needs its
// partner at the same place in the other. With no accounts the document is the title line alone.
CsvDocument
DesktopCustomerFinanceExportService::customersDocument(const QList<DesktopCustomerAccount> &accounts)
{
    CsvDocument document;
    document.addTitles(
        {QStringLiteral("العميل"), QStringLiteral("الهاتف"), QStringLiteral("عدد الفواتير"),
         QStringLiteral("فواتير آجلة"), QStringLiteral("إجمالي التعامل IQD"), QStringLiteral("المدفوع IQD"),
         QStringLiteral("المتبقي IQD"), QStringLiteral("حتى 30 يوم IQD"), QStringLiteral("31-60 يوم IQD"),
         QStringLiteral("61-90 يوم IQD"), QStringLiteral("أكثر من 90 يوم IQD"), QStringLiteral("آخر تعامل")});
    for (const DesktopCustomerAccount &account : accounts) {
        // The phone goes in as text, so a number stored as "+964" is written as "'+964". The
        // amounts go in as numbers, so an outstanding of -500 stays "-500" and can still be
        // summed.
        document.addRow({CsvCell::of(account.name), CsvCell::of(account.phone),
                         CsvCell::of(account.invoiceCount), CsvCell::of(account.creditInvoiceCount),
                         CsvCell::of(account.totalIqd), CsvCell::of(account.paidIqd),
                         CsvCell::of(account.outstandingIqd), CsvCell::of(account.aging.upTo30Iqd),
                         CsvCell::of(account.aging.days31To60Iqd), CsvCell::of(account.aging.days61To90Iqd),
                         CsvCell::of(account.aging.over90Iqd),
                         CsvCell::of(dateTimeCell(account.lastSaleAt))});
    }
    return document;
}

// Puts two tables of different width in one file: a summary of two columns, then the invoices with
// eight. The summary amounts are copied from the snapshot and not added up from the sales, so they
// agree with the invoice rows only if the caller passes both for the same set of sales.
CsvDocument DesktopCustomerFinanceExportService::cashDocument(const DesktopCashSnapshot &snapshot,
                                                              const QList<QJsonObject> &sales)
{
    CsvDocument document;
    document.addTitles({QStringLiteral("ملخص الصندوق")});
    document.addTitles({QStringLiteral("المؤشر"), QStringLiteral("القيمة IQD")});
    // Each label sits beside its amount, so the pair cannot drift apart when a line is moved or
    // added. The order here is the order in the file.
    const std::pair<const char16_t *, qint64> lines[] = {
        {u"إجمالي المبيعات", snapshot.totalIqd}, {u"إجمالي المقبوض", snapshot.paidIqd},
        {u"المتبقي", snapshot.outstandingIqd},   {u"المقبوض النقدي", snapshot.cashIqd},
        {u"البطاقات", snapshot.cardIqd},         {u"المحافظ", snapshot.walletIqd},
        {u"التحويلات", snapshot.transferIqd},    {u"دفعات مقدمة للبيع الآجل", snapshot.creditPaidIqd},
    };
    for (const auto &[label, amount] : lines)
        document.addRow({CsvCell::of(QString::fromUtf16(label)), CsvCell::of(amount)});
    // Marks where the summary ends. The next table has its own name and column titles, because the
    // ones above do not fit its columns.
    document.addEmptyLine();
    document.addTitles({QStringLiteral("الفواتير")});
    document.addTitles({QStringLiteral("رقم الفاتورة"), QStringLiteral("العميل"), QStringLiteral("الهاتف"),
                        QStringLiteral("طريقة الدفع"), QStringLiteral("الإجمالي IQD"),
                        QStringLiteral("المدفوع IQD"), QStringLiteral("المتبقي IQD"),
                        QStringLiteral("التاريخ")});
    for (const QJsonObject &sale : sales) {
        // The eight cells follow the title order above. The payment method is first read from the
        // sale and then turned into its label, so the file holds the label.
        document.addRow(
            {CsvCell::of(financeText(sale.value(QLatin1String("sale_number")), QStringLiteral("بدون رقم"))),
             CsvCell::of(financeCustomerName(sale)), CsvCell::of(financeCustomerPhone(sale)),
             CsvCell::of(financePaymentLabel(financePaymentMethod(sale))),
             CsvCell::of(financeSaleTotal(sale)), CsvCell::of(financeSalePaid(sale)),
             CsvCell::of(financeSaleOutstanding(sale)),
             CsvCell::of(dateTimeCell(financeDate(sale.value(QLatin1String("sold_at")))))});
    }
    return document;
}

// The accounts are taken by value because a coroutine keeps its parameters in its own frame, while
// a reference could dangle once the caller moves on. A missing folder makes writeInBackground
// throw at once, but inside this coroutine that error is held by the task and reaches the caller
// at its co_await.
QCoro::Task<QString>
DesktopCustomerFinanceExportService::exportCustomersCsv(QList<DesktopCustomerAccount> accounts) const
{
    // The document is built here; the file is written on a worker thread,
    // so the page stays responsive and its one-export-at-a-time rule holds
    // while the disk is slow.
    auto writing = m_writer.writeInBackground(customersPrefix, customersDocument(accounts));
    // Nothing after this wait uses the service or the accounts; the path or the CsvExportError
    // passes through unchanged.
    co_return co_await std::move(writing);
}

QCoro::Task<QString> DesktopCustomerFinanceExportService::exportCashCsv(DesktopCashSnapshot snapshot,
                                                                        QList<QJsonObject> sales) const
{
    // The snapshot and the sales are both read into the document before the first wait, so the
    // file shows their state at the call.
    auto writing = m_writer.writeInBackground(cashPrefix, cashDocument(snapshot, sales));
    co_return co_await std::move(writing);
}
