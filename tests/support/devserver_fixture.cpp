/*
 * Starts the server executable as a child process, learns its port from a line it prints, and
 * turns HTTP requests to it into blocking calls. The constructor runs start(), which leaves either
 * a port or an error text, and every later request is built on that port. The test controls go
 * through send(), directly or by way of sendJson(), to paths under /__test, and boil the reply
 * down to a bool, a value or an empty result. A server is brought back on the same port and file
 * by calling terminate() first and restarted() after it.
 */
#include "tests/support/devserver_fixture.h"
#include "tests/support/time_scale.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace korvi::test {

namespace {

// How long one request of the test's own (a fault armed, the journal read)
// may take: the server may be busy with the answers under test, and the
// more so on a loaded machine.
int waitMs()
{
    return scaledMs(10000);
}
// A demo seed takes one to two seconds on an idle machine and several times
// that while the whole suite runs in parallel; only a server that never
// comes up waits this long.
constexpr int announceWaitMs = 60000;
// The trailing space belongs to the prefix: what is left after cutting it off is parsed as a URL.
const QByteArray listeningPrefix = "KORVI_DEVSERVER_LISTENING ";

} // namespace

// HTTP header names ignore case, hence the comparison. The first match wins, and a missing header
// reads the same as an empty one.
QByteArray DevServer::Reply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// A body that is not JSON, or whose top level is an array, gives an empty object, so callers can
// chain value() without checking first.
QJsonObject DevServer::Reply::json() const
{
    return QJsonDocument::fromJson(body).object();
}

// A failed start does not throw; callers have to ask isReady() before using the server.
DevServer::DevServer(Seed seed, const QStringList &extraArguments)
{
    start(seed, extraArguments);
}

std::unique_ptr<DevServer> DevServer::demoOnFile(const QString &databaseFile)
{
    auto server =
        std::make_unique<DevServer>(Seed::Demo, QStringList{QStringLiteral("--database"), databaseFile});
    // Kept for restarted(), which has no other way to know the file.
    server->m_databaseFile = databaseFile;
    return server;
}

// Call it after terminate(), while the port is free again, and on a server that came from
// demoOnFile() or from an earlier restarted(), since others have no file on record. The seed is
// Empty because the file already holds the data.
std::unique_ptr<DevServer> DevServer::restarted() const
{
    auto server = std::make_unique<DevServer>(Seed::Empty,
                                              QStringList{QStringLiteral("--port"), QString::number(m_port),
                                                          QStringLiteral("--database"), m_databaseFile});
    // Passed on so that the new server can be restarted in its turn.
    server->m_databaseFile = m_databaseFile;
    return server;
}

DevServer::~DevServer()
{
    // The client side goes first, so that it is not holding connections while the server shuts
    // down.
    m_network.reset();
    // Already false after terminate(). Otherwise the server gets 5 s to leave by itself and is
    // then killed; the second wait collects the killed process before QProcess is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

void DevServer::endWithTest(QProcess &process)
{
#ifdef Q_OS_LINUX
    // The server ends with the test however the test ends: also when it is
    // killed (at CTest's time limit) and never runs this destructor. The
    // signal comes when the thread that started the server ends, so servers
    // are started on the test's main thread.
    const pid_t test = getpid();
    // The test's id is taken before the fork for the child to compare with. Had the test died
    // before prctl() took effect, no signal would follow; getppid() then names another process,
    // and the child leaves with 127 instead of running on alone.
    process.setChildProcessModifier([test] {
        // Between fork and exec: only async-signal-safe calls.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test)
            _exit(127);
    });
#else
    Q_UNUSED(process)
#endif
}

// Ends with exactly one of m_port and m_error set, which is what isReady() and errorString() rely
// on.
void DevServer::start(Seed seed, const QStringList &extraArguments)
{
    const QString program = qEnvironmentVariable("KORVI_DEVSERVER");
    if (program.isEmpty()) {
        m_error = QStringLiteral("KORVI_DEVSERVER is not set; register the test with NEEDS_DEVSERVER");
        return;
    }
    // Port 0 lets the system pick a free one, so tests running in parallel don't compete for a
    // number; the real one is read from the announcement below.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
                          QStringLiteral(":memory:"), QStringLiteral("--test-control")};
    if (seed == Seed::Demo)
        arguments.append(QStringLiteral("--demo"));
    // Comes after the defaults: demoOnFile() and restarted() repeat --database, and the latter
    // --port too, and count on the later value winning.
    arguments.append(extraArguments);

    // The server's own complaints go straight to the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Has to come before start(), as the modifier runs in the child while it is being launched.
    endWithTest(m_process);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(waitMs())) {
        m_error = QStringLiteral("cannot start %1: %2").arg(program, m_process.errorString());
        return;
    }
    // One deadline for the whole announcement, however many lines the server prints before it.
    const QDeadlineTimer deadline(announceWaitMs);
    while (!deadline.hasExpired()) {
        // Takes only complete lines; half a line stays buffered until its end arrives. Other
        // output is skipped, and so is an announcement without a usable port, for which port()
        // gives -1.
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (!line.startsWith(listeningPrefix))
                continue;
            const QUrl url(QString::fromLatin1(line.mid(listeningPrefix.size())));
            if (url.port() > 0) {
                m_port = quint16(url.port());
                return;
            }
        }
        // Checked after the buffered lines, so that the last output of a server that has just
        // exited is still looked at.
        if (m_process.state() == QProcess::NotRunning)
            break;
        // Waits only for what is left: after 45 s of other output, 15 s remain. The lower bound of
        // 1 ms keeps the argument positive.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    // Tells a server that gave up from one that is merely silent; the second message turns 60000
    // ms into 60 s.
    m_error =
        m_process.state() == QProcess::NotRunning
            ? QStringLiteral("the devserver exited with code %1 before listening").arg(m_process.exitCode())
            : QStringLiteral("the devserver did not announce its port within %1 s")
                  .arg(announceWaitMs / 1000);
}

