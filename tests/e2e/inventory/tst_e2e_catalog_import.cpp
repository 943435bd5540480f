/*
 * Drives the catalogue import dialogs with Qt Test against one seeded local server, from choosing
 * a stock file to the stock written by the apply. initTestCase starts the server and picks a
 * stocked item, its central product and a product to search for. The test functions share that
 * server, so jobs, stock and suggestions pile up, and stock is compared with a figure read shortly
 * before. A function first builds a Device, whose API object the dialogs use, then clicks through
 * the dialogs and waits on their state. The server's request journal tells how often something was
 * sent, and cleanup takes back faults and the text form of rows before the next function.
 */
#include "app/screens/inventory/catalog_import_apply_approval_dialog.h"
#include "app/screens/inventory/catalog_import_details_dialog.h"
#include "app/screens/inventory/catalog_import_history_dialog.h"
#include "app/screens/inventory/catalog_import_row_decision_dialog.h"
#include "app/screens/inventory/catalog_import_wizard_dialog.h"
#include "app/screens/inventory/catalog_suggestion_dialog.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/catalog_import/catalog_import_read_messages.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/ui/file_dialog_chooser.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/file_chooser.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/late_answers.h"
#include "tests/support/screenshot.h"
#include "tests/unit/catalog_import_archive.h"
#include "tests/unit/catalog_import_test_files.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <memory>

using korvi::platform::FakeFileChooser;
using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// Upper bound in milliseconds for a single wait. The waits return as soon as their condition
// holds, so a large value costs time on failure but not on success.
constexpr int waitMs = 20000;
// Compared whole with the journal's paths by requests(), and extended with "/<job>/cancel" or
// "/<job>/apply" for the steps on one job. Job 7, for example, is applied at this path followed by
// "/7/apply".
const QString importsPath = QStringLiteral("/api/v1/pharmacy/management/catalog/imports");
// The exact sentence lostApplyIsNotRepeated expects in the approval dialog. The comparison is for
// equality, so a change of wording in the program has to be made here too.
const QString connectionLost = QStringLiteral(
    "انقطع الاتصال قبل استلام نتيجة مؤكدة. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن "
    "يعيد التطبيق إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");

// The session the inventory page is opened with in wizardCreatesPreview. Its user id is the one
// ManagementDevice uses, so page and device stand for the same user, and its permission list holds
// a single entry and is marked authoritative.
AuthSession ownerSession()
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("token");
    fields.userId = ManagementDevice::userId;
    fields.name = QStringLiteral("مالك الصيدلية");
    fields.status = QStringLiteral("active");
    fields.permissions = {QStringLiteral("reports.export")};
    fields.permissionsAuthoritative = true;
    return AuthSession(fields);
}

// The shown top-level dialog of that class; null when none is.
template<typename Dialog> Dialog *shown()
{
    // A dialog with a parent is still a window of its own, so Qt lists it among the top-level
    // widgets. Hidden dialogs of the same class are passed over, which lets a test take a null
    // result as "closed". With two visible ones the first in Qt's list is returned.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<Dialog *>(widget); dialog != nullptr && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Returns the dialog as soon as it is visible, or null after waitMs, so the caller has to check
// the pointer before using it. The wait runs the event loop, which is what lets a dialog opened by
// a queued step or a coroutine appear at all.
template<typename Dialog> Dialog *waitShown()
{
    // Set inside the condition, so the pointer handed back is the very dialog that ended the wait
    // and no second search is needed.
    Dialog *found = nullptr;
    if (!QTest::qWaitFor([&found] { return (found = shown<Dialog>()) != nullptr; }, waitMs))
        return nullptr;
    return found;
}

// The shown confirmation of a cancel.
QDialog *cancelConfirmation()
{
    // The confirmation is found by object name instead of by class, because it is fetched as a
    // plain QDialog. A visible widget of that name that is no QDialog leaves found null, and the
    // wait goes on until it times out.
    QDialog *found = nullptr;
    const bool appeared = QTest::qWaitFor(
        [&found] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == u"import-cancel-confirm" && widget->isVisible())
                    found = qobject_cast<QDialog *>(widget);
            }
            return found != nullptr;
        },
        waitMs);
    return appeared ? found : nullptr;
}

// Widgets placed into a shown dialog show once their queued show has run.
void screenshot(QWidget *widget, const QString &name)
{
    // Without this pass through the event queue the picture could miss child widgets whose show
    // event is still waiting.
    QCoreApplication::processEvents();
    korvi::test::saveScreenshot(widget, name);
}

// Picks a column as a user would. The entry is found by its data, the column's title, and not by
// the text displayed. A title that isn't in the list fails the test, but QVERIFY leaves just this
// helper, so the caller carries on with the old choice.
void chooseInCombo(QComboBox *field, const QString &title)
{
    const int index = field->findData(title);
    QVERIFY(index >= 0);
    field->setCurrentIndex(index);
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so it is
    // emitted by hand. Otherwise code listening to activated() would never hear of the choice.
    Q_EMIT field->activated(index);
}

// An XLSX workbook of `rows` rows of goods under a title row, its cells
// inline strings as a spreadsheet library writes them.
bool writeStockWorkbook(const QString &path, int rows)
{
    // The text goes into the XML unescaped, so it must not hold characters such as "<" or "&". The
    // titles, names and numbers written below have none.
    const auto cell = [](const QByteArray &ref, const QString &text) -> QByteArray {
        return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text.toUtf8() + "</t></is></c>";
    };
    QByteArray sheet = "<row r=\"1\">" + cell("A1", QStringLiteral("الباركود")) +
                       cell("B1", QStringLiteral("اسم المادة")) + cell("C1", QStringLiteral("الكمية")) +
                       "</row>";
    // Sheet row 1 holds the titles, so the goods start at row 2 and end at rows + 1. Sheet row 3
    // is the second item: barcode 7772000000003 (the row padded to nine digits), name number 2,
    // quantity 3. The quantity is the row modulo 40, so row 40 gets 0.
    for (int row = 2; row <= rows + 1; ++row) {
        const QByteArray n = QByteArray::number(row);
        sheet += "<row r=\"" + n + "\">" +
                 cell("A" + n, QStringLiteral("7772%1").arg(row, 9, 10, QLatin1Char('0'))) +
                 cell("B" + n, QStringLiteral("دواء رقم %1").arg(row - 1)) +
                 cell("C" + n, QString::number(row % 40)) + "</row>";
    }
    return korvi::test::writeArchive(path, korvi::test::oneSheetWorkbook(sheet));
}

// The wizard's open-file dialog, once it shows.
QFileDialog *shownFileDialog(QWidget *wizard)
{
    // The dialog is looked for among the wizard's children, which works for a QFileDialog parented
    // to the wizard. A hidden one left from an earlier choice is skipped by the visibility check,
    // which matters when the same wizard chooses twice.
    QFileDialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QFileDialog *dialog : wizard->findChildren<QFileDialog *>()) {
                if (dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        waitMs);
    return shown ? found : nullptr;
}

