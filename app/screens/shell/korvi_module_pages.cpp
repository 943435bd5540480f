/*
 * Fills a registry with the factories that build each module page from a KorviModulePageContext.
 * standard() does this once and then hands out the same registry. The factories run later, each
 * time a page is built, so they look at the context and at OfflineRuntime afresh on each call.
 * When something is absent, a factory returns an unavailable page, passes null on, or throws so
 * that the router shows its error page. Callbacks made here copy what they need from the context,
 * since the factory only borrows it.
 */
#include "korvi_module_pages.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/diagnostics/commercial_api_readiness_page.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/management/pharmacy_management_page.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/screens/offline/offline_page.h"
#include "app/screens/ordering/cart_page.h"
#include "app/screens/ordering/catalog_page.h"
#include "app/screens/ordering/warehouses_page.h"
#include "app/screens/ordering/pharmacy_orders_page.h"
#include "app/screens/ordering/returns_page.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/printing/print_settings_page.h"
#include "app/screens/procurement/desktop_procurement_page.h"
#include "app/screens/procurement/pharmacy_credit_status_page.h"
#include "app/screens/procurement/pharmacy_statement_page.h"
#include "app/screens/printing/printer_connections_page.h"
#include "app/screens/replenishment/smart_purchase_page.h"
#include "app/screens/reports/reports_daily_center_page.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/shell/korvi_account_page.h"
#include "app/screens/shell/korvi_module_page_registry.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/screens/shell/korvi_unavailable_page.h"
#include "app/screens/team/team_management_page.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/desktop_procurement_export_service.h"
#include "app/services/pharmacy_api.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/replenishment_api.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <stdexcept>

namespace {

// The shell's one ordering client; the router shows its "could not open"
// page when there is none.
std::shared_ptr<korvi::services::PharmacyApi> orderingClientOf(const KorviModulePageContext &context)
{
    // Calling an empty std::function would throw std::bad_function_call, so it is tested first. An
    // empty function and a null client both end in the one error below.
    std::shared_ptr<korvi::services::PharmacyApi> api = context.pharmacyApi ? context.pharmacyApi() : nullptr;
    if (!api)
        throw std::runtime_error("The ordering pages need the shell's ordering client");
    return api;
}

} // namespace

const KorviModulePageRegistry &KorviModulePages::standard()
{
    // A function-local static is initialised once, on the first call, even with several threads
    // calling. The registry is const afterwards, so the factory pointers it gives out stay valid.
    static const KorviModulePageRegistry registry = [] {
        KorviModulePageRegistry pages;
        registerAll(pages);
        return pages;
    }();
    return registry;
}

