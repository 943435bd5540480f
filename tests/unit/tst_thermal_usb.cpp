/*
 * Runs KorviUsbLpBridge against a made-up device tree in a temporary folder, with a
 * pseudo-terminal as the printer. The set-up slot builds the tree and the terminal once, and the
 * later slots share them, each through a bridge of its own. Records name nodes as /dev/usb/lp0
 * while the real entries lie in the temporary folder, so the bridge has to map one to the other.
 * What it sends to lp0 comes out at the terminal's master side, where a second thread collects it
 * for comparison.
 */
#include "app/services/thermal/korvi_esc_pos_commands.h"
#include "app/services/thermal/korvi_usb_lp_bridge.h"
#include "task_outcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using korvi::test::outcomeOf;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure; an empty array passes, as 0 bytes written equals size 0.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A raw pseudo-terminal standing in for a printer node: what is written to
// its slave side is read back from the master side.
struct PseudoPrinter
{
    int master = -1;
    // Kept open for the object's whole life: on Linux a read from the master fails once no slave
    // descriptor is left.
    int slave = -1;
    QString slavePath;

    PseudoPrinter()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slavePath = QString::fromLocal8Bit(ptsname(master));
        // Held open in raw mode, so no byte is translated on the way.
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (slave >= 0 && tcgetattr(slave, &mode) == 0) {
            // With output processing left on, a 0x0a in the job would arrive as 0x0d 0x0a and the
            // sizes would differ.
            cfmakeraw(&mode);
            tcsetattr(slave, TCSANOW, &mode);
        }
    }
    ~PseudoPrinter()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // The slave is opened last, so a valid descriptor means the master steps worked too.
    bool ready() const { return slave >= 0; }

    // Reads on a thread of its own until `count` bytes came.
    std::thread readInto(QByteArray &received, qsizetype count)
    {
        // The thread holds references to this object and to `received`: both must outlive it, and
        // `received` may be looked at only after join().
        return std::thread([this, &received, count] {
            char buffer[4096];
            while (received.size() < count) {
                // Gives up after a minute without a byte: a broken test ends.
                pollfd ready{master, POLLIN, 0};
                if (::poll(&ready, 1, 60000) <= 0)
                    break;
                // A read can take more than is still missing, so surplus bytes in the last chunk
                // show up in the size.
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                received.append(buffer, n);
            }
        });
    }
};

// /sys and /dev as the usblp driver lays them out, in a folder of the test.
struct DeviceTree
{
    QTemporaryDir dir;
    QString sys() const { return dir.filePath(QStringLiteral("sys")); }
    QString dev() const { return dir.filePath(QStringLiteral("dev")); }

    bool addUsbDevice(const QString &port, const QByteArray &maker, const QByteArray &product)
    {
        const QString device = sys() + QStringLiteral("/devices/usb1/") + port;
        // Port 1-1 gives devices/usb1/1-1/1-1:1.0. The text files go one level above that
        // interface folder, and mkpath has to create both before they are written.
        return QDir().mkpath(device + QStringLiteral("/") + port + QStringLiteral(":1.0")) &&
               writeFile(device + QStringLiteral("/manufacturer"), maker + '\n') &&
               writeFile(device + QStringLiteral("/product"), product + '\n') &&
               writeFile(device + QStringLiteral("/idVendor"), "0416\n") &&
               writeFile(device + QStringLiteral("/idProduct"), "5011\n");
    }
    bool addNode(const QString &name, const QString &port)
    {
        const QString entry = sys() + QStringLiteral("/class/usbmisc/") + name;
        // The link leads to the interface folder, so the maker and product are found in its
        // parent. Only the dev/usb folder is made here, not the node itself.
        return QDir().mkpath(entry) && QDir().mkpath(dev() + QStringLiteral("/usb")) &&
               QFile::link(sys() + QStringLiteral("/devices/usb1/") + port + QStringLiteral("/") + port +
                               QStringLiteral(":1.0"),
                           entry + QStringLiteral("/device"));
    }
};

KorviThermalPrinterRecord recordAt(const QString &address)
{
    KorviThermalPrinterRecord record;
    record.type = KorviPrinterTransport::usb;
    record.address = address;
    return record;
}

QByteArray receiptJob()
{
    QImage image(576, 900, QImage::Format_Grayscale8);
    image.fill(255);
    // One black pixel per row, moving 7 columns each time: row 82 has it at 574, row 83 at 581 %
    // 576 = 5. Neighbouring rows therefore differ.
    for (int y = 0; y < image.height(); ++y)
        image.scanLine(y)[(y * 7) % 576] = 0;
    return korvi::escpos::imageJob(image, KorviPrinterTransport::usb, true).first();
}

} // namespace

