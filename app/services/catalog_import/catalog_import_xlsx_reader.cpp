#include "catalog_import_xlsx_reader.h"

#include "catalog_import_read_error.h"
#include "catalog_import_table.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QDate>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace korvi::services {

namespace {

constexpr qint64 kChunkSize = 64 * 1024;

const QString kFileLocked = QStringLiteral("الملف مقفل أو لا يمكن فتحه.");
const QString kDamagedArchive = QStringLiteral("الملف ليس مصنف XLSX سليماً (الأرشيف تالف).");

const QString kWorkbookPart = QStringLiteral("xl/workbook.xml");
const QString kRelationshipsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
const QString kSharedStringsPart = QStringLiteral("xl/sharedStrings.xml");

// Transitional and strict workbooks name their relationship ids in these.
const QString kRelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kStrictRelationshipsNamespace =
    QStringLiteral("http://purl.oclc.org/ooxml/officeDocument/relationships");

[[noreturn]] void fail(const char *code)
{
    throw CatalogImportReadError(QString::fromLatin1(code));
}

bool isBlankBytes(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

// One part of the archive, inflated chunk by chunk into a streaming XML
// reader. The XML reader keeps its limit on entity expansion, so a part that
// defines entities in terms of each other fails instead of growing.
class XmlPart
{
public:
    XmlPart(QuaZip &zip, const QString &name)
        : m_file(&zip)
        , m_name(name)
    {
        if (!zip.setCurrentFile(name, QuaZip::csSensitive)) {
            if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
                throw CatalogImportReadError(kDamagedArchive);
            return;
        }
        if (!m_file.open(QIODevice::ReadOnly))
            throw CatalogImportReadError(kDamagedArchive);
        m_found = true;
        // Whether the part holds anything but white space is known once its
        // first bytes that are not white space arrive.
        while (!m_ended && !m_hasContent)
            refill();
    }

    ~XmlPart()
    {
        if (m_file.isOpen())
            m_file.close();
    }

    XmlPart(const XmlPart &) = delete;
    XmlPart &operator=(const XmlPart &) = delete;

    // Missing from the archive, or nothing but white space.
    bool missingOrBlank() const { return !m_found || !m_hasContent; }

    QXmlStreamReader &xml() { return m_xml; }

    // The next token; a part that ends before its document does, is not
    // well-formed or nests too deep fails the reading.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (++m_depth > CatalogImportXlsxReader::kMaxDepth)
                    fail("XLSX_XML_TOO_DEEP");
                return token;
            }
            if (token == QXmlStreamReader::EndElement)
                --m_depth;
            if (token != QXmlStreamReader::Invalid)
                return token;
            if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_ended) {
                refill();
                continue;
            }
            throw CatalogImportReadError(QStringLiteral("بنية XML تالفة في الجزء ") + m_name +
                                         QStringLiteral("."));
        }
    }

    // Reads to the end of the document.
    void readToEnd()
    {
        while (next() != QXmlStreamReader::EndDocument) {
        }
    }

private:
    void refill()
    {
        const QByteArray chunk = m_file.read(kChunkSize);
        if (chunk.isEmpty()) {
            if (m_file.getZipError() != UNZ_OK)
                throw CatalogImportReadError(kDamagedArchive);
            m_ended = true;
            return;
        }
        m_inflated += chunk.size();
        if (m_inflated > CatalogImportXlsxReader::kMaxPartSize)
            fail("XLSX_PART_TOO_LARGE");
        checkMarkupGap(chunk);
        if (!m_hasContent && !isBlankBytes(chunk))
            m_hasContent = true;
        m_xml.addData(chunk);
    }

    // The XML reader gathers a whole text, comment or tag before it reports
    // it, so the bytes between two "<" are bounded before it sees them: a
    // tag ("<" to ">") by kMaxTagLength, a text after it by kMaxMarkupGap.
    // The refusal names what was too long: a tag, white space, or text.
    void checkMarkupGap(const QByteArray &chunk)
    {
        for (const char c : chunk) {
            if (c == '<') {
                m_inTag = true;
                m_gap = 0;
            } else if (m_inTag) {
                if (c == '>') {
                    m_inTag = false;
                    m_gap = 0;
                    m_gapBlank = true;
                } else if (++m_gap > CatalogImportXlsxReader::kMaxTagLength) {
                    fail("XLSX_TAG_TOO_LONG");
                }
            } else {
                if (m_gapBlank && c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    m_gapBlank = false;
                if (++m_gap > CatalogImportXlsxReader::kMaxMarkupGap)
                    fail(m_gapBlank ? "XLSX_BLANK_TOO_LONG" : "IMPORT_CELL_TOO_LONG");
            }
        }
    }

    QuaZipFile m_file;
    QString m_name;
    QXmlStreamReader m_xml;
    qint64 m_inflated = 0;
    qint64 m_gap = 0;
    bool m_inTag = false;
    bool m_gapBlank = true;
    int m_depth = 0;
    bool m_found = false;
    bool m_hasContent = false;
    bool m_ended = false;
};

