// The pharmacy management page over the real management client, offline
// runtime and sync engine of one device, against the devserver: the
// operations summary, the profile and its edit (online, and queued while the
// server is known to be unreachable), the sales with a direct sale, and the
// reports.
#include "app/desktop/korvi_desktop_bar_list.h"
#include "app/models/json_readers.h"
#include "app/screens/management/management_dashboard_view.h"
#include "app/screens/management/management_new_sale_dialog.h"
#include "app/screens/management/management_profile_view.h"
#include "app/screens/management/management_sales_view.h"
#include "app/screens/management/pharmacy_management_page.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/management/pharmacy_profile_dialog.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_local_copy_notice.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

using korvi::services::PharmacyManagementApi;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// The upper limit of one wait, not a delay: qWaitFor() returns as soon as its condition holds. It
// lies above the longest limit Desk gives its device, 20000 ms, so a request that runs to its
// limit can still end within the wait.
constexpr int waitMs = 30000;

// Uses the fixture's own user id, so the session the page gets and the device beneath it belong to
// the same user.
AuthSession ownerSession()
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = ManagementDevice::userId;
    fields.name = QStringLiteral("مالك الصيدلية");
    fields.status = QStringLiteral("active");
    fields.roles = {QStringLiteral("pharmacy_admin")};
    return AuthSession(fields);
}

// A missing bar and a hidden one both give an empty string, so a test can keep asking until the
// expected text appears.
QString snackOf(QWidget *widget)
{
    KorviSnackBar *bar = KorviSnackBar::current(widget);
    return bar != nullptr && bar->isVisible() ? bar->text() : QString();
}

// Waits until a dialog of this type exists below the parent and is visible, and returns null when
// the time runs out, so callers check the result before using it. Only the first one found is
// looked at; a second open dialog goes unnoticed here and has to be counted separately.
template<typename Dialog> Dialog *openedDialog(QWidget *parent)
{
    Dialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            found = parent->findChild<Dialog *>();
            return found != nullptr && found->isVisible();
        },
        waitMs);
    return shown ? found : nullptr;
}

// Requests of the journal with this method whose path ends so.
QList<QJsonObject> requestsTo(DevServer &server, const QString &method, const QString &pathEnd)
{
    QList<QJsonObject> found;
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject entry = value.toObject();
        // Only the end of the path is compared: "/management/profile" finds
        // "/api/v1/pharmacy/management/profile", but not a path that goes on after it. The rows
        // found keep the order of the journal.
        if (entry.value(QStringLiteral("method")).toString() == method &&
            entry.value(QStringLiteral("path")).toString().endsWith(pathEnd))
            found.append(entry);
    }
    return found;
}

