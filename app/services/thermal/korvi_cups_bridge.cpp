#include "korvi_cups_bridge.h"

#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "platform/on_demand_library.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <cups/cups.h>

#include <memory>
#include <stdexcept>

namespace {

// libcups and what it pulls in (TLS, Kerberos, Avahi) load on the first scan
// or print, not with the program.
struct Cups
{
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::cupsServer) cupsServer = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::cupsEncryption) cupsEncryption = nullptr;
    decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
    decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
    decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
    decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
    decltype(&::cupsGetDests2) cupsGetDests2 = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
    bool ready = false;
};

// Null when libcups cannot be loaded: then there is no CUPS server to reach.
const Cups *cups()
{
    static const Cups api = [] {
        static korvi::platform::OnDemandLibrary library(QStringLiteral(KORVI_CUPS_LIBRARY_NAME));
        Cups a;
        library.bind("httpConnect2", a.httpConnect2);
        library.bind("httpClose", a.httpClose);
        library.bind("cupsServer", a.cupsServer);
        library.bind("ippPort", a.ippPort);
        library.bind("cupsEncryption", a.cupsEncryption);
        library.bind("cupsLastErrorString", a.cupsLastErrorString);
        library.bind("cupsCreateJob", a.cupsCreateJob);
        library.bind("cupsStartDocument", a.cupsStartDocument);
        library.bind("cupsWriteRequestData", a.cupsWriteRequestData);
        library.bind("cupsFinishDocument", a.cupsFinishDocument);
        library.bind("cupsGetDests2", a.cupsGetDests2);
        library.bind("cupsFreeDests", a.cupsFreeDests);
        a.ready = library.complete();
        return a;
    }();
    return api.ready ? &api : nullptr;
}

struct HttpCloser
{
    void operator()(http_t *http) const { cups()->httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

// Null when libcups is missing or the server does not answer.
Connection connectTo(const QString &server)
{
    const Cups *api = cups();
    if (api == nullptr)
        return nullptr;
    const QByteArray host = server.isEmpty() ? QByteArray(api->cupsServer()) : server.toUtf8();
    return Connection(api->httpConnect2(host.constData(), api->ippPort(), nullptr, AF_UNSPEC,
                                        api->cupsEncryption(), 1, 30000, nullptr));
}

QString lastError()
{
    return QString::fromUtf8(cups()->cupsLastErrorString());
}

// Hands the bytes to the queue as one raw job; empty on success, else why not.
QString submit(const QString &server, const QByteArray &queue, const QByteArray &bytes)
{
    const Connection http = connectTo(server);
    if (!http)
        return QStringLiteral("the CUPS server is not available");
    const QByteArray title = KorviCupsBridge::jobTitle().toUtf8();
    const int job = cups()->cupsCreateJob(http.get(), queue.constData(), title.constData(), 0, nullptr);
    if (job <= 0)
        return QStringLiteral("CUPS refused the print job: %1").arg(lastError());
    if (cups()->cupsStartDocument(http.get(), queue.constData(), job, title.constData(), CUPS_FORMAT_RAW,
                                  1) != HTTP_STATUS_CONTINUE)
        return QStringLiteral("CUPS refused the print job: %1").arg(lastError());
    if (!bytes.isEmpty() && cups()->cupsWriteRequestData(http.get(), bytes.constData(),
                                                         size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        cups()->cupsFinishDocument(http.get(), queue.constData());
        return QStringLiteral("CUPS did not take the print data: %1").arg(lastError());
    }
    if (cups()->cupsFinishDocument(http.get(), queue.constData()) != IPP_STATUS_OK)
        return QStringLiteral("CUPS did not take the print data: %1").arg(lastError());
    return {};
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
    const int count = cups()->cupsGetDests2(http.get(), &dests);
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance != nullptr)
            continue;
        found.append(korvi::thermal::queuePrinterRecord(QString::fromUtf8(dests[i].name)));
    }
    cups()->cupsFreeDests(count, dests);
    return found;
}

QCoro::Task<> KorviCupsBridge::startScan()
{
    const QPointer<KorviCupsBridge> self(this);
    const QString server = m_server;
    QFuture<QList<KorviThermalPrinterRecord>> listing =
        korvi::thermal::offThread<QList<KorviThermalPrinterRecord>>([server] { return queuesOn(server); });
    const QList<KorviThermalPrinterRecord> found = co_await listing;
    if (!self)
        co_return;
    Q_EMIT printersChanged(found);
}

QCoro::Task<bool> KorviCupsBridge::connectPrinter(KorviThermalPrinterRecord)
{
    co_return true;
}

QCoro::Task<> KorviCupsBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const QByteArray queue = korvi::thermal::queueNameOf(printer).toUtf8();
    if (queue.isEmpty())
        throw std::runtime_error("no CUPS queue given");
    const QString server = m_server;
    QFuture<QString> sending =
        korvi::thermal::offThread<QString>([server, queue, bytes] { return submit(server, queue, bytes); });
    const QString failure = co_await sending;
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}
