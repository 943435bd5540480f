#pragma once

#include <QString>

namespace korvi::services {

// The reader's errors as the user reads them.
class CatalogImportReadMessages
{
public:
    CatalogImportReadMessages() = delete;

    // A code of the reader ("CSV_EMPTY", "IMPORT_CELL_TOO_LONG", ...) as an
    // Arabic sentence that says what is wrong and what to do about it; any
    // other text (already a sentence) as it is.
    static QString sentenceOf(const QString &error);
};

} // namespace korvi::services
