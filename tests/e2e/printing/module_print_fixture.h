#pragma once

#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace korvi::test {

// The process's offline runtime signed in as the demo owner of the first
// demo pharmacy against a demo devserver, with every new client pointed at
// it: what the module print service and button read through.
struct ModulePrintDevice
{
    static constexpr qint64 pharmacyId = 1;

    std::unique_ptr<DevServer> server;
    QTemporaryDir dir;
    std::unique_ptr<platform::RootedStandardFolders> folders;
    platform::MemorySecureStore store;
    platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    platform::FakeScheduler scheduler{clock};
    platform::FakeConnectivitySource connectivity;

    // False (with the reason in `error`) when the server or the runtime did not start.
    bool start(QString &error)
    {
        server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        if (!server->isReady()) {
            error = server->errorString();
            return false;
        }
        // Clients made with their default configuration read the origin here.
        qputenv("KORVI_API_ORIGIN", server->baseUrl().toUtf8());
        folders = std::make_unique<platform::RootedStandardFolders>(dir.path());
        const QString token = server->mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(services::ApiRequestPipeline::tokenKey), token);
        auto runtime = std::make_unique<offline::OfflineRuntime>(
            *folders, store, clock, connectivity, scheduler,
            std::make_unique<offline::HttpReachabilityProbe>(QUrl(server->apiUrl()), clock, scheduler));
        runtime->syncEngine().setApiBase(QUrl(server->apiUrl()));
        runtime->installSyncEngine();
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
        offline::OfflineRuntime &installed = offline::OfflineRuntime::setUpInstance(std::move(runtime));
        if (outcomeOf(installed.initialize()).error) {
            error = QStringLiteral("the runtime did not start");
            return false;
        }
        outcomeOf(installed.waitForInitialReachability());
        if (!installed.status().value().online()) {
            error = QStringLiteral("the runtime does not see the server");
            return false;
        }
        return true;
    }

    void stop()
    {
        if (!offline::OfflineRuntime::hasInstance())
            return;
        (void)QTest::qWaitFor([] { return !offline::OfflineRuntime::instance().syncRunning(); }, 20000);
        offline::OfflineRuntime::tearDownInstance();
    }

    // The paths (after /api/v1) of the reads a module print makes, since the
    // journal was cleared; the runtime's own traffic (sync, health) is left out.
    QStringList apiPaths()
    {
        static const QStringList prefixes{QStringLiteral("/pharmacy/management/"),
                                          QStringLiteral("/pharmacy/replenishment/"),
                                          QStringLiteral("/pharmacy/warehouses"),
                                          QStringLiteral("/orders"),
                                          QStringLiteral("/returns"),
                                          QStringLiteral("/finance/"),
                                          QStringLiteral("/team")};
        QStringList paths;
        for (const QJsonValue &entry : server->journal()) {
            const QString path = entry[QStringLiteral("path")].toString();
            if (!path.startsWith(u"/api/v1/"))
                continue;
            const QString rest = path.mid(7);
            for (const QString &prefix : prefixes) {
                if (rest.startsWith(prefix)) {
                    paths.append(rest);
                    break;
                }
            }
        }
        return paths;
    }
};

} // namespace korvi::test
