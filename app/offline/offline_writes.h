#pragma once

#include "app/services/transport/offline_scope_lease_context.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace korvi::offline {

class OfflineRuntime;
class OneShotCompletion;

// The five writes the pharmacy-management client hands over while the
// server is known to be unreachable: a sale, a new item, an item edit, a
// stock adjustment and a profile edit. Each checks the request against the
// local copy, then queues its outbox operation and changes the local copy
// in ONE transaction (so a queued sale is never on disk without its lowered
// stock, or the other way round), and gives the local record in the shape
// the server would have answered with.
//
// Each runs pinned to the active scope (refused during a switch and without
// a pharmacy); an active `inherited` pin makes it part of the caller's
// pinned task. Writes of one runtime run one after another, so two sales
// never both pass the stock check against the same stock.
//
// Local checks fail with OfflineSyncException and write nothing. Once the
// transaction has committed the write has succeeded: the status refresh
// and the synchronisation started after it only log their failures.
//
// A write's reads, checks, transaction and status figures are one job of
// the database: each job awaited costs a wake-up of the database thread
// and posted events back on the window's thread.
class OfflineWrites final
{
public:
    explicit OfflineWrites(OfflineRuntime &runtime);
    ~OfflineWrites();
    OfflineWrites(const OfflineWrites &) = delete;
    OfflineWrites &operator=(const OfflineWrites &) = delete;

    // Each request may carry "client_operation_id", the id its online send
    // carried: the operation is queued under it (a sale keeps it in its
    // payload too; the others leave it out of what they queue and show).
    //
    // The local sale record ("pending_sync", negative id).
    QCoro::Task<QJsonObject> queueSale(QJsonObject request, OfflineScopeLeaseContext inherited = {});
    // The local item record (negative id).
    QCoro::Task<QJsonObject> queueInventoryCreate(QJsonObject item, OfflineScopeLeaseContext inherited = {});
    QCoro::Task<QJsonObject> queueInventoryUpdate(qint64 itemId, QJsonObject changes,
                                                  OfflineScopeLeaseContext inherited = {});
    // `adjustment`: "quantity_delta", "movement_type", optional "notes".
    QCoro::Task<QJsonObject> queueStockAdjustment(qint64 itemId, QJsonObject adjustment,
                                                  OfflineScopeLeaseContext inherited = {});
    QCoro::Task<QJsonObject> queueProfile(QJsonObject changes, OfflineScopeLeaseContext inherited = {});

private:
    // A write made and on disk; its answer.
    using Body = std::function<QCoro::Task<QJsonObject>()>;
    QCoro::Task<QJsonObject> run(OfflineScopeLeaseContext inherited, Body body);
    QCoro::Task<QJsonObject> saleBody(QJsonObject request);
    QCoro::Task<QJsonObject> createBody(QJsonObject item);
    QCoro::Task<QJsonObject> updateBody(qint64 itemId, QJsonObject changes);
    QCoro::Task<QJsonObject> adjustBody(qint64 itemId, QJsonObject adjustment);
    QCoro::Task<QJsonObject> profileBody(QJsonObject changes);
    void finish();

    OfflineRuntime &m_runtime;
    // Completes when the last write queued so far has committed or failed.
    std::shared_ptr<OneShotCompletion> m_tail;
};

} // namespace korvi::offline
