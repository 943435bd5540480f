/*
 * Checks the parts of the update code that work without a network: comparing versions, reading an
 * announcement from JSON, deciding whether an update is mandatory, naming the downloaded file and
 * normalising publisher thumbprints. fromJson turns a map into a WindowsUpdateInfo, which the
 * mandatory check and the size and address helpers then read. Table tests come as a _data slot and
 * a slot of the same name that fetches the columns by their text, so the two must change together.
 * The service functions are called as static ones, and the tests share no state.
 */
#include "app/services/windows_update_info.h"
#include "app/services/windows_update_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using korvi::services::WindowsClientIdentity;
using korvi::services::WindowsUpdateException;
using korvi::services::WindowsUpdateInfo;
using korvi::services::WindowsUpdateService;

class TestWindowsUpdateInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // The expected result for a against b, as exactly -1, 0 or 1.
        QTest::addColumn<int>("order");
        QTest::newRow("1.2 = 1.2.0") << "1.2"
                                     << "1.2.0" << 0;
        // Pieces compare as numbers, so 10 beats 9 although the text "1.10" sorts before "1.9";
        // the leading v does not count.
        QTest::newRow("v1.10 > 1.9") << "v1.10"
                                     << "1.9" << 1;
        // Within a piece the other characters drop out and the digits join: "0-beta3" becomes 03,
        // that is 3, which makes the whole equal to 2.3.
        QTest::newRow("2.0-beta3 = 2.3") << "2.0-beta3"
                                         << "2.3" << 0;
        QTest::newRow("1.3.9 < 1.4") << "1.3.9"
                                     << "1.4" << -1;
        QTest::newRow("leading zeros") << "1.05"
                                       << "1.5" << 0;
        // Twenty-five digits do not fit into 64 bits, which hold at most nineteen or twenty, so a
        // conversion to a plain integer would break this row and the next.
        QTest::newRow("25-digit piece above a short one") << "1.1234567890123456789012345"
                                                          << "1.99999" << 1;
        QTest::newRow("25-digit pieces differ at the end") << "1.1234567890123456789012345"
                                                           << "1.1234567890123456789012346" << -1;
        QTest::newRow("empty = 0") << ""
                                   << "0.0" << 0;
        // The empty piece between the dots is skipped. Counted as zero it would give 1.0.2, which
        // is below 1.2.
        QTest::newRow("doubled dots") << "1..2"
                                      << "1.2" << 0;
    }

    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(WindowsUpdateService::_compareVersions(a, b), order);
        // Swapping the sides must flip the sign, which catches a comparison that treats its two
        // arguments differently.
        QCOMPARE(WindowsUpdateService::_compareVersions(b, a), -order);
    }

    void mandatory_data()
    {
        QTest::addColumn<QByteArray>("map");
        QTest::addColumn<QString>("running");
        QTest::addColumn<qint64>("build");
        QTest::addColumn<bool>("mandatory");
        QTest::newRow("forced") << QByteArray("{\"force_update\":true}") << "9.0" << qint64(1) << true;
        QTest::newRow("forced as text is not")
            << QByteArray("{\"force_update\":\"true\"}") << "9.0" << qint64(1) << false;
        // The version alone decides here; the high build number 99 does not rescue 1.3.9.
        QTest::newRow("below minimum version")
            << QByteArray("{\"minimum_version\":\"1.4\"}") << "1.3.9" << qint64(99) << true;
        // The minimum build counts only when the versions are equal: 1.5 is above 1.4, so build 1
        // against 50 does not matter.
        QTest::newRow("above minimum version wins over build")
            << QByteArray("{\"minimum_version\":\"1.4\",\"minimum_build\":50}") << "1.5" << qint64(1)
            << false;
        // Also covers the second spelling of the key, min_supported_version. With equal versions
        // 49 is below 50; the next row shows that 50 itself is enough.
        QTest::newRow("equal version, build below")
            << QByteArray("{\"min_supported_version\":\"1.4\",\"minimum_build\":50}") << "1.4" << qint64(49)
            << true;
        QTest::newRow("equal version, build at minimum")
            << QByteArray("{\"minimum_version\":\"1.4\",\"minimum_build\":50}") << "1.4" << qint64(50)
            << false;
        QTest::newRow("nothing") << QByteArray("{}") << "1.0" << qint64(0) << false;
    }

    void mandatory()
    {
        QFETCH(QByteArray, map);
        QFETCH(QString, running);
        QFETCH(qint64, build);
        QFETCH(bool, mandatory);
        const WindowsUpdateInfo info =
            WindowsUpdateInfo::fromJson(QJsonDocument::fromJson(map).object(), running);
        QCOMPARE(WindowsUpdateService::_requiresMandatoryUpdate(info, WindowsClientIdentity{running, build}),
                 mandatory);
    }

    void readers()
    {
        // One announcement with a quirk in most fields: padding, an empty first choice, numbers as
        // text, text as flags, a fraction and a null.
        const QByteArray map = "{\n"
                               "            \"latest_version\": \" 1.5.0 \",\n"
                               "            \"update_url\": \"\",\n"
                               "            \"download_url\": \"https://cdn.example.iq/a.zip\",\n"
                               "            \"sha256\": \"  AB  \",\n"
                               "            \"size_bytes\": 1048576,\n"
                               "            \"force_update\": \"true\",\n"
                               "            \"test_mode\": \"true\",\n"
                               "            \"release_date\": \"2026-01-02\",\n"
                               "            \"notes_ar\": \"one\\r\\n  two \\n\\nthree\",\n"
                               "            \"current_build\": \"7\",\n"
                               "            \"latest_build\": 12.6,\n"
                               "            \"minimum_build\": \"x\",\n"
                               "            \"authenticode_thumbprint\": \" aa:bb \",\n"
                               "            \"publisher_thumbprint\": null\n"
                               "        }";
        const WindowsUpdateInfo info =
            WindowsUpdateInfo::fromJson(QJsonDocument::fromJson(map).object(), "1.4");
        QCOMPARE(info.latestVersion, QStringLiteral("1.5.0"));
        QCOMPARE(info.currentVersion, QStringLiteral("1.4"));
        // The empty update_url does not win over the filled download_url.
        QCOMPARE(info.downloadUrl, QStringLiteral("https://cdn.example.iq/a.zip"));
        QVERIFY(info.hasValidDownload());
        // Only the padding goes; the case stays as announced.
        QCOMPARE(info.sha256, QStringLiteral("AB"));
        QCOMPARE(info.sizeBytes, qint64(1048576));
        // Counted in units of 1024 * 1024 bytes: 1048576 / 1048576 = 1.0.
        QCOMPARE(info.sizeLabel(), QStringLiteral("1.0 MB"));
        // Only the JSON value true is a flag.
        QVERIFY(!info.forceUpdate);
        QVERIFY(!info.testMode);
        QCOMPARE(info.publishedAt, QStringLiteral("2026-01-02"));
        // The text splits at CRLF and LF alike, each line is trimmed and the blank one between
        // "two" and "three" is dropped.
        QCOMPARE(info.releaseNotes, (QStringList{"one", "two", "three"}));
        // Text that holds a number is read as that number, whereas the "x" of minimum_build below
        // becomes 0.
        QCOMPARE(info.currentBuild, qint64(7));
        // 12.6 is rounded to 13; cutting off the fraction would give 12.
        QCOMPARE(info.latestBuild, qint64(13));
        QCOMPARE(info.minimumBuild, qint64(0));
        // The null publisher_thumbprint does not displace authenticode_thumbprint. Colons and
        // lower case survive, because normalising is left to the service.
        QCOMPARE(info.publisherThumbprint, QStringLiteral("aa:bb"));
    }

    void notesAndSizes()
    {
        const auto read = [](const QByteArray &map) {
            return WindowsUpdateInfo::fromJson(QJsonDocument::fromJson(map).object(), QStringLiteral("1"));
        };
        // "release_notes" present wins even when empty.
        QCOMPARE(read("{\"release_notes\":[\" a \",null,\"\",3],\"notes_ar\":\"x\"}").releaseNotes,
                 (QStringList{"a", "3"}));
        // Even a null counts as present, so notes_ar is not consulted.
        QCOMPARE(read("{\"release_notes\":null,\"notes_ar\":\"x\"}").releaseNotes, QStringList());
        QCOMPARE(read("{\"notes_ar\":\"  \"}").releaseNotes, QStringList());
        // A size of zero is shown as unknown instead of as 0.0 MB.
        QCOMPARE(read("{\"size_bytes\":0}").sizeLabel(), QStringLiteral("حجم غير معروف"));
        QCOMPARE(read("{\"size_bytes\":\"15728640\"}").sizeLabel(), QStringLiteral("15.0 MB"));
        QVERIFY(!read("{\"download_url\":\"http://x.iq/a.zip\"}").hasValidDownload());
        // This address has the right scheme but no host between the slashes; the one before it
        // fails on the scheme.
        QVERIFY(!read("{\"download_url\":\"https:///a.zip\"}").hasValidDownload());
        QVERIFY(!read("{\"download_url\":\"not a url\"}").hasValidDownload());
    }

    void identity()
    {
        QCOMPARE(WindowsClientIdentity::of(" 3.11.3 ", "26").currentVersion, QStringLiteral("3.11.3"));
        QCOMPARE(WindowsClientIdentity::of("3.11.3", "26").currentBuild, qint64(26));
        // A build that is not a number counts as 0 and raises no error.
        QCOMPARE(WindowsClientIdentity::of("3.11.3", "dev").currentBuild, qint64(0));
        QVERIFY(!WindowsClientIdentity::running().currentVersion.isEmpty());
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // A name that does not end in .zip is replaced as a whole by the fixed one.
        QTest::newRow("setup.exe") << "https://x.iq/files/setup.exe"
                                   << "KorviPharmaManagement-Update.zip";
        QTest::newRow("latest") << "https://x.iq/files/latest"
                                << "KorviPharmaManagement-Update.zip";
        // %20 is decoded to a space, which then becomes an underscore. The ending is recognised in
        // upper case too and kept as written.
        QTest::newRow("Update 1.2.ZIP") << "https://x.iq/files/Update%201.2.ZIP"
                                        << "Update_1.2.ZIP";
        QTest::newRow("no path") << "https://x.iq"
                                 << "KorviPharmaManagement-Update.zip";
        // Nothing follows the last slash, so there is no file name to take although "pack.zip"
        // appears in the path.
        QTest::newRow("trailing slash") << "https://x.iq/files/pack.zip/"
                                        << "KorviPharmaManagement-Update.zip";
        QTest::newRow("query ignored") << "https://x.iq/a.zip?sig=..%2F..%2Fx"
                                       << "a.zip";
        // The five encoded letters become five underscores.
        QTest::newRow("Arabic letters") << "https://x.iq/%D8%AA%D8%AD%D8%AF%D9%8A%D8%AB.zip"
                                        << "_____.zip";
        // %5C decodes to a backslash, which separates folders on Windows. Each one becomes an
        // underscore, so the result is a single file name and no path.
        QTest::newRow("encoded separators") << "https://x.iq/..%5C..%5Cevil.zip"
                                            << ".._.._evil.zip";
    }

    void safeNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QCOMPARE(WindowsUpdateService::_safeDownloadFileName(QUrl(url)), name);
    }

    void thumbprints_data()
    {
        QTest::addColumn<QString>("value");
        // An exclamation mark here means that the value must be refused.
        QTest::addColumn<QString>("normalised");
        const QString digits = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
        // Blank input is no error: it comes back empty, meaning that no thumbprint was given.
        QTest::newRow("empty") << "  " << QString();
        QTest::newRow("upper case") << digits << digits;
        // Twenty pairs with nineteen colons; without the separators exactly 40 digits remain, put
        // into upper case.
        QTest::newRow("colons, lower case")
            << "01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67" << digits;
        QTest::newRow("dashes and spaces")
            << " 01-23-45-67-89 ab cd ef 01 23 45 67 89 ab cd ef 01 23 45 67 " << digits;
        QTest::newRow("39 digits") << digits.left(39) << "!";
        QTest::newRow("41 digits") << digits + "8"
                                   << "!";
        QTest::newRow("not hex") << QString(digits).replace(0, 1, QLatin1Char('G')) << "!";
        // Colons, dashes and spaces are removed, but a dot is not, so the value is refused.
        QTest::newRow("other separator") << QString(digits).insert(2, QLatin1Char('.')) << "!";
    }

    void thumbprints()
    {
        QFETCH(QString, value);
        QFETCH(QString, normalised);
        // The caller supplies the code, and the exception must carry it unchanged; this lets one
        // function report on both the manifest's and the build's thumbprint.
        const QString code = QStringLiteral("UPDATE_MANIFEST_PUBLISHER_THUMBPRINT_INVALID");
        if (normalised == QLatin1String("!")) {
            try {
                WindowsUpdateService::_normalizePublisherThumbprint(value, code);
                QFAIL("accepted");
            } catch (const WindowsUpdateException &error) {
                QCOMPARE(error.code(), code);
                QCOMPARE(error.kind(), WindowsUpdateException::Kind::Format);
            }
            return;
        }
        QCOMPARE(WindowsUpdateService::_normalizePublisherThumbprint(value, code), normalised);
    }

    void resolution()
    {
        const QString digits = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
        WindowsUpdateInfo info;
        // The build's thumbprint; an absent or equal announcement keeps it.
        QCOMPARE(WindowsUpdateService::_resolveExpectedPublisherThumbprint(info, digits.toLower()), digits);
        // Written with colons, yet equal once both sides are normalised, so it does not count as
        // another publisher.
        info.publisherThumbprint =
            QStringLiteral("01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67");
        QCOMPARE(WindowsUpdateService::_resolveExpectedPublisherThumbprint(info, digits), digits);
    }
};

QTEST_GUILESS_MAIN(TestWindowsUpdateInfo)
#include "tst_windows_update_info.moc"
