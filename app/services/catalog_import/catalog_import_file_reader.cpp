/*
 * Picks the CSV or XLSX reader by the file's extension and turns whatever it throws into a reading
 * with an error text. The background variant runs the same call on the global thread pool and
 * delivers the reading through a future.
 */
#include "catalog_import_file_reader.h"

#include "catalog_import_csv_reader.h"
#include "catalog_import_read_error.h"
#include "catalog_import_table.h"
#include "catalog_import_xlsx_reader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <new>

namespace korvi::services {

namespace {

// Goes by the last suffix in lower case, not by content: "Items.CSV" is read as CSV,
// "items.csv.xlsx" as XLSX.
QJsonObject readFile(const QString &path, int maxRows)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    QJsonObject payload;
    if (extension == QLatin1StringView("csv"))
        payload = CatalogImportCsvReader::read(path, maxRows);
    else if (extension == QLatin1StringView("xlsx"))
        payload = CatalogImportXlsxReader::read(path, maxRows);
    else
        throw CatalogImportReadError(QStringLiteral("UNSUPPORTED_IMPORT_FILE"));
    // A missing "rows" value also counts as empty.
    if (payload.value(QStringLiteral("rows")).toArray().isEmpty())
        throw CatalogImportReadError(QStringLiteral("IMPORT_FILE_HAS_NO_DATA_ROWS"));
    return payload;
}

} // namespace

CatalogImportFileReading CatalogImportFileReader::read(const QString &path, int maxRows)
{
    // The two specific types derive from std::exception, so they have to be caught before it.
    try {
        return {.payload = readFile(path, maxRows), .error = {}};
    } catch (const CatalogImportReadError &error) {
        return {.payload = {}, .error = error.text()};
    } catch (const std::bad_alloc &) {
        return {.payload = {}, .error = QStringLiteral("الملف أكبر من أن يُقرأ.")};
    } catch (const std::exception &error) {
        return {.payload = {}, .error = QString::fromUtf8(error.what())};
    }
}

QFuture<CatalogImportFileReading> CatalogImportFileReader::readInBackground(const QString &path, int maxRows)
{
    // Shared because QPromise cannot be copied, while the pool's task may have to be.
    auto promise = std::make_shared<QPromise<CatalogImportFileReading>>();
    QFuture<CatalogImportFileReading> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, maxRows] {
        promise->addResult(read(path, maxRows));
        promise->finish();
    });
    return future;
}

} // namespace korvi::services
