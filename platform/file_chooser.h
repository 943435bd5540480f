#pragma once

#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace korvi::platform {

// What the user is asked for: the dialog's title and its file-type filters in
// Qt's form ("CSV (*.csv *.CSV)"), the first of them selected.
struct FileChooserRequest
{
    QString title;
    QStringList filters;
};

// Lets the user choose one existing file to open. The answer arrives later,
// so the window keeps running while the dialog is shown.
class FileChooser
{
public:
    virtual ~FileChooser() = default;

    // The chosen file's full path; none when the user cancelled.
    virtual QFuture<std::optional<QString>> chooseExistingFile(const FileChooserRequest &request) = 0;
};

// Answers from a queue the test fills. With nothing queued the answer waits
// until the test gives it with `answerPending`.
class FakeFileChooser final : public FileChooser
{
public:
    void queueAnswer(std::optional<QString> path) { m_answers.append(std::move(path)); }
    const QList<FileChooserRequest> &requests() const { return m_requests; }
    qsizetype pendingCount() const { return m_pending.size(); }

    // Ends the oldest waiting request with `path`.
    void answerPending(std::optional<QString> path);

    QFuture<std::optional<QString>> chooseExistingFile(const FileChooserRequest &request) override;

private:
    QList<FileChooserRequest> m_requests;
    QList<std::optional<QString>> m_answers;
    QList<std::shared_ptr<QPromise<std::optional<QString>>>> m_pending;
};

} // namespace korvi::platform
