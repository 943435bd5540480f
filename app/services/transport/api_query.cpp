/*
 * Parses and writes URL query strings through one ordered list of decoded key/value pairs.
 * Construction and parsing both go through set(), so a repeated key keeps its first position and
 * takes its last value: "a=1&b=2&a=3" is written back as "a=3&b=2".
 */
#include "app/services/transport/api_query.h"

#include <QUrl>

namespace korvi::services {

namespace {

QString decodeComponent(QByteArray component)
{
    // Must precede percent-decoding: "a%2Bb+c" gives "a+b c", whereas the reverse order would turn
    // the encoded plus into a space too.
    component.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(component));
}

} // namespace

ApiQuery::ApiQuery(std::initializer_list<Item> items)
{
    for (const Item &item : items) {
        set(item.first, item.second);
    }
}

ApiQuery ApiQuery::fromEncoded(const QByteArray &encoded)
{
    ApiQuery query;
    for (const QByteArray &pair : encoded.split('&')) {
        if (pair.isEmpty()) {
            continue;
        }
        // Only the first "=" separates, so "a=b=c" gives the value "b=c".
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0) {
            // A bare "flag" is kept with an empty value and written back as "flag=".
            query.set(decodeComponent(pair), QString());
        } else {
            query.set(decodeComponent(pair.left(equals)), decodeComponent(pair.mid(equals + 1)));
        }
    }
    return query;
}

void ApiQuery::set(const QString &key, const QString &value)
{
    for (Item &item : m_items) {
        if (item.first == key) {
            item.second = value;
            return;
        }
    }
    m_items.append({key, value});
}

void ApiQuery::remove(const QString &key)
{
    m_items.removeIf([&key](const Item &item) { return item.first == key; });
}

std::optional<QString> ApiQuery::value(const QString &key) const
{
    for (const Item &item : m_items) {
        if (item.first == key) {
            return item.second;
        }
    }
    return std::nullopt;
}

QByteArray ApiQuery::toEncoded() const
{
    QByteArray encoded;
    for (const Item &item : m_items) {
        // Even an item with an empty key adds "=", so only the first goes without a separator.
        if (!encoded.isEmpty()) {
            encoded += '&';
        }
        encoded += QUrl::toPercentEncoding(item.first);
        encoded += '=';
        encoded += QUrl::toPercentEncoding(item.second);
    }
    return encoded;
}

} // namespace korvi::services
