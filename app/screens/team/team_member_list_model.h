#pragma once

#include "app/models/team_member.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QSet>

#include <optional>

// The team page's visible members, one row each, for the card delegate:
// the member itself, whether its status change is running, and whether the
// page offers it the actions menu.
class TeamMemberListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setMembers(QList<korvi::models::TeamMember> members);
    void setBusy(QSet<qint64> membershipIds);
    // The signed-in user's account: its own card offers no suspension and no
    // password reset.
    void setCurrentUserId(std::optional<qint64> userId) { m_currentUserId = userId; }
    // What "now" is for the last sign-in texts.
    void setNow(QDateTime now);

    const QList<korvi::models::TeamMember> &members() const { return m_members; }
    const korvi::models::TeamMember &memberAt(int row) const { return m_members.at(row); }
    int rowOf(qint64 membershipId) const;
    bool isBusy(int row) const;
    bool isSelf(const korvi::models::TeamMember &member) const;
    // A menu is offered to a manageable member with a real membership id.
    bool hasActions(int row) const;
    const QDateTime &now() const { return m_now; }

private:
    QList<korvi::models::TeamMember> m_members;
    QSet<qint64> m_busy;
    std::optional<qint64> m_currentUserId;
    QDateTime m_now;
};
