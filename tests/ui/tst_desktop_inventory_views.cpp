/*
 * Checks how inventory items held as JSON objects become badge and chip marks, table cells, detail
 * lines and drawn cards. Slots ending in _data fill rows that Qt Test feeds one at a time to the
 * slot of the same name without the suffix. The table, detail and rendering tests draw their items
 * from one shared list and pick them by position, so its order is part of what they expect. Dates
 * are set relative to the current day, which keeps expired items expired on any run. Tests that
 * measure or capture widgets first wait until the window is exposed; the screenshots themselves
 * are not compared with anything.
 */
#include "app/desktop/view_models/desktop_inventory.h"
#include "app/screens/inventory/desktop_inventory_delegates.h"
#include "app/screens/inventory/desktop_inventory_detail.h"
#include "app/screens/inventory/desktop_inventory_marks.h"
#include "app/screens/inventory/desktop_inventory_table_model.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QTableView>
#include <QTest>

#include <algorithm>

namespace colors = desktop_inventory_colors;

namespace {

QDate today()
{
    return QDate::currentDate();
}

// Gives the date that many days from today as yyyy-MM-dd text, the form the items carry. A
// negative offset lies in the past, so day(-3) is an expiry that passed three days ago.
QString day(int offset)
{
    return today().addDays(offset).toString(Qt::ISODate);
}

// A stock room's worth of cases: awaiting set-up, expired, out, short,
// available, an item with nothing optional, one with notes.
QList<QJsonObject> stockRoom()
{
    // Tests address these entries by index and expect exactly six rows: index 1 has stock 3
    // against a minimum of 5 and sells below its purchase price, index 2 is expired and needs
    // set-up, index 3 has no expiry or shelf, index 4 has a negative id and only name_ar, and
    // index 5 stores a time with its expiry. Reordering or inserting entries shifts the expected
    // values.
    return {
        {{"id", 11},
         {"product_name", "باراسيتامول 500 ملغ"},
         {"scientific_name", "Paracetamol"},
         {"barcode", "6291000000015"},
         {"stock_quantity", 120},
         {"minimum_stock_quantity", 20},
         {"purchase_price_iqd", 1500},
         {"sale_price_iqd", 2000},
         {"expiry_date", day(200)},
         {"shelf_location", "A-1"},
         {"notes", "يحفظ بعيداً عن الرطوبة"}},
        {{"id", 12},
         {"product_name", "أموكسيسيلين 250 ملغ"},
         {"barcode", "6291000000022"},
         {"stock_quantity", 3},
         {"minimum_stock_quantity", 5},
         {"purchase_price_iqd", 2500},
         {"sale_price_iqd", 2250},
         {"expiry_date", day(20)},
         {"shelf_location", "B-3"}},
        {{"id", 13},
         {"product_name", "إنسولين جلارجين قلم"},
         {"barcode", "6291000000039"},
         {"stock_quantity", 8},
         {"minimum_stock_quantity", 2},
         {"purchase_price_iqd", 15000},
         {"sale_price_iqd", 18000},
         {"expiry_date", day(-3)},
         {"shelf_location", "ثلاجة"},
         {"requires_setup", true},
         {"receipt_managed", true}},
        {{"id", 14},
         {"product_name", "سيتريزين 10 ملغ"},
         {"barcode", "6291000000046"},
         {"stock_quantity", 0},
         {"minimum_stock_quantity", 0},
         {"purchase_price_iqd", 100},
         {"sale_price_iqd", 150}},
        {{"id", -7},
         {"name_ar", "مادة جديدة لم تُزامن"},
         {"stock_quantity", 6},
         {"minimum_stock_quantity", 5},
         {"sale_price_iqd", 1000},
         {"setup_status", " Pending "},
         {"notes", "   "}},
        {{"id", 16},
         {"product_name", "لوراتادين 10 ملغ"},
         {"barcode", "6291000000060"},
         {"stock_quantity", 40},
         {"minimum_stock_quantity", 10},
         {"purchase_price_iqd", 900},
         {"sale_price_iqd", 1250},
         {"expiry_date", QString(day(400) + "T10:00:00")},
         {"shelf_location", "A-4"}},
    };
}

} // namespace

