/*
 * Drives the catalogue suggestion dialogs with synthetic key presses and clicks on a real
 * inventory page, then checks the outcome on screen and in the development server's journal of
 * requests. initTestCase starts one server for the whole run, so suggestions made by one test are
 * still there for the next. A typical test signs in a Stockroom, clears the journal once the page
 * is idle, works a dialog, waits on a visible result and only then counts requests. Armed faults
 * replace chosen server answers, and cleanup clears them after each test. Suggestions for the
 * review desk are created through suggest() before the desk opens, so that its first load lists
 * them.
 */
#include "app/screens/inventory/catalog_admin_review_dialog.h"
#include "app/screens/inventory/catalog_suggestion_dialog.h"
#include "app/screens/inventory/catalog_suggestions_status_dialog.h"
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/transport/api_request_pipeline.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "app/ui/korvi_pill.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/double_press.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;

namespace {

// The upper bound in milliseconds for a single wait. The waits poll and return as soon as their
// condition holds, so a large value costs time only when a test is failing.
constexpr int waitMs = 20000;
const QString ownerPhone = QStringLiteral("07700000001");
// The account the server lets read the review queue and decide on suggestions. The owner's account
// gets a 403 from the same queue.
const QString reviewerPhone = QStringLiteral("07700000007");
const QString suggestionsPath = QStringLiteral("/api/v1/pharmacy/management/catalog/suggestions");
const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");

// Types the text as key presses; QTest::keyClicks takes Latin-1 letters only.
void type(QWidget *widget, const QString &text)
{
    // The letter travels as the event's text with an unknown key code, so any script can be typed.
    // Each click is a press and a release sent straight to the widget. The text is added to what
    // the field already holds; nothing is cleared first.
    for (const QChar letter : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
}

// The journal stores a request's body as a string, so it is parsed a second time here. A body that
// is empty, malformed or not an object comes back as an empty object, which is why lastBody marks
// a request that was never sent in another way.
QJsonObject bodyOf(const QJsonObject &journalRow)
{
    return QJsonDocument::fromJson(journalRow.value(QStringLiteral("body")).toString().toUtf8()).object();
}

// The dialog of this type the page opened, once it shows.
template<typename Dialog> Dialog *openedDialog(QWidget *page, const QString &name = {})
{
    // Written by the polling lambda on every try, so after a successful wait it holds the dialog
    // that was seen visible. After a timeout it may still point to a hidden dialog, and the
    // function then returns null instead.
    Dialog *found = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The default name is a null string, which matches a child of the type whatever its
            // object name. The search goes through all descendants of the page.
            found = page->findChild<Dialog *>(name);
            return found != nullptr && found->isVisible();
        },
        waitMs);
    return shown ? found : nullptr;
}

} // namespace

