/*
 * Shows one order as a dialog and lets the user act on it. refresh() is the single way data comes
 * in: it loads the order, redraws the page, and for a delivered order goes on to read the receipt
 * state. The order's status decides which actions exist, and cancelling, confirming or reporting
 * ends in another refresh() when it succeeds. Those three share m_busy, which also keeps the page
 * from being closed. Every coroutine holds a QPointer to the page and tests it after a wait, since
 * the page may be deleted meanwhile.
 */
#include "pharmacy_order_detail_page.h"

#include "ordering_card_model.h"
#include "ordering_labels.h"
#include "ordering_page_parts.h"

#include "app/models/json_readers.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/services/pharmacy_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::ordering::orderInt;
using korvi::services::ApiException;
using korvi::ui::textLabel;

namespace {

// A missing key reaches recordText as an undefined value, so callers that want their own fallback
// test for undefined or null before using this.
QString text(const QJsonObject &record, const char *key)
{
    return korvi::json::recordText(record.value(QLatin1String(key)));
}

// Empties a layout for refilling, including the rows nested in it. The layout itself stays in
// place, so its margins and spacing are kept.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Gone from the panel at once; deleted once no handler runs in it.
            widget->hide();
            // Deletion is deferred, so without this the old labels would still be children of the
            // panel, and findChildren in receiptText would return their texts beside the new ones.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout())
            clear(inner);
        // For a widget this frees only the layout's wrapper around it. For a nested row the item
        // is the layout itself, which is why its contents are cleared first.
        delete item;
    }
}

OrderingCard lineCard(const QJsonObject &line)
{
    // A line without a product gives an empty object here, and so ends with the generic name
    // below.
    const QJsonObject product = line.value(QStringLiteral("product")).toObject();
    QString name = text(product, "trade_name_ar");
    // Only a missing or null name counts as absent: with trade_name_ar null and name_ar "X" the
    // title is "X", with neither it is the generic word, but an empty trade_name_ar is kept as it
    // is.
    if (!product.contains(QStringLiteral("trade_name_ar")) ||
        product.value(QStringLiteral("trade_name_ar")).isNull())
        name =
            product.contains(QStringLiteral("name_ar")) && !product.value(QStringLiteral("name_ar")).isNull()
                ? text(product, "name_ar")
                : QStringLiteral("مادة");
    OrderingCard card;
    card.icon = QStringLiteral("medication");
    card.tint = KorviTheme::primary;
    card.title = name;
    card.body = korvi::ordering::orderLineQuantityText(line);
    // QString::number adds no thousands separators, so an amount of 12500 reads "12500" before the
    // currency.
    card.trailing =
        QString::number(orderInt(line.value(QStringLiteral("line_total_iqd")))) + QStringLiteral(" د.ع");
    return card;
}

// Only builds the button. The caller connects it and, for the buttons that setBusy controls, keeps
// the pointer in the matching member.
QPushButton *actionButton(const QString &label, const QString &icon, bool outlined, const QString &objectName,
                          QWidget *parent)
{
    const QColor tint = QColor::fromRgba(outlined ? KorviTheme::navy : KorviTheme::onPrimary);
    auto *button = new QPushButton(KorviIcons::icon(icon, tint, 20), label, parent);
    button->setObjectName(objectName);
    if (outlined)
        KorviTheme::setRole(button, KorviTheme::Role::OutlinedButton);
    return button;
}

