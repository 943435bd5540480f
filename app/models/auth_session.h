#pragma once

#include "approved_pharmacy_membership.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <optional>
#include <stdexcept>

// Raised by AuthSession::selectPharmacy for a pharmacy that is not one of
// the session's approved memberships.
class InvalidPharmacyChoice final : public std::invalid_argument
{
public:
    explicit InvalidPharmacyChoice(qint64 pharmacyId);

    QString argumentName() const { return QStringLiteral("pharmacyId"); }
    qint64 invalidValue() const { return m_pharmacyId; }

private:
    qint64 m_pharmacyId;
};

// The record of one sign-in: token, user, organisations, roles and
// permissions, and the pharmacy chosen in this run. Immutable; every
// change makes a new session.
class AuthSession final
{
public:
    struct Fields
    {
        QString token;
        std::optional<qint64> userId;
        QString name;
        QString status;
        QList<QJsonObject> organizations;
        QStringList roles;
        QStringList permissions;
        bool permissionsAuthoritative = false;
        bool mustChangePassword = false;
        std::optional<qint64> selectedPharmacyId;
    };

    explicit AuthSession(Fields fields);

    // From a sign-in answer, a session-check answer or the cached form.
    // Throws korvi::json::FormatError when a part has the wrong structure.
    static AuthSession fromJson(const QJsonObject &json);
    // The cached form. It always carries the effective permissions, so a
    // restart from the cache yields the same permission set (and so the
    // same scope) as the sign-in did.
    QJsonObject toCacheJson() const;

    struct Changes
    {
        std::optional<bool> mustChangePassword;
        std::optional<qint64> selectedPharmacyId;
        bool clearSelectedPharmacy = false;
    };
    AuthSession copyWith(const Changes &changes) const;
    // Throws InvalidPharmacyChoice when the id is not an approved pharmacy.
    AuthSession selectPharmacy(qint64 pharmacyId) const;

    const QString &token() const { return m_fields.token; }
    std::optional<qint64> userId() const { return m_fields.userId; }
    const QString &name() const { return m_fields.name; }
    const QString &status() const { return m_fields.status; }
    const QList<QJsonObject> &organizations() const { return m_fields.organizations; }
    const QStringList &roles() const { return m_fields.roles; }
    const QStringList &permissions() const { return m_fields.permissions; }
    bool permissionsAuthoritative() const { return m_fields.permissionsAuthoritative; }
    bool mustChangePassword() const { return m_fields.mustChangePassword; }
    std::optional<qint64> selectedPharmacyId() const { return m_fields.selectedPharmacyId; }

    const QList<ApprovedPharmacyMembership> &approvedPharmacies() const { return m_approvedPharmacies; }
    bool hasApprovedPharmacy() const { return !m_approvedPharmacies.isEmpty(); }
    std::optional<qint64> approvedPharmacyId() const;
    std::optional<QString> approvedPharmacyName() const;

    const QStringList &effectivePermissions() const { return m_effectivePermissions; }
    bool hasPermission(const QString &key) const { return m_effectivePermissions.contains(key); }
    bool canOpenModule(const QString &moduleId) const;
    bool canUsePharmacyManagement() const;
    bool canExportReports() const;
    bool canPrintDocuments() const;
    QString primaryRoleLabel() const;

private:
    Fields m_fields;
    // Derived once: sessions are immutable and these are read on every screen.
    QList<ApprovedPharmacyMembership> m_approvedPharmacies;
    QStringList m_effectivePermissions;
};
