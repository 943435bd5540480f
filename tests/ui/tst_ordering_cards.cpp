/*
 * Checks the text and colours the ordering delegates and dialogs produce, then drives the barcode
 * page with simulated keys. The delegate and summary checks call static functions and compare
 * strings, so no window is needed; the scanner check shows a real one. Each slot ending in _data
 * fills a table, and Qt Test runs the slot of the same name once per row, fetching the columns by
 * name and type.
 */
#include "app/models/ordering_models.h"
#include "app/screens/ordering/barcode_scanner_page.h"
#include "app/screens/ordering/cart_checkout_dialogs.h"
#include "app/screens/ordering/cart_line_cards.h"
#include "app/screens/ordering/catalog_offer_cards.h"
#include "app/screens/ordering/warehouse_cards.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

using korvi::models::CartLine;
using korvi::models::CatalogItem;

// What the ordering cards and dialogs show for the values a server can
// send, and the scanner's entry driven like a USB scanner (fast keys, Enter).
class TestOrderingCards final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this first and skips every test function if it fails, so nothing is checked
    // without the theme.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void availabilityPill_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color");
        // Reference colours come from the delegate itself, sampled well inside each band, so the
        // rows pin the band limits and not particular shades.
        const QString green = CatalogOfferDelegate::availabilityColor(1000).name();
        const QString amber = CatalogOfferDelegate::availabilityColor(10).name();
        const QString red = CatalogOfferDelegate::availabilityColor(-5).name();
        // If two bands shared a colour, a row could pass in the wrong band.
        QVERIFY(green != amber && amber != red && green != red);
        QTest::newRow("none") << qint64(0) << QStringLiteral("نفد") << red;
        QTest::newRow("below zero") << qint64(-1) << QStringLiteral("نفد") << red;
        QTest::newRow("one") << qint64(1) << QStringLiteral("متوفر") << amber;
        // The amber band includes both its ends: 1 and 20 are amber, 0 is red and 21 is green.
        QTest::newRow("twenty") << qint64(20) << QStringLiteral("متوفر") << amber;
        QTest::newRow("twenty-one") << qint64(21) << QStringLiteral("متوفر") << green;
    }

    void availabilityPill()
    {
        QFETCH(qint64, quantity);
        QFETCH(QString, label);
        QFETCH(QString, color);
        QCOMPARE(CatalogOfferDelegate::availabilityLabel(quantity), label);
        QCOMPARE(CatalogOfferDelegate::availabilityColor(quantity).name(), color);
    }

    void offerLines_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("descriptive");
        QTest::addColumn<QString>("bonus");
        const QJsonObject warehouse{{"name_ar", "مذخر الفرات"}};
        // The padded scientific name is trimmed before the parts are joined with bullets.
        QTest::newRow("all three, bonus 3")
            << QJsonObject{{"product", QJsonObject{{"scientific_name_ar", " باراسيتامول "},
                                                   {"strength", "500 mg"},
                                                   {"dosage_form", "أقراص"}}},
                           {"warehouse", warehouse},
                           {"bonus_quantity", 3}}
            << QStringLiteral("باراسيتامول • 500 mg • أقراص") << QStringLiteral("بونص 3");
        // A part of only spaces leaves no stray bullet behind, and a bonus of 0 gives an empty
        // line.
        QTest::newRow("blank ones left out")
            << QJsonObject{{"product", QJsonObject{{"scientific_name_ar", "  "}, {"strength", "250 mg"}}},
                           {"warehouse", warehouse},
                           {"bonus_quantity", 0}}
            << QStringLiteral("250 mg") << QString();
        // With no descriptive part left, the warehouse name takes the line; an absent bonus reads
        // like 0.
        QTest::newRow("none: the warehouse")
            << QJsonObject{{"product", QJsonObject{{"scientific_name_ar", " "}, {"dosage_form", ""}}},
                           {"warehouse", warehouse}}
            << QStringLiteral("مذخر الفرات") << QString();
        // Without a warehouse too, a generic word stands in. The bonus arrives as the text "2" and
        // still counts as a number.
        QTest::newRow("no product record")
            << QJsonObject{{"bonus_quantity", "2"}} << QStringLiteral("مذخر") << QStringLiteral("بونص 2");
    }

    void offerLines()
    {
        QFETCH(QJsonObject, record);
        QFETCH(QString, descriptive);
        QFETCH(QString, bonus);
        // Going through fromJson makes each row cover the parsing as well as the wording.
        const CatalogItem offer = CatalogItem::fromJson(record);
        QCOMPARE(CatalogOfferDelegate::descriptiveLine(offer), descriptive);
        QCOMPARE(CatalogOfferDelegate::bonusLine(offer.bonusQuantity), bonus);
    }

    void warehouseAndCartFigures()
    {
        // A price of 0 shows as a dash, not as a free item.
        QCOMPARE(WarehouseCardDelegate::lowestPriceText(0), QStringLiteral("—"));
        QCOMPARE(WarehouseCardDelegate::lowestPriceText(1500), QStringLiteral("1,500 د.ع"));
        CartLine line;
        line.unitPriceIqd = 2750;
        QCOMPARE(CartLineDelegate::unitPriceLine(line), QStringLiteral("2,750 د.ع للوحدة"));
        line.bonusQuantity = 2;
        QCOMPARE(CartLineDelegate::unitPriceLine(line), QStringLiteral("2,750 د.ع للوحدة • بونص 2"));
    }

    void checkoutSummary_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<QJsonObject>>("orders");
        QTest::addColumn<QString>("content");
        // Order numbers may be text or a number, and a warehouse may be a record or plain text;
        // each order gets its own line.
        QTest::newRow("credit, record and text warehouses")
            << QStringLiteral("credit")
            << QList<QJsonObject>{{{"order_number", "PO-1-00001"},
                                   {"warehouse", QJsonObject{{"id", 1}, {"name_ar", "مذخر الرافدين"}}}},
                                  {{"order_number", 17}, {"warehouse", "مذخر البصرة"}}}
            << QStringLiteral("طريقة السداد: آجل\nPO-1-00001 — مذخر الرافدين\n17 — مذخر البصرة");
        // With no orders to list, a general success sentence follows the payment method.
        QTest::newRow("cash, no orders") << QStringLiteral("cash") << QList<QJsonObject>{}
                                         << QStringLiteral("طريقة السداد: عند الاستلام\nتمت العملية بنجاح.");
    }

    void checkoutSummary()
    {
        QFETCH(QString, method);
        QFETCH(QList<QJsonObject>, orders);
        QFETCH(QString, content);
        QCOMPARE(CartCheckoutSuccessDialog::contentOf(method, orders), content);
    }

    void paymentSheetStartsOnCash()
    {
        CartPaymentSheet sheet;
        QVERIFY(sheet.cashOption()->isChecked());
        QCOMPARE(sheet.method(), QStringLiteral("cash"));
        sheet.creditOption()->click();
        QCOMPARE(sheet.method(), QStringLiteral("credit"));
        QVERIFY(!sheet.cashOption()->isChecked());
        // Built while the first sheet still stands on credit, so a choice carried over between
        // sheets would show here.
        CartPaymentSheet next;
        QCOMPARE(next.method(), QStringLiteral("cash"));
    }

    // A scanner types fast and ends with Enter; the code is the trimmed
    // text, and a blank field keeps the screen open.
    void scannerEntry()
    {
        BarcodeScannerPage page;
        page.resize(1080, 680);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLineEdit *field = page.entry()->field();
        // keyClicks sends keys straight to the field, so only this check proves that the page
        // focuses it unaided, as a real scanner needs.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QSignalSpy accepted(&page, &QDialog::accepted);

        // Blank input is tried by Enter and by the button, as either could close the page.
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        page.entry()->useButton()->click();
        QCOMPARE(accepted.count(), 0);
        QVERIFY(page.isVisible());

        field->clear();
        QTest::keyClicks(field, QStringLiteral("  6291100012345 "));
        QTest::keyClick(field, Qt::Key_Return);
        // The spy has counted since before the blank tries, so 1 means this Enter alone accepted,
        // and only once.
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(page.code(), QStringLiteral("6291100012345"));
    }
};

// Creates the QApplication that qApp and the widgets rely on, then runs the slots.
QTEST_MAIN(TestOrderingCards)
#include "tst_ordering_cards.moc"
