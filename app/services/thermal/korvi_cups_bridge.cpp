#include "korvi_cups_bridge.h"

#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <cups/cups.h>

#include <memory>
#include <stdexcept>

namespace {

struct HttpCloser
{
    void operator()(http_t *http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

Connection connectTo(const QString &server)
{
    const QByteArray host = server.isEmpty() ? QByteArray(cupsServer()) : server.toUtf8();
    return Connection(
        httpConnect2(host.constData(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
}

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// A queue name from a record: its address, else its name.
QByteArray queueOf(const KorviThermalPrinterRecord &printer)
{
    return printer.address.value_or(printer.name.value_or(QString())).trimmed().toUtf8();
}

// Hands the bytes to the queue as one raw job; empty on success, else why not.
QString submit(const QString &server, const QByteArray &queue, const QByteArray &bytes)
{
    const Connection http = connectTo(server);
    if (!http)
        return QStringLiteral("the CUPS server is not available");
    const QByteArray title = KorviCupsBridge::jobTitle().toUtf8();
    const int job = cupsCreateJob(http.get(), queue.constData(), title.constData(), 0, nullptr);
    if (job <= 0)
        return QStringLiteral("CUPS refused the print job: %1").arg(lastError());
    if (cupsStartDocument(http.get(), queue.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE)
        return QStringLiteral("CUPS refused the print job: %1").arg(lastError());
    if (!bytes.isEmpty() &&
        cupsWriteRequestData(http.get(), bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(http.get(), queue.constData());
        return QStringLiteral("CUPS did not take the print data: %1").arg(lastError());
    }
    if (cupsFinishDocument(http.get(), queue.constData()) != IPP_STATUS_OK)
        return QStringLiteral("CUPS did not take the print data: %1").arg(lastError());
    return {};
}

template<typename T, typename F> QFuture<T> offThread(F work)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

} // namespace

KorviCupsBridge::KorviCupsBridge(QString server, QObject *parent)
    : KorviThermalPrinterBridge(parent)
    , m_server(std::move(server))
{}

QList<KorviThermalPrinterRecord> KorviCupsBridge::queuesOn(const QString &server)
{
    QList<KorviThermalPrinterRecord> found;
    const Connection http = connectTo(server);
    if (!http)
        return found;
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(http.get(), &dests);
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance != nullptr)
            continue;
        const QString name = QString::fromUtf8(dests[i].name);
        KorviThermalPrinterRecord record;
        record.type = KorviPrinterTransport::usb;
        record.name = name;
        record.address = name;
        record.vendorId = name;
        record.productId = QStringLiteral("N/A");
        record.connected = true;
        found.append(record);
    }
    cupsFreeDests(count, dests);
    return found;
}

QCoro::Task<> KorviCupsBridge::startScan()
{
    const QString server = m_server;
    QFuture<QList<KorviThermalPrinterRecord>> listing =
        offThread<QList<KorviThermalPrinterRecord>>([server] { return queuesOn(server); });
    const QList<KorviThermalPrinterRecord> found = co_await listing;
    Q_EMIT printersChanged(found);
}

QCoro::Task<bool> KorviCupsBridge::connectPrinter(KorviThermalPrinterRecord)
{
    co_return true;
}

QCoro::Task<> KorviCupsBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const QByteArray queue = queueOf(printer);
    if (queue.isEmpty())
        throw std::runtime_error("no CUPS queue given");
    const QString server = m_server;
    QFuture<QString> sending =
        offThread<QString>([server, queue, bytes] { return submit(server, queue, bytes); });
    const QString failure = co_await sending;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}
