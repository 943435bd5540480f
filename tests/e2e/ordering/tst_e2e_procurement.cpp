/*
 * Runs real pages against one local DevServer and compares what their widgets show with what the
 * server was asked and what landed on disk. The server lives as long as the test class, and its
 * faults, credit mode and request journal are shared state that init() resets before each test. A
 * test first sets its faults or mode, then builds an OrderScreensDevice and the page, because the
 * pages load without being asked. It then waits for that load and reads state, texts and the
 * journal. The geometry helpers answer with a value that fails the caller's comparison when the
 * widgets they need are absent.
 */
#include "app/desktop/view_models/desktop_procurement.h"
#include "app/screens/ordering/pharmacy_order_detail_page.h"
#include "app/screens/procurement/desktop_procurement_page.h"
#include "app/screens/procurement/pharmacy_credit_status_page.h"
#include "app/screens/procurement/pharmacy_statement_page.h"
#include "app/screens/procurement/procurement_orders_model.h"
#include "app/screens/procurement/procurement_step_card.h"
#include "app/services/desktop_procurement_export_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_hero_panel.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/widgets/korvi_error_panel.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/standard_folders.h"
#include "tests/e2e/ordering/order_screens_fixture.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/support/wheel.h"
#include "tests/unit/task_outcome.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>

using korvi::test::DevServer;
using korvi::test::OrderScreensDevice;
using korvi::test::requestsTo;
using korvi::test::screenWaitMs;
using korvi::test::snackShows;
using korvi::test::waitForShown;

namespace {

// Shared by listReads(), which counts requests to exactly this path, and by the test that makes
// the order list fail.
const QString ordersPath = QStringLiteral("/api/v1/orders");

// The tests vary the permission list and nothing else, so a difference between two sessions, such
// as a missing export button, comes from the permissions alone.
AuthSession sessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("token");
    fields.userId = 1;
    fields.name = QStringLiteral("مالك الصيدلية");
    fields.status = QStringLiteral("active");
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields);
}

// The loads of the order list itself (its first pages; not one order's reads).
qsizetype listReads(DevServer &server)
{
    // Matches a page number of 2 to 9 or one of two or more digits, and only where the parameter
    // starts the query or follows an ampersand. "page=1" and "per_page=20" do not match, while
    // "page=2" and "status=x&page=12" do. A query without a page therefore counts as a first page.
    static const QRegularExpression laterPage(QStringLiteral("(^|&)page=([2-9]|[0-9]{2,})"));
    qsizetype count = 0;
    for (const QJsonObject &request : requestsTo(server, "GET", ordersPath)) {
        // Both conditions must hold: the path equals ordersPath, which leaves out longer paths
        // such as /api/v1/orders/5, and the query names no later page. A load that goes on to
        // pages 2 and 3 thus still counts as one.
        count += request[QStringLiteral("path")].toString() == ordersPath &&
                         !request[QStringLiteral("raw_query")].toString().contains(laterPage)
                     ? 1
                     : 0;
    }
    return count;
}

// The workspace of the first demo pharmacy, with its export folder and the
// modules its buttons asked for.
struct Workspace
{
    // The order of the members matters. The folders are built from the path of root and the
    // exports from the folders, and page comes last so that it is destroyed first, while the
    // service and the list it uses still exist.
    QTemporaryDir root;
    korvi::platform::RootedStandardFolders folders{root.path()};
    DesktopProcurementExportService exports{folders};
    // Filled by the callbacks the constructor hands to the page, in the order they are called, so
    // a test can compare the whole list.
    QStringList opened;
    std::unique_ptr<DesktopProcurementPage> page;

    // Builds and shows the page, which then loads by itself. Faults and the credit mode must be
    // set on the server before this runs. The callbacks keep a pointer to this object, so a
    // Workspace must stay where it was made.
    Workspace(std::shared_ptr<korvi::services::PharmacyApi> api, std::optional<AuthSession> session,
              QSize size = {1450, 900})
    {
        // The folder that files() lists, made before the page exists so that an export finds it in
        // place.
        QDir(root.path()).mkpath(QStringLiteral("Downloads"));
        // Makes one callback per module. The module name is captured by value, since the parameter
        // is gone by the time the page calls back.
        const auto opener = [this](const QString &module) {
            return [this, module] { opened.append(module); };
        };
        page = std::make_unique<DesktopProcurementPage>(
            std::move(api), exports, opener("catalog"), opener("cart"), opener("returns"),
            opener("replenishment"), opener("statement"), opener("credit"), std::move(session));
        // Sized before it is shown, so the first layout is already the one for the width under
        // test.
        page->resize(size);
        page->show();
    }

    // True only when loading ended within the wait and ended in content. A timeout and a failed
    // load both give false, which is why the test of the error panel does its own waiting.
    bool loaded() const
    {
        return QTest::qWaitFor([this] { return !page->isLoading(); }, screenWaitMs) &&
               page->content() == DesktopProcurementPage::Content::Loaded;
    }

    QStringList files() const
    {
        // Plain files only, so an empty list means that nothing was exported.
        return QDir(root.path() + QStringLiteral("/Downloads")).entryList(QDir::Files);
    }
};

// Lets pending layouts run before a screenshot renders the page.
void settle()
{
    // A null receiver means the layout requests of all widgets in this thread, not just those of
    // one page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Runs the event loop for a moment, so that resizes and paints set off by those layouts are
    // handled too.
    QTest::qWait(100);
}

