/*
 * Serves a list of outbox rows, kept as JSON objects, to views through item roles. Nothing is
 * precomputed: data() reads the row anew for each request and leaves the interpretation of its
 * columns to OfflineIssueRules. The rows are replaced as a whole, while the operation being
 * settled is remembered separately by its id. The kind given at construction changes just one
 * answer, whether a row may be repaired.
 */
#include "offline_issue_model.h"

#include "app/models/json_readers.h"
#include "app/screens/offline/offline_issue_rules.h"
#include "app/ui/formats/left_to_right_run.h"

OfflineIssueModel::OfflineIssueModel(Kind kind, QObject *parent)
    : QAbstractListModel(parent)
    , m_kind(kind)
{}

QString OfflineIssueModel::noDetailsText()
{
    return QStringLiteral("لم يرسل الخادم تفاصيل إضافية.");
}

// A full reset makes views drop their selection and persistent indexes. The busy id is kept, so a
// new row with that id shows as busy at once.
void OfflineIssueModel::setIssues(QList<QJsonObject> issues)
{
    beginResetModel();
    m_issues = std::move(issues);
    endResetModel();
}

void OfflineIssueModel::setBusyOperationId(const QString &id)
{
    // An unchanged id returns early and spares the views a needless repaint.
    if (id == m_busyId)
        return;
    m_busyId = id;
    // The change can touch two rows, the one that was busy and the one that is now, so the whole
    // range is announced for BusyRole instead of searching for them. An empty list has no valid
    // first index to announce.
    if (!m_issues.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_issues.size()) - 1), {BusyRole});
}

// Tries the sale's description first and falls back to the item name, which also happens for a
// sale of which no part is known.
QString OfflineIssueModel::summaryOf(const QJsonObject &issue)
{
    const QString sale = OfflineIssueRules::saleSummary(issue);
    if (!sale.isEmpty())
        return sale;
    // A name from the server, cleaned and isolated as every shown name is.
    return korvi::ui::nameRun(
        korvi::json::recordText(issue.value(QLatin1String(OfflineIssueRules::itemNameKey))));
}

int OfflineIssueModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, as the model is a flat list.
    return parent.isValid() ? 0 : int(m_issues.size());
}

QVariant OfflineIssueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_issues.size())
        return {};
    const QJsonObject &issue = m_issues.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return OfflineIssueRules::operationLabel(issue.value(QLatin1String("operation_type")));
    case Qt::AccessibleTextRole: {
        const QString label = OfflineIssueRules::operationLabel(issue.value(QLatin1String("operation_type")));
        const QString summary = summaryOf(issue);
        return summary.isEmpty() ? label : label + QStringLiteral(": ") + summary;
    }
    case DetailRole: {
        const QString error = korvi::json::recordText(issue.value(QLatin1String("last_error"))).trimmed();
        return error.isEmpty() ? noDetailsText() : error;
    }
    case Qt::ToolTipRole:
        // The full text where the tile had to cut it.
        return data(index, DetailRole);
    case HttpLineRole: {
        const QString status = OfflineIssueRules::httpStatusText(issue);
        return status.isEmpty() ? QString() : QStringLiteral("HTTP ") + status;
    }
    case StatusRole:
        return OfflineIssueRules::statusOf(issue);
    case IsConflictRole:
        return OfflineIssueRules::statusOf(issue) == QLatin1String("conflict");
    case CanRepairRole:
        // Deferred rows never offer the repair, even when the refusal matches, because they are
        // sent again without the user.
        return m_kind == Kind::Decision && OfflineIssueRules::isMissingPaymentMethodIssue(issue);
    case BusyRole: {
        const QString id = OfflineIssueRules::operationIdOf(issue);
        // An empty m_busyId means that nothing is being settled; without the first test, each row
        // lacking an id would then count as busy.
        return !id.isEmpty() && id == m_busyId;
    }
    case OperationIdRole:
        return OfflineIssueRules::operationIdOf(issue);
    case IssueRole:
        return QVariant::fromValue(issue);
    case SummaryRole:
        return summaryOf(issue);
    default:
        return {};
    }
}
