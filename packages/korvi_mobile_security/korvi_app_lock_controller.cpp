/*
 * Keeps the lock state from three inputs: the start-up check, lifecycle changes and the outcome of
 * device authentication. Start-up loads the settings first, since they decide whether a stored
 * sign-in is guarded. Lifecycle changes only record time away and set the lock; lifting it through
 * the device prompt takes a call to unlock(). The session flag and the enabled setting gate both
 * paths.
 */
#include "korvi_app_lock_controller.h"

#include "packages/korvi_mobile_security/korvi_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"

namespace korvi::security {

KorviAppLockController::KorviAppLockController(
    KorviDeviceAuthenticator &authenticator, const SharedPreferencesKorviAppLockSettingsStore &settingsStore,
    const platform::Clock &clock, QObject *parent)
    : QObject(parent)
    , m_authenticator(authenticator)
    , m_settingsStore(settingsStore)
    , m_clock(clock)
{}

QString KorviAppLockController::reason()
{
    return QStringLiteral("تحقق من هويتك لفتح تطبيق إدارة الصيدلية");
}

QCoro::Task<bool>
KorviAppLockController::unlockForBootstrap(std::function<QCoro::Task<bool>()> hasStoredSession)
{
    // The controller may be destroyed while a co_await is pending, so members are touched after
    // one only if this pointer still holds.
    QPointer<KorviAppLockController> self(this);
    try {
        m_settings = m_settingsStore.load();
    } catch (const std::exception &error) {
        // The defaults keep the lock on: an unreadable setting must not open it.
        qWarning("App lock: reading the settings failed: %s", error.what());
    }

    bool stored = false;
    try {
        // Called inside the try, so a throw from the function itself is handled like one from its
        // task.
        auto asking = hasStoredSession();
        stored = co_await std::move(asking);
    } catch (const std::exception &error) {
        qWarning("App lock: reading the stored sign-in failed: %s", error.what());
    } catch (...) {
        qWarning("App lock: reading the stored sign-in failed");
    }
    if (!self)
        co_return false;
    m_sessionActive = stored;

    if (m_sessionActive && m_settings.enabled) {
        // Locked before the prompt appears, so listeners see the locked state while the answer is
        // pending.
        setLocked(true);
        bool unlocked = false;
        try {
            auto unlocking = unlock();
            unlocked = co_await std::move(unlocking);
        } catch (const std::exception &error) {
            qWarning("App lock: device authentication failed: %s", error.what());
        } catch (...) {
            qWarning("App lock: device authentication failed");
        }
        // Not confirmed: nothing is restored, the lock stays and the stored
        // sign-in still counts as the session it guards.
        if (!unlocked || !self)
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> KorviAppLockController::unlock()
{
    if (!m_sessionActive || !m_settings.enabled) {
        setLocked(false);
        co_return true;
    }
    if (m_isAuthenticating)
        co_return false;

    QPointer<KorviAppLockController> self(this);
    m_isAuthenticating = true;
    // The prompt can take the focus from the application; while this is set,
    // handleLifecycleState() ignores such changes and they neither start nor end a time away.
    m_lifecycleSuspended = true;
    notify();

    bool authenticated = false;
    try {
        auto asking = m_authenticator.authenticate(reason());
        KorviDeviceAuthenticationResult result = co_await std::move(asking);
        if (!self)
            co_return false;
        // Read before the result is moved into m_lastResult on the next line.
        authenticated = result.status == KorviDeviceAuthenticationStatus::Authenticated;
        m_lastResult = std::move(result);
        if (authenticated) {
            m_backgroundedAtMs.reset();
            // Silent, because the notify() below reports the lifted lock and the cleared flags
            // together.
            setLocked(false, false);
        }
    } catch (...) {
        if (self) {
            m_isAuthenticating = false;
            m_lifecycleSuspended = false;
            notify();
        }
        // The flags are cleared first; otherwise each later unlock() of a guarded session would
        // return false at once.
        throw;
    }
    m_isAuthenticating = false;
    m_lifecycleSuspended = false;
    notify();
    co_return authenticated;
}

void KorviAppLockController::markSessionActive(bool active)
{
    m_sessionActive = active;
    m_backgroundedAtMs.reset();
    setLocked(false);
}

void KorviAppLockController::handleLifecycleState(KorviAppLifecycleState state)
{
    if (m_lifecycleSuspended || !m_sessionActive || !m_settings.enabled)
        return;
    if (state == KorviAppLifecycleState::Resumed) {
        // Taking the value also clears it, so a second Resumed without a departure between them
        // finds nothing and cannot lock.
        const std::optional<qint64> awaySince = std::exchange(m_backgroundedAtMs, std::nullopt);
        const qint64 timeoutMs = qint64(m_settings.timeout.count()) * 1000;
        // The limit itself locks: with a time-out of 30 s, leaving at 5000 ms and returning at
        // 35000 gives 30000 >= 30000, while returning at 34999 does not lock.
        if (awaySince && m_clock.monotonicMs() - *awaySince >= timeoutMs)
            setLocked(true);
        return;
    }
    // The first departure counts; becoming inactive again while away (a
    // second window losing the focus) does not restart the time.
    if (!m_backgroundedAtMs)
        m_backgroundedAtMs = m_clock.monotonicMs();
}

void KorviAppLockController::dispose()
{
    // Only silences changed(); the state can still change afterwards.
    m_disposed = true;
}

void KorviAppLockController::setLocked(bool value, bool notifyListeners)
{
    m_locked = value;
    if (notifyListeners)
        notify();
}

void KorviAppLockController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

} // namespace korvi::security
