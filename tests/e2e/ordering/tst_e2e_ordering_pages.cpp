/*
 * Drives the warehouses, catalogue and cart pages against one development server that lives for
 * the whole run, and checks both what the widgets show and which requests reached the server. A
 * test builds its own Ordering client, acts on the widgets, waits through settled or openDialog,
 * and then reads the server's journal through requests or lastQuery. Journal and faults are
 * cleared before a test, but the server's cart carries over, so tests that write to it start with
 * emptyCart and often fillCart. The last test puts the pages inside the desktop shell, where a
 * process-wide OfflineRuntime must exist before the shell and outlive it.
 */
#include "app/desktop/korvi_desktop_workspace.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/offline/offline_runtime.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/ordering/cart_checkout_dialogs.h"
#include "app/screens/ordering/cart_line_cards.h"
#include "app/screens/ordering/cart_page.h"
#include "app/screens/ordering/catalog_offer_cards.h"
#include "app/screens/ordering/catalog_page.h"
#include "app/screens/ordering/warehouse_cards.h"
#include "app/screens/ordering/warehouses_page.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/services/auth_api.h"
#include "app/services/pharmacy_api.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/e2e/ordering/ordering_client_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

using korvi::models::CartState;
using korvi::models::WarehouseSummary;
using korvi::offline::OfflineRuntime;
using korvi::services::PharmacyApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

namespace {

// An upper limit, not a delay: a wait returns as soon as its condition holds, so a generous value
// costs time only when something fails. QTRY macros written without a timeout use Qt's own default
// instead.
constexpr int waitMs = 20000;
// The cart of this one pharmacy is shared by the tests. A check on the posted body compares
// pharmacy_id with a literal 1, so it has to change together with this value.
constexpr qint64 pharmacyId = 1;

// These are matched as prefixes by requests(). That is how a PATCH to the items path plus "/7" is
// found under itemsPath, and also why a search under cartPath covers items and checkout too; the
// HTTP method keeps them apart.
const QString warehousesPath = QStringLiteral("/api/v1/pharmacy/warehouses");
const QString productsPath = QStringLiteral("/api/v1/catalog/warehouse-products");
const QString cartPath = QStringLiteral("/api/v1/cart");
const QString itemsPath = QStringLiteral("/api/v1/cart/items");
const QString checkoutPath = QStringLiteral("/api/v1/cart/checkout");

// Compared whole with the snack bar's text, so a change of wording in the application has to be
// repeated here to the letter.
const QString uncertainText =
    QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لن يعيد التطبيق إرسالها تلقائياً. "
                   "راجع أحدث البيانات قبل إعادة المحاولة.");

// The shell's shared ordering client as one device of the first demo
// pharmacy sees it.
struct Ordering
{
    // Must stay above api, which points into this member's client: members are built in
    // declaration order and destroyed in reverse, so the client exists before the pointer and
    // outlasts it.
    korvi::test::OrderingDevice<PharmacyApi> device;
    std::shared_ptr<PharmacyApi> api;

    // The client belongs to device, so the shared pointer gets a deleter that does nothing; a
    // normal one would delete a member. The pointer therefore does not keep the client alive, and
    // pages that use it must be gone before the Ordering. The tests get this by declaring the
    // Ordering first.
    explicit Ordering(DevServer &server)
        : device(server)
        , api(std::shared_ptr<PharmacyApi>(&device.client, [](PharmacyApi *) {}))
    {}
};

// Waits for the end of a load that has already begun. If the page is not loading yet it returns
// true at once, so the action that starts the load has to come first, and an action that starts it
// later needs a wait of its own before this one.
template<typename Page> bool settled(Page &page)
{
    // qWaitFor keeps the event loop running between checks, which lets the page receive its
    // network answers while the test waits. At the timeout the result is false, which callers turn
    // into a failure with QVERIFY.
    return QTest::qWaitFor([&] { return !page.isLoading(); }, waitMs);
}

// Shows the widget at the size and saves it under name-<width>.
void shoot(QWidget *widget, const QString &name, QSize size)
{
    // Resizing leaves layout and paint work in the event queue; running it before the capture
    // gives a picture laid out for the new size. With "warehouses" and 1450 x 900 the name becomes
    // "warehouses-1450". The height is not part of it, so two sizes of equal width would share a
    // name.
    widget->resize(size);
    QCoreApplication::processEvents();
    korvi::test::saveScreenshot(widget, name + QLatin1Char('-') + QString::number(size.width()));
}

// The visible one of the owner's dialogs of this type, once it shows.
template<typename Dialog> Dialog *openDialog(QWidget *owner)
{
    // Stays null when nothing showed in time, so callers check the result before using it. Were
    // several visible, the last one found would be returned, so this cannot prove that there is
    // just one.
    Dialog *dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The children are listed again at each poll because the dialog may be created after
            // the wait has begun. Visibility is tested because a dialog closed earlier can still
            // be a hidden child of its owner.
            for (Dialog *candidate : owner->findChildren<Dialog *>()) {
                if (candidate->isVisible())
                    dialog = candidate;
            }
            return dialog != nullptr;
        },
        waitMs);
    return shown ? dialog : nullptr;
}

// Presses the add button of an offer, whose place is worked out by the delegate from the cell, as
// there is no button widget to click. The layout direction is passed because the button's place
// depends on it.
void clickAdd(CatalogPage &page, int row)
{
    QListView *view = page.offerView();
    // Scrolling comes before visualRect, since the rect is in viewport coordinates and changes
    // with the scroll position. For the same reason the click goes to viewport() and not to the
    // view itself.
    view->scrollTo(page.model()->index(row));
    const QRect cell = view->visualRect(page.model()->index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      CatalogOfferDelegate::addButtonRect(cell, view->layoutDirection()).center());
}

// Takes a model row, not the position of a line: the list also has rows that are not lines.
// Callers turn a line id into its row with rowOfLine just before the click.
void clickLine(CartPage &page, int row, CartLineDelegate::Button button)
{
    QListView *view = page.listView();
    view->scrollTo(page.model()->index(row));
    const QRect rect = view->visualRect(page.model()->index(row));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      CartLineDelegate::buttonRect(rect, button, view->layoutDirection()).center());
}

// The JSON body the journal kept as text.
QJsonObject bodyOf(const QJsonObject &request)
{
    // A missing or unreadable body gives an empty object, whose values read as 0 or an empty
    // string, so a comparison in the test fails cleanly instead of crashing.
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// Gives an empty string when there is no bar or it is hidden, so the result can be polled with
// QTRY_COMPARE until the expected message appears.
QString snackOf(QWidget *widget)
{
    KorviSnackBar *bar = KorviSnackBar::current(widget);
    return bar != nullptr && bar->isVisible() ? bar->text() : QString();
}

} // namespace

