/*
 * Opens the catalogue import wizard on the inventory page and, once it is accepted, shows a
 * sentence built from the preview it leaves behind.
 */
#include "desktop_inventory_page.h"

#include "app/screens/inventory/catalog_import_wizard_dialog.h"
#include "app/ui/korvi_dialog_wait.h"

#include <QPointer>

QCoro::Task<> DesktopInventoryPage::showCatalogImport()
{
    if (!m_api) {
        showMessage(QStringLiteral("حدث خطأ غير متوقع."), true);
        co_return;
    }
    const QPointer<DesktopInventoryPage> self(this);
    auto *wizard = new CatalogImportWizardDialog(m_api, this);
    // Read in the slot: by the time the wait ends the wizard may be gone.
    auto created = std::make_shared<std::optional<QJsonObject>>();
    // Shared, because the slot and the waiting coroutine must reach the same two values.
    auto applied = std::make_shared<bool>(false);
    connect(wizard, &QDialog::accepted, wizard, [wizard, created, applied] {
        *created = wizard->createdPreview();
        *applied = wizard->createdPreviewApplied();
    });
    auto waiting = korvi::ui::openAndWait(wizard);
    co_await std::move(waiting);
    // A cancelled wizard never ran the slot, so the optional is still empty and nothing is
    // reported.
    if (!self || !*created)
        co_return;
    showMessage(CatalogImportWizardDialog::createdMessage(**created, *applied));
}
