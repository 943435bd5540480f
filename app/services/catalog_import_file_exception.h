#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::services {

// The import file reader's one failure. `message` is the final Arabic
// sentence, shown unchanged; `what()` is the same in UTF-8 for logs.
class CatalogImportFileException : public std::exception
{
public:
    explicit CatalogImportFileException(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace korvi::services
