#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace korvi::devserver {

// The server writes every JSON answer with nlohmann's ordered object, because
// some answers (validation errors) must keep their key order on the wire,
// which QJsonObject cannot do.
using Json = nlohmann::ordered_json;

std::string toStd(const QString &text);
QString fromStd(const std::string &text);

// Compact UTF-8 text; invalid UTF-8 inside strings is replaced instead of
// throwing, so a hostile request body can never break an answer.
QByteArray dumpJson(const Json &value);

// The parsed document, or nothing when the bytes are not JSON.
std::optional<Json> parseJson(const QByteArray &bytes);

// Text of a JSON string member, or nothing when absent or not a string.
std::optional<QString> stringMember(const Json &object, const char *key);
// Integer member; a number with a fraction or another type gives nothing.
std::optional<qint64> integerMember(const Json &object, const char *key);

} // namespace korvi::devserver
