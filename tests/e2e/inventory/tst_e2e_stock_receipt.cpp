// The stock receipt page over the devserver, opened from the inventory
// workspace: a scanned document previews with its summary, lines, batches
// and set-up inputs; bad codes are refused before any request; the set-up
// is checked before the confirmation; an apply whose answer was lost is
// repeated under the same operation id and applied once; only an applied
// document reloads the workspace.
#include "app/screens/inventory/stock_receipt_page.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_discard_question.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/inventory/inventory_opener_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QUuid>
#include <QtTest>

using korvi::test::bodyOf;
using korvi::test::DevServer;
using korvi::test::InventoryWorkspace;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;
using korvi::test::requestsTo;

namespace {

// One upper bound shared by the waits below. It costs nothing on success, because QTest::qWaitFor
// returns as soon as its condition holds; only a failing test waits this long.
constexpr int waitMs = InventoryWorkspace::waitMs;
const QString previewPath = QStringLiteral("/api/v1/pharmacy/management/stock-receipts/preview");
// Expected for four of the five rows in badCodesSendNothing_data(); a blank code has a text of its
// own.
const QString formatText = QStringLiteral("صيغة باركود وثيقة المذخر غير صحيحة.");
// The same sentence is expected whichever input is missing, so the focused field, not this text,
// tells which one the page wants.
const QString setupText = QStringLiteral("أكمل سعر البيع وموقع الرف لكل مادة جديدة قبل الاعتماد.");

// Holds the document's id, so a fault armed on it or a request counted by it belongs to one
// document only, even though the tests share one server.
QString applyPath(qint64 receiptId)
{
    return QStringLiteral("/api/v1/pharmacy/management/stock-receipts/%1/apply").arg(receiptId);
}

// Returns the first line with this key. An unknown key gives an empty object, from which an
// inventory_item_id reads as 0; nothing fails here.
QJsonObject lineOf(const QJsonObject &receipt, const QString &lineKey)
{
    for (const QJsonValue &line : receipt.value(QStringLiteral("items")).toArray()) {
        if (line.toObject().value(QStringLiteral("line_key")).toString() == lineKey)
            return line.toObject();
    }
    return {};
}

// Cards are told apart by their dynamic "lineKey" property, which matches the receipt's line_key.
// Callers verify the pointer before they read from the card.
QWidget *cardOf(const StockReceiptPage &page, const QString &lineKey)
{
    for (QWidget *card : page.lineCards()) {
        if (card->property("lineKey").toString() == lineKey)
            return card;
    }
    return nullptr;
}

// A read-only value of a card by its label; empty when the card has none.
QString cardValue(QWidget *card, const QString &label)
{
    // The value widgets of a card share one object name, so the search narrows by their
    // "valueLabel" property, and the text itself comes from a nested label named "value".
    for (QWidget *value : card->findChildren<QWidget *>(QStringLiteral("stock-receipt-value"))) {
        if (value->property("valueLabel").toString() == label)
            return value->findChild<korvi::design::KorviLabel *>(QStringLiteral("value"))->text();
    }
    // A null QString compares equal to an empty one, so comparing the result with QString() passes
    // both for a missing label and for a value without text.
    return {};
}

// The status is read from the widget's accessible name, so a change to that name shows up in these
// tests even if the drawn text stays the same.
QString pillOf(QWidget *card)
{
    return card->findChild<QWidget *>(QStringLiteral("stock-receipt-status"))->accessibleName();
}

// Reads the texts from the "chips" property in the order the widget keeps them. A card without the
// batches widget gives an empty list, the same as one with no batches.
QStringList chipsOf(QWidget *card)
{
    QWidget *chips = card->findChild<QWidget *>(QStringLiteral("stock-receipt-batches"));
    return chips != nullptr ? chips->property("chips").toStringList() : QStringList();
}

} // namespace

// The tests share one server, so documents and stock build up from one to the next. Each test that
// needs a stored document creates its own, and stock is compared with what stockOf() reports,
// never with a constant. Tests that count requests clear the journal once their page is open.
class TestE2eStockReceipt final : public QObject
{
    Q_OBJECT

private:
    // Null until initTestCase(). The workspaces and devices that use it are locals of the test
    // functions, so they are gone before it is destroyed.
    std::unique_ptr<DevServer> m_server;

    // A new document of the demo pharmacy: a product it stocks ("line-1",
    // 40 units) and one new to it ("line-2", 24 units).
    QJsonObject newDocument(const QString &orderNumber = QStringLiteral("PO-7781"))
    {
        // Only the order number is set here; the server fills in the rest. Several tests use the
        // default number again, so documents must be told apart by "code" and "id", not by order
        // number.
        return m_server->createStockReceipt(ManagementDevice::pharmacyId, {{"order_number", orderNumber}});
    }

