/*
 * Drives the update service against a TLS test server and a fake installer, from the version check
 * through download and verification to the hand-over. A test scripts answers per path on m_server,
 * builds a service with newService(), sets what it needs and waits for the coroutine through
 * outcomeOf(), which reports whether it finished and its value or error. Errors are compared as
 * text through codeOf(), and the server's request list shows what was or was not asked. init()
 * replaces the server before each test, while m_downloads lasts for the whole class, so tests use
 * folder names of their own.
 */
#include "app/models/failure_text.h"
#include "app/services/windows_update_service.h"
#include "platform/update_installer.h"
#include "task_outcome.h"
#include "tests/support/update_tls_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using korvi::services::WindowsClientIdentity;
using korvi::services::WindowsUpdateException;
using korvi::services::WindowsUpdateInfo;
using korvi::services::WindowsUpdateService;
using korvi::test::outcomeOf;
using korvi::test::UpdateTlsServer;

namespace {

// Taken from the service's own constants, so the scripted paths follow the ones it really asks
// for.
const QString versionPath = QString::fromLatin1(WindowsUpdateService::versionPath);
const QString manifestPath = QString::fromLatin1(WindowsUpdateService::manifestPath);
// Forty digits in upper case, the form that normalising produces, so results can be compared with
// it directly.
const QString thumbprint = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Turns an outcome's error into the text the tables compare with. No error gives an empty string,
// which is why an empty failure column means success.
QString codeOf(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined, so success has to be handled first.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
}

// Records what the program hands over; installs nothing.
class FakeInstaller final : public korvi::platform::UpdateInstaller
{
public:
    // The directory is where the service puts the package; supported = false plays a machine that
    // cannot install.
    explicit FakeInstaller(QString directory, bool supported = true)
        : m_directory(std::move(directory))
        , m_supported(supported)
    {}
    bool supported() const override { return m_supported; }
    QString downloadDirectory() const override { return m_directory; }
    // Returning normally counts as a started installer, after which the service goes on to quit
    // the program.
    void start(const korvi::platform::UpdateInstallRequest &request) override { started.append(request); }

    // Stays empty as long as nothing was handed over; tests check this after failures and in test
    // mode.
    QList<korvi::platform::UpdateInstallRequest> started;

private:
    QString m_directory;
    bool m_supported;
};

} // namespace

class TestWindowsUpdateService : public QObject
{
    Q_OBJECT

    std::unique_ptr<UpdateTlsServer> m_server;
    // One folder for the whole run, removed with the test object. Files in it outlive a single
    // test.
    QTemporaryDir m_downloads;

    // The defaults, 1.4 build 11, are older than what package() announces, 1.5.0 build 30. No
    // installer is set, so a test that downloads normally adds its own.
    std::unique_ptr<WindowsUpdateService> newService(const QString &version = QStringLiteral("1.4"),
                                                     qint64 build = 11)
    {
        auto service = std::make_unique<WindowsUpdateService>();
        // Origin and TLS settings come from the current server. A service made before init()
        // replaced the server would still point at the old one.
        service->setOrigin(m_server->origin());
        service->setTlsConfiguration(m_server->clientTls());
        service->setIdentity(WindowsClientIdentity{version, build});
        return service;
    }

