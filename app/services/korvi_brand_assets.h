#pragma once

#include <QImage>
#include <QString>

// The application's own brand images, compiled into korvi_ui.
class KorviBrandAssets final
{
public:
    KorviBrandAssets() = delete;

    // "assets/branding/korvi_logo_full.png": the mark above the word mark.
    static QString fullLogoPath();
    // "assets/branding/korvi_mark.png": the square mark alone.
    static QString markPath();

    // The image at path, decoded once and kept for later calls; a null image
    // when it cannot be loaded. UI thread only.
    static QImage image(const QString &path);
    // The image at path to scale down to `physical` device pixels: its
    // smallest stored copy at least that large (see KorviImageAssets).
    static QImage imageForSize(const QString &path, QSize physical);
};
