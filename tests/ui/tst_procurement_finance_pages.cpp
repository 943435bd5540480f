/*
 * Feeds hand-made JSON answers to the pharmacy statement and credit pages and compares the texts,
 * rows and highlights they produce with expected values. Statement entries go through
 * PharmacyStatementData::read, either directly or through the page's showAnswer, and credit
 * answers go through the credit page and the print service. Data-driven tests take their cases
 * from the matching _data method. The last test lays out supplier tiles in a real window and
 * measures their labels. The theme is installed once before the tests, and each test builds its
 * own data and widgets.
 */
#include "app/models/json_readers.h"
#include "app/screens/procurement/desktop_procurement_page.h"
#include "app/screens/procurement/pharmacy_credit_status_page.h"
#include "app/screens/procurement/pharmacy_statement_page.h"
#include "app/screens/procurement/procurement_page_parts.h"
#include "app/screens/procurement/procurement_step_card.h"
#include "app/services/korvi_module_print_service.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/formats/number_format.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Debit and credit are inserted last, so they replace keys of the same name in more. A default
// QJsonValue() stays in the object as an explicit null, which is not the same as a missing key.
QJsonObject entry(const QJsonValue &debit, const QJsonValue &credit, QJsonObject more = {})
{
    more.insert("debit_iqd", debit);
    more.insert("credit_iqd", credit);
    return more;
}

// The balances after the entries; "—" for one that is unknown.
QStringList balancesOf(const QList<PharmacyStatementRow> &rows)
{
    // Turning the balances into texts lets one list comparison check known and unknown values
    // together, and a failure shows which row differs.
    QStringList balances;
    for (const PharmacyStatementRow &row : rows)
        balances.append(row.balanceIqd ? QString::number(*row.balanceIqd) : QStringLiteral("—"));
    return balances;
}

// Document numbers stand in for whole rows, so a test can check both which rows are visible and
// their order.
QStringList documentsOf(const QList<PharmacyStatementRow> &rows)
{
    QStringList documents;
    for (const PharmacyStatementRow &row : rows)
        documents.append(row.documentNumber);
    return documents;
}

} // namespace

