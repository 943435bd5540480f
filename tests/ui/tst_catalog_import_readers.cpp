/*
 * Checks how the catalogue import turns loosely typed JSON and typed text into values, decisions
 * and Arabic captions. The dialogs are never opened: their static functions and the shared helpers
 * are called directly with small records, and the results compared. Where a rule has many cases, a
 * slot ending in _data fills a table and Qt runs the slot of the same name once for each row. The
 * same leniency runs through most of the tests: a value may come as JSON or as text holding JSON,
 * and unreadable input gives an empty or zero value, not an error.
 */
#include "app/screens/inventory/catalog_import_apply_approval_dialog.h"
#include "app/screens/inventory/catalog_import_common.h"
#include "app/screens/inventory/catalog_import_details_dialog.h"
#include "app/screens/inventory/catalog_import_history_dialog.h"
#include "app/screens/inventory/catalog_import_row_decision_dialog.h"
#include "app/screens/inventory/catalog_import_wizard_dialog.h"
#include "app/services/pharmacy_management_api.h"
#include "app/ui/formats/left_to_right_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace ci = korvi::catalog_import;

using Mapping = QMap<QString, QString>;
using Fields = QMap<QString, QString>;

namespace {

// JSON written with ' for " and ` for an escaped " inside a text, so that
// the fixtures read plainly in C++ literals.
QJsonObject parsed(const char *json)
{
    // Neither replacement produces a character the other looks for, so they do not disturb each
    // other. {'rows': '[{`id`: 1}]'} becomes {"rows": "[{\"id\": 1}]"}. A fixture therefore cannot
    // hold a literal apostrophe or backtick.
    QByteArray text(json);
    text.replace('`', "\\\"").replace('\'', '"');
    // Malformed JSON gives an empty object and no error, so a slip in a fixture shows up as
    // missing values.
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The readers and rules the import dialogs share, over tables of the cases
// that decide them: the proposed mapping, the lenient decoders, the typed
// whole numbers, a row's first decision and values, the status labels, the
// counts and the texts built from job and row records.
class TestCatalogImportReaders final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void proposedMapping_data()
    {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<Mapping>("expected");
        // The map goes from target field to the column title exactly as the file has it. Item is
        // absent from the result: a column may stay without a field.
        QTest::newRow("english titles")
            << QStringList{"Product Name", "Qty", "Price", "Expiry-Date", "Cost", "Item"}
            << Mapping{{"name", "Product Name"},
                       {"quantity", "Qty"},
                       {"sale_price", "Price"},
                       {"expiry_date", "Expiry-Date"},
                       {"purchase_price", "Cost"}};
        // A title has to match as a whole. barcode_2 does not count as a barcode merely because it
        // starts like one.
        QTest::newRow("a second barcode column stays unmapped")
            << QStringList{"Barcode", "barcode_2"} << Mapping{{"barcode", "Barcode"}};
        // The dashes turn into spaces after the trimming, so the title is compared as " name "
        // with its spaces, which is not "name".
        QTest::newRow("dashes around a title keep their spaces") << QStringList{"-name-"} << Mapping{};
        // Spaces are collapsed for the comparison only. The proposed value keeps the title
        // untouched, since it has to name the column in the file.
        QTest::newRow("Arabic titles, spaces collapsed")
            << QStringList{"  اسم   المادة ", "الباركود", "الرصيد", "الرف", "ملاحظة"}
            << Mapping{{"name", "  اسم   المادة "},
                       {"barcode", "الباركود"},
                       {"quantity", "الرصيد"},
                       {"shelf", "الرف"},
                       {"notes", "ملاحظة"}};
        // Drug stands first in the file, yet Name is chosen: the order of the field's synonyms
        // decides, not the order of the columns.
        QTest::newRow("an earlier synonym wins within a field")
            << QStringList{"Drug", "Name"} << Mapping{{"name", "Name"}};
        // Both titles normalise to "sale price", so they compete for one entry and the last column
        // holds it.
        QTest::newRow("the later of two equal titles")
            << QStringList{"SALE_PRICE", "sale price"} << Mapping{{"sale_price", "sale price"}};
    }

    void proposedMapping()
    {
        QFETCH(QStringList, headers);
        QFETCH(Mapping, expected);
        QCOMPARE(ci::suggestMapping(headers), expected);
    }

    void normalisedTitles()
    {
        // Trimmed, put in lower case, and the dash turned into a space.
        QCOMPARE(ci::normalizeHeader(QStringLiteral(" Expiry-Date ")), QStringLiteral("expiry date"));
        // Shows the order of the steps: trimming comes before the dashes are replaced, so the
        // spaces they leave at the ends remain.
        QCOMPARE(ci::normalizeHeader(QStringLiteral("-name-")), QStringLiteral(" name "));
        // Tab, no-break space, space and underscore in a row collapse into one space.
        QCOMPARE(ci::normalizeHeader(QStringLiteral("pack\t\u00a0 _size")), QStringLiteral("pack size"));
        // No synonym is proposed for two fields: every column feeds one field.
        QStringList all;
        for (const ci::TargetField &field : ci::targetFields())
            all.append(field.label);
        // The number of target fields is fixed here, so adding or removing one means changing this
        // 12.
        QCOMPARE(all.size(), 12);
    }

    // Each value goes through both decoders. A list must therefore give an empty map, a map an
    // empty list, and anything else must leave both empty.
    void decoders_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QJsonObject>("map");
        // The first text is trimmed, the empty one dropped, and the number 5 becomes the text "5".
        QTest::newRow("list") << QJsonValue(QJsonArray{" خطأ ", "", 5}) << QStringList{"خطأ", "5"}
                              << QJsonObject{};
        // A text holding a JSON list is opened and treated like the list itself, so its blank
        // second element goes too.
        QTest::newRow("JSON text of a list with a blank element")
            << QJsonValue(QStringLiteral("[\"الاسم مطلوب\", \"  \"]")) << QStringList{"الاسم مطلوب"}
            << QJsonObject{};
        // Plain text is dropped; it does not become a list of one element.
        QTest::newRow("text that is not JSON")
            << QJsonValue(QStringLiteral("الاسم مطلوب")) << QStringList{} << QJsonObject{};
        QTest::newRow("map") << QJsonValue(QJsonObject{{"name", "باراسيتامول"}}) << QStringList{}
                             << QJsonObject{{"name", "باراسيتامول"}};
        // Spaces around the JSON text do no harm, and values keep their type: "12" stays a text.
        QTest::newRow("map sent as text")
            << QJsonValue(QStringLiteral(" {\"name\": \"أموكسيل\", \"quantity\": \"12\"} ")) << QStringList{}
            << QJsonObject{{"name", "أموكسيل"}, {"quantity", "12"}};
        QTest::newRow("empty text") << QJsonValue(QStringLiteral("  ")) << QStringList{} << QJsonObject{};
        QTest::newRow("null") << QJsonValue() << QStringList{} << QJsonObject{};
        QTest::newRow("number") << QJsonValue(3) << QStringList{} << QJsonObject{};
    }

