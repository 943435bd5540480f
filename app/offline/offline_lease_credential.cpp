/*
 * Normalises a lease when it is built and turns it into the JSON kept in storage and back.
 * fromStorageJson checks the required fields, then builds through the same constructor, so token
 * and expiry end up in one form wherever they came from. An expired lease still parses, because
 * only isUsableAt judges it against the clock.
 */
#include "app/offline/offline_lease_credential.h"

#include "app/models/json_readers.h"

#include "app/offline/database_json.h"
#include "app/models/iso_time.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>

namespace korvi::offline {

OfflineLeaseCredential::OfflineLeaseCredential(QString token, QDateTime expiresAt, qint64 pharmacyId,
                                               QSet<QString> modules, std::optional<qint64> revocationEpoch)
    : m_token(token.trimmed())
    , m_expiresAt(expiresAt.toUTC())
    , m_pharmacyId(pharmacyId)
    , m_modules(std::move(modules))
    , m_revocationEpoch(revocationEpoch)
{}

bool OfflineLeaseCredential::isUsableAt(const QDateTime &time) const
{
    // The comparison is strict: a lease expiring at 12:00:15 is refused at 12:00:00 and accepted
    // one millisecond earlier.
    return !m_token.isEmpty() && m_expiresAt.isValid() &&
           m_expiresAt > time.toUTC().addSecs(usableMarginSeconds);
}

QJsonObject OfflineLeaseCredential::toStorageJson() const
{
    // A QSet has no fixed iteration order; sorting gives equal leases the same stored text.
    QStringList modules(m_modules.cbegin(), m_modules.cend());
    std::sort(modules.begin(), modules.end());
    return QJsonObject{
        {QStringLiteral("token"), m_token},
        {QStringLiteral("expires_at"), korvi::time::formatUtcMillis(m_expiresAt)},
        {QStringLiteral("pharmacy_id"), m_pharmacyId},
        {QStringLiteral("modules"), QJsonArray::fromStringList(modules)},
        {QStringLiteral("revocation_epoch"),
         m_revocationEpoch ? QJsonValue(*m_revocationEpoch) : QJsonValue(QJsonValue::Null)},
    };
}

std::optional<OfflineLeaseCredential> OfflineLeaseCredential::fromStorageJson(const QJsonValue &value,
                                                                              const QTimeZone &localZone)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue token = object.value(QLatin1String("token"));
    if (!token.isString() || token.toString().trimmed().isEmpty())
        return std::nullopt;
    const QJsonValue expires = object.value(QLatin1String("expires_at"));
    // An expiry that is not a JSON string, such as a number, is refused without trying to parse
    // it.
    const std::optional<QDateTime> expiresAt =
        expires.isString() ? korvi::time::parseIso8601(expires.toString(), localZone) : std::nullopt;
    if (!expiresAt)
        return std::nullopt;
    const std::optional<qint64> pharmacyId = json::recordInteger(object.value(QLatin1String("pharmacy_id")));
    if (!pharmacyId)
        return std::nullopt;
    // Modules and revocation epoch are optional: an unreadable one leaves an empty set or no epoch
    // and does not reject the lease.
    return OfflineLeaseCredential(token.toString(), *expiresAt, *pharmacyId,
                                  readModules(object.value(QLatin1String("modules"))),
                                  json::recordInteger(object.value(QLatin1String("revocation_epoch"))));
}

QSet<QString> OfflineLeaseCredential::readModules(const QJsonValue &value)
{
    QSet<QString> modules;
    // toArray gives an empty array for anything that is not a list. Names equal after trimming
    // collapse into one.
    for (const QJsonValue &entry : value.toArray()) {
        const QString name = json::recordText(entry).trimmed();
        if (!name.isEmpty())
            modules.insert(name);
    }
    return modules;
}

} // namespace korvi::offline
