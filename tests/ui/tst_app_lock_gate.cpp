/*
 * Drives a lock gate inside a real window, with preferences kept in memory, a scripted device
 * prompt and a clock moved by hand, so that no test needs a sensor or a long wait. Each test
 * builds its own Fixture and shows it; a lock comes from reporting Hidden, moving the clock and
 * reporting Resumed. A click on a lock-screen button then runs one of the two coroutines the
 * Fixture handed to the gate, and these call back into the controller. The outcome is read from
 * the controller's state, the widgets and the Fixture's counters, which have to agree.
 */
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/korvi_app_lifecycle_observer.h"
#include "packages/korvi_mobile_security/korvi_app_lock_controller.h"
#include "packages/korvi_mobile_security/korvi_app_lock_gate.h"
#include "packages/korvi_mobile_security/korvi_app_lock_screen.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_preferences_store.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;
using korvi::platform::DeviceAuthenticationError;
using korvi::platform::FakeClock;
using korvi::platform::FakeDeviceAuthenticationService;
using korvi::platform::MemoryPreferencesStore;
using korvi::security::KorviAppLifecycleObserver;
using korvi::security::KorviAppLifecycleState;
using korvi::security::KorviAppLockController;
using korvi::security::KorviAppLockGate;
using korvi::security::KorviAppLockScreen;
using korvi::security::LocalAuthDeviceAuthenticator;
using korvi::security::SharedPreferencesKorviAppLockSettingsStore;
using Step = FakeDeviceAuthenticationService::Step;

// Lets a Step travel through the QTest data table, whose columns hold their values by meta-type.
Q_DECLARE_METATYPE(Step)

namespace {

const QString title = QStringLiteral("كورفي فارما - إدارة الصيدلية");

// Runs the layout passes that a shown window would get before its next
// frame, so that a saved picture shows what a user would see.
void settle()
{
    // One pass can post further layout requests, as when a child's new size makes its parent lay
    // out again, so the queue is worked through three times.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Fails the way an awaited action does: the exception is kept in the returned task and comes out
// where the caller awaits it.
QCoro::Task<> fail(const char *why)
{
    throw std::runtime_error(why);
    // Never reached, but its presence makes the function a coroutine. Without it the exception
    // would leave at the call and not at the co_await.
    co_return;
}

// A window holding the gate around a page with a field and a shortcut, a
// window action with a shortcut of its own, and the lock over a scripted
// device. The two lock-screen actions are counted and can be made to fail
// or to wait.
struct Fixture
{
    // The order of the members matters. Each object is built after those it holds a reference to,
    // and destruction runs backwards, so the window and the gate in it go before the lifecycle
    // source, the controller and the settings.
    MemoryPreferencesStore preferences;
    SharedPreferencesKorviAppLockSettingsStore settings{preferences};
    FakeDeviceAuthenticationService service;
    LocalAuthDeviceAuthenticator authenticator{service, 5s};
    FakeClock clock;
    KorviAppLockController controller{authenticator, settings, clock};
    // With the manual source the states come from the report() calls made by the tests.
    KorviAppLifecycleObserver lifecycle{KorviAppLifecycleObserver::Source::Manual};
    int retries = 0;
    int serverLogins = 0;
    bool failRetry = false;
    bool failServerLogin = false;
    bool holdServerLogin = false;
    // Not started by the Fixture: a held server sign-in stays suspended until a test starts this
    // timer.
    QTimer release;

    QWidget window;
    // The gate and the field are owned by the widget tree under window, so they are not deleted by
    // hand.
    KorviAppLockGate *gate = nullptr;
    QLineEdit *field = nullptr;
    int pageShortcuts = 0;
    int windowShortcuts = 0;

    Fixture()
    {
        window.resize(1100, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        gate = new KorviAppLockGate(
            controller,
            [this]() -> QCoro::Task<> {
                // Counted before anything can fail, so the number says how often the gate ran the
                // action, not how often it succeeded.
                ++retries;
                // The flags are read when the action runs, so a test can set them after the gate
                // is built. A failing retry stops here and never reaches unlock(), which leaves
                // the lock in place.
                if (failRetry) {
                    auto failing = fail("restore failed");
                    co_await std::move(failing);
                }
                auto unlocking = controller.unlock();
                co_await std::move(unlocking);
            },
            [this]() -> QCoro::Task<> {
                ++serverLogins;
                if (holdServerLogin) {
                    // Waits for one timeout of the release timer, which lets a test look at the
                    // gate while the sign-in is still running.
                    auto waiting = qCoro(&release, &QTimer::timeout);
                    co_await std::move(waiting);
                }
                if (failServerLogin) {
                    auto failing = fail("secure store unreadable");
                    co_await std::move(failing);
                }
                // Reached only when nothing failed. Ending the session is what takes the lock away
                // here; unlock() is not called on this path.
                controller.markSessionActive(false);
            },
            title, &lifecycle);
        layout->addWidget(gate);

        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        field = new QLineEdit(page);
        pageLayout->addWidget(field);
        pageLayout->addStretch(1);
        // A shortcut owned by the page follows the page: Qt does not fire it while its parent
        // widget is disabled or hidden.
        auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), page);
        QObject::connect(shortcut, &QShortcut::activated, page, [this] { ++pageShortcuts; });
        gate->setChild(page);

        // This one sits on the window, outside the page. Disabling the page would not silence it,
        // so it shows whether the gate also holds back shortcuts from elsewhere in the window.
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));
        window.addAction(action);
        QObject::connect(action, &QAction::triggered, &window, [this] { ++windowShortcuts; });
    }

    // Both shortcuts fire only in the active window, so activation is asked for and waited for.
    // Returns false when the wait times out.
    bool show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    KorviAppLockScreen *screen() const { return gate->lockScreen(); }

    // Signed in, then away for longer than the time-out: locked over a live session.
    void lockByIdling()
    {
        // Needed for the lock: the same reports lock nothing once the session has ended, as
        // serverSignInRunsOnceAndLeavesTheLock checks.
        controller.markSessionActive(true);
        lifecycle.report(KorviAppLifecycleState::Hidden);
        // The 91 seconds must pass between the two reports, since they stand for the time spent
        // away.
        clock.advanceMs(91'000);
        lifecycle.report(KorviAppLifecycleState::Resumed);
    }

    // Sends the keys to the window, not to the field, so the result does not hang on where the
    // focus is. Each call should raise both counters by one, or neither under a lock.
    void pressShortcuts()
    {
        QTest::keyClick(&window, Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier);
    }
};

} // namespace

