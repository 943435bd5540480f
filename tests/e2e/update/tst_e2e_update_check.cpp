/*
 * Checks the update service end to end against a devserver child process, judging each run from
 * two sides: the outcome the service reports and the request paths the server has journalled. Each
 * test starts with a new server from init(), stages an update through /__test/update if it needs
 * one, and only then lets a service built by newService() ask. The path counts show whether the
 * API answer settled the matter or the manifest was read as well.
 */
#include "app/services/windows_update_service.h"
#include "tests/support/devserver_fixture.h"
#include "tests/unit/task_outcome.h"

#include <QJsonDocument>
#include <QTest>

using korvi::services::WindowsClientIdentity;
using korvi::services::WindowsUpdateService;
using korvi::test::DevServer;
using korvi::test::outcomeOf;

// The update check against the local backend, as the demo runs it.
class TestE2eUpdateCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevServer> m_server;

    // Needs the server from init(), whose port is part of the origin. Gives null when the service
    // refuses that origin.
    std::unique_ptr<WindowsUpdateService> newService()
    {
        // Build 26 of 3.11.3 is the installed side of every comparison here, so a staged 3.12.0
        // counts as newer.
        auto service = std::make_unique<WindowsUpdateService>();
        if (!service->setOrigin(QUrl(m_server->baseUrl())))
            return nullptr;
        service->setIdentity(WindowsClientIdentity::of(QStringLiteral("3.11.3"), QStringLiteral("26")));
        return service;
    }

    // Compares the whole path, so an entry for a longer path under the same prefix is not counted.
    int readsOf(const QString &path)
    {
        int count = 0;
        for (const QJsonValue &entry : m_server->journal())
            count += entry.toObject().value(QStringLiteral("path")).toString() == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void init()
    {
        // The new server is up before the assignment stops the previous one. They don't collide,
        // since each asks for a free port.
        m_server = std::make_unique<DevServer>();
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void nothingStagedIsNoUpdate()
    {
        auto service = newService();
        QVERIFY(service);
        auto outcome = outcomeOf(service->checkStatus());
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(!outcome.value->updateAvailable);
        QCOMPARE(outcome.value->message, QStringLiteral("أنت تستخدم آخر نسخة متوفرة حالياً"));
        QCOMPARE(readsOf(QStringLiteral("/api/v1/mobile/app-version")), 1);
        // The API's "no update" is final: the manifest is not asked for a second opinion.
        QCOMPARE(readsOf(QStringLiteral("/downloads/windows/latest.json")), 0);
    }

    void aStagedUpdateIsOffered()
    {
        // A complete offer: an https address, and a digest of 64 hex digits, the length of a
        // SHA-256.
        const QJsonObject update{
            {QStringLiteral("latest_version"), QStringLiteral("3.12.0")},
            {QStringLiteral("latest_build"), 31},
            {QStringLiteral("download_url"), QStringLiteral("https://downloads.example.iq/u.zip")},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
            {QStringLiteral("size_bytes"), 1048576},
            {QStringLiteral("release_notes"), QStringLiteral("سطر أول\nسطر ثان")}};
        QCOMPARE(m_server
                     ->send("POST", QStringLiteral("/__test/update"), QJsonDocument(update).toJson(),
                            {{"Content-Type", "application/json"}})
                     .status,
                 201);
        auto service = newService();
        auto outcome = outcomeOf(service->check());
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(outcome.value->has_value());
        // The first star opens the outcome, the second the optional that check() yields.
        const auto &info = **outcome.value;
        QCOMPARE(info.latestVersion, QStringLiteral("3.12.0"));
        // Comes from the identity set in newService(), not from the staged update.
        QCOMPARE(info.currentBuild, qint64(26));
        // The notes were staged as one string; its line break makes two entries.
        QCOMPARE(info.releaseNotes.size(), 2);
        QCOMPARE(readsOf(QStringLiteral("/downloads/windows/latest.json")), 0);
    }

    void aPlainAddressLeavesItToTheManifest()
    {
        // Differs from the offer above in its http address, and carries no build number.
        const QJsonObject update{
            {QStringLiteral("latest_version"), QStringLiteral("3.12.0")},
            {QStringLiteral("download_url"), QStringLiteral("http://downloads.example.iq/u.zip")},
            {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
            {QStringLiteral("size_bytes"), 10}};
        QCOMPARE(m_server
                     ->send("POST", QStringLiteral("/__test/update"), QJsonDocument(update).toJson(),
                            {{"Content-Type", "application/json"}})
                     .status,
                 201);
        auto service = newService();
        auto outcome = outcomeOf(service->checkStatus());
        QVERIFY(!outcome.error);
        QVERIFY(outcome.value->updateAvailable);
        // The update is still announced, but without a download that could be used.
        QVERIFY(!outcome.value->info->hasValidDownload());
        QCOMPARE(readsOf(QStringLiteral("/downloads/windows/latest.json")), 1);
    }
};

// A core application is enough: the service and the fixture need an event loop, not a display.
QTEST_GUILESS_MAIN(TestE2eUpdateCheck)
#include "tst_e2e_update_check.moc"
