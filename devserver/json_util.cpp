/*
 * Converts between Qt's text and byte types and nlohmann JSON values, and reads typed members out
 * of a parsed object. Bytes that fail to parse, and members that are absent or of the wrong type,
 * come back as an empty optional, so callers test the result instead of catching exceptions.
 */
#include "devserver/json_util.h"

#include <limits>

namespace korvi::devserver {

std::string toStd(const QString &text)
{
    return text.toStdString();
}

QString fromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

QByteArray dumpJson(const Json &value)
{
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::optional<Json> parseJson(const QByteArray &bytes)
{
    // The last argument turns parse exceptions off; a syntax error then yields a discarded value,
    // which has to be tested for before use.
    Json parsed = Json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<QString> stringMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

std::optional<qint64> integerMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_unsigned()) {
        const auto value = it->get<quint64>();
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    return std::nullopt;
}

} // namespace korvi::devserver