// The lock gate over a page: what a lock covers and blocks, what the lock
// screen says and how its two actions behave.
class TestAppLockGate final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { korvi::design::KorviTheme::install(*qApp); }

    void unlockedGateShowsThePageUnchanged()
    {
        Fixture f;
        QVERIFY(f.show());
        // Nothing of the lock screen is built while nothing is locked.
        QVERIFY(f.gate->findChild<KorviAppLockScreen *>() == nullptr);
        // screen() hands out a lock screen even while unlocked, so the search for an existing one
        // has to come before this first call.
        QVERIFY(!f.screen()->isVisible());
        QVERIFY(f.field->isEnabled());
        f.pressShortcuts();
        QCOMPARE(f.pageShortcuts, 1);
        QCOMPARE(f.windowShortcuts, 1);
    }

    void lockBlocksEverythingBehindIt()
    {
        Fixture f;
        QVERIFY(f.show());
        // A dialog is a window of its own, which a screen laid over the gate cannot cover. The
        // lock has to hide it separately.
        auto *dialog = new QDialog(&f.window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // The dialog deletes itself on close, so this pointer turns null if the lock closes it
        // where it should only hide it.
        QPointer<QDialog> watched(dialog);
        f.field->setFocus();

        f.lockByIdling();
        QVERIFY(f.controller.locked());
        QVERIFY(f.screen()->isVisible());
        // The screen's geometry is in the gate's coordinates, so equality with rect() means it
        // covers the gate edge to edge.
        QCOMPARE(f.screen()->geometry(), f.gate->rect());
        QVERIFY(!f.field->isEnabled());
        QVERIFY(!f.field->hasFocus());
        QVERIFY(watched && !watched->isVisible());
        f.pressShortcuts();
        QCOMPARE(f.pageShortcuts, 0);
        QCOMPARE(f.windowShortcuts, 0);
        // Typed straight at the field, past the focus, to show that the page takes no input by
        // that way either.
        QTest::keyClicks(f.field, QStringLiteral("x"));
        QVERIFY(f.field->text().isEmpty());

        // No answer is scripted here; the test relies on the fake service confirming by default.
        QTest::mouseClick(f.screen()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.controller.locked());
        QVERIFY(!f.screen()->isVisible());
        QVERIFY(f.field->isEnabled());
        QVERIFY(watched && watched->isVisible());
        // The dialog that came back may have become the active window, and the shortcuts need this
        // one active again.
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.pressShortcuts();
        QCOMPARE(f.pageShortcuts, 1);
        QCOMPARE(f.windowShortcuts, 1);
    }

    void messageFollowsTheLastAnswer_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("message");
        using Kind = DeviceAuthenticationError::Kind;
        QTest::newRow("cancelled") << Step::serviceError(Kind::UserCanceled, {}) << true
                                   << QStringLiteral("تم إلغاء التحقق. تبقى بيانات الجلسة مقفلة.");
        // The scripted answer would unlock if it were asked for. The lock staying shut shows that
        // missing support is noticed before the answer counts.
        QTest::newRow("unavailable") << Step::confirm() << false
                                     << QStringLiteral(
                                            "تحقق الجهاز غير متاح. يمكنك استخدام تسجيل دخول الخادم.");
        QTest::newRow("failed") << Step::refuse() << true
                                << QStringLiteral("لم ينجح التحقق من الهوية. أعد المحاولة.");
    }

    void messageFollowsTheLastAnswer()
    {
        QFETCH(Step, step);
        QFETCH(bool, supported);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY(f.show());
        f.lockByIdling();
        // The text before any answer, checked first so that the later comparison proves a change.
        QCOMPARE(f.screen()->message(), QStringLiteral("استخدم بصمة الجهاز أو رمز القفل للمتابعة بأمان."));
        f.service.setSupported(supported);
        f.service.script({step});
        QTest::mouseClick(f.screen()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.controller.isAuthenticating());
        QVERIFY(f.controller.locked());
        QVERIFY(f.screen()->isVisible());
        QCOMPARE(f.screen()->message(), message);
        // None of these answers is final: the user must be able to ask again.
        QVERIFY(f.screen()->retryButton()->isEnabled());
    }

    void retryWhileThePromptIsUpDoesNothing()
    {
        Fixture f;
        QVERIFY(f.show());
        f.lockByIdling();
        // Leaves the prompt open until answerPending() is called, so the state in between can be
        // examined.
        f.service.script({Step::neverAnswer()});
        QTest::mouseClick(f.screen()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(f.controller.isAuthenticating());
        QVERIFY(!f.screen()->retryButton()->isEnabled());
        QCOMPARE(f.screen()->retryButton()->text(), QStringLiteral("جارٍ التحقق..."));
        QVERIFY(!f.screen()->serverLoginButton()->isEnabled());
        settle();
        korvi::test::saveScreenshot(&f.window, QStringLiteral("app_lock_authenticating"));

        QTest::mouseClick(f.screen()->retryButton(), Qt::LeftButton);
        QCOMPARE(f.service.authenticateCalls(), 1);
        f.service.answerPending(true);
        QTRY_VERIFY(!f.controller.locked());
        // Two counters for two layers: the first shows that the gate did not run the action again,
        // the second that the device was not asked again.
        QCOMPARE(f.retries, 1);
        QCOMPARE(f.service.authenticateCalls(), 1);
    }

    void failedActionsShowTheGateError()
    {
        Fixture f;
        QVERIFY(f.show());
        f.lockByIdling();
        f.failRetry = true;
        QTest::mouseClick(f.screen()->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screen()->error(), QStringLiteral("تعذر فتح التطبيق. حاول مرة أخرى."));
        QVERIFY(f.controller.locked());

        // failRetry stays set, but the sign-in action does not read it. The new message has to
        // replace the one left by the retry.
        f.failServerLogin = true;
        QTest::mouseClick(f.screen()->serverLoginButton(), Qt::LeftButton);
        QTRY_COMPARE(f.screen()->error(), QStringLiteral("تعذر الانتقال إلى تسجيل الدخول. حاول مرة أخرى."));
        // The running mark must be cleared after an exception too, or the button would stay
        // disabled and the user could not try again.
        QVERIFY(!f.gate->serverLoginRunning());
        QVERIFY(f.screen()->serverLoginButton()->isEnabled());
        QVERIFY(f.controller.locked());
        settle();
        korvi::test::saveScreenshot(&f.window, QStringLiteral("app_lock_error"));
    }

    void serverSignInRunsOnceAndLeavesTheLock()
    {
        Fixture f;
        QVERIFY(f.show());
        f.lockByIdling();
        f.holdServerLogin = true;
        QTest::mouseClick(f.screen()->serverLoginButton(), Qt::LeftButton);
        QVERIFY(f.gate->serverLoginRunning());
        QVERIFY(!f.screen()->serverLoginButton()->isEnabled());
        QVERIFY(!f.screen()->retryButton()->isEnabled());
        // click() goes through the button itself, without a mouse position, and Qt ignores it on a
        // disabled button. The counter must stay at 1.
        f.screen()->serverLoginButton()->click();
        QCOMPARE(f.serverLogins, 1);

        // An interval of 0 fires on the next pass of the event loop and lets the waiting sign-in
        // go on.
        f.release.start(0);
        QTRY_VERIFY(!f.gate->serverLoginRunning());
        QVERIFY(!f.controller.locked());
        QVERIFY(!f.controller.sessionActive());
        QCOMPARE(f.serverLogins, 1);
        // Signed out: being away no longer locks.
        f.lifecycle.report(KorviAppLifecycleState::Hidden);
        // Ten minutes, far more than the 91 seconds that locked a live session.
        f.clock.advanceMs(600'000);
        f.lifecycle.report(KorviAppLifecycleState::Resumed);
        QVERIFY(!f.controller.locked());
    }

    void lockScreenScreenshot()
    {
        Fixture f;
        f.window.resize(1440, 900);
        QVERIFY(f.show());
        f.lockByIdling();
        QVERIFY(f.screen()->isVisible());
        // Checks that the object name leads to the same button as the accessor. The cast gives
        // both sides the one type QCOMPARE asks for.
        QCOMPARE(f.screen()->findChild<QWidget *>(QStringLiteral("korvi-app-lock-retry")),
                 static_cast<QWidget *>(f.screen()->retryButton()));
        settle();
        korvi::test::saveScreenshot(&f.window, QStringLiteral("app_lock_screen"));
    }
};

// Widgets need a QApplication, which this main function creates.
QTEST_MAIN(TestAppLockGate)
#include "tst_app_lock_gate.moc"
