/*
 * Lets the user pick a delivered order and send a return for some of its items.
 * DeliveredOrdersPage lists the orders it was given; openForm() opens a ReturnFormPage for the
 * chosen row and waits until it closes. The form builds one quantity field per item that has an
 * id, and submit() collects the fields through items(), checks the reason and sends the request.
 * On success the form emits returnSent and then accepts; the chooser notes the signal, shows the
 * confirmation and accepts too. A form closed without sending leaves the chooser open for another
 * choice.
 */
#include "return_form_page.h"

#include "ordering_card_model.h"
#include "ordering_labels.h"
#include "ordering_page_parts.h"

#include "app/models/json_readers.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/korvi_page_parts.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

using korvi::design::KorviBusyButton;
using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using korvi::json::asInt;
using korvi::json::recordText;
using korvi::ui::textLabel;

namespace {

// A pushed page covers its window.
void coverWindowOf(QDialog *page, QWidget *parent)
{
    // Takes the size of the parent's whole window, not of the parent widget itself. Without a
    // parent the dialog keeps its own default size.
    page->setAutoFillBackground(true);
    if (parent != nullptr)
        page->resize(parent->window()->size());
}

QString orderNumber(const QJsonObject &order)
{
    // A missing or null number gives the plain word for "order", so neither the card title nor the
    // form's title ends up blank for that reason.
    const QJsonValue number = order.value(QStringLiteral("order_number"));
    return number.isUndefined() || number.isNull() ? QStringLiteral("طلب") : recordText(number);
}

OrderingCard chooserCard(const QJsonObject &order)
{
    // No id is set here: the chooser finds the order by row, which works because the constructor
    // appends one card per order in the order of m_orders and does not filter them.
    OrderingCard card;
    card.icon = QStringLiteral("receipt_long");
    card.tint = KorviTheme::primary;
    card.title = orderNumber(order);
    card.body =
        recordText(order.value(QStringLiteral("warehouse")).toObject().value(QStringLiteral("name_ar"))) +
        QLatin1Char('\n') + QString::number(asInt(order.value(QStringLiteral("total_iqd")))) +
        QStringLiteral(" د.ع");
    card.opens = true;
    return card;
}

} // namespace

// --- the chooser --------------------------------------------------------------

