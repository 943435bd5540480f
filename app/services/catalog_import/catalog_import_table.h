#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace korvi::services {

// The titles and rows of one import file as its reader finds them, shared by
// the CSV and the XLSX reader: titles made unique, rows keyed by title, the
// row limit, the limits on what one reading may hold, and the output object
// the service reads.
class CatalogImportTable
{
public:
    // The longest cell, in characters: what a spreadsheet cell can hold. A
    // longer one fails the reading ("IMPORT_CELL_TOO_LONG").
    static constexpr qsizetype kMaxCellLength = 32767;
    // The most columns a file may have; a catalogue has a few dozen, and
    // every column is offered in each of the mapping's drop-downs. More fail
    // the reading ("IMPORT_TOO_MANY_COLUMNS").
    static constexpr int kMaxColumns = 200;
    // The most text one reading hands on, in characters: the titles and every
    // row's titles and cells, about what the preview upload carries. More
    // fail the reading ("IMPORT_TEXT_TOO_LARGE").
    static constexpr qsizetype kMaxTextLength = 2 * 1024 * 1024;

    explicit CatalogImportTable(int maxRows);

    // White space and U+FEFF trimmed from both ends together, so a title that
    // starts with a byte-order mark and a space ends up as the bare title.
    static QString trimmedTitle(const QString &text);
    // True for an empty text or one of white space and dropped control
    // characters only.
    static bool isBlank(QStringView text);
    // True for a control character that is dropped from titles and cells:
    // every C0 control but tab, line feed and carriage return.
    static bool isDroppedControl(QChar c)
    {
        return c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
    }
    // The text without its dropped control characters (the same text, not a
    // copy, when it holds none).
    static QString withoutControls(const QString &text);
    // Fails the reading when a cell of `length` characters is too long.
    static void checkCellLength(qsizetype length);
    // Fails the reading when a row of `count` columns is too wide.
    static void checkColumnCount(qsizetype count);
    // The header record to column titles: trimmed, "column_" + position for a
    // blank one, and "_2", "_3", ... after a title already taken without
    // regard to letter case.
    static QStringList uniqueHeaders(const QStringList &values);

    bool hasHeaders() const { return m_hasHeaders; }
    const QStringList &headers() const { return m_headers; }
    // Fails the reading when the titles hold NUL characters (a UTF-16 file
    // without a byte-order mark read as single bytes), when there are too
    // many or one is too long.
    void setHeaders(const QStringList &values);

    // A record after the titles: skipped when every field is blank (and
    // `blankBeyond`, which says whether fields past the ones given, beyond
    // the titles, were all blank); else one row mapping each title to the
    // field at its position ("" when the record is shorter). Fields beyond
    // the titles are dropped. Fails the reading when a field is too long or
    // the reading's text grows past its limit.
    void addRecord(const QStringList &fields, bool blankBeyond = true);
    bool full() const { return m_rows.size() >= m_maxRows; }
    qsizetype rowCount() const { return m_rows.size(); }

    // The reading's output: file_path, file_name, headers, rows, truncated.
    QJsonObject payload(const QString &path, bool truncated) const;

private:
    void countText(qsizetype length);

    int m_maxRows;
    bool m_hasHeaders = false;
    QStringList m_headers;
    // The titles' positions in the order a JSON object keeps its keys, so a
    // row is built by appending, never by inserting in the middle.
    QList<qsizetype> m_keyOrder;
    qsizetype m_titlesLength = 0;
    qsizetype m_textLength = 0;
    QJsonArray m_rows;
};

} // namespace korvi::services
