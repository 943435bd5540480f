/*
 * Builds a staff member and its permissions from a server record. Plain fields take a default or
 * stay unset when they are absent, while a list field of the wrong type throws and no member is
 * returned. Permissions may come as records or bare keys, and both end up in the same name and
 * label pair.
 */
#include "app/models/team_member.h"

#include "app/models/iso_time.h"
#include "app/models/json_readers.h"

#include <QJsonArray>

namespace korvi::models {

namespace {

std::optional<QString> optionalTextOf(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // Comes before json::text, which would give the word "null" in place of an unset value.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return json::text(value);
}

QJsonArray listOf(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw json::FormatError(std::string("\"") + key + "\" is not a list");
    return value.toArray();
}

QStringList textsOf(const QJsonObject &json, const char *key)
{
    QStringList texts;
    // Elements are not checked for type: a number or a flag is kept in its text form.
    for (const QJsonValue &element : listOf(json, key))
        texts.append(json::text(element));
    return texts;
}

} // namespace

TeamPermission TeamPermission::fromJson(const QJsonObject &json)
{
    TeamPermission permission;
    permission.name = optionalTextOf(json, "name").value_or(QString());
    // The label falls back to the name just read, so the name must be set first. Both are empty
    // when the record holds neither.
    permission.label = optionalTextOf(json, "label_ar").value_or(permission.name);
    return permission;
}

TeamPermission TeamPermission::fromValue(const QJsonValue &value)
{
    if (value.isObject())
        return fromJson(value.toObject());
    const QString key = json::text(value);
    return TeamPermission{key, key};
}

TeamMember TeamMember::fromJson(const QJsonObject &json)
{
    TeamMember member;
    member.membershipId = json::parseInteger(json.value(QStringLiteral("membership_id"))).value_or(0);
    // Left unset when unreadable, unlike the membership id, so that a missing account is not
    // mistaken for account 0.
    member.userId = json::parseInteger(json.value(QStringLiteral("user_id")));
    member.name = optionalTextOf(json, "name").value_or(QStringLiteral("موظف"));
    member.phone = optionalTextOf(json, "phone").value_or(QString());
    member.status = optionalTextOf(json, "status").value_or(QStringLiteral("active"));
    member.roles = textsOf(json, "roles");
    member.roleLabels = textsOf(json, "role_labels");
    for (const QJsonValue &element : listOf(json, "permissions"))
        member.permissions.append(TeamPermission::fromValue(element));
    member.email = optionalTextOf(json, "email");
    member.jobTitle = optionalTextOf(json, "job_title");
    if (const std::optional<QString> lastLogin = optionalTextOf(json, "last_login_at"))
        member.lastLoginAt = time::parseIso8601(*lastLogin);
    // Only a real JSON true counts; 1, "true", null or a missing key all leave the flag off.
    member.mustChangePassword = json.value(QStringLiteral("must_change_password")) == QJsonValue(true);
    member.isOwner = json.value(QStringLiteral("is_owner")) == QJsonValue(true);
    // The test is turned round so that anything but a real false, a missing key included, leaves
    // the member manageable.
    member.manageable = json.value(QStringLiteral("manageable")) != QJsonValue(false);
    return member;
}

} // namespace korvi::models