    // Opens the page from the workspace's button and waits for its field to
    // take the keys.
    StockReceiptPage *openPage(InventoryWorkspace &room)
    {
        // A failed step returns nullptr instead of using QVERIFY, whose bare return would not
        // compile in a function that returns a value. Callers verify the pointer.
        QPushButton *opener = room.button(QStringLiteral("inventory-stock-receipt"));
        if (opener == nullptr || opener->text() != u"استلام وثيقة")
            return nullptr;
        QTest::mouseClick(opener, Qt::LeftButton);
        // The window has to be active before the focus wait below, because
        // QApplication::focusWidget() is null while no window of the application has the keyboard.
        auto *page = room.waitShown<StockReceiptPage>();
        if (page == nullptr || !QTest::qWaitForWindowActive(page))
            return nullptr;
        // InventoryWorkspace::scan() takes a code but no target, so keys typed before the field
        // has the focus would be lost to it.
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == page->barcodeField(); }, waitMs))
            return nullptr;
        return page;
    }

    // The error is in view and stands just over the apply button that
    // caused it, whatever the list's scroll.
    static bool errorBesideApply(StockReceiptPage *page)
    {
        // The document's error: the entry view has one of its own.
        QWidget *error = nullptr;
        // More than one banner carries this object name. Hidden ones are passed over, and if
        // several were visible the last one found would be measured.
        for (QWidget *banner : page->findChildren<QWidget *>(QStringLiteral("stock-receipt-error"))) {
            if (banner->isVisible())
                error = banner;
        }
        // isVisible() stays true for a widget scrolled out of its viewport, while its
        // visibleRegion() is then empty. Both are needed to know that the user sees the banner.
        if (error == nullptr || error->visibleRegion().isEmpty())
            return false;
        // Both boxes are mapped to the page's coordinates, since positions relative to different
        // parents could not be compared.
        const QRect box(error->mapTo(page, QPoint(0, 0)), error->size());
        const QRect button(page->applyButton()->mapTo(page, QPoint(0, 0)), page->applyButton()->size());
        // With the banner's box from 600 to 639 and the button's top at 650, the difference is 11
        // and passes; at 60 or more it fails. The last condition refuses a banner that is partly
        // clipped, for example 25 of 40 pixels showing.
        return box.bottom() < button.top() && button.top() - box.bottom() < 60 &&
               error->visibleRegion().boundingRect().height() == error->height();
    }

    static bool previewed(StockReceiptPage *page)
    {
        // Both halves matter: isPreviewing() is also false after a code was refused, so on its own
        // it would take a failed scan for a finished preview.
        return QTest::qWaitFor([&] { return !page->isPreviewing() && page->documentShown(); }, waitMs);
    }

    // Clicks the apply button and answers the confirmation.
    static bool applyConfirmed(InventoryWorkspace &room, StockReceiptPage *page)
    {
        // Returns as soon as the answer is clicked, not when the apply has finished; callers wait
        // for the error, the busy state or the done dialog. The set-up inputs must be filled
        // first, or no question opens and this returns false.
        QTest::mouseClick(page->applyButton(), Qt::LeftButton);
        auto *question = room.waitShown<KorviQuestionDialog>();
        // The question about discarding typed values uses the same dialog class, so the title and
        // both button texts make sure that this is the one about applying.
        if (question == nullptr || question->windowTitle() != u"اعتماد استلام الوثيقة" ||
            question->noButton()->text() != u"مراجعة" || question->yesButton()->text() != u"اعتماد وترحيل")
            return false;
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme and the keyboard conventions go onto the application before any page exists.
        // If a check fails here, Qt Test runs none of the test functions.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs after every test function and data row, failed ones included. The preview path is the
    // same for all documents, so a fault left armed would answer a preview of the next test.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void sizedFromTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("expected");
        // The first two rows give the same size although their windows differ: above the switch
        // the page no longer grows with the window.
        QTest::newRow("1440 x 900") << QSize(1440, 900) << QSize(1120, 760);
        QTest::newRow("1181 x 821") << QSize(1181, 821) << QSize(1120, 760);
        // One pixel less each way than the row before, and the page follows the window: 1180 ×
        // 0.94 = 1109.2 gives 1109, and 820 × 0.90 = 738. The next row works the same way: 1080 ×
        // 0.94 = 1015.2 gives 1015, and 680 × 0.90 = 612.
        QTest::newRow("1180 x 820") << QSize(1180, 820) << QSize(1109, 738);
        QTest::newRow("1080 x 680") << QSize(1080, 680) << QSize(1015, 612);
    }

    void sizedFromTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(QSize, expected);
        QCOMPARE(StockReceiptPage::sizeFor(window), expected);
    }

    void readsIntegersAndPrices()
    {
        // Whole numbers are accepted as JSON numbers or as text with spaces around it. Everything
        // else below reads as 0, so a caller cannot tell an unreadable value from a real zero.
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(12)), qint64(12));
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(QStringLiteral(" 34 "))), qint64(34));
        // Qt's JSON cannot tell 12.0 from 12; a real fraction reads 0.
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(12.0)), qint64(12));
        // A fraction is refused as a whole and not rounded: 12.5 gives 0, not 12 or 13, and the
        // same holds when it arrives as text.
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(12.5)), qint64(0));
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(QStringLiteral("12.5"))), qint64(0));
        QCOMPARE(StockReceiptPage::readInt(QJsonValue(true)), qint64(0));
        QCOMPARE(StockReceiptPage::readInt(QJsonValue()), qint64(0));
        // Grouping marks are dropped before the number is read: the Latin comma here, the Arabic
        // comma and an inner space in the next case, where "1،250 000" becomes 1250000.
        QCOMPARE(StockReceiptPage::parsePrice(QStringLiteral(" 12,500 ")), std::optional<qint64>(12500));
        QCOMPARE(StockReceiptPage::parsePrice(QStringLiteral("1،250 000")), std::optional<qint64>(1250000));
        // Blank text gives no value instead of 0, which keeps "nothing typed" apart from a typed
        // zero in the result.
        QCOMPARE(StockReceiptPage::parsePrice(QStringLiteral("  ")), std::optional<qint64>());
        // The point is not treated as a grouping mark. Dropping it would turn 12.5 into 125, ten
        // times the price, so the text is refused.
        QCOMPARE(StockReceiptPage::parsePrice(QStringLiteral("12.5")), std::optional<qint64>());
        QCOMPARE(StockReceiptPage::successText(QString(), 0),
                 QStringLiteral("تم اعتماد الوثيقة وترحيل المخزون بنجاح."));
        // A server message in English gives way to the Arabic default, while the Arabic one below
        // is kept as it came. With 0 as the second argument no sentence about pending items
        // follows; the done dialog in aLostAnswerIsAppliedAgainOnce() shows that sentence for one
        // item.
        QCOMPARE(StockReceiptPage::successText(QStringLiteral("Document applied."), 0),
                 QStringLiteral("تم اعتماد الوثيقة وترحيل المخزون بنجاح."));
        QCOMPARE(StockReceiptPage::successText(QStringLiteral("تم الاعتماد."), 0),
                 QStringLiteral("تم الاعتماد."));
    }

    // A scanner types the code in lower case and Enter into the focused
    // field: the document previews as its upper-case form.
    void scannedDocumentPreviews()
    {
        const QJsonObject document = newDocument();
        const QString code = document.value(QStringLiteral("code")).toString();
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        // The workspace opens at its default size here, which is large enough for the page to take
        // its full size.
        QCOMPARE(page->size(), QSize(1120, 760));
        QVERIFY(!page->documentShown());
        QVERIFY(page->anotherButton()->isHidden());
        korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-entry-1120"));
        // Cleared after the page is open and before the scan, so that the count below covers the
        // scan alone.
        QVERIFY(m_server->clearJournal());

        QVERIFY(InventoryWorkspace::scan(code.toLower()));
        QVERIFY(previewed(page));
        const QList<QJsonObject> previews = requestsTo(*m_server, QStringLiteral("POST"), previewPath);
        // Exactly one request: the Enter that ends a scan must not start the preview twice.
        QCOMPARE(previews.size(), 1);
        // The lower-case scan went in and the document's own code must come out, so the page
        // changes the case before it sends.
        QCOMPARE(bodyOf(previews.first()).value(QStringLiteral("barcode_payload")).toString(), code);

        const QJsonObject receipt = *page->receipt();
        QCOMPARE(page->summaryValue(QStringLiteral("رقم الطلب")), QStringLiteral("PO-7781"));
        const QString warehouse = page->summaryValue(QStringLiteral("المذخر"));
        // The name comes from the server's demo data, so the test only asks for a real one:
        // neither an empty text nor a bare dash will do.
        QVERIFY(!warehouse.isEmpty() && warehouse != u"-");
        QCOMPARE(page->summaryValue(QStringLiteral("عدد المواد")), QStringLiteral("2"));
        // The sum over both lines: 40 + 24 = 64. The count of new products below is 1 because only
        // "line-2" needs set-up.
        QCOMPARE(page->summaryValue(QStringLiteral("كمية الأساس")), QStringLiteral("64"));
        QCOMPARE(page->summaryValue(QStringLiteral("مواد جديدة")), QStringLiteral("1"));
        QCOMPARE(page->lineCards().size(), 2);
        QVERIFY(page->anotherButton()->isVisible());
        QCOMPARE(page->anotherButton()->text(), QStringLiteral("وثيقة أخرى"));
        QVERIFY(page->applyButton()->isEnabled());
        QCOMPARE(page->applyButton()->text(), QStringLiteral("اعتماد وترحيل المخزون"));

        // The product in stock: its balance after the receipt, no inputs.
        QWidget *stocked = cardOf(*page, QStringLiteral("line-1"));
        QVERIFY(stocked != nullptr);
        const QJsonObject stockedLine = lineOf(receipt, QStringLiteral("line-1"));
        // Read from the server while nothing of this document has been applied, since a preview
        // leaves the stock alone. With 100 in stock the card must therefore show 140.
        const qint64 stock =
            m_server->stockOf(stockedLine.value(QStringLiteral("inventory_item_id")).toInteger());
        // Stops on a negative result before it gets into the expected balance below.
        QVERIFY(stock >= 0);
        QCOMPARE(pillOf(stocked), QStringLiteral("موجودة في المخزون"));
        QCOMPARE(cardValue(stocked, QStringLiteral("الكمية المستلمة")), QStringLiteral("40 أساس"));
        QCOMPARE(cardValue(stocked, QStringLiteral("سعر الشراء")), QStringLiteral("75 د.ع / أساس"));
        QCOMPARE(cardValue(stocked, QStringLiteral("الرصيد بعد الاستلام")), numberFormat(stock + 40));
        // The earlier of the line's two batch dates, 300 and 540 days from today. Dates are built
        // from the current day because the server's demo documents are dated relative to it.
        QCOMPARE(cardValue(stocked, QStringLiteral("أقرب صلاحية")),
                 QDate::currentDate().addDays(300).toString(Qt::ISODate));
        const qint64 receiptId = receipt.value(QStringLiteral("id")).toInteger();
        // The two batches add up to the line's quantity, 30 + 10 = 40, and stand in this order
        // although the second expires first. The extra parentheses keep the commas inside the
        // braces from splitting the macro's arguments.
        QCOMPARE(chipsOf(stocked),
                 (QStringList{QStringLiteral("B%1-1 • 30 • %2")
                                  .arg(receiptId)
                                  .arg(QDate::currentDate().addDays(540).toString(Qt::ISODate)),
                              QStringLiteral("B%1-1R • 10 • %2")
                                  .arg(receiptId)
                                  .arg(QDate::currentDate().addDays(300).toString(Qt::ISODate))}));
        // A null input is how a line without set-up shows itself; tabAndLeavingKeepTheTypedSetUp()
        // relies on this to collect only the lines that have inputs.
        QVERIFY(page->salePriceInput(QStringLiteral("line-1")) == nullptr);

        // The new product: amber, with its two set-up inputs.
        QWidget *fresh = cardOf(*page, QStringLiteral("line-2"));
        QVERIFY(fresh != nullptr);
        QCOMPARE(pillOf(fresh), QStringLiteral("جديدة — يلزم تجهيزها"));
        QCOMPARE(cardValue(fresh, QStringLiteral("الكمية المستلمة")), QStringLiteral("24 أساس"));
        // Empty because a product that is not in stock yet has no balance to add to, so its card
        // leaves this value out.
        QCOMPARE(cardValue(fresh, QStringLiteral("الرصيد بعد الاستلام")), QString());
        QLineEdit *price = page->salePriceInput(QStringLiteral("line-2"));
        QLineEdit *shelf = page->shelfInput(QStringLiteral("line-2"));
        QVERIFY(price != nullptr && shelf != nullptr);
        // The object names end in the line key, which keeps them distinct when a document has
        // several new lines.
        QCOMPARE(price->objectName(), QStringLiteral("stock-receipt-sale-line-2"));
        QCOMPARE(shelf->objectName(), QStringLiteral("stock-receipt-shelf-line-2"));
        QVERIFY(price->text().isEmpty() && shelf->text().isEmpty());
        // Digits only in the price.
        QTest::keyClicks(price, QStringLiteral("1a2,5"));
        // The field drops what it does not accept and keeps the rest, so "1a2,5" leaves 125. A
        // comma never gets in by typing, although parsePrice() would accept one.
        QCOMPARE(price->text(), QStringLiteral("125"));
        // Wide cards keep the inputs side by side.
        QVERIFY(price->mapTo(fresh, QPoint()).y() == shelf->mapTo(fresh, QPoint()).y());
        korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-document-1120"));
    }

    // At 94 % of the smallest window the page is 1015 x 612 and still
    // holds both views.
    void smallestWindow()
    {
        const QJsonObject document = newDocument(QStringLiteral("PO-1080"));
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open({1080, 680}));
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        // Sized from the window as it stands (the workspace page may keep
        // itself taller than asked); the smallest window's own size still
        // holds both views.
        QCOMPARE(page->size(), StockReceiptPage::sizeFor(room.page->window()->size()));
        // 1080 × 0.94 = 1015.2, cut to 1015. Only the width is fixed here, because a taller
        // workspace window gives the page more height.
        QCOMPARE(page->width(), 1015);
        page->resize(1015, 612);
        // QWidget::resize() does not go below a widget's minimum size, so this comparison fails if
        // the content of the page has grown too large for the smallest window.
        QCOMPARE(page->size(), QSize(1015, 612));
        korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-entry-1015"));
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QVERIFY(page->applyButton()->isVisible());
        // Gives pending layout and paint events time to run, so the picture shows the finished
        // document view.
        QTest::qWait(50);
        korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-document-1015"));
    }

    void badCodesSendNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank") << QStringLiteral("   ")
                               << QStringLiteral("امسح باركود الوثيقة أو أدخله أولاً.");
        // A valid code is the prefix followed by 32 characters. This row and the next miss that by
        // one on either side and would catch a check that only sets a minimum or a maximum.
        QTest::newRow("31 characters") << QStringLiteral("KPR1-") + QString(31, u'A') << formatText;
        QTest::newRow("33 characters") << QStringLiteral("KPR1-") + QString(33, u'A') << formatText;
        // 31 letters and a dash make the right length of 32, so only the character itself can be
        // the reason for the refusal. The last row likewise has nothing wrong but its prefix.
        QTest::newRow("outside A-Z 0-9") << QStringLiteral("KPR1-") + QString(31, u'A') + u'-' << formatText;
        QTest::newRow("other prefix") << QStringLiteral("KPR2-") + QString(32, u'A') << formatText;
    }

    void badCodesSendNothing()
    {
        QFETCH(QString, code);
        QFETCH(QString, error);
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(m_server->clearJournal());
        QVERIFY(InventoryWorkspace::scan(code));
        QVERIFY(QTest::qWaitFor([&] { return page->error().has_value(); }, waitMs));
        // The stored error and the text on the banner are checked separately: the page could hold
        // the right error and still show another one, or none.
        QCOMPARE(*page->error(), error);
        QCOMPARE(page->bannerText(), error);
        QVERIFY(!page->documentShown());
        QVERIFY(!page->isPreviewing());
        // The field keeps the focus after a refusal, so the next scan can follow without a click.
        QCOMPARE(QApplication::focusWidget(), page->barcodeField());
        QVERIFY(requestsTo(*m_server, QStringLiteral("POST"), previewPath).isEmpty());
    }

    // A document applied before shows, and cannot be applied again.
    void appliedDocumentIsShownDisabled()
    {
        const QJsonObject document = newDocument();
        const qint64 receiptId = document.value(QStringLiteral("id")).toInteger();
        {
            // A second device applies the document and is gone before the workspace opens, so the
            // page can learn of it only from the server's preview.
            ManagementDevice other(*m_server);
            QVERIFY(other.start(true));
            // Sent through the API without the page. The set-up for "line-2" has to come along
            // because that product is new; "line-1" needs none.
            const auto applied = outcomeOf(other.api->applyStockReceipt(
                receiptId, QStringLiteral("op-before"),
                {QJsonObject{{"line_key", "line-2"}, {"sale_price_iqd", 1500}, {"shelf_location", "A-1"}}}));
            QVERIFY(!applied.error);
        }

        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QCOMPARE(page->applyButton()->text(), QStringLiteral("مرحّلة مسبقاً"));
        QVERIFY(!page->applyButton()->isEnabled());
        // The stock already holds the document's quantity: the line shows
        // the stock as it is, not that quantity added a second time.
        QWidget *stocked = cardOf(*page, QStringLiteral("line-1"));
        QVERIFY(stocked != nullptr);
        const qint64 item = lineOf(*page->receipt(), QStringLiteral("line-1"))
                                .value(QStringLiteral("inventory_item_id"))
                                .toInteger();
        // If the stock was 100 before, the other device's apply made it 140, and the card must
        // read 140, not 180. The value also moves to a different label, so the one for the balance
        // after receipt is gone.
        QCOMPARE(cardValue(stocked, QStringLiteral("الرصيد الحالي")), numberFormat(m_server->stockOf(item)));
        QCOMPARE(cardValue(stocked, QStringLiteral("الرصيد بعد الاستلام")), QString());
        QVERIFY(m_server->clearJournal());
        // Called directly because a click on the disabled button would never reach it. This shows
        // that apply() itself turns the document away: no error, no question and no request.
        auto applying = page->apply();
        QVERIFY(!outcomeOf(std::move(applying)).error);
        QVERIFY(room.shown<KorviQuestionDialog>() == nullptr);
        QVERIFY(requestsTo(*m_server, QStringLiteral("POST"), applyPath(receiptId)).isEmpty());
    }

    // A line's name reads as the documents print it: without the controls
    // and overrides it holds, on at most two lines, a longer one ended with
    // "…"; at both window sizes.
    void lineNamesReadAsPrinted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("override") << QStringLiteral("دواء \u202E500 ملغ") << false;
        // The raw name holds a tab and two line breaks, one of them a carriage return with a line
        // feed. The label may show at most one break, which has to be its own.
        QTest::newRow("tab and line break") << QStringLiteral("Para\tcetamol\n500\r\nmg") << false;
        // The repeated text ends in a space. That is why the comparison with the label's full name
        // uses name.trimmed().
        QTest::newRow("long") << QStringLiteral("صنف طويل جداً للتجربة ").repeated(20) << true;
    }

    void lineNamesReadAsPrinted()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        // Built by hand so that the name can hold characters of the test's choosing.
        // requires_setup is false and the quantities agree with the receipt below, which leaves
        // the name as the only unusual thing on the card.
        const QJsonObject line{{"line_key", "line-1"},
                               {"requires_setup", false},
                               {"product_name", name},
                               {"barcode", "6291100000017"},
                               {"received_base_quantity", 12},
                               {"purchase_price_iqd", 750},
                               {"nearest_expiry_date", "2027-05-01"},
                               {"existing_stock_quantity", 30},
                               {"batches", QJsonArray()}};
        const QJsonObject receipt{{"id", 77},
                                  {"status", "issued"},
                                  {"order_number", "PO-1"},
                                  {"items_count", 1},
                                  {"received_base_quantity", 12},
                                  {"requires_setup_count", 0},
                                  {"items", QJsonArray{line}}};
        const QByteArray body =
            QJsonDocument(QJsonObject{{"receipt", receipt}}).toJson(QJsonDocument::Compact);
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            // Armed again for each size, as each pass makes one preview. The fault answers with
            // status 200 and the body above in place of the server's own answer, so no such
            // document has to exist.
            QVERIFY(m_server->armFault(
                DevServer::fault(QStringLiteral("POST"), previewPath, QStringLiteral("status"),
                                 {{"status", 200}, {"body", QString::fromUtf8(body)}})));
            InventoryWorkspace room(*m_server);
            QVERIFY(room.open(size));
            StockReceiptPage *page = openPage(room);
            QVERIFY(page != nullptr);
            // "A1" sixteen times is 32 valid characters, so the code passes the page's own check
            // and the request is really sent.
            QVERIFY(InventoryWorkspace::scan(QStringLiteral("KPR1-") + QStringLiteral("A1").repeated(16)));
            QVERIFY(previewed(page));
            QWidget *card = cardOf(*page, QStringLiteral("line-1"));
            QVERIFY(card != nullptr);
            auto *label =
                card->findChild<korvi::design::KorviLabel *>(QStringLiteral("stock-receipt-line-name"));
            QVERIFY(label != nullptr);
            // The label still gives the whole name, with its controls and without a cut; only the
            // text it draws is cleaned and shortened.
            QCOMPARE(korvi::ui::shownNameOf(label), name.trimmed());
            const QString shown = label->text();
            for (const QChar c : shown) {
                // Only the isolates that set each line's direction, and the
                // joiner the elision keeps an Arabic letter joined to its "…" with.
                QVERIFY2(!korvi::ui::isHiddenCharacter(c.unicode()) ||
                             (c >= QChar(0x2066) && c <= QChar(0x2069)) || (cut && c == QChar(0x200D)),
                         qPrintable(QString::number(c.unicode(), 16)));
                QVERIFY(c != u'\t');
            }
            // One line break means two lines, the most that a name may take.
            QVERIFY(shown.count(u'\n') <= 1);
            // The text ends with the character that closes the direction isolate, so the "…" is
            // the one before it. Comparing with cut works both ways: a long name must end like
            // this and a short one must not.
            QCOMPARE(shown.endsWith(QStringLiteral("…") + QChar(0x2069)), cut);
            QVERIFY(card->rect().contains(label->geometry()));
            // The row's name becomes part of the file name, with dashes for spaces, as in
            // "tab-and-line-break-1080".
            korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-name-%1-%2")
                                                  .arg(QString(QTest::currentDataTag()).replace(u' ', u'-'))
                                                  .arg(size.width()));
        }
    }

    void setUpIsCheckedBeforeTheConfirmation_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("shelf");
        QTest::addColumn<bool>("priceMissing");
        QTest::newRow("no price") << QString() << QStringLiteral("A-1") << true;
        // A price of 0 counts as missing although parsing it would succeed; in the next row a
        // shelf of spaces counts as missing too.
        QTest::newRow("price 0") << QStringLiteral("0") << QStringLiteral("A-1") << true;
        QTest::newRow("blank shelf") << QStringLiteral("1500") << QStringLiteral("   ") << false;
        // With both missing, the price is the field expected to get the focus, because it comes
        // before the shelf.
        QTest::newRow("neither") << QString() << QString() << true;
    }

    void setUpIsCheckedBeforeTheConfirmation()
    {
        QFETCH(QString, price);
        QFETCH(QString, shelf);
        QFETCH(bool, priceMissing);
        const QJsonObject document = newDocument();
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        // setText() puts in the whole text at once and bypasses what typing would filter, so the
        // page's own check has to judge it.
        page->salePriceInput(QStringLiteral("line-2"))->setText(price);
        page->shelfInput(QStringLiteral("line-2"))->setText(shelf);
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(page->applyButton(), Qt::LeftButton);
        // Compared without waiting: the set-up is checked within the click itself, before anything
        // asynchronous starts.
        QCOMPARE(page->bannerText(), setupText);
        QVERIFY(room.shown<KorviQuestionDialog>() == nullptr);
        QVERIFY(!page->isApplying());
        // The first field the message asks for is in view and has the cursor.
        QLineEdit *missing = priceMissing ? page->salePriceInput(QStringLiteral("line-2"))
                                          : page->shelfInput(QStringLiteral("line-2"));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), missing, waitMs);
        // The focus alone would not prove that the field was scrolled into view; a focused field
        // outside the viewport has an empty visible region.
        QVERIFY(!missing->visibleRegion().isEmpty());
        QVERIFY(errorBesideApply(page));
        // Waits for whatever may be under way. An empty journal would prove little if a request
        // could still be on its way to it.
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime));
        QVERIFY(requestsTo(*m_server, QStringLiteral("POST"),
                           applyPath(document.value(QStringLiteral("id")).toInteger()))
                    .isEmpty());
    }

    // The first apply's answer is lost after the server applied it: the
    // banner says so and the page stays. Applying again sends the same
    // operation id; the server answers its first answer and adds nothing;
    // the success counts the new pending item and the workspace reloads.
    // While that apply runs, nothing closes the page.
    void aLostAnswerIsAppliedAgainOnce()
    {
        const QJsonObject document = newDocument();
        const qint64 receiptId = document.value(QStringLiteral("id")).toInteger();
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        const qint64 stockedItem = lineOf(*page->receipt(), QStringLiteral("line-1"))
                                       .value(QStringLiteral("inventory_item_id"))
                                       .toInteger();
        const qint64 stockBefore = m_server->stockOf(stockedItem);
        QTest::keyClicks(page->salePriceInput(QStringLiteral("line-2")), QStringLiteral("2500"));
        // Typed with spaces on both sides; the request bodies below must carry "C-3" without them.
        QTest::keyClicks(page->shelfInput(QStringLiteral("line-2")), QStringLiteral(" C-3 "));
        // Taken before the first apply, because it is the value that both requests have to carry.
        const QString operationId = page->clientOperationId();
        const int loads = room.page->loadSequence();
        QVERIFY(m_server->clearJournal());

        // The server carries out the apply and then closes the connection. To the page this looks
        // the same as a request that never arrived, which is why its banner can only say that the
        // operation may have gone through.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), applyPath(receiptId),
                                                    QStringLiteral("apply_then_close"))));
        QVERIFY(applyConfirmed(room, page));
        QVERIFY(QTest::qWaitFor([&] { return page->error().has_value(); }, waitMs));
        QVERIFY(!page->isApplying());
        QVERIFY2(page->bannerText().contains(QStringLiteral("قد تكون العملية نُفذت")),
                 qPrintable(page->bannerText()));
        QVERIFY(errorBesideApply(page));
        QVERIFY(page->isVisible());
        QVERIFY(page->closeButton()->isEnabled());
        // The id must survive the failure. With a new one the server could not recognise the
        // second request as a repeat of the first.
        QCOMPARE(page->clientOperationId(), operationId);
        // Proves that the first request really was applied, so that the second is a true repeat
        // and not a first success.
        QCOMPARE(m_server->stockOf(stockedItem), stockBefore + 40);
        korvi::test::saveScreenshot(page, QStringLiteral("stock-receipt-uncertain"));

        // The second apply answers late; Escape, the window's close and the
        // close button do nothing meanwhile.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), applyPath(receiptId),
                                                    QStringLiteral("delay"), {{"delay_ms", 1200}})));
        // The page is deleted once it closes after the success, so its end is watched through this
        // guard; the plain pointer must not be used from then on.
        const QPointer<StockReceiptPage> guard(page);
        QVERIFY(applyConfirmed(room, page));
        // The apply starts only after the question's answer has been handled, so the busy state is
        // waited for. The armed delay keeps it up long enough for the checks that follow.
        QVERIFY(QTest::qWaitFor([&] { return page->isApplying(); }, waitMs));
        QVERIFY(!page->closeButton()->isEnabled());
        QVERIFY(page->anotherButton()->isHidden());
        QVERIFY(!page->salePriceInput(QStringLiteral("line-2"))->isEnabled());
        QCOMPARE(page->applyButton()->text(), QStringLiteral("جاري الترحيل..."));
        QTest::keyClick(page, Qt::Key_Escape);
        // close() asks the page in the same way as the window system would. The page has to
        // refuse, or the user would lose sight of an apply that is still running.
        page->close();
        QVERIFY(page->isVisible());

        auto *done = room.waitShown<StockReceiptDoneDialog>();
        QVERIFY(done != nullptr);
        QCOMPARE(done->windowTitle(), QStringLiteral("اكتمل الاستلام"));
        // Only the beginning is compared, so further text may follow. The count is 1 for "line-2",
        // and it stays 1 although this request added nothing, because the answer is the first one
        // repeated.
        QVERIFY(
            done->text().startsWith(QStringLiteral("تم اعتماد الوثيقة وترحيل المخزون بنجاح.\n\nأضيفت 1 مادة "
                                                   "جديدة بحالة معلّقة.")));
        korvi::test::saveScreenshot(done, QStringLiteral("stock-receipt-done"));
        // The workspace waits for the dialog to be dismissed; a reload already at this point would
        // show as a higher sequence number.
        QCOMPARE(room.page->loadSequence(), loads);
        QTest::mouseClick(done->doneButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return room.page->loadSequence() > loads; }, waitMs));
        QVERIFY(room.settled());

        const QList<QJsonObject> applies =
            requestsTo(*m_server, QStringLiteral("POST"), applyPath(receiptId));
        QCOMPARE(applies.size(), 2);
        for (const QJsonObject &row : applies) {
            const QJsonObject body = bodyOf(row);
            // The page sends its id in lower case, so the expected value is lowered before the
            // comparison.
            QCOMPARE(body.value(QStringLiteral("client_operation_id")).toString(), operationId.toLower());
            const QJsonArray items = body.value(QStringLiteral("items")).toArray();
            // Only lines that need set-up are sent. "line-1" is left out and still receives its 40
            // units, as the stock shows.
            QCOMPARE(items.size(), 1);
            QCOMPARE(
                items.first().toObject(),
                (QJsonObject{{"line_key", "line-2"}, {"sale_price_iqd", 2500}, {"shelf_location", "C-3"}}));
        }
        // The figure is still 40 above the start, not 80, after two requests that each reached the
        // server.
        QCOMPARE(m_server->stockOf(stockedItem), stockBefore + 40);
    }

    // A double press on the apply asks once and applies once: the button is
    // busy from its first press, the question still to answer.
    void aDoublePressAppliesOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressAppliesOnce()
    {
        QFETCH(bool, keyboard);
        // The flag turns into a digit, giving PO-220 for the mouse and PO-221 for the keyboard.
        const QJsonObject document = newDocument(QStringLiteral("PO-22%1").arg(keyboard));
        const qint64 receiptId = document.value(QStringLiteral("id")).toInteger();
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QTest::keyClicks(page->salePriceInput(QStringLiteral("line-2")), QStringLiteral("2500"));
        QTest::keyClicks(page->shelfInput(QStringLiteral("line-2")), QStringLiteral("C-3"));
        QVERIFY(m_server->clearJournal());
        const QPointer<StockReceiptPage> guard(page);

        korvi::test::pressTwice(page->applyButton(), keyboard);
        auto *question = room.waitShown<KorviQuestionDialog>();
        QVERIFY(question != nullptr);
        // The second press must not open a question of its own, neither beside the first nor
        // behind it.
        QCOMPARE(korvi::test::shownCount<KorviQuestionDialog>(page), 1);
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        auto *done = room.waitShown<StockReceiptDoneDialog>();
        QVERIFY(done != nullptr);
        QTest::mouseClick(done->doneButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        QVERIFY(room.settled());
        // Counted only after the page is gone and the workspace has settled, so a second request
        // sent late would be seen as well.
        QCOMPARE(requestsTo(*m_server, QStringLiteral("POST"), applyPath(receiptId)).size(), 1);
    }

    // Every successful preview makes a new operation id; only the newest
    // preview shows; "وثيقة أخرى" goes back to an empty field; "إغلاق"
    // reloads nothing.
    // Tab runs through each new line's sale price and shelf, then the apply,
    // and only then "وثيقة أخرى" and the close; leaving a document with
    // typed prices or shelves (Tab then Enter on the close, Escape, the
    // close, another document) asks first and keeps them on no.
    void tabAndLeavingKeepTheTypedSetUp_data()
    {
        // These values choose the branch in the leave lambda below; "another" is the one that its
        // last else handles.
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab then Enter") << QStringLiteral("tab");
        QTest::newRow("Escape") << QStringLiteral("escape");
        QTest::newRow("close button") << QStringLiteral("close");
        QTest::newRow("another document") << QStringLiteral("another");
    }

    void tabAndLeavingKeepTheTypedSetUp()
    {
        QFETCH(QString, how);
        const QJsonObject document = newDocument();
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open({1080, 680}));
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        QVERIFY(InventoryWorkspace::scan(document.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QList<QWidget *> fields;
        for (const QJsonValue &item : page->receipt()->value(QStringLiteral("items")).toArray()) {
            const QString key = item.toObject().value(QStringLiteral("line_key")).toString();
            // Lines without inputs are skipped. Each remaining line adds its price and then its
            // shelf, so the list has the order that Tab must follow; the demo document gives just
            // the two of "line-2".
            if (page->salePriceInput(key) != nullptr)
                fields << page->salePriceInput(key) << page->shelfInput(key);
        }
        QVERIFY(fields.size() >= 2);
        fields.first()->setFocus(Qt::TabFocusReason);
        // Starts at 1 because the first field already has the focus. With two fields a single Tab
        // is pressed here.
        for (qsizetype at = 1; at < fields.size(); ++at) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), fields.at(at));
        }
        const QList<QWidget *> after{page->applyButton(), page->anotherButton(), page->closeButton()};
        for (QWidget *next : after) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Three steps back undo the three forward ones: from the close button over "وثيقة أخرى"
        // and the apply to the last shelf.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), fields.last());

        auto *price = qobject_cast<QLineEdit *>(fields.at(0));
        auto *shelf = qobject_cast<QLineEdit *>(fields.at(1));
        QTest::keyClicks(price, QStringLiteral("2750"));
        QTest::keyClicks(shelf, QStringLiteral("C-3"));
        const QPointer<StockReceiptPage> guard(page);
        const auto leave = [&] {
            // The window system hands the activation back after a question.
            page->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(page));
            if (how == u"tab") {
                // Starts from the last input on every call, so three Tabs reach the close button
                // wherever the focus was left by the question.
                fields.last()->setFocus(Qt::TabFocusReason);
                for (int presses = 0; presses < 3; ++presses)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), page->closeButton());
                QTest::keyClick(page->closeButton(), Qt::Key_Return);
            } else if (how == u"escape") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else if (how == u"close") {
                QTest::mouseClick(page->closeButton(), Qt::LeftButton);
            } else {
                QTest::mouseClick(page->anotherButton(), Qt::LeftButton);
            }
        };
        const auto question = [&]() -> KorviQuestionDialog * {
            KorviQuestionDialog *asked = room.waitShown<KorviQuestionDialog>();
            // The confirmation of an apply is the same class of dialog, so the text decides
            // whether this is the question about discarding.
            if (asked == nullptr || asked->text() != korvi::ui::discardText())
                return nullptr;
            asked->setReadMs(0);
            return asked;
        };
        leave();
        KorviQuestionDialog *asked = question();
        QVERIFY(asked != nullptr);
        QTest::mouseClick(asked->noButton(), Qt::LeftButton);
        // The click closes the dialog, but the page takes the answer in its own time. Leaving
        // again before that could meet a question that is still open.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isAskingToDiscard(), waitMs);
        QVERIFY(room.shown<KorviQuestionDialog>() == nullptr);
        QVERIFY(guard && page->isVisible() && page->documentShown());
        QCOMPARE(price->text(), QStringLiteral("2750"));
        QCOMPARE(shelf->text(), QStringLiteral("C-3"));

        leave();
        asked = question();
        QVERIFY(asked != nullptr);
        QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
        // This way of leaving returns to the entry view and keeps the page open, so it has to be
        // closed separately. Nothing typed remains by then, and no question is expected.
        if (how == u"another") {
            QTRY_VERIFY_WITH_TIMEOUT(!page->documentShown(), waitMs);
            QVERIFY(page->lineCards().isEmpty());
            QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        }
        // A closed page can be hidden before it is deleted, and either state counts. The null test
        // comes first, so a deleted page is never asked for its visibility.
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull() || !guard->isVisible(); }, waitMs));
        // However the page was left, the typed prices and shelves must not have been applied.
        QVERIFY(requestsTo(*m_server, QStringLiteral("POST"),
                           applyPath(document.value(QStringLiteral("id")).toInteger()))
                    .isEmpty());
    }

    void previewsAndClosing()
    {
        const QJsonObject first = newDocument(QStringLiteral("PO-FIRST"));
        const QJsonObject second = newDocument(QStringLiteral("PO-SECOND"));
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        const int loads = room.page->loadSequence();
        StockReceiptPage *page = openPage(room);
        QVERIFY(page != nullptr);
        const QString atOpening = page->clientOperationId();
        // The page has a valid id from the moment it opens, before any document is previewed.
        QVERIFY(!QUuid::fromString(atOpening).isNull());

        // The first scan answers late; the second, scanned meanwhile, shows.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), previewPath,
                                                    QStringLiteral("delay"), {{"delay_ms", 1500}})));
        QVERIFY(InventoryWorkspace::scan(first.value(QStringLiteral("code")).toString()));
        // Holds without a wait because the Enter at the end of the scan starts the preview
        // directly.
        QVERIFY(page->isPreviewing());
        QVERIFY(!page->previewButton()->isEnabled());
        QCOMPARE(page->previewButton()->text(), QStringLiteral("جاري التحقق..."));
        // A scan types into the text that is already there. Without clearing, the second code
        // would be appended to the first and refused for its length.
        page->barcodeField()->clear();
        QVERIFY(InventoryWorkspace::scan(second.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QCOMPARE(page->summaryValue(QStringLiteral("رقم الطلب")), QStringLiteral("PO-SECOND"));
        const QString afterSecond = page->clientOperationId();
        QVERIFY(afterSecond != atOpening);
        // The first preview's late answer arrives and is taken: it changes nothing.
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime, 1));
        QCOMPARE(page->summaryValue(QStringLiteral("رقم الطلب")), QStringLiteral("PO-SECOND"));
        QCOMPARE(page->receipt()->value(QStringLiteral("id")).toInteger(),
                 second.value(QStringLiteral("id")).toInteger());
        // An answer that comes too late must not renew the id either, or the document in view
        // would be applied under an id made for another preview.
        QCOMPARE(page->clientOperationId(), afterSecond);

        QTest::mouseClick(page->anotherButton(), Qt::LeftButton);
        // Checked at once, with no question in between, because nothing was typed into the set-up
        // inputs.
        QVERIFY(!page->documentShown());
        QVERIFY(page->barcodeField()->text().isEmpty());
        QVERIFY(page->salePriceInput(QStringLiteral("line-2")) == nullptr);
        QVERIFY(page->lineCards().isEmpty());
        QCOMPARE(QApplication::focusWidget(), page->barcodeField());
        QVERIFY(InventoryWorkspace::scan(first.value(QStringLiteral("code")).toString()));
        QVERIFY(previewed(page));
        QCOMPARE(page->summaryValue(QStringLiteral("رقم الطلب")), QStringLiteral("PO-FIRST"));
        // The document was requested before, yet its new preview gets a new id.
        QVERIFY(page->clientOperationId() != afterSecond);

        const QPointer<StockReceiptPage> guard(page);
        QCOMPARE(page->closeButton()->toolTip(), QStringLiteral("إغلاق"));
        QTest::mouseClick(page->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        // Waits for open answers before the comparison, so a reload set off by closing would have
        // had time to show in the sequence number.
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime));
        QCOMPARE(room.page->loadSequence(), loads);
    }
};

// Creates the QApplication that initTestCase() reaches through qApp, then runs the private slots
// in the order of their declaration, with each "_data" function supplying the rows for the test of
// the same name.
QTEST_MAIN(TestE2eStockReceipt)
#include "tst_e2e_stock_receipt.moc"
