#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

// Outbox rows for the offline centre's lists: the failed and conflicting
// operations that wait for the user's decision, or the pending operations
// that the last synchronisation put back in the queue with a reason. Each
// row is the row as the database hands it out (its columns by name and the
// decoded "payload").
class OfflineIssueModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Kind {
        // Failed or in conflict: settled by the user.
        Decision,
        // Back in the queue: sent again on its own; shown for its reason.
        Deferred,
    };

    enum Role {
        // Text under the label: the last error, or a fixed sentence.
        DetailRole = Qt::UserRole + 1,
        // "HTTP " + the last status; empty without one.
        HttpLineRole,
        // The row's status, "failed" when it has none.
        StatusRole,
        IsConflictRole,
        // The sale can be repaired by choosing its payment method.
        CanRepairRole,
        // The row is being settled now.
        BusyRole,
        OperationIdRole,
        // The whole row (QJsonObject).
        IssueRole,
        // Which sale the row is (number, total, time, items), or which
        // item a stock operation concerns (its name); empty for others.
        SummaryRole,
    };

    explicit OfflineIssueModel(Kind kind, QObject *parent = nullptr);

    Kind kind() const { return m_kind; }

    void setIssues(QList<QJsonObject> issues);
    const QList<QJsonObject> &issues() const { return m_issues; }
    // The operation being settled, empty for none; its row shows progress.
    void setBusyOperationId(const QString &id);
    QString busyOperationId() const { return m_busyId; }

    static QString noDetailsText();
    // What SummaryRole gives for a row.
    static QString summaryOf(const QJsonObject &issue);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    Kind m_kind;
    QList<QJsonObject> m_issues;
    QString m_busyId;
};
