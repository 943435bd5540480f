/*
 * Supplies the fonts used for printing from the program's own resources. Registration walks the
 * bundled paths, reads each file whole, checks its size and signature, and hands the bytes to Qt's
 * font database. The family names only select a font once that has run, so registration comes
 * before laying out a document.
 */
#include "print_fonts.h"

#include <QFile>
#include <QFontDatabase>

// Resources of a static library must be initialised by name.
static void initPrintFontResources()
{
    Q_INIT_RESOURCE(korvi_print_fonts);
}

namespace korvi::documents {

QStringList bundledPrintFontFiles()
{
    // The paths below open only once the resource is initialised.
    initPrintFontResources();
    return {
        QStringLiteral(":/korvi_mobile_documents/fonts/NotoNaskhArabic-Regular.ttf"),
        QStringLiteral(":/korvi_mobile_documents/fonts/NotoNaskhArabic-Bold.ttf"),
        QStringLiteral(":/korvi_mobile_documents/fonts/NotoSans-Regular.ttf"),
        QStringLiteral(":/korvi_mobile_documents/fonts/NotoSans-Bold.ttf"),
    };
}

bool printFontBytesLookSound(const QByteArray &bytes)
{
    static const QByteArray trueType("\x00\x01\x00\x00", 4);
    return bytes.size() >= 90000 && (bytes.startsWith(trueType) || bytes.startsWith("OTTO"));
}

bool loadPrintFontFiles(const QStringList &files)
{
    bool ok = true;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ok = false;
            continue;
        }
        const QByteArray bytes = file.readAll();
        if (!printFontBytesLookSound(bytes)) {
            ok = false;
            continue;
        }
        // The add stands left of && so that a font is still loaded after an earlier one failed.
        ok = QFontDatabase::addApplicationFontFromData(bytes) >= 0 && ok;
    }
    return ok;
}

bool registerPrintFonts()
{
    // A function-local static: concurrent first calls wait for one load.
    static const bool registered = loadPrintFontFiles(bundledPrintFontFiles());
    return registered;
}

QString arabicPrintFamily()
{
    return QStringLiteral("Noto Naskh Arabic");
}

QString latinPrintFamily()
{
    return QStringLiteral("Noto Sans");
}

} // namespace korvi::documents
