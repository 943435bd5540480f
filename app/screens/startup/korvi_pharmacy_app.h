#pragma once

#include "app/models/auth_session.h"
#include "app/screens/startup/active_pharmacy_selection_store.h"
#include "app/services/windows_update_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace korvi::platform {
class Clock;
class PreferencesStore;
class SecureStore;
} // namespace korvi::platform

namespace korvi::services {
class AuthApi;
}

class AppNetworkState;
class NetworkBanner;

namespace korvi::security {
class KorviAppLifecycleObserver;
class KorviAppLockController;
class KorviAppLockGate;
class KorviDeviceAuthenticator;
class SharedPreferencesKorviAppLockSettingsStore;
} // namespace korvi::security

// The application: boots, restores a saved sign-in, decides which page
// stands on top and runs every change of the signed-in state (sign-in,
// pharmacy choice and switch, forced password change, revalidation of a
// cached session, sign-out, leaving the app lock through a new sign-in).
//
// Every change of the session goes together with a change of the offline
// runtime's active scope; the signed-in pages are keyed by the scope key, so
// a new pharmacy, user or permission set gets new pages with fresh state.
//
// Transitions are coroutines on the UI thread and may interleave. After
// every await they re-check that the application still exists and, before
// installing a session, that the sign-in they started with is still the
// current one (same token); otherwise they drop their result.
class KorviPharmacyApp final : public QWidget
{
    Q_OBJECT

public:
    // What the start-up update check found: the version on offer and, from
    // the real check, the whole description the update dialog shows.
    struct AvailableUpdate
    {
        QString version;
        std::optional<korvi::services::WindowsUpdateInfo> info;
    };
    using UpdateCheck = std::function<QCoro::Task<std::optional<AvailableUpdate>>()>;
    using UpdateDialog = std::function<void(QWidget *window, const AvailableUpdate &update)>;

    struct Environment
    {
        korvi::platform::SecureStore &secureStore;
        korvi::platform::PreferencesStore &preferences;
        const korvi::platform::Clock &clock;
        korvi::security::KorviDeviceAuthenticator &authenticator;
        // Null: the application's own state changes.
        korvi::security::KorviAppLifecycleObserver *lifecycle = nullptr;
        // Empty: no update check at start.
        UpdateCheck updateCheck;
        UpdateDialog updateDialog;
        std::chrono::milliseconds updatePromptDelay{2000};
        std::chrono::milliseconds updateCheckLimit{8000};
    };

    // Which page stands on top.
    enum class Page {
        Splash,
        Login,
        PasswordChange,
        PharmacySelection,
        Management,
    };

    // Boots at once. The offline runtime's process instance must exist.
    explicit KorviPharmacyApp(Environment environment, QWidget *parent = nullptr);
    ~KorviPharmacyApp() override;

    static QString title();
    static QString scopeActivationFailedText();
    static QString switchFailedText();
    // The question before a sign-out while operations of this account wait
    // on this device: `waiting` not yet on the server, of which `toDecide`
    // were refused or conflict and wait for a decision.
    static QString signOutQuestionTitle();
    static QString signOutQuestionText(qint64 waiting, qint64 toDecide);
    static QString signOutAnywayText();
    static QString stayText();

    bool booting() const { return m_booting; }
    bool bootFinished() const { return m_bootFinished; }
    // Whether the connectivity monitor runs; it starts once the boot ended.
    bool networkMonitorStarted() const;
    const std::optional<AuthSession> &session() const { return m_session; }
    Page page() const { return m_page; }
    // The page standing on top (inside the lock gate).
    QWidget *currentPage() const { return m_currentPage; }
    QString pageKey() const { return m_pageKey; }
    korvi::services::AuthApi &authApi() { return *m_authApi; }
    korvi::security::KorviAppLockController &appLock() { return *m_appLock; }
    korvi::security::KorviAppLockGate &lockGate() { return *m_gate; }
    // The strip above every page but the splash that says why the
    // application works offline or what waits to be synchronised.
    NetworkBanner &networkBanner() const { return *m_banner; }
    bool networkBannerShown() const;
    bool updatePromptStarted() const { return m_updatePromptStarted; }

    // The transitions the pages call; each ends when its transition ended.
    QCoro::Task<> signedIn(AuthSession session);
    QCoro::Task<> selectPharmacy(qint64 pharmacyId);
    QCoro::Task<> changePharmacy();
    QCoro::Task<> logout();
    QCoro::Task<> passwordChanged();
    QCoro::Task<> retryAppUnlock();
    QCoro::Task<> useServerLogin();

    // The scope key of a session, as the runtime builds it.
    static QString scopeKeyOf(const AuthSession &session);

Q_SIGNALS:
    // The page on top was replaced (also when only the splash came or went).
    void pageChanged();
    void bootCompleted();

private:
    QCoro::Task<> boot();
    QCoro::Task<std::optional<AuthSession>> restoreSelectedSession();
    QCoro::Task<> activateSessionScope(AuthSession session);
    // True to go on with a sign-out the user asked for: at once when nothing
    // of this account waits on this device, else as the user answers the
    // question (they stay on the device either way).
    QCoro::Task<bool> confirmSignOut();
    QCoro::Task<> revalidateRestoredSession(AuthSession restored);
    QCoro::Task<> finishLocalSignOut(AuthSession session, bool notifyServer);
    QCoro::Task<> runUpdatePrompt();
    void startSignedInWork(const AuthSession &session);
    void startUpdatePromptStep();
    void startRevalidation(const AuthSession &restored);
    void prepareRuntimeTokenReader();
    bool sameSignIn(const QString &token) const;
    void setState(std::optional<AuthSession> session, bool booting);
    void setBooting(bool booting);
    void rebuild();
    QWidget *buildPage(Page page);
    void showMessage(const QString &text);

    Environment m_environment;
    std::unique_ptr<korvi::services::AuthApi> m_authApi;
    std::unique_ptr<korvi::security::SharedPreferencesKorviAppLockSettingsStore> m_lockSettings;
    korvi::security::KorviAppLockController *m_appLock;
    ActivePharmacySelectionStore m_selectionStore;
    korvi::security::KorviAppLockGate *m_gate;
    QWidget *m_pageHost;
    AppNetworkState *m_networkState;
    QWidget *m_bannerSlot;
    NetworkBanner *m_banner;
    QPointer<QWidget> m_currentPage;
    QString m_pageKey;
    Page m_page = Page::Splash;

    std::optional<AuthSession> m_session;
    bool m_booting = true;
    bool m_bootFinished = false;
    // The runtime's first reachability check, held until the first page has
    // painted (then m_firstFramePainted).
    std::function<void()> m_heldFirstCheck;
    bool m_firstFramePainted = false;
    bool m_switchingPharmacy = false;
    bool m_updatePromptStarted = false;
    bool m_updateDialogOpening = false;
};
