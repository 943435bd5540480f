/*
 * Shows the pharmacy's returns as a list of cards and starts a new return from a floating button.
 * What the page shows changes through showState(), which picks one of four stacked panels and
 * fills the card model from m_returns. refresh() and chooseOrder() are coroutines: each keeps a
 * failure aside until its try block has ended, then checks through a QPointer that the page still
 * exists before touching a member. chooseOrder() ends in refresh() once its dialog closes. The
 * constructor launches the first refresh last, because refresh() calls showState() before it first
 * waits.
 */
#include "returns_page.h"

#include "ordering_card_model.h"
#include "ordering_labels.h"
#include "ordering_page_parts.h"
#include "return_form_page.h"

#include "app/models/json_readers.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::json::asInt;
using korvi::ui::textLabel;

namespace {

// Used twice: for the button's distance from the page edges and for the strip the layout leaves
// free under the list, so the two change together.
constexpr int floatingMargin = 24;

OrderingCard returnCard(const QJsonObject &record)
{
    // A missing key reads as undefined and a JSON null as null; both fall back to the general
    // title.
    const QJsonValue number = record.value(QStringLiteral("return_number"));
    OrderingCard card;
    card.icon = QStringLiteral("assignment_return");
    card.tint = KorviTheme::secondary;
    card.title =
        number.isUndefined() || number.isNull() ? QStringLiteral("مرتجع") : korvi::json::recordText(number);
    // Two lines, state and credit. QString::number puts no thousands separators in, so a credit of
    // 15000 reads "15000 د.ع".
    card.body = QStringLiteral("الحالة: ") +
                korvi::ordering::returnStatusWord(record.value(QStringLiteral("status"))) +
                QStringLiteral("\nالقيمة الدائنة: ") +
                QString::number(asInt(record.value(QStringLiteral("total_credit_iqd")))) +
                QStringLiteral(" د.ع");
    card.id = asInt(record.value(QStringLiteral("id")));
    return card;
}

} // namespace

ReturnsPage::ReturnsPage(std::shared_ptr<korvi::services::PharmacyApi> api, bool, QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
{
    setObjectName(QStringLiteral("korvi-returns-page"));
    // The bottom margin is the button's minimum height plus 40 (2 * 24 - 8). A button of exactly
    // that height, 24 above the page's edge, has 16 pixels left between it and the list.
    auto *column = new QVBoxLayout(this);
    // The floating button stands in the strip under the list, so it never
    // covers the last card.
    column->setContentsMargins(20, 16, 20, KorviTheme::filledButtonMinHeight + 2 * floatingMargin - 8);
    column->setSpacing(12);
    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(new KorviSectionHeader(QStringLiteral("مرتجعات المذاخر"),
                                             QStringLiteral("تابع طلبات الإرجاع والقيمة الدائنة لكل طلب"),
                                             this),
                      1);
    // Pull-to-refresh of a touch screen: a refresh button here, and Ctrl+R.
    m_reload = korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), this);
    QPushButton *reload = m_reload;
    reload->setObjectName(QStringLiteral("korvi-returns-refresh"));
    connect(reload, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading the returns"); });
    header->addWidget(reload, 0, Qt::AlignVCenter);
    header->addWidget(korvi::ordering::printPlace(this), 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_states = new QStackedWidget(this);
    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    // Has to be the first panel added: showState() reaches it by index 0 and the other panels by
    // pointer.
    m_states->addWidget(loading);

    m_failure = textLabel(QString(), 600, 15, KorviTheme::error, m_states);
    m_failure->setObjectName(QStringLiteral("korvi-returns-failure"));
    m_failure->setLogicalAlignment(Qt::AlignCenter);
    m_states->addWidget(m_failure);

    auto *empty = textLabel(emptyText(), 600, 15, KorviTheme::onSurfaceVariant, m_states);
    empty->setObjectName(QStringLiteral("korvi-returns-empty"));
    empty->setLogicalAlignment(Qt::AlignCenter);
    m_emptyPanel = empty;
    m_states->addWidget(m_emptyPanel);

    m_cards = new OrderingCardModel(this);
    m_list = korvi::ordering::cardList(m_cards, false, m_states);
    m_list->setObjectName(QStringLiteral("korvi-returns-list"));
    m_states->addWidget(m_list);
    column->addWidget(m_states, 1);

    // A child of the page but not in its layout, so no layout sizes or moves it; placeNewReturn()
    // does both.
    m_newReturn =
        new QPushButton(KorviIcons::icon(u"assignment_return", QColor::fromRgba(KorviTheme::onPrimary), 22),
                        newReturnLabel(), this);
    m_newReturn->setObjectName(QStringLiteral("korvi-returns-new"));
    m_newReturn->setIconSize(QSize(22, 22));
    m_newReturn->setMinimumWidth(200);
    connect(m_newReturn, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, chooseOrder(), "choosing an order to return"); });
    placeNewReturn();

    korvi::ordering::launch(this, refresh(), "loading the returns");
}

