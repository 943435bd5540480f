#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

// Reads PDF files the way a user's tools would: poppler-utils (pdfinfo,
// pdffonts, pdftotext, pdftoppm) and zbar-tools (zbarimg), each run with an
// argument list on a copy of the bytes in a temporary folder.
namespace korvi::test {

struct PdfInfo
{
    int pages = 0;
    QList<QSizeF> pageSizes;
    // "Title", "Subject", "Author", "Creator", ... as pdfinfo prints them.
    QMap<QString, QString> fields;
};

PdfInfo pdfInfo(const QByteArray &pdf);

// pdffonts' font names (subset prefixes removed) of the embedded fonts.
QStringList embeddedFonts(const QByteArray &pdf);

// pdftotext's text of pages first..last (0: to the end) with -layout,
// NFKC-normalised (Arabic presentation forms back to letters) and without
// the direction marks U+202A-U+202E.
QString pdfText(const QByteArray &pdf, int first = 1, int last = 0, bool layout = true);

// pdftotext's text of every page as a reader copies it: not normalised,
// only without the direction marks U+202A-U+202E that pdftotext adds.
QString pdfCopiedText(const QByteArray &pdf);

// The texts zbarimg reads from each page rendered by pdftoppm at `dpi`,
// one list per page.
QList<QStringList> barcodesByPage(const QByteArray &pdf, int dpi);

// Saves the file as <name>.pdf and renders every page to <name>-<n>.png in the folder named by
// KORVI_SCREENSHOTS; does nothing when it is unset.
void savePdfPages(const QByteArray &pdf, const QString &name, int dpi = 150);

} // namespace korvi::test
