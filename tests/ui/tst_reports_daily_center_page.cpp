// The reports centre's header and printing strip: what a session's rights
// show, the width at which the workflow cards stand in one row, and what a
// tap opens.
#include "app/screens/reports/reports_daily_center_page.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

namespace {

// Shows the reports page under sessions with chosen permissions and reads back its cards, printing
// strip, header and layout geometry. A session built here goes into the page's constructor, and
// the permissions in it decide which cards and tiles the tests expect. Geometry is read only once
// the window is exposed and, after a resize, once the event loop has turned, because layouts
// settle there. The small helpers turn cards into module names, bring the header to an exact width
// and explain why a text is cut.
AuthSession sessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("test-token");
    fields.userId = 41;
    fields.name = QStringLiteral("أحمد كريم");
    fields.status = QStringLiteral("active");
    fields.organizations = {QJsonObject{
        {"type", "pharmacy"}, {"status", "approved"}, {"id", 7}, {"name", QStringLiteral("صيدلية الشفاء")}}};
    fields.roles = {QStringLiteral("pharmacy_staff")};
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields).selectPharmacy(7);
}

// The same six permissions as the "everything" row of cardsFollowAccess_data. Tests that use it
// count on four workflow cards and three strip tiles, so dropping one here breaks their counts.
AuthSession fullAccess()
{
    return sessionWith({"pharmacy.reports", "pharmacy.sales", "pharmacy.inventory", "orders.view_own",
                        "orders.create", "documents.print"});
}

// Keeps the order of the cards, so comparing the result checks their order as well as their
// presence. A card without a module stays in the list as an empty string.
QStringList modulesOf(const QList<ReportsCentreCard *> &cards)
{
    QStringList modules;
    for (const ReportsCentreCard *card : cards)
        modules.append(card->content().module);
    return modules;
}

// A centre whose header is exactly `headerWidth` wide.
void resizeHeaderTo(ReportsDailyCenterPage &page, int headerWidth)
{
    // What the page takes beside the header, assumed not to change with the width. With 32 pixels
    // of it, a header of 980 needs a page of 1012.
    const int margins = page.width() - page.header()->width();
    page.resize(headerWidth + margins, page.height());
    // The new arrangement is laid out on the following turns of the loop.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

// Why a card's title or subtitle does not show whole; empty when it does.
// A wrapping label must have the height its text needs at its width and no
// word wider than itself; a one-line text must not be cut.
QString cutText(const QWidget *text)
{
    if (const auto *label = qobject_cast<const QLabel *>(text)) {
        const QFontMetrics metrics(label->font());
        // Wrapping breaks lines between words, so a single word wider than the label would be cut
        // at the side even where the height is enough.
        for (const QString &word :
             label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            if (metrics.horizontalAdvance(word) > label->width())
                return QStringLiteral("\"%1\" is wider than %2").arg(word).arg(label->width());
        }
        // A wrapping label yields the height it needs. A one-line label yields -2 when its text is
        // too wide and 0 when it fits, and 0 passes the height test below.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                           : metrics.horizontalAdvance(label->text()) > label->width() ? -2
                                                                                       : 0;
        // The -2 has to be asked for by itself, since it is never greater than a height. A wrapped
        // text needing 40 pixels in a label 36 high fails by the second half.
        if (needed == -2 || needed > label->height())
            return QStringLiteral("\"%1\" needs %2 px, has %3x%4")
                .arg(label->text())
                .arg(needed)
                .arg(label->width())
                .arg(label->height());
        return {};
    }
    if (const auto *line = qobject_cast<const korvi::design::KorviTextLine *>(text))
        return line->isTruncated() ? QStringLiteral("\"%1\" is cut").arg(line->text()) : QString();
    // Any other kind of widget counts as a failure, so a card whose text changes its widget type
    // cannot pass unmeasured.
    return QStringLiteral("no text");
}

} // namespace

