/*
 * Drives the smart purchase page, the policies dialog and the management shell with clicks and
 * keys against one development server. A typical test builds a client, opens a page on it, waits
 * until the page is idle, acts, and then compares what is shown with the requests in the server's
 * journal. Faults and the journal are cleared before each test, but the server's data is not, so
 * plans and policy edits carry over. Tests that need a known plan therefore calculate a new draft
 * first, and the wait for an idle page comes before the next click because a busy page disables
 * its plan buttons.
 */
#include "app/desktop/korvi_desktop_workspace.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/replenishment/plan_calculation_dialog.h"
#include "app/screens/replenishment/plan_card.h"
#include "app/screens/replenishment/policy_editor_dialog.h"
#include "app/screens/replenishment/policy_row_cards.h"
#include "app/screens/replenishment/replenishment_policies_page.h"
#include "app/screens/replenishment/smart_purchase_page.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/services/auth_api.h"
#include "app/services/pharmacy_api.h"
#include "app/services/replenishment_api.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/e2e/ordering/order_screens_fixture.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

using korvi::services::ReplenishmentApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::requestsTo;
using korvi::test::screenWaitMs;
using korvi::test::snackShows;
using korvi::test::waitForShown;

namespace {

// Tests extend this path to pick out one endpoint in the journal, or use it alone to count
// requests to the whole module.
const QString base = QStringLiteral("/api/v1/pharmacy/replenishment");

// The page's own client, as one device of a demo pharmacy sees it.
struct Replenishment
{
    // Owns the client that api points to, so it has to stay declared before api: it is then built
    // first and destroyed last.
    korvi::test::OrderingDevice<ReplenishmentApi> device;
    // The deleter does nothing because device owns the client; the pointer only gives the page the
    // shared_ptr it takes. Its copies must not outlive this struct, so tests declare the page
    // after it and the page is destroyed first.
    std::shared_ptr<ReplenishmentApi> api;

    // The defaults select the first pharmacy and its owner's account. The staff test passes
    // another phone, and the test that starts without a plan passes pharmacy 2.
    explicit Replenishment(DevServer &server, qint64 pharmacyId = 1,
                           const QString &phone = QStringLiteral("07700000001"))
        : device(server, phone)
        , api(std::shared_ptr<ReplenishmentApi>(&device.client, [](ReplenishmentApi *) {}))
    {
        // The scope is set before any page is built on the client, so the first load already asks
        // for the right pharmacy.
        device.scope.setPharmacy(pharmacyId);
    }
};

// Waits until the page is neither loading nor running an action, and returns false on a timeout. A
// failed load also ends the wait with true, so tests that care check state() afterwards.
bool loaded(SmartPurchasePage &page)
{
    return QTest::qWaitFor(
        [&] { return page.state() != SmartPurchasePage::State::Loading && !page.isBusy(); }, screenWaitMs);
}

// Gives an empty string when there is no plan card, which lets the retrying comparisons poll it
// while the page is being rebuilt.
QString planStatusOf(SmartPurchasePage &page)
{
    return page.planCard() != nullptr ? page.planCard()->plan().value(QStringLiteral("status")).toString()
                                      : QString();
}

// Returns the captions in the card's own order, so comparing the list checks which actions a
// status offers and how they are arranged.
QStringList buttonsOf(SmartPurchasePage &page)
{
    QStringList names;
    if (page.planCard() != nullptr) {
        for (QPushButton *button : page.planCard()->actionButtons())
            names.append(button->text());
    }
    return names;
}

// Needs a plan card to exist. Where the card may be missing for a moment, callers test planCard()
// first in the same condition.
QString publicIdOf(SmartPurchasePage &page)
{
    return page.planCard()->plan().value(QStringLiteral("public_id")).toString();
}

// Answers the confirmation that the page opens.
bool confirm(QWidget *page, bool yes = true)
{
    // The question opens asynchronously after the click, so it is waited for. False means that
    // none appeared in time, whichever answer was asked for.
    auto *question = waitForShown<KorviQuestionDialog>(page);
    if (question == nullptr)
        return false;
    (yes ? question->yesButton() : question->noButton())->click();
    return true;
}

// Accepts the calculation sheet with the values it opens with, which the first test finds in the
// request as 30 and 14 days.
bool startCalculation(QWidget *page)
{
    auto *sheet = waitForShown<PlanCalculationDialog>(page);
    if (sheet == nullptr)
        return false;
    sheet->startButton()->click();
    return true;
}

// The journal keeps a request's body as text. A body that is missing or is not a JSON object comes
// out as an empty object, which then fails the comparison.
QJsonObject bodyOf(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// Lets the new size be laid out before the picture is taken. The width goes into the name, so
// replenishment-page at 1450 is saved as replenishment-page-1450 and does not overwrite the one at
// 1080.
void shoot(QWidget *widget, const QString &name, QSize size)
{
    widget->resize(size);
    QCoreApplication::processEvents();
    korvi::test::saveScreenshot(widget, name + QLatin1Char('-') + QString::number(size.width()));
}

// The index of the first policy row `wanted` accepts, or -1.
int firstRow(const QList<PolicyRow> &rows, const std::function<bool(const PolicyRow &)> &wanted)
{
    const auto found = std::find_if(rows.cbegin(), rows.cend(), wanted);
    return found == rows.cend() ? -1 : int(found - rows.cbegin());
}

} // namespace

// The smart purchase page and the policies page against the devserver: the
// plan's life cycle, the runner's one action at a time, its read-back after
// a lost answer, and the policy editor's change set.
class TestE2eSmartPurchase final : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests in this class, so whatever one of them writes is still there for the
    // next.
    std::unique_ptr<DevServer> m_server;