// The rows (top edges) of the hero's buttons, after checking that each shows
// its whole text and icon within the hero.
QList<int> heroButtonRows(DesktopProcurementPage *page)
{
    const auto *actions = page->findChild<QWidget *>(QStringLiteral("procurement-hero-actions"));
    // An empty list stands for failure here and below. The callers compare its size with 1 or 2,
    // so a missing row of buttons or a cut button cannot pass.
    if (actions == nullptr)
        return {};
    QList<int> rows;
    for (const QPushButton *button : actions->findChildren<QPushButton *>()) {
        // A button narrower than its size hint would cut its text. The second test compares the
        // geometry with the rectangle of the action area, which fits as long as the buttons are
        // direct children of it, because geometry is relative to the parent.
        if (button->width() < button->sizeHint().width() || !actions->rect().contains(button->geometry()))
            return {};
        // Rows are told apart by the vertical centre, so buttons of unequal height that are
        // centred on one line make one row. One 40 high at 0 and one 36 high at 2 both have their
        // centre at 19.
        const int row = button->geometry().center().y();
        if (!rows.contains(row))
            rows.append(row);
    }
    return rows;
}

// The hero's buttons above its action row (the reload and a print button)
// stand clear of the brand mark drawn in its top end corner: the names of
// those that lie over it.
QStringList buttonsOverTheMark(DesktopProcurementPage *page)
{
    const auto *hero = page->findChild<KorviHeroPanel *>();
    const auto *actions = page->findChild<QWidget *>(QStringLiteral("procurement-hero-actions"));
    // A name that is no button, so the caller's comparison with an empty list fails and prints the
    // reason. The missing reload button below is reported in the same way.
    if (hero == nullptr || actions == nullptr)
        return {QStringLiteral("no hero")};
    QStringList over;
    bool reload = false;
    for (const QAbstractButton *button : hero->findChildren<QAbstractButton *>()) {
        // Buttons of the action area are left to heroButtonRows(), and hidden ones cover nothing.
        if (!button->isVisible() || actions->isAncestorOf(button))
            continue;
        // Remembers whether the reload button was met at all. Without this, a hero that had lost
        // its buttons would give an empty list and look correct.
        reload = reload || button->objectName() == QStringLiteral("procurement-reload");
        // The button may sit several widgets deep, so its corner is mapped to the hero, in whose
        // coordinates the mark is compared.
        const QRect box(button->mapTo(hero, QPoint(0, 0)), button->size());
        if (box.intersects(hero->markRect()))
            over.append(button->objectName());
    }
    return reload ? over : QStringList{QStringLiteral("no reload")};
}

} // namespace

// The procurement workspace, the statement and the credit status against
// the devserver: what one load shows, its parts that fail on their own, the
// credit computed when the server has no credit route, the export of the
// rows shown, the order detail and the reload after it, and the keys.
class TestE2eProcurement final : public QObject
{
    Q_OBJECT

private:
    // One server for the whole class, created in initTestCase() so that a failed start is reported
    // as a test failure with the server's own message.
    std::unique_ptr<DevServer> m_server;

    // Switches how the server answers the credit status route. The tests use "answer" for a normal
    // reply and "404" for a server without the route. The mode stays until it is set again, so a
    // test sets it before it builds the page. Returns false unless the server replies with 200.
    bool setCreditStatusMode(const QString &mode)
    {
        return m_server
                   ->send("POST", QStringLiteral("/__test/ordering"),
                          QJsonDocument(QJsonObject{{QStringLiteral("credit_status"), mode}}).toJson(),
                          {{"Content-Type", "application/json"}})
                   .status == 200;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before any page is built, so that all of them are laid out with the same theme;
        // the size checks depend on it.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        // The tests lean on the content of this seed. They need, among other things, more than one
        // delivered order, several statement rows and a first debit of at least 1000.
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        // Runs before each test and each data row. Faults that a test left armed, or a mode left
        // at "404", would otherwise change the next load.
        QVERIFY(m_server->clearFaults());
        QVERIFY(setCreditStatusMode(QStringLiteral("answer")));
        // Cleared last, so the request counts of a test start from zero with nothing from the
        // preparation in them.
        QVERIFY(m_server->clearJournal());
    }

