/*
 * Drives the inventory page's stocktake dialog with mouse and key events against a development
 * server, and checks what the user reads, what the draft store holds and what the server was sent.
 * A test that opens the page builds a Stockroom over its own preferences, gets the dialog from
 * openStocktake(), types counts with typeCount() and leaves through closeStocktake(). One server
 * with 40 items serves the tests, except for the 500 item test, so stock changed by one test stays
 * changed for the next; expected figures are therefore taken from the draft just read, and not
 * written as constants. Tests clear the server's journal right before the step whose requests they
 * count, while cleanup() removes leftover faults and print calls.
 */
#include "app/screens/inventory/desktop_inventory_page.h"
#include "app/screens/inventory/desktop_stocktake_dialog.h"
#include "app/screens/inventory/desktop_stocktake_list_model.h"
#include "app/services/desktop_inventory_export_service.h"
#include "app/services/desktop_stocktake_repository.h"
#include "app/services/korvi_print_exception.h"
#include "app/services/korvi_print_settings_repository.h"
#include "app/ui/formats/left_to_right_run.h"
#include "app/ui/korvi_module_print_route.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/memory_preferences_store.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/fake_print_routes.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using korvi::services::PharmacyManagementApi;
using korvi::services::PharmacyManagementLimits;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using Count = std::optional<qint64>;

namespace {

// Upper bound of the waits, in milliseconds. A wait ends as soon as its condition holds, so the
// size costs time only when something fails. It must stay above the time after which the client
// gives up on a request, because one test lets that run out.
constexpr int waitMs = 20000;
// Serves as an exact path for faults and as a part to search for in requests(). As a part it also
// matches the adjust-stock paths below it, so the method has to tell reads from adjustments.
const QString inventoryPath = QStringLiteral("/api/v1/pharmacy/management/inventory");

// Builds the session handed to the page, in which only the permissions vary. A test can thus take
// one away, such as "documents.print", without signing the device in again.
AuthSession sessionWith(const QStringList &permissions)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("token");
    fields.userId = ManagementDevice::userId;
    fields.name = QStringLiteral("مالك الصيدلية");
    fields.status = QStringLiteral("active");
    fields.permissions = permissions;
    fields.permissionsAuthoritative = true;
    return AuthSession(fields);
}

// For item 7 this gives "/api/v1/pharmacy/management/inventory/7/adjust-stock". Faults are armed
// with it and journal rows compared with it, so a fault hits the adjustment of one item only.
QString adjustPath(qint64 itemId)
{
    return inventoryPath + u'/' + QString::number(itemId) + QStringLiteral("/adjust-stock");
}

// Looks through the top-level windows again and again while the event loop runs, because the
// dialogs appear some time after the click that asks for them. Returns null when none showed in
// time, which callers must check. With two visible windows of the type it returns whichever Qt
// lists first, and the caller does not own the result.
template<typename T> T *waitForTopLevel()
{
    T *found = nullptr;
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *typed = qobject_cast<T *>(widget); typed != nullptr && typed->isVisible()) {
                    found = typed;
                    return true;
                }
            }
            return false;
        },
        waitMs);
    return found;
}

} // namespace

