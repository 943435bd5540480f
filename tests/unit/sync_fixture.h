/*
 * Drives a sync engine against a local server and gives tests short calls to queue work, sync and
 * inspect the result. The constructor points the engine at the stub; signInAndStart must then run
 * before a test syncs, since it selects the scope, token and online state. Queued operations go
 * into the runtime's database, sync() sends them, and the answers come from the public fields,
 * which are read when a request arrives. A test can therefore change a field between two syncs and
 * the next request sees it.
 */
#pragma once

#include "app/models/iso_time.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_lease_store.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"
#include "tests/unit/sync_server_stub.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTest>
#include <QUuid>

namespace korvi::test {

// A runtime with pharmacy 1 active, signed in, started and online, whose
// sync engine talks to a loopback stub. The stub's bootstrap issues a lease
// valid for an hour of the fake clock; pushes are answered by `pushAnswer`,
// which applies everything unless a test says otherwise.
struct SyncFixture : RuntimeFixture
{
    SyncServerStub server;
    QString leaseToken = QStringLiteral("lease-1");
    // With another value than the pharmacy 1 that signInAndStart selects, the server issues a
    // lease for a different tenant.
    qint64 leaseTenant = 1;
    std::chrono::seconds leaseValidity{3600};
    QJsonArray serverInventory;
    QJsonArray serverSales;
    SyncServerStub::Handler pushAnswer = applied();
    // The body is built anew for each request, so the lease expiry follows the fake clock and
    // later changes to the inventory, sales or token are served.
    SyncServerStub::Handler bootstrapAnswer = [this](const SyncServerStub::Request &) {
        return SyncServerStub::json(200, bootstrapBody());
    };

    SyncFixture()
    {
        // The stub already listens here, so its port is known; the engine gets the address before
        // it is installed in the runtime.
        runtime->syncEngine().setApiBase(server.apiUrl());
        runtime->installSyncEngine();
        server.handler = [this](const SyncServerStub::Request &request) {
            return request.isBootstrap() ? bootstrapAnswer(request) : pushAnswer(request);
        };
    }

    QJsonObject bootstrapBody() const
    {
        // Expiry counts from the fake clock: at 09:00 with the default 3600 seconds the lease ends
        // at 10:00.
        const QJsonObject lease{
            {QStringLiteral("token"), leaseToken},
            {QStringLiteral("tenant"), QJsonObject{{QStringLiteral("type"), QStringLiteral("pharmacy")},
                                                   {QStringLiteral("id"), leaseTenant}}},
            {QStringLiteral("expires_at"),
             clock.now().addSecs(leaseValidity.count()).toString(Qt::ISODateWithMs)},
            {QStringLiteral("modules"), QJsonArray{QStringLiteral("sales"), QStringLiteral("inventory")}},
            {QStringLiteral("revocation_epoch"), 3},
        };
        return QJsonObject{
            {QStringLiteral("data"),
             QJsonObject{{QStringLiteral("lease"), lease},
                         {QStringLiteral("profile"), QJsonObject{{QStringLiteral("name"), "P"}}},
                         {QStringLiteral("dashboard"), QJsonObject()},
                         {QStringLiteral("reports"), QJsonObject()},
                         {QStringLiteral("inventory"), serverInventory},
                         {QStringLiteral("sales"), serverSales}}}};
    }

    // A push answer with one result for the operation that was sent.
    static SyncServerStub::Handler applied(const QString &verdict = QStringLiteral("applied"), int http = 201)
    {
        // The sent operation's id is echoed so the engine can match the result. Only the inner
        // http_status varies: applied(verdict, 409) still travels in an HTTP 200 answer.
        return [verdict, http](const SyncServerStub::Request &request) {
            return SyncServerStub::json(
                200,
                QJsonObject{
                    {QStringLiteral("results"),
                     QJsonArray{QJsonObject{{QStringLiteral("client_operation_id"), request.operationId()},
                                            {QStringLiteral("status"), verdict},
                                            {QStringLiteral("http_status"), http}}}}});
        };
    }

