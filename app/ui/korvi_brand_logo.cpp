/*
 * Draws a brand image at a fixed height, or an icon when the image is null. setImagePath loads the
 * image and drops the scaled copy; paintEvent rebuilds that copy when the needed pixel size
 * changes and reuses it otherwise.
 */
#include "korvi_brand_logo.h"

#include "app/services/korvi_brand_assets.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QPainter>

#include <cmath>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;

KorviBrandLogo::KorviBrandLogo(Kind kind, int height, Qt::AspectRatioMode fit, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_height(qMax(1, height))
    , m_fit(fit)
{
    setAccessibleName(QStringLiteral("كورفي فارما"));
    setFixedHeight(m_height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setImagePath(kind == Kind::FullLogo ? KorviBrandAssets::fullLogoPath() : KorviBrandAssets::markPath());
}

void KorviBrandLogo::setImagePath(const QString &path)
{
    m_imagePath = path;
    m_image = KorviBrandAssets::image(path);
    // paintEvent compares only sizes, so without this reset a new image of the same proportions
    // would still show the old pixels.
    m_scaled = QPixmap();
    updateGeometry();
    update();
}

QSize KorviBrandLogo::sizeHint() const
{
    // The fallback icon is square, and this also avoids dividing by a zero height.
    if (m_image.isNull() || m_image.height() == 0)
        return {m_height, m_height};
    // A 300 by 100 image at height 56 asks for a width of 168.
    const qreal aspect = qreal(m_image.width()) / m_image.height();
    return {static_cast<int>(std::lround(m_height * aspect)), m_height};
}

void KorviBrandLogo::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_image.isNull()) {
        const QRectF box((width() - m_height) / 2.0, 0, m_height, m_height);
        KorviIcons::paint(painter, box, u"local_pharmacy", QColor::fromRgba(KorviTheme::amber));
        return;
    }
    const QSizeF target = QSizeF(m_image.size()).scaled(QSizeF(size()), m_fit);
    const qreal ratio = devicePixelRatioF();
    // The copy is made in device pixels to stay sharp: a target of 100 by 56 at ratio 1.5 needs
    // 150 by 84.
    const QSize physical(static_cast<int>(std::lround(target.width() * ratio)),
                         static_cast<int>(std::lround(target.height() * ratio)));
    if (physical.isEmpty())
        return;
    // Scaled once per size with area averaging, for a clean small logo.
    if (m_scaled.isNull() || m_scaled.size() != physical) {
        // The target already reflects the fit mode, so the aspect ratio is not applied a second
        // time.
        m_scaled =
            QPixmap::fromImage(m_image.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Makes the pixmap draw at its logical size instead of enlarged by the ratio.
        m_scaled.setDevicePixelRatio(ratio);
    }
    // An expanding fit gives a target larger than the widget; the centred overflow is cut here.
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), m_scaled);
}
