#pragma once

#include "packages/korvi_mobile_security/korvi_app_lifecycle_state.h"
#include "packages/korvi_mobile_security/korvi_app_lock_settings.h"
#include "packages/korvi_mobile_security/korvi_device_authentication_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace korvi::platform {
class Clock;
}

namespace korvi::security {

class KorviDeviceAuthenticator;
class SharedPreferencesKorviAppLockSettingsStore;

// What the start-up under the lock gave: the restored session, or none (no
// stored sign-in, none could be restored, or the device owner was not
// confirmed).
template<typename Session> struct KorviAppLockBootstrapResult
{
    std::optional<Session> session;
};

// The app lock's state and rules. It guards a stored sign-in: at start-up,
// and on coming back after at least the time-out away, the application is
// locked until the device owner is confirmed. `changed` is emitted on every
// visible change (never after dispose()).
//
// Time away is measured on the monotonic clock: moving the wall clock must
// neither lock nor spare a lock.
class KorviAppLockController final : public QObject
{
    Q_OBJECT

public:
    KorviAppLockController(KorviDeviceAuthenticator &authenticator,
                           const SharedPreferencesKorviAppLockSettingsStore &settingsStore,
                           const platform::Clock &clock, QObject *parent = nullptr);

    // The text of the device prompt.
    static QString reason();

    const KorviAppLockSettings &settings() const { return m_settings; }
    bool sessionActive() const { return m_sessionActive; }
    bool locked() const { return m_locked; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    bool lifecycleSuspended() const { return m_lifecycleSuspended; }
    const std::optional<KorviDeviceAuthenticationResult> &lastResult() const { return m_lastResult; }
    // Monotonic milliseconds at which the application went away, if it is away.
    std::optional<qint64> backgroundedAtMs() const { return m_backgroundedAtMs; }
    bool isDisposed() const { return m_disposed; }

    // Start-up: loads the settings, asks whether a sign-in is stored, locks
    // and asks the device owner when one is and the lock is on, and restores
    // the session only when the application may be used. A failing question
    // or restore counts as "nothing stored" / "nothing restored": start-up
    // must end on a page, never hang on the splash.
    template<typename Session>
    QCoro::Task<KorviAppLockBootstrapResult<Session>>
    bootstrap(std::function<QCoro::Task<bool>()> hasStoredSession,
              std::function<QCoro::Task<std::optional<Session>>()> restore);

    // True when the application may be used. Asks the device owner when a
    // session is guarded and the lock is on; false at once while a device
    // prompt is up. Raises what the authenticator raised.
    QCoro::Task<bool> unlock();
    // Whether a signed-in session exists that the lock guards. Always
    // unlocks and forgets the time away.
    void markSessionActive(bool active);
    void handleLifecycleState(KorviAppLifecycleState state);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // Everything of bootstrap before the restore; true when it may restore.
    QCoro::Task<bool> unlockForBootstrap(std::function<QCoro::Task<bool>()> hasStoredSession);
    void setLocked(bool value, bool notify = true);
    void notify();

    KorviDeviceAuthenticator &m_authenticator;
    const SharedPreferencesKorviAppLockSettingsStore &m_settingsStore;
    const platform::Clock &m_clock;
    KorviAppLockSettings m_settings;
    bool m_sessionActive = false;
    bool m_locked = false;
    bool m_isAuthenticating = false;
    bool m_lifecycleSuspended = false;
    std::optional<KorviDeviceAuthenticationResult> m_lastResult;
    std::optional<qint64> m_backgroundedAtMs;
    bool m_disposed = false;
};

template<typename Session>
QCoro::Task<KorviAppLockBootstrapResult<Session>>
KorviAppLockController::bootstrap(std::function<QCoro::Task<bool>()> hasStoredSession,
                                  std::function<QCoro::Task<std::optional<Session>>()> restore)
{
    QPointer<KorviAppLockController> self(this);
    auto unlocking = unlockForBootstrap(std::move(hasStoredSession));
    const bool mayRestore = co_await std::move(unlocking);
    if (!mayRestore || !self)
        co_return KorviAppLockBootstrapResult<Session>{};

    std::optional<Session> session;
    try {
        auto restoring = restore();
        session = co_await std::move(restoring);
    } catch (const std::exception &error) {
        qWarning("App lock: restoring the stored session failed: %s", error.what());
    } catch (...) {
        qWarning("App lock: restoring the stored session failed");
    }
    if (self)
        self->markSessionActive(session.has_value());
    co_return KorviAppLockBootstrapResult<Session>{std::move(session)};
}

} // namespace korvi::security
