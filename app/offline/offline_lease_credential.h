#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QtGlobal>

#include <optional>

namespace korvi::offline {

// The offline lease the server issues with the bootstrap: pushes of queued
// work carry its token. Immutable.
class OfflineLeaseCredential final
{
public:
    // Renewed this long before it runs out, so a push never starts on a
    // lease that expires while the request travels.
    static constexpr qint64 usableMarginSeconds = 15;

    OfflineLeaseCredential(QString token, QDateTime expiresAt, qint64 pharmacyId, QSet<QString> modules,
                           std::optional<qint64> revocationEpoch);

    // Trimmed.
    const QString &token() const { return m_token; }
    // In UTC.
    const QDateTime &expiresAt() const { return m_expiresAt; }
    qint64 pharmacyId() const { return m_pharmacyId; }
    // Trimmed names, empty ones dropped.
    const QSet<QString> &modules() const { return m_modules; }
    const std::optional<qint64> &revocationEpoch() const { return m_revocationEpoch; }

    // A token, and still valid 15 s after `time`.
    bool isUsableAt(const QDateTime &time) const;

    // {"token", "expires_at" (UTC ISO-8601), "pharmacy_id", "modules" (sorted), "revocation_epoch"}.
    QJsonObject toStorageJson() const;
    // None unless the value is an object with a non-blank "token", an
    // "expires_at" that reads as a time (one without a zone is a wall time in
    // `localZone`) and a "pharmacy_id" that reads as an integer.
    static std::optional<OfflineLeaseCredential>
    fromStorageJson(const QJsonValue &value, const QTimeZone &localZone = QTimeZone::systemTimeZone());

    // The lease's "modules" list as texts, trimmed, blanks dropped.
    static QSet<QString> readModules(const QJsonValue &value);

    bool operator==(const OfflineLeaseCredential &) const = default;

private:
    QString m_token;
    QDateTime m_expiresAt;
    qint64 m_pharmacyId;
    QSet<QString> m_modules;
    std::optional<qint64> m_revocationEpoch;
};

} // namespace korvi::offline
