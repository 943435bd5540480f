#include "catalog_import_xlsx_reader.h"

#include "catalog_import_read_error.h"
#include "catalog_import_table.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QFile>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <optional>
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

    // The next token; a part that ends before its document does, or is not
    // well-formed, fails the reading.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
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
        if (!m_hasContent && !isBlankBytes(chunk))
            m_hasContent = true;
        m_xml.addData(chunk);
    }

    QuaZipFile m_file;
    QString m_name;
    QXmlStreamReader m_xml;
    qint64 m_inflated = 0;
    bool m_found = false;
    bool m_hasContent = false;
    bool m_ended = false;
};

bool isElement(QXmlStreamReader &xml, QLatin1StringView name)
{
    return xml.name() == name;
}

// The relationship id of the first sheet the workbook lists; none when it
// lists none (an empty id when that sheet has none).
std::optional<QString> firstSheetRelationship(XmlPart &part)
{
    QXmlStreamReader &xml = part.xml();
    int sheetsDepth = 0;
    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::EndDocument)
            return std::nullopt;
        if (token == QXmlStreamReader::StartElement) {
            if (isElement(xml, QLatin1StringView("sheets"))) {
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

// Id to target of every relationship; the first of equal ids counts.
QHash<QString, QString> relationshipTargets(XmlPart &part)
{
    QHash<QString, QString> targets;
    QXmlStreamReader &xml = part.xml();
    for (;;) {
        const QXmlStreamReader::TokenType token = part.next();
        if (token == QXmlStreamReader::EndDocument)
            return targets;
        if (token == QXmlStreamReader::StartElement && isElement(xml, QLatin1StringView("Relationship"))) {
            const QString id = xml.attributes().value(QStringLiteral("Id")).toString();
            if (!targets.contains(id))
                targets.insert(id, xml.attributes().value(QStringLiteral("Target")).toString());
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

// The shared strings, kept as one text with the end of each string, so a
// great many short strings cost little more than their characters.
class SharedStrings
{
public:
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QString at(qsizetype index) const
    {
        const qsizetype begin = index == 0 ? 0 : m_ends[size_t(index - 1)];
        return m_text.mid(begin, m_ends[size_t(index)] - begin);
    }

    void read(XmlPart &part)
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
                    m_ends.push_back(m_text.size());
                }
            } else if (token == QXmlStreamReader::Characters && textDepth > 0) {
                m_text.append(xml.text());
            }
        }
    }

private:
    QString m_text;
    std::vector<qsizetype> m_ends;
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

class SheetReader
{
public:
    SheetReader(CatalogImportTable &table, const std::optional<SharedStrings> &strings)
        : m_table(table)
        , m_strings(strings)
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
            }
        }
    }

private:
    void startElement(QXmlStreamReader &xml)
    {
        const QStringView name = xml.name();
        if (name == QLatin1StringView("sheetData")) {
            ++m_sheetDataDepth;
        } else if (m_sheetDataDepth > 0 && !m_inRow && name == QLatin1StringView("row")) {
            m_inRow = true;
            m_cells.clear();
            m_lastColumn = -1;
        } else if (m_inRow && !m_inCell && name == QLatin1StringView("c")) {
            m_inCell = true;
            m_text.clear();
            m_textDepth = 0;
            const QXmlStreamAttributes attributes = xml.attributes();
            m_cellType = attributes.value(QStringLiteral("t")).toString();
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
            if (m_cellColumn) {
                m_cells.insert(*m_cellColumn, cellValue());
                m_lastColumn = *m_cellColumn;
            }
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

    QString cellValue() const
    {
        if (m_cellType == QLatin1StringView("s")) {
            bool isIndex = false;
            const qlonglong index = m_text.toLongLong(&isIndex);
            if (isIndex && m_strings && index >= 0 && index < m_strings->size())
                return m_strings->at(qsizetype(index));
            return m_text;
        }
        if (m_cellType == QLatin1StringView("b"))
            return m_text == QLatin1StringView("1") ? QStringLiteral("true") : QStringLiteral("false");
        return m_text;
    }

    bool endRow()
    {
        if (m_cells.isEmpty())
            return false;
        QStringList values(m_cells.lastKey() + 1);
        bool blank = true;
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            values[it.key()] = it.value();
            if (!CatalogImportTable::isBlank(it.value()))
                blank = false;
        }
        m_cells.clear();
        if (blank)
            return false;
        if (!m_table.hasHeaders()) {
            m_table.setHeaders(values);
            return false;
        }
        m_table.addRecord(values);
        return m_table.full();
    }

    CatalogImportTable &m_table;
    const std::optional<SharedStrings> &m_strings;
    int m_sheetDataDepth = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    bool m_valueSeen = false;
    int m_textDepth = 0;
    int m_lastColumn = -1;
    std::optional<int> m_cellColumn;
    QString m_cellType;
    QString m_text;
    QMap<int, QString> m_cells;
};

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
    {
        XmlPart workbook(zip, kWorkbookPart);
        if (workbook.missingOrBlank())
            fail("XLSX_WORKBOOK_MISSING");
        sheetId = firstSheetRelationship(workbook);
    }
    QHash<QString, QString> targets;
    {
        XmlPart relationships(zip, kRelationshipsPart);
        if (relationships.missingOrBlank())
            fail("XLSX_WORKBOOK_MISSING");
        targets = relationshipTargets(relationships);
    }
    if (!sheetId)
        fail("XLSX_SHEET_MISSING");
    const auto target = targets.constFind(*sheetId);
    if (target == targets.cend())
        fail("XLSX_SHEET_RELATIONSHIP_MISSING");
    const QString sheetName = partNameOf(*target);
    if (sheetName.isEmpty())
        fail("XLSX_SHEET_XML_MISSING");

    std::optional<SharedStrings> strings;
    {
        XmlPart part(zip, kSharedStringsPart);
        if (!part.missingOrBlank()) {
            strings.emplace();
            strings->read(part);
        }
    }

    CatalogImportTable table(maxRows);
    bool truncated = false;
    {
        XmlPart sheet(zip, sheetName);
        if (sheet.missingOrBlank())
            fail("XLSX_SHEET_XML_MISSING");
        SheetReader reader(table, strings);
        truncated = reader.read(sheet);
    }
    if (!table.hasHeaders())
        fail("XLSX_HEADERS_MISSING");
    return table.payload(path, truncated);
}

} // namespace korvi::services
