/*
 * Builds small XLSX workbooks in memory and writes them out as ZIP archives for tests. The XML
 * helpers wrap given fragments in the root element of their part, and a one-sheet workbook is
 * assembled from them as a list of entries. A test can then swap, blank or remove a part in a copy
 * of that list before writing it, which makes damaged workbooks as easy to produce as valid ones.
 */
#pragma once

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace korvi::test {

// One entry of a hand-built archive.
struct ArchiveEntry
{
    // The path inside the archive, with forward slashes, such as xl/workbook.xml.
    QString name;
    QByteArray bytes;
};

// Writes a ZIP archive of the entries at `path`, deflated or, with
// `stored`, as they are (so changed bytes land in the parts' text).
inline bool writeArchive(const QString &path, const QList<ArchiveEntry> &entries, bool stored = false)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    // Entries are written in list order and names are not compared, so a repeated name is written
    // twice.
    for (const ArchiveEntry &entry : entries) {
        QuaZipFile file(&zip);
        // Method 0 is ZIP's plain storing, where an entry's bytes appear unchanged in the file.
        const int method = stored ? 0 : Z_DEFLATED;
        const int level = stored ? 0 : Z_DEFAULT_COMPRESSION;
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry.name), nullptr, 0, method, level))
            return false;
        if (file.write(entry.bytes) != entry.bytes.size())
            return false;
        file.close();
        // Closing an entry flushes its compressed data, so an error there can only be read
        // afterwards.
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    // Closing the archive writes its central directory, without which it cannot be read; hence the
    // last check comes after it.
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

// The fragment goes in unescaped, here and in the helpers below, so a caller can also pass broken
// XML.
inline QByteArray workbookXml(const QByteArray &sheets)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
           sheets + "</sheets></workbook>";
}

inline QByteArray relationshipsXml(const QByteArray &relationships)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

inline QByteArray sheetXml(const QByteArray &rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

inline QByteArray sharedStringsXml(const QByteArray &items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           items + "</sst>";
}

// A workbook of one sheet at xl/worksheets/sheet1.xml holding `rows`, with
// shared strings when `strings` is not empty.
inline QList<ArchiveEntry> oneSheetWorkbook(const QByteArray &rows, const QByteArray &strings = {})
{
    // The parts form a chain: the sheet's rId1 in the workbook matches the relationship Id, whose
    // target is relative to xl/ and so leads to xl/worksheets/sheet1.xml.
    QList<ArchiveEntry> entries{
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"xl/workbook.xml", workbookXml("<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/>")},
        {"xl/_rels/workbook.xml.rels",
         relationshipsXml(
             "<Relationship Id=\"rId1\" "
             "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet1.xml\"/>")},
        {"xl/worksheets/sheet1.xml", sheetXml(rows)},
    };
    if (!strings.isEmpty())
        entries.append({"xl/sharedStrings.xml", sharedStringsXml(strings)});
    return entries;
}

// Replaces the bytes of the entry `name`, or adds it; null bytes remove it
// (empty ones leave a blank entry).
inline QList<ArchiveEntry> withEntry(QList<ArchiveEntry> entries, const QString &name,
                                     const QByteArray &bytes)
{
    // The list is a copy, so the caller's stays as it was. Only the first match changes, and
    // returning at once keeps the shifted indexes after a removal from mattering.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            // Null and empty differ here: QByteArray() removes the entry, QByteArray("") keeps it
            // with no content.
            if (bytes.isNull())
                entries.removeAt(i);
            else
                entries[i].bytes = bytes;
            return entries;
        }
    }
    if (!bytes.isNull())
        entries.append({name, bytes});
    return entries;
}

} // namespace korvi::test
