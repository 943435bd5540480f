// The inventory page's print of the rows on screen.

#include "desktop_inventory_page.h"

#include "app/offline/offline_runtime.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_module_print_route.h"

#include <QPointer>

using korvi::services::PharmacyManagementApi;

bool DesktopInventoryPage::mayPrint() const
{
    return m_session && m_session->hasPermission(QStringLiteral("documents.print"));
}

QCoro::Task<> DesktopInventoryPage::printCurrentView()
{
    // Checked here too: the button is only the first gate.
    if (!mayPrint()) {
        showMessage(QStringLiteral("لا يملك حسابك صلاحية طباعة المستندات."), true);
        Q_EMIT printFinished();
        co_return;
    }
    const DesktopInventoryView current = view();
    const QList<QJsonObject> rows = current.rows();
    if (rows.isEmpty()) {
        showMessage(QStringLiteral("لا توجد نتائج لطباعتها."), true);
        Q_EMIT printFinished();
        co_return;
    }
    // The document is built now: what was on screen when the button was
    // pressed is what prints, whatever the page shows by the time the
    // settings and the profile have been read.
    const KorviPrintDocument document = DesktopInventoryExportService::printDocument(rows, m_filter, m_sort);
    const QPointer<DesktopInventoryPage> self(this);
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    std::optional<QString> error;
    try {
        KorviPrintSettings settings;
        if (m_preferences != nullptr) {
            // The scope active now, which a pharmacy switch may have changed
            // since the page was built.
            const QString scopeKey = korvi::offline::OfflineRuntime::hasInstance()
                                         ? korvi::offline::OfflineRuntime::instance().activeScopeKey()
                                         : m_scopeKey;
            const KorviPrintSettingsRepository repository(*m_preferences, scopeKey);
            auto loading = repository.load();
            settings = co_await std::move(loading);
        }
        if (!self)
            co_return;
        // A profile that cannot be read leaves the stored header fields.
        if (api) {
            try {
                auto reading = api->profile();
                const QJsonObject profile = co_await std::move(reading);
                settings = settings.resolveWithProfile(profile);
            } catch (...) {
            }
        }
        if (!self)
            co_return;
        KorviPrintSettings a4 = settings.copyWith({.paperSize = KorviPaperSize::a4});
        auto printing = korvi::ui::modulePdfPrintRoute().printPreparedDocument(document, KorviPaperSize::a4,
                                                                               std::move(a4));
        co_await std::move(printing);
    } catch (...) {
        error = KorviPrintDispatcher::friendlyErrorMessage(std::current_exception(), false);
    }
    if (!self)
        co_return;
    if (error)
        showMessage(*error, true);
    Q_EMIT printFinished();
}
