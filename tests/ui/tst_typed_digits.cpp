/*
 * Checks that Arabic-Indic and Persian digits are read as the numbers they stand for, from the
 * plain string conversion up to the fields, dialogs and parsers that take typed text. Qt Test runs
 * a table-driven test once for each row of the _data function that shares its name. The field
 * tests show a widget, wait until it is exposed, type into it and compare the text it ends up
 * with, while the parser tests pass strings straight to functions. Input that parsePrice cannot
 * read comes back as an empty optional, and the import reports it through readsAsAmount beside an
 * amount of 0.
 */
#include "app/screens/inventory/catalog_import_common.h"
#include "app/screens/inventory/desktop_stocktake_list_model.h"
#include "app/screens/inventory/inventory_form_field.h"
#include "app/screens/inventory/stock_receipt_page.h"
#include "app/screens/sales/desktop_pos_dialogs.h"
#include "app/ui/formats/typed_digits.h"
#include "app/ui/korvi_digits_validator.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/typed_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <optional>

namespace ci = korvi::catalog_import;

// Numbers as a pharmacist on an Arabic or a Persian keyboard types them: the
// digits are the same numbers, never dropped and never read as 0; what
// still cannot be read is refused, not changed.
class TestTypedDigits final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first test, so the theme is on the application before a
    // test builds its widgets.
    void initTestCase() { korvi::design::KorviTheme::install(*qApp); }

    void digitsReadAsAscii_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("phone");
        // The space tells the two functions apart: latinDigits keeps it, phoneDigits removes it.
        QTest::newRow("ascii") << QStringLiteral("0770 12") << QStringLiteral("0770 12")
                               << QStringLiteral("077012");
        QTest::newRow("arabic-indic")
            << QStringLiteral("٠١٢٣٤٥٦٧٨٩") << QStringLiteral("0123456789") << QStringLiteral("0123456789");
        QTest::newRow("persian") << QStringLiteral("۰۱۲۳۴۵۶۷۸۹") << QStringLiteral("0123456789")
                                 << QStringLiteral("0123456789");
        // Letters pass through both functions unchanged, so phoneDigits removes the space here but
        // does not reduce the text to digits alone.
        QTest::newRow("mixed with letters")
            << QStringLiteral("٢15 علبة") << QStringLiteral("215 علبة") << QStringLiteral("215علبة");
    }

    void digitsReadAsAscii()
    {
        QFETCH(QString, typed);
        QFETCH(QString, digits);
        QFETCH(QString, phone);
        QCOMPARE(korvi::ui::latinDigits(typed), digits);
        QCOMPARE(korvi::ui::phoneDigits(typed), phone);
    }

    // Typed key by key into the fields that hold numbers.
    void fieldsTakeTheDigitsAsTyped_data()
    {
        // Chooses the rule put on the field: 0 for whole numbers, 1 for signed ones, any other
        // value for phone numbers.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Expected text when the same input arrives in one piece; it differs from "shown" only in
        // the row with a letter.
        QTest::addColumn<QString>("pasted");
        QTest::newRow("whole number")
            << 0 << QStringLiteral("٢15") << QStringLiteral("215") << QStringLiteral("215");
        // A typed letter is refused alone; a pasted text holding one is
        // refused whole, as any field with a pattern does.
        QTest::newRow("whole number refuses letters")
            << 0 << QStringLiteral("1a٢") << QStringLiteral("12") << QString();
        QTest::newRow("signed number")
            << 1 << QStringLiteral("-٢٠") << QStringLiteral("-20") << QStringLiteral("-20");
        QTest::newRow("phone drops spaces") << 2 << QStringLiteral("٠٧٧٠ ٠٠٠ ٠٠٠١")
                                            << QStringLiteral("07700000001") << QStringLiteral("07700000001");
    }

    void fieldsTakeTheDigitsAsTyped()
    {
        QFETCH(int, kind);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, pasted);
        QLineEdit field;
        if (kind == 0)
            korvi::ui::takeWholeNumbers(&field);
        else if (kind == 1)
            korvi::ui::takeSignedWholeNumbers(&field);
        else
            korvi::ui::takePhoneNumbers(&field);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        korvi::test::typeText(&field, typed);
        QCOMPARE(field.text(), shown);
        // Pasted text goes through the same reading.
        field.clear();
        // insert() validates the resulting text as a whole and undoes the insertion if it is
        // refused, so "1a٢" leaves the cleared field empty although typing it key by key gives
        // "12".
        field.insert(typed);
        QCOMPARE(field.text(), pasted);
    }

    void theCounterQuantityReadsArabicDigits()
    {
        DesktopPosNumberDialog dialog(QStringLiteral("الكمية"), QStringLiteral("الكمية"), {}, 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // With everything selected, the first key replaces what the field holds; otherwise the old
        // text would be joined to the 12.
        dialog.field()->selectAll();
        korvi::test::typeText(dialog.field(), QStringLiteral("١٢"));
        QCOMPARE(dialog.value(), std::optional<qint64>(12));
        // The same reading without a dialog, this time with a Persian digit.
        QCOMPARE(DesktopPosNumberDialog::readInteger(QStringLiteral("۳")), std::optional<qint64>(3));
    }

    // "٢15" typed as a count is 215, not 15 (a difference of -196).
    void aStocktakeCountKeepsEveryDigit()
    {
        DesktopStocktakeCard card;
        card.resize(900, DesktopStocktakeCard::height);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // A spy records only what is emitted after it is attached, so it has to exist before the
        // typing starts.
        QSignalSpy edited(&card, &DesktopStocktakeCard::countEdited);
        korvi::test::typeText(card.countField(), QStringLiteral("٢15"));
        QCOMPARE(card.countField()->text(), QStringLiteral("215"));
        QVERIFY(!edited.isEmpty());
        // The signal may come more than once while three keys are typed, so the last emission is
        // the one compared. Its second argument carries the text with the digits already
        // converted.
        QCOMPARE(edited.last().at(1).toString(), QStringLiteral("215"));
    }

    void inventoryFormNumbers()
    {
        InventoryFormField movement(QStringLiteral("الكمية"), {}, InventoryFormField::Kind::SignedNumber);
        movement.show();
        QVERIFY(QTest::qWaitForWindowExposed(&movement));
        korvi::test::typeText(movement.lineEdit(), QStringLiteral("-١٥"));
        QCOMPARE(movement.text(), QStringLiteral("-15"));
        QCOMPARE(inventoryWholeNumber(QStringLiteral("۲۰")), std::optional<qint64>(20));
    }

    void pricesAndAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty optional means no price, which keeps it apart from a price of 0.
        QTest::addColumn<std::optional<qint64>>("receiptPrice");
        // Needed beside the amount because nonNegativeInt gives 0 both for a blank cell, which
        // reads as an amount, and for "١٥ك", which does not.
        QTest::addColumn<bool>("importReads");
        QTest::addColumn<qint64>("importAmount");
        QTest::newRow("arabic-indic")
            << QStringLiteral("١٥٠٠") << std::optional<qint64>(1500) << true << qint64(1500);
        // The comma is taken as a group separator by both parsers: "۱,۵۰۰" is 1500.
        QTest::newRow("grouped persian")
            << QStringLiteral("۱,۵۰۰") << std::optional<qint64>(1500) << true << qint64(1500);
        // Here the two differ: a blank is no price on a receipt, but a valid 0 in an import.
        QTest::newRow("blank") << QString() << std::optional<qint64>() << true << qint64(0);
        // Refused in the import's decision, never saved as 0.
        QTest::newRow("letters") << QStringLiteral("١٥ك") << std::optional<qint64>() << false << qint64(0);
        // parsePrice keeps the sign and returns -5, so it makes no range check of its own; the
        // import refuses the value.
        QTest::newRow("negative") << QStringLiteral("-٥") << std::optional<qint64>(-5) << false << qint64(0);
    }

    void pricesAndAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<qint64>, receiptPrice);
        QFETCH(bool, importReads);
        QFETCH(qint64, importAmount);
        QCOMPARE(StockReceiptPage::parsePrice(typed), receiptPrice);
        QCOMPARE(ci::readsAsAmount(typed), importReads);
        QCOMPARE(ci::nonNegativeInt(typed), importAmount);
    }
};

// Supplies main() and the application object that initTestCase reaches through qApp. The moc
// output is included below because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestTypedDigits)
#include "tst_typed_digits.moc"
