/*
 * Operates the two suggestion dialogs as a user would and reads what they leave behind. The form
 * is filled by key presses and sent or cancelled by a click; its request must exist only after a
 * send that passed every check. The status dialog takes a list of JSON records when it is built
 * and makes one card for each, or a single line of text when the list is empty. Its tests find the
 * parts of a card by object name, so those names are part of what is tested.
 */
#include "app/screens/inventory/catalog_suggestion_dialog.h"
#include "app/screens/inventory/catalog_suggestions_status_dialog.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

using korvi::design::KorviLabel;

namespace {

// Types the text as key presses; QTest::keyClicks takes Latin-1 letters only.
void type(QWidget *widget, const QString &text)
{
    // The text travels in the event and the key code stays unknown, so any letter of the Arabic
    // block can be sent. Each QChar is one key press, so a character made of two of them would
    // arrive in halves.
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// Reads a label as the user sees it: one that is missing or hidden gives an empty text, so a row
// that expects "" accepts either. isHidden() looks at the label's own state and not at whether its
// window is showing.
QString cardText(QFrame *card, const QString &name)
{
    auto *label = card->findChild<KorviLabel *>(name);
    return label != nullptr && !label->isHidden() ? label->text() : QString();
}

} // namespace

// The suggestion form's checks and the request it builds, and the status
// list's cards: labels, icons, the note shown, and the empty list.
class TestCatalogSuggestionDialogs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure here stops the whole run, since without the theme the tests would examine dialogs
    // that look different.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void formBuildsATrimmedRequest()
    {
        CatalogSuggestionDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The focus arrives only after the window has been activated, so it is waited for, up to 5
        // seconds.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == dialog.nameField(); }, 5000));
        QCOMPARE(dialog.purchasePriceField()->text(), QStringLiteral("0"));
        QCOMPARE(dialog.salePriceField()->text(), QStringLiteral("0"));
        type(dialog.nameField(), QStringLiteral("  شراب السعال للأطفال "));
        type(dialog.barcodeField(), QStringLiteral("   "));
        type(dialog.dosageFormField(), QStringLiteral(" شراب "));
        type(dialog.notesField(), QStringLiteral("\n  من مورد محلي  \n"));
        // The price fields take digits only.
        dialog.salePriceField()->clear();
        // The letter and the dash are refused one by one, which leaves 2500. The field was cleared
        // first, or its initial 0 would stand in front.
        type(dialog.salePriceField(), QStringLiteral("2a5-00"));
        QCOMPARE(dialog.salePriceField()->text(), QStringLiteral("2500"));

        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const auto request = dialog.request();
        QVERIFY(request);
        QCOMPARE(request->suggestedName, QStringLiteral("شراب السعال للأطفال"));
        // Spaces alone count as nothing entered: the value is absent, not an empty text. The same
        // holds for the fields below that were never touched.
        QVERIFY(!request->suggestedBarcode);
        QVERIFY(!request->scientificName);
        QCOMPARE(request->dosageForm, std::optional<QString>(QStringLiteral("شراب")));
        QVERIFY(!request->packSize);
        // Left as it was, the price is sent as the 0 it started with; prices are plain numbers and
        // have no absent state.
        QCOMPARE(request->purchasePriceIqd, 0);
        QCOMPARE(request->salePriceIqd, 2500);
        // Line breaks at the ends are trimmed along with the spaces.
        QCOMPARE(request->notes, std::optional<QString>(QStringLiteral("من مورد محلي")));
    }

    void formRefusesBadFields_data()
    {
        // Three inputs and the message expected under each of them. An empty message means that
        // the field is accepted.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("nameError");
        QTest::addColumn<QString>("purchaseError");
        QTest::addColumn<QString>("saleError");
        const QString required = QStringLiteral("اسم المادة مطلوب.");
        const QString number = QStringLiteral("أدخل رقماً صحيحاً.");
        QTest::newRow("empty name") << QString() << "0"
                                    << "0" << required << QString() << QString();
        QTest::newRow("spaces only") << "    "
                                     << "0"
                                     << "0" << required << QString() << QString();
        QTest::newRow("emptied purchase price") << "مرهم"
                                                << ""
                                                << "0" << QString() << number << QString();
        QTest::newRow("emptied sale price") << "مرهم"
                                            << "0"
                                            << "" << QString() << QString() << number;
        // Digits alone do not make a number valid. This one is too large for 64 bits and gets the
        // same message as an empty field.
        QTest::newRow("beyond 64 bits") << "مرهم"
                                        << "99999999999999999999"
                                        << "0" << QString() << number << QString();
        // All three fields are checked in one go: the first error must not hide the other two.
        QTest::newRow("everything") << " "
                                    << ""
                                    << "" << required << number << number;
    }

