/*
 * Turns the title record and data records of one import into a JSON object, throwing
 * CatalogImportReadError as soon as a limit is passed. setHeaders comes first, because addRecord
 * takes its row width, its keys and the titles' share of the text count from it. Both add to one
 * running text total through countText. The row limit is not enforced here: full() only reports
 * it, and payload takes `truncated` from its caller.
 */
#include "catalog_import_table.h"

#include "catalog_import_read_error.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace korvi::services {

namespace {

bool isTrimmed(QChar c)
{
    // isSpace() is false for U+FEFF, so it needs its own test.
    return c.isSpace() || c == QChar(0xFEFF);
}

} // namespace

CatalogImportTable::CatalogImportTable(int maxRows)
    : m_maxRows(maxRows)
{}

QString CatalogImportTable::trimmedTitle(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool CatalogImportTable::isBlank(QStringView text)
{
    // U+FEFF is neither white space nor a dropped control, so a cell holding only that counts as
    // text.
    for (QChar c : text) {
        if (!c.isSpace() && !isDroppedControl(c))
            return false;
    }
    return true;
}

QString CatalogImportTable::withoutControls(const QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), isDroppedControl);
    if (first == text.cend())
        return text;
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        if (!isDroppedControl(c))
            kept.append(c);
    }
    return kept;
}

void CatalogImportTable::checkCellLength(qsizetype length)
{
    if (length > kMaxCellLength)
        throw CatalogImportReadError(QStringLiteral("IMPORT_CELL_TOO_LONG"));
}

void CatalogImportTable::checkColumnCount(qsizetype count)
{
    if (count > kMaxColumns)
        throw CatalogImportReadError(QStringLiteral("IMPORT_TOO_MANY_COLUMNS"));
}

QStringList CatalogImportTable::uniqueHeaders(const QStringList &values)
{
    QStringList titles;
    titles.reserve(values.size());
    QSet<QString> taken;
    // The next suffix worth trying for a title, so a file of many equal
    // titles does not try every suffix again for each of them.
    QHash<QString, qint64> nextSuffix;
    // "Name", "name", "Name" become "Name", "name_2", "Name_3": the second stores 3 as the next
    // suffix for "name", and the third starts there. The loop still tests each candidate, since a
    // file may itself have a title "name_3".
    for (qsizetype i = 0; i < values.size(); ++i) {
        QString base = trimmedTitle(values.at(i));
        if (base.isEmpty())
            base = QStringLiteral("column_") + QString::number(i + 1);
        QString title = base;
        const QString baseKey = base.toLower();
        if (taken.contains(baseKey)) {
            qint64 suffix = nextSuffix.value(baseKey, 2);
            do {
                title = base + QLatin1Char('_') + QString::number(suffix);
                ++suffix;
            } while (taken.contains(title.toLower()));
            nextSuffix.insert(baseKey, suffix);
        }
        taken.insert(title.toLower());
        titles.append(title);
    }
    return titles;
}

void CatalogImportTable::setHeaders(const QStringList &values)
{
    checkColumnCount(values.size());
    QStringList cleaned;
    cleaned.reserve(values.size());
    for (const QString &value : values) {
        checkCellLength(value.size());
        // Must run before withoutControls, which would remove the NULs and hide them.
        if (value.contains(QChar(0)))
            throw CatalogImportReadError(QStringLiteral("IMPORT_TITLES_HOLD_NUL"));
        cleaned.append(withoutControls(value));
    }
    // Controls go before titles are compared, so two titles that differ only by a control
    // character still get distinct keys.
    m_headers = uniqueHeaders(cleaned);
    m_keyOrder.resize(m_headers.size());
    for (qsizetype i = 0; i < m_keyOrder.size(); ++i)
        m_keyOrder[i] = i;
    std::sort(m_keyOrder.begin(), m_keyOrder.end(),
              [this](qsizetype a, qsizetype b) { return m_headers.at(a) < m_headers.at(b); });
    m_titlesLength = 0;
    for (const QString &title : std::as_const(m_headers))
        m_titlesLength += title.size();
    m_hasHeaders = true;
    countText(m_titlesLength);
}

void CatalogImportTable::addRecord(const QStringList &fields, bool blankBeyond)
{
    bool blank = blankBeyond;
    // Every field's length is checked, even in a blank record or past the last title.
    for (const QString &field : fields) {
        checkCellLength(field.size());
        if (blank && !isBlank(field))
            blank = false;
    }
    if (blank)
        return;
    const qsizetype width = std::min(fields.size(), m_headers.size());
    QStringList cells;
    cells.reserve(width);
    // Each row repeats all titles as keys, so they are charged per row: titles "sku" and "name"
    // with cells "A1" and "Tea" cost 7 + 5 = 12.
    qsizetype length = m_titlesLength;
    for (qsizetype i = 0; i < width; ++i) {
        cells.append(withoutControls(fields.at(i)));
        length += cells.last().size();
    }
    // Counted before the row is built, so a row that breaks the limit is never appended.
    countText(length);
    QJsonObject row;
    for (const qsizetype i : std::as_const(m_keyOrder))
        row.insert(m_headers.at(i), i < cells.size() ? cells.at(i) : QString());
    m_rows.append(row);
}

void CatalogImportTable::countText(qsizetype length)
{
    m_textLength += length;
    // A total exactly at the limit still passes.
    if (m_textLength > kMaxTextLength)
        throw CatalogImportReadError(QStringLiteral("IMPORT_TEXT_TOO_LARGE"));
}

QJsonObject CatalogImportTable::payload(const QString &path, bool truncated) const
{
    return QJsonObject{
        {QStringLiteral("file_path"), path},
        {QStringLiteral("file_name"), QFileInfo(path).fileName()},
        {QStringLiteral("headers"), QJsonArray::fromStringList(m_headers)},
        {QStringLiteral("rows"), m_rows},
        {QStringLiteral("truncated"), truncated},
    };
}

} // namespace korvi::services
