#pragma once

#include "app/offline/offline_database_types.h"
#include "app/offline/offline_scope_transition_result.h"
#include "app/offline/offline_status_notifier.h"
#include "app/services/transport/active_scope_access.h"
#include "platform/connectivity_source.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace korvi::platform {
class Clock;
class ScheduledCall;
class Scheduler;
class SecureStore;
class StandardFolders;
struct PlatformServices;
} // namespace korvi::platform

namespace korvi::offline {

class OfflineDatabase;
class OfflineLeaseStore;
class OfflineSyncEngine;
class OfflineSyncIssues;
class OfflineWrites;
class LocalCaches;
class OneShotCompletion;
class ReachabilityProbe;

// The process's offline runtime: the active scope (whose local data are in
// use), work pinned to it, switching it, start-up, the server's
// reachability and the published status.
//
// Ordering, not locking, keeps the scope consistent: everything runs on the
// UI thread; transitions run strictly one after another in the order they
// were requested; a transition touches the scope only after pinned work and
// a running synchronisation have ended, and refuses new top-level work while
// it is under way; pinned work checks the scope again after its last wait.
//
// Tasks the runtime starts hold on to it: destroy it only once they ended.
class OfflineRuntime final : public QObject, public ActiveScopeAccess
{
    Q_OBJECT

public:
    // The sign-in token, or none while signed out.
    using TokenReader = std::function<std::optional<QString>()>;

    // One synchronisation, as handed to the sync engine's body.
    struct SyncRequest
    {
        bool forceRetry = false;
        QString scopeKey;
        QString token;
    };
    using SyncBody = std::function<QCoro::Task<>(SyncRequest request)>;

    // A pharmacy activation gives running work this long, and so does
    // sign-out, which then goes on without it.
    static constexpr std::chrono::milliseconds activationWaitLimit{45000};
    // How long a read waits for a running switch before it gives up.
    static constexpr std::chrono::milliseconds transitionWaitLimit{12000};
    // Reachability re-checks while the server answers, and while it does not.
    static constexpr std::chrono::milliseconds onlineRecheckInterval{30000};
    static constexpr std::chrono::milliseconds offlineRecheckInterval{5000};
    // The retry timer never fires sooner than this after a due time passed.
    static constexpr std::chrono::milliseconds overdueRetryDelay{250};

    static constexpr const char *deviceIdKey = "pharmacy_management_offline_device_id";
    static constexpr const char *leaseKeyPrefix = "pharmacy_management_offline_lease_v1";

    // An isolated runtime with the scope "unscoped" and nothing started.
    OfflineRuntime(const platform::StandardFolders &folders, platform::SecureStore &secureStore,
                   const platform::Clock &clock, platform::ConnectivitySource &connectivity,
                   platform::Scheduler &scheduler, std::unique_ptr<ReachabilityProbe> probe,
                   QTimeZone localZone = QTimeZone::systemTimeZone());
    ~OfflineRuntime() override;
    Q_DISABLE_COPY_MOVE(OfflineRuntime)

    // The runtime of the running program: system timers and the probe
    // against the API base of the build. `services` must outlive it.
    static std::unique_ptr<OfflineRuntime> createSystem(const platform::PlatformServices &services);

    // The process's one runtime. The application sets it up once at start;
    // asking before that is a programming error and ends the program.
    static OfflineRuntime &instance();
    static bool hasInstance();
    static OfflineRuntime &setUpInstance(std::unique_ptr<OfflineRuntime> runtime);
    // Destroys the process's runtime (at exit, and between tests).
    static void tearDownInstance();

    // --- scope keys --------------------------------------------------------
    static QString buildScopeKey(const QStringList &permissions, std::optional<qint64> pharmacyId,
                                 const QString &token, std::optional<qint64> userId);
    static std::optional<qint64> pharmacyIdFromScopeKey(const QString &scopeKey);

    QString activeScopeKey() const override;
    std::optional<qint64> activePharmacyId() const override;

