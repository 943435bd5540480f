/*
 * Opens the warehouses page in a dialog and turns the outcome into a coroutine result. A choice is
 * stored and accepts the dialog, a close request rejects it, and the waiting coroutine reads the
 * result code.
 */
#include "warehouse_picker.h"

#include "app/screens/ordering/warehouses_page.h"
#include "app/ui/korvi_dialog_wait.h"

#include <QDialog>
#include <QVBoxLayout>

namespace korvi::ordering {

// Without an opener the dialog gets 1080 by 680.
void fillWindow(QDialog *dialog, QWidget *opener)
{
    const QWidget *window = opener != nullptr ? opener->window() : nullptr;
    dialog->resize(window != nullptr ? window->size() : QSize(1080, 680));
}

QCoro::Task<std::optional<models::WarehouseSummary>>
chooseWarehouse(QWidget *opener, std::shared_ptr<services::PharmacyApi> api)
{
    auto *dialog = new QDialog(opener);
    dialog->setObjectName(QStringLiteral("warehouse-picker"));
    dialog->setWindowTitle(WarehousesPage::title());
    // Not embedded, so the page has its back button; the empty callback makes it emit
    // warehouseChosen.
    auto *page = new WarehousesPage(std::move(api), false, {}, dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    fillWindow(dialog, opener);
    // Shared by the handler and the coroutine. It is filled before accept(), which ends the wait.
    auto chosen = std::make_shared<std::optional<models::WarehouseSummary>>();
    QObject::connect(page, &WarehousesPage::warehouseChosen, dialog,
                     [dialog, chosen](const models::WarehouseSummary &warehouse) {
                         *chosen = warehouse;
                         dialog->accept();
                     });
    QObject::connect(page, &WarehousesPage::closeRequested, dialog, &QDialog::reject);
    auto waiting = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(waiting);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace korvi::ordering
