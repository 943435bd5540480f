/*
 * Runs the script-based update installer against temporary folders and checks both the files it
 * writes and the process it would launch. Each installer built here gets a lambda as its process
 * starter, so nothing is really executed: the lambda's true or false tells start() whether a
 * launch worked and steers it from wscript.exe to the command interpreter and finally to an
 * exception. A test asks the installer for its download folder, builds a request from that, calls
 * start() and then inspects the recorded calls or the disk.
 */
#include "platform/windows_script_update_installer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using korvi::platform::UpdateInstallRequest;
using korvi::platform::WindowsScriptUpdateInstaller;

namespace {

// One recorded call of the process starter. The lambdas fill it by position, so the field order
// must stay program, arguments, directory, environment.
struct Start
{
    QString program;
    QStringList arguments;
    QString workingDirectory;
    QProcessEnvironment environment;
};

// Gives an empty array for an unreadable file as well as for an empty one, so a caller has to
// compare with known content or check for emptiness.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWindowsScriptUpdateInstaller : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // A user folder whose name holds everything a script could trip on.
    QString awkwardFolder(const QString &name) const
    {
        // The suffix lands on the last path part only: "env/Temp" keeps a plain parent "env". In a
        // batch file & splits commands, % expands variables and ! does so under delayed expansion,
        // while the Arabic letters lie outside ASCII.
        const QString path = m_root.filePath(name + QStringLiteral(" & 100% !كورفي!"));
        QDir().mkpath(path);
        return path;
    }