    // --- transitions -------------------------------------------------------
    // Switches to the pharmacy's scope once pinned work and a running
    // synchronisation have ended, waiting at most activationWaitLimit;
    // beyond it the switch fails and changes nothing.
    QCoro::Task<OfflineScopeTransitionResult> activatePharmacy(qint64 pharmacyId, QStringList permissions,
                                                               QString token, std::optional<qint64> userId);
    // Switches to "signed-out" once running work has ended, or once it was
    // given activationWaitLimit: a sign-out is never held back for good.
    // Work still running then finds its scope changed when it ends.
    QCoro::Task<OfflineScopeTransitionResult> deactivateSession();
    // Start-up: set the scope at once. Refused while anything runs.
    void selectPharmacyScope(qint64 pharmacyId, const QStringList &permissions, const QString &token,
                             std::optional<qint64> userId);
    void lockSessionScope();
    // Waits for the transitions under way to end, at most transitionWaitLimit.
    QCoro::Task<> waitForScopeTransition();

    // --- scoped execution --------------------------------------------------
    using ActiveScopeAccess::runInActiveScope;
    QCoro::Task<> runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work) override;
    // For reads that may wait for a switch: waits for a running one first,
    // and once more when refused because one started meanwhile. Nested work
    // never waits, as that switch waits for its caller.
    QCoro::Task<> runInActiveScopeWhenReady(OfflineScopeLeaseContext inherited, PinnedWork work);
    QCoro::Task<> runInActiveScopeWhenReady(ScopedWork work);

    void setTokenReader(TokenReader reader) { m_tokenReader = std::move(reader); }
    bool hasTokenReader() const { return static_cast<bool>(m_tokenReader); }

    int transitionDepth() const { return m_transitionDepth; }
    bool scopeSwitching() const { return m_scopeSwitching; }
    int activeScopedWork() const { return m_activeScopedWork; }

    // --- start-up, reachability, status -------------------------------------
    // Opens the database, gives the device its id, watches the network and
    // starts the reachability monitor; once per process. Concurrent calls
    // share one start; after a failed start the next call starts again.
    QCoro::Task<> initialize();
    bool initialized() const { return m_initialized; }
    // Holds back the first reachability check (the first request of the
    // process: the network stack, a name lookup, TLS) until `holder` calls
    // the start it is handed; the program holds it until its first page has
    // painted. Without a holder the check starts with the runtime.
    using FirstCheckHolder = std::function<void(std::function<void()> start)>;
    void setFirstCheckHolder(FirstCheckHolder holder) { m_firstCheckHolder = std::move(holder); }
    // Empty until initialize has read or made it.
    QString deviceId() const { return m_deviceId; }

    OfflineStatusNotifier &status() { return m_status; }
    // Re-reads the counts and times of the current scope into status. The
    // read is posted on the next turn of the event loop, and every refresh
    // asked for before it has begun on the database thread shares it: that
    // read comes after every change made before any of them was asked for.
    QCoro::Task<> refreshStatus();
    // The refresh after a queued write, not waited for (a failure is
    // logged): its read comes `statusRefreshWindow` later, so the writes
    // of a burst (a till ringing sales up back to back) share one read
    // instead of each waiting behind the last one's.
    void refreshStatusAfterWrites();
    static constexpr std::chrono::milliseconds statusRefreshWindow{100};
    // Publishes figures read for `readScope`, as refreshStatus does with
    // the ones it reads; nothing when the active scope is another by now.
    void publishStatusFigures(const QString &readScope, const OfflineStatusFigures &figures);
    // One connectivity and reachability check; a check already running makes
    // this return at once. With `syncOnRecovery`, a server that answers
    // again starts a forced synchronisation.
    QCoro::Task<> checkReachabilityNow(bool syncOnRecovery);
    // Ends when the first check after start-up has ended, well or not.
    QCoro::Task<> waitForInitialReachability();
    bool reachabilityKnown() const { return m_reachabilityKnown; }
    bool serverKnownUnavailable() const override;
    void reportServerUnreachable() override;
    void reportRequestTimedOut() override;

