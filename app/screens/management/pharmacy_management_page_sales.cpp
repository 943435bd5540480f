/*
 * Runs a new sale in a dialog and, once that is accepted, confirms it to the user and reloads the
 * page.
 */
#include "pharmacy_management_page.h"

#include "app/screens/management/management_new_sale_dialog.h"
#include "app/ui/korvi_dialog_wait.h"

#include <QPointer>

QCoro::Task<> PharmacyManagementPage::showNewSaleSheet()
{
    if (m_saleSheetOpen)
        co_return;
    m_saleSheetOpen = true;
    const QPointer<PharmacyManagementPage> self(this);
    auto waiting = korvi::ui::openAndWait(new ManagementNewSaleDialog(m_api, this));
    const int result = co_await std::move(waiting);
    // The page may be destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    m_saleSheetOpen = false;
    if (result != QDialog::Accepted)
        co_return;
    // The receipt is offered once the print dispatcher is wired here.
    message(QStringLiteral("تم تسجيل البيع وتحديث المخزون."));
    launch(refresh());
}