qint64 DevServer::processId() const
{
    return m_process.processId();
}

QString DevServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString DevServer::apiUrl() const
{
    return baseUrl() + QStringLiteral("/api/v1");
}

// Runs the request in a local event loop until it finishes or the timer aborts it. An abort also
// emits finished(), so both ways leave through the same quit(). The status stays 0 when no HTTP
// answer came, and `error` then says why.
DevServer::Reply DevServer::send(const QByteArray &method, const QString &pathAndQuery,
                                 const QByteArray &body,
                                 const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    // Made on first use, and again if a request follows terminate(), which drops it.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    // StrictMode keeps the caller's percent-encoding exactly as written.
    QNetworkRequest request(QUrl(baseUrl() + pathAndQuery, QUrl::StrictMode));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // QNetworkAccessManager reads a body after a custom HEAD; its own head() does not.
    QNetworkReply *reply =
        method == "HEAD" ? m_network->head(request) : m_network->sendCustomRequest(request, method, body);

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, reply, &QNetworkReply::abort);
    timeout.start(waitMs());
    // A quit() sent before exec() is lost, and aborting a finished reply signals nothing, so
    // entering the loop for one could block for good.
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    result.error = reply->error();
    // Everything needed has been copied into the result by now; the reply itself is removed by a
    // later event loop.
    reply->deleteLater();
    return result;
}

// Bypasses the HTTP client, so malformed or partial requests can be sent as they are. Without a
// connection the result has no bytes and closedByServer is false.
DevServer::RawReply DevServer::rawExchange(const QByteArray &requestBytes)
{
    RawReply result;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(waitMs()))
        return result;
    socket.write(requestBytes);
    socket.flush();
    const QDeadlineTimer deadline(waitMs());
    // Ends early only when the connection closes. A server that keeps it open makes the call last
    // the full wait, and closedByServer then stays false.
    while (!deadline.hasExpired()) {
        if (socket.state() != QAbstractSocket::ConnectedState)
            break;
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        result.bytes += socket.readAll();
    }
    // Picks up bytes that were still buffered when the loop ended.
    result.bytes += socket.readAll();
    result.closedByServer = socket.state() != QAbstractSocket::ConnectedState;
    return result;
}

DevServer::Reply DevServer::sendJson(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    return send(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact),
                {{"Content-Type", "application/json"}, {"Accept", "application/json"}});
}

// An age of 0 is left out of the request rather than sent. Any status but 200 gives an empty
// token.
QString DevServer::mintToken(const QString &phone, qint64 ageSeconds)
{
    QJsonObject body{{QStringLiteral("phone"), phone}};
    if (ageSeconds != 0)
        body.insert(QStringLiteral("age_seconds"), ageSeconds);
    const Reply reply = sendJson("POST", QStringLiteral("/__test/tokens"), body);
    if (reply.status != 200)
        return {};
    return reply.json().value(QStringLiteral("token")).toString();
}

QJsonObject DevServer::createStockReceipt(qint64 organizationId, const QJsonObject &extra)
{
    // The id goes in after `extra` has been copied, so the argument wins over an "organization_id"
    // in there.
    QJsonObject body = extra;
    body.insert(QStringLiteral("organization_id"), organizationId);
    const Reply reply = sendJson("POST", QStringLiteral("/__test/stock-receipts"), body);
    return reply.status == 201 ? reply.json() : QJsonObject();
}

bool DevServer::setImportRowsAsText(bool asText)
{
    return sendJson("POST", QStringLiteral("/__test/catalog-imports"),
                    {{QStringLiteral("rows_as_text"), asText}})
               .status == 200;
}

bool DevServer::updateUser(qint64 userId, const QJsonObject &changes)
{
    return sendJson("PATCH", QStringLiteral("/__test/users/%1").arg(userId), changes).status == 200;
}

// A failed request gives an empty array, just as a journal without entries does.
QJsonArray DevServer::journal()
{
    const Reply reply = send("GET", QStringLiteral("/__test/journal"));
    return reply.json().value(QStringLiteral("data")).toArray();
}

