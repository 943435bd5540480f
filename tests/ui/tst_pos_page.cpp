/*
 * Drives the sale page with synthetic keys and clicks against a local server, then checks the
 * cart, the panels, the dialogs and the requests that reached the server. One server and two
 * sample records serve the whole run; init() clears leftover faults and resets two stocks before a
 * test, and a test that needs a page makes its own Till, starts it and then opens it. Input enters
 * through the widgets or through addResult(), and the effect is read back from the page, its
 * checkout and the server's journal. Answers arrive on the event loop, so positive checks wait for
 * a condition with a time limit, while checks that nothing happened usually let outstanding
 * answers settle first.
 */
#include "app/pos/desktop_pos_draft_repository.h"
#include "app/pos/korvi_product_unit.h"
#include "app/screens/pos/desktop_pos_confirm_dialog.h"
#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/screens/sales/desktop_pos_unit_sheet.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_question_dialog.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/late_answers.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_pos_page_support.h"
#include "tests/unit/offline_runtime_fixture.h"

#include <QListView>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::pos::Till;
using korvi::test::pos::typeText;
using korvi::test::pos::waitForDialog;

namespace {

// Paracetamol 500: tablets (unit 10011) and strips of 10 (unit 10012).
constexpr qint64 multiUnitItem = 1001;
constexpr qint64 tabletUnit = 10011;
constexpr qint64 stripUnit = 10012;

// Goes through DesktopPosLine instead of reading the JSON, so the count follows the line's own
// reading of the units. A result of 1 picks items that can be added without the unit sheet
// opening.
int unitCount(const QJsonObject &record)
{
    return int(DesktopPosLine::fromInventory(record).saleUnits().size());
}

// Runs `then` at the first paint of a widget.
class FirstPaint final : public QObject
{
public:
    // The widget does not own this object. Qt drops a destroyed event filter by itself, so a
    // watcher on the stack may end before the widget it watches.
    FirstPaint(QWidget *widget, std::function<void()> then)
        : m_then(std::move(then))
    {
        widget->installEventFilter(this);
    }

protected:
    // A filter sees an event before its target does, so the callback observes the state as it
    // stands just before the widget paints.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_then) {
            // Removed before the callback runs, so a paint caused by the callback does not come
            // back here.
            watched->removeEventFilter(this);
            // Empties m_then before calling what it held: the temporary keeps the function alive
            // during the call, and a nested paint finds nothing to run.
            std::exchange(m_then, {})();
        }
        // False passes the paint on to the widget; true would swallow it and leave the row
        // undrawn.
        return false;
    }

private:
    // Doubles as the one-shot flag: empty means the callback has already run.
    std::function<void()> m_then;
};

} // namespace

// The point-of-sale page against the local backend with 20,000 items:
// searching, scanning, the unit choice, the invoice lines and their keys,
// and held invoices.
class TestPosPage final : public QObject
{
    Q_OBJECT

private:
    // Made once in initTestCase() and shared by the tests, so stock, faults and the journal carry
    // over from one test to the next unless they are reset.
    std::unique_ptr<DevServer> m_server;
    // A snapshot taken in initTestCase(): sold in one unit, with a stock above 5 and a barcode of
    // at least 13 characters. Later setStock() calls change the server, not the stock written in
    // this record.
    QJsonObject m_single;
    // Another item sold in one unit, with stock.
    QJsonObject m_otherSingle;

