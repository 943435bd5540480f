#pragma once

#include "app/offline/offline_lease_credential.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QtGlobal>

#include <optional>

namespace korvi::platform {
class Clock;
class SecureStore;
} // namespace korvi::platform

namespace korvi::offline {

// Keeps at most one offline lease per scope in the secure store, under
// "pharmacy_management_offline_lease_v1:" + the scope's full hash. What it
// hands out is always usable now and issued for the scope's pharmacy; a
// stored lease that is not is deleted on the way. The keys it stored are
// listed under indexKey, so that a sign-out can remove every one of them,
// those of scopes left long ago included (the secure store cannot list its
// keys).
class OfflineLeaseStore final
{
public:
    static constexpr const char *keyPrefix = "pharmacy_management_offline_lease_v1";
    static constexpr const char *indexKey = "pharmacy_management_offline_lease_v1_keys";

    OfflineLeaseStore(platform::SecureStore &secureStore, const platform::Clock &clock,
                      QTimeZone localZone = QTimeZone::systemTimeZone());

    // The scope's lease when it belongs to `pharmacyId` and is usable now.
    std::optional<OfflineLeaseCredential> read(qint64 pharmacyId, const QString &scopeKey);
    // Keeps the bootstrap's lease when it is usable now and gives it; a lease
    // without a token or with an unreadable expiry clears the stored one and
    // gives none. Throws OfflineLeaseScopeException (after clearing) when
    // the lease's tenant is not this pharmacy.
    std::optional<OfflineLeaseCredential> saveBootstrapLease(const QJsonObject &lease, qint64 pharmacyId,
                                                             const QString &scopeKey);
    // Failures are ignored: a lease left behind expires on its own.
    void clear(const QString &scopeKey) noexcept;
    // Removes every lease this store has kept, whatever its scope (sign-out).
    void clearAll() noexcept;

    static QString keyForScope(const QString &scopeKey);
    // The lease without its token, for the local copy; {} for a non-object.
    static QJsonObject sanitizedMetadata(const QJsonValue &lease);

private:
    QStringList storedKeys();
    void setStoredKeys(const QStringList &keys);

    platform::SecureStore &m_secureStore;
    const platform::Clock &m_clock;
    QTimeZone m_localZone;
};

} // namespace korvi::offline
