#pragma once

#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_query.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvi::services {

class ApiAnswerFile;

// What a client declares about one request; the pipeline does the rest.
struct ApiRequest
{
    enum class Organization {
        // The organisation query of `pharmacyId`, else of the active scope,
        // added after the path's and the caller's parameters, replacing them.
        Added,
        // The query becomes exactly the organisation query (team client).
        Only,
        // Fixed URI, no organisation query (sign-in and account).
        None,
    };

    QByteArray verb = "GET";
    // Appended to the API base as text; begins with "/", path parameters
    // already encoded; may carry parameters of its own after "?".
    QString path;
    ApiQuery query;
    Organization organization = Organization::Added;
    std::optional<qint64> pharmacyId;
    // Sent with "Content-Type: application/json" when present.
    std::optional<QByteArray> jsonBody;
    // Changes state on the server: write limit and texts, never re-sent.
    bool mutation = false;
    bool withToken = true;
    // Overrides the pipeline's policy for this request (for example the
    // session check's shorter limit).
    std::optional<ApiClientPolicy> policy;
    // Raw headers set after the pipeline's own, replacing one of the same
    // name (the sync pushes' lease header, a token the caller holds itself).
    QList<std::pair<QByteArray, QByteArray>> headers;
    // send() hands on an answer outside 200-299 instead of throwing, for
    // callers that read the error body's own fields (the sync engine reads
    // its "code").
    bool acceptErrorStatus = false;
    // A write that may go over a connection its pipeline's writes kept
    // open, for writes sent back to back whose callers send a failed one
    // again themselves under the same operation id, which the server
    // applies once (the sync engine's pushes). It is still sent once: a
    // connection the server closes before answering fails the write (see
    // SingleAttemptUploadDevice). Other writes get a connection each.
    bool reuseConnection = false;

    // A 2xx body is written into this file as it arrives, under the file's
    // own limit, instead of being held and parsed; the response then carries
    // only its status. Other answers are read as usual.
    std::shared_ptr<ApiAnswerFile> answerFile;

    // Called on the caller's thread while a 2xx body goes to `answerFile`:
    // the bytes in the file so far and the answer's announced length (0
    // when it gave none). Coalesced to one call per
    // ApiRequestPipeline::answerProgressInterval at most, only when the
    // count moved, and once more when the body is complete. Must not throw.
    std::function<void(qint64 received, qint64 total)> onAnswerProgress;

    // An address the server named (an update package's link), used as it
    // is instead of the API base and `path`: no organisation query, and
    // `query` is not added. Refused unsent unless https, or http to this
    // machine, like the API base itself; redirects are followed only within
    // its own origin. The sign-in token, and an "Authorization" header in
    // `headers`, go only to the API's origin, never to another.
    QUrl absoluteUrl;

    // The body of every answer, whatever its status, is only counted as it
    // arrives (its size as UTF-8 text, in ApiResponse::countedBytes) and
    // let go: for callers that need the size and not the content, however
    // large. Nothing of it is held, so the answer limit does not apply.
    bool countAnswerOnly = false;

    static ApiRequest read(QString path, ApiQuery query = {});
    static ApiRequest change(QByteArray verb, QString path, const QJsonObject &body);
    static ApiRequest change(QByteArray verb, QString path);
    // A GET of an address the server named (see absoluteUrl), without the
    // sign-in token.
    static ApiRequest readFrom(QUrl url);
};

} // namespace korvi::services