// The stocktake of the inventory workspace against the local backend: the
// draft made from the unfiltered read, counts kept over closing, reopening
// and a restart, typing in a count field, applying differences one by one
// (a failed one stays), offline adjustments queued, deleting, printing the
// count report, and the workspace button's label.
class TestE2eStocktake final : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase() and kept for the whole run, so its stock and journal carry over
    // from test to test.
    std::unique_ptr<DevServer> m_server;
    // Registered by address for the whole program, so it has to live until cleanupTestCase() takes
    // the registration back.
    korvi::test::FakePdfPrintRoute m_printRoute;

    // A device signed in to the first demo pharmacy with the workspace on
    // it; its preferences outlive the device's runtime, as the disk does.
    struct Stockroom
    {
        // Owned by the test and declared before the Stockroom, so it outlives both the page and a
        // restart. That is how a draft is found again after restart().
        korvi::platform::MemoryPreferencesStore &preferences;
        ManagementDevice device;
        // The order of these members matters: folders takes the path of files, and exports takes
        // folders, so each must be built after the one it uses and destroyed before it.
        QTemporaryDir files;
        korvi::platform::RootedStandardFolders folders{files.path()};
        DesktopInventoryExportService exports{folders};
        // Built on the device's runtime and store. restart() therefore drops it, after the page,
        // before the device closes.
        std::shared_ptr<PharmacyManagementApi> api;
        std::unique_ptr<DesktopInventoryPage> page;

        Stockroom(DevServer &server, korvi::platform::MemoryPreferencesStore &preferences)
            : preferences(preferences)
            , device(server, PharmacyManagementLimits{})
        {}

        ~Stockroom()
        {
            // The page goes first, while the api, the exports and the device it was given still
            // exist. Objects waiting in deleteLater() are then destroyed at once and not in some
            // later event loop, when the device would be gone.
            page.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }

        // The device must have started before showPage(), which reads its runtime and store. False
        // means that the device did not start, or that the page was not shown or not idle in time.
        bool open(bool reachable = true, const QStringList &permissions = {QStringLiteral("documents.print")},
                  QSize size = {1440, 900})
        {
            if (!device.start(reachable))
                return false;
            return showPage(permissions, size);
        }

        // Can be called again on a running device, as the print test does with an empty permission
        // list. The new page is built before the assignment destroys the old one, so both exist
        // for a moment, and dialog pointers from the old page must not be used afterwards.
        bool showPage(const QStringList &permissions = {QStringLiteral("documents.print")},
                      QSize size = {1440, 900})
        {
            api = std::make_shared<PharmacyManagementApi>(*device.runtime, device.store, device.limits);
            api->setApiBase(QUrl(device.server.apiUrl()));
            page =
                std::make_unique<DesktopInventoryPage>(sessionWith(permissions), ManagementDevice::pharmacyId,
                                                       device.runtime->activeScopeKey(), api, exports);
            // Given before the page shows, so that drafts are looked up in the test's own
            // preferences. The clock is the device's as well, and draft ids are derived from it,
            // which lets a test compute an id exactly.
            page->useStocktakeStore(preferences, device.clock);
            page->resize(size);
            page->show();
            page->activateWindow();
            // Exposed comes first because clicks need a window on screen. Idle comes second so
            // that the page's first read is over before a test clears the journal or arms a fault.
            return QTest::qWaitForWindowExposed(page.get()) &&
                   QTest::qWaitFor([&] { return page->isIdle(); }, waitMs);
        }

        // The program ends and starts again on the same device.
        bool restart()
        {
            // The page, the api and any object still waiting to be deleted must be gone before the
            // device closes, since they were built on its runtime. The preferences are left alone.
            // The page comes back with the default permissions and size, whatever it was opened
            // with.
            page.reset();
            api.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            device.close();
            device.open();
            return device.start(true) && showPage();
        }

        // Serves both a first start and a continued draft, since one button does both. Null means
        // that no dialog showed in time. The pointer is good until the dialog closes or the page
        // is replaced; a test that goes on asks for a new one.
        DesktopStocktakeDialog *openStocktake()
        {
            QTest::mouseClick(page->stocktakeButton(), Qt::LeftButton);
            auto *dialog = waitForTopLevel<DesktopStocktakeDialog>();
            if (dialog != nullptr) {
                dialog->activateWindow();
                // A field gets the application's focus only in an active window, so this wait
                // comes before anything is typed. The outcome is not returned; the first test
                // checks the focus itself.
                [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(dialog);
            }
            return dialog;
        }

        bool closeStocktake(DesktopStocktakeDialog *dialog)
        {
            // The spy is set up before the click, or a signal sent during the click would be lost.
            // wait() reports only what arrives after it begins, and the size check covers a signal
            // that came earlier. The tests use the same pair for the other signals.
            QSignalSpy closed(page.get(), &DesktopInventoryPage::stocktakeClosed);
            QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
            return closed.wait(waitMs) || closed.size() == 1;
        }

        // Reads the store through the page's own repository, so it shows what is really saved and
        // not what the dialog holds. It needs a page, and gives nullopt when no draft is stored.
        std::optional<DesktopStocktakeDraft> stored() const
        {
            return page->stocktakeRepository().loadNow(ManagementDevice::pharmacyId);
        }

        // Gives an empty string both without a bar and with a hidden one, so comparing with
        // QString() checks that the user was told nothing.
        QString snack(QWidget *widget) const
        {
            KorviSnackBar *bar = KorviSnackBar::current(widget);
            return bar != nullptr && bar->isVisible() ? bar->text() : QString();
        }
    };

    // Types into a line's count field as a user does, the focus in it.
    static void typeCount(DesktopStocktakeDialog *dialog, qint64 itemId, const QString &text)
    {
        // A line has a card only while the search lets it through, so a narrowed search must be
        // cleared before another line is typed into. A failed QVERIFY here leaves this helper
        // alone; the calling test goes on.
        DesktopStocktakeCard *card = dialog->cardOf(itemId);
        QVERIFY(card != nullptr);
        // Selecting everything makes the typed text replace the old count. Without it, typing 7
        // into a field showing 12 would add a digit.
        card->countField()->setFocus(Qt::MouseFocusReason);
        card->countField()->selectAll();
        // With the whole text selected, one Backspace empties the field, which turns the line back
        // into an uncounted one.
        if (text.isEmpty()) {
            QTest::keyClick(card->countField(), Qt::Key_Backspace);
            return;
        }
        // The letters go one at a time, so the field handles every state in between, as it does
        // for a user. The text travels in the event itself with an unknown key, because an
        // Arabic-Indic digit has no key code of its own here.
        for (const QChar letter : text)
            QTest::sendKeyEvent(QTest::Click, card->countField(), Qt::Key_unknown, QString(letter),
                                Qt::NoModifier);
    }

    // Gives nullopt for an uncounted line and also for an item the draft does not hold. A
    // comparison with Count() therefore says something only for an item known to be in the draft.
    static Count countOf(const DesktopStocktakeDraft &draft, qint64 itemId)
    {
        for (const DesktopStocktakeLine &line : draft.lines) {
            if (line.itemId == itemId)
                return line.countedQuantity;
        }
        return std::nullopt;
    }

    // The reference points into the draft passed in, so callers copy the line or read it within
    // the same expression. An unknown item gives an empty line.
    static const DesktopStocktakeLine &lineOf(const DesktopStocktakeDraft &draft, qint64 itemId)
    {
        for (const DesktopStocktakeLine &line : draft.lines) {
            if (line.itemId == itemId)
                return line;
        }
        // Static, so the returned reference stays valid after the function ends.
        static const DesktopStocktakeLine none;
        return none;
    }

    // The lines from `from` on whose expected quantity is above 0, so that
    // a count of 0 differs.
    static QList<DesktopStocktakeLine> stockedLines(const DesktopStocktakeDraft &draft, int from, int count)
    {
        // Expected quantities 3, 0, 5 with from 0 and count 2 give the first and third lines.
        // Fewer lines than asked for may come back, so callers check the size or the item id.
        // Tests that change the shared server's stock start at different rows, to keep out of each
        // other's way.
        QList<DesktopStocktakeLine> lines;
        for (int i = from; i < draft.lines.size() && lines.size() < count; ++i) {
            if (draft.lines.at(i).expectedQuantity > 0)
                lines.append(draft.lines.at(i));
        }
        return lines;
    }

    // Answers the open question dialog.
    static bool answer(bool yes)
    {
        // Waits for the question before clicking, as it opens after the press that asks for it. A
        // caller that verifies the result thereby also checks that the question was asked at all.
        auto *question = waitForTopLevel<KorviQuestionDialog>();
        if (question == nullptr)
            return false;
        QTest::mouseClick(yes ? question->yesButton() : question->noButton(), Qt::LeftButton);
        return true;
    }

    // The method must be equal while the path need only contain the part, so "/adjust-stock" finds
    // the adjustments of all items. Rows keep the journal's order and reach back to the last
    // clearJournal(). It reads the shared server only; the test with a server of its own goes
    // through that journal itself.
    QList<QJsonObject> requests(const QString &method, const QString &pathPart)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &entry : m_server->journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == method && row.value("path").toString().contains(pathPart))
                found.append(row);
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Installed before the first widget is made, so that the pages and dialogs are built with
        // it in place.
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        // The first test relies on exactly 40 items: in the line total, in the figures text and in
        // the progress value. A different number here means changing those too.
        m_server = std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QStringLiteral("40")});
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        // Replaces the print route for the whole program, so printing ends in a recorded call and
        // not at a printer.
        korvi::ui::setModulePdfPrintRoute(&m_printRoute);
    }

    // Takes the pointer back before the test object, and the route inside it, is destroyed.
    void cleanupTestCase() { korvi::ui::setModulePdfPrintRoute(nullptr); }

    // Runs after each test, a failed one included. A fault that was armed but not used up would
    // otherwise hit a request of the next test, and a leftover failure would break its printing.
    // The journal is not cleared here.
    void cleanup()
    {
        QVERIFY(m_server->clearFaults());
        m_printRoute.calls.clear();
        m_printRoute.failure = nullptr;
    }

    // Starting makes the draft from the unfiltered read, whatever the page
    // shows; counts survive closing, reopening and a restart.
    void startsFromTheUnfilteredReadAndKeepsCounts()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopInventoryPage &page = *room.page;
        QCOMPARE(page.stocktakeButton()->text(), QStringLiteral("بدء جرد"));
        QVERIFY(!page.hasStocktakeDraft());
        // A filter and a search that should match little make the page's own list differ from the
        // whole inventory. A draft made from what is shown could then not have 40 lines.
        page.setFilter(DesktopInventoryFilter::lowStock);
        page.searchField()->setText(QStringLiteral("zz"));
        QVERIFY(QTest::qWaitFor([&] { return page.isIdle(); }, waitMs));
        // Cleared only after the page is idle, so the reads caused by the filter and the search
        // are not counted as the stocktake's.
        QVERIFY(m_server->clearJournal());

        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        const QList<QJsonObject> reads = requests(QStringLiteral("GET"), inventoryPath);
        // One read is enough: 40 items fit in a page of 200, so nothing is left to ask for.
        QCOMPARE(reads.size(), 1);
        const QUrlQuery query(reads.first().value("raw_query").toString());
        QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("200"));
        QVERIFY(!query.hasQueryItem(QStringLiteral("q")) && !query.hasQueryItem(QStringLiteral("search")));
        QVERIFY(!query.hasQueryItem(QStringLiteral("low_stock")));
        const DesktopStocktakeDraft draft = dialog->draft();
        QCOMPARE(draft.lines.size(), 40);
        QCOMPARE(dialog->model()->rowCount(), 40);
        // The id is the clock's milliseconds times 1000, so the clock must still give the time at
        // which the draft was made. A time of 1700000000000 would give
        // "stocktake-1700000000000000".
        QCOMPARE(draft.id, QStringLiteral("stocktake-") +
                               QString::number(room.device.clock.now().toMSecsSinceEpoch() * 1000));
        // Stored before the dialog showed.
        QCOMPARE(room.stored(), std::optional(draft));
        QCOMPARE(dialog->figuresText(), QStringLiteral("تم عد 0 من 40 — الفروقات: 0"));
        QCOMPARE(dialog->size(), page.window()->size());

        // A count of several digits keeps the focus in its field; letters
        // are dropped as they are typed, Arabic-Indic digits read as digits.
        const DesktopStocktakeLine first = draft.lines.at(0);
        // Taken from the copy of the draft made above, so its expected quantity stays fixed while
        // the dialog's own draft changes.
        const DesktopStocktakeLine second = draft.lines.at(1);
        DesktopStocktakeCard *card = dialog->cardOf(first.itemId);
        QLineEdit *field = card->countField();
        // With an expected quantity of 15 the field ends up with 13215, a difference of +13200.
        // The quantity may have three digits at most, or the result would pass 999999, the largest
        // count a field takes.
        typeCount(dialog, first.itemId, QStringLiteral("1٣a2") + QString::number(first.expectedQuantity));
        QCOMPARE(QApplication::focusWidget(), field);
        // The same card object must still be there after several digits. A card rebuilt on each
        // change would lose the focus in the middle of a number.
        QCOMPARE(dialog->cardOf(first.itemId), card);
        QCOMPARE(field->text(), QStringLiteral("132") + QString::number(first.expectedQuantity));
        const qint64 firstCount = field->text().toLongLong();
        QCOMPARE(countOf(dialog->draft(), first.itemId), Count(firstCount));
        QCOMPARE(card->stateText(),
                 QStringLiteral("الفرق +") + QString::number(firstCount - first.expectedQuantity));
        // A count is not written at once; a save is planned and runs after a pause. The wait
        // further down sees it arrive in the store.
        QVERIFY(dialog->saveScheduled());
        typeCount(dialog, second.itemId, QString::number(second.expectedQuantity));
        // A count equal to the expected quantity is still a count: it raises the counted figure to
        // 2 and leaves the differences at 1.
        QCOMPARE(dialog->cardOf(second.itemId)->stateText(), QStringLiteral("مطابق"));
        QCOMPARE(dialog->figuresText(), QStringLiteral("تم عد 2 من 40 — الفروقات: 1"));
        // 2 of 40 is five percent, which is 50 in thousandths.
        QCOMPARE(dialog->progressBar()->value(), 50);
        // The pending save stores the counts without closing.
        QVERIFY(QTest::qWaitFor([&] { return countOf(*room.stored(), first.itemId) == Count(firstCount); },
                                waitMs));

        // A search narrows the cards; the figures still cover the draft.
        dialog->searchField()->setText(second.barcode.toUpper());
        // At least one row and not exactly one, since a barcode such as 12 is also contained in
        // 123. The check on the first card allows for the same case.
        QVERIFY(dialog->model()->rowCount() >= 1);
        QVERIFY(dialog->cardOf(second.itemId) != nullptr);
        QVERIFY(dialog->cardOf(first.itemId) == nullptr || first.barcode.contains(second.barcode));
        QCOMPARE(dialog->figuresText(), QStringLiteral("تم عد 2 من 40 — الفروقات: 1"));
        // Brings all cards back, without which the third line might have no card to type into.
        dialog->searchField()->clear();

        // Typing and then deleting a count leaves the line uncounted.
        const DesktopStocktakeLine third = draft.lines.at(2);
        typeCount(dialog, third.itemId, QStringLiteral("7"));
        typeCount(dialog, third.itemId, QString());
        // Count() is no count at all, unlike Count(0), which says that the shelf was found empty
        // and would be a difference for a stocked item.
        QCOMPARE(countOf(dialog->draft(), third.itemId), Count());
        QCOMPARE(dialog->cardOf(third.itemId)->stateText(), QStringLiteral("لم يُعد"));

        QVERIFY(room.closeStocktake(dialog));
        QCOMPARE(page.stocktakeButton()->text(), QStringLiteral("متابعة الجرد"));
        QVERIFY(page.hasStocktakeDraft());

        // Reopening uses the stored draft, not a new read.
        QVERIFY(m_server->clearJournal());
        dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->draft().id, draft.id);
        // The id alone does not prove that the stored draft was used, because a new draft made at
        // the same clock time would get the same id. The count does.
        QCOMPARE(countOf(dialog->draft(), first.itemId), Count(firstCount));
        QCOMPARE(dialog->cardOf(first.itemId)->countField()->text(), QString::number(firstCount));
        QVERIFY(requests(QStringLiteral("GET"), inventoryPath).isEmpty() ||
                requests(QStringLiteral("GET"), inventoryPath).size() <= 1);
        QVERIFY(room.closeStocktake(dialog));

        // After a restart the workspace finds the draft and its counts.
        QVERIFY(room.restart());
        // A wait, because the new page may learn of the stored draft after it has already become
        // idle.
        QVERIFY(QTest::qWaitFor([&] { return room.page->hasStocktakeDraft(); }, waitMs));
        QCOMPARE(room.page->stocktakeButton()->text(), QStringLiteral("متابعة الجرد"));
        dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->draft().id, draft.id);
        QCOMPARE(countOf(dialog->draft(), first.itemId), Count(firstCount));
        // A count that matches is kept over the restart too, not only the counts that differ.
        QCOMPARE(countOf(dialog->draft(), second.itemId), Count(second.expectedQuantity));
        QVERIFY(room.closeStocktake(dialog));
    }

    // Three differences with the middle adjustment refused: 2 applied, 1
    // failed; the applied lines wait for a count again with their counts as
    // expected quantities, and applying again sends only the failed one.
    void appliesDifferencesOneByOne()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        const DesktopStocktakeDraft draft = dialog->draft();
        // Four lines in stock: three to differ and one to match. Being in stock matters for the
        // third, which is counted as 0 and must differ by that.
        const QList<DesktopStocktakeLine> picked = stockedLines(draft, 5, 4);
        QCOMPARE(picked.size(), 4);
        const DesktopStocktakeLine a = picked.at(0);
        const DesktopStocktakeLine b = picked.at(1);
        const DesktopStocktakeLine c = picked.at(2);
        typeCount(dialog, a.itemId, QString::number(a.expectedQuantity + 3));
        typeCount(dialog, b.itemId, QString::number(b.expectedQuantity + 4));
        typeCount(dialog, c.itemId, QStringLiteral("0"));
        // This count matches, so the line must be missing from the question, from the two result
        // figures and from the requests.
        typeCount(dialog, picked.at(3).itemId, QString::number(picked.at(3).expectedQuantity));

        QVERIFY(m_server->clearJournal());
        // The refusal hits the middle line on purpose of order: if a failure stopped the loop, the
        // third adjustment would never be sent.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), adjustPath(b.itemId),
                                                    QStringLiteral("status"), {{"status", 500}})));
        // The first adjustment is slow, to see the dialog while applying.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), adjustPath(a.itemId),
                                                    QStringLiteral("delay"), {{"delay_ms", 600}})));
        // Kept for both rounds of applying, so the second result is found at index 1. The first
        // argument is the number applied, the second the number failed.
        QSignalSpy finished(room.page.get(), &DesktopInventoryPage::stocktakeApplyFinished);
        // A double click: the second press finds the button busy, one question opens.
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        auto *question = waitForTopLevel<KorviQuestionDialog>();
        QVERIFY(question != nullptr);
        // The windows are counted because waitForTopLevel() returns just one, and a second
        // question lying behind it would go unnoticed.
        int questions = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            questions += qobject_cast<KorviQuestionDialog *>(top) != nullptr && top->isVisible() ? 1 : 0;
        QCOMPARE(questions, 1);
        // The question names every difference it will record, with its amount.
        QString expected =
            QStringLiteral("سيتم تسجيل 3 حركة تسوية باستخدام واجهة المخزون الحالية. هل تريد المتابعة؟");
        const std::pair<DesktopStocktakeLine, QString> amounts[] = {
            {a, QStringLiteral("+3")},
            {b, QStringLiteral("+4")},
            {c, QString(QStringLiteral("-") + QString::number(c.expectedQuantity))}};
        for (const auto &[line, amount] : amounts) {
            // Name and amount pass through the same formatting helpers as the dialog's text, so
            // the comparison holds whatever they put around them.
            expected += QStringLiteral("\n• ");
            expected += korvi::ui::nameRun(line.productName);
            expected += QStringLiteral(": ");
            expected += korvi::ui::leftToRightRun(amount);
        }
        QCOMPARE(question->text(), expected);
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        // Applying starts some time after the answer. The 600 ms held back on the first adjustment
        // are the time in which this wait and the two button checks below must fit.
        QVERIFY(QTest::qWaitFor([&] { return dialog->applying(); }, waitMs));
        // Deleting or printing in the middle of the loop would act on a draft of which some lines
        // are applied and some are not.
        QVERIFY(!dialog->deleteButton()->isEnabled());
        QVERIFY(!dialog->printButton()->isEnabled());
        korvi::test::saveScreenshot(dialog, QStringLiteral("stocktake-applying-1440"));
        QVERIFY(finished.wait(waitMs) || finished.size() == 1);
        QCOMPARE(finished.first().at(0).toInt(), 2);
        QCOMPARE(finished.first().at(1).toInt(), 1);
        // The dialog has already left the applying state when the signal arrives, so the figures
        // and buttons can be read without another wait.
        QVERIFY(!dialog->applying());
        QCOMPARE(room.snack(dialog), QStringLiteral("تم تطبيق 2 فرق، وفشل 1."));

        const DesktopStocktakeDraft after = dialog->draft();
        // With 10 expected and 13 counted, the line now expects 13 and has no count, so it no
        // longer differs and cannot be sent twice.
        QCOMPARE(lineOf(after, a.itemId).expectedQuantity, a.expectedQuantity + 3);
        QCOMPARE(lineOf(after, a.itemId).countedQuantity, Count());
        QCOMPARE(lineOf(after, c.itemId).expectedQuantity, 0);
        QCOMPARE(lineOf(after, c.itemId).countedQuantity, Count());
        // The failed line keeps both of its figures, so its difference of +4 is still there for
        // the next round.
        QCOMPARE(lineOf(after, b.itemId).expectedQuantity, b.expectedQuantity);
        QCOMPARE(lineOf(after, b.itemId).countedQuantity, Count(b.expectedQuantity + 4));
        QCOMPARE(dialog->cardOf(a.itemId)->stateText(), QStringLiteral("لم يُعد"));
        QCOMPARE(dialog->cardOf(a.itemId)->countField()->text(), QString());
        // Compared without waiting: the draft must already be saved when the result is announced,
        // and not only after the usual pause.
        QCOMPARE(room.stored(), std::optional(after));

        // What the server was sent: one adjustment per line, in order.
        const QList<QJsonObject> sent = requests(QStringLiteral("POST"), QStringLiteral("/adjust-stock"));
        QCOMPARE(sent.size(), 3);
        const qint64 ids[] = {a.itemId, b.itemId, c.itemId};
        const qint64 deltas[] = {3, 4, -c.expectedQuantity};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sent.at(i).value("path").toString(), adjustPath(ids[i]));
            const QJsonObject body =
                QJsonDocument::fromJson(sent.at(i).value("body").toString().toUtf8()).object();
            // The body carries the difference and not the count. A line with 6 expected and 0
            // counted sends -6.
            QCOMPARE(body.value("quantity_delta").toInteger(), deltas[i]);
            QCOMPARE(body.value("movement_type").toString(), QStringLiteral("adjustment"));
            QCOMPARE(body.value("notes").toString(), QStringLiteral("جرد Windows Desktop V3A — ") + draft.id);
        }
        QCOMPARE(sent.at(1).value("status").toInt(), 500);

        // Applying again sends only the line that failed.
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(answer(true));
        // The spy already holds the first round's result, so the second round is finished at a
        // size of 2.
        QVERIFY(finished.wait(waitMs) || finished.size() == 2);
        QCOMPARE(finished.at(1).at(0).toInt(), 1);
        QCOMPARE(finished.at(1).at(1).toInt(), 0);
        const QList<QJsonObject> again = requests(QStringLiteral("POST"), QStringLiteral("/adjust-stock"));
        QCOMPARE(again.size(), 1);
        // The fault on this path was used up by the first try, so the same request now goes
        // through.
        QCOMPARE(again.first().value("path").toString(), adjustPath(b.itemId));
        // The fourth line still has its matching count. Zero differences therefore does not mean
        // zero counted lines.
        QCOMPARE(dialog->draft().differenceCount(), 0);

        // Nothing left to apply.
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        // With no difference the press leads to a message in place of a question.
        QCOMPARE(room.snack(dialog), QStringLiteral("لا توجد فروقات مسجلة لتطبيقها."));
        QVERIFY(room.closeStocktake(dialog));
        // The stock the server now holds is the count.
        QVERIFY(QTest::qWaitFor([&] { return room.page->isIdle(); }, waitMs));
        for (const QJsonObject &item : room.page->loadedItems()) {
            if (item.value("id").toInteger() == a.itemId)
                QCOMPARE(item.value("stock_quantity").toInteger(), a.expectedQuantity + 3);
            if (item.value("id").toInteger() == c.itemId)
                QCOMPARE(item.value("stock_quantity").toInteger(), 0);
        }
    }

    // Closing the dialog while differences are applied lets the loop
    // finish: the remaining adjustment is sent and the draft is saved after
    // each, with the counts typed meanwhile.
    void closingWhileApplyingLetsTheLoopFinish()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // The third line takes no part in applying; it gets its count later, while the loop is
        // already running.
        const QList<DesktopStocktakeLine> picked = stockedLines(dialog->draft(), 20, 3);
        QCOMPARE(picked.size(), 3);
        const DesktopStocktakeLine a = picked.at(0);
        const DesktopStocktakeLine b = picked.at(1);
        typeCount(dialog, a.itemId, QString::number(a.expectedQuantity + 2));
        typeCount(dialog, b.itemId, QString::number(b.expectedQuantity + 5));
        QVERIFY(m_server->clearJournal());
        // Holds the loop at its first adjustment for 800 ms. The typing and the closing below must
        // happen within that time, or the dialog would close after the loop and the test would
        // show nothing.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), adjustPath(a.itemId),
                                                    QStringLiteral("delay"), {{"delay_ms", 800}})));
        // The result is announced by the page and not by the dialog, which is why it can still be
        // awaited when the dialog is closed.
        QSignalSpy finished(room.page.get(), &DesktopInventoryPage::stocktakeApplyFinished);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(answer(true));
        QVERIFY(QTest::qWaitFor([&] { return dialog->applying(); }, waitMs));
        // A count typed while applying, then the dialog closes.
        typeCount(dialog, picked.at(2).itemId, QStringLiteral("0"));
        QVERIFY(room.closeStocktake(dialog));
        QVERIFY(finished.wait(waitMs) || finished.size() == 1);
        QCOMPARE(finished.first().at(0).toInt(), 2);
        QCOMPARE(finished.first().at(1).toInt(), 0);
        // Two and not three: the count typed during the loop is not part of a run that the user
        // had confirmed before it.
        QCOMPARE(requests(QStringLiteral("POST"), QStringLiteral("/adjust-stock")).size(), 2);
        // Read from the store, since the dialog and its draft are no longer at hand.
        const std::optional<DesktopStocktakeDraft> stored = room.stored();
        QVERIFY(stored.has_value());
        QCOMPARE(lineOf(*stored, a.itemId).expectedQuantity, a.expectedQuantity + 2);
        QCOMPARE(lineOf(*stored, b.itemId).expectedQuantity, b.expectedQuantity + 5);
        QCOMPARE(lineOf(*stored, b.itemId).countedQuantity, Count());
        // The loop saves after each adjustment, and those saves must hold the draft as it is now.
        // Saving a copy taken at the start would lose this count of 0.
        QCOMPARE(lineOf(*stored, picked.at(2).itemId).countedQuantity, Count(0));
    }

    // With the server known to be unreachable the adjustments are queued
    // in the outbox and count as applied; nothing reaches the server, and an
    // item missing from the local copy fails.
    void queuesAdjustmentsOffline()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // Rows are taken by position here, whatever their stock: the counts go up from the
        // expected quantity, so they differ even for an item with none.
        const DesktopStocktakeLine a = dialog->draft().lines.at(10);
        const DesktopStocktakeLine b = dialog->draft().lines.at(11);
        const DesktopStocktakeLine missing = dialog->draft().lines.at(12);
        typeCount(dialog, a.itemId, QString::number(a.expectedQuantity + 1));
        typeCount(dialog, b.itemId, QString::number(b.expectedQuantity + 2));
        typeCount(dialog, missing.itemId, QString::number(missing.expectedQuantity + 3));
        // Goes offline only after the dialog has its draft, because starting a new stocktake reads
        // the inventory.
        room.device.goOffline();
        // Makes sure of the case under test: the adjustments are queued because the server is
        // known to be away, not because a request to it failed.
        QVERIFY(room.device.runtime->serverKnownUnavailable());
        // The local copy holds two of the three items.
        ::await(room.device.db().replaceInventory(
            QJsonArray{m_server->serverItem(a.itemId), m_server->serverItem(b.itemId)}));
        QVERIFY(m_server->clearJournal());
        QSignalSpy finished(room.page.get(), &DesktopInventoryPage::stocktakeApplyFinished);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(answer(true));
        QVERIFY(finished.wait(waitMs) || finished.size() == 1);
        // A queued adjustment counts as applied. The one failure is the item that the local copy
        // does not hold.
        QCOMPARE(finished.first().at(0).toInt(), 2);
        QCOMPARE(finished.first().at(1).toInt(), 1);
        QVERIFY(requests(QStringLiteral("POST"), QStringLiteral("/adjust-stock")).isEmpty());
        room.device.settle();
        // The local stock already shows the counts, although the server has not been told yet.
        QCOMPARE(room.device.localStock(a.itemId), a.expectedQuantity + 1);
        QCOMPARE(room.device.localStock(b.itemId), b.expectedQuantity + 2);
        int queued = 0;
        // Counts stock adjustments alone, so other kinds of operations in the outbox would not
        // disturb the figure.
        for (const korvi::offline::OutboxOperation &operation : room.device.unsettled())
            queued += operation.operationType == u"inventory.adjust_stock" ? 1 : 0;
        QCOMPARE(queued, 2);
        // The item that failed keeps its count and stays a difference, while the two queued lines
        // no longer are.
        QCOMPARE(dialog->draft().differenceCount(), 1);
        QCOMPARE(lineOf(dialog->draft(), missing.itemId).countedQuantity,
                 Count(missing.expectedQuantity + 3));
        QVERIFY(room.closeStocktake(dialog));
    }

    // A difference whose answer never came stays said on its line, with
    // its write id stored in the draft; applying again, queued while the
    // server is away or sent again after a restart, goes under that id, so
    // the server applies the difference once and the local copy agrees.
    void aDifferenceWhoseAnswerNeverCameIsAppliedOnce_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("repeated while offline") << false;
        QTest::newRow("repeated after a restart") << true;
    }

    void aDifferenceWhoseAnswerNeverCameIsAppliedOnce()
    {
        QFETCH(bool, restart);
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // Each data row starts at another line, since the first run leaves its item's stock
        // lowered on the shared server. value(0) gives an empty line when nothing is found, which
        // the next check catches.
        const DesktopStocktakeLine a = stockedLines(dialog->draft(), restart ? 30 : 25, 1).value(0);
        // At least 4, so that lowering by 2 twice would still be a possible stock. With 4,
        // applying once leaves 2 and applying twice leaves 0, and the two can be told apart by the
        // figure.
        QVERIFY(a.itemId > 0 && a.expectedQuantity >= 4);
        // Puts the server's stock at what the draft expects, so the sums below start from a known
        // figure.
        QVERIFY(m_server->setStock(a.itemId, a.expectedQuantity));
        typeCount(dialog, a.itemId, QString::number(a.expectedQuantity - 2));
        // Applied at once, answered after the client stopped waiting.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("POST"), adjustPath(a.itemId),
                                                    QStringLiteral("delay"), {{"delay_ms", 10000}})));
        QSignalSpy finished(room.page.get(), &DesktopInventoryPage::stocktakeApplyFinished);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(answer(true));
        // The signal comes when the client stops waiting, which is before the delayed answer and
        // well within this wait.
        QVERIFY(finished.wait(waitMs) || finished.size() == 1);
        // The difference is reported as failed although the server has already taken it, as the
        // stock check right after shows. The client cannot know this.
        QCOMPARE(finished.first().at(0).toInt(), 0);
        QCOMPARE(finished.first().at(1).toInt(), 1);
        QCOMPARE(m_server->stockOf(a.itemId), a.expectedQuantity - 2);
        const DesktopStocktakeLine waiting = lineOf(dialog->draft(), a.itemId);
        QVERIFY(!waiting.pendingOperationId.isEmpty());
        // The amount sent is kept beside the id and not worked out again, so a later recount
        // cannot change what goes out under the same id.
        QCOMPARE(waiting.pendingDelta, qint64(-2));
        QCOMPARE(waiting.countedQuantity, Count(a.expectedQuantity - 2));
        QCOMPARE(dialog->cardOf(a.itemId)->detailLabel()->text(), DesktopStocktakeCard::pendingText());
        if (!restart)
            korvi::test::saveScreenshot(dialog, QStringLiteral("stocktake-unconfirmed-1440"));
        // The id must be in the store and not only in memory, since after a restart the store is
        // where it comes from.
        QCOMPARE(lineOf(*room.stored(), a.itemId).pendingOperationId, waiting.pendingOperationId);

        if (restart) {
            // The old page and its dialog are gone after this, so the dialog has to be fetched
            // again.
            QVERIFY(room.restart());
            dialog = room.openStocktake();
            QVERIFY(dialog != nullptr);
            QCOMPARE(lineOf(dialog->draft(), a.itemId).pendingOperationId, waiting.pendingOperationId);
        } else {
            // The local copy is filled below with the server's own row, in which the lowering by 2
            // is already contained. With 10 expected it starts at 8, and a difference counted
            // twice would end at 6.
            room.device.goOffline();
            QVERIFY(room.device.runtime->serverKnownUnavailable());
            ::await(room.device.db().replaceInventory(QJsonArray{m_server->serverItem(a.itemId)}));
        }
        // A new spy, because after a restart the first one watches a page that no longer exists.
        QSignalSpy again(room.page.get(), &DesktopInventoryPage::stocktakeApplyFinished);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QVERIFY(answer(true));
        QVERIFY(again.wait(waitMs) || again.size() == 1);
        QCOMPARE(again.last().at(0).toInt(), 1);
        QCOMPARE(again.last().at(1).toInt(), 0);
        // Only now does the line take its count as the expected quantity and give up the pending
        // id, so its next difference would be a new write.
        const DesktopStocktakeLine settled = lineOf(dialog->draft(), a.itemId);
        QCOMPARE(settled.expectedQuantity, a.expectedQuantity - 2);
        QCOMPARE(settled.countedQuantity, Count());
        QVERIFY(settled.pendingOperationId.isEmpty());
        if (!restart) {
            const QList<korvi::offline::OutboxOperation> queued = room.device.unsettled();
            QCOMPARE(queued.size(), 1);
            // The queued operation carries the id of the first try. That is what lets the server
            // recognise it as the same write when it arrives.
            QCOMPARE(queued[0].clientOperationId, waiting.pendingOperationId);
            room.device.recover();
            QCOMPARE(room.device.unsettled().size(), 0);
        }
        // With 10 expected at the start this is 8; a second application would have made it 6.
        QCOMPARE(m_server->stockOf(a.itemId), a.expectedQuantity - 2);
        room.device.settle();
        QCOMPARE(room.device.localStock(a.itemId), a.expectedQuantity - 2);
        QVERIFY(room.closeStocktake(dialog));
    }

    // Deleting right after a count: the pending save does not bring the
    // draft back, the button reads "بدء جرد" and the next opening makes a
    // new draft.
    void deletingRightAfterACountStartsAfresh()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        const DesktopStocktakeDraft draft = dialog->draft();
        // Closed and opened again first, so that what gets deleted is a continued draft from the
        // store.
        QVERIFY(room.closeStocktake(dialog));
        QCOMPARE(room.page->stocktakeButton()->text(), QStringLiteral("متابعة الجرد"));
        dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);

        typeCount(dialog, draft.lines.at(0).itemId, QStringLiteral("99"));
        QVERIFY(dialog->saveScheduled());
        // Guarded, because the dialog may be destroyed at any moment after it closes, and its
        // planned save is still asked about below.
        const QPointer<DesktopStocktakeDialog> counted(dialog);
        QSignalSpy closed(room.page.get(), &DesktopInventoryPage::stocktakeClosed);
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        auto *question = waitForTopLevel<KorviQuestionDialog>();
        QVERIFY(question != nullptr);
        QCOMPARE(question->windowTitle(), QStringLiteral("حذف مسودة الجرد"));
        QCOMPARE(question->yesButton()->text(), QStringLiteral("حذف المسودة"));
        QTest::mouseClick(question->yesButton(), Qt::LeftButton);
        QVERIFY(closed.wait(waitMs) || closed.size() == 1);
        // The pending save went with the draft: its pause no longer runs.
        QTRY_VERIFY_WITH_TIMEOUT(counted.isNull() || !counted->saveScheduled(), waitMs);
        // Lets events that are still queued run, so that a late save would show up before the
        // store is checked.
        QCoreApplication::processEvents();
        QVERIFY(!room.stored().has_value());
        // The key itself has to be gone; an entry from which no draft can be loaded would not be
        // enough.
        QVERIFY(!preferences.contains(room.page->stocktakeRepository().key(ManagementDevice::pharmacyId)));
        QCOMPARE(room.page->stocktakeButton()->text(), QStringLiteral("بدء جرد"));

        // Draft ids come from the clock, so at the same time a new draft would get the old id and
        // the check below could not tell them apart. Five seconds raise the id's number by
        // 5000000.
        room.device.clock.advanceMs(5000);
        dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->draft().id != draft.id);
        QCOMPARE(dialog->draft().countedCount(), 0);
        QVERIFY(room.closeStocktake(dialog));
    }

    // Without a stored draft and with the inventory read refused, the
    // workspace says why and stores nothing.
    void failedStartStoresNothing()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        // Armed after the page has opened, so it meets the stocktake's read and not the page's
        // first one.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), inventoryPath,
                                                    QStringLiteral("status"), {{"status", 422}})));
        QSignalSpy closed(room.page.get(), &DesktopInventoryPage::stocktakeClosed);
        // Clicked directly and not through openStocktake(), which would wait its full time for a
        // dialog that must not appear. The page sends stocktakeClosed for a failed start as well.
        QTest::mouseClick(room.page->stocktakeButton(), Qt::LeftButton);
        QVERIFY(closed.wait(waitMs) || closed.size() == 1);
        QVERIFY(room.snack(room.page.get()).startsWith(QStringLiteral("تعذر بدء الجرد: ")));
        // Longer than the lead-in alone, so a reason has to follow it.
        QVERIFY(room.snack(room.page.get()).size() > QStringLiteral("تعذر بدء الجرد: ").size());
        QVERIFY(!room.stored().has_value());
        QCOMPARE(room.page->stocktakeButton()->text(), QStringLiteral("بدء جرد"));
    }

    // Printing saves the draft first and hands the report on A4 to the
    // print service; a cancelled print says so; without the permission
    // there is no print button.
    void printsTheReportOnA4()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        // Settings stored on thermal paper: the report still goes on A4.
        KorviPrintSettingsRepository(preferences, room.device.runtime->activeScopeKey())
            .saveNow(KorviPrintSettings({.paperSize = KorviPaperSize::thermal80}));
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->printButton() != nullptr);
        const DesktopStocktakeLine first = dialog->draft().lines.at(0);
        typeCount(dialog, first.itemId, QString::number(first.expectedQuantity + 5));
        QSignalSpy printed(dialog, &DesktopStocktakeDialog::printFinished);
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        // The signal comes after a print that failed as well as after one that worked, so the
        // second try below is awaited with the same spy.
        QVERIFY(printed.wait(waitMs) || printed.size() == 1);
        QCOMPARE(m_printRoute.calls.size(), 1);
        // Refers into the route's list, so it is read in full before the next print can make the
        // list grow and move.
        const korvi::test::FakePdfPrintRoute::Call &call = m_printRoute.calls.first();
        QCOMPARE(call.paper, KorviPaperSize::a4);
        // Checked besides the paper of the call, because the settings handed over with the report
        // must agree with it and not carry the stored thermal paper.
        QCOMPARE(call.settings.paperSize(), KorviPaperSize::a4);
        QCOMPARE(call.document.title, QStringLiteral("محضر جرد المخزون"));
        QCOMPARE(call.document.sections.first().rows.size(), dialog->draft().lines.size());
        // The fourth column holds the count. With 20 expected the first row must read 25 there.
        QCOMPARE(call.document.sections.first().rows.first().at(3),
                 QString::number(first.expectedQuantity + 5));
        // The pharmacy's name comes from its profile.
        QVERIFY(!call.settings.fields().pharmacyName.trimmed().isEmpty());
        // Saved before it was printed, without waiting for the pause.
        QCOMPARE(room.stored(), std::optional(dialog->draft()));
        QVERIFY(!dialog->printing());

        // The route fails with this exception, and the user must read its message word for word.
        // cleanup() resets the failure, so later tests can print.
        m_printRoute.failure = std::make_exception_ptr(
            KorviPrintException(QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة.")));
        QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
        QVERIFY(printed.wait(waitMs) || printed.size() == 2);
        QCOMPARE(room.snack(dialog), QStringLiteral("تم إلغاء الطباعة أو لم يحدد النظام طابعة."));
        QVERIFY(dialog->printButton()->isEnabled());
        QVERIFY(room.closeStocktake(dialog));

        // A session without "documents.print" sees no print button.
        QVERIFY(room.showPage({}));
        dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // The button is missing altogether and not merely disabled, so code that uses
        // printButton() has to allow for null.
        QVERIFY(dialog->printButton() == nullptr);
        QVERIFY(room.closeStocktake(dialog));
    }

    // A server that ignores the page asked for answers its first page again:
    // the reading stops at the page that brings nothing new, with each item
    // once, instead of asking page after page.
    void aServerThatDoesNotPageIsReadToItsEnd()
    {
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        // Exactly 200 rows, as many as the stocktake asks for at once. A shorter page would end
        // the reading right away, and the repeated page would never be asked for.
        QJsonArray rows;
        for (int i = 1; i <= 200; ++i)
            rows.append(QJsonObject{
                {"id", 5000 + i}, {"product_name", QStringLiteral("مادة %1").arg(i)}, {"stock_quantity", i}});
        const QByteArray body = QJsonDocument(QJsonObject{{"data", rows}}).toJson(QJsonDocument::Compact);
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), inventoryPath, QStringLiteral("status"),
                             {{"status", 200}, {"body", QString::fromUtf8(body)}}, 5)));
        QVERIFY(m_server->clearJournal());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // 200 and not 400: the repeated rows bring no second line for an item.
        QCOMPARE(dialog->draft().lines.size(), 200);
        // The first read brings 200 new items and the second none, which ends the reading.
        QCOMPARE(requests(QStringLiteral("GET"), inventoryPath).size(), 2);
        QVERIFY(room.closeStocktake(dialog));
    }

    // The question before applying lists what each adjustment records: a
    // difference whose outcome never came goes again as it was sent, names
    // read as printed, and a long list ends with how many more follow.
    void theApplyQuestionListsEachAmount()
    {
        // The lines are made by hand and given to a static function, so this test needs neither
        // page nor server.
        QList<DesktopStocktakeLine> lines;
        for (int i = 1; i <= DesktopStocktakeDialog::questionLines + 2; ++i)
            lines.append(DesktopStocktakeLine{.itemId = i,
                                              .productName = QStringLiteral("مادة %1").arg(i),
                                              .expectedQuantity = 10,
                                              .countedQuantity = 10 + i});
        // The name starts with a character that turns the reading direction and has a tab inside.
        // In the question the first is dropped and the second becomes a space.
        lines[0].productName = QStringLiteral("\u202E005 ملغ\tأقراص");
        // 4 counted against 10 expected gives the -6 of the second entry.
        lines[1].countedQuantity = 4;
        // Sent before with its own amount, and counted again since.
        lines[2].pendingOperationId = QStringLiteral("op-1");
        lines[2].pendingDelta = -7;
        const QStringList shown = DesktopStocktakeDialog::applyQuestion(lines).split(u'\n');
        // The 14 lines are two more than the question lists: one heading, 12 entries and one
        // closing line make 14 lines of text.
        QCOMPARE(shown.size(), DesktopStocktakeDialog::questionLines + 2);
        QCOMPARE(
            shown.first(),
            QStringLiteral("سيتم تسجيل 14 حركة تسوية باستخدام واجهة المخزون الحالية. هل تريد المتابعة؟"));
        QCOMPARE(shown.at(1), QStringLiteral("• ") + korvi::ui::nameRun(QStringLiteral("005 ملغ أقراص")) +
                                  QStringLiteral(": ") + korvi::ui::leftToRightRun(QStringLiteral("+1")));
        QCOMPARE(shown.at(2), QStringLiteral("• ") + korvi::ui::nameRun(QStringLiteral("مادة 2")) +
                                  QStringLiteral(": ") + korvi::ui::leftToRightRun(QStringLiteral("-6")));
        // 13 counted against 10 expected would read +3, but the amount already sent comes first,
        // so it reads -7.
        QCOMPARE(shown.at(3), QStringLiteral("• ") + korvi::ui::nameRun(QStringLiteral("مادة 3")) +
                                  QStringLiteral(": ") + korvi::ui::leftToRightRun(QStringLiteral("-7")));
        // 14 differences less the 12 listed leave 2.
        QCOMPARE(shown.last(), QStringLiteral("و2 فروق أخرى."));
    }

    // A pharmacy of 500 items: the stocktake reads them page after page
    // and lists and counts every one of them, at 1440 and at the smallest
    // window.
    void countsEveryItemOfALargePharmacy_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1440") << QSize(1440, 900);
        QTest::newRow("1080") << QSize(1080, 680);
    }

    void countsEveryItemOfALargePharmacy()
    {
        QFETCH(QSize, size);
        // A server of its own, so the shared one keeps the 40 items the other tests count on. It
        // is declared before the Stockroom and thus outlives it.
        DevServer large(DevServer::Seed::Demo,
                        QStringList{QStringLiteral("--demo-items"), QStringLiteral("500")});
        QVERIFY2(large.isReady(), qPrintable(large.errorString()));
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(large, preferences);
        QVERIFY(room.open(true, {QStringLiteral("documents.print")}, size));
        QVERIFY(large.clearJournal());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        const DesktopStocktakeDraft draft = dialog->draft();
        QCOMPARE(draft.lines.size(), 500);
        QCOMPARE(dialog->model()->rowCount(), 500);
        // 500 lines could still hide an item read twice and another one missed, so the ids are
        // counted as a set.
        QSet<qint64> ids;
        for (const DesktopStocktakeLine &line : draft.lines)
            ids.insert(line.itemId);
        QCOMPARE(ids.size(), 500);
        QCOMPARE(dialog->figuresText(), QStringLiteral("تم عد 0 من 500 — الفروقات: 0"));
        // Three pages of at most 200, each asked once.
        QStringList pages;
        // Goes through this server's journal by hand, since requests() reads the shared one. The
        // path is compared in full, which leaves out requests for single items.
        for (const QJsonValue &entry : large.journal()) {
            const QJsonObject row = entry.toObject();
            if (row.value("method").toString() == u"GET" && row.value("path").toString() == inventoryPath) {
                const QUrlQuery query(row.value("raw_query").toString());
                QCOMPARE(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("200"));
                pages.append(query.queryItemValue(QStringLiteral("page")));
            }
        }
        // 200, 200 and 100 items: the third page is not full, so no fourth is asked for.
        QCOMPARE(pages, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

        // The last item of the list is there to count, like the first.
        const DesktopStocktakeLine last = draft.lines.last();
        // The search brings the last line into view without scrolling through 500 rows.
        dialog->searchField()->setText(last.barcode);
        QVERIFY(dialog->cardOf(last.itemId) != nullptr);
        typeCount(dialog, last.itemId, QString::number(last.expectedQuantity + 1));
        QCOMPARE(dialog->cardOf(last.itemId)->stateText(), QStringLiteral("الفرق +1"));
        dialog->searchField()->clear();
        // Sets the other 499 counts directly, without a card and key presses for each. The last
        // line is left out so that it keeps its difference of +1.
        for (const DesktopStocktakeLine &line : draft.lines) {
            if (line.itemId != last.itemId)
                dialog->_setCount(line.itemId, QString::number(line.expectedQuantity));
        }
        QCOMPARE(dialog->draft().countedCount(), 500);
        QCOMPARE(dialog->figuresText(), QStringLiteral("تم عد 500 من 500 — الفروقات: 1"));
        QCOMPARE(dialog->progressBar()->value(), dialog->progressBar()->maximum());
        // Gives the dialog a moment to lay out and paint before the picture is taken.
        QTest::qWait(50);
        korvi::test::saveScreenshot(dialog, QStringLiteral("stocktake-500-%1").arg(size.width()));
        QVERIFY(room.closeStocktake(dialog));
        // The full draft must get into the store, not just the lines that were typed or shown.
        QCOMPARE(room.stored()->lines.size(), 500);
    }

    // A count field takes no count that no shelf holds: a scanned code's
    // digits leave the count it had before, and the user is told why.
    void countFieldRefusesWhatNoShelfHolds_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        // This number still fits in 64 bits, so it is not refused for overflowing. It is refused
        // for passing 999999, the largest count allowed.
        const QString code = QStringLiteral("1208103469988455687");
        QTest::newRow("scanned code") << QString() << code << QString() << true;
        QTest::newRow("code over a count") << QStringLiteral("12") << code << QStringLiteral("12") << true;
        QTest::newRow("largest count")
            << QString() << QStringLiteral("999999") << QStringLiteral("999999") << false;
        // The first six digits make 100000, which is within range, and the seventh goes past it.
        // The field then returns to 7, the count from before the typing, and not to 100000.
        QTest::newRow("one past it") << QStringLiteral("7") << QStringLiteral("1000000")
                                     << QStringLiteral("7") << true;
    }

    void countFieldRefusesWhatNoShelfHolds()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open());
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        // An empty line comes back if nothing is in stock, and the next check stops the test
        // there.
        const DesktopStocktakeLine line = stockedLines(dialog->draft(), 0, 1).value(0);
        QVERIFY(line.itemId > 0);
        if (!before.isEmpty()) {
            typeCount(dialog, line.itemId, before);
            // The count was typed in an earlier visit of the field.
            dialog->searchField()->setFocus(Qt::MouseFocusReason);
        }
        // As a scanner types: the digits, then its Enter.
        typeCount(dialog, line.itemId, typed);
        QLineEdit *field = dialog->cardOf(line.itemId)->countField();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), shown);
        QCOMPARE(countOf(dialog->draft(), line.itemId),
                 shown.isEmpty() ? Count() : Count(shown.toLongLong()));
        // The refusal must be explained, and an accepted count must say nothing, so the empty text
        // is checked as well.
        QCOMPARE(room.snack(dialog), refused ? DesktopStocktakeListModel::countRefusedText() : QString());
        // Enter after the digits must stay with the field and not press a button that closes the
        // dialog.
        QVERIFY(dialog->isVisible());
        // Nothing odd waits to be applied.
        QVERIFY(dialog->draft().differenceCount() <= 1);
        QVERIFY(room.closeStocktake(dialog));
        QCOMPARE(countOf(*room.stored(), line.itemId), shown.isEmpty() ? Count() : Count(shown.toLongLong()));
    }

    // The dialog with counted, matching, differing and uncounted lines, at
    // 1440 and at the smallest window.
    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        // The size of the page when the stocktake opens; the dialog is then brought to the other
        // size. Only the last row lets the two differ.
        QTest::addColumn<QSize>("opened");
        QTest::newRow("1440") << QSize(1440, 900) << QSize(1440, 900);
        QTest::newRow("1080") << QSize(1080, 680) << QSize(1080, 680);
        // The window made smaller while the stocktake is open.
        QTest::newRow("1440 to 1080") << QSize(1080, 680) << QSize(1440, 900);
    }

    void screenshots()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, opened);
        korvi::platform::MemoryPreferencesStore preferences;
        Stockroom room(*m_server, preferences);
        QVERIFY(room.open(true, {QStringLiteral("documents.print")}, opened));
        DesktopStocktakeDialog *dialog = room.openStocktake();
        QVERIFY(dialog != nullptr);
        const DesktopStocktakeDraft draft = dialog->draft();
        // The first line matches, the second differs by +4 and the third is counted as empty. All
        // others stay uncounted, so several states are in the picture.
        typeCount(dialog, draft.lines.at(0).itemId, QString::number(draft.lines.at(0).expectedQuantity));
        typeCount(dialog, draft.lines.at(1).itemId, QString::number(draft.lines.at(1).expectedQuantity + 4));
        typeCount(dialog, draft.lines.at(2).itemId, QStringLiteral("0"));
        // The test's page may not shrink to the smallest window; the dialog
        // must.
        dialog->resize(size);
        // A dialog whose contents need more room would refuse the smaller size and keep a larger
        // one.
        QCOMPARE(dialog->size(), size);
        QTest::qWait(50);
        korvi::test::saveScreenshot(
            dialog, QStringLiteral("stocktake-%1-from-%2").arg(size.width()).arg(opened.width()));
        // The cards fit the list's width: no sideways bar, no edge cut.
        auto *list = dialog->findChild<QListView *>(QStringLiteral("stocktake-list"));
        QVERIFY(list != nullptr);
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // A maximum of 0 means that there is nothing to scroll to, which a hidden bar alone would
        // not prove.
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        int shown = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            // A row may have no card, and a card outside the viewport cannot be seen, so neither
            // is judged.
            QWidget *card = list->indexWidget(list->model()->index(row, 0));
            if (card == nullptr || !card->isVisible() ||
                !card->geometry().intersects(list->viewport()->rect()))
                continue;
            ++shown;
            // right() is the last pixel inside the card. In a viewport 1000 wide it may be 999 at
            // most.
            QVERIFY2(card->x() >= 0 && card->geometry().right() < list->viewport()->width(),
                     qPrintable(QStringLiteral("row %1 at %2 wide %3 in %4")
                                    .arg(row)
                                    .arg(card->x())
                                    .arg(card->width())
                                    .arg(list->viewport()->width())));
            // Its texts and field stand whole inside it.
            for (QWidget *part : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                // Only direct children are looked at, because their geometry is given in the
                // card's own coordinates and can be compared with its rect.
                if (part->isVisible())
                    QVERIFY2(card->rect().contains(part->geometry()), qPrintable(part->objectName()));
            }
        }
        // Without this the loop could pass with no card checked at all.
        QVERIFY(shown >= 3);
        QVERIFY(room.closeStocktake(dialog));
    }
};

// The test class is defined in this source file, so its moc output has to be included here, after
// the class.
QTEST_MAIN(TestE2eStocktake)
#include "tst_e2e_stocktake.moc"
