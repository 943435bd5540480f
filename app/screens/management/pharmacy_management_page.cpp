/*
 * Shows one tab body at a time, each in its own fixed slot of a stack, and rebuilds that body
 * whenever its load changes state. Control runs from setInitialTab or refresh through load, which
 * records the outcome in the tab's entry of m_loads, to render, which has buildBody choose a
 * widget from that entry. The inventory tab stands apart: it is built once, keeps its own load
 * state and is only told to load or reload. Coroutines that touch the page after a wait first
 * check a QPointer to it, since the page may be gone by then.
 */
#include "pharmacy_management_page.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/management/management_dashboard_view.h"
#include "app/screens/management/management_profile_view.h"
#include "app/screens/management/management_sales_view.h"
#include "app/screens/management/pharmacy_management_inventory_tab.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/management/pharmacy_profile_dialog.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_page_load.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QPointer>
#include <QStackedWidget>

#include <algorithm>

using korvi::design::KorviTheme;
using korvi::services::PharmacyManagementApi;

namespace {

// The sentence of a load that failed without one of its own.
const QString readFailure = QStringLiteral("تعذر قراءة البيانات من الخادم.");

} // namespace

PharmacyManagementPage::PharmacyManagementPage(int initialTab, bool embedded,
                                               std::shared_ptr<PharmacyManagementApi> api,
                                               const KorviModulePageContext &context, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_context(context)
    , m_initialTab(initialTab)
    , m_embedded(embedded)
{
    // The slots must exist before setInitialTab runs at the end, because a load draws its pending
    // body into its slot before its first wait.
    setObjectName(QStringLiteral("pharmacy-management-page"));
    // The plain light background of the page.
    setAutoFillBackground(true);
    QPalette light = palette();
    light.setColor(QPalette::Window, QColor::fromRgba(KorviTheme::background));
    setPalette(light);
    if (m_api)
        m_api->abandonWith(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("management-tabs"));
    // Slots are added in tab order, so a tab's number is also its index in the stack. Bodies are
    // replaced inside their slot, and the stack itself never changes afterwards.
    for (int tab = 0; tab < tabCount; ++tab) {
        auto *slot = new QWidget(m_stack);
        slot->setObjectName(QStringLiteral("management-tab-") + QString::number(tab));
        auto *slotColumn = new QVBoxLayout(slot);
        slotColumn->setContentsMargins(0, 0, 0, 0);
        m_slots[tab] = slot;
        m_stack->addWidget(slot);
    }
    column->addWidget(m_stack);
    setInitialTab(initialTab);
}

// Members are destroyed before the QWidget base deletes its children, so without this the tab
// would briefly hold a reference to a released client. Deleting it here also takes it out of its
// slot's children, so it is not deleted twice; a tab that was never made is null, and deleting
// null does nothing.
PharmacyManagementPage::~PharmacyManagementPage()
{
    // The inventory tab works on this page's client: it goes before the
    // client does, not with the other children after it.
    delete m_bodies[InventoryTab].data();
}

int PharmacyManagementPage::safeInitialTab(int tab)
{
    // For example 7 becomes 4 and -1 becomes 0, so the result can index the per-tab arrays
    // unchecked.
    return std::clamp(tab, 0, tabCount - 1);
}

void PharmacyManagementPage::setInitialTab(int tab)
{
    // The number is stored as given; shownTab clamps it at each use.
    m_initialTab = tab;
    const int shown = shownTab();
    loadTab(shown);
    // A tab whose load started has just been drawn; one loaded before is
    // drawn from its earlier load.
    if (m_bodies[shown] == nullptr)
        render(shown);
    m_stack->setCurrentIndex(shown);
}

void PharmacyManagementPage::launch(QCoro::Task<> task)
{
    // The task already runs up to its first wait when it is called; connecting it to the page
    // drops the completion callback if the page is destroyed first.
    QCoro::connect(std::move(task), this, [] {});
}

void PharmacyManagementPage::message(const QString &text)
{
    if (isVisible())
        KorviSnackBar::show(this, text);
}

// --- state --------------------------------------------------------------------

PharmacyManagementPage::LoadState PharmacyManagementPage::loadState(int tab) const
{
    // The inventory tab's entry stays None for good, because load hands that tab on before it
    // touches m_loads.
    return tab >= 0 && tab < tabCount ? m_loads[tab].state : LoadState::None;
}

QString PharmacyManagementPage::loadError(int tab) const
{
    return tab >= 0 && tab < tabCount ? m_loads[tab].error : QString();
}

int PharmacyManagementPage::loadCount(int tab) const
{
    return tab >= 0 && tab < tabCount ? m_loads[tab].started : 0;
}

bool PharmacyManagementPage::isIdle() const
{
    // Loads that the inventory tab runs by itself are not counted here.
    return !m_profileSheetOpen && !m_saleSheetOpen &&
           std::none_of(m_loads.begin(), m_loads.end(),
                        [](const TabLoad &load) { return load.state == LoadState::Pending; });
}

QWidget *PharmacyManagementPage::tabBody(int tab) const
{
    return tab >= 0 && tab < tabCount ? m_bodies[tab] : nullptr;
}

// --- loads ----------------------------------------------------------------------

void PharmacyManagementPage::loadTab(int tab, bool force)
{
    launch(load(tab, force));
}

QCoro::Task<> PharmacyManagementPage::load(int tab, bool force)
{
    if (tab < 0 || tab >= tabCount)
        co_return;
    // The inventory tab keeps its own loads.
    if (tab == InventoryTab) {
        // A forced load waits until the tab's reload has ended; an unforced one only starts the
        // tab's first load and returns at once.
        if (force) {
            auto reloading = refreshInventoryTab();
            co_await std::move(reloading);
        } else {
            ensureInventoryLoaded();
        }
        co_return;
    }
    // This reference points into the page, so it is used only before the first wait. The end of
    // the load looks the entry up again, once the page is known to stand.
    TabLoad &current = m_loads[tab];
    if (current.state != LoadState::None && !force)
        co_return;
    // If load 1 is still waiting when a forced reload takes number 2, the late answer of load 1
    // finds 1 != 2 and is dropped, whether it succeeded or failed.
    const int sequence = ++current.sequence;
    ++current.started;
    // The state is set before the drawing because buildBody chooses the view by it. Record and
    // rows of the earlier load stay in place meanwhile, and the sales view is still given those
    // rows.
    current.state = LoadState::Pending;
    current.error.clear();
    render(tab);

    const QPointer<PharmacyManagementPage> self(this);
    // The coroutine's own share keeps the client alive through the waits, even if the page is
    // destroyed in between.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    QJsonObject record;
    QList<QJsonObject> rows;
    bool fromLocalCopy = false;
    QString notice;
    ManagementReportsFigures reports;
    // A co_await is not allowed inside a catch block, and the outcome counts only if this load is
    // still the newest, so the exception is kept here and judged after the try.
    std::exception_ptr failure;
    // The figures of the summary and the reports: each read says where its
    // answer came from, a failed read leaves its figures unknown.
    QStringList failures;
    // Stays true for the sales and profile tabs, which fail only by an exception; the summary and
    // the reports set it from what their reads gave.
    bool anyKnown = true;
    try {
        // Thrown inside the try, so a page without a client ends in the failed state like any
        // other failed read.
        if (!api)
            throw std::runtime_error("the management page has no client");
        if (tab == SalesTab) {
            // The tabs share one client: where the list came from is told by
            // its own answer, never by what other reads did meanwhile.
            auto reading = api->readSales();
            korvi::ReadAnswer<QList<QJsonObject>> answer = co_await std::move(reading);
            rows = std::move(answer.value);
            fromLocalCopy = answer.fromLocalCopy();
        } else if (tab == DashboardTab || tab == ReportsTab) {
            korvi::ui::PageLoad figures(api->runtime().scheduler());
            // Both reads are in flight before the first wait.
            auto dashboardReading =
                figures.read(QStringLiteral("لوحة الإدارة"), api->readDashboard(figures.limit()));
            // The second read exists for the reports tab only. It is started here, before the
            // summary is awaited, so the two run side by side instead of one after the other.
            std::optional<QCoro::Task<korvi::ui::PageRead<QJsonObject>>> reportsReading;
            if (tab == ReportsTab)
                reportsReading.emplace(
                    figures.read(QStringLiteral("التقارير"), api->readReports({}, figures.limit())));
            const korvi::ui::PageRead<QJsonObject> dashboard = co_await std::move(dashboardReading);
            if (reportsReading) {
                const korvi::ui::PageRead<QJsonObject> read = co_await std::move(*reportsReading);
                if (read.answer)
                    reports.reports = read.answer->value;
                // An earlier answer's counts are not of the reports' moment.
                if (dashboard.answer && !dashboard.kept())
                    reports.wholeInventory =
                        management_ui::recordOf(dashboard.answer->value, QStringLiteral("inventory"));
                // One answer is enough for the reports: if the reports read fails and the summary
                // answers, the tab is Loaded and the missing part is told through the failures
                // list.
                anyKnown = read.known() || dashboard.known();
            } else {
                // The summary has a single read, so when its figures are unknown the empty record
                // is never drawn: the whole load counts as failed.
                record = dashboard.valueOr({});
                anyKnown = dashboard.known();
            }
            // Collected only after both waits, when every read has had its chance to fail.
            failures = figures.failures();
            notice = korvi::ui::figuresSourceText(figures.anyFromLocalCopy(), figures.anyKept());
            reports.notice = notice;
            reports.failures = failures;
        } else {
            auto reading = api->profile();
            record = co_await std::move(reading);
        }
    } catch (...) {
        // The page is tested first, since reading m_loads through a destroyed page would be
        // invalid.
        failure = std::current_exception();
    }
    // Only the newest load of a tab changes it.
    if (!self || sequence != m_loads[tab].sequence)
        co_return;
    TabLoad &ended = m_loads[tab];
    // An exception gives its own sentence; otherwise each failed read contributes one line to the
    // error.
    if (failure || !anyKnown) {
        ended.state = LoadState::Failed;
        ended.error = failure ? management_ui::failureSentence(failure, readFailure) : failures.join(u'\n');
    } else {
        ended.state = LoadState::Loaded;
        ended.record = std::move(record);
        ended.rows = std::move(rows);
        ended.fromLocalCopy = fromLocalCopy;
        ended.notice = std::move(notice);
        ended.reports = std::move(reports);
    }
    render(tab);
}

QCoro::Task<> PharmacyManagementPage::refresh()
{
    // A failure stays the tab's load; the tab shows it.
    auto reloading = load(shownTab(), true);
    co_await std::move(reloading);
}

// --- tab bodies -------------------------------------------------------------------

void PharmacyManagementPage::render(int tab)
{
    // The inventory tab is one widget for the page's life.
    if (tab == InventoryTab && m_bodies[tab] != nullptr)
        return;
    // The new body is built from m_loads before the old one is let go. The old one is hidden now
    // but deleted later, because this may run inside a click on its own refresh button, whose
    // handler must still return into it.
    QWidget *body = buildBody(tab);
    if (m_bodies[tab] != nullptr) {
        m_bodies[tab]->hide();
        m_bodies[tab]->deleteLater();
    }
    m_bodies[tab] = body;
    m_slots[tab]->layout()->addWidget(body);
    korvi::ui::takeTabPlace(body);
}

QWidget *PharmacyManagementPage::buildBody(int tab)
{
    QWidget *slot = m_slots[tab];
    if (tab == InventoryTab)
        return createInventoryTab();
    const TabLoad &current = m_loads[tab];
    const auto refreshing = [this] { launch(refresh()); };
    // The sales view draws its pending and failed states itself, so it is chosen before the shared
    // loading view below.
    if (tab == SalesTab)
        return new ManagementSalesView(
            current.state == LoadState::Pending,
            current.state == LoadState::Failed ? std::optional(current.error) : std::nullopt, current.rows,
            [this] { launch(showNewSaleSheet()); }, refreshing,
            current.state == LoadState::Loaded ? korvi::ui::figuresSourceText(current.fromLocalCopy, false)
                                               : QString(),
            slot);
    if (current.state == LoadState::None || current.state == LoadState::Pending)
        return management_ui::loadingView(slot);
    if (tab == DashboardTab) {
        if (current.state == LoadState::Failed)
            return management_ui::failedView(QStringLiteral("تعذر تحميل الإدارة"), current.error, slot);
        return new ManagementDashboardView(ManagementDashboardFigures::fromJson(current.record), refreshing,
                                           current.notice, slot);
    }
    if (tab == ReportsTab) {
        if (current.state == LoadState::Failed)
            return management_ui::failedView(QStringLiteral("تعذر تحميل التقارير"), current.error, slot);
        return new ManagementReportsView(current.reports, refreshing, slot);
    }
    if (current.state == LoadState::Failed)
        return management_ui::failedView(QStringLiteral("تعذر تحميل البيانات"), current.error, slot);
    return new ManagementProfileView(
        current.record, [this] { launch(showProfileSheet()); }, slot);
}

// The inventory tab keeps its own load, filters and stock actions; it is
// made once, when it is first shown or loaded.
PharmacyManagementInventoryTab *PharmacyManagementPage::inventoryTab()
{
    // Drawing the tab is what creates it: render calls buildBody, which calls createInventoryTab,
    // and then stores the result in m_bodies.
    if (m_bodies[InventoryTab] == nullptr)
        render(InventoryTab);
    return qobject_cast<PharmacyManagementInventoryTab *>(m_bodies[InventoryTab].data());
}

QWidget *PharmacyManagementPage::createInventoryTab()
{
    auto *tab = new PharmacyManagementInventoryTab(*m_api, m_context, m_slots[InventoryTab]);
    tab->printButtonSlot()->addWidget(new KorviModulePrintButton(KorviPrintModule::inventory, true, {}, tab));
    // A change of stock changes the summary's figures: reload them if shown once.
    connect(tab, &PharmacyManagementInventoryTab::dashboardReloadRequested, this, [this] {
        // A summary that was never opened needs no reload, as its first showing reads fresh
        // figures. The reload is forced and so also overtakes a summary load that is still
        // pending, whose figures may predate the change.
        if (loadState(DashboardTab) != LoadState::None)
            loadTab(DashboardTab, true);
    });
    return tab;
}

void PharmacyManagementPage::ensureInventoryLoaded()
{
    if (PharmacyManagementInventoryTab *tab = inventoryTab())
        tab->ensureLoaded();
}

QCoro::Task<> PharmacyManagementPage::refreshInventoryTab()
{
    // Makes the tab if it does not exist yet, so a refresh can also be its first load.
    PharmacyManagementInventoryTab *tab = inventoryTab();
    if (tab == nullptr)
        co_return;
    auto reloading = tab->refresh();
    co_await std::move(reloading);
}

// --- the profile ---------------------------------------------------------------------

QCoro::Task<PharmacyManagementPage::ProfileAnswer> PharmacyManagementPage::profileForAction()
{
    // A profile already read (or failed) is the one acted on; otherwise it
    // is read now and becomes the profile tab's load.
    if (m_loads[ProfileTab].state == LoadState::None || m_loads[ProfileTab].state == LoadState::Pending) {
        const QPointer<PharmacyManagementPage> self(this);
        auto reading = load(ProfileTab, true);
        co_await std::move(reading);
        // Both fields are empty here, which says nothing about the profile; the caller has to
        // check the page itself before it reads the answer.
        if (!self)
            co_return ProfileAnswer{};
    }
    const TabLoad &profile = m_loads[ProfileTab];
    if (profile.state == LoadState::Loaded)
        co_return ProfileAnswer{profile.record, {}};
    co_return ProfileAnswer{std::nullopt, profile.error.isEmpty() ? readFailure : profile.error};
}

QCoro::Task<> PharmacyManagementPage::showProfileSheet()
{
    if (m_profileSheetOpen)
        co_return;
    // Set before the first wait, so a second click while the profile is still being read does not
    // open a second dialog. Every later exit with the page still standing has to clear it, or the
    // sheet could not be opened again and isIdle would stay false.
    m_profileSheetOpen = true;
    const QPointer<PharmacyManagementPage> self(this);
    auto reading = profileForAction();
    const ProfileAnswer answer = co_await std::move(reading);
    if (!self)
        co_return;
    if (!answer.profile) {
        m_profileSheetOpen = false;
        message(answer.error);
        co_return;
    }
    auto waiting = korvi::ui::openAndWait(new PharmacyProfileDialog(m_api, *answer.profile, this));
    const int result = co_await std::move(waiting);
    if (!self)
        co_return;
    // Cleared before the result is looked at, so a cancelled dialog releases it too.
    m_profileSheetOpen = false;
    if (result != QDialog::Accepted)
        co_return;
    message(QStringLiteral("تم تحديث بيانات الصيدلية."));
    // Started without waiting, so this task ends before the reload of the shown tab does.
    launch(refresh());
}