    // Builds an announcement whose digest and size are true for the given bytes; tests then
    // falsify a single field. It does not make the server serve the file, which each test does
    // with answer().
    QJsonObject package(const QByteArray &bytes,
                        const QString &name = QStringLiteral("/files/update.zip")) const
    {
        return QJsonObject{
            {QStringLiteral("latest_version"), QStringLiteral("1.5.0")},
            {QStringLiteral("latest_build"), 30},
            {QStringLiteral("download_url"), m_server->url(name)},
            {QStringLiteral("sha256"),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("size_bytes"), qint64(bytes.size())},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Tried once here because a failure in initTestCase skips the whole class, instead of
        // repeating the same error for each test.
        m_server = std::make_unique<UpdateTlsServer>();
        QVERIFY2(m_server->error().isEmpty(), qPrintable(m_server->error()));
        QVERIFY(m_downloads.isValid());
    }

    void init()
    {
        // Runs before each test and each data row, so request counts start at zero and no scripted
        // answer is carried over.
        m_server = std::make_unique<UpdateTlsServer>();
        QVERIFY2(m_server->error().isEmpty(), qPrintable(m_server->error()));
    }

    // --- the check ----------------------------------------------------------

    void check_data()
    {
        // The version endpoint answers with endpoint and endpointStatus. An empty manifest is not
        // scripted at all, and manifestAsked says whether the service must have turned to it. With
        // a failure set, available is not looked at.
        QTest::addColumn<QByteArray>("endpoint");
        QTest::addColumn<int>("endpointStatus");
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("running");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("manifestAsked");
        QTest::addColumn<QString>("failure");

        // Version 1.4.0 equals the running 1.4, so the build number 12 alone decides: build 11
        // gets an update, build 12 does not.
        const QJsonObject manifest{
            {QStringLiteral("latest_version"), QStringLiteral("1.4.0")},
            {QStringLiteral("latest_build"), 12},
            {QStringLiteral("download_url"), QStringLiteral("https://example.iq/u.zip")}};
        // A complete offer that is valid as it stands; the rows below spoil one field each.
        const QJsonObject offer{{QStringLiteral("configured"), true},
                                {QStringLiteral("update_available"), true},
                                {QStringLiteral("latest_version"), QStringLiteral("2.0")},
                                {QStringLiteral("download_url"), QStringLiteral("https://example.iq/u.zip")},
                                {QStringLiteral("sha256"), QStringLiteral("ab")},
                                {QStringLiteral("size_bytes"), 10}};
        // Takes the object by value, so the shared offer stays unchanged from row to row.
        auto with = [](QJsonObject object, const QString &key, const QJsonValue &value) {
            object.insert(key, value);
            return object;
        };

        QTest::newRow("not configured: the manifest decides")
            << json({{QStringLiteral("configured"), false}}) << 200 << json(manifest) << "1.4" << qint64(11)
            << true << true << QString();
        // The manifest would offer build 12 to build 11, so "not available" proves that the
        // endpoint's answer was final.
        QTest::newRow("configured, no update: the manifest is not asked")
            << json({{QStringLiteral("configured"), true},
                     {QStringLiteral("update_available"), false},
                     {QStringLiteral("latest_version"), QStringLiteral("1.4")}})
            << 200 << json(manifest) << "1.4" << qint64(11) << false << false << QString();
        // The running build is 12, so the manifest has nothing newer. Had the offer of 2.0 over
        // http been accepted, an update would be reported.
        QTest::newRow("endpoint offers plain http: the manifest decides")
            << json(with(offer, QStringLiteral("download_url"), QStringLiteral("http://example.iq/u.zip")))
            << 200 << json(manifest) << "1.4" << qint64(12) << false << true << QString();
        QTest::newRow("endpoint offers a blank digest: the manifest decides")
            << json(with(offer, QStringLiteral("sha256"), QStringLiteral("  "))) << 200 << json(manifest)
            << "1.4" << qint64(11) << true << true << QString();
        // Again build 12: the manifest would offer nothing, so the update reported here can only
        // come from the endpoint.
        QTest::newRow("endpoint offer is final")
            << json(offer) << 200 << json(manifest) << "1.4" << qint64(12) << true << false << QString();
        QTest::newRow("endpoint fails: the manifest decides")
            << QByteArray("{}") << 500 << json(manifest) << "1.4" << qint64(11) << true << true << QString();
        // An array is valid JSON but no object, so status 200 alone does not make the endpoint's
        // answer usable.
        QTest::newRow("1.4.0 build 12 over 1.4 build 11")
            << QByteArray("[]") << 200 << json(manifest) << "1.4" << qint64(11) << true << true << QString();
        QTest::newRow("1.4.0 build 12 over 1.4 build 12")
            << QByteArray("[]") << 200 << json(manifest) << "1.4" << qint64(12) << false << true << QString();
        // The endpoint says there is no update, yet 1.3.9 is below the minimum 1.4, and the
        // mandatory rule overrides it. Build 40 does not help, as the versions differ.
        QTest::newRow("minimum 1.4 over 1.3.9 is mandatory though not offered")
            << json(with(with(offer, QStringLiteral("update_available"), false),
                         QStringLiteral("minimum_version"), QStringLiteral("1.4")))
            << 200 << json(manifest) << "1.3.9" << qint64(40) << true << false << QString();
        // Nothing is scripted for the manifest, and the server's 404 becomes part of the code.
        QTest::newRow("manifest missing") << QByteArray("{}") << 404 << QByteArray() << "1.4" << qint64(11)
                                          << false << true << "UPDATE_MANIFEST_HTTP_404";
        QTest::newRow("manifest not an object")
            << QByteArray("{}") << 404 << QByteArray("[1]") << "1.4" << qint64(11) << false << true
            << "UPDATE_MANIFEST_NOT_OBJECT";
        QTest::newRow("manifest without an address")
            << QByteArray("{}") << 404 << json({{QStringLiteral("latest_version"), QStringLiteral("9")}})
            << "1.4" << qint64(11) << false << true << "UPDATE_MANIFEST_REQUIRED_FIELDS_MISSING";
        // A blank running version leaves nothing to compare with, so the check fails before the
        // manifest is requested.
        QTest::newRow("no running version") << QByteArray("{}") << 404 << json(manifest) << " " << qint64(11)
                                            << false << false << "WINDOWS_CLIENT_VERSION_MISSING";
    }

    void check()
    {
        QFETCH(QByteArray, endpoint);
        QFETCH(int, endpointStatus);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, running);
        QFETCH(qint64, build);
        QFETCH(bool, available);
        QFETCH(bool, manifestAsked);
        QFETCH(QString, failure);

        m_server->answer(versionPath, {endpointStatus, endpoint});
        // Scripting an empty body would give a 200 answer; leaving the path out gives the 404 that
        // the "manifest missing" row expects.
        if (!manifest.isEmpty())
            m_server->answer(manifestPath, {200, manifest});
        auto service = newService(running, build);
        auto outcome = outcomeOf(service->checkStatus());
        QVERIFY(outcome.finished);
        // Compared before the value is touched, because a failed outcome has none to read.
        QCOMPARE(codeOf(outcome.error), failure);
        QCOMPARE(m_server->requestsFor(manifestPath) > 0, manifestAsked);
        if (!failure.isEmpty())
            return;
        QCOMPARE(outcome.value->updateAvailable, available);
        // The details are there only together with an available update; otherwise the info stays
        // empty.
        QCOMPARE(outcome.value->info.has_value(), available);
        QCOMPARE(outcome.value->message, available ? QStringLiteral("يوجد تحديث جديد")
                                                   : QStringLiteral("أنت تستخدم آخر نسخة متوفرة حالياً"));
        if (available) {
            // The running build replaces whatever the server said it is.
            QCOMPARE(outcome.value->info->currentBuild, build);
            QCOMPARE(outcome.value->info->currentVersion, running);
        }
    }

