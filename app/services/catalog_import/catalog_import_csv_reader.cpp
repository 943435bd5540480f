/*
 * Turns a CSV file into the table's JSON payload. A first look at the bytes settles the encoding;
 * then the file is read again from the start, decoded chunk by chunk and fed to a state machine.
 * That machine moves forward through FirstLine, Records, Tail and Done and keeps its place in
 * members, so a chunk may end inside a quoted field or between CR and LF. Finished records go to
 * the CatalogImportTable, which tells when it is full. Whatever goes wrong on the way is thrown as
 * a CatalogImportReadError.
 */
#include "catalog_import_csv_reader.h"

#include "catalog_import_read_error.h"
#include "catalog_import_table.h"
#include "strict_utf8_validator.h"
#include "windows1256_decoder.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace korvi::services {

namespace {

constexpr qint64 kChunkSize = 256 * 1024;

// These describe the file itself and are full sentences, unlike the CSV_ codes thrown by the
// parser. The message lookup has no entry for them and hands them on unchanged.
const QString kFileLocked = QStringLiteral("الملف مقفل أو لا يمكن فتحه.");
const QString kFileUnreadable = QStringLiteral("تعذر قراءة الملف حتى نهايته.");
const QString kInvalidUtf8 = QStringLiteral("الملف معلَن بترميز UTF-8 لكنه يحتوي على بايتات غير صالحة.");

enum class Encoding { MarkedUtf8, Utf16LittleEndian, Utf16BigEndian, Utf8, Windows1256 };

// An empty result means the end of the file. QFile::read also returns nothing when it fails, so
// the error state is checked to keep a failed read from passing as a complete, shorter file.
QByteArray readChunk(QFile &file)
{
    QByteArray chunk = file.read(kChunkSize);
    if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
        throw CatalogImportReadError(kFileUnreadable);
    return chunk;
}

// Without a mark the whole file has to be strict UTF-8 to be read as UTF-8.
Encoding detectEncoding(QFile &file)
{
    // peek leaves the position at 0. A tiny file may give fewer than three bytes, and then the
    // longer mark simply does not match.
    const QByteArray head = file.peek(3);
    if (head.startsWith("\xEF\xBB\xBF"))
        return Encoding::MarkedUtf8;
    if (head.startsWith("\xFF\xFE"))
        return Encoding::Utf16LittleEndian;
    if (head.startsWith("\xFE\xFF"))
        return Encoding::Utf16BigEndian;
    StrictUtf8Validator validator;
    for (;;) {
        const QByteArray chunk = readChunk(file);
        if (chunk.isEmpty())
            break;
        // One invalid sequence settles the matter, so the rest of the file is not read in this
        // pass.
        if (!validator.feed(chunk.constData(), chunk.size()))
            return Encoding::Windows1256;
    }
    // Judging from part of the file could choose UTF-8 although invalid bytes follow.
    if (!file.atEnd())
        throw CatalogImportReadError(kFileUnreadable);
    return validator.finish() ? Encoding::Utf8 : Encoding::Windows1256;
}

// Bytes of the file, chunk by chunk, to text in the detected encoding.
class TextDecoder
{
public:
    // Code page 1256 gets no QStringDecoder, and decode() takes the empty optional as its sign to
    // use Windows1256Decoder. A QStringDecoder keeps the start of a character cut off by a chunk's
    // end, so one object has to serve the whole file, with the chunks in order.
    explicit TextDecoder(Encoding encoding)
        : m_encoding(encoding)
    {
        switch (encoding) {
        case Encoding::MarkedUtf8:
        case Encoding::Utf8:
            m_decoder.emplace(QStringConverter::Utf8);
            break;
        case Encoding::Utf16LittleEndian:
            m_decoder.emplace(QStringConverter::Utf16LE);
            break;
        case Encoding::Utf16BigEndian:
            m_decoder.emplace(QStringConverter::Utf16BE);
            break;
        case Encoding::Windows1256:
            break;
        }
    }

    QString decode(const QByteArray &bytes)
    {
        // Checked first because QStringDecoder replaces invalid bytes instead of failing. UTF-8
        // without a mark has already passed the validator in detectEncoding().
        check(bytes);
        if (!m_decoder) {
            QString text;
            Windows1256Decoder::appendDecoded(bytes.constData(), bytes.size(), text);
            return text;
        }
        return m_decoder->decode(bytes);
    }

    // Bytes after the part that was needed still have to be what the mark says.
    bool checksRest() const { return m_encoding == Encoding::MarkedUtf8; }
    // The validator carries on from chunk to chunk, so each chunk must come here once: through
    // decode() while the parser needs text, directly after that.
    void check(const QByteArray &bytes)
    {
        if (m_encoding == Encoding::MarkedUtf8 && !m_validator.feed(bytes.constData(), bytes.size()))
            throw CatalogImportReadError(kInvalidUtf8);
    }

