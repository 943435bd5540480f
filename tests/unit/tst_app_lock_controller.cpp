/*
 * Checks the app lock from stored settings up to the device prompt. The controller loads its
 * settings in bootstrap, asks the authenticator to confirm the user, and restores the session only
 * after that. While running it notes when the app leaves the foreground and locks on return if the
 * time-out has passed on the monotonic clock. The Lock fixture wires the real controller, settings
 * store and authenticator to a fake service, clock and preferences. Preferences and scripted
 * answers must therefore be set before start, and time passes only when a test advances the clock,
 * apart from the authenticator's real time limit.
 */
#include "packages/korvi_mobile_security/korvi_app_lock_controller.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/clock.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_preferences_store.h"
#include "tests/unit/task_outcome.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace std::chrono_literals;
using korvi::platform::DeviceAuthenticationError;
using korvi::platform::FakeClock;
using korvi::platform::FakeDeviceAuthenticationService;
using korvi::platform::MemoryPreferencesStore;
using korvi::security::KorviAppLifecycleState;
using korvi::security::KorviAppLockBootstrapResult;
using korvi::security::KorviAppLockController;
using korvi::security::KorviAppLockSettings;
using korvi::security::KorviDeviceAuthenticationResult;
using korvi::security::KorviDeviceAuthenticationStatus;
using korvi::security::KorviDeviceAuthenticator;
using korvi::security::LocalAuthDeviceAuthenticator;
using korvi::security::SharedPreferencesKorviAppLockSettingsStore;
using korvi::test::outcomeOf;
using Step = FakeDeviceAuthenticationService::Step;
using Status = KorviDeviceAuthenticationStatus;

// Lets device steps and statuses be used as test columns. Both declarations have to stand at
// global scope, before the tables that use them.
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(KorviDeviceAuthenticationStatus)

namespace {

// Taken from the store's own constants, so the tests write under the names that load reads.
const QString enabledKey = QString::fromLatin1(SharedPreferencesKorviAppLockSettingsStore::enabledKey);
const QString timeoutKey = QString::fromLatin1(SharedPreferencesKorviAppLockSettingsStore::timeoutSecondsKey);

QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

QCoro::Task<bool> failToAnswer()
{
    // The co_return after the throw is never reached, but it makes the function a coroutine.
    // Without it the exception would leave the call itself instead of arriving through the
    // returned task.
    throw std::runtime_error("secure store unreadable");
    co_return false;
}

// The controller over the scripted device service, with a fake clock and an
// in-memory preferences store; counts restores.
struct Lock
{
    // The order of the members matters. They are constructed from top to bottom, and settings,
    // authenticator and controller are handed references to members above them. Destruction runs
    // the other way, so the controller goes before what it refers to.
    MemoryPreferencesStore preferences;
    SharedPreferencesKorviAppLockSettingsStore settings{preferences};
    FakeDeviceAuthenticationService service;
    // The limit runs in real time, not on the fake clock. It is short so that a step which never
    // answers ends the test quickly.
    LocalAuthDeviceAuthenticator authenticator{service, 200ms};
    FakeClock clock;
    KorviAppLockController controller{authenticator, settings, clock};
    int restores = 0;

    // Runs the whole start-up and returns its result. The first argument says whether a sign-in is
    // stored, the second is what restoring it yields; nullopt stands for a session that could not
    // be restored.
    KorviAppLockBootstrapResult<QString> start(bool stored,
                                               std::optional<QString> restored = QStringLiteral("s"))
    {
        auto task = controller.bootstrap<QString>([stored] { return answer(stored); },
                                                  [this, restored]() -> QCoro::Task<std::optional<QString>> {
                                                      // The captures live in the lambda object and not in
                                                      // the coroutine's frame, so that object must outlive
                                                      // the task. The counter lets a test prove that
                                                      // restoring was not even tried.
                                                      ++restores;
                                                      co_return restored;
                                                  });
        // The dereference relies on bootstrap ending with a value and not with an exception.
        return *outcomeOf(std::move(task)).value;
    }

    // Signed in and running with the lock guarding the session.
    void running() { controller.markSessionActive(true); }

    // One full absence: leave, let time pass, come back. The controller decides on locking at the
    // last step, and the wait costs no real time.
    void leaveFor(qint64 ms, KorviAppLifecycleState away = KorviAppLifecycleState::Hidden)
    {
        controller.handleLifecycleState(away);
        clock.advanceMs(ms);
        controller.handleLifecycleState(KorviAppLifecycleState::Resumed);
    }
};

// An authenticator that raises instead of answering.
class ThrowingAuthenticator final : public KorviDeviceAuthenticator
{
public:
    QCoro::Task<KorviDeviceAuthenticationResult> authenticate(QString) override
    {
        // Thrown inside a coroutine, so it surfaces where the controller awaits the task and not
        // at the call.
        throw std::runtime_error("bridge broken");
        co_return KorviDeviceAuthenticationResult{};
    }
};

} // namespace