// Each test builds its own page on the stack, so no test depends on what another left behind or on
// the order they run in.
class TestReportsDailyCenterPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs cardsFollowAccess once for each row given here. QFETCH finds a column by its name
    // and type, so a change to either has to be made in both functions.
    void cardsFollowAccess_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QStringList>("tiles");
        QTest::addColumn<QString>("printLabel");

        QTest::newRow("everything") << QStringList{"pharmacy.reports", "pharmacy.sales", "pharmacy.inventory",
                                                   "orders.view_own",  "orders.create",  "documents.print"}
                                    << QStringList{"sales", "inventory", "statement", "procurement"}
                                    << QStringList{"", "printing", "printers"}
                                    << QStringLiteral("PDF / طباعة");
        // Creating orders is enough for the procurement card without the right to view them.
        // Inventory alone does not bring the statement card.
        QTest::newRow("stock and orders, no print")
            << QStringList{"pharmacy.reports", "pharmacy.inventory", "orders.create"}
            << QStringList{"inventory", "procurement"} << QStringList{} << QStringLiteral("عرض التقارير");
        QTest::newRow("nothing to open") << QStringList{"pharmacy.reports"} << QStringList{} << QStringList{}
                                         << QStringLiteral("عرض التقارير");
    }

    void cardsFollowAccess()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, cards);
        QFETCH(QStringList, tiles);
        QFETCH(QString, printLabel);
        ReportsDailyCenterPage page(sessionWith(permissions), {}, nullptr);
        page.resize(1200, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(modulesOf(page.workflowCards()), cards);
        QCOMPARE(modulesOf(page.stripTiles()), tiles);
        QCOMPARE(page.printLabel()->text(), printLabel);
        // The title and subtitle stand whatever the rights.
        QCOMPARE(page.findChild<korvi::design::KorviLabel *>(QStringLiteral("reports-center-title"))->text(),
                 ReportsDailyCenterPage::title());
        QVERIFY(page.findChild<korvi::design::KorviLabel *>(QStringLiteral("reports-center-subtitle"))
                    ->isVisible());
        // Checked both ways: without tiles the strip must not exist at all, rather than be hidden
        // or empty.
        QCOMPARE(page.strip() != nullptr, !tiles.isEmpty());
    }

    void emptyStripTakesNoSpace()
    {
        ReportsDailyCenterPage bare(sessionWith({"pharmacy.reports", "pharmacy.sales"}), {}, nullptr);
        ReportsDailyCenterPage full(fullAccess(), {}, nullptr);
        for (ReportsDailyCenterPage *page : {&bare, &full}) {
            page->resize(1000, 700);
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page));
        }
        QVERIFY(bare.strip() == nullptr);
        // Searches the object tree too, so a strip that was built but is not reported by strip()
        // would still be found.
        QVERIFY(bare.findChild<QScrollArea *>(QStringLiteral("reports-center-strip")) == nullptr);
        // Without the strip only the two 12-pixel gaps follow the header.
        const QLayout *column = bare.layout();
        QCOMPARE(column->count(), 4);
        QCOMPARE(column->itemAt(0)->widget(), bare.header());
        for (int index : {1, 2}) {
            QVERIFY(column->itemAt(index)->spacerItem() != nullptr);
            QCOMPARE(column->itemAt(index)->geometry().height(), 12);
        }
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. A header at 0 and
        // 100 high has its bottom at 99, so the second gap starts at 112, straight after the
        // first.
        QCOMPARE(column->itemAt(2)->geometry().top(), bare.header()->geometry().bottom() + 1 + 12);
        QVERIFY(full.strip() != nullptr);
        QCOMPARE(full.strip()->y() - full.header()->geometry().bottom() - 1, 12);
    }

    // In the smallest window the printing strip steps aside and the report
    // area starts right under the header, with the most of the page.
    void aShortPageGivesTheReportsTheRoom()
    {
        ReportsDailyCenterPage page(fullAccess(), {}, nullptr);
        page.resize(1064, 590);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.strip() != nullptr);
        // Here the strip exists and is only hidden, unlike a session without printing rights,
        // where the pointer is null. The wait is for the page to settle after it shows.
        QTRY_VERIFY(!page.strip()->isVisible());
        // The same page grows, which proves that the hiding is undone when there is room again.
        page.resize(1424, 790);
        QTRY_VERIFY(page.strip()->isVisible());
    }

    // The cards' titles and subtitles show whole in the stage of the
    // smallest and of the usual window, and where the cards just stand in a
    // row or one under another: a narrow card wraps its texts.
    void cardTextsShowWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080 x 680 window") << QSize(1064, 580);
        QTest::newRow("1440 x 900 window") << QSize(1424, 790);
        // The 32 is the page's width outside its header, so these two rows give headers of 980 and
        // 979, either side of the row limit. It is written out here, while resizeHeaderTo measures
        // it.
        QTest::newRow("row at its narrowest") << QSize(980 + 32, 760);
        QTest::newRow("one under another") << QSize(979 + 32, 1000);
    }

    void cardTextsShowWhole()
    {
        QFETCH(QSize, size);
        ReportsDailyCenterPage page(fullAccess(), {}, nullptr);
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        QList<ReportsCentreCard *> cards = page.workflowCards();
        if (page.strip()->isVisible())
            cards += page.stripTiles();
        // Four workflow cards, and three tiles more when the strip shows. Without this count, a
        // missing card would simply go unchecked by the loop.
        QCOMPARE(cards.size(), page.strip()->isVisible() ? 7 : 4);
        for (const ReportsCentreCard *card : std::as_const(cards)) {
            for (const char *part : {"card-title", "card-subtitle"}) {
                const auto *text = card->findChild<QWidget *>(QString::fromLatin1(part));
                QVERIFY(text != nullptr);
                const QString cut = cutText(text);
                QVERIFY2(cut.isEmpty(), qPrintable(card->content().title + QStringLiteral(": ") + cut));
                // Inside its card.
                QVERIFY(card->rect().contains(QRect(text->mapTo(card, QPoint(0, 0)), text->size())));
            }
        }
        korvi::test::saveScreenshot(&page, QStringLiteral("reports-centre-%1").arg(size.width()));
    }

    void rowFromNineEightyPixels()
    {
        ReportsDailyCenterPage page(fullAccess(), {}, nullptr);
        page.resize(1200, 900);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        resizeHeaderTo(page, 980);
        // Confirms that the helper reached the exact width; one pixel off would test the wrong
        // side of the limit.
        QCOMPARE(page.header()->width(), 980);
        QVERIFY(page.cardsInRow());
        const QList<ReportsCentreCard *> &cards = page.workflowCards();
        QCOMPARE(cards.size(), 4);
        for (ReportsCentreCard *card : cards) {
            QCOMPARE(card->y(), cards.first()->y());
            // A row's width need not divide evenly by four: 958 pixels shared out give cards of
            // 239 and 240.
            QVERIFY(qAbs(card->width() - cards.first()->width()) <= 1);
            QVERIFY(card->height() >= 82);
        }
        // Right to left: the first card stands at the right.
        QVERIFY(cards.first()->x() > cards.last()->x());
        korvi::test::saveScreenshot(&page, QStringLiteral("reports-centre-980"));

        resizeHeaderTo(page, 979);
        QCOMPARE(page.header()->width(), 979);
        QVERIFY(!page.cardsInRow());
        // Each card starts 8 pixels below the one before it: a card at 0 and 82 high ends at row
        // 81, so the next stands at 90.
        for (int index = 1; index < cards.size(); ++index)
            QCOMPARE(cards.at(index)->y(), cards.at(index - 1)->geometry().bottom() + 1 + 8);
        korvi::test::saveScreenshot(&page, QStringLiteral("reports-centre-979"));
    }

    void tapsOpenModules()
    {
        // Declared before the page because the callback holds a reference to it, so it must
        // outlive the page.
        QStringList opened;
        ReportsDailyCenterPage page(
            fullAccess(), [&opened](const QString &module) { opened.append(module); }, nullptr);
        page.resize(1200, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (ReportsCentreCard *card : page.workflowCards())
            QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        QCOMPARE(opened, (QStringList{"sales", "inventory", "statement", "procurement"}));

        opened.clear();
        for (ReportsCentreCard *tile : page.stripTiles())
            QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        // The PDF tile only points at the documents below.
        QCOMPARE(opened, (QStringList{"printing", "printers"}));
        for (ReportsCentreCard *tile : page.stripTiles())
            QCOMPARE(tile->width(), 190);

        // The keyboard reaches the same cards.
        opened.clear();
        page.workflowCards().at(2)->setFocus();
        QTest::keyClick(page.workflowCards().at(2), Qt::Key_Space);
        // One entry exactly: keyClick sends a press and a release, and a card acting on both would
        // appear twice.
        QCOMPARE(opened, QStringList{"statement"});
        // Enter opens a card as Space does.
        page.stripTiles().last()->setFocus();
        QTest::keyClick(page.stripTiles().last(), Qt::Key_Return);
        // Qt has separate key codes for the main Return key and the keypad's Enter, so both are
        // tried.
        QTest::keyClick(page.workflowCards().at(0), Qt::Key_Enter, Qt::KeypadModifier);
        // The list was not cleared after the Space key, so it still begins with that card.
        QCOMPARE(opened, (QStringList{"statement", "printers", "sales"}));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Needs the application object and comes before the first page is built, so the sizes and
    // fonts measured in the tests are those of the theme.
    korvi::design::KorviTheme::install(app);
    TestReportsDailyCenterPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reports_daily_center_page.moc"
