#pragma once

#include "app/desktop/korvi_desktop_workspace.h"
#include "app/models/auth_session.h"
#include "app/screens/shell/korvi_command_palette.h"
#include "app/screens/shell/korvi_help_dialog.h"
#include "app/screens/startup/korvi_pharmacy_app.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class InventoryNotice;
class KorviDesktopStatusBar;
class QAbstractButton;
class KorviSnackBar;
class KorviModulePageRegistry;
class KorviModuleStage;
class KorviShellEvents;
class KorviUnifiedTopHeader;
class QBoxLayout;
class QShortcut;

namespace korvi::platform {
class PreferencesStore;
class SecureStore;
} // namespace korvi::platform
namespace korvi::models {
struct WarehouseSummary;
}
namespace korvi::services {
class PharmacyApi;
class TeamApi;
} // namespace korvi::services

// What the desktop shell takes from the application besides the session.
struct ManagementDesktopShellEnvironment
{
    // Where the workspace keeps its state; null keeps it in memory.
    korvi::platform::PreferencesStore *preferences = nullptr;
    // The device's secure store, for pages that keep secrets (the
    // diagnostics token). Null: the offline runtime's store, if any.
    korvi::platform::SecureStore *secureStore = nullptr;
    // Null: the process's workspace (KorviDesktopWorkspace::instance()).
    KorviDesktopWorkspace *workspace = nullptr;
    // Null: the program's module pages (KorviModulePages::standard()).
    const KorviModulePageRegistry *pages = nullptr;
    // The check behind "فحص التحديثات"; without one the check reports
    // that it could not run.
    KorviPharmacyApp::UpdateCheck updateCheck;
    KorviPharmacyApp::UpdateDialog updateDialog;
    std::chrono::milliseconds updateCheckLimit{10000};
};

// The signed-in desktop: the top header with the module navigation and the
// quick actions, the module stage below it and the status bar at the
// bottom, with the shell's key bindings around all of it. It opens modules by id after the session's access
// check, keeps one live page per open tab of the workspace, builds each page
// through the module router (KorviModulePageRegistry) and runs the commands
// of the header, the key bindings and the palette.
//
// A new session scope gets a new shell (the application keys it by the
// scope), so the session never changes during a shell's life.
class ManagementDesktopShell final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    using Environment = ManagementDesktopShellEnvironment;

    // The stage frame is inset by this much on wide windows in the regular
    // density, and by the narrow inset otherwise.
    static constexpr int wideInset = 11;
    static constexpr int narrowInset = 6;
    static constexpr int insetMinimumWidth = 1180;
    static constexpr int insetMinimumHeight = 760;

    ManagementDesktopShell(AuthSession session, Action signOut, Action switchPharmacy,
                           Environment environment = {}, QWidget *parent = nullptr);
    ~ManagementDesktopShell() override;

    const AuthSession &session() const { return m_session; }
    KorviDesktopWorkspace &workspace() const { return *m_workspace; }
    // The workspace has been initialised and filtered for the session.
    bool isReady() const { return m_ready; }
    // The catalogue ids the session may open, in catalogue order.
    QStringList allowedModuleIds() const;

    KorviUnifiedTopHeader *header() const { return m_header; }
    KorviModuleStage *stage() const { return m_stage; }
    KorviDesktopStatusBar *statusBar() const { return m_statusBar; }
    // The palette and the help while they are open; null otherwise.
    KorviCommandPalette *commandPalette() const { return m_palette.data(); }
    KorviHelpDialog *helpDialog() const { return m_help.data(); }
    KorviShellEvents &events() const { return *m_events; }
    // The live page of an open tab; null for an id that is not open.
    QWidget *pageOf(const QString &moduleId) const;
    // The identity of an open tab's page: its id, "-" and its refresh count
    // ("sales-0" for a tab never refreshed). Empty when the tab is not open.
    QString pageKeyOf(const QString &moduleId) const;
    int refreshCount(const QString &moduleId) const { return m_refreshCounts.value(moduleId); }
    const QList<QShortcut *> &shortcuts() const { return m_shortcuts; }

    // The router: builds the page of a module id (the caller owns it). A
    // module the session may not open gets the access-denied page and its
    // own page is never built; the four pages that work on one pharmacy get
    // the unavailable page without an approved pharmacy; a module without a
    // registered page gets the "not available yet" page.
    QWidget *modulePage(const QString &moduleId);
    // Opens a module after the session's access check; a module the session
    // may not open is answered with a message and opens nothing.
    void open(const QString &moduleId);
    // Builds the active page anew; the other tabs keep their state.
    void refreshActive();
    void closeActive();
    // Runs a command of the palette: "module:" + id or "action:" + name.
    void executeCommand(const QString &commandId);
    // Starts a synchronisation that skips the retry wait.
    void syncNow();
    QCoro::Task<> checkForUpdates();
    // The cart changed: the badge and the cart page reload.
    void refreshCart();
    // After a checkout: the cart reloads and the orders tab opens. No access
    // check here: the router shows the access-denied page when needed.
    void ordersCreated();
    // Opens the catalogue's tab (the router guards it) and, after the frame
    // that shows it, has the catalogue show only this warehouse's offers.
    void openCatalogForWarehouse(const korvi::models::WarehouseSummary &warehouse);
    // Reads the cart's item count into the header's badge; a failure
    // leaves the badge as it was and shows nothing.
    void loadCartBadge();
    // Cart badge reads started so far.
    int cartBadgeReads() const { return m_badgeSequence; }
    // Opens the palette (or raises the open one); the command it ends with
    // runs through executeCommand.
    void showCommandPalette();
    // Opens the help of the key bindings (or raises the open one).
    void showHelp();
    // The application's sign-out and pharmacy switch, one at a time.
    void signOut();
    void switchPharmacy();

    // The message that answers an attempt to open a module the session may not open.
    static QString deniedMessageFor(const QString &moduleLabel);
    static QString deniedActionLabel();
    static QString syncStartedMessage();
    static QString updateCheckStartedMessage();
    static QString updateCheckFailedMessage();
    static QString upToDateMessage();
    static QString updateAvailableMessage();
    // The notice that sales of other accounts of this pharmacy wait on this
    // device (`accounts` accounts in all).
    static QString otherAccountsWorkText(qint64 sales, qint64 accounts);

    // The notice under the header; hidden while nothing of another account
    // waits, or once closed.
    QWidget *otherAccountsNotice() const { return m_othersBox; }
    QString otherAccountsNoticeText() const;
    QAbstractButton *otherAccountsNoticeClose() const { return m_othersClose; }

