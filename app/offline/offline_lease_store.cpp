/*
 * Moves leases between the server's bootstrap answer and the secure store, holding none in memory.
 * saveBootstrapLease checks a fresh lease, lists its key in the index and then writes it; read
 * checks the stored text again each time, since a lease that was good when saved may have expired.
 * Both drop the scope's entry through clear when a check fails. The index is shared by saving,
 * clear and clearAll, and is rewritten as a whole on each change.
 */
#include "app/offline/offline_lease_store.h"

#include "app/models/json_readers.h"

#include "app/models/iso_time.h"
#include "app/offline/database_json.h"
#include "app/offline/offline_lease_scope_exception.h"
#include "app/offline/offline_logging.h"
#include "app/offline/offline_scope_key.h"
#include "platform/clock.h"
#include "platform/secure_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace korvi::offline {

OfflineLeaseStore::OfflineLeaseStore(platform::SecureStore &secureStore, const platform::Clock &clock,
                                     QTimeZone localZone)
    : m_secureStore(secureStore)
    , m_clock(clock)
    , m_localZone(std::move(localZone))
{}

QString OfflineLeaseStore::keyForScope(const QString &scopeKey)
{
    // The key depends on the scope alone, so a renewed lease overwrites the scope's earlier one.
    return QString::fromLatin1(keyPrefix) + QLatin1Char(':') + OfflineScopeKey::hash(scopeKey);
}

QJsonObject OfflineLeaseStore::sanitizedMetadata(const QJsonValue &lease)
{
    if (!lease.isObject())
        return {};
    QJsonObject copy = lease.toObject();
    // Only the top-level token is taken out, and from a copy, so the caller's lease keeps its own.
    copy.remove(QStringLiteral("token"));
    return copy;
}

std::optional<OfflineLeaseCredential> OfflineLeaseStore::read(qint64 pharmacyId, const QString &scopeKey)
{
    const QString key = keyForScope(scopeKey);
    try {
        const std::optional<QString> stored = m_secureStore.read(key);
        // With nothing stored there is nothing to delete, so this returns without reaching the
        // clear below.
        if (!stored || stored->trimmed().isEmpty())
            return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
        // A parse error gives no credential. Valid JSON that is not an object becomes an empty
        // object here and fails the token check in fromStorageJson.
        const std::optional<OfflineLeaseCredential> credential =
            error.error == QJsonParseError::NoError
                ? OfflineLeaseCredential::fromStorageJson(document.object(), m_localZone)
                : std::nullopt;
        // The pharmacy is compared as well as the scope's key, so an entry found under the right
        // key but issued for another pharmacy is not handed out.
        if (credential && credential->pharmacyId() == pharmacyId && credential->isUsableAt(m_clock.now()))
            return credential;
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "the stored offline lease could not be read:" << e.what();
    }
    // Reached by unreadable, foreign and expired leases, and also when the secure store throws
    // inside the try block.
    clear(scopeKey);
    return std::nullopt;
}

