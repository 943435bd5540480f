#include "database_json.h"

#include "offline_database_exception.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace korvi::offline {

namespace {

// Writes JSON text byte for byte as QJsonDocument's compact form does
// (keys in the object's order, the same escapes, integers as integers,
// doubles in their shortest form, a non-finite one as null), without its
// copies of the document and a new array for every string and number: a
// queued sale writes three records, and Qt's writer was the largest part of
// the sale's work on the database thread. A text Qt would treat specially
// (a UTF-16 surrogate) makes the caller fall back to Qt's
// writer for the whole value.
class CompactJsonWriter
{
public:
    CompactJsonWriter() { m_out.reserve(1024); }

    // A copy of the exact size: a record may be held long after (a copy of
    // the inventory encodes every item before writing them).
    QByteArray take() const { return QByteArray(m_out.constData(), m_out.size()); }

    bool value(const QJsonValue &value)
    {
        switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            m_out.append("null", 4);
            return true;
        case QJsonValue::Bool:
            m_out.append(value.toBool() ? "true" : "false");
            return true;
        case QJsonValue::Double:
            number(value);
            return true;
        case QJsonValue::String:
            return string(value.toString());
        case QJsonValue::Array:
            return array(value.toArray());
        case QJsonValue::Object:
            return object(value.toObject());
        }
        return false;
    }

    bool object(const QJsonObject &object)
    {
        m_out.append('{');
        bool first = true;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (!first)
                m_out.append(',');
            first = false;
            if (!string(it.key()))
                return false;
            m_out.append(':');
            if (!value(it.value()))
                return false;
        }
        m_out.append('}');
        return true;
    }

    bool array(const QJsonArray &array)
    {
        m_out.append('[');
        bool first = true;
        for (const QJsonValue &element : array) {
            if (!first)
                m_out.append(',');
            first = false;
            if (!value(element))
                return false;
        }
        m_out.append(']');
        return true;
    }

private:
    void number(const QJsonValue &value)
    {
        // A number keeps whether it is an integer (QJsonValue calls both Double).
        const QCborValue stored = QCborValue::fromJsonValue(value);
        if (stored.isInteger()) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, stored.toInteger());
            m_out.append(digits, written.ptr - digits);
            return;
        }
        const double d = stored.toDouble();
        if (std::isfinite(d))
            m_out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        else
            m_out.append("null", 4);
    }

    // Written straight into room made for the longest form (six bytes a
    // character, "\u00XX"), then cut to what was written: a byte at a time
    // through the array's own append was most of the writer's cost.
    bool string(QStringView text)
    {
        static constexpr char hex[] = "0123456789abcdef";
        const qsizetype start = m_out.size();
        m_out.resize(start + 2 + 6 * text.size());
        char *out = m_out.data() + start;
        *out++ = '"';
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                if (u >= 0x20 && u != u'"' && u != u'\\') {
                    *out++ = char(u);
                    continue;
                }
                *out++ = '\\';
                switch (u) {
                case u'"':
                    *out++ = '"';
                    break;
                case u'\\':
                    *out++ = '\\';
                    break;
                case 0x8:
                    *out++ = 'b';
                    break;
                case 0xc:
                    *out++ = 'f';
                    break;
                case 0xa:
                    *out++ = 'n';
                    break;
                case 0xd:
                    *out++ = 'r';
                    break;
                case 0x9:
                    *out++ = 't';
                    break;
                default:
                    *out++ = 'u';
                    *out++ = '0';
                    *out++ = '0';
                    *out++ = hex[u >> 4];
                    *out++ = hex[u & 0xf];
                }
            } else if (u < 0x800) {
                *out++ = char(0xc0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (u >= 0xd800 && u < 0xe000) {
                return false;
            } else {
                *out++ = char(0xe0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            }
        }
        *out++ = '"';
        m_out.truncate(out - m_out.constData());
        return true;
    }

    QByteArray m_out;
};

QByteArray qtCompactJson(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument holds only objects and lists: write a scalar inside a
    // one-element list and strip the brackets.
    const QByteArray wrapped =
        QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

QByteArray encodeDatabaseJson(const QJsonValue &value)
{
    CompactJsonWriter writer;
    if (writer.value(value))
        return writer.take();
    return qtCompactJson(value);
}

QJsonObject filledObject(const QJsonObject &shape,
                         std::initializer_list<std::pair<QLatin1String, QJsonValue>> fields)
{
    QJsonObject object = shape;
    for (const auto &[key, value] : fields)
        object.insert(key, value);
    return object;
}

QJsonObject shapeOf(std::initializer_list<std::pair<QLatin1String, QJsonValue>> fields)
{
    QJsonObject shape;
    for (const auto &field : fields)
        shape.insert(field.first, QJsonValue());
    return shape;
}

QJsonValue decodeDatabaseJson(const QByteArray &text)
{
    // A record (most stored values) is read as it stands; any other value
    // inside a one-element list, since QJsonDocument holds only objects and
    // lists.
    if (text.startsWith('{')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            return document.object();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    const QJsonArray list = document.array();
    if (error.error != QJsonParseError::NoError || list.size() != 1)
        throw OfflineDatabaseException(QStringLiteral("stored JSON does not decode: %1")
                                           .arg(error.error != QJsonParseError::NoError
                                                    ? error.errorString()
                                                    : QStringLiteral("not one value")));
    return list.first();
}

} // namespace korvi::offline
