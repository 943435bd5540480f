#include "csv_export_writer.h"

#include "app/ui/left_to_right_run.h"
#include "platform/standard_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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

QString CsvExportWriter::write(const QString &prefix, const CsvDocument &document) const
{
    const QString path = newFilePath(prefix, QDateTime::currentDateTime());
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw CsvExportError(QStringLiteral("مجلد الحفظ غير موجود: ") + korvi::ui::leftToRightRun(folder));

    QSaveFile file(path);
    // Where the folder forbids the temporary file, writing in place would
    // leave a half file behind: the write fails instead.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw CsvExportError(QStringLiteral("تعذر إنشاء الملف ") + korvi::ui::leftToRightRun(path) +
                             QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = document.toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw CsvExportError(QStringLiteral("تعذرت كتابة الملف ") + korvi::ui::leftToRightRun(path) +
                             QStringLiteral(": ") + reason);
    }
    // commit() flushes to disk and renames over the old file in one step.
    if (!file.commit())
        throw CsvExportError(QStringLiteral("تعذر حفظ الملف ") + korvi::ui::leftToRightRun(path) +
                             QStringLiteral(": ") + file.errorString());
    return path;
}

} // namespace korvi::services
