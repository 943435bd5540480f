#pragma once

#include "app/services/catalog_import/catalog_import_file_reader.h"
#include "catalog_import_file_data.h"
#include "platform/file_chooser.h"

#include <QCoro/QCoroTask>
#include <QJsonValue>

#include <memory>
#include <optional>

namespace korvi::services {

// Lets the user choose a CSV or XLSX file and reads it into column titles and
// at most 500 rows. Holds nothing between calls; the reading runs on a pool
// thread, never on the window's.
class CatalogImportFileService
{
public:
    static constexpr int kMaxRows = 500;

    explicit CatalogImportFileService(std::shared_ptr<platform::FileChooser> chooser);

    // The file read; none when the user cancelled the file dialog. Fails
    // only with CatalogImportFileException. The service may go before the
    // call ends: the call keeps the chooser alive itself.
    QCoro::Task<std::optional<CatalogImportFileData>> pickAndRead() const;

    // The open-file dialog's title and filters. The patterns come in both
    // cases because the desktop's dialog matches them case-sensitively.
    static platform::FileChooserRequest fileRequest();

    // A finished reading to the result, or the CatalogImportFileException for
    // the user: a reader error as "تعذر قراءة ملف الاستيراد: " and its
    // sentence (a reader code put in words).
    static CatalogImportFileData dataOf(const CatalogImportFileReading &reading);
    // The reader's output object checked and normalised.
    static CatalogImportFileData dataOfPayload(const QJsonValue &payload);

private:
    std::shared_ptr<platform::FileChooser> m_chooser;
};

} // namespace korvi::services
