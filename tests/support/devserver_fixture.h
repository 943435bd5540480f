#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class QNetworkAccessManager;

namespace korvi::test {

// Runs korvi-devserver (the executable named by KORVI_DEVSERVER) as a child
// on a free loopback port with an in-memory database and its test controls,
// and drives it synchronously for tests. The child is stopped on destruction.
class DevServer final
{
public:
    enum class Seed {
        Empty,
        Demo,
    };

    // What one synchronous request gave.
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;

        QByteArray header(const QByteArray &name) const;
        QJsonObject json() const;
    };

    // Bytes received on a raw connection until the server closed it.
    struct RawReply
    {
        QByteArray bytes;
        bool closedByServer = false;
    };

    explicit DevServer(Seed seed = Seed::Empty, const QStringList &extraArguments = {});
    // A demo server over a database file: the server restarted() from it
    // keeps its tokens, leases and stock.
    static std::unique_ptr<DevServer> demoOnFile(const QString &databaseFile);
    ~DevServer();
    DevServer(const DevServer &) = delete;
    DevServer &operator=(const DevServer &) = delete;

    // False when the server did not announce itself within a minute; errorString() says why.
    bool isReady() const { return m_port != 0; }
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    // The server's process id; 0 when it is not running.
    qint64 processId() const;
    // "http://127.0.0.1:PORT"
    QString baseUrl() const;
    // baseUrl() + "/api/v1"
    QString apiUrl() const;

    // One request to baseUrl() + pathAndQuery (kept exactly as given), waited for up to 10 s.
    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
               const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    // Writes the bytes on a fresh connection and reads until the server closes it (10 s at most).
    RawReply rawExchange(const QByteArray &requestBytes);

    // A bearer token for the user with this phone; empty when there is none.
    // `ageSeconds` dates the token back (past its lifetime: an expired one).
    QString mintToken(const QString &phone, qint64 ageSeconds = 0);
    // Changes an account as its administrators would: "status" ("active",
    // "disabled"), "must_change_password", and "permissions" (the rights of
    // every membership it has).
    bool updateUser(qint64 userId, const QJsonObject &changes);
    QJsonArray journal();
    // Whether every answer a "delay" fault held back has been sent, or its
    // connection went first: what a test waits for before it checks that a
    // late answer changed nothing. False too until at least `atLeast`
    // requests have met such a fault (a request still on its way is not
    // in the journal yet).
    bool delayedAnswersEnded(int atLeast = 0);
    bool clearJournal();
    bool armFault(const QJsonObject &fault);
    // A fault for armFault: `kind` on the next `count` requests of this
    // method and path (a "count" already in `extra` wins).
    static QJsonObject fault(const QString &method, const QString &path, const QString &kind,
                             QJsonObject extra = {}, int count = 1);
    bool clearFaults();
    bool setPaging(const QJsonObject &config);
    // Puts a pharmacy's location into "verified", "unverified" or "missing".
    bool setLocation(qint64 organizationId, const QString &state);

    // Arms a sync behaviour for the next pushes or bootstraps, e.g.
    // {"mode": "no_results"}, {"mode": "lease_code", "code": "OFFLINE_LEASE_INVALID"},
    // {"mode": "short_lease", "expires_in_seconds": 10}; see devserver/sync_knobs.h.
    bool armSync(const QJsonObject &knob);
    bool clearSync();
    // Ends every offline lease the server issued, at once.
    bool expireLeases();
    // Every sale on the server, oldest first, each with its "organization_id"
    // and "client_operation_id"; only those of one pharmacy when given.
    QJsonArray serverSales(qint64 organizationId = 0);
    // Pushed operations the server applied (and would answer "duplicate" for).
    QJsonArray appliedOperations();
    // Stores these sales of the pharmacy as given (keys of a sale record:
    // sale_number, customer_name, customer_phone, total_iqd, paid_iqd,
    // payment_method, status, sold_at), after dropping its other sales when
    // `replace`. Returns the stored records; empty when refused.
    QJsonArray stageSales(qint64 organizationId, const QJsonArray &sales, bool replace = true);
    // The item as the server holds it; empty when there is none.
    QJsonObject serverItem(qint64 itemId);
    // The item's stock on the server, -1 when there is no such item.
    qint64 stockOf(qint64 itemId);
    bool setStock(qint64 itemId, qint64 stockQuantity);

    // Creates a supplier delivery document of the pharmacy (by default one
    // line of a product it stocks and one of a product new to it; "lines",
    // "code" and "order_number" in `extra` say otherwise). Answers its "id"
    // and "code"; empty when refused.
    QJsonObject createStockReceipt(qint64 organizationId, const QJsonObject &extra = {});
    // Whether import job answers give each row's lists and maps as JSON text.
    bool setImportRowsAsText(bool asText);

    // Makes a server that a test starts itself (to watch its own output or
    // its start-up failures) end with the test, also when the test is
    // killed before it can stop the server; call before process.start().
    static void endWithTest(QProcess &process);

    // Sends SIGTERM and waits; the exit code after a normal exit, else -1.
    int terminate();
    // A server on this one's port and database file, started once this one
    // has been terminated: to clients it is the same server come back.
    std::unique_ptr<DevServer> restarted() const;

private:
    void start(Seed seed, const QStringList &extraArguments);
    Reply sendJson(const QByteArray &method, const QString &path, const QJsonObject &body);

    QProcess m_process;
    std::unique_ptr<QNetworkAccessManager> m_network;
    quint16 m_port = 0;
    QString m_databaseFile;
    QString m_error;
};

} // namespace korvi::test