    void signInAndStart()
    {
        // The permission, token and user id equal the defaults of key(), so keep the two in step.
        runtime->selectPharmacyScope(1, {QStringLiteral("sales.create")}, QStringLiteral("token"), 7);
        runtime->setTokenReader([] { return std::optional<QString>(QStringLiteral("token")); });
        // By default a failed QVERIFY leaves only this helper; the calling test runs on, already
        // marked as failed.
        const auto start = outcomeOf(runtime->initialize());
        QVERIFY(!start.error);
        const auto first = outcomeOf(runtime->waitForInitialReachability());
        QVERIFY(first.finished);
        settle();
        QVERIFY(runtime->status().value().online());
    }

    // A queued sale with its temporary cached row; a later call queues later.
    QString queueSale(const QJsonObject &extra = {})
    {
        // One millisecond separates two queued operations, so their times differ and their order
        // is definite.
        clock.advanceMs(1);
        const qint64 localId = runtime->database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        QJsonObject payload{{QStringLiteral("items"), QJsonArray()},
                            {QStringLiteral("payment_method"), QStringLiteral("cash")},
                            {QStringLiteral("_local_key"), localKey}};
        // Extra fields go in last and replace defaults of the same name. Replacing _local_key
        // would part the payload from the cached row written below.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            payload.insert(it.key(), it.value());
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The operation and its pending row go in with one call and share localKey, which is how a
        // test finds the row of a queued sale.
        await(runtime->database().enqueueWithLocalChanges(
            offline::OutboxEntry{QStringLiteral("sales"), id, QStringLiteral("sale.create"), payload},
            {offline::CachedRecordWrite{
                offline::CachedTable::Sales,
                QJsonObject{{QStringLiteral("id"), localId},
                            {QStringLiteral("local_id"), localId},
                            {QStringLiteral("payment_method"), QStringLiteral("cash")}},
                localKey, QStringLiteral("pending")}}));
        return id;
    }

    // Queues the operation alone, without a cached row; localKeyOf is empty for it unless the
    // payload brings its own _local_key.
    QString queue(const QString &category, const QString &type, const QJsonObject &payload)
    {
        clock.advanceMs(1);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(runtime->database().enqueue(category, id, type, payload));
        return id;
    }

    offline::OutboxOperation operation(const QString &id)
    {
        // An unknown id gives a default operation, so a test's comparison fails instead of reading
        // an empty optional.
        return await(runtime->database().operation(id)).value_or(offline::OutboxOperation{});
    }

    bool saleRowExists(const QString &localKey)
    {
        return await(runtime->database().saleByLocalKey(localKey)).has_value();
    }

    static QString localKeyOf(const offline::OutboxOperation &operation)
    {
        return operation.payload.toObject().value(QStringLiteral("_local_key")).toString();
    }

    TaskOutcome<void> sync(bool forceRetry = false)
    {
        // The task may end before work it set off; settle() lets that finish without moving the
        // clock, so timed retries stay pending.
        auto outcome = outcomeOf(runtime->synchronize(forceRetry, false));
        settle();
        return outcome;
    }

    // Seconds from now to the operation's next retry; -1 when it has none.
    qint64 retryDelayOf(const QString &id)
    {
        const std::optional<QString> at = operation(id).nextRetryAt;
        if (!at)
            return -1;
        // Whole seconds, with the fraction cut off: a retry 29.999 seconds away gives 29, so
        // queueing another operation first can lower the result by one.
        return clock.now().secsTo(*korvi::time::parseIso8601(*at, QTimeZone::utc()));
    }

    std::optional<QString> storedLease()
    {
        // Reads the secure store directly under the key of the scope active now; after a change of
        // scope it looks at the new scope's lease.
        return secureStore.read(offline::OfflineLeaseStore::keyForScope(runtime->activeScopeKey()));
    }
};

} // namespace korvi::test
