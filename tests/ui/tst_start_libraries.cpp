// The libraries mapped when the sign-in page shows its first frame: those
// only printing, the catalogue import, Bluetooth LE printers, the keyring
// and the device password need must wait for their first use, and the
// network watch for the end of that frame. The test
// runs itself again as the program (host window and data/app.so, in a
// fresh home), which prints its memory map at that frame and ends.
#include "bench/cold_start/first_frame_watch.h"
#include "host/host_start.h"
#include "host/host_window.h"
#include "host/module_loader.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr char kProbeVariable[] = "KORVI_START_LIBRARIES_PROBE";

int runAsProgram(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvi_pharma_management"));
    QApplication::setOrganizationName(QStringLiteral("com.korvi.pharma"));
    FirstFrameWatch watch("LoginPage", 60000, [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly)) {
            const QByteArray text = maps.readAll();
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        }
    });
    application.installEventFilter(&watch);
    HostWindow window;
    ModuleLoader loader(ModuleLoader::defaultModulePath());
    if (startHost(window, loader, {}) != 0)
        return 1;
    return QApplication::exec();
}

} // namespace

class TstStartLibraries : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rareLibrariesWaitForFirstUse()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Nothing listens there: no backend is needed before the sign-in page.
        environment.insert(QStringLiteral("KORVI_API_ORIGIN"), QStringLiteral("http://127.0.0.1:9"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QByteArray maps = process.readAllStandardOutput();
        QVERIFY2(maps.contains("/data/app.so"), "the module was not loaded");
        for (const char *library :
             {"libcups.so", "libgnutls.so", "libQt6Bluetooth.so", "libQt6PrintSupport.so", "libquazip",
              "libQt6Core5Compat.so", "libzint.so", "libsecret-1.so", "libpam.so", "/data/extras.so",
              // The system's network watch starts after the first frame.
              "/networkinformation/",
              // Bundled PNGs are decoded without asking every image plugin.
              "/imageformats/", "libjpeg.so"})
            QVERIFY2(!maps.contains(library), library);
    }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(kProbeVariable))
        return runAsProgram(argc, argv);
    QCoreApplication application(argc, argv);
    TstStartLibraries test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_libraries.moc"
