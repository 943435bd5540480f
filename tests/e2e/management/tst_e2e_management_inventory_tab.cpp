// The management page's inventory tab on its own over the devserver: the
// list and its filters, the scan flow (a stocked code, a catalogue-only
// code and its activation, an unknown code), the set-up of a received item,
// a delivery document's receipt; and the central catalogue picker (the
// pause before a typed search, Enter, the already-active mark, leaving it).
#include "app/models/auth_session.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/screens/inventory/stock_receipt_page.h"
#include "app/screens/management/central_catalog_activation_sheet.h"
#include "app/screens/management/management_inventory_sheets.h"
#include "app/screens/management/mobile_central_catalog_page.h"
#include "app/screens/management/pharmacy_management_inventory_tab.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/screens/shell/korvi_module_page_context.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_pill.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"
#include "tests/support/wheel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using Tab = PharmacyManagementInventoryTab;

namespace {

// Upper limit in milliseconds for each wait, not a fixed pause: qWaitFor and QSignalSpy::wait
// return as soon as their condition holds, so a long limit costs time just when something fails.
// It has to stay above the longest delay armed below, the 10000 ms answer to a stock movement.
constexpr int waitMs = 20000;
// These paths carry no query string, because the journal keeps path and raw query apart and the
// helpers below compare the path as a whole. The inventory path serves the list (GET) and a new
// item (POST), and it is the stem of the adjust-stock path.
const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");
const QString searchPath = QStringLiteral("/api/v1/pharmacy/management/catalog/search");
const QString lookupPath = QStringLiteral("/api/v1/pharmacy/management/catalog/barcode-lookup");

// For product 42 this gives ".../catalog/42/activate". It is compared with the journal's path, so
// it has to match the request character for character.
QString activatePath(qint64 productId)
{
    return QStringLiteral("/api/v1/pharmacy/management/catalog/%1/activate").arg(productId);
}

// The journal rows of the requests to `path` with this method, oldest first.
QList<QJsonObject> requestsOf(DevServer &server, const QString &method, const QString &path)
{
    // The path is compared for equality, so a movement posted to ".../inventory/7/adjust-stock" is
    // not counted among the requests to the inventory path itself. An empty list means that no
    // such request reached the server since the journal was last cleared, which several tests use
    // to show that a refused form sent nothing.
    QList<QJsonObject> rows;
    for (const QJsonValue &entry : server.journal()) {
        const QJsonObject row = entry.toObject();
        if (row.value(QLatin1String("method")).toString() == method &&
            row.value(QLatin1String("path")).toString() == path)
            rows.append(row);
    }
    return rows;
}

// One entry per request, also for a request without a query, so the size is the number of requests
// and the index follows their order of arrival. Tests therefore use the same list both to count
// reads and to inspect their parameters.
QList<QUrlQuery> queriesTo(DevServer &server, const QString &method, const QString &path)
{
    QList<QUrlQuery> queries;
    for (const QJsonObject &row : requestsOf(server, method, path))
        queries.append(QUrlQuery(row.value(QLatin1String("raw_query")).toString()));
    return queries;
}

// The journal holds the body as text. A body that is not a JSON object gives an empty object here,
// so a later look-up yields an empty string or 0 and the comparison fails with a readable message.
QJsonObject jsonBodyOf(const QJsonObject &row)
{
    return QJsonDocument::fromJson(row.value(QLatin1String("body")).toString().toUtf8()).object();
}

// This session goes into the page context alone; the requests travel through the device's own api.
// It takes its user id from the fixture so that the page and the device speak of the same user.
AuthSession ownerSession()
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = ManagementDevice::userId;
    fields.name = QStringLiteral("أحمد كريم العبيدي");
    fields.status = QStringLiteral("active");
    fields.roles = {QStringLiteral("pharmacy_admin")};
    return AuthSession(fields);
}

