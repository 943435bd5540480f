#include "korvi_brand_badge.h"

#include "packages/korvi_mobile_design_system/korvi_fonts.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_image_assets.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QPainter>

#include <cmath>

namespace korvi::design {

KorviBrandBadge::KorviBrandBadge(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(qMax(1, size))
{
    // The mark lives in this library's resources.
    KorviFonts::registerFonts();
    setFixedSize(m_size, m_size);
    setAccessibleName(QStringLiteral("كورفي فارما"));
    setImagePath(defaultImagePath());
}

QString KorviBrandBadge::defaultImagePath()
{
    return QStringLiteral(":/korvi_mobile_design_system/assets/branding/korvi_mark.png");
}

void KorviBrandBadge::setImagePath(const QString &path)
{
    // Decoded when first painted: a badge that is never shown (the compact
    // logo beside the wide one) costs nothing.
    m_imagePath = path;
    m_scaled = QPixmap();
    update();
}

bool KorviBrandBadge::showsFallback() const
{
    return KorviImageAssets::forSize(m_imagePath, QSize()).isNull();
}

QSize KorviBrandBadge::sizeHint() const
{
    return {m_size, m_size};
}

void KorviBrandBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF square(0, 0, m_size, m_size);
    // The smallest copy tells the proportions without decoding the large image.
    const QImage proportions = KorviImageAssets::forSize(m_imagePath, QSize());
    if (proportions.isNull()) {
        KorviIcons::paint(painter, square, u"local_pharmacy", QColor::fromRgba(KorviTheme::primary));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSizeF target = QSizeF(proportions.size()).scaled(square.size() * imageScale, Qt::KeepAspectRatio);
    const QSize physical(static_cast<int>(std::lround(target.width() * ratio)),
                         static_cast<int>(std::lround(target.height() * ratio)));
    // Area-averaged scaling once per size: a large mark drawn much smaller
    // with bilinear filtering alone would alias.
    if (m_scaled.isNull() || m_scaled.size() != physical) {
        const QImage source = KorviImageAssets::forSize(m_imagePath, physical);
        m_scaled =
            QPixmap::fromImage(source.scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter.setClipRect(square);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF topLeft = square.center() - QPointF(target.width() / 2, target.height() / 2);
    painter.drawPixmap(topLeft, m_scaled);
}

} // namespace korvi::design