    void decoders()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, list);
        QFETCH(QJsonObject, map);
        QCOMPARE(ci::decodeList(value), list);
        QCOMPARE(ci::decodeMap(value), map);
    }

    void rowsOfAnswer()
    {
        // The 7 is no object and is skipped, which leaves two rows out of three elements.
        QCOMPARE(ci::rowsOf(parsed("{'rows': [{'id': 1}, 7, {'id': 2}]}")).size(), 2);
        QVERIFY(ci::rowsOf(parsed("{'rows': {'id': 1}}")).isEmpty());
        // Unlike decodeList, rowsOf does not open a list sent as text, and in the line above it
        // does not wrap a single object.
        QVERIFY(ci::rowsOf(parsed("{'rows': '[{`id`: 1}]'}")).isEmpty());
        QVERIFY(ci::rowsOf(parsed("{'rows': null}")).isEmpty());
    }

    void readers()
    {
        QCOMPARE(ci::intOf(QJsonValue(1200)), 1200);
        QCOMPARE(ci::intOf(QJsonValue(QStringLiteral(" 12 "))), 12);
        // Qt's JSON reader cannot tell 12.0 from 12.
        QCOMPARE(ci::intOf(parsed("{'n': 12.0}").value("n")), 12);
        // A fraction is neither rounded nor cut to 3. It reads as 0, just like a word or null, so
        // a caller cannot tell a missing number from a real zero.
        QCOMPARE(ci::intOf(QJsonValue(3.5)), 0);
        QCOMPARE(ci::intOf(QJsonValue(QStringLiteral("abc"))), 0);
        QCOMPARE(ci::intOf(QJsonValue()), 0);
        QCOMPARE(ci::textOf(QJsonValue(QStringLiteral("  x "))), QStringLiteral("x"));
        QCOMPARE(ci::textOf(QJsonValue()), QString());
        QVERIFY(ci::mapOf(QJsonValue(QStringLiteral("{}"))).isEmpty());
    }

    void statusLabels_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        // QTest turns the character literals into QString, the type of the columns.
        QTest::newRow("preview_ready") << "preview_ready"
                                       << "المعاينة جاهزة";
        QTest::newRow("cancelled") << "cancelled"
                                   << "ملغي";
        QTest::newRow("applied") << "applied"
                                 << "مطبق";
        QTest::newRow("invalid") << "invalid"
                                 << "غير صالح";
        // A status without a label is shown as its own code, so a new one stays visible instead of
        // vanishing.
        QTest::newRow("applying has no label") << "applying"
                                               << "applying";
        // The comparison is exact: "Applied" is not "applied" and comes back unchanged.
        QTest::newRow("case counts") << "Applied"
                                     << "Applied";
        // Only the empty status gets a wording of its own for "unknown".
        QTest::newRow("empty") << ""
                               << "غير معروف";
    }

    void statusLabels()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QCOMPARE(ci::statusLabel(status), label);
    }

    void wholeNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("number");
        // The casts are needed: a plain 1500 is an int, and QTest checks each value against the
        // type of its column.
        QTest::newRow("comma") << "1,500" << qint64(1500);
        QTest::newRow("Arabic comma") << "1،500" << qint64(1500);
        QTest::newRow("space between groups") << " 1 500 " << qint64(1500);
        // Negative input becomes 0 and does not lose its sign to become 3.
        QTest::newRow("negative") << "-3" << qint64(0);
        // A point is not taken for a group separator, so this gives neither 25 nor 2.
        QTest::newRow("fraction") << "2.5" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("plus sign") << "+7" << qint64(7);
        // The largest 64-bit value is 9223372036854775807. Anything above gives 0 and is not
        // capped.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0);
        // Arabic-Indic digits count as digits, so these two read as 15.
        QTest::newRow("Arabic digits") << "١٥" << qint64(15);
        QTest::newRow("word") << "عشرة" << qint64(0);
    }

    void wholeNumbers()
    {
        QFETCH(QString, text);
        QFETCH(qint64, number);
        QCOMPARE(ci::nonNegativeInt(text), number);
    }

    void initialDecision_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<Fields>("fields");
        // Shared by two rows to show that an object and a text payload give the same fields. The
        // names change on the way: purchase_price fills purchase_price_iqd and shelf fills
        // shelf_location. The payload has no minimum stock, which starts at "0".
        const Fields fromRow{{"purchase_price_iqd", "1000"},  {"sale_price_iqd", "1500"}, {"quantity", "12"},
                             {"minimum_stock_quantity", "0"}, {"shelf_location", "A1"},   {"notes", "زجاج"}};
        // The saved action wins over the status, which alone would suggest creating the product.
        // Without any payload the fields start blank, apart from the minimum stock.
        QTest::newRow("saved skip") << parsed("{'decision_action': 'skip', 'validation_status': 'ready'}")
                                    << "skip"
                                    << Fields{{"purchase_price_iqd", ""}, {"sale_price_iqd", ""},
                                              {"quantity", ""},           {"minimum_stock_quantity", "0"},
                                              {"shelf_location", ""},     {"notes", ""}};
        // With nothing saved the status decides: an invalid row starts as skip, the two ready ones
        // below as create_local_and_suggest. Its values are filled in all the same, so they are
        // there if the user chooses otherwise.
        QTest::newRow("undecided invalid row")
            << parsed("{'validation_status': 'invalid', 'normalized_payload': {'purchase_price': 1000,"
                      " 'sale_price': '1500', 'quantity': '12', 'shelf': 'A1', 'notes': 'زجاج'}}")
            << "skip" << fromRow;
        QTest::newRow("undecided valid row, payload as text")
            << parsed("{'validation_status': 'ready', 'normalized_payload': '{`purchase_price`: 1000,"
                      " `sale_price`: `1500`, `quantity`: 12, `shelf`: `A1`, `notes`: `زجاج`}'}")
            << "create_local_and_suggest" << fromRow;
        // merge is not among the known actions, so it is treated as if nothing were saved and the
        // status decides again.
        QTest::newRow("an unknown saved action reads as undecided")
            << parsed("{'decision_action': 'merge', 'validation_status': 'ready'}")
            << "create_local_and_suggest"
            << Fields{{"purchase_price_iqd", ""},      {"sale_price_iqd", ""}, {"quantity", ""},
                      {"minimum_stock_quantity", "0"}, {"shelf_location", ""}, {"notes", ""}};
        // Each field is looked up on its own, first in the stored decision, then in the row. The
        // sale price is 2000 over 1100 and the quantity 40 over 3, but the stored purchase price
        // is blank, so the row's 900 is used.
        QTest::newRow("stored values win; a blank stored price falls back")
            << parsed(
                   "{'decision_action': 'activate_existing_product',"
                   " 'normalized_payload': {'purchase_price': '900', 'sale_price': '1100', 'quantity': '3'},"
                   " 'decision_payload': {'purchase_price_iqd': '  ', 'sale_price_iqd': 2000, 'quantity': 40,"
                   " 'minimum_stock_quantity': 5, 'shelf_location': 'B2', 'notes': 'مخزن'}}")
            << "activate_existing_product"
            << Fields{{"purchase_price_iqd", "900"},   {"sale_price_iqd", "2000"}, {"quantity", "40"},
                      {"minimum_stock_quantity", "5"}, {"shelf_location", "B2"},   {"notes", "مخزن"}};
    }

    void initialDecision()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, action);
        QFETCH(Fields, fields);
        QCOMPARE(CatalogImportRowDecisionDialog::initialAction(row), action);
        QCOMPARE(CatalogImportRowDecisionDialog::initialFields(row), fields);
    }

    void decisionPayload()
    {
        // The numbers follow the rules of wholeNumbers: "1,500" gives 1500, while a fraction, a
        // negative and an empty text give 0. They are sent even as 0, whereas a blank shelf is
        // left out of the object altogether and the notes are trimmed.
        const QJsonObject payload =
            CatalogImportRowDecisionDialog::decisionPayload(Fields{{"purchase_price_iqd", "1,500"},
                                                                   {"sale_price_iqd", "2.5"},
                                                                   {"quantity", "-3"},
                                                                   {"minimum_stock_quantity", ""},
                                                                   {"shelf_location", "   "},
                                                                   {"notes", " هش "}});
        // The extra parentheses keep the macro from splitting the initialiser at its commas.
        QCOMPARE(payload, (QJsonObject{{"purchase_price_iqd", 1500},
                                       {"sale_price_iqd", 0},
                                       {"quantity", 0},
                                       {"minimum_stock_quantity", 0},
                                       {"notes", "هش"}}));
    }

    void productTexts()
    {
        // A name made of spaces counts as missing, so the next one is taken. With no name at all a
        // general wording stands in.
        QCOMPARE(
            CatalogImportRowDecisionDialog::productName(parsed("{'trade_name_ar': ' ', 'name': 'Panadol'}")),
            QStringLiteral("Panadol"));
        QCOMPARE(CatalogImportRowDecisionDialog::productName(QJsonObject{}), QStringLiteral("منتج مركزي"));
        // Empty parts are left out before joining, so the missing pack size leaves no bullet at
        // the end.
        QCOMPARE(CatalogImportRowDecisionDialog::productSubtitle(
                     parsed("{'barcode': '6291', 'dosage_form': 'أقراص', 'pack_size': ''}")),
                 QStringLiteral("6291 • أقراص"));
        QCOMPARE(CatalogImportRowDecisionDialog::productSubtitle(QJsonObject{}),
                 QStringLiteral("لا توجد تفاصيل إضافية"));
    }

    void applyCounts()
    {
        // The first row is settled and counts in neither problem group, the second lacks a
        // decision, and the third is invalid but set to be created.
        const QList<QJsonObject> rows{
            parsed("{'validation_status': 'ready', 'decision_action': 'skip'}"),
            parsed("{'validation_status': 'ready'}"),
            parsed("{'validation_status': 'invalid', 'decision_action': 'create_local_and_suggest'}"),
        };
        const CatalogImportApplyCounts counts = CatalogImportApplyCounts::of(rows);
        QCOMPARE(counts.rows, 3);
        QCOMPARE(counts.undecided, 1);
        QCOMPARE(counts.invalidNotSkipped, 1);
        // An invalid undecided row counts in both.
        const CatalogImportApplyCounts both =
            CatalogImportApplyCounts::of({parsed("{'validation_status': 'invalid'}")});
        QCOMPARE(both.undecided, 1);
        QCOMPARE(both.invalidNotSkipped, 1);
        // A missing decision and a missing apply status each have their own words, so the line
        // never shows an empty gap.
        QCOMPARE(CatalogImportApplyApprovalDialog::rowSubtitle(QJsonObject{}),
                 QStringLiteral("قرار: غير محسوم • تطبيق: بانتظار التطبيق"));
        QCOMPARE(CatalogImportApplyApprovalDialog::rowSubtitle(
                     parsed("{'decision_action': 'skip', 'apply_status': 'applied'}")),
                 QStringLiteral("قرار: تجاهل الصف • تطبيق: مطبق"));
        // The payload arrives as text and its name is a single space. It must be opened and
        // trimmed before the placeholder is chosen.
        QCOMPARE(
            CatalogImportApplyApprovalDialog::rowTitle(parsed("{'normalized_payload': '{`name`: ` `}'}")),
            QStringLiteral("صف بدون اسم"));
    }

    void phrase()
    {
        // Written out in full, not rebuilt from parts, so any change in spelling, case or
        // separator fails here.
        QCOMPARE(korvi::services::PharmacyManagementApi::catalogImportApplyPhrase(57),
                 QStringLiteral("APPLY_IMPORT_JOB_57"));
    }

    void jobTexts()
    {
        QCOMPARE(CatalogImportHistoryDialog::jobTitle(parsed("{'source_name': '  '}")),
                 QStringLiteral("استيراد بدون اسم"));
        // The counts go through the same lenient reading as intOf: the text '12' gives 12, the
        // fraction 3.5 gives 0, and the missing duplicate count gives 0.
        QCOMPARE(CatalogImportHistoryDialog::jobSubtitle(parsed("{'total_rows': 1200, 'valid_rows': '12',"
                                                                " 'invalid_rows': 3.5}")),
                 QStringLiteral("الكل: 1200 • جاهز: 12 • غير صالح: 0 • مكرر: 0"));
        // A file name goes in front of the counts; without one the line starts with them, as
        // above.
        QCOMPARE(
            CatalogImportHistoryDialog::jobSubtitle(parsed("{'file_name': 'stock.csv', 'total_rows': 2}")),
            QStringLiteral("stock.csv • الكل: 2 • جاهز: 0 • غير صالح: 0 • مكرر: 0"));
        // A job being applied can still be cancelled, while one already cancelled or applied
        // cannot.
        QVERIFY(CatalogImportHistoryDialog::mayCancel(parsed("{'status': 'applying'}")));
        QVERIFY(!CatalogImportHistoryDialog::mayCancel(parsed("{'status': 'cancelled'}")));
        QVERIFY(!CatalogImportHistoryDialog::mayCancel(parsed("{'status': 'applied'}")));
    }

    // Both conditions must hold for an edit: the job is still open and the row is not yet dealt
    // with. The first two rows meet them; each of the others breaks one.
    void editRefusals_data()
    {
        QTest::addColumn<QString>("jobStatus");
        QTest::addColumn<QString>("applyStatus");
        QTest::addColumn<bool>("refused");
        QTest::newRow("open job, pending row") << "preview_ready"
                                               << "pending" << false;
        QTest::newRow("open job, row without apply status") << "preview_ready"
                                                            << "" << false;
        // Stricter than mayCancel: a job being applied may be cancelled, but its rows may not be
        // changed any more.
        QTest::newRow("applying job") << "applying"
                                      << "pending" << true;
        QTest::newRow("cancelled job") << "cancelled"
                                       << "" << true;
        QTest::newRow("applied job") << "applied"
                                     << "" << true;
        QTest::newRow("skipped row") << "preview_ready"
                                     << "skipped" << true;
        QTest::newRow("applied row") << "preview_ready"
                                     << "applied" << true;
    }

    void editRefusals()
    {
        QFETCH(QString, jobStatus);
        QFETCH(QString, applyStatus);
        QFETCH(bool, refused);
        // An empty result means that editing is allowed; otherwise it holds the text for the user.
        const std::optional<QString> refusal = CatalogImportDetailsDialog::editRefusal(
            QJsonObject{{"id", 4}, {"apply_status", applyStatus}}, jobStatus);
        QCOMPARE(refusal.has_value(), refused);
        // The text is read only when there is one, as an empty optional must not be dereferenced.
        // Closed jobs and finished rows share one wording.
        if (refused)
            QCOMPARE(*refusal, QStringLiteral("لا يمكن تعديل قرار صف مطبق أو ملف مغلق."));
    }

    void rowView()
    {
        // Mixes the forms a record may take: the row number as text, the errors and the payload as
        // JSON text, the duplicate flags as a real list.
        const CatalogImportRowView row = CatalogImportRowView::of(
            parsed("{'row_number': '7',"
                   " 'validation_status': 'invalid', 'decision_action': 'skip',"
                   " 'validation_errors': '[`الاسم مطلوب`, ``]', 'duplicate_flags': ['barcode_in_file'],"
                   " 'normalized_payload': '{`barcode`: `6291`, `name`: ` أموكسيل `}'}"));
        QCOMPARE(row.rowNumber, 7);
        QCOMPARE(row.statusLabel, QStringLiteral("غير صالح"));
        // The name was sent with spaces around it and appears here without them.
        QCOMPARE(row.payloadLine, QStringLiteral("barcode: 6291 • name: أموكسيل"));
        // As the card shows it: left to right like its keys, the Arabic name
        // in its own run, where a right-to-left line would carry it (and
        // the keys around it) to the other end.
        QCOMPARE(row.payloadShown,
                 korvi::ui::leftToRightRun(
                     QStringLiteral("barcode: ") + korvi::ui::isolatedRun(QStringLiteral("6291")) +
                     QStringLiteral(" • name: ") + korvi::ui::isolatedRun(QStringLiteral("أموكسيل"))));
        // The caption follows the saved decision: this row has one, so it offers a change, while
        // the bare row below offers a first choice.
        QCOMPARE(row.decisionCaption, QStringLiteral("تعديل القرار"));
        // The second error was an empty text and is dropped, so the card shows no blank line.
        QCOMPARE(row.errors, QStringList{QStringLiteral("الاسم مطلوب")});
        QCOMPARE(row.duplicates, QStringList{QStringLiteral("barcode_in_file")});
        // Neither text is JSON. Both are dropped rather than shown raw, so the card has no error
        // and no payload line.
        const CatalogImportRowView bare =
            CatalogImportRowView::of(parsed("{'validation_errors': 'الاسم مطلوب',"
                                            " 'normalized_payload': 'not json'}"));
        QCOMPARE(bare.decisionCaption, QStringLiteral("تحديد القرار"));
        QVERIFY(bare.errors.isEmpty());
        QVERIFY(bare.payloadLine.isEmpty());
        QVERIFY(bare.payloadShown.isEmpty());
    }

    void createdMessage()
    {
        QCOMPARE(CatalogImportWizardDialog::createdMessage(parsed("{'data': {'id': 12}}")),
                 QStringLiteral("تم إنشاء معاينة الاستيراد رقم 12 دون تعديل المخزون."));
        // Without an id the sentence leaves the number out and does not print 0.
        QCOMPARE(CatalogImportWizardDialog::createdMessage(parsed("{'data': {'status': 'preview_ready'}}")),
                 QStringLiteral("تم إنشاء معاينة الاستيراد دون تعديل المخزون."));
        // Here data is a text, not an object. Its 12 is not taken for an id.
        QCOMPARE(CatalogImportWizardDialog::createdMessage(parsed("{'data': '12'}")),
                 QStringLiteral("تم إنشاء معاينة الاستيراد دون تعديل المخزون."));
        // Applied from the history meanwhile, it did change the stock.
        QCOMPARE(CatalogImportWizardDialog::createdMessage(parsed("{'data': {'id': 12}}"), true),
                 QStringLiteral("تم إنشاء معاينة الاستيراد رقم 12 وتطبيقها من سجل الاستيراد."));
        QCOMPARE(CatalogImportWizardDialog::createdMessage(parsed("{'data': '12'}"), true),
                 QStringLiteral("تم إنشاء معاينة الاستيراد وتطبيقها من سجل الاستيراد."));
    }
};

// Starts without a graphical application, so it runs with no display. No widget can be created
// here, which is why only static functions of the dialogs are used.
QTEST_GUILESS_MAIN(TestCatalogImportReaders)

#include "tst_catalog_import_readers.moc"