    // Only the package path varies. The version holds a space and a slash on purpose, so that a
    // cleaned-up copy can be told from the raw text.
    UpdateInstallRequest request(const QString &package) const
    {
        UpdateInstallRequest request;
        request.packagePath = package;
        request.currentVersion = QStringLiteral("3.11.3");
        request.newVersion = QStringLiteral("3.12.0 beta/1");
        request.newBuild = 31;
        request.expectedThumbprint = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
        request.processId = 4242;
        return request;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_root.isValid()); }

    void scriptsAreTheGoldenCopiesWhateverThePaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("updater") << QString::fromLatin1(WindowsScriptUpdateInstaller::updaterScriptName);
        QTest::newRow("launcher") << QString::fromLatin1(WindowsScriptUpdateInstaller::launcherScriptName);
        QTest::newRow("signature check")
            << QString::fromLatin1(WindowsScriptUpdateInstaller::verifyScriptName);
    }

    void scriptsAreTheGoldenCopiesWhateverThePaths()
    {
        QFETCH(QString, name);
        // If the golden file is not found the path is empty and readAll gives no bytes; the next
        // check then stops the test before two empty arrays could compare equal.
        const QByteArray golden = readAll(QFINDTESTDATA(QStringLiteral("data/update_scripts/") + name));
        QVERIFY(!golden.isEmpty());

        // Two different sets of folders must give the same bytes, which fails as soon as a path is
        // written into a script.
        for (const QString &user : {QStringLiteral("plain"), QStringLiteral("second user")}) {
            const QString temp = awkwardFolder(user + QStringLiteral("/Temp"));
            WindowsScriptUpdateInstaller installer({temp,
                                                    awkwardFolder(user + QStringLiteral("/Local")),
                                                    {},
                                                    [](auto &&...) { return true; },
                                                    true});
            // No pack.zip exists here; start() is expected to manage with the path alone.
            installer.start(request(installer.downloadDirectory() + QStringLiteral("/pack.zip")));
            const QByteArray written = readAll(installer.downloadDirectory() + QLatin1Char('/') + name);
            QCOMPARE(written, golden);
        }
        // Pure ASCII reads the same in whatever code page the interpreter uses. Without the cast a
        // byte such as 0xD9 would be negative where char is signed and pass the comparison.
        for (const char byte : golden)
            QVERIFY(static_cast<unsigned char>(byte) < 0x80);
        // Every line ends in CRLF.
        QCOMPARE(golden.count("\n"), golden.count("\r\n"));
    }

    void theLauncherStartsWithEveryPathInItsEnvironment()
    {
        const QString temp = awkwardFolder(QStringLiteral("env/Temp"));
        const QString local = awkwardFolder(QStringLiteral("env/Local"));
        QList<Start> starts;
        // Stands for the variables the program already has; the child must get them along with the
        // new ones.
        QProcessEnvironment inherited;
        inherited.insert(QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows"));
        WindowsScriptUpdateInstaller installer(
            {temp, local, inherited,
             [&starts](const QString &program, const QStringList &arguments, const QString &directory,
                       const QProcessEnvironment &environment) {
                 starts.append({program, arguments, directory, environment});
                 return true;
             },
             true});
        const QString package = installer.downloadDirectory() + QStringLiteral("/pack.zip");
        installer.start(request(package));

        // The starter answered true to the first attempt, so the fallback must not run as well.
        QCOMPARE(starts.size(), 1);
        const Start &start = starts.first();
        QCOMPARE(start.program, QStringLiteral("wscript.exe"));
        // The argument is a bare file name, which resolves through the working directory checked
        // next; the folder's special characters thus stay off the command line.
        QCOMPARE(start.arguments, QStringList{QStringLiteral("korvi_pharma_hidden_xcopy_update.vbs")});
        QCOMPARE(start.workingDirectory, installer.downloadDirectory());
        const QProcessEnvironment &environment = start.environment;
        QCOMPARE(environment.value(QStringLiteral("SystemRoot")), QStringLiteral("C:\\Windows"));
        // toNativeSeparators turns slashes into backslashes on Windows and changes nothing
        // elsewhere, so these comparisons hold on either platform.
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_DIR")),
                 QDir::toNativeSeparators(installer.downloadDirectory()));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_ZIP")), QDir::toNativeSeparators(package));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_INSTALL_DIR")),
                 QDir::toNativeSeparators(local + QStringLiteral("/KorviPharmaManagement")));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_BACKUP_ROOT")),
                 QDir::toNativeSeparators(local + QStringLiteral("/KorviPharmaManagementBackups")));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_LOG")),
                 QDir::toNativeSeparators(local + QStringLiteral("/KorviPharmaManagement/self-update.log")));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_PID")), QStringLiteral("4242"));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_THUMBPRINT")),
                 QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567"));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_FROM")), QStringLiteral("3.11.3"));
        // The space and the slash each become an underscore while the dots stay: "3.12.0 beta/1"
        // gives "3.12.0_beta_1".
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_TO")), QStringLiteral("3.12.0_beta_1"));
        QCOMPARE(environment.value(QStringLiteral("KORVI_UPDATE_BUILD")), QStringLiteral("31"));
        // The awkward characters reach the scripts only through here.
        QVERIFY(
            environment.value(QStringLiteral("KORVI_UPDATE_ZIP")).contains(QStringLiteral("& 100% !كورفي!")));

        // No script ran, so this log was written by start() itself, which also had to create the
        // folder around it.
        const QByteArray log = readAll(local + QStringLiteral("/KorviPharmaManagement/self-update.log"));
        QVERIFY(log.startsWith('['));
        QVERIFY(log.endsWith("\r\n"));
        // The log keeps the version as it was given, unlike KORVI_UPDATE_TO.
        QVERIFY(log.contains(" version=3.12.0 beta/1 zip="));
        QVERIFY(QString::fromUtf8(log).contains(QDir::toNativeSeparators(package)));
    }

    void theCommandInterpreterStandsInForTheLauncher_data()
    {
        QTest::addColumn<QString>("comSpec");
        QTest::addColumn<QString>("program");
        QTest::newRow("named") << "C:\\Windows\\System32\\cmd.exe"
                               << "C:\\Windows\\System32\\cmd.exe";
        QTest::newRow("unset") << QString() << "cmd.exe";
    }

    void theCommandInterpreterStandsInForTheLauncher()
    {
        QFETCH(QString, comSpec);
        QFETCH(QString, program);
        QProcessEnvironment inherited;
        // An empty column means that the variable is absent, not that it is set to nothing; the
        // bare "cmd.exe" is then expected.
        if (!comSpec.isEmpty())
            inherited.insert(QStringLiteral("ComSpec"), comSpec);
        QList<Start> starts;
        WindowsScriptUpdateInstaller installer({awkwardFolder(QStringLiteral("fallback/Temp")), QString(),
                                                inherited,
                                                [&starts](const QString &p, const QStringList &a,
                                                          const QString &d, const QProcessEnvironment &e) {
                                                    starts.append({p, a, d, e});
                                                    // Refusing only wscript.exe makes the first attempt
                                                    // fail and the second succeed, hence two recorded
                                                    // starts.
                                                    return p != QLatin1String("wscript.exe");
                                                },
                                                true});
        installer.start(request(installer.downloadDirectory() + QStringLiteral("/pack.zip")));
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts.last().program, program);
        // /d skips the interpreter's AutoRun commands and /c ends it after the script. The outer
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(starts.last().arguments,
                 (QStringList{QStringLiteral("/d"), QStringLiteral("/c"),
                              QStringLiteral("korvi_pharma_hidden_xcopy_update.cmd")}));
        QCOMPARE(starts.last().workingDirectory, installer.downloadDirectory());
        // Without LOCALAPPDATA the installation goes below the download folder.
        QCOMPARE(installer.installDirectory(),
                 installer.downloadDirectory() + QStringLiteral("/KorviPharmaManagement"));
    }

    void nothingStartedIsAFailure()
    {
        WindowsScriptUpdateInstaller installer({awkwardFolder(QStringLiteral("none/Temp")),
                                                QString(),
                                                {},
                                                [](auto &&...) { return false; },
                                                true});
        try {
            installer.start(request(installer.downloadDirectory() + QStringLiteral("/pack.zip")));
            // QFAIL records the failure and returns from the test, so a start() that does not
            // throw cannot pass unnoticed.
            QFAIL("started");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("UPDATE_UPDATER_START_FAILED"));
        }
    }

    void theSystemInstallerRunsOnWindowsOnly()
    {
        const auto system = WindowsScriptUpdateInstaller::createSystem();
#ifdef Q_OS_WIN
        QVERIFY(system->supported());
#else
        QVERIFY(!system->supported());
#endif
        // The folder is named on every platform, even where supported() is false.
        QVERIFY(system->downloadDirectory().endsWith(QStringLiteral("/korvi_pharma_updates")));
    }
};

QTEST_GUILESS_MAIN(TestWindowsScriptUpdateInstaller)
#include "tst_windows_script_update_installer.moc"
