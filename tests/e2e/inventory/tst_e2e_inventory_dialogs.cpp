// The inventory page's print and its item dialogs against the local
// backend: the A4 print of the rows on screen whatever paper is stored,
// the exact bodies of an add, an edit, a movement and a bulk edit, a bulk
// run that goes on past a refused item, the receipt set-up of an item a
// delivery document brought in, and the writes queued while the server is
// known to be unreachable.
#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/screens/inventory/inventory_bulk_dialog.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/screens/inventory/inventory_item_dialog.h"
#include "app/screens/inventory/inventory_receipt_setup_dialog.h"
#include "app/screens/inventory/inventory_stock_dialog.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_printer_failure.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_module_print_route.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/inventory/inventory_stockroom.h"
#include "tests/support/double_press.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;
using namespace korvi::test::inventory;

namespace {

// Root of the paths compared in the tests. An add is a POST to exactly this path, and itemPath()
// appends the id for an edit, so it must keep no trailing slash. Journal paths are matched by
// equality, so one stray character would make a lookup find nothing.
const QString managementPath = QStringLiteral("/api/v1/pharmacy/management/inventory");

QJsonObject bodyOf(const QJsonObject &journalRow)
{
    // The journal keeps a body as text, so it is parsed again here. A body that is empty, not
    // valid JSON or not an object yields an empty object, which then fails the caller's comparison
    // instead of stopping here.
    return QJsonDocument::fromJson(journalRow.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// The bodies of the requests with this method whose path is `path`, oldest first.
QList<QJsonObject> bodies(DevServer &server, const QString &method, const QString &path)
{
    // The path must match whole: itemPath(7) finds neither a request to item 70 nor one to item
    // 7's "/adjust-stock". The server and its journal outlive a single test, so a caller that
    // counts requests has to clear the journal before the action it counts.
    QList<QJsonObject> found;
    for (const QJsonValue &value : server.journal()) {
        const QJsonObject row = value.toObject();
        if (row.value(QStringLiteral("method")).toString() == method &&
            row.value(QStringLiteral("path")).toString() == path)
            found.append(bodyOf(row));
    }
    return found;
}

// The bodies without the write id every offline-capable write carries.
QList<QJsonObject> withoutIds(QList<QJsonObject> list)
{
    // The list was taken by value, so the caller's own bodies keep their ids.
    // recordsAStockMovement() relies on that when it checks the id first and compares the
    // remaining keys afterwards.
    for (QJsonObject &body : list)
        body.remove(QStringLiteral("client_operation_id"));
    return list;
}

// Path of one item: id 7 gives "/api/v1/pharmacy/management/inventory/7". Edits are sent to it
// directly, and movements to the same path followed by "/adjust-stock".
QString itemPath(qint64 id)
{
    return managementPath + QLatin1Char('/') + QString::number(id);
}

// Returns the page's dialog of this type once it is visible, or null when none shows within
// waitMs, so a caller checks the pointer before using it. The search covers the widgets below the
// page, which means the dialog has to be a child of the page to be found.
template<typename Dialog> Dialog *openDialog(QWidget *page)
{
    Dialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // Looked up again on each poll, because the dialog is created by a flow that may still
            // be starting when the wait begins, and a pointer kept from an earlier poll could be
            // out of date.
            found = page->findChild<Dialog *>();
            return found != nullptr && found->isVisible();
        },
        waitMs);
    // A dialog that exists but did not become visible in time counts as not open, though found
    // still points to it.
    return shown ? found : nullptr;
}

// Text of the message now visible for this widget. A missing or hidden bar gives an empty string,
// so a message that has already gone cannot satisfy a later comparison. The dialogs' own messages
// are read here, while the page's are read through room.snack().
QString snackOf(QWidget *widget)
{
    KorviSnackBar *bar = KorviSnackBar::current(widget);
    return bar != nullptr && bar->isVisible() ? bar->text() : QString();
}

// The loaded item with this id; empty when none.
QJsonObject loadedItem(const DesktopInventoryPage &page, qint64 id)
{
    // The result is a copy taken at this moment. After a save or a refresh it has to be asked for
    // again, as the tests do when they compare the new stock or shelf.
    for (const QJsonObject &item : page.loadedItems()) {
        if (inventoryItemId(item) == id)
            return item;
    }
    return {};
}

// Builds a row for applyLoadedItems() without the server. The purchase price, alert level, expiry
// and shelf are fixed so that a printed row can be predicted; the barcode is "62" followed by the
// id, so id 3 gets "623" and rows do not share one.
QJsonObject stockItem(qint64 id, const QString &name, qint64 stock, qint64 sale)
{
    return QJsonObject{{"id", id},
                       {"product_name", name},
                       {"barcode", QStringLiteral("62%1").arg(id)},
                       {"stock_quantity", stock},
                       {"minimum_stock_quantity", 2},
                       {"purchase_price_iqd", 1000},
                       {"sale_price_iqd", sale},
                       {"expiry_date", QStringLiteral("2027-05-01T10:00:00Z")},
                       {"shelf_location", QStringLiteral("A-1")}};
}

// The first loaded item with a server id that fits; empty when none does.
template<typename Fits> QJsonObject firstLoadedItem(const DesktopInventoryPage &page, Fits fits)
{
    // Ids of zero and below are passed over: a row added while offline has a negative id until the
    // server gives it one, and such an item has no server path or server stock to compare with.
    // The order is that of the loaded items, which need not be the order in the table.
    for (const QJsonObject &candidate : page.loadedItems()) {
        if (inventoryItemId(candidate) > 0 && fits(candidate))
            return candidate;
    }
    return {};
}

// The first loaded item a movement may change (no receipt set-up pending)
// with at least `stock` in hand; empty when none has.
QJsonObject movableItem(const DesktopInventoryPage &page, qint64 stock)
{
    // The minimum stock is what lets a caller take items out without running below zero: a test
    // that sends -4 asks for at least 4, one that sends -1 asks for 2.
    return firstLoadedItem(page, [stock](const QJsonObject &candidate) {
        return !inventoryRequiresReceiptSetup(candidate) &&
               inventoryInt(candidate.value("stock_quantity")) >= stock;
    });
}

} // namespace

