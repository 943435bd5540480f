/*
 * Loads the purchase orders into m_orders and shows them as cards under a row of status chips.
 * refresh() is the only writer of m_orders; showState() records how the load stands, and redraw()
 * turns state, filter and orders into one page of the stacked widget. A chip changes only m_filter
 * and goes straight to redraw(). Opening a card, by mouse or keyboard, runs openOrder(), which
 * waits for the detail dialog and then calls refresh(). The coroutines hold a QPointer to the page
 * and test it after an await before they touch members, because the page can be destroyed while
 * they are suspended.
 */
#include "pharmacy_orders_page.h"

#include "ordering_card_model.h"
#include "ordering_labels.h"
#include "ordering_page_parts.h"
#include "pharmacy_order_detail_page.h"

#include "app/models/json_readers.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_error_panel.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <stdexcept>

using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::ordering::orderInt;

namespace {

QRgb tintOf(const QString &status)
{
    if (status == u"cancelled" || status == u"rejected")
        return KorviTheme::error;
    if (status == u"delivered")
        return KorviTheme::primary;
    if (status == u"out_for_delivery")
        return KorviTheme::secondary;
    if (status == u"submitted")
        return KorviTheme::amber;
    // A status not named above, "preparing" or an empty one included, gets this neutral tint.
    return KorviTheme::navy;
}

OrderingCard cardOf(const QJsonObject &order)
{
    const QJsonValue status = order.value(QStringLiteral("status"));
    const QJsonValue number = order.value(QStringLiteral("order_number"));
    const QJsonValue warehouse =
        order.value(QStringLiteral("warehouse")).toObject().value(QStringLiteral("name_ar"));
    OrderingCard card;
    card.icon = korvi::ordering::orderStatusIcon(korvi::json::recordText(status));
    card.tint = tintOf(korvi::json::recordText(status));
    // An order without a number, or with a null one, is titled with the plain word for "order";
    // the warehouse name below falls back in the same way.
    card.title =
        number.isUndefined() || number.isNull() ? QStringLiteral("طلب") : korvi::json::recordText(number);
    card.body = (warehouse.isUndefined() || warehouse.isNull() ? QStringLiteral("مذخر")
                                                               : korvi::json::recordText(warehouse)) +
                QLatin1Char('\n') + korvi::ordering::orderStatusWord(status) + QStringLiteral(" • ") +
                QString::number(orderInt(order.value(QStringLiteral("total_iqd")))) + QStringLiteral(" د.ع");
    card.opens = true;
    // The click and key handlers read the order to open from the model's IdRole, not from the row,
    // because a filtered list's rows do not match the positions in m_orders.
    card.id = orderInt(order.value(QStringLiteral("id")));
    return card;
}

} // namespace

PharmacyOrdersPage::PharmacyOrdersPage(bool, std::shared_ptr<korvi::services::PharmacyApi> api,
                                       QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("korvi-orders-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 0);
    column->setSpacing(12);
    column->addWidget(buildHeader());
    column->addWidget(buildChips());

    m_states = new QStackedWidget(this);
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    // Must stay the first widget added: redraw() selects the spinner by index 0, while the other
    // pages are selected by pointer.
    m_states->addWidget(loading);

    m_error = new KorviErrorPanel(QString(), m_states);
    connect(m_error, &KorviErrorPanel::retryRequested, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading the orders"); });
    m_states->addWidget(m_error);

    m_empty = new KorviLabel(emptyText(), m_states);
    m_empty->setObjectName(QStringLiteral("korvi-orders-empty"));
    m_empty->setLogicalAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    KorviTypography::style(600, QColor::fromRgba(KorviTheme::onSurfaceVariant), 15).applyTo(m_empty);
    m_states->addWidget(m_empty);

    m_cards = new OrderingCardModel(this);
    m_list = korvi::ordering::cardList(m_cards, false, m_states);
    m_list->setObjectName(QStringLiteral("korvi-orders-list"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        korvi::ordering::launch(this, openOrder(index.data(OrderingCardModel::IdRole).toLongLong()),
                                "opening an order");
    });
    // An order opens from the keyboard too: Tab to the list, the arrows, Enter.
    korvi::ui::openItemsWithKeys(m_list, [this](const QModelIndex &index) {
        korvi::ordering::launch(this, openOrder(index.data(OrderingCardModel::IdRole).toLongLong()),
                                "opening an order");
    });
    m_states->addWidget(m_list);
    column->addWidget(m_states, 1);

    // Comes last because a QCoro task runs at once up to its first suspension: refresh() calls
    // showState(), which already needs m_states, before the constructor returns.
    korvi::ordering::launch(this, refresh(), "loading the orders");
}

PharmacyOrdersPage::~PharmacyOrdersPage() = default;

QList<std::pair<QString, QString>> PharmacyOrdersPage::filters()
{
    // "all" is a marker that visibleOrders() tests, not a status to compare. The other values must
    // equal the server's status text exactly. A cancelled or rejected order matches none of those
    // four, so it is listed only under "all".
    return {
        {QStringLiteral("الكل"), QStringLiteral("all")},
        {QStringLiteral("تم الإرسال"), QStringLiteral("submitted")},
        {QStringLiteral("قيد التجهيز"), QStringLiteral("preparing")},
        {QStringLiteral("في الطريق"), QStringLiteral("out_for_delivery")},
        {QStringLiteral("تم التسليم"), QStringLiteral("delivered")},
    };
}

QString PharmacyOrdersPage::emptyText()
{
    return QStringLiteral("لا توجد طلبات بهذه الحالة.");
}

QWidget *PharmacyOrdersPage::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new KorviSectionHeader(QStringLiteral("طلباتي"),
                                          QStringLiteral("تابع تجهيز الطلب واستلامه من المندوب"), header),
                   1);
    // Pull-to-refresh of a touch screen: a refresh button here, and Ctrl+R.
    QPushButton *reload =
        korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), header);
    reload->setObjectName(QStringLiteral("korvi-orders-refresh"));
    connect(reload, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading the orders"); });
    row->addWidget(reload, 0, Qt::AlignVCenter);
    row->addWidget(new KorviModulePrintButton(KorviPrintModule::orders, true, {}, header), 0, Qt::AlignVCenter);
    return header;
}