// The dialog of this type over `owner` that is shown now; null when none is.
template<typename Dialog> Dialog *shown(QWidget *owner)
{
    // findChildren searches the whole tree below the owner and also returns dialogs that were
    // closed but not yet deleted. The visibility check passes over those, which matters where a
    // test opens the same kind of dialog twice.
    for (Dialog *dialog : owner->findChildren<Dialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The wait keeps the event loop turning, so answers and coroutines that lead to the dialog can run
// meanwhile. Null comes back after the time limit, and callers check for it before use. The
// pointer gives no ownership: a dialog may be deleted once it closes, so tests that watch it close
// hold it in a QPointer.
template<typename Dialog> Dialog *waitShown(QWidget *owner)
{
    Dialog *dialog = nullptr;
    return QTest::qWaitFor([&] { return (dialog = shown<Dialog>(owner)) != nullptr; }, waitMs) ? dialog
                                                                                               : nullptr;
}

// The tab of a device signed in to the first demo pharmacy, standing alone
// as its own window.
struct TabHarness
{
    // Members are built in the order they are declared, and the context is initialised from the
    // session and the events, so both have to stand above it. The tab is made later, in open(),
    // because it needs a started device.
    ManagementDevice device;
    AuthSession session = ownerSession();
    KorviShellEvents events;
    KorviModulePageContext context{QStringLiteral("inventory"),
                                   session,
                                   ManagementDevice::pharmacyId,
                                   QStringLiteral("صيدلية"),
                                   QString(),
                                   false,
                                   true,
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   {},
                                   events};
    std::unique_ptr<Tab> tab;

    // Building the harness starts nothing. Until open() has returned true the tab pointer may be
    // null, which is why the tests verify open() before they dereference it.
    explicit TabHarness(DevServer &server)
        : device(server, korvi::services::PharmacyManagementLimits{})
    {}

    ~TabHarness()
    {
        // The tab goes first, while the api, context and events it was built with still exist. The
        // flush that follows carries out pending deleteLater() calls now, rather than after the
        // members those objects may use have been destroyed.
        tab.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool open(QSize size = {1450, 900})
    {
        // A device that did not start leaves the tab unmade. The later steps run in order: the tab
        // is built on the started api, shown and exposed, and then asked for its first load, so
        // true means a visible tab with a loaded list.
        if (!device.start(true))
            return false;
        tab = std::make_unique<Tab>(*device.api, context);
        tab->resize(size);
        tab->show();
        tab->activateWindow();
        if (!QTest::qWaitForWindowExposed(tab.get()))
            return false;
        tab->ensureLoaded();
        return settled();
    }

    bool settled()
    {
        // It returns at once if the tab is already loaded, so it says nothing about a reload that
        // has not begun; tests that need one particular reload watch loadFinished instead. A
        // failed load does not end the wait early: it runs to the time limit and gives false.
        return QTest::qWaitFor([&] { return tab->loadState() == Tab::LoadState::Loaded; }, waitMs);
    }

    QString snack() const
    {
        // No bar and a hidden bar both read as an empty text, so a message that has already gone
        // cannot satisfy a comparison.
        KorviSnackBar *bar = KorviSnackBar::current(tab.get());
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }

    // Presses the scan button and hands the scanner this code.
    bool scan(const QString &code)
    {
        // A flow that just ended frees the button on its way out.
        if (!QTest::qWaitFor([&] { return tab->scanButton()->isEnabled(); }, waitMs))
            return false;
        // The click starts a flow that stays open while the scanner is shown, so the code is typed
        // into that page as a user would type it. True means the code was entered, not that its
        // look-up has ended; what follows is for the caller to wait for.
        QTest::mouseClick(tab->scanButton(), Qt::LeftButton);
        auto *scanner = waitShown<BarcodeScannerPage>(tab.get());
        if (scanner == nullptr)
            return false;
        scanner->entry()->field()->setText(code);
        QTest::keyClick(scanner->entry()->field(), Qt::Key_Return);
        return true;
    }
};

// Finds the first catalogue product with a barcode and the wanted state, using a search with an
// empty text. The flag is read with toBool(), which takes anything but a JSON boolean as false. A
// failed search and no match both give an empty object. The look-up is made anew on each call
// because the tests share a server, and a product one test activated no longer serves the next.
QJsonObject productWith(ManagementDevice &device, bool active)
{
    const auto found = korvi::test::outcomeOf(device.api->searchCentralCatalog(QString()));
    if (found.error)
        return {};
    for (const QJsonObject &product : *found.value) {
        if (product.value(QStringLiteral("already_active")).toBool() == active &&
            !product.value(QStringLiteral("barcode")).toString().isEmpty())
            return product;
    }
    return {};
}

} // namespace

// One server lives through the whole class while each test builds its own device and tab. Items
// added and stock moved by one test are still there for the next, so tests take their items from
// the current list or catalogue, and clear the journal before they count requests.
class TestE2eManagementInventoryTab final : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase() so that a server that does not start is reported with its own error
    // text. QtTest then runs none of the test functions, so they can use the pointer without
    // checking it.
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // Both are installed on the application object before the first widget is created, so the
        // tabs, sheets and dialogs of all tests come up with the same theme and key handling.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // QtTest calls this after each test function and after each data row, also when it failed. A
    // delay or canned answer that was armed but never used up would otherwise strike a request of
    // the next test.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    // The first load happens once; the search keeps its text as typed and
    // the filters go to the server; a stale answer never replaces a newer.
    void listAndFilters()
    {
        TabHarness harness(*m_server);
        // Cleared before the tab opens, so that its first load is in the count below.
        QVERIFY(m_server->clearJournal());
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        QVERIFY(!tab.items().isEmpty());
        QCOMPARE(tab.itemCards().size(), tab.items().size());
        // The second call must send nothing. The requests under way are allowed to settle before
        // the count, because a wrongly sent second one could otherwise reach the journal after the
        // check and go unnoticed.
        tab.ensureLoaded();
        QVERIFY(korvi::test::answersSettled(*m_server, *harness.device.runtime));
        QCOMPARE(queriesTo(*m_server, "GET", inventoryPath).size(), 1);
        korvi::test::saveScreenshot(&tab, QStringLiteral("management-inventory-tab-1450"));

        QVERIFY(m_server->clearJournal());
        // The tab settles after each chip, which keeps the two loads apart and their order fixed:
        // the first query has low_stock=1 and no expiring_days, the second has expiring_days=90.
        QTest::mouseClick(tab.lowStockChip(), Qt::LeftButton);
        QVERIFY(tab.lowStockOnly());
        QVERIFY(harness.settled());
        QTest::mouseClick(tab.expiringChip(), Qt::LeftButton);
        QCOMPARE(tab.expiringDays(), std::optional<int>(90));
        QVERIFY(harness.settled());
        const QList<QUrlQuery> filtered = queriesTo(*m_server, "GET", inventoryPath);
        QCOMPARE(filtered.size(), 2);
        QCOMPARE(filtered.at(0).queryItemValue("low_stock"), QStringLiteral("1"));
        QVERIFY(!filtered.at(0).hasQueryItem("expiring_days"));
        QCOMPARE(filtered.at(1).queryItemValue("expiring_days"), QStringLiteral("90"));

        // A slow answer to the older search ends after the newer one.
        QTest::mouseClick(tab.lowStockChip(), Qt::LeftButton);
        // The second click on each chip takes its filter off again, so the code picked next is
        // searched for in the unfiltered list.
        QTest::mouseClick(tab.expiringChip(), Qt::LeftButton);
        QVERIFY(harness.settled());
        const QString code = tab.items().first().value("barcode").toString();
        QVERIFY(!code.isEmpty());
        QVERIFY(m_server->armFault(DevServer::fault("GET", inventoryPath, "delay", {{"delay_ms", 1500}})));
        // The blanks on both sides are there on purpose: query() has to return them untouched. A
        // scanned code is treated differently, as the scan test shows, and loses its blanks.
        tab.searchField()->setText(QStringLiteral("  zz-nothing  "));
        QTest::keyClick(tab.searchField(), Qt::Key_Return);
        QCOMPARE(tab.query(), QStringLiteral("  zz-nothing  "));
        tab.searchField()->setText(code);
        QTest::keyClick(tab.searchField(), Qt::Key_Return);
        // The spy starts after both searches were sent, and just one end may be reported for the
        // two. The older answer is held for 1500 ms, so the further 2500 ms of waiting outlast it:
        // a second signal in that time would mean the late answer was taken up.
        QSignalSpy finished(&tab, &Tab::loadFinished);
        QVERIFY(finished.wait(waitMs));
        QVERIFY(!finished.wait(2500));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(tab.loadState(), Tab::LoadState::Loaded);
        QVERIFY(!tab.items().isEmpty());
        // The search matches the name as well as the barcode, so either may contain the code. An
        // item with neither would have come from another search.
        for (const QJsonObject &item : tab.items())
            QVERIFY(item.value("barcode").toString().contains(code) ||
                    item.value("product_name").toString().contains(code));

        // A failed load shows the error view.
        QVERIFY(m_server->armFault(DevServer::fault(
            "GET", inventoryPath, "status", {{"status", 400}, {"body", R"({"message":"طلب مرفوض"})"}})));
        // The task itself ends without an error although the server answered 400. The failure
        // shows in the tab's state, its error text and the view with the failed name, so code that
        // awaits refresh() has to look at loadState() to learn how it went.
        auto refreshing = tab.refresh();
        QVERIFY(korvi::test::outcomeOf(std::move(refreshing)).error == nullptr);
        QCOMPARE(tab.loadState(), Tab::LoadState::Failed);
        QVERIFY(!tab.loadError().isEmpty());
        QVERIFY(tab.findChild<QWidget *>(QStringLiteral("inventory-tab-failed")) != nullptr);
    }

    // The wheel over the movement type, which sits in the sheet's scrolling
    // body, keeps the type until the type has the focus.
    void adjustmentTypeKeepsItsChoiceUnderTheWheel()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        QVERIFY(!harness.tab->items().isEmpty());
        ManagementAdjustStockSheet sheet(*harness.device.api, harness.tab->items().first());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Without a scroll area around the box the test would prove nothing, since the rule
        // concerns a wheel turn meant for scrolling the sheet.
        QVERIFY(korvi::test::scrollAreaAround(sheet.typeChoice()) != nullptr);
        const int before = sheet.typeChoice()->currentIndex();
        korvi::test::turnWheel(sheet.typeChoice(), -1);
        QCOMPARE(sheet.typeChoice()->currentIndex(), before);
        // The same turn is repeated with focus and must now change the type. This shows that the
        // first turn was one the box could have acted on, and that the unchanged index did not
        // come from an event that never arrived or a list already at its end.
        sheet.typeChoice()->setFocus(Qt::MouseFocusReason);
        korvi::test::turnWheel(sheet.typeChoice(), -1);
        QVERIFY(sheet.typeChoice()->currentIndex() != before);
    }

    // A movement whose answer never came stays said in the sheet, not in a
    // snack bar of seconds; saving it again goes under the same write id,
    // and the server records it once.
    void anUnconfirmedMovementStaysSaidAndIsRecordedOnce()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        QVERIFY(!harness.tab->items().isEmpty());
        const QJsonObject item = harness.tab->items().first();
        const qint64 id = item.value("id").toInteger();
        // A known stock makes the result exact: 50 with a movement of -3 gives 47, whatever
        // earlier tests did to this item.
        QVERIFY(m_server->setStock(id, 50));
        ManagementAdjustStockSheet sheet(*harness.device.api, item);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto *quantity = sheet.findChild<QLineEdit *>(QStringLiteral("management-adjust-quantity"));
        QVERIFY(quantity != nullptr);
        quantity->setText(QStringLiteral("-3"));
        QVERIFY(m_server->clearJournal());
        const QString path = inventoryPath + u'/' + QString::number(id) + QStringLiteral("/adjust-stock");
        // Applied at once, answered after the client stopped waiting.
        QVERIFY(m_server->armFault(DevServer::fault("POST", path, "delay", {{"delay_ms", 10000}})));
        // Saving ends here because the client gives up, well before the answer held back for 10000
        // ms. The sheet must stay open with the uncertain-outcome text, while the server's stock
        // is already 47: the movement was booked although the client could not know it.
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isSaving(); }, waitMs));
        QVERIFY(sheet.isVisible());
        QCOMPARE(sheet.errorText(), inventoryUncertainOutcomeText());
        QCOMPARE(m_server->stockOf(id), qint64(47));

        // Pressing again is the user's retry. This time the answer arrives and the sheet closes as
        // accepted.
        QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !sheet.isSaving(); }, waitMs));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QStringList ids;
        // Collects the write id from each request to this item's path. How many there were is left
        // open; what counts is that they all name the same operation.
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject row = value.toObject();
            if (row.value("path").toString() == path)
                ids.append(QJsonDocument::fromJson(row.value("body").toString().toUtf8())
                               .object()
                               .value("client_operation_id")
                               .toString());
        }
        QVERIFY(!ids.isEmpty() && !ids.first().isEmpty());
        // QStringList(n, id) is a list of n copies, so for two requests the comparison is [a, b]
        // against [a, a] and fails if the retry made up a new id. The server can recognise a
        // repeated movement just as long as the id stays the same.
        QCOMPARE(ids, QStringList(ids.size(), ids.first()));
        // The device's outbox may still hold the movement. It then has to carry the same id, and
        // recover() is run before the stock is read for the last time. A movement booked twice
        // would leave 50 - 3 - 3 = 44 instead of 47.
        const QList<korvi::offline::OutboxOperation> queued = harness.device.unsettled();
        if (!queued.isEmpty()) {
            QCOMPARE(queued.first().clientOperationId, ids.first());
            harness.device.recover();
        }
        QCOMPARE(m_server->stockOf(id), qint64(47));
    }

    // A stocked code lists its items from the one lookup and says so.
    void scannedStockedBarcode()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        const QString code = tab.items().first().value("barcode").toString();
        QVERIFY(m_server->clearJournal());
        // Set up before the scan, because scan() itself turns the event loop and the list could
        // finish loading before a later spy was listening.
        QSignalSpy finished(&tab, &Tab::loadFinished);
        // The blanks around the code stand for untidy scanner input; the query, the search field
        // and the request must all hold the bare code.
        QVERIFY(harness.scan(QStringLiteral("  ") + code + QStringLiteral(" ")));
        QVERIFY(finished.wait(waitMs));
        QCOMPARE(tab.query(), code);
        QCOMPARE(tab.searchField()->text(), code);
        QVERIFY(!tab.items().isEmpty());
        for (const QJsonObject &item : tab.items())
            QCOMPARE(item.value("barcode").toString(), code);
        QCOMPARE(harness.snack(), QStringLiteral("المادة مضافة مسبقاً إلى مخزون الصيدلية."));
        // Stock is asked before the catalogue. One read by barcode with limit 20 both finds the
        // item and fills the list, so there is no second list request and no catalogue look-up.
        const QList<QUrlQuery> reads = queriesTo(*m_server, "GET", inventoryPath);
        QCOMPARE(reads.size(), 1);
        QCOMPARE(reads.first().queryItemValue("barcode"), code);
        QCOMPARE(reads.first().queryItemValue("limit"), QStringLiteral("20"));
        QVERIFY(queriesTo(*m_server, "GET", lookupPath).isEmpty());
    }

    // A catalogue-only code opens the activation; its checks refuse "-1"
    // and a product without an id; the activation lists the new item.
    void scannedCatalogBarcodeActivates_data()
    {
        // Each row runs the complete activation with its own harness on the shared server. The
        // second row therefore needs a different product from the first, which is why the product
        // is looked up inside the test and not given in the row.
        QTest::addColumn<QSize>("size");
        QTest::newRow("1450") << QSize(1450, 900);
        QTest::newRow("1080") << QSize(1080, 680);
    }

    void scannedCatalogBarcodeActivates()
    {
        QFETCH(QSize, size);
        TabHarness harness(*m_server);
        QVERIFY(harness.open(size));
        Tab &tab = *harness.tab;
        // An inactive product is in the catalogue but not in this pharmacy's stock, which is the
        // case that leads from the scanner to the activation sheet.
        const QJsonObject product = productWith(harness.device, false);
        QVERIFY(!product.isEmpty());
        const QString code = product.value("barcode").toString();
        QVERIFY(harness.scan(code));
        auto *sheet = waitShown<CentralCatalogActivationSheet>(&tab);
        QVERIFY(sheet != nullptr);
        QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("central-product-summary")) != nullptr);
        auto *matched =
            sheet->findChild<korvi::design::KorviLabel *>(QStringLiteral("central-matched-barcode"));
        QVERIFY(matched != nullptr && matched->text().contains(code));

        QVERIFY(m_server->clearJournal());
        InventoryFormField *quantity = sheet->field(QStringLiteral("الكمية"));
        // Two kinds of bad input at once: a negative quantity and a price with a thousands
        // separator. Each field must show its own error, so the check may not stop at the first
        // one it finds.
        quantity->lineEdit()->setText(QStringLiteral("-1"));
        sheet->field(QStringLiteral("سعر البيع"))->lineEdit()->setText(QStringLiteral("1,500"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(quantity->error(), QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر."));
        QCOMPARE(sheet->field(QStringLiteral("سعر البيع"))->error(),
                 QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر."));
        QVERIFY(sheet->isVisible());
        korvi::test::saveScreenshot(sheet->window(),
                                    QStringLiteral("management-inventory-activation-%1").arg(size.width()));
        // Settling first makes the empty list meaningful: a request sent in spite of the errors
        // would have reached the journal by now.
        QVERIFY(korvi::test::answersSettled(*m_server, *harness.device.runtime));
        QVERIFY(queriesTo(*m_server, "POST", activatePath(product.value("id").toInteger())).isEmpty());

        quantity->lineEdit()->setText(QStringLiteral("12"));
        sheet->field(QStringLiteral("سعر البيع"))->lineEdit()->setText(QStringLiteral("1500"));
        sheet->field(QStringLiteral("سعر الشراء"))->lineEdit()->setText(QStringLiteral("1000"));
        sheet->field(QStringLiteral("موقع الرف"))->lineEdit()->setText(QStringLiteral(" A-4 "));
        // The sheet may be deleted as soon as it closes, and the wait below looks at it again and
        // again. The QPointer turns null at deletion, so either a null or a hidden sheet counts as
        // closed.
        const QPointer<CentralCatalogActivationSheet> guard(sheet);
        QSignalSpy finished(&tab, &Tab::loadFinished);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, waitMs));
        QVERIFY(finished.wait(waitMs));
        QCOMPARE(harness.snack(), QStringLiteral("تم تفعيل المادة من الكتالوج وإضافتها إلى مخزونك."));
        QCOMPARE(tab.query(), code);
        // The tab now searches for the scanned code, and the new item is the single match. Its
        // stock of 12 is the quantity typed into the sheet, which ties the listed item to this
        // activation.
        QCOMPARE(tab.items().size(), 1);
        QCOMPARE(tab.items().first().value("stock_quantity").toInteger(), 12);
        korvi::test::saveScreenshot(&tab,
                                    QStringLiteral("management-inventory-activated-%1").arg(size.width()));
        const QList<QJsonObject> posts =
            requestsOf(*m_server, "POST", activatePath(product.value("id").toInteger()));
        QCOMPARE(posts.size(), 1);
    }

    // The activation refuses a product without a usable id before sending.
    void activationWithoutProductId()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        // The sheet is made directly, without the scan flow, so that it can be given an id no real
        // product has: 12.5 is a number but not a whole one. The error is read straight after the
        // click, without turning the event loop, so the refusal has to come from the sheet itself
        // and not from an answer.
        auto *sheet = new CentralCatalogActivationSheet(*harness.device.api,
                                                        QJsonObject{{"trade_name_ar", "دواء"}, {"id", 12.5}},
                                                        QStringLiteral("123"), harness.tab.get());
        sheet->show();
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), QStringLiteral("معرف المادة المركزية غير صالح."));
        QVERIFY(!sheet->isSaving());
        sheet->deleteLater();
    }

    // A product the pharmacy already stocks shows its dialog, not the
    // activation, whichever way the server writes the flag.
    void alreadyActiveProduct_data()
    {
        QTest::addColumn<QJsonValue>("flag");
        // Three ways to write the same flag: a number, a text and a boolean. A plain toBool()
        // would take the first two as false and wrongly lead to the activation.
        QTest::newRow("1") << QJsonValue(1);
        QTest::newRow("\"1\"") << QJsonValue(QStringLiteral("1"));
        QTest::newRow("true") << QJsonValue(true);
    }

    void alreadyActiveProduct()
    {
        QFETCH(QJsonValue, flag);
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        QJsonObject product = productWith(harness.device, true);
        QVERIFY(!product.isEmpty());
        // The product comes from the server, but its flag and stock entry are replaced so that
        // each row controls them. The object is handed to the tab directly, so what the server
        // holds for the flag does not hide the written form under test.
        product.insert("already_active", flag);
        product.insert("inventory_item",
                       QJsonObject{{"is_active", true}, {"stock_quantity", 7}, {"sale_price_iqd", 2500}});
        const QString code = product.value("barcode").toString();
        // The flow is started without waiting for its end, because it stays open until the dialog
        // is answered. Waiting for it here would leave nobody to press the button.
        QCoro::connect(tab.resolveCentralCatalogProduct(product, code), &tab, [] {});
        auto *dialog = waitShown<CentralProductAlreadyActiveDialog>(&tab);
        QVERIFY(dialog != nullptr);
        QVERIFY(shown<CentralCatalogActivationSheet>(&tab) == nullptr);
        QCOMPARE(dialog->stateText(),
                 QStringLiteral("هذه المادة مربوطة بالكتالوج ومفعلة في مخزون الصيدلية."));
        QSignalSpy finished(&tab, &Tab::loadFinished);
        // The button leads to the existing item: the tab searches for the code, just as a scan of
        // a stocked item would.
        QTest::mouseClick(dialog->showButton(), Qt::LeftButton);
        QVERIFY(finished.wait(waitMs));
        QCOMPARE(tab.query(), code);
        QVERIFY(!tab.items().isEmpty());
    }

    // An unknown code offers manual entry with the code already filled.
    void scannedUnknownBarcode()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        // A code found neither in stock nor in the catalogue, so both look-ups come back empty and
        // the tab has to ask whether to enter the item by hand.
        const QString code = QStringLiteral("9990001112223");
        QVERIFY(harness.scan(code));
        auto *question = waitShown<KorviQuestionDialog>(&tab);
        QVERIFY(question != nullptr);
        QCOMPARE(question->objectName(), QStringLiteral("unknown-inventory-barcode-dialog"));
        QVERIFY(question->text().contains(code));
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        auto *sheet = waitShown<ManagementAddItemSheet>(&tab);
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->field(QStringLiteral("الباركود"))->text(), code);

        // "12.5" is refused under its field; a good entry is added once.
        QVERIFY(m_server->clearJournal());
        sheet->field(QStringLiteral("اسم المادة"))->lineEdit()->setText(QStringLiteral("مادة محلية"));
        // Prices are whole numbers, so "12.5" must be refused and not rounded to 12 or 13. The
        // journal was cleared before this attempt, so the single request counted at the end also
        // shows that the refused press sent nothing.
        sheet->field(QStringLiteral("سعر الشراء"))->lineEdit()->setText(QStringLiteral("12.5"));
        sheet->field(QStringLiteral("سعر البيع"))->lineEdit()->setText(QStringLiteral("2000"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->field(QStringLiteral("سعر الشراء"))->error(),
                 QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر."));
        sheet->field(QStringLiteral("سعر الشراء"))->lineEdit()->setText(QStringLiteral("1500"));
        const QPointer<ManagementAddItemSheet> guard(sheet);
        // Two clicks with no turn of the event loop between them: the second arrives before any
        // answer can. The sheet has to ignore it, or the item would be added twice.
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return harness.snack() == u"تمت إضافة المادة."; }, waitMs));
        const QList<QJsonObject> posts = requestsOf(*m_server, "POST", inventoryPath);
        QCOMPARE(posts.size(), 1);
        QCOMPARE(jsonBodyOf(posts.first()).value("barcode").toString(), code);
        // The body carries the corrected price, not the refused one.
        QCOMPARE(jsonBodyOf(posts.first()).value("purchase_price_iqd").toInteger(), 1500);
    }

    // A received item waits for its set-up: its menu offers the set-up and
    // no movement; the set-up needs a price and a shelf and puts it on sale.
    void pendingItemSetUp()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        auto &api = *harness.device.api;
        // The document is previewed and applied through the api and not through the receipt page,
        // which has its own test. That leaves an item on the server that is received but not yet
        // set up.
        const QJsonObject document = m_server->createStockReceipt(ManagementDevice::pharmacyId);
        QVERIFY(!document.isEmpty());
        const auto preview =
            korvi::test::outcomeOf(api.previewStockReceipt(document.value("code").toString()));
        QVERIFY(!preview.error);
        const QJsonObject receipt = preview.value->value("receipt").toObject();
        QList<QJsonObject> lines;
        // Lines that need a set-up must be sent with a price and a shelf; the others are left out.
        // The count of one below also ensures that exactly one new item comes out of this
        // document.
        for (const QJsonValue &line : receipt.value("items").toArray()) {
            if (line.toObject().value("requires_setup").toBool())
                lines.append(QJsonObject{{"line_key", line.toObject().value("line_key")},
                                         {"sale_price_iqd", 2500},
                                         {"shelf_location", "D-1"}});
        }
        QCOMPARE(lines.size(), 1);
        const auto applied = korvi::test::outcomeOf(
            api.applyStockReceipt(receipt.value("id").toInteger(), QStringLiteral("op-tab-setup"), lines));
        QVERIFY(!applied.error);
        const qint64 id =
            applied.value->value("data").toObject().value("created_item_ids").toArray().first().toInteger();
        // The list shows the new item under its own code.
        const QJsonObject created = m_server->serverItem(id);
        const QString barcode = created.value("barcode").toString();
        QSignalSpy listed(&tab, &Tab::loadFinished);
        // The new item may have no barcode, in which case its name is searched for. Without this
        // search it might not be on the part of the list that is shown, and its card could not be
        // found by id.
        tab.searchField()->setText(barcode.isEmpty() ? created.value("product_name").toString() : barcode);
        QTest::keyClick(tab.searchField(), Qt::Key_Return);
        QVERIFY(listed.wait(waitMs));

        QWidget *card = tab.findChild<QWidget *>(QStringLiteral("inventory-item-%1").arg(id));
        QVERIFY(card != nullptr);
        auto *menuButton = card->findChild<QToolButton *>(QStringLiteral("inventory-item-menu"));
        QVERIFY(menuButton != nullptr && menuButton->menu() != nullptr);
        const QList<QAction *> actions = menuButton->menu()->actions();
        // The menu holds two entries: the set-up, and one that is disabled. An item that is not
        // ready for sale must not offer stock movements.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("اعتماد وتجهيز"));
        QVERIFY(!actions.at(1)->isEnabled());
        bool pill = false;
        for (KorviPill *each : card->findChildren<KorviPill *>())
            pill = pill || each->label() == u"بانتظار التجهيز";
        QVERIFY(pill);

        // trigger() runs the action without opening the popup menu. The set-up sheet must appear,
        // and the ordinary edit sheet must not.
        actions.at(0)->trigger();
        auto *sheet = waitShown<ManagementReceiptSetupSheet>(&tab);
        QVERIFY(sheet != nullptr);
        QVERIFY(shown<ManagementEditItemSheet>(&tab) == nullptr);
        // A price of 0 counts as missing here, although the activation sheet's rule accepts
        // numbers from zero up. The shelf is not typed: the later attempt changes the price alone
        // and succeeds, so the sheet already holds one.
        sheet->field(QStringLiteral("سعر بيع الوحدة الأساسية"))->lineEdit()->setText(QStringLiteral("0"));
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QCOMPARE(sheet->errorText(), QStringLiteral("سعر البيع وموقع الرف مطلوبان."));
        korvi::test::saveScreenshot(sheet, QStringLiteral("management-inventory-receipt-setup"));
        sheet->field(QStringLiteral("سعر بيع الوحدة الأساسية"))->lineEdit()->setText(QStringLiteral("2750"));
        const QPointer<ManagementReceiptSetupSheet> guard(sheet);
        QTest::mouseClick(sheet->submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return harness.snack() == u"تم اعتماد المادة وأصبحت جاهزة للبيع."; },
                                waitMs));
        // 2750 has replaced the 2500 sent when the document was applied, so the price typed in the
        // sheet is the one that reached the server.
        QCOMPARE(m_server->serverItem(id).value("sale_price_iqd").toInteger(), 2750);
        // The list may still be reloading after the save; it is allowed to finish before the
        // harness takes the tab down.
        QVERIFY(harness.settled());
    }

    // An applied delivery document reloads the list; a closed page does not.
    void appliedReceiptReloads()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        const QJsonObject document = m_server->createStockReceipt(ManagementDevice::pharmacyId);
        QVERIFY(!document.isEmpty());

        QTest::mouseClick(tab.receiptButton(), Qt::LeftButton);
        auto *page = waitShown<StockReceiptPage>(&tab);
        QVERIFY(page != nullptr);
        page->barcodeField()->setText(document.value("code").toString());
        QTest::mouseClick(page->previewButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !page->isPreviewing() && page->documentShown(); }, waitMs));
        // Inputs are found by the line key of the document. This line needs a price and a shelf
        // before the document can be applied.
        QLineEdit *price = page->salePriceInput(QStringLiteral("line-2"));
        QVERIFY(price != nullptr);
        price->setText(QStringLiteral("2500"));
        page->shelfInput(QStringLiteral("line-2"))->setText(QStringLiteral("C-3"));
        // Cleared just before applying, so an inventory read found at the end cannot be the tab's
        // first load.
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(page->applyButton(), Qt::LeftButton);
        // The question and the closing dialog belong to the receipt page, so they are looked for
        // below the page and not below the tab as a whole.
        auto *question = waitShown<KorviQuestionDialog>(page);
        QVERIFY(question != nullptr);
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        auto *done = waitShown<StockReceiptDoneDialog>(page);
        QVERIFY(done != nullptr);
        // The spy begins once the document has been applied and before the last dialog is closed,
        // so the signal it waits for belongs to the reload that follows the receipt.
        QSignalSpy finished(&tab, &Tab::loadFinished);
        QTest::mouseClick(done->doneButton(), Qt::LeftButton);
        QVERIFY(finished.wait(waitMs));
        QVERIFY(!queriesTo(*m_server, "GET", inventoryPath).isEmpty());
    }

    // The add button asks for the source: the catalogue goes through the
    // picker to the activation, the manual entry to the item sheet.
    void addSourceChoice()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        QTest::mouseClick(tab.addButton(), Qt::LeftButton);
        auto *source = waitShown<InventoryAddSourceDialog>(&tab);
        QVERIFY(source != nullptr);
        korvi::test::saveScreenshot(source, QStringLiteral("management-inventory-add-source"));
        QTest::mouseClick(source->manualButton(), Qt::LeftButton);
        auto *manual = waitShown<ManagementAddItemSheet>(&tab);
        QVERIFY(manual != nullptr);
        // Empty here, in contrast to the scan of an unknown code, which opens the same sheet with
        // the code filled in.
        QVERIFY(manual->field(QStringLiteral("الباركود"))->text().isEmpty());
        manual->reject();

        // Busy until the flow has ended.
        QTRY_VERIFY_WITH_TIMEOUT(tab.addButton()->isEnabled(), waitMs);
        // The wait above is needed because a click on a disabled button does nothing, and the next
        // dialog would then never appear.
        QTest::mouseClick(tab.addButton(), Qt::LeftButton);
        source = waitShown<InventoryAddSourceDialog>(&tab);
        QVERIFY(source != nullptr);
        QTest::mouseClick(source->centralButton(), Qt::LeftButton);
        auto *picker = waitShown<MobileCentralCatalogPage>(&tab);
        QVERIFY(picker != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !picker->isLoading(); }, waitMs));
        // Cards and items share one order, so the index found among the items is used to click the
        // matching card. An active product would lead to the already-active dialog instead of the
        // activation sheet.
        int row = -1;
        for (int i = 0; i < picker->items().size() && row < 0; ++i) {
            if (!picker->items().at(i).value("already_active").toBool())
                row = i;
        }
        QVERIFY(row >= 0);
        QTest::mouseClick(picker->productCards().at(row), Qt::LeftButton);
        auto *sheet = waitShown<CentralCatalogActivationSheet>(&tab);
        QVERIFY(sheet != nullptr);
        // Leaving without activating keeps this product available for later tests that need an
        // inactive one.
        sheet->reject();
    }

    // --- the central catalogue picker ---------------------------------------

    // Keys typed within the pause start one search after it; Enter searches
    // at once and leaves no pending search behind.
    void pickerWaitsForAPause()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        // The page is made directly and not through pick(), so the test can read its pending state
        // and resize it. It loads its first list on its own, which is why that load has to end
        // before the journal is cleared.
        auto *picker = new MobileCentralCatalogPage(*harness.device.api, harness.tab.get());
        picker->resize(1450, 900);
        picker->show();
        QVERIFY(QTest::qWaitFor([&] { return !picker->isLoading(); }, waitMs));
        QVERIFY(picker->hintLine()->isVisible());
        QVERIFY(!picker->productCards().isEmpty());
        korvi::test::saveScreenshot(picker, QStringLiteral("management-central-picker-1450"));
        picker->resize(1080, 680);
        QTest::qWait(20);
        korvi::test::saveScreenshot(picker, QStringLiteral("management-central-picker-1080"));

        QVERIFY(m_server->clearJournal());
        QSignalSpy finished(picker, &MobileCentralCatalogPage::searchFinished);
        // The three keys arrive without a turn of the event loop, so the pause cannot run out
        // between them. The search is pending and nothing has been sent; afterwards there is one
        // request, for "abc", and none for "a" or "ab".
        QTest::keyClicks(picker->searchField(), QStringLiteral("abc"));
        QVERIFY(picker->searchPending());
        QVERIFY(!picker->hintLine()->isVisible());
        QVERIFY(queriesTo(*m_server, "GET", searchPath).isEmpty());
        QVERIFY(finished.wait(waitMs));
        QList<QUrlQuery> searches = queriesTo(*m_server, "GET", searchPath);
        QCOMPARE(searches.size(), 1);
        QCOMPARE(searches.first().queryItemValue("q"), QStringLiteral("abc"));

        QVERIFY(m_server->clearJournal());
        finished.clear();
        // Blanks alone count as no search text. Enter must keep the page open, cancel the pause
        // the change may have started and search at once, without a q parameter.
        picker->searchField()->setText(QStringLiteral("   "));
        QTest::keyClick(picker->searchField(), Qt::Key_Return);
        QVERIFY(picker->isVisible());
        QVERIFY(!picker->searchPending());
        QVERIFY(picker->hintLine()->isVisible());
        QVERIFY(finished.wait(waitMs));
        // No typed search waits for its pause, and nothing is under way.
        QVERIFY(!picker->searchPending());
        // A pending search that was not cancelled would still send its request. Settling before
        // the count gives such a request the chance to show up as a second one.
        QVERIFY(korvi::test::answersSettled(*m_server, *harness.device.runtime));
        searches = queriesTo(*m_server, "GET", searchPath);
        QCOMPARE(searches.size(), 1);
        QVERIFY(!searches.first().hasQueryItem("q"));
        delete picker;
    }

    // The mark of an already active product, whatever way the server
    // writes the flag; a nameless product and one without barcode.
    void pickerMarksActiveProducts()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        // The ids equal the positions 1 to 6, which the check of the card names relies on. The
        // first three flags are accepted, "TRUE" regardless of its case; 0, "yes" and a missing
        // flag are not. The last product has its id as text and no name, to bring out the fallback
        // title.
        const QJsonArray products{
            QJsonObject{{"id", 1}, {"trade_name_ar", "أ"}, {"already_active", 1}},
            QJsonObject{{"id", 2}, {"trade_name_ar", "ب"}, {"already_active", "TRUE"}},
            QJsonObject{{"id", 3}, {"trade_name_ar", "ج"}, {"already_active", true}},
            QJsonObject{{"id", 4}, {"trade_name_ar", "د"}, {"already_active", 0}},
            QJsonObject{{"id", 5}, {"trade_name_ar", "هـ"}, {"already_active", "yes"}},
            QJsonObject{{"id", "6"}, {"strength", "500 ملغ"}},
        };
        // The fault is used here as a canned, successful answer: status 200 with these products
        // under "data". It has to be armed before the page is created, because the page starts its
        // first search by itself.
        const QByteArray body = QJsonDocument(QJsonObject{{"data", products}}).toJson(QJsonDocument::Compact);
        QVERIFY(m_server->armFault(DevServer::fault("GET", searchPath, "status",
                                                    {{"status", 200}, {"body", QString::fromUtf8(body)}})));
        auto *picker = new MobileCentralCatalogPage(*harness.device.api, harness.tab.get());
        picker->show();
        QVERIFY(QTest::qWaitFor([&] { return !picker->isLoading(); }, waitMs));
        const QList<QPushButton *> cards = picker->productCards();
        QCOMPARE(cards.size(), 6);
        const QList<bool> ticked{true, true, true, false, false, false};
        for (int i = 0; i < cards.size(); ++i) {
            QCOMPARE(cards.at(i)->objectName(), QStringLiteral("mobile-central-product-%1").arg(i + 1));
            QWidget *tick = cards.at(i)->findChild<QWidget *>(QStringLiteral("central-product-active"));
            // The mark must be absent from an inactive card, not merely hidden, since the look-up
            // by name would find a hidden one too.
            QCOMPARE(tick != nullptr, ticked.at(i));
            if (tick != nullptr)
                QCOMPARE(tick->toolTip(), QStringLiteral("مضافة للمخزون"));
        }
        auto *lastTitle =
            cards.last()->findChild<korvi::design::KorviLabel *>(QStringLiteral("central-product-title"));
        // Without a name the card shows a general title, and the subtitle is the strength alone,
        // with no leftover separator for the missing parts.
        QCOMPARE(lastTitle->text(), QStringLiteral("مادة دوائية"));
        auto *lastSubtitle =
            cards.last()->findChild<korvi::design::KorviLabel *>(QStringLiteral("central-product-subtitle"));
        QCOMPARE(lastSubtitle->text(), QStringLiteral("500 ملغ"));

        // Choosing an already active product still returns it.
        QTest::mouseClick(cards.first(), Qt::LeftButton);
        // The mark informs and does not block: the picker hands the product over, and the tab
        // decides between the dialog and the activation.
        QVERIFY(picker->chosen().has_value());
        QCOMPARE(picker->chosen()->value("id").toInteger(), 1);
        delete picker;
    }

    // Leaving with the back action answers nothing; a choice answers the
    // product as the server sent it.
    void pickerAnswers()
    {
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        // Two levels are needed: the outer optional says whether pick() has answered at all, the
        // inner one whether a product was chosen. Leaving gives an outer value with an empty inner
        // one, which a single optional could not tell from no answer yet.
        std::optional<std::optional<QJsonObject>> answer;
        QCoro::connect(MobileCentralCatalogPage::pick(harness.tab.get(), *harness.device.api),
                       harness.tab.get(),
                       [&answer](std::optional<QJsonObject> product) { answer = std::move(product); });
        auto *picker = waitShown<MobileCentralCatalogPage>(harness.tab.get());
        QVERIFY(picker != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !picker->isLoading(); }, waitMs));
        // Typing first leaves a search waiting for its pause, so the way back is tried with work
        // still pending and must answer all the same.
        QTest::keyClicks(picker->searchField(), QStringLiteral("x"));
        QTest::mouseClick(picker->backButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, waitMs));
        QVERIFY(!answer->has_value());

        // Clears the outer level as well; otherwise the next wait would be satisfied at once by
        // the old answer.
        answer.reset();
        QCoro::connect(MobileCentralCatalogPage::pick(harness.tab.get(), *harness.device.api),
                       harness.tab.get(),
                       [&answer](std::optional<QJsonObject> product) { answer = std::move(product); });
        picker = waitShown<MobileCentralCatalogPage>(harness.tab.get());
        QVERIFY(picker != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !picker->isLoading(); }, waitMs));
        QVERIFY(!picker->items().isEmpty());
        // Copied before the click, because the page may be gone once it has answered. The whole
        // object is compared, so a field dropped or rewritten on the way would be noticed.
        const QJsonObject first = picker->items().first();
        QTest::mouseClick(picker->productCards().first(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, waitMs));
        QCOMPARE(answer->value_or(QJsonObject()), first);
    }

    // Scanning, adding and receiving are one flow at a time, busy from the
    // press until its sheets close and their requests answer: a double press
    // opens one scanner, and one on the activation it leads to sends one.
    void aDoublePressActivatesOnce_data()
    {
        // Both rows run the same steps, since a mouse click and a key press reach a button by
        // different events and each could slip past the guard on its own.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressActivatesOnce()
    {
        QFETCH(bool, keyboard);
        TabHarness harness(*m_server);
        QVERIFY(harness.open());
        Tab &tab = *harness.tab;
        const QJsonObject product = productWith(harness.device, false);
        QVERIFY(!product.isEmpty());
        korvi::test::pressTwice(tab.scanButton(), keyboard);
        // Gives a second scanner the chance to appear before the count. Scan and add are both
        // disabled although just one was pressed, because they share one flow.
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<BarcodeScannerPage>(&tab), 1);
        QVERIFY(!tab.scanButton()->isEnabled() && !tab.addButton()->isEnabled());
        auto *scanner = waitShown<BarcodeScannerPage>(&tab);
        QVERIFY(scanner != nullptr);
        scanner->entry()->field()->setText(product.value("barcode").toString());
        QTest::keyClick(scanner->entry()->field(), Qt::Key_Return);
        auto *sheet = waitShown<CentralCatalogActivationSheet>(&tab);
        QVERIFY(sheet != nullptr);
        sheet->field(QStringLiteral("الكمية"))->lineEdit()->setText(QStringLiteral("3"));
        sheet->field(QStringLiteral("سعر البيع"))->lineEdit()->setText(QStringLiteral("1500"));
        sheet->field(QStringLiteral("سعر الشراء"))->lineEdit()->setText(QStringLiteral("1000"));
        // From here on the journal holds what the double press on the submit button causes, so the
        // count at the end is about that button alone.
        QVERIFY(m_server->clearJournal());
        const QPointer<CentralCatalogActivationSheet> guard(sheet);
        korvi::test::pressTwice(sheet->submitButton(), keyboard, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, waitMs));
        // The buttons come back when the flow has ended, after the sheet has closed. Checking both
        // shows that the shared busy state is released as well as taken.
        QTRY_VERIFY_WITH_TIMEOUT(tab.scanButton()->isEnabled() && tab.addButton()->isEnabled(), waitMs);
        QVERIFY(harness.settled());
        QCOMPARE(requestsOf(*m_server, "POST", activatePath(product.value("id").toInteger())).size(), 1);
    }
};

// This test needs QTEST_MAIN, which creates a QApplication, because widgets cannot exist without
// one. The .moc file is included below since the Q_OBJECT class is declared in a source file and
// not in a header.
QTEST_MAIN(TestE2eManagementInventoryTab)
#include "tst_e2e_management_inventory_tab.moc"
