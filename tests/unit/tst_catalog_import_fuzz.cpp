// Hostile and broken input for the catalogue import reader, from a fixed seed
// so a failure can be repeated: random bytes, and the fixtures cut short or
// with bits flipped, as CSV and as XLSX (deflated, and stored so that the
// damage lands in the XML itself). Every reading has to end with data or a
// reader error; the sanitizer build of this test also checks that none of
// them touches memory it should not.
#include "app/services/catalog_import/catalog_import_file_reader.h"
#include "catalog_import_archive.h"
#include "catalog_import_test_files.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>

using korvi::services::CatalogImportFileReader;
using korvi::services::CatalogImportFileReading;

namespace {

constexpr quint32 kSeed = 20261214;

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

QByteArray flipped(QRandomGenerator &random, QByteArray bytes, int flips)
{
    if (bytes.isEmpty())
        return bytes;
    for (int i = 0; i < flips; ++i) {
        const qsizetype at = random.bounded(bytes.size());
        bytes[at] = char(bytes[at] ^ (1 << random.bounded(8)));
    }
    return bytes;
}

QByteArray cut(QRandomGenerator &random, const QByteArray &bytes)
{
    return bytes.left(bytes.isEmpty() ? 0 : random.bounded(bytes.size()));
}

QByteArray archiveBytes(const QList<korvi::test::ArchiveEntry> &entries, bool stored)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("seed.xlsx"));
    if (!korvi::test::writeArchive(path, entries, stored))
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// UTF-16 with its mark, its zero bytes spelled out: a,b / 1,"2 (a quote left open).
const char kUtf16Bytes[] = "\xFF\xFE"
                           "a\0,\0b\0\n\0"
                           "1\0,\0\"\0"
                           "2\0";
const QByteArray kUtf16Seed(kUtf16Bytes, sizeof kUtf16Bytes - 1);

QList<QByteArray> csvSeeds()
{
    return {
        "Barcode,Name,Qty\r\n6291,\"Pana, \"\"dol\"\"\",3\r\n6292,Aspirin,\r\n",
        "\xEF\xBB\xBF\xD8\xA7\xD9\x84\xD8\xA7\xD8\xB3\xD9\x85;"
        "\xD8\xA7\xD9\x84\xD8\xB3\xD8\xB9\xD8\xB1\n\xD8\xA8;1\n",
        "\xC7\xE1\xC7\xD3\xE3\t\xC7\xE1\xD1\xDD\n\xC8\xE4\t3\n",
        kUtf16Seed,
        "a,b\n\"multi\nline\",x\n\"open,\n",
    };
}

QList<QList<korvi::test::ArchiveEntry>> xlsxSeeds()
{
    using korvi::test::oneSheetWorkbook;
    return {
        oneSheetWorkbook(
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>Qty</t></is>"
            "</c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>3</v></c></row>"
            "<row><c t=\"b\"><v>1</v></c><c><v>4</v></c></row>",
            "<si><t>Name</t></si><si><r><t>Pana</t></r><r><t>dol</t></r></si>"),
        oneSheetWorkbook("<row><c r=\"AB1\" t=\"inlineStr\"><is><t>Last</t></is></c></row>"
                         "<row><c r=\"A2\" t=\"e\"><v>#N/A</v></c></row>"),
    };
}

} // namespace

class TestCatalogImportFuzz : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_readings = 0;
    int m_data = 0;

    // Reads the bytes as a file of the given extension and checks the end.
    void readEnds(const QByteArray &bytes, const QString &extension)
    {
        const QString path = korvi::test::writeTestFile(m_dir, QStringLiteral("input.") + extension, bytes);
        QVERIFY(!path.isEmpty());
        const CatalogImportFileReading reading = CatalogImportFileReader::read(path);
        ++m_readings;
        if (!reading.succeeded()) {
            QVERIFY(reading.payload.isEmpty());
            return;
        }
        ++m_data;
        const QJsonArray headers = reading.payload.value(QStringLiteral("headers")).toArray();
        const QJsonArray rows = reading.payload.value(QStringLiteral("rows")).toArray();
        QVERIFY(!headers.isEmpty());
        QVERIFY(!rows.isEmpty());
        QVERIFY(rows.size() <= CatalogImportFileReader::kDefaultMaxRows);
        for (const QJsonValue &row : rows)
            QCOMPARE(row.toObject().size(), headers.size());
    }

private Q_SLOTS:
    void cleanupTestCase() { qInfo("%d readings, %d with data", m_readings, m_data); }

    void randomBytesEnd()
    {
        QRandomGenerator random(kSeed);
        for (int i = 0; i < 200; ++i) {
            const QByteArray bytes = randomBytes(random, random.bounded(4096));
            readEnds(bytes, QStringLiteral("csv"));
            readEnds(bytes, QStringLiteral("xlsx"));
            // A ZIP signature in front gets random bytes past the first check.
            readEnds("PK\x03\x04" + bytes, QStringLiteral("xlsx"));
        }
    }

    void damagedCsvEnds()
    {
        QRandomGenerator random(kSeed + 1);
        for (const QByteArray &seed : csvSeeds()) {
            readEnds(seed, QStringLiteral("csv"));
            for (int i = 0; i < 100; ++i) {
                readEnds(cut(random, seed), QStringLiteral("csv"));
                readEnds(flipped(random, seed, 1 + random.bounded(8)), QStringLiteral("csv"));
            }
        }
    }

    void damagedXlsxEnds()
    {
        QRandomGenerator random(kSeed + 2);
        QList<QByteArray> seeds;
        for (const auto &entries : xlsxSeeds()) {
            seeds.append(archiveBytes(entries, false));
            seeds.append(archiveBytes(entries, true));
        }
        QDirIterator fixtures(QStringLiteral(KORVI_CATALOG_IMPORT_FIXTURES), {QStringLiteral("*.xlsx")});
        while (fixtures.hasNext()) {
            QFile file(fixtures.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            seeds.append(file.readAll());
        }
        for (const QByteArray &seed : seeds) {
            QVERIFY(!seed.isEmpty());
            readEnds(seed, QStringLiteral("xlsx"));
            for (int i = 0; i < 60; ++i) {
                readEnds(cut(random, seed), QStringLiteral("xlsx"));
                readEnds(flipped(random, seed, 1 + random.bounded(8)), QStringLiteral("xlsx"));
            }
        }
    }

    void damagedXmlEnds()
    {
        // The parts' text damaged before it is packed, so the archive is sound
        // and every reading gets as far as the XML.
        QRandomGenerator random(kSeed + 3);
        for (const auto &entries : xlsxSeeds()) {
            for (int i = 0; i < 120; ++i) {
                QList<korvi::test::ArchiveEntry> damaged = entries;
                auto &entry = damaged[random.bounded(damaged.size())];
                entry.bytes = random.bounded(2) ? cut(random, entry.bytes)
                                                : flipped(random, entry.bytes, 1 + random.bounded(6));
                readEnds(archiveBytes(damaged, random.bounded(2) == 0), QStringLiteral("xlsx"));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogImportFuzz)
#include "tst_catalog_import_fuzz.moc"
