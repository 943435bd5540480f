// The inventory page's dialogs of one item and of the selection: the item
// editor, the stock movement, the receipt set-up and the bulk edit. Each
// dialog closes with what the user typed; the opener here sends it through
// the page's client, reports in the page's snack bar and reloads the list.

#include "desktop_inventory_page.h"

#include "app/desktop/view_models/desktop_inventory.h"
#include "app/models/failure_text.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/screens/inventory/inventory_bulk_dialog.h"
#include "app/screens/inventory/inventory_item_dialog.h"
#include "app/screens/inventory/inventory_receipt_setup_dialog.h"
#include "app/screens/inventory/inventory_stock_dialog.h"
#include "app/services/pharmacy_management_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_dialog_wait.h"

#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

#include <memory>

using korvi::services::PharmacyManagementApi;

namespace {

// An ApiException's own message; for anything else (the offline runtime's
// refusals among them) the operation's fixed sentence.
QString failureSentence(const std::exception_ptr &failure, const QString &fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const korvi::services::ApiException &error) {
        const QString message = error.message().trimmed();
        return message.isEmpty() ? fallback : message;
    } catch (...) {
        return fallback;
    }
}

// Opens the dialog and ends with what `read` takes from it once accepted;
// none when it was cancelled. The answer is read in the `accepted` slot:
// by the time the wait ends the dialog may be gone.
template<typename Value, typename Dialog, typename Read>
QCoro::Task<std::optional<Value>> askDialog(Dialog *dialog, Read read)
{
    auto answer = std::make_shared<std::optional<Value>>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, answer, read] { *answer = read(*dialog); });
    auto waiting = korvi::ui::openAndWait(dialog);
    co_await std::move(waiting);
    co_return *answer;
}

std::shared_ptr<PharmacyManagementApi> usableClient(const std::shared_ptr<PharmacyManagementApi> &api)
{
    if (!api)
        throw std::runtime_error("no pharmacy-management client");
    return api;
}

// Adds or edits an item under the dialog's write id; none when it was taken
// (or queued offline), else why not.
QCoro::Task<std::optional<InventorySendRefusal>> sendItem(std::shared_ptr<PharmacyManagementApi> api,
                                                          bool editing, qint64 id, QJsonObject body,
                                                          QString operationId)
{
    try {
        const std::shared_ptr<PharmacyManagementApi> client = usableClient(api);
        if (editing) {
            auto saving = client->updateInventoryItem(id, body, operationId);
            co_await std::move(saving);
        } else {
            auto adding = client->addInventoryItem(body, operationId);
            co_await std::move(adding);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        co_return InventorySendRefusal{failureSentence(failure, editing
                                                                    ? QStringLiteral("تعذر تعديل المادة.")
                                                                    : QStringLiteral("تعذر إضافة المادة.")),
                                       korvi::services::managementWriteOutcomeUncertain(failure)};
    }
    co_return std::nullopt;
}

// Records a movement under the dialog's write id; none when it was taken
// (or queued offline). A refusal of the local copy reads as the server's
// would, in its own sentence.
QCoro::Task<std::optional<InventorySendRefusal>>
sendMovement(std::shared_ptr<PharmacyManagementApi> api, qint64 id, InventoryStockDialog::Request request)
{
    try {
        const std::shared_ptr<PharmacyManagementApi> client = usableClient(api);
        auto moving = client->adjustStock(id, request.movementType, request.notes, request.quantityDelta,
                                          request.clientOperationId);
        co_await std::move(moving);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        co_return InventorySendRefusal{
            korvi::userMessageOf(failure).value_or(QStringLiteral("تعذر تسجيل حركة المخزون.")),
            korvi::services::managementWriteOutcomeUncertain(failure)};
    }
    co_return std::nullopt;
}

} // namespace

bool DesktopInventoryPage::beginItemFlow()
{
    // One flow at a time: a second press while a request runs would send
    // the same change again, and the bulk run must stay one item after
    // another.
    if (m_itemFlowRunning)
        return false;
    m_itemFlowRunning = true;
    m_manualEntry->setEnabled(false);
    m_bulkEdit->setEnabled(false);
    return true;
}

void DesktopInventoryPage::endItemFlow()
{
    m_itemFlowRunning = false;
    m_manualEntry->setEnabled(true);
    m_bulkEdit->setEnabled(true);
    Q_EMIT itemFlowFinished();
}

void DesktopInventoryPage::openRowMenu(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QJsonObject item = m_model->itemAt(row);
    const bool waiting = inventoryRequiresReceiptSetup(item);
    if (m_rowMenu == nullptr)
        m_rowMenu = new QMenu(this);
    m_rowMenu->clear();
    QAction *edit =
        m_rowMenu->addAction(waiting ? QStringLiteral("اعتماد وتجهيز") : QStringLiteral("تعديل البيانات"));
    connect(edit, &QAction::triggered, this, [this, item] { launch(showItemEditor(item)); });
    QAction *movement = m_rowMenu->addAction(QStringLiteral("تسجيل حركة مخزون"));
    movement->setEnabled(!waiting);
    connect(movement, &QAction::triggered, this, [this, item] { launch(showStockAdjustment(item)); });
    // The menu opens beside its row, in view.
    revealRow(row);
    const QRect cell = m_table->visualRect(m_model->index(row, DesktopInventoryTableModel::ActionColumn));
    m_rowMenu->popup(m_table->viewport()->mapToGlobal(cell.bottomLeft()));
}