// The app lock's rules: its stored settings, the idle rule on the monotonic
// clock, start-up under the lock, unlocking, and the device bridge's wording
// of every answer of the operating system.
class TestAppLockController final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsFromPreferences_data()
    {
        // An invalid QVariant means that the key is absent from the preferences.
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("timeout");
        QTest::addColumn<bool>("expectEnabled");
        QTest::addColumn<qint64>("expectSeconds");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << true << qint64(90);
        // A negative number is no usable time-out and gives the default of 90. Zero in the next
        // row is a legal setting and must not be taken for a missing one.
        QTest::newRow("negative time-out") << QVariant() << QVariant(-5) << true << qint64(90);
        QTest::newRow("zero kept") << QVariant() << QVariant(0) << true << qint64(0);
        QTest::newRow("switched off") << QVariant(false) << QVariant(30) << false << qint64(30);
        // What QSettings hands back from an INI file.
        QTest::newRow("texts of an ini file")
            << QVariant(QStringLiteral("false")) << QVariant(QStringLiteral("45")) << false << qint64(45);
        // A plain conversion of "soon" would give 0, a legal time-out, so the store has to tell a
        // failed conversion from a stored zero. An unreadable switch leaves the lock on.
        QTest::newRow("unreadable values")
            << QVariant(QStringLiteral("maybe")) << QVariant(QStringLiteral("soon")) << true << qint64(90);
    }

    void settingsFromPreferences()
    {
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, timeout);
        QFETCH(bool, expectEnabled);
        QFETCH(qint64, expectSeconds);
        MemoryPreferencesStore preferences;
        // An invalid value is not written at all, so the row really tests a missing key.
        if (enabled.isValid())
            preferences.setValue(enabledKey, enabled);
        if (timeout.isValid())
            preferences.setValue(timeoutKey, timeout);
        const KorviAppLockSettings settings = SharedPreferencesKorviAppLockSettingsStore(preferences).load();
        QCOMPARE(settings.enabled, expectEnabled);
        QCOMPARE(qint64(settings.timeout.count()), expectSeconds);
    }

    void idleRule_data()
    {
        QTest::addColumn<qint64>("timeoutSeconds");
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("locks");
        // The lock falls when the time away is at least the time-out: 89,999 ms is below 90,000
        // and does not lock, 90,000 is equal and does. With a time-out of 0, an absence of 0 ms is
        // already enough.
        QTest::newRow("89.999 s of 90") << qint64(90) << qint64(89'999) << false;
        QTest::newRow("1:30 of 90 s") << qint64(90) << qint64(90'000) << true;
        QTest::newRow("time-out 0, back at once") << qint64(0) << qint64(0) << true;
    }

    void idleRule()
    {
        QFETCH(qint64, timeoutSeconds);
        QFETCH(qint64, awayMs);
        QFETCH(bool, locks);
        Lock lock;
        // Written before start, because the settings are loaded during bootstrap. start(false)
        // shows no prompt, and running then marks the session that the idle rule guards.
        lock.preferences.setValue(timeoutKey, timeoutSeconds);
        lock.start(false);
        lock.running();
        lock.leaveFor(awayMs);
        QCOMPARE(lock.controller.locked(), locks);
        // The mark is cleared on return, locked or not. Since the first departure counts, a mark
        // left behind would add earlier time to the next absence.
        QCOMPARE(lock.controller.backgroundedAtMs(), std::nullopt);
    }

    void firstDepartureCounts()
    {
        Lock lock;
        lock.start(false);
        lock.running();
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Hidden);
        lock.clock.advanceMs(60'000);
        // The second state away must not restart the count. From Hidden it is 60 + 35 = 95 s, over
        // the default 90; counted from here it would be 35 s and no lock.
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Inactive);
        lock.clock.advanceMs(35'000);
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Resumed);
        QVERIFY(lock.controller.locked());
    }

    void wallClockDoesNotCount()
    {
        Lock lock;
        lock.start(false);
        lock.running();
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Paused);
        // Moves the date and time by an hour but not the monotonic clock, so the absence is 0 s
        // long. Changing the device's time therefore does not trigger the lock.
        lock.clock.setNow(lock.clock.now().addSecs(3600));
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Resumed);
        QVERIFY(!lock.controller.locked());
    }

    void idleRuleIgnoredWhenNothingIsGuarded_data()
    {
        // The absence is 600 s, far beyond the default 90, so only the switched-off lock or the
        // missing session can explain why nothing locks.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("sessionActive");
        QTest::newRow("lock switched off") << false << true;
        QTest::newRow("no session") << true << false;
    }

    void idleRuleIgnoredWhenNothingIsGuarded()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, sessionActive);
        Lock lock;
        lock.preferences.setValue(enabledKey, enabled);
        lock.start(false);
        lock.controller.markSessionActive(sessionActive);
        lock.leaveFor(600'000);
        QVERIFY(!lock.controller.locked());
    }

    void startWithoutStoredSignIn()
    {
        Lock lock;
        const auto result = lock.start(false, std::nullopt);
        QCOMPARE(result.session, std::nullopt);
        // With no sign-in stored there is nothing to protect, and the user is not asked to confirm
        // anything.
        QCOMPARE(lock.service.authenticateCalls(), 0);
        QVERIFY(!lock.controller.locked());
        QVERIFY(!lock.controller.sessionActive());
    }

    void startWithLockSwitchedOffNeverAsksTheDevice()
    {
        Lock lock;
        lock.preferences.setValue(enabledKey, false);
        const auto result = lock.start(true);
        QCOMPARE(result.session, std::optional<QString>(QStringLiteral("s")));
        QCOMPARE(lock.service.authenticateCalls(), 0);
        QVERIFY(!lock.controller.locked());
        // The switch also turns off the idle rule: an hour away leaves the restored session open.
        lock.leaveFor(3'600'000);
        QVERIFY(!lock.controller.locked());
    }

    void startConfirmedRestoresTheSession()
    {
        Lock lock;
        // The spy has to exist before start, since the changes it counts happen during bootstrap.
        QSignalSpy changes(&lock.controller, &KorviAppLockController::changed);
        const auto result = lock.start(true);
        QCOMPARE(result.session, std::optional<QString>(QStringLiteral("s")));
        QCOMPARE(lock.service.reasons(), QStringList{KorviAppLockController::reason()});
        QVERIFY(lock.service.lastOptions().has_value());
        // With biometricOnly off, the device's own code can confirm the user as well, which
        // matters where no biometrics are enrolled.
        QVERIFY(!lock.service.lastOptions()->biometricOnly);
        QVERIFY(!lock.service.lastOptions()->useErrorDialogs);
        QVERIFY(lock.controller.sessionActive());
        QVERIFY(!lock.controller.locked());
        QVERIFY(!lock.controller.isAuthenticating());
        // A lower bound, so further notifications do not break the test.
        QVERIFY(changes.count() >= 3); // locked, authenticating, done
    }

    void startNotConfirmedRestoresNothing_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<Status>("status");
        QTest::newRow("refused") << Step::refuse() << Status::Failed;
        QTest::newRow("cancelled") << Step::serviceError(DeviceAuthenticationError::Kind::UserCanceled, {})
                                   << Status::Cancelled;
        QTest::newRow("no device credential")
            << Step::serviceError(DeviceAuthenticationError::Kind::PasscodeNotSet, {}) << Status::Unavailable;
        // The service stays silent, and the authenticator's 200 ms limit turns that into Failed.
        QTest::newRow("no answer at all") << Step::neverAnswer() << Status::Failed;
    }

    void startNotConfirmedRestoresNothing()
    {
        QFETCH(Step, step);
        QFETCH(Status, status);
        Lock lock;
        // The script has to be in place before start, which uses up the step in its prompt.
        lock.service.script({step});
        const auto result = lock.start(true);
        QCOMPARE(result.session, std::nullopt);
        // The stored session must not even be read until the user is confirmed. It still counts as
        // active, and the controller stays locked, which sets this case apart from having no
        // sign-in.
        QCOMPARE(lock.restores, 0);
        QVERIFY(lock.controller.locked());
        QVERIFY(lock.controller.sessionActive());
        QVERIFY(!lock.controller.isAuthenticating());
        // If the suspension outlasted the prompt, later lifecycle changes would be ignored and the
        // idle rule would be dead.
        QVERIFY(!lock.controller.lifecycleSuspended());
        QCOMPARE(lock.controller.lastResult()->status, status);
    }

    void startNothingRestoredLeavesTheSessionInactive()
    {
        Lock lock;
        const auto result = lock.start(true, std::nullopt);
        QCOMPARE(result.session, std::nullopt);
        // The user was confirmed and the restore did run, but it gave nothing. The lock is lifted,
        // because no session is left to guard.
        QCOMPARE(lock.restores, 1);
        QVERIFY(!lock.controller.sessionActive());
        QVERIFY(!lock.controller.locked());
    }

    void startWithUnreadableStoreEndsWithoutSession()
    {
        Lock lock;
        // The second lambda contains no co_ keyword and so is not a coroutine: if called, it
        // throws straight out of the call instead of through a task.
        auto task = lock.controller.bootstrap<QString>(
            [] { return failToAnswer(); },
            []() -> QCoro::Task<std::optional<QString>> { throw std::runtime_error("cache unreadable"); });
        const auto outcome = outcomeOf(std::move(task));
        // bootstrap absorbs the failure: start-up ends normally, unlocked and without a session,
        // and no prompt appears.
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->session, std::nullopt);
        QVERIFY(!lock.controller.locked());
        QCOMPARE(lock.service.authenticateCalls(), 0);
    }

    void unlockRefusedWhileThePromptIsUp()
    {
        Lock lock;
        lock.service.script({Step::neverAnswer()});
        // start is not called, so the controller works with its default settings; the 90 s away
        // below just reach the default time-out.
        lock.controller.markSessionActive(true);
        lock.leaveFor(90'000);
        QVERIFY(lock.controller.locked());

        bool firstDone = false;
        bool firstResult = true;
        auto first = lock.controller.unlock();
        first.then([&](bool value) {
            firstDone = true;
            firstResult = value;
        });
        // unlock has already run up to the prompt when it returns its task, so the state can be
        // checked without running the event loop.
        QVERIFY(lock.controller.isAuthenticating());
        QVERIFY(lock.controller.lifecycleSuspended());
        // Lifecycle changes are ignored while the prompt is up.
        lock.leaveFor(0);
        // A system prompt can itself push the app out of the foreground. Counted as a departure,
        // it could lock the app again just as the user confirms.
        QVERIFY(lock.controller.backgroundedAtMs() == std::nullopt);

        // The second unlock answers false at once and opens no second prompt, so the call count
        // stays at 1.
        QCOMPARE(*outcomeOf(lock.controller.unlock()).value, false);
        QCOMPARE(lock.service.authenticateCalls(), 1);

        // Must come within the fixture's 200 ms limit, or the authenticator gives up and reports
        // Failed.
        lock.service.answerPending(true);
        QTRY_VERIFY(firstDone);
        QVERIFY(firstResult);
        QVERIFY(!lock.controller.locked());
        QVERIFY(!lock.controller.isAuthenticating());
    }

    void unlockRaisesWhatTheAuthenticatorRaised()
    {
        MemoryPreferencesStore preferences;
        SharedPreferencesKorviAppLockSettingsStore settings(preferences);
        // The Lock fixture is tied to the authenticator over the fake service, so the controller
        // is assembled by hand around one that throws.
        ThrowingAuthenticator authenticator;
        FakeClock clock;
        KorviAppLockController controller(authenticator, settings, clock);
        controller.markSessionActive(true);
        const auto outcome = outcomeOf(controller.unlock());
        QVERIFY(outcome.failedWith<std::runtime_error>());
        // Both flags must be reset on the way out of the exception. Left set, the first would
        // refuse each later unlock and the second would keep lifecycle changes ignored.
        QVERIFY(!controller.isAuthenticating());
        QVERIFY(!controller.lifecycleSuspended());
    }

    void markSessionActiveUnlocksAndForgetsTheTimeAway()
    {
        Lock lock;
        // A refused start is the way into the locked state here; ending the session then lifts the
        // lock, as nothing is guarded any more.
        lock.service.script({Step::refuse()});
        lock.start(true);
        QVERIFY(lock.controller.locked());
        lock.controller.markSessionActive(false);
        QVERIFY(!lock.controller.locked());
        QVERIFY(!lock.controller.sessionActive());

        lock.controller.markSessionActive(true);
        lock.controller.handleLifecycleState(KorviAppLifecycleState::Hidden);
        // Marking the session active while the app is away wipes the recorded departure, so the
        // time before it does not count on return.
        lock.controller.markSessionActive(true);
        QCOMPARE(lock.controller.backgroundedAtMs(), std::nullopt);
    }

    void disposedControllerTellsNoOne()
    {
        Lock lock;
        QSignalSpy changes(&lock.controller, &KorviAppLockController::changed);
        lock.controller.dispose();
        lock.controller.markSessionActive(true);
        lock.leaveFor(100'000);
        // dispose silences the signal but not the logic: 100 s is over the default 90, so the
        // state still changes to locked while the spy stays at zero.
        QVERIFY(lock.controller.locked());
        QCOMPARE(changes.count(), 0);
    }

    void deviceAnswersAsResults_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<Step>("step");
        QTest::addColumn<Status>("status");
        // An empty text here means that the result carries no message.
        QTest::addColumn<QString>("message");
        using Kind = DeviceAuthenticationError::Kind;
        QTest::newRow("confirmed") << true << Step::confirm() << Status::Authenticated << QString();
        QTest::newRow("refused") << true << Step::refuse() << Status::Failed << QString();
        // The scripted confirmation is not reached: the support question comes first, and a device
        // without support gives Unavailable with no prompt.
        QTest::newRow("device without authentication")
            << false << Step::confirm() << Status::Unavailable << QString();
        QTest::newRow("user cancelled")
            << true << Step::serviceError(Kind::UserCanceled, QStringLiteral("closed")) << Status::Cancelled
            << QStringLiteral("closed");
        QTest::newRow("system cancelled")
            << true << Step::serviceError(Kind::SystemCanceled, QStringLiteral("x")) << Status::Cancelled
            << QStringLiteral("x");
        QTest::newRow("user chose another way")
            << true << Step::serviceError(Kind::UserFallback, QStringLiteral("x")) << Status::Cancelled
            << QStringLiteral("x");
        QTest::newRow("no credential set")
            << true << Step::serviceError(Kind::PasscodeNotSet, QStringLiteral("x")) << Status::Unavailable
            << QStringLiteral("x");
        QTest::newRow("nothing enrolled")
            << true << Step::serviceError(Kind::NotEnrolled, QStringLiteral("x")) << Status::Unavailable
            << QStringLiteral("x");
        QTest::newRow("no hardware") << true << Step::serviceError(Kind::NotAvailable, QStringLiteral("x"))
                                     << Status::Unavailable << QStringLiteral("x");
        // Busy hardware and a lock-out count as Failed. Unavailable is for a device with no
        // credential, nothing enrolled or no hardware.
        QTest::newRow("hardware busy")
            << true << Step::serviceError(Kind::TemporarilyUnavailable, QStringLiteral("busy"))
            << Status::Failed << QStringLiteral("busy");
        QTest::newRow("locked out") << true << Step::serviceError(Kind::LockedOut, QStringLiteral("x"))
                                    << Status::Failed << QStringLiteral("x");
        // An error that is not a DeviceAuthenticationError also ends as a Failed result with its
        // text, so the caller gets no exception.
        QTest::newRow("service crashed") << true << Step::otherError(QStringLiteral("channel closed"))
                                         << Status::Failed << QStringLiteral("channel closed");
    }

    void deviceAnswersAsResults()
    {
        QFETCH(bool, supported);
        QFETCH(Step, step);
        QFETCH(Status, status);
        QFETCH(QString, message);
        FakeDeviceAuthenticationService service;
        service.setSupported(supported);
        service.script({step});
        LocalAuthDeviceAuthenticator authenticator(service, 200ms);
        const auto outcome = outcomeOf(authenticator.authenticate(QStringLiteral("why")));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->status, status);
        // value_or makes an absent message and an empty one look alike, so this check does not
        // tell them apart.
        QCOMPARE(outcome.value->message.value_or(QString()), message);
        QCOMPARE(service.authenticateCalls(), supported ? 1 : 0);
    }

    void silentServiceEndsAsFailedWithinTheLimit_data()
    {
        // The limit has to cover both questions to the service: whether the device supports
        // authentication, and the prompt itself.
        QTest::addColumn<bool>("hangOnSupportQuestion");
        QTest::newRow("prompt never answers") << false;
        QTest::newRow("support question never answers") << true;
    }

    void silentServiceEndsAsFailedWithinTheLimit()
    {
        QFETCH(bool, hangOnSupportQuestion);
        FakeDeviceAuthenticationService service;
        if (hangOnSupportQuestion)
            service.setSupport(Step::neverAnswer());
        // No script is set, so the prompt takes the fallback step.
        service.setFallback(Step::neverAnswer());
        LocalAuthDeviceAuthenticator authenticator(service, 50ms);
        // The 10 s are the test's own patience, far above the authenticator's 50 ms, so a slow
        // machine does not fail it.
        const auto outcome = outcomeOf(authenticator.authenticate(QStringLiteral("why")), 10s);
        // Checked before the value is read, since an unfinished task would have none.
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.value->status, Status::Failed);
        QVERIFY(outcome.value->message.has_value());
    }
};

QTEST_GUILESS_MAIN(TestAppLockController)
#include "tst_app_lock_controller.moc"
