#include "app/desktop/korvi_connection_pill.h"
#include "app/desktop/korvi_desktop_module_catalog.h"
#include "app/desktop/korvi_unified_top_header.h"
#include "app/models/failure_text.h"
#include "app/offline/http_reachability_probe.h"
#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "app/screens/network/app_network_state.h"
#include "app/screens/network/network_banner.h"
#include "app/screens/offline/offline_center_card.h"
#include "app/screens/shell/korvi_desktop_status_bar.h"
#include "packages/korvi_mobile_design_system/korvi_label.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "platform/clock.h"
#include "platform/connectivity_source.h"
#include "platform/memory_secure_store.h"
#include "platform/scheduler.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/queued_work.h"
#include "tests/support/screenshot.h"
#include "tests/ui/tst_management_shell_support.h"
#include "tests/unit/offline_database_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QApplication>
#include <QBoxLayout>
#include <QJsonArray>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using korvi::offline::HttpReachabilityProbe;
using korvi::offline::OfflineRuntime;
using korvi::offline::OfflineSyncEngine;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

namespace {

constexpr qint64 kPharmacy = 1;
constexpr qint64 kItem = 1001;
constexpr qint64 kStaffId = 2;
constexpr int waitMs = 20000;
const QString kBootstrapPath = QStringLiteral("/api/v1/pharmacy/management/sync/bootstrap");

QString t(const char *text)
{
    return QString::fromUtf8(text);
}

// A device of the pharmacy: its own folders, clock, scheduler and offline
// runtime against `server`, signed in as a member with `rights`; the
// runtime is started and its first reachability check has ended.
struct SignedInDevice
{
    SignedInDevice(DevServer &server, const QString &phone, const QStringList &rights, qint64 userId,
                   const QDateTime &now = QDateTime::currentDateTimeUtc())
        : folders(dir.path())
        , clock(now)
        , scheduler(clock)
        , runtime(folders, store, clock, connectivity, scheduler,
                  std::make_unique<HttpReachabilityProbe>(QUrl(server.apiUrl()), clock, scheduler))
    {
        runtime.syncEngine().setApiBase(QUrl(server.apiUrl()));
        runtime.installSyncEngine();
        const QString token = server.mintToken(phone);
        runtime.selectPharmacyScope(kPharmacy, rights, token, userId);
        runtime.setTokenReader([token] { return std::optional<QString>(token); });
        started = !outcomeOf(runtime.initialize()).error &&
                  outcomeOf(runtime.waitForInitialReachability()).finished;
    }

    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders;
    korvi::platform::FakeClock clock;
    korvi::platform::FakeScheduler scheduler;
    korvi::platform::MemorySecureStore store;
    korvi::platform::FakeConnectivitySource connectivity;
    OfflineRuntime runtime;
    bool started = false;
};

} // namespace