// The delivery code for the courier, in large type.
class DeliveryCodeDialog final : public QDialog
{
public:
    DeliveryCodeDialog(const QJsonObject &answer, QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("korvi-delivery-code-dialog"));
        setWindowTitle(QStringLiteral("رمز التسليم"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(28, 24, 28, 20);
        column->setSpacing(14);
        column->addWidget(textLabel(windowTitle(), 800, 18, KorviTheme::onSurface, this));
        // An answer without a code still opens the dialog, with a text saying that none is
        // available in the code's place.
        const QJsonValue code = answer.value(QStringLiteral("delivery_otp"));
        auto *codeLabel = textLabel(code.isUndefined() || code.isNull() ? QStringLiteral("غير متاح")
                                                                        : korvi::json::recordText(code),
                                    900, 34, KorviTheme::primary, this);
        codeLabel->setObjectName(QStringLiteral("korvi-delivery-code"));
        codeLabel->setLogicalAlignment(Qt::AlignHCenter);
        // Lets the code be marked and copied with the mouse instead of typed again.
        codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(codeLabel);
        const QJsonValue note = answer.value(QStringLiteral("expires_note"));
        column->addWidget(textLabel(note.isUndefined() || note.isNull()
                                        ? QStringLiteral("لا تشارك الرمز إلا مع المندوب بعد استلام الطلب.")
                                        : korvi::json::recordText(note),
                                    500, 13, KorviTheme::onSurfaceVariant, this));
        auto *close = new QPushButton(QStringLiteral("إغلاق"), this);
        close->setObjectName(QStringLiteral("korvi-delivery-code-close"));
        connect(close, &QPushButton::clicked, this, &QDialog::accept);
        column->addWidget(close);
        setMinimumWidth(380);
    }
};

} // namespace

// Builds all the widgets once, empty; later loads only fill them. The number, the summary labels
// and the line list are reused, while the contents of m_actions are rebuilt for each order.
PharmacyOrderDetailPage::PharmacyOrderDetailPage(qint64 orderId,
                                                 std::shared_ptr<korvi::services::PharmacyApi> api,
                                                 QWidget *parent)
    : QDialog(parent)
    , m_orderId(orderId)
    , m_api(std::move(api))
    , m_picker(korvi::ordering::pickPhotoWithFileDialog)
{
    setObjectName(QStringLiteral("korvi-order-detail"));
    setWindowTitle(title());
    setAutoFillBackground(true);
    // Covers the parent's whole window, so the dialog looks like a page pushed over it. Without a
    // parent the size is left to Qt.
    if (parent != nullptr)
        resize(parent->window()->size());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The back button goes through the overridden reject(), so it is held back while an action is
    // running.
    outer->addWidget(korvi::ordering::pushedTitleBar(
        title(), [this] { reject(); }, this));

    // The order in which pages are added matters: showState reaches the spinner by index 0 and the
    // scroll area by index 2, so a page inserted before either would show the wrong one.
    m_states = new QStackedWidget(this);
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    m_states->addWidget(loading);
    m_error = new KorviErrorPanel(QString(), m_states);
    connect(m_error, &KorviErrorPanel::retryRequested, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading an order"); });
    m_states->addWidget(m_error);

    auto *scroll = new QScrollArea(m_states);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(14);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    m_number = textLabel(QString(), 900, 24, KorviTheme::onSurface, content);
    m_number->setObjectName(QStringLiteral("korvi-order-number"));
    header->addWidget(m_number, 1);
    QPushButton *reload =
        korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), content);
    reload->setObjectName(QStringLiteral("korvi-order-refresh"));
    connect(reload, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading an order"); });
    header->addWidget(reload);
    m_printButton = new KorviModulePrintButton(KorviPrintModule::orderDetail, true, {}, content);
    header->addWidget(m_printButton);
    column->addLayout(header);

    QFrame *summary = korvi::ui::cardFrame(content);
    summary->setObjectName(QStringLiteral("korvi-order-summary"));
    auto *summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(20, 16, 20, 16);
    summaryColumn->setSpacing(6);
    // showOrder writes these labels by position: status, warehouse, payment, total. The last one,
    // the total, is the bold one.
    for (int i = 0; i < 4; ++i) {
        KorviLabel *line = textLabel(QString(), i == 3 ? 800 : 600, 14, KorviTheme::onSurface, summary);
        m_summary.append(line);
        summaryColumn->addWidget(line);
    }
    column->addWidget(summary);

    column->addWidget(textLabel(QStringLiteral("المواد"), 800, 17, KorviTheme::onSurface, content));
    m_lines = new OrderingCardModel(this);
    // Fitted, so the list grows to the height of its cards and the surrounding scroll area does
    // all the scrolling.
    m_lineList = korvi::ordering::cardList(m_lines, true, content);
    m_lineList->setObjectName(QStringLiteral("korvi-order-lines"));
    column->addWidget(m_lineList);

    // A fixed place for the buttons or the receipt frame, so buildActions can replace them without
    // disturbing the rest of the column.
    m_actions = new QWidget(content);
    m_actionsColumn = new QVBoxLayout(m_actions);
    m_actionsColumn->setContentsMargins(0, 0, 0, 0);
    m_actionsColumn->setSpacing(10);
    column->addWidget(m_actions);
    column->addStretch(1);
    scroll->setWidget(content);
    m_states->addWidget(scroll);
    outer->addWidget(m_states, 1);

    // Must come last: a QCoro task runs at once up to its first wait, so refresh() already uses
    // the stack here, and with no client it also fills the error panel before returning.
    korvi::ordering::launch(this, refresh(), "loading an order");
}

