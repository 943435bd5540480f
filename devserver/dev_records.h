#pragma once

#include "devserver/password_hasher.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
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
    // Only kept when the server runs for tests; secrets already masked.
    std::optional<QByteArray> body;
};

} // namespace korvi::devserver