    // A server that answers the check with far more than any description
    // (here 64 MB at about 64 MB/s; the program was measured with 300 MB):
    // the read is cut off at the request pipeline's answer limit while it
    // arrives, and the manifest decides; an oversized manifest fails the
    // check.
    void anOversizedCheckAnswerIsCutOff()
    {
        const qint64 served = 64LL * 1024 * 1024;
        UpdateTlsServer::Answer endless;
        // Without an announced length the client cannot refuse at the headers and has to count
        // while it reads.
        endless.sendLength = false;
        endless.pacedTotal = served;
        m_server->answer(versionPath, endless);
        // A usable manifest with 1.5 over the running 1.4, so a successful check shows that the
        // cut-off endpoint was treated like any other failed one.
        m_server->answer(
            manifestPath,
            {200, json({{QStringLiteral("latest_version"), QStringLiteral("1.5")},
                        {QStringLiteral("download_url"), QStringLiteral("https://example.iq/u.zip")}})});
        auto service = newService();
        auto outcome = outcomeOf(service->checkStatus());
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error, qPrintable(codeOf(outcome.error)));
        QVERIFY(outcome.value->updateAvailable);
        QCOMPARE(outcome.value->info->latestVersion, QStringLiteral("1.5"));
        // The check ended once the limit was passed, not with the whole
        // answer: what the server got out by then is the limit and what
        // was still on its way in the buffers between (a few megabytes).
        const qint64 limitWithSlack = 4 * WindowsUpdateService::maxAnswerBytes;
        QVERIFY2(m_server->sentFor(versionPath) < limitWithSlack,
                 qPrintable(QString::number(m_server->sentFor(versionPath))));

