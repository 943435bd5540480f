/*
 * Turns sign-in JSON into a session and answers questions about pharmacies and permissions from
 * it. fromJson gathers the raw values into Fields, and the constructor derives the approved
 * pharmacies and the effective permissions from them. copyWith goes through the same constructor,
 * so the derived lists always match the fields they stand beside. toCacheJson writes the layout
 * that fromJson reads, but leaves out the chosen pharmacy, which therefore has to be selected
 * again after a reload.
 */
#include "auth_session.h"

#include "app/models/json_readers.h"
#include "app/security/korvi_access_policy.h"

#include <QJsonArray>
#include <QSet>

namespace {

// An absent key reads as an empty object, so callers can look up nested keys without checking
// first. A JSON null is present but is no object, so it throws.
QJsonObject objectOrEmpty(const QJsonObject &parent, const QString &key)
{
    const QJsonValue value = parent.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isObject())
        throw korvi::json::FormatError("\"" + key.toStdString() + "\" is not an object");
    return value.toObject();
}

QJsonArray listOrEmpty(const QJsonObject &parent, const QString &key)
{
    const QJsonValue value = parent.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw korvi::json::FormatError("\"" + key.toStdString() + "\" is not a list");
    return value.toArray();
}

// Keeps the server's order, and each id appears once, which lets the lookups below stop at their
// first match.
QList<ApprovedPharmacyMembership> readApprovedPharmacies(const QList<QJsonObject> &organizations)
{
    QList<ApprovedPharmacyMembership> result;
    QSet<qint64> seen;
    for (const QJsonObject &organization : organizations) {
        // Compared as JSON values, so a missing or non-string type or status simply fails to match
        // and the entry is skipped without an error.
        if (organization.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("pharmacy")) ||
            organization.value(QStringLiteral("status")) != QJsonValue(QStringLiteral("approved")))
            continue;
        const QJsonValue membership = organization.value(QStringLiteral("membership_status"));
        // An entry without a membership status counts as active; one that has it must say exactly
        // "active".
        if (!membership.isUndefined() && korvi::json::text(membership) != QStringLiteral("active"))
            continue;
        const auto id = korvi::json::parseInteger(organization.value(QStringLiteral("id")));
        // The first entry for an id wins. Ids 7, 7 and 0 give one membership, for 7.
        if (!id || *id <= 0 || seen.contains(*id))
            continue;
        seen.insert(*id);
        const QJsonValue nameValue = organization.value(QStringLiteral("name"));
        QString name = nameValue.isUndefined() ? QString() : korvi::json::text(nameValue).trimmed();
        // A missing or blank name gets a label built from the id, which keeps the rule that a
        // membership's name is never empty.
        if (name.isEmpty())
            name = QStringLiteral("صيدلية رقم ") + QString::number(*id);
        result.append({*id, name});
    }
    return result;
}

} // namespace

InvalidPharmacyChoice::InvalidPharmacyChoice(qint64 pharmacyId)
    : std::invalid_argument("The pharmacy is not an active approved membership.")
    , m_pharmacyId(pharmacyId)
{}

// Members are initialised in the order the class declares them, so m_fields must stay declared
// first: both derived lists read it, and the parameter has already been moved from.
AuthSession::AuthSession(Fields fields)
    : m_fields(std::move(fields))
    , m_approvedPharmacies(readApprovedPharmacies(m_fields.organizations))
    , m_effectivePermissions(KorviAccessPolicy::effectivePermissions(m_fields.permissions, m_fields.roles,
                                                                     m_fields.permissionsAuthoritative))
{}

AuthSession AuthSession::fromJson(const QJsonObject &json)
{
    using korvi::json::text;
    const QJsonObject user = objectOrEmpty(json, QStringLiteral("user"));
    const QJsonObject approval = objectOrEmpty(json, QStringLiteral("approval"));

    Fields fields;
    const QJsonValue token = json.value(QStringLiteral("token"));
    fields.token = token.isUndefined() || token.isNull() ? QString() : text(token);

    // The id inside the user object takes precedence; the top-level "user_id" is read only when
    // that one is missing or null. With neither, the session has no user id.
    QJsonValue id = user.value(QStringLiteral("id"));
    if (id.isUndefined() || id.isNull())
        id = json.value(QStringLiteral("user_id"));
    if (!id.isUndefined() && !id.isNull())
        fields.userId = korvi::json::parseInteger(id);

    const QJsonValue name = user.value(QStringLiteral("name"));
    fields.name = name.isUndefined() || name.isNull() ? QStringLiteral("مستخدم") : text(name);
    const QJsonValue status = user.value(QStringLiteral("status"));
    fields.status = status.isUndefined() || status.isNull() ? QStringLiteral("active") : text(status);

    for (const QJsonValue &organization : listOrEmpty(approval, QStringLiteral("organizations"))) {
        if (!organization.isObject())
            throw korvi::json::FormatError("an organisation is not an object");
        fields.organizations.append(organization.toObject());
    }
    for (const QJsonValue &role : listOrEmpty(user, QStringLiteral("roles")))
        fields.roles.append(text(role));
    // A permission may be a plain text or an object carrying a "name". Entries that come out empty
    // are dropped.
    for (const QJsonValue &permission : listOrEmpty(user, QStringLiteral("permissions"))) {
        QString key;
        if (permission.isObject()) {
            const QJsonValue permissionName = permission.toObject().value(QStringLiteral("name"));
            key = permissionName.isUndefined() || permissionName.isNull() ? QString() : text(permissionName);
        } else {
            key = text(permission);
        }
        if (!key.isEmpty())
            fields.permissions.append(key);
    }
    // Only a JSON true sets these two flags. A missing value, 1 or "true" leaves them false
    // instead of failing the whole read.
    fields.permissionsAuthoritative =
        user.value(QStringLiteral("permissions_authoritative")) == QJsonValue(true);
    fields.mustChangePassword = user.value(QStringLiteral("must_change_password")) == QJsonValue(true);
    return AuthSession(std::move(fields));
}

