#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace korvi::services {

// Ends one reading of an import file inside the reader. `text` is either one
// of the reader's codes ("CSV_EMPTY", "XLSX_SHEET_MISSING", ...) or a short
// Arabic sentence about a file that could not be opened or is damaged; the
// reader hands it on as the reading's error.
class CatalogImportReadError : public std::exception
{
public:
    explicit CatalogImportReadError(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {}

    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

} // namespace korvi::services