std::optional<OfflineLeaseCredential>
OfflineLeaseStore::saveBootstrapLease(const QJsonObject &lease, qint64 pharmacyId, const QString &scopeKey)
{
    // The token is checked before the tenant, so a lease without a token gives none even if it
    // names another pharmacy; the exception is kept for leases that carry a token.
    const QString token = json::recordText(lease.value(QLatin1String("token"))).trimmed();
    if (token.isEmpty()) {
        clear(scopeKey);
        return std::nullopt;
    }
    const QJsonObject tenant = lease.value(QLatin1String("tenant")).toObject();
    // A missing tenant counts as a foreign one: its type reads as an empty text, and an id that is
    // no integer gives an empty optional, which never equals pharmacyId.
    if (tenant.value(QLatin1String("type")).toString() != QLatin1String("pharmacy") ||
        json::recordInteger(tenant.value(QLatin1String("id"))) != pharmacyId) {
        // Cleared before the throw, so that a lease saved earlier for this scope is not used after
        // the refusal.
        clear(scopeKey);
        throw OfflineLeaseScopeException();
    }
    const QJsonValue expires = lease.value(QLatin1String("expires_at"));
    const std::optional<QDateTime> expiresAt =
        expires.isString() ? korvi::time::parseIso8601(expires.toString(), m_localZone) : std::nullopt;
    if (!expiresAt) {
        clear(scopeKey);
        return std::nullopt;
    }
    const OfflineLeaseCredential credential(
        token, *expiresAt, pharmacyId,
        OfflineLeaseCredential::readModules(lease.value(QLatin1String("modules"))),
        json::recordInteger(lease.value(QLatin1String("revocation_epoch"))));
    // Same margin as in read: a lease with 10 s left is dropped here, since the next read would
    // refuse it anyway.
    if (!credential.isUsableAt(m_clock.now())) {
        clear(scopeKey);
        return std::nullopt;
    }
    // A lease that cannot be stored still serves this synchronisation; the
    // next one bootstraps again.
    const QByteArray json = QJsonDocument(credential.toStorageJson()).toJson(QJsonDocument::Compact);
    const QString key = keyForScope(scopeKey);
    // Listed before it is written: a key listed but not written costs a
    // removal that finds nothing, one written but not listed would outlive
    // the sign-out.
    QStringList keys = storedKeys();
    // On a renewal the key is already listed, so the index is neither rewritten nor given a
    // duplicate.
    if (!keys.contains(key)) {
        keys.append(key);
        setStoredKeys(keys);
    }
    if (!m_secureStore.write(key, QString::fromUtf8(json)))
        qCWarning(lcOffline) << "the offline lease could not be stored";
    return credential;
}

void OfflineLeaseStore::clear(const QString &scopeKey) noexcept
{
    try {
        const QString key = keyForScope(scopeKey);
        m_secureStore.remove(key);
        QStringList keys = storedKeys();
        // The index is written only if the key was in it, which spares a write when a scope
        // without a lease is cleared.
        if (keys.removeAll(key) > 0)
            setStoredKeys(keys);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "clearing the offline lease failed:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "clearing the offline lease failed";
    }
}

void OfflineLeaseStore::clearAll() noexcept
{
    try {
        // The index is replaced once, after the loop. If a removal throws halfway, the old index
        // stands and the next call tries all its keys again, including those already removed.
        QStringList left;
        for (const QString &key : storedKeys()) {
            if (!m_secureStore.remove(key))
                left.append(key);
        }
        // A key that could not be removed stays listed for the next sign-out.
        setStoredKeys(left);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "clearing the offline leases failed:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "clearing the offline leases failed";
    }
}

QStringList OfflineLeaseStore::storedKeys()
{
    const std::optional<QString> stored = m_secureStore.read(QString::fromLatin1(indexKey));
    QStringList keys;
    if (!stored)
        return keys;
    // The colon matters: indexKey begins with keyPrefix too, but continues with "_keys", so the
    // index can't pass as a lease key.
    const QString prefix = QString::fromLatin1(keyPrefix) + QLatin1Char(':');
    // An index that does not parse gives an empty array, and so no keys.
    for (const QJsonValue &value : QJsonDocument::fromJson(stored->toUtf8()).array()) {
        // Only keys of leases are ever removed through the list.
        if (value.isString() && value.toString().startsWith(prefix))
            keys.append(value.toString());
    }
    return keys;
}

void OfflineLeaseStore::setStoredKeys(const QStringList &keys)
{
    const QString index = QString::fromLatin1(indexKey);
    // An empty list removes the index entry instead of storing "[]"; storedKeys reads an absent
    // index as no keys.
    if (keys.isEmpty()) {
        m_secureStore.remove(index);
        return;
    }
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact);
    if (!m_secureStore.write(index, QString::fromUtf8(json)))
        qCWarning(lcOffline) << "the list of offline leases could not be stored";
}

} // namespace korvi::offline