// The warehouses page, the catalogue with its picker and scanner, and the
// cart with its checkout, driven against the devserver: the requests they
// send (journal), what they show, and the writes they never send twice.
class TestE2eOrderingPages final : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and shared by the tests, so carts and orders written by one
    // test are still there for the next.
    std::unique_ptr<DevServer> m_server;

    // The method must match exactly, the path only at its start. Results keep the journal's order,
    // which lastQuery relies on when it takes the last entry as the newest read.
    QList<QJsonObject> requests(const QString &method, const QString &path)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == method && row.value("path").toString().startsWith(path))
                found.append(row);
        }
        return found;
    }

    // Returns an empty query when no read has been logged. In that case hasQueryItem is false for
    // any name, so this is meant to be called after the load in question has settled.
    QUrlQuery lastQuery(const QString &path)
    {
        const QList<QJsonObject> reads = requests(QStringLiteral("GET"), path);
        return reads.isEmpty() ? QUrlQuery() : QUrlQuery(reads.last().value("raw_query").toString());
    }

    // Puts two lines of two warehouses into an empty cart, the first with `quantity`.
    void fillCart(PharmacyApi &api, qint64 quantity = 1)
    {
        // The second argument is the warehouse to list. One offer from each of two warehouses
        // gives a cart of two groups with one line each, the shape the cart tests count on.
        const auto first = outcomeOf(api.listProducts({}, 1));
        const auto second = outcomeOf(api.listProducts({}, 2));
        QVERIFY(first.value && second.value);
        // Picks the first offer with more than 10 in stock, so that tests can raise a line's
        // quantity without running out, or 0 when there is none. The qint64 cast makes both
        // returns the same type, which a lambda without a stated return type requires.
        auto available = [](const QList<korvi::models::CatalogItem> &offers) {
            for (const auto &offer : offers) {
                if (offer.availableQuantity > 10)
                    return offer.id;
            }
            return qint64(0);
        };
        // This answer is kept because it shows the cart when it holds just the first line. That
        // makes first().items.first() below that line, whatever order the groups take once the
        // second is added. It holds only if the cart was empty on entry.
        const auto added = outcomeOf(api.addItem(pharmacyId, available(*first.value)));
        QVERIFY(added.value);
        QVERIFY(outcomeOf(api.addItem(pharmacyId, available(*second.value))).value);
        // Adding puts a line in with quantity 1, so only another amount needs a second request.
        // With quantity 4 the first line ends at 4 and the second stays at 1.
        if (quantity != 1) {
            const qint64 lineId = added.value->warehouseGroups.first().items.first().id;
            QVERIFY(outcomeOf(api.updateItem(lineId, quantity)).value);
        }
    }

    // Deletes the lines one by one through the API, walking the cart as first read, so the
    // deletions do not disturb the loop. An already empty cart passes straight through. Its
    // requests enter the journal, so tests that count requests clear the journal afterwards, and
    // an open CartPage has to be loaded again to notice.
    void emptyCart(PharmacyApi &api)
    {
        const auto cart = outcomeOf(api.getCart(pharmacyId));
        QVERIFY(cart.value);
        for (const auto &group : cart.value->warehouseGroups) {
            for (const auto &line : group.items)
                QVERIFY(outcomeOf(api.deleteItem(line.id)).value);
        }
    }

