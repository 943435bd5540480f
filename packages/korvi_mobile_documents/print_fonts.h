#pragma once

#include <QString>

namespace korvi::documents {

// Registers the bundled print fonts with the application's font database
// (once; later calls do nothing). Returns false when a font failed to load.
bool registerPrintFonts();

// Family names to use in documents: Arabic text first, Latin fallback second.
QString arabicPrintFamily();
QString latinPrintFamily();

} // namespace korvi::documents
