#pragma once

#include "app/services/transport/api_reply_watch.h"

#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <memory>

namespace korvi::services {

// The thread that streamed downloads (requests whose answer goes to a file)
// run on, with a network manager of its own. A bootstrap answer is hundreds
// of megabytes: handed from Qt's network thread to a reply on the
// interface thread, each piece cost that thread tens of milliseconds of
// copying and page faults. Here the reply, its reads and the file's writes
// all stay on this thread, and the interface thread only learns the outcome.
//
// Started on first use; it ends with the application object.
class ApiDownloadThread final
{
public:
    // Sends the hop from the download thread and watches its reply there
    // (see watchReply); the caller resumes on its own thread with the
    // outcome. Abandoning `control` aborts the reply on the download thread.
    static QCoro::Task<ApiReplyOutcome> watch(QNetworkRequest request, ApiReplyHop hop,
                                              std::shared_ptr<ApiReplyControl> control);
};

} // namespace korvi::services