private Q_SLOTS:
    // Runs once before the first test. Theme and keyboard conventions are installed on the
    // application before a page is built, and the pages are then tested with both in place. The
    // Demo seed supplies the warehouses, offers and stock that the expected numbers below depend
    // on.
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each test and each data row. A fault left armed would otherwise strike the next
    // test, and request counts such as "one POST" assume a journal that starts empty.
    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void warehousesBrowserSearchesAndChooses()
    {
        Ordering ordering(*m_server);
        // Collects the warehouses handed to the callback, so the test can check both that a click
        // reports one choice and which one it was.
        QList<WarehouseSummary> chosen;
        WarehousesPage page(ordering.api, true, [&](const WarehouseSummary &w) { chosen.append(w); });
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        QCOMPARE(page.state(), WarehousesPage::State::Listed);
        QCOMPARE(page.countLabel()->text(), QStringLiteral("3 مذخر متاح للشراء الآن"));
        // As a page of its own it has neither of these. Opened as a picker from the catalogue it
        // has both, which pickerChoosesOrLeavesTheCatalogue checks.
        QVERIFY(page.printButtonPlace() == nullptr && page.backButton() == nullptr);
        // Without a search the parameter is left out altogether, not sent empty. The same is
        // checked below for a search of blanks.
        QVERIFY(!lastQuery(warehousesPath).hasQueryItem("q"));
        shoot(&page, QStringLiteral("warehouses"), {1450, 900});
        shoot(&page, QStringLiteral("warehouses"), {1080, 680});

        // Typing alone loads nothing; Enter sends the trimmed text.
        const int before = page.loadSequence();
        QTest::keyClicks(page.searchField(), QStringLiteral(" x "));
        QCOMPARE(page.loadSequence(), before);
        // setText replaces the " x " still in the field from the typing above, so the request
        // carries this word alone.
        page.searchField()->setText(QStringLiteral(" الفرات "));
        QTest::keyClick(page.searchField(), Qt::Key_Return);
        QVERIFY(settled(page));
        // The journal holds the query as it travelled, percent-encoded; full decoding is asked for
        // so that it compares with the plain Arabic text.
        QCOMPARE(lastQuery(warehousesPath).queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("الفرات"));
        page.searchField()->setText(QStringLiteral("   "));
        page.searchButton()->click();
        QVERIFY(settled(page));
        QVERIFY(!lastQuery(warehousesPath).hasQueryItem("q"));
        QCOMPARE(page.model()->rowCount(), 3);

        // A click anywhere on a card chooses it; the page stays as it is.
        const QRect card = page.listView()->visualRect(page.model()->index(1));
        // The click lands near the card's corner instead of on a button, in viewport coordinates
        // as visualRect gives them.
        QTest::mouseClick(page.listView()->viewport(), Qt::LeftButton, {}, card.topLeft() + QPoint(40, 30));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().id, page.model()->at(1)->id);
        QCOMPARE(page.state(), WarehousesPage::State::Listed);
    }

    void catalogueQueriesFilterAndChips()
    {
        Ordering ordering(*m_server);
        CatalogPage page(ordering.api, pharmacyId, [] {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        QCOMPARE(page.state(), CatalogPage::State::Listed);
        // The unfiltered count is the baseline: after the search, chip and warehouse steps below,
        // clearing the filter must bring back this same number of rows.
        const int all = page.model()->rowCount();
        QVERIFY(all > 4);
        QCOMPARE(page.countLabel()->text(), QString::number(all) + QStringLiteral(" مادة متاحة"));
        QVERIFY(page.chips().first()->isChecked());

        // Goes through the same trimming as the warehouse search: " x " is sent as "x", and three
        // blanks send no q at all.
        page.searchField()->setText(QStringLiteral(" x "));
        QTest::keyClick(page.searchField(), Qt::Key_Return);
        QVERIFY(settled(page));
        QCOMPARE(lastQuery(productsPath).queryItemValue("q"), QStringLiteral("x"));
        page.searchField()->setText(QStringLiteral("   "));
        page.searchButton()->click();
        QVERIFY(settled(page));
        QVERIFY(!lastQuery(productsPath).hasQueryItem("q"));

        // A chip sets the search; the warehouse keeps the typed search and selects "الكل".
        page.chips().at(1)->click();
        QVERIFY(settled(page));
        QCOMPARE(page.searchField()->text(), QStringLiteral("مسكنات"));
        QCOMPARE(lastQuery(productsPath).queryItemValue("q", QUrl::FullyDecoded), QStringLiteral("مسكنات"));
        QVERIFY(page.chips().at(1)->isChecked() && !page.chips().first()->isChecked());
        // Setting the text starts no load and leaves the chip alone. The load started by the
        // warehouse filter picks it up, so that one request carries both q=a and warehouse_id=2.
        page.searchField()->setText(QStringLiteral("a"));
        WarehouseSummary warehouse;
        // The banner and the empty panel show the name given here, not one fetched for the id. It
        // must also equal the server's name for warehouse 2, since the offers' own warehouse names
        // are compared with it further down.
        warehouse.id = 2;
        warehouse.nameAr = QStringLiteral("مذخر البصرة الطبي");
        page.applyWarehouseFilter(warehouse);
        QVERIFY(settled(page));
        QVERIFY(page.banner()->isVisible());
        QCOMPARE(page.bannerLabel()->text(), QStringLiteral("يعرض مواد مذخر البصرة الطبي"));
        QCOMPARE(page.warehouseButton()->text(), QStringLiteral("تغيير المذخر"));
        QCOMPARE(lastQuery(productsPath).queryItemValue("warehouse_id"), QStringLiteral("2"));
        QCOMPARE(lastQuery(productsPath).queryItemValue("q"), QStringLiteral("a"));
        QVERIFY(page.chips().first()->isChecked());
        // Nothing matches: the empty panel names the warehouse.
        page.searchField()->setText(QStringLiteral("zzzz-none"));
        QTest::keyClick(page.searchField(), Qt::Key_Return);
        QVERIFY(settled(page));
        QCOMPARE(page.state(), CatalogPage::State::Empty);
        QCOMPARE(page.countLabel()->text(), QStringLiteral("0 مادة متاحة"));
        QVERIFY(page.body()->panel()->findChildren<QLabel *>().size() > 0);
        // The message is looked for among the panel's labels by its full text, so it does not
        // matter how many labels the panel has or in which order they come.
        bool named = false;
        for (QLabel *label : page.body()->panel()->findChildren<QLabel *>())
            named = named ||
                    label->text() == QStringLiteral("لا توجد مواد مطابقة ضمن مخزون مذخر البصرة الطبي حالياً.");
        QVERIFY(named);

        // The first chip clears the search but leaves the warehouse in force: the request still
        // has warehouse_id=2. Removing the warehouse takes the banner's own clear button, used at
        // the end of this test.
        page.chips().first()->click();
        QVERIFY(settled(page));
        QCOMPARE(page.searchField()->text(), QString());
        QCOMPARE(lastQuery(productsPath).queryItemValue("warehouse_id"), QStringLiteral("2"));
        for (const auto &offer : page.model()->offers())
            QCOMPARE(offer.warehouseNameAr, warehouse.nameAr);
        shoot(&page, QStringLiteral("catalog-banner"), {1450, 900});
        shoot(&page, QStringLiteral("catalog-banner"), {1080, 680});

        page.clearFilterButton()->click();
        QVERIFY(settled(page));
        QVERIFY(!page.banner()->isVisible());
        QVERIFY(!lastQuery(productsPath).hasQueryItem("warehouse_id"));
        QCOMPARE(page.model()->rowCount(), all);
    }

    // Opens the picker twice from the same catalogue: leaving it by the back button must set no
    // filter, and choosing a card must set one and load with it.
    void pickerChoosesOrLeavesTheCatalogue()
    {
        Ordering ordering(*m_server);
        CatalogPage page(ordering.api, pharmacyId, [] {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));

        page.warehouseButton()->click();
        auto *picker = openDialog<WarehousesPage>(&page);
        QVERIFY(picker != nullptr);
        QVERIFY(settled(*picker));
        QVERIFY(picker->printButtonPlace() != nullptr);
        // The warehouses page sits inside the picker's window, so the window is resized and
        // captured, not the page alone.
        shoot(picker->window(), QStringLiteral("warehouse-picker"), {1450, 900});
        picker->backButton()->click();
        // The child is looked up anew at each try and may be either gone or hidden. The old picker
        // pointer is not used here because closing may already have deleted what it points to.
        QTRY_VERIFY(page.findChild<WarehousesPage *>() == nullptr ||
                    !page.findChild<WarehousesPage *>()->isVisible());
        QVERIFY(!page.warehouseFilter());

        page.warehouseButton()->click();
        // The pointer still refers to the picker that was just left. Clearing it means the wait
        // below ends only when a visible picker has been found.
        picker = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto *candidate : page.findChildren<WarehousesPage *>()) {
                    if (candidate->isVisible())
                        picker = candidate;
                }
                return picker != nullptr;
            }(),
            waitMs);
        QVERIFY(settled(*picker));
        // Copied before the click, because choosing closes the picker and its model cannot be
        // counted on afterwards.
        const WarehouseSummary second = *picker->model()->at(2);
        const QRect card = picker->listView()->visualRect(picker->model()->index(2));
        QTest::mouseClick(picker->listView()->viewport(), Qt::LeftButton, {}, card.center());
        // The filter must be seen to be set before settled is called. Until then the new load may
        // not have begun, and settled would return at once with the old list.
        QTRY_VERIFY(page.warehouseFilter().has_value());
        QCOMPARE(page.warehouseFilter()->id, second.id);
        QVERIFY(settled(page));
        QCOMPARE(lastQuery(productsPath).queryItemValue("warehouse_id"), QString::number(second.id));
    }

    void scannerSearchesByTheCode()
    {
        Ordering ordering(*m_server);
        CatalogPage page(ordering.api, pharmacyId, [] {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        // Starts from a chip other than the first, so the test can tell a scanner that left the
        // selection alone from one that reset it.
        page.chips().at(2)->click();
        QVERIFY(settled(page));

        // Closing the scanner changes nothing.
        int sequence = page.loadSequence();
        page.scanButton()->click();
        auto *scanner = openDialog<BarcodeScannerPage>(&page);
        QVERIFY(scanner != nullptr);
        shoot(scanner, QStringLiteral("barcode-scanner"), {1450, 900});
        shoot(scanner, QStringLiteral("barcode-scanner"), {1080, 680});
        scanner->closeButton()->click();
        QTRY_VERIFY(!scanner->isVisible());
        // loadSequence changes when a load starts, so an equal value shows that closing the
        // scanner started none, even one that would already have finished.
        QCOMPARE(page.loadSequence(), sequence);
        QCOMPARE(page.quickValue(), QStringLiteral("مضادات حيوية"));

        // A blank scan keeps it open; a code fills the search, selects "الكل" and loads.
        page.scanIconButton()->click();
        scanner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto *candidate : page.findChildren<BarcodeScannerPage *>()) {
                    if (candidate->isVisible())
                        scanner = candidate;
                }
                return scanner != nullptr;
            }(),
            waitMs);
        // The keys below go to whichever widget has the focus, as real key presses do. Waiting for
        // the scanner's field first keeps them from landing in the page behind it.
        QTRY_COMPARE(QApplication::focusWidget(), scanner->entry()->field());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("  "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(scanner->isVisible());
        // The trailing blank must be trimmed away, as must any blanks left from the first try: the
        // search field is expected to hold the 13 digits alone.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6291100012345 "));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(page.searchField()->text(), QStringLiteral("6291100012345"));
        QCOMPARE(page.quickValue(), QString());
        QVERIFY(page.chips().first()->isChecked());
        QVERIFY(settled(page));
        // A scan changes both the search text and the selected chip, yet it must cause a single
        // load. If each change loaded by itself, this would be sequence + 2.
        QCOMPARE(page.loadSequence(), sequence + 1);
        QCOMPARE(lastQuery(productsPath).queryItemValue("q"), QStringLiteral("6291100012345"));
        // A scan only searches; putting the offer into the cart remains a separate step.
        QVERIFY(requests(QStringLiteral("POST"), itemsPath).isEmpty());
        // The focus is back in the search, the code selected: the next one replaces it.
        QTRY_COMPARE(page.focusWidget(), page.searchField());
        QCOMPARE(page.searchField()->selectedText(), QStringLiteral("6291100012345"));
    }

    // Loads carry no order of their own on the wire; only the latest one shows.
    void aLateFirstLoadLeavesTheSecondShown()
    {
        Ordering ordering(*m_server);
        const QJsonObject slow{{"delay_ms", 1500}};
        // Armed before the page exists, so that the page's first read is the one held back for 1.5
        // seconds. The test depends on the second read being answered within that time.
        QVERIFY(m_server->armFault(DevServer::fault("GET", productsPath, "delay", slow)));
        CatalogPage page(ordering.api, pharmacyId, [] {});
        // Set up before any event is processed, so no answer can be missed. The signal's first
        // argument is the sequence number of the answered load, which is matched with first below.
        QSignalSpy answered(&page, &CatalogPage::loadAnswered);
        const int first = page.loadSequence();
        page.show();
        // Starts the second load while the first is still waiting. From here on the first answer
        // is outdated, whatever it contains.
        page.applyWarehouseFilter([] {
            WarehouseSummary warehouse;
            warehouse.id = 3;
            warehouse.nameAr = QStringLiteral("مذخر الفرات");
            return warehouse;
        }());
        QVERIFY(settled(page));
        // A copy of what the second load showed, kept for comparison once the late answer has come
        // in. A list that the late answer had replaced would hold offers of other warehouses.
        const QList<korvi::models::CatalogItem> second = page.model()->offers();
        QVERIFY(!second.isEmpty());
        // The first answer (all warehouses) arrives after this, and the page
        // has had it.
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("GET"), productsPath).size(), 2, waitMs);
        // Checking the list earlier would prove nothing, since a page that wrongly took the late
        // answer would still look right until it arrived. The spy shows that the page itself has
        // handled it, not just that the server has logged the request.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(answered.cbegin(), answered.cend(),
                        [&](const QList<QVariant> &arguments) { return arguments.at(0).toInt() == first; }),
            waitMs);
        QCOMPARE(page.model()->rowCount(), second.size());
        for (const auto &offer : page.model()->offers())
            QCOMPARE(offer.warehouseNameAr, QStringLiteral("مذخر الفرات"));
        QCOMPARE(page.state(), CatalogPage::State::Listed);
    }

    void addingFromTwoWarehousesMakesTwoGroups()
    {
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        int changes = 0;
        CatalogPage page(ordering.api, pharmacyId, [&] { ++changes; });
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        // The id doubles as the expected number of changes: after warehouse 1 there has been one,
        // after warehouse 2 two. Other ids here would need a separate counter.
        for (const qint64 warehouseId : {1, 2}) {
            WarehouseSummary warehouse;
            warehouse.id = warehouseId;
            warehouse.nameAr = QStringLiteral("مذخر");
            page.applyWarehouseFilter(warehouse);
            QVERIFY(settled(page));
            int row = 0;
            // Skips sold-out offers, whose button does nothing. The seed must hold at least one
            // offer in stock for each of the two warehouses.
            while (page.model()->at(row)->availableQuantity < 1)
                ++row;
            const QString name = page.model()->at(row)->nameAr;
            clickAdd(page, row);
            QTRY_COMPARE_WITH_TIMEOUT(changes, int(warehouseId), waitMs);
            QCOMPARE(snackOf(&page), QStringLiteral("تمت إضافة ") + name + QStringLiteral(" إلى السلة."));
        }
        const QList<QJsonObject> posted = requests(QStringLiteral("POST"), itemsPath);
        QCOMPARE(posted.size(), 2);
        QCOMPARE(bodyOf(posted.first()).value("quantity").toInt(), 1);
        QCOMPARE(bodyOf(posted.first()).value("pharmacy_id").toInt(), 1);

        // A sold-out offer's button sends nothing.
        page.clearFilterButton()->click();
        QVERIFY(settled(page));
        for (int row = 0; row < page.model()->rowCount(); ++row) {
            if (page.model()->at(row)->availableQuantity < 1) {
                clickAdd(page, row);
                break;
            }
        }
        // There is no answer to wait for, so the pending events are run once and the count is
        // compared with the two posts made above.
        QCoreApplication::processEvents();
        QCOMPARE(requests(QStringLiteral("POST"), itemsPath).size(), 2);

        CartPage cart(
            ordering.api, pharmacyId, [] {}, [] {});
        cart.show();
        QVERIFY(settled(cart));
        QCOMPARE(cart.state(), CartPage::State::Listed);
        QCOMPARE(cart.cart()->warehouseGroups.size(), 2);
        // Two groups of one line each make four rows, so each group takes one row beyond its line.
        // This is why row numbers and line numbers cannot be used for one another.
        QCOMPARE(cart.model()->rowCount(), 4);
        shoot(&cart, QStringLiteral("cart-two-groups"), {1450, 900});
        shoot(&cart, QStringLiteral("cart-two-groups"), {1080, 680});
        emptyCart(*ordering.api);
    }

    // Ordering from the keyboard alone: the current offer card's "أضف للسلة"
    // answers Enter, and a cart line takes +, - and Delete.
    void theKeyboardAddsAndChangesLines()
    {
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        int changes = 0;
        CatalogPage page(ordering.api, pharmacyId, [&] { ++changes; });
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        int row = 0;
        // Two in stock are needed: Enter adds one, and the plus key on the cart line then asks for
        // a second.
        while (page.model()->at(row)->availableQuantity < 2)
            ++row;
        // The setup has already written to the journal. Cleared here, it holds only what the keys
        // cause.
        QVERIFY(m_server->clearJournal());
        QListView *offers = page.offerView();
        offers->setFocus();
        offers->setCurrentIndex(page.model()->index(row));
        QTest::keyClick(offers, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(changes, 1, waitMs);
        QCOMPARE(requests(QStringLiteral("POST"), itemsPath).size(), 1);

        // The cart page shares the counter with the catalogue, so the expected values run on: 1
        // after the add, 2 after plus, 3 after Delete.
        CartPage cart(
            ordering.api, pharmacyId, [&] { ++changes; }, [] {});
        cart.resize(1450, 900);
        cart.show();
        QVERIFY(settled(cart));
        // A copy from before the change. Its id finds the line again after the list is rebuilt,
        // and its old quantity gives the expected one: 1 in the cart, so 2 in the PATCH.
        const korvi::models::CartLine line = cart.cart()->warehouseGroups.at(0).items.at(0);
        QListView *lines = cart.listView();
        lines->setFocus();
        lines->setCurrentIndex(cart.model()->index(cart.model()->rowOfLine(line.id)));
        QTest::keyClick(lines, Qt::Key_Plus);
        QTRY_COMPARE_WITH_TIMEOUT(changes, 2, waitMs);
        // A key pressed while a change is still under way sends nothing, so the Delete below must
        // wait until the page is idle.
        QTRY_VERIFY_WITH_TIMEOUT(!cart.isBusy(), waitMs);
        const QList<QJsonObject> patches = requests(QStringLiteral("PATCH"), itemsPath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(bodyOf(patches.first()).value("quantity").toInt(), line.quantity + 1);
        lines->setCurrentIndex(cart.model()->index(cart.model()->rowOfLine(line.id)));
        QTest::keyClick(lines, Qt::Key_Delete);
        QTRY_COMPARE_WITH_TIMEOUT(changes, 3, waitMs);
        QCOMPARE(requests(QStringLiteral("DELETE"), itemsPath).size(), 1);
        emptyCart(*ordering.api);
    }

    // The buyer's pages from the keyboard alone: Ctrl+F from the offers
    // puts the focus in the catalogue's search with its text selected, and
    // Tab from the cart's lines reaches its send button, which Enter presses.
    void theBuyersPagesAnswerTheKeyboard()
    {
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        CatalogPage page(ordering.api, pharmacyId, [] {});
        page.resize(1080, 680);
        page.show();
        QVERIFY(settled(page));
        // The field is given some text so that there is something to select; with an empty field
        // the comparison of the two texts would hold without any selection.
        page.searchField()->setText(QStringLiteral("باراسيتامول"));
        QListView *offers = page.offerView();
        offers->setFocus(Qt::TabFocusReason);
        QTest::keyClick(offers, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page.searchField()->hasFocus());
        QCOMPARE(page.searchField()->selectedText(), page.searchField()->text());

        // Filled before the cart page is made, so that its first load already finds the lines.
        fillCart(*ordering.api);
        CartPage cart(
            ordering.api, pharmacyId, [] {}, [] {});
        cart.resize(1080, 680);
        cart.show();
        QVERIFY(settled(cart));
        // The catalogue window is open too, and the application has a focus widget only in the
        // active window. Without this step the Tab keys could go to the wrong page or to no
        // widget.
        cart.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&cart));
        cart.listView()->setFocus(Qt::TabFocusReason);
        // Twelve steps are a cap, not the expected number: the loop stops as soon as the button
        // has the focus, and the cap ends it if the Tab order never gets there. The comparison
        // that follows tells the two cases apart.
        for (int step = 0; step < 12 && QApplication::focusWidget() != cart.sendButton(); ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cart.sendButton());
        QTest::keyClick(cart.sendButton(), Qt::Key_Return);
        auto *sheet = openDialog<CartPaymentSheet>(&cart);
        QVERIFY(sheet != nullptr);
        // Dismissing the sheet sends no checkout, so the lines are still there for emptyCart to
        // remove.
        sheet->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!cart.isBusy(), waitMs);
        emptyCart(*ordering.api);
    }

    // + and - on a line below the first keep the current line and the
    // focus on that line, found again in the rebuilt list: every press
    // changes the line the cashier is on, never line 1.
    void theKeysKeepActingOnTheirLine_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("key");
        QTest::newRow("+ on line 2") << 1 << int(Qt::Key_Plus);
        QTest::newRow("+ on line 3") << 2 << int(Qt::Key_Plus);
        QTest::newRow("- on line 2") << 1 << int(Qt::Key_Minus);
        QTest::newRow("- on line 3") << 2 << int(Qt::Key_Minus);
    }

    void theKeysKeepActingOnTheirLine()
    {
        QFETCH(int, line);
        QFETCH(int, key);
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        // Three lines: two offers of the first warehouse and one of the second.
        const auto first = outcomeOf(ordering.api->listProducts({}, 1));
        const auto second = outcomeOf(ordering.api->listProducts({}, 2));
        QVERIFY(first.value && second.value);
        QList<qint64> offers;
        // The size limits share out the places: at most two offers come from the first warehouse,
        // and the second warehouse fills up to three. The size check below fails if stock is too
        // short for that.
        for (const auto &offer : *first.value) {
            if (offer.availableQuantity > 10 && offers.size() < 2)
                offers.append(offer.id);
        }
        for (const auto &offer : *second.value) {
            if (offer.availableQuantity > 10 && offers.size() < 3)
                offers.append(offer.id);
        }
        QCOMPARE(offers.size(), 3);
        std::optional<korvi::models::CartState> state;
        for (const qint64 offer : offers) {
            state = outcomeOf(ordering.api->addItem(pharmacyId, offer)).value;
            QVERIFY(state);
        }
        // Five leaves room both ways for three presses: down to 2, still above the 1 at which
        // decreasing stops, and up to 8, still within the stock of more than 10. The state used
        // here is the last answer, which holds all three lines.
        for (const auto &group : state->warehouseGroups) {
            for (const auto &item : group.items)
                QVERIFY(outcomeOf(ordering.api->updateItem(item.id, 5)).value);
        }
        CartPage page(ordering.api, pharmacyId, {}, {});
        page.resize(1080, 680);
        page.show();
        QVERIFY(settled(page));
        QList<qint64> lineIds;
        for (int row = 0; row < page.model()->rowCount(); ++row) {
            // lineAt gives null for a row that is not a line, so those rows are passed over and
            // the ids come out in the order shown.
            if (const korvi::models::CartLine *at = page.model()->lineAt(row))
                lineIds.append(at->id);
        }
        QCOMPARE(lineIds.size(), 3);
        const qint64 target = lineIds.at(line);
        QListView *lines = page.listView();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        lines->setFocus(Qt::TabFocusReason);
        lines->setCurrentIndex(page.model()->index(page.model()->rowOfLine(target)));
        // The updates to 5 above were PATCH requests as well. Left in the journal, they would
        // start the count at 3 instead of 0.
        QVERIFY(m_server->clearJournal());
        const int step = key == Qt::Key_Plus ? 1 : -1;
        for (int press = 1; press <= 3; ++press) {
            // Sent to the focused widget and not straight to the list, so a rebuild that lost the
            // focus would make the next press fail here.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            // The number of requests equals the number of presses, which shows that none was
            // dropped or doubled. The wait for the idle page then comes before the next press, as
            // one made during a change is ignored.
            QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("PATCH"), itemsPath).size(), press, waitMs);
            QTRY_VERIFY_WITH_TIMEOUT(!page.isBusy(), waitMs);
            // For the minus key the line goes 5, 4, 3, 2; for the plus key 5, 6, 7, 8. The row is
            // looked up by id each time because the list has been rebuilt.
            QCOMPARE(page.model()->lineAt(page.model()->rowOfLine(target))->quantity, 5 + press * step);
            QCOMPARE(lines->currentIndex().row(), page.model()->rowOfLine(target));
            QCOMPARE(QApplication::focusWidget(), lines);
        }
        for (const QJsonObject &patch : requests(QStringLiteral("PATCH"), itemsPath))
            QCOMPARE(patch.value("path").toString(), itemsPath + QLatin1Char('/') + QString::number(target));
        for (const qint64 other : lineIds) {
            if (other != target)
                QCOMPARE(page.model()->lineAt(page.model()->rowOfLine(other))->quantity, 5);
        }
        emptyCart(*ordering.api);
    }

    void quantityButtons()
    {
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        fillCart(*ordering.api, 4);
        int changes = 0;
        CartPage page(
            ordering.api, pharmacyId, [&] { ++changes; }, [] {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        const korvi::models::CartLine four = page.cart()->warehouseGroups.at(0).items.at(0);
        const korvi::models::CartLine one = page.cart()->warehouseGroups.at(1).items.at(0);
        QCOMPARE(four.quantity, 4);
        QCOMPARE(one.quantity, 1);
        QVERIFY(m_server->clearJournal());

        clickLine(page, page.model()->rowOfLine(four.id), CartLineDelegate::Button::Increase);
        QTRY_COMPARE_WITH_TIMEOUT(changes, 1, waitMs);
        // Checked without a wait: by the time the page reports a change it must already be free
        // for the next one.
        QVERIFY(!page.isBusy());
        const QList<QJsonObject> patches = requests(QStringLiteral("PATCH"), itemsPath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().value("path").toString(),
                 itemsPath + QLatin1Char('/') + QString::number(four.id));
        QCOMPARE(bodyOf(patches.first()).value("quantity").toInt(), 5);
        QCOMPARE(page.model()->lineAt(page.model()->rowOfLine(four.id))->quantity, 5);

        // Decrease at 1 sends nothing.
        clickLine(page, page.model()->rowOfLine(one.id), CartLineDelegate::Button::Decrease);
        QCoreApplication::processEvents();
        QCOMPARE(requests(QStringLiteral("PATCH"), itemsPath).size(), 1);
        QVERIFY(!page.isBusy());

        // While a change waits for its answer every press sends nothing.
        const QString onePath = itemsPath + QLatin1Char('/') + QString::number(one.id);
        const QJsonObject slow{{"delay_ms", 1500}};
        // The fault is tied to this line's own path, so only its PATCH is slowed down. The delay
        // gives the presses below time to fall inside the pending change.
        QVERIFY(m_server->armFault(DevServer::fault("PATCH", onePath, "delay", slow)));
        clickLine(page, page.model()->rowOfLine(one.id), CartLineDelegate::Button::Increase);
        // Read straight after the click, with no wait: the page must lock itself before it returns
        // to the event loop, or a quick second press could slip through.
        QVERIFY(page.isBusy());
        QVERIFY(!page.sendButton()->isEnabled());
        // These presses are on the other line, which has no request of its own pending. One
        // waiting change locks the whole page, not just its own line.
        for (const auto button : {CartLineDelegate::Button::Increase, CartLineDelegate::Button::Decrease,
                                  CartLineDelegate::Button::Delete})
            clickLine(page, page.model()->rowOfLine(four.id), button);
        page.sendButton()->click();
        // Called directly as well, so that the lock is shown to hold in the method itself and not
        // just in the handling of clicks.
        page.deleteLine(four);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isBusy(), waitMs);
        // One PATCH from the first increase and one from the delayed increase. The ignored presses
        // add nothing here, nor to the changes counted below.
        QCOMPARE(requests(QStringLiteral("PATCH"), itemsPath).size(), 2);
        QVERIFY(requests(QStringLiteral("DELETE"), itemsPath).isEmpty());
        QVERIFY(requests(QStringLiteral("POST"), checkoutPath).isEmpty());
        QVERIFY(page.findChild<CartPaymentSheet *>() == nullptr);
        QCOMPARE(changes, 2);

        clickLine(page, page.model()->rowOfLine(one.id), CartLineDelegate::Button::Delete);
        QTRY_COMPARE_WITH_TIMEOUT(changes, 3, waitMs);
        QCOMPARE(requests(QStringLiteral("DELETE"), itemsPath).size(), 1);
        // The deleted line was the only one of its warehouse, so its group goes with it and the
        // other group is left.
        QCOMPARE(page.cart()->warehouseGroups.size(), 1);
        emptyCart(*ordering.api);
    }

    void checkoutSendsOnceAndOpensTheOrders()
    {
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        fillCart(*ordering.api);
        QStringList calls;
        // The callback needs the page, but it is handed to the constructor before the page exists.
        // The pointer is filled in right afterwards, before events run, so it is set when the
        // callback is first used.
        CartPage *pagePointer = nullptr;
        auto page = std::make_unique<CartPage>(
            ordering.api, pharmacyId,
            [&] {
                // The reload has ended by now, before the callbacks.
                calls.append(pagePointer->isLoading() ? QStringLiteral("changed-early")
                                                      : QStringLiteral("changed"));
            },
            [&] { calls.append(QStringLiteral("orders")); });
        pagePointer = page.get();
        page->resize(1450, 900);
        page->show();
        QVERIFY(settled(*page));
        QVERIFY(m_server->clearJournal());

        // Dismissed: nothing is sent.
        page->sendButton()->click();
        auto *sheet = openDialog<CartPaymentSheet>(page.get());
        QVERIFY(sheet != nullptr);
        QCOMPARE(sheet->method(), QStringLiteral("cash"));
        // Credit is chosen before dismissing so that the next sheet's "cash" shows that the choice
        // was not kept.
        sheet->creditOption()->click();
        sheet->reject();
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), waitMs);
        QVERIFY(page->sendButton()->isEnabled());
        QVERIFY(requests(QStringLiteral("POST"), checkoutPath).isEmpty());

        // The next sheet is on cash again; choose credit and confirm.
        page->sendButton()->click();
        // The dismissed sheet may still exist as a hidden child. The search starts from null and
        // accepts only a visible one, so the old sheet is never taken for the new.
        sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto *candidate : page->findChildren<CartPaymentSheet *>()) {
                    if (candidate->isVisible())
                        sheet = candidate;
                }
                return sheet != nullptr;
            }(),
            waitMs);
        QCOMPARE(sheet->method(), QStringLiteral("cash"));
        QVERIFY(sheet->cashOption()->isChecked());
        korvi::test::saveScreenshot(sheet, QStringLiteral("cart-payment-sheet"));
        sheet->creditOption()->click();
        korvi::test::saveScreenshot(sheet, QStringLiteral("cart-payment-sheet-credit"));
        sheet->confirmButton()->click();
        auto *success = openDialog<CartCheckoutSuccessDialog>(page.get());
        QVERIFY(success != nullptr);
        const QStringList lines = success->content().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first(), QStringLiteral("طريقة السداد: آجل"));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("PO-1-")));
        QVERIFY(lines.at(1).contains(QStringLiteral(" — مذخر")));
        QVERIFY(!lines.at(2).contains(QLatin1Char('{')));
        korvi::test::saveScreenshot(success, QStringLiteral("cart-checkout-success"));
        const QList<QJsonObject> posted = requests(QStringLiteral("POST"), checkoutPath);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(bodyOf(posted.first()).value("payment_method").toString(), QStringLiteral("credit"));
        // While the success dialog is open nothing has been reported and the page stays locked.
        // The callbacks wait until the dialog is answered and the cart has been read again.
        QVERIFY(calls.isEmpty());
        QVERIFY(page->isBusy());
        success->ordersButton()->click();
        // The order matters: the change is reported first and the orders are opened second, so
        // whoever listens has a current cart count before the page is left.
        QTRY_COMPARE_WITH_TIMEOUT(calls, QStringList({QStringLiteral("changed"), QStringLiteral("orders")}),
                                  waitMs);
        QVERIFY(!page->isBusy());
        QCOMPARE(page->state(), CartPage::State::Empty);
        // The journal was cleared after the first load, so this one read is the reload that
        // follows the checkout.
        QCOMPARE(requests(QStringLiteral("GET"), cartPath).size(), 1);

        // A checkout whose answer never came is reported, not re-sent, and
        // the cart is read again: the server took the order, so the cart
        // shown is the empty one it holds, not the lines sent.
        fillCart(*ordering.api);
        // fillCart works past the page, so the page has to be told to read the cart again. The
        // journal is cleared afterwards so that this read is not mistaken for the one expected
        // after the failed answer.
        page->load();
        QVERIFY(settled(*page));
        QVERIFY(m_server->clearJournal());
        calls.clear();
        QVERIFY(m_server->armFault(DevServer::fault("POST", checkoutPath, "apply_then_close")));
        page->sendButton()->click();
        sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (auto *candidate : page->findChildren<CartPaymentSheet *>()) {
                    if (candidate->isVisible())
                        sheet = candidate;
                }
                return sheet != nullptr;
            }(),
            waitMs);
        QCOMPARE(sheet->method(), QStringLiteral("cash"));
        sheet->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(snackOf(page.get()), uncertainText, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), waitMs);
        QCOMPARE(requests(QStringLiteral("POST"), checkoutPath).size(), 1);
        QCOMPARE(requests(QStringLiteral("GET"), cartPath).size(), 1);
        // The cart may have changed, so that is reported, but the orders are not opened because
        // the checkout was never confirmed.
        QCOMPARE(calls, QStringList{QStringLiteral("changed")});
        QCOMPARE(page->state(), CartPage::State::Empty);
        QVERIFY(!page->cart() || page->cart()->warehouseGroups.isEmpty());
        // The page is destroyed first, and objects queued with deleteLater are then deleted at
        // once, while the Ordering they may refer to is still alive.
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The payment sheet stands along the window's bottom edge, its own area
    // whole inside the window's and its confirm button in view, at the
    // smallest and at the usual window.
    void paymentSheetStandsInTheWindow_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("1080 x 680") << QSize(1080, 680);
        QTest::newRow("1440 x 900") << QSize(1440, 900);
    }

    void paymentSheetStandsInTheWindow()
    {
        QFETCH(QSize, windowSize);
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        fillCart(*ordering.api);
        CartPage page(
            ordering.api, pharmacyId, [] {}, [] {});
        page.resize(windowSize);
        page.show();
        // Positions on the screen are reliable only once the window is really shown, and the
        // comparison below is made in screen coordinates.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(settled(page));
        page.sendButton()->click();
        auto *sheet = openDialog<CartPaymentSheet>(&page);
        QVERIFY(sheet != nullptr);
        // The sheet is a window of its own with its geometry in screen coordinates, so the page's
        // area is converted to the same system. Taking the inner size leaves out the window frame.
        const QRect window(page.mapToGlobal(QPoint(0, 0)), page.size());
        const QRect shown = sheet->geometry();
        QVERIFY2(window.contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                        .arg(shown.x())
                                                        .arg(shown.y())
                                                        .arg(shown.width())
                                                        .arg(shown.height())
                                                        .arg(window.x())
                                                        .arg(window.y())
                                                        .arg(window.width())
                                                        .arg(window.height())));
        // QRect counts the bottom as y + height - 1, on both sides alike: a window 680 high at y 0
        // has its bottom at 679, and so must the sheet.
        QCOMPARE(shown.bottom(), window.bottom());
        QPushButton *confirm = sheet->confirmButton();
        QVERIFY(confirm->isVisible());
        // The button's corner is mapped into the sheet's coordinates, as the button may be nested
        // in other widgets and its own position would be relative to those. The height check after
        // it catches a button that is in view but squeezed.
        QVERIFY(sheet->rect().contains(QRect(confirm->mapTo(sheet, QPoint(0, 0)), confirm->size())));
        QVERIFY(confirm->height() >= confirm->sizeHint().height());
        korvi::test::saveScreenshot(sheet, QStringLiteral("cart-payment-sheet-%1").arg(windowSize.width()));
        sheet->reject();
        QTRY_VERIFY(!sheet->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page.isBusy(), waitMs);
        emptyCart(*ordering.api);
    }

    // A double press on "send" opens one payment sheet and sends one
    // checkout; a dismissed sheet frees the button.
    void aDoublePressChecksOutOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::addColumn<bool>("confirm");
        // The Enter key is tried only with a confirmed sheet; dismissing is tried with the mouse
        // alone.
        QTest::newRow("mouse, confirmed") << false << true;
        QTest::newRow("Enter, confirmed") << true << true;
        QTest::newRow("mouse, dismissed") << false << false;
    }

    void aDoublePressChecksOutOnce()
    {
        QFETCH(bool, keyboard);
        QFETCH(bool, confirm);
        Ordering ordering(*m_server);
        emptyCart(*ordering.api);
        fillCart(*ordering.api);
        CartPage page(ordering.api, pharmacyId, {}, {});
        page.resize(1450, 900);
        page.show();
        QVERIFY(settled(page));
        QVERIFY(m_server->clearJournal());
        QPushButton *send = page.sendButton();
        // The second press comes before the sheet takes the window.
        for (int press = 0; press < 2; ++press) {
            // Both presses are delivered with no test wait in between, as running the events would
            // give the sheet time to open and take the input.
            if (keyboard) {
                send->setFocus(Qt::OtherFocusReason);
                QTest::keyClick(send, Qt::Key_Return);
            } else {
                QTest::mouseClick(send, Qt::LeftButton);
            }
        }
        QCoreApplication::processEvents();
        QVERIFY(!send->isEnabled());
        // All visible sheets are gathered here instead of using openDialog, which returns a single
        // one and would hide a second.
        QList<CartPaymentSheet *> shown;
        for (auto *candidate : page.findChildren<CartPaymentSheet *>()) {
            if (candidate->isVisible())
                shown.append(candidate);
        }
        QCOMPARE(shown.size(), 1);
        if (!confirm) {
            shown.first()->reject();
            QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), waitMs);
            QVERIFY(!page.isBusy());
            QVERIFY(requests(QStringLiteral("POST"), checkoutPath).isEmpty());
            emptyCart(*ordering.api);
            return;
        }
        shown.first()->confirmButton()->click();
        auto *success = openDialog<CartCheckoutSuccessDialog>(&page);
        QVERIFY(success != nullptr);
        QCOMPARE(requests(QStringLiteral("POST"), checkoutPath).size(), 1);
        success->ordersButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page.isBusy(), waitMs);
        QCOMPARE(page.state(), CartPage::State::Empty);
        // Counted again after everything has finished, so that a second checkout sent late would
        // also be noticed.
        QCOMPARE(requests(QStringLiteral("POST"), checkoutPath).size(), 1);
    }

    // The shell: choosing a warehouse in the browser opens the catalogue
    // filtered to it; additions raise the header's badge; the cart shows
    // both warehouses and its checkout opens the orders.
    void theShellLinksThePages()
    {
        {
            // The block ends the life of this client before the runtime is set up, so the two do
            // not overlap.
            Ordering ordering(*m_server);
            emptyCart(*ordering.api);
        }
        // The folder, store, clocks and connectivity source are locals handed to the runtime, so
        // they have to stay alive until tearDownInstance at the end of this test.
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeClock clock(QDateTime::currentDateTimeUtc());
        korvi::platform::FakeScheduler scheduler(clock);
        korvi::platform::FakeConnectivitySource connectivity;
        const QString token = m_server->mintToken(QStringLiteral("07700000001"));
        // Token and server address are put in place before the runtime is created. The environment
        // variable applies to the whole process and is not reset afterwards.
        store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), token);
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        auto runtime =
            std::make_unique<OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                             std::make_unique<korvi::test::ScriptedProbe>(scheduler));
        // The pharmacy scope is chosen while the runtime is still held here. The move below hands
        // it to the global instance and leaves this pointer null, so later calls go through
        // instance().
        runtime->selectPharmacyScope(pharmacyId, {QStringLiteral("pharmacy.sales")}, token, 1);
        OfflineRuntime::setUpInstance(std::move(runtime));
        QVERIFY(!outcomeOf(OfflineRuntime::instance().initialize()).error);
        // Only the waiting matters here; the outcome is not examined.
        outcomeOf(OfflineRuntime::instance().waitForInitialReachability());

        // The login has a store and clock of its own, separate from those of the runtime. It
        // serves to obtain the session that the shell is built with.
        korvi::offline::FakeActiveScopeAccess scope;
        korvi::platform::MemorySecureStore authStore;
        korvi::platform::FakeClock authClock;
        korvi::services::AuthApi auth(scope, authStore, authClock);
        auth.setApiBase(QUrl(m_server->apiUrl()));
        auto signedIn = outcomeOf(auth.login(QStringLiteral("07700000001"), QStringLiteral("Korvi@2026")));
        QVERIFY(!signedIn.error && signedIn.value);
        const AuthSession session = signedIn.value->selectPharmacy(pharmacyId);
        // Checked up front so that a session without access to the cart fails here, and not later
        // as a missing page.
        QVERIFY(session.canOpenModule(QStringLiteral("cart")));
        QVERIFY(m_server->clearJournal());
        {
            // The inner block destroys the shell and its pages while the runtime still exists.
            // Preferences and workspace are declared before the shell because the environment
            // holds plain pointers to them, and so they outlive it.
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
            // The badge is read once the shell is ready.
            QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("GET"), cartPath).size(), 1, waitMs);
            QCOMPARE(shell.header()->cartCount(), 0);

            shell.open(QStringLiteral("warehouses"));
            auto *warehouses = qobject_cast<WarehousesPage *>(shell.pageOf(QStringLiteral("warehouses")));
            QVERIFY(warehouses != nullptr);
            QVERIFY(settled(*warehouses));
            korvi::test::saveScreenshot(&shell, QStringLiteral("shell-warehouses-1450"));
            // Copied before the click, which leaves this page for another; the name and id are
            // needed for the checks on the catalogue.
            const WarehouseSummary chosen = *warehouses->model()->at(0);
            const QRect card = warehouses->listView()->visualRect(warehouses->model()->index(0));
            QTest::mouseClick(warehouses->listView()->viewport(), Qt::LeftButton, {}, card.center());
            // The page switch is expected at once, but the filter is waited for. Only when it is
            // set has the filtered load begun, so settled comes after it.
            QCOMPARE(workspace.activeId(), QStringLiteral("catalog"));
            auto *catalog = qobject_cast<CatalogPage *>(shell.pageOf(QStringLiteral("catalog")));
            QVERIFY(catalog != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(catalog->warehouseFilter().has_value(), waitMs);
            QVERIFY(settled(*catalog));
            QVERIFY(catalog->banner()->isVisible());
            QCOMPARE(catalog->bannerLabel()->text(), QStringLiteral("يعرض مواد ") + chosen.nameAr);
            // Looks through all product reads, as the catalogue may also have read without a
            // filter when it was opened. One read with the chosen warehouse is enough.
            bool filtered = false;
            for (const QJsonObject &read : requests(QStringLiteral("GET"), productsPath))
                filtered = filtered ||
                           QUrlQuery(read.value("raw_query").toString()).queryItemValue("warehouse_id") ==
                               QString::number(chosen.id);
            QVERIFY(filtered);
            korvi::test::saveScreenshot(&shell, QStringLiteral("shell-catalog-1450"));

            // Two warehouses' offers: the badge follows the server's count.
            clickAdd(*catalog, 0);
            QTRY_COMPARE_WITH_TIMEOUT(shell.header()->cartCount(), 1, waitMs);
            WarehouseSummary other;
            // Picks a warehouse other than the chosen one: 2 if that was 1, otherwise 1. The
            // second add then makes a second group, and the badge goes from 1 to 2.
            other.id = chosen.id == 1 ? 2 : 1;
            other.nameAr = QStringLiteral("مذخر");
            catalog->applyWarehouseFilter(other);
            QVERIFY(settled(*catalog));
            int row = 0;
            while (catalog->model()->at(row)->availableQuantity < 1)
                ++row;
            clickAdd(*catalog, row);
            QTRY_COMPARE_WITH_TIMEOUT(shell.header()->cartCount(), 2, waitMs);

            shell.open(QStringLiteral("cart"));
            auto *cart = qobject_cast<CartPage *>(shell.pageOf(QStringLiteral("cart")));
            QVERIFY(cart != nullptr);
            QVERIFY(settled(*cart));
            QCOMPARE(cart->cart()->warehouseGroups.size(), 2);
            korvi::test::saveScreenshot(&shell, QStringLiteral("shell-cart-1450"));

            cart->sendButton()->click();
            auto *sheet = openDialog<CartPaymentSheet>(cart);
            QVERIFY(sheet != nullptr);
            sheet->confirmButton()->click();
            auto *success = openDialog<CartCheckoutSuccessDialog>(cart);
            QVERIFY(success != nullptr);
            success->ordersButton()->click();
            // Both results follow the dialog's button and come after the cart has been read again,
            // so each is waited for.
            QTRY_COMPARE_WITH_TIMEOUT(workspace.activeId(), QStringLiteral("orders"), waitMs);
            QTRY_COMPARE_WITH_TIMEOUT(shell.header()->cartCount(), 0, waitMs);
        }
        // Objects that the shell left for later deletion are deleted now, while the runtime they
        // may still call is there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A grace for the closed pages' last timers before the runtime goes;
        // nothing is checked after it.
        QTest::qWait(100);
        // Must come before the end of the test, when the store, clock and folders given to the
        // runtime are destroyed.
        OfflineRuntime::tearDownInstance();
    }
};

// Supplies main with a QApplication, which the widgets need, and runs the private slots in the
// order they are declared. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestE2eOrderingPages)
#include "tst_e2e_ordering_pages.moc"
