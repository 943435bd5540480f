#pragma once

#include "app/models/ordering_models.h"
#include "app/screens/ordering/ordering_state_stack.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CartLineDelegate;
class CartRowModel;
class QListView;
class QPushButton;
namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// The module "cart": the pharmacy's order cart on the server, grouped by
// warehouse, with one-unit quantity changes, deletion and the checkout that
// splits it into one order per warehouse. One change or checkout runs at a
// time (busy); loads run beside it.
class CartPage final : public QWidget
{
    Q_OBJECT

public:
    using State = OrderingStateStack::State;

    // `onCartChanged` runs after every change the server accepted;
    // `onOrdersCreated` once after a checkout, last.
    CartPage(std::shared_ptr<korvi::services::PharmacyApi> api, qint64 pharmacyId,
             std::function<void()> onCartChanged, std::function<void()> onOrdersCreated,
             QWidget *parent = nullptr);
    ~CartPage() override;

    // Reloads the cart; only the latest load, and no load older than the
    // latest change's answer, changes the page.
    void load();
    // Ask for the line's new quantity; nothing below 1 or while busy.
    void changeQuantity(const korvi::models::CartLine &line, qint64 quantity);
    void deleteLine(const korvi::models::CartLine &line);
    void checkout();

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    State state() const { return m_body->state(); }
    int loadSequence() const { return m_sequence; }
    QString errorText() const { return m_errorText; }
    const std::optional<korvi::models::CartState> &cart() const { return m_cart; }

    QListView *listView() const { return m_list; }
    CartRowModel *model() const { return m_model; }
    CartLineDelegate *delegate() const { return m_delegate; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *refreshButton() const { return m_refresh; }
    korvi::design::KorviLabel *totalLabel() const { return m_total; }
    OrderingStateStack *body() const { return m_body; }

private:
    QCoro::Task<> loadTask(int sequence);
    QCoro::Task<> changeTask(qint64 lineId, std::optional<qint64> quantity);
    QCoro::Task<> checkoutTask();
    // After a checkout, answered or not: the cart is read again (nothing is
    // sent again), the page is ready, and the shell is told the cart changed
    // and, when the server took it, that orders were created.
    QCoro::Task<> reloadAfterCheckout(bool ordersCreated);
    void setBusy(bool busy);
    void showCart(korvi::models::CartState cart);
    void showState();

    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    qint64 m_pharmacyId;
    std::function<void()> m_onCartChanged;
    std::function<void()> m_onOrdersCreated;

    QListView *m_list;
    CartRowModel *m_model;
    CartLineDelegate *m_delegate;
    QPushButton *m_send;
    QPushButton *m_refresh;
    korvi::design::KorviLabel *m_total;
    OrderingStateStack *m_body;

    int m_sequence = 0;
    bool m_loading = true;
    bool m_busy = false;
    QString m_errorText;
    std::optional<korvi::models::CartState> m_cart;
};
