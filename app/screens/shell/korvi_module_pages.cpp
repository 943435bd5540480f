#include "korvi_module_pages.h"

#include "app/offline/offline_runtime.h"
#include "app/screens/customers/desktop_customers_finance_page.h"
#include "app/screens/diagnostics/commercial_api_readiness_page.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/screens/overview/desktop_overview_page.h"
#include "app/screens/sales/desktop_pos_page.h"
#include "app/screens/shell/korvi_account_page.h"
#include "app/screens/shell/korvi_module_page_registry.h"
#include "app/screens/shell/korvi_unavailable_page.h"
#include "app/screens/team/team_management_page.h"
#include "app/services/desktop_customer_finance_export_service.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/pharmacy_management_api.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <stdexcept>

const KorviModulePageRegistry &KorviModulePages::standard()
{
    static const KorviModulePageRegistry registry = [] {
        KorviModulePageRegistry pages;
        registerAll(pages);
        return pages;
    }();
    return registry;
}

void KorviModulePages::registerAll([[maybe_unused]] KorviModulePageRegistry &registry)
{
    // One line per module page, for example:
    //   registry.add(QStringLiteral("sales"), [](const KorviModulePageContext &context) {
    //       return new DesktopPosPage(context.activeScopeKey);
    //   });
    // Modules not listed here show the "not available yet" page.
    registry.add(QStringLiteral("offline"),
                 [](const KorviModulePageContext &) { return new OfflineCenterCard(); });
    registry.add(QStringLiteral("sales"), [](const KorviModulePageContext &context) {
        return new DesktopPosPage(korvi::offline::OfflineRuntime::hasInstance()
                                      ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                      : nullptr,
                                  context.activeScopeKey, context.preferences);
    });
    registry.add(QStringLiteral("customers"), [](const KorviModulePageContext &context) {
        // One export service for the process, over the user's own folders.
        static const korvi::platform::SystemStandardFolders folders{};
        static const DesktopCustomerFinanceExportService exports(folders);
        return new DesktopCustomersFinancePage(korvi::offline::OfflineRuntime::hasInstance()
                                                   ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                                   : nullptr,
                                               exports, [open = context.openModule] {
                                                   if (open)
                                                       open(QStringLiteral("sales"));
                                               });
    });
    registry.add(QStringLiteral("inventory"), [](const KorviModulePageContext &context) -> QWidget * {
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("المخزون"),
                                            KorviUnavailablePage::noPharmacyMessage());
        // One export service for the process, over the user's own folders.
        static const korvi::platform::SystemStandardFolders folders{};
        static const DesktopInventoryExportService exports(folders);
        return new DesktopInventoryPage(context.session, *context.approvedPharmacyId, context.activeScopeKey,
                                        korvi::offline::OfflineRuntime::hasInstance()
                                            ? std::make_shared<korvi::services::PharmacyManagementApi>()
                                            : nullptr,
                                        exports);
    });
    registry.add(QStringLiteral("account"), [](const KorviModulePageContext &context) {
        return new KorviAccountPage(context.session, {.signOut = context.signOut,
                                                      .openModule = context.openModule,
                                                      .switchPharmacy = context.switchPharmacy});
    });
    registry.add(QStringLiteral("commercial_api_readiness"), [](const KorviModulePageContext &context) {
        // The router shows its "could not open" page when this throws.
        if (context.secureStore == nullptr || !korvi::offline::OfflineRuntime::hasInstance())
            throw std::runtime_error("The diagnostics page needs the secure store and the offline runtime");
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
        return new DesktopOverviewPage(context.session, context.openModule, context.compact,
                                       std::make_shared<korvi::services::PharmacyManagementApi>(),
                                       &runtime.status());
    });
    registry.add(QStringLiteral("team"), [](const KorviModulePageContext &context) -> QWidget * {
        if (!context.approvedPharmacyId)
            return new KorviUnavailablePage(QStringLiteral("الفريق والصلاحيات"),
                                            KorviUnavailablePage::noPharmacyMessage());
        // Wall time for the last sign-in texts.
        static const korvi::platform::SystemClock clock;
        return new TeamManagementPage(context.teamApi ? context.teamApi() : nullptr,
                                      QStringLiteral("pharmacy"), *context.approvedPharmacyId,
                                      context.approvedPharmacyName.value_or(QStringLiteral("الصيدلية")),
                                      context.embedded, context.session.userId(), clock);
    });
}