// The stock badge and the status chip of an item, the table's cells, the
// detail panel, and the table, detail and cards rendered for people to look
// at.
class TestDesktopInventoryViews final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots, and a failure here stops them from running.
    // The theme is therefore in place before any widget is built or measured.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void marks_data()
    {
        // The colours travel as uint because QFETCH must name exactly the type the column was
        // declared with; marks() turns them back into QRgb.
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<uint>("badgeColor");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<uint>("chipColor");
        const auto item = [](qint64 stock, qint64 alert) {
            return QJsonObject{{"stock_quantity", stock}, {"minimum_stock_quantity", alert}};
        };
        // Zero stock with a zero minimum also meets "at or below the minimum", yet it must read as
        // out of stock, so the check for zero comes first.
        QTest::newRow("0/0") << item(0, 0) << "نافد" << uint(colors::danger) << "نافد"
                             << uint(colors::danger);
        QTest::newRow("3/5") << item(3, 5) << "كمية قليلة" << uint(colors::warning) << "ناقص"
                             << uint(colors::warning);
        // The limit is inclusive: 5 in stock with a minimum of 5 is already low, and 6 is the
        // first quantity that counts as available.
        QTest::newRow("5/5") << item(5, 5) << "كمية قليلة" << uint(colors::warning) << "ناقص"
                             << uint(colors::warning);
        QTest::newRow("6/5") << item(6, 5) << "متوفر" << uint(colors::normal) << "متوفر"
                             << uint(colors::normal);
        // The badge speaks only of stock and ignores the expiry, while the chip puts the expiry
        // ahead of the quantity. With 6 against 5 and yesterday's date the two therefore differ.
        QJsonObject expired = item(6, 5);
        expired.insert("expiry_date", day(-1));
        QTest::newRow("expired with stock")
            << expired << "متوفر" << uint(colors::normal) << "منتهي" << uint(colors::danger);
        // An item is still good on its expiry date itself and expires the day after, so the chip
        // falls back to the low stock of 3 against 5.
        QJsonObject expiresToday = item(3, 5);
        expiresToday.insert("expiry_date", day(0));
        QTest::newRow("expires today")
            << expiresToday << "كمية قليلة" << uint(colors::warning) << "ناقص" << uint(colors::warning);
        // Copied from the expired item, so it has 6 in stock, a past date and the flag. Waiting
        // for set-up outranks the expiry in the chip and replaces the available badge.
        QJsonObject pending = expired;
        pending.insert("requires_setup", true);
        // Not for sale until set up: never "متوفر" in teal.
        QTest::newRow("awaiting set-up and expired")
            << pending << "غير جاهز" << uint(colors::warning) << "بانتظار التجهيز" << uint(colors::warning);
        QJsonObject pendingLow = item(3, 5);
        pendingLow.insert("requires_setup", true);
        QTest::newRow("awaiting set-up, low") << pendingLow << "غير جاهز" << uint(colors::warning)
                                              << "بانتظار التجهيز" << uint(colors::warning);
        // The two marks rank differently here: with nothing in stock the badge stays at out of
        // stock, while the chip still reports the pending set-up.
        QJsonObject pendingText = item(0, 0);
        pendingText.insert("setup_status", "PENDING");
        QTest::newRow("set-up status text")
            << pendingText << "نافد" << uint(colors::danger) << "بانتظار التجهيز" << uint(colors::warning);
        // Only a JSON boolean counts as the flag. The string "true" leaves the item an ordinary
        // one with no stock, so both marks agree.
        QJsonObject flagText = item(0, 0);
        flagText.insert("requires_setup", "true");
        QTest::newRow("set-up flag as text is not a flag")
            << flagText << "نافد" << uint(colors::danger) << "نافد" << uint(colors::danger);
    }

    void marks()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, badge);
        QFETCH(uint, badgeColor);
        QFETCH(QString, chip);
        QFETCH(uint, chipColor);
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // comma inside the braces. Only the chip is given a date, since only it depends on the
        // expiry.
        QCOMPARE(inventoryStockBadge(item), (DesktopInventoryMark{badge, QRgb(badgeColor)}));
        QCOMPARE(inventoryStatusChip(item, today()), (DesktopInventoryMark{chip, QRgb(chipColor)}));
    }

    // Which items a delivery document manages, and which still wait for
    // their set-up; the cards' buttons follow the same test.
    void receiptItems_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("managed");
        QTest::newRow("plain") << QJsonObject{} << false << false;
        // Waiting for set-up is enough to make an item managed, even when receipt_managed is
        // absent.
        QTest::newRow("flag") << QJsonObject{{"requires_setup", true}} << true << true;
        // The status is matched without regard to letter case or surrounding blanks.
        QTest::newRow("status in capitals") << QJsonObject{{"setup_status", " PENDING "}} << true << true;
        QTest::newRow("flag as text") << QJsonObject{{"requires_setup", "true"}} << false << false;
        // Finishing the set-up ends the waiting but not the management: receipt_managed keeps the
        // second answer true.
        QTest::newRow("approved") << QJsonObject{{"receipt_managed", true},
                                                 {"requires_setup", false},
                                                 {"setup_status", "completed"}}
                                  << false << true;
    }

    void receiptItems()
    {
        QFETCH(QJsonObject, item);
        QFETCH(bool, waiting);
        QFETCH(bool, managed);
        QCOMPARE(inventoryRequiresReceiptSetup(item), waiting);
        QCOMPARE(inventoryIsReceiptManaged(item), managed);
    }

    void tableCellsAndSelection()
    {
        DesktopInventoryTableModel model;
        model.setRows(stockRoom(), today());
        QCOMPARE(model.rowCount(), 6);
        // Reads the display role, which is what data() returns when no role is named, so these are
        // the texts a view would show.
        const auto cell = [&model](int row, int column) {
            return model.index(row, column).data().toString();
        };
        QCOMPARE(cell(1, DesktopInventoryTableModel::SaleColumn), iqFormat(2250));
        QCOMPARE(cell(1, DesktopInventoryTableModel::AlertLevelColumn), QStringLiteral("5"));
        // Nothing optional: dashes, and the generic reading of the name.
        QCOMPARE(cell(3, DesktopInventoryTableModel::ExpiryColumn), QStringLiteral("-"));
        QCOMPARE(cell(3, DesktopInventoryTableModel::ShelfColumn), QStringLiteral("-"));
        QCOMPARE(cell(4, DesktopInventoryTableModel::BarcodeColumn), QStringLiteral("-"));
        // This item has no product_name, so its name comes from name_ar.
        QCOMPARE(cell(4, DesktopInventoryTableModel::NameColumn), QStringLiteral("مادة جديدة لم تُزامن"));
        // The stored status is " Pending ", with blanks and mixed case, and must still lead to the
        // waiting chip.
        QCOMPARE(cell(4, DesktopInventoryTableModel::StatusColumn), QStringLiteral("بانتظار التجهيز"));
        // An expiry stored with a time shows as stored.
        QCOMPARE(cell(5, DesktopInventoryTableModel::ExpiryColumn), QString(day(400) + "T10:00:00"));
        QCOMPARE(model.index(0, 1).data(DesktopInventoryTableModel::SecondLineRole).toString(),
                 QStringLiteral("Paracetamol"));

        // Ticked rows and the focused one are shown selected.
        model.setSelection({12}, 13);
        // The selection is given as ids, not rows: the ticked id 12 sits at row 1 and the focused
        // id 13 at row 2, so row 0 is neither.
        QVERIFY(!model.isShownSelected(0));
        QVERIFY(model.isShownSelected(1));
        QVERIFY(model.isShownSelected(2));
        QVERIFY(model.isTicked(1));
        QVERIFY(!model.isTicked(2));
        // The box follows the shown selection rather than the tick: row 2 is merely focused, yet
        // its check state is Checked.
        QCOMPARE(model.index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // A negative id is looked up like any other and is not mistaken for "not found".
        QCOMPARE(model.rowOfId(-7), 4);
    }

    void detailLines()
    {
        DesktopInventoryDetail detail;
        // Before an item is set the panel has no lines at all, rather than a set of dashes.
        QVERIFY(detail.lines().isEmpty());
        const QList<QJsonObject> items = stockRoom();
        detail.setItem(items.at(1));
        const QList<std::pair<QString, QString>> lines = detail.lines();
        QCOMPARE(lines.size(), 9);
        // A sale price below the purchase price: a negative margin.
        QCOMPARE(lines.at(5), (std::pair<QString, QString>{QStringLiteral("هامش الوحدة"), iqFormat(-250)}));
        // The line above compares the formatter with itself, so this pins down that a loss really
        // is shown with a leading minus sign: 2250 - 2500 = -250.
        QVERIFY(iqFormat(-250).startsWith(u'-'));
        // Stock is valued at the purchase price: 3 x 2500 = 7500, where the sale price would give
        // 6750.
        QCOMPARE(lines.at(6), (std::pair<QString, QString>{QStringLiteral("قيمة المخزون"), iqFormat(7500)}));
        QCOMPARE(detail.notes(), QString());
        detail.setItem(items.at(0));
        QCOMPARE(detail.notes(), QStringLiteral("يحفظ بعيداً عن الرطوبة"));
        // Notes of blanks only show no notes section.
        detail.setItem(items.at(4));
        QCOMPARE(detail.notes(), QString());
        // Values the item lacks keep their line and show a dash.
        QCOMPARE(detail.lines().at(0).second, QStringLiteral("-"));
        QCOMPARE(detail.lines().at(7).second, QStringLiteral("-"));
    }

    // A name, scientific name or note with a long word wraps inside the
    // panel: every figure beside it stays whole and in view.
    void longWordsNeverCutTheFigures_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << QStringLiteral("product_name");
        QTest::newRow("scientific name") << QStringLiteral("scientific_name");
        QTest::newRow("notes") << QStringLiteral("notes");
    }

    // Puts one unbreakable word into the field named by the data row, shows the panel at its
    // minimum width, then measures the labels that hold the figures.
    void longWordsNeverCutTheFigures()
    {
        QFETCH(QString, key);
        const QString word = QStringLiteral("AmoxicillinClavulanateSuspensionForChildren875mgPerFiveMl");
        QJsonObject item = stockRoom().at(1);
        // Sets known values for two lines checked below; insert replaces the stock of 3 and the
        // shelf already in the item.
        item.insert(QStringLiteral("stock_quantity"), 12);
        item.insert(QStringLiteral("shelf_location"), QStringLiteral("Z-9"));
        item.insert(key, word);
        QWidget page;
        auto *row = new QHBoxLayout(&page);
        auto *detail = new DesktopInventoryDetail(&page);
        row->addWidget(detail);
        detail->setItem(item);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The long word must not push the panel wider, so the measurements below are taken at its
        // narrowest.
        QCOMPARE(detail->width(), detail->minimumWidth());
        // What the item holds is reported unchanged.
        if (key == QStringLiteral("product_name"))
            QCOMPARE(detail->title(), word);
        if (key == QStringLiteral("notes"))
            QCOMPARE(detail->notes(), word);
        const auto *scroll = detail->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const QRect viewport = scroll->viewport()->rect();
        // Content wider than the viewport would leave part of it out of sight at the side.
        QVERIFY2(scroll->widget()->width() <= viewport.width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(scroll->widget()->width()).arg(viewport.width())));
        const QList<std::pair<QString, QString>> lines = detail->lines();
        QCOMPARE(lines.at(1).second, QStringLiteral("12"));
        QCOMPARE(lines.at(8).second, QStringLiteral("Z-9"));
        // Counts the labels actually measured, so the loop cannot pass merely because it matched
        // none.
        int checked = 0;
        for (const QLabel *label : scroll->widget()->findChildren<QLabel *>()) {
            // Figures are recognised by their text: a label counts when it equals the value of
            // some detail line.
            const bool figure = std::any_of(lines.cbegin(), lines.cend(), [label](const auto &line) {
                return !line.second.isEmpty() && line.second == label->text();
            });
            if (!figure || !label->isVisible())
                continue;
            // Label positions are relative to their parent, so they are mapped to the viewport
            // before being compared with its edges.
            const QRect shown(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
            // Sideways: the panel scrolls up and down, never to the sides.
            QVERIFY2(shown.left() >= 0 && shown.right() <= viewport.right(), qPrintable(label->text()));
            // A label narrower than its text on one line would show the figure cut off.
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->text()));
            ++checked;
        }
        QVERIFY(checked >= 8);
        // Five letters are enough to give each data row its own picture: produ, scien and notes.
        korvi::test::saveScreenshot(&page, QStringLiteral("inventory-detail-long-") + key.left(5));
    }

    void rendered()
    {
        // Declared before both views so that it outlives them; setModel does not take ownership,
        // and the table and the cards share this one model.
        DesktopInventoryTableModel model;
        model.setRows(stockRoom(), today());
        model.setSelection({11}, 13);

        QWidget wide;
        wide.resize(1440, 560);
        auto *row = new QHBoxLayout(&wide);
        auto *table = new QTableView(&wide);
        table->setModel(&model);
        // A view does not own its delegate either, so the table is also made its parent and
        // deletes it.
        table->setItemDelegate(new DesktopInventoryTableDelegate(table));
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(DesktopInventoryTableDelegate::rowHeight);
        table->horizontalHeader()->setSectionResizeMode(DesktopInventoryTableModel::NameColumn,
                                                        QHeaderView::Stretch);
        table->setShowGrid(false);
        // The stretch of 1 gives spare width to the table, while the detail panel has none.
        row->addWidget(table, 1);
        auto *detail = new DesktopInventoryDetail(&wide);
        // The same item as the focused id 13, so the panel matches the row shown selected in the
        // table.
        detail->setItem(stockRoom().at(2));
        row->addWidget(detail);
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        korvi::test::saveScreenshot(&wide, QStringLiteral("inventory-views-table"));

        QListView cards;
        cards.resize(880, 700);
        cards.setModel(&model);
        auto *delegate = new DesktopInventoryCardDelegate(&cards);
        cards.setItemDelegate(delegate);
        cards.setUniformItemSizes(true);
        cards.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cards));
        korvi::test::saveScreenshot(&cards, QStringLiteral("inventory-views-cards"));

        // A click on a card's box asks for its row.
        QList<int> asked;
        // Records the row of every request, so both a missing signal and an extra one show up in
        // the final comparison.
        connect(delegate, &DesktopInventoryCardDelegate::toggleRequested, this,
                [&asked](const QModelIndex &index) { asked.append(index.row()); });
        // visualRect answers in viewport coordinates, which is why the clicks go to the viewport
        // and not to the list itself.
        const QRect second = cards.visualRect(model.index(1, 0));
        QTest::mouseClick(cards.viewport(), Qt::LeftButton, {},
                          DesktopInventoryCardDelegate::checkRect(second, cards.layoutDirection()).center());
        // The middle of the card lies outside the box and must ask for nothing, so the list still
        // holds just the one entry from the first click.
        QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(asked, QList<int>{1});
    }
};

// Supplies main() with the application object the widgets need. The class has Q_OBJECT inside a
// .cpp file, so moc's output is included by name below, and that name must follow the file's.
QTEST_MAIN(TestDesktopInventoryViews)
#include "tst_desktop_inventory_views.moc"
