/*
 * Keeps two kinds of record in SQLite: offline leases, found again by the SHA-256 digest of their
 * token, and the client operations already applied for a pharmacy. A lease goes in through
 * issueLease and comes back through lease with its stored bounds, which the caller has to compare
 * with the request. For operations the order is to ask appliedOperation first, apply the write
 * only when it finds nothing, then call recordApplied. A repeat is answered by passing the found
 * operation to currentRecord, which reads the record afresh through ManagementStore.
 */
#include "devserver/sync_store.h"

#include "devserver/management_store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace korvi::devserver {

namespace {

// The raw 32 digest bytes are bound as a blob both when storing and when looking up, so the two
// sides must keep using this one function to match.
QByteArray digestOf(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

} // namespace

SyncStore::SyncStore(SqliteDatabase &db)
    : m_db(db)
{}

QByteArray SyncStore::issueLease(const Lease &lease)
{
    // 32 bytes from the system generator become 43 base64url characters once the single padding
    // sign is dropped, so a token is 47 characters long with its prefix and needs no escaping in a
    // header.
    QByteArray random(32, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    const QByteArray token =
        "kol_" + random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    auto statement = m_db.prepare("INSERT INTO offline_leases (digest, user_id, organization_id, device_id, "
                                  "expires_at, revocation_epoch, "
                                  "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    statement.bindBlob(1, digestOf(token))
        .bindInt(2, lease.userId)
        .bindInt(3, lease.organizationId)
        .bindText(4, lease.deviceId)
        .bindText(5, ManagementStore::timeText(lease.expiresAt))
        .bindInt(6, lease.revocationEpoch)
        .bindText(7, ManagementStore::timeText(QDateTime::currentDateTimeUtc()))
        .run();
    // This is the one moment the token can be handed over, as the row holds nothing it could be
    // rebuilt from.
    return token;
}

// Finds a lease whether or not it has run out: expiry, device, user and revocation epoch are
// returned unchecked, so a caller must not take a found lease for a valid one.
std::optional<SyncStore::Lease> SyncStore::lease(const QByteArray &token)
{
    if (token.isEmpty())
        return std::nullopt;
    auto statement =
        m_db.prepare("SELECT user_id, organization_id, device_id, expires_at, revocation_epoch FROM "
                     "offline_leases WHERE digest = ?1");
    statement.bindBlob(1, digestOf(token));
    if (!statement.step())
        return std::nullopt;
    Lease lease;
    lease.userId = statement.columnInt(0);
    lease.organizationId = statement.columnInt(1);
    lease.deviceId = statement.columnText(2);
    lease.expiresAt = QDateTime::fromString(statement.columnText(3), Qt::ISODateWithMs);
    lease.revocationEpoch = statement.columnInt(4);
    return lease;
}

qint64 SyncStore::expireLeases(const QDateTime &now)
{
    // The times are compared as text, which gives the right order only while timeText writes every
    // time in one fixed-width form. The strict comparison leaves out leases already at or past
    // `now`, so a second call with the same `now` returns 0.
    auto statement = m_db.prepare("UPDATE offline_leases SET expires_at = ?1 WHERE expires_at > ?1");
    statement.bindText(1, ManagementStore::timeText(now)).run();
    // changes() reports the latest completed write on this connection, so no other statement may
    // write between the update and this query.
    auto changes = m_db.prepare("SELECT changes()");
    return changes.step() ? changes.columnInt(0) : 0;
}

std::optional<SyncStore::AppliedOperation> SyncStore::appliedOperation(qint64 organizationId,
                                                                       const QString &clientOperationId)
{
    auto statement = m_db.prepare("SELECT operation_type, http_status, record_id FROM sync_operations WHERE "
                                  "organization_id = ?1 AND client_operation_id = ?2");
    statement.bindInt(1, organizationId).bindText(2, clientOperationId);
    // The operations table is asked first, then the sales themselves. With no row here but sale 42
    // carrying the id, the result is type "sale.create", status 200 and record 42.
    if (!statement.step()) {
        auto sale =
            m_db.prepare("SELECT id FROM sales WHERE organization_id = ?1 AND client_operation_id = ?2");
        sale.bindInt(1, organizationId).bindText(2, clientOperationId);
        if (!sale.step())
            return std::nullopt;
        // A repeated sale is answered 200 with the sale it made.
        return AppliedOperation{QStringLiteral("sale.create"), 200, sale.columnInt(0)};
    }
    AppliedOperation operation;
    operation.operationType = statement.columnText(0);
    operation.httpStatus = int(statement.columnInt(1));
    if (!statement.isNull(2))
        operation.recordId = statement.columnInt(2);
    return operation;
}

// Inserts without looking for an earlier row, so the caller checks appliedOperation beforehand. It
// belongs in the same transaction as the write it describes, or a failure between the two would
// let a repeat apply again.
void SyncStore::recordApplied(qint64 organizationId, const QString &clientOperationId,
                              const AppliedOperation &operation, const QString &deviceId, qint64 userId)
{
    auto statement =
        m_db.prepare("INSERT INTO sync_operations (organization_id, client_operation_id, operation_type, "
                     "device_id, user_id, "
                     "http_status, record_id, applied_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    statement.bindInt(1, organizationId)
        .bindText(2, clientOperationId)
        .bindText(3, operation.operationType)
        .bindText(4, deviceId)
        .bindInt(5, userId)
        .bindInt(6, operation.httpStatus);
    // NULL marks an operation without a record. appliedOperation reads it back as an empty
    // recordId, and currentRecord then answers null.
    if (operation.recordId)
        statement.bindInt(7, *operation.recordId);
    else
        statement.bindNull(7);
    statement.bindText(8, ManagementStore::timeText(QDateTime::currentDateTimeUtc())).run();
}

Json SyncStore::appliedOperations()
{
    // Only rows of this table are listed, so a sale that appliedOperation knows through the sales
    // table alone does not appear.
    auto statement = m_db.prepare("SELECT organization_id, client_operation_id, operation_type, device_id, "
                                  "user_id, http_status, record_id, "
                                  "applied_at FROM sync_operations ORDER BY rowid");
    Json list = Json::array();
    while (statement.step()) {
        Json entry = Json::object();
        entry["organization_id"] = statement.columnInt(0);
        entry["client_operation_id"] = toStd(statement.columnText(1));
        entry["operation_type"] = toStd(statement.columnText(2));
        entry["device_id"] = toStd(statement.columnText(3));
        entry["user_id"] = statement.columnInt(4);
        entry["http_status"] = statement.columnInt(5);
        entry["record_id"] = statement.isNull(6) ? Json(nullptr) : Json(statement.columnInt(6));
        entry["applied_at"] = toStd(statement.columnText(7));
        list.push_back(std::move(entry));
    }
    return list;
}

Json SyncStore::currentRecord(ManagementStore &management, qint64 organizationId,
                              const AppliedOperation &operation)
{
    if (!operation.recordId)
        return nullptr;
    // The sale is fetched by its id alone, so the operation must come from a lookup for the right
    // pharmacy. The profile is fetched by pharmacy and ignores the id's value.
    if (operation.operationType == u"sale.create") {
        const std::optional<SaleRow> sale = management.sale(*operation.recordId);
        return sale ? ManagementStore::saleJson(*sale) : Json(nullptr);
    }
    if (operation.operationType == u"profile.update") {
        const std::optional<ProfileRow> profile = management.profile(organizationId);
        return profile ? ManagementStore::profileJson(*profile) : Json(nullptr);
    }
    // Every type other than the two above is taken to be about an inventory item, so a new
    // operation type with another kind of record needs its own branch before this one.
    const std::optional<InventoryItemRow> item = management.item(organizationId, *operation.recordId);
    return item ? ManagementStore::itemJson(*item) : Json(nullptr);
}

} // namespace korvi::devserver
