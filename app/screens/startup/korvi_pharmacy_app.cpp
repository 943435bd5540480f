/*
 * Runs the application's main widget from start to sign-out and decides which page it shows. The
 * page follows from the session and the booting flag: setState() and setBooting() change them and
 * rebuild() swaps the page when its key changes. Start, sign-in, pharmacy switch, unlock and
 * sign-out are coroutines that hide the old page behind the splash where needed, move the offline
 * runtime to the matching scope, and then publish the new session. Since the widget can be
 * destroyed or the user signed out during a wait, they check a QPointer, and often the token,
 * before going on.
 */
#include "korvi_pharmacy_app.h"
#include "app/models/timer_wait.h"

#include "app/models/detached_work.h"
#include "app/models/failure_text.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/auth/pharmacy_selection_page.h"
#include "app/screens/network/app_network_state.h"
#include "app/screens/network/network_banner.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/screens/startup/account_security_page.h"
#include "app/screens/startup/organization_location_gate.h"
#include "app/screens/startup/pharmacy_switch_dialog.h"
#include "app/services/account_security_api.h"
#include "app/services/auth_api.h"
#include "app/services/organization_location_api.h"
#include "app/ui/brand_splash_page.h"
#include "app/ui/korvi_after_frame.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_security/korvi_app_lock_controller.h"
#include "packages/korvi_mobile_security/korvi_app_lock_gate.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

using korvi::offline::OfflineRuntime;
using korvi::security::KorviAppLockController;
using korvi::security::KorviAppLockGate;
using korvi::security::SharedPreferencesKorviAppLockSettingsStore;
using korvi::services::AuthApi;

namespace {

// The text a failure gives after a fixed sentence and ": ": the sentence
// for the user where the failure carries one, else its generic form.
QString failureText(const std::exception_ptr &failure)
{
    return korvi::userMessageOf(failure).value_or(
        korvi::whatOf(failure).value_or(QStringLiteral("خطأ غير معروف")));
}

void logFailure(const char *what, const std::exception_ptr &failure)
{
    // Server texts may name the user's data but never carry secrets.
    qWarning("%s: %s", what, qPrintable(failureText(failure)));
}

// Lets a plain lambda return a task. A lambda that is itself a coroutine reaches its captures
// through the lambda object, which may be gone when it resumes.
QCoro::Task<bool> ready(bool value)
{
    co_return value;
}

// Runs the update check and wakes the waiting prompt, either when the check
// ends or (from the prompt's side) when its limit passes.
QCoro::Task<>
checkForUpdate(KorviPharmacyApp::UpdateCheck check,
               std::shared_ptr<std::optional<std::optional<KorviPharmacyApp::AvailableUpdate>>> result,
               QPointer<QTimer> wake)
{
    try {
        // The check is a by-value parameter, so the callable stays alive in this coroutine's frame
        // while its task runs.
        auto checking = check();
        auto found = co_await std::move(checking);
        *result = std::move(found);
    } catch (...) {
        // A failure counts as an answer without an update: the outer optional is set and the inner
        // one is empty. An outer optional still empty means that no answer has come.
        logFailure("Update check failed", std::current_exception());
        *result = std::optional<KorviPharmacyApp::AvailableUpdate>{};
    }
    // Restarting the timer with 0 ends the prompt's wait on the next turn of the event loop
    // instead of at the limit. The pointer is null if the prompt has finished and its timer is
    // gone.
    if (wake)
        wake->start(0);
}

// The timer has no parent: it lives in the coroutine's frame, and the
// caller checks after the wait whether it still exists.
QCoro::Task<> waitFor(std::chrono::milliseconds delay)
{
    return korvi::sleepFor(delay);
}

} // namespace

