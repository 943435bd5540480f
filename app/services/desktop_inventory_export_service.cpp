/*
 * Renders one list of inventory rows in two ways: as a CSV document and as a printable table. Both
 * builders are static, read the rows by key and keep their order, but format differently: the CSV
 * keeps raw values for further calculation, the print uses values made for reading. exportCsv also
 * writes its document through the shared writer, while the print document is simply returned to
 * the caller.
 */
#include "desktop_inventory_export_service.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/ui/formats/number_format.h"

using korvi::services::CsvCell;
using korvi::services::CsvDocument;

DesktopInventoryExportService::DesktopInventoryExportService(const korvi::platform::StandardFolders &folders)
    : m_writer(folders)
{}

// Nine titles and nine cells, matched by position. With no rows the document is the title line
// alone.
CsvDocument DesktopInventoryExportService::document(const QList<QJsonObject> &rows)
{
    CsvDocument document;
    document.addTitles({QStringLiteral("اسم المادة"), QStringLiteral("الاسم العلمي"),
                        QStringLiteral("الباركود"), QStringLiteral("الكمية"), QStringLiteral("حد التنبيه"),
                        QStringLiteral("سعر الشراء IQD"), QStringLiteral("سعر البيع IQD"),
                        QStringLiteral("تاريخ الانتهاء"), QStringLiteral("الرف")});
    for (const QJsonObject &row : rows) {
        // Makes guarded text cells. A key that the row lacks reaches inventoryText as an undefined
        // value, with no fallback text given.
        const auto text = [&row](const char *key) {
            return CsvCell::of(inventoryText(row.value(QLatin1String(key))));
        };
        // Makes number cells, which skip the formula guard: a stock of -2 is written as "-2", not
        // "'-2".
        const auto number = [&row](const char *key) {
            return CsvCell::of(inventoryInt(row.value(QLatin1String(key))));
        };
        document.addRow({CsvCell::of(inventoryStoredName(row)), text("scientific_name"), text("barcode"),
                         number("stock_quantity"), number("minimum_stock_quantity"),
                         number("purchase_price_iqd"), number("sale_price_iqd"), text("expiry_date"),
                         text("shelf_location")});
    }
    return document;
}

// Builds one table section of seven columns, each row in the order of the headers. The filter and
// the sort are used for their labels only; the rows must already be chosen and ordered by them.
KorviPrintDocument DesktopInventoryExportService::printDocument(const QList<QJsonObject> &rows,
                                                                DesktopInventoryFilter filter,
                                                                DesktopInventorySort sort)
{
    KorviPrintSection section;
    section.title = QStringLiteral("المواد");
    section.headers = {QStringLiteral("المادة"), QStringLiteral("الباركود"), QStringLiteral("الكمية"),
                       QStringLiteral("الشراء"), QStringLiteral("البيع"),    QStringLiteral("الانتهاء"),
                       QStringLiteral("الرف")};
    section.emptyMessage = QStringLiteral("لا توجد بيانات.");
    section.layout = KorviPrintSectionLayout::table;
    const QString none = QStringLiteral("-");
    for (const QJsonObject &row : rows) {
        // The dash fallback belongs to the print alone. In the CSV a "-" would count as the start
        // of a formula and be written as "'-".
        const auto text = [&](const char *key) { return inventoryText(row.value(QLatin1String(key)), none); };
        const auto number = [&row](const char *key) { return inventoryInt(row.value(QLatin1String(key))); };
        // Table cells are plain strings here, so the quantity is turned into text as it is, while
        // both prices go through the money format.
        section.rows.append({inventoryProductName(row), text("barcode"),
                             QString::number(number("stock_quantity")),
                             iqFormat(number("purchase_price_iqd")), iqFormat(number("sale_price_iqd")),
                             text("expiry_date"), text("shelf_location")});
    }

    KorviPrintDocument document;
    document.title = QStringLiteral("كشف المخزون المكتبي");
    document.subtitle = QStringLiteral("النتائج الظاهرة في منصة المخزون");
    // The count is that of the rows passed in, so it matches the printed table and not the whole
    // stock.
    document.metadata = {{QStringLiteral("عدد المواد"), QString::number(rows.size())},
                         {QStringLiteral("الفلتر"), desktopInventoryFilterLabel(filter)},
                         {QStringLiteral("الفرز"), desktopInventorySortLabel(sort)}};
    document.sections = {section};
    document.isReceipt = false;
    return document;
}

// There is no co_await, so the file is written, or has failed, before the call returns its task.
// Being a coroutine still matters: a CsvExportError is kept in the task and thrown where the
// caller awaits it, as with the background exports.
QCoro::Task<QString> DesktopInventoryExportService::exportCsv(QList<QJsonObject> rows) const
{
    // Built and written in one step on the caller's thread: two hundred
    // lines take a millisecond, and the caller awaits the task as it would
    // a slower write.
    co_return m_writer.write(prefix, document(rows));
}
