#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvi::services {

// A multipart/form-data body built in memory, so that it can be sent like
// any other write (one attempt, never re-sent by the HTTP layer).
class MultipartForm final
{
public:
    struct Encoded
    {
        QByteArray contentType;
        QByteArray body;
    };

    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QByteArray &contentType,
                 const QByteArray &content);
    bool isEmpty() const { return m_parts.isEmpty(); }

    // A fresh random boundary that occurs in no part.
    Encoded encode() const;

    // A name or file name as the content of a quoted header parameter: '"',
    // '\' and control characters are percent-escaped, so a file name cannot
    // close the quotes or start a header line of its own.
    static QByteArray quotedParameter(const QString &value);

private:
    struct Part
    {
        QString name;
        std::optional<QString> fileName;
        QByteArray contentType;
        QByteArray content;
    };
    QList<Part> m_parts;
};

} // namespace korvi::services