    // --- synchronisation -----------------------------------------------------
    // One synchronisation at a time; the call returns at once when one runs,
    // while a switch is under way, without a network, a token reader, a
    // token or a pharmacy. Failures of the body are logged, never passed on
    // (a failed start-up is).
    QCoro::Task<> synchronize(bool forceRetry = false, bool verifyReachability = true);
    // What a synchronisation does while it holds the slot. Without one a
    // synchronisation only refreshes the status; the system runtime runs
    // the sync engine, which an isolated runtime installs with
    // installSyncEngine() once its API base points somewhere.
    void setSyncBody(SyncBody body) { m_syncBody = std::move(body); }
    void installSyncEngine();
    bool syncRunning() const { return m_syncRunning; }
    // Whether a later run is booked (a retry time, a stale send, a follow-up).
    bool retryBooked() const { return m_retryTimer != nullptr; }
    // After sign-in or start-up with a pharmacy: once the runtime has started
    // and the first reachability check has ended, starts a synchronisation
    // without a check of its own, and returns without waiting for it.
    QCoro::Task<> startSignedInSession();

    OfflineSyncEngine &syncEngine() { return *m_syncEngine; }
    OfflineLeaseStore &leaseStore() { return *m_leaseStore; }

    // --- sync issues ---------------------------------------------------------
    // See OfflineSyncIssues.
    QCoro::Task<QList<QJsonObject>> issues();
    QCoro::Task<> acceptServerVersion(QString clientOperationId);
    QCoro::Task<> repairFailedSalePaymentMethod(QString clientOperationId, QString paymentMethod);
    QCoro::Task<QString> suggestedSalePaymentMethod(QJsonObject issue);

    OfflineDatabase &database() { return *m_database; }
    // The local copy's summaries of the active scope (reports, dashboard, profile).
    LocalCaches &caches() { return *m_caches; }
    // The writes queued while the server is known to be unreachable.
    OfflineWrites &writes() { return *m_writes; }
    platform::SecureStore &secureStore() { return m_secureStore; }
    const platform::Clock &clock() const { return m_clock; }
    platform::Scheduler &scheduler() { return m_scheduler; }
    platform::ConnectivitySource &connectivity() { return m_connectivity; }
    const QTimeZone &localZone() const { return m_localZone; }
    // Starts synchronize() with its defaults without waiting for it; its
    // failures are logged.
    void synchronizeInBackground();
    // Expires when the runtime begins to go: its parts' coroutines check it
    // after every wait.
    std::weak_ptr<const bool> lifeToken() const { return m_life; }

    // Tells the pages that show figures that a change on this device (a
    // sale, an item or stock change, sent or queued) or a synchronisation
    // (operations settled, the copy refreshed) made them older.
    // Told on the next turn of the event loop, so the write that made the
    // change ends first.
    void noteFiguresChanged()
    {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT figuresChanged(); }, Qt::QueuedConnection);
    }

Q_SIGNALS:
    // A synchronisation took the slot and is about to run its body.
    void synchronizationStarted(bool forceRetry);
    // See noteFiguresChanged.
    void figuresChanged();

