#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvi::services {

// The signed-in user's own account as the account security page shows it.
// Immutable.
class AccountProfile final
{
public:
    AccountProfile(QString name, QString phone, std::optional<QString> email, QStringList roles);

    // From the "user" object of the profile answer; other keys are ignored.
    // Throws korvi::json::FormatError when "roles" is neither a list nor null.
    static AccountProfile fromJson(const QJsonObject &user);

    const QString &name() const { return m_name; }
    const QString &phone() const { return m_phone; }
    const std::optional<QString> &email() const { return m_email; }
    const QStringList &roles() const { return m_roles; }

private:
    QString m_name;
    QString m_phone;
    std::optional<QString> m_email;
    QStringList m_roles;
};

} // namespace korvi::services
