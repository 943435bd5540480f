/*
 * Drives the complete pharmacy application against a local server and checks both what the user
 * sees and what remains in the stores. One set of platform services, one server and one offline
 * runtime serve the whole run, while each test creates its own harness, which clears the stored
 * sign-in and can stop and start the application to imitate a restart. A test acts through widgets
 * or through the application's own tasks, waits until the boot has settled on an expected page,
 * and then reads session, scope and store. The server's address has to be exported before the
 * runtime is created, and the runtime has to exist before the first application object. Because
 * server state carries over between tests, armed faults are cleared again and sales are counted
 * against a baseline.
 */
#include "app/desktop/korvi_unified_top_header.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_writes.h"
#include "app/pos/desktop_pos_cart.h"
#include "app/pos/desktop_pos_line.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/auth/pharmacy_choice_tile.h"
#include "app/screens/auth/pharmacy_selection_page.h"
#include "app/screens/network/network_banner.h"
#include "app/screens/sales/desktop_pos_result_model.h"
#include "app/screens/shell/management_desktop_shell.h"
#include "app/screens/startup/account_security_page.h"
#include "app/screens/startup/active_pharmacy_selection_store.h"
#include "app/screens/startup/korvi_pharmacy_app.h"
#include "app/screens/startup/organization_location_gate.h"
#include "app/screens/startup/pharmacy_switch_dialog.h"
#include "app/services/auth_api.h"
#include "app/ui/brand_splash_page.h"
#include "app/ui/korvi_question_dialog.h"
#include "app/widgets/korvi_snack_bar.h"
#include "packages/korvi_mobile_design_system/korvi_auth_scaffold.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/korvi_app_lock_controller.h"
#include "packages/korvi_mobile_security/korvi_app_lock_gate.h"
#include "packages/korvi_mobile_security/local_auth_device_authenticator.h"
#include "packages/korvi_mobile_security/shared_preferences_korvi_app_lock_settings_store.h"
#include "platform/connectivity_source.h"
#include "platform/fake_device_authentication_service.h"
#include "platform/memory_secure_store.h"
#include "platform/platform_services.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/unit/task_outcome.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <memory>

using korvi::offline::OfflineRuntime;
using korvi::platform::Connectivity;
using korvi::platform::FakeConnectivitySource;
using korvi::platform::FakeDeviceAuthenticationService;
using korvi::platform::PlatformServices;
using korvi::security::LocalAuthDeviceAuthenticator;
using korvi::security::SharedPreferencesKorviAppLockSettingsStore;
using korvi::services::AuthApi;
using korvi::test::DevServer;
using Page = KorviPharmacyApp::Page;
using Step = FakeDeviceAuthenticationService::Step;

namespace {

// The tests sign in to all three accounts below with this password. The account that must change
// it stops accepting it on the shared server once its test has succeeded.
const QString password = QStringLiteral("Korvi@2026");
// Has two approved pharmacies, so a sign-in without a stored choice stops at the selection page.
const QString owner = QStringLiteral("07700000001");
// Has a single approved pharmacy, so the sign-in goes to the shell without a selection page.
const QString staff = QStringLiteral("07700000002");
const QString mustChange = QStringLiteral("07700000005");
const QString choiceKey = QString::fromLatin1(ActivePharmacySelectionStore::storageKey);
// An upper bound and not a pause: the waits return as soon as their condition holds, so a generous
// value costs time only when something fails.
constexpr int transitionLimitMs = 20000;

// A secure store whose every access fails, as a broken keyring does.
class BrokenSecureStore final : public korvi::platform::SecureStore
{
public:
    // Throws instead of returning an empty optional, so the application meets an exception and not
    // merely a missing entry.
    std::optional<QString> read(const QString &) override { throw std::runtime_error("keyring locked"); }
    // A refused write could also be reported as false; throwing exercises the harder of the two
    // paths.
    bool write(const QString &, const QString &) override { throw std::runtime_error("keyring locked"); }
    bool remove(const QString &) override { throw std::runtime_error("keyring locked"); }
    QString backendName() const override { return QStringLiteral("broken"); }
};

// The services and the offline runtime of the whole run, as in the
// process: the runtime is set up once and outlives every application object
// the tests start, which is what a restart of the application sees of it.
struct Process
{
    // Declared before the services because they are built from its path. Members are destroyed in
    // reverse order, so the folder is removed after the services have gone.
    QTemporaryDir folder;
    PlatformServices services = PlatformServices::createForTests(folder.path());

    static Process &instance()
    {
        // Built at the first call, which initTestCase makes, and so after QTEST_MAIN has created
        // the application object. Later calls return the same services, and with them whatever
        // earlier tests stored.
        static Process process;
        return process;
    }
};

// The application against the local backend with in-memory stores that
// survive a restart, as the device's keyring and settings do. Each test
// starts signed out.
struct Harness
{
    PlatformServices &services = Process::instance().services;
    // The store handed to the next application object. A test may point it elsewhere before
    // start(); stored() and the constructor's clean-up keep using the shared store regardless.
    korvi::platform::SecureStore *appSecureStore = services.secureStore.get();
    // Must come before the authenticator, which is built from it. Tests script its answers and
    // count how often it was asked.
    FakeDeviceAuthenticationService device;
    LocalAuthDeviceAuthenticator authenticator{device};
    // Both update hooks are read when start() builds the environment, so a test has to assign them
    // before that call.
    KorviPharmacyApp::UpdateCheck updateCheck;
    KorviPharmacyApp::UpdateDialog updateDialog;
    std::unique_ptr<KorviPharmacyApp> app;
    // The page changes since the last start(), in order. Changes made inside the application's
    // constructor are not in it, because the signal is connected afterwards.
    QList<Page> pages;

