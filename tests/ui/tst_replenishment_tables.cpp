/*
 * Checks the replenishment text helpers, integer readers, plan card, calculation sheet, policy
 * editor and policy change set against literal JSON. The JSON goes into a helper or a widget, and
 * the outcome is read back from return values, object names, labels, error texts or the dialog's
 * result. A slot ending in _data fills a table, and Qt Test runs the slot with the same base name
 * once per row, fetching the columns by name. The theme is installed once, before the other tests.
 * Each test builds its own widgets, so the tests do not depend on their order. Screenshots are
 * saved but not asserted on.
 */
#include "app/screens/replenishment/plan_calculation_dialog.h"
#include "app/screens/replenishment/plan_card.h"
#include "app/screens/replenishment/plan_line_cards.h"
#include "app/screens/replenishment/policy_editor_dialog.h"
#include "app/screens/replenishment/policy_values.h"
#include "app/screens/replenishment/replenishment_labels.h"
#include "app/ui/korvi_form_field.h"
#include "app/ui/korvi_pill.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"
#include "tests/support/wheel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvi::replenishment;

namespace {

// Reports no parse error: malformed text, or a top level that is not an object, comes out as an
// empty object. A typo in a literal therefore looks like missing fields, and a test that expects
// fallbacks could still pass.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The three lines cover three supply cases: fully allocated (30 + 6 = 36 suggested), partly
// allocated (8 of 12) and not allocated at all. Each suggestion is the target less the stock and
// the incoming quantity, as in 15 - 1 - 2 = 12. The unit costs spread the line total over the
// bonus units too: 750000 / (30 + 3) gives 22727. Tests rely on the order of the lines and on
// their number, so edit those together with lineTexts and planCardLooksRight.
QJsonObject planWithThreeLines()
{
    return json(R"({"public_id": "6f1c2d9e-8a47-4b5e-9c3f-2a7d4e1b9c05", "status": "draft", "items_count": 3,
        "estimated_total_iqd": 1875000, "estimated_savings_iqd": 62500, "items": [
        {"product": {"name_ar": "أموكسيسيلين 500 ملغ كبسول", "strength": "500 ملغ", "dosage_form": "كبسول",
                     "pack_size": "20 كبسولة"},
         "status": "suggested", "current_stock_quantity": 4, "incoming_quantity": 0,
         "target_stock_quantity": 40, "suggested_quantity": 36,
         "allocations": [{"warehouse": {"name_ar": "مذخر الرافدين"}, "quantity": 30, "bonus_quantity": 3,
                          "line_total_iqd": 750000, "effective_unit_cost_iqd": 22727},
                         {"warehouse": {"name_ar": "مذخر دجلة"}, "quantity": 6, "bonus_quantity": 0,
                          "line_total_iqd": 156000, "effective_unit_cost_iqd": 26000}]},
        {"product": {"name_ar": "إنسولين جلارجين 100 وحدة/مل قلم", "dosage_form": "قلم", "pack_size": ""},
         "status": "partial", "current_stock_quantity": 1, "incoming_quantity": 2,
         "target_stock_quantity": 15, "suggested_quantity": 12,
         "allocations": [{"warehouse": {"name_ar": "مذخر الفرات"}, "quantity": 8, "bonus_quantity": 0,
                          "line_total_iqd": 144000, "effective_unit_cost_iqd": 18000}]},
        {"product": {"name_ar": "قطرة عين كلورامفينيكول"}, "status": "waiting",
         "current_stock_quantity": 0, "incoming_quantity": 0, "target_stock_quantity": 6,
         "suggested_quantity": 6, "allocations": []}]})");
}

} // namespace

