#include "app/screens/pos/desktop_pos_payment_panel.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_held_invoices_dialog.h"
#include "app/screens/sales/desktop_pos_invoice_panel.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/sales/desktop_pos_search_panel.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "app/ui/korvi_empty_state.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_pos_page_support.h"

#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using korvi::design::KorviLabel;
using korvi::design::KorviTheme;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::pos::Till;
using korvi::test::pos::waitForDialog;

namespace {

QList<QWidget *> panelsOf(DesktopPosPage *page)
{
    return {page->searchPanel(), page->invoicePanel(), page->paymentPanel()};
}

DesktopPosEntrance *entranceOf(QWidget *widget)
{
    return widget->findChild<DesktopPosEntrance *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

// How the point-of-sale page looks and moves: the entrance of its panels and
// invoice rows, the colours of its messages, the quick-discount chips at the
// narrow widths and the rows of the held-invoices list.
class TestPosPageLook final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    // Two items sold in one unit, with stock.
    QList<QJsonObject> m_items;
    // Six items with stock.
    QList<QJsonObject> m_stocked;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        Till till(*m_server);
        QVERIFY(till.start());
        const auto listed = outcomeOf(till.api->inventory(
            {.query = QString(), .barcode = {}, .lowStock = false, .expiringDays = {}, .limit = 50}));
        QVERIFY(listed.value.has_value());
        for (const QJsonObject &record : *listed.value) {
            if (DesktopPosLine::fromInventory(record).saleUnits().size() == 1 &&
                DesktopPosResultModel::stock(record) > 5 && m_items.size() < 2)
                m_items.append(record);
            if (DesktopPosResultModel::stock(record) > 5 && m_stocked.size() < 6)
                m_stocked.append(record);
        }
        QCOMPARE(m_items.size(), 2);
        QCOMPARE(m_stocked.size(), 6);
    }

    void init()
    {
        DesktopPosEntrance::setEnabled(true);
        for (const QJsonObject &record : std::as_const(m_items))
            QVERIFY(m_server->setStock(DesktopPosResultModel::inventoryId(record), 40));
    }

    void panelsComeInOnceAfterTheirDelays()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        till.build();
        DesktopPosPage *page = till.page;
        for (QWidget *panel : panelsOf(page)) {
            QVERIFY(entranceOf(panel) != nullptr);
            QVERIFY(!entranceOf(panel)->hasStarted());
            QCOMPARE(panel->graphicsEffect(), nullptr);
        }
        // Shown: no event has run yet, so every panel is still fully
        // transparent, the later two waiting for their delays.
        till.window->show();
        for (QWidget *panel : panelsOf(page)) {
            QVERIFY(entranceOf(panel)->hasStarted());
            QVERIFY(panel->graphicsEffect() != nullptr);
            QCOMPARE(entranceOf(panel)->progress(), 0.0);
            QVERIFY(panel->isVisible());
        }
        // The cashier may type at once.
        QLineEdit *field = page->searchPanel()->field();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(field->text(), QStringLiteral("ab"));

        QSignalSpy paymentDone(entranceOf(page->paymentPanel()), &DesktopPosEntrance::finished);
        QVERIFY(till.entrancesDone());
        QCOMPARE(paymentDone.size(), 1);
        for (QWidget *panel : panelsOf(page))
            QCOMPARE(panel->graphicsEffect(), nullptr);

        // A relayout, and the page hidden and shown again (a tab switch),
        // play nothing.
        till.resize({1220, 900});
        page->hide();
        page->show();
        QCoreApplication::processEvents();
        for (QWidget *panel : panelsOf(page)) {
            QCOMPARE(entranceOf(panel), nullptr);
            QCOMPARE(panel->graphicsEffect(), nullptr);
        }
        QVERIFY(till.searchSettled());

