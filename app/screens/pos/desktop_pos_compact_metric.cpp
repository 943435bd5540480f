/*
 * Paints one labelled figure and animates its changes. The setters ignore an equal value; a new
 * text drops the cached size and renews the accessible name, while a new tone only repaints. A new
 * value restarts the animation, whose frames then ask for the repaints, and paintEvent draws from
 * the stored texts, the tone and the animation's progress. sizeHint measures with the same fonts
 * and margins that paintEvent draws with, so a change to one must be made in the other.
 */
#include "desktop_pos_compact_metric.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int padding = 12;
constexpr qreal labelSize = 11;
constexpr qreal valueSize = 15;

// The switch has no default, so a compiler can warn when a tone is added; Plain leaves it and
// takes the colour after it.
QColor accentOf(DesktopPosCompactMetric::Tone tone)
{
    switch (tone) {
    case DesktopPosCompactMetric::Tone::Highlight:
        return QColor::fromRgba(KorviTheme::primary);
    case DesktopPosCompactMetric::Tone::Warning:
        return QColor::fromRgba(0xFFB45309);
    case DesktopPosCompactMetric::Tone::Plain:
        break;
    }
    return QColor::fromRgba(KorviTheme::onSurface);
}

QColor backgroundOf(DesktopPosCompactMetric::Tone tone)
{
    switch (tone) {
    case DesktopPosCompactMetric::Tone::Highlight:
        return QColor::fromRgba(KorviTheme::primaryContainer);
    case DesktopPosCompactMetric::Tone::Warning:
        return QColor::fromRgba(0xFFFEF3C7);
    case DesktopPosCompactMetric::Tone::Plain:
        break;
    }
    return QColor::fromRgba(KorviTheme::surfaceContainerHighest);
}

} // namespace

DesktopPosCompactMetric::DesktopPosCompactMetric(const QString &label, const QString &value, Tone tone,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_value(value)
    , m_tone(tone)
{
    // Progress from 0 to 1: paintEvent uses it as the opacity and derives the scale from it.
    m_change.setStartValue(0.0);
    m_change.setEndValue(1.0);
    m_change.setDuration(changeDurationMs);
    m_change.setEasingCurve(QEasingCurve::OutCubic);
    // The start of a change (no figure yet) is not drawn: see setValue.
    connect(&m_change, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        if (progress.toReal() > 0.0)
            update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label + QStringLiteral(": ") + value);
}

void DesktopPosCompactMetric::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    // An invalid size marks the cache as empty; the next sizeHint measures again.
    m_sizeHint = QSize();
    setAccessibleName(m_label + QStringLiteral(": ") + m_value);
    updateGeometry();
    update();
}

void DesktopPosCompactMetric::setValue(const QString &value)
{
    if (m_value == value)
        return;
    // Taken before the value is replaced: sizeHint measures m_value, so asked later it would give
    // the new size and the comparison below would find no change.
    const QSize before = sizeHint();
    m_value = value;
    m_sizeHint = QSize();
    setAccessibleName(m_label + QStringLiteral(": ") + m_value);
    // start() does nothing on a running animation, so a value that comes during a change needs the
    // stop to begin again from 0.
    m_change.stop();
    m_change.start();
    // A figure of the same width leaves the layout as it is: asking again
    // would lay out the strip around it in the frame of every scan.
    if (sizeHint() != before)
        updateGeometry();
    // Not repainted now: the change's first frame would only wipe the old
    // figure (it shows none yet), so the old one stands until the change's
    // next frame draws the new one.
}

void DesktopPosCompactMetric::setTone(Tone tone)
{
    if (m_tone == tone)
        return;
    m_tone = tone;
    update();
}

QSize DesktopPosCompactMetric::sizeHint() const
{
    if (m_sizeHint.isValid())
        return m_sizeHint;
    const QFontMetrics labelMetrics(KorviTypography::font(600, labelSize));
    const QFontMetrics valueMetrics(KorviTypography::font(900, valueSize));
    // The wider text decides, with a floor of 64: a text 50 wide gives 50 + 24 + 6 = 80, one 30
    // wide gives 60 and so 64.
    const int width = qMax(labelMetrics.horizontalAdvance(m_label), valueMetrics.horizontalAdvance(m_value));
    // A few pixels of slack: shaped Arabic can run wider than its advance.
    m_sizeHint = {qMax(width + 2 * padding + 6, 64), labelMetrics.height() + valueMetrics.height() + 2 * 8};
    return m_sizeHint;
}

QSize DesktopPosCompactMetric::minimumSizeHint() const
{
    // The layout may squeeze a wide figure down to 110, where paintEvent elides the texts; a
    // figure whose hint is 80 keeps 80.
    const QSize hint = sizeHint();
    return {qMin(hint.width(), 110), hint.height()};
}

void DesktopPosCompactMetric::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundOf(m_tone));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);

    const QRect inner = rect().adjusted(padding, 8, -padding, -8);
    const Qt::Alignment leading = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading);
    const QFont labelFont = KorviTypography::font(600, labelSize);
    const QFontMetrics labelMetrics(labelFont);
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgba(KorviTheme::onSurfaceVariant));
    const QRect labelBox(inner.left(), inner.top(), inner.width(), labelMetrics.height());
    painter.drawText(labelBox, int(leading | Qt::AlignVCenter),
                     labelMetrics.elidedText(m_label, Qt::ElideRight, labelBox.width()));

    // At rest the progress counts as 1, so a figure that has not changed yet, or whose change has
    // ended, is drawn in full.
    const qreal progress =
        m_change.state() == QAbstractAnimation::Running ? m_change.currentValue().toReal() : 1.0;
    // The change's first frame shows no figure yet.
    if (progress <= 0.0)
        return;
    const QFont valueFont = KorviTypography::font(900, valueSize);
    const QFontMetrics valueMetrics(valueFont);
    const QRect valueBox(inner.left(), labelBox.bottom() + 1, inner.width(), valueMetrics.height());
    painter.save();
    painter.setOpacity(progress);
    // At a progress of 0.5 the value is drawn at scale 0.98 and half opacity. Moving the origin to
    // the centre and back makes it grow around its middle.
    const qreal scale = 0.96 + 0.04 * progress;
    const QPointF centre = QRectF(valueBox).center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.setFont(valueFont);
    painter.setPen(accentOf(m_tone));
    painter.drawText(valueBox, int(leading | Qt::AlignVCenter),
                     valueMetrics.elidedText(m_value, Qt::ElideRight, valueBox.width()));
    painter.restore();
}
