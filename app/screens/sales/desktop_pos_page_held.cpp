// The sale page's held invoices: holding the cart, the list of held
// invoices, and the question before leaving a cart unsaved.

#include "desktop_pos_page.h"

#include "app/models/failure_text.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_checkout.h"
#include "app/pos/desktop_pos_draft_repository.h"
#include "app/pos/pos_record_readers.h"
#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_keyboard.h"
#include "app/screens/sales/desktop_pos_receipt_offer.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/sales/desktop_pos_unit_sheet.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/korvi_after_frame.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "platform/memory_preferences_store.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <chrono>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::services::PharmacyManagementApi;

// The list's delete button: removes at once and gives the reloaded list.
QCoro::Task<QList<DesktopPosDraft>> deleteHeldFromList(QPointer<DesktopPosPage> page, QString id)
{
    // The page is watched through a QPointer because the dialog's callback can run after the page
    // was destroyed; the list is empty then.
    if (!page)
        co_return QList<DesktopPosDraft>();
    try {
        page->m_repository->removeNow(id);
    } catch (const std::exception &e) {
        // The cashier reads the reason on the page, and the exception still goes on to whoever
        // awaits the task, so a failed removal is not taken for a reloaded list.
        page->notify(QStringLiteral("تعذر حذف الفاتورة المعلقة: ") + QString::fromStdString(e.what()), true);
        throw;
    }
    // loadDrafts() refreshes m_drafts, which is what this task hands back. The page can be
    // destroyed during that wait, so it is checked again before the member is read.
    auto loading = page->loadDrafts();
    co_await std::move(loading);
    if (!page)
        co_return QList<DesktopPosDraft>();
    co_return page->m_drafts;
}

// --- held invoices -----------------------------------------------------------

QCoro::Task<> DesktopPosPage::loadDrafts()
{
    // The flag is set before the first showCart() and cleared before the second, so each redraw
    // sees the state that holds at that moment.
    m_loadingDrafts = true;
    showCart();
    // A suspended coroutine does not keep its object alive. The QPointer turns null when the page
    // is destroyed, and no member is touched after the wait until it has been checked.
    const QPointer<DesktopPosPage> self(this);
    auto loading = m_repository->load();
    QList<DesktopPosDraft> drafts = co_await std::move(loading);
    if (!self)
        co_return;
    m_loadingDrafts = false;
    setDrafts(drafts);
    showCart();
}

// Stores the cart as a draft, reloads the held list and only then empties the sale. True means the
// draft was stored, even when the page went away meanwhile; false means a busy checkout, an empty
// cart or a failed store, and the cart is left as it was.
QCoro::Task<bool> DesktopPosPage::holdInvoice()
{
    if (m_checkout->busy())
        co_return false;
    const DesktopPosCart cart = m_checkout->cart();
    if (cart.isEmpty()) {
        notify(QStringLiteral("لا توجد مواد لتعليق الفاتورة."), true);
        co_return false;
    }
    // One clock reading serves both the id and the draft's time: 1700000000123456 microseconds
    // give the id "pos-1700000000123456" and, divided by 1000, the time 1700000000123 ms.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    // A cart that came from a held invoice still has that draft's id, so holding it again passes
    // the same id to upsert() instead of making a second one.
    const QString id = m_checkout->activeDraftId().value_or(QStringLiteral("pos-") + QString::number(micros));
    const QString customer = cart.customerName().trimmed();
    // Without a customer name the title is numbered from the list as last loaded: three held
    // invoices make the next one number 4. The number is a label; the id is what identifies the
    // draft.
    const QString title = customer.isEmpty()
                              ? QStringLiteral("فاتورة معلقة ") + QString::number(m_drafts.size() + 1)
                              : QStringLiteral("فاتورة ") + customer;
    const QPointer<DesktopPosPage> self(this);
    try {
        auto storing = m_repository->upsert(DesktopPosDraft(id, title, now, cart));
        co_await std::move(storing);
    } catch (const std::exception &e) {
        // The invoice stays on screen: nothing is lost.
        if (self)
            notify(QStringLiteral("تعذر تعليق الفاتورة: ") + QString::fromStdString(e.what()), true);
        co_return false;
    }
    // Stored: the invoice is held whatever becomes of the page now.
    if (!self)
        co_return true;
    auto loading = loadDrafts();
    co_await std::move(loading);
    if (!self)
        co_return true;
    // Reached only after the store succeeded, so the cart is not emptied while its draft is still
    // in doubt.
    m_checkout->resetCart();
    notify(QStringLiteral("تم تعليق الفاتورة وحفظها على هذا الجهاز."), false);
    co_return true;
}

// The result is dropped because holdInvoice() has itself notified the cashier of an empty cart, a
// failed store or a success.
QCoro::Task<> DesktopPosPage::holdSale()
{
    auto holding = holdInvoice();
    co_await std::move(holding);
}

// True lets the caller leave and false keeps the cashier on the page. An empty cart or a busy
// checkout is answered without a question.
QCoro::Task<bool> DesktopPosPage::confirmLeave()
{
    // A sale being posted is the sale's: its invoice is reset when it ends.
    if (m_checkout->busy() || m_checkout->cart().isEmpty())
        co_return true;
    const QPointer<DesktopPosPage> self(this);
    auto asking = DesktopPosLeaveDialog::ask(this);
    const DesktopPosLeaveDialog::Choice choice = co_await std::move(asking);
    if (!self)
        co_return choice != DesktopPosLeaveDialog::Choice::Stay;
    switch (choice) {
    case DesktopPosLeaveDialog::Choice::Stay:
        co_return false;
    case DesktopPosLeaveDialog::Choice::Drop:
        co_return true;
    case DesktopPosLeaveDialog::Choice::Hold:
        break;
    }
    // A hold that failed was reported; the session stays so nothing is lost.
    auto holding = holdInvoice();
    // Leaving after Hold depends on the store: holdInvoice() gives false when it failed, and the
    // page stays.
    co_return co_await std::move(holding);
}

// Reloads the held list, lets the cashier pick from it, asks before a cart in progress is
// replaced, then restores the picked draft.
QCoro::Task<> DesktopPosPage::showDrafts()
{
    if (m_checkout->busy())
        co_return;
    const QPointer<DesktopPosPage> self(this);
    auto loading = loadDrafts();
    co_await std::move(loading);
    if (!self)
        co_return;
    // The callback captures the QPointer and not `this`, so a delete that arrives after the page
    // is gone finds null in deleteHeldFromList().
    auto picking = DesktopPosHeldInvoicesDialog::pick(
        this, m_drafts, [self](QString id) { return deleteHeldFromList(self, std::move(id)); });
    const std::optional<DesktopPosDraft> draft = co_await std::move(picking);
    if (!self || !draft)
        co_return;
    if (!m_checkout->cart().isEmpty()) {
        auto asking = KorviQuestionDialog::ask(this, QStringLiteral("استعادة الفاتورة"),
                                               QStringLiteral("سيتم استبدال الفاتورة بالفاتورة المعلقة."),
                                               QStringLiteral("إلغاء"), QStringLiteral("استعادة"));
        const bool yes = co_await std::move(asking);
        if (!self || !yes)
            co_return;
    }
    const DesktopPosCart &cart = draft->cart();
    // The first line of the restored cart becomes the selected one, or none when the cart has no
    // lines. If the checkout refuses the restore the key is cleared, so it does not name a line of
    // a cart that was not taken.
    m_selectedKey = cart.lines().isEmpty() ? QString() : cart.lines().first().key();
    if (!m_checkout->restoreCart(cart, draft->id()))
        m_selectedKey.clear();
    showCart();
}