// Defined here, where QTemporaryDir is a complete type, as deleting m_photos requires. If the
// photo folder was created, it is removed from disk along with the page.
PharmacyOrderDetailPage::~PharmacyOrderDetailPage() = default;

QString PharmacyOrderDetailPage::title()
{
    return QStringLiteral("تفاصيل الطلب");
}

// A later successful load does not clear this text, so it describes the page only in the Failed
// state.
QString PharmacyOrderDetailPage::errorText() const
{
    return m_error->message();
}

// Returns the labels' present text in their fixed order; before the first successful load these
// are four empty strings.
QStringList PharmacyOrderDetailPage::summaryLines() const
{
    QStringList lines;
    for (const KorviLabel *line : m_summary)
        lines.append(line->text());
    return lines;
}

// Collects what the receipt frame says at this moment, one label per line. Button captions and the
// icon are not KorviLabels, so they are left out; an order that was not delivered has no frame and
// gives an empty string.
QString PharmacyOrderDetailPage::receiptText() const
{
    if (m_receipt == nullptr)
        return {};
    QStringList texts;
    for (const KorviLabel *label : m_receipt->findChildren<KorviLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    return texts.join(QLatin1Char('\n'));
}

// Only switches pages, so the caller must fill the target page first: refresh() sets the error
// text, and showOrder() writes the labels, before they come here.
void PharmacyOrderDetailPage::showState(State state)
{
    m_state = state;
    switch (state) {
    case State::Loading:
        m_states->setCurrentIndex(0);
        break;
    case State::Failed:
        m_states->setCurrentWidget(m_error);
        break;
    case State::Loaded:
        m_states->setCurrentIndex(2);
        break;
    }
}

// Redraws everything from m_order without any request. For a delivered order it leaves an empty
// receipt frame, which refresh() then has filled.
void PharmacyOrderDetailPage::showOrder()
{
    m_number->setText(text(m_order, "order_number"));
    // A missing warehouse becomes an empty object and its name undefined, so both cases end in the
    // dash below.
    const QJsonValue warehouse =
        m_order.value(QStringLiteral("warehouse")).toObject().value(QStringLiteral("name_ar"));
    m_summary[0]->setText(QStringLiteral("الحالة: ") +
                          korvi::ordering::orderStatusWord(m_order.value(QStringLiteral("status"))));
    m_summary[1]->setText(QStringLiteral("المذخر: ") + (warehouse.isUndefined() || warehouse.isNull()
                                                            ? QStringLiteral("—")
                                                            : korvi::json::recordText(warehouse)));
    m_summary[2]->setText(QStringLiteral("طريقة السداد: ") + korvi::ordering::orderPaymentWord(m_order));
    m_summary[3]->setText(QStringLiteral("الإجمالي: ") +
                          QString::number(orderInt(m_order.value(QStringLiteral("total_iqd")))) +
                          QStringLiteral(" د.ع"));
    QList<OrderingCard> cards;
    // An order without items gives an empty array, and the list is then cleared instead of keeping
    // the previous order's cards.
    for (const QJsonValue &line : m_order.value(QStringLiteral("items")).toArray())
        cards.append(lineCard(line.toObject()));
    m_lines->setCards(std::move(cards));
    buildActions();
    showState(State::Loaded);
}

// Replaces the action area according to the order's status. Any status other than the three tested
// here leaves the area empty.
void PharmacyOrderDetailPage::buildActions()
{
    clear(m_actionsColumn);
    // clear() has just handed these widgets over for deletion. The pointers must be dropped at
    // once, because setBusy and showReceipt use any that is not null.
    m_cancel = m_otp = m_confirm = m_report = nullptr;
    m_receipt = nullptr;
    m_receiptState = ReceiptState::None;
    const QString status = text(m_order, "status");
    if (status == u"out_for_delivery") {
        m_otp = actionButton(QStringLiteral("عرض رمز OTP للمندوب"), QStringLiteral("pin"), false,
                             QStringLiteral("korvi-order-otp"), m_actions);
        connect(m_otp, &QPushButton::clicked, this,
                [this] { korvi::ordering::launch(this, showDeliveryCode(), "showing a delivery code"); });
        m_actionsColumn->addWidget(m_otp);
    } else if (status == u"delivered") {
        // Only the frame and its layout are made here; showReceipt fills them once the receipt
        // state is known.
        m_receipt = korvi::ui::cardFrame(m_actions);
        m_receipt->setObjectName(QStringLiteral("korvi-order-receipt"));
        auto *panel = new QVBoxLayout(m_receipt);
        panel->setContentsMargins(20, 16, 20, 16);
        panel->setSpacing(10);
        m_actionsColumn->addWidget(m_receipt);
    } else if (status == u"submitted") {
        m_cancel = actionButton(QStringLiteral("إلغاء الطلب"), QStringLiteral("cancel"), true,
                                QStringLiteral("korvi-order-cancel"), m_actions);
        connect(m_cancel, &QPushButton::clicked, this,
                [this] { korvi::ordering::launch(this, cancelOrder(), "cancelling an order"); });
        m_actionsColumn->addWidget(m_cancel);
    }
    korvi::ui::takeTabPlace(m_actions);
    // New buttons start enabled, so the current busy flag has to be applied to them.
    setBusy(m_busy);
}

// Rebuilds the receipt frame's contents for one state. The answer matters only for Recorded and
// the error only for Failed; without a frame the call does nothing.
void PharmacyOrderDetailPage::showReceipt(ReceiptState state, const QJsonObject &answer, const QString &error)
{
    if (m_receipt == nullptr)
        return;
    m_receiptState = state;
    m_confirm = m_report = nullptr;
    // The cast relies on buildActions having given the frame a QVBoxLayout; changing the layout
    // there means changing it here.
    auto *panel = static_cast<QVBoxLayout *>(m_receipt->layout());
    clear(panel);
    switch (state) {
    case ReceiptState::None:
        return;
    case ReceiptState::Loading: {
        auto *bar = new QProgressBar(m_receipt);
        // Minimum and maximum both 0 make Qt show a moving bar without a percentage, as the
        // duration is unknown.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        panel->addWidget(bar);
        return;
    }
    case ReceiptState::Failed:
        panel->addWidget(textLabel(QStringLiteral("تعذر تحميل حالة تأكيد الاستلام: ") + error, 600, 14,
                                   KorviTheme::error, m_receipt));
        return;
    case ReceiptState::Open: {
        panel->addWidget(textLabel(QStringLiteral("بعد مطابقة الطلب، أكد الاستلام أو سجل ملاحظة للمراجعة."),
                                   600, 14, KorviTheme::onSurface, m_receipt));
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        m_confirm = actionButton(QStringLiteral("تأكيد استلام الطلب"), QStringLiteral("verified"), false,
                                 QStringLiteral("korvi-order-confirm-receipt"), m_receipt);
        connect(m_confirm, &QPushButton::clicked, this,
                [this] { korvi::ordering::launch(this, confirmReceipt(), "confirming a receipt"); });
        m_report = actionButton(QStringLiteral("الإبلاغ عن نقص أو تلف أو اختلاف"), QStringLiteral("report"),
                                true, QStringLiteral("korvi-order-report"), m_receipt);
        connect(m_report, &QPushButton::clicked, this,
                [this] { korvi::ordering::launch(this, reportIssue(), "reporting a delivery problem"); });
        row->addWidget(m_confirm, 1);
        row->addWidget(m_report, 1);
        panel->addLayout(row);
        korvi::ui::takeTabPlace(m_receipt);
        setBusy(m_busy);
        return;
    }
    case ReceiptState::Recorded:
        break;
    }
    // Only Recorded gets this far; the other states have returned.
    const QJsonObject confirmation = answer.value(QStringLiteral("receipt_confirmation")).toObject();
    const QString status = text(confirmation, "status");
    // A status that is not in the list below is shown as the server sent it, so a new one still
    // gives some text.
    QString word = status;
    if (status == u"accepted")
        word = QStringLiteral("تم توثيق الاستلام دون ملاحظات");
    else if (status == u"reported")
        word = QStringLiteral("البلاغ قيد مراجعة الإدارة");
    else if (status == u"resolved")
        word = QStringLiteral("تمت معالجة البلاغ");
    else if (status == u"dismissed")
        word = QStringLiteral("أغلق البلاغ دون متابعة");
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    auto *icon = new QLabel(m_receipt);
    // Only "accepted" gets the check icon in the primary colour; "reported", "resolved",
    // "dismissed" and unknown statuses get the info icon.
    const bool accepted = status == u"accepted";
    icon->setPixmap(
        KorviIcons::pixmap(accepted ? u"verified" : u"info", 24,
                           QColor::fromRgba(accepted ? KorviTheme::primary : KorviTheme::secondary)));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(textLabel(word, 800, 15, KorviTheme::onSurface, m_receipt), 1);
    panel->addLayout(row);
    const QString notes = text(confirmation, "notes");
    if (!notes.isEmpty())
        panel->addWidget(textLabel(notes, 500, 13, KorviTheme::onSurfaceVariant, m_receipt));
    const QString resolution = text(confirmation, "resolution_notes");
    // The heading and the decision appear together or not at all, so there is no heading without a
    // text under it.
    if (!resolution.isEmpty()) {
        panel->addWidget(
            textLabel(QStringLiteral("قرار الإدارة:"), 800, 13, KorviTheme::onSurface, m_receipt));
        panel->addWidget(textLabel(resolution, 500, 13, KorviTheme::onSurfaceVariant, m_receipt));
    }
}

// Locks the actions that change the order, whichever of their buttons exist at the moment. The
// delivery code button is not among them: showDeliveryCode has its own flag. Each path that sets
// busy must also clear it, or the page can no longer be closed.
void PharmacyOrderDetailPage::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton *button : {m_cancel, m_confirm, m_report}) {
        if (button != nullptr)
            button->setEnabled(!busy);
    }
}

