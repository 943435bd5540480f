#include "korvi_brand_assets.h"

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

QImage KorviBrandAssets::image(const QString &path)
{
    static const bool initialised = [] {
        initBrandResources();
        return true;
    }();
    Q_UNUSED(initialised);
    // Failed loads are remembered too: a missing file stays missing.
    static QHash<QString, QImage> cache;
    const auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    const QImage image = path.isEmpty() ? QImage() : QImage(path);
    cache.insert(path, image);
    return image;
}