    void formRefusesBadFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, purchase);
        QFETCH(QString, sale);
        CatalogSuggestionDialog dialog;
        dialog.resize(dialog.sizeHint());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        type(dialog.nameField(), name);
        // Set directly, which replaces the initial 0 and makes an empty price possible.
        dialog.purchasePriceField()->setText(purchase);
        dialog.salePriceField()->setText(sale);
        // Checked only when sent.
        QCOMPARE(dialog.fieldError(dialog.nameField()), QString());
        QTest::mouseClick(dialog.sendButton(), Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        // Rejected is also the result of a dialog that has not finished yet, so the check that it
        // is still open is what shows the refusal.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.request());
        // QTEST compares with the column of that name in the current row.
        QTEST(dialog.fieldError(dialog.nameField()), "nameError");
        QTEST(dialog.fieldError(dialog.purchasePriceField()), "purchaseError");
        QTEST(dialog.fieldError(dialog.salePriceField()), "saleError");
        // One picture is enough, taken from the row that shows all three messages.
        if (QByteArray(QTest::currentDataTag()) == "everything")
            korvi::test::saveScreenshot(&dialog, QStringLiteral("catalog_suggestion_form_errors"));
        // Typing in a field takes its message away.
        type(dialog.purchasePriceField(), QStringLiteral("5"));
        // Cleared by the typing itself, without sending again. In rows where this field had no
        // message it simply stays empty.
        QCOMPARE(dialog.fieldError(dialog.purchasePriceField()), QString());
    }

    void cancelReturnsNothing()
    {
        CatalogSuggestionDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A valid name, so the form could have been sent. The missing request is due to the
        // cancelling and not to a failed check.
        type(dialog.nameField(), QStringLiteral("مرهم"));
        QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.request());
    }

    void statusCards_data()
    {
        QTest::addColumn<QJsonObject>("suggestion");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        // The time is sent in UTC and shown in local time. The expected text is built by the same
        // conversion, so the row passes in whatever time zone the test runs.
        QTest::newRow("approved") << QJsonObject{{"status", "approved"},
                                                 {"suggested_name", " مرهم "},
                                                 {"suggested_barcode", "6299000000105"},
                                                 {"created_at", "2026-12-01T10:00:00Z"}}
                                  << "مقبول"
                                  << "verified"
                                  << "مرهم"
                                  << QStringLiteral("باركود: ") + korvi::ui::leftToRightRun("6299000000105") +
                                         QStringLiteral(" • التاريخ: ") +
                                         korvi::ui::leftToRightRun(
                                             QDateTime(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC)
                                                 .toLocalTime()
                                                 .toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        // A date that cannot be read is neither dropped nor replaced, so the user still sees what
        // was sent.
        QTest::newRow("a date that is no time is shown as sent")
            << QJsonObject{{"status", "pending"}, {"suggested_name", "ج"}, {"created_at", "أمس"}}
            << "قيد المراجعة"
            << "hourglass_empty"
            << "ج" << QStringLiteral("التاريخ: ") + korvi::ui::leftToRightRun(QStringLiteral("أمس"));
        // Both notes are present, but only the reviewer's is shown, trimmed. The next row has no
        // review note and shows the pharmacy's own.
        QTest::newRow("rejected: the reviewer's note wins") << QJsonObject{{"status", "rejected"},
                                                                           {"suggested_name", "قطرة"},
                                                                           {"review_notes", " مكرر "},
                                                                           {"notes", "ملاحظة الصيدلية"}}
                                                            << "مرفوض"
                                                            << "cancel"
                                                            << "قطرة"
                                                            << "ملاحظة: مكرر";
        // The status is trimmed before it is looked up.
        QTest::newRow("linked") << QJsonObject{{"status", " linked "},
                                               {"suggested_name", "شراب"},
                                               {"notes", "عاجل"}}
                                << "مرتبط"
                                << "link"
                                << "شراب"
                                << "ملاحظة: عاجل";
        // A blank name gets a placeholder, and with no barcode, date or note the details are
        // empty.
        QTest::newRow("pending, nothing else")
            << QJsonObject{{"status", "pending"}, {"suggested_name", "  "}} << "قيد المراجعة"
            << "hourglass_empty"
            << "بدون اسم"
            << "";
        QTest::newRow("empty status")
            << QJsonObject{{"status", ""}, {"suggested_name", "أ"}} << "قيد المراجعة"
            << "hourglass_empty"
            << "أ"
            << "";
        // A null note counts as missing, so no note line appears.
        QTest::newRow("missing status")
            << QJsonObject{{"suggested_name", "ب"}, {"review_notes", QJsonValue::Null}} << "قيد المراجعة"
            << "hourglass_empty"
            << "ب"
            << "";
        // An unknown status falls back to the label and icon of pending, unlike the import's
        // status label, which shows the code itself.
        QTest::newRow("unknown status")
            << QJsonObject{{"status", "archived"}, {"suggested_name", "ج"}} << "قيد المراجعة"
            << "hourglass_empty"
            << "ج"
            << "";
        // A barcode sent as a JSON number is shown by its digits, as if it had been sent as text.
        QTest::newRow("a number as the barcode")
            << QJsonObject{{"status", "approved"}, {"suggested_name", "د"}, {"suggested_barcode", 12345}}
            << "مقبول"
            << "verified"
            << "د" << QStringLiteral("باركود: ") + korvi::ui::leftToRightRun(QStringLiteral("12345"));
    }

    void statusCards()
    {
        QFETCH(QJsonObject, suggestion);
        CatalogSuggestionsStatusDialog dialog({suggestion});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.cards().size(), 1);
        QFrame *card = dialog.cards().first();
        // The icon's name is read from a property of the card, so the picture itself need not be
        // examined.
        QTEST(card->property("statusIcon").toString(), "icon");
        QTEST(cardText(card, QStringLiteral("suggestion-title")), "title");
        QTEST(cardText(card, QStringLiteral("suggestion-details")), "details");
        auto *chip = card->findChild<KorviPill *>();
        // Leaves the test when there is no chip, before the next line would use the null pointer.
        QVERIFY(chip);
        QTEST(chip->label(), "label");
        // The line for an empty list must not exist next to a card.
        QVERIFY(dialog.findChild<KorviLabel *>(QStringLiteral("catalog-suggestions-empty")) == nullptr);
    }

    void statusListInTheServersOrder()
    {
        // One record for each of the four statuses. Only the order of the titles is compared; the
        // other fields fill the cards for the picture.
        const QList<QJsonObject> suggestions{
            {{"status", "pending"},
             {"suggested_name", "مرهم أوكسيد الزنك"},
             {"suggested_barcode", "6299000000105"},
             {"created_at", "2026-12-14 09:12:00"},
             {"notes", "تطلبه عيادة الجلدية"}},
            {{"status", "approved"},
             {"suggested_name", "Vitamin D3 5000 IU"},
             {"created_at", "2026-12-10 11:40:00"},
             {"review_notes", "أضيف إلى الكتالوج"}},
            {{"status", "rejected"},
             {"suggested_name", "اسم غير واضح"},
             {"created_at", "2026-12-09 08:05:00"},
             {"review_notes", "الاسم غير كافٍ للتعرف على المادة"},
             {"notes", "لا يظهر"}},
            {{"status", "linked"},
             {"suggested_name", "باراسيتامول أقراص"},
             {"created_at", "2026-12-08 16:20:00"}},
        };
        CatalogSuggestionsStatusDialog dialog(suggestions);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.cards().size(), 4);
        QStringList titles;
        // Collected in the order of cards(), which has to be the order of the list passed in.
        for (QFrame *card : dialog.cards())
            titles.append(cardText(card, QStringLiteral("suggestion-title")));
        QCOMPARE(titles, (QStringList{"مرهم أوكسيد الزنك", "Vitamin D3 5000 IU", "اسم غير واضح",
                                      "باراسيتامول أقراص"}));
        korvi::test::saveScreenshot(&dialog, QStringLiteral("catalog_suggestions_status"));
        QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    void emptyStatusList()
    {
        CatalogSuggestionsStatusDialog dialog({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.cards().isEmpty());
        // In place of cards there is one line that says nothing has been sent, so the dialog is
        // not simply blank.
        auto *line = dialog.findChild<KorviLabel *>(QStringLiteral("catalog-suggestions-empty"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("لا توجد اقتراحات مرسلة من هذه الصيدلية."));
        // Any weight from bold upwards will do, so a heavier font in the theme does not break the
        // test.
        QVERIFY(line->font().weight() >= QFont::Bold);
    }
};

// Creates the QApplication that the dialogs need; the tests click and type in real windows.
QTEST_MAIN(TestCatalogSuggestionDialogs)
#include "tst_catalog_suggestion_dialogs.moc"