// The banner and the offline centre on the real runtime while the devserver
// goes away and comes back: the monitor's re-check finds it gone, a sale
// queued meanwhile shows as pending, and the recovery drains the queue.
class TestE2eOfflineCenter final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // The statuses of the server's answers to the copy, oldest first.
    QList<int> bootstrapAnswers()
    {
        QList<int> statuses;
        for (const QJsonValue &entry : m_server->journal()) {
            if (entry[QStringLiteral("path")].toString() == kBootstrapPath)
                statuses.append(entry[QStringLiteral("status")].toInt());
        }
        return statuses;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(korvi::design::KorviTheme::install(*qApp)); }

    void aMemberRefusedTheCopyIsToldOfflineWorkIsUnavailable_data()
    {
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<bool>("refused");
        QTest::newRow("inventory only") << QStringList{QStringLiteral("pharmacy.inventory")} << true;
        QTest::newRow("no rights") << QStringList() << true;
        QTest::newRow("sales") << QStringList{QStringLiteral("pharmacy.sales")} << false;
        QTest::newRow("manage") << QStringList{QStringLiteral("pharmacy.manage")} << false;
    }

    // The server gives the offline copy only to members who may sell or
    // manage the pharmacy. Refused, the sync centre and the shell's status
    // bar say that offline work is not available to the account (not that
    // no synchronisation has happened yet), and the runtime's own checks
    // do not ask for the copy again.
    void aMemberRefusedTheCopyIsToldOfflineWorkIsUnavailable()
    {
        QFETCH(QStringList, rights);
        QFETCH(bool, refused);
        if (!m_server) {
            m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
            QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
        }
        QVERIFY(m_server->updateUser(kStaffId, {{"permissions", QJsonArray::fromStringList(rights)}}));
        QVERIFY(m_server->clearJournal());

        SignedInDevice device(*m_server, QStringLiteral("07700000002"), rights, kStaffId);
        QVERIFY(device.started);
        OfflineRuntime &runtime = device.runtime;
        korvi::platform::FakeClock &clock = device.clock;
        QVERIFY(runtime.status().value().online());

        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *card = new OfflineCenterCard(runtime, &page);
        column->addWidget(card, 1);
        auto *bar = new KorviDesktopStatusBar(korvi::test::shell::staff(),
                                              KorviDesktopModuleCatalog::byId(u"offline"), &runtime.status(),
                                              {}, &clock);
        column->addWidget(bar);
        page.resize(1440, 860);
        page.show();
        QCOMPARE(bar->lastSyncItem()->text(), t("لم تتم المزامنة بعد"));

        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);
        const QString text = OfflineSyncEngine::offlineCopyRefusedText();
        QCOMPARE(bootstrapAnswers(), QList<int>{refused ? 403 : 200});
        if (!refused) {
            QVERIFY(!runtime.status().value().lastError().has_value());
            QCOMPARE(bar->lastSyncItem()->text(), t("آخر مزامنة الآن"));
            QVERIFY(!card->errorBox()->isVisible());
            return;
        }
        QCOMPARE(runtime.status().value().lastError(), std::optional<QString>(text));
        QCOMPARE(runtime.status().value().outcome(), korvi::offline::OfflineSyncOutcome::Error);
        QVERIFY(runtime.status().value().online());
        // The centre says it without promising another attempt.
        QCOMPARE(card->headline().title, t("العمل دون اتصال غير متاح لهذا الحساب"));
        QVERIFY(!card->headline().explanation.contains(t("تلقائياً")));
        QVERIFY(card->errorBox()->isVisible());
        QCOMPARE(card->errorLabel()->text(), text);
        QCOMPARE(bar->lastSyncItem()->text(), text);
        QCOMPARE(bar->lastSyncItem()->iconName(), QStringLiteral("cloud_off"));
        korvi::test::saveScreenshot(&page, QStringLiteral("offline_center_copy_refused"));

        // The monitor's next check finds the server as before: it starts no
        // synchronisation, so the copy is not asked for again.
        QVERIFY(outcomeOf(runtime.checkReachabilityNow(true)).finished);
        QVERIFY(!runtime.syncRunning());
        QCOMPARE(bootstrapAnswers(), QList<int>{403});
        QCOMPARE(bar->lastSyncItem()->text(), text);
        for (int round = 0; round < 10; ++round) {
            runtime.database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    void aFailedRunIsToldWhereTheConnectionIsShown_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("revokedToken");
        QTest::addColumn<int>("pillState");
        QTest::addColumn<QString>("shownError");
        using State = KorviConnectionPill::State;
        const QString serverFailed =
            t("حدث خطأ في الخادم أثناء المزامنة. العمل المحلي محفوظ وستُعاد المحاولة.");
        const QString signInAgain = t("انتهت جلسة الدخول. سجّل الدخول من جديد.");
        QTest::newRow("500 with an English body")
            << 500 << R"({"message":"Server Error"})" << false << int(State::SyncFailed) << serverFailed;
        QTest::newRow("500 with a body that is not JSON")
            << 500 << "<html>Internal Server Error</html>" << false << int(State::SyncFailed)
            << t("تعذر قراءة استجابة الخادم.");
        QTest::newRow("500 with the server's Arabic message")
            << 500 << t(R"({"message":"الخادم قيد الصيانة."})") << false << int(State::SyncFailed)
            << t("الخادم قيد الصيانة.");
        QTest::newRow("401 with an English body") << 401 << R"({"message":"Unauthenticated."})" << false
                                                  << int(State::SignInRevoked) << signInAgain;
        // The server's own answer to a sign-in it no longer accepts.
        QTest::newRow("a revoked sign-in")
            << 0 << QString() << true << int(State::SignInRevoked) << QString();
    }

    // A run the server fails, or whose sign-in it no longer accepts: the
    // header's pill, the status bar and the banner stop saying "connected"
    // in green and name the reason, in Arabic whatever the server's
    // language, and keep doing so when the monitor re-reads the status.
    void aFailedRunIsToldWhereTheConnectionIsShown()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, revokedToken);
        QFETCH(int, pillState);
        QFETCH(QString, shownError);
        DevServer server(DevServer::Seed::Demo);
        QVERIFY2(server.isReady(), qPrintable(server.errorString()));
        SignedInDevice device(server, QStringLiteral("07700000001"), {QStringLiteral("pharmacy.sales")}, 1);
        QVERIFY(device.started);
        OfflineRuntime &runtime = device.runtime;
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);

        korvi::platform::FakeConnectivitySource interfaces;
        interfaces.set(korvi::platform::Connectivity::Available);
        AppNetworkState monitor(interfaces, device.scheduler);
        monitor.start();
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *header = new KorviUnifiedTopHeader(korvi::test::shell::owner(), QStringLiteral("offline"));
        header->showOfflineStatus(runtime.status().value());
        connect(&runtime.status(), &korvi::offline::OfflineStatusNotifier::changed, header,
                &KorviUnifiedTopHeader::showOfflineStatus);
        column->addWidget(header);
        auto *banner = new NetworkBanner(monitor, runtime, &page);
        column->addWidget(banner);
        auto *card = new OfflineCenterCard(runtime, &page);
        column->addWidget(card, 1);
        auto *bar = new KorviDesktopStatusBar(korvi::test::shell::owner(),
                                              KorviDesktopModuleCatalog::byId(u"offline"), &runtime.status(),
                                              {}, &device.clock);
        column->addWidget(bar);
        page.resize(1440, 900);
        page.show();
        KorviConnectionPill *pill = header->connectionPill();
        QCOMPARE(pill->state(), KorviConnectionPill::State::Connected);
        QCOMPARE(pill->text(), t("متصل"));
        QCOMPARE(bar->connectionItem()->text(), t("متصل بالخادم"));

        // A sale waits; the next run meets the server's failure.
        const qint64 localId = runtime.database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        await(runtime.database().enqueueWithLocalChanges(
            {QStringLiteral("sales"), QUuid::createUuid().toString(QUuid::WithoutBraces),
             QStringLiteral("sale.create"),
             QJsonObject{{"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}}}},
                         {"payment_method", "cash"},
                         {"discount_iqd", 0},
                         {"_local_key", localKey}}},
            {{korvi::offline::CachedTable::Sales, QJsonObject{{"id", localId}, {"local_id", localId}},
              localKey}}));
        if (revokedToken) {
            runtime.setTokenReader([] { return std::optional<QString>(QStringLiteral("a-sign-in-ended")); });
        } else {
            for (const QString &path :
                 {QStringLiteral("/api/v1/pharmacy/management/sync/sales"), kBootstrapPath})
                QVERIFY(
                    server.armFault(DevServer::fault(QStringLiteral("POST"), path, QStringLiteral("status"),
                                                     {{"status", status}, {"body", body}}, 5)));
            QVERIFY(server.armFault(DevServer::fault(QStringLiteral("GET"), kBootstrapPath,
                                                     QStringLiteral("status"),
                                                     {{"status", status}, {"body", body}}, 5)));
        }
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);
        QCOMPARE(runtime.status().value().pending(), 1);
        const QString error = runtime.status().value().lastError().value_or(QString());
        if (!shownError.isEmpty())
            QCOMPARE(error, shownError);
        // Arabic, never the server's English.
        QVERIFY2(korvi::readsAsArabic(error), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String("Server Error")) && !error.contains(QLatin1String("Unauth")));

        const auto toldTruly = [&] {
            QVERIFY(runtime.status().value().online());
            QCOMPARE(int(pill->state()), pillState);
            QVERIFY(pill->text() != t("متصل"));
            QVERIFY(pill->color() != QColor::fromRgba(0xFF16A34A));
            QVERIFY2(pill->toolTip().contains(error), qPrintable(pill->toolTip()));
            QVERIFY(bar->connectionItem()->text() != t("متصل بالخادم"));
            QVERIFY(bar->connectionItem()->color() != QColor::fromRgba(KorviDesktopStatusBar::online));
            QCOMPARE(bar->connectionItem()->toolTip(), error);
            QCOMPARE(card->errorLabel()->text(), error);
            QVERIFY(banner->strip().has_value());
            if (pillState == int(KorviConnectionPill::State::SignInRevoked)) {
                QCOMPARE(bar->connectionItem()->color(), QColor::fromRgba(KorviDesktopStatusBar::alert));
                QCOMPARE(banner->strip()->kind, NetworkBanner::Kind::SignInRevoked);
                QVERIFY2(banner->strip()->text.contains(t("سجّل الدخول من جديد")) &&
                             banner->strip()->text.contains(t(" 1 عملية")),
                         qPrintable(banner->strip()->text));
            } else {
                QVERIFY(bar->connectionItem()->text().contains(error));
                QCOMPARE(banner->strip()->kind, NetworkBanner::Kind::SyncFailed);
                QVERIFY2(banner->strip()->text.contains(error) &&
                             banner->strip()->text.contains(t(" 1 عملية")),
                         qPrintable(banner->strip()->text));
            }
        };
        toldTruly();
        if (QTest::currentTestFailed())
            return;
        // The monitor's next check and the status it re-reads change nothing.
        QVERIFY(!outcomeOf(runtime.checkReachabilityNow(false)).error);
        QVERIFY(!outcomeOf(runtime.refreshStatus()).error);
        toldTruly();
        if (QTest::currentTestFailed())
            return;
        if (QTest::currentDataTag() == QLatin1String("500 with an English body") ||
            QTest::currentDataTag() == QLatin1String("a revoked sign-in")) {
            const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
            for (const QSize size : {QSize(1080, 680), QSize(1440, 900)}) {
                page.resize(size);
                QTest::qWait(30);
                korvi::test::saveScreenshot(&page,
                                            QStringLiteral("connection_%1_%2").arg(name).arg(size.width()));
            }
        }
        monitor.dispose();
        for (int round = 0; round < 10; ++round) {
            runtime.database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    void aSaleQueuedWhileTheServerIsAwayDrainsWhenItIsBack()
    {
        // A file database, so that the restarted server knows the token and the lease.
        QTemporaryDir serverDir;
        auto server = DevServer::demoOnFile(serverDir.filePath(QStringLiteral("devserver.db")));
        QVERIFY2(server->isReady(), qPrintable(server->errorString()));
        const quint16 port = server->port();
        QVERIFY(server->setStock(kItem, 1000));

        SignedInDevice device(*server, QStringLiteral("07700000001"), {QStringLiteral("pharmacy.sales")}, 1);
        QVERIFY(device.started);
        OfflineRuntime &runtime = device.runtime;
        korvi::platform::FakeClock &clock = device.clock;
        korvi::platform::FakeScheduler &scheduler = device.scheduler;
        QVERIFY(runtime.status().value().online());
        // The first synchronisation brings the offline lease.
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);

        korvi::platform::FakeConnectivitySource interfaces;
        interfaces.set(korvi::platform::Connectivity::Available);
        AppNetworkState monitor(interfaces, scheduler);
        monitor.start();

        // The root page's stacking: the banner above the screen.
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *banner = new NetworkBanner(monitor, runtime, &page);
        column->addWidget(banner);
        auto *card = new OfflineCenterCard(runtime, &page);
        column->addWidget(card, 1);
        page.resize(1280, 860);
        page.show();
        QVERIFY(!banner->isVisible());
        QCOMPARE(card->headline().title, t("متصل — جميع العمليات متزامنة"));

        // The server goes away; nothing notices until the monitor's next
        // check, which falls within one period (30 s while online).
        QCOMPARE(server->terminate(), 0);
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(!banner->isVisible());
        scheduler.advance(OfflineRuntime::onlineRecheckInterval);
        QTRY_VERIFY_WITH_TIMEOUT(banner->strip().has_value(), waitMs);
        QCOMPARE(banner->strip()->kind, NetworkBanner::Kind::ServerUnreachable);
        QVERIFY(banner->isVisible());
        QVERIFY(runtime.serverKnownUnavailable());
        QCOMPARE(card->headline().title, t("وضع العمل دون اتصال بالخادم"));

        // A sale queued meanwhile.
        clock.advanceMs(1);
        const qint64 localId = runtime.database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        const QString sale = QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(runtime.database().enqueueWithLocalChanges(
            {QStringLiteral("sales"), sale, QStringLiteral("sale.create"),
             QJsonObject{{"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 2}}}},
                         {"payment_method", "cash"},
                         {"discount_iqd", 0},
                         {"_local_key", localKey}}},
            {{korvi::offline::CachedTable::Sales, QJsonObject{{"id", localId}, {"local_id", localId}},
              localKey}}));
        QVERIFY(!outcomeOf(runtime.refreshStatus()).error);
        QCOMPARE(runtime.status().value().pending(), 1);
        QCOMPARE(card->chips()[0]->text(), t("معلّق: 1"));
        QCOMPARE(card->headline().title, t("وضع العمل دون اتصال بالخادم"));
        QCOMPARE(banner->strip()->kind, NetworkBanner::Kind::ServerUnreachable);
        QTest::qWait(30);
        korvi::test::saveScreenshot(&page, QStringLiteral("offline_center_server_away"));

        // Back on the same port; the next 5 s check finds it and starts the recovery.
        server = server->restarted();
        QVERIFY2(server->isReady(), qPrintable(server->errorString()));
        QCOMPARE(server->port(), port);
        // Fake time goes on in small steps, each with real time for the
        // network: a 5 s jump would also pass the probe's own 2 s limit
        // while it waits for its answer. A push that met a connection of the
        // old server is not repeated at once but by the retry timer, as the
        // runtime never sends a write again on its own.
        const auto recovered = [&] {
            const korvi::offline::OfflineStatusSnapshot &status = runtime.status().value();
            return status.unresolved() == 0 && status.online() && !runtime.syncRunning();
        };
        for (int step = 0; step < 400 && !recovered(); ++step) {
            scheduler.advance(std::chrono::milliseconds(250));
            if (QTest::qWaitFor(recovered, 20))
                break;
        }
        QVERIFY2(recovered(), qPrintable(runtime.status().value().lastError().value_or(QString())));
        QVERIFY(!banner->isVisible());
        QCOMPARE(card->chips()[0]->text(), t("معلّق: 0"));
        QCOMPARE(card->headline().title, t("متصل — جميع العمليات متزامنة"));

        bool onServer = false;
        for (const QJsonValue &row : server->serverSales(kPharmacy))
            onServer =
                onServer || row.toObject().value(QStringLiteral("client_operation_id")).toString() == sale;
        QVERIFY(onServer);
        QCOMPARE(server->stockOf(kItem), 998);

        monitor.dispose();
        for (int round = 0; round < 10; ++round) {
            runtime.database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }

    // The card after a synchronisation the server failed, and after a later
    // one that completed while an operation it refused still waits for a
    // decision: the headline tells the failure until a run completes, and
    // the time of the last success follows the run that completed.
    void theHeadlineAndTheLastSuccessFollowTheRuns()
    {
        DevServer server(DevServer::Seed::Demo);
        QVERIFY2(server.isReady(), qPrintable(server.errorString()));
        // The device's clock runs from the real time: the server's lease
        // lasts from its own clock, and a device hours ahead would find it
        // ended and push without it.
        SignedInDevice device(server, QStringLiteral("07700000001"), {QStringLiteral("pharmacy.sales")}, 1);
        QVERIFY(device.started);
        OfflineRuntime &runtime = device.runtime;
        korvi::platform::FakeClock &clock = device.clock;
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);

        OfflineCenterCard card(runtime);
        card.resize(1100, 760);
        card.show();
        const QString firstSuccess = t("آخر نجاح: ") + OfflineCenterCard::formatTime(clock.now());
        QCOMPARE(card.headline().title, t("متصل — جميع العمليات متزامنة"));
        QVERIFY(card.shownTimes().contains(firstSuccess));

        // Ten minutes on, "sync now" meets a server failing its refresh.
        clock.advanceMs(10 * 60 * 1000);
        const QString bootstrap = QStringLiteral("/api/v1/pharmacy/management/sync/bootstrap");
        for (const QString &method : {QStringLiteral("GET"), QStringLiteral("POST")})
            QVERIFY(server.armFault(DevServer::fault(method, bootstrap, QStringLiteral("status"),
                                                     {{"status", 500}, {"body", R"({"message":"x"})"}}, 5)));
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);
        const QString failedAttempt = t("آخر محاولة: ") + OfflineCenterCard::formatTime(clock.now());
        const auto showsTheFailure = [&] {
            QCOMPARE(card.headline().title, t("تعذرت آخر مزامنة"));
            QCOMPARE(card.headline().color, QColor::fromRgba(OfflineCenterCard::red));
            QCOMPARE(card.titleLabel()->text(), t("تعذرت آخر مزامنة"));
            QVERIFY(card.shownTimes().contains(firstSuccess));
            QVERIFY(card.shownTimes().contains(failedAttempt));
        };
        showsTheFailure();
        if (QTest::currentTestFailed())
            return;
        // The monitor's next check re-reads the status: still the failure.
        QVERIFY(!outcomeOf(runtime.checkReachabilityNow(true)).error);
        QVERIFY(!outcomeOf(runtime.refreshStatus()).error);
        showsTheFailure();
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(30);
        korvi::test::saveScreenshot(&card, QStringLiteral("offline_center_refresh_failed"));

        // A sale the server refuses, and a run that completes: the refusal
        // waits for a decision, and the last success is this run's.
        QVERIFY(server.clearFaults());
        QVERIFY(server.armSync(QJsonObject{{"mode", "result"},
                                           {"status", "failed"},
                                           {"http_status", 422},
                                           {"message", t("الكمية غير متوفرة في المخزون.")}}));
        clock.advanceMs(10 * 60 * 1000);
        const qint64 localId = runtime.database().nextLocalId();
        const QString localKey = QStringLiteral("local:") + QString::number(localId);
        await(runtime.database().enqueueWithLocalChanges(
            {QStringLiteral("sales"), QUuid::createUuid().toString(QUuid::WithoutBraces),
             QStringLiteral("sale.create"),
             QJsonObject{{"items", QJsonArray{QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}}}},
                         {"payment_method", "cash"},
                         {"discount_iqd", 0},
                         {"_local_key", localKey}}},
            {{korvi::offline::CachedTable::Sales, QJsonObject{{"id", localId}, {"local_id", localId}},
              localKey}}));
        QVERIFY(!outcomeOf(runtime.synchronize(true, false)).error);
        QCOMPARE(runtime.status().value().failed(), 1);
        const QString laterSuccess = t("آخر نجاح: ") + OfflineCenterCard::formatTime(clock.now());
        QVERIFY2(card.shownTimes().contains(laterSuccess), qPrintable(card.shownTimes().join(u" | ")));
        QCOMPARE(card.headline().title, t("المزامنة جزئية وتحتاج مراجعة"));
        QCOMPARE(card.headline().color, QColor::fromRgba(OfflineCenterCard::red));
        QTRY_VERIFY_WITH_TIMEOUT(!card.issuesLoading(), waitMs);
        QTest::qWait(30);
        korvi::test::saveScreenshot(&card, QStringLiteral("offline_center_success_with_issue"));

        for (int round = 0; round < 10; ++round) {
            runtime.database().database().waitForFinished();
            QCoreApplication::processEvents();
        }
    }
};

QTEST_MAIN(TestE2eOfflineCenter)
#include "tst_e2e_offline_center.moc"