QWidget *PharmacyOrdersPage::buildChips()
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *strip = new QWidget(scroll);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (const auto &[label, value] : filters()) {
        auto *button = new QPushButton(label, strip);
        button->setObjectName(QStringLiteral("korvi-orders-chip-") + value);
        button->setCheckable(true);
        // Checks the chip that matches the initial filter. The slot below listens to clicked,
        // which setChecked() does not emit, so neither this call nor the one in setFilter() starts
        // another filter change.
        button->setChecked(value == m_filter);
        KorviTheme::setRole(button, KorviTheme::Role::Chip);
        group->addButton(button);
        connect(button, &QPushButton::clicked, this, [this, value] { setFilter(value); });
        m_chips.append({value, button});
        row->addWidget(button);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    // Measured only now that the chips are in the strip: a size hint of 36 pixels, for example,
    // fixes the scroll area at 40.
    scroll->setFixedHeight(strip->sizeHint().height() + 4);
    return scroll;
}

QPushButton *PharmacyOrdersPage::chip(const QString &value) const
{
    for (const auto &[chipValue, button] : m_chips) {
        if (chipValue == value)
            return button;
    }
    return nullptr;
}

void PharmacyOrdersPage::setFilter(const QString &value)
{
    // The value is stored even when no chip carries it; the checked chip then stays as it was and
    // the list shows just the orders with that status. For a known value, the exclusive group
    // unchecks the previous chip.
    m_filter = value;
    if (QPushButton *button = chip(value))
        button->setChecked(true);
    redraw();
}

QList<QJsonObject> PharmacyOrdersPage::visibleOrders() const
{
    // Both branches keep the order of m_orders, so choosing a chip never rearranges the cards.
    if (m_filter == u"all")
        return m_orders;
    QList<QJsonObject> kept;
    for (const QJsonObject &order : m_orders) {
        if (korvi::json::recordText(order.value(QStringLiteral("status"))) == m_filter)
            kept.append(order);
    }
    return kept;
}

QString PharmacyOrdersPage::errorText() const
{
    return m_error->message();
}

void PharmacyOrdersPage::showState(State state)
{
    m_state = state;
    redraw();
}

void PharmacyOrdersPage::redraw()
{
    // While loading or after a failure only the stacked page changes and the card model is left
    // alone. A chip chosen during a load is therefore just remembered in m_filter and takes effect
    // when the state becomes Loaded.
    switch (m_state) {
    case State::Loading:
        m_states->setCurrentIndex(0);
        return;
    case State::Failed:
        m_states->setCurrentWidget(m_error);
        return;
    case State::Loaded:
        break;
    }
    QList<OrderingCard> cards;
    for (const QJsonObject &order : visibleOrders())
        cards.append(cardOf(order));
    m_cards->setCards(std::move(cards));
    // The empty text covers both an empty answer and a filter that keeps nothing. The cast gives
    // the two branches a common type, since a label and a list view do not convert to each other.
    m_states->setCurrentWidget(m_cards->rowCount() == 0 ? static_cast<QWidget *>(m_empty) : m_list);
}

QCoro::Task<> PharmacyOrdersPage::refresh()
{
    QPointer<PharmacyOrdersPage> self(this);
    // Numbers this load so that only the latest one may write its result. If load 1 is still
    // waiting when load 2 starts, m_loadNumber is 2; load 1 then finds 1 != 2 and ends without
    // changing anything, whichever answer arrives first.
    const quint64 number = ++m_loadNumber;
    showState(State::Loading);
    // A local copy in the coroutine frame keeps the client alive through the await, even if the
    // page and its m_api are destroyed meanwhile.
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    QList<QJsonObject> orders;
    try {
        if (!api)
            throw std::runtime_error("no ordering client");
        auto task = api->orders();
        orders = co_await std::move(task);
    } catch (...) {
        // Kept for later instead of handled here, so that the check below also drops the failure
        // of an outdated load. A null client ends up on the same path.
        failure = std::current_exception();
    }
    // self must be tested first, because m_loadNumber is a member of the page that may be gone.
    if (!self || number != m_loadNumber)
        co_return;
    if (failure) {
        // m_orders still holds the previous load's orders after a failure; they are not drawn,
        // because redraw() stops at the Failed state.
        m_error->setMessage(korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل الطلبات.")));
        showState(State::Failed);
        co_return;
    }
    m_orders = std::move(orders);
    showState(State::Loaded);
}

QCoro::Task<> PharmacyOrdersPage::openOrder(qint64 orderId)
{
    QPointer<PharmacyOrdersPage> self(this);
    auto *detail = new PharmacyOrderDetailPage(orderId, m_api, this);
    auto waiting = korvi::ui::openAndWait(detail);
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Runs however the dialog was closed, since it does not report whether the order changed.
    auto reload = refresh();
    co_await std::move(reload);
}
