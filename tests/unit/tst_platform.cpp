/*
 * Checks the platform layer against real files, file permissions and processes: secrets and
 * preferences that must survive reopening and stay closed to other users, the lock that lets one
 * copy run per data folder, the fakes handed to other tests, and the version text. The file tests
 * each work in a temporary folder of their own, so no state passes from one test to the next. They
 * write through one object, let it go or leave it, then read through a fresh object on the same
 * path, which shows that the result lies on disk and not in memory.
 */
#include "platform/file_secure_store.h"
#include "platform/platform_services.h"
#include "platform/settings_preferences_store.h"
#include "platform/single_instance_lock.h"
#include "platform/version_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace korvi::platform;

// A slot whose name ends in _data only supplies rows; Qt Test runs the slot of the same name once
// for each row.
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
            // The inner scope destroys this store before the file is examined, so nothing below
            // depends on an object that still holds the values.
            FileSecureStore store(path);
            QVERIFY(!store.read(QStringLiteral("token")).has_value());
            QVERIFY(store.write(QStringLiteral("token"), QStringLiteral("s3cr3t")));
            QVERIFY(store.write(QStringLiteral("device"), QStringLiteral("جهاز-١")));
            // Removing a key that was never stored counts as success.
            QVERIFY(store.remove(QStringLiteral("missing")));
        }
        // Nobody but the owner may read the secrets (mode 0600 in a 0700 folder).
        const QFileDevice::Permissions groupOrOther(0x00FF);
        // In Qt's permission bits 0x0070 is the group and 0x0007 is everyone else, so the 0x00FF
        // mask catches both. The owner bits (0x7000) and current-user bits (0x0700) fall outside
        // it and cannot upset the comparison with an empty set.
        const QFileDevice::Permissions filePerms = QFileInfo(path).permissions();
        QCOMPARE(filePerms & groupOrOther, QFileDevice::Permissions());
        QVERIFY(filePerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!filePerms.testFlag(QFileDevice::ExeOwner));
        const QFileDevice::Permissions folderPerms = QFileInfo(folder).permissions();
        QCOMPARE(folderPerms & groupOrOther, QFileDevice::Permissions());
        // A folder needs the execute bit for its owner to reach the files inside, while the file
        // above must not have it.
        QVERIFY(
            folderPerms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        FileSecureStore reopened(path);
        QCOMPARE(reopened.read(QStringLiteral("token")).value_or(QString()), QStringLiteral("s3cr3t"));
        QCOMPARE(reopened.read(QStringLiteral("device")).value_or(QString()), QStringLiteral("جهاز-١"));
        QVERIFY(reopened.remove(QStringLiteral("token")));
        // A third store reads the file again, so the removal must have been saved and not just
        // dropped from the memory of `reopened`.
        QVERIFY(!FileSecureStore(path).read(QStringLiteral("token")).has_value());
    }

    // The preferences hold held invoices with customers' names and phones:
    // the file is the owner's alone in a folder that is the owner's alone,
    // whether the folder is new or an older version left both readable.
    void preferencesAreTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("leftReadable");
        QTest::newRow("new folder") << false;
        QTest::newRow("readable file and folder from before") << true;
    }

    void preferencesAreTheOwnersAlone()
    {
        QFETCH(bool, leftReadable);
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("config/com.korvi.pharma"));
        const QString path = folder + QStringLiteral("/preferences.ini");
        const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ReadOther;
        if (leftReadable) {
            QVERIFY(QDir().mkpath(folder));
            // The modes are set explicitly because the umask could have narrowed what mkpath() and
            // open() created. The folder becomes 0755 and the file 0644.
            QVERIFY(QFile::setPermissions(folder, readable | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                      QFileDevice::ExeOther));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[held]\ninvoices=x\n");
            file.close();
            QVERIFY(QFile::setPermissions(path, readable));
        }
        {
            SettingsPreferencesStore store(path);
            const QFileDevice::Permissions groupOrOther(0x00FF);
            // Nothing has been written yet, so opening the store must by itself close the folder.
            QCOMPARE(QFileInfo(folder).permissions() & groupOrOther, QFileDevice::Permissions());
            store.setValue(QStringLiteral("held/invoices"),
                           QStringLiteral("[{\"customer_phone\":\"07701234567\"}]"));
            QVERIFY(store.sync());
            // Read after sync(), so this is the mode of the file as saved, including one that was
            // 0644 before.
            QCOMPARE(QFileInfo(path).permissions() & groupOrOther, QFileDevice::Permissions());
            QVERIFY(
                QFileInfo(path).permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(QFileInfo(folder).permissions() & groupOrOther, QFileDevice::Permissions());
        }
        QCOMPARE(SettingsPreferencesStore(path).value(QStringLiteral("held/invoices")).toString(),
                 QStringLiteral("[{\"customer_phone\":\"07701234567\"}]"));
    }

    void fileSecureStoreKeepsValuesWhenTheFolderIsUnwritable()
    {
        QTemporaryDir root;
        // A plain file where the folder should be: every save fails.
        const QString blocker = root.filePath(QStringLiteral("blocked"));
        // Opening for writing creates the empty file. A path that runs through a regular file can
        // be neither created nor opened, whatever rights the user has.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FileSecureStore store(blocker + QStringLiteral("/secure_store.json"));
        QVERIFY(!store.write(QStringLiteral("token"), QStringLiteral("x")));
        // A value that could not be saved must not be readable from the same object either.
        QVERIFY(!store.read(QStringLiteral("token")).has_value());
    }

    void testServicesAreIsolated()
    {
        QTemporaryDir root;
        PlatformServices services = PlatformServices::createForTests(root.path());
        QVERIFY(services.folders->applicationSupport().startsWith(root.path()));
        QVERIFY(services.secureStore->write(QStringLiteral("k"), QStringLiteral("v")));
        QCOMPARE(services.secureStore->backendName(), QStringLiteral("memory"));

        // static_cast does not check the type, so createForTests() must keep installing a
        // FakeClock here, and a FakeConnectivitySource below.
        auto *clock = static_cast<FakeClock *>(services.clock.get());
        const QDateTime start = clock->now();
        clock->advanceMs(7LL * 24 * 3600 * 1000);
        QCOMPARE(start.msecsTo(clock->now()), 7LL * 24 * 3600 * 1000);
        // Seven days are 604,800,000 ms. The monotonic reading equals the whole advance, so it has
        // to start at 0 and move together with the wall clock.
        QCOMPARE(clock->monotonicMs(), 7LL * 24 * 3600 * 1000);

        auto *network = static_cast<FakeConnectivitySource *>(services.connectivity.get());
        QVERIFY(network->networkAvailable()); // unknown counts as available
        QSignalSpy spy(network, &ConnectivitySource::changed);
        network->set(Connectivity::Unavailable);
        network->set(Connectivity::Unavailable);
        // The second call sets the state already held and must not emit again.
        QCOMPARE(spy.count(), 1);
        QVERIFY(!network->networkAvailable());
    }

    // One copy of the program per data folder: a second lock on the same
    // folder is refused while the first is held, another folder is free,
    // and a lock left by a copy that died is taken over, whatever its age.
    void oneCopyPerDataFolder()
    {
        QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("data"));
        {
            // The test never creates the folder, so taking the lock has to. Both locks live in one
            // process, which must not make the second one succeed.
            SingleInstanceLock first(folder);
            QVERIFY(first.acquire());
            QVERIFY(QFileInfo::exists(first.filePath()));
            SingleInstanceLock second(folder);
            QVERIFY(!second.acquire());
            SingleInstanceLock elsewhere(root.filePath(QStringLiteral("other")));
            QVERIFY(elsewhere.acquire());
        }
        // Nothing releases the first lock explicitly; leaving the scope has to do it.
        SingleInstanceLock afterExit(folder);
        QVERIFY(afterExit.acquire());
    }

    void aLockOfADeadCopyIsTakenOver()
    {
        QTemporaryDir root;
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForStarted(10000));
        // Read while the process is still known to QProcess, which reports 0 once it has finished.
        // After the wait below the number belongs to a process that has ended.
        const qint64 deadPid = ended.processId();
        QVERIFY(ended.waitForFinished(10000));
        QVERIFY(deadPid > 0);
        QFile file(root.filePath(QString::fromLatin1(SingleInstanceLock::fileName)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file names this application and this host and is only moments old, so the dead
        // process id is the one sign that the lock is stale.
        file.write(QByteArray::number(deadPid) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
                   QSysInfo::machineHostName().toUtf8() + '\n');
        file.close();
        SingleInstanceLock lock(root.path());
        QVERIFY(lock.acquire());
        QVERIFY(!SingleInstanceLock::alreadyRunningText().isEmpty());
    }

    // Another process holding the folder keeps it until it ends, however it
    // ends: a copy killed mid-run leaves nothing to take over. The holder
    // here is the system's own `flock` tool on the same file.
    void aCopyInAnotherProcessHoldsTheFolderUntilItEnds()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
            QSKIP("the flock tool is not installed");
        QTemporaryDir root;
        const QString path = root.filePath(QString::fromLatin1(SingleInstanceLock::fileName));
        QProcess holder;
        // `--close`: the lock stays with the tool, not with the shell it runs.
        holder.start(QStringLiteral("flock"), {QStringLiteral("--close"), path, QStringLiteral("-c"),
                                               QStringLiteral("echo held; read line")});
        QVERIFY(holder.waitForStarted(10000));
        // The shell prints "held" only after the tool has the lock, so waiting for it removes the
        // race with acquire() below. `read line` then keeps the holder running.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));

        SingleInstanceLock refused(root.path());
        QVERIFY(!refused.acquire());

        // kill() ends the tool but not the shell it started, which may still wait in `read`.
        // Thanks to `--close` that shell has no hold on the lock, and closing its input lets it
        // finish.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        holder.closeWriteChannel();
        // `refused` still exists at this point, so a failed acquire() must not have left a hold of
        // its own.
        SingleInstanceLock taken(root.path());
        QVERIFY(taken.acquire());
        // Taking it again from the same object is not a second copy.
        QVERIFY(taken.acquire());
    }

    void versionComesFromTheBuild()
    {
        // Version "1.2.0" with build number "34", for example, must give "1.2.0+34".
        QCOMPARE(QString::fromLatin1(VersionInfo::fullVersion),
                 QString::fromLatin1(VersionInfo::version) + QLatin1Char('+') +
                     QString::fromLatin1(VersionInfo::buildNumber));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
