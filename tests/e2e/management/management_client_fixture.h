#pragma once

#include "app/models/auth_session.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/offline_runtime_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace korvi::test {

// The real management client, runtime and sync engine of one device,
// signed in as the demo owner in the first demo pharmacy, against the
// devserver. Reachability is what the test says (a scripted probe), so "the
// server is known to be unreachable" can hold while the devserver still
// answers and shows whether anything was sent. Wall time is a fake clock
// that starts at the real time (the server dates sales and leases by it).
//
// The device's files live in a folder that outlives the runtime, so a test
// can end the runtime and start a new one on the same database, as a
// restart of the program does.
struct ManagementDevice
{
    static constexpr qint64 pharmacyId = 1;
    static constexpr qint64 otherPharmacyId = 2;
    static constexpr qint64 userId = 1;

    // Short limits keep the time-out cases quick.
    static services::PharmacyManagementLimits quickLimits()
    {
        return {std::chrono::milliseconds(1500), std::chrono::milliseconds(600),
                std::chrono::milliseconds(1500)};
    }

    DevServer &server;
    services::PharmacyManagementLimits limits;
    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    platform::FakeScheduler scheduler{clock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    ScriptedProbe *probe = nullptr;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::unique_ptr<services::PharmacyManagementApi> api;
    QString token;
    qint64 pharmacy = pharmacyId;
    // The sync engine's limit for one push.
    std::chrono::milliseconds pushLimit{1500};

    explicit ManagementDevice(DevServer &server, services::PharmacyManagementLimits limits = quickLimits(),
                              qint64 pharmacy = pharmacyId)
        : server(server)
        , limits(limits)
        , pharmacy(pharmacy)
    {
        token = server.mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        open();
    }

    ~ManagementDevice() { close(); }

    // A runtime and a client on the device's files, the pharmacy selected,
    // nothing started.
    void open()
    {
        auto scripted = std::make_unique<ScriptedProbe>(scheduler);
        probe = scripted.get();
        runtime = std::make_unique<offline::OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                                            std::move(scripted));
        runtime->syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime->syncEngine().setTimeLimits(pushLimit, std::chrono::milliseconds(5000));
        runtime->installSyncEngine();
        runtime->selectPharmacyScope(pharmacy, permissions(), token, userId);
        api = std::make_unique<services::PharmacyManagementApi>(*runtime, store, limits);
        api->setApiBase(QUrl(server.apiUrl()));
    }

    // Ends the client and the runtime once their work has drained.
    void close()
    {
        if (!runtime)
            return;
        probe->release();
        settle();
        // A synchronisation a write started may still wait on the database:
        // it ends before the runtime whose engine it resumes in.
        (void)QTest::qWaitFor([this] { return !runtime->syncRunning(); }, 20000);
        settle();
        api.reset();
        runtime.reset();
    }

    static QStringList permissions() { return {QStringLiteral("pharmacy.sales")}; }

    // Starts the runtime; its first check finds the server reachable or not.
    bool start(bool reachable)
    {
        probe->setAnswer(reachable);
        if (outcomeOf(runtime->initialize()).error)
            return false;
        outcomeOf(runtime->waitForInitialReachability());
        settle();
        return runtime->reachabilityKnown() && runtime->serverKnownUnavailable() == !reachable;
    }

    // The server answers again: a check finds it and starts the recovery
    // synchronisation, which runs to its end here.
    void recover()
    {
        // A check still under way (a timer's, a write's) would drop this one.
        settle();
        probe->setAnswer(true);
        outcomeOf(runtime->checkReachabilityNow(true));
        settle();
        // Waits in real time: on a loaded machine the pushes and the closing
        // bootstrap can take seconds.
        const bool ended = QTest::qWaitFor([this] { return !runtime->syncRunning(); }, 60000);
        if (!ended)
            qWarning("the recovery synchronisation did not end within 60 s");
        settle();
    }

    // The server stops answering: a check finds it gone.
    void goOffline()
    {
        probe->setAnswer(false);
        // The runtime may be running a check of its own (one starts when a
        // request timed out): it drops a second one and answers for the
        // probe as it was; and the synchronisation that check started on
        // finding the server says the server is back when its answers come.
        // Ask until the answer is the probe's new one with no run left.
        const bool offline = QTest::qWaitFor(
            [this] {
                outcomeOf(runtime->checkReachabilityNow(false));
                settle();
                return runtime->serverKnownUnavailable() && !runtime->syncRunning();
            },
            15000);
        Q_UNUSED(offline); // the tests check serverKnownUnavailable() themselves
    }