QCoro::Task<> DesktopInventoryPage::showItemEditor(std::optional<QJsonObject> item)
{
    // Purchase data, quantity and expiry of a document's item are the
    // warehouse's: its card is edited in the set-up instead.
    if (item && inventoryIsReceiptManaged(*item)) {
        auto setUp = showReceiptItemSetup(*item);
        co_await std::move(setUp);
        co_return;
    }
    if (!beginItemFlow())
        co_return;
    const QPointer<DesktopInventoryPage> self(this);
    const auto end = qScopeGuard([self] {
        if (self)
            self->endItemFlow();
    });
    const bool editing = item.has_value();
    // The dialog stays open until the server (or, offline, the local copy)
    // took the item: a refusal leaves every typed field in place.
    auto *dialog = new InventoryItemDialog(item, this);
    dialog->setSender([api = m_api, editing, id = item ? inventoryItemId(*item) : 0](QJsonObject body,
                                                                                     QString operationId) {
        return sendItem(api, editing, id, std::move(body), std::move(operationId));
    });
    auto asking = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(asking);
    if (!self || result != QDialog::Accepted)
        co_return;
    showMessage(editing ? QStringLiteral("تم حفظ تعديلات المادة.")
                        : QStringLiteral("تمت إضافة المادة إلى المخزون."));
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> DesktopInventoryPage::showStockAdjustment(QJsonObject item)
{
    if (inventoryRequiresReceiptSetup(item)) {
        showMessage(QStringLiteral("اعتمد بطاقة المادة المستلمة أولاً قبل تسجيل حركة مخزون."), true);
        co_return;
    }
    if (!beginItemFlow())
        co_return;
    const QPointer<DesktopInventoryPage> self(this);
    const auto end = qScopeGuard([self] {
        if (self)
            self->endItemFlow();
    });
    auto *dialog = new InventoryStockDialog(item, this);
    dialog->setSender([api = m_api, id = inventoryItemId(item)](InventoryStockDialog::Request request) {
        return sendMovement(api, id, std::move(request));
    });
    auto asking = korvi::ui::openAndWait(dialog);
    const int result = co_await std::move(asking);
    if (!self || result != QDialog::Accepted)
        co_return;
    showMessage(QStringLiteral("تم تسجيل حركة المخزون."));
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> DesktopInventoryPage::showReceiptItemSetup(QJsonObject item)
{
    if (!beginItemFlow())
        co_return;
    const QPointer<DesktopInventoryPage> self(this);
    const auto end = qScopeGuard([self] {
        if (self)
            self->endItemFlow();
    });
    auto asking = askDialog<InventoryReceiptSetupDialog::Result>(
        new InventoryReceiptSetupDialog(item, this),
        [](const InventoryReceiptSetupDialog &dialog) { return *dialog.values(); });
    const std::optional<InventoryReceiptSetupDialog::Result> values = co_await std::move(asking);
    if (!self || !values)
        co_return;

    // Never queued: the client refuses it while the server is unreachable.
    std::optional<QString> failure;
    try {
        const std::shared_ptr<PharmacyManagementApi> api = usableClient(m_api);
        auto approving = api->completeStockReceiptItemSetup(inventoryItemId(item), values->salePriceIqd,
                                                            values->shelfLocation,
                                                            values->minimumStockQuantity, values->notes);
        co_await std::move(approving);
    } catch (...) {
        failure =
            failureSentence(std::current_exception(), QStringLiteral("تعذر اعتماد بطاقة المادة المستلمة."));
    }
    if (!self)
        co_return;
    if (failure) {
        showMessage(*failure, true);
        co_return;
    }
    showMessage(QStringLiteral("تم اعتماد بطاقة المادة وأصبحت جاهزة للبيع."));
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> DesktopInventoryPage::showBulkUpdate()
{
    // The selected items among the loaded ones, in the list's order.
    QList<QJsonObject> chosen;
    for (const QJsonObject &item : loadedItems()) {
        if (m_selectedIds.contains(inventoryItemId(item)))
            chosen.append(item);
    }
    if (chosen.isEmpty()) {
        showMessage(QStringLiteral("حدد مادة واحدة على الأقل أولاً."), true);
        co_return;
    }
    if (!beginItemFlow())
        co_return;
    const QPointer<DesktopInventoryPage> self(this);
    const auto end = qScopeGuard([self] {
        if (self)
            self->endItemFlow();
    });
    auto asking = askDialog<QJsonObject>(new InventoryBulkDialog(chosen.size(), this),
                                         [](const InventoryBulkDialog &dialog) { return *dialog.changes(); });
    const std::optional<QJsonObject> changes = co_await std::move(asking);
    if (!self || !changes)
        co_return;

    // One edit after another; a failure is counted and the run goes on.
    const std::shared_ptr<PharmacyManagementApi> api = m_api;
    int updated = 0;
    int failed = 0;
    for (const QJsonObject &item : std::as_const(chosen)) {
        try {
            const std::shared_ptr<PharmacyManagementApi> client = usableClient(api);
            auto saving = client->updateInventoryItem(inventoryItemId(item), *changes);
            co_await std::move(saving);
            ++updated;
        } catch (...) {
            ++failed;
        }
        // A page that went away ends the run after the request in flight.
        if (!self)
            co_return;
    }
    if (failed == 0) {
        showMessage(QStringLiteral("تم تحديث ") + QString::number(updated) + QStringLiteral(" مادة بنجاح."));
    } else {
        showMessage(QStringLiteral("تم تحديث ") + QString::number(updated) +
                        QStringLiteral(" مادة، وتعذر تحديث ") + QString::number(failed) + QStringLiteral("."),
                    true);
    }
    // The selection keeps what is still listed, so what failed can be tried again.
    auto reloading = load();
    co_await std::move(reloading);
}
