/*
 * Starts a private cupsd in a temporary folder and sends print jobs to it through KorviCupsBridge.
 * initTestCase writes the folders, the backend script and the configuration, starts the daemon and
 * waits until it lists its queues; the slots then talk to it over its Unix socket, and
 * cleanupTestCase stops it. One slot prints the same page through a fake bridge and through the
 * real one and compares the bytes the backend saved with those the fake recorded. Other slots
 * check how queues are listed and how refused jobs are explained to the user. Where cupsd cannot
 * run, the tests are skipped.
 */
#include "app/models/failure_text.h"
#include "app/screens/printing/printer_connections_page.h"
#include "app/services/korvi_print_dispatcher.h"
#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_cups_bridge.h"
#include "app/services/thermal/korvi_esc_pos_printer_service.h"
#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "platform/scheduler.h"
#include "task_outcome.h"
#include "tests/support/fake_thermal_bridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using korvi::test::outcomeOf;

namespace {

// False when the file cannot be opened, written whole or given its permissions. Empty permissions
// mean that the file keeps those it was created with.
bool writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return permissions == QFileDevice::Permissions() || QFile::setPermissions(path, permissions);
}

const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
// cupsd starts its helpers through this program, which it looks for under ServerBin. Since the
// test moves ServerBin into its own folder, initTestCase has to copy the program there.
const QString cupsExec = QStringLiteral("/usr/lib/cups/daemon/cups-exec");

} // namespace

