#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QString>

namespace korvi::services {

// The end of one reading of an import file: the output object (file_path,
// file_name, headers, rows, truncated) or the reader's error, a code such as
// "CSV_EMPTY" or "XLSX_SHEET_MISSING" or a short Arabic sentence about a file
// that could not be opened or is damaged.
struct CatalogImportFileReading
{
    QJsonObject payload;
    QString error;

    bool succeeded() const { return error.isEmpty(); }
};

// Reads a chosen CSV or XLSX import file into column titles and at most
// `maxRows` rows of text cells. Nothing outside the program takes part: no
// other process, no script and no temporary files.
class CatalogImportFileReader
{
public:
    static constexpr int kDefaultMaxRows = 500;

    // Never throws: every failure is the reading's error.
    static CatalogImportFileReading read(const QString &path, int maxRows = kDefaultMaxRows);

    // The same reading on a pool thread, so a large file never holds up the
    // window; the future always ends with a reading.
    static QFuture<CatalogImportFileReading> readInBackground(const QString &path,
                                                              int maxRows = kDefaultMaxRows);
};

} // namespace korvi::services
