#include "app/offline/fake_active_scope_access.h"
#include "app/screens/startup/organization_location_gate.h"
#include "app/services/organization_location_api.h"
#include "app/services/transport/api_request_pipeline.h"
#include "packages/korvi_mobile_design_system/korvi_busy_button.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_security/korvi_app_lifecycle_observer.h"
#include "platform/clock.h"
#include "platform/memory_secure_store.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/screenshot.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using korvi::offline::FakeActiveScopeAccess;
using korvi::platform::FakeClock;
using korvi::platform::MemorySecureStore;
using korvi::security::KorviAppLifecycleObserver;
using korvi::security::KorviAppLifecycleState;
using korvi::services::ApiRequestPipeline;
using korvi::services::OrganizationLocationApi;
using korvi::test::DevServer;
using GateDisplay = OrganizationLocationGate::Display;

namespace {

const QString owner = QStringLiteral("07700000001");
const QString locationPath = QStringLiteral("/api/v1/organization/location");
const QString shifaName = QStringLiteral("صيدلية الشفاء");
constexpr qint64 shifa = 1;
constexpr int waitMs = 15000;
const qint64 resumeIntervalMs = OrganizationLocationGate::resumeRecheckInterval.count();

// A device signed in as the owner: its secure store (and so its location
// cache) outlives the gates opened on it, as the keyring does.
struct Device
{
    FakeActiveScopeAccess scope;
    MemorySecureStore store;
    FakeClock clock;
    KorviAppLifecycleObserver lifecycle{KorviAppLifecycleObserver::Source::Manual};
    DevServer &server;

    explicit Device(DevServer &devServer)
        : server(devServer)
    {
        scope.setPharmacy(shifa);
        store.write(QString::fromLatin1(ApiRequestPipeline::tokenKey), server.mintToken(owner));
    }

    std::unique_ptr<OrganizationLocationGate> open()
    {
        auto api =
            std::make_unique<OrganizationLocationApi>(scope, store, clock, scope.activeScopeKey(), shifa);
        api->setApiBase(QUrl(server.apiUrl()));
        auto *child = new korvi::design::KorviLabel(QStringLiteral("لوحة الإدارة"));
        child->setObjectName(QStringLiteral("root-page"));
        child->setLogicalAlignment(Qt::AlignCenter);
        auto gate = std::make_unique<OrganizationLocationGate>(std::move(api), child, clock, &lifecycle);
        gate->resize(1200, 760);
        gate->show();
        return gate;
    }

    bool hasCachedStatus()
    {
        return store.read(OrganizationLocationApi::storageKey(scope.activeScopeKey(), shifa)).has_value();
    }

    void resume() { lifecycle.report(KorviAppLifecycleState::Resumed); }
};

bool settled(const OrganizationLocationGate &gate)
{
    return gate.display() != GateDisplay::Pending && !gate.isChecking();
}

} // namespace

// The location advisory gate against the local backend: the three server
// states, an outage, the cached status confirmed in the background, the
// re-check by button and on resume.
class TestOrganizationLocationGate final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    int locationRequests()
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal())
            count += entry.toObject().value(QStringLiteral("path")).toString() == locationPath;
        return count;
    }

    bool armLocationFault(const QString &kind, QJsonObject extra = {}, int count = 1)
    {
        return m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), locationPath, kind, std::move(extra), count));
    }

    // A verified status of the pharmacy in the device's cache.
    void cacheVerified(Device &device)
    {
        QVERIFY(m_server->setLocation(shifa, QStringLiteral("verified")));
        auto gate = device.open();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(gate->display(), GateDisplay::Verified);
        QVERIFY(device.hasCachedStatus());
        QVERIFY(m_server->clearJournal());
    }