    // Prepares the shared services but starts nothing, which leaves the test free to change hooks
    // or stores first.
    explicit Harness(bool lockEnabled = false)
    {
        // Written for both values, because the preferences outlive a test: lockAtStart leaves the
        // lock on, and the following test would otherwise start with it.
        setLockEnabled(lockEnabled);
        // Just these entries are removed. Everything else in the shared services carries over from
        // one test to the next.
        for (const char *key :
             {AuthApi::tokenKey, AuthApi::cachedSessionKey, AuthApi::cachedSessionVerifiedAtKey,
              ActivePharmacySelectionStore::storageKey})
            services.secureStore->remove(QString::fromLatin1(key));
    }

    // Ends the application while the device, the authenticator and the hooks it was given still
    // exist; leaving it to member destruction would skip the wait for running work.
    ~Harness() { stop(); }

    // Changes the stored setting alone. lockAtStart calls it while an application is running and
    // then restarts, so that the next one begins with the new value.
    void setLockEnabled(bool enabled)
    {
        services.preferences->setValue(
            QString::fromLatin1(SharedPreferencesKorviAppLockSettingsStore::enabledKey), enabled);
    }

    // Creates and shows a new application object over the harness's current stores and hooks. An
    // earlier one has to be stopped first, since the new object is constructed before the
    // assignment would release the old.
    void start()
    {
        // Cleared per start, so a test can say which pages a restart did not pass through.
        pages.clear();
        // The prompt delay is zero so that tests of the update prompt need to let queued work run
        // and not wait for real time.
        KorviPharmacyApp::Environment environment{
            .secureStore = *appSecureStore,
            .preferences = *services.preferences,
            .clock = *services.clock,
            .authenticator = authenticator,
            .updateCheck = updateCheck,
            .updateDialog = updateDialog,
            .updatePromptDelay = std::chrono::milliseconds(0),
        };
        app = std::make_unique<KorviPharmacyApp>(environment);
        // The application is also the context object, so the connection ends together with it and
        // the recorder is not called for an object that is gone.
        QObject::connect(app.get(), &KorviPharmacyApp::pageChanged, app.get(),
                         [this] { pages.append(app->page()); });
        app->resize(1440, 900);
        app->show();
    }

