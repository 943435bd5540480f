/*
 * Builds the common shapes of ApiRequest; whatever a factory leaves alone keeps the struct's
 * default, so read() and readFrom() give GETs that are not marked as mutations.
 */
#include "app/services/transport/api_request.h"

#include <QJsonDocument>

namespace korvi::services {

ApiRequest ApiRequest::read(QString path, ApiQuery query)
{
    ApiRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

ApiRequest ApiRequest::change(QByteArray verb, QString path, const QJsonObject &body)
{
    ApiRequest request = change(std::move(verb), std::move(path));
    // An empty object still sets a body, "{}", whereas the overload without one leaves jsonBody
    // unset and so declares no JSON content type.
    request.jsonBody = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

ApiRequest ApiRequest::change(QByteArray verb, QString path)
{
    ApiRequest request;
    request.verb = std::move(verb);
    request.path = std::move(path);
    request.mutation = true;
    return request;
}

ApiRequest ApiRequest::readFrom(QUrl url)
{
    ApiRequest request;
    request.absoluteUrl = std::move(url);
    request.organization = Organization::None;
    request.withToken = false;
    return request;
}

} // namespace korvi::services
