#include "app/offline/fake_active_scope_access.h"
#include "app/offline/offline_runtime.h"
#include "app/services/auth_api.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "platform/platform_services.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using korvi::offline::FakeActiveScopeAccess;
using korvi::offline::OfflineRuntime;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::platform::PlatformServices;
using korvi::services::AuthApi;
using korvi::test::DevServer;
using korvi::test::outcomeOf;
using korvi::test::shell::Desk;
using korvi::test::shell::ProbePage;

namespace {

const QString password = QStringLiteral("Korvi@2026");
const QString ownerPhone = QStringLiteral("07700000001");
const QString staffPhone = QStringLiteral("07700000002");
const QString probePrefix = QStringLiteral("/api/v1/shell-probe/");
constexpr int requestLimitMs = 10000;

} // namespace

// The desktop shell with sessions signed in against the local backend, for
// the owner and for a staff member. Every module page here is a stand-in
// that asks the backend for its data as soon as it is built, so the
// backend's journal shows which pages were built: allowed modules open from
// the header's menus and by their keys; a module the session may not open
// shows the access-denied page and the backend never hears of it.
class TestE2eManagementShell final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;
    QTemporaryDir m_folder;
    std::unique_ptr<PlatformServices> m_services;
    QNetworkAccessManager m_network;

    // A session as the sign-in client reads it from the backend, with its
    // pharmacy chosen, and the runtime's scope set to it as at start-up.
    std::optional<AuthSession> signIn(const QString &phone)
    {
        FakeActiveScopeAccess scope;
        MemorySecureStore store;
        FakeClock clock;
        AuthApi api(scope, store, clock);
        api.setApiBase(QUrl(m_server->apiUrl()));
        auto outcome = outcomeOf(api.login(phone, password));
        if (outcome.error || !outcome.value)
            return std::nullopt;
        AuthSession session = *outcome.value;
        if (!session.approvedPharmacyId() && !session.approvedPharmacies().isEmpty())
            session = session.selectPharmacy(session.approvedPharmacies().first().id);
        OfflineRuntime::instance().selectPharmacyScope(
            *session.approvedPharmacyId(), session.effectivePermissions(), session.token(), session.userId());
        return session;
    }

    // Loads a page's data the way a page does: one request as it is built.
    std::function<void(const KorviModulePageContext &)> requestOnBuild()
    {
        const QString base = m_server->baseUrl();
        return [this, base](const KorviModulePageContext &context) {
            QNetworkReply *reply =
                m_network.get(QNetworkRequest(QUrl(base + probePrefix + context.moduleId)));
            QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        };
    }

    // The modules whose pages asked the backend for data, in journal order.
    QStringList requestedModules()
    {
        QStringList modules;
        for (const QJsonValue &entry : m_server->journal()) {
            const QString path = entry.toObject().value(QStringLiteral("path")).toString();
            modules.append(path.startsWith(probePrefix) ? path.mid(probePrefix.size()) : path);
        }
        return modules;
    }

    bool requestSeen(const QString &moduleId)
    {
        return QTest::qWaitFor([&] { return requestedModules().contains(moduleId); }, requestLimitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(korvi::design::KorviTheme::install(*qApp));
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        qputenv("KORVI_API_ORIGIN", m_server->baseUrl().toUtf8());
        QVERIFY(m_folder.isValid());
        m_services = std::make_unique<PlatformServices>(PlatformServices::createForTests(m_folder.path()));
        OfflineRuntime::setUpInstance(OfflineRuntime::createSystem(*m_services));
    }

    void cleanupTestCase()
    {
        OfflineRuntime::tearDownInstance();
        m_services.reset();
    }

    void ownerOpensModulesFromTheHeaderAndByKeys()
    {
        const std::optional<AuthSession> owner = signIn(ownerPhone);
        QVERIFY(owner.has_value());
        QVERIFY(owner->approvedPharmacies().size() > 1);
        QVERIFY(m_server->clearJournal());
        Desk desk(*owner, {1440, 900}, {}, {}, {}, requestOnBuild());
        QVERIFY(desk.show());
        // The overview tab is built with the shell.
        QVERIFY(requestSeen(QStringLiteral("overview")));

        QVERIFY(desk.chooseFromHeader(QStringLiteral("inventory")));
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("inventory"));
        QVERIFY(requestSeen(QStringLiteral("inventory")));
        auto *inventory = dynamic_cast<ProbePage *>(desk.shell->pageOf(QStringLiteral("inventory")));
        QVERIFY(inventory != nullptr);
        QCOMPARE(inventory->pharmacyId, owner->approvedPharmacyId());
        QCOMPARE(inventory->scopeKey, OfflineRuntime::instance().activeScopeKey());
        QVERIFY(inventory->scopeKey.startsWith(u"pharmacy:"));

        QVERIFY(desk.chooseFromHeader(QStringLiteral("team")));
        QVERIFY(requestSeen(QStringLiteral("team")));

        QTest::keyClick(desk.shell.get(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("orders"));
        QVERIFY(requestSeen(QStringLiteral("orders")));
        QTest::keyClick(desk.shell.get(), Qt::Key_F2);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("sales"));
        QVERIFY(requestSeen(QStringLiteral("sales")));

        // Back to a tab already open: its page is kept, nothing is loaded again.
        QTest::keyClick(desk.shell.get(), Qt::Key_F3);
        QCOMPARE(desk.activePage(), inventory);
        QTest::keyClick(desk.shell.get(), Qt::Key_5, Qt::ControlModifier);
        QVERIFY(requestSeen(QStringLiteral("replenishment")));
        QCOMPARE(requestedModules(),
                 (QStringList{"overview", "inventory", "team", "orders", "sales", "replenishment"}));
    }

    void staffNeverLoadsADeniedModule()
    {
        const std::optional<AuthSession> staff = signIn(staffPhone);
        QVERIFY(staff.has_value());
        // What the backend gave this member decides, not the test.
        QVERIFY(!staff->canOpenModule(QStringLiteral("team")));
        QVERIFY(!staff->canOpenModule(QStringLiteral("commercial_api_readiness")));
        QVERIFY(staff->canOpenModule(QStringLiteral("sales")));
        QVERIFY(m_server->clearJournal());

        Desk desk(*staff, {1440, 900}, {}, {}, {}, requestOnBuild());
        QVERIFY(desk.show());
        QVERIFY(requestSeen(QStringLiteral("overview")));

        QTest::keyClick(desk.shell.get(), Qt::Key_F2);
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("sales"));
        QVERIFY(requestSeen(QStringLiteral("sales")));
        QVERIFY(desk.chooseFromHeader(QStringLiteral("replenishment")));
        QVERIFY(requestSeen(QStringLiteral("replenishment")));

        // From the header: refused with a message, no tab.
        QVERIFY(desk.chooseFromHeader(QStringLiteral("team")));
        QCOMPARE(desk.workspace->activeId(), QStringLiteral("replenishment"));
        QVERIFY(!desk.workspace->openIds().contains(QStringLiteral("team")));
        QCOMPARE(desk.snackText(),
                 ManagementDesktopShell::deniedMessageFor(QStringLiteral("الموظفون والصلاحيات")));
        QVERIFY(desk.chooseFromHeader(QStringLiteral("commercial_api_readiness")));
        QVERIFY(!desk.workspace->openIds().contains(QStringLiteral("commercial_api_readiness")));

        // Opened past the check, as a page's callback or a restored tab may:
        // the access-denied page stands in for it.
        desk.workspace->open(QStringLiteral("team"));
        auto *denied = qobject_cast<KorviAccessDeniedPage *>(desk.activePage());
        QVERIFY(denied != nullptr);
        QCOMPARE(denied->title(), QStringLiteral("لا يمكن فتح الموظفون والصلاحيات"));
        QCOMPARE(denied->message(), KorviAccessDeniedPage::messageFor(QStringLiteral("موظف صيدلية")));
        korvi::test::saveScreenshot(desk.shell.get(), QStringLiteral("shell-staff-access-denied"));

        // A page built after it reaches the backend; the denied one never did.
        QTest::keyClick(desk.shell.get(), Qt::Key_7, Qt::ControlModifier);
        QVERIFY(requestSeen(QStringLiteral("offline")));
        const QStringList requested = requestedModules();
        QVERIFY2(!requested.contains(QStringLiteral("team")), qPrintable(requested.join(u' ')));
        QVERIFY(!requested.contains(QStringLiteral("commercial_api_readiness")));
        QCOMPARE(desk.built(QStringLiteral("team")), 0);
        // Nothing but the pages' own loads reached the backend.
        QCOMPARE(requested, (QStringList{"overview", "sales", "replenishment", "offline"}));
    }
};

QTEST_MAIN(TestE2eManagementShell)
#include "tst_e2e_management_shell.moc"
