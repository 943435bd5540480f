#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvi::devserver {

// Splits a multipart/form-data body into its parts.
class MultipartParser final
{
public:
    struct Part
    {
        QString name;
        std::optional<QString> filename;
        QByteArray contentType;
        QByteArray data;
    };

    // Nothing when the content type has no boundary or the body is not
    // well formed.
    static std::optional<QList<Part>> parse(const QByteArray &contentType, const QByteArray &body);
};

} // namespace korvi::devserver
