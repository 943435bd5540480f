#pragma once

#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/services/transport/api_request_pipeline.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_preferences_store.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace korvi::test {

// The devices of one whole program (the window people run, signed in
// through its own pages): stores that outlive the application object, a
// wall clock that starts at the real time (the server dates its leases by
// it) and a scheduler moved on by hand, so the runtime's periodic checks
// come when wanted. The runtime talks to the default API base, as the
// program does; the app lock is off.
struct ProgramDevice
{
    platform::RootedStandardFolders folders;
    platform::MemorySecureStore secureStore;
    platform::MemoryPreferencesStore preferences;
    platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    platform::FakeScheduler scheduler{clock};
    platform::FakeConnectivitySource connectivity;
    platform::FakeDeviceAuthenticationService device;
    security::LocalAuthDeviceAuthenticator authenticator{device};
    std::unique_ptr<KorviPharmacyApp> app;

    explicit ProgramDevice(const QString &folder)
        : folders(folder)
    {
        connectivity.set(platform::Connectivity::Available);
        preferences.setValue(
            QString::fromLatin1(security::SharedPreferencesKorviAppLockSettingsStore::enabledKey), false);
        auto runtime = std::make_unique<offline::OfflineRuntime>(
            folders, secureStore, clock, connectivity, scheduler,
            std::make_unique<offline::HttpReachabilityProbe>(services::ApiRequestPipeline::defaultApiBase(),
                                                             clock, scheduler));
        runtime->installSyncEngine();
        offline::OfflineRuntime::setUpInstance(std::move(runtime));
    }

    // A sync still running ends before the program goes.
    ~ProgramDevice()
    {
        (void)QTest::qWaitFor([] { return !offline::OfflineRuntime::instance().syncRunning(); }, 20000);
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(100);
        offline::OfflineRuntime::tearDownInstance();
    }

    ProgramDevice(const ProgramDevice &) = delete;
    ProgramDevice &operator=(const ProgramDevice &) = delete;

    // Makes and shows the program's window.
    void start()
    {
        KorviPharmacyApp::Environment environment{
            .secureStore = secureStore,
            .preferences = preferences,
            .clock = clock,
            .authenticator = authenticator,
        };
        app = std::make_unique<KorviPharmacyApp>(environment);
        app->resize(1450, 900);
        app->show();
        app->activateWindow();
    }

    bool settledOn(KorviPharmacyApp::Page page) const
    {
        return app->bootFinished() && !app->booting() && app->page() == page;
    }

    // Moves the runtime's time on in small steps, each with real time for
    // the network: one long jump would also pass the probe's own limit while
    // it waits for its answer. While a synchronisation is running the clock
    // stands still, so that its limits do not pass under an answer that a
    // busy machine is slow to deliver; the steps are bounded by real time too.
    bool stepUntil(const std::function<bool()> &done, int steps = 400)
    {
        QElapsedTimer real;
        real.start();
        int moved = 0;
        while (!done() && moved < steps && real.elapsed() < 120'000) {
            if (!korvi::offline::OfflineRuntime::instance().syncRunning()) {
                scheduler.advance(std::chrono::milliseconds(250));
                ++moved;
            }
            if (QTest::qWaitFor(done, 20))
                return true;
        }
        return done();
    }
};

} // namespace korvi::test
