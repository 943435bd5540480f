/*
 * Turns member records into what the page displays: role and permission texts, a relative sign-in
 * time, the filtered list and the counters. The functions keep no state; the current time is
 * passed in. What the record itself carries wins, and KorviAccessPolicy fills in role labels or
 * permissions only when the record's own list is empty.
 */
#include "team_member_view.h"

#include "app/security/korvi_access_policy.h"

#include <algorithm>

using korvi::models::TeamMember;
using korvi::models::TeamPermission;

namespace team_view {

QStringList roleLabels(const TeamMember &member)
{
    if (!member.roleLabels.isEmpty())
        return member.roleLabels;
    QStringList labels;
    for (const QString &role : member.roles)
        labels.append(KorviAccessPolicy::roleLabel(role));
    return labels;
}

QString roleText(const TeamMember &member)
{
    const QStringList labels = roleLabels(member);
    return labels.isEmpty() ? QStringLiteral("موظف") : labels.join(QStringLiteral("، "));
}

QList<TeamPermission> fallbackPermissions(const QStringList &roles)
{
    // With no explicit permissions passed, the result comes from the role bundles alone; a super
    // admin gets the full table. Sorting by key makes the order independent of the order of the
    // roles.
    QStringList keys = KorviAccessPolicy::effectivePermissions({}, roles);
    std::sort(keys.begin(), keys.end());
    QList<TeamPermission> permissions;
    for (const QString &key : std::as_const(keys))
        permissions.append(TeamPermission{key, KorviAccessPolicy::permissionLabel(key)});
    return permissions;
}

bool permissionsFromRoles(const TeamMember &member)
{
    return member.permissions.isEmpty();
}

QList<TeamPermission> displayPermissions(const TeamMember &member)
{
    return member.permissions.isEmpty() ? fallbackPermissions(member.roles) : member.permissions;
}

QString lastLoginText(const std::optional<QDateTime> &time, const QDateTime &now)
{
    if (!time || !time->isValid())
        return QStringLiteral("لم يسجل الدخول بعد");
    const QDateTime local = time->toLocalTime();
    // secsTo compares instants, so the two times may be in different time zones.
    const qint64 seconds = local.secsTo(now);
    const qint64 minutes = seconds / 60;
    // Integer division drops the remainder, so 59 seconds gives 0 minutes. A sign-in time ahead of
    // now gives a zero or negative count and also ends here.
    if (minutes < 1)
        return QStringLiteral("الآن");
    if (minutes < 60)
        return QStringLiteral("منذ ") + QString::number(minutes) + QStringLiteral(" دقيقة");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("منذ ") + QString::number(hours) + QStringLiteral(" ساعة");
    const qint64 days = hours / 24;
    // Each unit is cut down from the one before: 6 days and 23 hours is 167 hours, which gives 6
    // days, while 168 hours gives 7 and falls through to the date.
    if (days < 7)
        return QStringLiteral("منذ ") + QString::number(days) + QStringLiteral(" أيام");
    const QDate date = local.date();
    return QString::number(date.day()) + QLatin1Char('/') + QString::number(date.month()) + QLatin1Char('/') +
           QString::number(date.year());
}

bool isActive(const TeamMember &member)
{
    return member.status == u"active";
}

QList<TeamMember> visibleMembers(const QList<TeamMember> &members, const QString &query,
                                 const QString &statusFilter)
{
    const QString needle = query.trimmed().toLower();
    QList<TeamMember> visible;
    for (const TeamMember &member : members) {
        if (statusFilter != u"all" && member.status != statusFilter)
            continue;
        if (!needle.isEmpty()) {
            QStringList parts{member.name, member.phone, member.email.value_or(QString()),
                              member.jobTitle.value_or(QString())};
            parts += member.roles;
            parts += member.roleLabels;
            for (const TeamPermission &permission : member.permissions)
                parts.append(permission.label);
            // The texts are searched as one line joined by spaces, so a needle may also span the
            // end of one text and the start of the next.
            if (!parts.join(QLatin1Char(' ')).toLower().contains(needle))
                continue;
        }
        visible.append(member);
    }
    return visible;
}

Counters countersOf(const QList<TeamMember> &members)
{
    Counters counters;
    counters.total = int(members.size());
    for (const TeamMember &member : members) {
        if (isActive(member))
            ++counters.active;
        if (member.mustChangePassword)
            ++counters.mustChangePassword;
    }
    counters.suspended = counters.total - counters.active;
    return counters;
}

} // namespace team_view