// Drives the real page and its dialogs with clicks and keys, then checks three sides: the journal
// for what was sent, the server for what was stored, and the page for what the user sees. The
// slots share one server but build their own Stockroom, so stock and shelves changed by one test
// are still changed in the next. That is why the tests pick items by their properties and compare
// with a stock read beforehand, not with fixed ids or quantities. Slots ending in _data supply the
// rows of the slot they are named after.
class TestE2eInventoryDialogs final : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase() and kept to the end of the run, so its items, journal and
    // changes carry over from slot to slot. Only faults are cleared between tests; a journal is
    // cleared by the test that needs it.
    std::unique_ptr<DevServer> m_server;

    // Waits until the page's item flow and the loads after it have ended.
    static bool flowEnded(Stockroom &room)
    {
        // The flow is waited for first because a successful save leads to a reload. Asking
        // settled() first could find the page idle before that reload had begun, and the test
        // would then read old rows. If the flow does not end in time, the result is false and
        // settled() is not asked.
        return QTest::qWaitFor([&] { return !room.page->itemFlowRunning(); }, waitMs) && room.settled();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Theme and keyboard conventions belong to the application, so they are installed once,
        // before the first page or dialog is built.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        // The demo seed supplies the items the tests search through, including ones with a
        // barcode, ones with stock in hand and ones below their alert level. When the server does
        // not start, the run stops here with its error text rather than failing in every test.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Qt Test calls this after each test function and after each data row, also when a check in it
    // failed. A delay or a refusal armed by a test that stopped halfway therefore does not reach
    // the next one.
    void cleanup()
    {
        QVERIFY(m_server->clearFaults());
        // The route is a local object of the test that installed it, and only its address is
        // registered, so the registration must not last into the next test.
        korvi::ui::setModulePdfPrintRoute(nullptr);
    }

    // The rows on screen print on A4 with their count, filter and sort,
    // even when the stored paper is the 80 mm roll; failures read as the
    // print dispatcher words them.
    void printsTheRowsOnScreenOnA4()
    {
        // Declared before the room so that it is destroyed after it: the page prints through this
        // object and must not outlive it.
        korvi::test::FakePdfPrintRoute route;
        korvi::ui::setModulePdfPrintRoute(&route);
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        // Saved under the page's own scope key, so that the roll is the paper this page would read
        // back. Under another key the A4 checks below would pass without proving that the stored
        // size is overruled.
        KorviPrintSettingsRepository(room.preferences, page.scopeKey())
            .saveNow(KorviPrintSettings({.paperSize = KorviPaperSize::thermal80}));

        // A row with nothing to show as a name: product_name is null and name_ar holds spaces
        // only. It must print the fallback name, "-" for the missing barcode and its negative
        // stock as it stands. Its shelf carries the word searched for below, which is the one
        // reason it stays on screen.
        QJsonObject blank = stockItem(4, QString(), -3, 12500);
        blank.insert("product_name", QJsonValue::Null);
        blank.insert("name_ar", QStringLiteral("  "));
        blank.insert("barcode", QJsonValue::Null);
        blank.insert("shelf_location", QStringLiteral("دواء"));
        // Puts four rows on the page directly. The search below matches ids 1 and 3 by name and id
        // 4 by shelf, while id 2 matches nowhere, so three rows remain for the print.
        page.applyLoadedItems({stockItem(1, QStringLiteral("دواء ب"), 5, 2000),
                               stockItem(2, QStringLiteral("شراب"), 9, 3000),
                               stockItem(3, QStringLiteral("دواء أ"), 7, 4000), blank});
        // Typed text narrows the view at once; no answer has to come back.
        page.searchField()->setText(QStringLiteral("دواء"));
        // The button can be missing altogether, as printNeedsItsPermission() shows, so the pointer
        // is checked before it is clicked.
        QVERIFY(page.printButton() != nullptr);
        // The spy is set up before the click because the signal may be emitted during the click
        // itself. The check below accepts a signal that has already arrived and waits only when
        // none has.
        QSignalSpy printed(&page, &DesktopInventoryPage::printFinished);
        QTest::mouseClick(page.printButton(), Qt::LeftButton);
        QVERIFY(printed.size() == 1 || printed.wait(waitMs));

        QCOMPARE(route.calls.size(), 1);
        const auto &call = route.calls.first();
        // The paper handed to the route and the paper inside the settings are two separate values,
        // and both must say A4. If one still named the roll, the layout and the printer would
        // disagree.
        QCOMPARE(call.paper, KorviPaperSize::a4);
        QCOMPARE(call.settings.paperSize(), KorviPaperSize::a4);
        // The blank header was completed from the pharmacy's profile.
        QVERIFY(!call.settings.pharmacyName().isEmpty());
        const KorviPrintDocument &document = call.document;
        QCOMPARE(document.title, QStringLiteral("كشف المخزون المكتبي"));
        QCOMPARE(document.subtitle,
                 std::optional<QString>(QStringLiteral("النتائج الظاهرة في منصة المخزون")));
        // The count is 3, the rows left by the search, and not the 4 that were loaded. Filter and
        // sort are compared through the same label functions the screen uses, so a change of
        // wording there does not break this check.
        QCOMPARE(document.metadata,
                 (KorviPrintPairs{{QStringLiteral("عدد المواد"), QStringLiteral("3")},
                                  {QStringLiteral("الفلتر"), desktopInventoryFilterLabel(page.filter())},
                                  {QStringLiteral("الفرز"), desktopInventorySortLabel(page.sort())}}));
        QVERIFY(!document.isReceipt);
        QVERIFY(!document.barcodeData);
        QCOMPARE(document.sections.size(), 1);
        const KorviPrintSection &section = document.sections.first();
        QCOMPARE(section.title, QStringLiteral("المواد"));
        QCOMPARE(section.emptyMessage, QStringLiteral("لا توجد بيانات."));
        QCOMPARE(section.headers.size(), 7);
        // The table's order: by name, the blank name ("مادة") last.
        QCOMPARE(section.rows.size(), 3);
        // Loaded as 1, 2, 3, 4, the rows lose id 2 to the search and print as 3, 1, 4. Finding id
        // 3 first shows that the print follows the order on screen and not the order of loading.
        QCOMPARE(section.rows.at(0).first(), QStringLiteral("دواء أ"));
        // Column by column: name, barcode, stock, purchase price, sale price, expiry, shelf.
        // Prices get a thousands separator and the currency, so 12500 becomes "12,500 د.ع", while
        // the expiry is printed exactly as it is stored.
        QCOMPARE(section.rows.at(2),
                 (QStringList{QStringLiteral("مادة"), QStringLiteral("-"), QStringLiteral("-3"),
                              QStringLiteral("1,000 د.ع"), QStringLiteral("12,500 د.ع"),
                              QStringLiteral("2027-05-01T10:00:00Z"), QStringLiteral("دواء")}));

        // A failure is worded by the dispatcher for the PDF route, by its
        // kind; the system's own words decide nothing.
        route.failure = std::make_exception_ptr(
            KorviPrinterFailure(KorviPrinterFailureKind::unavailable, QStringLiteral("printer offline")));
        // The same page and route are used again, so the spy goes on counting: the second print
        // makes its size 2 and the third makes it 3. The signal is expected after a failed print
        // as well as after a good one.
        QTest::mouseClick(page.printButton(), Qt::LeftButton);
        QVERIFY(printed.size() == 2 || printed.wait(waitMs));
        QCOMPARE(room.snack(),
                 QStringLiteral("الطابعة غير متاحة حالياً. تحقق من تشغيلها والورق والاتصال ثم أعد المحاولة."));
        // This kind of exception brings a sentence meant for the user, and it is shown unchanged.
        // The printer failure before it was shown through its kind, and its own text "printer
        // offline" did not appear.
        route.failure = std::make_exception_ptr(KorviPrintException(QStringLiteral("تم إلغاء الطباعة.")));
        QTest::mouseClick(page.printButton(), Qt::LeftButton);
        QVERIFY(printed.size() == 3 || printed.wait(waitMs));
        QCOMPARE(room.snack(), QStringLiteral("تم إلغاء الطباعة."));

        // Nothing on screen: nothing prints.
        page.searchField()->setText(QStringLiteral("zzzz"));
        // Taken just before the click, so the check does not depend on whether the route also
        // recorded the two prints that failed. The refusal is read straight after the click,
        // without a wait, so it must come before any work that takes time.
        const qsizetype before = route.calls.size();
        QTest::mouseClick(page.printButton(), Qt::LeftButton);
        QCOMPARE(room.snack(), QStringLiteral("لا توجد نتائج لطباعتها."));
        QCOMPARE(route.calls.size(), before);
    }

    // A new item saved untouched sends 0 for its four numbers and null for
    // its barcode and expiry; an edit sends every key but the quantity.
    void addsAndEditsWithExactBodies()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        // Other tests on the same server may already have posted items. Without clearing, the
        // count of one POST below would include them.
        QVERIFY(m_server->clearJournal());

        QTest::mouseClick(page.manualEntryButton(), Qt::LeftButton);
        auto *dialog = openDialog<InventoryItemDialog>(&page);
        QVERIFY(dialog != nullptr);
        // The same dialog class serves both adding and editing. The mode decides the title and
        // whether the form has an opening quantity, which an edit lacks.
        QVERIFY(!dialog->editing());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("إضافة مادة جديدة"));
        for (const char *key :
             {"purchase_price_iqd", "sale_price_iqd", "stock_quantity", "minimum_stock_quantity"})
            QCOMPARE(dialog->field(QString::fromLatin1(key))->text(), QStringLiteral("0"));
        // Submitted blank: the name is required and nothing is sent.
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QCOMPARE(dialog->field("product_name")->error(), QStringLiteral("هذا الحقل مطلوب."));
        QVERIFY(dialog->isVisible());
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-item-new"));
        type(dialog->field("product_name")->lineEdit(), QStringLiteral("مادة يدوية"));
        // Read after the refused submit and before the good one, so that the later check for loads
        // + 1 covers the single reload caused by the save.
        const int loads = page.loadSequence();
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        const QList<QJsonObject> added =
            withoutIds(bodies(*m_server, QStringLiteral("POST"), managementPath));
        QCOMPARE(added.size(), 1);
        // The whole object is compared, so a surplus key, a missing key or a number sent as text
        // fails. Text left blank goes out as "", but a blank barcode and a blank expiry go out as
        // null.
        QCOMPARE(added.first(), (QJsonObject{{"product_name", QStringLiteral("مادة يدوية")},
                                             {"barcode", QJsonValue::Null},
                                             {"scientific_name", ""},
                                             {"dosage_form", ""},
                                             {"pack_size", ""},
                                             {"purchase_price_iqd", 0},
                                             {"sale_price_iqd", 0},
                                             {"stock_quantity", 0},
                                             {"minimum_stock_quantity", 0},
                                             {"expiry_date", QJsonValue::Null},
                                             {"shelf_location", ""},
                                             {"notes", ""}}));
        QCOMPARE(room.snack(), QStringLiteral("تمت إضافة المادة إلى المخزون."));
        QCOMPARE(page.loadSequence(), loads + 1);

        // The detail panel's edit: no opening quantity, and none sent.
        QJsonObject item;
        // Receipt-managed items are left out because their edit opens the receipt set-up instead
        // of this form; receiptItemSetUp() covers those.
        item = firstLoadedItem(
            page, [](const QJsonObject &candidate) { return !inventoryIsReceiptManaged(candidate); });
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        page.focusItem(item);
        QVERIFY(page.detailShown());
        QTest::mouseClick(page.detail()->editButton(), Qt::LeftButton);
        dialog = openDialog<InventoryItemDialog>(&page);
        QVERIFY(dialog != nullptr && dialog->editing());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("تعديل مادة المخزون"));
        // field() gives null for a key the form does not have. In an edit the quantity is missing
        // on purpose: stock is changed through a movement, which leaves a record of its own.
        QVERIFY(dialog->field("stock_quantity") == nullptr);
        QCOMPARE(dialog->field("product_name")->text(), inventoryText(item.value("product_name")));
        // The spaces around the shelf must be trimmed before sending. The date has the right shape
        // but a month 13, so the first submit is stopped by the form and the journal must hold
        // just one PATCH after the second.
        dialog->field("shelf_location")->lineEdit()->setText(QStringLiteral(" B-9 "));
        dialog->field("expiry_date")->lineEdit()->setText(QStringLiteral("2026-13-01"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QCOMPARE(snackOf(dialog), QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة."));
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-item-edit"));
        dialog->field("expiry_date")->lineEdit()->setText(QStringLiteral("2028-01-31"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        const QList<QJsonObject> saved = withoutIds(bodies(*m_server, QStringLiteral("PATCH"), itemPath(id)));
        // One request, although submit was pressed twice: the attempt with the impossible date did
        // not leave the dialog.
        QCOMPARE(saved.size(), 1);
        // Only the fields the user changed.
        QCOMPARE(saved.first(), (QJsonObject{{"shelf_location", QStringLiteral("B-9")},
                                             {"expiry_date", QStringLiteral("2028-01-31")}}));
        QCOMPARE(room.snack(), QStringLiteral("تم حفظ تعديلات المادة."));
        QCOMPARE(m_server->serverItem(id).value("shelf_location").toString(), QStringLiteral("B-9"));

        // Cancelled: nothing is sent and nothing reloads.
        const int before = page.loadSequence();
        // QCoro::connect starts the coroutine and returns at once, so the test can work the dialog
        // while the editor flow is still waiting for it. Waiting for the flow here would block, as
        // nobody would be left to press cancel.
        QCoro::connect(page.showItemEditor(item), &page, [] {});
        dialog = openDialog<InventoryItemDialog>(&page);
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(page.loadSequence(), before);
        // The journal was not cleared since the save above, so the count stays at that one PATCH
        // when the cancel sends nothing.
        QCOMPARE(bodies(*m_server, QStringLiteral("PATCH"), itemPath(id)).size(), 1);
    }

    // A row names a field, the keys pressed, the text left in the field, the expected refusal and
    // the value sent. An empty refusal means the form must be accepted and "sent" is compared; in
    // the other rows "sent" is just a placeholder.
    void fieldChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The message under the field or in the snack bar; empty when sent.
        QTest::addColumn<QString>("refusal");
        // A default QJsonValue is null, which is also a real expected value in the "blank expiry"
        // row. The refusal column, not this one, therefore decides which outcome a row expects.
        QTest::addColumn<QJsonValue>("sent");
        // Two wordings for numbers: this one for text that is no usable whole number, such as a
        // lone minus or a number that is too large, and the one below for a readable number under
        // zero.
        const QString number = QStringLiteral("أدخل رقماً صحيحاً.");
        const QString date = QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة.");
        // The field lets a leading minus through while typing, since more digits may follow, so a
        // minus left on its own can be caught only on submit.
        QTest::newRow("a lone minus") << "purchase_price_iqd"
                                      << "-"
                                      << "-" << number << QJsonValue();
        // Prices and quantities are never negative: refused before anything is sent.
        const QString negative = QStringLiteral("أدخل رقماً صحيحاً غير سالب.");
        QTest::newRow("negative purchase price") << "purchase_price_iqd"
                                                 << "-5"
                                                 << "-5" << negative << QJsonValue();
        QTest::newRow("negative sale price") << "sale_price_iqd"
                                             << "-1"
                                             << "-1" << negative << QJsonValue();
        QTest::newRow("negative opening quantity") << "stock_quantity"
                                                   << "-3"
                                                   << "-3" << negative << QJsonValue();
        QTest::newRow("negative alert level") << "minimum_stock_quantity"
                                              << "-2"
                                              << "-2" << negative << QJsonValue();
        // Zero is the lowest value accepted, one step above the negative rows.
        QTest::newRow("zero price") << "sale_price_iqd"
                                    << "0"
                                    << "0" << QString() << QJsonValue(0);
        // Typed key by key, "1a2-b" keeps 1 and 2. The letters are dropped, and so is the minus,
        // because it does not come first; the field shows "12" and 12 is sent.
        QTest::newRow("letters filtered out") << "sale_price_iqd"
                                              << "1a2-b"
                                              << "12" << QString() << QJsonValue(12);
        // Twenty nines exceed the largest signed 64-bit number, 9223372036854775807. The field
        // keeps the text as typed and the submit refuses it; the value is not cut down to a limit.
        QTest::newRow("beyond 64 bits") << "sale_price_iqd"
                                        << "99999999999999999999"
                                        << "99999999999999999999" << number << QJsonValue();
        // A cleared number counts as 0 and is not an error. The alert level of the bulk dialog
        // differs here: ticked and left blank, it is refused.
        QTest::newRow("blank number") << "minimum_stock_quantity"
                                      << ""
                                      << "" << QString() << QJsonValue(0);
        QTest::newRow("day first") << "expiry_date"
                                   << "31/12/2025"
                                   << "31/12/2025" << date << QJsonValue();
        QTest::newRow("dashed") << "expiry_date"
                                << "2025-12-31"
                                << "2025-12-31" << QString() << QJsonValue("2025-12-31");
        // Digits without dashes are accepted as a date and sent as typed, not rewritten to the
        // dashed form.
        QTest::newRow("compact") << "expiry_date"
                                 << "20251231"
                                 << "20251231" << QString() << QJsonValue("20251231");
        // The shape is right but the day does not exist, so the check must go by the calendar and
        // not by the pattern alone.
        QTest::newRow("30 February") << "expiry_date"
                                     << "2025-02-30"
                                     << "2025-02-30" << date << QJsonValue();
        QTest::newRow("blank expiry") << "expiry_date"
                                      << ""
                                      << "" << QString() << QJsonValue(QJsonValue::Null);
    }

    void fieldChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, refusal);
        QFETCH(QJsonValue, sent);
        // The dialog stands alone here, built for a new item with no page around it. The outcome
        // is therefore read from body() and result(), and the journal plays no part.
        InventoryItemDialog dialog(std::nullopt);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.field("product_name")->lineEdit()->setText(QStringLiteral("مادة"));
        QLineEdit *field = dialog.field(key)->lineEdit();
        // The number fields of a new item start with "0", and keys typed without clearing would be
        // added to it. Key presses are used because QLineEdit::setText() does not apply a
        // validator, so text set that way could get past the filtering these rows check.
        field->clear();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        dialog.submit();
        if (refusal.isEmpty()) {
            // A body exists only after an accepted submit. In the refused rows it must stay empty
            // and the dialog open.
            QVERIFY(dialog.body());
            QCOMPARE(dialog.body()->value(key), sent);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        } else {
            QVERIFY(!dialog.body());
            QVERIFY(dialog.isVisible());
            // Number errors and date errors are shown in different places, so either place may
            // hold the expected sentence.
            QVERIFY(dialog.field(key)->error() == refusal || snackOf(&dialog) == refusal);
        }
    }

    // A movement sends its signed quantity and type unchanged and no notes
    // when they are blank; zero or a lone minus keeps the dialog open.
    void recordsAStockMovement()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QJsonObject item;
        // Four in hand is enough for the -4 sent below, so the server has no reason to refuse it.
        item = movableItem(page, 4);
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        const qint64 stock = m_server->stockOf(id);
        page.focusItem(item);
        QTest::mouseClick(page.detail()->stockMovementButton(), Qt::LeftButton);
        auto *dialog = openDialog<InventoryStockDialog>(&page);
        QVERIFY(dialog != nullptr);
        // The starting type matters because the choice is changed to "purchase" later; the body
        // then shows that the chosen type was sent and not the default.
        QCOMPARE(dialog->typeChoice()->currentData().toString(), QStringLiteral("adjustment"));
        QCOMPARE(dialog->focusWidget(), dialog->quantityField()->input());
        // Zero would be a movement that changes nothing and a lone minus is no number. Both get
        // the same sentence and leave the dialog open for another try.
        for (const QString &unusable : {QStringLiteral("0"), QStringLiteral("-")}) {
            dialog->quantityField()->lineEdit()->setText(unusable);
            QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
            QCOMPARE(snackOf(dialog), QStringLiteral("أدخل فرق كمية صحيحاً وغير صفري."));
            QVERIFY(dialog->isVisible());
        }
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-movement"));
        QVERIFY(m_server->clearJournal());
        // A negative quantity together with "purchase" shows that the sign is not derived from the
        // type. Notes of three spaces count as blank, and their key must be missing from the body,
        // not sent as an empty string.
        dialog->quantityField()->lineEdit()->setText(QStringLiteral("-4"));
        dialog->typeChoice()->setCurrentIndex(dialog->typeChoice()->findData(QStringLiteral("purchase")));
        dialog->notesField()->textBox()->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        const QList<QJsonObject> moves =
            bodies(*m_server, QStringLiteral("POST"), itemPath(id) + QStringLiteral("/adjust-stock"));
        QCOMPARE(moves.size(), 1);
        // Checked before the comparison that strips it: the write id is what lets the server
        // recognise a repeated movement.
        QVERIFY(!moves.first().value("client_operation_id").toString().isEmpty());
        QCOMPARE(withoutIds(moves).first(),
                 (QJsonObject{{"quantity_delta", -4}, {"movement_type", "purchase"}}));
        QCOMPARE(room.snack(), QStringLiteral("تم تسجيل حركة المخزون."));
        // The server and the row on the page must agree. With 10 in hand, both read 6 afterwards.
        QCOMPARE(m_server->stockOf(id), stock - 4);
        QCOMPARE(inventoryInt(loadedItem(page, id).value("stock_quantity")), stock - 4);
    }

    // A double press on the movement's opener opens one dialog, and one on
    // its submit records one movement.
    void aDoublePressRecordsOneMovement_data()
    {
        // Both ways of pressing are tried because a mouse click and a key reach a button by
        // different events.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressRecordsOneMovement()
    {
        QFETCH(bool, keyboard);
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        const QJsonObject item = movableItem(page, 2);
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        const qint64 stock = m_server->stockOf(id);
        page.focusItem(item);
        korvi::test::pressTwice(page.detail()->stockMovementButton(), keyboard);
        // Gives a second dialog the chance to appear if the second press had started one; counting
        // right after the presses could miss it.
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<InventoryStockDialog>(&page), 1);
        auto *dialog = openDialog<InventoryStockDialog>(&page);
        QVERIFY(dialog != nullptr);
        dialog->quantityField()->lineEdit()->setText(QStringLiteral("-1"));
        QVERIFY(m_server->clearJournal());
        // The second press arrives while the first may still be on its way to the server. Both
        // checks below are needed: one request in the journal, and a stock lower by 1 and not by
        // 2.
        korvi::test::pressTwice(dialog->submitButton(), keyboard, Qt::Key_Space);
        QVERIFY(flowEnded(room));
        QCOMPARE(
            bodies(*m_server, QStringLiteral("POST"), itemPath(id) + QStringLiteral("/adjust-stock")).size(),
            1);
        QCOMPARE(m_server->stockOf(id), stock - 1);
    }

    // A movement whose answer never came leaves the dialog open with a
    // lasting notice (not a snack bar of seconds); pressing "تسجيل" again
    // sends the same movement under the same id, online or queued, and the
    // server records it once.
    void aMovementWhoseAnswerNeverCameIsRecordedOnce()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        const QJsonObject item = movableItem(page, 4);
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        // The reference for the whole test: the stock must read two less after the lost answer and
        // still two less after the second submit.
        const qint64 stock = m_server->stockOf(id);
        page.focusItem(item);
        QTest::mouseClick(page.detail()->stockMovementButton(), Qt::LeftButton);
        auto *dialog = openDialog<InventoryStockDialog>(&page);
        QVERIFY(dialog != nullptr);
        dialog->quantityField()->lineEdit()->setText(QStringLiteral("-2"));
        QVERIFY(m_server->clearJournal());
        // Used both for the fault and for the journal lookup, so that the delayed request is the
        // very one counted later.
        const QString path = itemPath(id) + QStringLiteral("/adjust-stock");
        // Applied at once, answered after the client stopped waiting.
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("POST"), path, QStringLiteral("delay"), {{"delay_ms", 10000}})));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // Ends when the client gives up on its own, ahead of the 10 seconds the answer is held
        // back. Its time limit has to be shorter than waitMs for this wait to succeed.
        QVERIFY(QTest::qWaitFor([&] { return !dialog->sending(); }, waitMs));
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->uncertainNotice()->isVisible());
        QCOMPARE(dialog->uncertainNotice()->text(), inventoryUncertainOutcomeText());
        QVERIFY(dialog->submitButton()->isEnabled());
        // The server has already taken the 2 out although the dialog could not learn of it. A
        // second movement under a new id would bring the stock to four less.
        QCOMPARE(m_server->stockOf(id), stock - 2);
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-movement-uncertain"));

        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        // The second submit may have gone to the server or into the local queue, so the number of
        // requests is not fixed. What must hold in both cases is one shared id.
        const QList<QJsonObject> sent = bodies(*m_server, QStringLiteral("POST"), path);
        QVERIFY(!sent.isEmpty());
        const QString operationId = sent.first().value("client_operation_id").toString();
        QVERIFY(!operationId.isEmpty());
        for (const QJsonObject &body : sent)
            QCOMPARE(body.value("client_operation_id").toString(), operationId);
        // Queued when the program found the server gone meanwhile: pushed
        // under the same id once it is back.
        const QList<korvi::offline::OutboxOperation> queued = room.device.unsettled();
        // Nothing is queued when the second submit reached the server, and the block is skipped.
        // Otherwise exactly one operation waits, under the id of the first attempt, and recover()
        // must deliver it.
        if (!queued.isEmpty()) {
            QCOMPARE(queued.size(), 1);
            QCOMPARE(queued.first().clientOperationId, operationId);
            room.device.recover();
            QCOMPARE(room.device.unsettled().size(), 0);
        }
        // Still two less after two or more deliveries: the server recognised the repeated id. The
        // local copy is compared after settle(), once it has caught up.
        QCOMPARE(m_server->stockOf(id), stock - 2);
        room.device.settle();
        QCOMPARE(room.device.localStock(id), stock - 2);
    }

    // A double press on the add or the edit opens one editor, and one on
    // its save sends one item.
    void aDoublePressSavesOneItem_data()
    {
        // Two flags give four rows, since add and edit have different openers and different
        // requests, and each must hold for the mouse and for the keyboard.
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("add, mouse") << false << false;
        QTest::newRow("add, keyboard") << false << true;
        QTest::newRow("edit, mouse") << true << false;
        QTest::newRow("edit, keyboard") << true << true;
    }

    void aDoublePressSavesOneItem()
    {
        QFETCH(bool, editing);
        QFETCH(bool, keyboard);
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QPushButton *opener = page.manualEntryButton();
        // Stays 0 for an add, where the request goes to managementPath and no item id is needed.
        qint64 id = 0;
        if (editing) {
            const QJsonObject item = firstLoadedItem(
                page, [](const QJsonObject &candidate) { return !inventoryIsReceiptManaged(candidate); });
            QVERIFY(!item.isEmpty());
            id = inventoryItemId(item);
            page.focusItem(item);
            QVERIFY(page.detailShown());
            opener = page.detail()->editButton();
        }
        korvi::test::pressTwice(opener, keyboard);
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<InventoryItemDialog>(&page), 1);
        auto *dialog = openDialog<InventoryItemDialog>(&page);
        QVERIFY(dialog != nullptr);
        // The flag becomes part of the name, so the mouse row and the keyboard row add different
        // items to the shared server. In an edit no field is changed, and the save is still
        // expected to send one PATCH.
        if (!editing)
            dialog->field("product_name")
                ->lineEdit()
                ->setText(QStringLiteral("مادة بضغطتين %1").arg(keyboard));
        QVERIFY(m_server->clearJournal());
        korvi::test::pressTwice(dialog->submitButton(), keyboard, Qt::Key_Space);
        QVERIFY(flowEnded(room));
        // An edit is counted on its item's path and an add on the root path, so the list loads of
        // the page cannot be counted by mistake.
        QCOMPARE(bodies(*m_server, editing ? QStringLiteral("PATCH") : QStringLiteral("POST"),
                        editing ? itemPath(id) : managementPath)
                     .size(),
                 1);
        QCOMPARE(room.snack(), editing ? QStringLiteral("تم حفظ تعديلات المادة.")
                                       : QStringLiteral("تمت إضافة المادة إلى المخزون."));
    }

    // The table from the keyboard: the arrows move the current row, which
    // is marked as a click on its name marks it; Space ticks and unticks it;
    // Enter opens its menu, whose first entry edits the item.
    void theTableWorksFromTheKeyboard()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open({1080, 680}));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QTableView *table = page.table();
        // With a single row the Down key would have nowhere to go and the test would prove
        // nothing.
        QVERIFY(page.model()->rowCount() > 1);
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(page.model()->index(0, DesktopInventoryTableModel::NameColumn));
        QTest::keyClick(table, Qt::Key_Down);
        // The marked row and the ticked rows are two separate states. Moving with the arrows marks
        // row 1 and ticks nothing; selectedIds() changes only with Space below.
        QVERIFY(page.model()->isShownSelected(1));
        QVERIFY(!page.model()->isShownSelected(0));
        const qint64 id = inventoryItemId(page.model()->itemAt(1));

        QTest::keyClick(table, Qt::Key_Space);
        QCOMPARE(page.selectedIds(), QSet<qint64>{id});
        QTest::keyClick(table, Qt::Key_Space);
        QVERIFY(page.selectedIds().isEmpty());

        QTest::keyClick(table, Qt::Key_Return);
        QVERIFY(page.rowMenu() != nullptr);
        QTRY_VERIFY(page.rowMenu()->isVisible());
        // The entry is triggered directly once the menu is hidden, so the popup does not remain
        // over the dialog that opens.
        const QList<QAction *> actions = page.rowMenu()->actions();
        QVERIFY(!actions.isEmpty());
        page.rowMenu()->hide();
        actions.first()->trigger();
        // The first entry depends on the row: an item still waiting for its receipt set-up opens
        // that dialog and not the editor. Both are cast to QDialog so that the two branches have
        // one type, and rejecting either ends the flow.
        QDialog *editor = inventoryRequiresReceiptSetup(page.model()->itemAt(1))
                              ? static_cast<QDialog *>(openDialog<InventoryReceiptSetupDialog>(&page))
                              : static_cast<QDialog *>(openDialog<InventoryItemDialog>(&page));
        QVERIFY(editor != nullptr);
        editor->reject();
        QVERIFY(flowEnded(room));
    }

    // After an edit, a movement or a refresh the table's current row is
    // still the item acted on, found again by its id: Enter opens that
    // item's menu and its movement goes to that item, not to row 1.
    void theCurrentRowStaysOnTheItemActedOn_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("edit") << QStringLiteral("edit");
        QTest::newRow("movement") << QStringLiteral("movement");
        QTest::newRow("refresh") << QStringLiteral("refresh");
    }

    void theCurrentRowStaysOnTheItemActedOn()
    {
        QFETCH(QString, action);
        Stockroom room(*m_server);
        QVERIFY(room.open({1080, 680}));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QTableView *table = page.table();
        DesktopInventoryTableModel *model = page.model();
        // The search starts at row 2 so that a current row reset to the top cannot pass for the
        // right one. At least 2 in hand lets the movement row take 1 out.
        int row = -1;
        for (int at = 2; at < model->rowCount() && row < 0; ++at) {
            const QJsonObject candidate = model->itemAt(at);
            if (inventoryItemId(candidate) > 0 && !inventoryIsReceiptManaged(candidate) &&
                inventoryInt(candidate.value("stock_quantity")) >= 2)
                row = at;
        }
        QVERIFY(row >= 2);
        const qint64 id = inventoryItemId(model->itemAt(row));
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(model->index(0, DesktopInventoryTableModel::NameColumn));
        // The row is reached by Down presses from row 0, two for row 2, because moving by key is
        // what sets the marked item in this scenario.
        for (int at = 0; at < row; ++at)
            QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), row);
        QVERIFY(model->isShownSelected(row));

        // The row's menu from the keyboard, and its entry by its text.
        const auto menuEntry = [&](const QString &text) -> QAction * {
            // Returns null when the menu does not show or has no entry with this text, and the
            // caller checks it. QVERIFY cannot be used here, since it leaves the function with a
            // plain return and this lambda has a result.
            QTest::keyClick(table, Qt::Key_Return);
            if (page.rowMenu() == nullptr || !QTest::qWaitFor([&] { return page.rowMenu()->isVisible(); }))
                return nullptr;
            page.rowMenu()->hide();
            for (QAction *entry : page.rowMenu()->actions()) {
                if (entry->text() == text)
                    return entry;
            }
            return nullptr;
        };
        // Three ways to make the table load again. The edit and the movement also change the item,
        // so its row may differ afterwards; a refresh changes no value.
        if (action == u"edit") {
            QAction *edit = menuEntry(QStringLiteral("تعديل البيانات"));
            QVERIFY(edit != nullptr);
            edit->trigger();
            auto *editor = openDialog<InventoryItemDialog>(&page);
            QVERIFY(editor != nullptr);
            editor->field("shelf_location")->lineEdit()->setText(QStringLiteral("B-7"));
            QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        } else if (action == u"movement") {
            QAction *movement = menuEntry(QStringLiteral("تسجيل حركة مخزون"));
            QVERIFY(movement != nullptr);
            movement->trigger();
            auto *dialog = openDialog<InventoryStockDialog>(&page);
            QVERIFY(dialog != nullptr);
            dialog->quantityField()->lineEdit()->setText(QStringLiteral("-1"));
            QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        }
        QVERIFY(flowEnded(room));
        // The expected row is looked up by id on each try, because the item may have moved and the
        // current row may be restored only after the load.
        QTRY_COMPARE_WITH_TIMEOUT(table->currentIndex().row(), model->rowOfId(id), waitMs);
        QVERIFY(model->isShownSelected(model->rowOfId(id)));
        QVERIFY(!model->isShownSelected(0));

        // The next movement from the keyboard goes to the same item.
        table->setFocus(Qt::TabFocusReason);
        // Taking the focus must not move the current row, or the Enter pressed next would open
        // another item's menu.
        QCOMPARE(table->currentIndex().row(), model->rowOfId(id));
        // Read again here because the first action may have been a movement itself. One is added
        // now, so the stock ends at this value plus 1.
        const qint64 stock = m_server->stockOf(id);
        QVERIFY(m_server->clearJournal());
        QAction *movement = menuEntry(QStringLiteral("تسجيل حركة مخزون"));
        QVERIFY(movement != nullptr);
        movement->trigger();
        auto *dialog = openDialog<InventoryStockDialog>(&page);
        QVERIFY(dialog != nullptr);
        dialog->quantityField()->lineEdit()->setText(QStringLiteral("1"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(
            bodies(*m_server, QStringLiteral("POST"), itemPath(id) + QStringLiteral("/adjust-stock")).size(),
            1);
        QCOMPARE(m_server->stockOf(id), stock + 1);
    }

    // When the marked item leaves the rows (stocked up under the shortages
    // filter, or gone from the loaded rows as an edit that sorts it beyond
    // them leaves it), no other row takes its place unseen: with the table
    // focused again Enter opens no menu and nothing is marked; Down then
    // marks the first row, as from a fresh table.
    void aMarkedItemThatLeavesMarksNoOtherRow_data()
    {
        // Two causes for the item leaving: a movement that lifts it out of the shortages filter,
        // at two window sizes, and a list applied without it.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QSize>("size");
        QTest::newRow("stocked up under the shortages filter, 1080")
            << QStringLiteral("movement") << QSize(1080, 680);
        QTest::newRow("stocked up under the shortages filter, 1440")
            << QStringLiteral("movement") << QSize(1440, 900);
        QTest::newRow("reloaded without it") << QStringLiteral("reload") << QSize(1080, 680);
    }

    void aMarkedItemThatLeavesMarksNoOtherRow()
    {
        QFETCH(QString, how);
        QFETCH(QSize, size);
        Stockroom room(*m_server);
        QVERIFY(room.open(size));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QTableView *table = page.table();
        DesktopInventoryTableModel *model = page.model();
        if (how == u"movement") {
            page.setFilter(DesktopInventoryFilter::lowStock);
            QVERIFY(room.settled());
        }
        int row = -1;
        // Tries row 3 first and then 2 and 1, or starts lower in a shorter list. Row 0 is excluded
        // so that the item marked is not the one a reset would land on; a list of one row leaves
        // row at -1 and fails the check below.
        for (int at = qMin(3, model->rowCount() - 1); at >= 1 && row < 0; --at) {
            const QJsonObject candidate = model->itemAt(at);
            if (inventoryItemId(candidate) > 0 && !inventoryIsReceiptManaged(candidate))
                row = at;
        }
        QVERIFY(row >= 1);
        const qint64 id = inventoryItemId(model->itemAt(row));
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(model->index(0, DesktopInventoryTableModel::NameColumn));
        for (int at = 0; at < row; ++at)
            QTest::keyClick(table, Qt::Key_Down);
        // Confirms that the page has this item marked before it goes away. Without it, an empty
        // mark afterwards could simply mean that nothing had been marked.
        QCOMPARE(page.focusedItemId(), std::optional<qint64>(id));

        if (how == u"movement") {
            QTest::keyClick(table, Qt::Key_Return);
            QVERIFY(page.rowMenu() != nullptr);
            QTRY_VERIFY(page.rowMenu()->isVisible());
            page.rowMenu()->hide();
            QAction *movement = nullptr;
            for (QAction *entry : page.rowMenu()->actions()) {
                if (entry->text() == QStringLiteral("تسجيل حركة مخزون"))
                    movement = entry;
            }
            QVERIFY(movement != nullptr);
            movement->trigger();
            auto *dialog = openDialog<InventoryStockDialog>(&page);
            QVERIFY(dialog != nullptr);
            // 5000 is meant to carry the stock far above the alert level, so that the item no
            // longer counts as a shortage and drops out of the filtered rows.
            dialog->quantityField()->lineEdit()->setText(QStringLiteral("5000"));
            QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
            QVERIFY(flowEnded(room));
        } else {
            // The item is taken out of a copy of the loaded rows, which is then applied again. The
            // server still has it; just this page no longer shows it.
            QList<QJsonObject> items = page.loadedItems();
            items.removeIf([id](const QJsonObject &item) { return inventoryItemId(item) == id; });
            page.applyLoadedItems(items);
        }
        // rowOfId() gives -1 for an item without a row. Other rows must remain, since with an
        // empty table no wrong row could be marked.
        QCOMPARE(model->rowOfId(id), -1);
        QVERIFY(model->rowCount() > 0);
        QCOMPARE(page.focusedItemId(), std::nullopt);

        // The focus comes back to the table (from the dialog, a click
        // elsewhere) in the active window: no row became current on its own.
        page.activateWindow();
        // Keyboard focus moves for real only in the active window. The search field takes it
        // first, so that the table receives it anew: a Qt item view without a current index may
        // choose one by itself when it gains focus other than by the mouse, and that is what must
        // not happen.
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.searchField()->setFocus();
        table->setFocus(Qt::TabFocusReason);
        QVERIFY(!table->currentIndex().isValid());
        // Cleared before the Enter press, so that the check at the end sees only requests caused
        // from here on and not the movement sent above.
        QVERIFY(m_server->clearJournal());
        QTest::keyClick(table, Qt::Key_Return);
        QVERIFY(page.rowMenu() == nullptr || !page.rowMenu()->isVisible());
        // The marking is checked row by row and the detail panel separately, since either could
        // still show an item when the other does not.
        for (int at = 0; at < model->rowCount(); ++at)
            QVERIFY(!model->isShownSelected(at));
        QVERIFY(!page.detail()->item().has_value());

        // With no current row, one press of Down lands on row 0. Had an old position been kept
        // unseen, the same press would have led further down.
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentIndex().row(), 0);
        QCOMPARE(page.focusedItemId(), std::optional<qint64>(inventoryItemId(model->itemAt(0))));
        QVERIFY(bodies(*m_server, QStringLiteral("POST"), itemPath(id) + QStringLiteral("/adjust-stock"))
                    .isEmpty());
    }

    // An item that a movement sorts far down (the rows by quantity) stays
    // marked and is scrolled into view, in the table and in the page, so
    // that its menu opens beside it.
    void aMovedItemIsFollowedIntoView_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080 x 680") << QSize(1080, 680);
        QTest::newRow("1440 x 900") << QSize(1440, 900);
    }

    void aMovedItemIsFollowedIntoView()
    {
        QFETCH(QSize, size);
        Stockroom room(*m_server);
        QVERIFY(room.open(size));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        // Ascending by quantity, so a large delivery sends an item from near the top to the very
        // end.
        page.setSort(DesktopInventorySort::stockAscending);
        QTableView *table = page.table();
        DesktopInventoryTableModel *model = page.model();
        int row = -1;
        // The first suitable row from 1 on is taken, to leave as much way as possible below it.
        for (int at = 1; at < model->rowCount() && row < 0; ++at) {
            const QJsonObject candidate = model->itemAt(at);
            if (inventoryItemId(candidate) > 0 && !inventoryIsReceiptManaged(candidate))
                row = at;
        }
        QVERIFY(row >= 1);
        const qint64 id = inventoryItemId(model->itemAt(row));
        table->setFocus(Qt::TabFocusReason);
        table->setCurrentIndex(model->index(0, DesktopInventoryTableModel::NameColumn));
        for (int at = 0; at < row; ++at)
            QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(page.focusedItemId(), std::optional<qint64>(id));

        QTest::keyClick(table, Qt::Key_Return);
        QVERIFY(page.rowMenu() != nullptr);
        QTRY_VERIFY(page.rowMenu()->isVisible());
        page.rowMenu()->hide();
        for (QAction *entry : page.rowMenu()->actions()) {
            if (entry->text() == QStringLiteral("تسجيل حركة مخزون"))
                entry->trigger();
        }
        auto *dialog = openDialog<InventoryStockDialog>(&page);
        QVERIFY(dialog != nullptr);
        // Far more than the other items hold, including what the test before this one may have
        // added, so the item must end up in the last row.
        dialog->quantityField()->lineEdit()->setText(QStringLiteral("90000"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));

        const int now = model->rowOfId(id);
        QCOMPARE(now, model->rowCount() - 1);
        // The item has to travel at least six rows. From row 1 it must reach row 7 or beyond, far
        // enough for following it to mean something.
        QVERIFY(now > row + 5);
        QCOMPARE(table->currentIndex().row(), now);
        QVERIFY(model->isShownSelected(now));
        // Whole in the table's rows and in the page's room.
        const auto inView = [&] {
            // The cell has to pass two nested scroll areas: it must lie inside the table's
            // viewport, and, mapped to the page's viewport, inside that as well. An empty
            // rectangle is refused first, because it would say nothing about what is visible. The
            // local name room hides the Stockroom inside this lambda.
            const QRect cell = table->visualRect(model->index(now, DesktopInventoryTableModel::NameColumn));
            QWidget *room = page.pageScroll()->viewport();
            const QRect inRoom(table->viewport()->mapTo(room, cell.topLeft()), cell.size());
            return !cell.isEmpty() && table->viewport()->rect().contains(cell) &&
                   room->rect().contains(inRoom);
        };
        // Polled, since scrolling into view may follow only after the rows have been laid out
        // again.
        QTRY_VERIFY(inView());
        // Its menu opens beside it: the row's menu cell is in view too.
        const QRect menuCell = table->visualRect(model->index(now, DesktopInventoryTableModel::ActionColumn));
        QVERIFY(table->viewport()->rect().contains(menuCell));
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_VERIFY(page.rowMenu()->isVisible());
        page.rowMenu()->hide();
        korvi::test::saveScreenshot(
            &page, QStringLiteral("inventory-moved-item-%1x%2").arg(size.width()).arg(size.height()));
    }

    // A refusal keeps the editor open with every typed value and the
    // server's sentence; correcting the one field then saves. Nothing is
    // sent while a field check fails.
    void aRefusedItemKeepsTheEditorOpen()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QJsonObject taken;
        // Its barcode is typed into the new item below, so that the server itself has a reason to
        // refuse the add.
        taken = firstLoadedItem(page, [](const QJsonObject &candidate) {
            return !inventoryText(candidate.value("barcode")).isEmpty();
        });
        QVERIFY(!taken.isEmpty());
        QVERIFY(m_server->clearJournal());
        const int loads = page.loadSequence();

        QTest::mouseClick(page.manualEntryButton(), Qt::LeftButton);
        auto *dialog = openDialog<InventoryItemDialog>(&page);
        QVERIFY(dialog != nullptr);
        // The form is filled completely so that a lost value shows up after the refusal. The sale
        // price is negative on purpose: the form has to stop it before the server sees the
        // barcode.
        const QList<std::pair<QString, QString>> typed{
            {"product_name", QStringLiteral("شراب السعال")},
            {"barcode", inventoryText(taken.value("barcode"))},
            {"scientific_name", QStringLiteral("Dextromethorphan")},
            {"dosage_form", QStringLiteral("شراب")},
            {"pack_size", QStringLiteral("120 مل")},
            {"purchase_price_iqd", QStringLiteral("2500")},
            {"sale_price_iqd", QStringLiteral("-3750")},
            {"stock_quantity", QStringLiteral("12")},
            {"minimum_stock_quantity", QStringLiteral("3")},
            {"expiry_date", QStringLiteral("2028-04-30")},
            {"shelf_location", QStringLiteral("C-2")},
        };
        for (const auto &[key, text] : typed)
            dialog->field(key)->lineEdit()->setText(text);
        dialog->field("notes")->textBox()->setPlainText(QStringLiteral("يحفظ بعيداً عن الضوء"));

        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The first refusal comes from the form, with its message under the field, and the journal
        // stays empty.
        QCOMPARE(dialog->field("sale_price_iqd")->error(), QStringLiteral("أدخل رقماً صحيحاً غير سالب."));
        QVERIFY(dialog->isVisible());
        QVERIFY(bodies(*m_server, QStringLiteral("POST"), managementPath).isEmpty());

        dialog->field("sale_price_iqd")->lineEdit()->setText(QStringLiteral("3750"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The second refusal comes from the server because the barcode belongs to another item. It
        // is waited for, as it arrives with the answer, and it is shown in the dialog and not on
        // the page.
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(dialog),
                                  QStringLiteral("الباركود مستخدم لمادة أخرى في هذه الصيدلية."), waitMs);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->sending());
        QVERIFY(dialog->submitButton()->isEnabled());
        QVERIFY(dialog->cancelButton()->isEnabled());
        QCOMPARE(bodies(*m_server, QStringLiteral("POST"), managementPath).size(), 1);
        // The price is compared separately since it was corrected in between; the remaining fields
        // must read exactly as first typed.
        for (const auto &[key, text] : typed) {
            if (key != u"sale_price_iqd")
                QCOMPARE(dialog->field(key)->text(), text);
        }
        QCOMPARE(dialog->field("sale_price_iqd")->text(), QStringLiteral("3750"));
        QCOMPARE(dialog->field("notes")->text(), QStringLiteral("يحفظ بعيداً عن الضوء"));
        // A refused add changes nothing on the server, so the page must not load its rows again.
        QCOMPARE(page.loadSequence(), loads);
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-item-refused"));

        // While the write is under way the dialog cannot be left: the answer
        // decides whether it closes.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), managementPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 600}})));
        // A barcode not taken by the item above, so that this attempt goes through. The 600 ms
        // delay armed just before keeps the write open long enough for the checks below to run
        // during it.
        dialog->field("barcode")->lineEdit()->setText(QStringLiteral("6290000059001"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // Must hold right after the click, without a wait: it is this state that blocks the cancel
        // button, Escape and a further submit.
        QVERIFY(dialog->sending());
        QVERIFY(!dialog->cancelButton()->isEnabled());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(room.snack(), QStringLiteral("تمت إضافة المادة إلى المخزون."));
        const QList<QJsonObject> sent = bodies(*m_server, QStringLiteral("POST"), managementPath);
        // Two requests in all, the refused one and the saved one. The extra submit pressed while
        // sending added none.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.last().value("sale_price_iqd").toInteger(), 3750);
        QCOMPARE(sent.last().value("notes").toString(), QStringLiteral("يحفظ بعيداً عن الضوء"));
        QCOMPARE(page.loadSequence(), loads + 1);
    }

    // Offline, a movement that would take the stock below zero is refused
    // from the local copy with the server's own sentence: nothing is queued,
    // the copy keeps its stock and the form stays as typed.
    void anOfflineMovementBelowZeroIsRefused()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QJsonObject item;
        item = firstLoadedItem(page, [](const QJsonObject &candidate) {
            return !inventoryRequiresReceiptSetup(candidate) &&
                   inventoryInt(candidate.value("stock_quantity")) > 0;
        });
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        // Taken from the page's copy and not from the server, because offline that copy is what
        // the refusal is decided on and what its sentence quotes.
        const qint64 stock = inventoryInt(item.value("stock_quantity"));
        room.device.goOffline();

        QCoro::connect(page.showStockAdjustment(item), &page, [] {});
        auto *movement = openDialog<InventoryStockDialog>(&page);
        QVERIFY(movement != nullptr);
        // With 10 in hand this asks for -35, well below zero whatever the item's stock is.
        movement->quantityField()->lineEdit()->setText(QString::number(-(stock + 25)));
        movement->typeChoice()->setCurrentIndex(movement->typeChoice()->findData(QStringLiteral("waste")));
        movement->notesField()->textBox()->setPlainText(QStringLiteral("تلف في المخزن"));
        QTest::mouseClick(movement->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(movement),
                                  QStringLiteral("لا يمكن أن تصبح الكمية أقل من صفر: المتوفر %1.").arg(stock),
                                  waitMs);
        QVERIFY(movement->isVisible());
        QCOMPARE(movement->quantityField()->text(), QString::number(-(stock + 25)));
        QCOMPARE(movement->typeChoice()->currentData().toString(), QStringLiteral("waste"));
        QCOMPARE(movement->notesField()->text(), QStringLiteral("تلف في المخزن"));
        // A refused movement must not be queued, for it would be sent later and refused by the
        // server when the user is no longer at the form.
        QVERIFY(room.device.unsettled().isEmpty());
        korvi::test::saveScreenshot(movement, QStringLiteral("inventory-movement-below-zero"));

        // The whole stock may still go out.
        movement->quantityField()->lineEdit()->setText(QString::number(-stock));
        // Exactly zero is allowed: with 10 in hand, -10 passes where -35 did not. It becomes the
        // one queued operation, and the page shows 0 before the server knows of it.
        QTest::mouseClick(movement->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(room.snack(), QStringLiteral("تم تسجيل حركة المخزون."));
        QCOMPARE(room.device.unsettled().size(), 1);
        QCOMPARE(inventoryInt(loadedItem(page, id).value("stock_quantity")), 0);
        room.device.recover();
        QVERIFY(room.device.unsettled().isEmpty());
        // Compared after recover(), so it shows that the queued movement was really accepted by
        // the server.
        QCOMPARE(m_server->stockOf(id), 0);
    }

    // Three selected items, the second refused: the third is still sent,
    // the counts are reported, and the selection stays for another try.
    void bulkEditGoesOnPastAFailure()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        // Called directly with nothing selected, it must refuse before a dialog is created.
        QCoro::connect(page.showBulkUpdate(), &page, [] {});
        QCOMPARE(room.snack(), QStringLiteral("حدد مادة واحدة على الأقل أولاً."));
        QVERIFY(page.findChild<InventoryBulkDialog *>() == nullptr);

        // The first three loaded items with a server id, kept in order, because the order of the
        // requests is compared with this list.
        QList<qint64> ids;
        for (const QJsonObject &item : page.loadedItems()) {
            if (inventoryItemId(item) > 0 && ids.size() < 3) {
                ids.append(inventoryItemId(item));
                page.toggleSelection(item, true);
            }
        }
        QCOMPARE(ids.size(), 3);
        QVERIFY(page.selectionBar()->isVisible());
        QVERIFY(m_server->clearJournal());
        QVERIFY(
            m_server->armFault(DevServer::fault("PATCH", itemPath(ids.at(1)), "status", {{"status", 422}})));
        QTest::mouseClick(page.bulkEditButton(), Qt::LeftButton);
        auto *dialog = openDialog<InventoryBulkDialog>(&page);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("تعديل جماعي لـ 3 مادة"));
        // Submitted with no box ticked: there would be no field to send, so the dialog refuses.
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QCOMPARE(snackOf(dialog), QStringLiteral("حدد تغييراً واحداً على الأقل."));
        dialog->minimumBox()->setChecked(true);
        QVERIFY(dialog->minimumField()->isVisible());
        // The box is ticked but its number is blank. Here blank is not read as 0 as in the item
        // form, since that would silently set the alert level of several items to zero.
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QCOMPARE(snackOf(dialog), QStringLiteral("حد التنبيه غير صحيح."));
        // The field takes digits only, so the minus is dropped while typing and "-7" becomes "7",
        // which is then sent as 7.
        QTest::keyClicks(dialog->minimumField()->lineEdit(), QStringLiteral("-7"));
        QCOMPARE(dialog->minimumField()->text(), QStringLiteral("7"));
        // Ticked and left blank, the shelf is sent as "", which clears it. An unticked box would
        // leave the key out and the shelf as it is.
        dialog->shelfBox()->setChecked(true);
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-bulk"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));

        const QJsonObject both{{"minimum_stock_quantity", 7}, {"shelf_location", ""}};
        // The journal is read directly because bodies() looks at one path at a time, and here the
        // sequence across three paths is the point: second after first, and third in spite of the
        // refusal.
        QStringList order;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject row = value.toObject();
            if (row.value("method").toString() == u"PATCH")
                order.append(row.value("path").toString());
        }
        QCOMPARE(order, (QStringList{itemPath(ids.at(0)), itemPath(ids.at(1)), itemPath(ids.at(2))}));
        for (const qint64 id : ids)
            QCOMPARE(withoutIds(bodies(*m_server, QStringLiteral("PATCH"), itemPath(id))),
                     QList<QJsonObject>{both});
        QCOMPARE(room.snack(), QStringLiteral("تم تحديث 2 مادة، وتعذر تحديث 1."));
        // The two updated items stay selected along with the refused one, so the same run can
        // simply be started again.
        QCOMPARE(page.selectedIds(), (QSet<qint64>{ids.at(0), ids.at(1), ids.at(2)}));
        QCOMPARE(m_server->serverItem(ids.at(2)).value("minimum_stock_quantity").toInteger(), 7);
    }

    // An item a delivery document brought in: its edit opens the set-up,
    // its movement is refused, and the set-up puts it on sale; with the
    // server known to be unreachable the set-up is refused, never queued.
    void receiptItemSetUp()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;

        // The receipt is created, previewed and applied through the API and not through the page,
        // because only an applied document produces an item that waits for its set-up.
        const QJsonObject document = m_server->createStockReceipt(ManagementDevice::pharmacyId);
        QVERIFY(!document.isEmpty());
        const auto preview = outcomeOf(room.api->previewStockReceipt(document.value("code").toString()));
        QVERIFY(!preview.error);
        const QJsonObject receipt = preview.value->value("receipt").toObject();
        // Only lines that need a set-up are sent, with a price and a shelf; the document is
        // expected to hold exactly one such line.
        QList<QJsonObject> lines;
        for (const QJsonValue &line : receipt.value("items").toArray()) {
            if (line.toObject().value("requires_setup").toBool())
                lines.append(QJsonObject{{"line_key", line.toObject().value("line_key")},
                                         {"sale_price_iqd", 2500},
                                         {"shelf_location", "D-1"}});
        }
        QCOMPARE(lines.size(), 1);
        const auto applied = outcomeOf(room.api->applyStockReceipt(
            receipt.value("id").toInteger(), QStringLiteral("op-inventory-setup"), lines));
        QVERIFY(!applied.error);
        // Applying the document answers with the ids of the items it created. The page learns of
        // the new item through the refresh that follows, as the apply went past it.
        const qint64 id =
            applied.value->value("data").toObject().value("created_item_ids").toArray().first().toInteger();
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QVERIFY(room.settled());
        const QJsonObject waiting = loadedItem(page, id);
        QVERIFY(inventoryRequiresReceiptSetup(waiting));

        // The movement is refused before any dialog.
        QCoro::connect(page.showStockAdjustment(waiting), &page, [] {});
        QCOMPARE(room.snack(), QStringLiteral("اعتمد بطاقة المادة المستلمة أولاً قبل تسجيل حركة مخزون."));
        QVERIFY(page.findChild<InventoryStockDialog *>() == nullptr);

        // The row's menu offers the set-up and no movement.
        page.openRowMenu(page.model()->rowOfId(id));
        QVERIFY(page.rowMenu() != nullptr);
        const QList<QAction *> actions = page.rowMenu()->actions();
        // The second entry is present but disabled, so the count stays 2; the missing movement is
        // visible to the user as an entry that cannot be chosen.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("اعتماد وتجهيز"));
        QVERIFY(!actions.at(1)->isEnabled());
        page.rowMenu()->hide();
        actions.at(0)->trigger();
        auto *dialog = openDialog<InventoryReceiptSetupDialog>(&page);
        QVERIFY(dialog != nullptr);
        QVERIFY(page.findChild<InventoryItemDialog *>() == nullptr);
        // The shelf given when the receipt was applied comes back as the starting value.
        QCOMPARE(dialog->shelfField()->text(), QStringLiteral("D-1"));
        // Three cases at once: a price of 0 is refused although the item form accepts it, a shelf
        // of spaces counts as missing, and a cleared alert level is no error and is sent as 0
        // below.
        dialog->saleField()->lineEdit()->setText(QStringLiteral("0"));
        dialog->shelfField()->lineEdit()->setText(QStringLiteral("  "));
        dialog->minimumField()->lineEdit()->clear();
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QCOMPARE(dialog->saleField()->error(), QStringLiteral("أدخل سعر بيع صحيحاً."));
        QCOMPARE(dialog->shelfField()->error(), QStringLiteral("موقع الرف مطلوب."));
        QVERIFY(dialog->isVisible());
        korvi::test::saveScreenshot(dialog, QStringLiteral("inventory-receipt-setup"));
        QVERIFY(m_server->clearJournal());
        dialog->saleField()->lineEdit()->setText(QStringLiteral("2750"));
        dialog->shelfField()->lineEdit()->setText(QStringLiteral(" D-2 "));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        // Compared without stripping ids: the set-up carries no client_operation_id, in line with
        // its never being queued. Unlike an edit it sends its whole set of fields, and is_active
        // is what puts the item on sale.
        QCOMPARE(bodies(*m_server, QStringLiteral("PATCH"), itemPath(id)),
                 QList<QJsonObject>{(QJsonObject{{"sale_price_iqd", 2750},
                                                 {"shelf_location", "D-2"},
                                                 {"minimum_stock_quantity", 0},
                                                 {"notes", ""},
                                                 {"is_active", true}})});
        QCOMPARE(room.snack(), QStringLiteral("تم اعتماد بطاقة المادة وأصبحت جاهزة للبيع."));
        const QJsonObject ready = loadedItem(page, id);
        QVERIFY(!inventoryRequiresReceiptSetup(ready));
        QVERIFY(ready.value("is_active").toBool());
        // Finishing the set-up ends the waiting but not the link to the receipt, so the item stays
        // out of reach of the ordinary editor.
        QVERIFY(inventoryIsReceiptManaged(ready));

        // Still receipt-managed: its edit opens the set-up again, which
        // needs the server.
        room.device.goOffline();
        QCoro::connect(page.showItemEditor(ready), &page, [] {});
        dialog = openDialog<InventoryReceiptSetupDialog>(&page);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->saleField()->text(), QStringLiteral("2750"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        // The wording is left open; it must be there and be marked as an error.
        QVERIFY(!room.snack().isEmpty());
        QVERIFY(KorviSnackBar::current(&page)->isError());
        QVERIFY(room.device.unsettled().isEmpty());
        // Still the one PATCH from the successful set-up, so the offline attempt neither reached
        // the server nor waits to be sent.
        QCOMPARE(bodies(*m_server, QStringLiteral("PATCH"), itemPath(id)).size(), 1);
    }

    // While the server is known to be unreachable an add, an edit and a
    // movement are queued, their local rows listed, and they reach the
    // server when it answers again.
    void queuesWritesWhileTheServerIsAway()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QJsonObject item;
        item = firstLoadedItem(
            page, [](const QJsonObject &candidate) { return !inventoryIsReceiptManaged(candidate); });
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        // Read from the server before the connection goes, as the starting point for both the
        // local row and the final server stock.
        const qint64 stock = m_server->stockOf(id);
        room.device.goOffline();
        QVERIFY(m_server->clearJournal());

        QTest::mouseClick(page.manualEntryButton(), Qt::LeftButton);
        auto *editor = openDialog<InventoryItemDialog>(&page);
        QVERIFY(editor != nullptr);
        editor->field("product_name")->lineEdit()->setText(QStringLiteral("مادة بلا اتصال"));
        QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        // The same sentence as online: for the user a queued write is done.
        QCOMPARE(room.snack(), QStringLiteral("تمت إضافة المادة إلى المخزون."));

        // The item object is still the one read at the start. The movement below gets it too, so
        // both flows must find the item by its id and not depend on the values in it.
        QCoro::connect(page.showItemEditor(item), &page, [] {});
        editor = openDialog<InventoryItemDialog>(&page);
        QVERIFY(editor != nullptr);
        editor->field("shelf_location")->lineEdit()->setText(QStringLiteral("OFF-1"));
        QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(room.snack(), QStringLiteral("تم حفظ تعديلات المادة."));

        QCoro::connect(page.showStockAdjustment(item), &page, [] {});
        auto *movement = openDialog<InventoryStockDialog>(&page);
        QVERIFY(movement != nullptr);
        movement->quantityField()->lineEdit()->setText(QStringLiteral("2"));
        QTest::mouseClick(movement->submitButton(), Qt::LeftButton);
        QVERIFY(flowEnded(room));
        QCOMPARE(room.snack(), QStringLiteral("تم تسجيل حركة المخزون."));

        // Sorted before comparing, since it matters which three operations wait and not in which
        // order the queue lists them.
        QStringList queued;
        for (const auto &operation : room.device.unsettled())
            queued.append(operation.operationType);
        queued.sort();
        QCOMPARE(queued,
                 (QStringList{QStringLiteral("inventory.adjust_stock"), QStringLiteral("inventory.create"),
                              QStringLiteral("inventory.update")}));
        // The added item must be listed at once under a negative id, the mark of a row the server
        // has not numbered yet.
        bool localRow = false;
        for (const QJsonObject &row : page.loadedItems())
            localRow =
                localRow || (inventoryItemId(row) < 0 && inventoryProductName(row) == u"مادة بلا اتصال");
        QVERIFY(localRow);
        QCOMPARE(inventoryText(loadedItem(page, id).value("shelf_location")), QStringLiteral("OFF-1"));
        QCOMPARE(inventoryInt(loadedItem(page, id).value("stock_quantity")), stock + 2);
        // Confirms that the add has not reached the server yet, so the checks after recover() show
        // the queue at work.
        QVERIFY(bodies(*m_server, QStringLiteral("POST"), managementPath).isEmpty());

        room.device.recover();
        QVERIFY(room.device.unsettled().isEmpty());
        QCOMPARE(m_server->serverItem(id).value("shelf_location").toString(), QStringLiteral("OFF-1"));
        QCOMPARE(m_server->stockOf(id), stock + 2);
        // Searching by name must find the item once and with a positive id: the queued add arrived
        // a single time and was given its server number.
        const auto found = outcomeOf(room.api->inventory({.query = QStringLiteral("مادة بلا اتصال")}));
        QVERIFY(!found.error);
        QCOMPARE(found.value->size(), 1);
        QVERIFY(inventoryItemId(found.value->first()) > 0);
    }

    // Two devices edit one item while the server is away, each a field of
    // its own (the price at one counter, the shelf at the other). Each
    // sends only what its user changed, so once both are back the item has
    // both changes: neither edit carries the other's old value.
    void twoDevicesEditingDifferentFieldsKeepBothEdits()
    {
        // Two complete devices on one server, each with its own local copy and its own queue.
        Stockroom first(*m_server);
        Stockroom second(*m_server);
        QVERIFY(first.open() && second.open());
        QVERIFY(first.settled() && second.settled());
        const QJsonObject item = firstLoadedItem(
            *first.page, [](const QJsonObject &candidate) { return !inventoryIsReceiptManaged(candidate); });
        QVERIFY(!item.isEmpty());
        const qint64 id = inventoryItemId(item);
        // A thousand more than now, so the new price surely differs from the old one. The shelf
        // uses the last two digits of the id, so id 123 gives "Z-23".
        const qint64 price = inventoryInt(item.value("sale_price_iqd")) + 1000;
        const QString shelf = QStringLiteral("Z-%1").arg(id % 100);
        // Both are cut off before either edits. Otherwise the second could load the first one's
        // change, and the edits would no longer overlap.
        first.device.goOffline();
        second.device.goOffline();
        QVERIFY(first.device.runtime->serverKnownUnavailable() &&
                second.device.runtime->serverKnownUnavailable());

        const auto edit = [&](Stockroom &room, const char *key, const QString &text) {
            // Each device opens its own loaded row, so both editors start from the same old
            // values. A failed check in here leaves only the lambda, and the counts of queued
            // operations after the two calls then show that something went wrong.
            QCoro::connect(room.page->showItemEditor(loadedItem(*room.page, id)), room.page.get(), [] {});
            auto *editor = openDialog<InventoryItemDialog>(room.page.get());
            QVERIFY(editor != nullptr);
            editor->field(QString::fromLatin1(key))->lineEdit()->setText(text);
            QTest::mouseClick(editor->submitButton(), Qt::LeftButton);
            QVERIFY(flowEnded(room));
            QCOMPARE(room.snack(), QStringLiteral("تم حفظ تعديلات المادة."));
        };
        edit(first, "sale_price_iqd", QString::number(price));
        edit(second, "shelf_location", shelf);
        QCOMPARE(first.device.unsettled().size(), 1);
        QCOMPARE(second.device.unsettled().size(), 1);

        // The second push comes from a copy that still has the old price. If it carried the whole
        // item, it would put that price back over the first device's change.
        first.device.recover();
        second.device.recover();
        QVERIFY(first.device.unsettled().isEmpty() && second.device.unsettled().isEmpty());
        const QJsonObject stored = m_server->serverItem(id);
        QCOMPARE(stored.value("sale_price_iqd").toInteger(), price);
        QCOMPARE(stored.value("shelf_location").toString(), shelf);
    }

    // The page's room as the shell gives it in the smallest and in the
    // first window: the rows show at once with only the table scrolling,
    // and in the larger one every column, the row actions included, fits
    // beside the detail panel.
    void theTableShowsItsRowsAtOnce_data()
    {
        // "rows" is the number of full rows that must fit, and "detail" tells whether the panel is
        // open at that size.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("detail");
        // The row is named after the window, but the size is the room left for the page: 16 less
        // in width and 110 less in height, so 1080 x 680 leaves 1064 x 570.
        QTest::newRow("1080 x 680") << QSize(1064, 570) << 2 << false;
        QTest::newRow("1440 x 900") << QSize(1424, 790) << 4 << true;
    }

    void theTableShowsItsRowsAtOnce()
    {
        QFETCH(QSize, size);
        QFETCH(int, rows);
        QFETCH(bool, detail);
        Stockroom room(*m_server);
        QVERIFY(room.open(size));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        // Gives the layout time to finish before sizes and scroll ranges are read.
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-%1").arg(size.width()));
        // A maximum of 0 means the page has nothing to scroll, so the rows scroll inside the table
        // alone.
        QCOMPARE(page.pageScroll()->verticalScrollBar()->maximum(), 0);
        // Four rows need at least four times the delegate's row height. The real height is printed
        // on failure, which tells how much is missing.
        QVERIFY2(page.table()->viewport()->height() >= rows * DesktopInventoryTableDelegate::rowHeight,
                 qPrintable(QString::number(page.table()->viewport()->height())));
        QCOMPARE(page.detailShown(), detail);
        if (detail) {
            QCOMPARE(page.table()->horizontalScrollBar()->maximum(), 0);
            // A focused item shows all its figures in the panel at once, with
            // both buttons, and the page still does not scroll.
            QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {},
                              page.table()
                                  ->visualRect(page.model()->index(1, DesktopInventoryTableModel::NameColumn))
                                  .center());
            QVERIFY(page.detail()->item().has_value());
            QTRY_COMPARE(page.pageScroll()->verticalScrollBar()->maximum(), 0);
            const auto *scroll = page.detail()->findChild<QScrollArea *>();
            QVERIFY(scroll);
            // The visible part of the panel's scroll area; a label outside it would have to be
            // scrolled to.
            const QRect room = scroll->viewport()->rect();
            const QList<std::pair<QString, QString>> lines = page.detail()->lines();
            // Nine lines, each with a caption and a value.
            QCOMPARE(lines.size(), 9);
            int figures = 0;
            for (const QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
                // Labels are recognised by their text, as either half of a line. Others in the
                // panel, such as headings, are skipped and may lie anywhere.
                const bool figure = std::any_of(lines.cbegin(), lines.cend(), [label](const auto &line) {
                    return line.first == label->text() || line.second == label->text();
                });
                if (!figure)
                    continue;
                const QRect shown(label->mapTo(scroll->viewport(), QPoint()), label->size());
                QVERIFY2(room.contains(shown), qPrintable(label->text()));
                ++figures;
            }
            // Guards against a loop that matched too little: nine lines need at least 18 labels.
            // More are possible when two labels show the same text.
            QVERIFY(figures >= 2 * lines.size());
            for (const QPushButton *button :
                 {page.detail()->editButton(), page.detail()->stockMovementButton()}) {
                // The buttons are measured against the whole page and not the scroll area, so they
                // may sit outside the part that scrolls.
                const QRect shown(button->mapTo(&page, QPoint()), button->size());
                QVERIFY2(page.rect().contains(shown), qPrintable(button->text()));
            }
        }
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-%1").arg(size.width()));
    }

    // Checks the permission at two levels: the button is not offered, and printing asked for
    // directly is refused as well, since a call may come from somewhere other than the button.
    // Nothing may reach the print route.
    void printNeedsItsPermission()
    {
        korvi::test::FakePdfPrintRoute route;
        korvi::ui::setModulePdfPrintRoute(&route);
        Stockroom room(*m_server);
        QVERIFY(room.open({1440, 900}, {QStringLiteral("reports.export")}));
        QVERIFY(room.settled());
        QVERIFY(room.page->printButton() == nullptr);
        QSignalSpy printed(room.page.get(), &DesktopInventoryPage::printFinished);
        // With no button to click, the print is started by calling its coroutine. The refusal is
        // read at once, so it has to come before the first wait inside it.
        QCoro::connect(room.page->printCurrentView(), room.page.get(), [] {});
        QCOMPARE(room.snack(), QStringLiteral("لا يملك حسابك صلاحية طباعة المستندات."));
        QVERIFY(route.calls.isEmpty());
    }
};

// Provides main() with the QApplication that initTestCase() reaches as qApp. The generated moc
// code is included after it because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestE2eInventoryDialogs)
#include "tst_e2e_inventory_dialogs.moc"
