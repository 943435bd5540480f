#pragma once

#include "devserver/password_hasher.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvi::devserver {

// Rows of the devserver's tables as plain values.

struct OrganizationRow
{
    qint64 id = 0;
    QString type = QStringLiteral("pharmacy");
    QString name;
    QString governorate;
    QString address;
    // Approval of the organisation itself.
    QString status = QStringLiteral("approved");
};

struct UserRow
{
    qint64 id = 0;
    QString name;
    QString phone;
    QString status = QStringLiteral("active");
    PasswordDigest password;
    bool mustChangePassword = false;
    QStringList roles;
    bool permissionsAuthoritative = true;
};

struct MembershipRow
{
    qint64 userId = 0;
    qint64 organizationId = 0;
    // "approved" or "pending".
    QString status;
    QString role;
    QStringList permissions;
};

struct InventoryItemRow
{
    qint64 id = 0;
    qint64 organizationId = 0;
    QString nameAr;
    QString nameEn;
    QString barcode;
    // Always in base units (a tablet, a bottle).
    qint64 stockQuantity = 0;
    // Whole dinars per base unit.
    qint64 priceIqd = 0;
    QDate expiryDate;
    qint64 minimumStockQuantity = 0;
    // The units of sale as a JSON array of unit records.
    QByteArray unitsJson = "[]";
    QString scientificName;
    QString dosageForm;
    QString packSize;
    QString shelfLocation;
    // Whole dinars per base unit.
    qint64 purchasePriceIqd = 0;
    bool isActive = true;
    QString notes;
    // The central catalogue product the item was activated from, if any.
    std::optional<qint64> centralProductId;
    // A product a supplier document brought in new waits, inactive, until
    // the pharmacy sets its sale price and shelf ("pending", then "completed").
    bool requiresSetup = false;
    QString setupStatus;
    // Quantities, purchase price and batches come from supplier documents.
    bool receiptManaged = false;
};

// What the pharmacy shows about itself; name and address start as the
// organisation's own.
struct ProfileRow
{
    qint64 organizationId = 0;
    QString nameAr;
    QString phone;
    QString managerName;
    QString whatsappPhone;
    QString address;
    QString licenseNumber;
    QString internalNotes;
};

// One line of a recorded sale, with the values frozen at the time of sale.
struct SaleLineRow
{
    qint64 inventoryItemId = 0;
    QString productNameSnapshot;
    // Absent when the line was sold in the item's base unit without a unit record.
    std::optional<qint64> productUnitId;
    qint64 enteredQuantity = 0;
    qint64 baseQuantity = 0;
    qint64 factorToBase = 1;
    QString unitCode;
    QString unitName;
    qint64 minimumOrderQuantity = 1;
    qint64 unitPriceIqd = 0;
    qint64 lineTotalIqd = 0;
    // Purchase cost of the base quantity; feeds the gross profit.
    qint64 costIqd = 0;
};

struct SaleRow
{
    qint64 id = 0;
    qint64 organizationId = 0;
    QString saleNumber;
    // Set for sales pushed from a device's outbox.
    QString clientOperationId;
    QString customerName;
    QString customerPhone;
    qint64 subtotalIqd = 0;
    qint64 discountIqd = 0;
    qint64 totalIqd = 0;
    qint64 paidIqd = 0;
    QString paymentMethod;
    QString status = QStringLiteral("completed");
    QDateTime soldAt;
    QString notes;
    qint64 createdBy = 0;
    QDateTime createdAt;
    QList<SaleLineRow> lines;
};

struct StockMovementRow
{
    qint64 organizationId = 0;
    qint64 inventoryItemId = 0;
    qint64 quantityDelta = 0;
    qint64 stockAfter = 0;
    // "sale", "purchase", "return", "adjustment" or "waste".
    QString movementType;
    QString notes;
    std::optional<qint64> saleId;
    qint64 createdBy = 0;
};

// Where an organisation says it is, and whether the platform confirmed it.
struct LocationRow
{
    qint64 organizationId = 0;
    // Read only: the organisation's type and name.
    QString type;
    QString name;
    // "verified", "unverified" (captured, awaiting review) or "missing".
    QString state = QStringLiteral("missing");
    double latitude = 0;
    double longitude = 0;
    double accuracyMeters = 0;
    QDateTime capturedAt;
    QDateTime verifiedAt;
};

struct JournalRow
{
    QDateTime at;
    QByteArray method;
    QString path;
    QByteArray rawQuery;
    bool authorizationPresent = false;
    QByteArray contentType;
    qint64 bodySize = 0;
    // Absent when no answer was produced (the connection was dropped first).
    std::optional<int> status;
    bool handled = false;
    QString fault;
    // The connection it came on (HttpRequest::connection).
    quint64 connection = 0;
    // Only kept when the server runs for tests; secrets already masked.
    std::optional<QByteArray> body;
};

} // namespace korvi::devserver
