// The catalogue import reader on large files, generated at run time into a
// temporary folder: a 50 MB Arabic CSV without a byte-order mark (so all of
// it is checked as UTF-8 before the first 500 rows are read) beside reading
// its bytes in chunks, and a 20 MB XLSX beside inflating its shared strings
// into nothing. Each also reports the peak memory of one reading, measured
// in a child process so that nothing else the run holds is counted.
// Hostile files (shared-string bombs, a title in column XFD, 20,000 CSV
// columns, 200 fields of a megabyte, a UTF-16 file without its mark) are
// read beside reading their bytes: each reading has to be refused, and each
// reports its time and its peak memory.
#include "bench_ratio.h"

#include "app/services/catalog_import/catalog_import_file_reader.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using korvi::services::CatalogImportFileReader;

constexpr qint64 kCsvBytes = 50LL * 1024 * 1024;
// Both raw-byte baselines, the CSV one and readBytes, read in pieces of this size, so they never
// hold more than 256 KiB of a file at once and their peak memory stays a floor.
constexpr qint64 kChunk = 256 * 1024;

QTemporaryDir &folder()
{
    // Made at the first call and removed with its files when the static is destroyed at process
    // exit, so paths built from it stay usable throughout the run.
    static QTemporaryDir dir;
    return dir;
}

// Random words of Arabic letters: text that compresses about as badly as
// real product names do.
QString arabicWord(QRandomGenerator &random, int letters)
{
    // Each of these letters takes two bytes in UTF-8, so a word of 12 letters adds 24 bytes to a
    // file.
    static const QString alphabet = QStringLiteral("ابتثجحخدذرزسشصضطظعغفقكلمنهوي");
    QString word;
    for (int i = 0; i < letters; ++i)
        word.append(alphabet.at(random.bounded(alphabet.size())));
    return word;
}

