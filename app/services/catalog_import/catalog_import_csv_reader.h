#pragma once

#include <QJsonObject>
#include <QString>

namespace korvi::services {

// Reads a CSV import file into the reader's output object, or fails with a
// CatalogImportReadError. The encoding comes from the byte-order mark, else
// the file is UTF-8 when all of it is strict UTF-8, else code page 1256. The
// delimiter is whichever of ",", ";" and tab the first non-blank line holds
// most of (a tie goes to the earlier of the three; none of them gives ",").
// Only the first `maxRows` data rows are kept.
class CatalogImportCsvReader
{
public:
    // The longest record read, in characters. A file whose quote is never
    // closed would otherwise be gathered whole into one field.
    static constexpr qsizetype kMaxRecordLength = 1024 * 1024;

    static QJsonObject read(const QString &path, int maxRows);
};

} // namespace korvi::services
