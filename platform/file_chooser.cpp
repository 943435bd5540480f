/*
 * Answers each request from the queue at once, or parks its promise in m_pending until
 * answerPending ends it, oldest first.
 */
#include "file_chooser.h"

namespace korvi::platform {

void FakeFileChooser::answerPending(std::optional<QString> path)
{
    // With nothing waiting, the path is dropped, not queued for a later request.
    if (m_pending.isEmpty())
        return;
    const auto promise = m_pending.takeFirst();
    promise->addResult(std::move(path));
    promise->finish();
}

QFuture<std::optional<QString>> FakeFileChooser::chooseExistingFile(const FileChooserRequest &request)
{
    m_requests.append(request);
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> future = promise->future();
    if (m_answers.isEmpty()) {
        // Shared ownership keeps the promise, and so the future, open after return.
        m_pending.append(promise);
    } else {
        promise->addResult(m_answers.takeFirst());
        promise->finish();
    }
    return future;
}

} // namespace korvi::platform
