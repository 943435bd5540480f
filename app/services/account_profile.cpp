/*
 * Builds an immutable account profile from a JSON user object. An absent key and an explicit null
 * are treated alike: the name gets a default text, the phone becomes empty, the e-mail stays unset
 * and the roles are an empty list.
 */
#include "app/services/account_profile.h"

#include "app/models/json_readers.h"

#include <QJsonArray>

namespace korvi::services {

namespace {

bool isMissing(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

AccountProfile::AccountProfile(QString name, QString phone, std::optional<QString> email, QStringList roles)
    : m_name(std::move(name))
    , m_phone(std::move(phone))
    , m_email(std::move(email))
    , m_roles(std::move(roles))
{}

AccountProfile AccountProfile::fromJson(const QJsonObject &user)
{
    const QJsonValue name = user.value(QStringLiteral("name"));
    const QJsonValue phone = user.value(QStringLiteral("phone"));
    const QJsonValue email = user.value(QStringLiteral("email"));
    const QJsonValue roles = user.value(QStringLiteral("roles"));

    QStringList roleKeys;
    if (!isMissing(roles)) {
        // QJsonValue::toArray would turn a wrong type into an empty list, so without this check a
        // malformed answer would look like a user without roles.
        if (!roles.isArray()) {
            throw json::FormatError("\"roles\" is not a list");
        }
        for (const QJsonValue &role : roles.toArray()) {
            roleKeys.append(json::text(role));
        }
    }
    return AccountProfile(isMissing(name) ? QStringLiteral("مستخدم") : json::text(name),
                          isMissing(phone) ? QString() : json::text(phone),
                          isMissing(email) ? std::nullopt : std::optional<QString>(json::text(email)),
                          std::move(roleKeys));
}

} // namespace korvi::services