        // Switched off: a new page stands in its final state at once.
        DesktopPosEntrance::setEnabled(false);
        till.window.reset();
        till.build();
        till.window->show();
        for (QWidget *panel : panelsOf(till.page)) {
            QCOMPARE(entranceOf(panel), nullptr);
            QCOMPARE(panel->graphicsEffect(), nullptr);
        }
        QVERIFY(till.searchSettled());
    }

    void aLineRowComesInOnlyWhenItFirstAppears()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        QVERIFY(till.entrancesDone());
        DesktopPosPage *page = till.page;
        DesktopPosInvoicePanel *invoice = page->invoicePanel();

        // Adding a single-unit item waits for nothing: the row is shown and
        // its entrance has begun before any event runs.
        auto adding = page->addResult(m_items.at(0));
        const QString firstKey = page->checkout()->cart().lines().first().key();
        DesktopPosLineTile *first = invoice->tileFor(firstKey);
        QVERIFY(first != nullptr);
        QPointer<DesktopPosEntrance> entrance = entranceOf(first);
        QVERIFY(entrance != nullptr);
        QVERIFY(entrance->hasStarted());
        QVERIFY(first->graphicsEffect() != nullptr);
        // Drawn in the frame that adds it, a step into its motion: at its
        // start it would be fully transparent until the animation's next tick.
        QVERIFY(entrance->progress() > 0.0);
        QVERIFY(entrance->progress() < 1.0);
        // The row takes clicks while it comes in.
        QTest::mouseClick(first->plusButton(), Qt::LeftButton);
        QCOMPARE(page->checkout()->cart().lines().first().quantity(), qint64(2));
        outcomeOf(std::move(adding));
        QVERIFY(QTest::qWaitFor([&] { return entrance.isNull(); }, 3000));
        QCOMPARE(first->graphicsEffect(), nullptr);

        // A quantity step, a price change, a selection and the same item
        // added again keep the row on screen: it does not come in again.
        page->changeQuantity(firstKey, 1);
        page->checkout()->setCart(page->checkout()->cart().updatePrice(first->line().inventoryId(), 750,
                                                                       first->line().unit().id()));
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2, 6));
        outcomeOf(page->addResult(m_items.at(0)));
        QCOMPARE(invoice->tileFor(firstKey), first);
        QCOMPARE(first->line().quantity(), qint64(4));
        QCOMPARE(entranceOf(first), nullptr);
        QCOMPARE(first->graphicsEffect(), nullptr);

        // A second item's row comes in; the first stays still.
        auto second = page->addResult(m_items.at(1));
        DesktopPosLineTile *other = invoice->tileFor(page->checkout()->cart().lines().last().key());
        QVERIFY(other != nullptr && other != first);
        QVERIFY(entranceOf(other) != nullptr);
        QCOMPARE(entranceOf(first), nullptr);
        outcomeOf(std::move(second));
        QCOMPARE(invoice->rowsBuilt(), 2);
        QVERIFY(till.entrancesDone());
        QCOMPARE(other->graphicsEffect(), nullptr);
    }

    void errorsShowOnRed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::newRow("hold an empty invoice")
            << QStringLiteral("hold-empty") << QStringLiteral("لا توجد مواد لتعليق الفاتورة.") << true;
        QTest::newRow("checkout an empty invoice")
            << QStringLiteral("checkout-empty") << QStringLiteral("أضف مادة واحدة على الأقل إلى الفاتورة.")
            << true;
        QTest::newRow("out of stock")
            << QStringLiteral("out-of-stock") << QStringLiteral("هذه المادة غير متوفرة في المخزون.") << true;
        QTest::newRow("held") << QStringLiteral("hold")
                              << QStringLiteral("تم تعليق الفاتورة وحفظها على هذا الجهاز.") << false;
    }

    void errorsShowOnRed()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(bool, error);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        QVERIFY(till.entrancesDone());
        DesktopPosPage *page = till.page;
        // A message of the other kind first: the bar must change its colour.
        KorviSnackBar::show(page, QStringLiteral("—"));
        if (!error)
            KorviSnackBar::showError(page, QStringLiteral("—"));

        if (action == u"hold-empty") {
            outcomeOf(page->holdSale());
        } else if (action == u"checkout-empty") {
            QTest::keyClick(page->searchPanel()->field(), Qt::Key_F8);
        } else if (action == u"out-of-stock") {
            QJsonObject record = m_items.at(0);
            record.insert(QStringLiteral("stock_quantity"), 0);
            outcomeOf(page->addResult(record));
        } else {
            outcomeOf(page->addResult(m_items.at(0)));
            outcomeOf(page->holdSale());
        }
        QVERIFY(QTest::qWaitFor([&] { return till.snack() == text; }, 3000));
        KorviSnackBar *bar = KorviSnackBar::current(till.window.get());
        QCOMPARE(bar->isError(), error);
        // The colour on screen, just inside the bar's top edge.
        const QImage shot = till.window->grab().toImage();
        const QPoint inside(bar->geometry().center().x(), bar->geometry().top() + 4);
        const QColor expected = QColor::fromRgba(error ? 0xFFEF4444 : KorviTheme::inverseSurface);
        QCOMPARE(QColor(shot.pixel(inside)).name(), expected.name());
        if (action == u"checkout-empty")
            korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-page-error-snack"));
    }

    void narrowWidthsKeepTextsWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panel");
        QTest::newRow("1450") << 1450 << 360;
        QTest::newRow("1220") << 1220 << 320;
        QTest::newRow("1219") << 1219 << 286;
    }

    void narrowWidthsKeepTextsWhole()
    {
        QFETCH(int, width);
        QFETCH(int, panel);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open({width, 900}));
        QVERIFY(till.entrancesDone());
        DesktopPosPaymentPanel *payment = till.page->paymentPanel();
        QCOMPARE(payment->width(), panel);
        // The panel stays beside the invoice, never over it.
        QVERIFY(!payment->geometry().intersects(till.page->invoicePanel()->geometry()));
        const QList<QPushButton *> &chips = payment->quickDiscountChips();
        QCOMPARE(chips.size(), 4);
        QList<QRect> placed;
        for (QPushButton *chip : chips) {
            QVERIFY(chip->isVisible());
            // Wide enough for its label, and inside the panel.
            QVERIFY2(chip->width() >= chip->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 < %3")
                                    .arg(chip->text())
                                    .arg(chip->width())
                                    .arg(chip->sizeHint().width())));
            const QRect box(chip->mapTo(payment, QPoint(0, 0)), chip->size());
            QVERIFY(payment->rect().contains(box));
            for (const QRect &other : std::as_const(placed))
                QVERIFY(!box.intersects(other));
            placed.append(box);
        }
        // The payment methods' cards: the line under each name shows whole,
        // the card as tall as the line needs where it wraps.
        for (const char *name : {"pos-method-cash", "pos-method-credit"}) {
            auto *card = payment->findChild<QAbstractButton *>(QString::fromLatin1(name));
            QVERIFY(card != nullptr);
            const QString line = card->accessibleDescription();
            QVERIFY(!line.isEmpty());
            const QFontMetrics lineMetrics(korvi::design::KorviTypography::font(500, 11));
            const int needed =
                lineMetrics.boundingRect(QRect(0, 0, card->width() - 2 * 14, 10000), Qt::TextWordWrap, line)
                    .height();
            const int titleHeight = QFontMetrics(korvi::design::KorviTypography::font(900, 15)).height();
            // With some room above and below the texts.
            QVERIFY2(card->height() >= titleHeight + needed + 2 * 6,
                     qPrintable(QStringLiteral("%1: %2 < %3 + %4")
                                    .arg(line)
                                    .arg(card->height())
                                    .arg(titleHeight)
                                    .arg(needed)));
        }

        // They are still the buttons of the quick discounts.
        outcomeOf(till.page->addResult(m_items.at(0)));
        QTest::mouseClick(chips.at(1), Qt::LeftButton);
        QCOMPARE(payment->discountField()->text(), QStringLiteral("1000"));
        QVERIFY(chips.at(1)->isChecked());

        // The invoice row: its controls never overlap one another and the
        // product name is shown whole (they move under it when narrow).
        QVERIFY(till.entrancesDone());
        DesktopPosLineTile *tile = till.page->invoicePanel()->tiles().first();
        const QList<QAbstractButton *> controls = {tile->minusButton(), tile->quantityButton(),
                                                   tile->plusButton(), tile->priceButton(),
                                                   tile->deleteButton()};
        for (int a = 0; a < controls.size(); ++a) {
            const QRect box(controls.at(a)->mapTo(tile, QPoint(0, 0)), controls.at(a)->size());
            QVERIFY(tile->rect().contains(box));
            for (int b = a + 1; b < controls.size(); ++b)
                QVERIFY(!box.intersects(
                    QRect(controls.at(b)->mapTo(tile, QPoint(0, 0)), controls.at(b)->size())));
        }
        const QString name = korvi::ui::nameRun(tile->line().productName());
        bool nameWhole = false;
        for (const KorviLabel *label : tile->findChildren<KorviLabel *>())
            nameWhole = nameWhole || label->text() == name;
        QVERIFY2(nameWhole, qPrintable(name));
        korvi::test::saveScreenshot(payment, QStringLiteral("pos-payment-%1").arg(width));
    }

    // The price box of a line shows its price and unit whole, from one to
    // seven digits, in the page of the smallest window with the offline
    // banner (1080 x 680) and of the usual one (1440 x 900).
    void aLinePriceShowsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("price");
        qint64 price = 1;
        for (int digits = 1; digits <= 7; ++digits) {
            QTest::addRow("1080x680, %d digits", digits) << QSize(1064, 510) << price;
            QTest::addRow("1440x900, %d digits", digits) << QSize(1424, 760) << price;
            price = price * 10 + (digits % 9) + 1;
        }
    }

    void aLinePriceShowsWhole()
    {
        QFETCH(QSize, size);
        QFETCH(qint64, price);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open(size));
        QVERIFY(till.entrancesDone());
        QJsonObject record = m_items.at(0);
        // Sold by its base unit alone, at the price of the row.
        record.remove(QStringLiteral("sale_units"));
        record.remove(QStringLiteral("unit_prices"));
        record.insert(QStringLiteral("sale_price_iqd"), price);
        outcomeOf(till.page->addResult(record));
        QVERIFY(till.entrancesDone());
        DesktopPosLineTile *tile = till.page->invoicePanel()->tiles().first();
        QTRY_VERIFY(tile->priceText().startsWith(iqFormat(price)));
        QAbstractButton *box = tile->priceButton();
        QVERIFY(box->isVisible());
        // Each line with the box's padding (18) and border (1) on both sides.
        const QFontMetrics metrics(box->font());
        for (const QString &line : box->text().split(u'\n'))
            QVERIFY2(metrics.horizontalAdvance(line) + 2 * 19 <= box->width(),
                     qPrintable(QStringLiteral("%1: %2 + 38 > %3")
                                    .arg(line)
                                    .arg(metrics.horizontalAdvance(line))
                                    .arg(box->width())));
        QVERIFY(tile->rect().contains(QRect(box->mapTo(tile, QPoint(0, 0)), box->size())));
        if (price >= 1000000)
            korvi::test::saveScreenshot(till.window.get(),
                                        QStringLiteral("pos-line-price-%1").arg(size.width()));
    }

    // A quantity past the 32-bit range (2,147,483,648 of an item with that
    // much in stock) shows whole in the row's square and in its quantity
    // box, never cut to its middle digits.
    void aLongQuantityShowsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x680") << QSize(1064, 510);
        QTest::newRow("1440x900") << QSize(1424, 760);
    }

    void aLongQuantityShowsWhole()
    {
        QFETCH(QSize, size);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open(size));
        QVERIFY(till.entrancesDone());
        QJsonObject record = m_items.at(0);
        record.remove(QStringLiteral("sale_units"));
        record.remove(QStringLiteral("unit_prices"));
        record.insert(QStringLiteral("stock_quantity"), qint64(3000000000));
        outcomeOf(till.page->addResult(record));
        DesktopPosCheckout *checkout = till.page->checkout();
        const DesktopPosLine line = checkout->cart().lines().first();
        checkout->setCart(
            checkout->cart().updateQuantity(line.inventoryId(), 2147483648LL, line.unit().id()));
        QCOMPARE(checkout->cart().lines().first().quantity(), 2147483648LL);
        QVERIFY(till.entrancesDone());
        QCoreApplication::processEvents();
        DesktopPosLineTile *tile = till.page->invoicePanel()->tiles().first();
        const QString digits = QStringLiteral("2147483648");
        QCOMPARE(tile->quantityText(), digits);
        QAbstractButton *box = tile->quantityButton();
        QCOMPARE(box->text(), digits);
        QList<QWidget *> shown{box};
        for (KorviLabel *label : tile->findChildren<KorviLabel *>()) {
            if (label->text() == digits)
                shown.append(label);
        }
        QCOMPARE(shown.size(), 2);
        for (QWidget *part : std::as_const(shown)) {
            QVERIFY(part->isVisible());
            // The digits with some room on both sides, inside the row.
            const int needed = QFontMetrics(part->font()).horizontalAdvance(digits) + 2 * 4;
            QVERIFY2(
                part->width() >= needed,
                qPrintable(
                    QStringLiteral("%1: %2 < %3").arg(part->objectName()).arg(part->width()).arg(needed)));
            QVERIFY(tile->rect().contains(QRect(part->mapTo(tile, QPoint(0, 0)), part->size())));
        }
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(box->sizeHint().width())));
        korvi::test::saveScreenshot(tile, QStringLiteral("pos-long-quantity-%1").arg(size.width()));
    }

    // The smallest window with the offline banner over the page leaves the
    // page about 510 pixels: the payment's buttons keep their labels and the
    // invoice's totals stay whole.
    void aShortPageCutsNothing()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open({1064, 510}));
        QVERIFY(till.entrancesDone());
        outcomeOf(till.page->addResult(m_items.at(0)));
        QTest::qWait(50);
        korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-short"));
        auto *scroll =
            till.page->paymentPanel()->findChild<QScrollArea *>(QStringLiteral("pos-payment-scroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::qWait(50);
        korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-short-scrolled"));
        // Every button of the payment has the width its label needs.
        for (QPushButton *button : till.page->paymentPanel()->findChildren<QPushButton *>()) {
            if (button->isVisible() && !button->text().isEmpty())
                QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        // The invoice's totals lie whole inside its panel.
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        for (QWidget *part : invoice->findChildren<QWidget *>()) {
            if (!part->isVisible() || part->parentWidget() != invoice)
                continue;
            const QRect box(part->mapTo(invoice, QPoint(0, 0)), part->size());
            QVERIFY2(invoice->rect().contains(box), qPrintable(part->objectName()));
        }
        // Each figure shows whole in the panel as it stands, unscrolled,
        // the net among the first.
        QVERIFY(invoice->isLow());
        for (const char *name :
             {"pos-total-net", "pos-total-subtotal", "pos-total-discount", "pos-total-status"}) {
            auto *figure = invoice->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY(figure != nullptr);
            const QRect box(figure->mapTo(invoice, QPoint(0, 0)), figure->size());
            QVERIFY2(invoice->rect().adjusted(1, 1, -1, -1).contains(box),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6")
                                    .arg(QString::fromLatin1(name))
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(invoice->height())));
        }
        auto *net = invoice->findChild<QWidget *>(QStringLiteral("pos-total-net"));
        auto *subtotal = invoice->findChild<QWidget *>(QStringLiteral("pos-total-subtotal"));
        QCOMPARE(net->mapTo(invoice, QPoint(0, 0)).y(), subtotal->mapTo(invoice, QPoint(0, 0)).y());
    }

    // An invoice of six lines in the page of the smallest window with the
    // offline banner (1080 x 680) and of the usual one (1440 x 900): the
    // lines area shows several rows whole (two of the narrow rows in the
    // small window, three in the usual one), the figures under it going
    // below and the panel scrolling to them.
    void anInvoiceShowsSeveralLines_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rows");
        QTest::newRow("1080x680") << QSize(1064, 510) << 2;
        QTest::newRow("1440x900") << QSize(1424, 760) << 3;
    }

    void anInvoiceShowsSeveralLines()
    {
        QFETCH(QSize, size);
        QFETCH(int, rows);
        DesktopPosEntrance::setEnabled(false);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open(size));
        for (const QJsonObject &record : std::as_const(m_stocked)) {
            QJsonObject single = record;
            single.remove(QStringLiteral("sale_units"));
            single.remove(QStringLiteral("unit_prices"));
            outcomeOf(till.page->addResult(single));
        }
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        QTRY_COMPARE(invoice->tiles().size(), 6);
        // Laid out and painted as a person sees it.
        QTest::qWait(50);
        QScrollArea *lines = nullptr;
        for (QScrollArea *area : invoice->findChildren<QScrollArea *>()) {
            if (area->widget() != nullptr && area->widget()->isAncestorOf(invoice->tiles().first()) &&
                (lines == nullptr || lines->isAncestorOf(area)))
                lines = area;
        }
        QVERIFY(lines != nullptr);
        // Rows whole in the lines area as it stands, and the area whole in
        // the panel.
        int whole = 0;
        for (DesktopPosLineTile *tile : invoice->tiles()) {
            const QRect box(tile->mapTo(lines->viewport(), QPoint(0, 0)), tile->size());
            whole += lines->viewport()->rect().contains(box) ? 1 : 0;
        }
        const QRect area(lines->mapTo(invoice, QPoint(0, 0)), lines->size());
        korvi::test::saveScreenshot(till.window.get(), QStringLiteral("pos-six-lines-%1").arg(size.width()));
        QVERIFY2(whole >= rows, qPrintable(QStringLiteral("%1 rows whole in %2 px (a row %3 px)")
                                               .arg(whole)
                                               .arg(lines->viewport()->height())
                                               .arg(invoice->tiles().first()->height())));
        QVERIFY(invoice->rect().contains(area));
        // The figures under the lines show whole once the panel is scrolled
        // to its end.
        QScrollArea *outer = nullptr;
        for (QScrollArea *scroll : invoice->findChildren<QScrollArea *>()) {
            if (scroll != lines && scroll->isAncestorOf(lines))
                outer = scroll;
        }
        QVERIFY(outer != nullptr);
        // Scrolled to its end once the panel's layout has settled (the end
        // moves while it does): the figure that stands outside, if any.
        QString outside;
        const auto figuresWhole = [&] {
            outer->verticalScrollBar()->setValue(outer->verticalScrollBar()->maximum());
            outside.clear();
            for (const char *name :
                 {"pos-total-net", "pos-total-subtotal", "pos-total-discount", "pos-total-status"}) {
                auto *figure = invoice->findChild<QWidget *>(QString::fromLatin1(name));
                const bool whole =
                    figure != nullptr && figure->isVisible() &&
                    invoice->rect().contains(QRect(figure->mapTo(invoice, QPoint(0, 0)), figure->size()));
                if (!whole && outside.isEmpty())
                    outside = QString::fromLatin1(name);
            }
            return outside.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(figuresWhole(), qPrintable(outside), 20000);
        korvi::test::saveScreenshot(till.window.get(),
                                    QStringLiteral("pos-six-lines-%1-scrolled").arg(size.width()));
    }

    // Three lines, the last one chosen, in the page of the smallest window
    // with the offline banner (1080 x 680) and of the usual one with it
    // (1440 x 900): each line's price box shows both its lines (the price
    // and the line total) whole, inside the box's border, and the box
    // itself, border included, lies whole in its row.
    void lineTotalsShowWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x680") << QSize(1064, 510);
        QTest::newRow("1440x900") << QSize(1424, 760);
    }

    void lineTotalsShowWhole()
    {
        QFETCH(QSize, size);
        DesktopPosEntrance::setEnabled(false);
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open(size));
        for (int index = 0; index < 3; ++index) {
            QJsonObject single = m_stocked.at(index);
            single.remove(QStringLiteral("sale_units"));
            single.remove(QStringLiteral("unit_prices"));
            single.insert(QStringLiteral("sale_price_iqd"), 2500);
            outcomeOf(till.page->addResult(single));
        }
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        QTRY_COMPARE(invoice->tiles().size(), 3);
        QVERIFY(korvi::test::queuedWorkRan());
        korvi::test::saveScreenshot(till.window.get(),
                                    QStringLiteral("pos-line-totals-%1").arg(size.width()));
        for (DesktopPosLineTile *tile : invoice->tiles()) {
            QCOMPARE(tile->totalText(), iqFormat(2500));
            QAbstractButton *box = tile->priceButton();
            QVERIFY(box->isVisibleTo(tile));
            QVERIFY(box->text().endsWith(tile->totalText()));
            // The box's border (1) on each side; its text is drawn in what
            // is left, in the box's own font.
            const QRect inside = box->rect().adjusted(1, 1, -1, -1);
            const QRect text = QFontMetrics(box->font()).boundingRect(inside, Qt::AlignCenter, box->text());
            QVERIFY2(inside.contains(text), qPrintable(QStringLiteral("%1: text %2 high in a box %3 high")
                                                           .arg(tile->line().productName())
                                                           .arg(text.height())
                                                           .arg(box->height())));
            QVERIFY2(box->height() >= box->sizeHint().height(),
                     qPrintable(QStringLiteral("%1 < %2").arg(box->height()).arg(box->sizeHint().height())));
            // Whole in every widget between it and its row.
            for (QWidget *under = box; under != tile; under = under->parentWidget()) {
                QWidget *holder = under->parentWidget();
                QVERIFY(holder != nullptr);
                const QRect inHolder(box->mapTo(holder, QPoint(0, 0)), box->size());
                QVERIFY2(holder->rect().contains(inHolder),
                         qPrintable(QStringLiteral("box at %1,%2 %3x%4 in %5x%6")
                                        .arg(inHolder.x())
                                        .arg(inHolder.y())
                                        .arg(inHolder.width())
                                        .arg(inHolder.height())
                                        .arg(holder->width())
                                        .arg(holder->height())));
            }
        }
    }

    // In the smallest window an empty invoice shows its mark and title
    // whole, with no scroll bar beside them.
    void anEmptyInvoiceFitsTheSmallestWindow()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open({1064, 580}));
        QVERIFY(till.entrancesDone());
        DesktopPosInvoicePanel *invoice = till.page->invoicePanel();
        auto *empty = invoice->findChild<KorviEmptyState *>();
        QVERIFY(empty != nullptr && empty->isVisible());
        QScrollArea *lines = nullptr;
        for (QScrollArea *area : invoice->findChildren<QScrollArea *>()) {
            if (area->widget() != nullptr && area->widget()->isAncestorOf(empty) &&
                (lines == nullptr || lines->isAncestorOf(area)))
                lines = area;
        }
        QVERIFY(lines != nullptr);
        QTRY_COMPARE(lines->verticalScrollBar()->maximum(), 0);
        auto *title = empty->findChild<QWidget *>(QStringLiteral("title"));
        QVERIFY(title != nullptr);
        const QRect shown(title->mapTo(lines->viewport(), QPoint(0, 0)), title->size());
        QVERIFY(lines->viewport()->rect().contains(shown));
    }

    void heldEntriesReadFromTheStart()
    {
        Till till(*m_server);
        QVERIFY(till.start());
        QVERIFY(till.open());
        DesktopPosPage *page = till.page;
        outcomeOf(page->addResult(m_items.at(0)));
        outcomeOf(page->holdSale());
        QTest::mouseClick(page->heldButton(), Qt::LeftButton);
        auto *list = waitForDialog<DesktopPosHeldInvoicesDialog>();
        QVERIFY(list != nullptr);
        QCOMPARE(list->entryButtons().size(), 1);
        QPushButton *entry = list->entryButtons().first();
        QPushButton *remove = list->deleteButtons().first();
        auto *title = entry->findChild<KorviLabel *>(QStringLiteral("pos-held-title"));
        auto *detail = entry->findChild<KorviLabel *>(QStringLiteral("pos-held-detail"));
        QVERIFY(title != nullptr && detail != nullptr);
        QCOMPARE(title->text(), page->drafts().first().title());
        QCOMPARE(detail->text(), DesktopPosHeldInvoicesDialog::entryDetail(page->drafts().first()));
        QVERIFY(title->font().bold());
        // Right to left: the title and the detail under it start at the
        // right edge, after the icon; the delete button is at the far left.
        const Qt::Alignment sides = Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter;
        QCOMPARE(title->alignment() & sides, Qt::AlignRight);
        QCOMPARE(detail->alignment() & sides, Qt::AlignRight);
        QVERIFY(detail->y() > title->y());
        const int titleRight = title->mapTo(list, QPoint(title->width(), 0)).x();
        const int textLeft =
            title
                ->mapTo(list,
                        QPoint(title->width() - title->fontMetrics().horizontalAdvance(title->text()), 0))
                .x();
        QCOMPARE(detail->mapTo(list, QPoint(detail->width(), 0)).x(), titleRight);
        const int entryRight = entry->mapTo(list, QPoint(entry->width(), 0)).x();
        QVERIFY(titleRight < entryRight && entryRight - titleRight < 60);
        QVERIFY(textLeft > entry->mapTo(list, QPoint(entry->width() / 2, 0)).x());
        QVERIFY(remove->mapTo(list, QPoint(remove->width(), 0)).x() <
                entry->mapTo(list, QPoint(0, 0)).x() + 1);
        // A click on the texts takes the entry up.
        QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
        QVERIFY(QTest::qWaitFor([&] { return !page->checkout()->cart().isEmpty(); }, 3000));
    }
};

QTEST_MAIN(TestPosPageLook)
#include "tst_pos_page_look.moc"