bool isElement(QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.name() == name;
}

// The relationship id of the first sheet the workbook lists; none when it
// lists none (an empty id when that sheet has none). `date1904` tells
// whether the workbook counts its dates from 1904 (its properties come
// before its sheets).
std::optional<QString> firstSheetRelationship(XmlPart &part, bool &date1904)
{
    QXmlStreamReader &xml = part.xml();
    int sheetsDepth = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::EndDocument)
            return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            if (isElement(xml, QLatin1StringView("workbookPr"))) {
                const QStringView value = xml.attributes().value(QStringLiteral("date1904"));
                date1904 = value == QLatin1StringView("1") || value == QLatin1StringView("true");
            } else if (isElement(xml, QLatin1StringView("sheets"))) {
                ++sheetsDepth;
            } else if (sheetsDepth > 0 && isElement(xml, QLatin1StringView("sheet"))) {
                for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                    if (attribute.name() == QLatin1StringView("id") &&
                        (attribute.namespaceUri() == kRelationshipsNamespace ||
                         attribute.namespaceUri() == kStrictRelationshipsNamespace))
                        return attribute.value().toString();
                }
                return QString();
            }
        } else if (token == QXmlStreamReader::EndElement && isElement(xml, QLatin1StringView("sheets"))) {
            --sheetsDepth;
        }
    }
}

struct WorkbookRelationships
{
    // Id to target of every relationship; the first of equal ids counts.
    QHash<QString, QString> targets;
    // The target of the first relationship to the workbook's styles.
    QString styles;
};

WorkbookRelationships relationshipsOf(XmlPart &part)
{
    WorkbookRelationships found;
    QXmlStreamReader &xml = part.xml();
    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::EndDocument)
            return found;
        if (token == QXmlStreamReader::StartElement && isElement(xml, QLatin1StringView("Relationship"))) {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString id = attributes.value(QStringLiteral("Id")).toString();
            const QString target = attributes.value(QStringLiteral("Target")).toString();
            if (!found.targets.contains(id))
                found.targets.insert(id, target);
            if (found.styles.isEmpty() &&
                attributes.value(QStringLiteral("Type")).endsWith(QLatin1StringView("/styles")))
                found.styles = target;
        }
    }
}

// A relationship's target, relative to the workbook's part name, as the name
// of an entry in the archive. A target that leaves the package (another
// scheme or host) names no entry.
QString partNameOf(const QString &target)
{
    const QUrl base(QStringLiteral("pkg://package/xl/workbook.xml"));
    const QUrl resolved = base.resolved(QUrl(target));
    if (!resolved.isValid() || resolved.scheme() != base.scheme() || resolved.host() != base.host())
        return QString();
    QString path = resolved.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return path;
}

// How a cell's number format shows its number: as the number, or as the
// date, the time of day or both that the number counts.
enum class NumberShape : quint8 { Number, Date, Time, DateTime };

NumberShape shapeOfBuiltInFormat(int id)
{
    if (id >= 14 && id <= 17)
        return NumberShape::Date;
    if (id == 22)
        return NumberShape::DateTime;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberShape::Time;
    return NumberShape::Number;
}

