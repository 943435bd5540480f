/*
 * Drives an offline centre card through failed and conflicting sales, using a real runtime and a
 * local development server, and checks what the user sees against what the outbox and the server
 * hold. Each test builds its own client with a temporary folder and fake clock, starts it, queues
 * sales locally, and synchronises so that the server's answers become issues in the card's list.
 * The issues are then settled by mouse clicks on the list and its dialog, and the outcome is read
 * back from the snack bar, the local operation and the server's sales. The server is shared by the
 * tests, so its faults and stock are reset before each one, while sales are told apart by their
 * operation ids.
 */
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/screens/offline/offline_issue_delegate.h"
#include "app/screens/offline/offline_issue_dialog.h"
#include "app/screens/offline/offline_issue_model.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QJsonArray>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using korvi::offline::HttpReachabilityProbe;
using korvi::offline::OfflineRuntime;
using korvi::offline::OutboxOperation;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using Button = OfflineIssueDelegate::Button;

namespace {

constexpr qint64 kPharmacy = 1;
constexpr qint64 kItem = 1001;
// Upper limit in milliseconds for the polling waits; they go on as soon as their condition holds,
// so a passing run rarely spends this long.
constexpr int waitMs = 15000;

QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// The offline centre over the real runtime and sync engine, signed in as the
// demo owner in the first demo pharmacy of the devserver. Wall time is a
// fake clock that starts at the real time (the server dates its leases by it).
struct Client
{
    // Members are built in this order and destroyed in reverse. The folders need the directory's
    // path, the scheduler needs the clock, and the runtime is handed all of them, so it must come
    // after them and be gone before the directory is removed.
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders{dir.path()};
    korvi::platform::FakeClock clock{QDateTime::currentDateTimeUtc()};
    korvi::platform::FakeScheduler scheduler{clock};
    korvi::platform::MemorySecureStore store;
    korvi::platform::FakeConnectivitySource connectivity;
    std::unique_ptr<OfflineRuntime> runtime;
    std::unique_ptr<OfflineCenterCard> card;

    // Only wires the runtime up: the sync engine gets its address before it is installed, and the
    // pharmacy scope is chosen with a token minted for the demo owner. Nothing is opened until
    // start() is called.
    explicit Client(DevServer &server)
    {
        runtime = std::make_unique<OfflineRuntime>(
            folders, store, clock, connectivity, scheduler,
            std::make_unique<HttpReachabilityProbe>(QUrl(server.apiUrl()), clock, scheduler));
        runtime->syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime->installSyncEngine();
        const QString token = server.mintToken(QStringLiteral("07700000001"));
        runtime->selectPharmacyScope(kPharmacy, {QStringLiteral("pharmacy.sales")}, token, 1);
        // The token is captured by value because the reader is kept by the runtime and outlives
        // this constructor's local variable.
        runtime->setTokenReader([token] { return std::optional<QString>(token); });
    }

    // The card goes first because it holds a reference to the runtime. The pending work is then
    // drained while the runtime still exists, since members are destroyed only after this body has
    // run.
    ~Client()
    {
        card.reset();
        settle();
    }

    // Must succeed before any other helper is used, as they rely on an initialised runtime and on
    // the card. If initialisation fails the card stays null; otherwise the result tells whether
    // the first reachability check left the client online.
    bool start()
    {
        if (outcomeOf(runtime->initialize()).error)
            return false;
        outcomeOf(runtime->waitForInitialReachability());
        card = std::make_unique<OfflineCenterCard>(*runtime);
        card->resize(1280, 820);
        card->show();
        return runtime->status().value().online();
    }

    void settle()
    {
        // Database work and event handlers can set each other off, so one pass of each may not be
        // enough. The number of rounds is fixed: this does not loop until everything is idle.
        for (int round = 0; round < 10; ++round) {
            runtime->database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    // A sale queued offline with its temporary local copy; without a
    // payment method when `method` is null.
    QString queueSale(const QJsonValue &method, qint64 quantity = 1)
    {
        // The fake clock does not move by itself, so without this step two sales queued in a row
        // would carry the same time.
        clock.advanceMs(1);
        // One local id ties the two records together: it is the id of the cached sale row and, as
        // text, the key held by both the payload and the local change. An id of 5 would give
        // "local:5".
        const qint64 localId = runtime->database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        QJsonObject payload{
            {"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", quantity}}}},
            {"discount_iqd", 0},
            {"customer_name", QStringLiteral("زبون تجريبي")},
            {"_local_key", localKey}};
        // Only a JSON null leaves the key out. An empty string is not null, so it is sent as an
        // empty payment method, which is what the tests for refused sales use.
        if (!method.isNull())
            payload.insert(QStringLiteral("payment_method"), method);
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The operation and its cached row are handed over in one call, and awaiting it means both
        // are in place before a test synchronises.
        await(runtime->database().enqueueWithLocalChanges(
            {QStringLiteral("sales"), id, QStringLiteral("sale.create"), payload},
            {{korvi::offline::CachedTable::Sales, QJsonObject{{"id", localId}, {"local_id", localId}},
              localKey}}));
        return id;
    }

