/*
 * Serves team members to a view, one row per member, and answers questions about a card by row or
 * by membership id. Replacing the members resets the whole model, while a new busy set leaves the
 * rows in place and only announces changed data. A row number therefore holds until the next
 * setMembers.
 */
#include "team_member_list_model.h"

#include "app/screens/team/team_member_view.h"

using korvi::models::TeamMember;

int TeamMemberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_members.size());
}

QVariant TeamMemberListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_members.size())
        return {};
    const TeamMember &member = m_members.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return member.name;
    case Qt::ToolTipRole:
        return team_view::roleText(member);
    default:
        return {};
    }
}

void TeamMemberListModel::setMembers(QList<TeamMember> members)
{
    beginResetModel();
    m_members = std::move(members);
    endResetModel();
}

void TeamMemberListModel::setBusy(QSet<qint64> membershipIds)
{
    m_busy = std::move(membershipIds);
    // An empty model has no first or last index to announce, so nothing is emitted. No roles are
    // named, which tells views that any of them may have changed.
    if (!m_members.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_members.size()) - 1));
}

void TeamMemberListModel::setNow(QDateTime now)
{
    m_now = std::move(now);
}

int TeamMemberListModel::rowOf(qint64 membershipId) const
{
    for (int row = 0; row < m_members.size(); ++row) {
        if (m_members.at(row).membershipId == membershipId)
            return row;
    }
    return -1;
}

bool TeamMemberListModel::isBusy(int row) const
{
    return m_busy.contains(m_members.at(row).membershipId);
}

bool TeamMemberListModel::isSelf(const TeamMember &member) const
{
    // Two unknown ids do not match: both must be present and equal.
    return m_currentUserId && member.userId && *m_currentUserId == *member.userId;
}

bool TeamMemberListModel::hasActions(int row) const
{
    const TeamMember &member = m_members.at(row);
    // A membership id below 1 would address "/team/pharmacy/0".
    return member.manageable && member.membershipId > 0;
}