// The shape of a format code, by its first section: day, month and year
// letters show a date, hours and seconds a time ("m" is minutes beside
// them). Quoted text, escaped and padding characters and bracketed parts
// (colours, locales, conditions) show no number; [h], [m] and [s] are
// elapsed time.
NumberShape shapeOfFormatCode(QStringView code)
{
    bool day = false, month = false, year = false, hour = false, second = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].toLower().unicode();
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                break;
            i = close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                break;
            const QString inside = code.mid(i + 1, close - i - 1).toString().toLower();
            if (!inside.isEmpty() && inside.count(inside.front()) == inside.size()) {
                hour = hour || inside.front() == u'h';
                second = second || inside.front() == u's' || inside.front() == u'm';
            }
            i = close;
        } else {
            day = day || c == u'd';
            month = month || c == u'm';
            year = year || c == u'y';
            hour = hour || c == u'h';
            second = second || c == u's';
        }
    }
    const bool date = day || year || (month && !hour && !second);
    const bool time = hour || second;
    return date && time ? NumberShape::DateTime
           : date       ? NumberShape::Date
           : time       ? NumberShape::Time
                        : NumberShape::Number;
}

// The shape of each cell format of the workbook's styles, by the style
// index a cell names.
class NumberStyles
{
public:
    // A spreadsheet holds at most 64,000 cell formats (and far fewer number
    // formats); further ones show numbers.
    static constexpr qsizetype kMaxFormats = 65536;