    // Lets running work end before the application and its runtime go.
    void stop()
    {
        // Waits for a running synchronisation, because it belongs to the shared runtime and would
        // otherwise run on into the next application object. Reaching the limit only logs a
        // warning; the teardown goes on. Without a runtime there is nothing to wait for.
        if (OfflineRuntime::hasInstance() &&
            !QTest::qWaitFor([] { return !OfflineRuntime::instance().syncRunning(); }, transitionLimitMs))
            qWarning("A synchronisation was still running at the end of the test");
        app.reset();
        // Objects released with deleteLater during the teardown are deleted here, since no event
        // loop may run before the next start. Otherwise leftovers of this application would still
        // exist beside its successor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Replaces the application object alone: the stores, the runtime and the scripted device stay
    // as they are.
    void restart()
    {
        stop();
        start();
    }

    // Asks for both boot flags as well as the page, so that a wait does not end on a page that is
    // showing while a boot is still in progress. Needs a started application.
    bool settledOn(Page page) const { return app->bootFinished() && !app->booting() && app->page() == page; }

    // Gives null when another page is current, so callers check the result. The shell is not
    // itself the current page of Management but sits inside it, which is why tests look for it
    // with findChild.
    template<typename T> T *pageAs() const { return qobject_cast<T *>(app->currentPage()); }

    // Reads the shared store and not appSecureStore; an empty optional means that the key is
    // absent.
    std::optional<QString> stored(const QString &key) const { return services.secureStore->read(key); }

    // Types into the real sign-in page and presses its button. It returns while the sign-in is
    // still running, so the caller waits with settledOn for the page it expects. A failed check
    // here leaves this helper only, not the calling test.
    void signIn(const QString &phone, const QString &typed = password)
    {
        auto *login = pageAs<LoginPage>();
        QVERIFY(login != nullptr);
        login->scaffold()->phoneField()->setText(phone);
        login->scaffold()->passwordField()->setText(typed);
        login->scaffold()->submitButton()->click();
    }

    // Counts tiles from zero in the order of the page, so 1 is the second pharmacy. Like signIn it
    // does not wait for the result.
    void choose(int index)
    {
        auto *selection = pageAs<PharmacySelectionPage>();
        QVERIFY(selection != nullptr);
        QVERIFY(index < selection->tiles().size());
        QTest::mouseClick(selection->tiles().at(index), Qt::LeftButton);
    }

    QString snackText() const
    {
        KorviSnackBar *bar = KorviSnackBar::current(app.get());
        // A missing bar and a hidden one both give an empty text, so a bar left over from an
        // earlier message does not count.
        return bar != nullptr && bar->isVisible() ? bar->text() : QString();
    }
};

} // namespace

// The application object driven offscreen against the local backend: the
// start, the sign-in, the pharmacy choice and switch, the sign-out, the
// restart with a kept sign-in, the forced password change, the lock at start
// and the stored pharmacy choice.
class TestPharmacyApp final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order matters: theme before any widget, server before its address is exported, address
    // before the runtime is created. If a check fails here, Qt Test runs none of the test
    // functions.
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        // The application and its runtime take the backend from here.
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        PlatformServices &services = Process::instance().services;
        // The fake source is what createForTests is expected to supply; the cast does not verify
        // it. Tests that take the network away must set it back to Available, since the source is
        // shared.
        static_cast<FakeConnectivitySource &>(*services.connectivity).set(Connectivity::Available);
        OfflineRuntime::setUpInstance(OfflineRuntime::createSystem(services));
    }

    void cleanupTestCase()
    {
        // Runs the event loop a little longer so that work still queued can finish while the
        // runtime exists. The server goes later still, as a member of the test object.
        QTest::qWait(200);
        OfflineRuntime::tearDownInstance();
    }

    // Follows one owner through a whole visit: sign-in, choice, switch to the other pharmacy,
    // sign-out and a new sign-in. Each stage relies on the state that the one before it left.
    void ownerChoosesSwitchesAndSignsOut()
    {
        Harness harness;
        harness.start();
        QCOMPARE(harness.app->page(), Page::Splash);
        // The picture shows the splash as it stands once its entry has played.
        if (auto *splash = harness.app->findChild<BrandSplashPage *>())
            splash->entryAnimation()->setCurrentTime(splash->entryAnimation()->duration());
        korvi::test::saveScreenshot(harness.app.get(), QStringLiteral("app-splash"));
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(), QStringLiteral("signed-out"));

        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
        // The lock already treats the user as signed in here, before a pharmacy has been chosen.
        QVERIFY(harness.app->appLock().sessionActive());
        harness.choose(1);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);

        // A copy, because the application's own session changes with the switch below and the old
        // ids are still needed then.
        const AuthSession first = *harness.app->session();
        QVERIFY(first.approvedPharmacyId().has_value());
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(), KorviPharmacyApp::scopeKeyOf(first));
        // A missing choice turns into an empty text, then an empty object, then the id 0, so the
        // comparison below fails with a readable message and does not crash.
        const auto choice =
            QJsonDocument::fromJson(harness.stored(choiceKey).value_or(QString()).toUtf8()).object();
        QCOMPARE(choice.value(QStringLiteral("pharmacy_id")).toInteger(), *first.approvedPharmacyId());
        // A guarded pointer turns null when the shell is deleted, which is how the test later
        // proves that the old shell is gone.
        QPointer<ManagementDesktopShell> firstRoot =
            harness.app->currentPage()->findChild<ManagementDesktopShell *>();
        QVERIFY(firstRoot != nullptr);
        korvi::test::saveScreenshot(harness.app.get(), QStringLiteral("app-root-after-sign-in"));

        // Choosing the active pharmacy again changes nothing.
        auto same = korvi::test::outcomeOf(harness.app->selectPharmacy(*first.approvedPharmacyId()));
        QVERIFY(same.finished && !same.error);
        // The same pointer means that the shell was kept and not built again.
        QCOMPARE(harness.app->currentPage()->findChild<ManagementDesktopShell *>(), firstRoot);

        // The shell's pharmacy switch goes through the dialog; the new
        // scope gets a new shell.
        firstRoot->switchPharmacy();
        PharmacySwitchDialog *dialog = nullptr;
        // The assignment sits inside the condition so that each retry looks again; the dialog may
        // exist before it is visible, hence both checks.
        QTRY_VERIFY((dialog = harness.app->findChild<PharmacySwitchDialog *>()) != nullptr &&
                    dialog->isVisible());
        // Takes whichever of the first two pharmacies is not active. With the active one at
        // position 0 this is the entry at 1, otherwise the entry at 0, so the test does not depend
        // on the tiles having the session's order.
        const qint64 otherId = first.approvedPharmacies().at(0).id == *first.approvedPharmacyId()
                                   ? first.approvedPharmacies().at(1).id
                                   : first.approvedPharmacies().at(0).id;
        // Found by the id in its object name, again independent of the order in which the dialog
        // lists the pharmacies.
        auto *otherButton =
            dialog->findChild<QAbstractButton *>(QStringLiteral("pharmacy-choice-%1").arg(otherId));
        QVERIFY(otherButton != nullptr);
        QTest::mouseClick(otherButton, Qt::LeftButton);
        // Management is already the page before the switch begins, so the page alone would end
        // this wait at once; the new pharmacy id is what shows that the switch has happened.
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management) &&
                                     harness.app->session()->approvedPharmacyId() == otherId,
                                 transitionLimitMs);
        QVERIFY(harness.pages.contains(Page::Splash));
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(),
                 KorviPharmacyApp::scopeKeyOf(*harness.app->session()));
        QVERIFY(harness.snackText().startsWith(QStringLiteral("تم تفعيل ")));
        const auto switched =
            QJsonDocument::fromJson(harness.stored(choiceKey).value_or(QString()).toUtf8()).object();
        QCOMPARE(switched.value(QStringLiteral("pharmacy_id")).toInteger(), otherId);

        // Sign-out forgets the token, the cached session and the choice.
        auto *root = harness.app->currentPage()->findChild<ManagementDesktopShell *>();
        QVERIFY(root != nullptr);
        // Waits because the old shell may be deleted on a later turn of the event loop than the
        // one that shows its successor.
        QTRY_VERIFY(firstRoot.isNull());
        // From the account menu of the shell's header.
        QAction *logout = nullptr;
        // Matched by the action's data and not by its label, so the wording can change without
        // breaking the test.
        for (QAction *action : root->header()->accountMenu()->actions()) {
            if (action->data().toString() == u"logout")
                logout = action;
        }
        QVERIFY(logout != nullptr);
        logout->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QVERIFY(!harness.app->session());
        QVERIFY(!harness.app->appLock().sessionActive());
        QVERIFY(!harness.stored(QString::fromLatin1(AuthApi::tokenKey)));
        QVERIFY(!harness.stored(QString::fromLatin1(AuthApi::cachedSessionKey)));
        QVERIFY(!harness.stored(choiceKey));
        // The runtime has left the pharmacy's scope too, and not just the visible page.
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(), QStringLiteral("signed-out"));

        // Signing in again asks for the pharmacy again.
        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
    }

    void restartRestoresTheSignInAndItsChoice()
    {
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
        harness.choose(1);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // Copied before the restart, which destroys the application that holds it.
        const AuthSession before = *harness.app->session();

        harness.restart();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // The history was cleared by the restart, so these two checks speak about the second start
        // alone and not about the first sign-in.
        QVERIFY(!harness.pages.contains(Page::Login));
        QVERIFY(!harness.pages.contains(Page::PharmacySelection));
        QCOMPARE(harness.app->session()->approvedPharmacyId(), before.approvedPharmacyId());
        // An equal token shows that the stored sign-in was taken up again and no new one was made.
        QCOMPARE(harness.app->session()->token(), before.token());
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(), KorviPharmacyApp::scopeKeyOf(before));

        // After a sign-out the next start asks for a sign-in.
        auto signingOut = korvi::test::outcomeOf(harness.app->logout());
        QVERIFY(signingOut.finished && !signingOut.error);
        harness.restart();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
    }

    // A restart shows the kept sign-in at once and confirms it with the
    // server; a confirmed session with changed details reaches the shell.
    void aConfirmedSessionWithChangedDetailsReachesTheShell()
    {
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
        harness.choose(1);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // Kept to show further down that a new name leaves the account in the same offline scope.
        const QString scope = KorviPharmacyApp::scopeKeyOf(*harness.app->session());

        const QByteArray token = harness.app->session()->token().toUtf8();
        // Takes the server's real answer and alters one field, so the confirmed session differs
        // from the cached one in the name and nothing else.
        QJsonObject me =
            m_server
                ->send("GET", QStringLiteral("/api/v1/auth/me"), {}, {{"Authorization", "Bearer " + token}})
                .json();
        QJsonObject user = me.value(QStringLiteral("user")).toObject();
        user.insert(QStringLiteral("name"), QStringLiteral("اسم جديد"));
        me.insert(QStringLiteral("user"), user);
        // Armed before the restart so that the confirming request meets it. The fault answers with
        // status 200 and the edited body, which to the application is an ordinary success.
        QVERIFY(m_server->armFault(DevServer::fault(
            QStringLiteral("GET"), QStringLiteral("/api/v1/auth/me"), QStringLiteral("status"),
            {{"status", 200},
             {"body", QString::fromUtf8(QJsonDocument(me).toJson(QJsonDocument::Compact))}})));

        harness.restart();
        // Looks up page, gate and shell afresh on each call, because any of them may be replaced
        // while the test waits. A link that is missing gives an empty name, which simply means not
        // yet.
        const auto shellName = [&harness]() -> QString {
            auto *gate = harness.pageAs<OrganizationLocationGate>();
            auto *shell = gate != nullptr ? qobject_cast<ManagementDesktopShell *>(gate->child()) : nullptr;
            return shell != nullptr ? shell->session().name() : QString();
        };
        // Waits for the name and not for the page: the page can settle earlier with the cached
        // name still on it.
        QTRY_COMPARE_WITH_TIMEOUT(shellName(), QStringLiteral("اسم جديد"), transitionLimitMs);
        QCOMPARE(KorviPharmacyApp::scopeKeyOf(*harness.app->session()), scope);
        QVERIFY(harness.settledOn(Page::Management));
        // The server is shared, so a fault left armed would change the answers that later tests
        // get.
        QVERIFY(m_server->clearFaults());
    }

    // A kept sign-in that the server refused at start, while the location
    // read of the shown pharmacy waits for a slow server: the read ends with
    // its gate and the sign-in page shows, not the splash for good.
    void aRefusedSignInAtStartEndsTheLocationRead()
    {
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
        harness.choose(1);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // Read before stop(), after which there is no application to ask.
        const QByteArray token = harness.app->session()->token().toUtf8();
        harness.stop();

        // Signs out at the server while no application is running. The device therefore still
        // holds a token and a cached session that the server no longer accepts.
        QCOMPARE(m_server
                     ->send("POST", QStringLiteral("/api/v1/auth/logout"), {},
                            {{"Authorization", "Bearer " + token}})
                     .status,
                 200);
        // The delay of 90 seconds is well above the 20 seconds that the waits allow, so the
        // sign-in page can appear in time only if the application does not wait for the location.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"),
                                                    QStringLiteral("/api/v1/organization/location"),
                                                    QStringLiteral("delay"), {{"delay_ms", 90000}}, 3)));
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        // A count of zero shows that the location read has really ended and was not merely hidden
        // behind the sign-in page.
        QCOMPARE(OfflineRuntime::instance().activeScopedWork(), 0);
        QCOMPARE(OfflineRuntime::instance().activeScopeKey(), QStringLiteral("signed-out"));
        QVERIFY(m_server->clearFaults());
    }

    // The connectivity monitor waits for the end of the boot.
    void networkMonitorStartsAfterTheBoot()
    {
        Harness harness;
        harness.start();
        // The boot may finish inside the constructor when nothing it awaits
        // has to wait; the monitor still starts only on a later turn.
        QVERIFY(!harness.app->networkMonitorStarted());
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QVERIFY(harness.app->bootFinished());
        // The monitor may start some turns after the boot has ended, so this needs a wait of its
        // own.
        QTRY_VERIFY(harness.app->networkMonitorStarted());
    }

    void singlePharmacyGoesStraightToTheRootAndStoresNoChoice()
    {
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        QVERIFY(!harness.pages.contains(Page::PharmacySelection));
        // The choice is stored for accounts that had something to choose; a single pharmacy leaves
        // the key absent.
        QVERIFY(!harness.stored(choiceKey));
        auto *root = harness.app->currentPage()->findChild<ManagementDesktopShell *>();
        QVERIFY(root != nullptr);
        // The shell's switch does nothing with a single pharmacy.
        auto switching = korvi::test::outcomeOf(harness.app->changePharmacy());
        QVERIFY(switching.finished && !switching.error);
        QVERIFY(harness.app->findChild<PharmacySwitchDialog *>() == nullptr);
    }

    // Goes through the forced change twice: first leaving it by signing out, then completing it.
    // The last step changes the password on the shared server, so no later test can sign in to
    // this account with the common one.
    void mustChangePasswordHoldsUntilTheChange()
    {
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(mustChange);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PasswordChange), transitionLimitMs);

        // A restart keeps the demand.
        harness.restart();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PasswordChange), transitionLimitMs);

        // The page is no dead end: somebody else at this PC signs this
        // account out, and a restart then starts signed out.
        auto *forced = harness.pageAs<AccountSecurityPage>();
        QVERIFY(forced != nullptr);
        // The page does some loading after it appears; its button is checked and pressed once that
        // is over.
        QTRY_VERIFY_WITH_TIMEOUT(!forced->isLoading(), transitionLimitMs);
        QVERIFY(forced->signOutButton()->isVisible());
        QTest::mouseClick(forced->signOutButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QVERIFY(!harness.stored(QString::fromLatin1(AuthApi::tokenKey)).has_value());
        harness.restart();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(mustChange);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PasswordChange), transitionLimitMs);

        // Fetched again, because the earlier pointer belongs to a page of an application that the
        // restart has destroyed.
        auto *page = harness.pageAs<AccountSecurityPage>();
        QVERIFY(page != nullptr);
        const QString next = QStringLiteral("Korvi@2027-new");
        page->currentField()->setText(password);
        page->newField()->setText(next);
        // One extra character makes the confirmation differ from the new password. The error is
        // read directly after the click, without a wait, so it has to come from the page itself
        // and not from the server.
        page->confirmationField()->setText(next + QStringLiteral("x"));
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QCOMPARE(page->confirmationError(), AccountSecurityPage::mismatchText());
        QCOMPARE(harness.app->page(), Page::PasswordChange);

        // Only the confirmation is corrected. The submission succeeds because the page kept the
        // other two fields after the mismatch.
        page->confirmationField()->setText(next);
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        QVERIFY(!harness.app->session()->mustChangePassword());

        // The cached session no longer demands the change either.
        harness.restart();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
    }

    void lockAtStart_data()
    {
        QTest::addColumn<bool>("ownerConfirmed");
        QTest::newRow("owner confirmed") << true;
        QTest::newRow("owner refused") << false;
    }

    // With the lock on, a stored sign-in is only restored once the device
    // owner is confirmed; otherwise the lock's server sign-in drops it.
    void lockAtStart()
    {
        // The first start runs with the lock off so that a normal sign-in can fill the stores; the
        // behaviour under test begins with the restart.
        QFETCH(bool, ownerConfirmed);
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);

        harness.setLockEnabled(true);
        // Scripted before the restart, because the question comes during the boot. There is one
        // step for one expected call, which the count below confirms.
        harness.device.script({ownerConfirmed ? Step::confirm() : Step::refuse()});
        harness.restart();
        // Waits for the end of the boot alone, since the refused row does not settle on a page
        // that could be named here.
        QTRY_VERIFY_WITH_TIMEOUT(harness.app->bootFinished(), transitionLimitMs);
        QCOMPARE(harness.device.authenticateCalls(), 1);
        if (ownerConfirmed) {
            QVERIFY(harness.settledOn(Page::Management));
            QVERIFY(!harness.app->appLock().locked());
            QVERIFY(harness.app->appLock().sessionActive());
            return;
        }
        QVERIFY(harness.app->appLock().locked());
        QVERIFY(!harness.app->session());
        // The content below the lock is disabled, so it cannot be operated while the lock stands.
        QVERIFY(!harness.app->lockGate().child()->isEnabled());

        // The way out for someone who cannot unlock the device. Once the task has finished the
        // sign-in page is already there, so the checks below need no wait.
        auto leaving = korvi::test::outcomeOf(harness.app->useServerLogin());
        QVERIFY(leaving.finished && !leaving.error);
        QVERIFY(harness.settledOn(Page::Login));
        QVERIFY(!harness.app->appLock().locked());
        QVERIFY(!harness.stored(QString::fromLatin1(AuthApi::tokenKey)));
    }

    // The network strip stands above the sign-in page and the shell, never
    // on the splash; it says why the application works offline.
    void networkBannerStandsAboveEveryPageButTheSplash()
    {
        auto &connectivity =
            static_cast<FakeConnectivitySource &>(*Process::instance().services.connectivity);
        connectivity.set(Connectivity::Unavailable);
        // Restores the shared source even when a check returns early. It is declared before the
        // harness and so runs after the application has been stopped.
        const auto restore = qScopeGuard([&connectivity] { connectivity.set(Connectivity::Available); });
        Harness harness;
        harness.start();
        // The boot may already have moved on by now, so the splash is checked only if it is still
        // the current page.
        if (harness.app->page() == Page::Splash)
            QVERIFY(!harness.app->networkBannerShown());
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(harness.app->networkBannerShown(), transitionLimitMs);
        // The wait above makes sure that the strip has content before its kind is read.
        QCOMPARE(harness.app->networkBanner().strip()->kind, NetworkBanner::Kind::NoNetwork);
        korvi::test::saveScreenshot(harness.app.get(), QStringLiteral("app-login-no-network"));

        // The strip has to vanish by itself in the running application, without a restart or a
        // change of page.
        connectivity.set(Connectivity::Available);
        QTRY_VERIFY_WITH_TIMEOUT(!harness.app->networkBannerShown(), transitionLimitMs);
    }

    void unreadableStoreStartsOnTheSignInPage()
    {
        Harness harness;
        BrokenSecureStore broken;
        // Replaced between construction and start: the harness has cleaned the shared store by
        // then, and start() hands the failing one to the application.
        harness.appSecureStore = &broken;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
    }

    void updatePromptRunsOncePerRun()
    {
        Harness harness;
        // Checks and offers are counted apart, because a second check could run without leading to
        // a second offer.
        int checks = 0;
        QStringList offered;
        harness.updateCheck = [&checks]() -> QCoro::Task<std::optional<KorviPharmacyApp::AvailableUpdate>> {
            ++checks;
            co_return KorviPharmacyApp::AvailableUpdate{QStringLiteral("2.0.0")};
        };
        harness.updateDialog = [&offered](QWidget *, const KorviPharmacyApp::AvailableUpdate &update) {
            offered.append(update.version);
        };
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QCOMPARE(checks, 0); // nobody signed in

        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // Comparing the whole list also catches an offer that was made twice.
        QTRY_COMPARE(offered, QStringList{QStringLiteral("2.0.0")});

        auto signingOut = korvi::test::outcomeOf(harness.app->logout());
        QVERIFY(signingOut.finished && !signingOut.error);
        // The same application object goes on here, so "once" is tested across two sign-ins and
        // not across two starts. The sign-in page has to be current as soon as the sign-out task
        // has finished, as nothing waits in between.
        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // A second prompt would ask after its (here zero) delay, started at the sign-in.
        QVERIFY(korvi::test::queuedWorkRan());
        // Something that must not happen cannot be waited for, so the counts are read after the
        // queued work has had its turn.
        QCOMPARE(checks, 1);
        QCOMPARE(offered.size(), 1);
    }

    void storedChoiceAppliesOnlyToItsSignIn_data()
    {
        QTest::addColumn<QString>("stored"); // "%1" is the fingerprint, "%2" the second pharmacy's id
        QTest::addColumn<bool>("applied");
        // Tells whether the raw entry is still in the store after restore(). A refused choice is
        // removed; the blank entry is the exception, neither applied nor removed.
        QTest::addColumn<bool>("kept");
        QTest::newRow("matching") << QStringLiteral(R"({"version":1,"context":"%1","pharmacy_id":%2})")
                                  << true << true;
        // Differs from the first row by the quotes around the id: a number written as text is
        // accepted as well.
        QTest::newRow("id as text") << QStringLiteral(R"({"version":1,"context":"%1","pharmacy_id":"%2"})")
                                    << true << true;
        QTest::newRow("other version")
            << QStringLiteral(R"({"version":2,"context":"%1","pharmacy_id":%2})") << false << false;
        // The id is an approved one, so the entry is refused for its context alone.
        QTest::newRow("other sign-in")
            << QStringLiteral(R"({"version":1,"context":"%3","pharmacy_id":%2})") << false << false;
        // The reverse case: version and context match, and the id is not among the session's
        // pharmacies.
        QTest::newRow("not approved")
            << QStringLiteral(R"({"version":1,"context":"%1","pharmacy_id":987654})") << false << false;
        QTest::newRow("not JSON") << QStringLiteral("pharmacy %2") << false << false;
        QTest::newRow("array") << QStringLiteral("[1]") << false << false;
        QTest::newRow("blank") << QStringLiteral("  ") << false << true;
    }

    // Tests the selection store by itself, without the application, on a private store in memory.
    void storedChoiceAppliesOnlyToItsSignIn()
    {
        QFETCH(QString, stored);
        QFETCH(bool, applied);
        QFETCH(bool, kept);
        const AuthSession session = ownerSession();
        QCOMPARE(session.approvedPharmacies().size(), 2);
        const qint64 second = session.approvedPharmacies().at(1).id;
        const QString fingerprint = ActivePharmacySelectionStore::contextFingerprint(session).value();
        // The fingerprint is 64 lowercase hexadecimal digits, so it contains no percent sign that
        // the replacements below could hit.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(fingerprint).hasMatch());
        // Uses replace() because arg() fills the lowest marker that is present. In the row with
        // "%2" and "%3" a first arg(fingerprint) would land in "%2", where the id belongs.
        const QString value = QString(stored)
                                  .replace(QStringLiteral("%1"), fingerprint)
                                  .replace(QStringLiteral("%2"), QString::number(second))
                                  .replace(QStringLiteral("%3"), QString(64, QLatin1Char('0')));

        korvi::platform::MemorySecureStore secure;
        secure.write(choiceKey, value);
        ActivePharmacySelectionStore store(secure);
        const AuthSession restored = store.restore(session);
        // The session passed in has no choice, so a refused entry must leave it without one and
        // not fall back to some pharmacy.
        QCOMPARE(restored.approvedPharmacyId(), applied ? std::optional<qint64>(second) : std::nullopt);
        QCOMPARE(secure.read(choiceKey).has_value(), kept);

        // What save writes, restore reads back.
        store.save(session.selectPharmacy(second));
        // Restores onto the session without a choice, so the id can have come from the store
        // alone.
        QCOMPARE(store.restore(session).approvedPharmacyId(), std::optional<qint64>(second));
    }

    void fingerprintFollowsPermissionsAndMembershipsOnly()
    {
        const AuthSession session = ownerSession();
        // Builds a session in which just the permissions and the organizations vary, while the
        // other fields are copied from the owner's.
        const auto fields = [&session](QStringList permissions, QList<QJsonObject> organizations) {
            return AuthSession(AuthSession::Fields{
                .token = session.token(),
                .userId = session.userId(),
                .name = session.name(),
                .status = session.status(),
                .organizations = std::move(organizations),
                .roles = session.roles(),
                .permissions = std::move(permissions),
                .permissionsAuthoritative = true,
            });
        };
        // The reference goes through the same builder as the variants. Comparing them with the
        // original session would also measure the fields that the builder leaves out.
        const AuthSession base = fields(session.effectivePermissions(), session.organizations());
        const QString fingerprint = ActivePharmacySelectionStore::contextFingerprint(base).value();

        // The choice itself and the order of the permissions do not change it...
        QCOMPARE(ActivePharmacySelectionStore::contextFingerprint(
                     base.selectPharmacy(base.approvedPharmacies().at(0).id)),
                 fingerprint);
        QStringList reversed = session.effectivePermissions();
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(ActivePharmacySelectionStore::contextFingerprint(fields(reversed, session.organizations())),
                 fingerprint);
        // ...a new permission or a lost membership does.
        QVERIFY(ActivePharmacySelectionStore::contextFingerprint(
                    fields(QStringList(session.effectivePermissions()) << QStringLiteral("reports.extra"),
                           session.organizations())) != fingerprint);
        // The owner's two pharmacies come from two organization entries, so dropping the last
        // leaves one pharmacy, as the count below confirms.
        QList<QJsonObject> fewer = session.organizations();
        fewer.removeLast();
        const AuthSession one = fields(session.effectivePermissions(), fewer);
        QCOMPARE(one.approvedPharmacies().size(), 1);
        QVERIFY(ActivePharmacySelectionStore::contextFingerprint(one) != fingerprint);

        // A session with a single pharmacy never keeps a choice.
        korvi::platform::MemorySecureStore secure;
        // An entry is planted first so that the check can tell removal from merely not writing.
        secure.write(choiceKey, QStringLiteral("{}"));
        ActivePharmacySelectionStore store(secure);
        store.save(one);
        QVERIFY(!secure.read(choiceKey));
    }

    // A sale of one account kept on this device: its sign-out asks first,
    // naming what waits (staying keeps the session); another account of the
    // pharmacy signing in here is told, on the shell, without being stopped;
    // a sign-out with nothing waiting asks nothing; and the sale goes to the
    // server once its own account signs in again.
    void waitingSalesAreToldAtSignOutAndToTheNextAccount()
    {
        // The same runtime accompanies all the sign-ins of this test, and its local data is where
        // the unsent sale stays between them.
        OfflineRuntime &runtime = OfflineRuntime::instance();
        Harness harness;
        harness.start();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // The synchronisation after the sign-in has to be over before the baseline is taken, so
        // that nothing still on its way to the server shifts the count.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.syncRunning(), transitionLimitMs);
        const qint64 pharmacyId = *harness.app->session()->approvedPharmacyId();
        // Other tests and the seed share this server, so sales are compared with this count and
        // not with a fixed number.
        const qsizetype salesBefore = m_server->serverSales(pharmacyId).size();
        // Nobody else's sale waits here.
        auto *shell = harness.app->currentPage()->findChild<ManagementDesktopShell *>();
        QVERIFY(shell != nullptr);
        // The notice would come from work queued after the shell appeared; letting it run first
        // gives the absence some meaning.
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(!shell->otherAccountsNotice()->isVisible());

        // The server stops answering and a sale is kept on the device.
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("HEAD"), QStringLiteral("/api/v1"),
                                                    QStringLiteral("close_before"), {}, 1000)));
        const auto clearFaults = qScopeGuard([this] { m_server->clearFaults(); });
        // Repeats the check until the runtime has drawn its conclusion and does not assume that a
        // single failed one is enough.
        QVERIFY(QTest::qWaitFor(
            [&runtime] {
                korvi::test::outcomeOf(runtime.checkReachabilityNow(false));
                return runtime.serverKnownUnavailable();
            },
            transitionLimitMs));
        QJsonObject record;
        // Takes the first sellable item with more than 10 in stock, so that a sale of one unit
        // does not fail for lack of stock.
        for (const QJsonObject &item : runtime.database().inventory().result()) {
            if (DesktopPosResultModel::stock(item) > 10 && !DesktopPosResultModel::isUnsellable(item)) {
                record = item;
                break;
            }
        }
        QVERIFY(!record.isEmpty());
        // Sells in the unit that the line itself picks for this item, and so needs no knowledge of
        // the seeded units.
        const DesktopPosCart cart =
            DesktopPosCart().addInventory(record, DesktopPosLine::fromInventory(record).unit().id());
        QCOMPARE(cart.lines().size(), 1);
        QJsonArray items;
        for (const QJsonObject &line : cart.toSaleItems())
            items.append(line);
        // Goes to the runtime's writes directly; the subject here is what happens to a waiting
        // sale, not the sales page.
        const auto queued = korvi::test::outcomeOf(runtime.writes().queueSale(
            QJsonObject{{"items", items}, {"payment_method", "cash"}, {"discount_iqd", 0}}));
        QVERIFY(queued.finished && !queued.error);
        QTRY_COMPARE(runtime.status().value().pending(), qint64(1));

        // Signing out asks first; staying keeps the session.
        const auto question = [&harness] {
            KorviQuestionDialog *found = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    found = harness.app->findChild<KorviQuestionDialog *>();
                    return found != nullptr && found->isVisible();
                },
                transitionLimitMs);
            return found;
        };
        shell->signOut();
        KorviQuestionDialog *asked = question();
        QVERIFY(asked != nullptr);
        QCOMPARE(asked->windowTitle(), KorviPharmacyApp::signOutQuestionTitle());
        QCOMPARE(asked->text(), KorviPharmacyApp::signOutQuestionText(1, 0));
        // The spaces make sure that the number stands alone and is not part of, say, 10 or 21.
        QVERIFY(asked->text().contains(u" 1 "));
        QCOMPARE(asked->noButton()->text(), KorviPharmacyApp::stayText());
        QCOMPARE(asked->yesButton()->text(), KorviPharmacyApp::signOutAnywayText());
        // Staying is the safe answer a stray Enter gives.
        QVERIFY(asked->noButton()->isDefault());
        // Checked at a smaller and a larger window, since the dialog must not outgrow either.
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            harness.app->resize(size);
            QCoreApplication::processEvents();
            QVERIFY(asked->frameGeometry().width() <= size.width());
            QVERIFY(asked->frameGeometry().height() <= size.height());
            korvi::test::saveScreenshot(
                asked, QStringLiteral("sign-out-question-%1x%2").arg(size.width()).arg(size.height()));
        }
        QTest::mouseClick(asked->noButton(), Qt::LeftButton);
        // Closing and deleting are separate steps, so a hidden dialog counts as closed just as a
        // missing one does.
        QTRY_VERIFY(harness.app->findChild<KorviQuestionDialog *>() == nullptr ||
                    !harness.app->findChild<KorviQuestionDialog *>()->isVisible());
        // Had the answer started a sign-out after all, its queued work would show up here, before
        // the session is checked.
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(harness.settledOn(Page::Management));
        QVERIFY(harness.app->session().has_value());

        // Signing out anyway keeps the sale on the device, unsent.
        shell->signOut();
        // The question is asked anew at each attempt, so the earlier pointer is not used again.
        asked = question();
        QVERIFY(asked != nullptr);
        QTest::mouseClick(asked->yesButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        // Signing out anyway must not send the sale on the way; the server still has the baseline
        // count.
        QCOMPARE(m_server->serverSales(pharmacyId).size(), salesBefore);

        // The server answers again, and the owner signs in to the same
        // pharmacy here: the sale is not theirs to send, and they are told.
        m_server->clearFaults();
        // Clearing the faults changes the server alone. The runtime has to notice it through a
        // successful check before the next sign-in.
        QVERIFY(QTest::qWaitFor(
            [&runtime] {
                korvi::test::outcomeOf(runtime.checkReachabilityNow(false));
                return !runtime.serverKnownUnavailable();
            },
            transitionLimitMs));
        harness.signIn(owner);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::PharmacySelection), transitionLimitMs);
        auto *selection = harness.pageAs<PharmacySelectionPage>();
        QVERIFY(selection != nullptr);
        // The owner has two pharmacies, so the tile is found by id: the notice is about the
        // pharmacy in which the staff member made the sale.
        auto *tile =
            selection->findChild<QAbstractButton *>(QStringLiteral("pharmacy-choice-%1").arg(pharmacyId));
        QVERIFY(tile != nullptr);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // The earlier shell belonged to the staff member's session; from here on the variable
        // means the owner's.
        shell = harness.app->currentPage()->findChild<ManagementDesktopShell *>();
        QVERIFY(shell != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(shell->otherAccountsNotice()->isVisible(), transitionLimitMs);
        QCOMPARE(shell->otherAccountsNoticeText(), ManagementDesktopShell::otherAccountsWorkText(1, 1));
        // A notice, not a question: nothing modal stands over the shell.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
            harness.app->resize(size);
            QCoreApplication::processEvents();
            korvi::test::saveScreenshot(
                harness.app.get(),
                QStringLiteral("other-accounts-notice-%1x%2").arg(size.width()).arg(size.height()));
            // Whole: inside the window, as tall as its text needs at its width.
            QWidget *notice = shell->otherAccountsNotice();
            // Translates the notice's corner into window coordinates, since its own geometry is
            // relative to its parent and could not be compared with the window's rectangle.
            const QRect box(notice->mapTo(harness.app.get(), QPoint(0, 0)), notice->size());
            QVERIFY(harness.app->rect().contains(box));
            // Without this property heightForWidth gives -1 by default, and the comparison below
            // would pass whatever the height.
            QVERIFY(notice->hasHeightForWidth());
            QVERIFY2(notice->height() >= notice->heightForWidth(notice->width()),
                     qPrintable(QStringLiteral("%1 < %2")
                                    .arg(notice->height())
                                    .arg(notice->heightForWidth(notice->width()))));
        }
        // Closed, it stays closed for this session.
        QTest::mouseClick(shell->otherAccountsNoticeClose(), Qt::LeftButton);
        QVERIFY(!shell->otherAccountsNotice()->isVisible());

        // Nothing of the owner's waits: the sign-out asks nothing.
        QCOMPARE(runtime.status().value().unresolved(), qint64(0));
        shell->signOut();
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
        QVERIFY(harness.app->findChild<KorviQuestionDialog *>() == nullptr);

        // The owner's whole visit, from sign-in to sign-out, must not have sent the sale of the
        // other account.
        QCOMPARE(m_server->serverSales(pharmacyId).size(), salesBefore);

        // The staff member signs in again: the sale goes.
        harness.signIn(staff);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Management), transitionLimitMs);
        // Exactly one more than the baseline, so the sale has arrived and was not sent twice.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->serverSales(pharmacyId).size(), salesBefore + 1,
                                  transitionLimitMs);
        // The server can have the sale before the device has recorded the fact, so the test waits
        // for both before it signs out.
        QTRY_VERIFY_WITH_TIMEOUT(!runtime.syncRunning() && runtime.status().value().unresolved() == 0,
                                 transitionLimitMs);
        auto signingOut = korvi::test::outcomeOf(harness.app->logout());
        QVERIFY(signingOut.finished && !signingOut.error);
        QTRY_VERIFY_WITH_TIMEOUT(harness.settledOn(Page::Login), transitionLimitMs);
    }

private:
    // Signs the owner in through the API with throwaway stores, so the shared secure store stays
    // untouched. The result is kept, and the tests that need only a session share one sign-in.
    AuthSession ownerSession()
    {
        if (!m_ownerSession) {
            korvi::platform::MemorySecureStore secure;
            korvi::platform::FakeClock clock;
            AuthApi api(OfflineRuntime::instance(), secure, clock);
            auto login = korvi::test::outcomeOf(api.login(owner, password));
            // The value is present only when the login succeeded; otherwise the member stays empty
            // and the check below ends the run.
            if (login.value)
                m_ownerSession = *login.value;
        }
        if (!m_ownerSession)
            qFatal("the owner could not sign in");
        return *m_ownerSession;
    }

    // Serves the whole run, so accounts and sales changed by one test are seen by those after it.
    std::unique_ptr<DevServer> m_server;
    std::optional<AuthSession> m_ownerSession;
};

// The class with Q_OBJECT is defined in a source file, so the generated moc code has to be
// included below it for its slots to be found as tests.
QTEST_MAIN(TestPharmacyApp)
#include "tst_pharmacy_app.moc"
