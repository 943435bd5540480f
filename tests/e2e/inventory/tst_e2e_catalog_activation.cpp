// The central catalogue activation over the devserver, opened from the
// inventory workspace: the recent products on opening, a scanned barcode
// that selects its one product, the activation and the reload, a product
// already in stock, the server known unreachable, a Latin name that has a
// barcode's shape, and the checks of the form.
#include "app/screens/inventory/catalog_activation_dialog.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/inventory/inventory_opener_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using korvi::test::bodyOf;
using korvi::test::DevServer;
using korvi::test::InventoryWorkspace;
using korvi::test::ManagementDevice;
using korvi::test::requestsTo;
using Dialog = CatalogActivationDialog;

namespace {

constexpr int waitMs = InventoryWorkspace::waitMs;
// The journal keeps the query string in its own field, so this path has to be without one to match
// in requestsTo().
const QString searchPath = QStringLiteral("/api/v1/pharmacy/management/catalog/search");

QString activatePath(qint64 productId)
{
    return QStringLiteral("/api/v1/pharmacy/management/catalog/%1/activate").arg(productId);
}

QList<QUrlQuery> searches(DevServer &server)
{
    // Gives the parsed query of each catalogue search in the journal, oldest first. The journal
    // grows until it is cleared, so a test that counts searches clears it first.
    QList<QUrlQuery> queries;
    for (const QJsonObject &row : requestsTo(server, QStringLiteral("GET"), searchPath))
        queries.append(QUrlQuery(row.value(QStringLiteral("raw_query")).toString()));
    return queries;
}

// The first product of the list that is (or is not) already active and
// has a barcode.
std::optional<QJsonObject> productWith(const QList<QJsonObject> &products, bool active)
{
    // A missing already_active reads as false, so such a product counts as not active. A barcode
    // that is not a JSON string reads as empty and the product is passed over.
    for (const QJsonObject &product : products) {
        if (product.value(QStringLiteral("already_active")).toBool() == active &&
            !product.value(QStringLiteral("barcode")).toString().isEmpty())
            return product;
    }
    return std::nullopt;
}

bool searched(Dialog *dialog)
{
    // Not searching is not enough: a dialog that has yet to start its first search has neither
    // rows nor a message, and would pass too early. A failed or empty search counts as ended
    // through its message.
    return QTest::qWaitFor(
        [&] { return !dialog->isSearching() && (!dialog->results().isEmpty() || dialog->message()); },
        waitMs);
}

// Types the text as key presses; QTest::keyClicks takes Latin-1 only.
void type(QWidget *widget, const QString &text)
{
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

void fill(QLineEdit *field, const QString &text)
{
    // Removes the old text first, as the number fields start at "0" and typing 5 would otherwise
    // leave two digits. The new text then arrives letter by letter, as from a user, so the field's
    // handling of input takes part.
    field->selectAll();
    field->del();
    type(field, text);
}

} // namespace

// Each test opens its own workspace, but all share one server that is seeded once. An activation
// made by one test is not undone for the next, so tests pick products by their already_active flag
// or from the loaded stock, not by a fixed id.
class TestE2eCatalogActivation final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // Opens the dialog from the workspace's button; its first search (the
    // recent products) has ended.
    static Dialog *openDialog(InventoryWorkspace &room)
    {
        // The caption is checked along with the object name, so a changed caption makes the
        // callers fail with a null dialog.
        QPushButton *opener = room.button(QStringLiteral("inventory-catalog-activation"));
        if (opener == nullptr || opener->text() != u"إضافة من الكتالوج")
            return nullptr;
        // The wait below is reached only if the click returns while the dialog is open; a handler
        // that ran the dialog in a blocking loop would hold the test here.
        QTest::mouseClick(opener, Qt::LeftButton);
        auto *dialog = room.waitShown<Dialog>();
        // The window must be active before a test scans, since the scan goes to the application's
        // focus widget.
        if (dialog == nullptr || !QTest::qWaitForWindowActive(dialog) || !searched(dialog))
            return nullptr;
        return dialog;
    }