private:
    struct StartUp;

    QCoro::Task<OfflineScopeTransitionResult> transition(QString target,
                                                         std::optional<std::chrono::milliseconds> limit);
    QCoro::Task<> transitionBody(QString target, std::optional<std::chrono::milliseconds> limit,
                                 std::shared_ptr<OneShotCompletion> previous);
    QCoro::Task<> waitForRunningWork(std::optional<std::chrono::milliseconds> limit);
    void ensureIdleForDirectChange(const QString &message) const;
    void setScopeDirectly(const QString &target);
    void endScopedWork();
    void clearLeasesLeaving(const QString &left, const QString &entered);
    QCoro::Task<> adoptUnsettledOperations(QString target);

    QCoro::Task<> startUp();
    void readOrCreateDeviceId();
    void onConnectivityChanged(platform::Connectivity state);
    QCoro::Task<> refreshConnectivity(bool syncOnRecovery);
    void startReachabilityMonitor();
    QCoro::Task<> runMonitorCheck();
    QCoro::Task<> runFirstCheck(std::shared_ptr<OneShotCompletion> done);
    QCoro::Task<> runDetachedCheck();
    QCoro::Task<> checkReachabilityLogged(bool syncOnRecovery);
    QCoro::Task<> runDetachedSynchronize(bool forceRetry, bool verifyReachability);
    void publish(const OfflineStatusSnapshot::Changes &changes);

    void cancelRetryTimer();
    // Books the next run: at the earliest retry time, when a send left
    // running turns stale, and, unless `followUpAllowed` is false, soon for
    // a pending operation that no retry time covers.
    QCoro::Task<> rescheduleRetryTimer(bool followUpAllowed = true);

    const platform::Clock &m_clock;
    platform::SecureStore &m_secureStore;
    platform::ConnectivitySource &m_connectivity;
    platform::Scheduler &m_scheduler;
    std::unique_ptr<platform::Scheduler> m_ownedScheduler;
    std::unique_ptr<ReachabilityProbe> m_probe;
    QTimeZone m_localZone;
    std::unique_ptr<OfflineDatabase> m_database;
    OfflineStatusNotifier m_status;
    TokenReader m_tokenReader;
    SyncBody m_syncBody;
    std::unique_ptr<OfflineLeaseStore> m_leaseStore;
    std::unique_ptr<OfflineSyncEngine> m_syncEngine;
    std::unique_ptr<OfflineSyncIssues> m_syncIssues;
    std::unique_ptr<LocalCaches> m_caches;
    std::unique_ptr<OfflineWrites> m_writes;

    // Scope transitions and pinned work.
    int m_transitionDepth = 0;
    bool m_scopeSwitching = false;
    std::shared_ptr<OneShotCompletion> m_transitionFinished;
    std::shared_ptr<OneShotCompletion> m_transitionTail;
    int m_activeScopedWork = 0;
    std::shared_ptr<OneShotCompletion> m_scopedWorkDrained;

    // Synchronisation.
    bool m_syncRunning = false;
    std::shared_ptr<OneShotCompletion> m_syncInFlight;
    std::unique_ptr<platform::ScheduledCall> m_retryTimer;
    // The next run is the follow-up booked for operations no retry time
    // covered; such a run books no second follow-up unless a run was asked
    // for while it ran.
    bool m_nextRunIsFollowUp = false;
    bool m_runAskedWhileRunning = false;

    // The status read that refreshes join until it begins (see
    // refreshStatus), posted when its timer fires. A refresh asked for
    // `Now` brings a later read forward.
    struct StatusRead;
    enum class StatusUrgency { Now, AfterWrites };
    std::shared_ptr<StatusRead> m_statusRead;
    QTimer m_statusReadTimer;
    // A read of the active scope is posted or about to be, not begun.
    bool statusReadComing() const;
    QCoro::Task<> awaitStatusRead(StatusUrgency urgency);
    QCoro::Task<> beginStatusRead(std::shared_ptr<StatusRead> read);
    QCoro::Task<> runDetachedRefresh();

    // Start-up and reachability.
    bool m_initialized = false;
    FirstCheckHolder m_firstCheckHolder;
    std::shared_ptr<StartUp> m_initializing;
    std::shared_ptr<OneShotCompletion> m_initialReachability;
    bool m_reachabilityKnown = false;
    bool m_reachabilityChecking = false;
    std::unique_ptr<platform::ScheduledCall> m_reachabilityTimer;
    QMetaObject::Connection m_connectivitySubscription;
    platform::Connectivity m_lastConnectivity = platform::Connectivity::Unknown;
    QString m_deviceId;
    // Given up first thing in the destructor: a coroutine of the runtime,
    // or of the parts it owns, holding a weak copy tells after every wait
    // whether the runtime is still there.
    std::shared_ptr<const bool> m_life = std::make_shared<const bool>(true);
};

} // namespace korvi::offline
