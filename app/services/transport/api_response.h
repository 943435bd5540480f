#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace korvi::services {

// One answer of the server as the pipeline hands it on.
struct ApiResponse
{
    int status = 0;
    QByteArray body;
    // The body when it is a JSON object; otherwise {"message": <the policy's
    // text for an unreadable answer>}, so that error texts read the same way.
    QJsonObject object;
    bool bodyIsObject = false;
    // For a request that only counts its answer: the body's size as UTF-8
    // text (the body itself is empty).
    qint64 countedBytes = 0;
};

} // namespace korvi::services
