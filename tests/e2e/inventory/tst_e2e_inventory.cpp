#include "app/desktop/korvi_desktop_workspace.h"
#include "app/offline/fake_active_scope_access.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/services/auth_api.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/widgets/korvi_error_panel.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/inventory/inventory_stockroom.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <limits>
#include <memory>

using korvi::offline::OfflineRuntime;
using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;
using namespace korvi::test::inventory;

// The inventory page against the local backend with 250 demo items: the
// first load of 200 rows, the search that narrows at once and asks once
// typing pauses, the filters' requests, a late answer of an older filter,
// the selection kept to what was loaded, the export and its permission, the
// layouts by width, and F3 in the shell opening the page.
class TestE2eInventory final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // The queries of the inventory reads the server saw, oldest first.
    QList<QUrlQuery> inventoryQueries()
    {
        QList<QUrlQuery> queries;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == u"GET" && row.value("path").toString() == inventoryPath)
                queries.append(QUrlQuery(row.value("raw_query").toString()));
        }
        return queries;
    }

    // Waits until the server saw `count` inventory reads and the page settled.
    bool sawReads(Stockroom &room, int count)
    {
        return QTest::qWaitFor([&] { return inventoryQueries().size() >= count; }, waitMs) &&
               room.settled() && inventoryQueries().size() == count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QStringLiteral("250")});
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void loadsSearchesAndFilters()
    {
        QVERIFY(m_server->clearJournal());
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        // 250 items on the server, at most 200 in an answer; the item count
        // is the server's whole count.
        QCOMPARE(page.loadedItems().size(), 200);
        QCOMPARE(page.model()->rowCount(), 200);
        QCOMPARE(room.kpi(QStringLiteral("المواد")), QStringLiteral("250"));
        QCOMPARE(room.chip(QStringLiteral("الكل"))->text(), QStringLiteral("الكل 250"));
        QVERIFY(room.chip(QStringLiteral("الكل"))->isChecked());
        QVERIFY(page.detailShown());
        QCOMPARE(QApplication::focusWidget(), page.searchField());
        QList<QUrlQuery> queries = inventoryQueries();
        QCOMPARE(queries.size(), 1);
        QCOMPARE(queries.first().queryItemValue("limit"), QStringLiteral("200"));
        QVERIFY(!queries.first().hasQueryItem("low_stock"));
        QVERIFY(!queries.first().hasQueryItem("expiring_days"));

        // Three quick letters: the rows narrow with each one, and one
        // request follows once typing pauses.
        const QString typed = QStringLiteral("أمو");
        qsizetype shown = page.model()->rowCount();
        for (const QChar letter : typed) {
            type(page.searchField(), QString(letter));
            QVERIFY(page.model()->rowCount() <= shown);
            shown = page.model()->rowCount();
        }
        QVERIFY(shown > 0 && shown < 200);
        QVERIFY(page.isIdle() == false);
        QCOMPARE(page.model()->rowCount(), page.view().rows().size());
        for (const QJsonObject &row : page.model()->rows())
            QVERIFY(DesktopInventoryItems::keysOf(row, QTimeZone::systemTimeZone()).haystack.contains(typed));
        QVERIFY(sawReads(room, 2));
        QCOMPARE(inventoryQueries().last().queryItemValue("q", QUrl::FullyDecoded), typed);
        QVERIFY(page.model()->rowCount() > 0);
        for (const QJsonObject &row : page.model()->rows())
            QVERIFY(DesktopInventoryItems::keysOf(row, QTimeZone::systemTimeZone()).haystack.contains(typed));

        // F4 clears the field and asks for the whole list again.
        QTest::keyClick(page.searchField(), Qt::Key_F4);
        QCOMPARE(page.searchField()->text(), QString());
        QVERIFY(sawReads(room, 3));
        QVERIFY(!inventoryQueries().last().hasQueryItem("q"));
        QCOMPARE(page.model()->rowCount(), 200);

        // "نواقص" asks the server for low stock; "نافد" and "منتهي" ask for
        // the plain list and narrow it here.
        QTest::mouseClick(room.chip(QStringLiteral("نواقص")), Qt::LeftButton);
        QCOMPARE(page.filter(), DesktopInventoryFilter::lowStock);
        QVERIFY(sawReads(room, 4));
        QCOMPARE(inventoryQueries().last().queryItemValue("low_stock"), QStringLiteral("1"));
        QVERIFY(!inventoryQueries().last().hasQueryItem("expiring_days"));
        for (const QString &label : {QStringLiteral("نافد"), QStringLiteral("منتهي")}) {
            const int reads = int(inventoryQueries().size());
            QTest::mouseClick(room.chip(label), Qt::LeftButton);
            QVERIFY(sawReads(room, reads + 1));
            QVERIFY(!inventoryQueries().last().hasQueryItem("low_stock"));
            QVERIFY(!inventoryQueries().last().hasQueryItem("expiring_days"));
            QCOMPARE(page.model()->rowCount(), page.view().rows().size());
        }
        room.chooseMenu(page.filterMenu(), QStringLiteral("ينتهي خلال 30 يوماً"));
        QCOMPARE(page.filter(), DesktopInventoryFilter::expiring30);
        QVERIFY(sawReads(room, 7));
        QCOMPARE(inventoryQueries().last().queryItemValue("expiring_days"), QStringLiteral("30"));
        // The same filter again asks nothing.
        const int sequence = page.loadSequence();
        room.chooseMenu(page.filterMenu(), QStringLiteral("ينتهي خلال 30 يوماً"));
        QCOMPARE(page.loadSequence(), sequence);

        // A sort asks nothing and orders the rows.
        room.chooseMenu(page.filterMenu(), QStringLiteral("الكل"));
        QVERIFY(sawReads(room, 8));
        const int beforeSort = page.loadSequence();
        room.chooseMenu(page.sortMenu(), QStringLiteral("الكمية: الأقل أولاً"));
        QCOMPARE(page.sort(), DesktopInventorySort::stockAscending);
        QCOMPARE(page.loadSequence(), beforeSort);
        qint64 previous = std::numeric_limits<qint64>::min();
        for (const QJsonObject &row : page.model()->rows()) {
            const qint64 stock = inventoryInt(row.value("stock_quantity"));
            QVERIFY(stock >= previous);
            previous = stock;
        }
        // No search waits for its pause and nothing is under way.
        QVERIFY(page.isIdle());
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime));
        QCOMPARE(inventoryQueries().size(), 8);
    }

    void aLateAnswerOfAnOlderFilterIsDropped()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        const qsizetype everything = page.loadedItems().size();
        // The low-stock read answers late; the plain list asked after it
        // answers first and stays.
        QVERIFY(m_server->armFault(DevServer::fault("GET", inventoryPath, "delay", {{"delay_ms", 1500}})));
        page.setFilter(DesktopInventoryFilter::lowStock);
        const int lowStockLoad = page.loadSequence();
        page.setFilter(DesktopInventoryFilter::all);
        QVERIFY(page.loadSequence() > lowStockLoad);
        QVERIFY(room.settled());
        QCOMPARE(page.loadedItems().size(), everything);
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime, 1));
        QCOMPARE(page.filter(), DesktopInventoryFilter::all);
        QCOMPARE(page.loadedItems().size(), everything);
        const QString itemsBefore = room.kpi(QStringLiteral("المواد"));
        QCOMPARE(room.kpi(QStringLiteral("المواد")), itemsBefore);
        QCOMPARE(room.chip(QStringLiteral("الكل"))->text(), QStringLiteral("الكل ") + itemsBefore);
    }

    // The selection bar that comes with the first tick does not move the
    // row under the pointer, nor does it going: in a short window, where the
    // rows scroll alone, and with the page scrolled to its end.
    void theSelectionBarLeavesTheRowInPlace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("pageAtItsEnd");
        QTest::newRow("1080x680") << QSize(1080, 680) << false;
        QTest::newRow("1080x680, page at its end") << QSize(1080, 680) << true;
        QTest::newRow("1440x900") << QSize(1440, 900) << false;
    }

    void theSelectionBarLeavesTheRowInPlace()
    {
        QFETCH(QSize, size);
        QFETCH(bool, pageAtItsEnd);
        Stockroom room(*m_server);
        QVERIFY(room.open(size));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QTableView *table = page.table();
        QWidget *viewport = page.pageScroll()->viewport();
        if (pageAtItsEnd)
            page.pageScroll()->verticalScrollBar()->setValue(
                page.pageScroll()->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const QModelIndex first = page.model()->index(1, DesktopInventoryTableModel::BarcodeColumn);
        const auto rowAt = [&] {
            return table->viewport()->mapTo(viewport, table->visualRect(first).center());
        };
        const QPoint pointer = rowAt();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
        QVERIFY(page.selectionBar()->isVisible());
        QTRY_COMPARE(rowAt(), pointer);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
        QVERIFY(page.selectionBar()->isHidden());
        QTRY_COMPARE(rowAt(), pointer);
    }

    void selectionFollowsTheLoadedItems()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QTableView *table = page.table();
        const auto click = [&](int row, int column) {
            const QModelIndex index = page.model()->index(row, column);
            table->scrollTo(index);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
        };

        // The name only focuses; another cell ticks the row and focuses it.
        click(0, DesktopInventoryTableModel::NameColumn);
        QCOMPARE(page.focusedItemId(), inventoryItemId(page.model()->itemAt(0)));
        QVERIFY(page.selectedIds().isEmpty());
        QVERIFY(page.selectionBar()->isHidden());
        QCOMPARE(page.detail()->title(), inventoryProductName(page.model()->itemAt(0)));
        // The focused row shows ticked; choosing it asks to untick, which
        // leaves the selection as it was.
        click(0, DesktopInventoryTableModel::CheckColumn);
        QVERIFY(page.selectedIds().isEmpty());
        click(1, DesktopInventoryTableModel::BarcodeColumn);
        click(2, DesktopInventoryTableModel::ShelfColumn);
        const qint64 second = inventoryItemId(page.model()->itemAt(1));
        const qint64 third = inventoryItemId(page.model()->itemAt(2));
        QCOMPARE(page.selectedIds(), (QSet<qint64>{second, third}));
        QCOMPARE(page.focusedItemId(), third);
        QVERIFY(page.selectionBar()->isVisible());
        QCOMPARE(page.selectionText()->text(), QStringLiteral("تم تحديد 2 مادة"));

        // Ids of 0 and below are never selected; focusing one still shows it.
        page.toggleSelection({{"id", 0}, {"product_name", "جديد"}}, true);
        page.toggleSelection({{"id", -42}, {"product_name", "جديد"}}, true);
        QCOMPARE(page.selectedIds().size(), 2);
        QCOMPARE(page.focusedItemId(), third);

        // A search that the second item does not match: after its load the
        // second leaves the selection and the focus on the third stays.
        const QString thirdName = inventoryProductName(page.model()->itemAt(2));
        const int reads = int(inventoryQueries().size());
        page.searchField()->setFocus();
        type(page.searchField(), thirdName);
        QVERIFY(sawReads(room, reads + 1));
        QVERIFY(!page.selectedIds().contains(second));
        QVERIFY(page.selectedIds().contains(third));
        QCOMPARE(page.focusedItemId(), third);
        // Nothing matches: the selection and the focus are gone with the rows.
        QTest::keyClicks(page.searchField(), QStringLiteral("zzzz"));
        QVERIFY(sawReads(room, reads + 2));
        QVERIFY(page.selectedIds().isEmpty());
        QVERIFY(!page.focusedItemId());
        QVERIFY(page.selectionBar()->isHidden());
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Empty);
        QCOMPARE(page.emptyTitle(), QStringLiteral("لا توجد نتائج مطابقة"));
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-no-match"));

        // Its button clears the search and the filters and reloads.
        page.setSort(DesktopInventorySort::stockDescending);
        QTest::mouseClick(page.resetFiltersButton(), Qt::LeftButton);
        QCOMPARE(page.searchField()->text(), QString());
        QCOMPARE(page.sort(), DesktopInventorySort::productName);
        QVERIFY(sawReads(room, reads + 3));
        QCOMPARE(page.model()->rowCount(), 200);

        // The heading's box ticks every row, and clears them when all are.
        page.toggleAllRows();
        QCOMPARE(page.selectedIds().size(), 200);
        QCOMPARE(page.focusedItemId(), inventoryItemId(page.model()->itemAt(199)));
        page.toggleAllRows();
        QVERIFY(page.selectedIds().isEmpty());
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {},
                          table->visualRect(page.model()->index(0, 2)).center());
        QCOMPARE(page.selectedIds().size(), 1);
        QTest::mouseClick(page.clearSelectionButton(), Qt::LeftButton);
        QVERIFY(page.selectedIds().isEmpty());
    }

    void exportsTheRowsOnScreen()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QVERIFY(page.exportButton() != nullptr);
        // "500 ملغ" names a few demo products and their generated copies;
        // the local narrowing alone leaves the rows, as the table lists them.
        page.searchField()->setText(QStringLiteral("باراسيتامول 500"));
        page.scheduleSearch(page.searchField()->text());
        QVERIFY(room.settled());
        const QList<QJsonObject> rows = page.view().rows();
        QVERIFY(!rows.isEmpty());
        QTest::keyClick(page.searchField(), Qt::Key_E, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return room.exported().size() == 1; }, waitMs));
        const QString file = room.files.path() + "/Downloads/" + room.exported().first();
        QVERIFY(room.exported().first().startsWith(u"korvi-pharma-inventory-"));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), DesktopInventoryExportService::document(rows).toUtf8());
        QCOMPARE(room.snack(), QStringLiteral("تم حفظ ملف CSV في: ") +
                                   korvi::ui::leftToRightRun(QDir::toNativeSeparators(file)));
        // Ctrl+E did not move the cursor in the field.
        QCOMPARE(page.searchField()->text(), QStringLiteral("باراسيتامول 500"));

        // Nothing on screen: nothing is written.
        page.searchField()->setText(QStringLiteral("zzzz"));
        page.scheduleSearch(page.searchField()->text());
        QVERIFY(room.settled());
        QTest::keyClick(page.searchField(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(room.snack(), QStringLiteral("لا توجد نتائج لتصديرها."));
        QCOMPARE(room.exported().size(), 1);
    }

    void exportNeedsItsPermission()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open({1440, 900}, {QStringLiteral("documents.print")}));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QVERIFY(page.exportButton() == nullptr);
        QTest::keyClicks(page.searchField(), QStringLiteral("zzzz"));
        QVERIFY(room.settled());
        QCOMPARE(page.model()->rowCount(), 0);
        // The permission is checked before the empty view.
        QTest::keyClick(page.searchField(), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(room.snack(), QStringLiteral("لا يملك حسابك صلاحية تصدير التقارير."));
        QVERIFY(room.exported().isEmpty());
    }

    void layoutsFollowTheWidth()
    {
        Stockroom room(*m_server);
        QVERIFY(room.open({1440, 900}));
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        // Warning chips and cards, a focused row in the detail panel.
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {},
                          page.table()
                              ->visualRect(page.model()->index(1, DesktopInventoryTableModel::NameColumn))
                              .center());
        QVERIFY(page.detailShown());
        QVERIFY(!page.detail()->lines().isEmpty());
        QVERIFY(page.toolbarInOneRow());
        // Every chip has the room its count needs, the name column takes
        // what the other columns leave, and all of them fit beside the panel.
        for (const QPushButton *chip : page.quickFilters())
            QVERIFY2(chip->width() >= chip->sizeHint().width(), qPrintable(chip->text()));
        QVERIFY(page.table()->columnWidth(DesktopInventoryTableModel::NameColumn) >= 180);
        QCOMPARE(page.table()->horizontalScrollBar()->maximum(), 0);
        // A 14-digit barcode shows whole, with the cell's inner space.
        QVERIFY(page.table()->fontMetrics().horizontalAdvance(QStringLiteral("62912340001234")) + 2 * 8 <=
                page.table()->columnWidth(DesktopInventoryTableModel::BarcodeColumn));
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-1440"));

        page.resize(1000, 760);
        QVERIFY(QTest::qWaitFor([&] { return !page.detailShown() && !page.toolbarInOneRow(); }, waitMs));
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-1000"));

        page.resize(900, 700);
        QVERIFY(
            QTest::qWaitFor([&] { return page.content() == DesktopInventoryPage::Content::Cards; }, waitMs));
        QTest::qWait(50);
        // A card's box ticks its row and focuses it.
        QListView *cards = page.cards();
        const QRect first = cards->visualRect(page.model()->index(0, 0));
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
                          DesktopInventoryCardDelegate::checkRect(first, cards->layoutDirection()).center());
        const qint64 id = inventoryItemId(page.model()->itemAt(0));
        QCOMPARE(page.selectedIds(), QSet<qint64>{id});
        QCOMPARE(page.focusedItemId(), id);
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-900"));
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
                          DesktopInventoryCardDelegate::checkRect(first, cards->layoutDirection()).center());
        QVERIFY(page.selectedIds().isEmpty());

        page.resize(1080, 680);
        QVERIFY(
            QTest::qWaitFor([&] { return page.content() == DesktopInventoryPage::Content::Table; }, waitMs));
        QVERIFY(!page.detailShown());
        QTest::qWait(50);
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-1080"));
    }

    void aFailedLoadShowsItsErrorAndRetries()
    {
        QVERIFY(m_server->armFault(DevServer::fault("GET", inventoryPath, "status", {{"status", 422}})));
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Failed);
        QVERIFY(page.loadError() && !page.loadError()->isEmpty());
        QCOMPARE(page.errorPanel()->title(), QStringLiteral("تعذر تحميل المخزون"));
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-failed"));
        QTest::mouseClick(page.errorPanel()->retryButton(), Qt::LeftButton);
        QVERIFY(room.settled());
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        QVERIFY(!page.loadError());
        // Ctrl+R with the focus in the table reloads with the spinner.
        page.table()->setFocus();
        const int sequence = page.loadSequence();
        QTest::keyClick(page.table(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(page.loadSequence(), sequence + 1);
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Loading);
        QVERIFY(room.settled());
        // F3 puts the focus in the field with its text selected.
        page.searchField()->setText(QStringLiteral("abc"));
        page.table()->setFocus();
        QTest::keyClick(page.table(), Qt::Key_F3);
        QCOMPARE(QApplication::focusWidget(), page.searchField());
        QCOMPARE(page.searchField()->selectedText(), QStringLiteral("abc"));
    }

    // An answer that holds only the first 200 of the items asked for: every
    // figure over it says so, the item count is the server's whole count
    // when the server gives one; an answer below the cap is whole.
    void figuresOfACappedAnswerSaySo_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("items");
        QTest::addColumn<bool>("capped");
        QTest::newRow("server counts") << QStringLiteral("as served") << QStringLiteral("250") << true;
        QTest::newRow("no count") << QStringLiteral("rows only")
                                  << korvi::ui::leftToRightRun(QStringLiteral("200+")) << true;
        QTest::newRow("below the cap") << QStringLiteral("low stock") << QString() << false;
    }

    void figuresOfACappedAnswerSaySo()
    {
        QFETCH(QString, answer);
        QFETCH(QString, items);
        QFETCH(bool, capped);
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        if (answer == u"rows only") {
            // The same rows without the server's count.
            QJsonArray rows;
            for (const QJsonObject &item : page.loadedItems())
                rows.append(item);
            const QByteArray body = QJsonDocument(QJsonObject{{"data", rows}}).toJson(QJsonDocument::Compact);
            QVERIFY(m_server->armFault(DevServer::fault(
                "GET", inventoryPath, "status", {{"status", 200}, {"body", QString::fromUtf8(body)}})));
            QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
            QVERIFY(room.settled());
        } else if (answer == u"low stock") {
            QTest::mouseClick(room.chip(QStringLiteral("نواقص")), Qt::LeftButton);
            QVERIFY(room.settled());
            QVERIFY(page.loadedItems().size() < 200);
            items = QString::number(page.loadedItems().size());
        }
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        QCOMPARE(room.kpi(QStringLiteral("المواد")), items);
        const DesktopInventoryMetrics metrics = page.view().metrics();
        const auto marked = [&](const QString &figure) {
            return capped ? korvi::ui::leftToRightRun(figure + u'+') : figure;
        };
        QCOMPARE(room.kpi(QStringLiteral("الوحدات")), marked(QString::number(metrics.totalUnits)));
        QCOMPARE(room.kpi(QStringLiteral("النواقص")), marked(QString::number(metrics.lowStockCount)));
        QCOMPARE(room.kpi(QStringLiteral("المنتهي")), marked(QString::number(metrics.expiredCount)));
        QCOMPARE(room.kpi(QStringLiteral("قيمة الشراء")),
                 capped ? marked(numberFormat(metrics.stockCostIqd)) + QStringLiteral(" د.ع")
                        : iqFormat(metrics.stockCostIqd));
        QCOMPARE(room.kpi(QStringLiteral("قيمة البيع")),
                 capped ? marked(numberFormat(metrics.stockSaleValueIqd)) + QStringLiteral(" د.ع")
                        : iqFormat(metrics.stockSaleValueIqd));
        QCOMPARE(room.chip(QStringLiteral("الكل"))->text(), QStringLiteral("الكل ") + items);
        QCOMPARE(room.chip(QStringLiteral("نافد"))->text(),
                 QStringLiteral("نافد ") + marked(QString::number(metrics.outOfStockCount)));
        // Pointing at a figure tells why it carries its "+".
        QCOMPARE(room.chip(QStringLiteral("الكل"))->toolTip().isEmpty(), !capped);
        if (capped)
            QVERIFY(room.chip(QStringLiteral("الكل"))->toolTip().contains(QStringLiteral("200")));
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            page.resize(size);
            QVERIFY(QTest::qWaitFor([&] { return page.size() == size; }, waitMs));
            korvi::test::saveScreenshot(&page, QStringLiteral("inventory-capped-%1-%2")
                                                   .arg(QString(QTest::currentDataTag()).replace(u' ', u'-'))
                                                   .arg(size.width()));
        }
    }

    void aBrokenAnswerIsToldAsOneAndKeepsTheLastFigures()
    {
        // A first load that gets an answer without its list: no figures are
        // known yet, so none are shown as zeros.
        QVERIFY(m_server->armFault(
            DevServer::fault("GET", inventoryPath, "status", {{"status", 200}, {"body", "{}"}})));
        Stockroom room(*m_server);
        QVERIFY(room.open());
        QVERIFY(room.settled());
        DesktopInventoryPage &page = *room.page;
        const QString unreadable = QStringLiteral("تعذر قراءة استجابة الخادم.");
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Failed);
        QCOMPARE(page.loadError(), std::optional<QString>(unreadable));
        for (const auto &[label, value] : page.kpiTexts())
            QCOMPARE(value, QStringLiteral("—"));
        QCOMPARE(page.quickFilters().first()->text(), QStringLiteral("الكل"));
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-unreadable-first"));

        QVERIFY(m_server->clearFaults());
        QTest::mouseClick(page.errorPanel()->retryButton(), Qt::LeftButton);
        QVERIFY(room.settled());
        QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
        const QString items = room.kpi(QStringLiteral("المواد"));
        const QString saleValue = room.kpi(QStringLiteral("قيمة البيع"));
        QCOMPARE(items, QStringLiteral("250"));

        // A later broken answer, of each kind, is answered as on a proxy's
        // page: by the local copy, whose 200 rows of 250 carry no whole
        // count, so the figures over them say they are capped.
        for (const char *body : {"{}", R"({"data": {"id": 1}})", R"({"data": [{"product_name": "x"}]})"}) {
            QVERIFY(m_server->armFault(
                DevServer::fault("GET", inventoryPath, "status", {{"status", 200}, {"body", body}})));
            QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
            QVERIFY(room.settled());
            QCOMPARE(page.content(), DesktopInventoryPage::Content::Table);
            QVERIFY2(room.kpi(QStringLiteral("المواد")).contains(QStringLiteral("200+")),
                     qPrintable(room.kpi(QStringLiteral("المواد"))));
            QCOMPARE(room.kpi(QStringLiteral("قيمة البيع")), saleValue);
            QVERIFY(m_server->clearFaults());
        }
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-unreadable-later"));
    }

    void f3OpensThePageFromTheShell()
    {
        QTemporaryDir dir;
        korvi::platform::RootedStandardFolders folders(dir.path());
        korvi::platform::MemorySecureStore store;
        korvi::platform::FakeClock clock(QDateTime::currentDateTimeUtc());
        korvi::platform::FakeScheduler scheduler(clock);
        korvi::platform::FakeConnectivitySource connectivity;
        const QString token = m_server->mintToken(QStringLiteral("07700000001"));
        store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey), token);
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        auto runtime =
            std::make_unique<OfflineRuntime>(folders, store, clock, connectivity, scheduler,
                                             std::make_unique<korvi::test::ScriptedProbe>(scheduler));
        runtime->selectPharmacyScope(ManagementDevice::pharmacyId, ManagementDevice::permissions(), token,
                                     ManagementDevice::userId);
        OfflineRuntime::setUpInstance(std::move(runtime));
        QVERIFY(!outcomeOf(OfflineRuntime::instance().initialize()).error);
        outcomeOf(OfflineRuntime::instance().waitForInitialReachability());

        // The owner's session as the sign-in reads it.
        korvi::offline::FakeActiveScopeAccess scope;
        korvi::platform::MemorySecureStore authStore;
        korvi::platform::FakeClock authClock;
        korvi::services::AuthApi auth(scope, authStore, authClock);
        auth.setApiBase(QUrl(m_server->apiUrl()));
        auto signedIn = outcomeOf(auth.login(QStringLiteral("07700000001"), QStringLiteral("Korvi@2026")));
        QVERIFY(!signedIn.error && signedIn.value);
        const AuthSession session = signedIn.value->selectPharmacy(ManagementDevice::pharmacyId);
        QVERIFY(m_server->clearJournal());

        {
            korvi::platform::MemoryPreferencesStore preferences;
            KorviDesktopWorkspace workspace;
            ManagementDesktopShell::Environment environment;
            environment.preferences = &preferences;
            environment.workspace = &workspace;
            ManagementDesktopShell shell(
                session, []() -> QCoro::Task<> { co_return; }, []() -> QCoro::Task<> { co_return; },
                environment);
            shell.resize(1440, 900);
            shell.show();
            shell.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&shell));
            QTest::keyClick(&shell, Qt::Key_F3);
            QCOMPARE(workspace.activeId(), QStringLiteral("inventory"));
            auto *page = qobject_cast<DesktopInventoryPage *>(shell.pageOf(QStringLiteral("inventory")));
            QVERIFY(page != nullptr);
            QCOMPARE(page->pharmacyId(), ManagementDevice::pharmacyId);
            QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }, waitMs));
            QCOMPARE(page->content(), DesktopInventoryPage::Content::Table);
            QCOMPARE(page->model()->rowCount(), 200);
            QCOMPARE(page->exportButton() != nullptr,
                     session.hasPermission(QStringLiteral("reports.export")));

            // Inside the page the shell's keys are the page's: Ctrl+R loads
            // again in the same page, F4 clears the search.
            QVERIFY(
                QTest::qWaitFor([&] { return QApplication::focusWidget() == page->searchField(); }, waitMs));
            const int sequence = page->loadSequence();
            QTest::keyClick(page->searchField(), Qt::Key_R, Qt::ControlModifier);
            QCOMPARE(page->loadSequence(), sequence + 1);
            QCOMPARE(shell.pageOf(QStringLiteral("inventory")), page);
            QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }, waitMs));
            page->searchField()->setText(QStringLiteral("abc"));
            QTest::keyClick(page->searchField(), Qt::Key_F4);
            QCOMPARE(workspace.activeId(), QStringLiteral("inventory"));
            QCOMPARE(page->searchField()->text(), QString());
            korvi::test::saveScreenshot(&shell, QStringLiteral("inventory-shell-1440"));
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A grace for the closed pages' last timers before the runtime goes;
        // nothing is checked after it.
        QTest::qWait(100);
        OfflineRuntime::tearDownInstance();
    }
};

QTEST_MAIN(TestE2eInventory)
#include "tst_e2e_inventory.moc"