// A cupsd of the test's own (private configuration, a Unix socket, one raw
// queue whose backend is a script of the test) receives a direct print
// through libcups, byte for byte what the fake bridge records.
class TstThermalCups : public QObject
{
    Q_OBJECT

private:
    // Declared before the process, so it is destroyed after it: the folder goes away when nothing
    // runs in it any more.
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    QString m_socket;
    // This file appears once the backend has taken a whole job, so its existence is the sign that
    // a print has arrived.
    QString m_output;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // The last 2000 bytes of the daemon's log, used as the text of failures and skips, or an empty
    // string when the log cannot be opened.
    QString errorLog() const
    {
        QFile log(path(QStringLiteral("log/error_log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip inside initTestCase skips the whole class, so a machine without CUPS or without
        // root reports no failure.
        if (!QFileInfo::exists(cupsd) || !QFileInfo::exists(cupsExec))
            QSKIP("cupsd is not installed (Debian's cups-daemon)");
        if (::geteuid() != 0)
            QSKIP("a private cupsd needs root to run its backend");
        for (const char *folder : {"root", "bin/daemon", "bin/backend", "bin/filter", "state", "cache",
                                   "spool", "tmp", "log", "out"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(folder))));
        m_socket = path(QStringLiteral("cups.sock"));
        m_output = path(QStringLiteral("out/received.bin"));
        QVERIFY(QFile::copy(cupsExec, path(QStringLiteral("bin/daemon/cups-exec"))));
        // The backend: lists itself when called without arguments, else
        // keeps the job's bytes (a file: device writes nothing for raw jobs).
        const QByteArray backend =
            "#!/bin/sh\n"
            "if [ $# -eq 0 ]; then echo 'direct escpostest \"Unknown\" \"ESC/POS test\"'; "
            "exit 0; fi\n"
            "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > '" +
            m_output.toUtf8() + ".part' && mv '" + m_output.toUtf8() + ".part' '" + m_output.toUtf8() + "'\n";
        // Owned by root and private: cupsd runs such a backend as root.
        QVERIFY(writeFile(path(QStringLiteral("bin/backend/escpostest")), backend,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The socket is the one address the daemon listens on, so it opens no network port and
        // does not meet a system cupsd.
        QVERIFY(writeFile(path(QStringLiteral("root/cupsd.conf")),
                          "Listen " + m_socket.toUtf8() +
                              "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                              "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"));
        // Points the daemon's state, cache, spool, temporary files and logs into the test's
        // folder. DataDir still names the installed data of CUPS.
        QVERIFY(writeFile(
            path(QStringLiteral("root/cups-files.conf")),
            "ServerRoot " + path(QStringLiteral("root")).toUtf8() + "\nServerBin " +
                path(QStringLiteral("bin")).toUtf8() + "\nDataDir /usr/share/cups\nStateDir " +
                path(QStringLiteral("state")).toUtf8() + "\nCacheDir " +
                path(QStringLiteral("cache")).toUtf8() + "\nRequestRoot " +
                path(QStringLiteral("spool")).toUtf8() + "\nTempDir " + path(QStringLiteral("tmp")).toUtf8() +
                "\nErrorLog " + path(QStringLiteral("log/error_log")).toUtf8() + "\nAccessLog " +
                path(QStringLiteral("log/access_log")).toUtf8() + "\nPageLog " +
                path(QStringLiteral("log/page_log")).toUtf8() + "\nPrintcap " +
                path(QStringLiteral("state/printcap")).toUtf8() + "\nFileDevice No\nSandboxing Relaxed\n"));
        // The scheme of a DeviceURI names the backend to run, here the script escpostest. The
        // second queue exists to refuse: with "Accepting No" it is listed like the first but takes
        // no jobs. The daemon reads this file as it starts, so it must be written before that.
        QVERIFY(writeFile(path(QStringLiteral("root/printers.conf")),
                          "<DefaultPrinter thermal>\nInfo Thermal test queue\nDeviceURI escpostest:/thermal\n"
                          "State Idle\nAccepting Yes\nShared No\nJobSheets none none\nOpPolicy default\n"
                          "ErrorPolicy abort-job\n</DefaultPrinter>\n"
                          "<Printer closed>\nInfo Queue that takes no jobs\nDeviceURI escpostest:/closed\n"
                          "State Idle\nAccepting No\nShared No\nJobSheets none none\nOpPolicy default\n"
                          "ErrorPolicy abort-job\n</Printer>\n"));

        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // With -f the daemon stays in the foreground. Otherwise it would detach, and the QProcess
        // would report it as ended and could not stop it later.
        m_cupsd.start(cupsd,
                      {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("root/cupsd.conf")),
                       QStringLiteral("-s"), path(QStringLiteral("root/cups-files.conf"))});
        if (!m_cupsd.waitForStarted(20000))
            QSKIP(qPrintable(QStringLiteral("cupsd did not start: ") + m_cupsd.errorString()));
        // An early exit ends the wait too, so a daemon that rejects its configuration does not
        // cost the full 30 seconds.
        const bool listening = QTest::qWaitFor(
            [this] { return QFileInfo::exists(m_socket) || m_cupsd.state() == QProcess::NotRunning; }, 30000);
        if (!listening || m_cupsd.state() == QProcess::NotRunning)
            QSKIP(qPrintable(QStringLiteral("cupsd cannot run here: ") +
                             QString::fromUtf8(m_cupsd.readAll()) + errorLog()));
        // The socket comes before the daemon has read its queues (a loaded
        // machine shows it): the tests start once it answers with them.
        QVERIFY2(QTest::qWaitFor(
                     [this] {
                         return !KorviCupsBridge::queuesOn(m_socket).isEmpty() ||
                                m_cupsd.state() == QProcess::NotRunning;
                     },
                     30000),
                 qPrintable(errorLog()));
    }

    void cleanupTestCase()
    {
        // The daemon may never have been started when initTestCase skipped. Otherwise it is asked
        // to end first and is killed only after 20 seconds; the last wait gives a killed process
        // time to be gone before the QProcess is destroyed.
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(20000))
                m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }

    void listsTheQueueAsAUsbPrinter()
    {
        QList<KorviThermalPrinterRecord> queues = KorviCupsBridge::queuesOn(m_socket);
        QCOMPARE(queues.size(), 2);
        // The names are optional, and a record without one differs from the text, so it would be
        // removed too.
        queues.removeIf([](const KorviThermalPrinterRecord &queue) { return queue.name != u"thermal"; });
        QCOMPARE(queues.size(), 1);
        QCOMPARE(queues[0].name, std::optional<QString>(QStringLiteral("thermal")));
        QCOMPARE(queues[0].address, std::optional<QString>(QStringLiteral("thermal")));
        // A queue has no USB ids of its own: its name stands in as the vendor id, and the product
        // id is a fixed "N/A".
        QCOMPARE(queues[0].vendorId, std::optional<QString>(QStringLiteral("thermal")));
        QCOMPARE(queues[0].productId, std::optional<QString>(QStringLiteral("N/A")));
        QCOMPARE(queues[0].type, KorviPrinterTransport::usb);
        QVERIFY(queues[0].connected);
    }

    void theQueueGetsTheTestPageAsTheFakeDoes()
    {
        // Nothing advances this clock, so a limit counted on the scheduler cannot run out, however
        // long the real daemon takes.
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler(clock);
        KorviPrintSettings::Fields fields;
        fields.paperSize = KorviPaperSize::thermal58;
        fields.directPrintEnabled = true;
        fields.defaultPrinter = ThermalPrinterAdapter::descriptorFromNative(
            korvi::thermal::queuePrinterRecord(QStringLiteral("thermal")));
        const KorviPrintSettings settings(fields);
        // A fixed date keeps the page, and so its bytes, the same from run to run.
        const KorviPrintDocument page = KorviEscPosPrinterService::testDocument(
            settings, QDateTime(QDate(2026, 5, 4), QTime(9, 15, 2, 123)));
        QObject screen;

        auto fake = std::make_unique<korvi::test::FakeThermalBridge>();
        // The service owns the fake after the move; this pointer is good as long as the service
        // lives.
        korvi::test::FakeThermalBridge *recorder = fake.get();
        KorviEscPosPrinterService faked(std::move(fake), scheduler);
        QVERIFY(!outcomeOf(faked.printDocument(&screen, page, settings, false)).error);
        QCOMPARE(recorder->sends.size(), 1);

        KorviEscPosPrinterService real(std::make_unique<KorviCupsBridge>(m_socket), scheduler);
        const auto printed = outcomeOf(real.printDocument(&screen, page, settings, false));
        QVERIFY2(!printed.error, qPrintable(errorLog()));
        // CUPS queues a job and runs the backend later, so the end of printDocument does not mean
        // that the bytes have arrived.
        QVERIFY2(QTest::qWaitFor([this] { return QFileInfo::exists(m_output); }, 60000),
                 qPrintable(errorLog()));
        QFile received(m_output);
        QVERIFY(received.open(QIODevice::ReadOnly));
        const QByteArray bytes = received.readAll();
        // The sizes come first because they make a readable failure; the bytes themselves are
        // compared without printing them.
        QCOMPARE(bytes.size(), recorder->sends[0].bytes.size());
        QVERIFY(bytes == recorder->sends[0].bytes);
    }

    // What CUPS answers is told by its status: the sentence names the
    // cause, whatever words the server's message has.
    void aRefusedJobIsToldByItsStatus_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<KorviPrinterFailureKind>("kind");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("no such queue")
            << "no-such-queue" << KorviPrinterFailureKind::notFound
            << QStringLiteral("لم يُعثر على الطابعة. تحقق من توصيلها ومن أنها ما زالت معرّفة في النظام ثم أعد "
                              "المحاولة.");
        QTest::newRow("a queue that takes no jobs")
            << "closed" << KorviPrinterFailureKind::refused
            << QStringLiteral(
                   "رفضت الطابعة مهمة الطباعة. تحقق من أنها مفعّلة وتقبل المهام في إعدادات النظام ثم "
                   "أعد المحاولة.");
    }

    void aRefusedJobIsToldByItsStatus()
    {
        QFETCH(QString, queue);
        QFETCH(KorviPrinterFailureKind, kind);
        QFETCH(QString, sentence);
        KorviCupsBridge bridge(m_socket);
        KorviThermalPrinterRecord record;
        // The address alone picks the queue; the record needs no name or type for this.
        record.address = queue;
        const auto sent = outcomeOf(bridge.sendRaw(record, QByteArray("\x1b\x40", 2), false));
        QVERIFY(sent.error);
        QVERIFY2(printerFailureKindOf(sent.error) == kind,
                 qPrintable(korvi::whatOf(sent.error).value_or(QString())));
        // The dispatcher and the connections page must tell the same failure in the same words.
        QCOMPARE(KorviPrintDispatcher::friendlyErrorMessage(sent.error, true), sentence);
        QCOMPARE(PrinterConnectionsPage::friendlyText(sent.error), sentence);
    }
};

QTEST_MAIN(TstThermalCups)
#include "tst_thermal_cups.moc"
