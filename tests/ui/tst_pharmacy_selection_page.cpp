/*
 * Drives the pharmacy choice page and the pharmacy switch dialog with real mouse and key events
 * and checks what the user sees and what comes back. Page tests build a session, wrap the page in
 * Screen, click or type, and read the ids and sign-outs its callbacks recorded. A choice stays
 * suspended on a timer until finish() sets the result and starts it, so the busy state can be
 * examined first. The dialog test skips Screen and awaits the task that the dialog returns.
 * Results that arrive through the event loop are polled for, while effects of a click itself are
 * compared at once.
 */
#include "app/offline/offline_scope_transition_exception.h"
#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/pharmacy_selection_page.h"
#include "app/screens/auth/selection_notice.h"
#include "app/screens/startup/pharmacy_switch_dialog.h"
#include "app/services/transport/api_exception.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

using korvi::offline::OfflineScopeTransitionException;
using korvi::services::ApiException;

namespace {

// Handling one round of events can post the next, as when a layout request leads to resizes and
// repaints, so a single pass could leave a screenshot half laid out.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Both states matter to whether a pharmacy is offered: the session test below changes only
// "status" to "pending" and the page then shows no tile, although the membership is still active.
QJsonObject approvedPharmacy(qint64 id, const QString &name)
{
    return QJsonObject{{"id", id},
                       {"type", "pharmacy"},
                       {"name", name},
                       {"status", "approved"},
                       {"membership_status", "active"}};
}

// No selected pharmacy is set here, so on pages built from this session no tile counts as the
// current one. The switch dialog test fills its own fields because it needs a selection.
AuthSession sessionWith(const QList<QJsonObject> &organizations)
{
    AuthSession::Fields fields;
    fields.token = QStringLiteral("token");
    fields.userId = 7;
    fields.name = QStringLiteral("علي حسن");
    fields.status = QStringLiteral("active");
    fields.organizations = organizations;
    fields.roles = {QStringLiteral("pharmacy_owner")};
    return AuthSession(fields);
}

AuthSession twoPharmacies()
{
    return sessionWith({approvedPharmacy(11, QStringLiteral("صيدلية الشفاء")),
                        approvedPharmacy(12, QStringLiteral("صيدلية النور - الكرادة"))});
}

// The choice page in a window; the choice callback waits until the test
// answers it with success or a failure, and the sign-out is counted.
struct Screen
{
    QList<qint64> chosen;
    int logouts = 0;
    std::function<void()> answer;
    QTimer release;
    std::exception_ptr failure;
    // Declared last so that it is destroyed first: the page's callbacks point into this object,
    // and the fields and timer they use must outlive it.
    std::unique_ptr<PharmacySelectionPage> page;

    explicit Screen(AuthSession session)
    {
        page = std::make_unique<PharmacySelectionPage>(
            std::move(session),
            [this](qint64 id) -> QCoro::Task<> {
                // Recorded before the first suspension, so a test can compare the chosen ids
                // straight after the click without running the event loop.
                chosen.append(id);
                // A coroutine lambda reaches its captures through the closure object, not through
                // a copy in its frame. The page must therefore keep this callback alive until the
                // choice ends, as the code after the wait still reads members.
                auto waiting = qCoro(&release, &QTimer::timeout);
                co_await std::move(waiting);
                // Read only after the wait, so finish() can decide the result long after the click
                // that began the choice.
                if (failure)
                    std::rethrow_exception(failure);
            },
            [this]() -> QCoro::Task<> {
                // Ends without suspending, so unlike a choice a sign-out needs no release from the
                // test.
                ++logouts;
                co_return;
            });
        page->resize(1100, 760);
    }

    // Gives false when the window is not exposed in time; callers wrap it in QVERIFY so that no
    // input is sent to a window that never appeared.
    bool show()
    {
        page->show();
        return QTest::qWaitForWindowExposed(page.get());
    }

    PharmacyChoiceTile *tile(qint64 id) const
    {
        // Found by object name, for example "pharmacy-choice-12" for id 12, so renaming the tiles
        // breaks these tests. The result is null when the page has no such tile.
        return page->findChild<PharmacyChoiceTile *>(QStringLiteral("pharmacy-choice-%1").arg(id));
    }

