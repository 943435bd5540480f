#include "print_fonts.h"

#include <QFontDatabase>
#include <QStringList>

// Resources of a static library must be initialised by name.
static void initPrintFontResources()
{
    Q_INIT_RESOURCE(korvi_print_fonts);
}

namespace korvi::documents {

bool registerPrintFonts()
{
    static const bool registered = [] {
        initPrintFontResources();
        const QStringList files = {
            QStringLiteral(":/korvi_mobile_documents/fonts/NotoNaskhArabic-Regular.ttf"),
            QStringLiteral(":/korvi_mobile_documents/fonts/NotoNaskhArabic-Bold.ttf"),
            QStringLiteral(":/korvi_mobile_documents/fonts/NotoSans-Regular.ttf"),
            QStringLiteral(":/korvi_mobile_documents/fonts/NotoSans-Bold.ttf"),
        };
        bool ok = true;
        for (const QString &file : files)
            ok = QFontDatabase::addApplicationFont(file) >= 0 && ok;
        return ok;
    }();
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
