#pragma once

#include <QJsonObject>
#include <QString>

namespace korvi::services {

// Reads the first sheet of an XLSX workbook into the reader's output object,
// or fails with a CatalogImportReadError. Every part is inflated in chunks
// into a streaming XML reader; what a part inflates to is counted as it
// arrives, never taken from the archive's own headers. The shared strings
// are read twice (what each is like, then the texts the sheet's kept cells
// use), so what the reading holds does not grow with the table's size.
// A number in a date or time format (by the workbook's styles) is read as
// the date it shows, year-month-day, not as its serial number.
class CatalogImportXlsxReader
{
public:
    // The most any one part may inflate to before it is given up (the sheet
    // only until the row limit is reached).
    static constexpr qint64 kMaxPartSize = 64LL * 1024 * 1024;
    // The last column a spreadsheet can have: XFD.
    static constexpr int kMaxColumn = 16383;
    // The most bytes a part may hold between two "<": room for the longest
    // cell written with a character reference for each of its characters.
    // The XML reader holds such a stretch whole before it reports it.
    static constexpr qint64 kMaxMarkupGap = 512 * 1024;
    // The most bytes of one tag, "<" to ">": a spreadsheet's longest (the
    // sheet's opening tag with its namespaces) is well under a kilobyte,
    // and the XML reader compares each attribute with every other one.
    static constexpr qint64 kMaxTagLength = 32 * 1024;
    // The deepest nesting of elements taken. A spreadsheet nests about ten
    // deep; the XML reader keeps every open element, so a part of millions
    // of nested elements would cost it gigabytes.
    static constexpr int kMaxDepth = 64;
    // The most rows a sheet can have (a spreadsheet's last row).
    static constexpr qint64 kMaxRows = 1048576;

    static QJsonObject read(const QString &path, int maxRows);
};

} // namespace korvi::services