ReturnsPage::~ReturnsPage() = default;

QString ReturnsPage::emptyText()
{
    return QStringLiteral("لا توجد طلبات مرتجع.");
}

QString ReturnsPage::newReturnLabel()
{
    return QStringLiteral("طلب مرتجع");
}

// The label keeps the text of an earlier failure, so the state decides whether that text still
// counts.
QString ReturnsPage::failureText() const
{
    return m_state == State::Failed ? m_failure->text() : QString();
}

void ReturnsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeNewReturn();
}

// The size is the button's hint, raised to its minimum width, since setGeometry() is given the
// size outright.
void ReturnsPage::placeNewReturn()
{
    // Floating at the bottom corner where the reading ends.
    const QSize size = m_newReturn->sizeHint().expandedTo(m_newReturn->minimumSize());
    // Computed for left-to-right: on a page of 800 by 600 a button of 200 by 48 gets left 576 and
    // top 528. visualRect() then mirrors it in a right-to-left layout, where its left becomes 24.
    const QRect logical(width() - floatingMargin - size.width(), height() - floatingMargin - size.height(),
                        size.width(), size.height());
    m_newReturn->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
    m_newReturn->raise();
}

// Callers set the data first: the failure text before Failed, m_returns before Loaded. The cards
// are rebuilt in Loaded only, so the model keeps its former cards while a reload runs or after it
// fails.
void ReturnsPage::showState(State state)
{
    m_state = state;
    // A failed list offers no retry: it loads again when a chooser closes
    // or the shell builds the page anew.
    m_reload->setVisible(state != State::Failed);
    switch (state) {
    case State::Loading:
        m_states->setCurrentIndex(0);
        break;
    case State::Failed:
        m_states->setCurrentWidget(m_failure);
        break;
    case State::Loaded: {
        QList<OrderingCard> cards;
        for (const QJsonObject &record : m_returns)
            cards.append(returnCard(record));
        m_cards->setCards(std::move(cards));
        m_states->setCurrentWidget(m_returns.isEmpty() ? m_emptyPanel : static_cast<QWidget *>(m_list));
        break;
    }
    }
}

// Several loads may overlap; only the latest one may change the page after its wait.
QCoro::Task<> ReturnsPage::refresh()
{
    QPointer<ReturnsPage> self(this);
    // If load 3 is still waiting when load 4 starts, m_loadNumber is 4 and the answer to 3 is
    // dropped, whichever comes first.
    const quint64 number = ++m_loadNumber;
    showState(State::Loading);
    // The local copy keeps the client alive through the wait even if the page is deleted
    // meanwhile.
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    QList<QJsonObject> returns;
    try {
        if (!api)
            throw std::runtime_error("no ordering client");
        auto task = api->returns();
        returns = co_await std::move(task);
    } catch (...) {
        // Only stored here, so that the check for a deleted page or a newer load comes before a
        // failure is shown as well as before a success.
        failure = std::current_exception();
    }
    // The pointer is tested first because m_loadNumber is itself a member of the page. The state
    // stays as it is: the newer load sets it.
    if (!self || number != m_loadNumber)
        co_return;
    if (failure) {
        m_failure->setText(korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل المرتجعات.")));
        showState(State::Failed);
        co_return;
    }
    m_returns = std::move(returns);
    showState(State::Loaded);
}

QCoro::Task<> ReturnsPage::chooseOrder()
{
    // One chooser: a press while the delivered orders load is ignored.
    if (m_choosing)
        co_return;
    // Stays set from the press until the load fails or the chooser closes, so a second chooser
    // can't open over the first.
    m_choosing = true;
    QPointer<ReturnsPage> self(this);
    std::shared_ptr<korvi::services::PharmacyApi> api = m_api;
    std::exception_ptr failure;
    QList<QJsonObject> delivered;
    try {
        if (!api)
            throw std::runtime_error("no ordering client");
        auto task = api->deliveredOrders();
        delivered = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Without this, one failed load would leave the button without effect from then on. The
        // list behind it keeps its state; only a snack bar reports the failure.
        m_choosing = false;
        KorviSnackBar::showError(
            this, korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل الطلبات المسلّمة.")));
        co_return;
    }
    // The dialog's result is not used: the list reloads whether or not a return was sent.
    auto waiting = korvi::ui::openAndWait(new DeliveredOrdersPage(api, std::move(delivered), this));
    co_await std::move(waiting);
    if (!self)
        co_return;
    // Cleared before the reload, so a new return can be started while the list is still loading.
    m_choosing = false;
    auto reload = refresh();
    co_await std::move(reload);
}
