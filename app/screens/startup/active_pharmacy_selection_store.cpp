/*
 * Remembers which of several approved pharmacies was chosen, as a small JSON record in the secure
 * store, and applies it to a later session. save() writes the pharmacy's id beside a fingerprint
 * of the session, and restore() computes the fingerprint again and selects the pharmacy if
 * version, fingerprint and membership agree. With fewer than two approved pharmacies, or without a
 * fingerprint, both remove the record instead. Nothing is cached in the object, which holds the
 * store by reference, so the store must outlive it.
 */
#include "active_pharmacy_selection_store.h"

#include "platform/secure_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

QString storageKeyText()
{
    return QString::fromLatin1(ActivePharmacySelectionStore::storageKey);
}

// Integers, numbers (truncated) and integer texts, like every server reader.
std::optional<qint64> lenientId(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Casting NaN or an infinity to an integer is undefined, so such a number counts as no id.
        if (!std::isfinite(number))
            return std::nullopt;
        // Truncation goes towards zero: 12.9 gives 12 and -12.9 gives -12.
        return static_cast<qint64>(std::trunc(number));
    }
    if (value.isString()) {
        bool ok = false;
        // " 42 " gives 42, while "42.5" and an empty text fail to parse and give no id.
        const qint64 id = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

bool isApproved(const AuthSession &session, qint64 pharmacyId)
{
    const auto &pharmacies = session.approvedPharmacies();
    return std::any_of(pharmacies.cbegin(), pharmacies.cend(),
                       [pharmacyId](const ApprovedPharmacyMembership &m) { return m.id == pharmacyId; });
}

AuthSession withoutSelection(const AuthSession &session)
{
    return session.copyWith({.clearSelectedPharmacy = true});
}

} // namespace

ActivePharmacySelectionStore::ActivePharmacySelectionStore(korvi::platform::SecureStore &secureStore)
    : m_secureStore(secureStore)
{}

std::optional<QString> ActivePharmacySelectionStore::contextFingerprint(const AuthSession &session)
{
    QString identity;
    // A user id is preferred to the token, so a new token for the same user leaves the
    // fingerprint, and with it the stored choice, valid.
    if (session.userId().has_value()) {
        identity = QStringLiteral("user-id:") + QString::number(*session.userId());
    } else {
        const QString token = session.token().trimmed();
        if (token.isEmpty())
            return std::nullopt;
        identity = QStringLiteral("legacy-token:") + token;
    }

    // Trimmed, without duplicates and sorted, so that the order or repetition in which permissions
    // arrive does not change the hash.
    QStringList permissions;
    for (const QString &key : session.effectivePermissions()) {
        const QString trimmed = key.trimmed();
        if (!trimmed.isEmpty() && !permissions.contains(trimmed))
            permissions.append(trimmed);
    }
    // Code-unit order, independent of the locale.
    std::sort(permissions.begin(), permissions.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });

    QList<qint64> ids;
    for (const ApprovedPharmacyMembership &membership : session.approvedPharmacies()) {
        if (!ids.contains(membership.id))
            ids.append(membership.id);
    }
    // Sorted as numbers: 9 comes before 10, which a sort of the texts would reverse.
    std::sort(ids.begin(), ids.end());
    QStringList idTexts;
    for (const qint64 id : ids) {
        idTexts.append(QString::number(id));
    }

    // User 7 with permissions b, a and pharmacies 12, 3 gives "schema:1|user-id:7|permissions:a",
    // a line feed, then "b|memberships:3,12". Any change to this text makes the choices already
    // stored fail the comparison in restore().
    const QString text = QStringList{QStringLiteral("schema:1"), identity,
                                     QStringLiteral("permissions:") + permissions.join(QLatin1Char('\n')),
                                     QStringLiteral("memberships:") + idTexts.join(QLatin1Char(','))}
                             .join(QLatin1Char('|'));
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

AuthSession ActivePharmacySelectionStore::restore(const AuthSession &session)
{
    const std::optional<QString> fingerprint = contextFingerprint(session);
    if (session.approvedPharmacies().size() < 2 || !fingerprint) {
        clear();
        return withoutSelection(session);
    }
    std::optional<QString> stored;
    // A failed read leaves the record in place, unlike a mismatch, so a later restore can still
    // find it.
    try {
        stored = m_secureStore.read(storageKeyText());
    } catch (const std::exception &error) {
        qWarning("Pharmacy choice: the secure store could not be read: %s", error.what());
        return withoutSelection(session);
    }
    if (!stored || stored->trimmed().isEmpty())
        return withoutSelection(session);

    // Malformed text gives a null document, which is not an object and so ends at the clear()
    // below.
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const std::optional<qint64> id = lenientId(object.value(QStringLiteral("pharmacy_id")));
        const bool versionOne = object.value(QStringLiteral("version")).isDouble() &&
                                object.value(QStringLiteral("version")).toDouble() == 1.0;
        // The fingerprint covers the list of memberships but not the stored id itself, so the id
        // is checked against the approved pharmacies as well.
        if (versionOne && object.value(QStringLiteral("context")).toString() == *fingerprint && id &&
            isApproved(session, *id))
            return session.selectPharmacy(*id);
    }
    clear();
    return withoutSelection(session);
}

void ActivePharmacySelectionStore::save(const AuthSession &session)
{
    const std::optional<QString> fingerprint = contextFingerprint(session);
    const std::optional<qint64> pharmacyId = session.approvedPharmacyId();
    if (session.approvedPharmacies().size() < 2 || !pharmacyId || !fingerprint ||
        !isApproved(session, *pharmacyId)) {
        clear();
        return;
    }
    // Key order is part of the stored form: version, context, pharmacy_id.
    const QString json = QStringLiteral("{\"version\":1,\"context\":\"") + *fingerprint +
                         QStringLiteral("\",\"pharmacy_id\":") + QString::number(*pharmacyId) +
                         QLatin1Char('}');
    // The store reports a refused write by its return value; it becomes an exception here so that
    // the caller can give up the switch.
    if (!m_secureStore.write(storageKeyText(), json))
        throw std::runtime_error("the pharmacy choice could not be stored");
}

void ActivePharmacySelectionStore::clear()
{
    // A failed removal is logged and not passed on, so sign-out and restore can call this without
    // handling it.
    try {
        m_secureStore.remove(storageKeyText());
    } catch (const std::exception &error) {
        qWarning("Pharmacy choice: the stored choice could not be removed: %s", error.what());
    }
}