// Comma-separated rows under the header line, as a UTF-8 file.
QByteArray csv(const QStringList &lines)
{
    // Lines are joined with CRLF and the last one is closed with it too. Fields aren't quoted, so
    // a comma inside a value would start a new column and shift the ones after it.
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace

// The catalogue import against the local backend: the wizard over a real
// file read through the fake file chooser, the history with its cancel, the
// job's details with their row decisions, and the final apply that writes
// stock once, also when its answer is lost.
class TestE2eCatalogImport final : public QObject
{
    Q_OBJECT

private:
    // One server for all functions, created in initTestCase because its readiness has to be
    // verified there. What a function writes stays for the functions after it.
    std::unique_ptr<DevServer> m_server;
    // Shared with the wizards through the chooser factory, so an answer queued here is what a
    // wizard receives when it asks for a file.
    std::shared_ptr<FakeFileChooser> m_chooser = std::make_shared<FakeFileChooser>();
    // Holds the files the tests write and removes them when the test object goes. Its validity is
    // checked in initTestCase before anything is written to it.
    QTemporaryDir m_files;
    // Barcode of the first inventory item that has one. Rows with this barcode stand for goods the
    // pharmacy already stocks.
    QString m_stockedBarcode;
    // Id of that same item, used to read its stock directly from the server. Zero means none was
    // found, which initTestCase refuses.
    qint64 m_stockedItem = 0;
    // The central product the stocked item is linked to.
    qint64 m_stockedProduct = 0;
    // A central product with a barcode of at least six characters, used for the search in the
    // decision dialog and for the row without a name. It is picked on its own and may or may not
    // be the stocked item's product.
    QJsonObject m_product;

    // One client of the server together with the API object the dialogs share. It is declared
    // before the dialogs in each function, so they are destroyed first and never outlive the
    // runtime behind their API.
    struct Device
    {
        ManagementDevice device;
        // Null until start() has succeeded, so start() has to be verified before the pointer is
        // used or passed to a dialog.
        std::shared_ptr<PharmacyManagementApi> api;

        explicit Device(DevServer &server)
            : device(server, PharmacyManagementLimits{})
        {}

        // The API is built after the device has started because it is made from the device's
        // runtime. A failed start returns early and leaves api null.
        bool start()
        {
            if (!device.start(true))
                return false;
            api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
            api->setApiBase(QUrl(device.server.apiUrl()));
            return true;
        }

        ~Device()
        {
            // The order matters: the body runs before the members are destroyed, so this share of
            // the API is dropped while the device still exists. Objects waiting for deleteLater()
            // are then deleted at once, instead of during a later function when their runtime
            // would be gone.
            api.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };

    // Counts the journal entries whose method and path both match exactly. The count runs from the
    // last clearJournal(), so a test that expects a certain number clears the journal before the
    // clicks it wants to measure.
    int requests(const QString &method, const QString &path)
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == method && row.value("path").toString() == path)
                ++count;
        }
        return count;
    }

    // A job of three rows: a new product, the same barcode again and a row
    // with a quantity that is not a number; its id.
    qint64 createJob(Device &d, const QString &source)
    {
        // The keys are the import's fields and the values the column titles of the file, so
        // "quantity" is read from the column "Qty".
        const QJsonObject mapping{{"barcode", "Barcode"}, {"name", "Name"}, {"quantity", "Qty"}};
        // The server is expected to count these as 3 in all, 2 ready, 1 invalid and 2 duplicates.
        // Both rows of the repeated barcode are ready and flagged at once, which is why the
        // figures add up to more than 3.
        const QList<QJsonObject> rows{
            {{"Barcode", "7770001112223"}, {"Name", "مرهم تجريبي"}, {"Qty", "4"}},
            {{"Barcode", "7770001112223"}, {"Name", "مرهم مكرر"}, {"Qty", "1"}},
            {{"Barcode", ""}, {"Name", "شراب"}, {"Qty", "كثير"}},
        };
        const auto created = outcomeOf(d.api->createCatalogImportPreview(source, "stock.csv", mapping, rows));
        if (!created.value)
            return 0;
        // A missing "data" or "id" also ends as 0, the same value as a refused preview, so callers
        // check for an id above 0.
        return created.value->value("data").toObject().value("id").toInteger();
    }

    // A job of one row, the stocked item with `quantity`, linked to the
    // item's central product and ready to apply; 0 when the server refused
    // a step.
    qint64 decidedStockJob(Device &d, const QString &quantity)
    {
        // Creating the preview writes no stock. The row is then linked to m_stockedProduct, so a
        // later apply raises the stock of m_stockedItem by quantity and creates no new item.
        const auto created = outcomeOf(d.api->createCatalogImportPreview(
            "برنامج قديم", "stock.csv", {{"barcode", "Barcode"}, {"quantity", "Qty"}},
            {QJsonObject{{"Barcode", m_stockedBarcode}, {"Qty", quantity}}}));
        if (!created.value)
            return 0;
        const qint64 job = created.value->value("data").toObject().value("id").toInteger();
        // The answer to the creation is used for the job's id alone. The row's own id, which the
        // decision needs, is read by fetching the job.
        const auto answer = outcomeOf(d.api->getCatalogImportJob(job));
        if (!answer.value)
            return 0;
        const auto decided = outcomeOf(
            d.api->setCatalogImportRowDecision(job, answer.value->value("rows")[0]["id"].toInteger(),
                                               "activate_existing_product", m_stockedProduct));
        return decided.value ? job : 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme and the keyboard conventions are installed on the application before any
        // widget is built, so the dialogs get the sizes, looks and key handling the tests measure.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        QVERIFY(m_files.isValid());
        CatalogImportWizardDialog::setChooserFactory(
            [this](QWidget *) { return std::shared_ptr<korvi::platform::FileChooser>(m_chooser); });
        Device d(*m_server);
        QVERIFY(d.start());
        // The first item with a barcode is taken, whatever the seed calls it, so the tests don't
        // depend on a fixed id or name. An item without a barcode couldn't be matched by an import
        // row.
        const auto items = outcomeOf(d.api->inventory({}));
        QVERIFY(items.value && !items.value->isEmpty());
        for (const QJsonObject &item : *items.value) {
            if (!item.value("barcode").toString().isEmpty()) {
                m_stockedBarcode = item.value("barcode").toString();
                m_stockedItem = item.value("id").toInteger();
                break;
            }
        }
        QVERIFY(m_stockedItem > 0);
        // The central product is looked up by the stocked item's barcode, so linking a row to it
        // leads back to the item whose stock is measured.
        const auto stockedProducts = outcomeOf(d.api->searchCentralCatalog(QString(), m_stockedBarcode));
        QVERIFY(stockedProducts.value && !stockedProducts.value->isEmpty());
        m_stockedProduct = stockedProducts.value->first().value("id").toInteger();
        QVERIFY(m_stockedProduct > 0);
        // An unfiltered search supplies the candidates, and products with a short or empty barcode
        // are passed over. If none is left, m_product stays empty and the check below stops the
        // run here rather than in a later function.
        const auto products = outcomeOf(d.api->searchCentralCatalog(QString(), QString()));
        QVERIFY(products.value && !products.value->isEmpty());
        for (const QJsonObject &product : *products.value) {
            if (product.value("barcode").toString().size() >= 6) {
                m_product = product;
                break;
            }
        }
        QVERIFY(!m_product.isEmpty());
    }

    // Every function starts with the fake chooser; one that needs the
    // desktop's dialog puts it in place itself.
    void init()
    {
        // Runs before each function and each of its data rows. It matters after
        // fileDialogReadsIntoThePreview, which installs a factory for the desktop's dialog and
        // doesn't put the fake one back.
        CatalogImportWizardDialog::setChooserFactory(
            [this](QWidget *) { return std::shared_ptr<korvi::platform::FileChooser>(m_chooser); });
    }

    void cleanup()
    {
        // Runs after each data row too, also when the function failed halfway. A fault still armed
        // or rows still sent as text would otherwise change the answers the next function gets.
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->setImportRowsAsText(false));
    }

    // Each import dialog, and the suggestion form, over the program's
    // window: in the largest window at its own size, in the smallest one no
    // larger than the window allows, with every button outside a scrolling
    // area inside the dialog.
    void dialogsKeepTheirButtonsInTheWindow_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("ownSize");
        // With the limits checked below, 94% of the width and 90% of the height, this window
        // allows a dialog 1015 by 612 pixels. The wizard's own 1120 by 720 doesn't fit, so it has
        // to shrink here.
        const QSize smallest(1080, 680);
        const QSize largest(1440, 900);
        const QList<std::pair<const char *, QSize>> dialogs{
            // Their set sizes with what stands around the content; the
            // decision's 822 pixels are 12 more than a 900-pixel window gives.
            {"wizard", QSize(1120, 720)},  {"history", QSize(1024, 760)}, {"details", QSize(1044, 780)},
            {"decision", QSize(944, 810)}, {"approval", QSize(804, 706)}, {"suggestion", QSize()}};
        // Each dialog gets two rows. The one for the small window carries an invalid QSize, which
        // skips the comparison with the dialog's own size. The suggestion form has no set size in
        // the list, so it is measured against the limits in both windows.
        for (const auto &[name, own] : dialogs) {
            QTest::addRow("%s, 1080x680", name) << QString::fromLatin1(name) << smallest << QSize();
            QTest::addRow("%s, 1440x900", name) << QString::fromLatin1(name) << largest << own;
        }
    }

    void dialogsKeepTheirButtonsInTheWindow()
    {
        QFETCH(QString, dialog);
        QFETCH(QSize, window);
        QFETCH(QSize, ownSize);
        Device d(*m_server);
        QVERIFY(d.start());
        // The dialogs take this window as parent and are measured against it, so it is shown and
        // exposed before they are built.
        QWidget main;
        main.resize(window);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QDialog *shownDialog = nullptr;
        // The ids and the row given here are bare minimums: the function looks at sizes and button
        // positions and checks nothing of what the dialogs load.
        if (dialog == u"wizard")
            shownDialog = new CatalogImportWizardDialog(d.api, &main);
        else if (dialog == u"history")
            shownDialog = new CatalogImportHistoryDialog(d.api, &main);
        else if (dialog == u"details")
            shownDialog = new CatalogImportDetailsDialog(d.api, 1, &main);
        else if (dialog == u"decision")
            shownDialog = new CatalogImportRowDecisionDialog(
                d.api, 1, QJsonObject{{"id", 1}, {"row_number", 1}}, &main);
        else if (dialog == u"approval")
            shownDialog = new CatalogImportApplyApprovalDialog(d.api, 1, &main);
        else
            shownDialog = new CatalogSuggestionDialog(&main);
        // The dialog is also a child of main. The owner is declared after main and so is destroyed
        // first, which takes the dialog off main's list of children and keeps it from being
        // deleted twice.
        std::unique_ptr<QDialog> owner(shownDialog);
        shownDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(shownDialog));
        // Lets pending layout and resize events run, so the size read next is the settled one.
        QApplication::processEvents();
        const QSize size = shownDialog->size();
        // For the 1440 by 900 window the limits are 1353 by 810, which is just the decision
        // dialog's expected height of 810.
        QVERIFY2(size.width() <= window.width() * 0.94 && size.height() <= window.height() * 0.90,
                 qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        if (ownSize.isValid())
            QCOMPARE(size, ownSize);
        for (QPushButton *button : shownDialog->findChildren<QPushButton *>()) {
            bool scrolled = false;
            // Climbs from the button to the dialog and notes whether a scroll area lies between.
            // Such a button may rightly stand outside the visible part, since the user can scroll
            // to it.
            for (QWidget *up = button->parentWidget(); up != shownDialog && up != nullptr;
                 up = up->parentWidget())
                scrolled = scrolled || qobject_cast<QAbstractScrollArea *>(up) != nullptr;
            if (scrolled || !button->isVisibleTo(shownDialog))
                continue;
            // The button's position is relative to its direct parent, so it is mapped into the
            // dialog's coordinates before the comparison with the dialog's rectangle.
            const QRect placed(button->mapTo(shownDialog, QPoint(0, 0)), button->size());
            QVERIFY2(shownDialog->rect().contains(placed), qPrintable(button->text()));
        }
    }

    // From the workspace's button: a file read, its proposed mapping, a
    // column moved, a mapping without name or barcode refused, the preview
    // created and the workspace's message naming the job.
    void wizardCreatesPreview()
    {
        // Eight columns, of which seven have titles the wizard is expected to recognise and "Item"
        // is left over for a later choice. The first two rows share a barcode. The third has no
        // barcode and a word for its quantity, which makes it the invalid one.
        const QString path = korvi::test::writeTestFile(
            m_files, QStringLiteral("stock.csv"),
            csv({QStringLiteral("Barcode,Product Name,Qty,Price,Cost,Shelf,Notes,Item"),
                 QStringLiteral("7770009990001,قطرة عين,3,2500,2000,A1,بارد,x"),
                 QStringLiteral("7770009990001,قطرة مكررة,1,2500,2000,A1,,y"),
                 QStringLiteral(",شراب سعال,عشرة,1500,1000,B2,,z")}));
        QVERIFY(!path.isEmpty());
        Device d(*m_server);
        QVERIFY(d.start());
        QTemporaryDir exportsDir;
        korvi::platform::RootedStandardFolders folders(exportsDir.path());
        DesktopInventoryExportService exports(folders);
        auto page = std::make_unique<DesktopInventoryPage>(
            ownerSession(), ManagementDevice::pharmacyId, d.device.runtime->activeScopeKey(), d.api, exports);
        page->resize(1440, 900);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // The page loads its own data first. Waiting until it is idle keeps that traffic apart
        // from the import that follows.
        QVERIFY(QTest::qWaitFor([&] { return page->isIdle(); }, waitMs));

        // Queued before the wizard asks, so the fake chooser has the path ready. Opening the
        // wizard doesn't use it up: the wizard is checked while still empty, and its choose button
        // is what brings the file in.
        m_chooser->queueAnswer(path);
        QVERIFY(page->catalogImportButton() != nullptr);
        page->catalogImportButton()->click();
        CatalogImportWizardDialog *wizard = waitShown<CatalogImportWizardDialog>();
        QVERIFY(wizard != nullptr);
        QCOMPARE(wizard->size(), QSize(1120, 720));
        QCOMPARE(wizard->sourceField()->text(), QStringLiteral("استيراد برنامج منافس"));
        QVERIFY(!wizard->submitButton()->isEnabled());
        screenshot(wizard, QStringLiteral("catalog-import-wizard-empty"));

        wizard->chooseButton()->click();
        // Both parts are needed: a loaded file proves the read succeeded, and the end of reading
        // proves the wizard accepts input again.
        QVERIFY(QTest::qWaitFor([&] { return wizard->loadedFile().has_value() && !wizard->isReading(); },
                                waitMs));
        QCOMPARE(wizard->sourceField()->text(), QStringLiteral("stock.csv"));
        // The proposal works from the titles alone. "Item" appears nowhere in it, and the supplier
        // field below shows the caption for an unlinked field.
        const QMap<QString, QString> proposed{{"barcode", "Barcode"},     {"name", "Product Name"},
                                              {"quantity", "Qty"},        {"sale_price", "Price"},
                                              {"purchase_price", "Cost"}, {"shelf", "Shelf"},
                                              {"notes", "Notes"}};
        QCOMPARE(wizard->mapping(), proposed);
        QCOMPARE(wizard->mappingField("name")->currentData().toString(), QStringLiteral("Product Name"));
        QCOMPARE(wizard->mappingField("supplier")->currentText(), QStringLiteral("غير مربوط"));
        QCOMPARE(wizard->fileCardTexts(), (QStringList{"الملف: stock.csv", "الأعمدة: 8", "الصفوف: 3"}));
        QCOMPARE(wizard->previewCaption(), QStringLiteral("عرض أول 3 صف وأول 8 أعمدة."));
        QCOMPARE(wizard->previewTable()->model()->columnCount(), 8);
        // Third data row and third column. The preview shows the file's text as it stands, so the
        // quantity that isn't a number is displayed here and judged later by the server.
        QCOMPARE(wizard->previewTable()->model()->index(2, 2).data().toString(), QStringLiteral("عشرة"));

        // The notes' column chosen for the shelf leaves the notes.
        chooseInCombo(wizard->mappingField("shelf"), QStringLiteral("Notes"));
        QCOMPARE(wizard->mapping().value("shelf"), QStringLiteral("Notes"));
        QCOMPARE(wizard->mapping().value("notes"), QString());
        QCOMPARE(wizard->mappingField("notes")->currentText(), QStringLiteral("غير مربوط"));
        chooseInCombo(wizard->mappingField("shelf"), QStringLiteral("Shelf"));
        chooseInCombo(wizard->mappingField("notes"), QStringLiteral("Notes"));

        // The quantity alone cannot be sent.
        QVERIFY(m_server->clearJournal());
        // An empty title unlinks the field. With name and barcode both gone, no row could be
        // matched to a product, and the wizard has to stop before sending anything.
        wizard->chooseColumn(QStringLiteral("name"), QString());
        wizard->chooseColumn(QStringLiteral("barcode"), QString());
        wizard->submitButton()->click();
        QCOMPARE(wizard->errorText(), QStringLiteral("اربط عمود الاسم أو الباركود على الأقل."));
        QCOMPARE(requests("POST", importsPath), 0);
        chooseInCombo(wizard->mappingField("name"), QStringLiteral("Product Name"));
        chooseInCombo(wizard->mappingField("barcode"), QStringLiteral("Barcode"));

        wizard->submitButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return wizard->createdPreview().has_value(); }, waitMs));
        QVERIFY(wizard->errorText().isEmpty());
        // The new job's id, which the summary's heading has to name and from which the id of the
        // second preview is worked out.
        const qint64 id = wizard->createdPreview()->value("data").toObject().value("id").toInteger();
        QVERIFY(id > 0);
        // Both rows of the file's repeated barcode count as duplicates.
        QCOMPARE(wizard->createdTexts(), (QStringList{QStringLiteral("تم إنشاء المعاينة #%1").arg(id),
                                                      "الكل: 3", "جاهز: 2", "غير صالح: 1", "مكرر: 2"}));
        QVERIFY(wizard->doneButton()->isVisible());
        screenshot(wizard, QStringLiteral("catalog-import-wizard-created"));

        // A change of mapping clears the summary.
        chooseInCombo(wizard->mappingField("supplier"), QStringLiteral("Item"));
        QVERIFY(wizard->createdTexts().isEmpty());
        QVERIFY(!wizard->doneButton()->isVisible());
        wizard->submitButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return wizard->createdPreview().has_value(); }, waitMs));
        const qint64 second = wizard->createdPreview()->value("data").toObject().value("id").toInteger();
        // Job ids run in sequence and nothing else creates a job in between, so the second preview
        // has to be the next id. A larger step would mean an extra request had been sent.
        QCOMPARE(second, id + 1);
        QCOMPARE(requests("POST", importsPath), 2);

        wizard->doneButton()->click();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // The bar is looked up again on each try, since it appears some time after the
                // button is pressed. It has to name the second job: the first preview was replaced
                // when the mapping changed.
                KorviSnackBar *bar = KorviSnackBar::current(page.get());
                return bar != nullptr && bar->isVisible() &&
                       bar->text() ==
                           QStringLiteral("تم إنشاء معاينة الاستيراد رقم %1 دون تعديل المخزون.").arg(second);
            },
            waitMs));
        page.reset();
    }

    // The desktop's own open-file dialog, answered as a user would (the
    // file typed and Enter, or selected and accepted), reads the file on a
    // pool thread and shows its mapping and preview; a second choice of the
    // same file reads it again.
    void fileDialogReadsIntoThePreview_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("byKeys");
        QTest::addColumn<QStringList>("card");
        QTest::addColumn<int>("previewRows");
        // The card column holds the texts of the file's card in order: name, columns, rows and,
        // where the file was cut, the notice about it.
        QTest::newRow("two-row CSV, typed and Enter")
            << QStringLiteral("stock.csv") << true
            << QStringList{"الملف: stock.csv", "الأعمدة: 3", "الصفوف: 2"} << 2;
        // Of 3000 rows 500 are kept, and the table shows previewRows of those. The two limits are
        // separate, so the card and the table give different numbers for one file.
        QTest::newRow("XLSX of 3000 rows, selected and accepted")
            << QStringLiteral("stock.xlsx") << false
            << QStringList{"الملف: stock.xlsx", "الأعمدة: 3", "الصفوف: 500", "تم الاكتفاء بأول 500 صف"}
            << CatalogImportWizardDialog::previewRows;
    }

    void fileDialogReadsIntoThePreview()
    {
        QFETCH(QString, name);
        QFETCH(bool, byKeys);
        QFETCH(QStringList, card);
        QFETCH(int, previewRows);
        const QString path = QDir(m_files.path()).filePath(name);
        // The workbook is generated and the text file written anew for the row at hand. Both
        // titles and columns agree, so the same mapping is expected from either format.
        if (name.endsWith(u".xlsx")) {
            QVERIFY(writeStockWorkbook(path, 3000));
        } else {
            QVERIFY(!korvi::test::writeTestFile(m_files, name,
                                                csv({QStringLiteral("الباركود,اسم المادة,الكمية"),
                                                     QStringLiteral("7772000000001,قطرة عين,3"),
                                                     QStringLiteral("7772000000002,شراب سعال,5")}))
                         .isEmpty());
        }
        // Replaces the fake chooser by the one that opens a QFileDialog with the wizard as parent,
        // which is where shownFileDialog looks for it. It has to be set before the choose button
        // asks for a chooser.
        CatalogImportWizardDialog::setChooserFactory([](QWidget *parent) {
            return std::shared_ptr<korvi::platform::FileChooser>(
                std::make_shared<korvi::ui::FileDialogChooser>(parent));
        });
        Device d(*m_server);
        QVERIFY(d.start());
        auto wizard = std::make_unique<CatalogImportWizardDialog>(d.api);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard.get()));
        const QMap<QString, QString> proposed{
            {"barcode", "الباركود"}, {"name", "اسم المادة"}, {"quantity", "الكمية"}};

        // The second round picks the same file in the same wizard, which has to read it again and
        // end in the same state as the first.
        for (int pick = 0; pick < 2; ++pick) {
            wizard->chooseButton()->click();
            QFileDialog *dialog = shownFileDialog(wizard.get());
            QVERIFY(dialog != nullptr);
            // Reading counts from the moment the dialog opens. In the second round a file is
            // already loaded, so without this state the wait further down could end on the first
            // round's result.
            QVERIFY(wizard->isReading());
            if (byKeys) {
                // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A
                // native dialog of the platform has no such child, so the check also shows which
                // kind was opened.
                auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                QVERIFY(field != nullptr);
                // In the file's folder, its name typed and Enter, as a user answers.
                dialog->setDirectory(m_files.path());
                field->clear();
                QTest::keyClicks(field, name);
                // An open completer popup takes the key presses for itself, and Enter would pick
                // its entry instead of accepting the dialog. Escape closes the popup and leaves
                // the typed name alone.
                if (QCompleter *completer = field->completer();
                    completer != nullptr && completer->popup()->isVisible())
                    QTest::keyClick(completer->popup(), Qt::Key_Escape);
                QTest::keyClick(field, Qt::Key_Return);
            } else {
                dialog->selectFile(path);
                // accept() is protected in QFileDialog; it is the dialog's own accept that runs.
                static_cast<QDialog *>(dialog)->accept();
            }
            QVERIFY(QTest::qWaitFor([&] { return wizard->loadedFile().has_value() && !wizard->isReading(); },
                                    waitMs));
            QVERIFY2(wizard->errorText().isEmpty(), qPrintable(wizard->errorText()));
            QCOMPARE(wizard->loadedFile()->fileName, name);
            // Retried because the card's texts may follow the loaded file a little later, while a
            // plain comparison would look just once.
            QTRY_COMPARE_WITH_TIMEOUT(wizard->fileCardTexts(), card, waitMs);
            QCOMPARE(wizard->mapping(), proposed);
            QCOMPARE(wizard->previewTable()->model()->rowCount(), previewRows);
            // Second data row, second column. In the workbook that is sheet row 3, whose name is
            // numbered row - 1, so 2.
            QCOMPARE(wizard->previewTable()->model()->index(1, 1).data().toString(),
                     byKeys ? QStringLiteral("شراب سعال") : QStringLiteral("دواء رقم 2"));
            QVERIFY(wizard->submitButton()->isEnabled());
        }
        // The suffix, csv or xlsx, keeps the picture of one data row from overwriting that of the
        // other.
        screenshot(wizard.get(), QStringLiteral("catalog-import-wizard-dialog-") + QFileInfo(name).suffix());
    }

    // A file beyond 500 rows: the chip says so and 500 rows are sent.
    void truncatedFile()
    {
        QStringList lines{
            QStringLiteral("الباركود,اسم المادة,الكمية,سعر البيع,الصلاحية,المجهز,الشكل الدوائي,"
                           "حجم العبوة,الاسم العلمي,عمود طويل جداً يتجاوز عرض الخلية في المعاينة")};
        // 501 rows, one more than the limit, is the smallest file that has to be cut. The first
        // arg() fills the barcode with nine digits, so row 1 gets 7771000000001. The second
        // replaces both places of %2, the name and the quantity.
        for (int i = 1; i <= 501; ++i) {
            lines.append(QStringLiteral("7771%1,دواء رقم %2 بتركيز عالٍ جداً واسم طويل,%2,1500,2027-01-01,"
                                        "مذخر الرافدين,أقراص,20,Paracetamol,نص")
                             .arg(i, 9, 10, QLatin1Char('0'))
                             .arg(i));
        }
        const QString path = korvi::test::writeTestFile(m_files, QStringLiteral("big.csv"), csv(lines));
        Device d(*m_server);
        QVERIFY(d.start());
        auto *wizard = new CatalogImportWizardDialog(d.api);
        std::unique_ptr<CatalogImportWizardDialog> owner(wizard);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
        m_chooser->queueAnswer(path);
        // Typed before the file is chosen. With an untouched field the wizard puts the file's name
        // there, as wizardCreatesPreview checks.
        wizard->sourceField()->setText(QStringLiteral("برنامج الصيدلية السابق"));
        wizard->chooseButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return wizard->loadedFile().has_value() && !wizard->isReading(); },
                                waitMs));
        // A name the user typed stays.
        QCOMPARE(wizard->sourceField()->text(), QStringLiteral("برنامج الصيدلية السابق"));
        QCOMPARE(wizard->fileCardTexts(),
                 (QStringList{"الملف: big.csv", "الأعمدة: 10", "الصفوف: 500", "تم الاكتفاء بأول 500 صف"}));
        QCOMPARE(wizard->previewCaption(), QStringLiteral("عرض أول 12 صف وأول 8 أعمدة."));
        // Nine of the ten columns are recognised by their titles. The last one, with its overlong
        // title, is there to test the display and belongs to no field.
        QCOMPARE(wizard->mapping().size(), 9);
        screenshot(wizard, QStringLiteral("catalog-import-wizard-file"));

        // Cancelling the next choice keeps the file and its mapping.
        m_chooser->queueAnswer(std::nullopt);
        wizard->chooseButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isReading(); }, waitMs));
        // Still the 500 rows of the first choice: a cancelled dialog must not empty the wizard, or
        // the user would lose the mapping too.
        QCOMPARE(wizard->loadedFile()->rows.size(), 500);

        wizard->submitButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return wizard->createdPreview().has_value(); }, waitMs));
        // The second text of the summary is the total. It shows that the cut rows were sent and
        // not all 501 of the file.
        QCOMPARE(wizard->createdTexts().at(1), QStringLiteral("الكل: 500"));
    }

    // A workbook of six million blank rows (under 1 MB zipped, no declared
    // range) is refused with its own sentence, and no file is kept.
    void aWorkbookOfBlankRowsIsRefused()
    {
        const QString path = QDir(m_files.path()).filePath(QStringLiteral("blank.xlsx"));
        // One titled row is followed by six million empty row elements of 6 bytes each, about 36
        // MB of XML. Repetition packs it to under 1 MB, so the size of the file on disk gives no
        // hint of the work of reading it.
        QVERIFY(korvi::test::writeArchive(
            path, korvi::test::oneSheetWorkbook("<row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>" +
                                                QByteArray("<row/>").repeated(6'000'000))));
        QVERIFY(QFileInfo(path).size() < 1024 * 1024);
        Device d(*m_server);
        QVERIFY(d.start());
        auto wizard = std::make_unique<CatalogImportWizardDialog>(d.api);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard.get()));
        m_chooser->queueAnswer(path);
        wizard->chooseButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !wizard->isReading(); }, waitMs));
        // The end of reading is the sole thing waited for, since a refused file never becomes a
        // loaded one. Both the missing file and the sentence are then checked.
        QVERIFY(!wizard->loadedFile().has_value());
        // The sentence is taken from the program's own table by its code, and the text needs to
        // contain it, so words around it don't break the test.
        QVERIFY2(wizard->errorText().contains(korvi::services::CatalogImportReadMessages::sentenceOf(
                     QStringLiteral("XLSX_TOO_MANY_ROWS"))),
                 qPrintable(wizard->errorText()));
    }

    // The history lists the jobs; a cancel asks first, "رجوع" sends
    // nothing, and a confirmed cancel is sent once and reloads the list.
    void historyListsAndCancels()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        // Two jobs are made so that the cancel can be shown to hit one and spare the other. The
        // one created last comes first in the list.
        const qint64 kept = createJob(d, QStringLiteral("برنامج قديم"));
        const qint64 cancelled = createJob(d, QStringLiteral("برنامج آخر"));
        QVERIFY(kept > 0 && cancelled > 0);
        auto *history = new CatalogImportHistoryDialog(d.api);
        std::unique_ptr<CatalogImportHistoryDialog> owner(history);
        history->show();
        QVERIFY(QTest::qWaitFor([&] { return !history->isLoading(); }, waitMs));
        QCOMPARE(history->view(), CatalogImportHistoryDialog::View::Jobs);
        QCOMPARE(history->jobs().first().value("id").toInteger(), cancelled);
        QCOMPARE(CatalogImportHistoryDialog::jobTitle(history->jobs().first()), QStringLiteral("برنامج آخر"));
        QCOMPARE(CatalogImportHistoryDialog::jobSubtitle(history->jobs().first()),
                 QStringLiteral("stock.csv • الكل: 3 • جاهز: 2 • غير صالح: 1 • مكرر: 2"));
        screenshot(history, QStringLiteral("catalog-import-history"));

        const QString cancelPath = importsPath + QStringLiteral("/%1/cancel").arg(cancelled);
        // Cleared after both jobs exist, so the counts below concern the cancel alone.
        QVERIFY(m_server->clearJournal());
        QPushButton *cancel = history->jobButton(cancelled, QStringLiteral("إلغاء المعاينة"));
        QVERIFY(cancel != nullptr);
        cancel->click();
        QDialog *confirm = cancelConfirmation();
        QVERIFY(confirm != nullptr);
        // The first round answers with the button that goes back. The confirmation's buttons are
        // fetched by object name, not by their text.
        confirm->findChild<QPushButton *>(QStringLiteral("import-cancel-back"))->click();
        // The job's button is looked up anew on each try instead of being kept, because a reload
        // may rebuild the list and leave an old pointer dangling. Its being enabled again shows
        // that the abandoned cancel is over.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return history->jobButton(cancelled, "إلغاء المعاينة") != nullptr &&
                       history->jobButton(cancelled, "إلغاء المعاينة")->isEnabled();
            },
            waitMs));
        QCOMPARE(requests("POST", cancelPath), 0);

        history->jobButton(cancelled, QStringLiteral("إلغاء المعاينة"))->click();
        confirm = cancelConfirmation();
        QVERIFY(confirm != nullptr);
        screenshot(confirm, QStringLiteral("catalog-import-cancel-confirm"));
        confirm->findChild<QPushButton *>(QStringLiteral("import-cancel-confirm-button"))->click();
        // Held while it runs: a second click sends nothing more.
        if (QPushButton *again = history->jobButton(cancelled, QStringLiteral("إلغاء المعاينة")))
            QVERIFY(!again->isEnabled());
        // All three conditions are needed: the list may still show the old jobs while it loads,
        // and the status is what proves that the list displayed was fetched after the cancel.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !history->isLoading() && history->view() == CatalogImportHistoryDialog::View::Jobs &&
                       history->jobs().first().value("status").toString() == u"cancelled";
            },
            waitMs));
        QCOMPARE(requests("POST", cancelPath), 1);
        // A cancelled job offers no further cancel, while the other job still does.
        QVERIFY(history->jobButton(cancelled, QStringLiteral("إلغاء المعاينة")) == nullptr);
        QVERIFY(history->jobButton(kept, QStringLiteral("إلغاء المعاينة")) != nullptr);

        // A list the server refuses shows the error view; retry brings the list back.
        QVERIFY(m_server->armFault(DevServer::fault("GET", importsPath, "status", {{"status", 422}})));
        // The fault is armed for the list's path and isn't cleared before the retry, so the test
        // counts on the refresh using it up and the retry getting a proper answer.
        history->refreshButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return history->view() == CatalogImportHistoryDialog::View::Failed; },
                                waitMs));
        history->retryButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return history->view() == CatalogImportHistoryDialog::View::Jobs; },
                                waitMs));
    }

    // The details show invalid and duplicate rows, also when the server
    // sends lists and maps as JSON text; a saved decision reloads the job.
    void detailsAndRowDecision()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        const qint64 job = createJob(d, QStringLiteral("برنامج قديم"));
        QVERIFY(job > 0);
        // The text form comes last and stays switched on, so the decision steps after the loop run
        // with rows sent as text as well. cleanup switches it off.
        for (const bool asText : {false, true}) {
            QVERIFY(m_server->setImportRowsAsText(asText));
            // A fresh dialog for each form, so the second pass can't show rows left over from the
            // first.
            CatalogImportDetailsDialog details(d.api, job);
            details.show();
            QVERIFY(QTest::qWaitFor([&] { return !details.isLoading(); }, waitMs));
            QVERIFY(!details.errorText());
            QCOMPARE(details.chipTexts(), (QStringList{"الحالة: المعاينة جاهزة", "الصفوف: 3", "جاهز: 2",
                                                       "غير صالح: 1", "مكرر: 2"}));
            const QList<CatalogImportRowView> &rows = details.rowsModel()->rows();
            QCOMPARE(rows.size(), 3);
            // Both rows of the repeated barcode are flagged, the first too.
            QCOMPARE(rows.at(0).statusLabel, QStringLiteral("مكرر"));
            QCOMPARE(rows.at(0).duplicates, QStringList{QStringLiteral("باركود مكرر في الملف.")});
            QVERIFY(rows.at(0).payloadLine.contains(QStringLiteral("name: مرهم تجريبي")));
            QCOMPARE(rows.at(1).statusLabel, QStringLiteral("مكرر"));
            QCOMPARE(rows.at(1).duplicates, QStringList{QStringLiteral("باركود مكرر في الملف.")});
            QCOMPARE(rows.at(2).statusLabel, QStringLiteral("غير صالح"));
            QCOMPARE(rows.at(2).errors,
                     QStringList{QStringLiteral("الكمية يجب أن تكون رقماً صحيحاً غير سالب.")});
            QCOMPARE(rows.at(2).decisionCaption, QStringLiteral("تحديد القرار"));
            if (asText)
                screenshot(&details, QStringLiteral("catalog-import-details"));
        }

        CatalogImportDetailsDialog details(d.api, job);
        details.show();
        QVERIFY(QTest::qWaitFor([&] { return !details.isLoading(); }, waitMs));
        // The number of loads so far. The steps below compare with it to tell a reload from rows
        // that merely look unchanged.
        const int loads = details.loadCount();
        // The button on the first row's card opens its decision.
        const QRect first = details.rowsView()->visualRect(details.rowsModel()->index(0));
        // The button is painted by the row's delegate and is no widget, so the click goes to the
        // viewport at the place the delegate computes. The layout direction is part of that, since
        // the button changes sides between right-to-left and left-to-right.
        QTest::mouseClick(
            details.rowsView()->viewport(), Qt::LeftButton, {},
            CatalogImportRowDelegate::buttonRect(first, details.rowsView()->layoutDirection()).center());
        CatalogImportRowDecisionDialog *decision = waitShown<CatalogImportRowDecisionDialog>();
        QVERIFY(decision != nullptr);
        // A row that can be imported starts with creating a local item and suggesting it. Its
        // mapped quantity is filled in, and its barcode stands ready in the search field.
        QCOMPARE(decision->action(), QStringLiteral("create_local_and_suggest"));
        QCOMPARE(decision->fieldTexts().value("quantity"), QStringLiteral("4"));
        QCOMPARE(decision->searchField()->text(), QStringLiteral("7770001112223"));

        // Linking needs a product; a search of its barcode selects the one found.
        decision->option(QStringLiteral("activate_existing_product"))->click();
        // Pressing save with the linking option and no product has to be refused in the dialog,
        // which stays open and shows the sentence at once.
        decision->saveButton()->click();
        QCOMPARE(decision->errorText(),
                 std::optional<QString>(QStringLiteral("اختر منتجاً مركزياً قبل حفظ القرار.")));
        decision->searchField()->setText(m_product.value("barcode").toString());
        decision->searchButton()->click();
        QVERIFY(
            QTest::qWaitFor([&] { return !decision->isSearching() && decision->selectedProduct(); }, waitMs));
        QCOMPARE(decision->selectedProduct()->value("id"), m_product.value("id"));
        QVERIFY(decision->linkNotice().startsWith(QStringLiteral("المنتج المحدد: ")));
        screenshot(decision, QStringLiteral("catalog-import-row-decision"));
        // Searching and the refused save must not reload the job. The save that follows is the
        // first step allowed to raise the count.
        QCOMPARE(details.loadCount(), loads);
        decision->saveButton()->click();
        // The count alone could rise while the answer is still on its way, so the wait also asks
        // for the end of loading before the rows are read.
        QVERIFY(QTest::qWaitFor([&] { return details.loadCount() > loads && !details.isLoading(); }, waitMs));
        QCOMPARE(details.rowsModel()->rows().at(0).decisionCaption, QStringLiteral("تعديل القرار"));
        QCOMPARE(details.rowsModel()->rows().at(0).record.value("decision_action").toString(),
                 QStringLiteral("activate_existing_product"));

        // Cancelling a decision does not reload.
        const int after = details.loadCount();
        // editRowAt returns a coroutine that lasts as long as the decision is open. Connecting it
        // with an empty continuation starts it without blocking the test, which can then work the
        // dialog. Row index 2 is the invalid row, whose proposed action is to skip it.
        QCoro::connect(details.editRowAt(2), &details, [] {});
        decision = waitShown<CatalogImportRowDecisionDialog>();
        QVERIFY(decision != nullptr);
        QCOMPARE(decision->action(), QStringLiteral("skip"));
        decision->cancelButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return shown<CatalogImportRowDecisionDialog>() == nullptr; }, waitMs));
        // Waits until outstanding answers are in before counting. Compared straight after the
        // dialog closed, a reload arriving a moment later would go unnoticed.
        QVERIFY(korvi::test::answersSettled(*m_server, *d.device.runtime));
        QCOMPARE(details.loadCount(), after);
    }

    // The typed phrase applies the job once: wrong phrases are refused on
    // the device, the stock is written, the history reloads, and the
    // applied rows refuse a new decision.
    void applyWritesStock()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        // The first row matches the stocked item. The second has neither barcode nor name, so it
        // is invalid, and it is left undecided on purpose until the server has refused the job
        // once.
        const QList<QJsonObject> rows{
            {{"Barcode", m_stockedBarcode}, {"Name", "مادة موجودة"}, {"Qty", "5"}},
            {{"Barcode", ""}, {"Name", ""}, {"Qty", "1"}},
        };
        const auto created = outcomeOf(d.api->createCatalogImportPreview(
            "برنامج قديم", "stock.csv", {{"barcode", "Barcode"}, {"name", "Name"}, {"quantity", "Qty"}},
            rows));
        QVERIFY(created.value);
        const qint64 job = created.value->value("data").toObject().value("id").toInteger();
        const auto answer = outcomeOf(d.api->getCatalogImportJob(job));
        const QJsonArray jobRows = answer.value->value("rows").toArray();
        // The decision carries its own quantity, 5, the same as the row's. That is the amount the
        // stock has to grow by in the end.
        QVERIFY(outcomeOf(d.api->setCatalogImportRowDecision(job, jobRows.at(0)["id"].toInteger(),
                                                             "activate_existing_product", m_stockedProduct,
                                                             QJsonObject{{"quantity", 5}}))
                    .value);
        // Read just before the apply, as other functions add stock to the same item.
        const qint64 stockBefore = m_server->stockOf(m_stockedItem);

        auto *history = new CatalogImportHistoryDialog(d.api);
        std::unique_ptr<CatalogImportHistoryDialog> owner(history);
        history->show();
        QVERIFY(QTest::qWaitFor([&] { return !history->isLoading(); }, waitMs));
        history->jobButton(job, QStringLiteral("قرارات وتطبيق نهائي"))->click();
        CatalogImportApplyApprovalDialog *approval = waitShown<CatalogImportApplyApprovalDialog>();
        QVERIFY(approval != nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !approval->isLoading(); }, waitMs));
        // Two rows in all, and both warnings concern the second: it has no decision yet and it is
        // invalid without being skipped.
        QCOMPARE(approval->chipTexts(), (QStringList{"الحالة: المعاينة جاهزة", "الصفوف: 2", "غير محسوم: 1",
                                                     "غير صالح غير متجاهل: 1"}));
        QCOMPARE(approval->rowsModel()->rowCount(), 2);
        QCOMPARE(approval->rowsModel()->index(1, 0).data().toString(), QStringLiteral("صف بدون اسم"));
        screenshot(approval, QStringLiteral("catalog-import-apply-approval"));

        // The undecided invalid row: the server refuses, the error view keeps the phrase box.
        const QString phrase = QStringLiteral("APPLY_IMPORT_JOB_%1").arg(job);
        QVERIFY(m_server->clearJournal());
        const QString applyPath = importsPath + QStringLiteral("/%1/apply").arg(job);
        // The phrase is compared with its case and its job number: for job 7 neither the
        // lower-case form nor the phrase of job 8 will do. The message appears without a wait, as
        // no request is made.
        for (const QString &wrong : {phrase.toLower(), QStringLiteral("APPLY_IMPORT_JOB_%1").arg(job + 1)}) {
            approval->phraseField()->setText(wrong);
            approval->applyButton()->click();
            QCOMPARE(approval->errorText(),
                     std::optional<QString>(QStringLiteral("اكتب عبارة التأكيد كما هي: ") + phrase));
        }
        QCOMPARE(requests("POST", applyPath), 0);
        // Spaces around the phrase are ignored, so this attempt does reach the server and is the
        // first of the two requests counted below.
        approval->phraseField()->setText(QStringLiteral("  ") + phrase + QStringLiteral(" "));
        approval->applyButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !approval->isApplying(); }, waitMs));
        QVERIFY(approval->errorText().has_value());
        QCOMPARE(approval->phraseField()->text().trimmed(), phrase);
        QVERIFY(approval->applyButton()->isEnabled());
        screenshot(approval, QStringLiteral("catalog-import-apply-refused"));

        // The decision is saved through the API, behind the open dialog's back, so the dialog has
        // to be reloaded before it can show the job without its error.
        QVERIFY(outcomeOf(d.api->setCatalogImportRowDecision(job, jobRows.at(1)["id"].toInteger(), "skip"))
                    .value);
        approval->reloadButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !approval->isLoading() && !approval->errorText(); }, waitMs));
        // The phrase isn't typed again: it has to survive both the refusal and the reload for this
        // press to succeed.
        approval->applyButton()->click();
        QVERIFY(
            QTest::qWaitFor([&] { return shown<CatalogImportApplyApprovalDialog>() == nullptr; }, waitMs));
        // One request refused by the server and one that applied the job. The attempts with a
        // wrong phrase added none.
        QCOMPARE(requests("POST", applyPath), 2);
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore + 5);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !history->isLoading() && !history->jobs().isEmpty() &&
                       history->jobs().first().value("status").toString() == u"applied";
            },
            waitMs));

        // Applied and skipped rows refuse a new decision.
        CatalogImportDetailsDialog details(d.api, job);
        details.show();
        QVERIFY(QTest::qWaitFor([&] { return !details.isLoading(); }, waitMs));
        // Row 0 was applied and row 1 skipped. In both cases no dialog may open, and the message
        // has to be there right after the call, without a wait.
        for (int row = 0; row < 2; ++row) {
            QCoro::connect(details.editRowAt(row), &details, [] {});
            QVERIFY(shown<CatalogImportRowDecisionDialog>() == nullptr);
            KorviSnackBar *bar = KorviSnackBar::current(&details);
            QVERIFY(bar != nullptr && bar->isVisible());
            QCOMPARE(bar->text(), QStringLiteral("لا يمكن تعديل قرار صف مطبق أو ملف مغلق."));
        }
    }

    // The preview gives each row the verdict the apply would: a row whose
    // item the ledger would refuse is invalid there, its reason naming the
    // field, and a row without a name is invalid unless its barcode can be
    // linked to a central product.
    void previewRefusesWhatTheApplyWould_data()
    {
        QTest::addColumn<QString>("barcode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shelf");
        QTest::addColumn<QString>("error");

        // A barcode that no central product has. The data rows can share it, because a preview
        // writes no stock and so leaves it unknown for the next one.
        const QString fresh = QStringLiteral("7770008880001");
        // The letter is one character but two bytes in UTF-8, so 255 of them take 510 bytes. That
        // this name is accepted shows the limit of 255 counts characters and not bytes.
        QTest::newRow("name of 255 characters") << fresh << QString(255, QChar(0x0645)) << "A1" << QString();
        QTest::newRow("name of 520 characters")
            << fresh << QString(520, QChar(0x0645)) << "A1"
            << QStringLiteral("اسم المادة: النص أطول من المسموح: 255 حرفاً على الأكثر.");
        QTest::newRow("name with a control character")
            << fresh << QStringLiteral("مرهم\u0001") << "A1"
            << QStringLiteral("اسم المادة: النص يحوي رموز تحكم غير مسموحة.");
        QTest::newRow("shelf of 2001 characters")
            << fresh << QStringLiteral("مرهم") << QString(2001, QLatin1Char('A'))
            << QStringLiteral("الرف: النص أطول من المسموح.");
        // Without a name the row depends on its barcode, and this one leads to no central product
        // to link, so both ways of naming the item are closed.
        QTest::newRow("no name, unknown barcode")
            << fresh << QString() << "A1"
            << QStringLiteral("اسم المادة مطلوب، ولا يطابق باركود الصف منتجاً مركزياً يمكن ربطه.");
        // The empty barcode is a placeholder that the test function replaces with that of
        // m_product, so the row can be linked although it has no name.
        QTest::newRow("no name, barcode of a central product") << QString() << QString() << "A1" << QString();
    }

    void previewRefusesWhatTheApplyWould()
    {
        QFETCH(QString, barcode);
        QFETCH(QString, name);
        QFETCH(QString, shelf);
        QFETCH(QString, error);
        if (barcode.isEmpty())
            barcode = m_product.value("barcode").toString();
        Device d(*m_server);
        QVERIFY(d.start());
        const auto created = outcomeOf(d.api->createCatalogImportPreview(
            "برنامج قديم", "stock.csv", {{"barcode", "Barcode"}, {"name", "Name"}, {"shelf", "Shelf"}},
            {QJsonObject{{"Barcode", barcode}, {"Name", name}, {"Shelf", shelf}}}));
        QVERIFY(created.value);
        const qint64 job = created.value->value("data").toObject().value("id").toInteger();
        const QJsonObject row =
            outcomeOf(d.api->getCatalogImportJob(job)).value->value("rows").toArray().at(0).toObject();
        QStringList errors;
        for (const QJsonValue &text : row.value("validation_errors").toArray())
            errors.append(text.toString());
        // An empty expected error means the row has to be accepted. The status then needs to be
        // anything but invalid, while the list of errors has to be empty.
        if (error.isEmpty()) {
            QVERIFY2(row.value("validation_status").toString() != u"invalid", qPrintable(errors.join(u'|')));
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(row.value("validation_status").toString(), QStringLiteral("invalid"));
            // The whole list is compared, so a second reason beside the expected one fails the
            // test as well.
            QCOMPARE(errors, QStringList{error});
        }
    }

    // A row linked to a product the pharmacy already stocks adds its
    // quantity and gives the item the prices, alert level, shelf and expiry
    // decided for it; an amount left at 0 keeps the item's own. A decided
    // value the item refuses fails the apply naming the row, with nothing
    // written.
    void linkedRowGivesTheStockedItemItsDecidedValues()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        const QJsonObject mapping{{"barcode", "Barcode"}, {"quantity", "Qty"}, {"expiry_date", "Expiry"}};
        // Creates a one-row job for the stocked item and links it to the item's product with the
        // values in payload. Returns 0 when a step is refused, so a caller can tell a failed setup
        // from a failed apply.
        const auto decidedJob = [&](const QJsonObject &payload) -> qint64 {
            const auto created = outcomeOf(d.api->createCatalogImportPreview(
                "برنامج قديم", "stock.csv", mapping,
                {QJsonObject{{"Barcode", m_stockedBarcode}, {"Qty", "6"}, {"Expiry", "2031-05-31"}}}));
            if (!created.value)
                return 0;
            const qint64 job = created.value->value("data").toObject().value("id").toInteger();
            const auto answer = outcomeOf(d.api->getCatalogImportJob(job));
            if (!answer.value || !outcomeOf(d.api->setCatalogImportRowDecision(
                                                job, answer.value->value("rows")[0]["id"].toInteger(),
                                                "activate_existing_product", m_stockedProduct, payload))
                                      .value)
                return 0;
            return job;
        };
        // Fetches the item afresh from the server by its barcode. An empty object stands for both
        // a failed request and an item not found.
        const auto itemNow = [&]() -> QJsonObject {
            const auto found = outcomeOf(d.api->inventory({.barcode = m_stockedBarcode}));
            return found.value && !found.value->isEmpty() ? found.value->first() : QJsonObject();
        };
        const QJsonObject before = itemNow();
        QVERIFY(!before.isEmpty());

        // Too long a shelf: refused naming the row, the stock as it was.
        const qint64 refusedJob = decidedJob(
            {{"quantity", 6}, {"sale_price_iqd", 4750}, {"shelf_location", QString(2001, QLatin1Char('S'))}});
        QVERIFY(refusedJob > 0);
        const auto refused = outcomeOf(d.api->applyCatalogImportJob(
            refusedJob, PharmacyManagementApi::catalogImportApplyPhrase(refusedJob)));
        QVERIFY(refused.apiError());
        const QString refusal = refused.apiError()->message();
        // The message names the row first and then the field, so a user with a long file can find
        // the value to correct.
        QVERIFY2(refusal.startsWith(QStringLiteral("الصف 1: الرف: ")), qPrintable(refusal));
        QCOMPARE(itemNow().value("stock_quantity"), before.value("stock_quantity"));
        QCOMPARE(itemNow().value("sale_price_iqd"), before.value("sale_price_iqd"));

        // The minimum stock is sent as 0 to show that this amount leaves the item's own level in
        // place. No expiry is decided here, so the date has to come from the row's own column.
        const qint64 job = decidedJob({{"quantity", 6},
                                       {"purchase_price_iqd", 3100},
                                       {"sale_price_iqd", 4750},
                                       {"minimum_stock_quantity", 0},
                                       {"shelf_location", "C7"}});
        QVERIFY(job > 0);
        QVERIFY(
            outcomeOf(d.api->applyCatalogImportJob(job, PharmacyManagementApi::catalogImportApplyPhrase(job)))
                .value);
        const QJsonObject after = itemNow();
        // Up by 6 and not by 12: the refused job of the same quantity has left nothing behind.
        QCOMPARE(after.value("stock_quantity").toInteger(), before.value("stock_quantity").toInteger() + 6);
        QCOMPARE(after.value("purchase_price_iqd").toInteger(), qint64(3100));
        QCOMPARE(after.value("sale_price_iqd").toInteger(), qint64(4750));
        QCOMPARE(after.value("minimum_stock_quantity"), before.value("minimum_stock_quantity"));
        QCOMPARE(after.value("shelf_location").toString(), QStringLiteral("C7"));
        // The first ten characters are the date, so a time that might follow it in the answer
        // doesn't matter.
        QCOMPARE(after.value("expiry_date").toString().left(10), QStringLiteral("2031-05-31"));
    }

    // Two rows of one new barcode and a row of a stocked barcode: the
    // preview flags all three. Decided "create a local item and suggest",
    // the approval names them and the apply is refused with nothing
    // written; decided one by one, each row gets exactly its decision: a
    // new item from the first row's own values with its suggestion, and
    // nothing from the skipped ones.
    void repeatedBarcodesAreFlaggedAndAppliedAsDecided()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        // Both barcodes have to be absent from the stock at this point. wizardCreatesPreview uses
        // the first one too, but it creates previews and applies nothing. Once this function has
        // run, both are stocked.
        const QString repeated = QStringLiteral("7770009990001");
        const QString single = QStringLiteral("7770009990002");
        // The two rows of the pair differ in every value except the barcode, so the item created
        // at the end shows which row it was made from. A mix of the two would be noticed as well.
        const QList<QJsonObject> rows{
            {{"Barcode", repeated},
             {"Name", "مرهم أول"},
             {"Qty", "3"},
             {"Buy", "1000"},
             {"Sell", "1500"},
             {"Shelf", "A1"},
             {"Expiry", "2028-01-31"}},
            {{"Barcode", repeated},
             {"Name", "مرهم ثان"},
             {"Qty", "2"},
             {"Buy", "2000"},
             {"Sell", "2500"},
             {"Shelf", "B2"},
             {"Expiry", "2029-06-30"}},
            {{"Barcode", m_stockedBarcode}, {"Name", "مادة موجودة"}, {"Qty", "7"}},
            {{"Barcode", single}, {"Name", "قطرة عين"}, {"Qty", "4"}, {"Sell", "3000"}},
        };
        const QJsonObject mapping{{"barcode", "Barcode"},    {"name", "Name"},       {"quantity", "Qty"},
                                  {"purchase_price", "Buy"}, {"sale_price", "Sell"}, {"shelf", "Shelf"},
                                  {"expiry_date", "Expiry"}};
        const auto created =
            outcomeOf(d.api->createCatalogImportPreview("برنامج قديم", "stock.csv", mapping, rows));
        QVERIFY(created.value);
        // Three of four: both rows of the repeated barcode and the row whose barcode is already in
        // stock.
        QCOMPARE(created.value->value("summary").toObject().value("duplicate_rows").toInteger(), qint64(3));
        const qint64 job = created.value->value("data").toObject().value("id").toInteger();
        const QJsonArray jobRows = outcomeOf(d.api->getCatalogImportJob(job)).value->value("rows").toArray();
        QCOMPARE(jobRows.size(), 4);
        const auto flagsOf = [&](int row) {
            QStringList flags;
            for (const QJsonValue &flag : jobRows.at(row)["duplicate_flags"].toArray())
                flags.append(flag.toString());
            return flags;
        };
        QCOMPARE(flagsOf(0), QStringList{QStringLiteral("باركود مكرر في الملف.")});
        QCOMPARE(flagsOf(1), QStringList{QStringLiteral("باركود مكرر في الملف.")});
        QCOMPARE(flagsOf(2), QStringList{QStringLiteral("المادة موجودة في مخزون الصيدلية.")});
        QCOMPARE(flagsOf(3), QStringList());

        // All four rows get the same decision, also the flagged ones. The server accepts it row by
        // row, and the conflict comes up when the job is applied.
        for (const QJsonValue &row : jobRows)
            QVERIFY(outcomeOf(d.api->setCatalogImportRowDecision(job, row["id"].toInteger(),
                                                                 "create_local_and_suggest"))
                        .value);
        const qint64 stockBefore = m_server->stockOf(m_stockedItem);

        CatalogImportApplyApprovalDialog approval(d.api, job);
        approval.show();
        QVERIFY(QTest::qWaitFor([&] { return !approval.isLoading(); }, waitMs));
        // The row numbers start at 1. Rows 1 to 3 are flagged and to be created, and row 4 is
        // missing from the list because its barcode is new and single.
        QCOMPARE(approval.warningText(), CatalogImportApplyApprovalDialog::flaggedCreationsText({1, 2, 3}));
        QVERIFY(approval.rowsModel()
                    ->index(1, 0)
                    .data(CatalogImportApplyRowDelegate::SubtitleRole)
                    .toString()
                    .endsWith(QStringLiteral(" • تكرار: باركود مكرر في الملف.")));
        screenshot(&approval, QStringLiteral("catalog-import-apply-flagged"));
        approval.phraseField()->setText(PharmacyManagementApi::catalogImportApplyPhrase(job));
        approval.applyButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !approval.isApplying(); }, waitMs));
        QCOMPARE(approval.errorText(),
                 std::optional<QString>(QStringLiteral(
                     "لا يمكن إنشاء مادة محلية بباركود موجود في المخزون أو مكرر في الملف (الصفوف: 1، 2، 3). "
                     "اربط كل صف منها بمنتج أو تجاهله، ثم طبّق.")));
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore);
        // The single barcode has no fault of its own and is checked too: the refusal covers the
        // whole job, not just the flagged rows.
        for (const QString &barcode : {repeated, single}) {
            const auto found = outcomeOf(d.api->inventory({.barcode = barcode}));
            QVERIFY(found.value && found.value->isEmpty());
        }

        // The second row of the pair and the stocked row skipped: one item
        // each for the first row and the single one, with their suggestions.
        QVERIFY(outcomeOf(d.api->setCatalogImportRowDecision(job, jobRows.at(1)["id"].toInteger(), "skip"))
                    .value);
        QVERIFY(outcomeOf(d.api->setCatalogImportRowDecision(job, jobRows.at(2)["id"].toInteger(), "skip"))
                    .value);
        const auto applied = outcomeOf(
            d.api->applyCatalogImportJob(job, PharmacyManagementApi::catalogImportApplyPhrase(job)));
        QVERIFY(applied.value);
        const QJsonObject summary = applied.value->value("summary").toObject();
        // The four rows are all accounted for, 2 applied and 2 skipped, and each applied one gave
        // a local item and a suggestion.
        QCOMPARE(summary.value("applied_rows").toInteger(), qint64(2));
        QCOMPARE(summary.value("skipped_rows").toInteger(), qint64(2));
        QCOMPARE(summary.value("local_items").toInteger(), qint64(2));
        QCOMPARE(summary.value("suggestions").toInteger(), qint64(2));
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore);
        const auto first = outcomeOf(d.api->inventory({.barcode = repeated}));
        QVERIFY(first.value);
        QCOMPARE(first.value->size(), 1);
        const QJsonObject item = first.value->first();
        // From here on the values are those of row 1 alone: 3 pieces and not 5, bought at 1000 and
        // not 2000, shelf A1 and not B2.
        QCOMPARE(item.value("product_name").toString(), QStringLiteral("مرهم أول"));
        QCOMPARE(item.value("stock_quantity").toInteger(), qint64(3));
        QCOMPARE(item.value("purchase_price_iqd").toInteger(), qint64(1000));
        QCOMPARE(item.value("sale_price_iqd").toInteger(), qint64(1500));
        QCOMPARE(item.value("shelf_location").toString(), QStringLiteral("A1"));
        QCOMPARE(item.value("expiry_date").toString().left(10), QStringLiteral("2028-01-31"));
        const auto suggestions = outcomeOf(d.api->listCatalogSuggestions());
        QVERIFY(suggestions.value);
        // At least two, since the server may hold suggestions from before. The order, newest
        // first, is what puts this job's two in front.
        QVERIFY(suggestions.value->size() >= 2);
        // Newest first: the single barcode's, then the first row's, each in
        // its own row's name.
        QCOMPARE(suggestions.value->at(0).value("suggested_barcode").toString(), single);
        QCOMPARE(suggestions.value->at(0).value("suggested_name").toString(), QStringLiteral("قطرة عين"));
        QCOMPARE(suggestions.value->at(1).value("suggested_barcode").toString(), repeated);
        QCOMPARE(suggestions.value->at(1).value("suggested_name").toString(), QStringLiteral("مرهم أول"));
    }

    // A double press on the wizard's send, by the mouse or by Space, creates
    // one preview.
    void aDoublePressCreatesOnePreview_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressCreatesOnePreview()
    {
        QFETCH(bool, keyboard);
        const QString path = korvi::test::writeTestFile(
            m_files, QStringLiteral("twice.csv"),
            csv({QStringLiteral("Barcode,Product Name,Qty"), QStringLiteral("7770009990002,قطرة أنف,2")}));
        QVERIFY(!path.isEmpty());
        Device d(*m_server);
        QVERIFY(d.start());
        auto *wizard = new CatalogImportWizardDialog(d.api);
        std::unique_ptr<CatalogImportWizardDialog> owner(wizard);
        wizard->show();
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
        m_chooser->queueAnswer(path);
        wizard->chooseButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return wizard->loadedFile().has_value() && !wizard->isReading(); },
                                waitMs));
        // Cleared after the file is loaded, so the count below covers the double press and nothing
        // earlier.
        QVERIFY(m_server->clearJournal());
        korvi::test::pressTwice(wizard->submitButton(), keyboard, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return wizard->createdPreview().has_value(); }, waitMs));
        // The first preview is enough to end the wait above. A second request might still be under
        // way, so outstanding answers are awaited before the requests are counted.
        QVERIFY(korvi::test::answersSettled(*m_server, *d.device.runtime));
        QCOMPARE(requests("POST", importsPath), 1);
    }

    // A double press on the apply, by the mouse or by Space, applies the job
    // once: the button is busy from its first press until the answer.
    void aDoublePressAppliesOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressAppliesOnce()
    {
        QFETCH(bool, keyboard);
        Device d(*m_server);
        QVERIFY(d.start());
        // Each data row makes a new job, because an applied one can't be applied again. The stock
        // is read anew as well, since the first row has already added 3.
        const qint64 job = decidedStockJob(d, QStringLiteral("3"));
        QVERIFY(job > 0);
        const qint64 stockBefore = m_server->stockOf(m_stockedItem);
        const QString applyPath = importsPath + QStringLiteral("/%1/apply").arg(job);
        QVERIFY(m_server->clearJournal());

        CatalogImportApplyApprovalDialog approval(d.api, job);
        approval.show();
        QVERIFY(QTest::qWaitFor([&] { return !approval.isLoading(); }, waitMs));
        approval.phraseField()->setText(QStringLiteral("APPLY_IMPORT_JOB_%1").arg(job));
        korvi::test::pressTwice(approval.applyButton(), keyboard, Qt::Key_Space);
        // The result becomes Accepted when the dialog closes after a successful apply, so it marks
        // success and not merely the end of the request.
        QVERIFY(QTest::qWaitFor([&] { return approval.result() == QDialog::Accepted; }, waitMs));
        QVERIFY(korvi::test::answersSettled(*m_server, *d.device.runtime));
        QCOMPARE(requests("POST", applyPath), 1);
        // The request count and the stock are both checked: one request and 3 pieces more, where a
        // job applied twice would have added 6.
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore + 3);
    }

    // An apply whose answer is lost says it may have been done and is not
    // sent again; the server then refuses a second apply.
    void lostApplyIsNotRepeated()
    {
        Device d(*m_server);
        QVERIFY(d.start());
        const qint64 job = decidedStockJob(d, QStringLiteral("2"));
        QVERIFY(job > 0);
        const qint64 stockBefore = m_server->stockOf(m_stockedItem);
        const QString applyPath = importsPath + QStringLiteral("/%1/apply").arg(job);
        // The server carries out the apply and then closes the connection without an answer. The
        // device can't tell this from an apply that never happened, which is the case the message
        // describes.
        QVERIFY(m_server->armFault(DevServer::fault("POST", applyPath, "apply_then_close")));
        QVERIFY(m_server->clearJournal());

        CatalogImportApplyApprovalDialog approval(d.api, job);
        approval.show();
        QVERIFY(QTest::qWaitFor([&] { return !approval.isLoading(); }, waitMs));
        approval.phraseField()->setText(QStringLiteral("APPLY_IMPORT_JOB_%1").arg(job));
        approval.applyButton()->click();
        // Checked right after the click, before the event loop runs again, so the dialog has to
        // lock itself at once. Close, phrase and apply are all held, so it can't be left or sent
        // again while the outcome is open.
        QVERIFY(approval.isApplying());
        QVERIFY(!approval.closeButton()->isEnabled());
        QVERIFY(!approval.phraseField()->isEnabled());
        QVERIFY(!approval.applyButton()->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !approval.isApplying(); }, waitMs));
        QCOMPARE(approval.errorText(), std::optional<QString>(connectionLost));
        QVERIFY(approval.isVisible());
        QVERIFY(korvi::test::answersSettled(*m_server, *d.device.runtime));
        QCOMPARE(requests("POST", applyPath), 1);
        // The 2 pieces were added although the dialog reports a lost connection, so sending the
        // request again unasked would have been a second apply.
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore + 2);

        // Here the user decides to try again, with the phrase still in its field. The server
        // recognises the job as applied and refuses, so the stock stays at 2 more than before.
        approval.applyButton()->click();
        QVERIFY(QTest::qWaitFor([&] { return !approval.isApplying(); }, waitMs));
        QCOMPARE(approval.errorText(),
                 std::optional<QString>(QStringLiteral("تم تطبيق ملف الاستيراد مسبقاً.")));
        QCOMPARE(m_server->stockOf(m_stockedItem), stockBefore + 2);
    }
};

// Creates the application object and runs the private slots as tests in the order they are
// declared. The class has Q_OBJECT inside a .cpp file, so the .moc include below is needed for it
// to link.
QTEST_MAIN(TestE2eCatalogImport)

#include "tst_e2e_catalog_import.moc"
