#include "catalog_import_table.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace korvi::services {

namespace {

bool isTrimmed(QChar c)
{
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

bool CatalogImportTable::isBlank(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QStringList CatalogImportTable::uniqueHeaders(const QStringList &values)
{
    QStringList titles;
    titles.reserve(values.size());
    QSet<QString> taken;
    // The next suffix worth trying for a title, so a file of many equal
    // titles does not try every suffix again for each of them.
    QHash<QString, qint64> nextSuffix;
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
    m_headers = uniqueHeaders(values);
    m_hasHeaders = true;
}

void CatalogImportTable::addRecord(const QStringList &fields)
{
    bool blank = true;
    for (const QString &field : fields) {
        if (!isBlank(field)) {
            blank = false;
            break;
        }
    }
    if (blank)
        return;
    QJsonObject row;
    for (qsizetype i = 0; i < m_headers.size(); ++i)
        row.insert(m_headers.at(i), i < fields.size() ? fields.at(i) : QString());
    m_rows.append(row);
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
