/*
 * Builds answers and keeps their headers. An error is put together as a JSON object and passed
 * down through json() to raw(), where status, content type and body are set, so a change in raw()
 * reaches all three. Headers are matched without regard to case, both when set and when read.
 */
#include "devserver/http_response.h"

namespace korvi::devserver {

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &entry : headers) {
        // A match is overwritten in place, so the name keeps the spelling and position it was
        // first given: setting "content-type" after "Content-Type" changes just the value.
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    }
    // An absent header and one set to an empty value look alike to the caller.
    return {};
}

HttpResponse HttpResponse::json(int status, const Json &body)
{
    return raw(status, "application/json; charset=utf-8", dumpJson(body));
}

HttpResponse HttpResponse::error(int status, const QString &message, const FieldErrors &errors)
{
    Json body = Json::object();
    body["message"] = toStd(message);
    if (!errors.empty()) {
        Json fields = Json::object();
        for (const auto &[field, texts] : errors) {
            // Messages go out as a list even when there is one: field "name" with "Required"
            // becomes "name": ["Required"]. A field listed twice keeps its later list.
            Json list = Json::array();
            for (const QString &text : texts)
                list.push_back(toStd(text));
            fields[toStd(field)] = std::move(list);
        }
        body["errors"] = std::move(fields);
    }
    return json(status, body);
}

HttpResponse HttpResponse::raw(int status, const QByteArray &contentType, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    // Everything not set here keeps its default, so the answer is delivered normally unless the
    // caller changes that.
    response.setHeader("Content-Type", contentType);
    response.body = body;
    return response;
}

QByteArray HttpResponse::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    // An unlisted code still gets a phrase, so 418 goes out as "Status".
    default:
        return "Status";
    }
}

} // namespace korvi::devserver