class TstThermalUsb : public QObject
{
    Q_OBJECT

private:
    DeviceTree m_tree;
    PseudoPrinter m_printer;

private Q_SLOTS:
    // Qt Test runs this first and skips the other slots if it fails. addNode has to come before
    // the links and files below, since it creates dev/usb.
    void initTestCase()
    {
        QVERIFY(m_printer.ready());
        QVERIFY(m_tree.addUsbDevice(QStringLiteral("1-1"), "Winbond", "POS-80"));
        QVERIFY(m_tree.addUsbDevice(QStringLiteral("1-2"), "", "Thermal"));
        QVERIFY(m_tree.addNode(QStringLiteral("lp0"), QStringLiteral("1-1")));
        QVERIFY(m_tree.addNode(QStringLiteral("lp1"), QStringLiteral("1-2")));
        // Not a printer: other usbmisc nodes are not listed.
        QVERIFY(m_tree.addNode(QStringLiteral("hiddev0"), QStringLiteral("1-2")));
        QVERIFY(QFile::link(m_printer.slavePath, m_tree.dev() + QStringLiteral("/usb/lp0")));
        QVERIFY(writeFile(m_tree.dev() + QStringLiteral("/usb/lp1"), QByteArray()));
        // A node the driver does not list.
        QVERIFY(QFile::link(m_printer.slavePath, m_tree.dev() + QStringLiteral("/usb/lp7")));
    }

    void listsTheUsblpNodes()
    {
        KorviUsbLpBridge bridge(m_tree.sys(), m_tree.dev());
        const QList<KorviThermalPrinterRecord> printers = bridge.printers();
        QCOMPARE(printers.size(), 2);
        QCOMPARE(printers[0].address, std::optional<QString>(QStringLiteral("/dev/usb/lp0")));
        QCOMPARE(printers[0].name, std::optional<QString>(QStringLiteral("Winbond POS-80")));
        QCOMPARE(printers[0].vendorId, std::optional<QString>(QStringLiteral("0416")));
        QCOMPARE(printers[0].productId, std::optional<QString>(QStringLiteral("5011")));
        QCOMPARE(printers[1].address, std::optional<QString>(QStringLiteral("/dev/usb/lp1")));
        // The maker of lp1 is blank, so the name is the product alone, with no leading space.
        QCOMPARE(printers[1].name, std::optional<QString>(QStringLiteral("Thermal")));
        QVERIFY(
            outcomeOf(bridge.connectPrinter(recordAt(QStringLiteral("/dev/usb/lp0")))).value.value_or(false));
        // The fallbacks here and above are opposite, so a missing value fails either check.
        QVERIFY(
            !outcomeOf(bridge.connectPrinter(recordAt(QStringLiteral("/dev/usb/lp7")))).value.value_or(true));
    }

    void theNodeReceivesTheBytes()
    {
        KorviUsbLpBridge bridge(m_tree.sys(), m_tree.dev());
        const QByteArray job = receiptJob();
        QByteArray received;
        // Reading starts before sending because a pseudo-terminal buffers only a few kilobytes; a
        // larger job would stall with nobody reading.
        std::thread reader = m_printer.readInto(received, job.size());
        const auto sent = outcomeOf(bridge.sendRaw(recordAt(QStringLiteral("/dev/usb/lp0")), job, true));
        // Joined before any check: a failing QVERIFY returns at once, and destroying an unjoined
        // thread ends the program.
        reader.join();
        QVERIFY(!sent.error);
        QCOMPARE(received.size(), job.size());
        QVERIFY(received == job);
    }

    void refusesWhatIsNotAListedPrinterNode_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("a regular file listed as lp1") << QStringLiteral("/dev/usb/lp1");
        QTest::newRow("a node the driver does not list") << QStringLiteral("/dev/usb/lp7");
        QTest::newRow("a path outside the nodes") << QStringLiteral("/etc/passwd");
        // Starts like a node's path but resolves to /etc/passwd.
        QTest::newRow("a path that climbs out") << QStringLiteral("/dev/usb/../../etc/passwd");
        QTest::newRow("no address") << QString();
    }

    void refusesWhatIsNotAListedPrinterNode()
    {
        QFETCH(QString, address);
        KorviUsbLpBridge bridge(m_tree.sys(), m_tree.dev());
        const auto sent = outcomeOf(bridge.sendRaw(recordAt(address), QByteArray("\x1b\x40", 2), false));
        QVERIFY(sent.error);
        // An error alone would not show that nothing was written first; lp1 is an ordinary file,
        // so stray bytes would make it grow.
        QCOMPARE(QFileInfo(m_tree.dev() + QStringLiteral("/usb/lp1")).size(), qint64(0));
    }
};

QTEST_MAIN(TstThermalUsb)
#include "tst_thermal_usb.moc"