DeliveredOrdersPage::DeliveredOrdersPage(std::shared_ptr<korvi::services::PharmacyApi> api,
                                         QList<QJsonObject> orders, QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_orders(std::move(orders))
{
    setObjectName(QStringLiteral("korvi-delivered-orders"));
    setWindowTitle(title());
    coverWindowOf(this, parent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(korvi::ordering::pushedTitleBar(
        title(), [this] { reject(); }, this));
    auto *body = new QVBoxLayout();
    body->setContentsMargins(24, 18, 24, 0);
    column->addLayout(body, 1);
    // With no orders the constructor ends here, so no card model or list is built. The code after
    // it can rely on at least one row, which selecting row 0 as the current index needs.
    if (m_orders.isEmpty()) {
        auto *empty = textLabel(emptyText(), 600, 15, KorviTheme::onSurfaceVariant, this);
        empty->setObjectName(QStringLiteral("korvi-delivered-orders-empty"));
        empty->setLogicalAlignment(Qt::AlignCenter);
        body->addWidget(empty, 1);
        return;
    }
    QList<OrderingCard> cards;
    for (const QJsonObject &order : m_orders)
        cards.append(chooserCard(order));
    m_cards = new OrderingCardModel(this);
    // The cards must be in the model before the current index is set further down, or row 0 would
    // not exist yet.
    m_cards->setCards(std::move(cards));
    m_list = korvi::ordering::cardList(m_cards, false, this);
    m_list->setObjectName(QStringLiteral("korvi-delivered-orders-list"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        korvi::ordering::launch(this, openForm(index.row()), "opening a return form");
    });
    // From the keyboard: the first order is current and has the focus as the
    // chooser opens; the arrows move, Enter or Space opens the form.
    korvi::ui::openItemsWithKeys(m_list, [this](const QModelIndex &index) {
        korvi::ordering::launch(this, openForm(index.row()), "opening a return form");
    });
    m_list->setCurrentIndex(m_cards->index(0, 0));
    m_list->setFocus(Qt::OtherFocusReason);
    body->addWidget(m_list, 1);
}

QString DeliveredOrdersPage::title()
{
    return QStringLiteral("اختر طلباً مسلّماً");
}

QString DeliveredOrdersPage::emptyText()
{
    return QStringLiteral("لا توجد طلبات مكتملة متاحة للمرتجع.");
}

QCoro::Task<> DeliveredOrdersPage::openForm(int row)
{
    // Keeps at() within its range; an invalid model index has row -1 and is turned away here.
    if (row < 0 || row >= m_orders.size())
        co_return;
    QPointer<DeliveredOrdersPage> self(this);
    auto *form = new ReturnFormPage(m_api, m_orders.at(row), this);
    // Tells a sent return from a form that was merely closed. It is shared because the slot holds
    // its own reference, so the flag stays valid whether the connection or this coroutine ends
    // first.
    auto sent = std::make_shared<bool>(false);
    connect(form, &ReturnFormPage::returnSent, this, [sent] { *sent = true; });
    auto waiting = korvi::ui::openAndWait(form);
    co_await std::move(waiting);
    // The form emits returnSent before it accepts, so the flag is already set when the wait ends
    // after a successful send. Otherwise the chooser simply stays open.
    if (!self || !*sent)
        co_return;
    // Back to the returns page, which tells the user and reloads its list.
    KorviSnackBar::show(parentWidget() != nullptr ? parentWidget() : this, ReturnFormPage::sentText(), 4000);
    accept();
}

// --- the form -------------------------------------------------------------------

ReturnFormPage::ReturnFormPage(std::shared_ptr<korvi::services::PharmacyApi> api, QJsonObject order,
                               QWidget *parent)
    : QDialog(parent)
    , m_api(std::move(api))
    , m_order(std::move(order))
{
    setObjectName(QStringLiteral("korvi-return-form"));
    // Reads m_order, not the order parameter, which was moved from in the initializer list.
    const QString title = QStringLiteral("مرتجع ") + orderNumber(m_order);
    setWindowTitle(title);
    coverWindowOf(this, parent);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QWidget *bar = korvi::ordering::pushedTitleBar(
        title, [this] { reject(); }, this);
    // The print button is appended to the title bar's own row. If the bar's layout were not a
    // QHBoxLayout, the cast would give null and the form would open without the button.
    if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) {
        row->addWidget(new KorviModulePrintButton(KorviPrintModule::orderDetail, true, {.order = m_order}, bar));
    }
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(12);

    column->addWidget(textLabel(QStringLiteral("سبب المرتجع"), 700, 14, KorviTheme::onSurface, content));
    m_reason = new QPlainTextEdit(content);
    m_reason->setObjectName(QStringLiteral("korvi-return-reason"));
    m_reason->setPlaceholderText(QStringLiteral("سبب المرتجع"));
    // Room for two lines of text plus 28 pixels: a line spacing of 20 gives a height of 68.
    m_reason->setFixedHeight(2 * m_reason->fontMetrics().lineSpacing() + 28);
    column->addWidget(m_reason);
    column->addWidget(
        textLabel(QStringLiteral("حدد الكميات المطلوب إرجاعها"), 800, 16, KorviTheme::onSurface, content));

    // An order without an "items" array gives an empty loop and so no fields; items() then returns
    // nothing and submit() refuses the form.
    for (const QJsonValue &value : m_order.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        auto *divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        auto *row = new QHBoxLayout();
        row->setSpacing(12);
        const QString name = recordText(item.value(QStringLiteral("product_name_snapshot")));
        const QString delivered =
            QStringLiteral("المسلّم: ") +
            korvi::ordering::returnQuantityLabel(item, korvi::ordering::deliveredQuantity(item));
        row->addWidget(
            textLabel(name + QLatin1Char('\n') + delivered, 600, 14, KorviTheme::onSurface, content), 1);
        // An item the server gave no id cannot be named in a return: it gets
        // no field and is never sent.
        const qint64 id = asInt(item.value(QStringLiteral("id")));
        if (id > 0) {
            auto *fieldColumn = new QVBoxLayout();
            fieldColumn->setSpacing(2);
            fieldColumn->addWidget(
                textLabel(QStringLiteral("الكمية"), 600, 12, KorviTheme::onSurfaceVariant, content));
            auto *fieldRow = new QHBoxLayout();
            // The field starts at zero, and items() takes only quantities above zero, so the user
            // has to enter an amount for each item to be returned.
            auto *field = new QLineEdit(QStringLiteral("0"), content);
            field->setObjectName(QStringLiteral("korvi-return-quantity-%1").arg(id));
            field->setFixedWidth(96);
            field->setAlignment(Qt::AlignCenter);
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            fieldRow->addWidget(field);
            const QString unit = korvi::ordering::returnUnitName(item);
            if (!unit.isEmpty())
                fieldRow->addWidget(textLabel(unit, 600, 13, KorviTheme::onSurfaceVariant, content));
            fieldColumn->addLayout(fieldRow);
            row->addLayout(fieldColumn);
            // Links the item's id with its field, in the order shown; items() and quantityField()
            // both work from this list. The field itself belongs to the content widget, its Qt
            // parent.
            m_quantities.append({id, field});
        }
        column->addLayout(row);
    }

    m_submit = new KorviBusyButton(QStringLiteral("إرسال طلب المرتجع"), QStringLiteral("send"),
                                   QStringLiteral("جارٍ الإرسال..."), QColor::fromRgba(KorviTheme::onPrimary),
                                   content);
    m_submit->setObjectName(QStringLiteral("korvi-return-submit"));
    connect(m_submit, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, submit(), "sending a return"); });
    column->addSpacing(6);
    column->addWidget(m_submit);
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

