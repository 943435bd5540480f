/*
 * Exercises the pharmacy management page, its summary, profile, sales and reports views, and its
 * two dialogs as live widgets inside one test process. The page and the sale dialog get no client,
 * so loads settle as failed and a sale is judged only by the checks that run before sending. The
 * views are built straight from JSON records or figure structs, then read back through their
 * accessors as the text a user would see. Many tests come in pairs: a slot ending in _data fills a
 * table, and the slot of the same name runs once per row. The theme is installed once before them,
 * and the helpers at the top supply the session, page context and sample records.
 */
#include "app/desktop/korvi_desktop_bar_list.h"
#include "app/screens/management/management_dashboard_view.h"
#include "app/screens/management/management_new_sale_dialog.h"
#include "app/screens/management/management_profile_view.h"
#include "app/screens/management/management_sales_view.h"
#include "app/screens/management/pharmacy_management_page.h"
#include "app/screens/management/pharmacy_management_parts.h"
#include "app/screens/management/pharmacy_profile_dialog.h"
#include "app/screens/pos/korvi_unit_selector.h"
#include "app/screens/shell/korvi_shell_events.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_metric_tile.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

using management_ui::ManagementInfoCard;

namespace {

// Builds a signed-in user with the pharmacy_admin role and active status. The values are fixed, so
// the tests need no login step.
AuthSession ownerSession()
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 41;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.roles = {QStringLiteral("pharmacy_admin")};
    return AuthSession(fields);
}

// What the shell hands the page, without a shell.
struct PageContext
{
    // Member order matters here: the initializer of context reads session and events, and members
    // are initialized in the order they are declared, so both must stay above it.
    AuthSession session = ownerSession();
    KorviShellEvents events;
    KorviModulePageContext context{
        .moduleId = QStringLiteral("operations"), .session = session, .events = events};
};

// Collects the displayed values in tile order, so one comparison checks both the texts and their
// positions.
QStringList tileValues(const QList<KorviMetricTile *> &tiles)
{
    QStringList values;
    for (const KorviMetricTile *tile : tiles)
        values.append(tile->value());
    return values;
}

QStringList cardTitles(const QList<ManagementInfoCard *> &cards)
{
    QStringList titles;
    for (const ManagementInfoCard *card : cards)
        titles.append(card->title());
    return titles;
}

// Gives an empty string both when there is no snack bar and when there is one that is hidden.
// Comparing the result with an empty text therefore asserts that no message is on screen.
QString snackOf(QWidget *widget)
{
    KorviSnackBar *bar = KorviSnackBar::current(widget);
    return bar != nullptr && bar->isVisible() ? bar->text() : QString();
}

// Makes one entry for an item's sale_units list. The factor is how many base units go into this
// unit, so with a factor of 10 a stock of 25 base units gives 2 whole boxes. Entries are always
// sellable and active; only the base flag decides between the two codes.
QJsonObject unitRecord(qint64 id, const QString &name, qint64 factor, qint64 price, qint64 minimum, bool base)
{
    return QJsonObject{{"id", id},
                       {"code", base ? QStringLiteral("base") : QStringLiteral("box")},
                       {"name_ar", name},
                       {"factor_to_base", factor},
                       {"unit_price_iqd", price},
                       {"is_base", base},
                       {"can_sell", true},
                       {"is_active", true},
                       {"minimum_order_quantity", minimum}};
}

} // namespace

