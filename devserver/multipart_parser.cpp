/*
 * Reads the boundary out of the content type, then walks the body from one delimiter to the next
 * and cuts out the part between them. The header lines of a part give its name, file name and
 * type, while its data is copied byte for byte. A break in the structure gives no list at all
 * instead of the parts read so far.
 */
#include "devserver/multipart_parser.h"

namespace korvi::devserver {

namespace {

QByteArray boundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    if (params.isEmpty() || params.first().trimmed().toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params[i].trimmed();
        if (!param.toLower().startsWith("boundary="))
            continue;
        // Cut from the original text, because a boundary is case-sensitive; the lower-cased copy
        // serves the test of the parameter name.
        QByteArray value = param.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// Value of name="..." in a Content-Disposition header.
std::optional<QString> dispositionParam(const QByteArray &header, const QByteArray &key)
{
    const QByteArray needle = key + "=";
    qsizetype from = 0;
    while (true) {
        const qsizetype at = header.indexOf(needle, from);
        if (at < 0)
            return std::nullopt;
        // Must start a parameter, so that "filename=" does not match "name=".
        const bool starts = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ';
        // Moves past the hit before judging it, so a rejected match is not found again and the
        // loop ends.
        from = at + needle.size();
        if (!starts)
            continue;
        if (from < header.size() && header[from] == '"') {
            const qsizetype end = header.indexOf('"', from + 1);
            if (end < 0)
                return std::nullopt;
            return QString::fromUtf8(header.mid(from + 1, end - from - 1));
        }
        qsizetype end = header.indexOf(';', from);
        if (end < 0)
            end = header.size();
        return QString::fromUtf8(header.mid(from, end - from).trimmed());
    }
}

} // namespace

std::optional<QList<MultipartParser::Part>> MultipartParser::parse(const QByteArray &contentType,
                                                                   const QByteArray &body)
{
    const QByteArray boundary = boundaryOf(contentType);
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    if (position < 0)
        return std::nullopt;

    QList<Part> parts;
    while (true) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            return parts;
        if (body.mid(position, 2) != "\r\n")
            return std::nullopt;
        position += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", position);
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> headerLines = body.mid(position, headEnd - position).split('\n');
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and stays out of the data.
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), headEnd + 4);
        if (next < 0)
            return std::nullopt;

        Part part;
        for (QByteArray line : headerLines) {
            line = line.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = dispositionParam(value, "name").value_or(QString());
                part.filename = dispositionParam(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        // For "--b", a break, "H: v", an empty line, "hi", a break and "--b--", headEnd is 9 and
        // next is 15: two bytes from offset 13.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Skips the line break, which leaves position on the delimiter as the top of the loop
        // expects.
        position = next + 2;
    }
}

} // namespace korvi::devserver
