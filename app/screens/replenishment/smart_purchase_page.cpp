/*
 * Shows the latest suggested purchase plan with its stock counts and carries out the plan's
 * actions: calculate, approve, add to cart and cancel. load() reads one summary from the server
 * and showLoaded() rebuilds the plan area from it, as a card or as an empty panel. Each action
 * first asks the user and then goes through run(), which sends the write once, reports the result
 * and reloads; when the outcome is uncertain it reads the plan's status back instead of sending
 * again. m_busy lets one action through at a time, and m_loadNumber lets only the newest load
 * change the page. The coroutines hold a QPointer to the page and test it after waiting, since the
 * page can be destroyed meanwhile.
 */
#include "smart_purchase_page.h"

#include "plan_calculation_dialog.h"
#include "plan_card.h"
#include "replenishment_labels.h"
#include "replenishment_policies_page.h"

#include "app/models/json_readers.h"
#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/ordering/ordering_widgets.h"
#include "app/screens/printing/korvi_module_print_button.h"
#include "app/services/replenishment_api.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_dialog_wait.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_page_parts.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/ui/korvi_section_header.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using korvi::design::KorviIcons;
using korvi::design::KorviLabel;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::services::ApiException;
using korvi::services::ReplenishmentApi;
using korvi::ui::textLabel;
using namespace korvi::replenishment;

