/*
 * Collects fields and files in the order they were added and writes them out as one byte array.
 * Encoding first settles on a boundary that no content holds, then frames each part with it. The
 * returned content type names that same boundary, so the two results have to be sent together.
 */
#include "app/services/transport/multipart_form.h"

#include <QRandomGenerator>

namespace korvi::services {

namespace {

QByteArray randomBoundary()
{
    // 24 bytes are filled as six 32-bit numbers and become 48 hex digits.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QByteArrayLiteral("----korvi-") + bytes.toHex();
}

QByteArray headerSafe(const QByteArray &value)
{
    QByteArray safe;
    for (const char c : value) {
        // The cast keeps bytes from 0x80 up, which are negative where char is signed. Dropping CR
        // and LF keeps the value on one header line.
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            safe += c;
        }
    }
    return safe;
}

} // namespace

void MultipartForm::addField(const QString &name, const QString &value)
{
    m_parts.append(Part{name, std::nullopt, QByteArray(), value.toUtf8()});
}

void MultipartForm::addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                            const QByteArray &content)
{
    m_parts.append(Part{name, fileName, contentType, content});
}

QByteArray MultipartForm::quotedParameter(const QString &value)
{
    QByteArray escaped;
    for (const char c : value.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f) {
            escaped += '%';
            // A line feed becomes %0A: the padding gives two digits even for a value below 16.
            escaped += QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
        } else {
            escaped += c;
        }
    }
    return escaped;
}

MultipartForm::Encoded MultipartForm::encode() const
{
    QByteArray boundary;
    bool clash = true;
    while (clash) {
        boundary = randomBoundary();
        clash = false;
        for (const Part &part : m_parts) {
            // A clash in one part is enough to draw a new boundary for the whole form.
            clash = clash || part.content.contains(boundary);
        }
    }

    QByteArray body;
    for (const Part &part : m_parts) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedParameter(part.name) + '"';
        if (part.fileName) {
            body += "; filename=\"" + quotedParameter(*part.fileName) + '"';
        }
        body += "\r\n";
        if (part.fileName || !part.contentType.isEmpty()) {
            // A type left empty after the filtering falls back to the generic one.
            const QByteArray type = headerSafe(part.contentType);
            body +=
                "Content-Type: " + (type.isEmpty() ? QByteArrayLiteral("application/octet-stream") : type) +
                "\r\n";
        }
        body += "\r\n";
        body += part.content;
        // This line break belongs to the delimiter that follows, not to the content.
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return Encoded{"multipart/form-data; boundary=" + boundary, body};
}

} // namespace korvi::services