    // Returns the raw query strings of the inventory requests in journal order. The callers clear
    // the journal first, so the count covers just the step under test.
    QStringList inventoryRequests()
    {
        QStringList found;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject entry = value.toObject();
            // Matched by its ending, which leaves out the page's other requests and does not
            // depend on the prefix in front of the path.
            if (entry.value(QStringLiteral("path")).toString().endsWith(u"/pharmacy/management/inventory"))
                found.append(entry.value(QStringLiteral("raw_query")).toString());
        }
        return found;
    }

    // Scans a barcode: one key per digit, then Enter.
    static void scan(Till &till, const QString &code)
    {
        // Returns without waiting for the lookup. The caller has to wait for the cart or the snack
        // message before it checks the effect.
        QLineEdit *field = till.page->searchPanel()->field();
        field->setFocus();
        typeText(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    // Qt Test runs this once, before the other slots. A failed check here ends the run, since no
    // test can do without the server and the sample records.
    void initTestCase()
    {
        // The theme goes in before the first widget is made, so every page and bare panel in the
        // tests is built under it.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        // The large item count makes the searches hit their limit: the first search of a page is
        // expected to fill all 50 places.
        m_server = std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QStringLiteral("20000")});
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        // A single-unit item with stock, found the way the page finds them.
        Till till(*m_server);
        QVERIFY(till.start());
        // Asks the API directly, without opening a page. The text narrows the list to a family of
        // items in which two suitable records are expected.
        const auto listed = outcomeOf(till.api->inventory({.query = QStringLiteral("Ceftriaxone"),
                                                           .barcode = {},
                                                           .lowStock = false,
                                                           .expiringDays = {},
                                                           .limit = 50}));
        QVERIFY(listed.value.has_value());
        for (const QJsonObject &record : *listed.value) {
            // The first match fills m_single and the second m_otherSingle. With matches A, B and C
            // the loop stops after B, so the two are different records of the list. The stock
            // floor leaves room for tests that add the item several times.
            if (unitCount(record) == 1 && DesktopPosResultModel::stock(record) > 5 &&
                DesktopPosResultModel::barcode(record).size() >= 13) {
                (m_single.isEmpty() ? m_single : m_otherSingle) = record;
                if (!m_otherSingle.isEmpty())
                    break;
            }
        }
        // Fails here, in one place, if the demo items no longer hold two such records, instead of
        // in each test that adds them.
        QVERIFY(!m_single.isEmpty());
        QVERIFY(!m_otherSingle.isEmpty());
    }

    // Qt Test calls this before each test function and, for the data-driven ones, before each row.
    void init()
    {
        // A fault that a test armed but did not use up would otherwise answer the searches of the
        // next test.
        QVERIFY(m_server->clearFaults());
        // multiUnitItemAsksForTheUnit() lowers this stock to 15 and then to 5; the later tests
        // need plenty again.
        QVERIFY(m_server->setStock(multiUnitItem, 500));
        // outOfStockIsRefused() sets this to 0 and heldInvoices() sells from it. The stock of
        // m_otherSingle is not reset, as no test here sets or sells it.
        QVERIFY(m_server->setStock(DesktopPosResultModel::inventoryId(m_single), 40));
    }

    // The sizes stand on both sides of each limit: 1040 wide ends stacking, 1220 and 1450 widen
    // the payment panel, and compact ends only with 1450 wide and 760 high together. Moving a
    // limit by one pixel breaks a row.
    void layoutAtTheWidths_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("stacked");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("payment");
        QTest::newRow("1039 stacks") << QSize(1039, 900) << true << true << 286;
        QTest::newRow("1040 side by side") << QSize(1040, 900) << false << true << 286;
        QTest::newRow("1219") << QSize(1219, 900) << false << true << 286;
        QTest::newRow("1220") << QSize(1220, 900) << false << true << 320;
        QTest::newRow("1449 compact") << QSize(1449, 900) << false << true << 320;
        // Wide enough but one pixel too low: the page stays compact, while the payment panel
        // already has its full 360, because its width follows the page's width alone.
        QTest::newRow("1450 by 759 compact") << QSize(1450, 759) << false << true << 360;
        QTest::newRow("1450 by 760") << QSize(1450, 760) << false << false << 360;
    }

    // Checks the pure size calculation, so it needs neither a page nor the server.
    // panelsStandRightToLeftAndStack() checks that real panels follow it.
    void layoutAtTheWidths()
    {
        QFETCH(QSize, size);
        QFETCH(bool, stacked);
        QFETCH(bool, compact);
        QFETCH(int, payment);
        const DesktopPosPage::Layout layout = DesktopPosPage::layoutFor(size);
        QCOMPARE(layout.stacked, stacked);
        QCOMPARE(layout.compact, compact);
        QCOMPARE(layout.paymentWidth, payment);
        // Margin and search share follow the compact flag alone. At 1040 by 900, for example, the
        // page is not stacked but still has a margin of 8 and a share of 5.
        QCOMPARE(layout.margin, compact ? 8 : 12);
        QCOMPARE(layout.searchShare, compact ? 5 : 6);
    }

    void panelsStandRightToLeftAndStack()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        // The smallest width of the full layout, with height to spare, so neither stacking nor
        // compact applies.
        QVERIFY(till.open({1450, 900}));
        DesktopPosPage *page = till.page;
        QVERIFY(!page->isCompact());
        QVERIFY(page->subtitleLabel()->isVisible());
        // Reading order search, invoice, payment: the search panel at the right edge.
        const QRect search = page->searchPanel()->geometry();
        const QRect invoice = page->invoicePanel()->geometry();
        const QRect payment = page->paymentPanel()->geometry();
        // A larger x comes earlier in right-to-left reading. QRect::right() is the last pixel
        // inside the rectangle, so the strict comparison accepts touching panels and rejects an
        // overlap of one pixel.
        QVERIFY(search.left() > invoice.right());
        QVERIFY(invoice.left() > payment.right());
        QCOMPARE(payment.width(), 360);
        // Equal tops show that the panels share one row, which the horizontal checks alone would
        // not.
        QCOMPARE(search.top(), payment.top());

        // Resizes the page already open, so this covers the switch of a live layout and not just
        // the layout a new page starts with.
        till.resize({1039, 900});
        QVERIFY(page->isStacked());
        QVERIFY(!page->subtitleLabel()->isVisible());
        // In the stacked layout the reading order turns vertical: each panel must begin below the
        // last pixel of the one before it.
        QVERIFY(page->invoicePanel()->geometry().top() > page->searchPanel()->geometry().bottom());
        QVERIFY(page->paymentPanel()->geometry().top() > page->invoicePanel()->geometry().bottom());
        // 58 % of the height left under the command bar, within 340..500.
        QVERIFY(page->searchPanel()->height() >= 340 && page->searchPanel()->height() <= 500);
        // When stacked, the search and invoice panels get the same height; the payment panel has a
        // range of its own, checked next.
        QCOMPARE(page->invoicePanel()->height(), page->searchPanel()->height());
        QVERIFY(page->paymentPanel()->height() >= 300 && page->paymentPanel()->height() <= 420);
    }

    void typingSearchesOnceAfterThePause()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        // The first search lists at most 50 records.
        QCOMPARE(till.page->results().size(), DesktopPosPage::searchLimit);
        // Cleared after the page's first search, so the journal holds only what the typing causes.
        QVERIFY(m_server->clearJournal());
        QLineEdit *field = till.page->searchPanel()->field();
        field->setFocus();
        typeText(field, QStringLiteral("para"));
        // Typed: the search waits for the pause, nothing is under way.
        QVERIFY(till.page->searchPending());
        QVERIFY(!till.page->isSearching());
        QCOMPARE(inventoryRequests().size(), 0);
        // Waits for the request to reach the server; the next line waits for its answer. Waiting
        // for the answer alone could pass too early, while the pause still runs.
        QVERIFY(QTest::qWaitFor([&] { return inventoryRequests().size() == 1; }, 3000));
        QVERIFY(till.searchSettled());
        // No further search waits or runs.
        QVERIFY(!till.page->searchPending());
        // A count of 1 taken at once would only mean "one so far". Letting late requests and
        // answers come in first makes it a statement about the whole typing.
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        const QStringList requests = inventoryRequests();
        QCOMPARE(requests.size(), 1);
        // The query must carry the complete word and the page's limit; a search started after "pa"
        // would fail here.
        QVERIFY2(requests.first().contains(u"q=para") && requests.first().contains(u"limit=50"),
                 qPrintable(requests.first()));
        QVERIFY(!till.page->results().isEmpty());
        // The limit is a ceiling, so fewer matches are fine. The status line below must show the
        // number really listed.
        QVERIFY(till.page->results().size() <= DesktopPosPage::searchLimit);
        QCOMPARE(till.page->searchPanel()->status(),
                 QStringLiteral("النتائج الظاهرة: ") + QString::number(till.page->results().size()));

        // Six digits typed without Enter: a text search, shown as a barcode.
        QVERIFY(m_server->clearJournal());
        field->clear();
        typeText(field, QStringLiteral("123456"));
        QVERIFY(till.searchSettled());
        // Requires a request in the cleared journal before the last one is read: last() on an
        // empty list is not allowed.
        QVERIFY(QTest::qWaitFor([&] { return !inventoryRequests().isEmpty(); }, 3000));
        QVERIFY(till.searchSettled());
        // The digits go out as "q=", not "barcode=". Reading the last entry leaves open whether
        // emptying the field sent a request of its own.
        QVERIFY(inventoryRequests().last().contains(u"q=123456"));
        QCOMPARE(till.page->searchPanel()->status(),
                 QStringLiteral("باركود مكتشف • اضغط Enter للإضافة إذا كان التطابق واحداً"));
        // Looking like a barcode changes the status text only. Adding takes Enter, as the status
        // says.
        QVERIFY(till.page->checkout()->cart().isEmpty());
    }

    // Follows one scan through the cart, the selection, the field, the feedback and the paid
    // amount, then repeats it to see the quantity rise and the feedback end.
    void scanningAddsTheLineAndClearsTheField()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        const QString code = DesktopPosResultModel::barcode(m_single);
        const qint64 id = DesktopPosResultModel::inventoryId(m_single);
        QVERIFY(m_server->clearJournal());
        scan(till, code);
        // Enter starts a lookup at the server, so the line appears only after its answer.
        QVERIFY(QTest::qWaitFor([&] { return !till.page->checkout()->cart().isEmpty(); }, 5000));
        QVERIFY(till.searchSettled());
        const DesktopPosCart &cart = till.page->checkout()->cart();
        QCOMPARE(cart.lines().size(), 1);
        QCOMPARE(cart.lines().first().inventoryId(), id);
        QCOMPARE(till.page->selectedLineKey(), cart.lines().first().key());
        QLineEdit *field = till.page->searchPanel()->field();
        // Empty and focused again, the field is ready for the next scan without a click. Text left
        // over would be joined to the next code.
        QVERIFY(field->text().isEmpty());
        QVERIFY(field->hasFocus());
        // Read soon after the add, because these marks are short-lived; the end of this test waits
        // for them to go.
        QCOMPARE(till.page->lastAddedInventoryId(), std::optional<qint64>(id));
        QCOMPARE(till.page->searchPanel()->feedback(),
                 DesktopPosSearchPanel::feedbackText(DesktopPosResultModel::productName(m_single)));
        QCOMPARE(till.page->searchPanel()->model()->highlightedId(), std::optional<qint64>(id));
        // Paid follows the cash total.
        QCOMPARE(till.page->checkout()->fieldText(DesktopPosCheckout::Field::Paid),
                 QString::number(cart.totalIqd()));
        // The number is the quantity, not the count of lines: lineEditsAndKeys() expects 3 for a
        // single line of three pieces.
        QCOMPARE(till.page->payButton()->text(), QStringLiteral("دفع 1"));

        // One barcode lookup; the typed digits never also ran a text search,
        // and emptying the field started none.
        QVERIFY(!till.page->searchPending());
        // Lets a stray text search show itself in the journal before the requests are counted.
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        const QStringList requests = inventoryRequests();
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests.first().contains(u"barcode=" + code), qPrintable(requests.first()));

        // A second scan raises the same line; the feedback ends 900 ms after it.
        scan(till, code);
        // The same code must find the existing line: its quantity goes from 1 to 2.
        QVERIFY(QTest::qWaitFor([&] { return till.page->checkout()->cart().lines().first().quantity() == 2; },
                                5000));
        QVERIFY(till.page->lastAddedInventoryId().has_value());
        // The limit of 2000 ms leaves slack over the 900 ms, so a slow machine does not fail the
        // test.
        QVERIFY(QTest::qWaitFor([&] { return !till.page->lastAddedInventoryId(); }, 2000));
        QCOMPARE(till.page->searchPanel()->feedback(), DesktopPosSearchPanel::hintText());
    }

    // The row a scanned line needs is made ahead, hidden, while the page is
    // idle; the line takes it and it shows what a row made for the line shows.
    void aScannedLineTakesTheRowMadeAhead()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        // There is no spare right after opening; it comes once the page has had idle time.
        QVERIFY(QTest::qWaitFor([&] { return invoice->spareRow() != nullptr; }, 5000));
        // A QPointer turns null if the spare is destroyed. The comparison with the line's row then
        // fails cleanly instead of matching a dangling address.
        const QPointer<DesktopPosLineTile> spare = invoice->spareRow();
        QVERIFY(spare->isHidden());
        // The spare must not be counted as a line: tiles() lists only rows that stand for a line
        // of the cart.
        QVERIFY(invoice->tiles().isEmpty());

        scan(till, DesktopPosResultModel::barcode(m_single));
        QVERIFY(QTest::qWaitFor([&] { return !till.page->checkout()->cart().isEmpty(); }, 5000));
        QVERIFY(till.searchSettled());
        // The row moves while it enters. Its visibility and geometry are compared only once that
        // has ended.
        QVERIFY(till.entrancesDone());
        const DesktopPosLine line = till.page->checkout()->cart().lines().first();
        DesktopPosLineTile *row = invoice->tileFor(line.key());
        QCOMPARE(row, spare.data());
        QVERIFY(row->isVisible());
        // The spare was built before the line was known, so its object name has to be set when the
        // line takes it. Lookups by name depend on it.
        QCOMPARE(row->objectName(), QStringLiteral("pos-line-") + line.key());
        QCOMPARE(invoice->rowsBuilt(), 1);
        QCOMPARE(invoice->tiles(), QList<DesktopPosLineTile *>{row});
        // The next one is made once the line is on screen.
        QVERIFY(QTest::qWaitFor([&] { return invoice->spareRow() != nullptr && invoice->spareRow() != row; },
                                5000));
        QVERIFY(invoice->spareRow()->isHidden());

        // Beside a row made for the same line in the same place, it shows the same.
        auto *made = new DesktopPosLineTile(line, row->parentWidget());
        // A tile does not work out its step limits or its selection from the line; both are set
        // from outside. They have to be copied, or the images below would differ for that reason
        // alone.
        made->setStepLimits(row->plusButton()->isEnabled(), row->minusButton()->isEnabled());
        made->setSelected(row->isSelected());
        // The same geometry gives the same width, on which the eliding of the name and the placing
        // of the controls can depend.
        made->setGeometry(row->geometry());
        // A child added to a parent that is already visible stays hidden until it is shown.
        made->show();
        QVERIFY(QTest::qWaitFor(
            [&] { return made->width() == row->width() && made->controlsBelow() == row->controlsBelow(); },
            2000));
        // The highlight is animated, so the images are comparable only when both tiles have come
        // to rest.
        QTRY_VERIFY(made->highlightSettled() && row->highlightSettled());
        // The texts are compared before the pixels, so a failure names the part that differs
        // instead of reporting just two unequal images.
        QCOMPARE(made->shownName(), row->shownName());
        QCOMPARE(made->detail(), row->detail());
        QCOMPARE(made->priceText(), row->priceText());
        QCOMPARE(made->quantityText(), row->quantityText());
        QCOMPARE(made->minimumHeight(), row->minimumHeight());
        // grab() renders the tile itself and not the screen, so the two tiles may lie on top of
        // each other.
        QCOMPARE(made->grab().toImage(), row->grab().toImage());
        // Takes the extra tile out of the panel. If a check above fails first, its parent deletes
        // it with the window.
        delete made;
    }

    // The next row is made after the frame that paints the line that took
    // the last one, never before it (the line would wait for its build);
    // a row that is not painted, the page hidden, still gets its successor.
    void theNextRowIsMadeAfterTheLinesFrame()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        QVERIFY(QTest::qWaitFor([&] { return invoice->spareRow() != nullptr; }, 5000));
        // Held before the line exists: this is the row that the next add is expected to take.
        const QPointer<DesktopPosLineTile> taken = invoice->spareRow();
        bool painted = false;
        // Starts as true, the failing value, so the check below passes only if the callback ran
        // and found no spare.
        bool nextAtPaint = true;
        // Watches the row while it is still the hidden spare, so its first paint is the one that
        // shows the line. The callback writes to the two locals above, which are declared first
        // and therefore outlive the watcher.
        const FirstPaint watch(taken, [&] {
            painted = true;
            nextAtPaint = invoice->spareRow() != nullptr;
        });
        outcomeOf(till.page->addResult(m_single));
        // The row is in the list as soon as the add is done, before it has been painted.
        QCOMPARE(invoice->tiles(), QList<DesktopPosLineTile *>{taken.data()});
        QVERIFY(QTest::qWaitFor([&] { return painted; }, 5000));
        QVERIFY(!nextAtPaint);
        QVERIFY(QTest::qWaitFor([&] { return invoice->spareRow() != nullptr; }, 5000));

        // A hidden window gets no paint events, so from here on the next row cannot depend on one.
        till.window->hide();
        const QPointer<DesktopPosLineTile> hiddenRow = invoice->spareRow();
        // A different item is needed: adding m_single again would only raise the quantity of its
        // line and take no row.
        outcomeOf(till.page->addResult(m_otherSingle));
        QCOMPARE(invoice->tiles().size(), 2);
        QCOMPARE(invoice->tiles().last(), hiddenRow.data());
        // Compares with the taken row as well as with null, so the old spare cannot pass for its
        // successor.
        QVERIFY(QTest::qWaitFor(
            [&] { return invoice->spareRow() != nullptr && invoice->spareRow() != hiddenRow.data(); }, 5000));
    }

    // A row that leaves the selection to a new line (its square redrawn in
    // the scan's frame, its highlight fading after) ends as a row of the same
    // line selected and then let go on its own.
    void aRowLeavingTheSelectionEndsUnselected()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        outcomeOf(till.page->addResult(m_single));
        QVERIFY(till.entrancesDone());
        DesktopPosLineTile *row = invoice->tiles().first();
        // Lets the first row's own highlight come to rest, so what is seen later belongs to losing
        // the selection.
        QTRY_VERIFY(row->highlightSettled());
        QVERIFY(row->isSelected());
        // A newly added line takes the selection, and the first row loses it within the same add.
        outcomeOf(till.page->addResult(m_otherSingle));
        QCOMPARE(invoice->tiles().size(), 2);
        // The state changes at once; only the look fades. That is why the highlight is waited for
        // separately before the images are compared.
        QVERIFY(!row->isSelected());
        QVERIFY(till.entrancesDone());
        QTRY_VERIFY(row->highlightSettled());

        auto *made = new DesktopPosLineTile(row->line(), row->parentWidget());
        made->setStepLimits(row->plusButton()->isEnabled(), row->minusButton()->isEnabled());
        made->setGeometry(row->geometry());
        made->show();
        // The reference row goes through the same two states, selected at rest and then let go, so
        // anything the selection leaves behind would appear on both sides.
        made->setSelected(true);
        QTRY_VERIFY(made->highlightSettled());
        made->setSelected(false);
        QVERIFY(QTest::qWaitFor(
            [&] { return made->width() == row->width() && made->controlsBelow() == row->controlsBelow(); },
            2000));
        QTRY_VERIFY(made->highlightSettled() && row->highlightSettled());
        QCOMPARE(made->grab().toImage(), row->grab().toImage());
        delete made;
    }

    // Over listed results a search shows its ring and status only once it
    // has run for a frame; one answered sooner never shows them. With
    // nothing listed, the loading ring stands at once.
    void theSearchingStateWaitsAFrameOverListedResults()
    {
        // A bare panel without page or server: the test decides when a search starts and ends,
        // which a real answer would leave to chance.
        DesktopPosSearchPanel panel;
        panel.setLayoutDirection(Qt::RightToLeft);
        panel.resize(520, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QString searchingText = DesktopPosSearchPanel::statusText(true, QString(), 0);

        // Nothing is listed yet, so there is nothing to flicker over and the state must show
        // without the delay.
        panel.setSearching(true);
        QVERIFY(panel.isSearchingShown());
        QCOMPARE(panel.resultsMode(), QStringLiteral("loading"));
        QCOMPARE(panel.status(), searchingText);
        QVERIFY(panel.quickSearchButton()->isHidden());
        // The results are set while the search still counts as running; ending it then goes from
        // loading straight to the list.
        panel.setResults({m_single});
        panel.setSearching(false);
        QCOMPARE(panel.resultsMode(), QStringLiteral("results"));
        QVERIFY(!panel.quickSearchButton()->isHidden());

        const QString code = DesktopPosResultModel::barcode(m_single);
        panel.field()->setText(code);
        // The expected text is computed with the same function for one result and this code, so
        // the checks do not depend on its wording.
        const QString barcodeText = DesktopPosSearchPanel::statusText(false, code, 1);
        panel.setSearching(true);
        QVERIFY(!panel.isSearchingShown());
        QCOMPARE(panel.status(), barcodeText);
        // Ends the search before the event loop has run, as an answer quicker than a frame would.
        panel.setSearching(false);
        // Four times the delay: a timer left running by the finished search would have fired by
        // now and shown the ring.
        QTest::qWait(DesktopPosSearchPanel::searchingShownAfterMs * 4);
        QVERIFY(!panel.isSearchingShown());
        QCOMPARE(panel.status(), barcodeText);
        QVERIFY(!panel.quickSearchButton()->isHidden());

        // A longer search: the ring and the status come after the frame,
        // over the list; a newer search keeps them until it ends.
        panel.setSearching(true);
        QVERIFY(QTest::qWaitFor([&] { return panel.isSearchingShown(); }, 2000));
        QCOMPARE(panel.status(), searchingText);
        QVERIFY(panel.quickSearchButton()->isHidden());
        // The ring lies over the list and does not replace it: the mode stays "results" for the
        // whole search.
        QCOMPARE(panel.resultsMode(), QStringLiteral("results"));
        // A second start without an end in between must not begin the delay again, which would
        // make the ring blink.
        panel.setSearching(true);
        QVERIFY(panel.isSearchingShown());
        panel.setSearching(false);
        QCOMPARE(panel.status(), barcodeText);
        QVERIFY(!panel.quickSearchButton()->isHidden());

        // A failed search cleared by a new one over an empty list: loading at once.
        panel.setResults({});
        panel.setError(QStringLiteral("تعذر الاتصال بالخادم."));
        QCOMPARE(panel.resultsMode(), QStringLiteral("error"));
        panel.setSearching(true);
        // The error goes only after the search has started. Loading must take its place directly,
        // without the empty state in between.
        panel.setError(std::nullopt);
        QVERIFY(panel.isSearchingShown());
        QCOMPARE(panel.resultsMode(), QStringLiteral("loading"));
        panel.setSearching(false);
        QCOMPARE(panel.resultsMode(), QStringLiteral("empty"));
    }

    void outOfStockIsRefused()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        // Changed after the page opened, so the refusal has to come from the stock in the scan's
        // own answer.
        QVERIFY(m_server->setStock(DesktopPosResultModel::inventoryId(m_single), 0));
        scan(till, DesktopPosResultModel::barcode(m_single));
        QVERIFY(QTest::qWaitFor(
            [&] { return till.snack() == QStringLiteral("هذه المادة غير متوفرة في المخزون."); }, 5000));
        QVERIFY(till.page->checkout()->cart().isEmpty());
        // The row says so and refuses a click.
        QVERIFY(till.searchSettled());
        // The refused item is still listed, so the cashier sees which one it was and why.
        QCOMPARE(till.page->results().size(), 1);
        QCOMPARE(DesktopPosResultModel::stockText(till.page->results().first()), QStringLiteral("نافد"));
        QListView *view = till.page->searchPanel()->resultsView();
        // Item views take mouse events on their viewport, and visualRect() gives coordinates
        // inside it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 0)).center());
        // An add caused by the click could come late. The empty cart means something only after
        // the answers have settled.
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        QVERIFY(till.page->checkout()->cart().isEmpty());
    }

    // Records with values no server means, served as the answer of the
    // search: a stock of 1e300 is no stock, an item priced below 0 is never
    // sold, and a unit of 1e300 tablets is left out of the unit choice.
    void brokenRecordsAreNotSold_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("stockText");
        // An empty refusal marks a record that can be sold; the test branches on it.
        QTest::addColumn<QString>("refusal");
        QTest::newRow("stock 1e300")
            << QByteArray(R"({"id": 990001, "product_name": "مادة بلا حد", "stock_quantity": 1e300,
                              "sale_price_iqd": 1000})")
            << QStringLiteral("نافد") << QStringLiteral("هذه المادة غير متوفرة في المخزون.");
        // The stock of 40 is fine here, so the price problem must take the place of the stock text
        // as well as block the sale.
        QTest::newRow("negative price")
            << QByteArray(R"({"id": 990002, "product_name": "مادة بسعر سالب", "stock_quantity": 40,
                              "sale_price_iqd": -500})")
            << QStringLiteral("سعر البيع غير صالح")
            << QStringLiteral("لا يمكن بيع هذه المادة لأن سعر بيعها غير صالح.");
        // The oversized unit is also the default one. With it dropped, the line must fall back to
        // the base unit and not point to a unit that is gone.
        QTest::newRow("huge unit factor")
            << QByteArray(R"({"id": 990003, "product_name": "مادة بصندوق هائل", "stock_quantity": 40,
                              "sale_price_iqd": 500, "default_sale_unit_id": 2, "sale_units": [
                                {"id": 1, "name_ar": "حبة", "factor_to_base": 1, "unit_price_iqd": 500, "is_base": true},
                                {"id": 2, "name_ar": "صندوق", "factor_to_base": 1e300, "unit_price_iqd": 9000}]})")
            << QStringLiteral("متوفر: 40") << QString();
    }

    void brokenRecordsAreNotSold()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, stockText);
        QFETCH(QString, refusal);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        // Wraps the record as the one entry of "data", the form in which the page gets its lists.
        const QByteArray answer = "{\"data\": [" + record + "]}";
        // Armed after opening, so the page's first search is answered normally and the record
        // arrives through an ordinary search.
        QVERIFY(m_server->armFault(DevServer::fault(
            QStringLiteral("GET"), QStringLiteral("/api/v1/pharmacy/management/inventory"),
            QStringLiteral("status"), {{"status", 200}, {"body", QString::fromUtf8(answer)}}, 5)));
        QLineEdit *field = till.page->searchPanel()->field();
        field->setText(QStringLiteral("مادة"));
        // Enter searches at once instead of waiting for the typing pause.
        QTest::keyClick(field, Qt::Key_Return);
        // The size of 1 tells the served answer from the list the page opened with.
        QVERIFY(QTest::qWaitFor([&] { return till.page->results().size() == 1 && !till.page->isSearching(); },
                                5000));
        const QJsonObject shown = till.page->results().first();
        QCOMPARE(DesktopPosResultModel::stockText(shown), stockText);
        // The model's verdict and the expected message must agree: a record is unsellable exactly
        // when a refusal is given.
        QCOMPARE(DesktopPosResultModel::isUnsellable(shown), !refusal.isEmpty());
        // One image for each data row: "stock 1e300" becomes "pos-page-broken-stock-1e300".
        korvi::test::saveScreenshot(till.window.get(),
                                    QStringLiteral("pos-page-broken-") +
                                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));

        // Neither a click on the row nor the page's own adding sells it.
        QListView *view = till.page->searchPanel()->resultsView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 0)).center());
        if (refusal.isEmpty()) {
            // The one sound unit is left: no unit choice, a line of tablets.
            QVERIFY(QTest::qWaitFor([&] { return till.page->checkout()->cart().lines().size() == 1; }, 5000));
            const DesktopPosLine line = till.page->checkout()->cart().lines().first();
            QCOMPARE(line.unit().nameAr(), QStringLiteral("حبة"));
            QCOMPARE(line.unit().factorToBase(), qint64(1));
            // The dropped unit must be gone from the line as well, or it could still be chosen
            // later.
            QCOMPARE(line.saleUnits().size(), 1);
            return;
        }
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        QVERIFY(till.page->checkout()->cart().isEmpty());
        // Skips the view, which may already have ignored the click, and so checks the page's own
        // guard and its message.
        outcomeOf(till.page->addResult(shown));
        QVERIFY(QTest::qWaitFor([&] { return till.snack() == refusal; }, 5000));
        QVERIFY(till.page->checkout()->cart().isEmpty());
    }

    void multiUnitItemAsksForTheUnit()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        // 15 tablets: a strip of 10 is available once, and never two.
        QVERIFY(m_server->setStock(multiUnitItem, 15));
        QVERIFY(till.open());
        till.page->searchPanel()->field()->setText(QStringLiteral("Paracetamol"));
        // Opening the page ran the first search, so a sequence of 2 or more means the search for
        // this text.
        QVERIFY(QTest::qWaitFor([&] { return till.page->searchSequence() >= 2 && !till.page->isSearching(); },
                                5000));
        const int row = till.page->searchPanel()->model()->rowOf(multiUnitItem);
        QVERIFY(row >= 0);
        QListView *view = till.page->searchPanel()->resultsView();
        // A row outside the visible part has a rectangle outside the viewport, and the click would
        // miss it.
        view->scrollTo(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 0)).center());
        DesktopPosUnitSheet *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QVERIFY(sheet->windowTitle().startsWith(QStringLiteral("اختر وحدة بيع ")));
        korvi::test::saveScreenshot(sheet, QStringLiteral("pos-page-unit-sheet"));
        // Finds a button by the unit id in its object name and gives null if there is none, so the
        // buttons are checked for null before use.
        auto entry = [&sheet](qint64 unitId) {
            return sheet->findChild<QPushButton *>(QStringLiteral("pos-unit-") + QString::number(unitId));
        };
        QVERIFY(entry(stripUnit) != nullptr && entry(tabletUnit) != nullptr);
        // Whole units in 15 tablets: one strip of 10, fifteen tablets, no box.
        QVERIFY(entry(stripUnit)->text().contains(QStringLiteral(" • المتاح 1")));
        QVERIFY(entry(stripUnit)->isEnabled());
        QVERIFY(entry(tabletUnit)->text().contains(QStringLiteral(" • المتاح 15")));
        QVERIFY(entry(tabletUnit)->isEnabled());
        // What is left are larger packs, of which 15 tablets do not fill one. They stay visible
        // but cannot be chosen.
        for (QPushButton *other : sheet->entries()) {
            if (other != entry(stripUnit) && other != entry(tabletUnit))
                QVERIFY(!other->isEnabled());
        }
        // The strip is not the base unit, so the line's unit id below shows that the choice itself
        // was used.
        QTest::mouseClick(entry(stripUnit), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !till.page->checkout()->cart().isEmpty(); }, 3000));
        const DesktopPosLine line = till.page->checkout()->cart().lines().first();
        QCOMPARE(line.unit().id(), stripUnit);
        // The search field keeps its text for a click on a row.
        QCOMPARE(till.page->searchPanel()->field()->text(), QStringLiteral("Paracetamol"));

        // With 5 tablets the strip is exhausted and disabled.
        QVERIFY(m_server->setStock(multiUnitItem, 5));
        till.page->searchPanel()->field()->setText(QStringLiteral("Paracetamol 500"));
        // Read while the new text still waits for its pause, so a higher number can only come from
        // the search for that text.
        const int before = till.page->searchSequence();
        QVERIFY(QTest::qWaitFor(
            [&] { return till.page->searchSequence() > before && !till.page->isSearching(); }, 5000));
        const int again = till.page->searchPanel()->model()->rowOf(multiUnitItem);
        QVERIFY(again >= 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(again, 0)).center());
        sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        // Whole units are counted: 5 / 10 gives 0 strips, while 5 tablets remain.
        QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("pos-unit-%1").arg(stripUnit))->isEnabled());
        QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("pos-unit-%1").arg(tabletUnit))->isEnabled());
        // Dismissed: nothing is added and nothing is said.
        sheet->reject();
        QVERIFY(korvi::test::answersSettled(*m_server, *till.runtime));
        // The one line is the strip added above.
        QCOMPARE(till.page->checkout()->cart().lines().size(), 1);
        QCOMPARE(till.snack(), QString());
    }

    void aStaleAnswerIsDropped()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        // The next inventory request waits 900 ms at the server.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"),
                                                    QStringLiteral("/api/v1/pharmacy/management/inventory"),
                                                    QStringLiteral("delay"), {{"delay_ms", 900}})));
        QLineEdit *field = till.page->searchPanel()->field();
        // Connected before the slow search starts. The signal carries the search's number and
        // comes for dropped answers too, which lets the test know when the late one has arrived.
        QSignalSpy answered(till.page, &DesktopPosPage::searchAnswered);
        field->setText(QStringLiteral("zzzz-no-such-item"));
        QTest::keyClick(field, Qt::Key_Return);
        // Enter has started the search at once, so this is the number of the delayed one.
        const int slow = till.page->searchSequence();
        QVERIFY(till.page->isSearching());
        field->setText(QStringLiteral("Paracetamol"));
        QTest::keyClick(field, Qt::Key_Return);
        // Searching ends with the newer answer, although the older request is still held at the
        // server.
        QVERIFY(QTest::qWaitFor([&] { return !till.page->isSearching(); }, 5000));
        QVERIFY(!till.page->results().isEmpty());
        // A copy, compared below with what the page shows after the late answer.
        const QList<QJsonObject> newer = till.page->results();
        // The slow answer (no match) arrives afterwards and changes nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(answered.cbegin(), answered.cend(),
                        [&](const QList<QVariant> &arguments) { return arguments.at(0).toInt() == slow; }),
            5000);
        // The late answer holds no match: had it been taken, the list would now be empty.
        QCOMPARE(till.page->results(), newer);
        QVERIFY(!till.page->isSearching());
        QCOMPARE(till.page->searchPanel()->resultsMode(), QStringLiteral("results"));
    }

    void aFailedSearchShowsTheErrorAndRetryBringsTheListBack()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        // Armed without a repeat argument: the search below gets the error, while the retry gets a
        // normal answer.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"),
                                                    QStringLiteral("/api/v1/pharmacy/management/inventory"),
                                                    QStringLiteral("status"), {{"status", 422}})));
        QLineEdit *field = till.page->searchPanel()->field();
        field->setText(QStringLiteral("Para"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(till.searchSettled());
        QVERIFY(till.page->searchError().has_value());
        QCOMPARE(till.page->searchPanel()->resultsMode(), QStringLiteral("error"));
        // Checked first because the next line reaches the button through this pointer.
        QVERIFY(till.page->searchPanel()->errorState() != nullptr);
        QTest::mouseClick(till.page->searchPanel()->errorState()->actionButton(), Qt::LeftButton);
        // Waits for both, since a retry can end without success: only the missing error shows that
        // it worked.
        QVERIFY(
            QTest::qWaitFor([&] { return !till.page->isSearching() && !till.page->searchError(); }, 5000));
        QCOMPARE(till.page->searchPanel()->resultsMode(), QStringLiteral("results"));
    }

    void lineEditsAndKeys()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosPage *page = till.page;
        // A window-wide shortcut on F2, as the shell binds it.
        int shellF2 = 0;
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_F2), till.window.get());
        connect(shortcut, &QShortcut::activated, this, [&shellF2] { ++shellF2; });

        auto adding = page->addResult(m_single);
        // Waits until the add is complete. The item has one unit, so no sheet opens and nobody has
        // to answer one.
        outcomeOf(std::move(adding));
        const qint64 id = DesktopPosResultModel::inventoryId(m_single);
        const QString key = page->checkout()->cart().lines().first().key();
        DesktopPosLineTile *tile = page->invoicePanel()->tileFor(key);
        QVERIFY(tile != nullptr);
        // At a quantity of 1 there is nothing to step down to. Removing the line is left to
        // Delete, tried below.
        QVERIFY(!tile->minusButton()->isEnabled());
        QVERIFY(tile->plusButton()->isEnabled());
        QCOMPARE(tile->detail(), DesktopPosLineTile::detailText(page->checkout()->cart().lines().first()));
        QTest::mouseClick(tile->plusButton(), Qt::LeftButton);
        QTest::mouseClick(tile->plusButton(), Qt::LeftButton);
        QCOMPARE(page->checkout()->cart().lines().first().quantity(), qint64(3));
        // The row was updated in place, not built again.
        QCOMPARE(page->invoicePanel()->tileFor(key), tile);
        QCOMPARE(page->invoicePanel()->rowsBuilt(), 1);
        QCOMPARE(tile->quantityText(), QStringLiteral("3"));
        QCOMPARE(page->payButton()->text(), QStringLiteral("دفع 3"));

        // Quantity dialog: 0 gives the minimum, an empty field or 25 digits change nothing.
        struct Answer
        {
            // What is typed, and the quantity expected afterwards. The cases run on the same line,
            // so each starts from the result of the one before.
            QString text;
            qint64 expected;
        };
        // From 3 the quantity goes to 3, 3, 1 and 7. The 25 nines exceed a qint64, which holds 19
        // digits, and must be dropped, not cut to some large number; the blanks around 7 are
        // ignored.
        for (const Answer &answer : {Answer{QStringLiteral(""), 3}, Answer{QString(25, u'9'), 3},
                                     Answer{QStringLiteral("0"), 1}, Answer{QStringLiteral(" 7 "), 7}}) {
            QTest::mouseClick(tile->quantityButton(), Qt::LeftButton);
            auto *dialog = waitForDialog<DesktopPosNumberDialog>();
            QVERIFY(dialog != nullptr);
            QVERIFY(dialog->windowTitle().startsWith(QStringLiteral("تعديل كمية ")));
            // With a validator set, QLineEdit does not report Enter for text it finds
            // unacceptable. Without it, these texts reach the dialog's own check.
            dialog->field()->setValidator(nullptr);
            dialog->field()->setText(answer.text);
            // The dialog may be deleted when it closes, so the check below must not go through the
            // raw pointer.
            const QPointer<DesktopPosNumberDialog> open(dialog);
            QTest::keyClick(dialog->field(), Qt::Key_Return);
            // The answer reaches the cart on a later turn of the event loop.
            QTRY_VERIFY(open.isNull() || !open->isVisible());
            QTRY_COMPARE(page->checkout()->cart().lines().first().quantity(), answer.expected);
        }
        // Price dialog: 0 is taken.
        QTest::mouseClick(tile->priceButton(), Qt::LeftButton);
        auto *price = waitForDialog<DesktopPosNumberDialog>();
        QVERIFY(price != nullptr);
        price->field()->setText(QStringLiteral("0"));
        QTest::mouseClick(price->applyButton(), Qt::LeftButton);
        QTRY_COMPARE(page->checkout()->cart().lines().first().unit().unitPriceIqd(), qint64(0));
        // Cash: the paid amount follows every edit.
        QCOMPARE(page->checkout()->fieldText(DesktopPosCheckout::Field::Paid), QStringLiteral("0"));

        // Delete inside the search field edits the field, not the invoice.
        QLineEdit *field = page->searchPanel()->field();
        field->setFocus();
        field->setText(QStringLiteral("ab"));
        // With the cursor in front of "ab", Delete removes the "a". At the end of the text it
        // would change nothing and prove nothing.
        field->setCursorPosition(0);
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(field->text(), QStringLiteral("b"));
        QCOMPARE(page->checkout()->cart().lines().size(), 1);

        // F2 inside the page is the page's new sale (it asks), not the shell's key.
        QTest::keyClick(field, Qt::Key_F2);
        auto *question = waitForDialog<KorviQuestionDialog>();
        QVERIFY(question != nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("بدء فاتورة جديدة"));
        // Declining must leave the invoice as it was, which the line count below confirms.
        QTest::mouseClick(question->noButton(), Qt::LeftButton);
        // Runs what the key may have queued, so a shortcut of the window that fired late would be
        // counted.
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(shellF2, 0);
        QCOMPARE(page->checkout()->cart().lines().size(), 1);

        // Clicking the row selects it and Delete removes it; a second Delete does nothing.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, 6));
        QCOMPARE(page->selectedLineKey(), key);
        QVERIFY(tile->isSelected());
        // Sent to the page and not to the search field, so here Delete means the selected line.
        QTest::keyClick(page, Qt::Key_Delete);
        QVERIFY(page->checkout()->cart().isEmpty());
        QVERIFY(page->selectedLineKey().isEmpty());
        QTest::keyClick(page, Qt::Key_Delete);
        // A widget has keyboard focus only in the active window, and the dialogs may have taken
        // the activation away.
        till.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(till.window.get()));
        // F4 puts the focus in the search field; F2 on an empty invoice asks nothing.
        QTest::keyClick(page, Qt::Key_F4);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY(korvi::test::queuedWorkRan());
        // A short limit, because the expected result is that no dialog appears.
        QVERIFY(waitForDialog<KorviQuestionDialog>(100) == nullptr);
        QCOMPARE(shellF2, 0);
        Q_UNUSED(id);
    }

    void heldInvoices()
    {
        // Shared with the Till and kept for the whole test, so pages opened later read what
        // earlier ones stored.
        auto preferences = std::make_shared<korvi::platform::MemoryPreferencesStore>();
        Till till(*m_server, preferences);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosPage *page = till.page;

        // An empty invoice is never held.
        outcomeOf(page->holdSale());
        QCOMPARE(till.snack(), QStringLiteral("لا توجد مواد لتعليق الفاتورة."));

        // Two held without a name, one with one.
        for (int round = 0; round < 2; ++round) {
            outcomeOf(page->addResult(m_single));
            QTest::keyClick(page->searchPanel()->field(), Qt::Key_F6);
            // Holding by key runs on after the key press returns, so each round waits for its own
            // entry before the next begins.
            QVERIFY(QTest::qWaitFor([&] { return page->drafts().size() == round + 1; }, 3000));
            QVERIFY(page->checkout()->cart().isEmpty());
        }
        QCOMPARE(till.snack(), QStringLiteral("تم تعليق الفاتورة وحفظها على هذا الجهاز."));
        outcomeOf(page->addResult(m_single));
        outcomeOf(page->addResult(m_single));
        page->paymentPanel()->customerNameField()->insert(QStringLiteral("علي حسن"));
        QCOMPARE(page->checkout()->cart().customerName(), QStringLiteral("علي حسن"));
        outcomeOf(page->holdSale());
        QCOMPARE(page->drafts().size(), 3);
        // The newest comes first. A customer's name becomes the title; the invoices without one
        // are numbered in the order they were held.
        QCOMPARE(page->drafts().at(0).title(), QStringLiteral("فاتورة علي حسن"));
        QCOMPARE(page->drafts().at(1).title(), QStringLiteral("فاتورة معلقة 2"));
        QCOMPARE(page->drafts().at(2).title(), QStringLiteral("فاتورة معلقة 1"));
        QCOMPARE(page->heldBadge(), QStringLiteral("3"));

        // The list: delete one, the count and the badge follow.
        outcomeOf(page->addResult(m_single));
        QTest::mouseClick(page->heldButton(), Qt::LeftButton);
        auto *list = waitForDialog<DesktopPosHeldInvoicesDialog>();
        QVERIFY(list != nullptr);
        QCOMPARE(list->countText(), QStringLiteral("3"));
        korvi::test::saveScreenshot(list, QStringLiteral("pos-page-held-invoices"));
        QTest::mouseClick(list->deleteButtons().at(2), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return list->countText() == QStringLiteral("2"); }, 3000));
        QCOMPARE(page->heldBadge(), QStringLiteral("2"));

        // Restoring over an invoice with lines asks first.
        const QString restoredId = list->drafts().first().id();
        QTest::mouseClick(list->entryButtons().first(), Qt::LeftButton);
        auto *question = waitForDialog<KorviQuestionDialog>();
        QVERIFY(question != nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("استعادة الفاتورة"));
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->activeDraftId() == restoredId; }, 3000));
        // The held invoice had two pieces and the current one had one. A quantity of 2 shows that
        // it was replaced; merging would give 3.
        QCOMPARE(page->checkout()->cart().lines().first().quantity(), qint64(2));
        QCOMPARE(page->paymentPanel()->customerNameField()->text(), QStringLiteral("علي حسن"));
        QCOMPARE(page->selectedLineKey(), page->checkout()->cart().lines().first().key());

        // Held again: still one entry for it, at the top.
        outcomeOf(page->holdSale());
        // The restored invoice keeps its id when it is held again, so its entry is written over
        // and the count stays at 2.
        QCOMPARE(page->drafts().size(), 2);
        QCOMPARE(page->drafts().first().id(), restoredId);

        // A new page over the same store (the next start) finds them.
        till.window.reset();
        // Objects left to deleteLater() go now, so nothing of the old page is still working on the
        // store when the new one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(till.open());
        QVERIFY(QTest::qWaitFor([&] { return till.page->drafts().size() == 2; }, 3000));

        // Restored onto an empty invoice (no question) and sold: it is no
        // longer held, here or on the next start.
        page = till.page;
        QTest::mouseClick(page->heldButton(), Qt::LeftButton);
        list = waitForDialog<DesktopPosHeldInvoicesDialog>();
        QVERIFY(list != nullptr);
        QCOMPARE(list->drafts().first().id(), restoredId);
        QTest::mouseClick(list->entryButtons().first(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->activeDraftId() == restoredId; }, 3000));
        // F8 starts the sale, which needs approval in a dialog before anything is sold.
        QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        auto *confirm = waitForDialog<DesktopPosConfirmDialog>();
        QVERIFY(confirm != nullptr);
        QTest::mouseClick(confirm->approveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return page->checkout()->cart().isEmpty(); }, 10000));
        // Waited for separately, because the held entry may leave the list after the cart has been
        // emptied.
        QVERIFY(QTest::qWaitFor([&] { return page->drafts().size() == 1; }, 3000));
        QVERIFY(page->drafts().first().id() != restoredId);
        QCOMPARE(page->heldBadge(), QStringLiteral("1"));
        till.window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(till.open());
        QVERIFY(QTest::qWaitFor([&] { return till.page->drafts().size() == 1; }, 3000));
        // The entry left over must be the other invoice: the sold one must not come back from the
        // store.
        QVERIFY(till.page->drafts().first().id() != restoredId);
    }

    void screenshots()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open({1450, 900}));
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_single));
        outcomeOf(page->addResult(m_single));
        page->searchPanel()->field()->setText(QStringLiteral("syrup"));
        QVERIFY(QTest::qWaitFor([&] { return page->searchSequence() >= 2 && !page->isSearching(); }, 5000));
        // A copy, so the loop does not depend on the page's list while it adds lines.
        const QList<QJsonObject> results = page->results();
        for (int index = 0, added = 0; index < results.size() && added < 3; ++index) {
            const QJsonObject &record = results.at(index);
            // Takes up to three more items that can be added without a question: one unit, in
            // stock and not m_single, which would only raise its line.
            if (unitCount(record) == 1 && DesktopPosResultModel::stock(record) > 0 &&
                DesktopPosResultModel::inventoryId(record) != DesktopPosResultModel::inventoryId(m_single)) {
                outcomeOf(page->addResult(record));
                ++added;
            }
        }
        // Paracetamol 500 by the strip, through the unit sheet.
        const auto found = outcomeOf(till.api->inventory({.query = QStringLiteral("Paracetamol 500"),
                                                          .barcode = {},
                                                          .lowStock = false,
                                                          .expiringDays = {},
                                                          .limit = 50}));
        QVERIFY(found.value.has_value());
        QJsonObject paracetamol;
        for (const QJsonObject &record : *found.value) {
            if (DesktopPosResultModel::inventoryId(record) == multiUnitItem)
                paracetamol = record;
        }
        QVERIFY(!paracetamol.isEmpty());
        // Started without waiting for the end: the add finishes only after the sheet is answered,
        // so outcomeOf() here would block before the click below.
        const auto adding = korvi::test::started(page->addResult(paracetamol));
        DesktopPosUnitSheet *sheet = waitForDialog<DesktopPosUnitSheet>();
        QVERIFY(sheet != nullptr);
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("pos-unit-%1").arg(stripUnit)),
                          Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return adding->finished; }, 3000));
        // m_single and the strip alone make two lines, so the check holds even if no syrup
        // qualified. The message then gives the number of results there were to choose from.
        QVERIFY2(page->checkout()->cart().lines().size() >= 2, qPrintable(QString::number(results.size())));
        // An image taken during the entrance animations would differ from run to run.
        QVERIFY(till.entrancesDone());
        korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-page-1450"));
        till.resize({1039, 900});
        // Gives the new layout time to be painted before the second image is taken.
        QTest::qWait(100);
        korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-page-1039"));
        QVERIFY(page->isStacked());
    }
};

// Creates the QApplication that initTestCase() installs the theme on. The class is declared in a
// source file, so its moc output has to be included at the end of that same file.
QTEST_MAIN(TestPosPage)
#include "tst_pos_page.moc"