Q_SIGNALS:
    // The palette or the help was asked for (and is now shown).
    void commandPaletteRequested();
    void helpRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initialize();
    void installShortcuts();
    void workspaceChanged();
    void syncPages();
    QWidget *buildPage(const QString &moduleId);
    void applyDensity();
    void applyInsets();
    void watchConnection();
    void buildStatusBar();
    QWidget *buildOtherAccountsNotice();
    // Reads once, as the session begins here, whether sales of other
    // accounts wait on this device, and shows the notice when they do.
    QCoro::Task<> showOtherAccountsWork();
    korvi::platform::SecureStore *secureStore() const;
    // Creates the shared ordering and team clients on first use.
    void ensureClients();
    // Signing out and switching the pharmacy end the open pages' session;
    // each page that guards unfinished work agrees to it first.
    void runAction(const Action &action, const char *what);
    QCoro::Task<> runActionTask(Action action, const char *what);
    QCoro::Task<bool> pagesAgreeToLeave();
    QCoro::Task<> loadCartBadgeTask(int sequence, qint64 pharmacyId);
    void guarded(const char *what, const std::function<void()> &work);

    AuthSession m_session;
    // The last refusal shown for a module this session may not open.
    // The bar that told of a refused module, and which of its messages that was.
    QPointer<KorviSnackBar> m_deniedBar;
    quint64 m_deniedMessage = 0;
    Action m_signOut;
    Action m_switchPharmacy;
    Environment m_environment;
    QPointer<KorviDesktopWorkspace> m_workspace;
    const KorviModulePageRegistry *m_pages;
    KorviShellEvents *m_events;

    KorviUnifiedTopHeader *m_header;
    KorviModuleStage *m_stage;
    KorviDesktopStatusBar *m_statusBar = nullptr;
    QWidget *m_othersBox = nullptr;
    InventoryNotice *m_othersNotice = nullptr;
    QAbstractButton *m_othersClose = nullptr;
    QPointer<KorviCommandPalette> m_palette;
    QPointer<KorviHelpDialog> m_help;
    QHash<QString, QPointer<QWidget>> m_openPages;
    QHash<QString, int> m_refreshCounts;
    QList<QShortcut *> m_shortcuts;
    bool m_ready = false;
    bool m_syncing = false;
    bool m_syncAgain = false;
    bool m_actionRunning = false;
    QString m_shownActiveId;
    QBoxLayout *m_stageLayout = nullptr;
    std::shared_ptr<korvi::services::PharmacyApi> m_pharmacyApi;
    std::shared_ptr<korvi::services::TeamApi> m_teamApi;
    int m_badgeSequence = 0;
};