    void sync()
    {
        // The spy has to exist before the synchronisation starts, or a reload signalled during it
        // would be missed. The outcome of the run itself is not checked here; callers look at the
        // status of their operations instead.
        QSignalSpy loaded(card.get(), &OfflineCenterCard::listsLoaded);
        outcomeOf(runtime->synchronize(true, true));
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), waitMs);
    }

    OutboxOperation operation(const QString &id)
    {
        // An id that is not in the outbox gives a default operation instead of reading an empty
        // optional.
        return await(runtime->database().operation(id)).value_or(OutboxOperation{});
    }

    // Gives -1 when the operation is not listed as an issue. Rows are looked up again for each use
    // because a reload of the list can move them.
    int rowOf(const QString &id) const
    {
        const QList<QJsonObject> &issues = card->issueModel()->issues();
        for (int i = 0; i < issues.size(); ++i) {
            if (issues[i].value(QStringLiteral("client_operation_id")).toString() == id)
                return i;
        }
        return -1;
    }

    // The row buttons are areas laid out by the delegate, not widgets, so their place has to be
    // asked for. Scrolling comes first because the visual rectangle depends on the scroll
    // position. An empty result means the row does not offer that button.
    QRect buttonAt(int row, Button button) const
    {
        QListView *list = card->issueList();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        return card->issueDelegate()->buttonRect(list->visualRect(index), list->layoutDirection(), index,
                                                 button);
    }

    // False means the issue is not listed or does not offer the button. True only means that the
    // click was sent, so callers still have to wait for its effect.
    bool click(const QString &id, Button button)
    {
        const int row = rowOf(id);
        const QRect rect = row < 0 ? QRect() : buttonAt(row, button);
        if (rect.isEmpty())
            return false;
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the list view itself.
        QTest::mouseClick(card->issueList()->viewport(), Qt::LeftButton, {}, rect.center());
        return true;
    }

    OfflineIssueDialog *dialog() const
    {
        // A closed dialog may still be a child of the card, so only a visible one counts.
        for (OfflineIssueDialog *open : card->findChildren<OfflineIssueDialog *>()) {
            if (open->isVisible())
                return open;
        }
        return nullptr;
    }

    QString snack() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(card.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }
};

} // namespace