// Reads the journal itself instead of calling journal(), because a failed read would look like an
// empty journal and pass when atLeast is 0.
bool DevServer::delayedAnswersEnded(int atLeast)
{
    const Reply reply = send("GET", QStringLiteral("/__test/journal"));
    if (reply.status != 200)
        return false;
    int delayed = 0;
    for (const QJsonValue entry : reply.json().value(QStringLiteral("data")).toArray()) {
        const QJsonValue answer = entry[QStringLiteral("delayed_answer")];
        // One held answer decides it, whatever the count. Entries without the field are not
        // strings and add nothing: with atLeast 2, one ended answer and one ordinary request make
        // 1, so the result is false.
        if (answer.toString() == u"held")
            return false;
        delayed += answer.isString();
    }
    return delayed >= atLeast;
}

bool DevServer::clearJournal()
{
    return send("DELETE", QStringLiteral("/__test/journal")).status == 200;
}

// Works on its own copy of `extra`. Method, path and kind replace keys of the same name, while
// "count" is only filled in: {"count": 3} stays 3 although the parameter defaults to 1.
QJsonObject DevServer::fault(const QString &method, const QString &path, const QString &kind,
                             QJsonObject extra, int count)
{
    extra.insert(QStringLiteral("method"), method);
    extra.insert(QStringLiteral("path"), path);
    extra.insert(QStringLiteral("kind"), kind);
    if (!extra.contains(QStringLiteral("count")))
        extra.insert(QStringLiteral("count"), count);
    return extra;
}

// Arming creates something on the server and is answered with 201; the clearing calls expect 200.
bool DevServer::armFault(const QJsonObject &fault)
{
    return sendJson("POST", QStringLiteral("/__test/faults"), fault).status == 201;
}

bool DevServer::clearFaults()
{
    return send("DELETE", QStringLiteral("/__test/faults")).status == 200;
}

bool DevServer::setPaging(const QJsonObject &config)
{
    return sendJson("POST", QStringLiteral("/__test/paging"), config).status == 200;
}

bool DevServer::setLocation(qint64 organizationId, const QString &state)
{
    return sendJson("POST", QStringLiteral("/__test/location"),
                    QJsonObject{{QStringLiteral("organization_id"), organizationId},
                                {QStringLiteral("state"), state}})
               .status == 200;
}

bool DevServer::armSync(const QJsonObject &knob)
{
    return sendJson("POST", QStringLiteral("/__test/sync"), knob).status == 201;
}

bool DevServer::clearSync()
{
    return send("DELETE", QStringLiteral("/__test/sync")).status == 200;
}

// Shares its path with armSync() but acts at once instead of arming anything, hence 200 here and
// 201 there.
bool DevServer::expireLeases()
{
    return sendJson("POST", QStringLiteral("/__test/sync"),
                    QJsonObject{{QStringLiteral("mode"), QStringLiteral("expire_leases")}})
               .status == 200;
}

QJsonArray DevServer::serverSales(qint64 organizationId)
{
    QString path = QStringLiteral("/__test/sales");
    // With 0, the default, or a negative id the filter is left out and the sales of all pharmacies
    // come back.
    if (organizationId > 0)
        path += QStringLiteral("?organization_id=%1").arg(organizationId);
    return send("GET", path).json().value(QStringLiteral("data")).toArray();
}

QJsonArray DevServer::stageSales(qint64 organizationId, const QJsonArray &sales, bool replace)
{
    const Reply reply = sendJson("POST", QStringLiteral("/__test/sales"),
                                 QJsonObject{{QStringLiteral("organization_id"), organizationId},
                                             {QStringLiteral("sales"), sales},
                                             {QStringLiteral("replace"), replace}});
    // Returns the records from the server's answer, not the ones passed in.
    return reply.status == 201 ? reply.json().value(QStringLiteral("data")).toArray() : QJsonArray();
}

QJsonArray DevServer::appliedOperations()
{
    return send("GET", QStringLiteral("/__test/sync/operations"))
        .json()
        .value(QStringLiteral("data"))
        .toArray();
}

QJsonObject DevServer::serverItem(qint64 itemId)
{
    const Reply reply = send("GET", QStringLiteral("/__test/inventory/%1").arg(itemId));
    if (reply.status != 200)
        return {};
    return reply.json().value(QStringLiteral("data")).toObject();
}

// Also gives -1 when the item exists but its quantity is missing or not a whole number, so 0
// always means a reported stock of zero.
qint64 DevServer::stockOf(qint64 itemId)
{
    const QJsonObject item = serverItem(itemId);
    if (item.isEmpty())
        return -1;
    return item.value(QStringLiteral("stock_quantity")).toInteger(-1);
}

bool DevServer::setStock(qint64 itemId, qint64 stockQuantity)
{
    return sendJson("PATCH", QStringLiteral("/__test/inventory/%1").arg(itemId),
                    QJsonObject{{QStringLiteral("stock_quantity"), stockQuantity}})
               .status == 200;
}

// Gives -1 when the server was not running, did not stop in time, or was ended by the signal
// instead of exiting. The port stays recorded for restarted(), so isReady() remains true and does
// not tell whether the process is alive.
int DevServer::terminate()
{
    m_network.reset();
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    m_process.terminate();
    if (!m_process.waitForFinished(waitMs()))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace korvi::test
