#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <stdexcept>

namespace korvi::platform {
class StandardFolders;
}

namespace korvi::services {

// One field of a CSV line. A text field is neutralised against formula
// injection when it is written; a number field never is, so "-3" stays a
// number for the spreadsheet.
struct CsvCell
{
    QString text;
    bool number = false;

    static CsvCell of(const QString &text) { return {text, false}; }
    static CsvCell of(qint64 value) { return {QString::number(value), true}; }
};

// The content of one export in the system's one CSV format: UTF-8 with the
// byte-order mark, every field in double quotes (inner quotes doubled),
// fields joined by "," and every line, the last one too, ended by a single
// line feed. A text field that begins with "=", "+", "-", "@", a tab or a
// carriage return gets a leading "'" so that a spreadsheet never runs it as
// a formula. Every export of the program writes through this type.
class CsvDocument final
{
public:
    // A line of text fields (titles, labels).
    CsvDocument &addTitles(const QStringList &titles);
    CsvDocument &addRow(const QList<CsvCell> &cells);
    // A line feed alone.
    CsvDocument &addEmptyLine();

    // The quoted field as written in the file.
    static QString escape(const CsvCell &cell);

    // The whole file: the mark, then the lines.
    QByteArray toUtf8() const;

private:
    QString m_text;
};

// Why an export could not be written: an Arabic sentence for the screen.
class CsvExportError final : public std::runtime_error
{
public:
    explicit CsvExportError(const QString &message);
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Writes export files into the user's Downloads folder, or the documents
// folder when the system names no Downloads folder. The folder is not
// created. A file is written whole or not at all (QSaveFile): a full disk
// or a locked file leaves no half file, and the old file of that name, if
// any, stays until the new one is complete.
class CsvExportWriter final
{
public:
    // `folders` must outlive the writer.
    explicit CsvExportWriter(const platform::StandardFolders &folders);

    // The local time stamp of a file name: "2025-03-07T14-05-09-123".
    // Milliseconds are the finest Qt keeps, so two exports within one
    // millisecond share a name and the second replaces the first.
    static QString timeStamp(const QDateTime &localTime);

    // The folder and "<prefix>-<time stamp>.csv"; throws CsvExportError when
    // the system names neither folder.
    QString newFilePath(const QString &prefix, const QDateTime &localTime) const;

    // Writes the document under a new name made now and returns the path.
    // Throws CsvExportError when the folder or the write fails.
    QString write(const QString &prefix, const CsvDocument &document) const;
    // The same, with the file written on a worker thread: the name is made
    // and the document encoded at the call, so the writer (and its folders)
    // are not used once the task waits. Ends with the path, or fails with
    // CsvExportError.
    QCoro::Task<QString> writeInBackground(const QString &prefix, const CsvDocument &document) const;

private:
    const platform::StandardFolders &m_folders;
};

} // namespace korvi::services