    // Scans the text into the focused search field and waits for its answer.
    static bool scanned(Dialog *dialog, const QString &text)
    {
        // wait() counts signals that arrive after it is called, so the search has to finish later,
        // through the event loop, and not during the Enter press itself.
        QSignalSpy finished(dialog, &Dialog::searchFinished);
        if (QApplication::focusWidget() != dialog->searchField())
            dialog->searchField()->setFocus();
        // Text left from an earlier scan would otherwise run together with the new code.
        dialog->searchField()->clear();
        return InventoryWorkspace::scan(text) && finished.wait(waitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Runs once before the tests. The theme and the keyboard conventions are set on the
        // application before any page or dialog is built. If a check fails here, Qt Test runs none
        // of the test functions.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs after each test and each data row, also after a failed one, so a fault set on the
    // shared server does not reach the next. Stock and journal stay as they are.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void titleAndDetails_data()
    {
        QTest::addColumn<QJsonObject>("product");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        // Shows the order of the parts: Arabic name, English name and strength make the title,
        // joined by dashes; scientific names, form, pack size and barcode make the details, joined
        // by bullets.
        QTest::newRow("every part") << QJsonObject{{"trade_name_ar", "بانادول"},
                                                   {"trade_name_en", "Panadol"},
                                                   {"strength", "500 ملغ"},
                                                   {"scientific_name_ar", "باراسيتامول"},
                                                   {"scientific_name_en", "Paracetamol"},
                                                   {"dosage_form", "أقراص"},
                                                   {"pack_size", "24"},
                                                   {"barcode", "6221234500017"}}
                                    << QStringLiteral("بانادول — Panadol — 500 ملغ")
                                    << QStringLiteral(
                                           "باراسيتامول • Paracetamol • أقراص • 24 • 6221234500017");
        // The English name equals the Arabic one once its spaces are trimmed, so it appears once.
        // The barcode is a JSON number here and still has to come out as its digits.
        QTest::newRow("the same name twice") << QJsonObject{{"trade_name_ar", "Panadol"},
                                                            {"trade_name_en", " Panadol "},
                                                            {"barcode", 62212345}}
                                             << QStringLiteral("Panadol") << QStringLiteral("62212345");
        // A null strength is left out with no dangling dash, and a product with no details gets a
        // fixed sentence in their place.
        QTest::newRow("english only") << QJsonObject{{"trade_name_en", "Zinnat"}, {"strength", QJsonValue()}}
                                      << QStringLiteral("Zinnat") << QStringLiteral("بدون تفاصيل إضافية");
        // A value of spaces counts as missing. The title has no fallback sentence and stays empty,
        // unlike the details.
        QTest::newRow("nothing") << QJsonObject{{"dosage_form", "  "}} << QString()
                                 << QStringLiteral("بدون تفاصيل إضافية");
    }

    // Calls the two text functions directly, without a dialog or a server request.
    void titleAndDetails()
    {
        QFETCH(QJsonObject, product);
        QFETCH(QString, title);
        QFETCH(QString, details);
        QCOMPARE(catalogProductTitle(product), title);
        QCOMPARE(catalogProductSubtitle(product), details);
    }

    // Opening lists the recent products; a scanned barcode selects its one
    // product; submitting activates it and the list reloads.
    void scannedBarcodeIsActivated()
    {
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        // Cleared after the page has loaded, so the journal then holds what opening the dialog
        // causes.
        QVERIFY(m_server->clearJournal());
        Dialog *dialog = openDialog(room);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("إضافة مادة من الكتالوج"));
        // The recent products are asked for by one search that has a limit but neither a name nor
        // a barcode.
        QCOMPARE(searches(*m_server).size(), 1);
        QCOMPARE(searches(*m_server).first().queryItemValue(QStringLiteral("limit")), QStringLiteral("40"));
        QVERIFY(!searches(*m_server).first().hasQueryItem(QStringLiteral("q")));
        QVERIFY(!searches(*m_server).first().hasQueryItem(QStringLiteral("barcode")));
        const QList<QJsonObject> recent = dialog->results();
        // More than one row is needed for the next checks to mean something: several results leave
        // nothing selected and the submit button off, while the single result of the scan below is
        // selected by itself.
        QVERIFY(recent.size() > 1);
        QVERIFY(!dialog->message());
        QVERIFY(!dialog->selectedProduct());
        QVERIFY(!dialog->submitButton()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), dialog->searchField());
        // The four number fields start at zero and not empty, which lets a form be submitted
        // untouched; formChecks covers that in its first row.
        for (const QString &label : {Dialog::openingQuantityLabel, Dialog::alertLevelLabel,
                                     Dialog::purchasePriceLabel, Dialog::salePriceLabel})
            QCOMPARE(dialog->field(label)->text(), QStringLiteral("0"));

        // Taken from the list just shown, so the barcode is one the catalogue knows and the
        // product is not yet in stock.
        const std::optional<QJsonObject> fresh = productWith(recent, false);
        QVERIFY(fresh.has_value());
        const QString barcode = fresh->value(QStringLiteral("barcode")).toString();
        QVERIFY(m_server->clearJournal());
        QVERIFY(scanned(dialog, barcode));
        QCOMPARE(dialog->results().size(), 1);
        // Compares the whole JSON object, so the row found by barcode must equal the row from the
        // recent list in every field.
        QCOMPARE(dialog->selectedProduct(), fresh);
        QCOMPARE(dialog->selectionText(),
                 QStringLiteral("المادة المختارة: ") + catalogProductShownTitle(*fresh));
        QVERIFY(dialog->submitButton()->isEnabled());
        // A barcode that finds its product takes one request; the second search by name, seen in
        // latinNameIsSearchedByName, must not follow.
        QCOMPARE(searches(*m_server).size(), 1);
        QCOMPARE(searches(*m_server).first().queryItemValue(QStringLiteral("barcode")), barcode);
        QVERIFY(!searches(*m_server).first().hasQueryItem(QStringLiteral("q")));

        // Digits only: letters are dropped, Arabic-Indic digits read as digits.
        QLineEdit *quantity = dialog->field(Dialog::openingQuantityLabel);
        // Of the four keys 3, a, ٢ and 0, the a is dropped and ٢ becomes 2, which leaves 320. The
        // activation body below must carry that number.
        fill(quantity, QStringLiteral("3a٢0"));
        QCOMPARE(quantity->text(), QStringLiteral("320"));
        fill(dialog->field(Dialog::alertLevelLabel), QStringLiteral("5"));
        fill(dialog->field(Dialog::purchasePriceLabel), QStringLiteral("900"));
        fill(dialog->field(Dialog::salePriceLabel), QStringLiteral("1250"));
        // The spaces around the date are deliberate: the body below expects it without them.
        fill(dialog->field(Dialog::expiryLabel), QStringLiteral(" 2027-06-30 "));
        fill(dialog->field(Dialog::shelfLabel), QStringLiteral("B-2"));
        type(dialog->notesField(), QStringLiteral("من الكتالوج"));
        dialog->resultsView()->scrollToTop();
        korvi::test::saveScreenshot(dialog, QStringLiteral("catalog-activation-selected"));

        // The load number is taken before the submit, so that a higher one later proves a new
        // load. The guard turns null when the dialog is deleted; the plain dialog pointer must not
        // be used after that.
        const int loads = room.page->loadSequence();
        const QPointer<Dialog> guard(dialog);
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        // Waiting for settled() alone could succeed at once, with the page still idle before its
        // reload has begun. The higher load number shows that the reload started, and settled()
        // then waits for its end.
        QVERIFY(QTest::qWaitFor([&] { return room.page->loadSequence() > loads; }, waitMs));
        QVERIFY(room.settled());
        QCOMPARE(room.snack(), QStringLiteral("تمت إضافة المادة من الكتالوج إلى المخزون."));
        const qint64 productId = fresh->value(QStringLiteral("id")).toInteger();
        // The product's id is part of the path, so this finds activations of this product and no
        // other.
        const QList<QJsonObject> activations =
            requestsTo(*m_server, QStringLiteral("POST"), activatePath(productId));
        QCOMPARE(activations.size(), 1);
        // The whole body is compared, so an extra or missing key fails too. Amounts typed as text
        // must arrive as JSON numbers.
        QCOMPARE(bodyOf(activations.first()), (QJsonObject{{"purchase_price_iqd", 900},
                                                           {"sale_price_iqd", 1250},
                                                           {"stock_quantity", 320},
                                                           {"minimum_stock_quantity", 5},
                                                           {"expiry_date", "2027-06-30"},
                                                           {"shelf_location", "B-2"},
                                                           {"notes", "من الكتالوج"}}));
        // Checks the reloaded page itself: the new product must be among the items it now holds.
        bool listed = false;
        for (const QJsonObject &item : room.page->loadedItems())
            listed = listed || item.value(QStringLiteral("barcode")).toString() == barcode;
        QVERIFY(listed);
    }