QCoro::Task<> PharmacyOrderDetailPage::refresh()
{
    QPointer<PharmacyOrderDetailPage> self(this);
    // Numbers the loads so that only the newest one may draw. If load 1 is still waiting when load
    // 2 starts, m_loadNumber is 2 and the answer to load 1 is dropped, whichever arrives first.
    const quint64 number = ++m_loadNumber;
    showState(State::Loading);
    // The coroutine holds its own share of the client, so the client outlives the request even if
    // the page is deleted during the wait.
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    QJsonObject order;
    try {
        // A missing client is turned into an ordinary failure, so it ends in the error panel like
        // a failed request.
        if (!api)
            throw std::runtime_error("no ordering client");
        auto task = api->order(m_orderId);
        order = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer is tested first, because m_loadNumber may be read only while the page exists.
    if (!self || number != m_loadNumber)
        co_return;
    if (failure) {
        m_error->setMessage(korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل الطلب.")));
        showState(State::Failed);
        co_return;
    }
    // Replaced only after a successful load; a failed one leaves the previous order in the member,
    // hidden behind the error panel.
    m_order = std::move(order);
    m_printButton->setArguments({.order = m_order});
    showOrder();
    // The receipt state is read once per load of the order, not at every redraw.
    if (m_receipt != nullptr) {
        // Runs under the same load number, so a newer refresh() also discards this receipt answer.
        auto receipt = loadReceipt(number);
        co_await std::move(receipt);
    }
}

// Fills the receipt frame for the load with the given number. It is called only after that load
// brought the order, so m_api is set. A failure here is shown inside the frame, and the order
// above stays readable.
QCoro::Task<> PharmacyOrderDetailPage::loadReceipt(quint64 number)
{
    QPointer<PharmacyOrderDetailPage> self(this);
    showReceipt(ReceiptState::Loading);
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    QJsonObject answer;
    try {
        auto task = api->receiptConfirmation(m_orderId);
        answer = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || number != m_loadNumber)
        co_return;
    // Three outcomes: an error shows its text, an object under receipt_confirmation is a recorded
    // receipt, and a missing or null one means nothing is recorded yet, so the confirm and report
    // buttons are offered.
    if (failure)
        showReceipt(ReceiptState::Failed, {},
                    korvi::ordering::failureText(failure, QStringLiteral("تعذر قراءة استجابة الخادم.")));
    else if (answer.value(QStringLiteral("receipt_confirmation")).isObject())
        showReceipt(ReceiptState::Recorded, answer);
    else
        showReceipt(ReceiptState::Open);
}

// Asks first, then sends the cancellation. The busy flag is held from the press until the answer,
// across both waits.
QCoro::Task<> PharmacyOrderDetailPage::cancelOrder()
{
    if (m_busy)
        co_return;
    // Busy from the first press: a second one finds the question open.
    setBusy(true);
    QPointer<PharmacyOrderDetailPage> self(this);
    auto asking = KorviQuestionDialog::ask(
        this, QStringLiteral("إلغاء الطلب"),
        QStringLiteral("سيُلغى الطلب وتُطلق الكميات المحجوزة. لا يمكن إلغاء الطلب بعد بدء المذخر بمعالجته."),
        QStringLiteral("رجوع"), QStringLiteral("إلغاء الطلب"));
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        // Declining must release the flag, or the buttons would stay disabled and the page could
        // not be closed.
        setBusy(false);
        co_return;
    }
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    // Together with done this separates three endings: done is set on success, message when the
    // client reports an error, and neither when anything else was thrown.
    std::optional<QString> message;
    bool done = false;
    try {
        auto task = api->cancelOrder(m_orderId);
        co_await std::move(task);
        done = true;
    } catch (const ApiException &e) {
        message = e.message();
    } catch (...) {
        // Not the client's refusal (a pharmacy switch, a page gone): the
        // action ends without a message.
    }
    if (!self)
        co_return;
    // Released before the reload, because buildActions applies m_busy to the buttons it creates
    // and would otherwise leave them disabled.
    setBusy(false);
    if (message)
        KorviSnackBar::showError(this, *message);
    if (!done)
        co_return;
    KorviSnackBar::show(this, QStringLiteral("تم إلغاء الطلب."), 4000);
    // Fetches the order again instead of changing the status locally, so the page shows what the
    // server now holds and the buttons follow from that.
    auto reload = refresh();
    co_await std::move(reload);
}

// Requests the code and shows it in its own dialog. It changes nothing in the order, so it leaves
// m_busy alone, and the page can be closed while the request runs.
QCoro::Task<> PharmacyOrderDetailPage::showDeliveryCode()
{
    // One request and one dialog at a time.
    if (m_otpLoading)
        co_return;
    m_otpLoading = true;
    QPointer<PharmacyOrderDetailPage> self(this);
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::optional<QJsonObject> answer;
    std::optional<QString> message;
    try {
        auto task = api->deliveryOtp(m_orderId);
        answer = co_await std::move(task);
    } catch (const ApiException &e) {
        message = e.message();
    } catch (...) {
    }
    if (!self)
        co_return;
    // Cleared before either outcome is handled, so a failed request can be repeated at once.
    m_otpLoading = false;
    if (message)
        KorviSnackBar::showError(this, *message);
    if (!answer)
        co_return;
    // Window-modal: no press reaches the button while the code shows.
    auto *dialog = new DeliveryCodeDialog(*answer, this);
    // open() returns immediately and this coroutine ends while the dialog is still showing, so the
    // dialog has to delete itself when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QCoro::Task<> PharmacyOrderDetailPage::confirmReceipt()
{
    if (m_busy)
        co_return;
    // Busy from the first press until the answer: a double click asks once
    // and records once.
    setBusy(true);
    QPointer<PharmacyOrderDetailPage> self(this);
    auto asking =
        KorviQuestionDialog::ask(this, QStringLiteral("تأكيد استلام الطلب"),
                                 QStringLiteral("أكد فقط بعد مطابقة المواد والكميات وحالة العبوات مع الطلب."),
                                 QStringLiteral("رجوع"), QStringLiteral("تأكيد الاستلام"));
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        setBusy(false);
        co_return;
    }
    // An acceptance carries no issue type, notes or photo. The busy flag is still set here and is
    // released by submitReceipt.
    auto submitting = submitReceipt(QStringLiteral("accepted"), std::nullopt, std::nullopt, std::nullopt);
    co_await std::move(submitting);
}

// Escape and the title bar's back button both end here. Ignoring them while busy keeps the page
// open until the question or request is finished, so its result can still be shown.
void PharmacyOrderDetailPage::reject()
{
    if (m_busy)
        return;
    QDialog::reject();
}

QCoro::Task<> PharmacyOrderDetailPage::reportIssue()
{
    if (m_busy)
        co_return;
    setBusy(true);
    QPointer<PharmacyOrderDetailPage> self(this);
    // The sheet receives the path of the page's photo folder, which is created at this point if it
    // does not exist yet.
    auto *sheet = new OrderIssueReportDialog(m_picker, photoFolder(), this);
    struct Report
    {
        QString type;
        QString notes;
        std::optional<QString> photo;
    };
    // Shared between this coroutine and the handler below, so it stays valid for whichever of them
    // lasts longer. It remains empty unless the sheet is accepted.
    auto report = std::make_shared<std::optional<Report>>();
    // The values are copied out at the moment of acceptance, so the sheet is not touched again
    // after the wait.
    connect(sheet, &QDialog::accepted, this, [sheet, report] {
        *report = Report{sheet->issueType(), sheet->notes(), sheet->photoPath()};
    });
    auto waiting = korvi::ui::openAndWait(sheet);
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Still empty means that the sheet was closed without being accepted: nothing is sent, and the
    // busy flag is released.
    if (!report->has_value()) {
        setBusy(false);
        co_return;
    }
    auto submitting =
        submitReceipt(QStringLiteral("reported"), (*report)->type, (*report)->notes, (*report)->photo);
    co_await std::move(submitting);
}

// The common last step of confirming and reporting. The parameters are taken by value because they
// must live in the coroutine while it waits; references to the caller's temporaries could dangle.
QCoro::Task<> PharmacyOrderDetailPage::submitReceipt(QString status, std::optional<QString> issueType,
                                                     std::optional<QString> notes,
                                                     std::optional<QString> photo)
{
    // Called busy, by the press that asked for it.
    QPointer<PharmacyOrderDetailPage> self(this);
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::optional<QString> message;
    bool done = false;
    try {
        // A new client operation id on every attempt: the client makes one per call.
        auto task = api->submitReceiptConfirmation(
            m_orderId, korvi::services::ReceiptConfirmation{status, issueType, notes, photo});
        co_await std::move(task);
        // Reached only when the wait ended without an exception, so the success message and the
        // reload depend on it.
        done = true;
    } catch (const ApiException &e) {
        message = e.message();
    } catch (...) {
    }
    if (!self)
        co_return;
    // Released on success and failure alike. After a failure the receipt frame still holds its two
    // buttons, now enabled again for another attempt.
    setBusy(false);
    if (message)
        KorviSnackBar::showError(this, *message);
    if (!done)
        co_return;
    // Any status other than "accepted" gets the message for a report; the callers here pass only
    // "accepted" and "reported".
    KorviSnackBar::show(this, status == u"accepted" ? QStringLiteral("تم توثيق تأكيد الاستلام.")
                                                    : QStringLiteral("تم تسجيل البلاغ وإحالته للمراجعة."));
    // The new load reads the receipt state again, which replaces the two buttons with the recorded
    // result once the server returns it.
    auto reload = refresh();
    co_await std::move(reload);
}

// Creates the folder on first use and returns the same one for later reports. It belongs to the
// page, not to the sheet, so a chosen photo stored there is still on disk while submitReceipt
// sends it.
QString PharmacyOrderDetailPage::photoFolder()
{
    if (!m_photos)
        m_photos = std::make_unique<QTemporaryDir>();
    return m_photos->path();
}
