/*
 * Shows a pharmacy's cart, changes its lines and sends it as an order. Each request runs as a
 * detached coroutine that holds a QPointer to the page and checks it after every wait, since the
 * page may be destroyed meanwhile. m_sequence numbers the loads, so an answer overtaken by a newer
 * load or by a line change is dropped. The busy flag lets one line change or checkout run at a
 * time, and whoever sets it must clear it on each path where the page still lives. Carts from the
 * server pass through showCart, and showState then picks what is visible.
 */
#include "cart_page.h"

#include "app/models/detached_work.h"
#include "app/screens/ordering/cart_checkout_dialogs.h"
#include "app/screens/ordering/cart_line_cards.h"
#include "app/screens/ordering/ordering_paint.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/services/pharmacy_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

using korvi::design::KorviTheme;
using korvi::models::CartLine;
using korvi::models::CartState;
using korvi::ui::textLabel;

namespace {

// Keys on the cart's list that press the current line's buttons, unless
// the cart is busy (the delegate refuses the pointer then too).
class LineKeys final : public QObject
{
public:
    // The list is both parent and watched object, so the filter lives as long as the list does.
    LineKeys(QListView *list, std::function<void(int, CartLineDelegate::Button)> press)
        : QObject(list)
        , m_list(list)
        , m_press(std::move(press))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_list || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift is let through because many layouts type + with it, and the keypad flag because of
        // the keypad's own + and -. With Ctrl, Alt or Meta held the key stays with the list.
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
            return false;
        std::optional<CartLineDelegate::Button> button;
        switch (key->key()) {
        case Qt::Key_Plus:
        // The + key without Shift on many layouts, so it increases as well.
        case Qt::Key_Equal:
            button = CartLineDelegate::Button::Increase;
            break;
        case Qt::Key_Minus:
            button = CartLineDelegate::Button::Decrease;
            break;
        case Qt::Key_Delete:
            button = CartLineDelegate::Button::Delete;
            break;
        default:
            return false;
        }
        const QModelIndex index = m_list->currentIndex();
        // The key is consumed even without a current row, so the list never handles it itself.
        if (index.isValid())
            m_press(index.row(), *button);
        return true;
    }

private:
    QListView *m_list;
    std::function<void(int, CartLineDelegate::Button)> m_press;
};

} // namespace