private Q_SLOTS:
    void initTestCase()
    {
        korvi::design::KorviTheme::install(*qApp);
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    void serverStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("display");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("cached");

        QTest::newRow("verified") << QStringLiteral("verified") << int(GateDisplay::Verified) << QString()
                                  << QString() << true;
        QTest::newRow("unverified") << QStringLiteral("unverified") << int(GateDisplay::Unverified)
                                    << OrganizationLocationGate::unverifiedTitle()
                                    << OrganizationLocationGate::unverifiedMessage(shifaName) << false;
        QTest::newRow("missing") << QStringLiteral("missing") << int(GateDisplay::Unverified)
                                 << OrganizationLocationGate::unverifiedTitle()
                                 << OrganizationLocationGate::unverifiedMessage(shifaName) << false;
    }

    void serverStates()
    {
        QFETCH(QString, state);
        QFETCH(int, display);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(bool, cached);
        QVERIFY(m_server->setLocation(shifa, state));
        Device device(*m_server);
        auto gate = device.open();
        // Nothing stands above the application until the answer is in.
        QCOMPARE(gate->display(), GateDisplay::Pending);
        QVERIFY(!gate->isBannerVisible());
        QVERIFY(gate->child()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(int(gate->display()), display);
        QCOMPARE(gate->bannerTitle(), title);
        QCOMPARE(gate->bannerMessage(), message);
        QCOMPARE(gate->isBannerVisible(), !title.isEmpty());
        QVERIFY(gate->child()->isVisible());
        QCOMPARE(device.hasCachedStatus(), cached);
        QCOMPARE(locationRequests(), 1);
        if (state == u"unverified") {
            QCOMPARE(OrganizationLocationGate::unverifiedMessage(shifaName),
                     QStringLiteral(
                         "يمكن متابعة إدارة صيدلية الشفاء من Windows، لكن يجب تثبيت الموقع من تطبيق الهاتف "
                         "أو لوحة الإدارة قبل الاعتماد على الاستلام والتسليم."));
            korvi::test::saveScreenshot(gate.get(), QStringLiteral("location-gate-unverified"));
        }
    }

    void nameless_data()
    {
        QTest::addColumn<QString>("nameAr");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("   ");
    }

    void nameless()
    {
        QFETCH(QString, nameAr);
        const QJsonObject organization{
            {"type", "pharmacy"}, {"id", shifa}, {"name_ar", nameAr}, {"location_verified", false}};
        const QString body = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"organization", organization}}).toJson(QJsonDocument::Compact));
        QVERIFY(armLocationFault(QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), 200},
                                                                       {QStringLiteral("body"), body}}));
        Device device(*m_server);
        auto gate = device.open();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(gate->bannerMessage(),
                 QStringLiteral(
                     "يمكن متابعة الإدارة من Windows، لكن يجب تثبيت الموقع من تطبيق الهاتف أو لوحة الإدارة "
                     "قبل الاعتماد على الاستلام والتسليم."));
    }

    // Without a cached status an outage shows the error advisory; its button
    // checks again, hiding the advisory until the answer arrives, and
    // presses or resumes meanwhile start nothing.
    void outageThenRecheckByButton()
    {
        QVERIFY(m_server->setLocation(shifa, QStringLiteral("verified")));
        // Qt sends a read once more by itself when the connection closed
        // before any answer: the outage has to outlast that.
        QVERIFY(armLocationFault(QStringLiteral("close_before"), {}, 10));
        Device device(*m_server);
        auto gate = device.open();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(gate->display(), GateDisplay::Failed);
        QCOMPARE(gate->bannerTitle(), OrganizationLocationGate::failedTitle());
        QCOMPARE(gate->bannerMessage(), OrganizationLocationGate::failedMessage());
        QVERIFY(gate->child()->isVisible());
        korvi::test::saveScreenshot(gate.get(), QStringLiteral("location-gate-outage"));

        QVERIFY(m_server->clearFaults());
        QVERIFY(armLocationFault(QStringLiteral("delay"), QJsonObject{{QStringLiteral("delay_ms"), 500}}));
        QVERIFY(m_server->clearJournal());
        QTest::mouseClick(gate->recheckButton(), Qt::LeftButton);
        QVERIFY(gate->isChecking());
        QCOMPARE(gate->display(), GateDisplay::Pending);
        QVERIFY(!gate->isBannerVisible());
        gate->reload();
        device.clock.advanceMs(resumeIntervalMs * 2);
        device.resume();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(gate->display(), GateDisplay::Verified);
        QVERIFY(!gate->isBannerVisible());
        QCOMPARE(locationRequests(), 1);
    }

    // A verified status in the cache opens the application at once; the
    // server's later "not verified" brings the advisory in.
    void cachedStatusConfirmedInTheBackground()
    {
        Device device(*m_server);
        cacheVerified(device);
        QVERIFY(m_server->setLocation(shifa, QStringLiteral("unverified")));
        auto gate = device.open();
        QCOMPARE(gate->display(), GateDisplay::Verified);
        QVERIFY(gate->isShowingCached());
        QVERIFY(gate->status()->fromOfflineCache());
        QVERIFY(!gate->isBannerVisible());
        QTRY_VERIFY_WITH_TIMEOUT(gate->display() == GateDisplay::Unverified && !gate->isChecking(), waitMs);
        QVERIFY(!gate->isShowingCached());
        QCOMPARE(gate->bannerTitle(), OrganizationLocationGate::unverifiedTitle());
        // The unverified answer took the cache entry away.
        QVERIFY(!device.hasCachedStatus());
        QCOMPARE(locationRequests(), 1);
    }

    // The server out of reach: the cached status stays, the reason is kept
    // aside, and resumes try again in the background, at most once per
    // interval.
    void cachedStatusWhileUnreachable()
    {
        Device device(*m_server);
        cacheVerified(device);
        // Unavailable: every try is one request (a dropped connection would
        // be tried twice by Qt itself).
        QVERIFY(armLocationFault(
            QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 503},
                        {QStringLiteral("body"), QStringLiteral("{\"message\":\"صيانة.\"}")}},
            10));
        auto gate = device.open();
        QTRY_VERIFY_WITH_TIMEOUT(locationRequests() > 0 && !gate->isChecking(), waitMs);
        QCOMPARE(gate->display(), GateDisplay::Verified);
        QVERIFY(gate->isShowingCached());
        QVERIFY(!gate->isBannerVisible());
        QCOMPARE(gate->notice(), OrganizationLocationGate::cachedNoticeText());
        const int firstTry = locationRequests();

        // Window focus comes and goes: no request within the interval.
        device.clock.advanceMs(resumeIntervalMs - 1);
        device.resume();
        device.resume();
        // A resume that checks starts the check at once (below).
        QVERIFY(!gate->isChecking());
        QCOMPARE(locationRequests(), firstTry);

        device.clock.advanceMs(1);
        device.resume();
        QVERIFY(gate->isChecking());
        // A resume while that check runs starts nothing more.
        device.clock.advanceMs(resumeIntervalMs);
        device.resume();
        QTRY_VERIFY_WITH_TIMEOUT(!gate->isChecking(), waitMs);
        QCOMPARE(firstTry, 1);
        QCOMPARE(locationRequests(), 2);
        QVERIFY(gate->isShowingCached());
        QCOMPARE(gate->display(), GateDisplay::Verified);
    }

    // A refusal that will not pass (403) ends the trust in the cache: the
    // next re-check is a full one and shows the error advisory if it fails.
    void refusalEndsTheCachedStatus()
    {
        Device device(*m_server);
        cacheVerified(device);
        QVERIFY(armLocationFault(
            QStringLiteral("status"),
            QJsonObject{{QStringLiteral("status"), 403},
                        {QStringLiteral("body"), QStringLiteral("{\"message\":\"ممنوع.\"}")}}));
        auto gate = device.open();
        QTRY_VERIFY_WITH_TIMEOUT(locationRequests() == 1 && !gate->isChecking(), waitMs);
        QVERIFY(!gate->isShowingCached());
        QCOMPARE(gate->notice(), QStringLiteral("ممنوع."));
        QCOMPARE(gate->display(), GateDisplay::Verified);
        QVERIFY(!device.hasCachedStatus());

        QVERIFY(armLocationFault(QStringLiteral("close_before"), {}, 10));
        device.clock.advanceMs(resumeIntervalMs);
        device.resume();
        QCOMPARE(gate->display(), GateDisplay::Pending);
        QTRY_VERIFY_WITH_TIMEOUT(settled(*gate), waitMs);
        QCOMPARE(gate->display(), GateDisplay::Failed);
        QCOMPARE(gate->bannerTitle(), OrganizationLocationGate::failedTitle());
    }

    // Answers that arrive after the gate went change nothing.
    void closedWhileChecking()
    {
        QVERIFY(armLocationFault(QStringLiteral("delay"), QJsonObject{{QStringLiteral("delay_ms"), 300}}));
        Device device(*m_server);
        auto gate = device.open();
        QTRY_COMPARE_WITH_TIMEOUT(locationRequests(), 1, waitMs);
        gate.reset();
        // The held answer went out, or its connection went first.
        QTRY_VERIFY_WITH_TIMEOUT(m_server->delayedAnswersEnded(), waitMs);
        QCOMPARE(locationRequests(), 1);
    }

    // A gate closed in the middle of its read (a sign-out, a pharmacy
    // switch) aborts the read and releases the scope it pinned, however
    // late the server would answer.
    void closedWhileCheckingEndsItsWork()
    {
        QVERIFY(armLocationFault(QStringLiteral("delay"), QJsonObject{{QStringLiteral("delay_ms"), 90000}}));
        Device device(*m_server);
        auto gate = device.open();
        QTRY_COMPARE_WITH_TIMEOUT(device.scope.activeScopedWork(), 1, waitMs);
        gate.reset();
        QTRY_COMPARE_WITH_TIMEOUT(device.scope.activeScopedWork(), 0, waitMs);
    }
};

QTEST_MAIN(TestOrganizationLocationGate)
#include "tst_organization_location_gate.moc"
