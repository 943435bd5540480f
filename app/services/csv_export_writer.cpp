#include "csv_export_writer.h"

#include "app/models/worker_thread_work.h"
#include "app/ui/formats/left_to_right_run.h"
#include "platform/standard_folders.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>
#include <optional>

namespace korvi::services {

namespace {

// The characters that make a spreadsheet read a cell as a formula.
bool startsLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

} // namespace

// --- the format -------------------------------------------------------------

CsvDocument &CsvDocument::addTitles(const QStringList &titles)
{
    QList<CsvCell> cells;
    cells.reserve(titles.size());
    for (const QString &title : titles)
        cells.append(CsvCell::of(title));
    return addRow(cells);
}

CsvDocument &CsvDocument::addRow(const QList<CsvCell> &cells)
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            m_text.append(QLatin1Char(','));
        m_text.append(escape(cells.at(i)));
    }
    m_text.append(QLatin1Char('\n'));
    return *this;
}

CsvDocument &CsvDocument::addEmptyLine()
{
    m_text.append(QLatin1Char('\n'));
    return *this;
}

QString CsvDocument::escape(const CsvCell &cell)
{
    QString text = cell.text;
    if (!cell.number && startsLikeFormula(text))
        text.prepend(QLatin1Char('\''));
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QByteArray CsvDocument::toUtf8() const
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + m_text.toUtf8();
}

// --- the file ---------------------------------------------------------------

CsvExportError::CsvExportError(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{}

CsvExportWriter::CsvExportWriter(const platform::StandardFolders &folders)
    : m_folders(folders)
{}

QString CsvExportWriter::timeStamp(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss-zzz"));
}

QString CsvExportWriter::newFilePath(const QString &prefix, const QDateTime &localTime) const
{
    QString folder = m_folders.downloads();
    if (folder.isEmpty())
        folder = m_folders.documents();
    if (folder.isEmpty())
        throw CsvExportError(QStringLiteral("لم يحدد النظام مجلداً للتنزيلات أو للمستندات."));
    const QString name = prefix + QLatin1Char('-') + timeStamp(localTime) + QStringLiteral(".csv");
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

namespace {

// Writes the bytes as the file at `path` in one step; the reason in Arabic
// when that failed, leaving no file. Touches nothing shared: it runs on a
// worker thread.
std::optional<QString> saveFile(const QString &path, const QByteArray &bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("مجلد الحفظ غير موجود: ") + korvi::ui::leftToRightRun(folder);

    QSaveFile file(path);
    // Where the folder forbids the temporary file, writing in place would
    // leave a half file behind: the write fails instead.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("تعذر إنشاء الملف ") + korvi::ui::leftToRightRun(path) + QStringLiteral(": ") +
               file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("تعذرت كتابة الملف ") + korvi::ui::leftToRightRun(path) + QStringLiteral(": ") +
               reason;
    }
    // commit() flushes to disk and renames over the old file in one step.
    if (!file.commit())
        return QStringLiteral("تعذر حفظ الملف ") + korvi::ui::leftToRightRun(path) + QStringLiteral(": ") +
               file.errorString();
    return std::nullopt;
}

// A free coroutine owning its path and bytes.
QCoro::Task<QString> saveInBackground(QString path, QByteArray bytes)
{
    auto saving = onWorkerThread([path, bytes] { return saveFile(path, bytes); });
    const std::optional<QString> failure = co_await std::move(saving);
    if (failure)
        throw CsvExportError(*failure);
    co_return path;
}

} // namespace

QString CsvExportWriter::write(const QString &prefix, const CsvDocument &document) const
{
    const QString path = newFilePath(prefix, QDateTime::currentDateTime());
    if (const std::optional<QString> failure = saveFile(path, document.toUtf8()))
        throw CsvExportError(*failure);
    return path;
}

QCoro::Task<QString> CsvExportWriter::writeInBackground(const QString &prefix,
                                                        const CsvDocument &document) const
{
    // Not a coroutine itself: the name and the bytes are made before the
    // caller's first wait, and a missing folder fails at the call.
    return saveInBackground(newFilePath(prefix, QDateTime::currentDateTime()), document.toUtf8());
}

} // namespace korvi::services
