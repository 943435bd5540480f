#include "platform/file_secure_store.h"
#include "platform/platform_services.h"
#include "platform/version_info.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace korvi::platform;

class TestPlatform final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileSecureStoreIsPrivateAndDurable()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("support"));
        const QString path = folder + QStringLiteral("/secure_store.json");
        {
            FileSecureStore store(path);
            QVERIFY(!store.read(QStringLiteral("token")).has_value());
            QVERIFY(store.write(QStringLiteral("token"), QStringLiteral("s3cr3t")));
            QVERIFY(store.write(QStringLiteral("device"), QStringLiteral("جهاز-١")));
            QVERIFY(store.remove(QStringLiteral("missing")));
        }
        // Nobody but the owner may read the secrets (mode 0600 in a 0700 folder).
        const QFileDevice::Permissions groupOrOther(0x00FF);
        const QFileDevice::Permissions filePerms = QFileInfo(path).permissions();
        QCOMPARE(filePerms & groupOrOther, QFileDevice::Permissions());
        QVERIFY(filePerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!filePerms.testFlag(QFileDevice::ExeOwner));
        const QFileDevice::Permissions folderPerms = QFileInfo(folder).permissions();
        QCOMPARE(folderPerms & groupOrOther, QFileDevice::Permissions());
        QVERIFY(folderPerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        FileSecureStore reopened(path);
        QCOMPARE(reopened.read(QStringLiteral("token")).value_or(QString()), QStringLiteral("s3cr3t"));
        QCOMPARE(reopened.read(QStringLiteral("device")).value_or(QString()), QStringLiteral("جهاز-١"));
        QVERIFY(reopened.remove(QStringLiteral("token")));
        QVERIFY(!FileSecureStore(path).read(QStringLiteral("token")).has_value());
    }

    void fileSecureStoreKeepsValuesWhenTheFolderIsUnwritable()
    {
        QTemporaryDir root;
        // A plain file where the folder should be: every save fails.
        const QString blocker = root.filePath(QStringLiteral("blocked"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FileSecureStore store(blocker + QStringLiteral("/secure_store.json"));
        QVERIFY(!store.write(QStringLiteral("token"), QStringLiteral("x")));
        QVERIFY(!store.read(QStringLiteral("token")).has_value());
    }

    void testServicesAreIsolated()
    {
        QTemporaryDir root;
        PlatformServices services = PlatformServices::createForTests(root.path());
        QVERIFY(services.folders->applicationSupport().startsWith(root.path()));
        QVERIFY(services.secureStore->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(services.secureStore->backendName(), QStringLiteral("memory"));

        auto *clock = static_cast<FakeClock *>(services.clock.get());
        const QDateTime start = clock->now();
        clock->advanceMs(7LL * 24 * 3600 * 1000);
        QCOMPARE(start.msecsTo(clock->now()), 7LL * 24 * 3600 * 1000);
        QCOMPARE(clock->monotonicMs(), 7LL * 24 * 3600 * 1000);

        auto *network = static_cast<FakeConnectivitySource *>(services.connectivity.get());
        QVERIFY(network->networkAvailable()); // unknown counts as available
        QSignalSpy spy(network, &ConnectivitySource::changed);
        network->set(Connectivity::Unavailable);
        network->set(Connectivity::Unavailable);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!network->networkAvailable());
    }

    void versionComesFromTheBuild()
    {
        QCOMPARE(QString::fromLatin1(VersionInfo::fullVersion),
                 QString::fromLatin1(VersionInfo::version) + QLatin1Char('+')
                     + QString::fromLatin1(VersionInfo::buildNumber));
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
