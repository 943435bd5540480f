/*
 * Lists the print queues of a CUPS server and submits bytes to them as raw jobs. libcups is bound
 * at run time through one shared function table, and every connection and job goes through it. The
 * blocking CUPS work runs in offThread with copies of its inputs, and its result comes back by
 * value to the awaiting coroutine, which then emits the signal or throws the failure. Each scan or
 * job opens a connection of its own and closes it when done.
 */
#include "korvi_cups_bridge.h"

#include "app/services/korvi_printer_failure.h"
#include "app/services/thermal/korvi_queue_bridge_support.h"
#include "platform/on_demand_library.h"

#include <QCoro/QCoroFuture>
#include <QPointer>

#include <cups/cups.h>

#include <memory>
#include <optional>

namespace {

// libcups and what it pulls in (TLS, Kerberos, Avahi) load on the first scan
// or print, not with the program.
struct Cups
{
    // decltype takes each signature from cups.h without referring to the function itself, so the
    // pointers match the header and the program needs no link to libcups.
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::cupsServer) cupsServer = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::cupsEncryption) cupsEncryption = nullptr;
    decltype(&::cupsLastError) cupsLastError = nullptr;
    decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
    decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
    decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
    decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
    decltype(&::cupsGetDests2) cupsGetDests2 = nullptr;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
    bool ready = false;
};

// Null when libcups cannot be loaded: then there is no CUPS server to reach.
const Cups *cups()
{
    // Initialised once, even when several worker threads arrive together. The outcome is kept for
    // the life of the process, so a failed load is not tried again. The library object is static
    // too, which keeps the bound pointers valid.
    static const Cups api = [] {
        static korvi::platform::OnDemandLibrary library(QStringLiteral(KORVI_CUPS_LIBRARY_NAME));
        Cups a;
        library.bind("httpConnect2", a.httpConnect2);
        library.bind("httpClose", a.httpClose);
        library.bind("cupsServer", a.cupsServer);
        library.bind("ippPort", a.ippPort);
        library.bind("cupsEncryption", a.cupsEncryption);
        library.bind("cupsLastError", a.cupsLastError);
        library.bind("cupsLastErrorString", a.cupsLastErrorString);
        library.bind("cupsCreateJob", a.cupsCreateJob);
        library.bind("cupsStartDocument", a.cupsStartDocument);
        library.bind("cupsWriteRequestData", a.cupsWriteRequestData);
        library.bind("cupsFinishDocument", a.cupsFinishDocument);
        library.bind("cupsGetDests2", a.cupsGetDests2);
        library.bind("cupsGetNamedDest", a.cupsGetNamedDest);
        library.bind("cupsFreeDests", a.cupsFreeDests);
        // Asked only after the last bind, so that the answer covers all the functions above.
        a.ready = library.complete();
        return a;
    }();
    return api.ready ? &api : nullptr;
}