// The order of registration has no effect, but ids must be unique here: a second add under the
// same id silently replaces the first.
void KorviModulePages::registerAll([[maybe_unused]] KorviModulePageRegistry &registry)
{
    // One line per module page, for example:
    //   registry.add(QStringLiteral("sales"), [](const KorviModulePageContext &context) {
    //       return new DesktopPosPage(context.activeScopeKey);
    //   });
    // Modules not listed here show the "not available yet" page.
    registry.add(QStringLiteral("offline"), [](const KorviModulePageContext &context) {
        // The staff permission is read once, while the page is being built; this factory does not
        // follow later changes to the session.
        auto *page = new OfflinePage();
        // Whoever manages the pharmacy's team is told of its other accounts'
        // sales left unsent on this device.
        page->centerCard()->setShowsOtherAccountsSales(
            context.session.hasPermission(QStringLiteral("staff.manage_organization")));
        return page;
    });
    registry.add(QStringLiteral("sales"), [](const KorviModulePageContext &context) {
        // Without the offline runtime the page gets a null client instead of an exception, and the
        // management client is not even constructed. The customers and inventory modules do the
        // same.
        auto *page = new DesktopPosPage(korvi::offline::OfflineRuntime::hasInstance()
                                            ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                            : nullptr,
                                        context.activeScopeKey, context.preferences);
        page->setSession(context.session);
        return page;
    });
    registry.add(QStringLiteral("customers"), [](const KorviModulePageContext &context) {
        // One export service for the process, over the user's own folders.
        static const korvi::platform::SystemStandardFolders folders{};
        // Declared after folders on purpose: it is constructed from folders, and statics are
        // destroyed in reverse order, so folders exists before it and outlasts it.
        static const DesktopCustomerFinanceExportService exports(folders);
        return new DesktopCustomersFinancePage(korvi::offline::OfflineRuntime::hasInstance()
                                                   ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                                   : nullptr,
                                               exports, [open = context.openModule] {
                                                   // The callback holds its own copy of openModule,
                                                   // because it can run long after the factory has
                                                   // returned. The test covers a shell that set no
                                                   // function.
                                                   if (open)
                                                       open(QStringLiteral("sales"));
                                               });
    });
    // The return type is spelled out because the branches return pointers to different classes,
    // from which a lambda cannot deduce a common type.
    registry.add(QStringLiteral("inventory"), [](const KorviModulePageContext &context) -> QWidget * {
        // This check must stay ahead of the page's construction, which dereferences the optional;
        // doing that on an empty one is undefined behaviour.
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("المخزون"),
                                            KorviUnavailablePage::noPharmacyMessage());
        // One export service for the process, over the user's own folders.
        static const korvi::platform::SystemStandardFolders folders{};
        static const DesktopInventoryExportService exports(folders);
        // The stocktake store is attached only when both the preferences and the runtime exist,
        // while setPreferences is called in either case and may receive null.
        auto *page = new DesktopInventoryPage(context.session, *context.approvedPharmacyId, context.activeScopeKey,
                                              korvi::offline::OfflineRuntime::hasInstance()
                                                  ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                                  : nullptr,
                                              exports);
        // The stocktake draft stays on the device, with the runtime's clock.
        if (context.preferences != nullptr && korvi::offline::OfflineRuntime::hasInstance())
            page->useStocktakeStore(*context.preferences, korvi::offline::OfflineRuntime::instance().clock());
        // The print settings are the device's, kept in its preferences.
        page->setPreferences(context.preferences);
        return page;
    });
    registry.add(QStringLiteral("printing"), [](const KorviModulePageContext &context) -> QWidget * {
        // The router shows its "could not open" page when this throws.
        if (context.preferences == nullptr)
            throw std::runtime_error("The print settings page needs the device's preferences");
        // The service functions start out empty. Without the runtime readProfile stays empty, so a
        // user of these services has to test it before calling.
        PrintSettingsPage::Services services;
        if (korvi::offline::OfflineRuntime::hasInstance()) {
            // This lambda is a coroutine and captures nothing. Captures would live in the lambda
            // object and not in the coroutine frame, so they could be gone when the coroutine
            // resumes.
            services.readProfile = []() -> QCoro::Task<QJsonObject> {
                // The client is a local of the coroutine, so the frame keeps it alive until the
                // awaited reading has finished.
                auto api = std::make_shared<korvi::services::PharmacyManagementApi>();
                auto reading = api->profile();
                co_return co_await std::move(reading);
            };
        }
        // The printers page works on the same scope's settings as this page.
        KorviPrintSettingsRepository repository(*context.preferences, context.activeScopeKey);
        // Captured by value because the local repository ends with the factory, while the opener
        // is called later from the page.
        services.openPrinterConnections = [repository](QWidget *opener) {
            return PrinterConnectionsPage::openAsPage(opener, repository);
        };
        return new PrintSettingsPage(repository, std::move(services), context.embedded);
    });
    registry.add(QStringLiteral("printers"), [](const KorviModulePageContext &context) -> QWidget * {
        // The router shows its "could not open" page when this throws.
        if (context.preferences == nullptr)
            throw std::runtime_error("The printers page needs the device's preferences");
        // Built from the same preferences and scope key as the repository of the printing module,
        // so both ways of reaching this page address the same settings.
        return new PrinterConnectionsPage(KorviPrintSettingsRepository(*context.preferences, context.activeScopeKey),
                                          context.embedded);
    });
    registry.add(QStringLiteral("account"), [](const KorviModulePageContext &context) {
        // The callbacks are matched by field name, which keeps two functions of the same signature
        // from being swapped. Designated initialisers must follow the order in which the struct
        // declares its fields.
        return new KorviAccountPage(context.session, {.signOut = context.signOut,
                                                      .openModule = context.openModule,
                                                      .switchPharmacy = context.switchPharmacy});
    });
    registry.add(QStringLiteral("commercial_api_readiness"), [](const KorviModulePageContext &context) {
        // The router shows its "could not open" page when this throws.
        if (context.secureStore == nullptr || !korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The diagnostics page needs the secure store and the offline runtime");
        // Both dereferences rely on the check above, which has already thrown if the secure store
        // or the runtime is absent.
        auto *page =
            new CommercialApiReadinessPage(*context.secureStore, korvi::offline::OfflineRuntime::instance());
        page->setEmbedded(context.embedded);
        return page;
    });
    registry.add(QStringLiteral("overview"), [](const KorviModulePageContext &context) {
        // The router shows its "could not open" page when this throws.
        if (!korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The dashboard needs the offline runtime");
        korvi::offline::OfflineRuntime &runtime = korvi::offline::OfflineRuntime::instance();
        // The page gets the address of the runtime's own status object, not a snapshot, so the
        // runtime has to stay alive for as long as the page uses it.
        return new DesktopOverviewPage(context.session, context.openModule, context.compact,
                                       std::make_shared<korvi::services::PharmacyManagementApi>(),
                                       &runtime.status());
    });
    // The management page: the operations summary and the pharmacy's profile,
    // each with a management client of its own.
    for (const auto &[module, tab] : {std::pair{"operations", int(PharmacyManagementPage::DashboardTab)},
                                      std::pair{"profile", int(PharmacyManagementPage::ProfileTab)}}) {
        // The tab is captured by value because the loop variable is gone by the time the factory
        // runs. The enumerators are cast to int above so that both pairs have one type, as the
        // braced list requires. Opening "profile", for instance, builds the same page class as
        // "operations" but passes ProfileTab.
        registry.add(QString::fromLatin1(module), [tab](const KorviModulePageContext &context) -> QWidget * {
            // The router shows its "could not open" page when this throws.
            if (!korvi::offline::OfflineRuntime::hasInstance())
                throw std::runtime_error("The management page needs the offline runtime");
            return new PharmacyManagementPage(tab, context.embedded,
                                              std::make_shared<korvi::services::PharmacyManagementApi>(), context);
        });
    }
    registry.add(QStringLiteral("warehouses"), [](const KorviModulePageContext &context) {
        // The ordering client is required: orderingClientOf throws when there is none, so this
        // page is never built with a null client.
        return new WarehousesPage(orderingClientOf(context), context.embedded, context.openCatalogForWarehouse);
    });
    registry.add(QStringLiteral("catalog"), [](const KorviModulePageContext &context) -> QWidget * {
        // Checked before the ordering client is asked for, so a session without an approved
        // pharmacy sees this message even when there is no client, and not the router's error
        // page.
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("دليل الأدوية والأسعار"),
                                            KorviUnavailablePage::noPharmacyMessage());
        auto *page = new CatalogPage(orderingClientOf(context), *context.approvedPharmacyId, context.cartChanged);
        // The page is the receiver, so Qt drops the connection when the page is destroyed,
        // although the events object lives on. Signals are not replayed: a warehouse filter
        // reaches the page only if it is announced after this connection is made.
        QObject::connect(&context.events, &KorviShellEvents::catalogWarehouseFilterRequested, page,
                         &CatalogPage::applyWarehouseFilter);
        return page;
    });
    registry.add(QStringLiteral("cart"), [](const KorviModulePageContext &context) -> QWidget * {
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("سلة طلب المذخر"),
                                            KorviUnavailablePage::noPharmacyMessage());
        // The page reports its own changes through cartChanged and a finished checkout through
        // ordersCreated.
        auto *page = new CartPage(orderingClientOf(context), *context.approvedPharmacyId, context.cartChanged,
                                  context.ordersCreated);
        // This closes the loop for changes made elsewhere: the catalogue calls cartChanged, the
        // shell emits cartReloadRequested, and an open cart page loads again. The connection ends
        // with the page.
        QObject::connect(&context.events, &KorviShellEvents::cartReloadRequested, page, &CartPage::load);
        return page;
    });
    registry.add(QStringLiteral("orders"), [](const KorviModulePageContext &context) {
        // The orders page keeps a client of its own, apart from the shell's.
        if (context.secureStore == nullptr || !korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The orders page needs the secure store and the offline runtime");
        // Built directly from the runtime and the secure store, so this module does not depend on
        // context.pharmacyApi being set. Each build of the page creates another client.
        return new PharmacyOrdersPage(context.embedded,
                                      std::make_shared<korvi::services::PharmacyApi>(
                                          korvi::offline::OfflineRuntime::instance(), *context.secureStore));
    });
    registry.add(QStringLiteral("returns"), [](const KorviModulePageContext &context) {
        // Unlike the other pages that use the shell's ordering client, this one is built even when
        // there is none and then receives null.
        return new ReturnsPage(context.pharmacyApi ? context.pharmacyApi() : nullptr, context.embedded);
    });
    registry.add(QStringLiteral("procurement"), [](const KorviModulePageContext &context) {
        // One export service for the process, over the user's own folders.
        static const korvi::platform::SystemStandardFolders folders{};
        static const DesktopProcurementExportService exports(folders);
        // Turns a module id into a callback without arguments: opener("cart") returns a function
        // that calls open("cart"). The inner lambda copies both the function and the id, so it
        // stays valid after opener and the context are gone.
        const auto opener = [open = context.openModule](const QString &moduleId) {
            return [open, moduleId] {
                if (open)
                    open(moduleId);
            };
        };
        // The six callbacks have the same type, so the compiler cannot notice two that are
        // swapped. Their order has to match the constructor's parameters.
        return new DesktopProcurementPage(orderingClientOf(context), exports, opener(QStringLiteral("catalog")),
                                          opener(QStringLiteral("cart")), opener(QStringLiteral("returns")),
                                          opener(QStringLiteral("replenishment")), opener(QStringLiteral("statement")),
                                          opener(QStringLiteral("credit")), context.session);
    });
    registry.add(QStringLiteral("statement"), [](const KorviModulePageContext &context) {
        return new PharmacyStatementPage(orderingClientOf(context), context.embedded);
    });
    registry.add(QStringLiteral("credit"), [](const KorviModulePageContext &context) {
        return new PharmacyCreditStatusPage(orderingClientOf(context), context.embedded);
    });
    registry.add(QStringLiteral("team"), [](const KorviModulePageContext &context) -> QWidget * {
        // The id is dereferenced below, so this return has to come first.
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("الفريق والصلاحيات"),
                                            KorviUnavailablePage::noPharmacyMessage());
        // Wall time for the last sign-in texts.
        static const korvi::platform::SystemClock clock;
        // A missing team client is passed on as null and does not stop the page. The fallback name
        // is used only when the optional is absent; a name that is present but empty goes through
        // unchanged. The clock is static, so it is still there after the factory returns.
        return new TeamManagementPage(context.teamApi ? context.teamApi() : nullptr,
                                      QStringLiteral("pharmacy"), *context.approvedPharmacyId,
                                      context.approvedPharmacyName.value_or(QStringLiteral("الصيدلية")),
                                      context.embedded, context.session.userId(), clock);
    });
    registry.add(QStringLiteral("replenishment"), [](const KorviModulePageContext &context) {
        // The page keeps a replenishment client of its own; its cart
        // additions refresh the shell's badge like any other cart change.
        if (!korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The smart purchase page needs the offline runtime");
        // Each build makes a new client, and the shell's cartChanged function is handed over as it
        // is.
        return new SmartPurchasePage(std::make_shared<korvi::services::ReplenishmentApi>(),
                                     context.cartChanged);
    });
    registry.add(QStringLiteral("reports"), [](const KorviModulePageContext &context) {
        // The printing screen keeps four clients of its own over the runtime.
        if (!korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The reports centre needs the offline runtime");
        // The print page is created first and passed into the centre's constructor. Only the
        // runtime is required here; the preferences may be null and are passed on that way.
        return new ReportsDailyCenterPage(context.session, context.openModule,
                                          new ReportsPrintPage(context.session, context.preferences));
    });
}