    // A fresh draft of the first pharmacy, then the page showing it.
    void freshDraft(Replenishment &replenishment, SmartPurchasePage &page)
    {
        // The plan is made through the client and not through the page, so the page does not know
        // about it until its refresh button is pressed.
        QVERIFY(!outcomeOf(replenishment.api->calculate(30, 14)).error);
        page.refreshButton()->click();
        QVERIFY(loaded(page));
        // Starting from a draft matters because an approved, cancelled or used plan offers other
        // buttons.
        QCOMPARE(planStatusOf(page), QStringLiteral("draft"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme is installed before the first widget is created, so that sizes and colours are
        // those the tests expect.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // A fault that an earlier test armed but did not trigger would otherwise hit this one.
        QVERIFY(m_server->clearFaults());
        // Request counts start from zero in each test.
        QVERIFY(m_server->clearJournal());
        // Widgets that the previous test scheduled for deletion are deleted now. Qt would
        // otherwise leave them until control returns to a suitable event loop, where they could
        // still react during this test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The second pharmacy has no plan yet: calculate, approve, add to the
    // cart, then calculate again and cancel.
    void aPlanFromNothingToTheCart()
    {
        // The other tests work in pharmacy 1, so the plans they leave behind do not show up here.
        Replenishment replenishment(*m_server, 2);
        int cartChanges = 0;
        // The callback is how the page reports a changed cart; counting its calls shows later that
        // only the successful addition triggers it.
        SmartPurchasePage page(replenishment.api, [&cartChanges] { ++cartChanges; });
        page.resize(1450, 900);
        page.show();
        QVERIFY(loaded(page));
        QCOMPARE(page.state(), SmartPurchasePage::State::Loaded);
        // Without a plan the page shows an empty panel in place of the card, and the panel's
        // button is the way to start a calculation.
        QVERIFY(page.planCard() == nullptr);
        QVERIFY(page.emptyPlan() != nullptr);
        QCOMPARE(page.emptyPlan()->actionButton()->text(), QStringLiteral("احتساب خطة جديدة"));
        shoot(&page, QStringLiteral("replenishment-no-plan"), {1080, 680});

        page.emptyPlan()->actionButton()->click();
        QVERIFY(startCalculation(&page));
        QVERIFY(snackShows(&page, SmartPurchasePage::successText()));
        QVERIFY(loaded(page));
        QCOMPARE(planStatusOf(page), QStringLiteral("draft"));
        const QList<QJsonObject> calculations = requestsTo(*m_server, "POST", base + "/calculate");
        QCOMPARE(calculations.size(), 1);
        // These are the sheet's untouched defaults, sent as they stand.
        QCOMPARE(bodyOf(calculations.first()),
                 (QJsonObject{{"lookback_days", 30}, {"target_coverage_days", 14}}));
        QVERIFY(page.planCard()->approveButton() != nullptr);

        page.planCard()->approveButton()->click();
        QVERIFY(confirm(&page));
        // confirm() only clicks the answer, and the request runs afterwards, so the status has to
        // be polled.
        QTRY_COMPARE_WITH_TIMEOUT(planStatusOf(page), QStringLiteral("approved"), screenWaitMs);
        // The new status can appear while the action is still finishing, when the buttons are
        // disabled and a click would be lost.
        QVERIFY(loaded(page));
        // Approval replaces the draft's buttons: an approved plan can only be added to the cart or
        // cancelled.
        QCOMPARE(buttonsOf(page), (QStringList{"إضافة الخطة إلى السلة", "إلغاء الخطة"}));

        // Declining the confirmation sends nothing.
        page.planCard()->addToCartButton()->click();
        QVERIFY(confirm(&page, false));
        QVERIFY(requestsTo(*m_server, "POST", base + "/suggestions/" + publicIdOf(page) + "/add-to-cart")
                    .isEmpty());

        // Kept so that the plan calculated further down can be told apart from this one.
        const QString id = publicIdOf(page);
        page.planCard()->addToCartButton()->click();
        QVERIFY(confirm(&page));
        QTRY_COMPARE_WITH_TIMEOUT(planStatusOf(page), QStringLiteral("cart_created"), screenWaitMs);
        QVERIFY(loaded(page));
        // Exactly one, although an approval and a declined addition came before it.
        QCOMPARE(cartChanges, 1);
        QCOMPARE(buttonsOf(page), QStringList{"إعادة الاحتساب"});
        // Reads the cart from the server with a separate client, so the result does not depend on
        // what the page believes.
        korvi::test::OrderingDevice<korvi::services::PharmacyApi> ordering(*m_server);
        ordering.scope.setPharmacy(2);
        const auto cart = outcomeOf(ordering.client.getCart(2));
        QVERIFY(cart.value);
        QVERIFY(cart.value->itemsCount > 0);

        page.planCard()->calculateButton()->click();
        QVERIFY(startCalculation(&page));
        // The wait is for a different id, because that is what proves a new plan has arrived. The
        // card is tested for null first, since publicIdOf() needs one.
        QTRY_VERIFY_WITH_TIMEOUT(page.planCard() != nullptr && publicIdOf(page) != id, screenWaitMs);
        QVERIFY(loaded(page));
        page.planCard()->cancelButton()->click();
        QVERIFY(confirm(&page));
        QTRY_COMPARE_WITH_TIMEOUT(planStatusOf(page), QStringLiteral("cancelled"), screenWaitMs);
        QVERIFY(loaded(page));
        // The label is found by object name as a plain QWidget, so its text is read through the
        // property system.
        QCOMPARE(page.planCard()
                     ->findChild<QWidget *>(QStringLiteral("replenishment-plan-status"))
                     ->property("text")
                     .toString(),
                 QStringLiteral("ملغاة"));
        // A cancelled plan is finished in the same way as one already in the cart: only a new
        // calculation is left.
        QCOMPARE(buttonsOf(page), QStringList{"إعادة الاحتساب"});
    }

    // An approval whose answer was lost: the page reads the plan back
    // instead of sending again.
    void aLostAnswerIsReadBack_data()
    {
        // To the client both rows look alike, a connection that ends without an answer. Only
        // reading the plan shows the difference: approved when the server had applied the request,
        // still a draft when it had not.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("status");
        QTest::newRow("applied, answer lost") << "apply_then_close"
                                              << "approved";
        QTest::newRow("closed before it was applied") << "close_before"
                                                      << "draft";
    }

    void aLostAnswerIsReadBack()
    {
        QFETCH(QString, kind);
        QFETCH(QString, status);
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(loaded(page));
        freshDraft(replenishment, page);
        // The fault below is tied to this plan's own approval path, so the id must be known before
        // it is armed.
        const QString id = publicIdOf(page);
        const QString approvePath = base + "/suggestions/" + id + "/approve";
        QVERIFY(m_server->armFault(DevServer::fault("POST", approvePath, kind)));
        // Drops the requests of the load and the refresh, so that the counts at the end cover the
        // approval and its read-back alone.
        QVERIFY(m_server->clearJournal());

        page.planCard()->approveButton()->click();
        QVERIFY(confirm(&page));
        // If the read-back finds the plan approved, the page reports a confirmed success. If it
        // still finds a draft, the page keeps the connection message and adds that the result is
        // uncertain.
        const QString expected =
            status == u"approved" ? SmartPurchasePage::confirmedText()
                                  : QStringLiteral("تعذر تأكيد نتيجة العملية بسبب انقطاع الاتصال. حدّث الشاشة "
                                                   "قبل إعادة المحاولة.") +
                                        SmartPurchasePage::uncertainSuffix();
        QVERIFY(snackShows(&page, expected));
        QVERIFY(loaded(page));
        QCOMPARE(planStatusOf(page), status);
        // One POST shows that the approval was not sent again, even in the row where it never took
        // effect.
        QCOMPARE(requestsTo(*m_server, "POST", approvePath).size(), 1);
        // One GET of this very plan is the read-back.
        QCOMPARE(requestsTo(*m_server, "GET", base + "/suggestions/" + id).size(), 1);
    }

    // A calculation makes a new plan: a lost answer is never read back.
    void aLostCalculationIsNotReadBack()
    {
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        // The server does carry out this calculation, so a second attempt would leave two new
        // plans.
        QVERIFY(m_server->armFault(DevServer::fault("POST", base + "/calculate", "apply_then_close")));
        QVERIFY(m_server->clearJournal());
        // Starts the calculation directly instead of through a button, because the plan left by an
        // earlier test may be in a status whose card has no calculate button.
        korvi::ordering::launch(&page, page.calculate(), "calculating");
        QVERIFY(startCalculation(&page));
        QVERIFY(
            snackShows(&page, QStringLiteral("تعذر تأكيد نتيجة العملية بسبب انقطاع الاتصال. حدّث الشاشة قبل "
                                             "إعادة المحاولة.") +
                                  SmartPurchasePage::uncertainSuffix()));
        QVERIFY(loaded(page));
        QCOMPARE(requestsTo(*m_server, "POST", base + "/calculate").size(), 1);
        // The trailing slash limits the check to single plans, which is where a read-back would
        // go.
        QVERIFY(requestsTo(*m_server, "GET", base + "/suggestions/").isEmpty());
    }

    // Known to be unreachable: the client's refusal alone, nothing sent, no refresh.
    void anUnreachableServerGetsNothing()
    {
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        freshDraft(replenishment, page);
        // Only the client's scope is told this; the server keeps running, so a request sent by
        // mistake would reach it and appear in the journal.
        replenishment.device.scope.setServerKnownUnavailable(true);
        QVERIFY(m_server->clearJournal());
        page.planCard()->approveButton()->click();
        QVERIFY(confirm(&page));
        QVERIFY(
            snackShows(&page, QStringLiteral("لا يمكن الوصول إلى الخادم حالياً. لم تُرسل العملية؛ أعد المحاولة "
                                             "بعد عودة الاتصال.")));
        QVERIFY(loaded(page));
        // Checks requests of every kind, so a refresh after the refusal would fail the test as
        // well as the approval itself.
        QVERIFY(korvi::test::apiRequests(*m_server).isEmpty());
        QCOMPARE(planStatusOf(page), QStringLiteral("draft"));
    }

    // While an approval waits for its answer, nothing else starts.
    void oneActionAtATime()
    {
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        freshDraft(replenishment, page);
        const QString approvePath = base + "/suggestions/" + publicIdOf(page) + "/approve";
        // The answer is held back for 3000 ms, which leaves time for the checks below while the
        // first approval is still pending.
        QVERIFY(m_server->armFault(DevServer::fault("POST", approvePath, "delay", {{"delay_ms", 3000}})));
        page.planCard()->approveButton()->click();
        QVERIFY(confirm(&page));
        // The page becomes busy only after the answer to the question has been processed, so this
        // is polled too.
        QTRY_VERIFY_WITH_TIMEOUT(page.isBusy(), screenWaitMs);
        for (QPushButton *button : page.planCard()->actionButtons())
            QVERIFY(!button->isEnabled());
        // A second approval asks nothing and sends nothing.
        korvi::ordering::launch(&page, page.approve(publicIdOf(page)), "approving again");
        // Gives a second question the chance to open before the loop looks for one.
        QCoreApplication::processEvents();
        // The answered question may still exist as a hidden child, so visibility is checked and
        // not the number of objects.
        for (auto *question : page.findChildren<KorviQuestionDialog *>())
            QVERIFY(!question->isVisible());
        // Goes to the runner directly, below the page's own actions. A busy runner turns the work
        // down with a plain false and not with an error.
        const auto refused =
            outcomeOf(page.run([]() -> QCoro::Task<QJsonObject> { co_return QJsonObject(); }));
        QCOMPARE(refused.value, std::optional<bool>(false));
        // The success message belongs to the first approval, which the refused attempts must not
        // have disturbed.
        QVERIFY(snackShows(&page, SmartPurchasePage::successText()));
        QVERIFY(loaded(page));
        QCOMPARE(planStatusOf(page), QStringLiteral("approved"));
        QCOMPARE(requestsTo(*m_server, "POST", approvePath).size(), 1);
    }

    // Two quick presses on a plan's button ask once and write once; a
    // dismissed question or sheet frees the buttons and sends nothing.
    void aDoublePressWritesOnce_data()
    {
        // button picks the action, yes says whether the dialog is accepted, and status is what the
        // plan must show at the end. A calculation ends in draft either way, so the test compares
        // ids to see whether a new plan was made.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("status");
        QTest::newRow("approve") << QStringLiteral("approve") << true << QStringLiteral("approved");
        QTest::newRow("cancel") << QStringLiteral("cancel") << true << QStringLiteral("cancelled");
        QTest::newRow("calculate") << QStringLiteral("calculate") << true << QStringLiteral("draft");
        QTest::newRow("approve, dismissed") << QStringLiteral("approve") << false << QStringLiteral("draft");
        QTest::newRow("calculate, dismissed")
            << QStringLiteral("calculate") << false << QStringLiteral("draft");
    }

    void aDoublePressWritesOnce()
    {
        QFETCH(QString, button);
        QFETCH(bool, yes);
        QFETCH(QString, status);
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        freshDraft(replenishment, page);
        // Remembered for the calculating rows, where the status is draft both before and after.
        const QString id = publicIdOf(page);
        QVERIFY(m_server->clearJournal());
        const bool calculating = button == u"calculate";
        // The three buttons are all present because the plan is a fresh draft.
        QPushButton *pressed = calculating            ? page.planCard()->calculateButton()
                               : button == u"approve" ? page.planCard()->approveButton()
                                                      : page.planCard()->cancelButton();
        // The second press comes before the question takes the window.
        QTest::mouseClick(pressed, Qt::LeftButton);
        QTest::mouseClick(pressed, Qt::LeftButton);
        // Both presses must have had their effect before the dialogs are counted.
        QCoreApplication::processEvents();
        // Questions and calculation sheets are added together, so one dialog of either kind gives
        // 1, while a second press that got through would give 2.
        int asked = 0;
        for (auto *question : page.findChildren<KorviQuestionDialog *>())
            asked += question->isVisible() ? 1 : 0;
        for (auto *sheet : page.findChildren<PlanCalculationDialog *>())
            asked += sheet->isVisible() ? 1 : 0;
        QCOMPARE(asked, 1);
        if (calculating && yes) {
            QVERIFY(startCalculation(&page));
            QTRY_VERIFY_WITH_TIMEOUT(page.planCard() != nullptr && publicIdOf(page) != id, screenWaitMs);
        } else if (calculating) {
            // The sheet is dismissed by rejecting it, whereas the questions are dismissed with
            // their no button.
            auto *sheet = waitForShown<PlanCalculationDialog>(&page);
            QVERIFY(sheet != nullptr);
            sheet->reject();
        } else {
            QVERIFY(confirm(&page, yes));
        }
        // Dismissing has to end the busy state as well, otherwise the page would stay locked with
        // nothing running.
        QTRY_VERIFY_WITH_TIMEOUT(!page.isBusy(), screenWaitMs);
        QVERIFY(loaded(page));
        QCOMPARE(planStatusOf(page), status);
        // Counts POSTs to the whole module, so a repeated request and one to the wrong action
        // would both be noticed. An accepted row gives 1 and a dismissed row gives 0.
        QCOMPARE(requestsTo(*m_server, "POST", base).size(), yes ? 1 : 0);
        // The buttons must be usable again after either ending.
        for (QPushButton *action : page.planCard()->actionButtons())
            QVERIFY(action->isEnabled());
    }

    // The staff member may not approve: the server's refusal is the message.
    void staffApprovalIsRefused()
    {
        // Same pharmacy as the owner, but signed in as the staff member.
        Replenishment replenishment(*m_server, 1, QStringLiteral("07700000002"));
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        {
            // The draft is made with the owner's account, so that the approval below is the only
            // thing the staff account attempts.
            Replenishment owner(*m_server);
            QVERIFY(!outcomeOf(owner.api->calculate(30, 14)).error);
        }
        page.refreshButton()->click();
        QVERIFY(loaded(page));
        QCOMPARE(planStatusOf(page), QStringLiteral("draft"));
        // The button is shown to staff too, so the refusal comes from the server after the
        // confirmation.
        page.planCard()->approveButton()->click();
        QVERIFY(confirm(&page));
        QVERIFY(snackShows(&page, QStringLiteral("لا تملك صلاحية تنفيذ هذه العملية في هذه الصيدلية.")));
        QVERIFY(loaded(page));
        // The refused approval must leave the plan as it was.
        QCOMPARE(planStatusOf(page), QStringLiteral("draft"));
    }

    void aFailedLoadOffersARetry()
    {
        Replenishment replenishment(*m_server);
        // Armed before the page exists, because the page's first load is the request that has to
        // fail.
        QVERIFY(m_server->armFault(DevServer::fault(
            "GET", base + "/summary", "status", {{"status", 500}, {"body", R"({"message":"عطل مؤقت."})"}})));
        SmartPurchasePage page(replenishment.api, {});
        page.resize(1080, 680);
        page.show();
        QVERIFY(loaded(page));
        QCOMPARE(page.state(), SmartPurchasePage::State::Failed);
        // The text shown is the message from the body of the 500 answer, not a general one.
        QCOMPARE(page.failureText(), QStringLiteral("عطل مؤقت."));
        QVERIFY(page.failurePanel() != nullptr);
        QCOMPARE(page.failurePanel()->actionButton()->text(), QStringLiteral("تحديث"));
        // The fault applies to one request, so the retry gets a real answer without clearing it.
        page.failurePanel()->actionButton()->click();
        QVERIFY(loaded(page));
        QCOMPARE(page.state(), SmartPurchasePage::State::Loaded);
        QVERIFY(page.warningCard()->isVisible());
        // The demo data contains items not linked to the catalogue, which is what makes the
        // warning card appear.
        QVERIFY(page.unlinkedValue()->text().toInt() > 0);
        shoot(&page, QStringLiteral("replenishment-page"), {1450, 900});
        shoot(&page, QStringLiteral("replenishment-page"), {1080, 680});
    }

    // Inside the signed-in shell: the module shows the page, and a plan
    // added to the cart raises the header's badge.
    void theShellsBadgeFollowsAPlanAddedToTheCart()
    {
        using korvi::offline::OfflineRuntime;
        constexpr qint64 pharmacyId = 1;
        {
            // Empties the cart first, so that the badge starts at 0 and any later rise must come
            // from the plan. The lines are deleted one by one through the client, before the shell
            // is opened.
            korvi::test::OrderingDevice<korvi::services::PharmacyApi> ordering(*m_server);
            const auto cart = outcomeOf(ordering.client.getCart(pharmacyId));
            QVERIFY(cart.value);
            for (const auto &group : cart.value->warehouseGroups) {
                for (const auto &line : group.items)
                    QVERIFY(outcomeOf(ordering.client.deleteItem(line.id)).value);
            }
            // Leaves an approved plan for the shell's page to find, since only an approved plan
            // offers the button that adds it to the cart.
            Replenishment replenishment(*m_server);
            const auto draft = outcomeOf(replenishment.api->calculate(30, 14));
            QVERIFY(draft.value);
            QVERIFY(
                !outcomeOf(replenishment.api->approve((*draft.value)[QStringLiteral("public_id")].toString()))
                     .error);
        }
        // The preparation above also fetched the cart, and the shell's single request is counted
        // below.
        QVERIFY(m_server->clearJournal());
        // The folder, stores, clock, scheduler and connectivity source are handed to the runtime,
        // so they stay in this function's scope until the instance is torn down at its end.
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeClock clock(QDateTime::currentDateTimeUtc());
        korvi::platform::FakeScheduler scheduler(clock);
        korvi::platform::FakeConnectivitySource connectivity;
        // The runtime takes its sign-in from the secure store, so a token made by the server is
        // written there under the pipeline's key before the runtime is built.
        const QString token = m_server->mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), token);
        // Points the application's clients at the test server. It is set before the runtime is
        // created, so that nothing is built with another origin.
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        auto runtime =
            std::make_unique<OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                             std::make_unique<korvi::test::ScriptedProbe>(scheduler));
        // The pharmacy is selected before the runtime becomes the shared instance and is
        // initialized.
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        OfflineRuntime::setUpInstance(std::move(runtime));
        QVERIFY(!outcomeOf(OfflineRuntime::instance().initialize()).error);
        // The shell is opened only after the first reachability check has ended.
        outcomeOf(OfflineRuntime::instance().waitForInitialReachability());

        korvi::offline::FakeActiveScopeAccess scope;
        // The login has its own store and clock, separate from the runtime's, so signing in does
        // not replace the token written above.
        korvi::platform::MemorySecureStore authStore;
        korvi::platform::FakeClock authClock;
        korvi::services::AuthApi auth(scope, authStore, authClock);
        auth.setApiBase(QUrl(m_server->apiUrl()));
        auto signedIn = outcomeOf(auth.login(QStringLiteral("07700000001"), QStringLiteral("Korvi@2026")));
        QVERIFY(!signedIn.error && signedIn.value);
        // A login alone is not tied to a pharmacy; the shell needs a session with one selected,
        // and one that may open this module.
        const AuthSession session = signedIn.value->selectPharmacy(pharmacyId);
        QVERIFY(session.canOpenModule(QStringLiteral("replenishment")));
        {
            // This block makes the shell go away before the deferred deletions and the teardown
            // below. The preferences and the workspace are declared before the shell because its
            // environment holds pointers to them, so they must be destroyed after it.
            korvi::platform::MemoryPreferencesStore preferences;
            KorviDesktopWorkspace workspace;
            ManagementDesktopShell::Environment environment;
            environment.preferences = &preferences;
            environment.workspace = &workspace;
            ManagementDesktopShell shell(
                session, []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; },
                environment);
            shell.resize(1450, 900);
            shell.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shell));
            // The badge would also read 0 before any cart was fetched, so the test first waits for
            // the shell's own request.
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*m_server, "GET", QStringLiteral("/api/v1/cart")).size(), 1,
                                      screenWaitMs);
            QCOMPARE(shell.header()->cartCount(), 0);

            shell.open(QStringLiteral("replenishment"));
            QCOMPARE(workspace.activeId(), QStringLiteral("replenishment"));
            // The shell hands out its pages as a general type, and the cast also proves that the
            // module shows the real page.
            auto *page = qobject_cast<SmartPurchasePage *>(shell.pageOf(QStringLiteral("replenishment")));
            QVERIFY(page != nullptr);
            QVERIFY(loaded(*page));
            QCOMPARE(planStatusOf(*page), QStringLiteral("approved"));
            // The stage shows the page after its entrance; let it settle before the picture.
            QTest::qWait(300);
            korvi::test::saveScreenshot(&shell, QStringLiteral("shell-replenishment-1450"));
            page->planCard()->addToCartButton()->click();
            QVERIFY(confirm(page));
            QTRY_COMPARE_WITH_TIMEOUT(planStatusOf(*page), QStringLiteral("cart_created"), screenWaitMs);
            // The badge is updated separately from the plan's status and may follow later, so it
            // has a wait of its own.
            QTRY_VERIFY_WITH_TIMEOUT(shell.header()->cartCount() > 0, screenWaitMs);
        }
        // The shell's pages are deleted here, while the runtime they may still use exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A grace for the closed pages' last timers before the runtime goes;
        // nothing is checked after it.
        QTest::qWait(100);
        OfflineRuntime::tearDownInstance();
    }

    // The policies: unlinked rows do not open; a save sends only what changed.
    void policiesSendOnlyTheirChanges()
    {
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(loaded(page));
        page.policiesButton()->click();
        auto *policies = waitForShown<ReplenishmentPoliciesPage>(&page);
        QVERIFY(policies != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(policies->state(), ReplenishmentPoliciesPage::State::Listed, screenWaitMs);
        // This refers to the model's own list, so the values needed after a refresh are copied out
        // of it first.
        const QList<PolicyRow> &rows = policies->model()->rows();
        const int unlinked = firstRow(rows, [](const PolicyRow &row) { return !row.linked; });
        // Excluded rows are passed over, so that the row edited below is an ordinary one. The loop
        // further down confirms that the list does contain excluded rows.
        const int linked = firstRow(rows, [](const PolicyRow &row) { return row.linked && !row.excluded; });
        QVERIFY(unlinked >= 0 && linked >= 0);
        QCOMPARE(rows.at(unlinked).subtitle, QStringLiteral("يجب ربط المادة بكتالوج المنصة"));
        bool excluded = false;
        for (const PolicyRow &row : rows)
            excluded = excluded || row.excluded;
        QVERIFY(excluded);
        shoot(policies, QStringLiteral("replenishment-policies"), {1450, 900});
        shoot(policies, QStringLiteral("replenishment-policies"), {1080, 680});

        korvi::test::clickCard(policies->listView(), unlinked);
        QCoreApplication::processEvents();
        // No editor object may exist at all, not even a hidden one.
        QVERIFY(policies->findChildren<PolicyEditorDialog *>().isEmpty());

        // A maximum set elsewhere, to be cleared here.
        const qint64 itemId = rows.at(linked).inventoryItemId;
        // Set through the client, not the dialog, so the editor can show it only after the
        // refresh.
        QVERIFY(!outcomeOf(replenishment.api->updatePolicy(itemId, {{"maximum_order_quantity", 40}})).error);
        policies->findChild<QPushButton *>(QStringLiteral("replenishment-policies-refresh"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(policies->state(), ReplenishmentPoliciesPage::State::Listed, screenWaitMs);
        // The update just made is itself a PATCH and would spoil the counts below.
        QVERIFY(m_server->clearJournal());

        // Unchanged: nothing is sent.
        korvi::test::clickCard(policies->listView(), linked);
        auto *editor = waitForShown<PolicyEditorDialog>(policies);
        QVERIFY(editor != nullptr);
        // Shows that the editor opened with the refreshed value and not with the one listed
        // before.
        QCOMPARE(editor->field(PolicyEditorDialog::maximumOrderKey)->text(), QStringLiteral("40"));
        editor->saveButton()->click();
        QVERIFY(snackShows(policies, ReplenishmentPoliciesPage::unchangedText()));
        QVERIFY(requestsTo(*m_server, "PATCH", base + "/policies").isEmpty());

        // The first editor has to be gone before the row is clicked again, or the wait for an
        // editor could find the old one.
        QTRY_VERIFY_WITH_TIMEOUT(policies->findChildren<PolicyEditorDialog *>().isEmpty(), screenWaitMs);
        korvi::test::clickCard(policies->listView(), linked);
        editor = waitForShown<PolicyEditorDialog>(policies);
        QVERIFY(editor != nullptr);
        // An emptied field that had a value counts as a change and is sent as null, which tells
        // the server to remove the limit.
        editor->field(PolicyEditorDialog::maximumOrderKey)->edit()->clear();
        editor->field(PolicyEditorDialog::coverageKey)->edit()->setText(QStringLiteral("21"));
        editor->saveButton()->click();
        QVERIFY(snackShows(policies, ReplenishmentPoliciesPage::savedText()));
        const QList<QJsonObject> patches = requestsTo(*m_server, "PATCH", base + "/policies/");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().value(QStringLiteral("path")).toString(),
                 base + "/policies/" + QString::number(itemId));
        // Only the two edited fields are in the body: the coverage changed to 21, and the maximum
        // went from 40 to null.
        QCOMPARE(bodyOf(patches.first()),
                 (QJsonObject{{"target_coverage_days", 21}, {"maximum_order_quantity", QJsonValue::Null}}));
        QTRY_COMPARE_WITH_TIMEOUT(policies->state(), ReplenishmentPoliciesPage::State::Listed, screenWaitMs);
        // The row's subtitle starts with the days of coverage, so its first two characters show
        // that the list was reloaded with the new value.
        QCOMPARE(policies->model()->rows().at(linked).subtitle.left(2), QStringLiteral("21"));
        policies->reject();
    }

    // A double press on a row opens one editor, and one on its save sends
    // one change: the row is busy from its press until the answer.
    void aPolicyIsSavedOnceOnADoublePress_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aPolicyIsSavedOnceOnADoublePress()
    {
        QFETCH(bool, keyboard);
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.show();
        QVERIFY(loaded(page));
        page.policiesButton()->click();
        auto *policies = waitForShown<ReplenishmentPoliciesPage>(&page);
        QVERIFY(policies != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(policies->state(), ReplenishmentPoliciesPage::State::Listed, screenWaitMs);
        // Unlinked rows open no editor, so a linked one is needed for the presses to have an
        // effect.
        const int linked = firstRow(policies->model()->rows(),
                                    [](const PolicyRow &row) { return row.linked && !row.excluded; });
        QVERIFY(linked >= 0);
        QVERIFY(m_server->clearJournal());
        QListView *list = policies->listView();
        if (keyboard) {
            // Key presses act on the current row, so the list gets the focus and the row is made
            // current first.
            list->setFocus();
            list->setCurrentIndex(list->model()->index(linked, 0));
            QTest::keyClick(list, Qt::Key_Return);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            korvi::test::clickCard(list, linked);
            korvi::test::clickCard(list, linked);
        }
        // Lets a second editor appear, if the second press got through, before they are counted.
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<PolicyEditorDialog>(policies), 1);
        auto *editor = waitForShown<PolicyEditorDialog>(policies);
        QVERIFY(editor != nullptr);
        // The two rows write different values because the first one's save stays on the server.
        // With the same number, the second run would find nothing changed and send nothing.
        editor->field(PolicyEditorDialog::coverageKey)
            ->edit()
            ->setText(keyboard ? QStringLiteral("25") : QStringLiteral("26"));
        // Space is the key that presses a focused button.
        korvi::test::pressTwice(editor->saveButton(), keyboard, Qt::Key_Space);
        QVERIFY(snackShows(policies, ReplenishmentPoliciesPage::savedText()));
        // One PATCH for two presses on save shows that the second was ignored while the first was
        // on its way.
        QCOMPARE(requestsTo(*m_server, "PATCH", base + "/policies/").size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(policies->findChildren<PolicyEditorDialog *>().isEmpty(), screenWaitMs);
        policies->reject();
    }

    // Tab reaches the policy rows, the arrows walk them, the focused row
    // wears a ring, and Enter opens the row's editor as a click does (an
    // unlinked row, as on a click, opens nothing).
    void policiesOpenFromTheKeyboard()
    {
        Replenishment replenishment(*m_server);
        SmartPurchasePage page(replenishment.api, {});
        page.resize(1080, 680);
        page.show();
        QVERIFY(loaded(page));
        page.policiesButton()->click();
        auto *policies = waitForShown<ReplenishmentPoliciesPage>(&page);
        QVERIFY(policies != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(policies->state(), ReplenishmentPoliciesPage::State::Listed, screenWaitMs);
        const QList<PolicyRow> &rows = policies->model()->rows();
        const int unlinked = firstRow(rows, [](const PolicyRow &row) { return !row.linked; });
        // Being linked is enough here; unlike in the tests above, excluded rows are not passed
        // over.
        const int linked = firstRow(rows, [](const PolicyRow &row) { return row.linked; });
        QVERIFY(unlinked >= 0 && linked >= 0);

        QListView *list = policies->listView();
        // Focus moves only in an active window, so the dialog is activated and waited for before
        // any Tab is sent.
        policies->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(policies));
        // The limit of 30 presses ends the loop if Tab never reaches the list, and the check after
        // it then fails.
        for (int presses = 0; presses < 30 && !list->hasFocus(); ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        // Arriving by Tab makes the first row current, so the arrows have a place to start from.
        QCOMPARE(list->currentIndex().row(), 0);

        // Moves by single arrow presses to a row above or below the current one. From row 0 to row
        // 3 it sends Down three times and the second loop does nothing; from 3 to 1 only the
        // second loop runs, twice.
        const auto walkTo = [&](int target) {
            while (list->currentIndex().row() < target)
                QTest::keyClick(list, Qt::Key_Down);
            while (list->currentIndex().row() > target)
                QTest::keyClick(list, Qt::Key_Up);
            return list->currentIndex().row() == target;
        };
        QVERIFY(walkTo(unlinked));
        QTest::keyClick(list, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(policies->findChildren<PolicyEditorDialog *>().isEmpty());
        // Enter in a dialog can also press a default button, so the dialog must still be open
        // after it.
        QVERIFY(policies->isVisible());

        QVERIFY(walkTo(linked));
        const QRect item = list->visualRect(list->currentIndex());
        // The viewport is grabbed and not the whole list, because visualRect() gives viewport
        // coordinates.
        const QImage image = list->viewport()->grab().toImage();
        // Reads the pixel just inside the middle of the row's top edge, where the ring is drawn.
        // The grabbed image is in device pixels, so the point is scaled: at a ratio of 2, the
        // point (100, 41) is read at (200, 82).
        QCOMPARE(image.pixelColor(QPoint(item.center().x(), item.top() + 1) * image.devicePixelRatio()).rgb(),
                 QColor::fromRgba(korvi::design::KorviTheme::tertiary).rgb());
        shoot(policies, QStringLiteral("replenishment-policies-focus"), {1080, 680});
        QTest::keyClick(list, Qt::Key_Return);
        auto *editor = waitForShown<PolicyEditorDialog>(policies);
        QVERIFY(editor != nullptr);
        // Closed without saving, so this test leaves the policy unchanged on the server.
        editor->reject();
        QTRY_VERIFY_WITH_TIMEOUT(policies->findChildren<PolicyEditorDialog *>().isEmpty(), screenWaitMs);
        policies->reject();
    }
};

// Real widgets are shown, focused and grabbed here, so the tests need a full QApplication.
QTEST_MAIN(TestE2eSmartPurchase)
#include "tst_e2e_smart_purchase.moc"