// The journal holds the body as text. A body that is not a JSON object comes back as an empty
// object, so the checks on its fields fail instead of crashing.
QJsonObject bodyOf(const QJsonObject &journalRow)
{
    return QJsonDocument::fromJson(journalRow.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// One device with the page on a tab, in a window of the given size.
struct Desk
{
    // Members are built in this order and destroyed in reverse. The context is made from the
    // session and the events and therefore stands below them, and the device comes first so that
    // it outlives the client and the page that work on it.
    ManagementDevice device;
    AuthSession session = ownerSession();
    KorviShellEvents events;
    KorviModulePageContext context{
        .moduleId = QStringLiteral("operations"), .session = session, .events = events};
    // Empty until start() has succeeded. It is a second client beside device.api, but on the same
    // runtime and store, so what the page queues shows up in device.unsettled().
    std::shared_ptr<PharmacyManagementApi> api;
    std::unique_ptr<PharmacyManagementPage> page;

    // Generous limits: a read that timed out on a loaded machine would be
    // answered from the local copy.
    explicit Desk(DevServer &server)
        : device(server, {std::chrono::milliseconds(20000), std::chrono::milliseconds(10000),
                          std::chrono::milliseconds(20000)})
    {}

    // The page goes first, while the client and the device still exist. Objects given to
    // deleteLater() are then deleted by hand, because no event loop runs between the tests' scopes
    // to do it, and only after that is the device left to settle.
    ~Desk()
    {
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        device.settle();
    }

    // Has to succeed before open(), which hands the client made here to the page. When the device
    // does not start, no client is made.
    bool start(bool reachable = true)
    {
        if (!device.start(reachable))
            return false;
        api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
        api->setApiBase(QUrl(device.server.apiUrl()));
        return true;
    }

    // The Desk keeps ownership, so the returned pointer is good until the next open() or the end
    // of the Desk.
    PharmacyManagementPage *open(int tab, QSize size = {1450, 900})
    {
        page = std::make_unique<PharmacyManagementPage>(tab, true, api, context);
        page->resize(size);
        page->show();
        return page.get();
    }

    // Needs an open page. Returns false if the page is still busy when the time runs out; the
    // extra round of events lets work posted by the last load, such as layout, run before a test
    // looks at the widgets.
    bool settled()
    {
        const bool idle = QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
        QCoreApplication::processEvents();
        return idle;
    }
};

} // namespace

// The tests share one server but each has its own Desk. Only the journal is emptied between them,
// so a profile edited or a sale recorded by one test is still there for the next, and expectations
// are taken from the server at the start of a test instead of being fixed numbers. After a reload
// the tests ask tabBody() for the view again and do not go on with the earlier pointer.
class TestE2eManagementPage final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // The theme and the keyboard conventions are installed on the application before the first
        // page is built, so each Desk opens its widgets under both.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Requests are counted exactly in these tests, so those of the test before must not be in the
    // journal.
    void init() { QVERIFY(m_server->clearJournal()); }

    void operationsShowsTheDemoFigures()
    {
        Desk desk(*m_server);
        QVERIFY(desk.start());
        // The expected figures come from the server through the fixture's own client. If that read
        // fails, an empty object takes its place, and the two checks for values above zero stop
        // the test.
        const QJsonObject answer = outcomeOf(desk.device.api->dashboard()).value.value_or(QJsonObject());
        const ManagementDashboardFigures expected = ManagementDashboardFigures::fromJson(answer);
        QVERIFY(expected.itemsCount.value_or(0) > 0);
        QVERIFY(expected.stockValueIqd.value_or(0) > 0);
        // The read above is in the journal as well. Without this the page's single request would
        // be counted as the second.
        QVERIFY(m_server->clearJournal());

        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::DashboardTab);
        QVERIFY(desk.settled());
        // The page is asked by tab index: 0 for this tab, and further down 2 for the sales, 3 for
        // the reports and 4 for the profile.
        QCOMPARE(page->loadState(0), PharmacyManagementPage::LoadState::Loaded);
        auto *view = qobject_cast<ManagementDashboardView *>(page->tabBody(0));
        QVERIFY(view != nullptr);
        QStringList values;
        for (const KorviMetricTile *tile : view->tiles())
            values.append(tile->value());
        // The order counts too: right figures on swapped tiles fail. A figure missing from the
        // answer would be formatted the same way on both sides and pass this comparison, which is
        // why the dash is looked for separately below.
        QCOMPARE(
            values,
            (QStringList{countFigureText(expected.itemsCount), countFigureText(expected.lowStockCount),
                         moneyFigureText(expected.salesTodayIqd), countFigureText(expected.activeOrders),
                         moneyFigureText(expected.stockValueIqd), moneyFigureText(expected.saleValueIqd)}));
        // The server's answer holds every figure.
        QVERIFY(!values.contains(QStringLiteral("—")));
        QVERIFY(!view->bars()->showsEmptyMessage());
        // The number of columns follows the width: four at 1450, three after the page is narrowed
        // to 1080 at the end of the test.
        QCOMPARE(view->layoutMetrics().columns, 4);
        // Only the summary is read: the profile waits for its own tab.
        QCOMPARE(requestsTo(*m_server, QStringLiteral("GET"), QStringLiteral("/management/dashboard")).size(),
                 1);
        QVERIFY(
            requestsTo(*m_server, QStringLiteral("GET"), QStringLiteral("/management/profile")).isEmpty());
        korvi::test::saveScreenshot(page, QStringLiteral("management_operations_1450"));

        // The refresh button reloads the summary.
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        QVERIFY(desk.settled());
        // The count includes the first load, so one refresh makes two, and the journal must agree
        // with two requests.
        QCOMPARE(page->loadCount(0), 2);
        QCOMPARE(requestsTo(*m_server, QStringLiteral("GET"), QStringLiteral("/management/dashboard")).size(),
                 2);

        page->resize(1080, 680);
        QCoreApplication::processEvents();
        // The view is fetched again because the refresh above has reloaded the tab since the
        // pointer was taken.
        view = qobject_cast<ManagementDashboardView *>(page->tabBody(0));
        QCOMPARE(view->layoutMetrics().columns, 3);
        korvi::test::saveScreenshot(page, QStringLiteral("management_operations_1080"));
    }

    // A save whose answer never came stays said above the button, not in a
    // snack bar of seconds; saving the same texts again goes out under the
    // same write id, online or queued.
    void anUnconfirmedProfileSaveStaysSaid()
    {
        Desk desk(*m_server);
        QVERIFY(desk.start());
        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::ProfileTab);
        QVERIFY(desk.settled());
        auto *view = qobject_cast<ManagementProfileView *>(page->tabBody(4));
        QVERIFY(view != nullptr);
        QTest::mouseClick(view->editButton(), Qt::LeftButton);
        auto *dialog = openedDialog<PharmacyProfileDialog>(page);
        QVERIFY(dialog != nullptr);
        dialog->field(2)->edit()->setText(QStringLiteral("ليلى حسن"));
        QVERIFY(m_server->clearJournal());
        // Applied, then the connection closes before the answer.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("PATCH"),
                                                    QStringLiteral("/api/v1/pharmacy/management/profile"),
                                                    QStringLiteral("apply_then_close"))));
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        // The end of saving is waited for, not the closing of the dialog: after an unconfirmed
        // save the form has to stay open with its texts, so that the same save can be repeated.
        QVERIFY(QTest::qWaitFor([&] { return !dialog->isSaving(); }, waitMs));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->uncertainNotice()->isVisible());
        QVERIFY(!dialog->uncertainNotice()->text().isEmpty());

        // Nothing is typed in between, so this is the same save again. This time the dialog has to
        // go away, which it did not do for the unconfirmed one.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QVERIFY(
            QTest::qWaitFor([&] { return page->findChild<PharmacyProfileDialog *>() == nullptr; }, waitMs));
        // The second save may take either way, so the ids are gathered from both places. Sent
        // online, the journal gives two and the queue none; queued, each gives one. Both make two,
        // and as the journal is read first, the first id is that of the save that was cut off.
        QStringList ids;
        for (const QJsonObject &save :
             requestsTo(*m_server, QStringLiteral("PATCH"), QStringLiteral("/management/profile")))
            ids.append(bodyOf(save).value(QStringLiteral("client_operation_id")).toString());
        for (const korvi::offline::OutboxOperation &operation : desk.device.unsettled())
            ids.append(operation.clientOperationId);
        QCOMPARE(ids.size(), 2);
        // Without this, two saves that both lacked an id would count as equal.
        QVERIFY(!ids.first().isEmpty());
        QCOMPARE(ids.last(), ids.first());
    }

    // A double press on the edit opens one form, and one on its save,
    // by the mouse or by Space, sends one change.
    void profileEditSavesAndReloads_data()
    {
        // The same steps run once with mouse presses and once with key presses; the flag is handed
        // on to pressTwice().
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void profileEditSavesAndReloads()
    {
        QFETCH(bool, keyboard);
        Desk desk(*m_server);
        QVERIFY(desk.start());
        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::ProfileTab);
        QVERIFY(desk.settled());
        auto *view = qobject_cast<ManagementProfileView *>(page->tabBody(4));
        QVERIFY(view != nullptr);
        QCOMPARE(view->cards().size(), 4);
        korvi::test::saveScreenshot(page, QStringLiteral("management_profile_1450"));

        korvi::test::pressTwice(view->editButton(), keyboard);
        auto *dialog = openedDialog<PharmacyProfileDialog>(page);
        QVERIFY(dialog != nullptr);
        // openedDialog() is content with the first form it finds, so a second one opened by the
        // second press shows only in this count.
        QCOMPARE(korvi::test::shownCount<PharmacyProfileDialog>(page), 1);
        korvi::test::saveScreenshot(dialog, QStringLiteral("management_profile_dialog_1450"));
        // The spaces at both ends are there on purpose: the name sent and the title shown are
        // expected without them.
        dialog->field(0)->edit()->setText(QStringLiteral("  صيدلية التجربة  "));
        dialog->field(2)->edit()->setText(QStringLiteral("سارة أحمد"));
        // A second press while the first save runs sends nothing more.
        korvi::test::pressTwice(dialog->saveButton(), keyboard, Qt::Key_Space);
        // Waits until the dialog is gone from the page's children, which means deleted and not
        // merely hidden.
        QVERIFY(
            QTest::qWaitFor([&] { return page->findChild<PharmacyProfileDialog *>() == nullptr; }, waitMs));
        // Checked before waiting for the page to settle, because the snack bar is shown for a
        // limited time only.
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(page), QStringLiteral("تم تحديث بيانات الصيدلية."), waitMs);
        QVERIFY(desk.settled());

        const QList<QJsonObject> saves =
            requestsTo(*m_server, QStringLiteral("PATCH"), QStringLiteral("/management/profile"));
        // Two presses were made on the save button, so a second request would show up here.
        QCOMPARE(saves.size(), 1);
        // The write id differs from save to save. It is taken out here so that the keys left over
        // can be compared with a fixed list.
        QJsonObject sent = bodyOf(saves.first());
        // The six texts, and the save's write id.
        QVERIFY(!sent.take(QStringLiteral("client_operation_id")).toString().isEmpty());
        // QJsonObject gives its keys in sorted order, so the list is alphabetical and not in the
        // order of the form. A field added to the request, or one dropped from it, fails here.
        QCOMPARE(sent.keys(), (QStringList{"address", "internal_notes", "manager_name", "name_ar", "phone",
                                           "whatsapp_phone"}));
        QCOMPARE(sent.value(QStringLiteral("name_ar")).toString(), QStringLiteral("صيدلية التجربة"));
        // The tab was read again and shows the saved values.
        QCOMPARE(page->loadCount(4), 2);
        // The card below shows the trimmed name only after the second load, so the view is fetched
        // anew.
        view = qobject_cast<ManagementProfileView *>(page->tabBody(4));
        QVERIFY(view != nullptr);
        QCOMPARE(view->cards().at(0)->title(), QStringLiteral("صيدلية التجربة"));
        QCOMPARE(view->cards().at(2)->subtitle(), QStringLiteral("سارة أحمد"));
    }

    void offlineEditIsQueuedAndPushedOnReturn()
    {
        Desk desk(*m_server);
        QVERIFY(desk.start());
        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::ProfileTab, QSize(1080, 680));
        QVERIFY(desk.settled());
        // The server goes away only after the tab has loaded, so the profile was read online first
        // and the edit is made on a page that is already filled.
        desk.device.goOffline();
        // A precondition of the rest: the edit is queued without any request only when the runtime
        // already knows that the server is unavailable.
        QVERIFY(desk.device.runtime->serverKnownUnavailable());
        QVERIFY(m_server->clearJournal());

        auto *view = qobject_cast<ManagementProfileView *>(page->tabBody(4));
        QTest::mouseClick(view->editButton(), Qt::LeftButton);
        auto *dialog = openedDialog<PharmacyProfileDialog>(page);
        QVERIFY(dialog != nullptr);
        korvi::test::saveScreenshot(dialog, QStringLiteral("management_profile_dialog_1080"));
        dialog->field(4)->edit()->setText(QStringLiteral("البصرة - العشار"));
        // Two clicks in a row on the save; the count of one queued operation below shows that the
        // second added nothing.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QVERIFY(
            QTest::qWaitFor([&] { return page->findChild<PharmacyProfileDialog *>() == nullptr; }, waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(page), QStringLiteral("تم تحديث بيانات الصيدلية."), waitMs);
        QVERIFY(desk.settled());

        // Queued once, nothing sent, and shown from the local copy.
        QVERIFY(
            requestsTo(*m_server, QStringLiteral("PATCH"), QStringLiteral("/management/profile")).isEmpty());
        // Only profile updates are counted, so another kind of operation in the queue would not
        // disturb the result.
        int queued = 0;
        for (const korvi::offline::OutboxOperation &operation : desk.device.unsettled())
            queued += operation.operationType == u"profile.update" ? 1 : 0;
        QCOMPARE(queued, 1);
        view = qobject_cast<ManagementProfileView *>(page->tabBody(4));
        QVERIFY(view != nullptr);
        QCOMPARE(view->cards().at(3)->subtitle(), QStringLiteral("البصرة - العشار"));
        korvi::test::saveScreenshot(page, QStringLiteral("management_profile_offline_1080"));

        // The server comes back: the edit is pushed and the server holds it.
        desk.device.recover();
        // An empty queue means that the edit is no longer waiting. The read after it then checks
        // that the address has arrived as well.
        QVERIFY(desk.device.unsettled().isEmpty());
        const QJsonObject onServer = outcomeOf(desk.device.api->profile()).value.value_or(QJsonObject());
        QCOMPARE(onServer.value(QStringLiteral("address")).toString(), QStringLiteral("البصرة - العشار"));
    }

    // A double press on the new sale opens one form, and one on its record,
    // by the mouse or by Space, records one sale.
    void directSaleIsRecordedOnce_data()
    {
        // As with the profile edit, the flag chooses between mouse and keyboard for both double
        // presses.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void directSaleIsRecordedOnce()
    {
        QFETCH(bool, keyboard);
        Desk desk(*m_server);
        QVERIFY(desk.start());
        QJsonObject stocked;
        // Takes the first item with more than 2 in stock and a price above 0: one with 2 left is
        // passed over, one with 3 will do. A failed read gives an empty list, no item is chosen,
        // and the check after the loop stops the test.
        for (const QJsonObject &item :
             outcomeOf(desk.device.api->inventory()).value.value_or(QList<QJsonObject>())) {
            if (korvi::json::asInt(item.value(QStringLiteral("stock_quantity"))) > 2 &&
                korvi::json::asInt(item.value(QStringLiteral("sale_price_iqd"))) > 0) {
                stocked = item;
                break;
            }
        }
        QVERIFY(!stocked.isEmpty());
        const qint64 itemId = korvi::json::asInt(stocked.value(QStringLiteral("id")));
        // Stock and number of sales are taken from the server before the sale, because the data is
        // shared with the other tests and only the difference can be relied on.
        const qint64 stockBefore = m_server->stockOf(itemId);
        const int salesBefore = m_server->serverSales(ManagementDevice::pharmacyId).size();
        QVERIFY(m_server->clearJournal());

        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::SalesTab);
        QVERIFY(desk.settled());
        QCOMPARE(page->loadState(2), PharmacyManagementPage::LoadState::Loaded);
        auto *sales = qobject_cast<ManagementSalesView *>(page->tabBody(2));
        QVERIFY(sales != nullptr);
        const int cardsBefore = sales->cards().size();
        korvi::test::saveScreenshot(page, QStringLiteral("management_sales_1450"));

        korvi::test::pressTwice(sales->saleButton(), keyboard);
        auto *dialog = openedDialog<ManagementNewSaleDialog>(page);
        QVERIFY(dialog != nullptr);
        QCOMPARE(korvi::test::shownCount<ManagementNewSaleDialog>(page), 1);
        const QString name = stocked.value(QStringLiteral("product_name")).toString();
        dialog->searchEdit()->setText(name);
        QTest::keyClick(dialog->searchEdit(), Qt::Key_Return);
        // Both conditions are needed: before the search has begun the dialog is not searching
        // either, so the results must also have arrived.
        QVERIFY(
            QTest::qWaitFor([&] { return !dialog->isSearching() && !dialog->results().isEmpty(); }, waitMs));
        QVERIFY(dialog->resultList()->count() <= ManagementNewSaleDialog::shownResults);
        int row = -1;
        // Runs over the rows of the list, which is limited to shownResults, so the row found can
        // be clicked. It relies on row i of the list showing entry i of results().
        for (int i = 0; i < dialog->resultList()->count() && row < 0; ++i) {
            // Compared by id, since the search goes by name and may bring up other items too.
            if (dialog->results().at(i).value(QStringLiteral("id")) == stocked.value(QStringLiteral("id")))
                row = i;
        }
        QVERIFY(row >= 0);
        QListWidget *list = dialog->resultList();
        // An item view takes its mouse events on the viewport, and visualItemRect() gives the
        // place of the row in the viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
        // Checked first because the quantity below is taken from the selected unit, which is
        // dereferenced without a further test.
        QVERIFY(dialog->selectedItem().has_value());
        QVERIFY(dialog->recordButton()->isEnabled());
        // The smallest quantity the selected unit allows is used, since a fixed number such as 1
        // could be too small for the item that was chosen.
        dialog->quantityField()->edit()->setText(
            QString::number(dialog->selectedUnit()->minimumOrderQuantity()));
        dialog->priceField()->edit()->setText(
            QString::number(korvi::json::asInt(stocked.value(QStringLiteral("sale_price_iqd")))));
        // Entered with spaces around it; the request is expected to carry the name without them.
        dialog->customerNameField()->edit()->setText(QStringLiteral("  زبون التجربة "));
        // The result list lays its rows out on a later turn of the event loop.
        QTest::qWait(50);
        korvi::test::saveScreenshot(dialog, QStringLiteral("management_sale_dialog_1450"));
        // The window is made smaller with the form still open and filled in, so both screenshots
        // show the same sale and the recording below happens at the smaller size.
        page->window()->resize(1080, 680);
        dialog->resize(720, 640);
        QCoreApplication::processEvents();
        korvi::test::saveScreenshot(dialog, QStringLiteral("management_sale_dialog_1080"));

        korvi::test::pressTwice(dialog->recordButton(), keyboard, Qt::Key_Space);
        QVERIFY(
            QTest::qWaitFor([&] { return page->findChild<ManagementNewSaleDialog *>() == nullptr; }, waitMs));
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(page), QStringLiteral("تم تسجيل البيع وتحديث المخزون."), waitMs);
        QVERIFY(desk.settled());

        const QList<QJsonObject> posted =
            requestsTo(*m_server, QStringLiteral("POST"), QStringLiteral("/management/sales"));
        // Exactly one request for two presses. The server's own list is checked as well, where a
        // doubled sale would give two more entries instead of one.
        QCOMPARE(posted.size(), 1);
        const QJsonObject body = bodyOf(posted.first());
        QCOMPARE(body.value(QStringLiteral("customer_name")).toString(), QStringLiteral("زبون التجربة"));
        const QJsonObject line = body.value(QStringLiteral("items")).toArray().first().toObject();
        QCOMPARE(line.value(QStringLiteral("inventory_item_id")), stocked.value(QStringLiteral("id")));
        const QJsonArray onServer = m_server->serverSales(ManagementDevice::pharmacyId);
        QCOMPARE(onServer.size(), salesBefore + 1);
        // The last entry of the server's list is taken as the new sale, and its number is what the
        // page is searched for below.
        const QString number = onServer.last().toObject().value(QStringLiteral("sale_number")).toString();
        QVERIFY(!number.isEmpty());
        // Only a decrease is asked for, as the amount sold depends on the minimum quantity of the
        // item that happened to be chosen.
        QVERIFY(m_server->stockOf(itemId) < stockBefore);
        // The list was read again and shows the new sale.
        QCOMPARE(page->loadCount(2), 2);
        sales = qobject_cast<ManagementSalesView *>(page->tabBody(2));
        QVERIFY(sales != nullptr);
        // The number of cards may stay the same here; that the new sale is among them is shown by
        // its number in the loop below.
        QVERIFY(sales->cards().size() >= std::max(1, cardsBefore));
        bool listed = false;
        // The separator belongs to the comparison: without it the number 12 would also match a
        // card whose number is 123.
        for (const management_ui::ManagementInfoCard *card : sales->cards())
            listed = listed || card->title().startsWith(number + QStringLiteral(" • "));
        QVERIFY2(listed, qPrintable(number));
    }

    // A sales answer that is not the server's list (a proxy's page, its own
    // JSON, a redirect to a portal, a body cut short) is answered from the
    // local copy; the tab says so above the list.
    void aBrokenSalesAnswerIsSaidToBeTheLocalCopy_data()
    {
        // The row carries the whole fault, so the test itself is the same for each broken answer.
        QTest::addColumn<QJsonObject>("fault");
        const QString path = QStringLiteral("/api/v1/pharmacy/management/sales");
        QTest::newRow("html page") << DevServer::fault(QStringLiteral("GET"), path,
                                                       QStringLiteral("non_json"));
        QTest::newRow("empty object") << DevServer::fault(
            QStringLiteral("GET"), path, QStringLiteral("status"), {{"status", 200}, {"body", "{}"}});
        QTest::newRow("junk") << DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                                  {{"status", 200}, {"body", "{\"data\":\"x\"}"}});
        // Names under .invalid are reserved and never resolve, so a client that followed the
        // redirect would not reach a real host.
        QTest::newRow("redirect to another origin")
            << DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                {{"status", 302}, {"body", ""}, {"location", "http://portal.invalid/login"}});
        // The text ends in the middle of a key, so it is no valid JSON although the status is 200.
        QTest::newRow("cut body") << DevServer::fault(
            QStringLiteral("GET"), path, QStringLiteral("status"),
            {{"status", 200}, {"body", "{\"data\":[{\"id\":1,\"tot"}});
    }

    void aBrokenSalesAnswerIsSaidToBeTheLocalCopy()
    {
        QFETCH(QJsonObject, fault);
        Desk desk(*m_server);
        QVERIFY(desk.start());
        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::SalesTab);
        QVERIFY(desk.settled());
        auto *sales = qobject_cast<ManagementSalesView *>(page->tabBody(2));
        QVERIFY(sales != nullptr);
        // The notice must be missing after a sound answer, or finding it later would prove
        // nothing.
        QVERIFY(sales->findChild<QLabel *>(QStringLiteral("sales-local-notice")) == nullptr);

        // Armed after the first load, so that load was answered properly and the refresh is the
        // request that meets the fault.
        QVERIFY(m_server->armFault(fault));
        QTest::mouseClick(sales->refreshButton(), Qt::LeftButton);
        // Waits for the second load to be counted before asking whether the page has settled,
        // since a page whose reload has not begun yet is idle as well.
        QVERIFY(QTest::qWaitFor([&] { return page->loadCount(2) == 2; }, waitMs));
        QVERIFY(desk.settled());
        // An answer from the local copy counts as loaded, not as failed; only the notice tells the
        // two apart.
        QCOMPARE(page->loadState(2), PharmacyManagementPage::LoadState::Loaded);
        sales = qobject_cast<ManagementSalesView *>(page->tabBody(2));
        QVERIFY(sales != nullptr);
        auto *notice = sales->findChild<QLabel *>(QStringLiteral("sales-local-notice"));
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->text(), korvi::ui::localCopyFiguresText());
        // One picture for each row, with the spaces of its tag replaced: "cut body" gives
        // management_sales_local_1450_cut-body.
        korvi::test::saveScreenshot(page,
                                    QStringLiteral("management_sales_local_1450_") +
                                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void reportsShowTheServersFigures()
    {
        Desk desk(*m_server);
        QVERIFY(desk.start());
        // Read through the fixture's client before the page opens, so the tiles and cards are
        // compared with what the server itself reports.
        const QJsonObject answer = outcomeOf(desk.device.api->reports()).value.value_or(QJsonObject());
        PharmacyManagementPage *page = desk.open(PharmacyManagementPage::ReportsTab);
        QVERIFY(desk.settled());
        auto *view = qobject_cast<ManagementReportsView *>(page->tabBody(3));
        QVERIFY(view != nullptr);
        const QJsonObject sales = answer.value(QStringLiteral("sales")).toObject();
        QCOMPARE(view->tiles().at(1)->value(),
                 iqFormat(korvi::json::asInt(sales.value(QStringLiteral("total_iqd")))));
        const QJsonArray top = answer.value(QStringLiteral("top_items")).toArray();
        // An empty list is still expected to show one card: no top items give 1, three give 3. The
        // type is spelled out because std::max needs both arguments to have the same one.
        QCOMPARE(view->cards().size(), std::max<qsizetype>(1, top.size()));
        // The title is compared only when there is a top item, as first() may not be called on an
        // empty array.
        if (!top.isEmpty())
            QCOMPARE(view->cards().first()->title(),
                     top.first().toObject().value(QStringLiteral("product_name_snapshot")).toString());
        korvi::test::saveScreenshot(page, QStringLiteral("management_reports_1450"));
    }
};

QTEST_MAIN(TestE2eManagementPage)
#include "tst_e2e_management_page.moc"