        // The version endpoint still answers endlessly as well, so this check passes through both
        // cut-offs; with the manifest there is nothing left to fall back on.
        m_server->answer(manifestPath, endless);
        // The temporary service lives until the end of this statement, which covers the whole
        // wait.
        auto again = outcomeOf(newService()->checkStatus());
        QVERIFY(again.finished);
        QCOMPARE(codeOf(again.error), QStringLiteral("UPDATE_MANIFEST_TOO_LARGE"));
        QVERIFY(m_server->sentFor(manifestPath) < limitWithSlack);
    }

    // An answer that announces its size past the limit is not read at all.
    void anAnnouncedOversizedAnswerIsRefusedAtItsHeaders()
    {
        UpdateTlsServer::Answer announced{200, QByteArrayLiteral("{}")};
        // One byte past the limit, the smallest length that must be refused.
        announced.declaredLength = WindowsUpdateService::maxAnswerBytes + 1;
        // The server sends the two bytes of "{}" and then goes silent, so the announced body never
        // completes.
        announced.stallAfter = 2;
        m_server->answer(manifestPath, announced);
        m_server->answer(versionPath, announced);
        auto service = newService();
        // With a minute allowed per request, a client that waited for the body would run into
        // silence. The code expected below names the size, not a timeout.
        service->setRequestLimit(std::chrono::milliseconds(60000));
        auto outcome = outcomeOf(service->checkStatus());
        QVERIFY(outcome.finished);
        QCOMPARE(codeOf(outcome.error), QStringLiteral("UPDATE_MANIFEST_TOO_LARGE"));
    }

    void checkSendsNoTokenAndNamesTheClient()
    {
        m_server->answer(versionPath, {200, json({{QStringLiteral("configured"), false}})});
        m_server->answer(
            manifestPath,
            {200, json({{QStringLiteral("latest_version"), QStringLiteral("1.0")},
                        {QStringLiteral("download_url"), QStringLiteral("https://x.iq/a.zip")}})});
        auto service = newService(QStringLiteral("3.11.3"), 26);
        // check() gives only the optional info where checkStatus() gives the full status, so "no
        // update" is an empty optional inside a successful outcome.
        auto outcome = outcomeOf(service->check());
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(!outcome.value->has_value());
        // One request to the version endpoint and then one to the manifest, in this order; first()
        // and last() below rely on it.
        QCOMPARE(m_server->requests().size(), 2);
        for (const auto &request : m_server->requests()) {
            // Header names are looked up in lower case, the form in which the server records them.
            QVERIFY(!request.headers.contains("authorization"));
            QCOMPARE(request.headers.value("accept"), QByteArray("application/json"));
            QCOMPARE(request.headers.value("cache-control"), QByteArray("no-cache"));
            QVERIFY(QUrlQuery(request.url).hasQueryItem(QStringLiteral("t")));
        }
        const QUrlQuery query(m_server->requests().first().url);
        QCOMPARE(query.queryItemValue(QStringLiteral("app_key")), QStringLiteral("pharmacy_management"));
        QCOMPARE(query.queryItemValue(QStringLiteral("platform")), QStringLiteral("windows"));
        QCOMPARE(query.queryItemValue(QStringLiteral("current_version")), QStringLiteral("3.11.3"));
        QCOMPARE(query.queryItemValue(QStringLiteral("current_build")), QStringLiteral("26"));
        // The manifest request carries "t" and nothing else: version and build go to the version
        // endpoint only.
        QCOMPARE(QUrlQuery(m_server->requests().last().url).queryItems().size(), 1);
    }

    void checkRefusesAPlainRemoteOrigin()
    {
        WindowsUpdateService service;
        // Plain http is refused for a remote host but accepted for the loopback address. setOrigin
        // reports this through its return value, without an exception.
        QVERIFY(!service.setOrigin(QUrl(QStringLiteral("http://updates.example.iq"))));
        QVERIFY(service.setOrigin(QUrl(QStringLiteral("http://127.0.0.1:8080/"))));
        // The slash at the end of the origin is not doubled in the address built from it.
        QCOMPARE(service.manifestUrl(),
                 QUrl(QStringLiteral("http://127.0.0.1:8080/downloads/windows/latest.json")));
    }

    // --- the download ---------------------------------------------------------

    void downloadInTestModeReturnsTheVerifiedPackage()
    {
        const QByteArray bytes = QByteArray(300000, 'k') + "end";
        QJsonObject map = package(bytes);
        // Upper case in the announcement; the digest is computed in lower case.
        map.insert(QStringLiteral("sha256"), map.value(QStringLiteral("sha256")).toString().toUpper());
        map.insert(QStringLiteral("test_mode"), true);
        // No Content-Length: progress counts against the announced size.
        m_server->answer(QStringLiteral("/files/update.zip"), {200, bytes, false});
        auto installer = std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("plain")));
        auto service = newService();
        service->setInstaller(installer);
        // Test mode gets by without a build thumbprint. Outside it the empty value ends in
        // UPDATE_PUBLISHER_THUMBPRINT_REQUIRED.
        service->setCompiledThumbprint(QString());
        QList<std::pair<qint64, qint64>> progress;
        auto outcome = outcomeOf(service->downloadAndInstall(
            WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), [&](qint64 received, qint64 total) {
                progress.append({received, total});
            }));
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error, qPrintable(codeOf(outcome.error)));
        QVERIFY(outcome.value->testMode);
        // The file takes the last part of the address as its name, inside the folder that the
        // installer names.
        QCOMPARE(outcome.value->path, installer->downloadDirectory() + QStringLiteral("/update.zip"));
        QFile file(outcome.value->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        QVERIFY(!progress.isEmpty());
        // The last report must cover the whole package, 300000 + 3 bytes; reports may come in any
        // number before it.
        QCOMPARE(progress.last().first, qint64(bytes.size()));
        for (const auto &[received, total] : progress)
            QCOMPARE(total, qint64(bytes.size()));
        // Test mode stops after the verified download: the path is returned and nothing is
        // installed.
        QVERIFY(installer->started.isEmpty());
        const auto request = m_server->requests().last();
        QVERIFY(!request.headers.contains("authorization"));
        QCOMPARE(request.headers.value("accept"), QByteArray("application/zip,application/octet-stream,*/*"));
    }

    void downloadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<qint64>("announcedSize");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<QString>("failure");
        // The file stays to be replaced by the next attempt; a cancelled
        // download is the one that leaves nothing behind.
        QTest::addColumn<bool>("fileKept");

        // Must stay the same bytes that downloadFailures() announces. Otherwise the digest would
        // be wrong in rows that test something else.
        const QByteArray bytes(5000, 'z');
        // A shortened file has a wrong digest too; the expected code shows that the size is
        // compared first.
        QTest::newRow("one byte short") << 200 << bytes.left(4999) << qint64(5000) << false
                                        << "UPDATE_DOWNLOAD_SIZE_MISMATCH expected=5000 actual=4999" << true;
        QTest::newRow("one byte too many")
            << 200 << bytes + "!" << qint64(5000) << false
            << "UPDATE_DOWNLOAD_SIZE_MISMATCH expected=5000 actual=5001" << true;
        // The digest of what was written, as it was written.
        QTest::newRow("wrong digest")
            << 200 << bytes << qint64(5000) << true
            << "UPDATE_SHA256_MISMATCH expected=" + QString(64, QLatin1Char('0')) + " actual=" +
                   QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())
            << true;
        QTest::newRow("not found") << 404 << QByteArray("gone") << qint64(5000) << false
                                   << "UPDATE_DOWNLOAD_HTTP_404" << true;
        // An empty body has a code of its own instead of being reported as a size mismatch of 0
        // against 5000.
        QTest::newRow("empty") << 200 << QByteArray() << qint64(5000) << false << "UPDATE_DOWNLOAD_EMPTY_FILE"
                               << true;
        // Refused at its announced length, not read into memory.
        QTest::newRow("error page past the answer limit")
            << 500 << QByteArray(WindowsUpdateService::maxAnswerBytes + 1, 'e') << qint64(5000) << false
            << "UPDATE_DOWNLOAD_HTTP_UNREADABLE" << true;
    }

    void downloadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, served);
        QFETCH(qint64, announcedSize);
        QFETCH(bool, wrongDigest);
        QFETCH(QString, failure);
        QFETCH(bool, fileKept);

        // Truthful for 5000 bytes of 'z'; the row then changes the size or the digest, or has the
        // server send something else.
        QJsonObject map = package(QByteArray(5000, 'z'));
        map.insert(QStringLiteral("size_bytes"), announcedSize);
        if (wrongDigest)
            map.insert(QStringLiteral("sha256"), QString(64, QLatin1Char('0')));
        m_server->answer(QStringLiteral("/files/update.zip"), {status, served});
        // Outside test mode, with a thumbprint: a failure must start nothing.
        auto installer = std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("failures")));
        bool quit = false;
        auto service = newService();
        service->setInstaller(installer);
        service->setCompiledThumbprint(thumbprint);
        service->setQuit([&quit] { quit = true; });
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY(outcome.finished);
        // A prefix is enough, so a row may leave out details that follow the code.
        QVERIFY2(codeOf(outcome.error).startsWith(failure), qPrintable(codeOf(outcome.error)));
        QVERIFY(installer->started.isEmpty());
        QVERIFY(!quit);
        // Told as a sentence, the code kept for the log.
        const QString sentence = korvi::userMessageOf(outcome.error).value_or(QString());
        // sentenceFor gets the whole text with its sizes or digests, which must not keep it from
        // recognising the code.
        QCOMPARE(sentence, WindowsUpdateException::sentenceFor(codeOf(outcome.error)));
        QVERIFY(!sentence.contains(QLatin1String("UPDATE_")));
        QCOMPARE(QFile::exists(installer->downloadDirectory() + QStringLiteral("/update.zip")), fileKept);
    }

    void aStalledBodyEndsAtTheSilenceLimit()
    {
        const QByteArray bytes(5000, 's');
        UpdateTlsServer::Answer stalled{200, bytes};
        // 100 of the 5000 bytes arrive, then the connection stays open without sending.
        stalled.stallAfter = 100;
        m_server->answer(QStringLiteral("/files/update.zip"), stalled);
        QJsonObject map = package(bytes);
        map.insert(QStringLiteral("test_mode"), true);
        auto service = newService();
        service->setInstaller(std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("stall"))));
        // The limit applies to silence, not to the whole download; 400 ms merely keeps the test
        // short.
        service->setStallLimit(std::chrono::milliseconds(400));
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY(outcome.finished);
        // The stall is reported as a timeout, not as a size mismatch of the 100 bytes that came.
        QCOMPARE(codeOf(outcome.error), QStringLiteral("UPDATE_DOWNLOAD_TIMEOUT"));
    }

    // Cancelling (disposing the service) ends a trickling download at once
    // and leaves no part of the package behind.
    void aCancelledDownloadLeavesNoFile()
    {
        const QByteArray bytes(5000, 'c');
        UpdateTlsServer::Answer stalled{200, bytes};
        // The download hangs after 1000 bytes, which gives the test a steady moment at which to
        // cancel.
        stalled.stallAfter = 1000;
        m_server->answer(QStringLiteral("/files/update.zip"), stalled);
        QJsonObject map = package(bytes);
        map.insert(QStringLiteral("test_mode"), true);
        const QString folder = m_downloads.filePath(QStringLiteral("cancel"));
        auto service = newService();
        service->setInstaller(std::make_shared<FakeInstaller>(folder));
        qint64 received = 0;
        std::exception_ptr error;
        bool finished = false;
        // Written out instead of using outcomeOf(), because the test has to act while the download
        // is still running. The coroutine works on these captures by reference, so the lambda and
        // the variables must live until finished is set.
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")),
                                                     [&received](qint64 got, qint64) { received = got; });
            } catch (...) {
                // Caught here so that finished is set after a failure as well; otherwise the wait
                // below would run out of time.
                error = std::current_exception();
            }
            finished = true;
        };
        auto task = run();
        // Runs the event loop until the first 1000 bytes are reported, so the cancellation hits a
        // download in progress.
        QTRY_COMPARE(received, qint64(1000));
        const QString path = QDir(folder).filePath(QStringLiteral("update.zip"));
        // Shows that a partial file did exist; without this the last check would also pass if
        // nothing had ever been written.
        QVERIFY(QFile::exists(path));
        // The service object itself stays alive here. dispose() makes the pending call end with
        // the cancelled code, which is then awaited.
        service->dispose();
        QTRY_VERIFY(finished);
        QCOMPARE(codeOf(error), QString::fromLatin1(WindowsUpdateService::cancelledCode));
        QVERIFY(!QFile::exists(path));
    }

    // Every failure the dialog can show reads as an Arabic sentence; the
    // code stays for the log.
    void failuresCarryASentence_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        // Details after the code, here the size, do not change the sentence and do not appear in
        // it.
        QTest::newRow("size too large") << "UPDATE_SIZE_TOO_LARGE size=2147483648"
                                        << "حجم التحديث المعلن أكبر من المسموح، فلم يُنزَّل. أبلغ مسؤول النظام.";
        QTest::newRow("connection")
            << "UPDATE_DOWNLOAD_CONNECTION_FAILED RemoteHostClosedError"
            << "انقطع الاتصال بالخادم أثناء التحديث. تحقق من الاتصال ثم أعد المحاولة.";
        QTest::newRow("not found") << "UPDATE_DOWNLOAD_HTTP_404"
                                   << "ملف التحديث غير موجود على الخادم. أبلغ مسؤول النظام.";
        QTest::newRow("digest") << "UPDATE_SHA256_MISMATCH expected=aa actual=bb"
                                << "ملف التحديث الذي وصل لا يطابق بصمته المعلنة، فلم يُثبَّت. أعد المحاولة، "
                                   "وإن تكرر ذلك أبلغ مسؤول النظام.";
        QTest::newRow("platform") << "UPDATE_PLATFORM_UNSUPPORTED"
                                  << "لا يمكن تثبيت التحديث من داخل البرنامج على هذا الجهاز. ثبّت النسخة "
                                     "الجديدة يدوياً من ملف التثبيت.";
        // Text that is no code is already meant for the user and passes through unchanged.
        QTest::newRow("full disk, already a sentence") << "لا توجد مساحة كافية."
                                                       << "لا توجد مساحة كافية.";
    }

    void failuresCarryASentence()
    {
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        const WindowsUpdateException error(WindowsUpdateException::Kind::State, code);
        // The exception keeps the full code next to the sentence; the log needs the former, the
        // dialog the latter.
        QCOMPARE(error.code(), code);
        QCOMPARE(korvi::userMessageOf(std::make_exception_ptr(error)).value_or(QString()), sentence);
    }

    // No code of the service reaches the user as it is.
    void everyCodeOfTheServiceHasItsOwnSentence()
    {
        // Reads the service's source text, so a code added there is covered without a table to
        // maintain. KORVI_SOURCE_DIR is a string literal that joins with the rest of the path.
        QFile source(QStringLiteral(KORVI_SOURCE_DIR "/app/services/windows_update_service.cpp"));
        if (!source.open(QIODevice::ReadOnly))
            QSKIP("source not at hand");
        // Finds codes that fill a whole string literal: "UPDATE_SHA256_REQUIRED" matches, but a
        // literal that goes on with a space or lower-case text does not.
        static const QRegularExpression codePattern(QStringLiteral("\"(UPDATE_[A-Z0-9_]+)\""));
        // The sentence given for an unknown code. Getting the same one for a real code means that
        // it has no entry of its own.
        const QString fallback = WindowsUpdateException::sentenceFor(QStringLiteral("UPDATE_UNHEARD_OF"));
        auto matches = codePattern.globalMatch(QString::fromUtf8(source.readAll()));
        int seen = 0;
        while (matches.hasNext()) {
            const QString code = matches.next().captured(1);
            ++seen;
            const QString sentence = WindowsUpdateException::sentenceFor(code);
            QVERIFY2(!sentence.contains(QLatin1String("UPDATE_")), qPrintable(code));
            // These two may share the general sentence. UPDATE_MANIFEST, for one, is also the
            // beginning of longer codes such as UPDATE_MANIFEST_HTTP_404.
            if (code != QLatin1String("UPDATE_API") && code != QLatin1String("UPDATE_MANIFEST"))
                QVERIFY2(sentence != fallback, qPrintable(code));
        }
        // Guards the loop itself: if the pattern stopped matching, no code would be checked and
        // the test would still pass.
        QVERIFY(seen > 15);
    }

    void outsideTestModeTheInstallerStartsAndTheProgramQuits()
    {
        const QByteArray bytes(7000, 'i');
        // The address ends in "latest" without .zip, so the package must be saved under the fixed
        // name checked below.
        QJsonObject map = package(bytes, QStringLiteral("/files/latest"));
        // Announced in lower case and still accepted, because both thumbprints are normalised
        // before they are compared.
        map.insert(QStringLiteral("publisher_thumbprint"), thumbprint.toLower());
        m_server->answer(QStringLiteral("/files/latest"), {200, bytes});
        auto installer = std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("install")));
        bool quit = false;
        auto service = newService();
        service->setInstaller(installer);
        service->setCompiledThumbprint(thumbprint);
        // Stands in for ending the application, which would otherwise take the test process with
        // it.
        service->setQuit([&quit] { quit = true; });
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error, qPrintable(codeOf(outcome.error)));
        QVERIFY(!outcome.value->testMode);
        // The program has to quit so that its files can be replaced; downloadFailures() checks the
        // opposite case.
        QVERIFY(quit);
        QCOMPARE(installer->started.size(), 1);
        const auto &request = installer->started.first();
        QCOMPARE(request.packagePath,
                 installer->downloadDirectory() + QStringLiteral("/KorviPharmaManagement-Update.zip"));
        // The installer gets the build's thumbprint in normal form, not the announced spelling.
        QCOMPARE(request.expectedThumbprint, thumbprint);
        QCOMPARE(request.newVersion, QStringLiteral("1.5.0"));
        QCOMPARE(request.newBuild, qint64(30));
        // The id of the running program, which the script installer hands on as KORVI_UPDATE_PID.
        QCOMPARE(request.processId, QCoreApplication::applicationPid());
    }

    void refusalsComeBeforeAnyDownload_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("compiled");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("failure");

        // The build thumbprint is valid here, so only the unsupported installer can be the cause.
        QTest::newRow("no installer here")
            << false << thumbprint << QString() << "UPDATE_PLATFORM_UNSUPPORTED";
        // An announced thumbprint does not stand in for the build's own. Otherwise the
        // announcement could vouch for itself.
        QTest::newRow("no build thumbprint")
            << true << QString() << thumbprint << "UPDATE_PUBLISHER_THUMBPRINT_REQUIRED";
        // Well formed with its 40 digits but different, so it is a mismatch; the 39 digits in the
        // next row are a format error instead.
        QTest::newRow("another publisher")
            << true << thumbprint << QString(40, QLatin1Char('A')) << "UPDATE_PUBLISHER_THUMBPRINT_MISMATCH";
        QTest::newRow("announced 39 digits")
            << true << thumbprint << thumbprint.left(39) << "UPDATE_MANIFEST_PUBLISHER_THUMBPRINT_INVALID";
        // The code names the compiled side, which tells a badly configured build from a bad
        // manifest.
        QTest::newRow("build thumbprint not hex")
            << true << QStringLiteral("xyz") << QString() << "UPDATE_COMPILED_PUBLISHER_THUMBPRINT_INVALID";
    }

    void refusalsComeBeforeAnyDownload()
    {
        QFETCH(bool, supported);
        QFETCH(QString, compiled);
        QFETCH(QString, announced);
        QFETCH(QString, failure);

        QJsonObject map = package(QByteArray(10, 'x'));
        // An empty string counts as no thumbprint announced. The map has no test_mode, so the
        // rules for real installations apply.
        map.insert(QStringLiteral("publisher_thumbprint"), announced);
        // The package is there to be fetched, so an empty request list is the service's own
        // decision.
        m_server->answer(QStringLiteral("/files/update.zip"), {200, QByteArray(10, 'x')});
        auto service = newService();
        service->setInstaller(
            std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("r")), supported));
        service->setCompiledThumbprint(compiled);
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY(outcome.finished);
        QCOMPARE(codeOf(outcome.error), failure);
        QVERIFY(m_server->requests().isEmpty());
    }

    void theSystemInstallerHereOnlyAllowsTestMode()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows installs updates");
