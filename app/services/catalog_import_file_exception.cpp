/*
 * Converts the message once and keeps the bytes, so what() can return a lasting pointer.
 */
#include "catalog_import_file_exception.h"

namespace korvi::services {

CatalogImportFileException::CatalogImportFileException(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{}

} // namespace korvi::services
