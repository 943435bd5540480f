#pragma once

#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_logging.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvi::test::pos {

// One till's device: the real runtime and management client, signed in as
// the demo owner in the first demo pharmacy against the devserver, with a
// real reachability probe. Wall time is a fake clock that starts at the
// real time, as the server dates its leases by the real one.
struct PosDevice
{
    static constexpr qint64 pharmacyId = 1;

    QTemporaryDir dir;
    platform::RootedStandardFolders folders{dir.path()};
    platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    platform::FakeScheduler scheduler{clock};
    platform::MemorySecureStore store;
    platform::FakeConnectivitySource connectivity;
    std::unique_ptr<offline::OfflineRuntime> runtime;
    std::shared_ptr<services::PharmacyManagementApi> api;

    explicit PosDevice(DevServer &server, services::PharmacyManagementLimits limits = {})
    {
        runtime = std::make_unique<offline::OfflineRuntime>(
            folders, store, clock, connectivity, scheduler,
            std::make_unique<offline::HttpReachabilityProbe>(QUrl(server.apiUrl()), clock, scheduler));
        runtime->syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime->installSyncEngine();
        const QString token = server.mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        api = std::make_shared<services::PharmacyManagementApi>(*runtime, store, limits);
        api->setApiBase(QUrl(server.apiUrl()));
    }

    // Work still running must end before the runtime does: a request on the
    // wire keeps the client alive and resumes inside the runtime when its
    // answer comes, and a test that failed half-way may leave a sync going.
    ~PosDevice()
    {
        (void)QTest::qWaitFor([this] { return !runtime->syncRunning() && runtime->activeScopedWork() == 0; },
                              20000);
        settle();
    }

    PosDevice(const PosDevice &) = delete;
    PosDevice &operator=(const PosDevice &) = delete;

    // Starts the runtime; true when its first check found the server.
    // What the start and its first check met goes to the test's log.
    bool start()
    {
        // The category is a static object the macro hands out as const.
        auto &offlineLog = const_cast<QLoggingCategory &>(lcOffline());
        const bool debugWasOn = offlineLog.isDebugEnabled();
        offlineLog.setEnabled(QtDebugMsg, true);
        const auto started = outcomeOf(runtime->initialize());
        if (!started.error)
            outcomeOf(runtime->waitForInitialReachability());
        offlineLog.setEnabled(QtDebugMsg, debugWasOn);
        const offline::OfflineStatusSnapshot status = runtime->status().value();
        if (started.error || !status.online())
            qWarning() << "the till did not start online:" << (started.error ? "start failed" : "")
                       << status.lastError().value_or(QString());
        return !started.error && status.online();
    }

    void settle()
    {
        for (int round = 0; round < 10; ++round) {
            runtime->database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }
};

} // namespace korvi::test::pos