const QString &csvPath()
{
    // Written at the first call and reused after it. The benchmarks fetch the path before their
    // loops, so making the file is not timed. Empty when the file could not be opened.
    static const QString path = [] {
        const QString path = QDir(folder().path()).filePath(QStringLiteral("large.csv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // A fixed seed gives the same words in each run, so figures of different runs compare the
        // same content.
        QRandomGenerator random(7);
        file.write(QStringLiteral("الباركود,الاسم,الاسم العلمي,الكمية\n").toUtf8());
        // The size is tested before a line is added, so the last line is whole and the file ends
        // at most one line past 50 MB. A line is 75 to 77 bytes (13 digits, 28 letters of two
        // bytes, the separators and a quantity of one to three digits), which makes about 680,000
        // rows.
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

// Adds one entry to an archive already open for creation. An entry that cannot be opened is left
// out without a report.
void writeEntry(QuaZip &zip, const QString &name, const QByteArray &bytes)
{
    QuaZipFile file(&zip);
    if (file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        file.write(bytes);
    // An archive takes one open entry at a time, so this one has to be closed before the next call
    // to writeEntry.
    file.close();
}

const QString &xlsxPath()
{
    // Writes just the parts that lead to the cells: the workbook names its sheet by rId1, the
    // relationships turn rId1 into worksheets/sheet1.xml, and the sheet's cells point into the
    // shared strings. Changing an id or a path in one part means changing it in the other.
    static const QString path = [] {
        // The random strings alone. The two headings come before them in the table, so the random
        // ones have the indexes 2 to 800,001.
        constexpr int kStrings = 800000;
        // Counts the heading row too: the data rows are 2 to 400,000.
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
        // A shared string is known by its position: "Barcode" is 0 and "Name" is 1, as the heading
        // cells below expect.
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>Barcode</t></si><si><t>Name</t></si>";
        // bounded(12) gives 0 to 11, so a string has 12 to 23 letters, 24 to 46 bytes of text.
        for (int n = 0; n < kStrings; ++n)
            strings += "<si><t>" + arabicWord(random, 12 + random.bounded(12)).toUtf8() + "</t></si>";
        strings += "</sst>";
        writeEntry(zip, QStringLiteral("xl/sharedStrings.xml"), strings);
        // Lets go of the whole string table before the sheet, itself a large buffer, is built.
        strings = QByteArray();
        // With t="s" a cell's value is an index into the shared strings, not text; a cell without
        // it holds the number itself.
        QByteArray sheet =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
            "<c r=\"C1\" t=\"s\"><v>0</v></c></row>";
        // The barcode is a plain number and the other two cells are random indexes. 2 +
        // bounded(800000) reaches from 2 to 800,001, so a data cell never points at a heading or
        // past the table's end.
        for (int n = 2; n <= kRows; ++n) {
            const QByteArray r = QByteArray::number(n);
            sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\"><v>" + QByteArray::number(6290000000000 + n) +
                     "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" +
                     QByteArray::number(2 + random.bounded(kStrings)) + "</v></c><c r=\"C" + r +
                     "\" t=\"s\"><v>" + QByteArray::number(2 + random.bounded(kStrings)) + "</v></c></row>";
        }
        sheet += "</sheetData></worksheet>";
        writeEntry(zip, QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
        // Closing writes the archive's central directory, without which no reader can find the
        // entries, so it comes before the path is handed out.
        zip.close();
        return path;
    }();
    return path;
}

// The peak resident memory of `work` run once in a child process, less that
// of a child that does nothing, in megabytes.
double peakMegabytesOf(const std::function<void()> &work)
{
    // A forked child starts with the parent's memory, and those pages count towards its own peak.
    // That is why one child's figure means little alone and the idle child's is taken off.
    const auto peakOf = [](const std::function<void()> &job) -> long {
        const pid_t child = fork();
        if (child == 0) {
            job();
            // Leaves without running static destructors or exit handlers. An ordinary exit would
            // destroy the child's copy of the temporary folder object and delete the files the
            // parent still reads.
            _exit(0);
        }
        int status = 0;
        // wait4 gives the usage of this one child, where getrusage for children would give the
        // largest of all those waited for so far.
        rusage usage{};
        // A fork or a wait that fails counts as 0.
        if (child < 0 || wait4(child, &status, 0, &usage) != child)
            return 0;
        return usage.ru_maxrss;
    };
    // Measured right before the working child, so both inherit nearly the same memory from the
    // parent.
    const long idle = peakOf([] {});
    const long busy = peakOf(work);
    // Linux gives ru_maxrss in kilobytes: an idle child of 40,960 and a busy one of 143,360 differ
    // by 102,400, reported as 100 MB.
    return double(busy - idle) / 1024.0;
}

void reportFile(benchmark::State &state, const QString &path)
{
    // The size on disk, so for a workbook the compressed one; the file need not be open to be
    // asked.
    state.counters["file_MB"] = double(QFile(path).size()) / (1024.0 * 1024.0);
}

void csvBaseline(benchmark::State &state)
{
    const QString &path = csvPath();
    // Kept as a lambda so that the timed loop and the child that measures the peak do exactly the
    // same work.
    const auto readAll = [&path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return qint64(0);
        qint64 total = 0;
        // An empty chunk ends the loop, at the end of the file or on a failed read. Each chunk
        // replaces the one before.
        for (QByteArray chunk = file.read(kChunk); !chunk.isEmpty(); chunk = file.read(kChunk))
            total += chunk.size();
        return total;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll());
    reportFile(state, path);
    // Runs after the loop, so neither the forks nor this extra reading enter the time.
    state.counters["peak_MB"] = peakMegabytesOf([&readAll] { benchmark::DoNotOptimize(readAll()); });
}

void csvSubject(benchmark::State &state)
{
    const QString &path = csvPath();
    for (auto _ : state) {
        const auto reading = CatalogImportFileReader::read(path);
        // A reading that stopped at an error would look fast; marking the run as failed keeps its
        // time from passing for a result.
        if (!reading.succeeded())
            state.SkipWithError(qPrintable(reading.error));
        benchmark::DoNotOptimize(reading.payload);
    }
    reportFile(state, path);
    // Reads the file once more in the child: the payloads of the timed readings were not made
    // there and do not count as its work.
    state.counters["peak_MB"] =
        peakMegabytesOf([&path] { benchmark::DoNotOptimize(CatalogImportFileReader::read(path)); });
}

void xlsxBaseline(benchmark::State &state)
{
    const QString &path = xlsxPath();
    // Opens the archive anew on each pass, so finding the entry is part of the time. A failure on
    // the way returns 0 bytes.
    const auto inflateStrings = [&path] {
        QuaZip zip(path);
        qint64 total = 0;
        if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(QStringLiteral("xl/sharedStrings.xml")))
            return total;
        // Reads the entry that setCurrentFile chose. Declared after the archive, it is destroyed
        // before it, as it holds a pointer to it.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return total;
        // The inflated bytes are counted and dropped: no XML is parsed and the sheet's own entry
        // is not touched.
        for (QByteArray chunk = file.read(64 * 1024); !chunk.isEmpty(); chunk = file.read(64 * 1024))
            total += chunk.size();
        return total;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(inflateStrings());
    reportFile(state, path);
    // The inflated size of the strings, to set beside the compressed file_MB; it takes one more
    // pass, outside the timed loop.
    state.counters["strings_MB"] = double(inflateStrings()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] =
        peakMegabytesOf([&inflateStrings] { benchmark::DoNotOptimize(inflateStrings()); });
}

void xlsxSubject(benchmark::State &state)
{
    const QString &path = xlsxPath();
    // Unlike the baseline, which inflates a single entry, this takes the whole path from the
    // archive to a payload.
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

// --- hostile files ------------------------------------------------------------

QByteArray sheetOfSharedCells(int rows)
{
    // The heading is written inline, so that the shared table can hold nothing but the one large
    // string at index 0.
    QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>";
    // Starts under the heading and makes exactly `rows` cells: 200 gives the rows 2 to 201, all
    // pointing at the same string.
    for (int r = 2; r < rows + 2; ++r)
        sheet += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                 "\" t=\"s\"><v>0</v></c></row>";
    return sheet + "</sheetData></worksheet>";
}

// Both byte arrays go into the XML as they are, so a caller has to pass text that is already
// escaped. `strings` becomes the text of one shared string, index 0.
QString writeWorkbook(const QString &name, const QByteArray &sheet, const QByteArray &strings)
{
    const QString path = QDir(folder().path()).filePath(name);
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return QString();
    writeEntry(zip, QStringLiteral("xl/workbook.xml"),
               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
               "<sheets><sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    writeEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"),
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    // A workbook whose cells are all inline passes nothing here and gets no shared-strings part.
    if (!strings.isEmpty())
        writeEntry(zip, QStringLiteral("xl/sharedStrings.xml"),
                   "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                       strings + "</t></si></sst>");
    writeEntry(zip, QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    zip.close();
    return path;
}

// Hands the open file to `write`; leaving the function closes it, which flushes what is still
// buffered before a reader opens the path.
QString writeCsv(const QString &name, const std::function<void(QFile &)> &write)
{
    const QString path = QDir(folder().path()).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    write(file);
    return path;
}

struct HostileFile
{
    // Names the file's counters and its error message, so it has to be unique: a second file of
    // the same name would overwrite the first one's figures.
    std::string name;
    QString path;
};

const std::vector<HostileFile> &hostileFiles()
{
    // Made once and shared by the baseline and the subject, so both read the same files and
    // neither times their making.
    static const std::vector<HostileFile> files = [] {
        std::vector<HostileFile> made;
        // A megabyte of one repeated letter compresses to almost nothing, yet 200 cells that each
        // held their own copy would come to 200 MB of text.
        made.push_back(
            {"shared_1MB_x200", writeWorkbook(QStringLiteral("shared_1mb.xlsx"), sheetOfSharedCells(200),
                                              QByteArray(1024 * 1024, 'x'))});
        // The string alone is 60 MB inflated; copied into each of the 500 cells it would be about
        // 30 GB.
        made.push_back(
            {"shared_60MB_x500", writeWorkbook(QStringLiteral("shared_60mb.xlsx"), sheetOfSharedCells(500),
                                               QByteArray(60 << 20, 'x'))});
        // The same shape with a far shorter string: 500 times 32,767 characters is still about 16
        // MB of text.
        made.push_back({"shared_32767_x500", writeWorkbook(QStringLiteral("shared_limit.xlsx"),
                                                           sheetOfSharedCells(500), QByteArray(32767, 'x'))});
        // XFD is column 16,384 (24 x 676 + 6 x 26 + 4), so two short cells make a row that wide if
        // the gap between them is filled.
        made.push_back(
            {"xfd_title",
             writeWorkbook(QStringLiteral("xfd.xlsx"),
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c>"
                           "<c r=\"XFD1\" t=\"inlineStr\"><is><t>Far</t></is></c></row><row r=\"2\">"
                           "<c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>",
                           {})});
        // One inline-string cell nesting 9,000,000 rich-text runs (56 MB inflated).
        made.push_back(
            {"nested_9M_runs",
             writeWorkbook(QStringLiteral("nested.xlsx"),
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                           "main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" +
                               QByteArray("<r>").repeated(9000000) + "<t>x</t>" +
                               QByteArray("</r>").repeated(9000000) +
                               "</is></c></row></sheetData></worksheet>",
                           {})});
        QByteArray blankRows =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Name</t></is></c></row>";
        // Adds 5,999,999 rows without a cell, numbered far beyond the 1,048,576 rows a sheet can
        // have in Excel.
        for (int r = 2; r <= 6000000; ++r)
            blankRows += "<row r=\"" + QByteArray::number(r) + "\"/>";
        made.push_back({"blank_rows_6M", writeWorkbook(QStringLiteral("blank_rows.xlsx"),
                                                       blankRows + "</sheetData></worksheet>", {})});
        // The same without row numbers and without a declared range.
        made.push_back(
            {"blank_rows_6M_unnumbered",
             writeWorkbook(QStringLiteral("blank_rows_unnumbered.xlsx"),
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                           "<sheetData><row><c t=\"inlineStr\"><is><t>Name</t></is></c></row>" +
                               QByteArray("<row/>").repeated(6000000) + "</sheetData></worksheet>",
                           {})});
        // The blanks stand between the root's start tag and an empty sheetData: a reader has to
        // get through all of them to learn that there is no row.
        made.push_back(
            {"white_space_256MB",
             writeWorkbook(QStringLiteral("white_space.xlsx"),
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                           "main\">" +
                               QByteArray(256 << 20, ' ') + "<sheetData/></worksheet>",
                           {})});
        QByteArray attributes;
        // The names are numbered because XML forbids repeating an attribute in one tag; a repeat
        // would make the file malformed instead of merely large. Together they put about 520 kB
        // into a single start tag.
        for (int n = 0; n < 9000; ++n)
            attributes += " attribute_" + QByteArray::number(n) + "=\"" + QByteArray(40, 'v') + "\"";
        made.push_back(
            {"cell_of_9000_attributes",
             writeWorkbook(QStringLiteral("attributes.xlsx"),
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                           "main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"" +
                               attributes + "><is><t>Name</t></is></c></row></sheetData></worksheet>",
                           {})});
        made.push_back({"csv_20000_columns", writeCsv(QStringLiteral("wide.csv"), [](QFile &file) {
                            QByteArray line;
                            for (int n = 1; n <= 20000; ++n)
                                line += (n > 1 ? "," : "") + QByteArray::number(n);
                            // The same line serves as heading and as data row, so both have all
                            // 20,000 columns.
                            file.write(line + '\n' + line + '\n');
                        })});
        made.push_back({"csv_200_fields_of_1MB", writeCsv(QStringLiteral("fields.csv"), [](QFile &file) {
                            file.write("Barcode,Name\n");
                            // One field, made once and written into 200 rows: about 200 MB on
                            // disk, as a CSV is not compressed.
                            const QByteArray field(1000 * 1000, 'x');
                            for (int n = 0; n < 200; ++n)
                                file.write(QByteArray::number(6291000 + n) + ",\"" + field + "\"\n");
                        })});
        made.push_back({"csv_utf16_without_mark", writeCsv(QStringLiteral("utf16.csv"), [](QFile &file) {
                            QString text = QStringLiteral("الباركود,الاسم\r\n");
                            for (int n = 0; n < 1000; ++n)
                                text += QString::number(6291000 + n) + QStringLiteral(",بنادول\r\n");
                            // The encoder writes no byte-order mark unless asked to. In the bytes
                            // each digit and comma is followed by a zero byte, which is all that
                            // tells of the encoding.
                            QStringEncoder encoder(QStringConverter::Utf16LE);
                            file.write(encoder.encode(text));
                        })});
        return made;
    }();
    return files;
}

// Returns the number of bytes read, 0 when the file cannot be opened, so that the caller has a
// result to keep the reading from being optimised away.
qint64 readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    for (QByteArray chunk = file.read(kChunk); !chunk.isEmpty(); chunk = file.read(kChunk))
        total += chunk.size();
    return total;
}

void hostileBaseline(benchmark::State &state)
{
    const std::vector<HostileFile> &files = hostileFiles();
    for (auto _ : state) {
        // One iteration covers all the files, as in the subject. Workbooks are read as stored,
        // without inflating, so the ratio also holds the cost of what they unpack to.
        for (const HostileFile &file : files)
            benchmark::DoNotOptimize(readBytes(file.path));
    }
    double megabytes = 0;
    for (const HostileFile &file : files)
        megabytes += double(QFile(file.path).size()) / (1024.0 * 1024.0);
    state.counters["files_MB"] = megabytes;
}

void hostileSubject(benchmark::State &state)
{
    const std::vector<HostileFile> &files = hostileFiles();
    for (auto _ : state) {
        for (const HostileFile &file : files) {
            const auto reading = CatalogImportFileReader::read(file.path);
            // Here success is the failure: a file that was accepted marks the run with its name.
            if (reading.succeeded())
                state.SkipWithError((file.name + " was not refused").c_str());
            benchmark::DoNotOptimize(reading.error);
        }
    }
    // The loop above gives one time for all the files together; this second pass, outside it,
    // measures them one by one to show which is the costly one.
    double worstPeak = 0;
    double worstMs = 0;
    for (const HostileFile &file : files) {
        QElapsedTimer timer;
        timer.start();
        const QString error = CatalogImportFileReader::read(file.path).error;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        // Taken after the clock has been read, so the two forks and the second reading are not
        // part of this file's milliseconds.
        const double peak =
            peakMegabytesOf([&file] { benchmark::DoNotOptimize(CatalogImportFileReader::read(file.path)); });
        state.counters[file.name + "_ms"] = ms;
        state.counters[file.name + "_peak_MB"] = peak;
        // The two maxima are kept apart, so the slowest file and the one that takes the most
        // memory may be different ones.
        worstMs = std::max(worstMs, ms);
        worstPeak = std::max(worstPeak, peak);
        benchmark::DoNotOptimize(error);
    }
    state.counters["worst_ms"] = worstMs;
    state.counters["worst_peak_MB"] = worstPeak;
}

// Runs while the program's statics are initialised, before main; the value exists just to make
// that happen. Nothing is generated here, since the files are made when a benchmark first asks for
// them.
const bool registered = [] {
    const auto pairUp = [](const char *group, void (*baseline)(benchmark::State &),
                           void (*subject)(benchmark::State &)) {
        auto [base, measured] = korvi::bench::registerPair(group, baseline, subject);
        // Both sides get the same settings, or their ratio would compare unlike things. Iterations
        // are fixed at three because one takes long, and real time also counts waits for the disk,
        // which CPU time leaves out.
        for (auto *benchmark : {base, measured})
            benchmark->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
    };
    pairUp("catalog_import_csv_50mb", csvBaseline, csvSubject);
    pairUp("catalog_import_xlsx_20mb", xlsxBaseline, xlsxSubject);
    pairUp("catalog_import_hostile_files", hostileBaseline, hostileSubject);
    return true;
}();

} // namespace