    void read(XmlPart &part)
    {
        QXmlStreamReader &xml = part.xml();
        QHash<int, NumberShape> custom;
        int cellFormatsDepth = 0;
        int xfDepth = 0;
        for (;;) {
            const QXmlStreamReader::TokenType token = part.next();
            if (token == QXmlStreamReader::EndDocument)
                return;
            if (token == QXmlStreamReader::StartElement) {
                const QXmlStreamAttributes attributes = xml.attributes();
                if (isElement(xml, QLatin1StringView("numFmt")) && custom.size() < kMaxFormats) {
                    const int id = attributes.value(QStringLiteral("numFmtId")).toInt();
                    custom.insert(id, shapeOfFormatCode(attributes.value(QStringLiteral("formatCode"))));
                } else if (isElement(xml, QLatin1StringView("cellXfs"))) {
                    ++cellFormatsDepth;
                } else if (cellFormatsDepth > 0 && isElement(xml, QLatin1StringView("xf")) &&
                           xfDepth++ == 0 && qsizetype(m_shapes.size()) < kMaxFormats) {
                    const int id = attributes.value(QStringLiteral("numFmtId")).toInt();
                    m_shapes.push_back(custom.value(id, shapeOfBuiltInFormat(id)));
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (isElement(xml, QLatin1StringView("cellXfs")))
                    --cellFormatsDepth;
                else if (cellFormatsDepth > 0 && isElement(xml, QLatin1StringView("xf")))
                    --xfDepth;
            }
        }
    }

    NumberShape shapeOf(qint64 style) const
    {
        return style >= 0 && style < qint64(m_shapes.size()) ? m_shapes[size_t(style)] : NumberShape::Number;
    }

private:
    std::vector<NumberShape> m_shapes;
};

// The date and time a serial number counts, as the cell shows it: the
// date as year-month-day, the time as hours and minutes (and seconds when
// it has them). None when the number is no day a spreadsheet shows as a
// date (negative, beyond 9999, or the 1900 system's day 0 and its
// 29 February 1900 that never was).
std::optional<QString> dateShown(const QString &value, NumberShape shape, bool date1904)
{
    bool ok = false;
    const double serial = value.toDouble(&ok);
    if (!ok || !std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return std::nullopt;
    qint64 days = qint64(std::floor(serial));
    qint64 seconds = qRound64((serial - double(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    QString date;
    if (shape != NumberShape::Time) {
        QDate day;
        if (date1904)
            day = QDate(1904, 1, 1).addDays(days);
        else if (days == 0 || days == 60)
            return std::nullopt;
        else
            day = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
        if (!day.isValid() || day.year() > 9999)
            return std::nullopt;
        date = day.toString(Qt::ISODate);
    }
    if (shape == NumberShape::Date)
        return date;
    const QTime clock = QTime(0, 0).addSecs(int(seconds));
    const QString time =
        clock.toString(seconds % 60 != 0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    return shape == NumberShape::Time ? time : date + QLatin1Char(' ') + time;
}

// The shared strings, read twice: first only whether each one is blank or
// too long for a cell (two bits a string, so a table of millions of strings
// costs little), and after the sheet only the texts its kept cells refer to,
// each once however many cells refer to it.
class SharedStrings
{
public:
    qsizetype size() const { return qsizetype(m_blank.size()); }
    bool isBlank(qsizetype index) const { return m_blank[size_t(index)]; }
    bool isTooLong(qsizetype index) const { return m_tooLong[size_t(index)]; }

    void scan(XmlPart &part)
    {
        qsizetype length = 0;
        bool blank = true;
        walk(
            part,
            [&](QStringView text) {
                length += text.size();
                if (blank && !CatalogImportTable::isBlank(text))
                    blank = false;
            },
            [&] {
                m_tooLong.push_back(length > CatalogImportTable::kMaxCellLength);
                m_blank.push_back(blank);
                length = 0;
                blank = true;
                return true;
            });
    }

    // The text of each wanted string by its index. The wanted texts all go
    // into the reading, so together they stay within its text limit. The
    // part is left after the last wanted string: a spreadsheet program lists
    // strings in the order of their first use, so the first rows' strings
    // come early. (The first reading went through all of it.)
    QHash<qsizetype, QString> texts(XmlPart &part, const QSet<qsizetype> &wanted) const
    {
        QHash<qsizetype, QString> found;
        found.reserve(wanted.size());
        const qsizetype last = wanted.isEmpty() ? -1 : *std::max_element(wanted.cbegin(), wanted.cend());
        qsizetype index = 0;
        qsizetype total = 0;
        bool keep = wanted.contains(0);
        QString current;
        walk(
            part,
            [&](QStringView text) {
                if (!keep)
                    return;
                total += text.size();
                if (total > CatalogImportTable::kMaxTextLength)
                    fail("IMPORT_TEXT_TOO_LARGE");
                current.append(text);
            },
            [&] {
                if (keep)
                    found.insert(index, std::exchange(current, QString()));
                ++index;
                keep = wanted.contains(index);
                return index <= last;
            });
        return found;
    }

private:
    // Calls onText with each piece of an item's text and onEnd at its end;
    // stops when onEnd says no more is needed.
    template<typename Text, typename End> static void walk(XmlPart &part, Text onText, End onEnd)
    {
        QXmlStreamReader &xml = part.xml();
        int textDepth = 0;
        bool inItem = false;
        for (;;) {
            const QXmlStreamReader::TokenType token = part.next();
            if (token == QXmlStreamReader::EndDocument)
                return;
            if (token == QXmlStreamReader::StartElement) {
                if (isElement(xml, QLatin1StringView("si")) && !inItem)
                    inItem = true;
                else if (inItem && isElement(xml, QLatin1StringView("t")))
                    ++textDepth;
            } else if (token == QXmlStreamReader::EndElement) {
                if (inItem && isElement(xml, QLatin1StringView("t"))) {
                    --textDepth;
                } else if (inItem && isElement(xml, QLatin1StringView("si"))) {
                    inItem = false;
                    textDepth = 0;
                    if (!onEnd())
                        return;
                }
            } else if (token == QXmlStreamReader::Characters && textDepth > 0) {
                onText(xml.text());
            }
        }
    }

    std::vector<bool> m_blank;
    std::vector<bool> m_tooLong;
};

// The leading letters of a cell reference as a column index (A is 0); none
// without leading letters. Beyond XFD fails the reading.
std::optional<int> columnOf(QStringView reference)
{
    qint64 column = 0;
    qsizetype letters = 0;
    for (QChar c : reference) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        column = column * 26 + (u - u'A' + 1);
        if (++letters > 3 || column - 1 > CatalogImportXlsxReader::kMaxColumn)
            fail("XLSX_COLUMN_OUT_OF_RANGE");
    }
    if (letters == 0)
        return std::nullopt;
    return int(column - 1);
}

// The row number of a range's last cell ("A1:C6000000" gives 6000000); 0
// when it names none.
qint64 lastRowOf(QStringView range)
{
    const QStringView last = range.mid(range.lastIndexOf(u':') + 1);
    qsizetype digits = 0;
    while (digits < last.size() && last[digits].isLetter())
        ++digits;
    bool ok = false;
    const qint64 row = last.mid(digits).toLongLong(&ok);
    return ok ? row : 0;
}

// A cell as the sheet gives it: its text, or the index of a shared string
// whose text is looked up once the sheet has been read.
struct SheetCell
{
    QString text;
    qsizetype shared = -1;
};

using SheetRow = QList<SheetCell>;

// Walks the sheet's rows and keeps the titles and the rows up to the limit,
// with the cells of shared strings as their indexes.
class SheetReader
{
public:
    SheetReader(int maxRows, const std::optional<SharedStrings> &strings, const NumberStyles &styles,
                bool date1904)
        : m_maxRows(maxRows)
        , m_strings(strings)
        , m_styles(styles)
        , m_date1904(date1904)
    {}

    // True when the rows reached the limit (the reading is then truncated).
    bool read(XmlPart &part)
    {
        QXmlStreamReader &xml = part.xml();
        for (;;) {
            const QXmlStreamReader::TokenType token = part.next();
            if (token == QXmlStreamReader::EndDocument)
                return false;
            if (token == QXmlStreamReader::StartElement) {
                startElement(xml);
            } else if (token == QXmlStreamReader::EndElement) {
                if (endElement(xml))
                    return true;
            } else if (token == QXmlStreamReader::Characters && m_textDepth > 0) {
                m_text.append(xml.text());
                CatalogImportTable::checkCellLength(m_text.size());
            }
        }
    }

    const std::optional<SheetRow> &titles() const { return m_titles; }
    const QList<SheetRow> &rows() const { return m_rows; }
    // The shared strings the titles and rows refer to.
    const QSet<qsizetype> &wantedStrings() const { return m_wanted; }

private:
    void startElement(QXmlStreamReader &xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1StringView("dimension") && m_sheetDataDepth == 0) {
            // The range the sheet declares it uses: one that reaches past a
            // sheet's last row is refused before its rows are read.
            if (lastRowOf(xml.attributes().value(QStringLiteral("ref"))) > CatalogImportXlsxReader::kMaxRows)
                fail("XLSX_TOO_MANY_ROWS");
        } else if (name == QLatin1StringView("sheetData")) {
            ++m_sheetDataDepth;
        } else if (m_sheetDataDepth > 0 && !m_inRow && name == QLatin1StringView("row")) {
            // Blank rows are skipped, but each still costs its reading:
            // more rows than a sheet can hold are refused at once.
            if (++m_rowElements > CatalogImportXlsxReader::kMaxRows ||
                xml.attributes().value(QStringLiteral("r")).toLongLong() > CatalogImportXlsxReader::kMaxRows)
                fail("XLSX_TOO_MANY_ROWS");
            m_inRow = true;
            m_cells.clear();
            m_lastColumn = -1;
            m_rowWidth = 0;
            m_rowBlank = true;
        } else if (m_inRow && !m_inCell && name == QLatin1StringView("c")) {
            m_inCell = true;
            m_text.clear();
            m_textDepth = 0;
            const QXmlStreamAttributes attributes = xml.attributes();
            m_cellType = attributes.value(QStringLiteral("t")).toString();
            m_cellStyle = attributes.hasAttribute(QStringLiteral("s"))
                              ? attributes.value(QStringLiteral("s")).toLongLong()
                              : 0;
            if (attributes.hasAttribute(QStringLiteral("r"))) {
                m_cellColumn = columnOf(attributes.value(QStringLiteral("r")));
            } else {
                // The reference is optional: such a cell follows the one before it.
                if (m_lastColumn + 1 > CatalogImportXlsxReader::kMaxColumn)
                    fail("XLSX_COLUMN_OUT_OF_RANGE");
                m_cellColumn = m_lastColumn + 1;
            }
        } else if (m_inCell) {
            const bool inlineText = m_cellType == QLatin1StringView("inlineStr");
            if ((inlineText && name == QLatin1StringView("t")) ||
                (!inlineText && name == QLatin1StringView("v") && m_textDepth == 0 && !m_valueSeen))
                ++m_textDepth;
        }
    }

    // True when the rows reached the limit.
    bool endElement(QXmlStreamReader &xml)
    {
        const QStringView name = xml.name();
        if (m_inCell && name == QLatin1StringView("c")) {
            m_inCell = false;
            m_valueSeen = false;
            m_textDepth = 0;
            if (m_cellColumn)
                endCell(*m_cellColumn);
        } else if (m_inCell && m_textDepth > 0 &&
                   (name == QLatin1StringView("t") || name == QLatin1StringView("v"))) {
            --m_textDepth;
            if (name == QLatin1StringView("v"))
                m_valueSeen = true;
        } else if (m_inRow && !m_inCell && name == QLatin1StringView("row")) {
            m_inRow = false;
            return endRow();
        } else if (!m_inRow && name == QLatin1StringView("sheetData")) {
            --m_sheetDataDepth;
        }
        return false;
    }

    SheetCell cellValue() const
    {
        if (m_cellType == QLatin1StringView("s")) {
            bool isIndex = false;
            const qlonglong index = m_text.toLongLong(&isIndex);
            if (isIndex && m_strings && index >= 0 && index < m_strings->size())
                return {.text = {}, .shared = qsizetype(index)};
            return {.text = m_text};
        }
        if (m_cellType == QLatin1StringView("b"))
            return {.text =
                        m_text == QLatin1StringView("1") ? QStringLiteral("true") : QStringLiteral("false")};
        // A number in a date format is the date the cell shows, not its serial.
        if (m_cellType.isEmpty() || m_cellType == QLatin1StringView("n")) {
            if (const NumberShape shape = m_styles.shapeOf(m_cellStyle); shape != NumberShape::Number) {
                if (std::optional<QString> shown = dateShown(m_text, shape, m_date1904))
                    return {.text = std::move(*shown)};
            }
        }
        return {.text = m_text};
    }

    // Cells are kept only where a title is (or may be): those past it count
    // for no more than whether the row is blank.
    void endCell(int column)
    {
        m_lastColumn = column;
        SheetCell cell = cellValue();
        bool blank = true;
        if (cell.shared >= 0) {
            if (m_strings->isTooLong(cell.shared))
                fail("IMPORT_CELL_TOO_LONG");
            blank = m_strings->isBlank(cell.shared);
        } else {
            blank = CatalogImportTable::isBlank(cell.text);
        }
        m_rowBlank = m_rowBlank && blank;
        m_rowWidth = std::max(m_rowWidth, column + 1);
        const int kept = m_titles ? int(m_titles->size()) : CatalogImportTable::kMaxColumns;
        if (column < kept)
            m_cells.insert(column, std::move(cell));
        else if (!m_titles && !blank)
            CatalogImportTable::checkColumnCount(column + 1);
    }

    bool endRow()
    {
        if (m_rowWidth == 0 || m_rowBlank) {
            m_cells.clear();
            return false;
        }
        // A row's values run from its first column to its last, missing cells empty.
        if (!m_titles)
            CatalogImportTable::checkColumnCount(m_rowWidth);
        const int width = m_titles ? std::min(m_rowWidth, int(m_titles->size())) : m_rowWidth;
        SheetRow row(width);
        for (auto it = m_cells.begin(); it != m_cells.end() && it.key() < width; ++it) {
            if (it->shared >= 0) {
                m_wanted.insert(it->shared);
            } else {
                // The reading's text limit counts as soon as the text is held.
                m_heldText += it->text.size();
                if (m_heldText > CatalogImportTable::kMaxTextLength)
                    fail("IMPORT_TEXT_TOO_LARGE");
            }
            row[it.key()] = std::move(it.value());
        }
        m_cells.clear();
        if (!m_titles) {
            m_titles = std::move(row);
            return false;
        }
        m_rows.append(std::move(row));
        return m_rows.size() >= m_maxRows;
    }

    int m_maxRows;
    const std::optional<SharedStrings> &m_strings;
    const NumberStyles &m_styles;
    bool m_date1904 = false;
    qint64 m_cellStyle = 0;
    int m_sheetDataDepth = 0;
    qint64 m_rowElements = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_valueSeen = false;
    int m_textDepth = 0;
    int m_lastColumn = -1;
    int m_rowWidth = 0;
    bool m_rowBlank = true;
    std::optional<int> m_cellColumn;
    QString m_cellType;
    QString m_text;
    QMap<int, SheetCell> m_cells;
    std::optional<SheetRow> m_titles;
    QList<SheetRow> m_rows;
    QSet<qsizetype> m_wanted;
    qsizetype m_heldText = 0;
};

QStringList textsOf(const SheetRow &row, const QHash<qsizetype, QString> &strings)
{
    QStringList texts;
    texts.reserve(row.size());
    for (const SheetCell &cell : row)
        texts.append(cell.shared >= 0 ? strings.value(cell.shared) : cell.text);
    return texts;
}

} // namespace

QJsonObject CatalogImportXlsxReader::read(const QString &path, int maxRows)
{
    {
        // QuaZip says no more than "cannot open" about a locked file.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            throw CatalogImportReadError(kFileLocked);
    }
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        throw CatalogImportReadError(kDamagedArchive);

    std::optional<QString> sheetId;
    bool date1904 = false;
    {
        XmlPart workbook(zip, kWorkbookPart);
        if (workbook.missingOrBlank())
            fail("XLSX_WORKBOOK_MISSING");
        sheetId = firstSheetRelationship(workbook, date1904);
    }
    WorkbookRelationships relationships;
    {
        XmlPart part(zip, kRelationshipsPart);
        if (part.missingOrBlank())
            fail("XLSX_WORKBOOK_MISSING");
        relationships = relationshipsOf(part);
    }
    if (!sheetId)
        fail("XLSX_SHEET_MISSING");
    const auto target = relationships.targets.constFind(*sheetId);
    if (target == relationships.targets.cend())
        fail("XLSX_SHEET_RELATIONSHIP_MISSING");
    const QString sheetName = partNameOf(*target);
    if (sheetName.isEmpty())
        fail("XLSX_SHEET_XML_MISSING");

    // Only which cell formats show dates is taken from the styles; a
    // workbook without them shows every number as it is.
    NumberStyles styles;
    if (const QString stylesName =
            relationships.styles.isEmpty() ? QString() : partNameOf(relationships.styles);
        !stylesName.isEmpty()) {
        XmlPart part(zip, stylesName);
        if (!part.missingOrBlank())
            styles.read(part);
    }

    std::optional<SharedStrings> strings;
    {
        XmlPart part(zip, kSharedStringsPart);
        if (!part.missingOrBlank()) {
            strings.emplace();
            strings->scan(part);
        }
    }

    SheetReader reader(maxRows, strings, styles, date1904);
    bool truncated = false;
    {
        XmlPart sheet(zip, sheetName);
        if (sheet.missingOrBlank())
            fail("XLSX_SHEET_XML_MISSING");
        truncated = reader.read(sheet);
    }
    if (!reader.titles())
        fail("XLSX_HEADERS_MISSING");
    QHash<qsizetype, QString> texts;
    if (!reader.wantedStrings().isEmpty()) {
        XmlPart part(zip, kSharedStringsPart);
        texts = strings->texts(part, reader.wantedStrings());
    }

    CatalogImportTable table(maxRows);
    table.setHeaders(textsOf(*reader.titles(), texts));
    // Blank rows were skipped while the sheet was read, by every cell of theirs.
    for (const SheetRow &row : reader.rows())
        table.addRecord(textsOf(row, texts), false);
    return table.payload(path, truncated);
}

} // namespace korvi::services
