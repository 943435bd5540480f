#pragma once

#include "app/models/team_member.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the team page reads its members: role and permission texts, the last
// sign-in, the search and the counters. No widgets, so tests fix the time.
namespace team_view {

// The role labels the server sent, else the policy's label of each role key.
QStringList roleLabels(const korvi::models::TeamMember &member);
// "موظف" without labels, else the labels joined with "، ".
QString roleText(const korvi::models::TeamMember &member);
// The permissions a member holds by role alone, sorted by key.
QList<korvi::models::TeamPermission> fallbackPermissions(const QStringList &roles);
// The member's own permissions, else those of its roles.
QList<korvi::models::TeamPermission> displayPermissions(const korvi::models::TeamMember &member);
// True when the list shown comes from the roles rather than the server.
bool permissionsFromRoles(const korvi::models::TeamMember &member);

// "لم يسجل الدخول بعد", "الآن", "منذ N دقيقة", "منذ N ساعة", "منذ N أيام",
// else the local date as d/M/yyyy.
QString lastLoginText(const std::optional<QDateTime> &time, const QDateTime &now);

bool isActive(const korvi::models::TeamMember &member);

// The members that pass the status filter ("all", "active", "suspended":
// the status must equal it) and whose searched texts contain the needle
// (trimmed, lower-cased): name, phone, e-mail, job title, role keys and
// labels, and permission labels (never the keys).
QList<korvi::models::TeamMember> visibleMembers(const QList<korvi::models::TeamMember> &members,
                                                const QString &query, const QString &statusFilter);

struct Counters
{
    int total = 0;
    int active = 0;
    // Every status but "active" counts here.
    int suspended = 0;
    int mustChangePassword = 0;
};
Counters countersOf(const QList<korvi::models::TeamMember> &members);

} // namespace team_view