    void synchronize()
    {
        outcomeOf(runtime->synchronize(true, true));
        settle();
    }

    void settle()
    {
        for (int round = 0; round < 10; ++round) {
            try {
                runtime->database().database().waitForFinished();
            } catch (const std::exception &) {
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    offline::OfflineDatabase &db() { return runtime->database(); }
    QString dbPath() const { return runtime->database().filePath(); }

    QList<offline::OutboxOperation> unsettled()
    {
        QList<offline::OutboxOperation> found;
        for (const offline::OutboxOperation &operation : await(db().pendingAll(true)))
            found.append(operation);
        for (const offline::OutboxOperation &operation : await(db().issues()))
            found.append(operation);
        return found;
    }

    qint64 localStock(qint64 itemId)
    {
        const std::optional<QJsonObject> item = await(db().inventoryByDisplayId(itemId));
        return item ? item->value(QStringLiteral("stock_quantity")).toInteger(-1) : -1;
    }
};

// The management requests the server saw (journal rows whose path is under
// /pharmacy/management but not its sync endpoints), as "METHOD path?query".
inline QStringList managementTrail(DevServer &server)
{
    QStringList lines;
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject entry = value.toObject();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (!path.contains(QStringLiteral("/pharmacy/management/")) ||
            path.contains(QStringLiteral("/sync/")))
            continue;
        QString line = entry.value(QStringLiteral("method")).toString() + QLatin1Char(' ') +
                       path.mid(path.indexOf(QStringLiteral("/pharmacy/management")));
        const QString query = entry.value(QStringLiteral("raw_query")).toString();
        if (!query.isEmpty())
            line += QLatin1Char('?') + query;
        lines.append(line);
    }
    return lines;
}

// The last journal row of a management request with this method and path
// ending, or an empty object.
inline QJsonObject lastRequest(DevServer &server, const QString &method, const QString &pathEnd)
{
    QJsonObject found;
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("method")).toString() == method &&
            entry.value(QStringLiteral("path")).toString().endsWith(pathEnd))
            found = entry;
    }
    return found;
}

// A sale line of the item's default unit with every snapshot field, as the
// point of sale sends it: the offline check completes nothing in it.
inline QJsonObject completeSaleLine(const QJsonObject &item, qint64 quantity)
{
    const qint64 unitId = item.value(QStringLiteral("default_sale_unit_id")).toInteger();
    QJsonObject unit;
    for (const QJsonValue &value : item.value(QStringLiteral("sale_units")).toArray()) {
        if (value.toObject().value(QStringLiteral("product_unit_id")).toInteger() == unitId)
            unit = value.toObject();
    }
    const qint64 factor = unit.value(QStringLiteral("factor_to_base")).toInteger();
    return QJsonObject{{"inventory_item_id", item.value(QStringLiteral("id"))},
                       {"product_unit_id", unitId},
                       {"quantity", quantity},
                       {"entered_quantity", quantity},
                       {"base_quantity", quantity * factor},
                       {"unit_price_iqd", unit.value(QStringLiteral("unit_price_iqd"))},
                       {"factor_to_base_snapshot", factor},
                       {"minimum_order_quantity", unit.value(QStringLiteral("minimum_order_quantity"))},
                       {"unit_code_snapshot", unit.value(QStringLiteral("code"))},
                       {"unit_name_snapshot", unit.value(QStringLiteral("name_ar"))}};
}

// The owner's session for the devices' pharmacy, with `permissions`.
inline AuthSession ownerSessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 1;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.organizations = {QJsonObject{{"type", "pharmacy"},
                                        {"status", "approved"},
                                        {"id", ManagementDevice::pharmacyId},
                                        {"name", QStringLiteral("صيدلية الشفاء")}}};
    fields.roles = {QStringLiteral("pharmacy_admin")};
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields).selectPharmacy(ManagementDevice::pharmacyId);
}

} // namespace korvi::test
