#include "app/offline/offline_runtime.h"

#include "app/models/iso_time.h"
#include "app/offline/http_reachability_probe.h"
#include "app/offline/local_caches.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_lease_store.h"
#include "app/offline/offline_logging.h"
#include "app/offline/offline_scope_key.h"
#include "app/offline/offline_scope_transition_exception.h"
#include "app/offline/offline_sync_engine.h"
#include "app/offline/offline_sync_issues.h"
#include "app/offline/offline_writes.h"
#include "app/offline/one_shot_completion.h"
#include "app/offline/reachability_probe.h"
#include "app/services/transport/api_abandoned_exception.h"
#include "app/services/transport/api_request_pipeline.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/scheduler.h"
#include "platform/secure_store.h"

#include <QCoro/QCoroFuture>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <atomic>
#include <exception>
#include <utility>

namespace korvi::offline {

namespace {

const QString kSwitching = QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل.");
const QString kNoPharmacy = QStringLiteral("لا توجد صيدلية نشطة لتنفيذ العملية المحلية.");
const QString kScopeChanged = QStringLiteral("تغير نطاق الصيدلية قبل اكتمال العملية.");
const QString kWorkNotDrained =
    QStringLiteral("لم يكتمل العمل الجاري بأمان؛ أُلغي تبديل الصيدلية ولم تتغير البيانات النشطة.");
const QString kLockRefused = QStringLiteral("لا يمكن قفل نطاق الجلسة مباشرة أثناء وجود عملية نشطة.");
const QString kSelectRefused = QStringLiteral("لا يمكن تغيير نطاق الصيدلية مباشرة أثناء وجود عملية نشطة.");
const QString kTransitionTimedOut =
    QStringLiteral("لم يكتمل تبديل الصيدلية ضمن المهلة. أعد المحاولة بعد قليل.");
const QString kServerUnreachable =
    QStringLiteral("تعذر الوصول إلى خادم كورفي فارما. تم تفعيل وضع العمل دون اتصال.");
const QString kNoNetwork = QStringLiteral("لا توجد شبكة متاحة. يعمل البرنامج من البيانات المحلية.");

std::unique_ptr<OfflineRuntime> &processRuntime()
{
    static std::unique_ptr<OfflineRuntime> runtime;
    return runtime;
}

bool isCanonicalUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(text).hasMatch() && !QUuid::fromString(text).isNull();
}

// A meta value is there when it is neither absent nor JSON null; only a
// text can then be read as a time.
bool metaPresent(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

std::optional<QDateTime> metaTime(const QJsonValue &value, const QTimeZone &zone)
{
    if (!value.isString())
        return std::nullopt;
    return korvi::time::parseIso8601(value.toString(), zone);
}

const char *describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

struct OfflineRuntime::StartUp
{
    std::shared_ptr<OneShotCompletion> done = std::make_shared<OneShotCompletion>();
    std::exception_ptr failure;
};

struct OfflineRuntime::StatusRead
{
    // Set on the database thread as the read begins: from then on a new
    // refresh needs a read of its own.
    std::atomic<bool> begun = false;
    // The scope it was asked for in: a switch before it is posted leaves it
    // unread, and one after publishes nothing of it.
    QString scope;
    std::shared_ptr<OneShotCompletion> ended = std::make_shared<OneShotCompletion>();
    std::exception_ptr failure;
};

OfflineRuntime::OfflineRuntime(const platform::StandardFolders &folders, platform::SecureStore &secureStore,
                               const platform::Clock &clock, platform::ConnectivitySource &connectivity,
                               platform::Scheduler &scheduler, std::unique_ptr<ReachabilityProbe> probe,
                               QTimeZone localZone)
    : m_clock(clock)
    , m_secureStore(secureStore)
    , m_connectivity(connectivity)
    , m_scheduler(scheduler)
    , m_probe(std::move(probe))
    , m_localZone(localZone)
    , m_database(std::make_unique<OfflineDatabase>(folders, clock, localZone))
    , m_leaseStore(std::make_unique<OfflineLeaseStore>(secureStore, clock, localZone))
    , m_transitionTail(std::make_shared<OneShotCompletion>())
{
    m_transitionTail->complete();
    m_statusReadTimer.setSingleShot(true);
    connect(&m_statusReadTimer, &QTimer::timeout, this, [this] {
        if (m_statusRead && !m_statusRead->begun.load())
            beginStatusRead(m_statusRead);
    });
    m_syncEngine = std::make_unique<OfflineSyncEngine>(*this, *m_leaseStore, secureStore, clock, localZone);
    m_syncIssues = std::make_unique<OfflineSyncIssues>(*this);
    m_caches = std::make_unique<LocalCaches>(*m_database, *this, clock, localZone);
    m_writes = std::make_unique<OfflineWrites>(*this);
}

OfflineRuntime::~OfflineRuntime()
{
    // First of all: a coroutine that resumes while the members go (a reply
    // aborted by its owner's end) finds the runtime gone.
    m_life.reset();
    // A refresh whose read was never posted ends with the runtime.
    if (m_statusRead)
        m_statusRead->ended->complete();
    QObject::disconnect(m_connectivitySubscription);
    m_reachabilityTimer.reset();
    m_retryTimer.reset();
}

std::unique_ptr<OfflineRuntime> OfflineRuntime::createSystem(const platform::PlatformServices &services)
{
    auto scheduler = std::make_unique<platform::SystemScheduler>();
    auto probe = std::make_unique<HttpReachabilityProbe>(services::ApiRequestPipeline::defaultApiBase(),
                                                         *services.clock, *scheduler);
    auto runtime = std::make_unique<OfflineRuntime>(*services.folders, *services.secureStore, *services.clock,
                                                    *services.connectivity, *scheduler, std::move(probe));
    runtime->m_ownedScheduler = std::move(scheduler);
    runtime->installSyncEngine();
    return runtime;
}

OfflineRuntime &OfflineRuntime::instance()
{
    const std::unique_ptr<OfflineRuntime> &runtime = processRuntime();
    if (!runtime)
        qFatal("OfflineRuntime::instance() was asked for before the application set it up");
    return *runtime;
}

bool OfflineRuntime::hasInstance()
{
    return static_cast<bool>(processRuntime());
}

OfflineRuntime &OfflineRuntime::setUpInstance(std::unique_ptr<OfflineRuntime> runtime)
{
    Q_ASSERT(runtime);
    Q_ASSERT(!processRuntime());
    processRuntime() = std::move(runtime);
    return *processRuntime();
}

void OfflineRuntime::tearDownInstance()
{
    processRuntime().reset();
}

// --- scope keys ----------------------------------------------------------

QString OfflineRuntime::buildScopeKey(const QStringList &permissions, std::optional<qint64> pharmacyId,
                                      const QString &token, std::optional<qint64> userId)
{
    return OfflineScopeKey::build(permissions, pharmacyId, token, userId);
}

std::optional<qint64> OfflineRuntime::pharmacyIdFromScopeKey(const QString &scopeKey)
{
    return OfflineScopeKey::pharmacyId(scopeKey);
}

QString OfflineRuntime::activeScopeKey() const
{
    return m_database->scopeKey();
}

std::optional<qint64> OfflineRuntime::activePharmacyId() const
{
    return OfflineScopeKey::pharmacyId(activeScopeKey());
}

// --- transitions -----------------------------------------------------------

QCoro::Task<OfflineScopeTransitionResult> OfflineRuntime::activatePharmacy(qint64 pharmacyId,
                                                                           QStringList permissions,
                                                                           QString token,
                                                                           std::optional<qint64> userId)
{
    return transition(buildScopeKey(permissions, pharmacyId, token, userId), activationWaitLimit);
}

QCoro::Task<OfflineScopeTransitionResult> OfflineRuntime::deactivateSession()
{
    // A sign-out gives running work as long as a switch does, then goes on
    // without it (see transitionBody).
    return transition(OfflineScopeKey::signedOut(), activationWaitLimit);
}

QCoro::Task<OfflineScopeTransitionResult>
OfflineRuntime::transition(QString target, std::optional<std::chrono::milliseconds> limit)
{
    // Everything up to the first co_await runs inside the caller's call, so
    // the order of the calls is the order of the transitions, and new
    // top-level work is refused from the moment of the request.
    const std::weak_ptr<const bool> self = m_life;
    target = target.trimmed();
    if (target.isEmpty())
        target = OfflineScopeKey::signedOut();
    if (m_transitionDepth == 0)
        m_transitionFinished = std::make_shared<OneShotCompletion>();
    ++m_transitionDepth;
    m_scopeSwitching = true;
    cancelRetryTimer();
    // A running first copy or refresh is only a read: stopped, it leaves
    // the copy as it was, where waiting for it could take minutes on a slow
    // link. Pushes already sent still get their answer.
    if (m_syncRunning)
        m_syncEngine->stopReads();
    const std::shared_ptr<OneShotCompletion> previous = m_transitionTail;
    const auto mine = std::make_shared<OneShotCompletion>();
    m_transitionTail = mine;

    std::exception_ptr failure;
    try {
        auto body = transitionBody(target, limit, previous);
        co_await std::move(body);
    } catch (...) {
        failure = std::current_exception();
    }
    mine->complete();
    // Torn down meanwhile (application exit): nothing of it is left to update.
    if (self.expired())
        co_return OfflineScopeTransitionResult{};

    --m_transitionDepth;
    if (m_transitionDepth == 0) {
        if (const std::shared_ptr<OneShotCompletion> finished = std::exchange(m_transitionFinished, nullptr))
            finished->complete();
        m_scopeSwitching = false;
        if (activeScopeKey() != OfflineScopeKey::signedOut()) {
            auto reschedule = rescheduleRetryTimer();
            co_await std::move(reschedule);
        }
    }
    if (failure && !self.expired())
        std::rethrow_exception(failure);
    co_return OfflineScopeTransitionResult{};
}

QCoro::Task<> OfflineRuntime::transitionBody(QString target, std::optional<std::chrono::milliseconds> limit,
                                             std::shared_ptr<OneShotCompletion> previous)
{
    const std::weak_ptr<const bool> self = m_life;
    // A failed earlier transition still lets this one run.
    auto afterPrevious = OneShotCompletion::waitForAll({previous}, std::nullopt, m_scheduler);
    co_await std::move(afterPrevious);
    if (self.expired())
        co_return;

    bool drained = true;
    try {
        auto draining = waitForRunningWork(limit);
        co_await std::move(draining);
    } catch (const OfflineScopeTransitionException &) {
        drained = false;
    }
    if (self.expired())
        co_return;
    if (!drained) {
        if (target != OfflineScopeKey::signedOut())
            throw OfflineScopeTransitionException(kWorkNotDrained);
        // Leaving the session must not depend on work that does not end;
        // that work fails its own scope check when it does.
        qCWarning(lcOffline) << "running work did not end in time; the session closes without it";
    }

    const QString current = activeScopeKey();
    if (current != target) {
        m_database->setScope(target);
        qCInfo(lcOffline) << "active scope changed";
    }
    clearLeasesLeaving(current, target);
    if (target != OfflineScopeKey::signedOut()) {
        auto adopt = adoptUnsettledOperations(target);
        co_await std::move(adopt);
        if (self.expired())
            co_return;
        QFuture<int> recovered = m_database->recoverStaleSending(m_clock.now().toUTC());
        co_await recovered;
        if (self.expired())
            co_return;
    }
    auto refresh = refreshStatus();
    co_await std::move(refresh);
}

QCoro::Task<> OfflineRuntime::waitForRunningWork(std::optional<std::chrono::milliseconds> limit)
{
    QList<std::shared_ptr<OneShotCompletion>> running;
    if (m_syncInFlight)
        running.append(m_syncInFlight);
    if (m_activeScopedWork > 0) {
        if (!m_scopedWorkDrained)
            m_scopedWorkDrained = std::make_shared<OneShotCompletion>();
        running.append(m_scopedWorkDrained);
    }
    if (running.isEmpty())
        co_return;
    auto wait = OneShotCompletion::waitForAll(running, limit, m_scheduler);
    const bool ended = co_await std::move(wait);
    if (!ended)
        throw OfflineScopeTransitionException(kWorkNotDrained);
}

void OfflineRuntime::selectPharmacyScope(qint64 pharmacyId, const QStringList &permissions,
                                         const QString &token, std::optional<qint64> userId)
{
    ensureIdleForDirectChange(kSelectRefused);
    setScopeDirectly(buildScopeKey(permissions, pharmacyId, token, userId));
}

void OfflineRuntime::lockSessionScope()
{
    ensureIdleForDirectChange(kLockRefused);
    setScopeDirectly(OfflineScopeKey::signedOut());
}

void OfflineRuntime::ensureIdleForDirectChange(const QString &message) const
{
    if (m_syncRunning || m_activeScopedWork > 0 || m_transitionDepth > 0)
        throw OfflineScopeTransitionException(message);
}

void OfflineRuntime::setScopeDirectly(const QString &target)
{
    const QString old = activeScopeKey();
    m_database->setScope(target);
    clearLeasesLeaving(old, activeScopeKey());
    // Queued after the scope change, so the worker runs it before any
    // statement made for the new scope; nobody waits for it.
    adoptUnsettledOperations(activeScopeKey());
}

QCoro::Task<> OfflineRuntime::waitForScopeTransition()
{
    if (!m_transitionFinished || m_transitionDepth < 1)
        co_return;
    auto wait = OneShotCompletion::waitForAll({m_transitionFinished}, transitionWaitLimit, m_scheduler);
    const bool ended = co_await std::move(wait);
    if (!ended)
        throw OfflineScopeTransitionException(kTransitionTimedOut);
}

void OfflineRuntime::clearLeasesLeaving(const QString &left, const QString &entered)
{
    // A lease belongs to the scope it was issued for; leaving the scope ends
    // it. Signing out ends every lease kept on this device, also those of
    // scopes left without a sign-out (a program ended, a start-up lock left
    // for another sign-in).
    if (entered == OfflineScopeKey::signedOut())
        m_leaseStore->clearAll();
    if (left != entered)
        m_leaseStore->clear(left);
}

QCoro::Task<> OfflineRuntime::adoptUnsettledOperations(QString target)
{
    const std::optional<QString> prefix = OfflineScopeKey::pharmacyUserPrefix(target);
    if (!prefix)
        co_return;
    try {
        QFuture<int> adopted = m_database->adoptUnsettledOperations(*prefix);
        const int moved = co_await adopted;
        if (moved > 0)
            qCInfo(lcOffline) << moved << "queued operations moved into the new permission scope";
    } catch (const std::exception &e) {
        // They stay where they were, unchanged, and move with the next switch.
        qCWarning(lcOffline) << "moving queued operations into the new scope failed:" << e.what();
    }
}

// --- scoped execution ------------------------------------------------------

QCoro::Task<> OfflineRuntime::runInActiveScope(OfflineScopeLeaseContext inherited, PinnedWork work)
{
    QString scope;
    if (inherited.isActive()) {
        // Inside a pinned task: a switch waiting for that task must not hold
        // this back, or neither would ever end.
        scope = inherited.scope();
        if (activeScopeKey() != scope)
            throw OfflineScopeTransitionException(kScopeChanged);
    } else {
        if (m_transitionDepth > 0)
            throw OfflineScopeTransitionException(kSwitching);
        scope = activeScopeKey();
        if (scope == OfflineScopeKey::signedOut() || scope == OfflineScopeKey::unscoped())
            throw OfflineScopeTransitionException(kNoPharmacy);
    }

    const std::weak_ptr<const bool> self = m_life;
    ++m_activeScopedWork;
    const OfflineScopeLeaseContext pin = OfflineScopeLeaseContext::begin(scope);
    std::exception_ptr failure;
    try {
        auto task = work(pin);
        co_await std::move(task);
        if (self.expired())
            throw OfflineScopeTransitionException(kScopeChanged);
        if (activeScopeKey() != scope)
            throw OfflineScopeTransitionException(kScopeChanged);
    } catch (...) {
        failure = std::current_exception();
    }
    pin.end();
    if (!self.expired())
        endScopedWork();
    if (failure)
        std::rethrow_exception(failure);
}

void OfflineRuntime::endScopedWork()
{
    --m_activeScopedWork;
    if (m_activeScopedWork == 0 && m_scopedWorkDrained)
        std::exchange(m_scopedWorkDrained, nullptr)->complete();
}

QCoro::Task<> OfflineRuntime::runInActiveScopeWhenReady(OfflineScopeLeaseContext inherited, PinnedWork work)
{
    if (inherited.isActive()) {
        auto nested = runInActiveScope(inherited, work);
        co_await std::move(nested);
        co_return;
    }
    const std::weak_ptr<const bool> self = m_life;
    if (m_transitionDepth > 0) {
        auto wait = waitForScopeTransition();
        co_await std::move(wait);
        if (self.expired())
            throw OfflineScopeTransitionException(kScopeChanged);
    }
    try {
        auto first = runInActiveScope(OfflineScopeLeaseContext(), work);
        co_await std::move(first);
        co_return;
    } catch (const OfflineScopeTransitionException &) {
        if (self.expired() || m_transitionDepth < 1)
            throw;
    }
    auto wait = waitForScopeTransition();
    co_await std::move(wait);
    if (self.expired())
        throw OfflineScopeTransitionException(kScopeChanged);
    auto second = runInActiveScope(OfflineScopeLeaseContext(), work);
    co_await std::move(second);
}

QCoro::Task<> OfflineRuntime::runInActiveScopeWhenReady(ScopedWork work)
{
    auto task = runInActiveScopeWhenReady(
        OfflineScopeLeaseContext(),
        [work = std::move(work)](const OfflineScopeLeaseContext &pin) -> QCoro::Task<> {
            const QString scope = pin.scope();
            auto inner = work(scope);
            co_await std::move(inner);
        });
    co_await std::move(task);
}

// --- start-up --------------------------------------------------------------

QCoro::Task<> OfflineRuntime::initialize()
{
    if (m_initialized)
        co_return;
    const std::weak_ptr<const bool> self = m_life;
    if (const std::shared_ptr<StartUp> running = m_initializing) {
        auto wait = OneShotCompletion::waitForAll({running->done}, std::nullopt, m_scheduler);
        co_await std::move(wait);
        if (running->failure)
            std::rethrow_exception(running->failure);
        co_return;
    }

    const auto start = std::make_shared<StartUp>();
    m_initializing = start;
    try {
        auto steps = startUp();
        co_await std::move(steps);
    } catch (...) {
        start->failure = std::current_exception();
    }
    if (self.expired()) {
        start->done->complete();
        throw OfflineScopeTransitionException(kScopeChanged);
    }
    if (start->failure) {
        QObject::disconnect(m_connectivitySubscription);
        m_connectivitySubscription = {};
        m_reachabilityTimer.reset();
        qCWarning(lcOffline) << "offline runtime start failed:" << describe(start->failure);
    }
    if (m_initializing == start)
        m_initializing.reset();
    start->done->complete();
    if (start->failure)
        std::rethrow_exception(start->failure);
}

QCoro::Task<> OfflineRuntime::startUp()
{
    const std::weak_ptr<const bool> self = m_life;
    QFuture<void> open = m_database->database();
    co_await open;
    if (self.expired())
        co_return;
    readOrCreateDeviceId();

    m_lastConnectivity = m_connectivity.current();
    m_connectivitySubscription = connect(&m_connectivity, &platform::ConnectivitySource::changed, this,
                                         &OfflineRuntime::onConnectivityChanged);

    auto refresh = refreshStatus();
    co_await std::move(refresh);
    if (self.expired())
        co_return;

    m_initialized = true;
    startReachabilityMonitor();
    m_initialReachability = std::make_shared<OneShotCompletion>();
    if (!m_firstCheckHolder) {
        runFirstCheck(m_initialReachability);
        co_return;
    }
    QPointer<OfflineRuntime> alive(this);
    m_firstCheckHolder([alive, done = m_initialReachability] {
        if (alive)
            alive->runFirstCheck(done);
    });
}

void OfflineRuntime::readOrCreateDeviceId()
{
    const QString key = QString::fromLatin1(deviceIdKey);
    const std::optional<QString> stored = m_secureStore.read(key);
    if (stored && isCanonicalUuid(*stored)) {
        m_deviceId = *stored;
        return;
    }
    m_deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Not fatal: the id still serves this run; the server then sees a new
    // device after the next start.
    if (!m_secureStore.write(key, m_deviceId))
        qCWarning(lcOffline) << "the device id could not be stored";
}

QCoro::Task<> OfflineRuntime::waitForInitialReachability()
{
    if (!m_initialReachability)
        co_return;
    auto wait = OneShotCompletion::waitForAll({m_initialReachability}, std::nullopt, m_scheduler);
    co_await std::move(wait);
}

// --- reachability ------------------------------------------------------------

bool OfflineRuntime::serverKnownUnavailable() const
{
    return m_reachabilityKnown && !m_status.value().online();
}

void OfflineRuntime::reportServerUnreachable()
{
    // As good as a failed probe: writes that can be queued are queued from
    // now on, and the monitor checks at its shorter offline interval.
    m_reachabilityKnown = true;
    publish({.online = false,
             .outcome = OfflineSyncOutcome::Offline,
             .lastError = kServerUnreachable,
             .failure = OfflineFailureReason::Unreachable});
    cancelRetryTimer();
    if (m_initialized)
        startReachabilityMonitor();
}

void OfflineRuntime::reportRequestTimedOut()
{
    // Waiting for the monitor's next check would let every scan and read
    // meanwhile wait out its own limit against a server that says nothing.
    // The time-out counts as a failed check at once, so what follows is
    // served from the local copy or refused unsent, and a real check starts
    // now: a server that was only slow is found again within its short limit.
    if (!m_initialized || !m_reachabilityKnown || !m_status.value().online())
        return;
    reportServerUnreachable();
    runDetachedCheck();
}

void OfflineRuntime::onConnectivityChanged(platform::Connectivity state)
{
    if (state == m_lastConnectivity)
        return;
    m_lastConnectivity = state;
    runDetachedCheck();
}

QCoro::Task<> OfflineRuntime::checkReachabilityNow(bool syncOnRecovery)
{
    // One check at a time; a request meanwhile is dropped, not queued.
    if (m_reachabilityChecking)
        co_return;
    const std::weak_ptr<const bool> self = m_life;
    m_reachabilityChecking = true;
    try {
        auto connectivity = refreshConnectivity(syncOnRecovery);
        co_await std::move(connectivity);
        if (self.expired())
            co_return;
        // The figures do not change with the connection: a read already
        // coming (a queued write's) publishes them with the new state, and
        // the check ends without waiting for it, so a check asked for
        // meanwhile (the server found again) is not dropped.
        if (!statusReadComing()) {
            auto refresh = refreshStatus();
            co_await std::move(refresh);
        }
    } catch (...) {
        if (!self.expired())
            m_reachabilityChecking = false;
        throw;
    }
    if (!self.expired())
        m_reachabilityChecking = false;
}

QCoro::Task<> OfflineRuntime::refreshConnectivity(bool syncOnRecovery)
{
    const bool wasOnline = m_status.value().online();
    if (!m_connectivity.networkAvailable()) {
        m_reachabilityKnown = true;
        publish({.networkAvailable = false,
                 .online = false,
                 .outcome = OfflineSyncOutcome::Offline,
                 .lastError = kNoNetwork,
                 .failure = OfflineFailureReason::NoNetwork});
        cancelRetryTimer();
        co_return;
    }

    const std::weak_ptr<const bool> self = m_life;
    auto probe = m_probe->probe();
    const bool reachable = co_await std::move(probe);
    if (self.expired())
        co_return;
    m_reachabilityKnown = true;
    if (!reachable) {
        publish({.networkAvailable = true,
                 .online = false,
                 .outcome = OfflineSyncOutcome::Offline,
                 .lastError = kServerUnreachable,
                 .failure = OfflineFailureReason::Unreachable});
        cancelRetryTimer();
        co_return;
    }
    publish({.networkAvailable = true, .online = true});
    if (syncOnRecovery && !wasOnline)
        runDetachedSynchronize(true, false);
}

void OfflineRuntime::startReachabilityMonitor()
{
    m_reachabilityTimer.reset();
    const std::chrono::milliseconds interval =
        m_status.value().online() ? onlineRecheckInterval : offlineRecheckInterval;
    m_reachabilityTimer = m_scheduler.callAfter(interval, [this] { runMonitorCheck(); });
}

QCoro::Task<> OfflineRuntime::runMonitorCheck()
{
    const std::weak_ptr<const bool> self = m_life;
    auto check = runDetachedCheck();
    co_await std::move(check);
    if (!self.expired() && m_initialized)
        startReachabilityMonitor();
}

QCoro::Task<> OfflineRuntime::runFirstCheck(std::shared_ptr<OneShotCompletion> done)
{
    // serverKnownUnavailable stays false until a check has finished; the
    // first check does not start a recovery sync.
    auto check = checkReachabilityLogged(false);
    co_await std::move(check);
    done->complete();
}

QCoro::Task<> OfflineRuntime::runDetachedCheck()
{
    auto check = checkReachabilityLogged(true);
    co_await std::move(check);
}

QCoro::Task<> OfflineRuntime::checkReachabilityLogged(bool syncOnRecovery)
{
    // A check runs detached from any caller: its failure is logged and
    // leaves the last known state in place.
    try {
        auto check = checkReachabilityNow(syncOnRecovery);
        co_await std::move(check);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "reachability check failed:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "reachability check failed";
    }
}

void OfflineRuntime::publish(const OfflineStatusSnapshot::Changes &changes)
{
    m_status.setValue(m_status.value().copyWith(changes));
}

// --- status ------------------------------------------------------------------

QCoro::Task<> OfflineRuntime::refreshStatus()
{
    auto read = awaitStatusRead(StatusUrgency::Now);
    co_await std::move(read);
}

bool OfflineRuntime::statusReadComing() const
{
    return m_statusRead && !m_statusRead->begun.load() && m_statusRead->scope == activeScopeKey();
}

QCoro::Task<> OfflineRuntime::awaitStatusRead(StatusUrgency urgency)
{
    const std::weak_ptr<const bool> self = m_life;
    // A read asked for in another scope serves no refresh of this one.
    if (!statusReadComing()) {
        // A read of another scope that has not begun would never begin now
        // (the timer serves the newest read): it ends here, with nothing to
        // publish, so that what waits on it goes on.
        if (m_statusRead && !m_statusRead->begun.exchange(true))
            m_statusRead->ended->complete();
        m_statusRead = std::make_shared<StatusRead>();
        m_statusRead->scope = activeScopeKey();
        m_statusReadTimer.start(urgency == StatusUrgency::AfterWrites ? statusRefreshWindow
                                                                      : std::chrono::milliseconds(0));
    } else if (urgency == StatusUrgency::Now && m_statusReadTimer.isActive()) {
        m_statusReadTimer.start(0);
    }
    const std::shared_ptr<StatusRead> read = m_statusRead;
    // The runtime may be torn down before the read ends (application exit).
    auto wait = OneShotCompletion::waitForAll({read->ended}, std::nullopt, m_scheduler);
    co_await std::move(wait);
    if (self.expired())
        co_return;
    if (read->failure)
        std::rethrow_exception(read->failure);
}

QCoro::Task<> OfflineRuntime::beginStatusRead(std::shared_ptr<StatusRead> read)
{
    const std::weak_ptr<const bool> self = m_life;
    try {
        if (activeScopeKey() == read->scope) {
            auto reading = m_database->statusFigures([read] { read->begun = true; });
            const OfflineStatusFigures figures = co_await std::move(reading);
            if (!self.expired())
                publishStatusFigures(read->scope, figures);
        }
    } catch (...) {
        read->failure = std::current_exception();
    }
    read->begun = true;
    read->ended->complete();
}

void OfflineRuntime::refreshStatusAfterWrites()
{
    // A read that has not begun yet comes after this write too: the write
    // shares it, without a coroutine of its own waiting for it (the first
    // write of the burst logs its failure).
    if (statusReadComing())
        return;
    runDetachedRefresh();
}

QCoro::Task<> OfflineRuntime::runDetachedRefresh()
{
    try {
        auto refresh = awaitStatusRead(StatusUrgency::AfterWrites);
        co_await std::move(refresh);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "status refresh failed:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "status refresh failed";
    }
}

void OfflineRuntime::publishStatusFigures(const QString &readScope, const OfflineStatusFigures &figures)
{
    // A switch may have happened meanwhile; these figures belong to the old scope.
    if (activeScopeKey() != readScope)
        return;
    const QMap<QString, qint64> &counts = figures.counts;
    const QJsonValue &successful = figures.lastSuccessfulSyncAt;
    const QJsonValue &lastSync = figures.lastSyncAt;
    const QJsonValue &attempt = figures.lastSyncAttemptAt;
    const std::optional<QDateTime> &nextRetry = figures.nextRetryAt;

    const qint64 pending = counts.value(QStringLiteral("pending"));
    const qint64 sending = counts.value(QStringLiteral("sending"));
    const qint64 failed = counts.value(QStringLiteral("failed"));
    const qint64 conflicts = counts.value(QStringLiteral("conflict"));
    const qint64 unsettled = pending + sending + failed + conflicts;

    const std::optional<QDateTime> lastSyncAt =
        metaTime(metaPresent(successful) ? successful : lastSync, m_localZone);
    const std::optional<QDateTime> lastAttemptAt = metaTime(attempt, m_localZone);

    const OfflineStatusSnapshot &current = m_status.value();
    // A run that began after the last complete one, and is over, did not
    // complete: an earlier success says nothing about it, so its outcome
    // (the error it published) stands until a run completes.
    const bool lastRunFailed =
        !current.syncing() && lastAttemptAt && lastSyncAt && *lastAttemptAt > *lastSyncAt;
    OfflineSyncOutcome outcome = current.outcome();
    if (current.networkAvailable() && current.online()) {
        if (unsettled > 0 && !current.syncing())
            outcome = OfflineSyncOutcome::Partial;
        else if (unsettled == 0 && (metaPresent(successful) || metaPresent(lastSync)) && !lastRunFailed)
            outcome = OfflineSyncOutcome::Complete;
    } else {
        outcome = OfflineSyncOutcome::Offline;
    }
    publish({.pending = pending + sending,
             .failed = failed,
             .conflicts = conflicts,
             .outcome = outcome,
             .lastSyncAt = lastSyncAt,
             .lastAttemptAt = lastAttemptAt,
             .nextRetryAt = nextRetry,
             .clearLastAttempt = !lastAttemptAt,
             .clearLastSync = !lastSyncAt,
             .clearNextRetry = !nextRetry});
}

// --- synchronisation ---------------------------------------------------------

QCoro::Task<> OfflineRuntime::synchronize(bool forceRetry, bool verifyReachability)
{
    // Every wait below may outlive the runtime (application exit, a test's
    // teardown): nothing of it is touched once it is gone.
    const std::weak_ptr<const bool> self = m_life;
    if (!m_initialized) {
        auto start = initialize();
        co_await std::move(start);
        if (self.expired())
            co_return;
    }
    if (m_syncRunning) {
        // The running one may have read the queue already; what it leaves
        // gets a follow-up run.
        m_runAskedWhileRunning = true;
        co_return;
    }
    if (!m_tokenReader || m_transitionDepth > 0)
        co_return;
    // The slot is taken before the first wait: two recoveries reported
    // back to back must not both get past the test above.
    m_syncRunning = true;
    const bool followUp = std::exchange(m_nextRunIsFollowUp, false);
    m_runAskedWhileRunning = false;
    const auto inFlight = std::make_shared<OneShotCompletion>();
    m_syncInFlight = inFlight;

    std::optional<QString> scope;
    try {
        if (verifyReachability) {
            auto check = checkReachabilityNow(false);
            co_await std::move(check);
            if (self.expired()) {
                inFlight->complete();
                co_return;
            }
        }
        const OfflineStatusSnapshot &status = m_status.value();
        const QString token = status.networkAvailable() && status.online()
                                  ? m_tokenReader().value_or(QString()).trimmed()
                                  : QString();
        if (!token.isEmpty() && m_transitionDepth == 0 && activePharmacyId()) {
            scope = activeScopeKey();
            cancelRetryTimer();
            Q_EMIT synchronizationStarted(forceRetry);
            if (m_syncBody) {
                auto body = m_syncBody(SyncRequest{forceRetry, *scope, token});
                co_await std::move(body);
            }
        }
    } catch (const services::ApiAbandonedException &) {
        // The runtime is being destroyed under its synchronisation.
        throw;
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "synchronisation failed:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "synchronisation failed";
    }
    if (self.expired()) {
        inFlight->complete();
        co_return;
    }

    if (scope && activeScopeKey() == *scope) {
        publish({.syncing = false});
        try {
            auto refresh = refreshStatus();
            co_await std::move(refresh);
        } catch (const std::exception &e) {
            qCWarning(lcOffline) << "status refresh after synchronisation failed:" << e.what();
        }
        if (self.expired()) {
            inFlight->complete();
            co_return;
        }
        auto reschedule = rescheduleRetryTimer(!followUp || m_runAskedWhileRunning);
        co_await std::move(reschedule);
        if (self.expired()) {
            inFlight->complete();
            co_return;
        }
    }
    m_syncRunning = false;
    if (m_syncInFlight == inFlight)
        m_syncInFlight.reset();
    inFlight->complete();
}

void OfflineRuntime::installSyncEngine()
{
    m_syncBody = [this](SyncRequest request) { return m_syncEngine->run(std::move(request)); };
}

QCoro::Task<> OfflineRuntime::startSignedInSession()
{
    const std::weak_ptr<const bool> self = m_life;
    auto start = initialize();
    co_await std::move(start);
    if (self.expired())
        co_return;
    auto first = waitForInitialReachability();
    co_await std::move(first);
    if (self.expired())
        co_return;
    // The first check has just told whether the server answers.
    runDetachedSynchronize(false, false);
}

QCoro::Task<QList<QJsonObject>> OfflineRuntime::issues()
{
    return m_syncIssues->issues();
}

QCoro::Task<> OfflineRuntime::acceptServerVersion(QString clientOperationId)
{
    return m_syncIssues->acceptServerVersion(std::move(clientOperationId));
}

QCoro::Task<> OfflineRuntime::repairFailedSalePaymentMethod(QString clientOperationId, QString paymentMethod)
{
    return m_syncIssues->repairFailedSalePaymentMethod(std::move(clientOperationId),
                                                       std::move(paymentMethod));
}

QCoro::Task<QString> OfflineRuntime::suggestedSalePaymentMethod(QJsonObject issue)
{
    return m_syncIssues->suggestedSalePaymentMethod(std::move(issue));
}

void OfflineRuntime::synchronizeInBackground()
{
    runDetachedSynchronize(false, true);
}

QCoro::Task<> OfflineRuntime::runDetachedSynchronize(bool forceRetry, bool verifyReachability)
{
    try {
        auto sync = synchronize(forceRetry, verifyReachability);
        co_await std::move(sync);
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "synchronisation could not start:" << e.what();
    } catch (...) {
        qCWarning(lcOffline) << "synchronisation could not start";
    }
}

void OfflineRuntime::cancelRetryTimer()
{
    m_retryTimer.reset();
    m_nextRunIsFollowUp = false;
}

QCoro::Task<> OfflineRuntime::rescheduleRetryTimer(bool followUpAllowed)
{
    cancelRetryTimer();
    if (m_transitionDepth > 0 || !m_status.value().networkAvailable() || !m_tokenReader)
        co_return;
    const QString scope = activeScopeKey();
    const std::weak_ptr<const bool> self = m_life;
    try {
        QFuture<OfflineDatabase::OutboxWake> wakeRead = m_database->outboxWake();
        const OfflineDatabase::OutboxWake wake = co_await wakeRead;
        if (self.expired() || activeScopeKey() != scope || m_transitionDepth > 0)
            co_return;
        const QDateTime now = m_clock.now();
        std::optional<QDateTime> next = wake.retryAt;
        const auto earlier = [&next](const QDateTime &at) {
            if (!next || at < *next)
                next = at;
        };
        if (wake.staleSendingAt)
            earlier(*wake.staleSendingAt);
        // An operation queued while a run was pushing, or returned to
        // pending without a retry time, would otherwise wait for an
        // unrelated trigger.
        const bool followUp = wake.dueWithoutRetryTime && followUpAllowed;
        if (followUp)
            earlier(now);
        if (!next)
            co_return;
        const qint64 left = now.msecsTo(*next);
        const std::chrono::milliseconds delay =
            left > 0 ? std::chrono::milliseconds(left) : overdueRetryDelay;
        m_nextRunIsFollowUp = followUp && left <= 0;
        m_retryTimer = m_scheduler.callAfter(delay, [this] { runDetachedSynchronize(false, true); });
    } catch (const std::exception &e) {
        qCWarning(lcOffline) << "the retry timer could not be set:" << e.what();
    }
}

} // namespace korvi::offline
