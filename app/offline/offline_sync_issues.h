#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

namespace korvi::offline {

class OfflineRuntime;

// Operations the server refused ("failed") or found in conflict stay on the
// device until the user settles them in the offline centre: by accepting
// the server's version (the local change is given up) or, for a refused
// sale, by sending it again with another payment method.
class OfflineSyncIssues final
{
public:
    explicit OfflineSyncIssues(OfflineRuntime &runtime);

    // The scope's failed and conflicting operations, newest change first, at
    // most 100: every stored column plus the decoded "payload".
    QCoro::Task<QList<QJsonObject>> issues();
    // Pinned to the active scope. An operation that does not exist changes
    // nothing; one that is no longer failed or conflicting stays as it is.
    QCoro::Task<> acceptServerVersion(QString clientOperationId);
    // Pinned to the active scope: supersedes a failed or conflicting sale by
    // a new pending copy paid by `paymentMethod` ("cash" or "credit").
    // Throws OfflineSyncException with the text the offline centre shows.
    QCoro::Task<> repairFailedSalePaymentMethod(QString clientOperationId, QString paymentMethod);
    // "cash" or "credit": the sale's own method, else that of its local copy, else "cash".
    QCoro::Task<QString> suggestedSalePaymentMethod(QJsonObject issue);

private:
    OfflineRuntime &m_runtime;
};

} // namespace korvi::offline
