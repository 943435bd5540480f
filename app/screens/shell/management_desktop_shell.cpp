/*
 * Keeps the visible pages in step with the tabs of the workspace. A command, key binding or page
 * callback changes the workspace, whose change signal leads to syncPages(), and that builds,
 * inserts and drops pages until the stage matches; refreshing alone swaps a page directly. Pages
 * come from registered factories after the access and pharmacy checks, with a card standing in
 * where none can be built. Work that waits holds a QPointer to the shell and tests it after each
 * wait, since signing out may delete the shell meanwhile.
 */
#include "management_desktop_shell.h"
#include "app/models/timer_wait.h"

#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_desktop_workspace.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/models/detached_work.h"
#include "app/models/failure_text.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/inventory/inventory_notice.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/screens/shell/korvi_access_denied_page.h"
#include "app/screens/shell/korvi_command_palette.h"
#include "app/screens/shell/korvi_desktop_status_bar.h"
#include "app/screens/shell/korvi_help_dialog.h"
#include "app/screens/shell/korvi_module_page_registry.h"
#include "app/screens/shell/korvi_module_pages.h"
#include "app/screens/shell/korvi_module_stage.h"
#include "app/screens/shell/korvi_page_leave_guard.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/screens/shell/korvi_shell_logging.h"
#include "app/screens/shell/korvi_shell_shortcuts.h"
#include "app/screens/shell/korvi_unavailable_page.h"
#include "app/services/pharmacy_api.h"
#include "app/services/team_api.h"
#include "app/ui/korvi_auth_scope.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <limits>
#include <memory>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::offline::OfflineRuntime;

