#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvi::models {

// One permission of a staff member, as the server labels it.
struct TeamPermission
{
    QString name;
    QString label;

    // "name", and "label_ar" or else the name.
    static TeamPermission fromJson(const QJsonObject &json);
    // An element of "permissions": a record, or a bare key that is its own label.
    static TeamPermission fromValue(const QJsonValue &value);
};

// A member of the pharmacy's staff as the team page shows it. Roles and
// permissions are set on the server; the client only shows them.
struct TeamMember
{
    qint64 membershipId = 0;
    // The member's account; the page tells the signed-in user's own row by it.
    std::optional<qint64> userId;
    QString name;
    QString phone;
    QString status;
    QStringList roles;
    QStringList roleLabels;
    QList<TeamPermission> permissions;
    std::optional<QString> email;
    std::optional<QString> jobTitle;
    std::optional<QDateTime> lastLoginAt;
    bool mustChangePassword = false;
    bool isOwner = false;
    // The server refuses changes to the owner and to the caller's own membership.
    bool manageable = true;

    // Throws korvi::json::FormatError when "roles", "role_labels" or
    // "permissions" is present and not a list.
    static TeamMember fromJson(const QJsonObject &json);
};

} // namespace korvi::models