struct HttpCloser
{
    // unique_ptr calls this only for a non-null connection, and one can exist only if cups()
    // returned the table, so the pointer needs no test here.
    void operator()(http_t *http) const { cups()->httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

// Null when libcups is missing or the server does not answer.
Connection connectTo(const QString &server)
{
    const Cups *api = cups();
    if (api == nullptr)
        return nullptr;
    // An empty server name means the one libcups is configured with.
    const QByteArray host = server.isEmpty() ? QByteArray(api->cupsServer()) : server.toUtf8();
    // AF_UNSPEC admits both IPv4 and IPv6; the 1 asks for a blocking connection, and 30000 is the
    // connect timeout in milliseconds.
    return Connection(api->httpConnect2(host.constData(), api->ippPort(), nullptr, AF_UNSPEC,
                                        api->cupsEncryption(), 1, 30000, nullptr));
}

// The failure CUPS reported for its last call, of the kind of its status.
KorviPrinterFailure lastFailure(const char *what)
{
    // Must run right after the failing call and on the same thread: libcups keeps the last error
    // per thread, and a further call can overwrite it. The status is printed as four hex digits,
    // so a missing queue reads 0x0406.
    const ipp_status_t status = cups()->cupsLastError();
    return KorviPrinterFailure(KorviCupsBridge::failureKindOf(int(status)),
                               QStringLiteral("%1: %2 (IPP status 0x%3)")
                                   .arg(QLatin1String(what), QString::fromUtf8(cups()->cupsLastErrorString()))
                                   .arg(int(status), 4, 16, QLatin1Char('0')));
}

// Hands the bytes to the queue as one raw job, or says why not.
std::optional<KorviPrinterFailure> submit(const QString &server, const QByteArray &queue,
                                          const QByteArray &bytes)
{
    // The job steps have a fixed order on this one connection: create the job, start its document,
    // write the data, finish the document. Each failure returns at once, and the connection closes
    // by itself.
    const Connection http = connectTo(server);
    if (!http)
        return KorviPrinterFailure(KorviPrinterFailureKind::unavailable,
                                   QStringLiteral("the CUPS server is not available"));
    // A queue the server does not have: libcups would only report a failure
    // of its own (an internal error) at the job.
    cups_dest_t *dest = cups()->cupsGetNamedDest(http.get(), queue.constData(), nullptr);
    if (dest == nullptr)
        return KorviPrinterFailure(KorviPrinterFailureKind::notFound,
                                   QStringLiteral("CUPS has no queue %1").arg(QString::fromUtf8(queue)));
    // Only the queue's existence mattered; the job calls below address it by name.
    cups()->cupsFreeDests(1, dest);
    const QByteArray title = KorviCupsBridge::jobTitle().toUtf8();
    const int job = cups()->cupsCreateJob(http.get(), queue.constData(), title.constData(), 0, nullptr);
    // Job ids are positive; cupsCreateJob returns 0 on failure.
    if (job <= 0)
        return lastFailure("CUPS refused the print job");
    // HTTP_STATUS_CONTINUE means that the server is ready for the data. The raw format asks CUPS
    // to pass the printer commands on unfiltered, and the final 1 marks this as the job's last
    // document.
    if (cups()->cupsStartDocument(http.get(), queue.constData(), job, title.constData(), CUPS_FORMAT_RAW,
                                  1) != HTTP_STATUS_CONTINUE)
        return lastFailure("CUPS refused the print job");
    // Empty input skips the write, but the document is still started and finished.
    if (!bytes.isEmpty() && cups()->cupsWriteRequestData(http.get(), bytes.constData(),
                                                         size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        // Captured before the document is finished, since that call sets the last error anew and
        // would hide the reason.
        const KorviPrinterFailure failure = lastFailure("CUPS did not take the print data");
        cups()->cupsFinishDocument(http.get(), queue.constData());
        return failure;
    }
    // The server's verdict on the document arrives here, so data that was written without
    // complaint can still be refused.
    if (cups()->cupsFinishDocument(http.get(), queue.constData()) != IPP_STATUS_OK)
        return lastFailure("CUPS did not take the print data");
    return std::nullopt;
}

} // namespace

KorviCupsBridge::KorviCupsBridge(QString server, QObject *parent)
    : KorviThermalPrinterBridge(parent)
    , m_server(std::move(server))
{}

KorviPrinterFailureKind KorviCupsBridge::failureKindOf(int ippStatus)
{
    // Account and quota limits count as permission, passing overload as busy, and a job or queue
    // state that rules out printing as refused. A status not listed, such as an internal error,
    // falls to other.
    switch (ipp_status_t(ippStatus)) {
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
    case IPP_STATUS_ERROR_ACCOUNT_INFO_NEEDED:
    case IPP_STATUS_ERROR_ACCOUNT_CLOSED:
    case IPP_STATUS_ERROR_ACCOUNT_LIMIT_REACHED:
    case IPP_STATUS_ERROR_ACCOUNT_AUTHORIZATION_FAILED:
        return KorviPrinterFailureKind::permission;
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
        return KorviPrinterFailureKind::notFound;
    case IPP_STATUS_ERROR_TIMEOUT:
        return KorviPrinterFailureKind::timeout;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
    case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED:
    case IPP_STATUS_ERROR_DEVICE:
        return KorviPrinterFailureKind::unavailable;
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_TEMPORARY:
    case IPP_STATUS_ERROR_TOO_MANY_JOBS:
        return KorviPrinterFailureKind::busy;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_NOT_POSSIBLE:
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
    case IPP_STATUS_ERROR_DOCUMENT_UNPRINTABLE:
    case IPP_STATUS_ERROR_JOB_CANCELED:
        return KorviPrinterFailureKind::refused;
    default:
        return KorviPrinterFailureKind::other;
    }
}

QList<KorviThermalPrinterRecord> KorviCupsBridge::queuesOn(const QString &server)
{
    QList<KorviThermalPrinterRecord> found;
    const Connection http = connectTo(server);
    // An unreachable server and one without queues both give an empty list; the scan reports no
    // failure.
    if (!http)
        return found;
    cups_dest_t *dests = nullptr;
    const int count = cups()->cupsGetDests2(http.get(), &dests);
    for (int i = 0; i < count; ++i) {
        // An instance is a saved set of options for a queue that is listed anyway, so skipping it
        // shows each queue once.
        if (dests[i].instance != nullptr)
            continue;
        found.append(korvi::thermal::queuePrinterRecord(QString::fromUtf8(dests[i].name)));
    }
    // Comes after the loop because the names belong to this array until fromUtf8 has copied them.
    cups()->cupsFreeDests(count, dests);
    return found;
}

QCoro::Task<> KorviCupsBridge::startScan()
{
    // The worker gets a copy of the server name and no pointer to the bridge, which may be
    // destroyed while the listing runs; the guard is tested before the signal is emitted.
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
    // There is no lasting connection to open. True does not mean that the queue exists; submit
    // finds that out for each job.
    co_return true;
}

// The long-data flag is ignored: the bytes go to CUPS in one write, without pieces or pauses.
QCoro::Task<> KorviCupsBridge::sendRaw(KorviThermalPrinterRecord printer, QByteArray bytes, bool)
{
    const QByteArray queue = korvi::thermal::queueNameOf(printer).toUtf8();
    if (queue.isEmpty())
        throw KorviPrinterFailure(KorviPrinterFailureKind::notFound, QStringLiteral("no CUPS queue given"));
    const QString server = m_server;
    // The lambda owns copies of all it uses, and nothing after the wait touches the bridge, so no
    // guard is needed here as in startScan.
    QFuture<std::optional<KorviPrinterFailure>> sending =
        korvi::thermal::offThread<std::optional<KorviPrinterFailure>>(
            [server, queue, bytes] { return submit(server, queue, bytes); });
    const std::optional<KorviPrinterFailure> failure = co_await sending;
    // submit returns its failure as a value; it becomes an exception only here, in the coroutine
    // the caller awaits.
    if (failure)
        throw *failure;
}