QString ReturnFormPage::refusedText()
{
    return QStringLiteral("اكتب سبباً وحدد مادة واحدة على الأقل.");
}

QString ReturnFormPage::sentText()
{
    return QStringLiteral("تم إرسال طلب المرتجع للمذخر.");
}

// Gives null for an id without a field, which includes items that came without a usable id.
QLineEdit *ReturnFormPage::quantityField(qint64 itemId) const
{
    for (const auto &[id, field] : m_quantities) {
        if (id == itemId)
            return field;
    }
    return nullptr;
}

QJsonArray ReturnFormPage::items() const
{
    QJsonArray items;
    for (const auto &[id, field] : m_quantities) {
        // Reads the fields afresh on each call. If the fields of items 11 and 12 parse to 2 and 0,
        // the array holds a single object with order_item_id 11, quantity 2 and condition
        // "sealed"; that condition is the same for every line.
        const qint64 quantity = korvi::ordering::returnQuantityOf(field->text());
        if (quantity > 0)
            items.append(QJsonObject{{QStringLiteral("order_item_id"), id},
                                     {QStringLiteral("quantity"), quantity},
                                     {QStringLiteral("condition"), QStringLiteral("sealed")}});
    }
    return items;
}

QCoro::Task<> ReturnFormPage::submit()
{
    // A second call while the first waits for the server ends here, so one form does not send the
    // same return twice in parallel.
    if (m_busy)
        co_return;
    const QJsonArray chosen = items();
    const QString reason = m_reason->toPlainText().trimmed();
    // The reason is trimmed before it is measured: "abc" followed by four spaces counts as 3
    // characters and is refused. Both conditions share one message, and the check comes before
    // m_busy is set, so a refusal leaves the form ready for another try.
    if (reason.size() < 5 || chosen.isEmpty()) {
        KorviSnackBar::showError(this, refusedText(), 4000);
        co_return;
    }
    QPointer<ReturnFormPage> self(this);
    m_busy = true;
    m_submit->setBusy(true);
    // Holds the client in the coroutine frame, so it outlives the await even if the form is
    // destroyed first.
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    try {
        if (!api)
            throw std::runtime_error("no ordering client");
        auto task = api->createReturn(chosen, asInt(m_order.value(QStringLiteral("id"))), reason);
        co_await std::move(task);
    } catch (...) {
        // A missing client and a failed request are both stored here and reported below, once it
        // is known that the form still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared for success and failure alike. After a failure the dialog stays open with the reason
    // and quantities as typed, so the user can send again.
    m_busy = false;
    m_submit->setBusy(false);
    if (failure) {
        KorviSnackBar::showError(
            this, korvi::ordering::failureText(failure, QStringLiteral("تعذر إرسال طلب المرتجع.")));
        co_return;
    }
    // Must come before accept(): the chooser waits for the dialog to close and then looks at the
    // flag that this signal sets. In the opposite order it could take a sent return for a
    // cancelled one.
    Q_EMIT returnSent();
    accept();
}