QJsonObject AuthSession::toCacheJson() const
{
    QJsonObject user;
    // Left out when unknown, so that reading the cache back gives an unset id again.
    if (m_fields.userId)
        user.insert(QStringLiteral("id"), *m_fields.userId);
    user.insert(QStringLiteral("name"), m_fields.name);
    user.insert(QStringLiteral("status"), m_fields.status);
    user.insert(QStringLiteral("roles"), QJsonArray::fromStringList(m_fields.roles));
    // After a reload permissions() returns this effective list, no longer the one the server sent.
    user.insert(QStringLiteral("permissions"), QJsonArray::fromStringList(m_effectivePermissions));
    user.insert(QStringLiteral("permissions_authoritative"), m_fields.permissionsAuthoritative);
    user.insert(QStringLiteral("must_change_password"), m_fields.mustChangePassword);

    QJsonArray organizations;
    for (const QJsonObject &organization : m_fields.organizations)
        organizations.append(organization);

    return QJsonObject{
        {QStringLiteral("token"), m_fields.token},
        {QStringLiteral("user"), user},
        {QStringLiteral("approval"), QJsonObject{{QStringLiteral("organizations"), organizations}}},
    };
}

// Unset members of `changes` keep the present values. The pharmacy id is not checked here;
// selectPharmacy does that before calling.
AuthSession AuthSession::copyWith(const Changes &changes) const
{
    Fields fields = m_fields;
    if (changes.mustChangePassword)
        fields.mustChangePassword = *changes.mustChangePassword;
    // Clearing wins when a new id is given as well. The flag is needed because an unset id already
    // means no change.
    if (changes.clearSelectedPharmacy)
        fields.selectedPharmacyId.reset();
    else if (changes.selectedPharmacyId)
        fields.selectedPharmacyId = changes.selectedPharmacyId;
    return AuthSession(std::move(fields));
}

AuthSession AuthSession::selectPharmacy(qint64 pharmacyId) const
{
    const bool approved =
        std::any_of(m_approvedPharmacies.cbegin(), m_approvedPharmacies.cend(),
                    [&](const ApprovedPharmacyMembership &m) { return m.id == pharmacyId; });
    if (!approved)
        throw InvalidPharmacyChoice(pharmacyId);
    // The other changes keep their defaults, so the password flag carries over untouched.
    return copyWith({.selectedPharmacyId = pharmacyId});
}

// The pharmacy to work in. With 4 and 9 approved, choosing 9 gives 9, while no choice or a choice
// of 5 gives none.
std::optional<qint64> AuthSession::approvedPharmacyId() const
{
    // A single membership needs no choice, and it is used even if the stored choice names another
    // id.
    if (m_approvedPharmacies.size() == 1)
        return m_approvedPharmacies.first().id;
    if (!m_fields.selectedPharmacyId)
        return std::nullopt;
    // The choice is matched against the current list because copyWith accepts any id.
    for (const ApprovedPharmacyMembership &membership : m_approvedPharmacies) {
        if (membership.id == *m_fields.selectedPharmacyId)
            return membership.id;
    }
    return std::nullopt;
}

std::optional<QString> AuthSession::approvedPharmacyName() const
{
    const auto id = approvedPharmacyId();
    if (!id)
        return std::nullopt;
    for (const ApprovedPharmacyMembership &membership : m_approvedPharmacies) {
        if (membership.id == *id)
            return membership.name;
    }
    return std::nullopt;
}

// Hands the policy the permissions as held in the fields, with the authoritative flag and the
// roles, and not the effective list that hasPermission searches.
bool AuthSession::canOpenModule(const QString &moduleId) const
{
    return KorviAccessPolicy::canOpenModule(moduleId, m_fields.permissions, m_fields.permissionsAuthoritative,
                                            m_fields.roles);
}

// An approved pharmacy is required in every case; after that either role or the permission is
// enough.
bool AuthSession::canUsePharmacyManagement() const
{
    return hasApprovedPharmacy() && (m_fields.roles.contains(QStringLiteral("pharmacy_admin")) ||
                                     m_fields.roles.contains(QStringLiteral("pharmacy_staff")) ||
                                     hasPermission(QStringLiteral("pharmacy.manage")));
}

bool AuthSession::canExportReports() const
{
    return hasPermission(QStringLiteral("reports.export"));
}

bool AuthSession::canPrintDocuments() const
{
    return hasPermission(QStringLiteral("documents.print"));
}

// The first role in the list decides the label, so the order in which roles arrive matters.
QString AuthSession::primaryRoleLabel() const
{
    if (m_fields.roles.isEmpty())
        return QStringLiteral("مستخدم الصيدلية");
    return KorviAccessPolicy::roleLabel(m_fields.roles.first());
}