// The offline centre's decisions against the devserver: a sale refused for
// its payment method and a sale in conflict with the server's stock, as the
// real sync engine leaves them, settled through the card's buttons.
class TestOfflineCenterFlows final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // An empty object means the server holds no sale for this operation; the tests use that to
    // show that a refused or discarded sale was never recorded.
    QJsonObject serverSale(const QString &operationId)
    {
        for (const QJsonValue &sale : m_server->serverSales(kPharmacy)) {
            if (sale.toObject().value(QStringLiteral("client_operation_id")).toString() == operationId)
                return sale.toObject();
        }
        return {};
    }

    // A sale without an operation id adds an empty string here, which newIds() filters out.
    QStringList serverSaleIds()
    {
        QStringList ids;
        for (const QJsonValue &sale : m_server->serverSales(kPharmacy))
            ids.append(sale.toObject().value(QStringLiteral("client_operation_id")).toString());
        return ids;
    }

    // With a and b recorded before and a, b and c on the server now, the result is just c. This
    // keeps the sales of earlier tests on the shared server out of the count.
    QStringList newIds(const QStringList &before)
    {
        QStringList added;
        for (const QString &id : serverSaleIds()) {
            if (!id.isEmpty() && !before.contains(id))
                added.append(id);
        }
        return added;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme is installed before any widget is created. If this or the server's start
        // fails, Qt Test runs none of the test functions.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before every test function and every data row. Some tests lower the stock to 3 or arm
    // an answer, and neither may carry over into the next one.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearSync());
        QVERIFY(m_server->setStock(kItem, 100000));
    }

    void aConflictAndAFailureWaitForADecision()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        // Fifty units against a stock of 3 cause the conflict. The second sale asks for one unit,
        // which the stock covers, so it is refused for its empty payment method alone.
        QVERIFY(m_server->setStock(kItem, 3));
        const QString oversold = c.queueSale(QStringLiteral("cash"), 50);
        const QString unpaid = c.queueSale(QStringLiteral(""));
        c.sync();

        QCOMPARE(c.operation(oversold).status, QStringLiteral("conflict"));
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("failed"));
        QCOMPARE(c.card->headline().title, t("المزامنة جزئية وتحتاج مراجعة"));
        QCOMPARE(c.card->chips()[1]->text(), t("فشل: 1"));
        QCOMPARE(c.card->chips()[2]->text(), t("تعارض: 1"));
        QVERIFY(c.card->issueSection()->isVisible());
        QCOMPARE(c.card->issueModel()->rowCount(), 2);
        // The server's own reasons, with their statuses.
        const QModelIndex failed = c.card->issueModel()->index(c.rowOf(unpaid));
        QCOMPARE(failed.data(OfflineIssueModel::DetailRole).toString(), t("طريقة الدفع مطلوبة."));
        QCOMPARE(failed.data(OfflineIssueModel::HttpLineRole).toString(), QStringLiteral("HTTP 422"));
        const QModelIndex conflict = c.card->issueModel()->index(c.rowOf(oversold));
        // Only a fragment is compared, so the rest of the server's wording about the stock is left
        // open.
        QVERIFY(conflict.data(OfflineIssueModel::DetailRole).toString().contains(t("غير كافية")));
        QCOMPARE(conflict.data(OfflineIssueModel::HttpLineRole).toString(), QStringLiteral("HTTP 409"));
        // Only the refused sale can be repaired; both can be given up.
        QVERIFY(!c.buttonAt(c.rowOf(unpaid), Button::Repair).isEmpty());
        QVERIFY(c.buttonAt(c.rowOf(oversold), Button::Repair).isEmpty());
        QVERIFY(!c.buttonAt(c.rowOf(oversold), Button::Discard).isEmpty());
        // Gives the event loop a moment to paint the card before it is captured.
        QTest::qWait(30);
        korvi::test::saveScreenshot(c.card.get(), QStringLiteral("offline_center_conflict_and_failed"));
    }

    void aConflictIsGivenUpForTheServersVersion()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        QVERIFY(m_server->setStock(kItem, 3));
        const QString oversold = c.queueSale(QStringLiteral("cash"), 50);
        c.sync();
        QCOMPARE(c.operation(oversold).status, QStringLiteral("conflict"));

        QVERIFY(c.click(oversold, Button::Discard));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        OfflineIssueDialog *dialog = c.dialog();
        QCOMPARE(dialog->windowTitle(), t("اعتماد نسخة الخادم"));
        QCOMPARE(dialog->findChild<korvi::design::KorviLabel *>(QStringLiteral("text"))->text(),
                 t("سيتم تجاهل التعديل المحلي المتعارض أو الفاشل، ثم تحديث البيانات من الخادم عند توفر "
                   "الاتصال. هذا "
                   "الخيار يتجاهل العملية المحلية نهائياً، ولا يمكن التراجع عنه من داخل التطبيق."));
        QCOMPARE(dialog->confirmButton()->text(), t("تجاهل العملية واعتماد الخادم"));
        QCOMPARE(dialog->cancelButton()->text(), t("إلغاء"));
        korvi::test::saveScreenshot(dialog, QStringLiteral("offline_center_accept_server_dialog"));

        // Created before the click, so that the signal is caught even if it is emitted while the
        // click is being handled.
        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        QCOMPARE(c.snack(), OfflineCenterCard::acceptedText());
        QVERIFY(c.card->busyOperationId().isEmpty());
        // Giving up keeps the operation in the outbox under a final status instead of deleting it,
        // and the server must not have recorded the sale.
        QCOMPARE(c.operation(oversold).status, QStringLiteral("discarded"));
        QVERIFY(serverSale(oversold).isEmpty());
        // The forced synchronisation after it leaves nothing to review.
        QTRY_COMPARE_WITH_TIMEOUT(c.card->headline().title, t("متصل — جميع العمليات متزامنة"), waitMs);
        QVERIFY(!c.card->issueSection()->isVisible());
    }

    // The columns are the method the queued sale carries, the one the dialog should preselect and
    // the one the user confirms. An empty first column is sent as an empty string, and the dialog
    // is then expected to offer cash.
    void aRefusedSaleIsSentAgainWithTheChosenMethod_data()
    {
        QTest::addColumn<QString>("sentMethod");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("chosen");
        // Without a method the server refuses the sale itself; a credit sale
        // is refused here by an armed answer naming its payment method.
        QTest::newRow("no method: cash offered and kept") << QString() << "cash"
                                                          << "cash";
        QTest::newRow("no method: credit chosen") << QString() << "cash"
                                                  << "credit";
        QTest::newRow("credit refused: credit offered and kept") << "credit"
                                                                 << "credit"
                                                                 << "credit";
        QTest::newRow("credit refused: cash chosen") << "credit"
                                                     << "credit"
                                                     << "cash";
    }

    void aRefusedSaleIsSentAgainWithTheChosenMethod()
    {
        QFETCH(QString, sentMethod);
        QFETCH(QString, offered);
        QFETCH(QString, chosen);
        Client c(*m_server);
        QVERIFY(c.start());
        if (!sentMethod.isEmpty()) {
            // Has to be armed before the synchronisation that should receive it. It must also be
            // used up by that run, since the repaired copy is later expected to be applied.
            QVERIFY(m_server->armSync({{"mode", "result"},
                                       {"status", "failed"},
                                       {"http_status", 422},
                                       {"field", "payment_method"},
                                       {"message", "The selected method is invalid."}}));
        }
        const QString unpaid =
            c.queueSale(sentMethod.isEmpty() ? QJsonValue(QStringLiteral("")) : QJsonValue(sentMethod));
        c.sync();
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("failed"));

        QVERIFY(c.click(unpaid, Button::Repair));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        OfflineIssueDialog *dialog = c.dialog();
        QCOMPARE(dialog->question(), OfflineIssueDialog::Question::RepairPaymentMethod);
        QCOMPARE(dialog->windowTitle(), t("إصلاح طريقة دفع البيع"));
        QCOMPARE(dialog->cashChoice()->text(), t("نقدي"));
        QCOMPARE(dialog->creditChoice()->text(), t("آجل"));
        QCOMPARE(dialog->chosenMethod(), offered);
        QCOMPARE(dialog->confirmButton()->text(), t("إصلاح وإعادة المحاولة"));
        // Rows that keep the offered method touch neither radio button, so they check that the
        // preselection alone is enough to confirm.
        if (chosen != offered) {
            QRadioButton *choice =
                chosen == QLatin1String("credit") ? dialog->creditChoice() : dialog->cashChoice();
            // Aims 8 pixels in from the right edge at half height, where the indicator sits in a
            // right-to-left layout: a button 200 wide and 40 high is clicked at (192, 20). If that
            // does not check it, the button is clicked directly.
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(choice->width() - 8, choice->height() / 2));
            if (!choice->isChecked())
                choice->click();
        }
        QCOMPARE(dialog->chosenMethod(), chosen);
        if (QTest::currentDataTag() == QLatin1String("credit refused: cash chosen"))
            korvi::test::saveScreenshot(dialog, QStringLiteral("offline_center_repair_dialog"));

        // Taken before confirming, because the repaired sale can reach the server at any time
        // after that.
        const QStringList before = serverSaleIds();
        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        QCOMPARE(c.snack(), OfflineCenterCard::repairedText());
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("superseded"));
        // The corrected copy went out once, under a new operation id.
        QStringList added;
        // The condition is evaluated again on each poll, so the assignment fetches the list afresh
        // and leaves the ids that ended the wait in the variable.
        QTRY_VERIFY_WITH_TIMEOUT(!(added = newIds(before)).isEmpty(), waitMs);
        QCOMPARE(added.size(), 1);
        QVERIFY(added.first() != unpaid);
        // The id found on the server must also exist in the local outbox, which shows that the
        // repair queued a new operation there and did not reuse the refused one.
        QCOMPARE(c.operation(added.first()).status, QStringLiteral("applied"));
        const QJsonObject sent = serverSale(added.first());
        QCOMPARE(sent.value(QStringLiteral("payment_method")).toString(), chosen);
        QVERIFY(serverSale(unpaid).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(c.card->headline().title, t("متصل — جميع العمليات متزامنة"), waitMs);
    }

    void aRepairOfAnIssueSettledMeanwhileSaysWhy()
    {
        Client c(*m_server);
        QVERIFY(c.start());
        const QString unpaid = c.queueSale(QStringLiteral(""));
        c.sync();
        QVERIFY(c.click(unpaid, Button::Repair));
        QTRY_VERIFY_WITH_TIMEOUT(c.dialog() != nullptr, waitMs);
        // Settled elsewhere while the question is open.
        QVERIFY(!outcomeOf(c.runtime->acceptServerVersion(unpaid)).error);
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("discarded"));

        QSignalSpy finished(c.card.get(), &OfflineCenterCard::actionFinished);
        QTest::mouseClick(c.dialog()->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), waitMs);
        // The action still finishes, but with the reason for the refusal in place of the success
        // text. The card must be free for the next action, and the operation must stay discarded.
        QCOMPARE(c.snack(), t("عملية البيع ليست في حالة تحتاج إصلاحاً."));
        QVERIFY(c.card->busyOperationId().isEmpty());
        QCOMPARE(c.operation(unpaid).status, QStringLiteral("discarded"));
    }
};

// The generated main creates a QApplication, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestOfflineCenterFlows)
#include "tst_offline_center_flows.moc"
