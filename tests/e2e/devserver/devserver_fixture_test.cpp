// The devserver a test starts ends with that test, also when the test is
// killed and its fixture's destructor never runs (as at CTest's time limit).
// The test runs this same program as a holder that starts a devserver and
// waits, kills the holder, and watches the server's process go.
#include "tests/support/devserver_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <sys/types.h>

using korvi::test::DevServer;

namespace {

const char holderVariable[] = "KORVI_DEVSERVER_HOLDER";

// Whether the process runs: it exists and is not a zombie left for its new
// parent to reap.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd > 0 && line.size() > nameEnd + 2 && line.at(nameEnd + 2) != 'Z' &&
           line.at(nameEnd + 2) != 'X';
}

QByteArray commandLineOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The holder: a devserver, its process id on standard output, then waiting
// until it is killed.
int holdADevServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DevServer server;
    if (!server.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    std::printf("%lld\n", server.processId());
    std::fflush(stdout);
    return app.exec();
}

} // namespace

class TestDevServerFixture final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theServerEndsWithItsTest_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("killed") << int(SIGKILL);
        QTest::newRow("terminated") << int(SIGTERM);
    }

    void theServerEndsWithItsTest()
    {
        QFETCH(int, signal);
        QProcess holder;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(holderVariable), QStringLiteral("1"));
        holder.setProcessEnvironment(environment);
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() == QProcess::NotRunning, 60000);
        bool read = false;
        const qint64 server = holder.readLine().trimmed().toLongLong(&read);
        QVERIFY2(read && server > 0, "the holder did not start its devserver");
        QVERIFY(running(server));
        QVERIFY(commandLineOf(server).contains("korvi-devserver"));

        QCOMPARE(::kill(pid_t(holder.processId()), signal), 0);
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);
        QTRY_VERIFY_WITH_TIMEOUT(!running(server), 10000);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(holderVariable))
        return holdADevServer(argc, argv);
    QCoreApplication app(argc, argv);
    TestDevServerFixture test;
    return QTest::qExec(&test, argc, argv);
}

#include "devserver_fixture_test.moc"