namespace {

// A count in the hero panel: the figure over its label, in white.
KorviLabel *heroMetric(const QString &label, QBoxLayout *row, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Shows 0 until the first summary arrives. The label is returned so that showLoaded() can
    // replace the figure.
    KorviLabel *value = textLabel(QStringLiteral("0"), 900, 22, KorviTheme::onPrimary, box);
    column->addWidget(value);
    column->addWidget(textLabel(label, 700, 11, KorviTheme::paleAquaText, box));
    row->addWidget(box);
    return value;
}

// The amber note that some stock items cannot be ordered automatically.
QWidget *unlinkedWarning(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("replenishment-unlinked-warning"));
    KorviTheme::setRole(card, KorviTheme::Role::Chip);
    card->setProperty(KorviTheme::warningProperty, true);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(card);
    icon->setPixmap(
        KorviIcons::pixmap(u"warning", 22, QColor::fromRgba(KorviTheme::amber), card->devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(textLabel(QStringLiteral("هناك مواد غير مرتبطة بكتالوج المنصة ولا يمكن طلبها تلقائياً."),
                             700, 11.5, KorviTheme::onSurface, card),
                   1);
    return card;
}

} // namespace

SmartPurchasePage::SmartPurchasePage(std::shared_ptr<ReplenishmentApi> api, std::function<void()> cartChanged,
                                     QWidget *parent)
    : QWidget(parent)
    , m_api(std::move(api))
    , m_cartChanged(std::move(cartChanged))
{
    setObjectName(QStringLiteral("korvi-smart-purchase-page"));
    // The page's own client: its reads end with the page.
    if (m_api)
        m_api->abandonWith(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The pages are added in a fixed order that load() and showLoaded() depend on: 0 is the
    // spinner, 1 the failure holder, 2 the scrolling content.
    m_states = new QStackedWidget(this);
    outer->addWidget(m_states);

    auto *loading = new QWidget(m_states);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addWidget(new KorviSpinner(40, QColor::fromRgba(KorviTheme::primary), loading), 0,
                             Qt::AlignCenter);
    m_states->addWidget(loading);

    m_failedHolder = new QWidget(m_states);
    new QVBoxLayout(m_failedHolder);
    m_states->addWidget(m_failedHolder);

    auto *scroll = new QScrollArea(m_states);
    scroll->setObjectName(QStringLiteral("replenishment-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(14);

    auto *heroContent = new QWidget();
    auto *heroColumn = new QVBoxLayout(heroContent);
    heroColumn->setContentsMargins(24, 20, 24, 20);
    heroColumn->setSpacing(4);
    heroColumn->addWidget(
        textLabel(QStringLiteral("إعادة التزويد الذكية"), 900, 19, KorviTheme::onPrimary, heroContent));
    heroColumn->addWidget(textLabel(QStringLiteral("احتساب النواقص ومقارنة عروض المذاخر"), 600, 11.5,
                                    KorviTheme::paleAquaText, heroContent));
    auto *metrics = new QHBoxLayout();
    metrics->setSpacing(40);
    metrics->setContentsMargins(0, 12, 0, 0);
    m_lowStock = heroMetric(QStringLiteral("مواد منخفضة"), metrics, heroContent);
    m_lowStock->setObjectName(QStringLiteral("replenishment-low-stock"));
    m_unlinked = heroMetric(QStringLiteral("غير مرتبطة"), metrics, heroContent);
    m_unlinked->setObjectName(QStringLiteral("replenishment-unlinked"));
    metrics->addStretch(1);
    heroColumn->addLayout(metrics);
    column->addWidget(new KorviHeroPanel(heroContent, {}, content));

    // Built once and kept; showLoaded() shows or hides it with each summary.
    m_warning = unlinkedWarning(content);
    column->addWidget(m_warning);

    m_printRow = new QHBoxLayout();
    m_printRow->setObjectName(QStringLiteral("replenishment-section-row"));
    m_printRow->setSpacing(8);
    m_printRow->addWidget(new KorviSectionHeader(QStringLiteral("خطة الشراء الحالية"),
                                                 QStringLiteral("الأسعار تُراجع مجدداً قبل إضافتها إلى السلة"),
                                                 content),
                          1);
    // Pulling the page down refreshes it on a touch screen: a button here, and Ctrl+R.
    m_reload = korvi::ordering::iconButton(QStringLiteral("refresh"), QStringLiteral("تحديث"), content);
    m_reload->setObjectName(QStringLiteral("replenishment-refresh"));
    connect(m_reload, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, refresh(), "reloading the purchase plan"); });
    m_printRow->addWidget(m_reload, 0, Qt::AlignVCenter);
    QWidget *printPlace = new KorviModulePrintButton(KorviPrintModule::replenishment, true, {}, content);
    m_printRow->addWidget(printPlace, 0, Qt::AlignVCenter);
    m_policies =
        korvi::ordering::iconButton(QStringLiteral("tune"), QStringLiteral("سياسات المواد"), content);
    m_policies->setObjectName(QStringLiteral("replenishment-policies"));
    connect(m_policies, &QPushButton::clicked, this,
            [this] { korvi::ordering::launch(this, openPolicies(), "opening the replenishment policies"); });
    m_printRow->addWidget(m_policies, 0, Qt::AlignVCenter);
    column->addLayout(m_printRow);

    // Stays empty here. showLoaded() puts the plan card or the empty panel into it, and the
    // stretch below keeps either at the top.
    m_planHolder = new QVBoxLayout();
    m_planHolder->setSpacing(0);
    column->addLayout(m_planHolder);
    column->addStretch(1);
    scroll->setWidget(content);
    m_states->addWidget(scroll);

    // Comes last because the task starts running at the call: load() switches the stack before its
    // first wait, so the widgets must exist by now.
    korvi::ordering::launch(this, refresh(), "loading the purchase plan");
}

SmartPurchasePage::~SmartPurchasePage() = default;

QString SmartPurchasePage::successText()
{
    return QStringLiteral("تم تنفيذ العملية بنجاح.");
}

QString SmartPurchasePage::confirmedText()
{
    return QStringLiteral("تم تأكيد نجاح العملية بعد مزامنة حالتها مع الخادم.");
}

QString SmartPurchasePage::refreshFailedText()
{
    return QStringLiteral("نجحت العملية، لكن تعذر تحديث العرض. اسحب للتحديث.");
}

QString SmartPurchasePage::uncertainSuffix()
{
    return QStringLiteral(" تم تحديث العرض؛ تحقّق من الحالة قبل المحاولة مجدداً.");
}

QString SmartPurchasePage::failedText()
{
    return QStringLiteral("تعذر تنفيذ العملية.");
}

QCoro::Task<> SmartPurchasePage::refresh()
{
    // The result is left unused, since load() has already shown either the plan or the failure
    // panel.
    auto loading = load();
    co_await std::move(loading);
}

// Returns whether this call's own read succeeded, also when a newer load has overtaken it. run()
// uses the answer to choose its message, not to learn what is on screen.
QCoro::Task<bool> SmartPurchasePage::load()
{
    QPointer<SmartPurchasePage> self(this);
    // With two refreshes under way the counter stands at 2, so the answer to number 1 is dropped
    // even if it arrives last.
    const quint64 number = ++m_loadNumber;
    m_state = State::Loading;
    m_states->setCurrentIndex(0);
    std::shared_ptr<ReplenishmentApi> api = m_api;
    // Holds the error beyond the catch block, so that the checks on the page and the load number
    // come before it is shown. A missing client takes the same path as a failed request.
    std::exception_ptr failure;
    QJsonObject summary;
    try {
        if (!api)
            throw std::runtime_error("no replenishment client");
        auto task = api->summary(false);
        summary = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    // Only the newest load changes the page.
    if (number != m_loadNumber)
        co_return !failure;
    if (failure) {
        // m_summary and the plan card keep their earlier content behind the failure panel; the
        // next successful load replaces them.
        m_state = State::Failed;
        m_failureText = korvi::ordering::failureText(failure, QStringLiteral("تعذر تحميل خطة الشراء."));
        // The old panel may be the one whose retry brought us here.
        if (m_failurePanel != nullptr) {
            // Hidden now and deleted by the event loop later, so the callback of its button can
            // still finish.
            m_failurePanel->hide();
            m_failurePanel->deleteLater();
        }
        m_failurePanel = new KorviEmptyState(
            QStringLiteral("cloud_off"), QStringLiteral("تعذر تحميل خطة الشراء"), m_failureText,
            QStringLiteral("تحديث"),
            [this] { korvi::ordering::launch(this, refresh(), "reloading the purchase plan"); },
            m_failedHolder);
        m_failurePanel->setObjectName(QStringLiteral("replenishment-failure"));
        m_failedHolder->layout()->addWidget(m_failurePanel);
        korvi::ui::takeTabPlace(m_failurePanel);
        m_states->setCurrentWidget(m_failedHolder);
        co_return false;
    }
    // Stored only once the read has succeeded and is known to be the newest, so m_summary never
    // holds half a result.
    m_summary = std::move(summary);
    m_failureText.clear();
    showLoaded();
    co_return true;
}

// Rebuilds everything that depends on m_summary, which load() must have set before. The plan
// widget is made anew each time, so no pointer to an earlier card may be kept elsewhere.
void SmartPurchasePage::showLoaded()
{
    m_state = State::Loaded;
    // A count that is missing or does not parse reads as 0, which also hides the warning.
    const qint64 unlinked = asInt(m_summary.value(QStringLiteral("unmapped_inventory_count")));
    m_lowStock->setText(QString::number(asInt(m_summary.value(QStringLiteral("low_stock_count")))));
    m_unlinked->setText(QString::number(unlinked));
    m_warning->setVisible(unlinked > 0);

    // The old card or panel may be the sender of what brought us here.
    for (QWidget *old : {static_cast<QWidget *>(m_card), static_cast<QWidget *>(m_emptyPlan)}) {
        if (old != nullptr) {
            old->hide();
            old->deleteLater();
        }
    }
    // Both are cleared before one is made, so at most one is set afterwards and setBusy() cannot
    // reach a card that is waiting to be deleted.
    m_card = nullptr;
    m_emptyPlan = nullptr;
    const QJsonValue latest = m_summary.value(QStringLiteral("latest_suggestion"));
    // A null or absent suggestion is the normal state without a plan and leads to the empty panel,
    // not to a failure.
    if (latest.isObject()) {
        // The reload inside run() happens while the page is still busy, so the new card must start
        // busy too; the end of run() then frees it.
        m_card = new ReplenishmentPlanCard(latest.toObject(), m_busy, this);
        connect(m_card, &ReplenishmentPlanCard::approveRequested, this, [this](const QString &id) {
            korvi::ordering::launch(this, approve(id), "approving a purchase plan");
        });
        connect(m_card, &ReplenishmentPlanCard::addToCartRequested, this, [this](const QString &id) {
            korvi::ordering::launch(this, addToCart(id), "adding a purchase plan to the cart");
        });
        connect(m_card, &ReplenishmentPlanCard::cancelRequested, this, [this](const QString &id) {
            korvi::ordering::launch(this, cancel(id), "cancelling a purchase plan");
        });
        connect(m_card, &ReplenishmentPlanCard::calculateRequested, this,
                [this] { korvi::ordering::launch(this, calculate(), "calculating a purchase plan"); });
        m_planHolder->addWidget(m_card);
        // Tab goes from the page's buttons to the plan's.
        korvi::ui::followInTabOrder(m_policies, m_card);
    } else {
        // setBusy() does not reach this panel. A press on it during an action ends at the test at
        // the top of calculate().
        m_emptyPlan = new KorviEmptyState(
            QStringLiteral("shopping_cart"), QStringLiteral("لا توجد خطة شراء حالياً"),
            QStringLiteral("يتم إنشاء الخطة من بيانات المبيعات والمخزون الفعلي للصيدلية."),
            QStringLiteral("احتساب خطة جديدة"),
            [this] { korvi::ordering::launch(this, calculate(), "calculating a purchase plan"); }, this);
        m_emptyPlan->setObjectName(QStringLiteral("replenishment-no-plan"));
        m_planHolder->addWidget(m_emptyPlan);
        korvi::ui::followInTabOrder(m_policies, m_emptyPlan);
    }
    m_states->setCurrentIndex(2);
}

void SmartPurchasePage::setBusy(bool busy)
{
    // The flag is stored even without a card, because the next card takes its starting state from
    // it.
    m_busy = busy;
    if (m_card != nullptr)
        m_card->setBusy(busy);
}

void SmartPurchasePage::say(const QString &text, bool error)
{
    if (error)
        KorviSnackBar::showError(this, text);
    else
        KorviSnackBar::show(this, text);
}

// Asks for the two day counts and then starts the calculation. A dismissed dialog ends it without
// a request.
QCoro::Task<> SmartPurchasePage::calculate()
{
    if (m_busy)
        co_return;
    QPointer<SmartPurchasePage> self(this);
    // Busy from the first press: a second press finds the sheet open and
    // asks nothing. The flag is handed on to the calculation that follows.
    setBusy(true);
    auto asking = PlanCalculationDialog::ask(this);
    const std::optional<PlanCalculationDialog::Choice> choice = co_await std::move(asking);
    if (!self)
        co_return;
    // run() refuses to start while the flag is set, so it is lowered first. Nothing waits between
    // here and run(), which raises it again as soon as it is called, so no press can slip in.
    setBusy(false);
    if (!choice)
        co_return;
    std::shared_ptr<ReplenishmentApi> api = m_api;
    const PlanCalculationDialog::Choice days = *choice;
    // A calculation makes a new plan: there is nothing to read back.
    auto running = run([api, days]() { return api->calculate(days.lookbackDays, days.coverageDays); });
    co_await std::move(running);
}

// The id is taken by value because the coroutine outlives the signal that brought it, and the card
// that sent it is replaced by the reload.
QCoro::Task<> SmartPurchasePage::approve(QString publicId)
{
    QPointer<SmartPurchasePage> self(this);
    auto asking = confirmAction(QStringLiteral("تأكيد الاعتماد"),
                                QStringLiteral("سيتم تثبيت هذه الخطة لتصبح جاهزة للتحويل إلى السلة."),
                                QStringLiteral("اعتماد خطة الشراء"));
    // The order matters: the wait comes first, and only then is the page tested, because it can
    // disappear while the question is open.
    if (!co_await std::move(asking) || !self)
        co_return;
    std::shared_ptr<ReplenishmentApi> api = m_api;
    // The first callback sends the write. The second is used only for an uncertain outcome and
    // asks whether the plan is now "approved". run() keeps both in its own parameters, so their
    // captures last through the waits.
    auto running = run([api, publicId]() { return api->approve(publicId); },
                       [self, publicId]() -> QCoro::Task<bool> {
                           if (!self)
                               co_return false;
                           auto reading = self->hasSuggestionStatus(publicId, QStringLiteral("approved"));
                           co_return co_await std::move(reading);
                       });
    co_await std::move(running);
}

// Follows the same course as approve(), but also tells the owner of the page that the cart has
// changed.
QCoro::Task<> SmartPurchasePage::addToCart(QString publicId)
{
    QPointer<SmartPurchasePage> self(this);
    auto asking = confirmAction(QStringLiteral("تأكيد الإضافة"),
                                QStringLiteral("ستُراجع الأسعار والتوفر مرة أخرى قبل إنشاء سطور السلة."),
                                QStringLiteral("إضافة الخطة إلى السلة"));
    if (!co_await std::move(asking) || !self)
        co_return;
    std::shared_ptr<ReplenishmentApi> api = m_api;
    auto running = run([api, publicId]() { return api->addToCart(publicId); },
                       [self, publicId]() -> QCoro::Task<bool> {
                           if (!self)
                               co_return false;
                           // The plan's own status serves as proof here: "cart_created" means the
                           // cart lines were made, so the cart itself need not be read.
                           auto reading = self->hasSuggestionStatus(publicId, QStringLiteral("cart_created"));
                           co_return co_await std::move(reading);
                       });
    // True for a plain success and for one confirmed by reading back, even if the reload after it
    // failed. In each of these cases the cart has changed.
    const bool added = co_await std::move(running);
    // The header's badge follows the cart as after any other cart change.
    if (added && self && m_cartChanged)
        m_cartChanged();
}

QCoro::Task<> SmartPurchasePage::cancel(QString publicId)
{
    QPointer<SmartPurchasePage> self(this);
    auto asking = confirmAction(QStringLiteral("تأكيد الإلغاء"),
                                QStringLiteral("لن يمكن اعتماد هذه الخطة أو تحويلها إلى السلة بعد الإلغاء."),
                                QStringLiteral("إلغاء خطة الشراء"));
    if (!co_await std::move(asking) || !self)
        co_return;
    std::shared_ptr<ReplenishmentApi> api = m_api;
    // Sent for a draft as well as for an approved plan; either way "cancelled" is the status that
    // confirms an uncertain outcome.
    auto running = run([api, publicId]() { return api->cancel(publicId); },
                       [self, publicId]() -> QCoro::Task<bool> {
                           if (!self)
                               co_return false;
                           auto reading = self->hasSuggestionStatus(publicId, QStringLiteral("cancelled"));
                           co_return co_await std::move(reading);
                       });
    co_await std::move(running);
}

QCoro::Task<> SmartPurchasePage::openPolicies()
{
    if (!m_api)
        co_return;
    // The dialog shares this page's client and holds its own reference to it. The null test above
    // keeps it from opening only to show a failure.
    auto waiting = korvi::ui::openAndWait(new ReplenishmentPoliciesPage(m_api, this));
    co_await std::move(waiting);
}

// Answers false at once, without a question, when another action is under way, so the callers need
// no busy test of their own.
QCoro::Task<bool> SmartPurchasePage::confirmAction(QString confirmLabel, QString message, QString title)
{
    if (m_busy)
        co_return false;
    // Busy from the first press: a second press finds the question open.
    // The flag is handed on to the write that follows a yes.
    QPointer<SmartPurchasePage> self(this);
    setBusy(true);
    auto asking = KorviQuestionDialog::ask(this, title, message, QStringLiteral("رجوع"), confirmLabel);
    const bool yes = co_await std::move(asking);
    // Lowered on a no as well as on a yes. After a yes the caller goes on to run(), which would
    // refuse to start with the flag still set.
    if (self)
        setBusy(false);
    // The answer is passed on even if the page is gone, which is why each caller tests its own
    // pointer as well.
    co_return yes;
}

// Reads the plan back and compares it with what the write should have produced. It does not catch
// a failed read: run() does, and counts it as unconfirmed. It needs a client, which run() has
// checked before calling it.
QCoro::Task<bool> SmartPurchasePage::hasSuggestionStatus(QString publicId, QString expectedStatus)
{
    std::shared_ptr<ReplenishmentApi> api = m_api;
    auto reading = api->suggestion(publicId);
    const QJsonObject plan = co_await std::move(reading);
    // The id must match too, so the status of another plan can never confirm this one.
    co_return planPublicId(plan) ==
        publicId &&korvi::json::recordText(plan.value(QStringLiteral("status"))) == expectedStatus;
}

// Sends one write and sees it through to a message. The result is true when the change is known to
// have been applied, directly or by reading back, and false when it failed, stayed uncertain or
// was not started.
QCoro::Task<bool> SmartPurchasePage::run(Action action, Reconcile reconcile)
{
    if (m_busy || !m_api)
        co_return false;
    QPointer<SmartPurchasePage> self(this);
    setBusy(true);
    bool done = false;
    std::exception_ptr failure;
    try {
        auto task = action();
        co_await std::move(task);
        // Reached only if the wait did not throw, so `done` and `failure` exclude each other.
        done = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // With the page gone there is nothing to show or release, but the caller still learns whether
    // the write went through.
    if (!self)
        co_return done;

    // The busy flag falls when the runner ends, whatever it showed.
    struct Release
    {
        QPointer<SmartPurchasePage> page;
        // Runs at every co_return below, also after the page was destroyed during a later wait;
        // the QPointer is null then and nothing is touched.
        ~Release()
        {
            if (page)
                page->setBusy(false);
        }
    } release{self};

    if (done) {
        // Said before the reload, so the user hears of the success without waiting for the second
        // request.
        say(successText());
        auto refreshing = load();
        const bool refreshed = co_await std::move(refreshing);
        if (!self)
            co_return true;
        // The write stands even though the view could not be read again. The user is told so, and
        // the result stays true so that nobody repeats the action.
        if (!refreshed)
            say(refreshFailedText(), true);
        co_return true;
    }

    const ApiException *apiError = nullptr;
    // The caught error is copied because the reference ends with its handler, and co_await is not
    // allowed inside a handler. The pointer stays null for other kinds of exception.
    std::optional<ApiException> caught;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        caught = error;
        apiError = &*caught;
    } catch (...) {
    }
    // Other exceptions carry neither a message for the user nor word of an uncertain outcome, so a
    // general text is shown and nothing is reloaded.
    if (apiError == nullptr) {
        say(failedText(), true);
        co_return false;
    }
    // Stays false for a definite refusal, where no reload takes place and the server's message is
    // shown alone.
    bool refreshed = false;
    if (apiError->outcomeUncertain()) {
        // The change may have been applied: ask the server, never resend.
        bool confirmed = false;
        if (reconcile) {
            try {
                auto checking = reconcile();
                confirmed = co_await std::move(checking);
            } catch (...) {
                // A check that fails proves nothing either way, so the outcome stays unconfirmed
                // and the original error is the one reported.
                confirmed = false;
            }
        }
        if (!self)
            co_return confirmed;
        // Reloads whether or not the change was confirmed, so the card shows the plan's present
        // status before the user decides what to do next.
        auto refreshing = load();
        refreshed = co_await std::move(refreshing);
        if (!self)
            co_return confirmed;
        // A confirmed change counts as a success even if this reload failed; the failure panel
        // then stands on the page beside the message.
        if (confirmed) {
            say(confirmedText());
            co_return true;
        }
    }
    // The suffix says that the view was updated, so it is added only when the reload worked. An
    // uncertain error followed by a failed reload shows the bare message, as a definite refusal
    // does.
    say(apiError->outcomeUncertain() && refreshed ? apiError->message() + uncertainSuffix()
                                                  : apiError->message(),
        true);
    co_return false;
}