// The statement and credit pages over answers given to them: how the
// answer is read, the chips, the search, the guide, and the credit card's
// lines and invoices. TZ is Asia/Baghdad (UTC+3) for this test.
class TestProcurementFinancePages final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other tests. If the theme cannot be installed, Qt Test skips the
    // remaining tests, so no page is built without it.
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    // Traces the balance row by row: 100, then 100 + 50 with a null credit counted as 0, then 150
    // - 30 with the credit given as text. The bare 7 is not an object and gives no row. A null
    // balance_after_iqd passes on to balance_iqd, which sets 500, and the last entry adds 20 to
    // that.
    void statementCarriesTheRunningBalance()
    {
        // Entries as a plain list: the same as entries.data.
        const QJsonArray entries = {entry(100, 0),
                                    entry(50, QJsonValue()),
                                    entry(0, "30"),
                                    QJsonValue(7),
                                    entry(0, 0, {{"balance_after_iqd", QJsonValue()}, {"balance_iqd", 500}}),
                                    entry(20, 0)};
        const PharmacyStatementData plain = PharmacyStatementData::read({{"entries", entries}});
        QCOMPARE(balancesOf(plain.rows), QStringList({"100", "150", "120", "500", "520"}));
        const PharmacyStatementData wrapped =
            PharmacyStatementData::read({{"entries", QJsonObject{{"data", entries}}}});
        QCOMPARE(balancesOf(wrapped.rows), balancesOf(plain.rows));

        // A balance the server sends that does not parse is unknown, and so
        // is the running balance after it until an entry states its own.
        const PharmacyStatementData odd = PharmacyStatementData::read(
            {{"entries", QJsonArray{entry(10, 0, {{"running_balance_iqd", "many"}}), entry(5, 0),
                                    entry(0, 0, {{"balance_iqd", "40"}}), entry(2, 0)}},
             {"summary", QJsonArray{1}}});
        // The 10 of the first entry is not used in place of the unreadable "many", and the 5 has
        // nothing known to be added to. The text "40" restarts the count, so the last row is 40 +
        // 2.
        QCOMPARE(balancesOf(odd.rows), QStringList({"—", "—", "40", "42"}));
        // The summary here is an array, not an object, so all three totals stay empty and do not
        // become 0.
        QVERIFY(!odd.totalDebit && !odd.totalCredit && !odd.balance);

        // Sums beyond the 64-bit range hold at its limit.
        const PharmacyStatementData huge = PharmacyStatementData::read(
            {{"entries", QJsonArray{entry("9223372036854775807", 0), entry(9, 0)}}});
        // The first entry already reaches the largest qint64, and the 9 after it must not wrap the
        // balance round to a negative number.
        QCOMPARE(huge.rows.last().balanceIqd, std::optional<qint64>(std::numeric_limits<qint64>::max()));

        // Text in place of the entries gives an empty statement.
        QCOMPARE(PharmacyStatementData::read({{"entries", "none"}}).rows.size(), 0);
    }

    // Each case is the fields of a single entry, followed by the date, description and document
    // number expected for its row.
    void statementTextsFallBack_data()
    {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("document");
        // 21:30 UTC is 00:30 in Baghdad, so the day moves on from the 1st to the 2nd. The blanks
        // around the description are trimmed.
        QTest::newRow("utc time in local time") << QJsonObject{{"created_at", "2025-03-01T21:30:00Z"},
                                                               {"description_ar", " دفعة "},
                                                               {"document_number", "INV-1"}}
                                                << "2025-03-02 00:30"
                                                << "دفعة"
                                                << "INV-1";
        // A date that cannot be parsed is shown as it came. A null description gives way to
        // entry_type, and a missing document number becomes a dash.
        QTest::newRow("not a date, type for a null description")
            << QJsonObject{{"created_at", "أمس"}, {"description_ar", QJsonValue()}, {"entry_type", "payment"}}
            << "أمس"
            << "payment"
            << "—";
        // An empty description counts as given, so entry_type is not consulted and the general
        // label is shown. A document number made only of blanks is treated like a missing one.
        QTest::newRow("empty description does not fall back")
            << QJsonObject{{"description_ar", ""}, {"entry_type", "payment"}, {"document_number", "  "}}
            << "—"
            << "قيد مالي"
            << "—";
        // A date without a time is taken as local midnight. Read as UTC, it would show 03:00.
        QTest::newRow("a date alone") << QJsonObject{{"created_at", "2025-03-01"}} << "2025-03-01 00:00"
                                      << "قيد مالي"
                                      << "—";
    }

    void statementTextsFallBack()
    {
        QFETCH(QJsonObject, fields);
        QFETCH(QString, date);
        QFETCH(QString, description);
        QFETCH(QString, document);
        const PharmacyStatementData data = PharmacyStatementData::read({{"entries", QJsonArray{fields}}});
        // QCOMPARE leaves the test when it fails, so first() below is not reached on an empty
        // list.
        QCOMPARE(data.rows.size(), 1);
        QCOMPARE(data.rows.first().date, date);
        QCOMPARE(data.rows.first().description, description);
        QCOMPARE(data.rows.first().documentNumber, document);
    }

    // Walks one page through several answers in a row, so the later checks depend on the chip and
    // search state left by the earlier steps.
    void statementChipsSearchAndGuide()
    {
        PharmacyStatementPage page(nullptr, true);
        page.resize(1100, 800);
        page.show();
        // Built with a null first argument, the page is in the Failed state once shown, and
        // showAnswer then has to bring it to Loaded.
        QCOMPARE(page.state(), PharmacyStatementPage::State::Failed);
        page.showAnswer(
            {{"summary", QJsonObject{{"total_debit", 150000}, {"total_credit", 30}, {"balance", 0}}},
             {"entries", QJsonArray{entry(150000, 0, {{"document_number", "D-1"}}),
                                    entry(0, 0, {{"balance_after_iqd", 0}, {"document_number", "Z-0"}}),
                                    entry(0, 0, {{"balance_after_iqd", 40}, {"document_number", "N-40"}}),
                                    entry(0, 30, {{"document_number", "C-30"}})}}});
        QCOMPARE(page.state(), PharmacyStatementPage::State::Loaded);
        // The four entries leave balances of 150000, 0, 40 and 10. Z-0 and N-40 carry neither
        // debit nor credit, so they count under "all" but not under the debit or credit chips.
        QCOMPARE(page.chip(PharmacyStatementFilter::all)->text(), QStringLiteral("الكل 4"));
        QCOMPARE(page.chip(PharmacyStatementFilter::debit)->text(), QStringLiteral("مدين 1"));
        QCOMPARE(page.chip(PharmacyStatementFilter::credit)->text(), QStringLiteral("دائن 1"));
        // Only the entry whose balance after it is 0; the credit of 30 leaves 40 - 30.
        QCOMPARE(page.chip(PharmacyStatementFilter::balanced)->text(), QStringLiteral("مسدد 1"));
        QCOMPARE(documentsOf(page.visibleRows()), QStringList({"D-1", "Z-0", "N-40", "C-30"}));

        // A real mouse click checks that the chip is connected to the filter, which setFilter
        // alone would not show.
        QTest::mouseClick(page.chip(PharmacyStatementFilter::balanced), Qt::LeftButton);
        QCOMPARE(documentsOf(page.visibleRows()), QStringList({"Z-0"}));
        // Back to all entries, so that the search below is tested without a filter narrowing the
        // rows as well.
        page.setFilter(PharmacyStatementFilter::all);

        // The search looks at amounts too: 150000 is in no document number, yet it finds D-1 by
        // its figures.
        page.searchField()->setText(QStringLiteral("150000"));
        QCOMPARE(documentsOf(page.visibleRows()), QStringList({"D-1"}));
        QCOMPARE(page.countText(), QStringLiteral("1 / 4 قيد"));
        // The grouped form of the same amount finds nothing, which also brings up the message for
        // an empty result under a search or filter.
        page.searchField()->setText(QStringLiteral("150,000"));
        QCOMPARE(page.visibleRows().size(), 0);
        QCOMPARE(page.emptyText(), QStringLiteral("لا توجد قيود مطابقة للبحث أو الفلتر الحالي."));
        // The chips count every entry whatever the search.
        QCOMPARE(page.chip(PharmacyStatementFilter::debit)->text(), QStringLiteral("مدين 1"));

        // Step 1 is not highlighted at a zero balance; a new answer resets chip and search.
        QCOMPARE(page.guideSteps().at(0)->subtitle(), QStringLiteral("لا يوجد رصيد مفتوح"));
        QVERIFY(!page.guideSteps().at(0)->isHighlighted());
        // The search field still holds "150,000" here, so both the chip and the search have
        // something to lose when the next answer arrives.
        page.setFilter(PharmacyStatementFilter::credit);
        page.showAnswer({{"summary", QJsonObject{{"balance", 75}}}, {"entries", QJsonArray{entry(75, 0)}}});
        QCOMPARE(page.filter(), PharmacyStatementFilter::all);
        QVERIFY(page.searchField()->text().isEmpty());
        QVERIFY(page.chip(PharmacyStatementFilter::all)->isChecked());
        QCOMPARE(page.guideSteps().at(0)->subtitle(), QStringLiteral("يوجد رصيد مطلوب المتابعة"));
        QVERIFY(page.guideSteps().at(0)->isHighlighted());
        // The third step shows the number of entries, here the single one in the new answer.
        QCOMPARE(page.guideSteps().at(2)->value(), QStringLiteral("1 قيد"));

        page.showAnswer({});
        // With no entries at all the message differs from the one for a search without matches.
        QCOMPARE(page.emptyText(), QStringLiteral("لا توجد قيود مالية في كشف الحساب."));
        QCOMPARE(page.tileTexts().size(), 3);
        // Figures the answer did not state are unknown, not 0.
        for (const auto &[label, value] : page.tileTexts())
            QCOMPARE(value, QStringLiteral("—"));
        // An unknown balance does not highlight the step, just like a zero one, but its value is a
        // dash.
        QCOMPARE(page.guideSteps().at(0)->value(), QStringLiteral("—"));
        QVERIFY(!page.guideSteps().at(0)->isHighlighted());
        // Takes a picture at a small and a large window size. The events are processed after each
        // resize so that the layout has settled before saving, and the width in the name keeps the
        // two pictures apart.
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            page.resize(size);
            QCoreApplication::processEvents();
            korvi::test::saveScreenshot(&page, QStringLiteral("statement-unknown-%1").arg(size.width()));
        }
    }

    void creditCardReadsThePolicy_data()
    {
        QTest::addColumn<QJsonObject>("policy");
        QTest::addColumn<QStringList>("lines");
        const auto lines = [](const QString &status, const QString &limit, const QString &used,
                              const QString &available, const QString &due = {}) {
            // The order matters: status, limit, used, available, then the optional due period. The
            // money test further down picks the used amount by its index 2.
            QStringList all{status, QStringLiteral("السقف الائتماني: ") + limit,
                            QStringLiteral("المستخدم حالياً: ") + used,
                            QStringLiteral("المتاح للشراء: ") + available};
            // Cases without a usable due period expect four lines. The suspended case shows that
            // due_days of 0 counts as none.
            if (!due.isEmpty())
                all.append(due);
            return all;
        };
        // No available amount is given, so it is worked out as 900 - 950 = -50 and held at 0,
        // while the used 950 is shown in full.
        QTest::newRow("used beyond the limit")
            << QJsonObject{{"credit_enabled", true}, {"credit_limit_iqd", 900}, {"used_iqd", 950}}
            << lines("الشراء الآجل مفعّل", "900 د.ع", "950 د.ع", "0 د.ع");
        // No used amount in the answer: unknown, not 0.
        QTest::newRow("suspended wins over enabled")
            << QJsonObject{{"credit_enabled", true},
                           {"suspended", true},
                           {"credit_limit_iqd", 1500000},
                           {"available_iqd", 1200},
                           {"due_days", 0}}
            << lines("الائتمان موقوف مؤقتاً", "1500000 د.ع", "—", "1200 د.ع");
        // A first key that is null or missing hands over to the second one: limit_iqd for the
        // limit, outstanding_iqd for the used amount, payment_due_days for the period. The
        // available amount follows as 700 - 200 = 500.
        QTest::newRow("second keys")
            << QJsonObject{{"enabled", true},          {"credit_limit_iqd", QJsonValue()},
                           {"limit_iqd", "700"},       {"outstanding_iqd", 200},
                           {"due_days", QJsonValue()}, {"payment_due_days", 30}}
            << lines("الشراء الآجل مفعّل", "700 د.ع", "200 د.ع", "500 د.ع", "مدة الاستحقاق: 30 يوم");
        // The text "true" and the number 1 do not switch credit on. The limit 12.5 rounds to 13,
        // and a stated available amount of -5 is held at 0.
        QTest::newRow("only JSON true, a fraction to the nearest dinar")
            << QJsonObject{{"credit_enabled", "true"},
                           {"enabled", 1},
                           {"credit_limit_iqd", 12.5},
                           {"available_iqd", -5},
                           {"due_days", 12.0}}
            << lines("الشراء الآجل غير مفعّل", "13 د.ع", "—", "0 د.ع", "مدة الاستحقاق: 12 يوم");
        // A flag is not an amount, and with neither limit nor used amount known there is nothing
        // to work the available one out from, so all three are dashes.
        QTest::newRow("nothing readable")
            << QJsonObject{{"credit_limit_iqd", "a lot"}, {"used_iqd", QJsonValue()}, {"available_iqd", true}}
            << lines("الشراء الآجل غير مفعّل", "—", "—", "—");
    }

    void creditCardReadsThePolicy()
    {
        QFETCH(QJsonObject, policy);
        QFETCH(QStringList, lines);
        PharmacyCreditStatusPage page(nullptr, true);
        page.showAnswer({{"policy", policy}});
        QCOMPARE(page.state(), PharmacyCreditStatusPage::State::Loaded);
        QCOMPARE(page.cardLines(), lines);
        // The answer has no open_invoices key, which must give an empty list.
        QCOMPARE(page.invoiceTexts().size(), 0);
        // currentDataTag returns a plain char pointer. The view makes the comparison look at the
        // characters and not at the address.
        if (QByteArrayView(QTest::currentDataTag()) == "nothing readable") {
            page.show();
            for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
                page.resize(size);
                QCoreApplication::processEvents();
                korvi::test::saveScreenshot(&page, QStringLiteral("credit-unknown-%1").arg(size.width()));
            }
        }
    }

    // Three invoices and one stray text go in, and three rows must come out in the same order,
    // each with its own fallbacks.
    void creditInvoicesKeepTheServersOrder()
    {
        PharmacyCreditStatusPage page(nullptr, true);
        page.showAnswer(
            {{"policy", "none"},
             {"open_invoices",
              QJsonArray{
                  QJsonObject{{"invoice_number", "INV-9"},
                              {"order_number", "PO-9"},
                              {"remaining_iqd", "250"},
                              {"due_at", "2025-04-30T00:00:00Z"},
                              {"credit_state", "overdue"}},
                  "not an invoice",
                  QJsonObject{{"order_number", "PO-3"}, {"remaining_iqd", 12.5}, {"credit_state", "paid"}},
                  QJsonObject{{"due_at", "2025-05"}, {"credit_state", "later"}}}}});
        // A policy that is text and not an object reads as credit not enabled, and the invoices
        // are still shown.
        QCOMPARE(page.cardLines().first(), QStringLiteral("الشراء الآجل غير مفعّل"));
        // The invoice number goes before the order number, and with neither a general label is
        // used. The time is dropped from a full due date, while "2025-05" stays as it came. The
        // unfamiliar state "later" is shown as open.
        QCOMPARE(page.invoiceTexts(),
                 QList<QStringList>({{"INV-9", "المتبقي: 250 د.ع", "الاستحقاق: 2025-04-30", "متأخرة"},
                                     {"PO-3", "المتبقي: 13 د.ع", "الاستحقاق: غير محدد", "مسددة"},
                                     {"فاتورة آجل", "المتبقي: —", "الاستحقاق: 2025-05", "مفتوحة"}}));

        // On screen the due date stays left to right after the Arabic words.
        const QList<QLabel *> lines = page.findChildren<QLabel *>(QStringLiteral("credit-invoice-lines"));
        // The labels are found by object name. Checking the count first keeps first() from being
        // called on an empty list.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.first()->text(), QStringLiteral("المتبقي: 250 د.ع\nالاستحقاق: ") +
                                            korvi::ui::leftToRightRun(QStringLiteral("2025-04-30")));
    }

    // Every finance figure is read as money the same way, on the page and
    // on its paper: whole dinars, a fraction to the nearest dinar, a number
    // in a text too; unknown ("—") only for what holds no number.
    void moneyReadsToTheNearestDinar_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << QJsonValue(12500) << "12500";
        QTest::newRow("a half up") << QJsonValue(12.5) << "13";
        QTest::newRow("below a half") << QJsonValue(12.4) << "12";
        // Halves round away from zero, so -12.5 becomes -13 and not -12.
        QTest::newRow("a negative half") << QJsonValue(-12.5) << "-13";
        QTest::newRow("text") << QJsonValue("12500") << "12500";
        // The blanks are trimmed before reading, and 12499.5 then rounds up to 12500.
        QTest::newRow("decimal text with blanks") << QJsonValue(" 12499.5 ") << "12500";
        // Must be read as an integer: a double cannot hold this number exactly and would round it
        // past the range.
        QTest::newRow("the largest") << QJsonValue("9223372036854775807") << "9223372036854775807";
        // The group separator is refused, not skipped, so this does not become 12500.
        QTest::newRow("grouped text") << QJsonValue("12,500") << "—";
        QTest::newRow("word") << QJsonValue("unknown") << "—";
        QTest::newRow("null") << QJsonValue() << "—";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "—";
        QTest::newRow("flag") << QJsonValue(true) << "—";
        // A single amount outside the 64-bit range is unknown, unlike a running balance, which
        // holds at the limit.
        QTest::newRow("beyond the range") << QJsonValue(1e300) << "—";
        QTest::newRow("not a number text") << QJsonValue("nan") << "—";
        QTest::newRow("exponent text") << QJsonValue("1e3") << "—";
    }

    // Takes each value through four readers: moneyValue itself, the credit card, the printed
    // credit document and the statement summary. What moneyValue returns is the measure for the
    // paper and the statement.
    void moneyReadsToTheNearestDinar()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        const std::optional<qint64> read = korvi::json::moneyValue(value);
        QCOMPARE(read ? QString::number(*read) : QStringLiteral("—"), shown);

        // The credit page's used amount and the same figure on its paper.
        QJsonObject policy{{"credit_limit_iqd", 0}};
        // The missing case leaves the key out altogether, while the null case keeps it with a null
        // value.
        if (!value.isUndefined())
            policy.insert("used_iqd", value);
        const QJsonObject answer{{"policy", policy}};
        PharmacyCreditStatusPage page(nullptr, true);
        page.showAnswer(answer);
        const QString expectedLine = shown == u"—" ? shown : shown + QStringLiteral(" د.ع");
        // value(2) gives an empty text if the line is absent, so the comparison fails instead of
        // reading past the list.
        QCOMPARE(page.cardLines().value(2), QStringLiteral("المستخدم حالياً: ") + expectedLine);
        const KorviPrintDocument paper = KorviModulePrintService::creditDocument(answer);
        // The figure may stand in the summary or in the table rows of the first section, so both
        // are searched by label. If neither has it, printed stays empty and the comparison below
        // fails.
        QString printed;
        for (const auto &[label, text] : paper.sections.value(0).summary)
            if (label == u"المستخدم")
                printed = text;
        for (const QStringList &row : paper.sections.value(0).rows)
            if (row.value(0) == u"المستخدم")
                printed = row.value(1);
        // The paper shows the amount through iqFormat, while the card line above has plain digits
        // followed by the currency.
        QCOMPARE(printed, read ? iqFormat(*read) : QStringLiteral("—"));

        // A statement's totals read the same way.
        const PharmacyStatementData statement =
            PharmacyStatementData::read({{"summary", QJsonObject{{"balance", value}}}});
        QCOMPARE(statement.balance, read);
    }

    // A supplier tile in the workspace's column shows both lines under the
    // name, in a column as narrow as the workspace's and as wide as a page.
    void supplierTilesHoldTheirLines_data()
    {
        QTest::addColumn<int>("width");
        // Uses the page's own constant, so the test follows any change to the column width.
        QTest::newRow("side column") << DesktopProcurementPage::supplierColumnWidth;
        QTest::newRow("full width") << 1000;
    }

    void supplierTilesHoldTheirLines()
    {
        QFETCH(int, width);
        QWidget column;
        // The layout and the tiles belong to the column, which stands on the stack and deletes
        // them when the test ends.
        auto *layout = new QVBoxLayout(&column);
        QList<QPushButton *> tiles;
        for (const QString &name : {QStringLiteral("جميع المذاخر"), QStringLiteral("مذخر البصرة الطبي")}) {
            tiles.append(korvi::procurement::supplierTile(name,
                                                          QStringLiteral("10 طلب • 9 نشط\n14 مادة متاحة"),
                                                          QStringLiteral("1,078,072 د.ع"), false, &column));
            layout->addWidget(tiles.last());
        }
        // The stretch takes up the spare height. Without it the tiles could be pulled taller than
        // they need, which would hide a tile too short for its lines.
        layout->addStretch(1);
        column.resize(width, 600);
        column.show();
        // Label geometry means something only after the layout has run, so the window must be on
        // screen before measuring.
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        for (QPushButton *tile : std::as_const(tiles)) {
            const QList<QLabel *> labels = tile->findChildren<QLabel *>();
            // Guards the loop below, which would pass without checking anything if the tile had no
            // labels.
            QCOMPARE(labels.size(), 3);
            for (const QLabel *label : labels) {
                QVERIFY2(tile->rect().contains(label->geometry()),
                         qPrintable(label->text() + QStringLiteral(" is cut by its tile")));
                // A label can lie inside its tile and still be squeezed. One with two lines must
                // keep the height its size hint asks for, or the second line is cut off.
                QVERIFY(label->height() >= label->sizeHint().height());
            }
        }
    }
};

// Supplies main with the application object the widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestProcurementFinancePages)
#include "tst_procurement_finance_pages.moc"