#endif
        QJsonObject map = package(QByteArray(10, 'x'));
        // No installer is set on purpose, so the service uses its built-in one, which does not
        // support this platform.
        auto service = newService();
        service->setCompiledThumbprint(thumbprint);
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        // A thumbprint is set and test mode is off, which leaves the platform as the reason for
        // the refusal.
        QCOMPARE(codeOf(outcome.error), QStringLiteral("UPDATE_PLATFORM_UNSUPPORTED"));
        QVERIFY(m_server->requests().isEmpty());
    }

    void incompleteAnnouncementsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("failure");
        // Plain http is refused for the package even on the loopback address, where setOrigin()
        // does accept it.
        QTest::newRow("http") << "download_url" << QJsonValue(QStringLiteral("http://127.0.0.1/u.zip"))
                              << "UPDATE_DOWNLOAD_URL_INVALID";
        QTest::newRow("blank digest")
            << "sha256" << QJsonValue(QStringLiteral(" ")) << "UPDATE_SHA256_REQUIRED";
        // Zero is what an absent size reads as, so the two are treated alike.
        QTest::newRow("no size") << "size_bytes" << QJsonValue(0) << "UPDATE_SIZE_REQUIRED";
        // 1 << 40 is 1099511627776; the cast comes first because the shift would overflow a 32-bit
        // int.
        QTest::newRow("a terabyte") << "size_bytes" << QJsonValue(qint64(1) << 40)
                                    << "UPDATE_SIZE_TOO_LARGE size=1099511627776";
        // One byte above the limit, to pin the boundary where the row before only shows a value
        // far beyond it.
        QTest::newRow("just over the ceiling")
            << "size_bytes" << QJsonValue(WindowsUpdateService::maxPackageBytes + 1)
            << "UPDATE_SIZE_TOO_LARGE size=" + QString::number(WindowsUpdateService::maxPackageBytes + 1);
    }

    void incompleteAnnouncementsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, failure);
        QJsonObject map = package(QByteArray(10, 'x'));
        // insert() replaces the value already there, so exactly one field is wrong.
        map.insert(key, value);
        // Test mode needs no thumbprint, so the refusal comes from the spoiled field and shows
        // that these checks hold in test mode too.
        map.insert(QStringLiteral("test_mode"), true);
        auto service = newService();
        service->setInstaller(std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("i"))));
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QCOMPARE(codeOf(outcome.error), failure);
        QVERIFY(m_server->requests().isEmpty());
    }

    void aFullDiskIsToldBeforeTheDownload()
    {
        const QByteArray bytes(3 * 1024 * 1024, 'f');
        QJsonObject map = package(bytes);
        map.insert(QStringLiteral("test_mode"), true);
        // Served from the start but fetched only by the second attempt; the first must end without
        // a request.
        m_server->answer(QStringLiteral("/files/update.zip"), {200, bytes});
        const QString folder = m_downloads.filePath(QStringLiteral("full"));
        QString probed;
        auto service = newService();
        service->setInstaller(std::make_shared<FakeInstaller>(folder));
        // Replaces the real disk query and notes the folder asked about, which must be the one
        // that receives the package.
        service->setFreeSpaceProbe([&probed](const QString &directory) {
            probed = directory;
            return qint64(40) * 1024 * 1024;
        });
        auto outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY(outcome.finished);
        // The 3 MB package needs 67.0 MB, of which 40.0 are free. The characters U+2066 and U+2069
        // isolate each amount, so that number and unit keep their left-to-right order inside the
        // Arabic sentence.
        QCOMPARE(codeOf(outcome.error),
                 QStringLiteral("لا توجد مساحة كافية على القرص لتنزيل التحديث: يلزم \u2066"
                                "67.0 MB\u2069 "
                                "والمتاح \u2066"
                                "40.0 MB\u2069. أفرغ مساحة على القرص ثم أعد المحاولة."));
        QCOMPARE(probed, folder);
        QVERIFY(m_server->requests().isEmpty());

        // Room for the package and its unpacking: the same announcement downloads.
        service = newService();
        // The new service has none of the old one's settings, so installer and probe are set
        // again.
        service->setInstaller(std::make_shared<FakeInstaller>(folder));
        // Exactly the amount demanded above: having as much as needed is enough, not only having
        // more.
        service->setFreeSpaceProbe([](const QString &) { return qint64(67) * 1024 * 1024; });
        outcome = outcomeOf(
            service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
        QVERIFY2(!outcome.error, qPrintable(codeOf(outcome.error)));
    }

    // --- redirects --------------------------------------------------------------

    void redirectsToAnotherOriginAreRefused_data()
    {
        QTest::addColumn<QString>("redirected");
        QTest::addColumn<QString>("failure");
        // The version endpoint's failure leaves the decision to the manifest,
        // which here says the running version is the latest.
        QTest::newRow("version check") << versionPath << QString();
        QTest::newRow("manifest") << manifestPath << "UPDATE_MANIFEST_REDIRECT_REFUSED";
        QTest::newRow("package") << "/files/update.zip"
                                 << "UPDATE_DOWNLOAD_REDIRECT_REFUSED";
    }

    void redirectsToAnotherOriginAreRefused()
    {
        QFETCH(QString, redirected);
        QFETCH(QString, failure);
        // Another origin that this client would trust and that would answer
        // everything: only a request sent there could tell.
        UpdateTlsServer other;
        QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
        const QByteArray bytes(4000, 'p');
        // Version 1.4 equals the running one, so no update results. The address is still included,
        // because a manifest without it fails on its required fields.
        const QByteArray upToDate =
            json({{QStringLiteral("latest_version"), QStringLiteral("1.4")},
                  {QStringLiteral("download_url"), m_server->url(QStringLiteral("/files/update.zip"))}});
        // Both servers give the same good answers, so a redirect that was followed would lead to
        // success and not to the expected refusal.
        for (const QString &path : {versionPath, manifestPath, QStringLiteral("/files/update.zip")}) {
            other.answer(path, {200, path == QStringLiteral("/files/update.zip") ? bytes : upToDate});
            m_server->answer(path, {200, path == QStringLiteral("/files/update.zip") ? bytes : upToDate});
        }
        // Makes the check go on to the manifest. It must come after the loop, which scripted this
        // path with 200, and before the redirect below, which replaces it again in the "version
        // check" row.
        m_server->answer(versionPath, {404, "{}"});
        UpdateTlsServer::Answer moved{302, "moved"};
        moved.location = other.url(redirected).toLatin1();
        m_server->answer(redirected, moved);
        QSslConfiguration tls = m_server->clientTls();
        // The client trusts both servers, so a refusal cannot be a certificate error in disguise.
        tls.addCaCertificates(other.clientTls().caCertificates());
        auto service = newService();
        service->setTlsConfiguration(tls);

        std::exception_ptr error;
        if (redirected == QStringLiteral("/files/update.zip")) {
            QJsonObject map = package(bytes);
            map.insert(QStringLiteral("test_mode"), true);
            service->setInstaller(
                std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("away"))));
            auto outcome = outcomeOf(
                service->downloadAndInstall(WindowsUpdateInfo::fromJson(map, QStringLiteral("1.4")), {}));
            QVERIFY(outcome.finished);
            error = outcome.error;
        } else {
            auto outcome = outcomeOf(service->checkStatus());
            QVERIFY(outcome.finished);
            error = outcome.error;
            // In the "version check" row the refused redirect is no error of the whole check: the
            // manifest answered that 1.4 is current.
            if (!error)
                QVERIFY(!outcome.value->updateAvailable);
        }
        QCOMPARE(codeOf(error), failure);
        // The redirecting path is asked once and not tried again.
        QCOMPARE(m_server->requestsFor(redirected), 1);
        // The main proof: not even a connection that carried a request reached the other origin.
        QVERIFY(other.requests().isEmpty());
    }

    void redirectsWithinTheOriginAreFollowed()
    {
        const QByteArray bytes(4000, 'q');
        const QString packagePath = QStringLiteral("/files/update.zip");
        QJsonObject offered = package(bytes);
        offered.insert(QStringLiteral("configured"), true);
        offered.insert(QStringLiteral("update_available"), true);
        offered.insert(QStringLiteral("test_mode"), true);
        // Points the offer at the address that redirects; size and digest still describe the bytes
        // at the final one.
        offered.insert(QStringLiteral("download_url"), m_server->url(QStringLiteral("/latest.zip")));
        UpdateTlsServer::Answer movedCheck{301, {}};
        // A relative target, to be resolved against the address that was asked. The package
        // redirect below uses a full address on the same origin, so both forms are covered.
        movedCheck.location = "/api/v2/app-version";
        m_server->answer(versionPath, movedCheck);
        m_server->answer(QStringLiteral("/api/v2/app-version"), {200, json(offered)});
        // The redirect has a body of its own, which must not end up in the package file.
        UpdateTlsServer::Answer movedPackage{302, "see the other address"};
        movedPackage.location = m_server->url(packagePath).toLatin1();
        m_server->answer(QStringLiteral("/latest.zip"), movedPackage);
        m_server->answer(packagePath, {200, bytes});
        auto service = newService();
        service->setInstaller(std::make_shared<FakeInstaller>(m_downloads.filePath(QStringLiteral("moved"))));

        auto checked = outcomeOf(service->checkStatus());
        QVERIFY2(!checked.error, qPrintable(codeOf(checked.error)));
        QVERIFY(checked.value->updateAvailable);
        // Passes on the info exactly as the check delivered it, so the two steps are tested as one
        // chain.
        auto installed = outcomeOf(service->downloadAndInstall(*checked.value->info, {}));
        QVERIFY2(!installed.error, qPrintable(codeOf(installed.error)));
        QFile file(installed.value->path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the final answer's bytes are in the file, without the text of the redirect.
        QCOMPARE(file.readAll(), bytes);
        // The redirected version check gave a usable offer, so there was no reason to fall back to
        // the manifest.
        QCOMPARE(m_server->requestsFor(manifestPath), 0);
        QCOMPARE(m_server->requestsFor(packagePath), 1);
    }
};

QTEST_GUILESS_MAIN(TestWindowsUpdateService)
#include "tst_windows_update_service.moc"
