#include "korvi_brand_assets.h"

#include "packages/korvi_mobile_design_system/korvi_image_assets.h"

#include <QHash>

// Resources of a static library are only linked in when initialised by name,
// and Q_INIT_RESOURCE must be used outside any namespace.
static void initBrandResources()
{
    Q_INIT_RESOURCE(korvi_ui_assets);
}

QString KorviBrandAssets::fullLogoPath()
{
    return QStringLiteral(":/korvi_ui/assets/branding/korvi_logo_full.png");
}

QString KorviBrandAssets::markPath()
{
    return QStringLiteral(":/korvi_ui/assets/branding/korvi_mark.png");
}

static void ensureBrandResources()
{
    static const bool initialised = [] {
        initBrandResources();
        return true;
    }();
    Q_UNUSED(initialised);
}

QImage KorviBrandAssets::imageForSize(const QString &path, QSize physical)
{
    ensureBrandResources();
    return korvi::design::KorviImageAssets::forSize(path, physical);
}

QImage KorviBrandAssets::image(const QString &path)
{
    ensureBrandResources();
    // Failed loads are remembered too: a missing file stays missing.
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    const QImage image = path.isEmpty() ? QImage() : korvi::design::KorviImageAssets::decode(path);
    cache.insert(path, image);
    return image;
}