// The catalogue suggestions from the inventory page against the local
// backend: the form and its send, the pharmacy's status list, and the review
// desk as the owner (refused) and as the catalogue reviewer.
class TestE2eCatalogSuggestions final : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and kept for the whole run. Its stored suggestions and its journal
    // outlive a single test, so a test that counts requests clears the journal first or compares
    // with an earlier count.
    std::unique_ptr<DevServer> m_server;

    // The inventory page of the first demo pharmacy, signed in by phone.
    struct Stockroom
    {
        // The order of these members matters: the folders take their path from the temporary
        // directory and the export service takes the folders. Members are built from top to bottom
        // and destroyed in reverse, so each one outlives what depends on it.
        ManagementDevice device;
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders{files.path()};
        DesktopInventoryExportService exports{folders};
        std::unique_ptr<DesktopInventoryPage> page;

        Stockroom(DevServer &server, const QString &phone)
            : device(server, PharmacyManagementLimits{})
        {
            // Puts a freshly minted token in the device's store, so no sign-in screen is needed.
            // It has to be there before open() starts the device.
            device.store.write(QString::fromLatin1(korvi::services::ApiRequestPipeline::tokenKey),
                               server.mintToken(phone));
        }

        ~Stockroom()
        {
            // The page goes first, while the device and the export service it was given still
            // exist. Objects waiting in deleteLater are then destroyed at once; left alone, they
            // would go on a later turn of the event loop, after those members are gone.
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        bool open(QSize windowSize = {1440, 900})
        {
            // On failure the page stays null, so callers verify open() before they touch it.
            if (!device.start(true))
                return false;
            // Built only after a successful start, because it dereferences the device's runtime.
            // The server's address is set before the page receives the client, so that no request
            // of the page can leave without it.
            auto api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
            api->setApiBase(QUrl(device.server.apiUrl()));
            page = std::make_unique<DesktopInventoryPage>(std::nullopt, ManagementDevice::pharmacyId,
                                                          device.runtime->activeScopeKey(), api, exports);
            page->resize(windowSize);
            page->show();
            page->activateWindow();
            // Waiting for the page to be idle ends its first load. Tests that clear the journal
            // right after open() can then expect zero inventory reads unless a later action causes
            // one.
            return QTest::qWaitForWindowExposed(page.get()) &&
                   QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
        }

        QPushButton *opener(const QString &name) const { return page->findChild<QPushButton *>(name); }

        QString snack() const
        {
            // A missing bar and a hidden one both read as an empty string, so a test can check
            // that nothing is shown with a plain comparison.
            KorviSnackBar *bar = KorviSnackBar::current(page.get());
            return bar != nullptr && bar->isVisible() ? bar->text() : QString();
        }

        bool snackReads(const QString &text) const
        {
            // Waits for this exact sentence. A bar with other words does not end the wait, so
            // callers print snack() on failure to show what was there instead.
            return QTest::qWaitFor([&] { return snack() == text; }, waitMs);
        }
    };

    // Fetches the journal anew on each call, so it can be polled inside a wait. The path is
    // compared whole and without a query: review queue reads are found by their bare path although
    // they are sent with parameters. Requests made by the test's own helpers are counted too.
    QList<QJsonObject> requests(const QString &method, const QString &path)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &value : m_server->journal()) {
            const QJsonObject row = value.toObject();
            if (row.value("method").toString() == method && row.value("path").toString() == path)
                found.append(row);
        }
        return found;
    }

    // The body of the last request of this method and path; {"missing": true} when there is none.
    QJsonObject lastBody(const QString &method, const QString &path)
    {
        const QList<QJsonObject> found = requests(method, path);
        // The marker keeps "never sent" apart from "sent with an empty body". A rejection without
        // a note is expected to equal an empty object, and that check would also pass with no
        // request at all if this returned {} here.
        return found.isEmpty() ? QJsonObject{{"missing", true}} : bodyOf(found.last());
    }

    // Sends a suggestion as the owner through the client; answers its id.
    qint64 suggest(const QString &name, const QString &barcode = {})
    {
        // Uses a device of its own, separate from the one behind the page under test. Its request
        // enters the shared journal, so tests that count requests call this before they clear it.
        ManagementDevice owner(*m_server);
        if (!owner.start(true))
            return 0;
        korvi::services::CatalogSuggestionRequest request;
        request.suggestedName = name;
        // Leaves the barcode unset when none was given, rather than sending an empty one.
        if (!barcode.isEmpty())
            request.suggestedBarcode = barcode;
        request.notes = QStringLiteral("طلب متكرر من المراجعين");
        const auto sent = korvi::test::outcomeOf(owner.api->submitCatalogSuggestion(request));
        // A failed send and an answer without an id both give 0, so callers treat only a value
        // above 0 as success.
        return sent.value ? sent.value->value("data").toObject().value("id").toInteger() : 0;
    }

    // The review queue as the account with this phone reads it directly.
    DevServer::Reply reviewQueue(const QString &phone, const QString &status)
    {
        // Goes past the client and the page, so it shows what the server itself holds or refuses.
        // It reads at most 100 rows of one pharmacy, and it leaves a GET of its own in the
        // journal.
        return m_server->send("GET",
                              suggestionsPath +
                                  QStringLiteral("/review-queue?organization_id=1&organization_type="
                                                 "pharmacy&pharmacy_id=1&limit=100&status=") +
                                  status,
                              {}, {{"Authorization", "Bearer " + m_server->mintToken(phone).toUtf8()}});
    }

    // Asks for every status, because a decided suggestion has left the pending queue. An id that
    // is not listed gives an empty string, which matches none of the expected statuses.
    QString statusOf(qint64 suggestionId)
    {
        for (const QJsonValue &value :
             reviewQueue(reviewerPhone, QStringLiteral("all")).json().value("data").toArray()) {
            if (value.toObject().value("id").toInteger() == suggestionId)
                return value.toObject().value("status").toString();
        }
        return {};
    }

    // Null means the desk does not list this suggestion, which is how tests see that a card has
    // left. Tests look a card up again after each decision or reload instead of keeping the
    // pointer, since a rebuilt list makes it stale.
    static const CatalogAdminReviewDialog::CardView *cardOf(CatalogAdminReviewDialog *desk, qint64 id)
    {
        for (const CatalogAdminReviewDialog::CardView &card : desk->cards()) {
            if (card.id == id)
                return &card;
        }
        return nullptr;
    }

    // Answers the desk's one-line question, or cancels it.
    static bool answer(CatalogAdminReviewDialog *desk, const std::optional<QString> &text)
    {
        // The two kinds of empty answer differ: std::nullopt presses cancel, while an empty string
        // types nothing and presses confirm. False means only that no question appeared in time.
        // The result of the answer is not awaited here, so callers follow with settled().
        QDialog *question = openedDialog<QDialog>(desk, QStringLiteral("review-ask-text"));
        if (question == nullptr)
            return false;
        if (!text) {
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("review-ask-cancel")),
                              Qt::LeftButton);
            return true;
        }
        auto *field = question->findChild<QLineEdit *>(QStringLiteral("review-ask-field"));
        type(field, *text);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("review-ask-confirm")),
                          Qt::LeftButton);
        return true;
    }

    static bool settled(CatalogAdminReviewDialog *desk)
    {
        // Past the question's close: the decision and its reload have ended.
        return QTest::qWaitFor(
            [&] {
                // Both halves are needed after a question: the desk has to be idle and the
                // question has to be deleted, not just hidden. For an approval, which asks
                // nothing, the first half holds from the start and idleness alone decides.
                return desk->findChild<QDialog *>(QStringLiteral("review-ask-text")) == nullptr &&
                       desk->isIdle();
            },
            waitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The theme and the keyboard conventions are set on the application before any test
        // creates a widget, so every page and dialog is built under them.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        korvi::ui::installKeyboardConventions(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs after every test and every data row, also after a failed one. A fault that was armed
    // but never met by a request would otherwise answer a request of the next test.
    void cleanup() { QVERIFY(m_server->clearFaults()); }

    void sendsATrimmedSuggestion()
    {
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        // Cleared after open(), so the inventory reads of the page's first load do not count
        // against the zero expected at the end.
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggest")), Qt::LeftButton);
        auto *form = openedDialog<CatalogSuggestionDialog>(room.page.get());
        QVERIFY(form);
        // Spaces at both ends here, and one before the pack size, must be gone from the body that
        // is sent.
        type(form->nameField(), QStringLiteral("  مرهم الكالامين  "));
        type(form->packSizeField(), QStringLiteral(" 100 مل"));
        QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        QVERIFY(room.snackReads(QStringLiteral("تم إرسال الاقتراح للمراجعة المركزية.")));
        const QList<QJsonObject> posts = requests("POST", suggestionsPath);
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = bodyOf(posts.first());
        // The whole body is compared, so an untouched barcode or note must be left out rather than
        // sent as an empty string. The two prices were not touched either, yet they are sent as 0.
        QCOMPARE(body, (QJsonObject{{"suggested_name", "مرهم الكالامين"},
                                    {"pack_size", "100 مل"},
                                    {"purchase_price_iqd", 0},
                                    {"sale_price_iqd", 0}}));
        // Sending leaves the list as it was.
        QCOMPARE(requests("GET", inventoryPath).size(), 0);
    }

    void badFieldsKeepTheFormOpen()
    {
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggest")), Qt::LeftButton);
        auto *form = openedDialog<CatalogSuggestionDialog>(room.page.get());
        QVERIFY(form);
        // Three spaces count as no name, because the name is trimmed before it is checked.
        type(form->nameField(), QStringLiteral("   "));
        // An emptied price is an error and is not read as 0. The purchase price keeps its initial
        // content and so must show no error, which proves the fields are judged one by one.
        form->salePriceField()->clear();
        QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        QVERIFY(form->isVisible());
        QCOMPARE(form->fieldError(form->nameField()), QStringLiteral("اسم المادة مطلوب."));
        QCOMPARE(form->fieldError(form->salePriceField()), QStringLiteral("أدخل رقماً صحيحاً."));
        QCOMPARE(form->fieldError(form->purchasePriceField()), QString());
        // The page sends only what an accepted form hands it.
        QVERIFY(!form->request().has_value());
        QCOMPARE(requests("POST", suggestionsPath).size(), 0);
        // Cancelling sends nothing and shows nothing.
        QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
        // A null result means the dialog has been deleted, not merely hidden, so the checks below
        // run after its closing is over.
        QVERIFY(QTest::qWaitFor([&] { return room.page->findChild<CatalogSuggestionDialog *>() == nullptr; },
                                waitMs));
        QCOMPARE(requests("POST", suggestionsPath).size(), 0);
        QCOMPARE(room.snack(), QString());
    }

    void sendingAnswers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");
        // The answer is a success without a message, so the client falls back on its own sentence.
        // That sentence differs from the one the real server sends, which sendsATrimmedSuggestion
        // expects, so the two sources cannot be confused.
        QTest::newRow("no message") << DevServer::fault(
                                           "POST", suggestionsPath, "status",
                                           {{"status", 201}, {"body", R"({"status":"pending"})"}})
                                    << "تم إرسال اقتراح المادة إلى الكتالوج المركزي.";
        // The server's words reach the snack bar only when they are Arabic.
        QTest::newRow("an English message")
            << DevServer::fault(
                   "POST", suggestionsPath, "status",
                   {{"status", 201}, {"body", R"({"status":"pending","message":"Suggestion created."})"}})
            << "تم إرسال اقتراح المادة إلى الكتالوج المركزي.";
        // The status still counts when the words are dropped: a 403 in English becomes the
        // client's Arabic sentence about missing permission, not a general failure.
        QTest::newRow("a refusal in English")
            << DevServer::fault("POST", suggestionsPath, "status",
                                {{"status", 403}, {"body", R"({"message":"This action is unauthorized."})"}})
            << "لا يملك حسابك صلاحية تنفيذ هذه العملية.";
        // An Arabic refusal is shown word for word.
        QTest::newRow("a refusal")
            << DevServer::fault("POST", suggestionsPath, "status",
                                {{"status", 422}, {"body", R"({"message":"اسم المادة المقترحة طويل جداً."})"}})
            << "اسم المادة المقترحة طويل جداً.";
    }

    void sendingAnswers()
    {
        QFETCH(QJsonObject, fault);
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        QVERIFY(m_server->armFault(fault));
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggest")), Qt::LeftButton);
        auto *form = openedDialog<CatalogSuggestionDialog>(room.page.get());
        QVERIFY(form);
        type(form->nameField(), QStringLiteral("قطرة عين"));
        QTest::mouseClick(form->sendButton(), Qt::LeftButton);
        QFETCH(QString, shown);
        QVERIFY2(room.snackReads(shown), qPrintable(room.snack()));
    }

    void statusListFollowsTheServer()
    {
        // Sent before the list is opened, and so the newest suggestion on the server, which makes
        // it the first card.
        const qint64 id = suggest(QStringLiteral("كريم مرطب للبشرة الجافة"), QStringLiteral("6299000000211"));
        QVERIFY(id > 0);
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-status")), Qt::LeftButton);
        auto *list = openedDialog<CatalogSuggestionsStatusDialog>(room.page.get());
        QVERIFY(list);
        QVERIFY(!list->cards().isEmpty());
        // The newest first, as the server lists them.
        QFrame *first = list->cards().first();
        QCOMPARE(first->findChild<korvi::design::KorviLabel *>(QStringLiteral("suggestion-title"))->text(),
                 QStringLiteral("كريم مرطب للبشرة الجافة"));
        // This list translates the status for the pharmacy, whereas the review desk shows the raw
        // "pending".
        QCOMPARE(first->findChild<KorviPill *>()->label(), QStringLiteral("قيد المراجعة"));
        // Only the start is compared, since the date that follows depends on the day of the run.
        // The expected barcode goes through the same leftToRightRun helper, because the text must
        // match with any direction marks it adds.
        QVERIFY(first->findChild<korvi::design::KorviLabel *>(QStringLiteral("suggestion-details"))
                    ->text()
                    .startsWith(QStringLiteral("باركود: ") +
                                korvi::ui::leftToRightRun(QStringLiteral("6299000000211")) +
                                QStringLiteral(" • التاريخ: ")));
        QTest::mouseClick(list->closeButton(), Qt::LeftButton);
        // The old list must be deleted before the failing load is tried. Otherwise the last check
        // could find this one and not show whether a second list was opened.
        QVERIFY(QTest::qWaitFor(
            [&] { return room.page->findChild<CatalogSuggestionsStatusDialog *>() == nullptr; }, waitMs));

        // A failed load opens nothing and says why.
        QVERIFY(m_server->armFault(
            DevServer::fault("GET", suggestionsPath, "status",
                             {{"status", 403}, {"body", R"({"message":"لا تملك صلاحية."})"}})));
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-status")), Qt::LeftButton);
        QVERIFY(room.snackReads(QStringLiteral("لا تملك صلاحية.")));
        QVERIFY(room.page->findChild<CatalogSuggestionsStatusDialog *>() == nullptr);
    }

    void theOwnerMayNotReview()
    {
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-review")), Qt::LeftButton);
        // The test asks the server itself for the refusal and expects the page to repeat that
        // sentence, so no wording is fixed here.
        const DevServer::Reply refusal = reviewQueue(ownerPhone, QStringLiteral("pending"));
        QCOMPARE(refusal.status, 403);
        const QString sentence = refusal.json().value("message").toString();
        QVERIFY(!sentence.isEmpty());
        QVERIFY2(room.snackReads(sentence), qPrintable(room.snack()));
        // One read comes from the page and one from reviewQueue above. Waiting for the snack bar
        // first ensures that the page's read has been answered.
        QCOMPARE(requests("GET", suggestionsPath + QStringLiteral("/review-queue")).size(), 2);
        QVERIFY(room.page->findChild<CatalogAdminReviewDialog *>() == nullptr);
        // Nothing opened, so the list is not read again: the sentence is
        // the last thing the refused opening does.
        QCOMPARE(requests("GET", inventoryPath).size(), 0);
    }

    void theReviewerDecides()
    {
        // Four suggestions, one for each path: approval, rejection with a note, rejection without
        // one, and a link. They are sent before the desk opens so that its first load holds them
        // all.
        const qint64 approved =
            suggest(QStringLiteral("مرهم أوكسيد الزنك للأطفال"), QStringLiteral("6299000000310"));
        const qint64 rejectedWithNote = suggest(QStringLiteral("اسم تجاري غير واضح"));
        const qint64 rejectedBare = suggest(QStringLiteral("شراب بدون تركيز"));
        const qint64 linked =
            suggest(QStringLiteral("باراسيتامول 500 أقراص"), QStringLiteral("6299000000327"));
        QVERIFY(approved > 0 && rejectedWithNote > 0 && rejectedBare > 0 && linked > 0);

        Stockroom room(*m_server, reviewerPhone);
        QVERIFY(room.open());
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-review")), Qt::LeftButton);
        auto *desk = openedDialog<CatalogAdminReviewDialog>(room.page.get());
        QVERIFY(desk);
        QCOMPARE(desk->selectedStatus(), QStringLiteral("pending"));
        for (const qint64 id : {approved, rejectedWithNote, rejectedBare, linked}) {
            const CatalogAdminReviewDialog::CardView *card = cardOf(desk, id);
            QVERIFY(card);
            QVERIFY(card->approve && card->link && card->reject);
            QCOMPARE(card->chip->label(), QStringLiteral("pending"));
        }
        korvi::test::saveScreenshot(desk, QStringLiteral("catalog_review_pending"));
        // The first placeholder takes the id and the second the action, so id 12 with "approve"
        // gives a path ending in /suggestions/12/approve.
        const QString decisions = suggestionsPath + QStringLiteral("/%1/%2");

        // A refused decision says why and keeps the card.
        QVERIFY(m_server->armFault(DevServer::fault(
            "POST", decisions.arg(approved).arg("approve"), "status",
            {{"status", 500}, {"body", R"({"message":"خطأ داخلي في الخادم أثناء المراجعة."})"}})));
        QTest::mouseClick(cardOf(desk, approved)->approve, Qt::LeftButton);
        QVERIFY(settled(desk));
        QCOMPARE(desk->message(), QStringLiteral("خطأ داخلي في الخادم أثناء المراجعة."));
        QVERIFY(cardOf(desk, approved));
        QVERIFY(cardOf(desk, approved)->approve->isEnabled());
        // Read from the server and not from the desk, which shows that the refused decision
        // changed nothing there. The next approval succeeds although no fault was cleared in
        // between, so an armed fault has to answer one request only.
        QCOMPARE(statusOf(approved), QStringLiteral("pending"));

        // Approving moves the card out of the pending list.
        QTest::mouseClick(cardOf(desk, approved)->approve, Qt::LeftButton);
        QVERIFY(settled(desk));
        // The earlier error text must be gone after a decision that succeeds.
        QCOMPARE(desk->message(), QString());
        QVERIFY(!cardOf(desk, approved));
        QCOMPARE(statusOf(approved), QStringLiteral("approved"));
        // The reviewer is asked nothing on approval, so the note is a fixed sentence from the
        // client.
        QCOMPARE(lastBody("POST", decisions.arg(approved).arg("approve")),
                 (QJsonObject{{"review_notes", "تمت الموافقة من شاشة المراجعة"}}));

        // Cancelling the question rejects nothing; a note goes with the
        // rejection; an empty note rejects without one.
        QTest::mouseClick(cardOf(desk, rejectedWithNote)->reject, Qt::LeftButton);
        QVERIFY(answer(desk, std::nullopt));
        QVERIFY(settled(desk));
        // settled() has already waited for the question to close, so a rejection sent in spite of
        // the cancel would be in the journal by now.
        QCOMPARE(requests("POST", decisions.arg(rejectedWithNote).arg("reject")).size(), 0);
        QTest::mouseClick(cardOf(desk, rejectedWithNote)->reject, Qt::LeftButton);
        QVERIFY(answer(desk, QStringLiteral("  الاسم غير كافٍ للتعرف على المادة ")));
        QVERIFY(settled(desk));
        QCOMPARE(lastBody("POST", decisions.arg(rejectedWithNote).arg("reject")),
                 (QJsonObject{{"review_notes", "الاسم غير كافٍ للتعرف على المادة"}}));
        QVERIFY(!cardOf(desk, rejectedWithNote));
        QTest::mouseClick(cardOf(desk, rejectedBare)->reject, Qt::LeftButton);
        QVERIFY(answer(desk, QString()));
        QVERIFY(settled(desk));
        // The request is sent, but its body has no review_notes key at all. Had no request gone
        // out, lastBody would return its marker and this comparison would fail.
        QCOMPARE(lastBody("POST", decisions.arg(rejectedBare).arg("reject")), QJsonObject());
        QVERIFY(!cardOf(desk, rejectedBare));
        QCOMPARE(statusOf(rejectedBare), QStringLiteral("rejected"));

        // Letters and zero link nothing; " 15 " links to product 15 with the
        // suggestion's barcode.
        for (const QString &typed : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-4")}) {
            QTest::mouseClick(cardOf(desk, linked)->link, Qt::LeftButton);
            QVERIFY(answer(desk, typed));
            QVERIFY(settled(desk));
            QCOMPARE(desk->message(), QString());
        }
        QCOMPARE(requests("POST", decisions.arg(linked).arg("link-product")).size(), 0);
        QTest::mouseClick(cardOf(desk, linked)->link, Qt::LeftButton);
        QVERIFY(answer(desk, QStringLiteral(" 15 ")));
        QVERIFY(settled(desk));
        // The typed " 15 " arrives as the number 15. The reviewer never types the barcode; it is
        // taken from the suggestion on the card.
        QCOMPARE(lastBody("POST", decisions.arg(linked).arg("link-product")),
                 (QJsonObject{{"product_id", 15},
                              {"barcode", "6299000000327"},
                              {"review_notes", "Linked from Windows review UI"}}));
        QVERIFY(!cardOf(desk, linked));
        QCOMPARE(statusOf(linked), QStringLiteral("linked"));

        // The linked list: raw status chips and no decision buttons.
        QTest::mouseClick(desk->statusButtons().at(3), Qt::LeftButton);
        QVERIFY(settled(desk));
        QCOMPARE(desk->selectedStatus(), QStringLiteral("linked"));
        const CatalogAdminReviewDialog::CardView *done = cardOf(desk, linked);
        QVERIFY(done);
        QCOMPARE(done->chip->label(), QStringLiteral("linked"));
        // The buttons of a decided card are null pointers, not disabled widgets, so code that uses
        // a card of another status has to check them first.
        QVERIFY(!done->approve && !done->link && !done->reject);
        korvi::test::saveScreenshot(desk, QStringLiteral("catalog_review_linked"));

        // A failed reload says why and keeps the list.
        const qsizetype shown = desk->cards().size();
        // The body carries no message, so the desk has to find words of its own for the 503. The
        // test asks only that there are some.
        QVERIFY(m_server->armFault(DevServer::fault("GET", suggestionsPath + QStringLiteral("/review-queue"),
                                                    "status", {{"status", 503}, {"body", "{}"}})));
        QTest::mouseClick(desk->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(desk));
        QVERIFY(!desk->message().isEmpty());
        QCOMPARE(desk->cards().size(), shown);

        // Closing reloads the inventory.
        const qsizetype reads = requests("GET", inventoryPath).size();
        QTest::mouseClick(desk->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return requests("GET", inventoryPath).size() == reads + 1; }, waitMs));
        QVERIFY(QTest::qWaitFor([&] { return room.page->isIdle(); }, waitMs));
        // The closed dialog is deleted on a later turn of the event loop,
        // which a busy machine may reach after the reload has answered.
        QVERIFY(QTest::qWaitFor([&] { return room.page->findChild<CatalogAdminReviewDialog *>() == nullptr; },
                                waitMs));
    }

    // A double press on the form's opener opens one form, and one on its
    // send sends one suggestion: the opener is busy until the answer.
    void aDoublePressSuggestsOnce_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse") << false;
        QTest::newRow("keyboard") << true;
    }

    void aDoublePressSuggestsOnce()
    {
        QFETCH(bool, keyboard);
        Stockroom room(*m_server, ownerPhone);
        QVERIFY(room.open());
        QVERIFY(m_server->clearJournal());
        QPushButton *opener = room.opener(QStringLiteral("inventory-suggest"));
        korvi::test::pressTwice(opener, keyboard);
        // Lets events queued by the second press run, so that a second form would already be
        // visible when the forms are counted.
        QCoreApplication::processEvents();
        QCOMPARE(korvi::test::shownCount<CatalogSuggestionDialog>(room.page.get()), 1);
        auto *form = openedDialog<CatalogSuggestionDialog>(room.page.get());
        QVERIFY(form);
        // The two data rows share one server, so the mouse row ends its name in 1 and the keyboard
        // row in 2 to keep the names apart.
        type(form->nameField(), QStringLiteral("مرهم الكالامين ") + (keyboard ? u'2' : u'1'));
        korvi::test::pressTwice(form->sendButton(), keyboard, Qt::Key_Space);
        QVERIFY(room.snackReads(QStringLiteral("تم إرسال الاقتراح للمراجعة المركزية.")));
        // The opener stays disabled until the send has been answered. Counting before that could
        // miss a second request still on its way.
        QTRY_VERIFY_WITH_TIMEOUT(opener->isEnabled(), waitMs);
        QCOMPARE(requests("POST", suggestionsPath).size(), 1);
    }

    // A double press on a card's decision asks once and decides once: the
    // card is busy from its first press until the answer.
    void aDoublePressDecidesOnce_data()
    {
        // The value is also the last part of the request path checked below, hence "link-product"
        // and not "link".
        QTest::addColumn<QString>("decision");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("approve, mouse") << "approve" << false;
        QTest::newRow("approve, Space") << "approve" << true;
        QTest::newRow("reject, mouse") << "reject" << false;
        QTest::newRow("link, mouse") << "link-product" << false;
    }

    void aDoublePressDecidesOnce()
    {
        QFETCH(QString, decision);
        QFETCH(bool, keyboard);
        // A bystander that must still be pending at the end. It catches a second press that lands
        // on another card once the decided one has left the list.
        const qint64 first = suggest(QStringLiteral("قطرة عين مرطبة ") + decision);
        const qint64 id = suggest(QStringLiteral("مرهم موضعي ") + decision);
        QVERIFY(first > 0 && id > 0);
        Stockroom room(*m_server, reviewerPhone);
        QVERIFY(room.open());
        korvi::test::pressTwice(room.opener(QStringLiteral("inventory-suggestions-review")), keyboard);
        auto *desk = openedDialog<CatalogAdminReviewDialog>(room.page.get());
        QVERIFY(desk);
        QVERIFY(settled(desk));
        QCOMPARE(korvi::test::shownCount<CatalogAdminReviewDialog>(room.page.get()), 1);
        const CatalogAdminReviewDialog::CardView *card = cardOf(desk, id);
        QVERIFY(card);
        QPushButton *button = decision == u"approve"  ? card->approve
                              : decision == u"reject" ? card->reject
                                                      : card->link;
        QVERIFY(m_server->clearJournal());
        korvi::test::pressTwice(button, keyboard, Qt::Key_Space);
        QCoreApplication::processEvents();
        // Approval asks nothing, so only a rejection or a link has a question to count and answer.
        // Hidden questions are left out, since one that is closing may not be deleted yet.
        if (decision != u"approve") {
            qsizetype questions = 0;
            for (QDialog *question : desk->findChildren<QDialog *>(QStringLiteral("review-ask-text")))
                questions += question->isVisible() ? 1 : 0;
            QCOMPARE(questions, 1);
            QVERIFY(answer(desk, decision == u"reject" ? QStringLiteral("مكرر") : QStringLiteral("15")));
        }
        QVERIFY(settled(desk));
        QVERIFY(!cardOf(desk, id));
        const QString decisions = suggestionsPath + QStringLiteral("/%1/%2");
        QCOMPARE(requests("POST", decisions.arg(id).arg(decision)).size(), 1);
        // No other card was decided by the second press.
        QVERIFY(cardOf(desk, first));
        QCOMPARE(statusOf(first), QStringLiteral("pending"));
        QTest::mouseClick(desk->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return room.page->findChild<CatalogAdminReviewDialog *>() == nullptr; },
                                waitMs));
    }

    // The desk keeps its chips, its refresh and its close button inside
    // itself, and itself inside the window, in the smallest and the usual
    // window, also with the message line shown; its cards scroll.
    void theDeskFitsTheWindow_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("1080 x 680") << QSize(1080, 680);
        QTest::newRow("1440 x 900") << QSize(1440, 900);
    }

    void theDeskFitsTheWindow()
    {
        QFETCH(QSize, windowSize);
        // Gives each suggestion its own name and 13-digit barcode: i = 0 ends in "1" with
        // 6299000000400, and i = 3 ends in "4" with 6299000000403.
        for (int i = 0; i < 4; ++i)
            QVERIFY(suggest(QStringLiteral("أقراص فيتامين د ") + QString::number(i + 1),
                            QStringLiteral("629900000040") + QString::number(i)) > 0);
        Stockroom room(*m_server, reviewerPhone);
        QVERIFY(room.open(windowSize));
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-review")), Qt::LeftButton);
        auto *desk = openedDialog<CatalogAdminReviewDialog>(room.page.get());
        QVERIFY(desk);
        QVERIFY(QTest::qWaitForWindowExposed(desk));
        // At least four and not exactly four, because pending suggestions from other tests and
        // from the earlier data row may be listed too.
        QVERIFY(desk->cards().size() >= 4);
        const auto fits = [&](const QString &shot) {
            // Pending layout work is carried out first; without it the sizes measured below could
            // date from before the message line appeared.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            // The desk is a window of its own, so its geometry is in screen coordinates, and the
            // page's rectangle is mapped to the screen to match. The controls further down are
            // mapped to the desk instead.
            const QRect window(room.page->mapToGlobal(QPoint(0, 0)), room.page->size());
            if (!window.contains(desk->geometry()))
                return false;
            QList<QWidget *> controls{desk->refreshButton(), desk->closeButton()};
            for (QPushButton *chip : desk->statusButtons())
                controls.append(chip);
            for (QWidget *control : controls) {
                const QRect box(control->mapTo(desk, QPoint(0, 0)), control->size());
                if (!control->isVisible() || !desk->rect().contains(box))
                    return false;
            }
            // Saved only when everything fits. The width fills the placeholder, so the two rows
            // write separate pictures, such as catalog_review_1080 and catalog_review_1440.
            korvi::test::saveScreenshot(desk, shot.arg(windowSize.width()));
            return true;
        };
        QVERIFY(fits(QStringLiteral("catalog_review_%1")));
        // Fails the refresh on purpose: that is the way to bring up the message line, which takes
        // up room of its own, before the fit is measured again.
        QVERIFY(m_server->armFault(DevServer::fault("GET", suggestionsPath + QStringLiteral("/review-queue"),
                                                    "status", {{"status", 503}, {"body", "{}"}})));
        QTest::mouseClick(desk->refreshButton(), Qt::LeftButton);
        QVERIFY(settled(desk));
        QVERIFY(!desk->message().isEmpty());
        QVERIFY(fits(QStringLiteral("catalog_review_message_%1")));

        // So does the one-line question of a link.
        QTest::mouseClick(desk->cards().first().link, Qt::LeftButton);
        QDialog *question = openedDialog<QDialog>(desk, QStringLiteral("review-ask-text"));
        QVERIFY(question);
        QVERIFY(QTest::qWaitForWindowExposed(question));
        QVERIFY(
            QRect(room.page->mapToGlobal(QPoint(0, 0)), room.page->size()).contains(question->geometry()));
        for (const char *name : {"review-ask-cancel", "review-ask-confirm"}) {
            auto *button = question->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY(button && button->isVisible());
            QVERIFY(question->rect().contains(QRect(button->mapTo(question, QPoint(0, 0)), button->size())));
        }
        korvi::test::saveScreenshot(question,
                                    QStringLiteral("catalog_review_link_%1").arg(windowSize.width()));
        // Cancelled, so that the suggestion stays undecided and the desk is idle before it is
        // closed.
        QVERIFY(answer(desk, std::nullopt));
        QVERIFY(settled(desk));
        QTest::mouseClick(desk->closeButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return room.page->findChild<CatalogAdminReviewDialog *>() == nullptr; },
                                waitMs));
    }

    void anEmptyQueueStillOpens()
    {
        Stockroom room(*m_server, reviewerPhone);
        QVERIFY(room.open());
        // The server still holds pending suggestions from other tests, so the empty queue comes
        // from a fault that answers 200 with no rows. An empty list is not an error: the desk
        // opens and shows its line for it.
        QVERIFY(
            m_server->armFault(DevServer::fault("GET", suggestionsPath + QStringLiteral("/review-queue"),
                                                "status", {{"status", 200}, {"body", R"({"data":[]})"}})));
        QTest::mouseClick(room.opener(QStringLiteral("inventory-suggestions-review")), Qt::LeftButton);
        auto *desk = openedDialog<CatalogAdminReviewDialog>(room.page.get());
        QVERIFY(desk);
        QVERIFY(desk->cards().isEmpty());
        QVERIFY(desk->showsEmptyLine());
        desk->close();
    }
};

// Supplies main() with an application object and runs the private slots as tests. The moc output
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestE2eCatalogSuggestions)
#include "tst_e2e_catalog_suggestions.moc"
