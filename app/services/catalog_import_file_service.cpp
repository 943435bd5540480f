/*
 * Runs an import as a chain: the file dialog gives a path, a worker thread reads it, and dataOf()
 * turns the reading into titles and rows or throws. A reader error is put into words there, while
 * a successful payload goes on to dataOfPayload() for its checks. Standard exceptions from the
 * worker or from the payload checks are rewrapped with a preparation prefix, so they reach the
 * caller as the same type as the reader's own errors.
 */
#include "catalog_import_file_service.h"

#include "app/extras/korvi_extras.h"
#include "app/models/json_readers.h"
#include "app/models/worker_thread_work.h"
#include "app/services/catalog_import/catalog_import_read_messages.h"
#include "catalog_import_file_exception.h"
#include "catalog_import_file_payload_parser.h"

#include <QCoro/QCoroFuture>
#include <QJsonObject>

#include <exception>

namespace korvi::services {

namespace {

// Expects what() to hold UTF-8.
CatalogImportFileException preparationFailure(const std::exception &failure)
{
    return CatalogImportFileException(QStringLiteral("تعذر تجهيز ملف الاستيراد: ") +
                                      QString::fromUtf8(failure.what()));
}

// The last of the four is the Arabic comma, a different character from the ASCII one.
bool holdsSeparator(const QString &title)
{
    return title.contains(u',') || title.contains(u';') || title.contains(u'\t') || title.contains(u'،');
}

// The reading on a pool thread, so a large file never holds up the window.
// The reader (with QuaZip under it) comes with the extras module, loaded on
// the first import; a module that cannot be loaded fails here.
QCoro::Task<CatalogImportFileReading> readOnWorkerThread(QString path)
{
    try {
        auto readingTask = onWorkerThread([path = std::move(path)] {
            return extras::extras().readCatalogImportFile(path, CatalogImportFileService::kMaxRows);
        });
        // Awaited inside the try, so that an exception from the worker is caught here; handing the
        // task back unawaited would let it pass by the handler.
        CatalogImportFileReading reading = co_await std::move(readingTask);
        co_return reading;
    } catch (const std::exception &failure) {
        throw preparationFailure(failure);
    }
}

// A free coroutine: it owns everything it uses, so the service that started
// it may be gone by the time the user answers the file dialog.
QCoro::Task<std::optional<CatalogImportFileData>>
pickAndReadWith(std::shared_ptr<platform::FileChooser> chooser)
{
    // The chooser is a by-value parameter, so the coroutine's own frame keeps it alive while the
    // dialog is open.
    QFuture<std::optional<QString>> choosing =
        chooser->chooseExistingFile(CatalogImportFileService::fileRequest());
    const std::optional<QString> path = co_await choosing;
    if (!path)
        co_return std::nullopt;
    auto readingTask = readOnWorkerThread(*path);
    const CatalogImportFileReading reading = co_await std::move(readingTask);
    co_return CatalogImportFileService::dataOf(reading);
}

} // namespace

CatalogImportFileService::CatalogImportFileService(std::shared_ptr<platform::FileChooser> chooser)
    : m_chooser(std::move(chooser))
{}

QCoro::Task<std::optional<CatalogImportFileData>> CatalogImportFileService::pickAndRead() const
{
    // Not a coroutine itself: m_chooser is copied during this call, and nothing touches the
    // service afterwards.
    return pickAndReadWith(m_chooser);
}

platform::FileChooserRequest CatalogImportFileService::fileRequest()
{
    return {
        .title = QStringLiteral("Select catalog import file"),
        .filters = {QStringLiteral("CSV or Excel (*.csv *.xlsx *.CSV *.XLSX)"),
                    QStringLiteral("CSV (*.csv *.CSV)"), QStringLiteral("Excel (*.xlsx *.XLSX)")},
    };
}

CatalogImportFileData CatalogImportFileService::dataOf(const CatalogImportFileReading &reading)
{
    if (!reading.succeeded()) {
        // A reader error of white space alone counts as no text, and gets the sentence without a
        // colon and detail.
        const QString text = reading.error.trimmed();
        if (text.isEmpty())
            throw CatalogImportFileException(QStringLiteral("تعذر قراءة ملف الاستيراد."));
        throw CatalogImportFileException(QStringLiteral("تعذر قراءة ملف الاستيراد: ") +
                                         CatalogImportReadMessages::sentenceOf(text));
    }
    return dataOfPayload(reading.payload);
}

CatalogImportFileData CatalogImportFileService::dataOfPayload(const QJsonValue &payload)
{
    try {
        if (!payload.isObject())
            throw CatalogImportFileException(QStringLiteral("صيغة نتيجة قراءة الملف غير صالحة."));
        const QJsonObject object = payload.toObject();
        CatalogImportFileData data;
        data.headers = CatalogImportFilePayloadParser::headers(object.value(QStringLiteral("headers")));
        data.rows = CatalogImportFilePayloadParser::rows(object.value(QStringLiteral("rows")));
        // The checks run in a fixed order, so a file with neither titles nor rows is reported as
        // having no titles.
        if (data.headers.isEmpty())
            throw CatalogImportFileException(QStringLiteral("الملف لا يحتوي على عناوين أعمدة."));
        // A lone title such as "name;price" means the line was never split into columns. With two
        // or more titles a separator inside one is accepted, since the split evidently worked.
        if (data.headers.size() == 1 && holdsSeparator(data.headers.first()))
            throw CatalogImportFileException(
                QStringLiteral("تعذر فصل أعمدة الملف. أعد حفظه بصيغة CSV UTF-8 أو XLSX صحيحة."));
        if (data.rows.isEmpty())
            throw CatalogImportFileException(QStringLiteral("الملف لا يحتوي على صفوف بيانات."));
        const QJsonValue fileName = object.value(QStringLiteral("file_name"));
        // A missing name and an explicit null both fall back to "import".
        data.fileName = fileName.isUndefined() || fileName.isNull() ? QStringLiteral("import")
                                                                    : json::recordText(fileName);
        // Only a JSON true counts; a missing value, 1 or the text "true" reads as false.
        data.truncated = object.value(QStringLiteral("truncated")) == QJsonValue(true);
        return data;
    } catch (const CatalogImportFileException &) {
        // This handler must come before the general one: CatalogImportFileException is itself a
        // std::exception, and its finished sentence would otherwise get the preparation prefix put
        // in front.
        throw;
    } catch (const std::exception &failure) {
        throw preparationFailure(failure);
    }
}

} // namespace korvi::services
