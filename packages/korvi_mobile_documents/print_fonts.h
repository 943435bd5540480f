#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvi::documents {

// The bundled print fonts: Noto Naskh Arabic regular and bold, then Noto
// Sans regular and bold (resource paths).
QStringList bundledPrintFontFiles();

// Whether bytes can be a usable font file: at least 90,000 bytes, starting
// with the TrueType signature 00 01 00 00 or the OpenType one "OTTO". A
// truncated or replaced file fails here before it reaches the font engine.
bool printFontBytesLookSound(const QByteArray &bytes);

// Checks every file and adds it to the application's font database; false
// when one is missing, fails the check or cannot be parsed.
bool loadPrintFontFiles(const QStringList &files);

// The bundled fonts, checked and loaded on the first call; every later call
// gives the first call's outcome, so a damaged font stays refused for the
// life of the process.
bool registerPrintFonts();

// Family names to use in documents: Arabic text first, Latin fallback second.
QString arabicPrintFamily();
QString latinPrintFamily();

} // namespace korvi::documents