    void finish() const
    {
        if (m_encoding == Encoding::MarkedUtf8 && !m_validator.finish())
            throw CatalogImportReadError(kInvalidUtf8);
    }

private:
    Encoding m_encoding;
    std::optional<QStringDecoder> m_decoder;
    StrictUtf8Validator m_validator;
};

// "a;b;c,d" has 2 semicolons against 1 comma and gives ";". "a,b;c" has one of each and stays with
// ",". The mix of > and >= keeps the tie order: a semicolon must beat the comma but may equal the
// tab.
QChar delimiterOf(QStringView line)
{
    qsizetype commas = 0;
    qsizetype semicolons = 0;
    qsizetype tabs = 0;
    for (QChar c : line) {
        if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        else if (c == u'\t')
            ++tabs;
    }
    if (semicolons > commas && semicolons >= tabs)
        return u';';
    if (tabs > commas && tabs > semicolons)
        return u'\t';
    return u',';
}

// Text in, records out. The delimiter comes from the first non-blank line,
// so text is held back until that line is complete; after that it is parsed
// as it arrives. Once the table is full, the rest is only looked at for
// anything that is not white space, which makes the reading truncated.
class CsvParser
{
public:
    explicit CsvParser(CatalogImportTable &table)
        : m_table(table)
    {}

    // False when nothing more of the file is needed.
    bool feed(QStringView text)
    {
        switch (m_phase) {
        case Phase::FirstLine:
            m_held.append(text);
            findFirstLine();
            // True even if this text already led to Done. The next call then answers false, and
            // finish() accepts that phase too.
            return true;
        case Phase::Records:
            parse(text);
            return m_phase != Phase::Done;
        case Phase::Tail:
            scanTail(text);
            return m_phase != Phase::Done;
        case Phase::Done:
            break;
        }
        return false;
    }

    void finish()
    {
        if (m_phase == Phase::FirstLine) {
            if (m_lineBlank)
                throw CatalogImportReadError(QStringLiteral("CSV_EMPTY"));
            // The file ended inside its first line with text, so everything held is that line.
            startRecords(QStringView(m_held).mid(m_lineStart));
        }
        if (m_phase == Phase::Records) {
            // An open quote would have taken in all the records after it as one field.
            if (m_inQuotes)
                throw CatalogImportReadError(QStringLiteral("CSV_MALFORMED_QUOTE"));
            // The last line may lack a line break. After a final break m_recordStarted is false,
            // so no extra empty record appears.
            if (m_recordStarted) {
                endField();
                endRecord();
            }
        }
        if (!m_table.hasHeaders())
            throw CatalogImportReadError(QStringLiteral("CSV_HEADERS_MISSING"));
        m_phase = Phase::Done;
    }

    bool truncated() const { return m_truncated; }

private:
    enum class Phase { FirstLine, Records, Tail, Done };

    // Goes on from m_scan, so held text is not scanned again when the first line spans several
    // chunks.
    void findFirstLine()
    {
        for (; m_scan < m_held.size(); ++m_scan) {
            const QChar c = m_held.at(m_scan);
            if (c == u'\n' || c == u'\r') {
                if (!m_lineBlank) {
                    // Moved into a local so that the view stays valid while parse() runs and the
                    // text is released afterwards.
                    const QString held = std::exchange(m_held, QString());
                    startRecords(QStringView(held).mid(m_lineStart), m_scan - m_lineStart);
                    return;
                }
                m_lineStart = m_scan + 1;
                continue;
            }
            if (!c.isSpace())
                m_lineBlank = false;
            // The difference is the zero-based place in the line, so character 1048577 fails, the
            // same limit as in parse(). Held text has not reached parse() yet, which is why it is
            // tested here as well.
            if (m_scan - m_lineStart >= CatalogImportCsvReader::kMaxRecordLength)
                throw CatalogImportReadError(QStringLiteral("CSV_RECORD_TOO_LARGE"));
        }
        // Blank lines before the first one with text are not needed again.
        m_held.remove(0, m_lineStart);
        // The positions move with the removed text: m_lineStart 5 and m_scan 12 become 0 and 7.
        m_scan -= m_lineStart;
        m_lineStart = 0;
    }

    // Counts delimiters in the first line but parses the whole text. A length of -1 means that the
    // text is just that line.
    void startRecords(QStringView text, qsizetype firstLineLength = -1)
    {
        m_delimiter = delimiterOf(firstLineLength < 0 ? text : text.first(firstLineLength));
        m_phase = Phase::Records;
        parse(text);
    }