    // A product the pharmacy already stocks: the server says so and the
    // workspace shows its own sentence and reloads.
    void alreadyActiveProduct()
    {
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        Dialog *dialog = openDialog(room);
        QVERIFY(dialog != nullptr);
        // The barcode of a product in the pharmacy's stock.
        QString barcode;
        // Uses the first stocked item that has a barcode. The test relies on the catalogue holding
        // exactly one product with that barcode, which the result count below checks.
        for (const QJsonObject &item : room.page->loadedItems()) {
            if (!item.value(QStringLiteral("barcode")).toString().isEmpty()) {
                barcode = item.value(QStringLiteral("barcode")).toString();
                break;
            }
        }
        QVERIFY(!barcode.isEmpty());
        QVERIFY(scanned(dialog, barcode));
        QCOMPARE(dialog->results().size(), 1);
        // A product in stock can still be selected and submitted; the dialog does not block it.
        // The flag proves that this test really sends a product that is already active.
        QVERIFY(dialog->selectedProduct()->value(QStringLiteral("already_active")).toBool());
        const int loads = room.page->loadSequence();
        const QPointer<Dialog> guard(dialog);
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The dialog closes and the page loads again here as well, although nothing new was added.
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return room.page->loadSequence() > loads; }, waitMs));
        QCOMPARE(room.snack(), QStringLiteral("المادة مضافة إلى مخزون الصيدلية مسبقاً."));
    }

    // With the server known unreachable the first search fails at once
    // with the client's sentence, and nothing can be submitted.
    void unreachableServer()
    {
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open({1440, 900}, false));
        QVERIFY(m_server->clearJournal());
        Dialog *dialog = openDialog(room);
        // openDialog() succeeds without any results, because searched() accepts the message as the
        // end of the search.
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->message(),
                 std::optional<QString>(QStringLiteral("البحث في الكتالوج المركزي يتطلب اتصالاً بالإنترنت.")));
        QVERIFY(dialog->results().isEmpty());
        QVERIFY(!dialog->submitButton()->isEnabled());
        QVERIFY(dialog->cancelButton()->isEnabled());
        // No search reached the server, so the sentence comes from the client's own knowledge of
        // the connection and not from a failed request.
        QVERIFY(searches(*m_server).isEmpty());
        korvi::test::saveScreenshot(dialog, QStringLiteral("catalog-activation-unreachable"));
    }

    // "amoxicillin" has a barcode's shape: sent as a barcode, it finds
    // nothing and is searched again as a name. A barcode with digits that
    // finds nothing is not.
    void latinNameIsSearchedByName()
    {
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        Dialog *dialog = openDialog(room);
        QVERIFY(dialog != nullptr);
        QVERIFY(m_server->clearJournal());
        // scanned() waits for one searchFinished, and the results are read right after it. The
        // signal therefore has to come after the second search, not between the two.
        QVERIFY(scanned(dialog, QStringLiteral("amoxicillin")));
        QVERIFY(!dialog->results().isEmpty());
        for (const QJsonObject &product : dialog->results())
            QVERIFY(
                catalogProductTitle(product).contains(QStringLiteral("amoxicillin"), Qt::CaseInsensitive));
        QVERIFY(!dialog->message());
        // The order matters: first the text as a barcode, then the same text as a name, with each
        // query carrying just one of the two keys.
        QList<QUrlQuery> queries = searches(*m_server);
        QCOMPARE(queries.size(), 2);
        QCOMPARE(queries.at(0).queryItemValue(QStringLiteral("barcode")), QStringLiteral("amoxicillin"));
        QVERIFY(!queries.at(0).hasQueryItem(QStringLiteral("q")));
        QCOMPARE(queries.at(1).queryItemValue(QStringLiteral("q")), QStringLiteral("amoxicillin"));
        QVERIFY(!queries.at(1).hasQueryItem(QStringLiteral("barcode")));
        korvi::test::saveScreenshot(dialog, QStringLiteral("catalog-activation-by-name"));

        QVERIFY(m_server->clearJournal());
        // Has the shape of a barcode but contains digits, so an empty answer is final: one request
        // and the message that nothing matches.
        QVERIFY(scanned(dialog, QStringLiteral("ZZ-990000")));
        QVERIFY(dialog->results().isEmpty());
        QCOMPARE(dialog->message(),
                 std::optional<QString>(QStringLiteral("لا توجد مادة مطابقة في الكتالوج.")));
        QCOMPARE(searches(*m_server).size(), 1);
        // Two words are a name.
        QVERIFY(m_server->clearJournal());
        // The space rules out a barcode, so the first and only request already goes by name.
        // Whether it finds anything is not checked.
        QVERIFY(scanned(dialog, QStringLiteral("zz unknown")));
        QCOMPARE(searches(*m_server).size(), 1);
        // QUrlQuery leaves a plus sign as it is, so this comparison would also fail on a query
        // that wrote the space as "+".
        QCOMPARE(searches(*m_server).first().queryItemValue(QStringLiteral("q")),
                 QStringLiteral("zz unknown"));
    }

    void formChecks_data()
    {
        // An empty label means that no field is changed. fieldError is the text expected at the
        // field, message the one expected for the whole dialog; when both are empty, the form must
        // be accepted.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fieldError");
        QTest::addColumn<QString>("message");
        QTest::newRow("zeros as they start") << QString() << QString() << QString() << QString();
        QTest::newRow("emptied quantity")
            << Dialog::openingQuantityLabel << QString() << QStringLiteral("هذا الحقل مطلوب.") << QString();
        QTest::newRow("blank price") << Dialog::salePriceLabel << QStringLiteral("  ")
                                     << QStringLiteral("هذا الحقل مطلوب.") << QString();
        // Twenty nines are more than the largest signed 64-bit number, 9223372036854775807, so the
        // text is all digits and still not a usable amount.
        QTest::newRow("past 64 bits") << Dialog::purchasePriceLabel << QStringLiteral("99999999999999999999")
                                      << QStringLiteral("أدخل رقماً صحيحاً.") << QString();
        // Errors in the date are expected in the dialog's message, unlike those of the number
        // fields, which belong to the field.
        QTest::newRow("slashed date") << Dialog::expiryLabel << QStringLiteral("31/12/2025") << QString()
                                      << QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة.");
        // The shape is right but there is no such day, so a check of the pattern alone would let
        // it through.
        QTest::newRow("30 February") << Dialog::expiryLabel << QStringLiteral("2025-02-30") << QString()
                                     << QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة.");
        QTest::newRow("month 13") << Dialog::expiryLabel << QStringLiteral("2025-13-01") << QString()
                                  << QStringLiteral("صيغة تاريخ الانتهاء غير صحيحة.");
        QTest::newRow("ISO date") << Dialog::expiryLabel << QStringLiteral("2025-12-31") << QString()
                                  << QString();
        // A time after the date is accepted, and the request must carry the text unchanged, time
        // included.
        QTest::newRow("ISO date and time")
            << Dialog::expiryLabel << QStringLiteral("2025-12-31T10:30:00") << QString() << QString();
    }

    // The checks of a submit, on a dialog the test holds (nothing is sent).
    void formChecks()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        QFETCH(QString, fieldError);
        QFETCH(QString, message);
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        // Built here and not by the workspace's button, so no workspace code acts on its result
        // and it can be read after the submit. It is declared after room and so destroyed first;
        // otherwise the page, its parent, would try to delete an object on the stack.
        Dialog dialog(room.api, room.page.get());
        dialog.show();
        QVERIFY(searched(&dialog));
        QVERIFY(dialog.results().size() > 1);

        // The first submit has no product selected. It must give the message and build no request,
        // whatever the data row holds.
        dialog.submit();
        QCOMPARE(dialog.message(),
                 std::optional<QString>(QStringLiteral("اختر مادة من نتائج الكتالوج أولاً.")));
        QVERIFY(!dialog.request());

        // Index 1 is why more than one result was required above. Choosing a row other than the
        // first also shows that the index is respected.
        dialog.selectProduct(1);
        QCOMPARE(*dialog.selectedProduct(), dialog.results().at(1));
        if (!label.isEmpty())
            dialog.field(label)->setText(text);
        dialog.submit();
        const bool accepted = fieldError.isEmpty() && message.isEmpty();
        QCOMPARE(dialog.request().has_value(), accepted);
        // Rejected is also the value a QDialog starts with, so for a refused form this shows that
        // it was not accepted, not that it was closed.
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        // In rows with no expected message this also proves that the earlier sentence about
        // choosing a product has been cleared.
        QCOMPARE(dialog.message().value_or(QString()), message);
        // The expiry field is left out because its error is checked through the message above.
        if (!label.isEmpty() && label != Dialog::expiryLabel)
            QCOMPARE(dialog.fieldError(label), fieldError);
        if (!accepted)
            return;
        // Accepted rows change the expiry date or nothing, so the amounts below are still the
        // zeros the form starts with.
        const korvi::services::CatalogActivationRequest request = *dialog.request();
        QCOMPARE(request.productId, dialog.results().at(1).value(QStringLiteral("id")).toInteger());
        QCOMPARE(request.stockQuantity, qint64(0));
        QCOMPARE(request.salePriceIqd, qint64(0));
        // A date field left empty must become no value at all, not an empty string; the same holds
        // for shelf and notes below.
        QCOMPARE(request.expiryDate,
                 label == Dialog::expiryLabel ? std::optional<QString>(text) : std::nullopt);
        QVERIFY(!request.shelfLocation && !request.notes);
    }

    // A double press on the opener opens one dialog, and one on its submit
    // sends one activation: the opener is busy until the answer.
    void aDoublePressActivatesOnce_data()
    {
        // The same steps run once with the mouse and once with the keyboard, as the two reach a
        // button by different events.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressActivatesOnce()
    {
        // Does not use openDialog(), which clicks the opener once; here the double press itself is
        // tested.
        QFETCH(bool, keyboard);
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        QPushButton *opener = room.button(QStringLiteral("inventory-catalog-activation"));
        QVERIFY(opener != nullptr);
        korvi::test::pressTwice(opener, keyboard);
        // Lets work queued by the second press run before counting, so that a second dialog would
        // have appeared by now.
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<Dialog>(room.page.get()), 1);
        QVERIFY(!opener->isEnabled());
        auto *dialog = room.waitShown<Dialog>();
        QVERIFY(dialog != nullptr && searched(dialog));
        qsizetype fresh = -1;
        // Stops at the first product not yet active. Unlike productWith(), it takes one without a
        // barcode too, because the row is selected by index and not scanned.
        for (qsizetype index = 0; fresh < 0 && index < dialog->results().size(); ++index) {
            if (!dialog->results().at(index).value(QStringLiteral("already_active")).toBool())
                fresh = index;
        }
        QVERIFY(fresh >= 0);
        dialog->selectProduct(int(fresh));
        // Read before the submit, since the dialog may be gone afterwards.
        const qint64 productId = dialog->results().at(fresh).value(QStringLiteral("id")).toInteger();
        QVERIFY(m_server->clearJournal());
        korvi::test::pressTwice(dialog->submitButton(), keyboard, Qt::Key_Space);
        // The opener has to stay disabled past the submit, until the activation is answered. Its
        // return to enabled is then the sign that the requests can be counted.
        QVERIFY(!opener->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(opener->isEnabled(), waitMs);
        QVERIFY(room.settled());
        QCOMPARE(requestsTo(*m_server, QStringLiteral("POST"), activatePath(productId)).size(), 1);
        QCOMPARE(korvi::test::shownCount<Dialog>(room.page.get()), 0);
    }

    // Cancelling sends nothing and shows nothing.
    void cancellingSendsNothing()
    {
        InventoryWorkspace room(*m_server);
        QVERIFY(room.open());
        Dialog *dialog = openDialog(room);
        QVERIFY(dialog != nullptr);
        // With a product selected the form could be submitted, so the empty journal below is due
        // to the cancel and not to a missing choice.
        dialog->selectProduct(0);
        const int loads = room.page->loadSequence();
        QVERIFY(m_server->clearJournal());
        const QPointer<Dialog> guard(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, waitMs));
        // Looking at the journal right after the dialog closes could miss a request still on its
        // way, so this wait comes first.
        QVERIFY(korvi::test::answersSettled(*m_server, *room.device.runtime));
        QVERIFY(m_server->journal().isEmpty());
        // An unchanged load number means that the page did not reload, as it does after an
        // activation.
        QCOMPARE(room.page->loadSequence(), loads);
        QCOMPARE(room.snack(), QString());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The .moc include after
// it is needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestE2eCatalogActivation)
#include "tst_e2e_catalog_activation.moc"
