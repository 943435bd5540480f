// The catalogue import reader on large files, generated at run time into a
// temporary folder: a 50 MB Arabic CSV without a byte-order mark (so all of
// it is checked as UTF-8 before the first 500 rows are read) beside reading
// its bytes in chunks, and a 20 MB XLSX beside inflating its shared strings
// into nothing. Each also reports the peak memory of one reading, measured
// in a child process so that nothing else the run holds is counted.
#include "bench_ratio.h"

#include "app/services/catalog_import/catalog_import_file_reader.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korvi::services::CatalogImportFileReader;

constexpr qint64 kCsvBytes = 50LL * 1024 * 1024;
constexpr qint64 kChunk = 256 * 1024;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Random words of Arabic letters: text that compresses about as badly as
// real product names do.
QString arabicWord(QRandomGenerator &random, int letters)
{
    static const QString alphabet = QStringLiteral("ابتثجحخدذرزسشصضطظعغفقكلمنهوي");
    QString word;
    for (int i = 0; i < letters; ++i)
        word.append(alphabet.at(random.bounded(alphabet.size())));
    return word;
}

const QString &csvPath()
{
    static const QString path = [] {
        const QString path = QDir(folder().path()).filePath(QStringLiteral("large.csv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QRandomGenerator random(7);
        file.write(QStringLiteral("الباركود,الاسم,الاسم العلمي,الكمية\n").toUtf8());
        for (qint64 n = 1; file.size() < kCsvBytes; ++n) {
            const QString line = QString::number(6290000000000 + n) + u',' + arabicWord(random, 12) + u' ' +
                                 arabicWord(random, 6) + u',' + arabicWord(random, 10) + u',' +
                                 QString::number(random.bounded(1000)) + u'\n';
            file.write(line.toUtf8());
        }
        return path;
    }();
    return path;
}

void writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile file(&zip);
    if (file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        file.write(bytes);
    file.close();
}

const QString &xlsxPath()
{
    static const QString path = [] {
        constexpr int kStrings = 800000;
        constexpr int kRows = 400000;
        const QString path = QDir(folder().path()).filePath(QStringLiteral("large.xlsx"));
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            return QString();
        QRandomGenerator random(11);
        writeEntry(zip, QStringLiteral("xl/workbook.xml"),
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
        writeEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"),
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>Barcode</t></si><si><t>Name</t></si>";
        for (int n = 0; n < kStrings; ++n)
            strings += "<si><t>" + arabicWord(random, 12 + random.bounded(12)).toUtf8() + "</t></si>";
        strings += "</sst>";
        writeEntry(zip, QStringLiteral("xl/sharedStrings.xml"), strings);
        strings = QByteArray();
        QByteArray sheet =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
            "<c r=\"C1\" t=\"s\"><v>0</v></c></row>";
        for (int n = 2; n <= kRows; ++n) {
            const QByteArray r = QByteArray::number(n);
            sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + QByteArray::number(6290000000000 + n) +
                     "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" +
                     QByteArray::number(2 + random.bounded(kStrings)) + "</v></c><c r=\"C" + r +
                     "\" t=\"s\"><v>" + QByteArray::number(2 + random.bounded(kStrings)) + "</v></c></row>";
        }
        sheet += "</sheetData></worksheet>";
        writeEntry(zip, QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        zip.close();
        return path;
    }();
    return path;
}

// The peak resident memory of `work` run once in a child process, less that
// of a child that does nothing, in megabytes.
double peakMegabytesOf(const std::function<void()> &work)
{
    const auto peakOf = [](const std::function<void()> &job) -> long {
        const pid_t child = fork();
        if (child == 0) {
            job();
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child)
            return 0;
        return usage.ru_maxrss;
    };
    const long idle = peakOf([] {});
    const long busy = peakOf(work);
    return double(busy - idle) / 1024.0;
}

void reportFile(benchmark::State &state, const QString &path)
{
    state.counters["file_MB"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

void csvBaseline(benchmark::State &state)
{
    const QString &path = csvPath();
    const auto readAll = [&path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(0);
        qint64 total = 0;
        for (QByteArray chunk = file.read(kChunk); !chunk.isEmpty(); chunk = file.read(kChunk))
            total += chunk.size();
        return total;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll());
    reportFile(state, path);
    state.counters["peak_MB"] = peakMegabytesOf([&readAll] { benchmark::DoNotOptimize(readAll()); });
}

void csvSubject(benchmark::State &state)
{
    const QString &path = csvPath();
    for (auto _ : state) {
        const auto reading = CatalogImportFileReader::read(path);
        if (!reading.succeeded())
            state.SkipWithError(qPrintable(reading.error));
        benchmark::DoNotOptimize(reading.payload);
    }
    reportFile(state, path);
    state.counters["peak_MB"] =
        peakMegabytesOf([&path] { benchmark::DoNotOptimize(CatalogImportFileReader::read(path)); });
}

void xlsxBaseline(benchmark::State &state)
{
    const QString &path = xlsxPath();
    const auto inflateStrings = [&path] {
        QuaZip zip(path);
        qint64 total = 0;
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("xl/sharedStrings.xml")))
            return total;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return total;
        for (QByteArray chunk = file.read(64 * 1024); !chunk.isEmpty(); chunk = file.read(64 * 1024))
            total += chunk.size();
        return total;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(inflateStrings());
    reportFile(state, path);
    state.counters["strings_MB"] = double(inflateStrings()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] =
        peakMegabytesOf([&inflateStrings] { benchmark::DoNotOptimize(inflateStrings()); });
}

void xlsxSubject(benchmark::State &state)
{
    const QString &path = xlsxPath();
    for (auto _ : state) {
        const auto reading = CatalogImportFileReader::read(path);
        if (!reading.succeeded())
            state.SkipWithError(qPrintable(reading.error));
        benchmark::DoNotOptimize(reading.payload);
    }
    reportFile(state, path);
    state.counters["peak_MB"] =
        peakMegabytesOf([&path] { benchmark::DoNotOptimize(CatalogImportFileReader::read(path)); });
}

const bool registered = [] {
    const auto pairUp = [](const char *group, void (*baseline)(benchmark::State &),
                           void (*subject)(benchmark::State &)) {
        auto [base, measured] = korvi::bench::registerPair(group, baseline, subject);
        for (auto *benchmark : {base, measured})
            benchmark->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    };
    pairUp("catalog_import_csv_50mb", csvBaseline, csvSubject);
    pairUp("catalog_import_xlsx_20mb", xlsxBaseline, xlsxSubject);
    return true;
}();

} // namespace
