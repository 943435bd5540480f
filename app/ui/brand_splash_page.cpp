#include "brand_splash_page.h"

#include "app/services/korvi_brand_assets.h"
#include "packages/korvi_mobile_design_system/korvi_box_shadow.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

using korvi::design::KorviBoxShadow;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr qreal kCardSize = 156;
constexpr qreal kCardRadius = 45;
constexpr qreal kCardPadding = 22;
constexpr qreal kLogoHeight = 105;
constexpr qreal kTitleGap = 26;
constexpr qreal kSubtitleGap = 7;
constexpr qreal kPulseAmount = 0.025;

// The usual ease-out and ease-out-back curves as cubic Béziers; the second
// overshoots to about 108 % before settling.
QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

const QEasingCurve &easeOut()
{
    static const QEasingCurve curve = bezier(QPointF(0, 0), QPointF(0.58, 1));
    return curve;
}

const QEasingCurve &easeOutBack()
{
    static const QEasingCurve curve = bezier(QPointF(0.175, 0.885), QPointF(0.32, 1.275));
    return curve;
}

} // namespace

BrandSplashPage::BrandSplashPage(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(title());
    // The gradient covers every pixel: the window's own background below it
    // need not be filled first, which on the first frames costs as much as
    // the gradient itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

BrandSplashPage::~BrandSplashPage()
{
    // Stop before the children go, so no late frame reaches a page being torn down.
    if (m_entry != nullptr)
        m_entry->stop();
    if (m_pulse != nullptr)
        m_pulse->stop();
}

QString BrandSplashPage::title()
{
    return QStringLiteral("كورفي فارما");
}

QString BrandSplashPage::subtitle()
{
    return QStringLiteral("منصة الدواء العراقية");
}

void BrandSplashPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_entry == nullptr)
        startAnimations();
}

void BrandSplashPage::startAnimations()
{
    m_entry = new QVariantAnimation(this);
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    m_entry->setDuration(entryDurationMs);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_entryValue = value.toReal();
        update();
    });

    // Forward and back without end: one loop is there and back again.
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setKeyValueAt(0.5, 1.0);
    m_pulse->setEndValue(0.0);
    m_pulse->setDuration(2 * pulseDurationMs);
    m_pulse->setLoopCount(-1);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_pulseValue = value.toReal();
        update();
    });

    m_entry->start();
    m_pulse->start();
}

qreal BrandSplashPage::contentOpacity() const
{
    return qBound(0.0, easeOut().valueForProgress(m_entryValue), 1.0);
}

qreal BrandSplashPage::contentScale() const
{
    return easeOutBack().valueForProgress(m_entryValue) * (1 + kPulseAmount * m_pulseValue);
}

void BrandSplashPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setLayoutDirection(layoutDirection());

    QLinearGradient background(QPointF(0, 0), QPointF(0, height()));
    background.setColorAt(0, QColor::fromRgba(KorviTheme::primary));
    background.setColorAt(1, QColor::fromRgba(KorviTheme::navy));
    painter.fillRect(rect(), background);

    const qreal opacity = contentOpacity();
    const qreal scale = contentScale();
    if (opacity <= 0 || scale <= 0)
        return;

    const QFont titleFont = KorviTypography::font(900, 29);
    const QFont subtitleFont = KorviTypography::font(700, 13);
    const qreal titleHeight = QFontMetricsF(titleFont).height();
    const qreal subtitleHeight = QFontMetricsF(subtitleFont).height();
    const qreal columnHeight = kCardSize + kTitleGap + titleHeight + kSubtitleGap + subtitleHeight;
    const qreal columnWidth = qMax<qreal>(kCardSize, width());

    // Lay the column out around the origin, then place and scale it about
    // the page's centre.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    painter.setOpacity(opacity);
    qreal y = -columnHeight / 2;

    const QRectF card(-kCardSize / 2, y, kCardSize, kCardSize);
    KorviBoxShadow::paint(painter, card, kCardRadius, QColor(0, 0, 0, 60), QPointF(0, 16), 34);
    QPainterPath cardShape;
    cardShape.addRoundedRect(card, kCardRadius, kCardRadius);
    painter.fillPath(cardShape, Qt::white);

    // The smallest stored copy gives the proportions; the copy scaled down
    // is the smallest one at least as large as drawn.
    const QImage logo = KorviBrandAssets::imageForSize(KorviBrandAssets::fullLogoPath(), QSize());
    if (!logo.isNull()) {
        const QRectF inner = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
        const QSizeF logoSize =
            QSizeF(logo.size()).scaled(QSizeF(inner.width(), kLogoHeight), Qt::KeepAspectRatio);
        // Area-averaged once to the final size; bilinear filtering alone
        // would alias a logo five times larger than drawn.
        const qreal ratio = devicePixelRatioF();
        const QSize physical = (logoSize * ratio).toSize();
        if (m_logo.size() != physical) {
            m_logo = KorviBrandAssets::imageForSize(KorviBrandAssets::fullLogoPath(), physical)
                         .scaled(physical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_logo.setDevicePixelRatio(ratio);
        }
        const QRectF logoRect(inner.center() - QPointF(logoSize.width() / 2, logoSize.height() / 2),
                              logoSize);
        painter.drawImage(logoRect, m_logo);
    }
    y += kCardSize + kTitleGap;

    painter.setFont(titleFont);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(-columnWidth / 2, y, columnWidth, titleHeight), Qt::AlignCenter, title());
    y += titleHeight + kSubtitleGap;

    painter.setFont(subtitleFont);
    painter.setPen(QColor::fromRgba(KorviTheme::paleAquaText));
    painter.drawText(QRectF(-columnWidth / 2, y, columnWidth, subtitleHeight), Qt::AlignCenter, subtitle());
}