// Nests the widgets as lock gate, page host, then banner slot and current page, so that the gate
// encloses the banner as well as the pages. A page is put up before boot() starts, and boot() then
// replaces it once the session is known.
KorviPharmacyApp::KorviPharmacyApp(Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_authApi(std::make_unique<AuthApi>(OfflineRuntime::instance(), m_environment.secureStore,
                                          m_environment.clock))
    , m_lockSettings(std::make_unique<SharedPreferencesKorviAppLockSettingsStore>(m_environment.preferences))
    , m_appLock(
          new KorviAppLockController(m_environment.authenticator, *m_lockSettings, m_environment.clock, this))
    , m_selectionStore(m_environment.secureStore)
    , m_gate(new KorviAppLockGate(
          *m_appLock, [this] { return retryAppUnlock(); }, [this] { return useServerLogin(); }, title(),
          m_environment.lifecycle, this))
    , m_pageHost(new QWidget)
    , m_networkState(new AppNetworkState(OfflineRuntime::instance().connectivity(), this))
    , m_bannerSlot(new QWidget)
    , m_banner(new NetworkBanner(*m_networkState, OfflineRuntime::instance(), m_bannerSlot))
{
    setObjectName(QStringLiteral("korvi-pharmacy-app"));
    setWindowTitle(title());
    setLayoutDirection(Qt::RightToLeft);
    auto *hostLayout = new QVBoxLayout(m_pageHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    // The banner stands above the pages (and under the lock); the splash
    // shows without it.
    auto *bannerLayout = new QVBoxLayout(m_bannerSlot);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    bannerLayout->addWidget(m_banner);
    m_bannerSlot->setVisible(false);
    hostLayout->addWidget(m_bannerSlot);
    m_gate->setChild(m_pageHost);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);
    rebuild();
    // Nothing goes on the network before the first page has painted: the
    // runtime's first check loads the network stack (TLS, a name lookup),
    // which would compete with that frame.
    OfflineRuntime::instance().setFirstCheckHolder([this](std::function<void()> start) {
        // A check that asks before the first frame is kept in m_heldFirstCheck; boot() runs it
        // after that frame, or the destructor does if the widget goes first.
        if (m_firstFramePainted)
            start();
        else
            m_heldFirstCheck = std::move(start);
    });
    // Must come after the holder is set: a QCoro task starts eagerly, so boot() reaches the
    // runtime's initialize() inside this call.
    korvi::runDetached(boot(), "Start-up failed");
}

KorviPharmacyApp::~KorviPharmacyApp()
{
    m_appLock->dispose();
    // The runtime may outlive this widget, while the reader holds a raw pointer to the sign-in
    // client and the holder captures this; both are taken out before those go.
    if (OfflineRuntime::hasInstance()) {
        OfflineRuntime::instance().setTokenReader({});
        OfflineRuntime::instance().setFirstCheckHolder({});
    }
    // A check held back still runs: whoever waits for its answer is not left waiting.
    if (const std::function<void()> held = std::exchange(m_heldFirstCheck, {}))
        held();
    // The pages hold the sign-in client by reference: they go first.
    delete m_gate;
    // The explicit delete is needed because members are destroyed before the QWidget base deletes
    // its children, so the pages would otherwise outlive m_authApi. Deleting a child also takes it
    // off the parent's list, so it is not deleted twice.
    m_gate = nullptr;
}

bool KorviPharmacyApp::networkMonitorStarted() const
{
    return m_networkState->started();
}

bool KorviPharmacyApp::networkBannerShown() const
{
    // isVisibleTo() leaves out whether this widget itself is on screen, so the answer also holds
    // before the window is shown. The slot is hidden by the splash, the banner by its own state;
    // both must be visible.
    return m_bannerSlot->isVisibleTo(this) && m_banner->isVisibleTo(this);
}

QString KorviPharmacyApp::title()
{
    return QStringLiteral("كورفي فارما - إدارة الصيدلية");
}

QString KorviPharmacyApp::scopeActivationFailedText()
{
    return QStringLiteral("تعذر تهيئة نطاق الصيدلية بأمان: ");
}

QString KorviPharmacyApp::switchFailedText()
{
    return QStringLiteral("تعذر تبديل الصيدلية بأمان: ");
}

QString KorviPharmacyApp::signOutQuestionTitle()
{
    return QStringLiteral("عمليات لم تصل إلى الخادم بعد");
}

QString KorviPharmacyApp::signOutQuestionText(qint64 waiting, qint64 toDecide)
{
    // toDecide is a part of waiting, not added to it: 5 and 2 give a sentence about five
    // operations followed by one saying that two of those need a decision. With 0 the second
    // sentence is left out.
    QString text = QStringLiteral("توجد ") + QString::number(waiting) +
                   QStringLiteral(" عملية لهذا الحساب على هذا الجهاز لم تصل إلى الخادم بعد. تبقى محفوظة هنا، "
                                  "ولا تُرسل إلا بعد دخول هذا الحساب مرة أخرى على هذا الجهاز.");
    if (toDecide > 0)
        text += QStringLiteral(" منها ") + QString::number(toDecide) +
                QStringLiteral(" تحتاج قراراً في مركز المزامنة.");
    return text;
}

QString KorviPharmacyApp::signOutAnywayText()
{
    return QStringLiteral("تسجيل الخروج رغم ذلك");
}

QString KorviPharmacyApp::stayText()
{
    return QStringLiteral("البقاء");
}

QString KorviPharmacyApp::scopeKeyOf(const AuthSession &session)
{
    // Serves both as part of the page keys in rebuild() and for comparison with the runtime's
    // active scope, so it has to take the same inputs as the activation calls.
    return OfflineRuntime::buildScopeKey(session.effectivePermissions(), session.approvedPharmacyId(),
                                         session.token(), session.userId());
}

// --- boot -------------------------------------------------------------------

QCoro::Task<> KorviPharmacyApp::boot()
{
    // Becomes null when the widget is destroyed. After a co_await it has to be tested before a
    // member is touched, because the coroutine's frame can outlive the widget.
    QPointer<KorviPharmacyApp> self(this);
    OfflineRuntime &runtime = OfflineRuntime::instance();
    // Set before initialize() so that the runtime has a way to read the token from its first use.
    prepareRuntimeTokenReader();
    // Started now, awaited once the lock and the restore have run: the
    // database opens while the device owner is asked.
    auto initializing = runtime.initialize();

    // The first callback tells whether a sign-in is stored, the second restores it with its
    // pharmacy choice. The result may hold no session, in which case the start ends without one.
    auto bootstrapping = m_appLock->bootstrap<AuthSession>(
        [this]() -> QCoro::Task<bool> {
            // An unreadable store means no stored sign-in.
            bool stored = false;
            try {
                stored = m_authApi->readToken().has_value();
            } catch (const std::exception &error) {
                qWarning("Start-up: the stored sign-in could not be read: %s", error.what());
            }
            return ready(stored);
        },
        [this]() { return restoreSelectedSession(); });
    auto result = co_await std::move(bootstrapping);
    if (!self)
        co_return;
    std::optional<AuthSession> session = std::move(result.session);

    // The scope is chosen before anything else can run in it.
    try {
        if (session && session->approvedPharmacyId()) {
            runtime.selectPharmacyScope(*session->approvedPharmacyId(), session->effectivePermissions(),
                                        session->token(), session->userId());
        } else {
            // Reached both without a session and with one whose pharmacy is still to be chosen;
            // neither has a scope to work in.
            runtime.lockSessionScope();
        }
    } catch (...) {
        // Not final: the activation further down decides whether the session is kept.
        logFailure("Start-up: the scope could not be selected", std::current_exception());
    }

    try {
        co_await std::move(initializing);
    } catch (...) {
        // The runtime retries its start on the next use; the session goes on.
        logFailure("Start-up: the offline runtime did not start", std::current_exception());
    }
    if (!self)
        co_return;

    std::exception_ptr activationFailure;
    try {
        if (session) {
            auto activating = activateSessionScope(*session);
            co_await std::move(activating);
        } else {
            auto deactivating = runtime.deactivateSession();
            co_await std::move(deactivating);
        }
    } catch (...) {
        // The failure is kept instead of handled here because co_await is not allowed in a catch
        // handler; the other coroutines below do the same.
        activationFailure = std::current_exception();
    }
    if (!self)
        co_return;
    if (activationFailure && session) {
        // The stored sign-in stays for the next start; this run asks for a
        // new sign-in rather than working in a scope that is not set.
        logFailure("Start-up: the session scope could not be activated", activationFailure);
        // Undone in this run only: the lock controller and the local session are reset, but the
        // sign-in client's logout() is not called, which is why the stored sign-in survives.
        m_appLock->markSessionActive(false);
        session.reset();
        try {
            runtime.lockSessionScope();
        } catch (...) {
            logFailure("Start-up: the scope could not be locked", std::current_exception());
        }
    } else if (activationFailure) {
        logFailure("Start-up: the signed-out scope could not be set", activationFailure);
    }

    // Leaves the splash. Without a session this shows the login page, otherwise the password,
    // selection or management page.
    setState(session, false);
    m_bootFinished = true;
    Q_EMIT bootCompleted();
    // The connectivity monitor starts after the first frame of the page just
    // shown: loading the system's network watch must not hold that frame back.
    korvi::ui::afterNextFrame(this, [this] {
        // The flag is set before the held check runs, so that later checks start at once. The
        // exchange empties the slot, which keeps the destructor from running the same check again.
        m_networkState->start();
        m_firstFramePainted = true;
        if (const std::function<void()> held = std::exchange(m_heldFirstCheck, {}))
            held();
    });
    // After the reset above, this covers both a session that could not be activated and a
    // signed-out scope that could not be set.
    if (activationFailure && !session)
        showMessage(scopeActivationFailedText() + failureText(activationFailure));
    if (session) {
        // A session from the cache has not been confirmed by the server yet, so it is shown first
        // and checked in the background.
        if (m_authApi->restoredFromCache())
            startRevalidation(*session);
        startSignedInWork(*session);
        startUpdatePromptStep();
    }
}

QCoro::Task<std::optional<AuthSession>> KorviPharmacyApp::restoreSelectedSession()
{
    QPointer<KorviPharmacyApp> self(this);
    auto restoring = m_authApi->restoreSession();
    std::optional<AuthSession> restored = co_await std::move(restoring);
    // No session is the answer both for a missing sign-in and for a widget that has gone; the
    // callers test their own pointer to tell them apart.
    if (!self || !restored)
        co_return std::nullopt;
    co_return m_selectionStore.restore(*restored);
}

QCoro::Task<> KorviPharmacyApp::activateSessionScope(AuthSession session)
{
    // The session is taken by value because the frame must own it across the waits, whatever
    // happens to the caller's copy or to m_session.
    OfflineRuntime &runtime = OfflineRuntime::instance();
    const std::optional<qint64> pharmacyId = session.approvedPharmacyId();
    // Before a pharmacy is chosen the runtime is deactivated instead, so that an earlier scope
    // does not stay active behind the selection page.
    if (!pharmacyId) {
        auto deactivating = runtime.deactivateSession();
        co_await std::move(deactivating);
        co_return;
    }
    auto activating = runtime.activatePharmacy(*pharmacyId, session.effectivePermissions(), session.token(),
                                               session.userId());
    co_await std::move(activating);
}

// --- sign-in ----------------------------------------------------------------

QCoro::Task<> KorviPharmacyApp::signedIn(AuthSession session)
{
    QPointer<KorviPharmacyApp> self(this);
    // Replaces the login page that is still awaiting this coroutine; rebuild() deletes that page
    // later and not at once for this reason.
    setBooting(true);
    std::exception_ptr failure;
    try {
        // A fresh sign-in of the same user with unchanged permissions and memberships gets the
        // last pharmacy back without asking.
        const AuthSession selected = m_selectionStore.restore(session);
        prepareRuntimeTokenReader();
        auto activating = activateSessionScope(selected);
        co_await std::move(activating);
        if (!self)
            co_return;
        // The session is published only after its scope is active, so the pages built here find
        // the runtime in the right scope.
        setState(selected, false);
        // A fresh sign-in is guarded by the lock from now on, not only from
        // the next start.
        m_appLock->markSessionActive(true);
        startSignedInWork(selected);
        startUpdatePromptStep();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;

    logFailure("Sign-in: the pharmacy scope could not be prepared", failure);
    try {
        // True keeps the sign-out local; finishLocalSignOut() passes the opposite of notifyServer
        // in the same place. The new sign-in is given up because its scope could not be prepared.
        auto signingOut = m_authApi->logout(true);
        co_await std::move(signingOut);
    } catch (...) {
        logFailure("Sign-in: the local sign-out failed", std::current_exception());
    }
    if (!self)
        co_return;
    m_appLock->markSessionActive(false);
    setState(std::nullopt, false);
    showMessage(scopeActivationFailedText() + failureText(failure));
}

// --- pharmacy choice and switch ----------------------------------------------

QCoro::Task<> KorviPharmacyApp::selectPharmacy(qint64 pharmacyId)
{
    // A second choice while a switch is running is dropped silently, so two activations started
    // here do not overlap.
    if (!m_session || m_switchingPharmacy)
        co_return;
    QPointer<KorviPharmacyApp> self(this);
    // A copy, because m_session can be replaced or cleared during the activation and the failure
    // path still needs the old one.
    const AuthSession previous = *m_session;
    // An id that is not approved is the caller's error and reaches it.
    const AuthSession next = previous.selectPharmacy(pharmacyId);
    if (next.approvedPharmacyId() == previous.approvedPharmacyId())
        co_return;

    // Set after the call that may throw for an unapproved id; set earlier, it would stay on and
    // block later switches.
    m_switchingPharmacy = true;
    // A switch hides the old pharmacy's pages at once; a first choice keeps
    // the selection page, which shows its own progress.
    if (previous.approvedPharmacyId())
        setBooting(true);
    std::exception_ptr failure;
    try {
        // Saved before the scope is touched: if the choice cannot be stored, the exception skips
        // the activation. If the activation fails, the choice is put back below.
        m_selectionStore.save(next);
        auto activating = activateSessionScope(next);
        co_await std::move(activating);
        // A sign-out during the activation must win; without this test the ended session would be
        // shown again.
        if (self && sameSignIn(previous.token())) {
            setState(next, false);
            startSignedInWork(next);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // With the widget gone no member may be touched, but the caller still learns of the failure.
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    m_switchingPharmacy = false;
    if (!failure)
        co_return;

    try {
        // After a failed first choice there is no earlier pharmacy, so the record is removed and
        // the next start asks again.
        if (previous.approvedPharmacyId())
            m_selectionStore.save(previous);
        else
            m_selectionStore.clear();
    } catch (...) {
        logFailure("Pharmacy switch: the previous choice could not be restored", std::current_exception());
    }
    // m_session still holds the previous session here, so ending the splash brings its page back.
    // If the sign-in has changed, whoever changed it decides the page.
    if (sameSignIn(previous.token()))
        setBooting(false);
    // The caller reports the failure: changePharmacy() turns it into a snack bar message, and the
    // selection page receives it through its callback.
    std::rethrow_exception(failure);
}

QCoro::Task<> KorviPharmacyApp::changePharmacy()
{
    if (!m_session || m_session->approvedPharmacies().size() < 2 || m_switchingPharmacy)
        co_return;
    QPointer<KorviPharmacyApp> self(this);
    const auto &status = OfflineRuntime::instance().status().value();
    // With 3 pending, 1 failed and 2 in conflict, the dialog is told of 6 operations.
    const qint64 unsynced = status.pending() + status.failed() + status.conflicts();

    auto choosing = PharmacySwitchDialog::choose(this, *m_session, unsynced);
    const std::optional<qint64> chosen = co_await std::move(choosing);
    // The session is tested again because it can end while the dialog is open. No answer, or the
    // pharmacy already active, leaves things as they are.
    if (!self || !m_session || !chosen || chosen == m_session->approvedPharmacyId())
        co_return;

    std::exception_ptr failure;
    try {
        auto selecting = selectPharmacy(*chosen);
        co_await std::move(selecting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(switchFailedText() + failureText(failure));
        co_return;
    }
    if (m_session) {
        showMessage(QStringLiteral("تم تفعيل ") +
                    m_session->approvedPharmacyName().value_or(QStringLiteral("الصيدلية")) +
                    QLatin1Char('.'));
    }
}

// --- password ---------------------------------------------------------------

QCoro::Task<> KorviPharmacyApp::passwordChanged()
{
    if (!m_session)
        co_return;
    // Clearing the flag in the session is what makes rebuild() leave the password page, for the
    // pharmacy selection or the management shell. The booting flag is passed on unchanged.
    const AuthSession updated = m_session->copyWith({.mustChangePassword = false});
    setState(updated, m_booting);
    startSignedInWork(updated);
    co_return;
}

// --- revalidation -----------------------------------------------------------

void KorviPharmacyApp::startRevalidation(const AuthSession &restored)
{
    // Detached, so the page shown from the cached session stays usable while the server is asked.
    korvi::runDetached(revalidateRestoredSession(restored), "Session check failed");
}

QCoro::Task<> KorviPharmacyApp::revalidateRestoredSession(AuthSession restored)
{
    QPointer<KorviPharmacyApp> self(this);
    std::optional<AuthSession> fresh;
    bool reached = true;
    try {
        auto validating = m_authApi->validateSession();
        // Three outcomes: an exception keeps the cached session, an empty result means the sign-in
        // no longer holds and ends it, and a session replaces the cached one.
        fresh = co_await std::move(validating);
    } catch (...) {
        // Unreachable or an error status: the cached session stays.
        reached = false;
    }
    // The answer belongs to the token it was started for. If the user has signed out or signed in
    // again meanwhile, it is dropped.
    if (!reached || !self || !sameSignIn(restored.token()))
        co_return;

    if (!fresh) {
        // sameSignIn() has just shown that m_session is set, so it can be dereferenced. The server
        // is not notified, since it is the one that no longer accepts the session.
        auto signingOut = finishLocalSignOut(*m_session, false);
        co_await std::move(signingOut);
        co_return;
    }
    // The confirmed session may carry other permissions or memberships; the stored choice then
    // fails its fingerprint, is removed, and the user is asked to choose again.
    const AuthSession selected = m_selectionStore.restore(*fresh);
    if (!sameSignIn(restored.token()))
        co_return;
    // Compared with the runtime's scope: if it is unchanged, no activation is needed and the
    // splash does not appear.
    if (OfflineRuntime::instance().activeScopeKey() == scopeKeyOf(selected)) {
        // The same scope with changed details (the user's name, a pharmacy's
        // name): a shell keeps the session it was built with, so the page is
        // built again from the confirmed one.
        if (!m_session || m_session->toCacheJson() != selected.toCacheJson())
            m_pageKey.clear();
        setState(selected, m_booting);
        co_return;
    }

    // The pages belong to the old scope, so they are hidden before the runtime moves to the new
    // one.
    setBooting(true);
    bool activated = true;
    try {
        auto activating = activateSessionScope(selected);
        co_await std::move(activating);
    } catch (...) {
        logFailure("Session check: the new scope could not be activated", std::current_exception());
        activated = false;
    }
    if (!self || !sameSignIn(restored.token()))
        co_return;
    // Neither the old nor the new session matches a scope known to be active, so the user is
    // signed out locally instead of carrying on.
    if (!activated) {
        auto signingOut = finishLocalSignOut(*m_session, false);
        co_await std::move(signingOut);
        co_return;
    }
    setState(selected, false);
    m_appLock->markSessionActive(true);
    startSignedInWork(selected);
}

// --- sign-out ---------------------------------------------------------------

QCoro::Task<bool> KorviPharmacyApp::confirmSignOut()
{
    QPointer<KorviPharmacyApp> self(this);
    OfflineRuntime &runtime = OfflineRuntime::instance();
    // The figures as the database holds them now, as the sync centre counts
    // them; a failed read leaves the last ones published.
    try {
        auto refreshing = runtime.refreshStatus();
        co_await std::move(refreshing);
    } catch (...) {
        logFailure("Sign-out: the waiting operations could not be counted", std::current_exception());
    }
    // False also stands for a widget that has gone, so the callers go no further.
    if (!self)
        co_return false;
    const auto &status = runtime.status().value();
    if (status.unresolved() <= 0)
        co_return true;
    // Failed and conflicting operations are passed as the part needing a decision; the total is
    // the unresolved count that was tested above.
    auto asking = KorviQuestionDialog::askSafely(
        this, signOutQuestionTitle(),
        signOutQuestionText(status.unresolved(), status.failed() + status.conflicts()), stayText(),
        signOutAnywayText());
    const bool leave = co_await std::move(asking);
    co_return self &&leave;
}

QCoro::Task<> KorviPharmacyApp::logout()
{
    if (!m_session)
        co_return;
    QPointer<KorviPharmacyApp> self(this);
    // Copied now, because m_session may be cleared or replaced while the question is open and the
    // token is compared after it.
    const QString token = m_session->token();
    auto asking = confirmSignOut();
    const bool leave = co_await std::move(asking);
    // The same sign-in still stands: a sign-out meanwhile (the server
    // refused the session) has done the work already.
    if (!self || !leave || !sameSignIn(token))
        co_return;
    auto signingOut = finishLocalSignOut(*m_session, true);
    co_await std::move(signingOut);
}

QCoro::Task<> KorviPharmacyApp::finishLocalSignOut(AuthSession session, bool notifyServer)
{
    // The session parameter has to be a copy: callers pass *m_session, which setState() clears
    // below, while the loop and the scope keys still need its data.
    QPointer<KorviPharmacyApp> self(this);
    m_appLock->markSessionActive(false);
    // Cleared before the first wait, so that a coroutine resuming meanwhile finds sameSignIn()
    // false and does not bring the session back. The splash stays up until the clean-up is done.
    setState(std::nullopt, true);

    try {
        auto deactivating = OfflineRuntime::instance().deactivateSession();
        co_await std::move(deactivating);
    } catch (...) {
        // Closing the scope may fail without stopping the sign-out; the steps after it still run.
        logFailure("Sign-out: the session scope could not be closed", std::current_exception());
    }
    if (!self)
        co_return;

    // The location advisory of every pharmacy of this sign-in is forgotten.
    for (const ApprovedPharmacyMembership &pharmacy : session.approvedPharmacies()) {
        // Caught inside the loop, so that one pharmacy's failure does not keep the statuses of the
        // others. The scope key is built for each pharmacy's id, not just the selected one,
        // because the status is stored per scope.
        try {
            const QString scopeKey = OfflineRuntime::buildScopeKey(
                session.effectivePermissions(), pharmacy.id, session.token(), session.userId());
            korvi::services::OrganizationLocationApi::clearCachedStatusFor(m_environment.secureStore,
                                                                           scopeKey, pharmacy.id);
        } catch (...) {
            logFailure("Sign-out: a location status could not be removed", std::current_exception());
        }
    }
    m_selectionStore.clear();

    std::exception_ptr failure;
    try {
        // Comes last, so that if it fails the local traces above have already been dealt with.
        auto signingOut = m_authApi->logout(!notifyServer);
        co_await std::move(signingOut);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // If somebody has signed in during the waits, that sign-in controls the splash, so it is left
    // alone.
    if (!m_session)
        setBooting(false);
    // Rethrown once the login page is back, so a failed sign-out does not leave the user on the
    // splash.
    if (failure)
        std::rethrow_exception(failure);
}

// --- app lock ---------------------------------------------------------------

QCoro::Task<> KorviPharmacyApp::useServerLogin()
{
    // Called by the lock gate, possibly without a live session, as when the start ended locked. It
    // therefore works without m_session, unlike logout(), which returns at once when there is
    // none.
    QPointer<KorviPharmacyApp> self(this);
    // A new sign-in ends this one as a sign-out does.
    auto asking = confirmSignOut();
    const bool leave = co_await std::move(asking);
    if (!self || !leave)
        co_return;
    setBooting(true);
    try {
        auto deactivating = OfflineRuntime::instance().deactivateSession();
        co_await std::move(deactivating);
    } catch (...) {
        logFailure("Server sign-in: the session scope could not be closed", std::current_exception());
    }
    if (!self)
        co_return;
    m_selectionStore.clear();

    std::exception_ptr failure;
    try {
        // Local only: the user is about to sign in anew, and the server is not told of the old
        // sign-in's end.
        auto signingOut = m_authApi->logout(true);
        co_await std::move(signingOut);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_appLock->markSessionActive(false);
    // Done before the failure is rethrown, so the login page appears even if the local sign-out
    // failed.
    setState(std::nullopt, false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> KorviPharmacyApp::retryAppUnlock()
{
    // Covers two cases: a lock over a running session, which needs nothing more than the unlock,
    // and a start that ended without a session, which repeats the restoring part of boot().
    QPointer<KorviPharmacyApp> self(this);
    auto unlocking = m_appLock->unlock();
    const bool unlocked = co_await std::move(unlocking);
    // A lock over the live session just lets it continue.
    if (!unlocked || !self || m_session)
        co_return;

    setBooting(true);
    OfflineRuntime &runtime = OfflineRuntime::instance();
    std::optional<AuthSession> restored;
    std::exception_ptr failure;
    try {
        auto restoring = restoreSelectedSession();
        restored = co_await std::move(restoring);
        if (!self)
            co_return;
        // As in boot(), the scope is selected before the wait of the activation, so nothing runs
        // in an older scope meanwhile.
        if (restored && restored->approvedPharmacyId()) {
            runtime.selectPharmacyScope(*restored->approvedPharmacyId(), restored->effectivePermissions(),
                                        restored->token(), restored->userId());
            auto activating = activateSessionScope(*restored);
            co_await std::move(activating);
        } else {
            runtime.lockSessionScope();
            auto deactivating = runtime.deactivateSession();
            co_await std::move(deactivating);
        }
    } catch (...) {
        failure = std::current_exception();
        // A session whose scope is not set is not handed to the pages.
        restored.reset();
    }
    if (!self)
        co_return;
    // Follows the outcome: with no session, or one dropped by the failure above, the lock is told
    // that nothing is active and the login page is shown.
    m_appLock->markSessionActive(restored.has_value());
    setState(restored, false);
    // Passed to the gate, which called this, but only after the splash has been left.
    if (failure)
        std::rethrow_exception(failure);
    if (restored) {
        if (m_authApi->restoredFromCache())
            startRevalidation(*restored);
        startSignedInWork(*restored);
        startUpdatePromptStep();
    }
}

// --- update prompt ----------------------------------------------------------

void KorviPharmacyApp::startUpdatePromptStep()
{
    // The flag is set once a session exists and is not taken back at sign-out here, so a second
    // sign-in in the same run does not start another prompt.
    if (!m_session || m_updatePromptStarted)
        return;
    m_updatePromptStarted = true;
    korvi::runDetached(runUpdatePrompt(), "Update prompt failed");
}

QCoro::Task<> KorviPharmacyApp::runUpdatePrompt()
{
    QPointer<KorviPharmacyApp> self(this);
    auto waiting = waitFor(m_environment.updatePromptDelay);
    co_await std::move(waiting);
    // The user can sign out during the delay, and an environment without an update check has
    // nothing to run.
    if (!self || !m_session || !m_environment.updateCheck)
        co_return;

    // Shared with the check, which may still be running and write its answer after this coroutine
    // has given up at the limit.
    auto result = std::make_shared<std::optional<std::optional<AvailableUpdate>>>();
    QPointer<QTimer> wake(new QTimer(this));
    wake->setSingleShot(true);
    // One timer serves both ends of the race: it fires at the limit, unless checkForUpdate()
    // restarts it with 0 first.
    wake->start(m_environment.updateCheckLimit);
    // The wait is set up before the check starts, since an eagerly started check may finish within
    // the next call.
    auto woken = korvi::nextTimeout(wake.data());
    korvi::runDetached(checkForUpdate(m_environment.updateCheck, result, wake), "Update check failed");
    co_await std::move(woken);
    if (!self)
        co_return;
    // Once the timer is deleted, the check's pointer to it becomes null and a late answer wakes
    // nobody.
    wake->deleteLater();
    // No answer within the limit, a failure or no update: nothing to offer.
    if (!result->has_value() || !result->value().has_value() || !m_session)
        co_return;
    // Copied out of the shared result, so the dialog does not depend on it after the further wait.
    const AvailableUpdate update = *result->value();

    auto nextFrame = waitFor(std::chrono::milliseconds(0));
    co_await std::move(nextFrame);
    if (!self || !m_session || m_updateDialogOpening)
        co_return;
    m_updateDialogOpening = true;
    if (m_environment.updateDialog) {
        m_environment.updateDialog(window(), update);
    } else {
        auto *dialog = new QMessageBox(QMessageBox::Information, QStringLiteral("تحديث جديد"),
                                       QStringLiteral("يتوفر إصدار جديد من كورفي فارما: ") + update.version,
                                       QMessageBox::Ok, window());
        // open() returns at once, so the dialog has to delete itself when it is closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The version text comes from the update check; as plain text, any markup in it is shown
        // literally and not interpreted.
        dialog->setTextFormat(Qt::PlainText);
        dialog->open();
    }
    // The flag stays on for half a second after opening, so another prompt arriving in that time
    // does not open a second dialog.
    auto settling = waitFor(std::chrono::milliseconds(500));
    co_await std::move(settling);
    if (self)
        m_updateDialogOpening = false;
}

// --- state and pages ----------------------------------------------------------

void KorviPharmacyApp::prepareRuntimeTokenReader()
{
    // The reader captures the client and not this widget, so it depends on m_authApi alone; the
    // destructor removes it before the client is destroyed.
    AuthApi *api = m_authApi.get();
    OfflineRuntime::instance().setTokenReader([api]() -> std::optional<QString> {
        try {
            return api->readToken();
        } catch (...) {
            // A token that cannot be read is reported to the runtime as no token, so no exception
            // passes into it from here.
            return std::nullopt;
        }
    });
}

void KorviPharmacyApp::startSignedInWork(const AuthSession &session)
{
    // Callers pass any session: without a chosen pharmacy nothing starts, and selectPharmacy()
    // calls this again after the choice.
    if (session.approvedPharmacyId())
        korvi::runDetached(OfflineRuntime::instance().startSignedInSession(),
                           "Starting the signed-in work failed");
}

bool KorviPharmacyApp::sameSignIn(const QString &token) const
{
    // The token identifies the sign-in across a wait. A pharmacy switch by selectPharmacy() is not
    // meant to count as a new sign-in, whereas a sign-out or another token does.
    return m_session && m_session->token() == token;
}

void KorviPharmacyApp::setState(std::optional<AuthSession> session, bool booting)
{
    // Both values change before the single rebuild(), so no page appears for a half-changed state.
    m_session = std::move(session);
    m_booting = booting;
    rebuild();
}

void KorviPharmacyApp::setBooting(bool booting)
{
    m_booting = booting;
    rebuild();
}

void KorviPharmacyApp::rebuild()
{
    // The order of the cases is the rule: the splash covers everything, a demanded password change
    // comes before the pharmacy choice, and the management shell needs a pharmacy.
    Page page = Page::Management;
    QString key;
    if (m_booting) {
        page = Page::Splash;
        key = QStringLiteral("splash");
    } else if (!m_session) {
        page = Page::Login;
        key = QStringLiteral("login");
    } else if (m_session->mustChangePassword()) {
        page = Page::PasswordChange;
        key = QStringLiteral("password-") + scopeKeyOf(*m_session);
    } else if (!m_session->approvedPharmacyId()) {
        page = Page::PharmacySelection;
        key = QStringLiteral("selection-") + scopeKeyOf(*m_session);
    } else {
        key = QStringLiteral("management-") + scopeKeyOf(*m_session);
    }
    // An equal key keeps the page with whatever the user has typed or opened in it. The scope key
    // in it makes a switch of pharmacy build a new page; revalidation clears m_pageKey to force
    // one.
    if (key == m_pageKey && m_currentPage)
        return;

    QWidget *next = buildPage(page);
    QWidget *previous = m_currentPage;
    // Adding the page to the layout gives it m_pageHost as its parent, which matters for the pages
    // that buildPage() makes without one.
    static_cast<QVBoxLayout *>(m_pageHost->layout())->addWidget(next, 1);
    if (previous != nullptr) {
        // Shown at a new widget's default size, the page would lay out its
        // texts once for that size before the layout gives it the place of
        // the page it replaces; it starts at that place instead.
        next->setGeometry(previous->geometry());
        // The page may be the one whose action led here and still be on
        // the stack or awaiting; it goes once control is back in the loop.
        m_pageHost->layout()->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    // Page, banner and key are updated before pageChanged() is emitted, so listeners see the new
    // state.
    m_currentPage = next;
    m_page = page;
    m_bannerSlot->setVisible(page != Page::Splash);
    m_pageKey = key;
    next->show();
    Q_EMIT pageChanged();
}

QWidget *KorviPharmacyApp::buildPage(Page page)
{
    switch (page) {
    case Page::Splash:
        return new BrandSplashPage;
    case Page::Login:
        // Made in its place: moved there from no parent, every widget of the
        // measured form would be styled again.
        return new LoginPage(
            *m_authApi, [this](AuthSession session) { return signedIn(std::move(session)); }, m_pageHost);
    case Page::PasswordChange: {
        // Forced mode: the page has no way back of its own, and leaves when passwordChanged()
        // clears the flag in the session.
        auto *page = new AccountSecurityPage(std::make_unique<korvi::services::AccountSecurityApi>(
                                                 OfflineRuntime::instance(), m_environment.secureStore),
                                             true, [this] { return passwordChanged(); });
        // Gives the forced page a way out through the same confirmed sign-out as the shell.
        page->setSignOut([this] { return logout(); });
        return page;
    }
    case Page::PharmacySelection:
        return new PharmacySelectionPage(
            *m_session, [this](qint64 pharmacyId) { return selectPharmacy(pharmacyId); },
            [this] { return logout(); });
    case Page::Management:
        break;
    }
    auto *root = new ManagementDesktopShell(
        *m_session, [this] { return logout(); }, [this] { return changePharmacy(); },
        {.preferences = &m_environment.preferences,
         .secureStore = &m_environment.secureStore,
         .updateCheck = m_environment.updateCheck,
         .updateDialog = m_environment.updateDialog});
    // rebuild() picks this page only when the session has an approved pharmacy, so the value is
    // present.
    const qint64 pharmacyId = *m_session->approvedPharmacyId();
    auto location = std::make_unique<korvi::services::OrganizationLocationApi>(
        OfflineRuntime::instance(), m_environment.secureStore, m_environment.clock, scopeKeyOf(*m_session),
        pharmacyId);
    // The shell is handed to the location gate, and the gate is what rebuild() treats as the page.
    return new OrganizationLocationGate(std::move(location), root, m_environment.clock,
                                        m_environment.lifecycle);
}

void KorviPharmacyApp::showMessage(const QString &text)
{
    KorviSnackBar::show(this, text);
}