CartPage::CartPage(std::shared_ptr<korvi::services::PharmacyApi> api, qint64 pharmacyId,
                   std::function<void()> onCartChanged, std::function<void()> onOrdersCreated,
                   QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_pharmacyId(pharmacyId)
    , m_onCartChanged(std::move(onCartChanged))
    , m_onOrdersCreated(std::move(onOrdersCreated))
    , m_model(new CartRowModel(this))
{
    setObjectName(QStringLiteral("cart-page"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *headRow = new QHBoxLayout;
    headRow->addWidget(new KorviSectionHeader(QStringLiteral("سلتي"),
                                              QStringLiteral("تُجمع المواد تلقائياً حسب المذخر"), content),
                       1);
    m_refresh = korvi::ordering::refreshButton(content);
    headRow->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(headRow);

    m_list = new QListView(content);
    m_list->setObjectName(QStringLiteral("cart-lines"));
    m_list->setModel(m_model);
    m_delegate = new CartLineDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    column->addWidget(m_list, 1);

    QFrame *bar = korvi::ui::cardFrame(content);
    bar->setObjectName(QStringLiteral("cart-total-bar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(18, 12, 18, 12);
    auto *totals = new QVBoxLayout;
    totals->setSpacing(2);
    totals->addWidget(
        textLabel(QStringLiteral("إجمالي السلة"), 600, 10.5, KorviTheme::onSurfaceVariant, bar));
    m_total = textLabel({}, 800, 16, KorviTheme::primary, bar);
    totals->addWidget(m_total);
    barRow->addLayout(totals, 1);
    m_send =
        korvi::ordering::labelledButton(QStringLiteral("إرسال الطلب"), QStringLiteral("send"), true, bar);
    m_send->setMinimumWidth(200);
    barRow->addWidget(m_send);
    column->addWidget(bar);

    m_body = new OrderingStateStack(content, this);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(20, 16, 20, 14);
    page->addWidget(m_body);

    connect(m_refresh, &QPushButton::clicked, this, &CartPage::load);
    connect(m_send, &QPushButton::clicked, this, &CartPage::checkout);
    const auto press = [this](int row, CartLineDelegate::Button button) {
        const CartLine *line = m_model->lineAt(row);
        if (line == nullptr)
            return;
        // A copy, because lineAt points into the model's cart, which the next setCart replaces.
        const CartLine pressed = *line;
        // The line pressed is the current one: the keys after it act on it.
        if (m_list->currentIndex().row() != row)
            m_list->setCurrentIndex(m_model->index(row, 0));
        switch (button) {
        case CartLineDelegate::Button::Delete:
            deleteLine(pressed);
            break;
        case CartLineDelegate::Button::Increase:
            changeQuantity(pressed, pressed.quantity + 1);
            break;
        case CartLineDelegate::Button::Decrease:
            // At quantity 1 this asks for 0, which changeQuantity ignores; a line is removed only
            // through Delete.
            changeQuantity(pressed, pressed.quantity - 1);
            break;
        }
    };
    connect(m_delegate, &CartLineDelegate::buttonPressed, this, press);
    // The current line's three buttons from the keyboard: + and - change
    // its quantity, Delete removes it.
    m_list->installEventFilter(new LineKeys(m_list, [this, press](int row, CartLineDelegate::Button button) {
        // Tested before press, which would otherwise move the current row even though the request
        // is then refused.
        if (!m_model->isBusy())
            press(row, button);
    }));
    // The arrows go from line to line over the warehouses' headings, and the
    // list reached with Tab starts on its first line, so + and - always have
    // a line to change.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (!current.isValid() || m_model->lineAt(current.row()) != nullptr)
                    return;
                // Keeps the direction of travel. With lines at 1, 2 and 4 and a heading at 3,
                // going down from 2 lands on 4 and going up from 4 lands on 2. Without a previous
                // row, as after a model reset, the search goes down.
                const int step = previous.isValid() && previous.row() > current.row() ? -1 : 1;
                for (int row = current.row() + step; row >= 0 && row < m_model->rowCount(); row += step) {
                    if (m_model->lineAt(row) != nullptr) {
                        // This calls the handler again, which returns at once because the new row
                        // is a line.
                        m_list->setCurrentIndex(m_model->index(row, 0));
                        return;
                    }
                }
            });
    // Comes last, since loading shows its state through the widgets built above.
    load();
}

CartPage::~CartPage() = default;

// Also the slot of the refresh button and of the retry in the failure state. Raising the number
// makes any load still running out of date, so pressing refresh twice shows only the second
// answer.
void CartPage::load()
{
    m_loading = true;
    m_errorText.clear();
    showState();
    korvi::runDetached(loadTask(++m_sequence), "Loading the cart failed");
}

// Reads the cart and shows it or the failure, unless the page is gone or a newer number has been
// given out. A null cart after the try block means failure holds the exception.
QCoro::Task<> CartPage::loadTask(int sequence)
{
    QPointer<CartPage> self(this);
    std::optional<CartState> cart;
    std::exception_ptr failure;
    try {
        // Thrown inside the try block, so a page without a client ends in the ordinary failure
        // state.
        if (!m_api)
            throw std::runtime_error("No ordering client");
        auto reading = m_api->getCart(m_pharmacyId);
        cart = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    // self must be tested first, because m_sequence belongs to the page. An overtaken load leaves
    // m_loading alone: it now belongs to the newer load, or has already been cleared by a line
    // change.
    if (!self || sequence != m_sequence)
        co_return;
    m_loading = false;
    if (cart)
        showCart(std::move(*cart));
    else {
        // The last cart stays in m_cart; the error text hides it until a load or a line change
        // clears the text.
        m_errorText = korvi::ordering::loadFailureText(failure, QStringLiteral("تعذر تحميل السلة."));
        showState();
    }
}

void CartPage::showCart(CartState cart)
{
    // The rebuilt list keeps its current line, found again by its id (else
    // the line now at its place): + and - go on acting on the line shown.
    const QModelIndex current = m_list->currentIndex();
    const CartLine *before = current.isValid() ? m_model->lineAt(current.row()) : nullptr;
    // The id is copied out now, because before points into the cart that setCart is about to
    // replace.
    const std::optional<qint64> currentId =
        before != nullptr ? std::optional<qint64>(before->id) : std::nullopt;
    const int currentRow = current.row();
    m_cart = std::move(cart);
    m_model->setCart(*m_cart);
    if (currentId) {
        int row = m_model->rowOfLine(*currentId);
        if (row < 0)
            row = qMin(currentRow, m_model->rowCount() - 1);
        // Over a heading, the handler of the current row moves on to a line.
        if (row >= 0)
            m_list->setCurrentIndex(m_model->index(row, 0));
    }
    m_total->setText(iqFormat(m_cart->totalIqd));
    showState();
}

// The order of the tests is the priority: loading hides an error, an error hides the cart, and a
// cart that was never read counts as empty.
void CartPage::showState()
{
    if (m_loading) {
        m_body->showLoading();
        return;
    }
    if (!m_errorText.isEmpty()) {
        QPointer<CartPage> self(this);
        // The retry callback is kept by the state widget, so it goes through a QPointer instead of
        // relying on the page.
        m_body->showFailed(QStringLiteral("تعذر تحميل السلة"), m_errorText, [self] {
            if (self)
                self->load();
        });
        return;
    }
    if (!m_cart || m_cart->warehouseGroups.isEmpty()) {
        m_body->showEmpty(QStringLiteral("shopping_bag"), QStringLiteral("السلة فارغة"),
                          QStringLiteral("أضف المواد من الكتالوج أو من صفحات المذاخر لتبدأ طلباً جديداً."));
        return;
    }
    m_body->showContent();
}

// Keeps three things in step: the page's own guard, the model's flag that gates the line buttons
// and keys, and the send button. The refresh button stays usable, which is why changeTask has to
// deal with a load running beside it.
void CartPage::setBusy(bool busy)
{
    m_busy = busy;
    m_model->setBusy(busy);
    m_send->setEnabled(!busy);
}

// Drops quantities below 1 and anything asked while another request runs. Only the id is handed to
// the coroutine, so line need not outlive this call.
void CartPage::changeQuantity(const CartLine &line, qint64 quantity)
{
    if (quantity < 1 || m_busy)
        return;
    setBusy(true);
    korvi::runDetached(changeTask(line.id, quantity), "Changing a cart line failed");
}

void CartPage::deleteLine(const CartLine &line)
{
    if (m_busy)
        return;
    setBusy(true);
    korvi::runDetached(changeTask(line.id, std::nullopt), "Deleting a cart line failed");
}

// Sets the quantity, or deletes the line when quantity is empty. The caller has already set the
// busy flag; it is cleared here after success and failure alike. On failure cart stays empty, the
// shown cart is left as it was and the shell is not told.
QCoro::Task<> CartPage::changeTask(qint64 lineId, std::optional<qint64> quantity)
{
    QPointer<CartPage> self(this);
    // The shell's reload outlives the page: it runs even when the answer
    // arrives after the page was closed.
    const std::function<void()> cartChanged = m_onCartChanged;
    std::optional<CartState> cart;
    try {
        if (quantity) {
            auto changing = m_api->updateItem(lineId, *quantity);
            cart = co_await std::move(changing);
        } else {
            auto deleting = m_api->deleteItem(lineId);
            cart = co_await std::move(deleting);
        }
    } catch (const korvi::services::ApiException &error) {
        // Reached after a wait, so the page may be gone; then there is nowhere to show the
        // message.
        if (self)
            KorviSnackBar::showError(this, error.message());
    } catch (...) {
        korvi::logDetachedFailure(*QLoggingCategory::defaultCategory(), "Changing the cart failed",
                                  std::current_exception());
    }
    if (self)
        setBusy(false);
    if (!cart)
        co_return;
    if (self) {
        // The answer is newer than any load still running.
        ++m_sequence;
        // The overtaken load will return without touching the page, so its loading state has to be
        // ended here or the page would stay on it.
        m_loading = false;
        m_errorText.clear();
        showCart(std::move(*cart));
    }
    // Called from the local copy, since the page and its member may no longer exist.
    if (cartChanged)
        cartChanged();
}

void CartPage::checkout()
{
    if (!m_cart || m_cart->warehouseGroups.isEmpty() || m_busy)
        return;
    // Busy from the first press: a second press finds the payment sheet open
    // and sends nothing.
    setBusy(true);
    korvi::runDetached(checkoutTask(), "The checkout failed");
}

// Asks for the payment method, sends the order and reads the cart again. The page stays busy from
// checkout() through the sheet, the request, the success dialog and the reload;
// reloadAfterCheckout frees it, except on a dismissal or an unexpected exception, which free it
// here.
QCoro::Task<> CartPage::checkoutTask()
{
    QPointer<CartPage> self(this);
    auto asking = CartPaymentSheet::ask(this);
    const std::optional<QString> method = co_await std::move(asking);
    if (!self)
        co_return;
    // Dismissed: nothing is sent and the cart is ready again.
    if (!method) {
        setBusy(false);
        co_return;
    }
    QList<QJsonObject> orders;
    // A refusal, or an answer lost on the way while the server may have
    // taken the order and emptied the cart.
    bool failed = false;
    try {
        auto sending = m_api->checkout(*method, m_pharmacyId);
        orders = co_await std::move(sending);
    } catch (const korvi::services::ApiException &error) {
        if (!self)
            co_return;
        KorviSnackBar::showError(this, error.message());
        // Only noted here, because C++ does not allow co_await inside a catch block; the reload
        // follows below.
        failed = true;
    } catch (...) {
        korvi::logDetachedFailure(*QLoggingCategory::defaultCategory(), "The checkout failed",
                                  std::current_exception());
        // Any other exception is logged without a message to the user, and the page is released
        // with the cart as shown.
        if (self)
            setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    if (failed) {
        // The cart is read again (nothing is sent again): what is shown is
        // what the server holds, an empty cart when it took the order.
        auto reloading = reloadAfterCheckout(false);
        co_await std::move(reloading);
        co_return;
    }
    // The dialog is a child of the page and goes with it, so the page is checked again after the
    // wait. The reload starts only once the dialog has closed.
    auto showing = korvi::ui::openAndWait(new CartCheckoutSuccessDialog(*method, orders, this));
    co_await std::move(showing);
    if (!self)
        co_return;
    auto reloading = reloadAfterCheckout(true);
    co_await std::move(reloading);
}

// Expects the page to be alive and busy when called. It does what load() does but waits for the
// answer, so the busy flag can fall afterwards.
QCoro::Task<> CartPage::reloadAfterCheckout(bool ordersCreated)
{
    QPointer<CartPage> self(this);
    m_loading = true;
    m_errorText.clear();
    showState();
    auto reloading = loadTask(++m_sequence);
    co_await std::move(reloading);
    if (!self)
        co_return;
    // Released whether the reload succeeded, failed or was overtaken by a newer one.
    setBusy(false);
    // Taken before either runs: the shell may rebuild the page in answer.
    const std::function<void()> cartChanged = m_onCartChanged;
    const std::function<void()> created = ordersCreated ? m_onOrdersCreated : std::function<void()>();
    // From here on only the local copies are used, because this call may destroy the page. The
    // shell hears of the cart first and of new orders second, and of the latter only after a
    // successful checkout.
    if (cartChanged)
        cartChanged();
    if (created)
        created();
}
