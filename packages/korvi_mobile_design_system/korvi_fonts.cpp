#include "korvi_fonts.h"

#include <QFontDatabase>
#include <QResource>
#include <QStringList>

// Resources of a static library are only linked in when initialised by name,
// and Q_INIT_RESOURCE must be used outside any namespace.
static void initDesignSystemResources()
{
    Q_INIT_RESOURCE(korvi_design_system);
    Q_INIT_RESOURCE(korvi_material_icons);
}

namespace korvi::design {

namespace {

// A bundled font stored uncompressed is registered from the program's own
// memory: adding it by its path would first copy the whole file into a new
// buffer, on the way to the first frame.
int addBundledFont(const QString &path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() != nullptr) {
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
    }
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

bool KorviFonts::registerFonts()
{
    static const bool registered = [] {
        initDesignSystemResources();
        // The system's fonts first: a face registered later takes the place
        // of one with the same family and style, and listing the system's
        // fonts after these would let a system copy of the icon font (in
        // whatever version and container is installed, WOFF2 included)
        // stand in for the bundled one. Text needs the list anyway.
        QFontDatabase::families();
        const QStringList files = {
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_400Regular.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_500Medium.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_600SemiBold.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_700Bold.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_800ExtraBold.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/assets/fonts/Cairo_900Black.ttf"),
            QStringLiteral(":/korvi_mobile_design_system/icons/MaterialIcons-Regular.ttf"),
        };
        bool ok = true;
        for (const QString &file : files)
            ok = addBundledFont(file) >= 0 && ok;
        return ok;
    }();
    return registered;
}

QString KorviFonts::textFamily()
{
    return QStringLiteral("Cairo");
}

QString KorviFonts::iconFamily()
{
    return QStringLiteral("Material Icons");
}

} // namespace korvi::design