    // An empty pointer means success. It also overwrites the failure of an earlier round, which
    // lets a test fail one choice and let the next succeed.
    void finish(std::exception_ptr error = {})
    {
        failure = std::move(error);
        // A zero interval fires from the event loop, not inside this call, so the choice is still
        // running when finish() returns and callers have to poll for its end.
        release.start(0);
    }
};

} // namespace

// The pharmacy choice page: its tiles in the session's order, the running
// choice, failures told in the red notice, a session without pharmacies and
// the sign-out.
class TestPharmacySelectionPage final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { korvi::design::KorviTheme::install(*qApp); }

    void tilesFollowTheSession()
    {
        Screen screen(twoPharmacies());
        QVERIFY(screen.show());
        QCOMPARE(screen.page->tiles().size(), 2);
        QCOMPARE(screen.page->tiles()[0]->pharmacy().id, 11);
        QCOMPARE(screen.page->tiles()[1]->pharmacy().id, 12);
        PharmacyChoiceTile *second = screen.tile(12);
        QVERIFY(second != nullptr);
        QCOMPARE(second->accessibleName(), QStringLiteral("اختيار صيدلية النور - الكرادة"));
        // The session names no selected pharmacy, so the tick must be absent here; the switch
        // dialog test covers the case with one.
        QVERIFY(!second->isCurrent());
        auto *facility = second->findChild<korvi::design::KorviLabel *>(QStringLiteral("facilityId"));
        QCOMPARE(facility->text(), QStringLiteral("معرّف المنشأة: 12"));
        auto *greeting = screen.page->findChild<korvi::design::KorviLabel *>(QStringLiteral("greeting"));
        QVERIFY(greeting->text().startsWith(QStringLiteral("مرحباً علي حسن. ")));
        // Looked up by type without a name, so a notice of any kind would fail this.
        QVERIFY(screen.page->findChild<SelectionNotice *>() == nullptr);
        settle();
        korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("pharmacy_selection"));
    }

    void choosingHoldsEverythingUntilItEnds()
    {
        Screen screen(twoPharmacies());
        QVERIFY(screen.show());
        // The release timer has not been started, so the page stays in its choosing state for all
        // the checks and the screenshot that follow.
        QTest::mouseClick(screen.tile(12), Qt::LeftButton);
        QCOMPARE(screen.chosen, QList<qint64>{12});
        QCOMPARE(screen.page->choosingId(), std::optional<qint64>(12));
        QVERIFY(screen.tile(12)->isBusy());
        QVERIFY(!screen.tile(11)->isBusy());
        QVERIFY(!screen.tile(11)->isEnabled());
        QVERIFY(!screen.tile(12)->isEnabled());
        QVERIFY(!screen.page->logoutButton()->isEnabled());
        settle();
        korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("pharmacy_selection_choosing"));

        // Nothing else can start meanwhile, even past the disabled widgets.
        screen.tile(11)->click();
        screen.page->logoutButton()->click();
        QCOMPARE(screen.chosen, QList<qint64>{12});
        QCOMPARE(screen.logouts, 0);

        screen.finish();
        // The callback resumes in a later turn of the event loop, so the cleared id has to be
        // polled for. The error text is compared only after that, when the outcome is known.
        QTRY_COMPARE(screen.page->choosingId(), std::nullopt);
        QCOMPARE(screen.page->errorText(), std::nullopt);
    }

    // At the counter the keys alone choose: the first pharmacy holds the
    // focus when the page opens, Tab walks to the next and Enter chooses it.
    void keysChooseAPharmacy()
    {
        Screen screen(twoPharmacies());
        QVERIFY(screen.show());
        screen.page->activateWindow();
        // An exposed window need not be the active one, and keyboard focus exists only in the
        // active window, so the focus checks below depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(screen.page.get()));
        QTRY_VERIFY(screen.tile(11)->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(screen.tile(12)->hasFocus());
        QTest::keyClick(screen.tile(12), Qt::Key_Return);
        QCOMPARE(screen.chosen, QList<qint64>{12});
        // A disabled tile (a choice running) takes no Enter.
        QTest::keyClick(screen.tile(11), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(screen.chosen, QList<qint64>{12});
        screen.finish();
        // The tiles take keys again only when the running choice has ended; without this wait the
        // next Enter could meet a disabled tile and be lost.
        QTRY_COMPARE(screen.page->choosingId(), std::nullopt);
        // The keypad's Enter is a different key code from Return, so both are tried: Return chose
        // 12 above and this one must choose 11.
        QTest::keyClick(screen.tile(11), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(screen.chosen, (QList<qint64>{12, 11}));
        screen.finish();
        QTRY_COMPARE(screen.page->choosingId(), std::nullopt);
    }

    // The first two rows expect the exception's own message word for word.
    void failedChoiceIsToldAndMayBeRepeated_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("server refusal")
            << std::make_exception_ptr(ApiException(QStringLiteral("الصيدلية موقوفة."), 403))
            << QStringLiteral("الصيدلية موقوفة.");
        QTest::newRow("scope switch refused") << std::make_exception_ptr(OfflineScopeTransitionException(
                                                     QStringLiteral("تعذر تبديل النطاق الآن.")))
                                              << QStringLiteral("تعذر تبديل النطاق الآن.");
        // A plain exception's technical text must not reach the user: "database is locked" is
        // replaced by the page's general message.
        QTest::newRow("failure without a text of its own")
            << std::make_exception_ptr(std::runtime_error("database is locked"))
            << PharmacySelectionPage::choiceFailedText();
    }

    void failedChoiceIsToldAndMayBeRepeated()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        Screen screen(twoPharmacies());
        QVERIFY(screen.show());
        QTest::mouseClick(screen.tile(11), Qt::LeftButton);
        screen.finish(failure);
        QTRY_COMPARE(screen.page->errorText(), std::optional<QString>(text));
        auto *notice = screen.page->findChild<SelectionNotice *>(QStringLiteral("errorNotice"));
        QVERIFY(notice != nullptr);
        QVERIFY(notice->isError());
        QCOMPARE(notice->text(), text);
        // After a failure the page must be usable again: the same tile can be retried and signing
        // out is possible.
        QVERIFY(screen.tile(11)->isEnabled());
        QVERIFY(!screen.tile(11)->isBusy());
        QVERIFY(screen.page->logoutButton()->isEnabled());
        settle();
        korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("pharmacy_selection_failed"));

        // A new choice clears the notice while it runs.
        QTest::mouseClick(screen.tile(12), Qt::LeftButton);
        QCOMPARE(screen.page->errorText(), std::nullopt);
        // Checked right after the click with no wait, so the old notice must already be out of the
        // page's children, not merely hidden or due for deletion later.
        QVERIFY(screen.page->findChild<SelectionNotice *>(QStringLiteral("errorNotice")) == nullptr);
        screen.finish();
        QTRY_COMPARE(screen.chosen, (QList<qint64>{11, 12}));
    }

    void sessionWithoutPharmaciesOffersOnlySignOut()
    {
        // The membership is active but the pharmacy is still pending, which is enough to keep it
        // off the page.
        Screen screen(sessionWith({QJsonObject{{"id", 5},
                                               {"type", "pharmacy"},
                                               {"name", QStringLiteral("صيدلية قيد المراجعة")},
                                               {"status", "pending"},
                                               {"membership_status", "active"}}}));
        QVERIFY(screen.show());
        QVERIFY(screen.page->tiles().isEmpty());
        QVERIFY(screen.page->findChild<PharmacyChoiceTile *>() == nullptr);
        auto *notice = screen.page->findChild<SelectionNotice *>(QStringLiteral("errorNotice"));
        QVERIFY(notice != nullptr);
        QCOMPARE(notice->text(), QStringLiteral("لا توجد عضوية صيدلية نشطة ومعتمدة في هذه الجلسة."));
        // Counts every push button in the page, so any further one, even under another name, fails
        // the test.
        const QList<QPushButton *> buttons = screen.page->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("تسجيل الخروج"));
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_COMPARE(screen.logouts, 1);
        settle();
        korvi::test::saveScreenshot(screen.page.get(), QStringLiteral("pharmacy_selection_none"));
    }

    // The switch dialog: its title and texts, the warning only with
    // unsettled operations, every tile enabled with a tick on the current
    // pharmacy, and a list that scrolls inside the dialog.
    void switchDialog_data()
    {
        // The row values are cast to qint64 because QTest requires the streamed type to match the
        // column's type exactly.
        QTest::addColumn<qint64>("unsettled");
        QTest::addColumn<qint64>("choice");
        QTest::newRow("nothing unsettled, the other pharmacy") << qint64(0) << qint64(12);
        // Choosing the pharmacy that is already current must still return its id, 11, rather than
        // an empty answer.
        QTest::newRow("one unsettled, the current pharmacy again") << qint64(1) << qint64(11);
    }

    void switchDialog()
    {
        QFETCH(qint64, unsettled);
        QFETCH(qint64, choice);
        AuthSession::Fields fields;
        fields.token = QStringLiteral("token");
        fields.userId = 7;
        fields.name = QStringLiteral("علي حسن");
        fields.status = QStringLiteral("active");
        fields.roles = {QStringLiteral("pharmacy_owner")};
        fields.selectedPharmacyId = 11;
        // Ids 11 to 18 make the eight tiles counted below, with 11 as the selected one and 12
        // bearing the name used on the page tests.
        for (qint64 id = 11; id <= 18; ++id)
            fields.organizations.append(
                approvedPharmacy(id, id == 12 ? QStringLiteral("صيدلية النور - الكرادة")
                                              : QStringLiteral("صيدلية الشفاء ") + QString::number(id)));
        const AuthSession session(fields);

        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.resize(1080, 680);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto choosing = PharmacySwitchDialog::choose(&window, session, unsettled);
        PharmacySwitchDialog *dialog = nullptr;
        // The macro evaluates its condition repeatedly, so the assignment inside it looks the
        // dialog up afresh each time until it exists and is visible.
        QTRY_VERIFY((dialog = window.findChild<PharmacySwitchDialog *>()) != nullptr && dialog->isVisible());

        QCOMPARE(dialog->windowTitle(), QStringLiteral("تبديل الصيدلية النشطة"));
        QStringList texts;
        for (const korvi::design::KorviLabel *label : dialog->findChildren<korvi::design::KorviLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral(
            "اختر الصيدلية بوضوح. ستُغلق شاشات الصيدلية الحالية وتُفتح بيانات النطاق الجديد فقط.")));
        const QList<SelectionNotice *> notices = dialog->findChildren<SelectionNotice *>();
        // With 0 unsettled operations no notice may exist at all; with 1 there is exactly one, and
        // it is a warning rather than an error.
        QCOMPARE(notices.size(), unsettled > 0 ? 1 : 0);
        if (unsettled > 0) {
            QCOMPARE(
                notices.first()->text(),
                QStringLiteral("توجد 1 عملية غير محسومة في الصيدلية الحالية. ستبقى محفوظة في طابورها ولن "
                               "تنتقل إلى الصيدلية الجديدة."));
            QVERIFY(!notices.first()->isError());
        }
        const QList<PharmacyChoiceTile *> tiles = dialog->findChildren<PharmacyChoiceTile *>();
        QCOMPARE(tiles.size(), 8);
        for (const PharmacyChoiceTile *tile : tiles) {
            QVERIFY(tile->isEnabled());
            // Holds for one tile of the eight, id 11; being current does not disable it.
            QCOMPARE(tile->isCurrent(), tile->pharmacy().id == 11);
        }
        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("korvi-pharmacy-switch-scroll"));
        QVERIFY(scroll != nullptr);
        QVERIFY(dialog->width() <= PharmacySwitchDialog::contentMaxWidth + 60);
        // The frame is included, so title bar and borders must also fit within the window's height
        // of 680.
        QVERIFY(dialog->frameGeometry().height() <= window.height());
        korvi::test::saveScreenshot(dialog, unsettled > 0 ? QStringLiteral("pharmacy_switch_warning")
                                                          : QStringLiteral("pharmacy_switch"));

        PharmacyChoiceTile *chosenTile =
            dialog->findChild<PharmacyChoiceTile *>(QStringLiteral("pharmacy-choice-%1").arg(choice));
        QVERIFY(chosenTile != nullptr);
        // A tile further down the list may lie outside the scrolled view, so it is brought into
        // sight before being clicked.
        scroll->ensureWidgetVisible(chosenTile);
        QTest::mouseClick(chosenTile, Qt::LeftButton);
        // The task is moved into the helper, so "choosing" must not be used after this line.
        const auto outcome = korvi::test::outcomeOf(std::move(choosing));
        QVERIFY(!outcome.error);
        // The outer optional tells whether the task gave a value, the inner one is the dialog's
        // answer, so only the outer is dereferenced.
        QCOMPARE(*outcome.value, std::optional<qint64>(choice));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPharmacySelectionPage)
#include "tst_pharmacy_selection_page.moc"
