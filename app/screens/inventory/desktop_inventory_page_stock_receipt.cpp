// The workspace's opener of the stock receipt page.

#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/inventory/stock_receipt_page.h"
#include "app/ui/korvi_dialog_wait.h"

#include <QPointer>

QCoro::Task<> DesktopInventoryPage::showStockReceipt()
{
    auto *page = new StockReceiptPage(m_api, this);
    // Sized from the window as it is when the page opens.
    page->resize(StockReceiptPage::sizeFor(window()->size()));
    const QPointer<DesktopInventoryPage> self(this);
    auto waiting = korvi::ui::openAndWait(page);
    const int result = co_await std::move(waiting);
    // Only an applied document changed the stock; a closed page changed
    // nothing.
    if (!self || result != QDialog::Accepted)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}