// The smart purchase tables (titles, statuses, actions, line texts) and the
// policy editor's checks and change set, without a server.
class TestReplenishmentTables final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once before the others and runs none of them if it fails. The
    // application object already exists by then, because QTEST_MAIN creates it first.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void titleKeepsTheLastEightCharacters_data()
    {
        // The id is a QJsonValue rather than a QString so that one row can stand for a plan
        // without the key.
        QTest::addColumn<QJsonValue>("publicId");
        QTest::addColumn<QString>("title");
        QTest::newRow("36 characters")
            << QJsonValue("6f1c2d9e-8a47-4b5e-9c3f-2a7d4e1b9c05") << QStringLiteral("خطة 4e1b9c05");
        QTest::newRow("eight") << QJsonValue("AB12CD34") << QStringLiteral("خطة AB12CD34");
        // An id shorter than eight characters is used whole, without padding.
        QTest::newRow("short") << QJsonValue("P7") << QStringLiteral("خطة P7");
        // Without an id the title is the bare prefix, its trailing space included.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("خطة ");
    }

    void titleKeepsTheLastEightCharacters()
    {
        QFETCH(QJsonValue, publicId);
        QFETCH(QString, title);
        QJsonObject plan;
        if (!publicId.isUndefined())
            plan.insert(QStringLiteral("public_id"), publicId);
        QCOMPARE(planTitle(plan), title);
    }

    // Plan statuses and line statuses share one table because statusLabel and statusColor take
    // either kind.
    void statusTable_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        // Row values must stream in as exactly the column's type. QRgb is an unsigned int laid out
        // as 0xAARRGGBB, so the rows carry unsigned literals with a full alpha byte.
        QTest::addColumn<uint>("color");
        QTest::newRow("draft") << "draft" << QStringLiteral("مسودة") << 0xFF007F7Au;
        QTest::newRow("approved") << "approved" << QStringLiteral("معتمدة") << 0xFF16A34Au;
        QTest::newRow("cart_created") << "cart_created" << QStringLiteral("أضيفت إلى السلة") << 0xFF16A34Au;
        QTest::newRow("cancelled") << "cancelled" << QStringLiteral("ملغاة") << 0xFFEF4444u;
        QTest::newRow("expired") << "expired" << QStringLiteral("منتهية") << 0xFFEF4444u;
        QTest::newRow("suggested") << "suggested" << QStringLiteral("مقترحة") << 0xFF007F7Au;
        QTest::newRow("partial") << "partial" << QStringLiteral("تغطية جزئية") << 0xFFF59E0Bu;
        QTest::newRow("unavailable") << "unavailable" << QStringLiteral("لا يوجد عرض مناسب") << 0xFFEF4444u;
        QTest::newRow("skipped") << "skipped" << QStringLiteral("متجاوزة") << 0xFF007F7Au;
        // A status outside the table keeps its raw text in brackets, so the screen still shows
        // what was received, and it takes the same colour as a draft.
        QTest::newRow("unknown") << "waiting" << QStringLiteral("حالة غير معروفة (waiting)") << 0xFF007F7Au;
    }

    void statusTable()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(uint, color);
        QCOMPARE(statusLabel(status), label);
        QCOMPARE(statusColor(status), QRgb(color));
    }

    // The two readers fall back differently: a plan becomes a draft, a line becomes suggested. For
    // a plan, an explicit null counts the same as a missing key. The draft fallback also decides
    // which buttons the card offers.
    void missingStatusesTakeTheirDefaults()
    {
        QCOMPARE(planStatus({}), QStringLiteral("draft"));
        QCOMPARE(lineStatus({}), QStringLiteral("suggested"));
        QCOMPARE(planStatus(json(R"({"status": null})")), QStringLiteral("draft"));
    }

    // The card's actions follow the plan's status; an approved plan offers
    // the cart in place of a new calculation.
    void actionsPerStatus_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("draft with lines")
            << R"({"status": "draft", "items_count": 3})"
            << QStringList{"replenishment-approve", "replenishment-recalculate", "replenishment-cancel"};
        // Approval needs at least one line: with a count of 0 the approve button is left out,
        // while the other two draft actions stay.
        QTest::newRow("draft without lines")
            << R"({"status": "draft", "items_count": 0})"
            << QStringList{"replenishment-recalculate", "replenishment-cancel"};
        // Two fallbacks meet in this row: the missing status reads as draft, and the count sent as
        // text reads as 2, which is above zero and so brings the approve button.
        QTest::newRow("missing status is a draft")
            << R"({"items_count": "2"})"
            << QStringList{"replenishment-approve", "replenishment-recalculate", "replenishment-cancel"};
        QTest::newRow("approved") << R"({"status": "approved", "items_count": 3})"
                                  << QStringList{"replenishment-add-to-cart", "replenishment-cancel"};
        QTest::newRow("cancelled") << R"({"status": "cancelled", "items_count": 3})"
                                   << QStringList{"replenishment-recalculate"};
        QTest::newRow("expired") << R"({"status": "expired", "items_count": 3})"
                                 << QStringList{"replenishment-recalculate"};
        QTest::newRow("cart created")
            << R"({"status": "cart_created", "items_count": 3})" << QStringList{"replenishment-recalculate"};
    }

    // Buttons are compared by object name and in order, so an extra, missing or moved button fails
    // the row while a changed caption does not.
    void actionsPerStatus()
    {
        QFETCH(QString, plan);
        QFETCH(QStringList, buttons);
        ReplenishmentPlanCard card(json(plan.toUtf8().constData()), false);
        QStringList shown;
        for (QPushButton *button : card.actionButtons())
            shown.append(button->objectName());
        QCOMPARE(shown, buttons);

        // Busy: every action is disabled, and enabled again afterwards.
        card.setBusy(true);
        for (QPushButton *button : card.actionButtons())
            QVERIFY(!button->isEnabled());
        // The list is fetched again after each setBusy call, so the check covers the buttons the
        // card holds at that moment.
        card.setBusy(false);
        for (QPushButton *button : card.actionButtons())
            QVERIFY(button->isEnabled());
    }

    // A count that is not a whole number becomes 0 instead of being rounded or cut: 3.5 shows as
    // 0, not 3. Whole numbers sent as text are accepted, so "3" and 3 give the same pill.
    void countsAreReadWithoutTruncation_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("pill");
        QTest::newRow("number") << R"({"items_count": 3})" << QStringLiteral("3 مواد");
        QTest::newRow("text") << R"({"items_count": "3"})" << QStringLiteral("3 مواد");
        QTest::newRow("fraction") << R"({"items_count": 3.5})" << QStringLiteral("0 مواد");
        QTest::newRow("word") << R"({"items_count": "ثلاثة"})" << QStringLiteral("0 مواد");
        QTest::newRow("null") << R"({"items_count": null})" << QStringLiteral("0 مواد");
    }

    void countsAreReadWithoutTruncation()
    {
        QFETCH(QString, plan);
        QFETCH(QString, pill);
        ReplenishmentPlanCard card(json(plan.toUtf8().constData()), false);
        auto *count = card.findChild<KorviPill *>(QStringLiteral("replenishment-plan-count"));
        // findChild gives null when no child has this type and name; stopping here keeps the next
        // line from dereferencing it.
        QVERIFY(count != nullptr);
        QCOMPARE(count->label(), pill);
    }

    // Both readers accept a whole number, or text holding one. Anything else tried here makes
    // asInt return its second argument and asOptionalInt return nullopt, which keeps "no number"
    // apart from every real number.
    void integerReaders()
    {
        QCOMPARE(asInt(QJsonValue(12)), qint64(12));
        QCOMPARE(asInt(QJsonValue("12")), qint64(12));
        QCOMPARE(asInt(QJsonValue(" 12 ")), qint64(12));
        // The fraction gives the fallback 7, not the truncated 12. The fallback differs from 12 so
        // that the two outcomes cannot be confused.
        QCOMPARE(asInt(QJsonValue(12.5), 7), qint64(7));
        QCOMPARE(asInt(QJsonValue("12a"), 7), qint64(7));
        QCOMPARE(asInt(QJsonValue(QJsonValue::Null), 30), qint64(30));
        QCOMPARE(asOptionalInt(QJsonValue(QJsonValue::Null)), std::nullopt);
        QCOMPARE(asOptionalInt(QJsonValue("40")), std::optional<qint64>(40));
        QCOMPARE(asOptionalInt(QJsonValue("x")), std::nullopt);
    }

    void lineTexts()
    {
        const QJsonArray lines = planWithThreeLines().value(QStringLiteral("items")).toArray();
        const QJsonObject first = lines.at(0).toObject();
        // Strength, dosage form and pack size are joined in that order with a bullet between them.
        QCOMPARE(productDetails(first), QStringLiteral("500 ملغ • كبسول • 20 كبسولة"));
        // Missing and empty details are left out.
        QCOMPARE(productDetails(lines.at(1).toObject()), QStringLiteral("قلم"));
        // A product that is text instead of an object must not break the line; it gets the generic
        // name.
        QCOMPARE(productName(json(R"({"product": "not a map"})")), QStringLiteral("مادة دوائية"));
        QCOMPARE(PlanLineDelegate::chipTexts(first),
                 (QStringList{QStringLiteral("الموجود: 4"), QStringLiteral("قيد الوصول: 0"),
                              QStringLiteral("المستهدف: 40"), QStringLiteral("الكمية المقترحة: 36")}));
        const QJsonObject allocation = first.value(QStringLiteral("allocations")).toArray().at(0).toObject();
        QCOMPARE(allocationWarehouse(allocation), QStringLiteral("مذخر الرافدين"));
        // The money is grouped in thousands, and the bonus stands beside the paid quantity instead
        // of being added to it: 30 + 3, not 33.
        QCOMPARE(allocationText(allocation), QStringLiteral("30 علبة + 3 بونص • 750,000 د.ع"));
        QCOMPARE(allocationUnitCost(allocation), QStringLiteral("22,727 د.ع"));
        // Quantities keep the form the server sent; a missing warehouse reads as "المذخر".
        const QJsonObject sentAsText = json(R"({"warehouse": 5, "quantity": "7", "bonus_quantity": "1",
                                                "line_total_iqd": 7000})");
        QCOMPARE(allocationWarehouse(sentAsText), QStringLiteral("المذخر"));
        QCOMPARE(allocationText(sentAsText), QStringLiteral("7 علبة + 1 بونص • 7,000 د.ع"));
    }

    void planCardLooksRight()
    {
        // The card is 300 narrower than each listed width, so it is drawn at 1150 and 780. The
        // screenshot names carry the listed width, not the card's.
        for (const int width : {1450, 1080}) {
            ReplenishmentPlanCard card(planWithThreeLines(), false);
            QCOMPARE(card.lines()->rowCount(), 3);
            card.resize(width - 300, card.sizeHint().height());
            card.show();
            QVERIFY(QTest::qWaitForWindowExposed(&card));
            // The size hint can change once the card has been shown and laid out, so the height is
            // taken a second time. Processing events afterwards lets the new layout settle before
            // the picture is taken.
            card.resize(width - 300, card.sizeHint().height());
            QCoreApplication::processEvents();
            korvi::test::saveScreenshot(&card, QStringLiteral("replenishment-plan-card-%1").arg(width));
        }
    }

    void calculationSheetStartsAtThirtyAndFourteen()
    {
        PlanCalculationDialog sheet;
        QCOMPARE(sheet.choice().lookbackDays, 30);
        QCOMPARE(sheet.choice().coverageDays, 14);
        // Index 3 used below is the last of these four entries, so adding or reordering choices
        // means changing the indexes here as well.
        QCOMPARE(sheet.lookbackBox()->count(), 4);
        QCOMPARE(sheet.coverageBox()->itemText(1), QStringLiteral("14 يوماً"));
        sheet.lookbackBox()->setCurrentIndex(3);
        sheet.coverageBox()->setCurrentIndex(0);
        QCOMPARE(sheet.choice().lookbackDays, 90);
        QCOMPARE(sheet.choice().coverageDays, 7);
        // An empty selection falls back to the starting values.
        sheet.lookbackBox()->setCurrentIndex(-1);
        QCOMPARE(sheet.choice().lookbackDays, 30);
        sheet.resize(560, sheet.sizeHint().height());
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // The selection was cleared above, so an entry is chosen again to keep the box from being
        // empty in the screenshot.
        sheet.lookbackBox()->setCurrentIndex(1);
        korvi::test::saveScreenshot(&sheet, QStringLiteral("replenishment-calculation-sheet"));
    }

    // Asked over a window, the sheet stands along its bottom edge, centred,
    // inside the window: its own area (not the window system's frame) is
    // what is placed.
    void calculationSheetStandsOnTheWindowsFoot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1080x680") << QSize(1080, 680);
        QTest::newRow("1440x900") << QSize(1440, 900);
    }

    void calculationSheetStandsOnTheWindowsFoot()
    {
        QFETCH(QSize, size);
        QWidget window;
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The call returns while the sheet is still unanswered, which lets the test go on to
        // inspect it. The returned object is held until the slot ends.
        auto asking = PlanCalculationDialog::ask(&window);
        PlanCalculationDialog *sheet = nullptr;
        // The lookup is repeated, with events processed in between, until the sheet exists and is
        // visible. The null test comes first so that isVisible is not called on a missing sheet.
        QTRY_VERIFY((sheet = window.findChild<PlanCalculationDialog *>()) != nullptr && sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        // The window's area is turned into screen coordinates because the geometry of a top-level
        // sheet is given in those.
        const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
        QCOMPARE(sheet->geometry().bottom(), area.bottom());
        // QRect's right edge is left + width - 1, and both centres round the same way. In a 1080
        // wide window starting at 0, the sheet spans 260 to 819 and both centres are 539.
        QCOMPARE(sheet->geometry().center().x(), area.center().x());
        QCOMPARE(sheet->width(), 560);
        QVERIFY(area.contains(sheet->geometry()));
        sheet->reject();
        // Once rejected, the sheet must stop being a child of the window. The check is retried
        // because that can take further passes of the event loop.
        QTRY_VERIFY(window.findChild<PlanCalculationDialog *>() == nullptr);
    }

    // Ranges include both ends; a text that is not a whole number is refused.
    void editorRanges_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // An empty error means the text is accepted and the editor closes on save.
        QTest::addColumn<QString>("error");
        const QString lookback = PolicyEditorDialog::lookbackKey;
        const QString coverage = PolicyEditorDialog::coverageKey;
        const QString expiry = PolicyEditorDialog::expiryKey;
        const QString safety = PolicyEditorDialog::safetyKey;
        const QString maximum = PolicyEditorDialog::maximumOrderKey;
        // Expected messages come from the dialog's own functions, so the rows pin the limits and
        // not the wording. The rows then step over the ends: 6 and 181 are refused, 7 and 180
        // pass.
        const QString lookbackRange = PolicyEditorDialog::rangeText(7, 180);
        const QString coverageRange = PolicyEditorDialog::rangeText(1, 90);
        QTest::newRow("lookback 6") << lookback << "6" << lookbackRange;
        QTest::newRow("lookback 7") << lookback << "7" << QString();
        QTest::newRow("lookback 180") << lookback << "180" << QString();
        QTest::newRow("lookback 181") << lookback << "181" << lookbackRange;
        QTest::newRow("coverage 0") << coverage << "0" << coverageRange;
        QTest::newRow("coverage 1") << coverage << "1" << QString();
        QTest::newRow("coverage 90") << coverage << "90" << QString();
        QTest::newRow("coverage 91") << coverage << "91" << coverageRange;
        QTest::newRow("expiry 0") << expiry << "0" << QString();
        QTest::newRow("expiry 1825") << expiry << "1825" << QString();
        QTest::newRow("expiry 1826") << expiry << "1826" << PolicyEditorDialog::rangeText(0, 1825);
        QTest::newRow("safety 0") << safety << "0" << QString();
        // -1 is a whole number, so it gets the range message and not the one for unreadable text.
        QTest::newRow("safety -1") << safety << "-1" << PolicyEditorDialog::rangeText(0, 1000000);
        QTest::newRow("12a") << lookback << "12a" << PolicyEditorDialog::notANumberText();
        QTest::newRow("blank") << coverage << "  " << PolicyEditorDialog::notANumberText();
        // Unlike the blank coverage above, an empty maximum is valid, because this field may have
        // no value. Once filled, it must be at least 1, so 0 is refused here although safety stock
        // accepts it.
        QTest::newRow("maximum empty") << maximum << "" << QString();
        QTest::newRow("maximum 0") << maximum << "0" << PolicyEditorDialog::rangeText(1, 1000000);
        QTest::newRow("maximum word") << maximum << "كثير" << PolicyEditorDialog::notANumberText();
    }

    void editorRanges()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // An empty policy fills the editor with defaults that pass the checks, so the outcome of a
        // row depends only on the field it changes.
        PolicyEditorDialog editor(QStringLiteral("باراسيتامول"), PolicyValues::fromPolicy({}), {});
        KorviFormField *field = editor.field(key);
        QVERIFY(field != nullptr);
        QCOMPARE(field->edit()->objectName(), key);
        field->edit()->setText(text);
        editor.saveButton()->click();
        QCOMPARE(field->error(), error);
        // A dialog's result starts as Rejected and changes only when it is closed, so a refused
        // save leaves it there. This works without showing the editor.
        QCOMPARE(editor.result() == QDialog::Accepted, error.isEmpty());
    }

    // The editor scrolls when the window is low: the wheel over the mode
    // scrolls the sheet and keeps the mode until the mode has the focus.
    void wheelOverTheModeScrollsTheEditor()
    {
        PolicyEditorDialog editor(QStringLiteral("باراسيتامول"), PolicyValues::fromPolicy({}), {});
        editor.resize(620, 320);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *mode = editor.findChild<QComboBox *>(QStringLiteral("replenishment-mode"));
        QVERIFY(mode != nullptr);
        QScrollArea *scroll = korvi::test::scrollAreaAround(mode);
        // Without room to scroll, the wheel check below would prove nothing, so the low height
        // must really make the form overflow.
        QVERIFY(scroll != nullptr && scroll->verticalScrollBar()->maximum() > 0);
        const int before = mode->currentIndex();

        korvi::test::turnWheel(mode, -1);
        QCOMPARE(mode->currentIndex(), before);
        QVERIFY(scroll->verticalScrollBar()->value() > 0);

        mode->setFocus(Qt::MouseFocusReason);
        // The same turn as before now changes the mode, which shows that focus alone makes the
        // difference.
        korvi::test::turnWheel(mode, -1);
        QVERIFY(mode->currentIndex() != before);
    }

    // Its button is in view whatever the room the window gives the sheet
    // (its height less 40): the form scrolls above it.
    void saveStaysInView_data()
    {
        // The rows are the heights left for the sheet: 680 - 40 = 640 and 900 - 40 = 860. The
        // first row is lower still, to force much more scrolling.
        QTest::addColumn<int>("height");
        QTest::newRow("low") << 320;
        QTest::newRow("1080 x 680 window") << 640;
        QTest::newRow("1440 x 900 window") << 860;
    }

    void saveStaysInView()
    {
        QFETCH(int, height);
        PolicyEditorDialog editor(QStringLiteral("باراسيتامول"), PolicyValues::fromPolicy({}),
                                  QJsonObject{{"name_ar", "مذخر الرافدين"}});
        // The page gives the sheet what it asks for, up to the window's room.
        QVERIFY(editor.sizeHint().height() > 640);
        // The hint is known to exceed 640 here, so the two lower rows use their own height and the
        // form has to scroll. Only the 860 row can be capped by the hint plus 40.
        editor.resize(620, qMin(height, editor.sizeHint().height() + 40));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QPushButton *save = editor.saveButton();
        // A widget's geometry is relative to its parent, so the button's corner is mapped into the
        // editor before the two areas are compared.
        const QRect placed(save->mapTo(&editor, QPoint(0, 0)), save->size());
        QVERIFY(save->isVisible());
        QVERIFY2(editor.rect().contains(placed), qPrintable(QString::number(placed.bottom())));
        // Being visible now could be luck of the scroll position; having no scroll area around it
        // shows that the button cannot scroll away.
        QVERIFY(korvi::test::scrollAreaAround(save) == nullptr);
    }

    // The editor's value and the field's text can differ: typing 1, 2, a gives the values 1, then
    // 12, and the letter leaves 12 in place.
    void typingKeepsTheLastWholeNumber()
    {
        PolicyEditorDialog editor(QStringLiteral("باراسيتامول"), PolicyValues::fromPolicy({}), {});
        QLineEdit *lookback = editor.field(PolicyEditorDialog::lookbackKey)->edit();
        QCOMPARE(lookback->text(), QStringLiteral("30"));
        lookback->clear();
        QTest::keyClicks(lookback, QStringLiteral("12a"));
        QCOMPARE(editor.values().lookbackDays, qint64(12));
        // Save has to judge the text and not the stored value, or the 12 would be accepted while
        // the field shows "12a".
        editor.saveButton()->click();
        QCOMPARE(editor.field(PolicyEditorDialog::lookbackKey)->error(),
                 PolicyEditorDialog::notANumberText());
        QVERIFY(editor.result() != QDialog::Accepted);
    }

    void maximumMayNotFallBelowTheMinimum_data()
    {
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<bool>("accepted");
        // The minimum is 10 in each row. Equal is allowed, and an empty maximum has nothing to
        // compare.
        QTest::newRow("5 under 10") << "5" << false;
        QTest::newRow("10 at 10") << "10" << true;
        QTest::newRow("none") << "" << true;
    }

    // 5 lies within the maximum's own range of 1 to 1000000, so only the comparison with the
    // minimum can refuse it. That message belongs to the whole sheet and is read from errorText,
    // not from the field.
    void maximumMayNotFallBelowTheMinimum()
    {
        QFETCH(QString, maximum);
        QFETCH(bool, accepted);
        PolicyEditorDialog editor(QStringLiteral("إنسولين جلارجين"),
                                  PolicyValues::fromPolicy(json(R"({"minimum_order_quantity": 10})")),
                                  json(R"({"name_ar": "مذخر الرافدين"})"));
        editor.field(PolicyEditorDialog::maximumOrderKey)->edit()->setText(maximum);
        editor.saveButton()->click();
        QCOMPARE(editor.result() == QDialog::Accepted, accepted);
        QCOMPARE(editor.errorText(), accepted ? QString() : PolicyEditorDialog::maximumBelowMinimumText());
        if (!accepted) {
            editor.resize(620, 860);
            editor.show();
            QVERIFY(QTest::qWaitForWindowExposed(&editor));
            korvi::test::saveScreenshot(&editor, QStringLiteral("replenishment-policy-editor-error"));
            // Typing in the maximum takes the sheet's message away.
            editor.field(PolicyEditorDialog::maximumOrderKey)->edit()->setText(QStringLiteral("12"));
            // The change of text alone clears the message; save is not pressed again.
            QCOMPARE(editor.errorText(), QString());
        }
    }

    void changeSetHoldsOnlyChangedKeysInOrder()
    {
        const PolicyValues start = PolicyValues::fromPolicy(
            json(R"({"mode": "auto", "target_coverage_days": 21, "safety_stock_quantity": "5",
                     "maximum_order_quantity": 40, "is_excluded": "true"})"));
        // Fallbacks and readings count as the starting values.
        QCOMPARE(start.mode, QStringLiteral("suggest"));
        QCOMPARE(start.lookbackDays, qint64(30));
        QCOMPARE(start.safetyStock, qint64(5));
        QCOMPARE(start.minimumExpiryDays, qint64(180));
        // Only a JSON boolean counts for this flag: the text "true" leaves the item included,
        // although numbers sent as text are read.
        QVERIFY(!start.excluded);
        // Comparing the start with itself gives nothing, so values replaced by fallbacks on
        // reading do not show up as edits.
        QVERIFY(policyChanges(start, start).isEmpty());

        // The fields are edited in a different order from the one expected below, which shows that
        // the order of the change set is fixed and does not follow the edits.
        PolicyValues edited = start;
        edited.excluded = true;
        edited.maximumOrder.reset();
        edited.mode = QStringLiteral("manual");
        edited.coverageDays = 30;
        const PolicyChanges changes = policyChanges(start, edited);
        QStringList keys;
        for (const auto &change : changes)
            keys.append(change.first);
        QCOMPARE(keys,
                 (QStringList{"mode", "target_coverage_days", "maximum_order_quantity", "is_excluded"}));
        // Order is checked on the change list above, since a QJsonObject sorts its keys and would
        // not keep it.
        const QJsonObject body = policyChangeBody(changes);
        // A cleared maximum must be sent as an explicit null. A missing key would read as
        // undefined, for which isNull is false, so this also proves that the key is in the body.
        QVERIFY(body.value(QStringLiteral("maximum_order_quantity")).isNull());
        QCOMPARE(body.value(QStringLiteral("mode")).toString(), QStringLiteral("manual"));
        QCOMPARE(body.value(QStringLiteral("is_excluded")), QJsonValue(true));
    }

    void policyRows()
    {
        const PolicyRow linked = PolicyRow::fromJson(
            json(R"({"inventory_item": {"id": 7, "product_name": "باراسيتامول", "mapped_to_catalog": true},
                     "policy": {"target_coverage_days": "21", "safety_stock_quantity": 12, "is_excluded": true}})"));
        // Exclusion does not lock the row: this item is excluded and can still be edited.
        QVERIFY(linked.editable());
        QVERIFY(linked.excluded);
        QCOMPARE(linked.subtitle, QStringLiteral("21 يوم تغطية • أمان 12"));
        // The policy is an array where an object is expected, and the catalogue flag is missing,
        // which counts as not linked. The subtitle then gives the reason in place of the coverage
        // and safety figures.
        const PolicyRow unlinked =
            PolicyRow::fromJson(json(R"({"inventory_item": {"id": 8}, "policy": []})"));
        QVERIFY(!unlinked.editable());
        QCOMPARE(unlinked.productName, QStringLiteral("مادة"));
        QCOMPARE(unlinked.subtitle, QStringLiteral("يجب ربط المادة بكتالوج المنصة"));
        // An item without an id could only be saved to "/policies/0".
        const PolicyRow noId =
            PolicyRow::fromJson(json(R"({"inventory_item": {"id": 0, "mapped_to_catalog": true}})"));
        QVERIFY(!noId.editable());
    }
};

// Creates the application object and runs the slots. The moc output is included after it because a
// Q_OBJECT class defined in a .cpp file is visible only here.
QTEST_MAIN(TestReplenishmentTables)
#include "tst_replenishment_tables.moc"
