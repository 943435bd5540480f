/*
 * Finds usblp printers in sysfs and writes raw bytes to their device nodes. printers() reads the
 * class directory afresh at each call and keeps nothing, and nodeOf() matches a record's address
 * against that fresh list. connectPrinter() and sendRaw() both depend on this lookup, so neither
 * needs a scan first. sendRaw() hands the blocking write to the global thread pool, awaits its
 * result and throws the failure, if there is one, in the awaiting coroutine.
 */
#include "korvi_usb_lp_bridge.h"

#include "app/services/korvi_printer_failure.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives the same empty text as an empty one. Trimming drops the
// newline that ends a sysfs attribute.
QString readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

// Stays "/dev/usb/" whatever m_devRoot is: it is part of the address, not the path opened.
// nodeOf() cuts it off and sendRaw() puts the node name under m_devRoot.
const QString addressPrefix = QStringLiteral("/dev/usb/");

// The failure of a call on the node, of the kind its errno gives.
KorviPrinterFailure nodeFailure(const char *what, int code)
{
    return KorviPrinterFailure(
        KorviPrinterFailure::kindOfErrno(code),
        QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(code))));
}

// Writes every byte to the node, or says why not.
std::optional<KorviPrinterFailure> writeNode(const QByteArray &path, const QByteArray &bytes)
{
    // Without O_NONBLOCK the writes below may block, which is why this runs on a pool thread.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nodeFailure("the USB printer could not be opened", errno);
    struct stat status
    {
    };
    // Checks the open descriptor, not the path, so the answer is about the very file written to. A
    // regular file would otherwise take the bytes and look like a successful print.
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        ::close(fd);
        return KorviPrinterFailure(KorviPrinterFailureKind::notFound,
                                   QStringLiteral("the USB printer node is not a character device"));
    }
    qsizetype written = 0;
    // A write may take only part: of 10000 bytes, 8192 taken leaves 1808 to send from offset 8192.
    // An empty array skips the loop and succeeds.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, because close() may overwrite errno.
            const int code = errno;
            ::close(fd);
            return nodeFailure("writing to the USB printer failed", code);
        }
        written += n;
    }
    if (::close(fd) != 0)
        return nodeFailure("the USB printer did not take the data", errno);
    return std::nullopt;
}

} // namespace

KorviUsbLpBridge::KorviUsbLpBridge(QString sysRoot, QString devRoot, QObject *parent)
    : KorviThermalPrinterBridge(parent)
    , m_sysRoot(std::move(sysRoot))
    , m_devRoot(std::move(devRoot))
{}

QList<KorviThermalPrinterRecord> KorviUsbLpBridge::printers() const
{
    static const QRegularExpression nodeName(QStringLiteral("^lp[0-9]+$"));
    QList<KorviThermalPrinterRecord> found;
    const QDir classDir(m_sysRoot + QStringLiteral("/class/usbmisc"));
    // A missing class directory gives an empty list, so no printers rather than a failure. The
    // order is by text: lp10 comes before lp2.
    const QStringList entries =
        classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &entry : entries) {
        if (!nodeName.match(entry).hasMatch())
            continue;
        // device is the USB interface; its parent is the USB device.
        const QString interface =
            QFileInfo(classDir.filePath(entry + QStringLiteral("/device"))).canonicalFilePath();
        // The link must be resolved before its parent is taken: ".../1-2/1-2:1.0" gives ".../1-2".
        // When it does not resolve, the printer is still listed, with its address but no name or
        // ids.
        const QString usbDevice = interface.isEmpty() ? QString() : QFileInfo(interface).path();
        KorviThermalPrinterRecord record;
        record.type = KorviPrinterTransport::usb;
        record.address = addressPrefix + entry;
        if (!usbDevice.isEmpty()) {
            const QString maker = readAttribute(usbDevice + QStringLiteral("/manufacturer"));
            const QString product = readAttribute(usbDevice + QStringLiteral("/product"));
            // With one part missing, trimming removes the spare space. With both missing the name
            // is set but empty, unlike the ids, which stay unset.
            record.name = QString(maker + QLatin1Char(' ') + product).trimmed();
            const QString vendor = readAttribute(usbDevice + QStringLiteral("/idVendor"));
            const QString productId = readAttribute(usbDevice + QStringLiteral("/idProduct"));
            if (!vendor.isEmpty())
                record.vendorId = vendor;
            if (!productId.isEmpty())
                record.productId = productId;
        }
        record.connected = true;
        found.append(record);
    }
    return found;
}

// Only the address decides; name and ids are not compared. "/dev/usb/lp1" gives "lp1" while that
// node is listed. A record without an address becomes empty text, which matches nothing.
std::optional<QString> KorviUsbLpBridge::nodeOf(const KorviThermalPrinterRecord &printer) const
{
    const QString address = printer.address.value_or(QString()).trimmed();
    for (const KorviThermalPrinterRecord &present : printers()) {
        if (present.address == address)
            return present.address->mid(addressPrefix.size());
    }
    return std::nullopt;
}

QCoro::Task<> KorviUsbLpBridge::startScan()
{
    // One list for each call, emitted before the task completes. Nothing watches for later
    // changes, so a printer plugged in afterwards needs another scan.
    Q_EMIT printersChanged(printers());
    co_return;
}

QCoro::Task<bool> KorviUsbLpBridge::connectPrinter(KorviThermalPrinterRecord printer)
{
    // Opens nothing: true means only that the node is listed now, and sendRaw() looks it up again.
    co_return nodeOf(printer).has_value();
}

QCoro::Task<> KorviUsbLpBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const std::optional<QString> node = nodeOf(printer);
    if (!node)
        throw KorviPrinterFailure(KorviPrinterFailureKind::connection,
                                  QStringLiteral("the USB printer is not connected"));
    const QByteArray path = QFile::encodeName(m_devRoot + QStringLiteral("/usb/") + *node);
    // QPromise can be moved but not copied; the shared pointer lets a copyable lambda hold it.
    auto promise = std::make_shared<QPromise<std::optional<KorviPrinterFailure>>>();
    QFuture<std::optional<KorviPrinterFailure>> writing = promise->future();
    promise->start();
    // The lambda owns copies of all it uses and no pointer to the bridge. A caller that stops
    // waiting does not stop the write.
    QThreadPool::globalInstance()->start([promise, path, bytes] {
        promise->addResult(writeNode(path, bytes));
        promise->finish();
    });
    const std::optional<KorviPrinterFailure> failure = co_await writing;
    if (failure)
        throw *failure;
}