    void parse(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // endRecord() can switch to Tail in the middle of a chunk.
            if (m_phase == Phase::Tail) {
                scanTail(text.mid(i));
                return;
            }
            const QChar c = text.at(i);
            // The LF of a CR LF pair, which may arrive in the next chunk. It is dropped before the
            // counting below, or it would start a new record.
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (c == u'\n')
                    continue;
            }
            // The line break that ends a record is not part of it.
            if ((m_inQuotes || (c != u'\n' && c != u'\r')) &&
                ++m_recordLength > CatalogImportCsvReader::kMaxRecordLength)
                throw CatalogImportReadError(QStringLiteral("CSV_RECORD_TOO_LARGE"));
            m_recordStarted = true;
            // Inside quotes, delimiters and line breaks are plain text, so this comes before the
            // tests for them.
            if (m_inQuotes) {
                if (c == u'"') {
                    m_inQuotes = false;
                    m_afterQuote = true;
                } else {
                    appendToField(c);
                }
                continue;
            }
            // Whether a quote closed the field or is half of a pair shows only in the next
            // character. In "a""b" the second quote closes, the third is added and opens again,
            // and the field becomes a"b. Any other character is handled below as usual.
            if (m_afterQuote) {
                m_afterQuote = false;
                if (c == u'"') {
                    // A doubled quote inside a quoted field stands for one.
                    appendToField(c);
                    m_inQuotes = true;
                    continue;
                }
            }
            if (c == m_delimiter) {
                endField();
            } else if (c == u'\n' || c == u'\r') {
                endField();
                endRecord();
                m_skipLineFeed = c == u'\r';
            } else if (c == u'"' && m_field.isEmpty() && !m_fieldStarted) {
                // Only a field that starts with a quote is a quoted one.
                m_inQuotes = true;
                m_fieldStarted = true;
                m_anyQuoted = true;
            } else {
                appendToField(c);
                m_fieldStarted = true;
            }
        }
    }

    void appendToField(QChar c)
    {
        m_field.append(c);
        // Tested at each character, so an overlong cell fails before it is gathered whole. This
        // includes fields beyond the titles.
        CatalogImportTable::checkCellLength(m_field.size());
    }

    // Fields beyond the titles are only looked at for text; before the
    // titles, a record wider than any catalogue fails as soon as it is.
    void endField()
    {
        QString field = std::exchange(m_field, QString());
        m_fieldStarted = false;
        if (!m_table.hasHeaders()) {
            CatalogImportTable::checkColumnCount(m_fields.size() + 1);
        } else if (m_fields.size() >= m_table.headers().size()) {
            // With 3 titles, the fourth field of a row is dropped here, but text in it is
            // remembered for endRecord().
            if (!CatalogImportTable::isBlank(field))
                m_blankBeyond = false;
            return;
        }
        m_fields.append(std::move(field));
    }

    void endRecord()
    {
        QStringList fields = std::exchange(m_fields, QStringList());
        const bool blankBeyond = std::exchange(m_blankBeyond, true);
        // A line holding just "" is quoted and so is not blank. With a single title, " ,x" leaves
        // one blank stored field, yet blankBeyond is false and the record is kept.
        const bool blankLine =
            fields.size() == 1 && blankBeyond && !m_anyQuoted && CatalogImportTable::isBlank(fields.first());
        // Reset before the early return, so that a skipped line adds nothing to the length of the
        // next record.
        m_recordLength = 0;
        m_recordStarted = false;
        m_anyQuoted = false;
        if (blankLine)
            return;
        if (!m_table.hasHeaders())
            m_table.setHeaders(fields);
        else
            m_table.addRecord(fields, blankBeyond);
        if (m_table.full())
            m_phase = Phase::Tail;
    }

    // Blank lines after the last record do not make the reading truncated, but a line of commas
    // does.
    void scanTail(QStringView text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            // The line break that ended the last record read belongs to it.
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (c == u'\n')
                    continue;
            }
            if (!c.isSpace()) {
                m_truncated = true;
                m_phase = Phase::Done;
                return;
            }
        }
    }

    CatalogImportTable &m_table;
    Phase m_phase = Phase::FirstLine;

    QString m_held;
    // Next place in m_held to look at; it shrinks with m_lineStart when blank lines are removed.
    qsizetype m_scan = 0;
    qsizetype m_lineStart = 0;
    bool m_lineBlank = true;

    QChar m_delimiter = u',';
    QStringList m_fields;
    QString m_field;
    qsizetype m_recordLength = 0;
    bool m_recordStarted = false;
    bool m_fieldStarted = false;
    bool m_inQuotes = false;
    bool m_afterQuote = false;
    bool m_anyQuoted = false;
    // Whether the fields of this record beyond the titles hold no text. It starts true for each
    // record.
    bool m_blankBeyond = true;
    bool m_skipLineFeed = false;
    bool m_truncated = false;
};

} // namespace

QJsonObject CatalogImportCsvReader::read(const QString &path, int maxRows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CatalogImportReadError(kFileLocked);
    const Encoding encoding = detectEncoding(file);
    // Detection without a mark has read through the file, so the second pass needs the position
    // back at 0.
    if (!file.seek(0))
        throw CatalogImportReadError(kFileUnreadable);

    CatalogImportTable table(maxRows);
    CsvParser parser(table);
    TextDecoder decoder(encoding);
    bool needed = true;
    for (;;) {
        const QByteArray chunk = readChunk(file);
        if (chunk.isEmpty())
            break;
        // Once the parser has enough, a marked UTF-8 file is still read to its end for validation;
        // with other encodings the reading stops.
        if (needed)
            needed = parser.feed(decoder.decode(chunk));
        else if (decoder.checksRest())
            decoder.check(chunk);
        else
            break;
    }
    // Comes before the parser's own end, so a marked file cut off inside a character is reported
    // as invalid UTF-8 and not as an open quote.
    decoder.finish();
    if (needed)
        parser.finish();
    return table.payload(path, parser.truncated());
}

} // namespace korvi::services
