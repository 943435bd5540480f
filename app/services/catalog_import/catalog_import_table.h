#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace korvi::services {

// The titles and rows of one import file as its reader finds them, shared by
// the CSV and the XLSX reader: titles made unique, rows keyed by title, the
// row limit, and the output object the service reads.
class CatalogImportTable
{
public:
    explicit CatalogImportTable(int maxRows);

    // White space and U+FEFF trimmed from both ends together, so a title that
    // starts with a byte-order mark and a space ends up as the bare title.
    static QString trimmedTitle(const QString &text);
    // True for an empty text or one of white space only.
    static bool isBlank(const QString &text);
    // The header record to column titles: trimmed, "column_" + position for a
    // blank one, and "_2", "_3", ... after a title already taken without
    // regard to letter case.
    static QStringList uniqueHeaders(const QStringList &values);

    bool hasHeaders() const { return m_hasHeaders; }
    const QStringList &headers() const { return m_headers; }
    void setHeaders(const QStringList &values);

    // A record after the titles: skipped when every field is blank; else one
    // row mapping each title to the field at its position ("" when the record
    // is shorter). Fields beyond the titles are dropped.
    void addRecord(const QStringList &fields);
    bool full() const { return m_rows.size() >= m_maxRows; }
    qsizetype rowCount() const { return m_rows.size(); }

    // The reading's output: file_path, file_name, headers, rows, truncated.
    QJsonObject payload(const QString &path, bool truncated) const;

private:
    int m_maxRows;
    bool m_hasHeaders = false;
    QStringList m_headers;
    QJsonArray m_rows;
};

} // namespace korvi::services
