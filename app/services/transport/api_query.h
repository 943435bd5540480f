#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace korvi::services {

// The query parameters of a request: one value per key, in the order the keys
// were first set. Setting a key again replaces its value in place, which is
// how the organisation query overrides same-named keys of the caller.
class ApiQuery final
{
public:
    using Item = std::pair<QString, QString>;

    ApiQuery() = default;
    ApiQuery(std::initializer_list<Item> items);

    // Reads an encoded query ("a=1&b=x%20y"); "+" reads as a space, as in a form.
    static ApiQuery fromEncoded(const QByteArray &encoded);

    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    std::optional<QString> value(const QString &key) const;
    bool isEmpty() const { return m_items.isEmpty(); }
    const QList<Item> &items() const { return m_items; }

    // Every byte outside the unreserved set is percent-encoded, "+" and the
    // delimiters included, so that the server reads back exactly the value
    // given; texts are encoded as UTF-8.
    QByteArray toEncoded() const;

    friend bool operator==(const ApiQuery &, const ApiQuery &) = default;

private:
    QList<Item> m_items;
};

} // namespace korvi::services
