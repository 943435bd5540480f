/*
 * Stacks an icon tile, a value line and a label line in one column and paints the rounded card
 * behind them. The texts are kept in the two lines alone, where the getters read them back; the
 * warning flag steers both the value's colour and the card's painting.
 */
#include "korvi_metric_tile.h"

#include "app/ui/korvi_icon_tile.h"
#include "packages/korvi_mobile_design_system/korvi_text_line.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QBoxLayout>
#include <QPainter>

using korvi::design::KorviTextLine;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

KorviMetricTile::KorviMetricTile(const QString &icon, const QString &label, const QString &value,
                                 const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_value(new KorviTextLine(value, this))
    , m_label(new KorviTextLine(label, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(0);

    QColor tint = color;
    // 21 of 255 is about 8 percent, a faint wash of the icon's own colour.
    tint.setAlpha(21);
    column->addWidget(new KorviIconTile(icon, 35, 12, tint, 20, color, this), 0, Qt::AlignLeading);
    column->addSpacing(11);

    m_value->setObjectName(QStringLiteral("value"));
    KorviTypography::style(900, QColor::fromRgba(KorviTheme::onSurface), 16).applyTo(m_value);
    column->addWidget(m_value);
    column->addSpacing(3);

    m_label->setObjectName(QStringLiteral("label"));
    KorviTypography::style(400, QColor::fromRgba(KorviTheme::onSurfaceVariant), 10.5).applyTo(m_label);
    column->addWidget(m_label);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A screen reader gets both texts as one name, "label: value".
    setAccessibleName(label + QStringLiteral(": ") + value);
}

QString KorviMetricTile::label() const
{
    return m_label->text();
}

QString KorviMetricTile::value() const
{
    return m_value->text();
}

void KorviMetricTile::setWarning(bool warning)
{
    if (m_warning == warning)
        return;
    m_warning = warning;
    KorviTypography::style(900, QColor::fromRgba(warning ? 0xFFB45309 : KorviTheme::onSurface), 16)
        .applyTo(m_value);
    // The style above reaches only the value; frame and fill follow the flag at the next paint.
    update();
}

void KorviMetricTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(QColor::fromRgba(m_warning ? KorviTheme::amber : KorviTheme::outline), m_warning ? 1.5 : 1));
    painter.setBrush(QColor::fromRgba(m_warning ? 0xFFFFFBEB : KorviTheme::surface));
    // Half a pixel of inset puts the plain card's 1-wide outline on whole pixels: the left stroke
    // covers 0 to 1.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
}
