#pragma once

#include "devserver/dev_records.h"
#include "devserver/json_util.h"
#include "devserver/sqlite_database.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace korvi::devserver {

// Statements of a pharmacy's own operations: item cards, sales with their
// lines, stock movements and the profile, and the JSON records the API
// answers with. Holds no rules; PharmacyLedger decides what may be written.
class ManagementStore final
{
public:
    struct InventoryFilter
    {
        // Matched, case-insensitively, against names, barcode and shelf place.
        QString query;
        // Exact match on the item's barcode or one of its units' barcodes.
        QString barcode;
        bool lowStock = false;
        // Expiry on or before today plus this many days; expired items included.
        std::optional<qint64> expiringDays;
        // At most this many rows; 0 for all.
        int limit = 0;
    };

    explicit ManagementStore(SqliteDatabase &db);

    std::optional<InventoryItemRow> item(qint64 organizationId, qint64 itemId);
    // Ordered by name, then id.
    std::vector<InventoryItemRow> items(qint64 organizationId, const InventoryFilter &filter,
                                        const QDate &today);
    // How many items items() gives without a limit, counted in the table;
    // none for a text or barcode filter, which only the lookup answers.
    std::optional<qint64> itemCount(qint64 organizationId, const InventoryFilter &filter, const QDate &today);
    bool barcodeTaken(qint64 organizationId, const QString &barcode, qint64 exceptItemId);
    // Gives the row a new id when it has none; returns the id.
    qint64 insertItem(const InventoryItemRow &row);
    void updateItem(const InventoryItemRow &row);
    void setStock(qint64 itemId, qint64 stockQuantity);

    // Stores the sale and its lines and numbers it; returns the id.
    qint64 insertSale(const SaleRow &sale);
    std::optional<SaleRow> sale(qint64 saleId);
    // The pharmacy's sale recorded under that operation id, if any.
    std::optional<SaleRow> saleByOperation(qint64 organizationId, const QString &clientOperationId);
    // Newest first; a bound is left out when absent. `until` is exclusive.
    std::vector<SaleRow> sales(qint64 organizationId, const std::optional<QDateTime> &from,
                               const std::optional<QDateTime> &until, int limit);
    qint64 salesCount(qint64 organizationId);

    void insertMovement(const StockMovementRow &row);

    // The stored profile, else one made from the organisation's own name and address.
    std::optional<ProfileRow> profile(qint64 organizationId);
    void saveProfile(const ProfileRow &row);
    // Returns whether it was inserted.
    bool insertProfileIfMissing(const ProfileRow &row);

    static Json itemJson(const InventoryItemRow &row);
    static Json saleJson(const SaleRow &row);
    static Json profileJson(const ProfileRow &row);
    // UTC with milliseconds and "Z": compares as text in time order.
    static QString timeText(const QDateTime &time);

private:
    QList<SaleLineRow> linesOf(qint64 saleId);

    SqliteDatabase &m_db;
};

} // namespace korvi::devserver
