#pragma once

#include "devserver/json_util.h"
#include "devserver/management_store.h"
#include "devserver/sqlite_database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace korvi::devserver {

// Offline leases (stored as digests, like sign-in tokens) and the record of
// operations that were applied, pushed or sent online with their
// "client_operation_id", which makes a repeat of the same (pharmacy,
// client_operation_id) on either path a no-op.
class SyncStore final
{
public:
    struct Lease
    {
        qint64 userId = 0;
        qint64 organizationId = 0;
        QString deviceId;
        QDateTime expiresAt;
        qint64 revocationEpoch = 0;
    };

    struct AppliedOperation
    {
        QString operationType;
        int httpStatus = 0;
        std::optional<qint64> recordId;
    };

    explicit SyncStore(SqliteDatabase &db);

    // A new random lease token; only its digest is kept.
    QByteArray issueLease(const Lease &lease);
    std::optional<Lease> lease(const QByteArray &token);
    // Every lease ends now; returns how many were still running.
    qint64 expireLeases(const QDateTime &now);

    // The write the pharmacy already made under this operation id, online or
    // pushed: one recorded here, or a sale that keeps the id itself (an
    // online sale is remembered by its sale alone).
    std::optional<AppliedOperation> appliedOperation(qint64 organizationId, const QString &clientOperationId);
    // The refusal of an operation id already used for another kind of write.
    static QString reusedIdText() { return QStringLiteral("معرّف العملية مستخدم لعملية أخرى."); }
    void recordApplied(qint64 organizationId, const QString &clientOperationId,
                       const AppliedOperation &operation, const QString &deviceId, qint64 userId);
    // Every applied operation, oldest first, for tests.
    Json appliedOperations();
    // The record an applied operation answers a repeat with: its record as
    // it stands now (none when it is gone).
    static Json currentRecord(ManagementStore &management, qint64 organizationId,
                              const AppliedOperation &operation);

private:
    SqliteDatabase &m_db;
};

} // namespace korvi::devserver