    // Every button of the hero, its action rows too, stands whole and clear
    // of the brand mark in its top end corner, at the widths the page takes
    // in the smallest window and in the usual one.
    void theHerosButtonsStandClearOfTheMark_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("mayExport");
        // Four sizes, each with and without the export permission, give eight rows. Their tags
        // read like "1080x680" and "1080x680 without export".
        for (const QSize size : {QSize(1080, 680), QSize(1064, 680), QSize(1040, 680), QSize(1440, 900)}) {
            for (const bool mayExport : {true, false})
                QTest::addRow("%dx%d%s", size.width(), size.height(), mayExport ? "" : " without export")
                    << size << mayExport;
        }
    }

    void theHerosButtonsStandClearOfTheMark()
    {
        QFETCH(QSize, size);
        QFETCH(bool, mayExport);
        OrderScreensDevice device(*m_server);
        Workspace workspace(
            device.api,
            sessionWith(mayExport ? QStringList{QStringLiteral("reports.export")} : QStringList{}), size);
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        // The boxes below are read from the geometry, so the layout has to be finished first.
        settle();
        auto *hero = page->findChild<KorviHeroPanel *>();
        QVERIFY(hero != nullptr);
        // Counts the buttons really checked; see the lower bound after the loop.
        int buttons = 0;
        for (const QPushButton *button : hero->findChildren<QPushButton *>()) {
            // A hidden button keeps some old geometry that says nothing about the layout on
            // screen.
            if (!button->isVisible())
                continue;
            ++buttons;
            // Mapped into the hero's coordinates, because the buttons can lie in nested widgets.
            const QRect box(button->mapTo(hero, QPoint(0, 0)), button->size());
            QVERIFY2(!box.intersects(hero->markRect()),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 over the mark at %6,%7 %8x%9")
                                    .arg(button->objectName())
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(hero->markRect().x())
                                    .arg(hero->markRect().y())
                                    .arg(hero->markRect().width())
                                    .arg(hero->markRect().height())));
            QVERIFY2(hero->rect().contains(box), qPrintable(button->objectName()));
            // Buttons with an icon alone have no text to cut and are spared this check. The others
            // must be at least as wide as their hint and at most 4 pixels taller, so a button
            // squeezed or stretched by the layout fails.
            if (!button->text().isEmpty())
                QVERIFY2(button->width() >= button->sizeHint().width() &&
                             button->height() <= button->sizeHint().height() + 4,
                         qPrintable(button->text()));
        }
        // Keeps the loop from passing on an empty or half-built hero. The bound holds for the rows
        // without export as well, so it leaves room for the missing button.
        QVERIFY(buttons >= 7);
        // The name carries the width but not the height. The four widths differ, so no row
        // overwrites the picture of another.
        korvi::test::saveScreenshot(
            hero,
            QStringLiteral("procurement-hero-%1%2").arg(size.width()).arg(mayExport ? "" : "-no-export"));
    }

    void workspaceShowsOneLoad()
    {
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({QStringLiteral("reports.export")}));
        DesktopProcurementPage *page = workspace.page.get();
        // The counts below mean something only after the load has ended; before that, requests
        // could still be on their way.
        QVERIFY(workspace.loaded());
        // Four reads, then the credit status, each once.
        QCOMPARE(listReads(*m_server), 1);
        for (const char *path :
             {"/api/v1/pharmacy/warehouses", "/api/v1/returns", "/api/v1/finance/pharmacy/statement",
              "/api/v1/finance/pharmacy/credit-status"})
            QCOMPARE(requestsTo(*m_server, "GET", QString::fromLatin1(path)).size(), 1);

        // Taken while no filter is set. The same numbers are used again further down, after the
        // filters are cleared, to show that the full list is back.
        const DesktopProcurementMetrics metrics = page->view().metrics();
        QVERIFY(metrics.ordersCount > 0);
        QVERIFY(metrics.warehousesCount > 0);
        QVERIFY(metrics.returnsCreditIqd > 0);
        QVERIFY(!page->warningsShown());
        QCOMPARE(page->heroLine(), QStringLiteral("آخر %1 طلب • %2 مذخر متاح • %3 طلب قيد التنفيذ")
                                       .arg(metrics.ordersCount)
                                       .arg(metrics.warehousesCount)
                                       .arg(metrics.activeCount));
        QCOMPARE(page->metricTexts().at(2).second, QString::number(metrics.deliveredCount));
        QCOMPARE(page->creditTile()->label(), QStringLiteral("الائتمان المتاح"));
        QCOMPARE(page->chip(DesktopProcurementFilter::all)->text(),
                 QStringLiteral("الكل ") + QString::number(metrics.ordersCount));
        // The number is 1 if the metrics report any credit used and 0 otherwise, so this check
        // relies on the demo data giving the chip no higher count.
        QCOMPARE(page->chip(DesktopProcurementFilter::credit)->text(),
                 metrics.creditUsedIqd > 0 ? QStringLiteral("شراء آجل 1") : QStringLiteral("شراء آجل 0"));
        QCOMPARE(page->table()->model()->rowCount(), page->view().rows().size());
        const QStringList names = page->supplierTileNames();
        QCOMPARE(names.first(), QStringLiteral("جميع المذاخر"));
        // One tile for all warehouses, then one per supplier up to 12. Five suppliers make 6 tiles
        // and fifteen make 13.
        QCOMPARE(names.size(), 1 + std::min<qsizetype>(page->view().suppliers().size(), 12));
        // Unlike the tiles, the drop-down has no upper limit: it holds the entry for all
        // warehouses and then the whole directory.
        QCOMPARE(page->warehouseDropDown()->count(), 1 + metrics.warehousesCount);
        QVERIFY(page->sideBySide());
        QVERIFY(page->workflowInOneRow());
        // Present because the session holds reports.export; staffHasNoExport() covers the opposite
        // case.
        QVERIFY(page->exportButton() != nullptr);
        settle();
        QCOMPARE(heroButtonRows(page).size(), 1);
        QCOMPARE(buttonsOverTheMark(page), QStringList());
        korvi::test::saveScreenshot(page, QStringLiteral("procurement-1450"));

        // Stacked below 1180.
        page->resize(1100, 900);
        // The layout may change some time after the resize, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(!page->sideBySide());
        QVERIFY(page->workflowInOneRow());
        settle();
        QCOMPARE(buttonsOverTheMark(page), QStringList());
        korvi::test::saveScreenshot(page, QStringLiteral("procurement-1100"));
        page->resize(1080, 680);
        QTRY_VERIFY(!page->sideBySide());
        // The page was already stacked at 1100, so the check above can pass at once. It is this
        // wait that lets the layout reach the new width before the rows are counted.
        settle();
        // Too long for one row at the smallest window: a second row, every
        // button whole.
        QCOMPARE(heroButtonRows(page).size(), 2);
        QCOMPARE(buttonsOverTheMark(page), QStringList());
        korvi::test::saveScreenshot(page, QStringLiteral("procurement-1080"));
        page->resize(900, 680);
        // Narrower still, the workflow steps no longer fit side by side and wrap, while the
        // buttons must keep clear of the mark.
        QTRY_VERIFY(!page->workflowInOneRow());
        settle();
        QCOMPARE(buttonsOverTheMark(page), QStringList());

        // Choosing a supplier narrows the rows; its tile and the drop-down follow.
        const DesktopSupplierSummary first = page->view().suppliers().first();
        // Set through the page rather than the drop-down, so the next checks show that the
        // drop-down follows the page's state.
        page->setWarehouse(first.id);
        QCOMPARE(page->table()->model()->rowCount(), first.ordersCount);
        QCOMPARE(page->warehouseDropDown()->currentData().toLongLong(), first.id);
        // The button must undo the warehouse choice made above, which shows both in the missing id
        // and in the full row count.
        QTest::mouseClick(page->clearFiltersButton(), Qt::LeftButton);
        QVERIFY(!page->warehouseId());
        QCOMPARE(page->table()->model()->rowCount(), metrics.ordersCount);

        // The shortcuts into the other modules.
        page->workflowSteps().at(0)->trigger();
        page->workflowSteps().at(2)->trigger();
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("procurement-open-catalog")),
                          Qt::LeftButton);
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("procurement-open-credit")),
                          Qt::LeftButton);
        // Four actions leave three entries, so not all of them call one of the Workspace's
        // callbacks. The comparison covers the order as well as the names.
        QCOMPARE(workspace.opened, QStringList({"cart", "catalog", "credit"}));
    }

    void failingPartsBecomeWarnings()
    {
        // Both faults are armed before the Workspace is built, since its page begins to load
        // straight away.
        QVERIFY(m_server->armFault(
            DevServer::fault("GET", QStringLiteral("/api/v1/returns"), "status", {{"status", 500}}, 5)));
        QVERIFY(m_server->armFault(DevServer::fault("GET", QStringLiteral("/api/v1/pharmacy/warehouses"),
                                                    "status", {{"status", 500}}, 5)));
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({}), {1100, 900});
        DesktopProcurementPage *page = workspace.page.get();
        // Still counts as loaded: the orders arrived, and the failure of other parts does not fail
        // the page.
        QVERIFY(workspace.loaded());
        QVERIFY(page->warningsShown());
        const QStringList lines = page->warningText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        // Sorted so that the test does not depend on which part is reported first. The lines
        // differ from the word after the common beginning, where alef sorts before dal, so the
        // returns come first and the warehouses second.
        QStringList sorted = lines;
        sorted.sort();
        QVERIFY(sorted.at(0).startsWith(QStringLiteral("تعذر تحميل المرتجعات: ")));
        QVERIFY(sorted.at(1).startsWith(QStringLiteral("تعذر تحميل دليل المذاخر: ")));
        for (const QString &line : lines) {
            // Takes all that follows the first colon and space, so a cause that itself contains a
            // colon stays whole. The cause must be neither blank nor the general sentence for an
            // unexpected error.
            const QString text = line.section(QStringLiteral(": "), 1);
            QVERIFY2(!text.trimmed().isEmpty() && text != QStringLiteral("حدث خطأ غير متوقع."),
                     qPrintable(line));
        }
        // The rest shows; suppliers come from the orders alone.
        QVERIFY(page->view().metrics().ordersCount > 0);
        // Returns it could not read are unknown, not a credit of 0; the
        // statement it read still gives its balance.
        const QList<std::pair<QString, QString>> tiles = page->tileTexts();
        QCOMPARE(tiles.size(), 6);
        QCOMPARE(tiles.at(3).second, QStringLiteral("—"));
        QVERIFY(tiles.at(4).second != QStringLiteral("—"));
        // The same rule for the hero: a directory that could not be read shows a dash in place of
        // the number of warehouses, not a 0.
        QVERIFY2(page->heroLine().contains(QStringLiteral("— مذخر متاح")), qPrintable(page->heroLine()));
        // The drop-down is filled from the directory, which failed, so only the entry for all
        // warehouses remains. The tiles checked below still have suppliers, because they are built
        // from the orders.
        QCOMPARE(page->warehouseDropDown()->count(), 1);
        QCOMPARE(page->warehouseDropDown()->itemText(0), QStringLiteral("جميع المذاخر"));
        QVERIFY(page->supplierTileNames().size() > 1);
        settle();
        korvi::test::saveScreenshot(page, QStringLiteral("procurement-warnings-1100"));
    }

    void failingOrdersShowTheErrorPanel()
    {
        QVERIFY(m_server->armFault(DevServer::fault("GET", ordersPath, "status", {{"status", 500}}, 5)));
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({QStringLiteral("reports.export")}));
        DesktopProcurementPage *page = workspace.page.get();
        // Waits on its own, because loaded() would return false for the failure this test expects.
        QVERIFY(QTest::qWaitFor([page] { return !page->isLoading(); }, screenWaitMs));
        QCOMPARE(page->content(), DesktopProcurementPage::Content::Failed);
        QVERIFY(!page->errorText().isEmpty());
        // No bundle is kept after a failed load, and the export attempt below depends on that.
        QVERIFY(!page->bundle());
        // Nothing loaded yet: the export does nothing.
        QSignalSpy exports(page, &DesktopProcurementPage::exportFinished);
        page->exportCsv();
        QCOMPARE(exports.size(), 0);

        // Lifted before the retry, so that the second load gets the server's normal answers.
        QVERIFY(m_server->clearFaults());
        // The spy exists before the click, so the end of the reload cannot be missed.
        QSignalSpy loads(page, &DesktopProcurementPage::loadFinished);
        QTest::mouseClick(page->errorPanel()->retryButton(), Qt::LeftButton);
        QVERIFY(loads.wait(screenWaitMs));
        QCOMPARE(page->content(), DesktopProcurementPage::Content::Loaded);
    }

    void creditComputedWithoutTheRoute()
    {
        // Must come before the Workspace, as the page asks for the credit status during its first
        // load.
        QVERIFY(setCreditStatusMode(QStringLiteral("404")));
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        // A missing route is no failure to the page: it computes the credit, and says so in the
        // label and tooltip of the tile instead of a warning.
        QVERIFY(!page->warningsShown());
        QCOMPARE(page->creditTile()->label(), QStringLiteral("الائتمان المتاح (محسوب)"));
        QCOMPARE(
            page->creditTile()->toolTip(),
            QStringLiteral("محسوب من كشف الحساب والطلبات لأن مسار الائتمان المنفصل غير متاح على الخادم."));
        // The statement and orders of the load were used: no second read of them.
        QCOMPARE(listReads(*m_server), 1);
        QCOMPARE(requestsTo(*m_server, "GET", QStringLiteral("/api/v1/finance/pharmacy/statement")).size(),
                 1);
    }

    void exportWritesTheRowsShown()
    {
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({QStringLiteral("reports.export")}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());

        // A filter and a sort order are chosen first, so the file can be told apart from a plain
        // dump of the loaded orders.
        QTest::mouseClick(page->chip(DesktopProcurementFilter::delivered), Qt::LeftButton);
        page->sortDropDown()->setCurrentIndex(2);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user, so the test emits it to make the page take the new order.
        Q_EMIT page->sortDropDown()->activated(2);
        QCOMPARE(page->sort(), DesktopProcurementSort::totalDescending);

        // What the file must hold, chosen here from the loaded orders.
        QList<QJsonObject> delivered;
        for (const QJsonObject &order : page->bundle()->orders) {
            if (order.value(QStringLiteral("status")).toString() == u"delivered")
                delivered.append(order);
        }
        // A stable sort keeps orders of equal total in the order they were loaded. Totals of 5000,
        // 9000 and 5000 become 9000, then the first 5000, then the second. The file is compared
        // byte by byte, so the page must settle ties in the same way.
        std::stable_sort(delivered.begin(), delivered.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("total_iqd")).toInteger() >
                   b.value(QStringLiteral("total_iqd")).toInteger();
        });
        // With a single row, any sort order would look right.
        QVERIFY(delivered.size() > 1);

        QSignalSpy exports(page, &DesktopProcurementPage::exportFinished);
        QTest::mouseClick(page->exportButton(), Qt::LeftButton);
        QVERIFY(exports.wait(screenWaitMs));
        const QStringList files = workspace.files();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith(QStringLiteral("korvi-pharma-purchases-")));
        const QString path = workspace.root.path() + QStringLiteral("/Downloads/") + files.first();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The expected bytes come from the same document() function, so this checks which rows
        // were written and in what order rather than the CSV format itself.
        QCOMPARE(file.readAll(), DesktopProcurementExportService::document(delivered).toUtf8());
        // The path is expected as a left-to-right run, which keeps its parts in order inside the
        // right-to-left Arabic sentence.
        QVERIFY(snackShows(page, QStringLiteral("تم تصدير %1 طلب إلى:\n").arg(delivered.size()) +
                                     korvi::ui::leftToRightRun(path)));
        // Once the export has finished, the button must carry its usual text again.
        QCOMPARE(page->exportButton()->text(), QStringLiteral("تصدير CSV"));

        // No rows: no file, and the page says so.
        page->searchField()->setText(QStringLiteral("لا يوجد طلب بهذا الاسم"));
        QCOMPARE(page->table()->model()->rowCount(), 0);
        // Sent to the search field, so this also shows that Ctrl+E works while the user is typing.
        QTest::keyClick(page->searchField(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(snackShows(page, QStringLiteral("لا توجد طلبات مطابقة للتصدير.")));
        // Still the one file of the first export.
        QCOMPARE(workspace.files().size(), 1);
    }

    void staffHasNoExport()
    {
        OrderScreensDevice device(*m_server);
        // A real permission, but not the one for export, so the test covers a signed-in member of
        // staff and not just an empty list.
        Workspace workspace(device.api, sessionWith({QStringLiteral("orders.view_own")}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        QVERIFY(page->exportButton() == nullptr);
        QVERIFY(!page->mayExport());
        QSignalSpy exports(page, &DesktopProcurementPage::exportFinished);
        page->searchField()->setFocus();
        // The shortcut is tried from the field and from the page itself, since hiding the button
        // alone would not stop a key.
        QTest::keyClick(page->searchField(), Qt::Key_E, Qt::ControlModifier);
        QTest::keyClick(page, Qt::Key_E, Qt::ControlModifier);
        // An export would have been written on the pool by now.
        QVERIFY(korvi::test::queuedWorkRan());
        // The order counts: first the pool finishes any running work, then processEvents()
        // delivers signals that work queued for this thread. Checking the spy earlier could miss
        // an export.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(exports.size(), 0);
        QVERIFY(workspace.files().isEmpty());
        KorviSnackBar *bar = KorviSnackBar::current(page);
        // No message is expected either, so a snack bar that was never made and one that is hidden
        // are both accepted.
        QVERIFY(bar == nullptr || !bar->isVisible());

        // Without a session in scope there is no export either.
        Workspace signedOut(device.api, std::nullopt);
        QVERIFY(signedOut.loaded());
        QVERIFY(signedOut.page->exportButton() == nullptr);
    }

    void closingAnOpenedOrderReloads()
    {
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        QTest::mouseClick(page->chip(DesktopProcurementFilter::delivered), Qt::LeftButton);
        // Drops the requests of the first load, so the counts below cover just the opening and
        // closing of the order.
        QVERIFY(m_server->clearJournal());

        QTableView *table = page->table();
        const QModelIndex first = table->model()->index(0, 0);
        // The rectangle of a cell is given in the coordinates of the viewport, so the click goes
        // there and not to the table widget, whose headers would shift it.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
        auto *detail = waitForShown<PharmacyOrderDetailPage>(page);
        QVERIFY(detail != nullptr);
        QVERIFY(QTest::qWaitFor(
            [detail] { return detail->state() != PharmacyOrderDetailPage::State::Loading; }, screenWaitMs));
        QCOMPARE(detail->state(), PharmacyOrderDetailPage::State::Loaded);
        // Opening an order must not reload the list. The read of the single order has a longer
        // path and is not counted by listReads().
        QCOMPARE(listReads(*m_server), 0);

        QSignalSpy loads(page, &DesktopProcurementPage::loadFinished);
        // Closes the detail as a cancelled dialog; the page is expected to reload even though
        // nothing was accepted.
        detail->reject();
        QVERIFY(loads.wait(screenWaitMs));
        QCOMPARE(listReads(*m_server), 1);
        QCOMPARE(requestsTo(*m_server, "GET", QStringLiteral("/api/v1/finance/pharmacy/statement")).size(),
                 1);
        // The controls stay as they were.
        QCOMPARE(page->filter(), DesktopProcurementFilter::delivered);

        // A record without a usable id is not opened.
        page->openOrder(QJsonObject{{"id", "x"}});
        QVERIFY(snackShows(page, QStringLiteral("تعذر تحديد رقم الطلب.")));
    }

    // The orders table from the keyboard: Tab reaches it and leaves it
    // rather than walking its cells, the arrows move the current order, and
    // Enter or Space opens the order they rest on.
    void anOrderOpensFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void anOrderOpensFromTheKeyboard()
    {
        QFETCH(int, key);
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        QTableView *table = page->table();
        // The test moves from the first row to the second, so two rows are the least it can work
        // with.
        QVERIFY(table->model()->rowCount() > 1);
        QVERIFY(!table->tabKeyNavigation());
        table->setFocus(Qt::TabFocusReason);
        // A fixed starting point, so that one press of Down ends on row 1 whatever row was current
        // before.
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Down);
        // Taken in one of the two data rows, as the picture is the same for both keys.
        if (key == Qt::Key_Return) {
            table->scrollTo(table->currentIndex());
            settle();
            korvi::test::saveScreenshot(table, QStringLiteral("procurement-current-order"));
        }
        // Read from the model before the key is pressed, because closing the detail later reloads
        // the orders.
        const QJsonObject second =
            table->model()->index(1, 0).data(ProcurementOrdersModel::OrderRole).toJsonObject();
        QTest::keyClick(table, Qt::Key(key));
        auto *detail = waitForShown<PharmacyOrderDetailPage>(page);
        QVERIFY(detail != nullptr);
        QVERIFY(QTest::qWaitFor(
            [detail] { return detail->state() != PharmacyOrderDetailPage::State::Loading; }, screenWaitMs));
        // Both ids go through QVariant to a number, so an id sent as 7 equals one sent as "7".
        QCOMPARE(detail->order().value(QStringLiteral("id")).toVariant().toLongLong(),
                 second.value(QStringLiteral("id")).toVariant().toLongLong());
        // Closing the detail starts a reload. The test waits for it, so the page is not destroyed
        // with that load still running.
        QSignalSpy loads(page, &DesktopProcurementPage::loadFinished);
        detail->reject();
        QVERIFY(loads.wait(screenWaitMs));
    }

    void ctrlRReloadsKeepingTheControls()
    {
        OrderScreensDevice device(*m_server);
        Workspace workspace(device.api, sessionWith({}));
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        page->activateWindow();
        // Keyboard focus and shortcuts need an active window, and activation is granted by the
        // platform some time after it is requested.
        QVERIFY(QTest::qWaitForWindowActive(page));
        // A filter and a search text are set to values other than the defaults, so a reload that
        // reset them would be noticed.
        QTest::mouseClick(page->chip(DesktopProcurementFilter::preparing), Qt::LeftButton);
        page->searchField()->setText(QStringLiteral("PO"));
        page->searchField()->setFocus();
        QVERIFY(m_server->clearJournal());

        QSignalSpy loads(page, &DesktopProcurementPage::loadFinished);
        // The field has the focus, so the shortcut must get past the text input to reach the page.
        QTest::keyClick(page->searchField(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(loads.wait(screenWaitMs));
        QCOMPARE(listReads(*m_server), 1);
        QCOMPARE(page->filter(), DesktopProcurementFilter::preparing);
        QCOMPARE(page->searchField()->text(), QStringLiteral("PO"));
        QVERIFY(page->chip(DesktopProcurementFilter::preparing)->isChecked());

        // Ctrl+F brings the focus back to the search.
        page->table()->setFocus();
        QTest::keyClick(page->table(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(page->searchField()->hasFocus());
    }

    // Scrolling the page past a drop-down scrolls the page and leaves the
    // choice alone; a focused drop-down still turns with the wheel.
    void wheelOverADropDownScrollsThePage()
    {
        OrderScreensDevice device(*m_server);
        // The low height makes the content taller than the view; without something to scroll the
        // test would prove nothing, which is checked below.
        Workspace workspace(device.api, sessionWith({}), {1080, 600});
        DesktopProcurementPage *page = workspace.page.get();
        QVERIFY(workspace.loaded());
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page));
        const auto *content = page->findChild<QWidget *>(QStringLiteral("procurement-content"));
        QVERIFY(content != nullptr);
        // The parent of the content is the viewport, and the parent of that is the scroll area.
        auto *scroll = qobject_cast<QScrollArea *>(content->parentWidget()->parentWidget());
        QVERIFY(scroll != nullptr && scroll->verticalScrollBar()->maximum() > 0);
        // Puts the focus elsewhere, so that neither drop-down has it during the loop.
        page->searchField()->setFocus();
        // With a single entry the wheel could not change the choice anyway, and the check would
        // pass for the wrong reason.
        QVERIFY(page->warehouseDropDown()->count() > 1);

        for (QComboBox *dropDown : {page->warehouseDropDown(), page->sortDropDown()}) {
            // Read afresh for each drop-down, as the first turn has already moved the page.
            const int before = scroll->verticalScrollBar()->value();
            korvi::test::turnWheel(dropDown, -1);
            QCOMPARE(dropDown->currentIndex(), 0);
            QVERIFY(scroll->verticalScrollBar()->value() > before);
        }
        QCOMPARE(page->warehouseId(), std::nullopt);
        QCOMPARE(page->sort(), DesktopProcurementSort::newest);

        // Now the drop-down has the focus, so the same turn of the wheel moves its choice from
        // entry 0 to entry 1, the first real warehouse.
        page->warehouseDropDown()->setFocus(Qt::MouseFocusReason);
        korvi::test::turnWheel(page->warehouseDropDown(), -1);
        QCOMPARE(page->warehouseDropDown()->currentIndex(), 1);
        QVERIFY(page->warehouseId().has_value());
    }

    void statementOverTheServer()
    {
        OrderScreensDevice device(*m_server);
        // Declared after the device, so the page is destroyed before the API it uses.
        PharmacyStatementPage page(device.api, true);
        page.resize(1450, 900);
        page.show();
        QVERIFY(QTest::qWaitFor([&] { return page.state() == PharmacyStatementPage::State::Loaded; },
                                screenWaitMs));
        const PharmacyStatementData &data = page.statement();
        QVERIFY(data.rows.size() > 1);
        settle();
        korvi::test::saveScreenshot(&page, QStringLiteral("statement-1450"));
        page.resize(1100, 800);
        QTest::qWait(50);
        settle();
        korvi::test::saveScreenshot(&page, QStringLiteral("statement-1100"));

        // An amount is found by its plain digits only.
        const qint64 debit = data.rows.first().debitIqd;
        // From 1000 on, the English format has a comma. A debit of 15000 is searched as "15000",
        // which finds it, and as "15,000", which must find nothing.
        QVERIFY(debit >= 1000);
        page.searchField()->setText(QString::number(debit));
        QVERIFY(!page.visibleRows().isEmpty());
        page.searchField()->setText(QLocale(QLocale::English).toString(debit));
        QVERIFY(page.visibleRows().isEmpty());

        // A refresh brings a new table: chip and search start again.
        page.setFilter(PharmacyStatementFilter::credit);
        QSignalSpy loads(&page, &PharmacyStatementPage::loadFinished);
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QVERIFY(loads.wait(screenWaitMs));
        QCOMPARE(page.state(), PharmacyStatementPage::State::Loaded);
        QCOMPARE(page.filter(), PharmacyStatementFilter::all);
        QVERIFY(page.searchField()->text().isEmpty());
        QCOMPARE(page.visibleRows().size(), data.rows.size());

        // Armed after a good load, to show that a failed refresh ends in the error state and does
        // not leave the old statement up as if it were current.
        QVERIFY(m_server->armFault(DevServer::fault(
            "GET", QStringLiteral("/api/v1/finance/pharmacy/statement"), "status", {{"status", 500}}, 5)));
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        // The same spy serves both refreshes, since wait() returns on the next signal and not on
        // one already recorded.
        QVERIFY(loads.wait(screenWaitMs));
        QCOMPARE(page.state(), PharmacyStatementPage::State::Failed);
        QVERIFY(!page.errorText().isEmpty());
    }

    void creditPageTheSameWithAndWithoutTheRoute()
    {
        OrderScreensDevice device(*m_server);
        // Covers the page below and the direct call to creditStatus() after it, so both get the
        // computed answer.
        QVERIFY(setCreditStatusMode(QStringLiteral("404")));
        PharmacyCreditStatusPage computed(device.api, true);
        computed.resize(1100, 800);
        computed.show();
        QVERIFY(QTest::qWaitFor([&] { return computed.state() != PharmacyCreditStatusPage::State::Loading; },
                                screenWaitMs));
        QCOMPARE(computed.state(), PharmacyCreditStatusPage::State::Loaded);
        QVERIFY(!computed.invoiceTexts().isEmpty());

        // The server's answer with the same values reads the same.
        auto reading = korvi::test::outcomeOf(device.api->creditStatus());
        QVERIFY(!reading.error);
        QJsonObject answer = *reading.value;
        // Confirms that this answer was computed on the client, not sent by the server, before the
        // marks of that are removed.
        QVERIFY(answer.value(QStringLiteral("_compatibility_mode")).toBool());
        // keys() returns a separate list, so removing entries from the object does not disturb the
        // loop.
        for (const QString &key : answer.keys()) {
            if (key.startsWith(QStringLiteral("_compatibility")))
                answer.remove(key);
        }
        // This page gets no API and is handed the answer directly. Lines equal to those of the
        // computed page show that the text depends on the values and not on where they came from.
        PharmacyCreditStatusPage served(nullptr, true);
        served.showAnswer(answer);
        QCOMPARE(served.cardLines(), computed.cardLines());
        QCOMPARE(served.invoiceTexts(), computed.invoiceTexts());
        settle();
        korvi::test::saveScreenshot(&computed, QStringLiteral("credit-1100"));

        // Back to the normal reply, to show that the server's own answer loads too.
        QVERIFY(setCreditStatusMode(QStringLiteral("answer")));
        PharmacyCreditStatusPage server(device.api, true);
        server.resize(1450, 900);
        server.show();
        QVERIFY(QTest::qWaitFor([&] { return server.state() != PharmacyCreditStatusPage::State::Loading; },
                                screenWaitMs));
        QCOMPARE(server.state(), PharmacyCreditStatusPage::State::Loaded);
        QCOMPARE(server.cardLines().first(), QStringLiteral("الشراء الآجل مفعّل"));
        settle();
        korvi::test::saveScreenshot(&server, QStringLiteral("credit-1450"));
    }

    // A successful answer the page cannot read is said to be so, in Arabic;
    // it never shows as a statement or a credit line of zeros.
    void financePagesShowNoZerosForAnUnreadableAnswer_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // Four bodies that arrive with status 200 but hold no usable answer: valid JSON without
        // content, JSON of the wrong kind, text that is not JSON, and JSON cut off in the middle.
        const struct
        {
            const char *name;
            QByteArray body;
            QByteArray contentType;
        } answers[] = {
            {"empty object", "{}", "application/json"},
            {"list", "[]", "application/json"},
            {"junk", "<html><body>OK</body></html>", "text/html"},
            {"cut body", "{\"summary\":{\"total_debit\":15000,\"bal", "application/json"},
        };
        // Two pages with four answers each give eight rows, tagged like "credit: cut body". The
        // second part of the tag is used again in the names of the screenshots.
        for (const char *page : {"statement", "credit"}) {
            for (const auto &answer : answers)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(page, answer.name)))
                    << QString::fromLatin1(page) << answer.body << answer.contentType;
        }
    }

    void financePagesShowNoZerosForAnUnreadableAnswer()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        // The credit page computes the line from the statement when the
        // credit answer is unreadable: both answer so.
        QStringList paths{QStringLiteral("/api/v1/finance/pharmacy/statement")};
        if (page == u"credit")
            paths.append(QStringLiteral("/api/v1/finance/pharmacy/credit-status"));
        for (const QString &path : std::as_const(paths))
            QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"),
                                                        {{"status", 200},
                                                         {"body", QString::fromUtf8(body)},
                                                         {"content_type", QString::fromLatin1(contentType)}},
                                                        4)));
        OrderScreensDevice device(*m_server);
        // The page's load ends failed, with its sentence.
        QString error;
        // Waits for the load of a page just created and takes ownership of it. The error text is
        // copied only if the load ended as failed; after a timeout or a success it stays empty and
        // the comparison below fails. The parameter is generic because the two pages share the
        // names used here but are returned as plain widgets.
        const auto failedLoad = [&error](auto *opened) {
            using Page = std::remove_pointer_t<decltype(opened)>;
            // The spy is attached after the page was constructed, so this relies on loadFinished
            // arriving later through the event loop. The page is not shown yet, so its load does
            // not wait for that.
            QSignalSpy loads(opened, &Page::loadFinished);
            if (loads.wait(screenWaitMs) && opened->state() == Page::State::Failed)
                error = opened->errorText();
            return std::unique_ptr<QWidget>(opened);
        };
        const std::unique_ptr<QWidget> shown =
            page == u"statement" ? failedLoad(new PharmacyStatementPage(device.api, true))
                                 : failedLoad(new PharmacyCreditStatusPage(device.api, true));
        QCOMPARE(error, QStringLiteral("تعذر قراءة استجابة الخادم."));
        QVERIFY(m_server->clearFaults());

        // Finds an amount of exactly zero dinars. The character before the 0 must be neither a
        // digit nor a comma, so "0 د.ع" matches while "10 د.ع" and "15,000 د.ع" do not.
        const QRegularExpression zero(QStringLiteral("(^|[^0-9,])0 د\\.ع"));
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            shown->resize(size);
            shown->show();
            settle();
            for (const QLabel *label : shown->findChildren<QLabel *>()) {
                // Asks whether the label would show within the page, which leaves out labels in
                // hidden parts that may still hold starting text.
                if (label->isVisibleTo(shown.get()))
                    QVERIFY2(!zero.match(label->text()).hasMatch(), qPrintable(label->text()));
            }
            // The part of the tag after the colon becomes the name, with hyphens for spaces and
            // the width added directly, as in "statement-unreadable-cut-body1080".
            korvi::test::saveScreenshot(shown.get(),
                                        QStringLiteral("%1-unreadable-%2")
                                            .arg(page, QString::fromLatin1(QTest::currentDataTag())
                                                           .section(QLatin1String(": "), 1)
                                                           .replace(QLatin1Char(' '), QLatin1Char('-')))
                                            .append(QString::number(size.width())));
        }
    }
};

// Supplies main() with the application object that the widgets and qApp need. The class is
// declared in a source file, so the moc file included next has to follow it here for its slots to
// be found and run.
QTEST_MAIN(TestE2eProcurement)
#include "tst_e2e_procurement.moc"