// The management page's tabs and dialogs on their own: which tab a page
// shows, how the summary reads its figures, what the profile and the
// reports show, and the checks of the sale before anything is sent.
class TestPharmacyManagementPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test. If the theme fails to install, the remaining
    // tests are not run, rather than measuring unstyled widgets.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    // One row lies past the last tab, one before the first and one inside the range: 7 becomes 4,
    // -1 becomes 0, and 3 stays 3.
    void initialTabIsClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::newRow("seven shows the profile") << 7 << 4;
        QTest::newRow("minus one shows the summary") << -1 << 0;
        QTest::newRow("reports as asked") << 3 << 3;
    }

    void initialTabIsClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        // The clamp is checked by itself first. The page below then receives the raw number, which
        // shows that its constructor applies the same clamp and does not rely on the caller.
        QCOMPARE(PharmacyManagementPage::safeInitialTab(asked), shown);
        // Without a client the shown tab's load fails; only that tab loads.
        PageContext context;
        // The context is declared ahead of the page, so it is destroyed after it and stays valid
        // for the page's whole life.
        PharmacyManagementPage page(asked, true, nullptr, context.context);
        QCOMPARE(page.stack()->currentIndex(), shown);
        // Runs the event loop until the page reports that no load is pending. Counts and states
        // are read only after this, when they can no longer change under the test.
        QVERIFY(QTest::qWaitFor([&] { return page.isIdle(); }));
        for (int tab = 0; tab < PharmacyManagementPage::tabCount; ++tab) {
            // The inventory tab's count is left out of the comparison, so this test makes no
            // statement about how often that tab loads.
            if (tab == PharmacyManagementPage::InventoryTab)
                continue;
            QCOMPARE(page.loadCount(tab), tab == shown ? 1 : 0);
        }
        // Failed is the settled state expected without a client. The tab must still have a body to
        // show, which the next check confirms.
        QCOMPARE(page.loadState(shown), PharmacyManagementPage::LoadState::Failed);
        QVERIFY(page.tabBody(shown) != nullptr);
    }

    // The numbers are tab positions in the page's stack. All these tabs fail for the same reason,
    // so only the title tells them apart.
    void failedLoadsShowTheirTitle_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("title");
        QTest::newRow("summary") << 0 << QStringLiteral("تعذر تحميل الإدارة");
        QTest::newRow("sales") << 2 << QStringLiteral("تعذر تحميل المبيعات");
        QTest::newRow("reports") << 3 << QStringLiteral("تعذر تحميل التقارير");
        QTest::newRow("profile") << 4 << QStringLiteral("تعذر تحميل البيانات");
    }

    void failedLoadsShowTheirTitle()
    {
        QFETCH(int, tab);
        QFETCH(QString, title);
        PageContext context;
        PharmacyManagementPage page(tab, true, nullptr, context.context);
        QVERIFY(QTest::qWaitFor([&] { return page.isIdle(); }));
        // The failure notice may sit inside the tab's body or be the body itself. findChild
        // searches descendants only and never returns the object it is called on, so the second
        // case needs the cast below.
        auto *failed = page.tabBody(tab)->findChild<KorviEmptyState *>(QStringLiteral("management-failed"));
        if (failed == nullptr)
            failed = qobject_cast<KorviEmptyState *>(page.tabBody(tab));
        // The cast also gives null for a body of another type, so this stops the test before the
        // pointer is used.
        QVERIFY(failed != nullptr);
        // Stays true once a label matches, so the title may be in whichever label of the notice.
        // The match is on the whole text, not a part of it.
        bool titled = false;
        for (const QLabel *label : failed->findChildren<QLabel *>())
            titled = titled || label->text() == title;
        QVERIFY2(titled, qPrintable(title));
        // No retry control on a failed load.
        QVERIFY(failed->actionButton() == nullptr);
    }

    // Texts of digits and real numbers count as figures, and reals lose their fraction: 3.9 shows
    // as 3, not 4. Zero is a known figure and shows as 0, while unreadable, null or absent values
    // show a dash.
    void figuresAreReadLeniently_data()
    {
        QTest::addColumn<QJsonValue>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("digits in a text") << QJsonValue(QStringLiteral("12")) << QStringLiteral("12");
        QTest::newRow("a real number is truncated") << QJsonValue(3.9) << QStringLiteral("3");
        QTest::newRow("zero") << QJsonValue(0) << QStringLiteral("0");
        QTest::newRow("a text that is no number") << QJsonValue(QStringLiteral("x")) << QStringLiteral("—");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QStringLiteral("—");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("—");
    }

    void figuresAreReadLeniently()
    {
        QFETCH(QJsonValue, sent);
        QFETCH(QString, shown);
        // The low stock count is a fixed neighbour: it must still read as 1 whatever is sent
        // beside it, so one unreadable figure does not spoil the others.
        QJsonObject inventory{{"low_stock_count", 1}};
        QJsonObject today;
        // An undefined value stands for a key that is not there, so nothing is inserted for that
        // row and both records go without it.
        if (!sent.isUndefined()) {
            inventory.insert(QStringLiteral("items_count"), sent);
            today.insert(QStringLiteral("count"), sent);
        }
        const ManagementDashboardFigures figures =
            ManagementDashboardFigures::fromJson({{"inventory", inventory}, {"sales_today", today}});
        // The same value is sent under two keys in two different records, which holds both to the
        // same reading rules.
        QCOMPARE(countFigureText(figures.itemsCount), shown);
        QCOMPARE(countFigureText(figures.salesTodayCount), shown);
        QCOMPARE(figures.lowStockCount, std::optional<qint64>(1));
        // No "orders" record (the local copy's dashboard has none): the
        // active orders are unknown, not none.
        QCOMPARE(figures.activeOrders, std::nullopt);
        ManagementDashboardView view(figures, {});
        // Tile 3 and follow-up row 2 both show the active orders, so the unknown figure must
        // appear as a dash in both places.
        QCOMPARE(view.tiles().at(3)->value(), QStringLiteral("—"));
        QCOMPARE(view.followUpRows().at(2).second, QStringLiteral("—"));
    }

    // The figures are set directly, without JSON, so this covers only how the view writes known
    // values.
    void summaryShowsCountsPlainAndMoneyFormatted()
    {
        ManagementDashboardFigures figures;
        // The item count and the stock value below share the number 12345 on purpose of contrast:
        // the count must appear as 12345 and the money as 12,345 with the currency.
        figures.itemsCount = 12345;
        figures.lowStockCount = 7;
        figures.stockValueIqd = 12345;
        figures.saleValueIqd = 20000;
        figures.salesTodayIqd = 1500000;
        figures.salesTodayCount = 3;
        figures.activeOrders = 0;
        ManagementDashboardView view(figures, {});
        view.resize(1450, 800);
        // The order is items, low stock, today's sales, active orders, stock value, sale value.
        // Active orders is a known zero here, so its tile shows 0 and not a dash.
        QCOMPARE(
            tileValues(view.tiles()),
            (QStringList{QStringLiteral("12345"), QStringLiteral("7"), QStringLiteral("1,500,000 د.ع"),
                         QStringLiteral("0"), QStringLiteral("12,345 د.ع"), QStringLiteral("20,000 د.ع")}));
        QCOMPARE(view.followUpRows().size(), 4);
        QCOMPARE(view.followUpRows().at(0).second, QStringLiteral("12345"));
        // Today's number of sales has no tile of its own; it is found in the last follow-up row,
        // next to its label.
        QCOMPARE(view.followUpRows().at(3), std::pair(QStringLiteral("فواتير اليوم"), QStringLiteral("3")));
        QVERIFY(!view.bars()->showsEmptyMessage());
        // A full bar fits the larger of the two stock values, 20000 against 12345. The first bar's
        // fraction is not pinned here.
        QCOMPARE(view.bars()->fractions().at(1), 1.0);
    }

    void summaryWithoutStockValuesShowsTheEmptyText()
    {
        // An empty object leaves the figures unknown rather than zero, and the bar list then shows
        // its message in place of bars.
        ManagementDashboardView view(ManagementDashboardFigures::fromJson({}), {});
        QVERIFY(view.bars()->showsEmptyMessage());
    }

    // Tile columns and the panel arrangement change at different widths: 1080 and 800 both give
    // three columns, but only 1080 keeps the panels side by side. A change to one threshold should
    // be checked against both expectations.
    void summaryFollowsTheWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("1450") << 1450 << 4 << true;
        QTest::newRow("1080") << 1080 << 3 << true;
        QTest::newRow("800") << 800 << 3 << false;
        QTest::newRow("1600") << 1600 << 6 << true;
    }

    void summaryFollowsTheWidth()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(bool, sideBySide);
        ManagementDashboardView view(ManagementDashboardFigures::fromJson({}), {});
        view.resize(width, 700);
        // Qt holds back the resize event of a hidden widget until it is shown. Without showing the
        // view and processing events, the positions read below could be those from before the
        // layout ran.
        view.show();
        QCoreApplication::processEvents();
        QCOMPARE(view.layoutMetrics().columns, columns);
        QCOMPARE(view.panelsSideBySide(), sideBySide);
        // The tiles of the first row share one line.
        const QList<KorviMetricTile *> &tiles = view.tiles();
        // With 4 columns, tile 3 must be level with tile 0 and tile 4 must be lower. With 6
        // columns the six tiles fill one row, so the size check keeps the next access inside the
        // list.
        QCOMPARE(tiles.at(columns - 1)->y(), tiles.at(0)->y());
        if (columns < tiles.size())
            QVERIFY(tiles.at(columns)->y() > tiles.at(0)->y());
    }

    // The first card has the name as title and the licence as subtitle; the other three have fixed
    // titles with the value beneath. A phone sent as a number is written out in digits, and a
    // missing or null value becomes a hyphen. Markup in an address comes back as the characters
    // that were sent.
    void profileCardsShowTheProfileAsText_data()
    {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("subtitles");
        QTest::newRow("full") << QJsonObject{{"name_ar", "صيدلية النور"},
                                             {"license_number", "L-9"},
                                             {"phone", 7701234567LL},
                                             {"manager_name", "سارة"},
                                             {"address", "بغداد"}}
                              << QStringList{"صيدلية النور", "الهاتف", "المسؤول", "العنوان"}
                              << QStringList{"إجازة: L-9", "7701234567", "سارة", "بغداد"};
        QTest::newRow("missing and null") << QJsonObject{{"phone", QJsonValue::Null}}
                                          << QStringList{"الصيدلية", "الهاتف", "المسؤول", "العنوان"}
                                          << QStringList{"إجازة: -", "-", "-", "-"};
        // The fallback name is only for a missing name.
        QTest::newRow("empty name") << QJsonObject{{"name_ar", ""}, {"address", "<b>x</b>"}}
                                    << QStringList{"", "الهاتف", "المسؤول", "العنوان"}
                                    << QStringList{"إجازة: -", "-", "-", "<b>x</b>"};
    }

    void profileCardsShowTheProfileAsText()
    {
        QFETCH(QJsonObject, profile);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, subtitles);
        ManagementProfileView view(profile, {});
        // Titles and subtitles are compared as whole lists, so a missing, extra or reordered card
        // fails too.
        QCOMPARE(cardTitles(view.cards()), titles);
        QStringList shown;
        for (const ManagementInfoCard *card : view.cards())
            shown.append(card->subtitle());
        QCOMPARE(shown, subtitles);
        QVERIFY(view.printSlot() != nullptr);
        QCOMPARE(view.printSlot()->objectName(), QStringLiteral("management-profile-print-slot"));
    }

    // The six texts are matched to their keys by position, so the order of fields, texts and keys
    // must change together. The name is first, the phone second and the internal notes last.
    void profileDialogSendsSixTrimmedTexts()
    {
        const QJsonObject profile{
            {"name_ar", "صيدلية النور"}, {"phone", 7701234567LL}, {"internal_notes", "سطر"}};
        PharmacyProfileDialog dialog(nullptr, profile);
        // The numeric phone is turned into text for editing, and the three keys the profile lacks
        // open as empty fields.
        QCOMPARE(dialog.texts(), (QStringList{"صيدلية النور", "7701234567", "", "", "", "سطر"}));
        // Six empty texts must still give six entries. A field the user clears is thus sent as an
        // empty string and not left out of the changes.
        const QJsonObject emptied = PharmacyProfileDialog::changesFor(QStringList(6, QString()));
        QCOMPARE(emptied.size(), 6);
        for (const QString &key : PharmacyProfileDialog::keys())
            QCOMPARE(emptied.value(key), QJsonValue(QString()));
        // Blanks, tabs and line ends are cut at both ends only. A lone tab becomes an empty text,
        // and the phone stays a string, which keeps the leading zero of 0770.
        const QJsonObject trimmed =
            PharmacyProfileDialog::changesFor({"  اسم ", " 0770 ", "", "\t", "شارع  ", " ملاحظة\n"});
        QCOMPARE(trimmed.value(QStringLiteral("name_ar")).toString(), QStringLiteral("اسم"));
        QCOMPARE(trimmed.value(QStringLiteral("phone")).toString(), QStringLiteral("0770"));
        QCOMPARE(trimmed.value(QStringLiteral("whatsapp_phone")).toString(), QString());
        QCOMPARE(trimmed.value(QStringLiteral("internal_notes")).toString(), QStringLiteral("ملاحظة"));
    }

    // The dialog opens in the name, and Enter in a field saves.
    void profileDialogKeys()
    {
        PharmacyProfileDialog dialog(nullptr, {{"name_ar", "صيدلية النور"}});
        dialog.show();
        // Keyboard focus is reported only for an active window, so the focus check has to wait for
        // activation and not merely for the dialog to be shown.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto *name = dialog.findChild<KorviFormField *>(QStringLiteral("profile-name_ar"));
        QVERIFY(name != nullptr);
        QCOMPARE(QApplication::focusWidget(), name->edit());
        auto *save = dialog.findChild<QPushButton *>(QStringLiteral("profile-save"));
        QVERIFY(save != nullptr);
        // The spy has to be connected before the key is sent, as it records only signals emitted
        // after its creation.
        QSignalSpy pressed(save, &QPushButton::clicked);
        QTest::keyClick(name->edit(), Qt::Key_Return);
        // Exactly one click is required: a field handler and a default button both reacting to the
        // same Enter would count two.
        QCOMPARE(pressed.size(), 1);
    }

    // In a full-size window the whole form shows; in the smallest one the
    // fields scroll inside the dialog, and "حفظ البيانات" stays in view
    // under them in both.
    void profileDialogShowsItsSaveButton_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1440 x 900") << QSize(1440, 900) << false;
        QTest::newRow("1080 x 680") << QSize(1080, 680) << true;
    }

    void profileDialogShowsItsSaveButton()
    {
        QFETCH(QSize, window);
        QFETCH(bool, scrolls);
        QWidget shell;
        shell.resize(window);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The dialog is a local object with a parent. Declared after the shell, it is destroyed
        // first and leaves the parent's child list; in the opposite order the shell would try to
        // delete an object on the stack.
        PharmacyProfileDialog dialog(nullptr, {{"name_ar", "صيدلية النور"}}, &shell);
        // Changing window flags hides a widget, so this must come before show.
        dialog.setWindowFlag(Qt::Dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The dialog leaves at least 40 pixels of the window's height free: it may be at most 860
        // high in the 900 window and 640 in the 680 one.
        QVERIFY(dialog.height() <= window.height() - 40);
        auto *save = dialog.findChild<QPushButton *>(QStringLiteral("profile-save"));
        auto *scroll = dialog.findChild<QScrollArea *>();
        QVERIFY(save != nullptr && scroll != nullptr);
        // The button's position is relative to its own parent, so it is mapped to the dialog's
        // coordinates before the two rectangles are compared.
        const QRect shown(save->mapTo(&dialog, QPoint(0, 0)), save->size());
        QVERIFY(save->isVisible());
        QVERIFY(dialog.rect().contains(shown));
        // Being outside the scroll area is what keeps the button in place while the fields move.
        QVERIFY(!scroll->isAncestorOf(save));
        // A scroll bar maximum above zero means the form is taller than its viewport.
        QCOMPARE(scroll->verticalScrollBar()->maximum() > 0, scrolls);
        // The width is part of the name, so the two rows save separate pictures.
        korvi::test::saveScreenshot(&dialog, QStringLiteral("profile-dialog-%1").arg(window.width()));
    }

    // The item count is the length of the items list, so two empty objects count as 2. The total
    // is cut and not rounded: 2500.7 shows as 2,500. An empty record falls back to a generic
    // title, no items, a zero total and cash.
    void saleCards_data()
    {
        QTest::addColumn<QJsonObject>("sale");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("full") << QJsonObject{{"sale_number", "S-1"},
                                             {"items", QJsonArray{QJsonObject{}, QJsonObject{}}},
                                             {"total_iqd", 2500.7},
                                             {"payment_method", "card"}}
                              << QStringLiteral("S-1 • 2 مادة") << QStringLiteral("2,500 د.ع • card");
        QTest::newRow("bare") << QJsonObject{} << QStringLiteral("بيع • 0 مادة")
                              << QStringLiteral("0 د.ع • cash");
    }

    void saleCards()
    {
        QFETCH(QJsonObject, sale);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(ManagementSalesView::titleOf(sale), title);
        QCOMPARE(ManagementSalesView::subtitleOf(sale), subtitle);
    }

    void salesListStates()
    {
        ManagementSalesView empty(false, std::nullopt, {}, {}, {});
        QVERIFY(empty.findChild<KorviEmptyState *>(QStringLiteral("sales-empty")) != nullptr);
        // A sale can be started from an empty list too, so the button must not depend on there
        // being sales to show.
        QVERIFY(empty.saleButton()->isEnabled());
        QCOMPARE(empty.printSlot()->objectName(), QStringLiteral("management-sales-print-slot"));
        ManagementSalesView listed(false, std::nullopt,
                                   {QJsonObject{{"sale_number", "A"}}, QJsonObject{{"sale_number", "B"}}}, {},
                                   {});
        // The cards follow the order of the records given, and a record without items counts as 0.
        QCOMPARE(cardTitles(listed.cards()), (QStringList{"A • 0 مادة", "B • 0 مادة"}));
    }

    void reports()
    {
        // Mixes the forms the view must accept: a count sent as text, a total with a fraction, and
        // lists. For low stock and expiring items only the list length is shown, so plain numbers
        // serve as entries.
        const QJsonObject answer{
            {"sales", QJsonObject{{"count", "14"}, {"total_iqd", 98765.4}}},
            {"inventory", QJsonObject{{"low_stock", QJsonArray{1, 2, 3}}, {"expiring_soon", QJsonArray{1}}}},
            {"top_items", QJsonArray{QJsonObject{{"product_name_snapshot", "باراسيتامول"},
                                                 {"total_quantity", 9},
                                                 {"total_iqd", 4500}},
                                     QJsonObject{}}}};
        ManagementReportsView view(ManagementReportsFigures{answer, {}, {}, {}}, {});
        QCOMPARE(tileValues(view.tiles()), (QStringList{"14", "98,765 د.ع", "3", "1"}));
        // The second top item is an empty object. It still gets a card, with a generic name and
        // zeros, and is not skipped.
        QCOMPARE(cardTitles(view.cards()), (QStringList{"باراسيتامول", "مادة"}));
        QCOMPARE(view.cards().at(0)->subtitle(), QStringLiteral("الكمية: 9 • 4,500 د.ع"));
        QCOMPARE(view.cards().at(1)->subtitle(), QStringLiteral("الكمية: 0 • 0 د.ع"));

        // An answer without its figures: those are unknown; its lists are empty.
        ManagementReportsView bare(ManagementReportsFigures{QJsonObject{}, {}, {}, {}}, {});
        QCOMPARE(tileValues(bare.tiles()), (QStringList{"—", "—", "0", "0"}));
        // With no top items the list holds a single card carrying a message, so the number of
        // cards cannot be taken as the number of items.
        QCOMPARE(cardTitles(bare.cards()), QStringList{QStringLiteral("لا توجد بيانات كافية")});
    }

    // Fractions, separators and signs are refused outright, not trimmed to the digits before them.
    // The last row is larger than 9223372036854775807, the greatest qint64, and must be refused
    // rather than wrapped or capped. An empty text is accepted as zero, so callers that need a
    // positive number must check for it themselves.
    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("read");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "12" << qint64(12) << true;
        QTest::newRow("blanks around") << " 7 " << qint64(7) << true;
        QTest::newRow("empty is zero") << "" << qint64(0) << true;
        QTest::newRow("Arabic digits") << "١٢" << qint64(12) << true;
        QTest::newRow("a fraction") << "12.5" << qint64(0) << false;
        QTest::newRow("a separator") << "1,500" << qint64(0) << false;
        QTest::newRow("negative") << "-3" << qint64(0) << false;
        QTest::newRow("beyond range") << "99999999999999999999" << qint64(0) << false;
    }

    void wholeNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, read);
        QFETCH(bool, accepted);
        const std::optional<qint64> value = ManagementNewSaleDialog::wholeNumber(typed);
        QCOMPARE(value.has_value(), accepted);
        // Refused rows have no value to read, and dereferencing an empty optional is undefined, so
        // their read column is only a filler.
        if (accepted)
            QCOMPARE(*value, read);
    }

    void saleWithoutUnitsSellsInTheBaseUnit()
    {
        ManagementNewSaleDialog dialog(nullptr);
        dialog.show();
        // Nothing can be recorded until an item is chosen; the last check of this test sees the
        // button enabled after the choice.
        QVERIFY(!dialog.recordButton()->isEnabled());
        // The item has no sale_units, so the dialog makes one unit from the item's own fields: its
        // id comes from product_unit_id, here sent as text, and its price from sale_price_iqd.
        dialog.selectItem({{"id", 5},
                           {"product_name", "شراب"},
                           {"stock_quantity", 8},
                           {"sale_price_iqd", 2750.9},
                           {"product_unit_id", "12"}});
        QCOMPARE(dialog.units().size(), 1);
        QCOMPARE(dialog.selectedUnit()->nameAr(), QStringLiteral("وحدة أساسية"));
        QCOMPARE(dialog.selectedUnit()->id(), qint64(12));
        // The price is cut to 2750 and written without a separator. The whole number reader
        // refuses separators, so a formatted price in this field could not be read back.
        QCOMPARE(dialog.priceField()->text(), QStringLiteral("2750"));
        QCOMPARE(dialog.quantityField()->text(), QStringLiteral("1"));
        // One unit: no drop-down.
        QVERIFY(!dialog.unitSelector()->isVisibleTo(&dialog));
        // This unit counts as one base unit, so the stock of 8 is also the available amount.
        QCOMPARE(dialog.minimumLine()->text(),
                 QStringLiteral("الحد الأدنى: 1 وحدة أساسية • المتاح: 8 وحدة أساسية"));
        QVERIFY(dialog.recordButton()->isEnabled());
    }

    // Each check stops the sale before anything is sent (the dialog has
    // no client here: a sale that got past them would not be recorded).
    void saleChecks_data()
    {
        // Stock is in base units, while the minimum and quantity are in the chosen unit. A stock
        // of 5 with a factor of 10 makes 0 boxes available, and 25 makes 2, so asking for 3 is
        // refused. In the first row 5 boxes are available, which leaves the minimum of 2 as the
        // only reason to refuse 1.
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("factor");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fieldError");
        QTest::newRow("below the minimum")
            << qint64(50) << qint64(10) << qint64(2) << "1"
            << "5000" << QStringLiteral("الحد الأدنى للبيع هو 2 علبة.") << QString();
        QTest::newRow("nothing available") << qint64(5) << qint64(10) << qint64(1) << "1"
                                           << "5000" << QStringLiteral("المتاح هو 0 علبة فقط.") << QString();
        QTest::newRow("more than available")
            << qint64(25) << qint64(10) << qint64(1) << "3"
            << "5000" << QStringLiteral("المتاح هو 2 علبة فقط.") << QString();
        QTest::newRow("no price") << qint64(50) << qint64(10) << qint64(1) << "1"
                                  << "0" << QStringLiteral("يوجد سعر بيع غير صالح داخل الفاتورة.")
                                  << QString();
        // Text that is not a whole number is reported at the field itself and not in the snack
        // bar, so this row expects an empty message.
        QTest::newRow("a fraction") << qint64(50) << qint64(10) << qint64(1) << "1.5"
                                    << "5000" << QString()
                                    << QStringLiteral("أدخل رقماً صحيحاً لا يقل عن صفر.");
    }

    void saleChecks()
    {
        QFETCH(qint64, stock);
        QFETCH(qint64, factor);
        QFETCH(qint64, minimum);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, message);
        QFETCH(QString, fieldError);
        ManagementNewSaleDialog dialog(nullptr);
        dialog.resize(720, 700);
        dialog.show();
        dialog.selectItem({{"id", 9},
                           {"product_name", "أموكسيسيلين"},
                           {"stock_quantity", stock},
                           {"sale_price_iqd", 500},
                           {"sale_units", QJsonArray{unitRecord(1, QStringLiteral("شريط"), 1, 500, 1, true),
                                                     unitRecord(2, QStringLiteral("علبة"), factor, 5000,
                                                                minimum, false)}}});
        QCOMPARE(dialog.units().size(), 2);
        // The base unit is chosen first; the drop-down offers both.
        QCOMPARE(dialog.selectedUnit()->nameAr(), QStringLiteral("شريط"));
        QVERIFY(dialog.unitSelector()->isVisibleTo(&dialog));
        // Picks whichever unit is not the base one, so the test does not depend on the order in
        // which the dialog lists them.
        dialog.selectUnit(dialog.units().at(0).isBase() ? dialog.units().at(1) : dialog.units().at(0));
        QCOMPARE(dialog.selectedUnit()->nameAr(), QStringLiteral("علبة"));
        // Choosing a unit puts its minimum in the quantity field. The row's own quantity is
        // therefore typed after the choice, or it would be overwritten.
        QCOMPARE(dialog.quantityField()->text(), QString::number(minimum));
        dialog.quantityField()->edit()->setText(quantity);
        dialog.priceField()->edit()->setText(price);
        QTest::mouseClick(dialog.recordButton(), Qt::LeftButton);
        // For the fraction row the expected message is empty, so this also proves that no snack
        // bar is showing; for the other rows the field error below must be empty.
        QCOMPARE(snackOf(&dialog), message);
        QCOMPARE(dialog.quantityField()->error(), fieldError);
        // After a refusal the dialog is idle and still open, so the user can correct the entry and
        // try again.
        QVERIFY(!dialog.isRecording());
        QVERIFY(dialog.isVisible());
    }
};

// Supplies main with a QApplication, which widgets need, and runs the test slots. The class with
// Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be included after
// it for the program to link.
QTEST_MAIN(TestPharmacyManagementPage)
#include "tst_pharmacy_management_page.moc"
