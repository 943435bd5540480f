/*
 * Decoding works on the raw bytes twice with two parsers. The Qt parser fills the object that
 * callers read, and an order-keeping parser looks at the same bytes again when a failure text has
 * to be chosen. An answer is first decoded without judging its status. The status check then
 * throws for anything outside 200-299, and the object and member checks narrow down what is left.
 * The raw body therefore has to travel with the decoded answer until the status check is done.
 */
#include "app/services/transport/api_response_reader.h"

#include "app/services/transport/api_exception.h"
#include "app/services/transport/api_format_exception.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <nlohmann/json.hpp>

namespace korvi::services {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The text form of a value as the server meant it: strings unquoted,
// numbers in decimal, anything else as compact JSON.
QString textOf(const OrderedJson &value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // Without the replace handler dump() throws on a string that is not valid UTF-8; with it the
    // bad bytes become the replacement character, so an error text can still be built.
    return QString::fromStdString(value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

bool isJsonText(const QByteArray &body)
{
    // Checks the syntax without building a value and without throwing.
    return OrderedJson::accept(body.constBegin(), body.constEnd());
}

} // namespace

ApiResponse ApiResponseReader::decode(int status, QByteArray body, const ApiClientPolicy &policy)
{
    ApiResponse response;
    response.status = status;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        response.object = document.object();
        response.bodyIsObject = true;
    } else {
        // QJsonDocument holds an object or an array at its top, so a bare value such as 42 needs
        // the second parser to count as JSON and get the non-object text.
        const bool json = error.error == QJsonParseError::NoError || isJsonText(body);
        response.object = QJsonObject{
            {QStringLiteral("message"), json ? policy.nonObjectBodyText : policy.unreadableBodyText}};
    }
    // Moved last, because both parsers above read the bytes.
    response.body = std::move(body);
    return response;
}

QString ApiResponseReader::errorText(const QByteArray &body, int status, const ApiClientPolicy &policy)
{
    // The final false turns exceptions off: broken input comes back as a discarded value, tested
    // next.
    const OrderedJson root = OrderedJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (root.is_discarded()) {
        return policy.unreadableBodyText;
    }
    if (!root.is_object()) {
        return policy.nonObjectBodyText;
    }
    const FailureKind kind = failureKindOfStatus(status);
    // Only the first entry of "errors" counts, even when a later one holds texts.
    const auto errors = root.find("errors");
    // The emptiness test comes before begin() is dereferenced; an empty "errors" falls through to
    // "message".
    if (errors != root.end() && errors->is_object() && !errors->empty()) {
        const OrderedJson &first = errors->begin().value();
        if (first.is_array() && !first.empty()) {
            const QString text = textOf(first.front()).trimmed();
            if (readsAsArabic(text))
                return text;
            // For {"errors":{"phone":["Required"]}} the text is not Arabic, so the sentence is
            // built from the key "phone" and the kind of the status.
            return fieldFailureSentence(QString::fromStdString(errors->begin().key()),
                                        policy.sentences.of(kind));
        }
    }
    const auto message = root.find("message");
    if (message != root.end() && !message->is_null()) {
        return failureSentence(textOf(*message), kind, policy.sentences);
    }
    return policy.sentences.other;
}

void ApiResponseReader::ensureOk(const ApiResponse &response, const ApiClientPolicy &policy)
{
    if (response.status >= 200 && response.status <= 299) {
        return;
    }
    throw ApiException(errorText(response.body, response.status, policy), response.status);
}

QJsonObject ApiResponseReader::requireObject(const ApiResponse &response, const ApiClientPolicy &policy,
                                             bool mutation)
{
    if (response.bodyIsObject) {
        return response.object;
    }
    // A change that got a 2xx was applied; the caller only cannot read how.
    throw ApiFormatException(response.object.value(QStringLiteral("message")).toString(),
                             mutation && policy.changesMarkOutcomeUncertain);
}

void ApiResponseReader::requireMembers(const QJsonObject &body, const QList<const char *> &keys,
                                       const ApiClientPolicy &policy)
{
    // One stated key is enough: with the keys id and name, {"id":null,"name":"x"} passes. An empty
    // key list throws.
    for (const char *key : keys) {
        const QJsonValue value = body.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            return;
    }
    throw ApiFormatException(policy.unreadableBodyText);
}

} // namespace korvi::services
