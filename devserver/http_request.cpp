/*
 * Derives the values that callers ask of a stored request. The JSON check rests on the media type,
 * which rests on the header lookup, and that compares names byte for byte, so both stored and
 * requested names must be lower case. Nothing is cached: each call walks the lists again.
 */
#include "devserver/http_request.h"

namespace korvi::devserver {

namespace {

QString formDecode(QByteArray part)
{
    // Pluses become spaces before percent-decoding, so an encoded plus survives: "a+b%2Bc" reads
    // as "a b+c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &lowerCaseName) const
{
    QByteArray joined;
    bool first = true;
    for (const auto &[name, value] : headers) {
        if (name != lowerCaseName)
            continue;
        // A flag, not a test for empty text, so an empty first value still gets its separator.
        if (!first)
            joined += ", ";
        joined += value;
        first = false;
    }
    return joined;
}

bool HttpRequest::hasHeader(const QByteArray &lowerCaseName) const
{
    for (const auto &entry : headers) {
        if (entry.first == lowerCaseName)
            return true;
    }
    return false;
}

QByteArray HttpRequest::mediaType() const
{
    QByteArray type = header("content-type");
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    return type.trimmed().toLower();
}

bool HttpRequest::isJsonBody() const
{
    const QByteArray type = mediaType();
    return type == "application/json" || type.endsWith("+json");
}

QList<std::pair<QString, QString>> HttpRequest::queryItems() const
{
    QList<std::pair<QString, QString>> items;
    if (rawQuery.isEmpty())
        return items;
    const QList<QByteArray> pairs = rawQuery.split('&');
    for (const QByteArray &pair : pairs) {
        if (pair.isEmpty())
            continue;
        // The first equals sign splits, so "a=b=c" is key "a", value "b=c".
        const qsizetype equals = pair.indexOf('=');
        const QString key = formDecode(equals < 0 ? pair : pair.left(equals));
        const QString value = equals < 0 ? QString() : formDecode(pair.mid(equals + 1));
        bool replaced = false;
        // A repeated key keeps its first place: "a=1&b=2&a=3" gives a=3, then b=2.
        for (auto &item : items) {
            if (item.first == key) {
                item.second = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            items.append({key, value});
    }
    return items;
}

} // namespace korvi::devserver