namespace {

// Property under which buildPage() stores a page's key on the widget, for pageKeyOf() to read
// back.
constexpr const char *pageKeyProperty = "korviModulePageKey";
// Display time of the passing notices. The refusal in open() passes 0 instead.
constexpr int snackMs = 4000;

const QString &accountId()
{
    static const QString id = QStringLiteral("account");
    return id;
}

// Modules whose pages work on one pharmacy, with the title of the page that
// stands in for them when the session has no approved pharmacy.
QString noPharmacyTitleOf(const QString &moduleId)
{
    if (moduleId == u"inventory")
        return QStringLiteral("المخزون");
    if (moduleId == u"catalog")
        return QStringLiteral("دليل الأدوية والأسعار");
    if (moduleId == u"cart")
        return QStringLiteral("سلة طلب المذخر");
    if (moduleId == u"team")
        return QStringLiteral("الفريق والصلاحيات");
    return {};
}

// Opening the point of sale switches the desk to its working layout.
bool isSaleModule(const QString &moduleId)
{
    // Matches parts of the id, not the whole: "sales" already matches through "sale", and a new
    // module id that contains one of these words anywhere will switch the layout too.
    const QString lower = moduleId.toLower();
    for (const char *word : {"sale", "sales", "pos", "cashier", "checkout", "invoice"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// Turns a caught exception into text for the log, with a fixed wording for one that carries no
// text.
QString describe(const std::exception_ptr &failure)
{
    return korvi::whatOf(failure).value_or(QStringLiteral("unknown error"));
}

// Shared by the running check and the shell that waits for it. Both hold it through a shared_ptr,
// so a check that ends after the limit, or after the shell has gone, still writes into live
// memory.
struct UpdateCheckOutcome
{
    // Still false when the waiting shell wakes means that the limit came first.
    bool finished = false;
    bool failed = false;
    // Empty after a check that finished without failing means there is nothing newer.
    std::optional<KorviPharmacyApp::AvailableUpdate> update;
};

// Runs the check and wakes the waiting shell when it ends; the shell's own
// limit wakes it otherwise.
QCoro::Task<> runUpdateCheck(KorviPharmacyApp::UpdateCheck check, std::shared_ptr<UpdateCheckOutcome> outcome,
                             QPointer<QTimer> wake)
{
    // A failure ends here as a flag in the outcome, so the waiting shell learns of it in the same
    // way as of a result.
    try {
        auto checking = check();
        outcome->update = co_await std::move(checking);
    } catch (...) {
        qCWarning(lcShell, "Update check failed: %s", qPrintable(describe(std::current_exception())));
        outcome->failed = true;
    }
    // Set before the timer is started, so the shell finds a complete outcome when it wakes.
    outcome->finished = true;
    // The timer is gone once the shell has stopped waiting. Otherwise restarting it with 0
    // replaces what is left of the limit, and the one timeout the shell waits for comes on the
    // next turn of the event loop.
    if (wake)
        wake->start(0);
}

} // namespace

// Builds the frame, connects it, and only then lets initialize() fill it with pages. The header
// reads m_session and m_workspace while it is being built, so those two members must be declared
// ahead of it. The parameters are moved from in the initialiser list; the body has to use the
// members instead.
ManagementDesktopShell::ManagementDesktopShell(AuthSession session, Action signOut, Action switchPharmacy,
                                               Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_signOut(std::move(signOut))
    , m_switchPharmacy(std::move(switchPharmacy))
    , m_environment(std::move(environment))
    , m_workspace(m_environment.workspace != nullptr ? m_environment.workspace
                                                     : &KorviDesktopWorkspace::instance())
    , m_pages(m_environment.pages != nullptr ? m_environment.pages : &KorviModulePages::standard())
    , m_events(new KorviShellEvents(this))
    , m_header(
          new KorviUnifiedTopHeader(m_session, m_workspace->activeId(), m_workspace->compactDensity(), this))
    , m_stage(new KorviModuleStage(this))
{
    setObjectName(QStringLiteral("desktop-shell"));
    // The shell holds the keyboard focus so that its key bindings work
    // before anything inside has been clicked.
    setFocusPolicy(Qt::StrongFocus);
    // Controls inside find the session through their parents (the module
    // print buttons check its right at every press).
    KorviAuthScope::install(this, m_session);
    // The module print buttons read the print settings from this device.
    KorviModulePrintButton::usePreferences(m_environment.preferences);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(buildOtherAccountsNotice());
    // The stage has a layout of its own so that applyInsets() can change the margins around it
    // without moving the header or the status bar.
    m_stageLayout = new QVBoxLayout;
    m_stageLayout->addWidget(m_stage);
    layout->addLayout(m_stageLayout, 1);
    buildStatusBar();
    layout->addWidget(m_statusBar);

    // The handlers run their work through guarded(), because an exception must not travel out of a
    // slot into Qt's event loop.
    connect(m_header, &KorviUnifiedTopHeader::openModuleRequested, this,
            [this](const QString &id) { guarded("Opening a module failed", [&] { open(id); }); });
    connect(m_header, &KorviUnifiedTopHeader::newSaleRequested, this,
            [this] { guarded("Opening the sale failed", [this] { open(QStringLiteral("sales")); }); });
    connect(m_header, &KorviUnifiedTopHeader::cartRequested, this,
            [this] { guarded("Opening the cart failed", [this] { open(QStringLiteral("cart")); }); });
    connect(m_header, &KorviUnifiedTopHeader::accountRequested, this,
            [this] { guarded("Opening the account failed", [this] { open(accountId()); }); });
    connect(m_header, &KorviUnifiedTopHeader::logoutRequested, this, &ManagementDesktopShell::signOut);
    connect(m_header, &KorviUnifiedTopHeader::refreshRequested, this,
            [this] { guarded("Refreshing failed", [this] { refreshActive(); }); });
    connect(m_header, &KorviUnifiedTopHeader::densityToggleRequested, this, [this] {
        guarded("Changing the density failed",
                [this] { executeCommand(QStringLiteral("action:toggle-density")); });
    });
    connect(m_header, &KorviUnifiedTopHeader::helpRequested, this, &ManagementDesktopShell::showHelp);
    connect(m_header, &KorviUnifiedTopHeader::updateCheckRequested, this,
            [this] { korvi::runDetached(checkForUpdates(), "Update check failed", lcShell()); });
    connect(m_header, &KorviUnifiedTopHeader::commandPaletteRequested, this,
            &ManagementDesktopShell::showCommandPalette);

    // Connected before initialize(), but workspaceChanged() ignores the signal until m_ready is
    // set there.
    connect(m_workspace, &KorviDesktopWorkspace::changed, this, &ManagementDesktopShell::workspaceChanged);
    watchConnection();
    installShortcuts();
    initialize();
    // A QCoro task starts running at the call and goes on to its first suspension, so the notice's
    // widgets must exist by now.
    korvi::runDetached(showOtherAccountsWork(), "Reading other accounts' waiting sales failed", lcShell());
}

ManagementDesktopShell::~ManagementDesktopShell()
{
    // The workspace can be the shared instance and outlive the shell. QObject would drop the
    // connection too, but only after the shell's own members are gone; a page that changes the
    // workspace while being destroyed would then reach syncPages() on a half-destroyed shell.
    if (m_workspace)
        disconnect(m_workspace, nullptr, this, nullptr);
    // The bar belongs to the window, which outlives the session: a refusal
    // of this session's rights must not greet the next one.
    if (m_deniedBar && m_deniedBar->isVisible() && m_deniedBar->shownMessage() == m_deniedMessage)
        m_deniedBar->dismiss();
}

// Loads the workspace, narrows it to this session's modules and builds the pages in a single pass.
void ManagementDesktopShell::initialize()
{
    // The workspace's store is synchronous: the shell is ready at once, and a
    // store that cannot be read leaves the workspace on its defaults.
    m_workspace->initialize(m_environment.preferences);
    // Comes before syncPages(), so restored tabs are checked against the session's rights before
    // pages are built for them.
    m_workspace->retainAllowed(allowedModuleIds());
    // Until this point change signals are ignored, so the two steps above settle the tabs without
    // building pages for a state that is about to change.
    m_ready = true;
    syncPages();
    loadCartBadge();
}

// Keeps the catalogue's order. The same list limits the restored tabs and the modules that the
// command palette is given.
QStringList ManagementDesktopShell::allowedModuleIds() const
{
    QStringList allowed;
    for (const QString &id : KorviDesktopModuleCatalog::ids()) {
        if (m_session.canOpenModule(id))
            allowed.append(id);
    }
    return allowed;
}

void ManagementDesktopShell::installShortcuts()
{
    for (const KorviShellShortcut &binding : KorviShellShortcut::all()) {
        auto *shortcut = new QShortcut(binding.keys, this);
        // The binding fires whichever control of the active window has the focus, not just while
        // the shell itself has it.
        shortcut->setContext(Qt::WindowShortcut);
        // A held key repeats its binding (several closes with Ctrl+W).
        shortcut->setAutoRepeat(true);
        // The outer lambda keeps its own copy of the binding for later key presses. The inner one
        // may capture by reference, since guarded() runs it before returning.
        connect(shortcut, &QShortcut::activated, this, [this, binding] {
            guarded("A key binding failed", [&] {
                if (binding.effect == KorviShellShortcut::Effect::CommandPalette)
                    showCommandPalette();
                else
                    executeCommand(binding.commandId);
            });
        });
        m_shortcuts.append(shortcut);
    }
}

void ManagementDesktopShell::buildStatusBar()
{
    // The callbacks are stored in the bar, so they hold a weak pointer and do nothing once the
    // shell is gone.
    QPointer<ManagementDesktopShell> self(this);
    KorviDesktopStatusBar::Callbacks callbacks{
        .openOffline =
            [self] {
                if (self)
                    self->open(QStringLiteral("offline"));
            },
        .syncNow =
            [self] {
                if (self)
                    self->syncNow();
            },
        .switchPharmacy =
            [self] {
                if (self)
                    self->switchPharmacy();
            },
    };
    // Without an offline runtime the bar gets a null status, a null clock and an invalid time
    // zone, and has to do without them.
    const bool runtime = OfflineRuntime::hasInstance();
    m_statusBar = new KorviDesktopStatusBar(
        m_session, KorviDesktopModuleCatalog::byId(m_workspace->activeId()),
        runtime ? &OfflineRuntime::instance().status() : nullptr, std::move(callbacks),
        runtime ? &OfflineRuntime::instance().clock() : nullptr,
        runtime ? OfflineRuntime::instance().localZone() : QTimeZone(), this);
}

// Builds the notice empty and hidden; showOtherAccountsWork() fills and shows it if there is
// something to report.
QWidget *ManagementDesktopShell::buildOtherAccountsNotice()
{
    m_othersBox = new QWidget(this);
    m_othersBox->setObjectName(QStringLiteral("desktop-shell-other-accounts"));
    auto *row = new QHBoxLayout(m_othersBox);
    row->setContentsMargins(12, 8, 12, 0);
    row->setSpacing(6);
    m_othersNotice = new InventoryNotice(InventoryNotice::Kind::Info, QString(), m_othersBox);
    row->addWidget(m_othersNotice, 1);
    auto *close = new QToolButton(m_othersBox);
    close->setObjectName(QStringLiteral("desktop-shell-other-accounts-close"));
    close->setToolTip(QStringLiteral("إخفاء"));
    close->setAccessibleName(QStringLiteral("إخفاء"));
    close->setIcon(KorviIcons::icon(QStringLiteral("close"), QColor::fromRgba(KorviTheme::navy), 18));
    close->setFixedSize(KorviTheme::iconButtonSize, KorviTheme::iconButtonSize);
    KorviTheme::setRole(close, KorviTheme::Role::IconButton);
    // Closing hides the box and leaves its text, so otherAccountsNoticeText() still returns what
    // was shown.
    connect(close, &QToolButton::clicked, m_othersBox, &QWidget::hide);
    row->addWidget(close, 0, Qt::AlignVCenter);
    m_othersClose = close;
    m_othersBox->hide();
    return m_othersBox;
}

QString ManagementDesktopShell::otherAccountsNoticeText() const
{
    return m_othersNotice->text();
}

// Looks once, at the start of the shell, for sales that other accounts left unsent on this device.
QCoro::Task<> ManagementDesktopShell::showOtherAccountsWork()
{
    // Without a runtime there is no database to ask, and without an approved pharmacy the notice
    // has nothing to refer to.
    if (!OfflineRuntime::hasInstance() || !m_session.approvedPharmacyId())
        co_return;
    // Taken before the wait: afterwards it is the one way to tell whether the members may still be
    // touched.
    QPointer<ManagementDesktopShell> self(this);
    OfflineRuntime &runtime = OfflineRuntime::instance();
    QFuture<korvi::offline::OfflineDatabase::OtherAccountsSales> reading =
        runtime.database().unsentSalesOfOtherAccounts();
    const korvi::offline::OfflineDatabase::OtherAccountsSales others = co_await reading;
    // The shell is tested first, then the count; with nothing unsent the box stays hidden.
    if (!self || others.count <= 0)
        co_return;
    m_othersNotice->setText(otherAccountsWorkText(others.count, others.accounts));
    m_othersBox->show();
}

// A store given by the environment wins over the runtime's. The result is null when there is
// neither, which ensureClients() and the pages' context have to allow for.
korvi::platform::SecureStore *ManagementDesktopShell::secureStore() const
{
    if (m_environment.secureStore != nullptr)
        return m_environment.secureStore;
    return OfflineRuntime::hasInstance() ? &OfflineRuntime::instance().secureStore() : nullptr;
}

// Creates both service clients on first need. They are set together, so testing one of them is
// enough. Without a store or a runtime both stay null and a later call tries again, so callers
// must test what they get.
void ManagementDesktopShell::ensureClients()
{
    korvi::platform::SecureStore *store = secureStore();
    if (m_pharmacyApi || store == nullptr || !OfflineRuntime::hasInstance())
        return;
    m_pharmacyApi = std::make_shared<korvi::services::PharmacyApi>(OfflineRuntime::instance(), *store);
    m_teamApi = std::make_shared<korvi::services::TeamApi>(OfflineRuntime::instance(), *store);
}

void ManagementDesktopShell::watchConnection()
{
    if (!OfflineRuntime::hasInstance())
        return;
    auto &status = OfflineRuntime::instance().status();
    // The signal reports later changes only, so the present state is shown by hand first.
    m_header->showOfflineStatus(status.value());
    // The header is the receiver, so the connection ends with it.
    connect(&status, &korvi::offline::OfflineStatusNotifier::changed, m_header,
            &KorviUnifiedTopHeader::showOfflineStatus);
}

// Null both for a module without an open page and for one whose page has been deleted elsewhere,
// as the map holds weak pointers.
QWidget *ManagementDesktopShell::pageOf(const QString &moduleId) const
{
    return m_openPages.value(moduleId).data();
}

// Empty when the module has no open page.
QString ManagementDesktopShell::pageKeyOf(const QString &moduleId) const
{
    const QWidget *page = pageOf(moduleId);
    return page != nullptr ? page->property(pageKeyProperty).toString() : QString();
}

// --- workspace ---------------------------------------------------------------

void ManagementDesktopShell::workspaceChanged()
{
    if (m_ready)
        syncPages();
}

// Brings the stage in line with the workspace: drops the pages of closed tabs, builds those of new
// ones, then updates the header, status bar and density and shows the active page. Pages that stay
// open are left alone and keep their state.
void ManagementDesktopShell::syncPages()
{
    // A page built here may itself change the workspace; that change is
    // applied by another pass rather than in the middle of this one.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        // Read anew on each pass, and as a copy, so a page that opens or closes tabs while being
        // built does not disturb the loops below.
        const QStringList openIds = m_workspace->openIds();
        for (auto it = m_openPages.begin(); it != m_openPages.end();) {
            // An entry whose page was deleted elsewhere is dropped as well, and the loop below
            // then builds that tab a new page.
            if (openIds.contains(it.key()) && !it.value().isNull()) {
                ++it;
                continue;
            }
            // Closing a tab disposes of its page. It may be the page whose
            // own button led here, so it goes once control is back in the loop.
            if (QWidget *page = it.value().data()) {
                // Out of the stage at once, so the positions counted below no longer include it.
                m_stage->removePage(page);
                page->hide();
                page->deleteLater();
            }
            it = m_openPages.erase(it);
        }
        // Counts tab positions, which match the stage's because the closed pages are already out.
        // When inventory opens between overview and orders, its page goes in at 1 and the orders
        // page moves to 2.
        int index = 0;
        for (const QString &id : openIds) {
            if (!m_openPages.contains(id)) {
                QWidget *page = buildPage(id);
                m_openPages.insert(id, page);
                m_stage->insertPage(index, page);
            }
            ++index;
        }
        // Read after the building, which may have made another tab active. If that tab has no page
        // yet, pageOf() gives null, setActivePage() ignores it, and the next pass builds and shows
        // it.
        const QString activeId = m_workspace->activeId();
        m_header->setActiveModuleId(activeId);
        m_statusBar->setActiveModule(KorviDesktopModuleCatalog::byId(activeId));
        applyDensity();
        // Animates only when the active module differs from the one shown last; a change of
        // density or of some other tab also leads here and should not make the page slide.
        m_stage->setActivePage(pageOf(activeId), activeId != m_shownActiveId);
        m_shownActiveId = activeId;
    } while (m_syncAgain);
    m_syncing = false;
}

void ManagementDesktopShell::applyDensity()
{
    const bool compact = m_workspace->compactDensity();
    m_header->setCompact(compact);
    // The stage's corners are tighter in the compact layout: 14 pixels instead of 18.
    m_stage->setRadius(compact ? 14 : 18);
    applyInsets();
}

// Depends on both the density and the shell's size, so applyDensity() and resizeEvent() each call
// it.
void ManagementDesktopShell::applyInsets()
{
    // The wide margin needs all three: normal density, enough width and enough height. Falling
    // short in one of them gives the narrow margin.
    const bool roomy =
        !m_workspace->compactDensity() && width() >= insetMinimumWidth && height() >= insetMinimumHeight;
    const int inset = roomy ? wideInset : narrowInset;
    // No margin on top, where the header or the notice already borders the stage.
    m_stageLayout->setContentsMargins(inset, 0, inset, inset);
}

// --- router ------------------------------------------------------------------

QWidget *ManagementDesktopShell::buildPage(const QString &moduleId)
{
    QWidget *page = modulePage(moduleId);
    // The key changes with each refresh: "inventory-0" for the first page, "inventory-1" after one
    // refresh. The count outlives the tab, so a module closed and opened again carries on from its
    // last number.
    const QString key = moduleId + QLatin1Char('-') + QString::number(m_refreshCounts.value(moduleId));
    page->setProperty(pageKeyProperty, key);
    return page;
}

// Decides what a tab shows, from the access check through the pharmacy check to the registered
// factory. It returns a widget in every case, which buildPage() relies on when it sets the
// property without a test; each refusal or failure has a page of its own. The caller takes over
// the page, created here without a parent.
QWidget *ManagementDesktopShell::modulePage(const QString &moduleId)
{
    // Checked again here, not only when opening: a tab can be opened by a
    // page (orders after a checkout) or restored, and the page of a module
    // the session may not open is never built, so it requests nothing.
    if (!m_session.canOpenModule(moduleId)) {
        QPointer<ManagementDesktopShell> self(this);
        return new KorviAccessDeniedPage(KorviDesktopModuleCatalog::byId(moduleId),
                                         m_session.primaryRoleLabel(), [self] {
                                             if (self)
                                                 self->open(accountId());
                                         });
    }
    if (!KorviDesktopModuleCatalog::contains(moduleId))
        return new KorviUnavailablePage(KorviUnavailablePage::unknownModuleTitle(),
                                        KorviUnavailablePage::unknownModuleMessage());
    const std::optional<qint64> pharmacyId = m_session.approvedPharmacyId();
    const QString noPharmacyTitle = noPharmacyTitleOf(moduleId);
    // Modules not named in noPharmacyTitleOf() pass here without a pharmacy, so their factories
    // may find approvedPharmacyId empty in the context.
    if (!pharmacyId && !noPharmacyTitle.isEmpty())
        return new KorviUnavailablePage(noPharmacyTitle, KorviUnavailablePage::noPharmacyMessage());

    const KorviDesktopModule &module = KorviDesktopModuleCatalog::byId(moduleId);
    const KorviModulePageRegistry::Factory *factory = m_pages->factory(moduleId);
    // The module is in the catalogue, but no factory is registered for its id.
    if (factory == nullptr)
        return new KorviUnavailablePage(module.label, KorviUnavailablePage::notAvailableYetMessage());

    // Shared by the callbacks below, which a page may keep and call after a wait; each tests it
    // before using the shell.
    QPointer<ManagementDesktopShell> self(this);
    const KorviModulePageContext context{
        .moduleId = moduleId,
        .session = m_session,
        .approvedPharmacyId = pharmacyId,
        .approvedPharmacyName = m_session.approvedPharmacyName(),
        .activeScopeKey =
            OfflineRuntime::hasInstance() ? OfflineRuntime::instance().activeScopeKey() : QString(),
        .compact = m_workspace->compactDensity(),
        .embedded = true,
        .openModule =
            [self](const QString &id) {
                if (self)
                    self->open(id);
            },
        .cartChanged =
            [self] {
                if (self)
                    self->refreshCart();
            },
        .ordersCreated =
            [self] {
                if (self)
                    self->ordersCreated();
            },
        .openCatalogForWarehouse =
            [self](const korvi::models::WarehouseSummary &warehouse) {
                if (self)
                    self->openCatalogForWarehouse(warehouse);
            },
        .signOut =
            [self] {
                if (self)
                    self->signOut();
            },
        .switchPharmacy =
            [self] {
                if (self)
                    self->switchPharmacy();
            },
        .events = *m_events,
        .preferences = m_environment.preferences,
        .secureStore = secureStore(),
        .pharmacyApi = [self]() -> std::shared_ptr<korvi::services::PharmacyApi> {
            // The clients are made when a page first asks, not when it is built. The page gets
            // null if the shell has gone or if ensureClients() had no store or runtime to work
            // with.
            if (!self)
                return nullptr;
            self->ensureClients();
            return self->m_pharmacyApi;
        },
        .teamApi = [self]() -> std::shared_ptr<korvi::services::TeamApi> {
            if (!self)
                return nullptr;
            self->ensureClients();
            return self->m_teamApi;
        },
    };
    // A failing factory costs its own tab and nothing more. An exception let through would leave
    // syncPages() with m_syncing still set, and later workspace changes would then be noted but
    // not applied.
    try {
        // A null page falls through to the warning and ends in the same card as an exception.
        if (QWidget *page = (*factory)(context))
            return page;
        qCWarning(lcShell) << "The page factory of" << moduleId << "built nothing";
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "Building the page of" << moduleId << "failed:" << error.what();
    } catch (...) {
        qCWarning(lcShell) << "Building the page of" << moduleId << "failed";
    }
    return new KorviUnavailablePage(module.label, QStringLiteral("تعذر فتح هذه الوحدة. أعد المحاولة لاحقاً."));
}

// --- operations --------------------------------------------------------------

void ManagementDesktopShell::open(const QString &moduleId)
{
    // An id outside the catalogue is ignored without a message, before byId() is asked for its
    // label.
    if (!KorviDesktopModuleCatalog::contains(moduleId))
        return;
    // Refused before the workspace is touched, so neither a tab nor a change of layout is left
    // behind.
    if (!m_session.canOpenModule(moduleId)) {
        // No time-out: the message stays until it is dismissed or replaced.
        QPointer<ManagementDesktopShell> self(this);
        // The bar's action goes to the workspace directly, not through open(); modulePage() still
        // checks the right to the account page when it builds it.
        m_deniedBar = KorviSnackBar::show(
            this, deniedMessageFor(KorviDesktopModuleCatalog::byId(moduleId).label), deniedActionLabel(),
            [self] {
                if (self && self->m_workspace)
                    self->m_workspace->open(accountId());
            },
            0);
        // Remembered so that the destructor can tell this refusal from a later message in the same
        // bar, and dismisses just its own.
        m_deniedMessage = m_deniedBar ? m_deniedBar->shownMessage() : 0;
        return;
    }
    // Done before the tab opens, so a sale page built by it already finds compact set in its
    // context.
    if (isSaleModule(moduleId)) {
        // They stay on after leaving the sale, until the user changes them.
        m_workspace->setCompact(true);
        m_workspace->setCollapsed(true);
    }
    m_workspace->open(moduleId);
    // Asks for a reload even when the tab was already open, as the cart may have changed since it
    // was last shown.
    if (moduleId == u"cart") {
        // After the frame that shows the cart tab.
        QTimer::singleShot(0, m_events, &KorviShellEvents::cartReloadRequested);
    }
}

// Replaces the active page with a newly built one at the same place. The workspace does not
// change, so syncPages() has no part in it and the map has to be updated here.
void ManagementDesktopShell::refreshActive()
{
    const QString id = m_workspace->activeId();
    QPointer<QWidget> previous = m_openPages.value(id);
    // Raised before the building, so the new page gets a key different from the old one's.
    m_refreshCounts[id] += 1;
    QWidget *page = buildPage(id);
    // The old page's place must be read before it is removed. Without an old page, the tab's own
    // position is used.
    int index = previous ? m_stage->indexOf(previous) : m_workspace->openIds().indexOf(id);
    if (previous) {
        m_stage->removePage(previous);
        previous->hide();
        previous->deleteLater();
    }
    // Neither lookup may have found a place; the -1 they give then becomes 0, the front of the
    // stage.
    m_stage->insertPage(qMax(0, index), page);
    m_openPages.insert(id, page);
    // The same tab stays active: its new page shows without a transition.
    m_stage->setActivePage(page, false);
}

// Changes the workspace alone; its signal brings syncPages() to dispose of the page.
void ManagementDesktopShell::closeActive()
{
    m_workspace->close(m_workspace->activeId());
}

// The common entry for key bindings, the palette and the header's density button. Ids that match
// nothing below do nothing.
void ManagementDesktopShell::executeCommand(const QString &commandId)
{
    static const QString modulePrefix = QStringLiteral("module:");
    if (commandId.startsWith(modulePrefix)) {
        // "module:sales" becomes "sales" and goes through open(), so a command meets the same
        // access check as a click in the header.
        open(commandId.mid(modulePrefix.size()));
        return;
    }
    KorviDesktopWorkspace &workspace = *m_workspace;
    if (commandId == u"action:sync-now")
        syncNow();
    else if (commandId == u"action:refresh")
        refreshActive();
    else if (commandId == u"action:toggle-sidebar")
        workspace.setCollapsed(!workspace.sidebarCollapsed());
    else if (commandId == u"action:toggle-density")
        workspace.setCompact(!workspace.compactDensity());
    else if (commandId == u"action:close-active")
        workspace.close(workspace.activeId());
    else if (commandId == u"action:close-others")
        workspace.closeOthers(workspace.activeId());
    else if (commandId == u"action:close-all")
        workspace.closeAll();
    else if (commandId == u"action:reopen-closed")
        workspace.reopenLastClosed();
    else if (commandId == u"action:help")
        showHelp();
}

void ManagementDesktopShell::syncNow()
{
    if (OfflineRuntime::hasInstance())
        korvi::runDetached(OfflineRuntime::instance().synchronize(true), "Synchronising failed", lcShell());
    // Tells that the synchronisation was asked for, not how it ended; the call above is not waited
    // for.
    KorviSnackBar::show(this, syncStartedMessage(), snackMs);
}

// Races the check against a time limit. One timer ends the wait in both cases: it fires at the
// limit, or earlier when runUpdateCheck() restarts it with 0. What happened is then read from the
// shared outcome.
QCoro::Task<> ManagementDesktopShell::checkForUpdates()
{
    QPointer<ManagementDesktopShell> self(this);
    KorviSnackBar::show(this, updateCheckStartedMessage(), snackMs);
    // With no check supplied there is nothing to wait for, and the user gets the message of a
    // failed one.
    if (!m_environment.updateCheck) {
        KorviSnackBar::show(this, updateCheckFailedMessage(), snackMs);
        co_return;
    }
    auto outcome = std::make_shared<UpdateCheckOutcome>();
    // Owned here: the check only wakes it, and the limit always does.
    auto wake = std::make_unique<QTimer>();
    wake->setSingleShot(true);
    wake->start(m_environment.updateCheckLimit);
    // The wait is in place before the check starts, so the timeout is not missed even if the check
    // ends at once.
    auto woken = korvi::nextTimeout(wake.get());
    // The check gets a share of the outcome but only a weak pointer to the timer. If the limit
    // comes first, it runs on to its end and finds the timer gone.
    korvi::runDetached(runUpdateCheck(m_environment.updateCheck, outcome, QPointer<QTimer>(wake.get())),
                       "Update check failed", lcShell());
    co_await std::move(woken);
    if (!self)
        co_return;
    // Reaching the limit and failing look the same to the user. From here on the check has ended,
    // so an empty update means the program is current.
    if (!outcome->finished || outcome->failed) {
        KorviSnackBar::show(this, updateCheckFailedMessage(), snackMs);
        co_return;
    }
    if (!outcome->update) {
        KorviSnackBar::show(this, upToDateMessage(), snackMs);
        co_return;
    }
    // The environment's dialog is preferred; without one a notice names the new version.
    if (m_environment.updateDialog)
        m_environment.updateDialog(window(), *outcome->update);
    else
        KorviSnackBar::show(this, updateAvailableMessage() + QStringLiteral(": ") + outcome->update->version,
                            snackMs);
}

// Badge and cart page read the cart separately, so both have to be told.
void ManagementDesktopShell::refreshCart()
{
    loadCartBadge();
    Q_EMIT m_events->cartReloadRequested();
}

void ManagementDesktopShell::loadCartBadge()
{
    const std::optional<qint64> pharmacyId = m_session.approvedPharmacyId();
    // Without a cart button there is no badge to read for.
    if (!pharmacyId || m_header->cartButton() == nullptr)
        return;
    // The number is raised before the read starts, which makes each read still under way outdated
    // from this moment.
    korvi::runDetached(loadCartBadgeTask(++m_badgeSequence, *pharmacyId), "Reading the cart badge failed",
                       lcShell());
}

// Reads may finish out of order. If read 1 answers after read 2 has started, m_badgeSequence is 2
// and the answer of read 1 is dropped. The 64-bit count is brought into the range of int for the
// header, so -1 would show as 0.
QCoro::Task<> ManagementDesktopShell::loadCartBadgeTask(int sequence, qint64 pharmacyId)
{
    QPointer<ManagementDesktopShell> self(this);
    ensureClients();
    // This copy keeps the client alive during the wait, even if the shell and its own pointer go
    // meanwhile.
    const std::shared_ptr<korvi::services::PharmacyApi> api = m_pharmacyApi;
    if (!api)
        co_return;
    auto reading = api->getCart(pharmacyId);
    const korvi::models::CartState cart = co_await std::move(reading);
    // Only the latest read sets the badge.
    if (self && sequence == m_badgeSequence)
        m_header->setCartCount(int(std::clamp<qint64>(cart.itemsCount, 0, std::numeric_limits<int>::max())));
}

// Opens the tab first, because a catalogue page connects to the shell's events when it is built; a
// signal sent earlier would find nobody listening.
void ManagementDesktopShell::openCatalogForWarehouse(const korvi::models::WarehouseSummary &warehouse)
{
    m_workspace->open(QStringLiteral("catalog"));
    // After the frame that shows the catalogue's tab.
    QPointer<KorviShellEvents> events(m_events);
    // The warehouse is copied into the lambda, as the caller's reference may be gone when it runs.
    // The events object is the timer's context, so the call is dropped if that object is destroyed
    // first.
    QTimer::singleShot(0, m_events, [events, warehouse] {
        if (events)
            Q_EMIT events->catalogWarehouseFilterRequested(warehouse);
    });
}

// Called after a page has turned the cart into orders. It goes to the workspace directly, so a
// session without the right to orders gets the denied page in the tab rather than the message of
// open().
void ManagementDesktopShell::ordersCreated()
{
    refreshCart();
    m_workspace->open(QStringLiteral("orders"));
}

void ManagementDesktopShell::showCommandPalette()
{
    // One palette at a time: pressing the key again brings the open one forward.
    if (m_palette) {
        m_palette->raise();
        m_palette->activateWindow();
        return;
    }
    auto *palette = new KorviCommandPalette(m_workspace->activeId(), m_workspace->favoriteIds(),
                                            m_workspace->recentIds(), allowedModuleIds(), this);
    palette->setAttribute(Qt::WA_DeleteOnClose);
    m_palette = palette;
    // Kept to tell afterwards whether the command led to another module.
    const QString activeBefore = m_workspace->activeId();
    // The palette can still be read here, as WA_DeleteOnClose deletes it later, through the event
    // loop.
    connect(palette, &QDialog::finished, this, [this, palette, activeBefore](int result) {
        // Escape or a click outside ends the palette with no command.
        const QString command = palette->chosenCommandId();
        if (result == QDialog::Accepted && !command.isEmpty())
            guarded("A palette command failed", [&] { executeCommand(command); });
        // The module that was open stays in front (nothing chosen, or itself
        // chosen again): the next key belongs in its page, not in the
        // header's control that the palette's window handed the focus to.
        if (m_workspace->activeId() != activeBefore)
            return;
        // Looked up again rather than remembered, since a refresh chosen in the palette has
        // replaced the page and closing may have removed it.
        if (QWidget *page = pageOf(activeBefore)) {
            if (QWidget *control = korvi::ui::returnFocusOf(page))
                control->setFocus(Qt::OtherFocusReason);
        }
    });
    // Returns at once; the choice arrives in the handler above, which therefore has to be
    // connected first.
    palette->open();
    Q_EMIT commandPaletteRequested();
}

void ManagementDesktopShell::showHelp()
{
    // As with the palette, a second request raises the open dialog instead of stacking another.
    if (m_help) {
        m_help->raise();
        m_help->activateWindow();
        return;
    }
    auto *help = new KorviHelpDialog(this);
    help->setAttribute(Qt::WA_DeleteOnClose);
    m_help = help;
    help->open();
    Q_EMIT helpRequested();
}

void ManagementDesktopShell::signOut()
{
    runAction(m_signOut, "Signing out failed");
}

void ManagementDesktopShell::switchPharmacy()
{
    runAction(m_switchPharmacy, "Switching the pharmacy failed");
}

// Starts signing out or switching the pharmacy. The two share one flag, so a switch asked for
// while signing out is under way is dropped, not queued. An action that was not supplied does
// nothing.
void ManagementDesktopShell::runAction(const Action &action, const char *what)
{
    if (m_actionRunning || !action)
        return;
    m_actionRunning = true;
    // The task is not kept: a QCoro coroutine starts at the call and runs on without it. Nobody
    // awaits it, so runActionTask() has to catch its own exceptions.
    runActionTask(action, what);
}

// Asks the open pages one after another, in tab order, and stops at the first that refuses. Pages
// without unfinished work to guard are passed over.
QCoro::Task<bool> ManagementDesktopShell::pagesAgreeToLeave()
{
    // Collected beforehand as weak pointers, because tabs may close while a page waits for the
    // user's answer. A page gone by its turn gives a null pointer, which the cast below turns into
    // "not a guard".
    QList<QPointer<QWidget>> pages;
    for (int index = 0; index < m_stage->count(); ++index)
        pages.append(m_stage->pageAt(index));
    QPointer<ManagementDesktopShell> self(this);
    for (const QPointer<QWidget> &page : pages) {
        auto *guard = dynamic_cast<KorviPageLeaveGuard *>(page.data());
        if (guard == nullptr)
            continue;
        auto asking = guard->confirmLeave();
        const bool agreed = co_await std::move(asking);
        // A shell that has gone counts as a refusal, so the caller does not go on with an action
        // for it.
        if (!self || !agreed)
            co_return false;
    }
    co_return true;
}

// Takes the action by value: the copy lives in the coroutine and survives the shell, whose own
// member may be destroyed while the action runs. The text is passed as a bare pointer and must
// last as long, as string literals do.
QCoro::Task<> ManagementDesktopShell::runActionTask(Action action, const char *what)
{
    // The application shows its own failures; the shell keeps one action at
    // a time, and signing out usually ends the shell meanwhile.
    QPointer<ManagementDesktopShell> self(this);
    // Both actions end the open pages' session: unfinished work of a page
    // (an invoice with lines) is offered to be kept first.
    bool agreed = false;
    // An exception while asking leaves agreed false, so the session stays as it is instead of
    // ending with work unsaved.
    try {
        auto asking = pagesAgreeToLeave();
        agreed = co_await std::move(asking);
    } catch (...) {
        qCWarning(lcShell, "%s: %s", what, qPrintable(describe(std::current_exception())));
    }
    if (!self)
        co_return;
    // The flag is released here too, or one refusal would block signing out and switching from
    // then on.
    if (!agreed) {
        m_actionRunning = false;
        co_return;
    }
    // A failed action is logged and the flag below is still released, so the user can try again.
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        qCWarning(lcShell, "%s: %s", what, qPrintable(describe(std::current_exception())));
    }
    if (self)
        self->m_actionRunning = false;
}

// Runs work at once and turns an exception into a log line that begins with what. It covers the
// synchronous part only; tasks that work starts have to deal with their own failures.
void ManagementDesktopShell::guarded(const char *what, const std::function<void()> &work)
{
    try {
        work();
    } catch (...) {
        qCWarning(lcShell, "%s: %s", what, qPrintable(describe(std::current_exception())));
    }
}

// --- texts -------------------------------------------------------------------

QString ManagementDesktopShell::deniedMessageFor(const QString &moduleLabel)
{
    return QStringLiteral("لا يملك دورك الحالي صلاحية فتح ") + moduleLabel + QLatin1Char('.');
}

QString ManagementDesktopShell::deniedActionLabel()
{
    return QStringLiteral("عرض الحساب");
}

QString ManagementDesktopShell::syncStartedMessage()
{
    return QStringLiteral("بدأت مزامنة بيانات الصيدلية مع تجاوز وقت الانتظار الحالي.");
}

QString ManagementDesktopShell::updateCheckStartedMessage()
{
    return QStringLiteral("جاري فحص التحديثات من السيرفر...");
}

QString ManagementDesktopShell::updateCheckFailedMessage()
{
    return QStringLiteral("تعذر فحص التحديثات حالياً. تحقق من الاتصال ثم أعد المحاولة.");
}

QString ManagementDesktopShell::upToDateMessage()
{
    return QStringLiteral("أنت تستخدم آخر نسخة متوفرة حالياً");
}

// Two wordings, as the Arabic differs between one account and several. 5 sales of 3 accounts name
// both numbers; 5 sales of 1 account name the sales alone.
QString ManagementDesktopShell::otherAccountsWorkText(qint64 sales, qint64 accounts)
{
    if (accounts > 1)
        return QStringLiteral("توجد على هذا الجهاز ") + QString::number(sales) +
               QStringLiteral(" عملية بيع لـ") + QString::number(accounts) +
               QStringLiteral(" حسابات أخرى في هذه الصيدلية لم تصل إلى الخادم بعد. تبقى محفوظة لأصحابها، "
                              "وتُرسل عند دخول كل حساب منها مرة أخرى على هذا الجهاز.");
    return QStringLiteral("توجد على هذا الجهاز ") + QString::number(sales) +
           QStringLiteral(" عملية بيع لحساب آخر في هذه الصيدلية لم تصل إلى الخادم بعد. تبقى محفوظة له، "
                          "وتُرسل عند دخول ذلك الحساب مرة أخرى على هذا الجهاز.");
}

QString ManagementDesktopShell::updateAvailableMessage()
{
    return QStringLiteral("يوجد تحديث جديد");
}

// --- events ------------------------------------------------------------------

void ManagementDesktopShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new size may have crossed the limit between the narrow and the wide margin.
    applyInsets();
}

void ManagementDesktopShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Takes the focus only if no control inside the shell has it, so a page that has already
    // chosen a field keeps it.
    if (focusWidget() == nullptr || !isAncestorOf(focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void ManagementDesktopShell::paintEvent(QPaintEvent *)
{
    // Fills what the children leave uncovered, such as the margins around the stage and the space
    // outside its rounded corners.
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(KorviTheme::background));
}
