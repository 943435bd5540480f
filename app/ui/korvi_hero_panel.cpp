/*
 * Paints a rounded gradient card behind a child widget, with a faint mark and a circle running
 * over two corners. The constructor sets the shadow and the margins round the child; paintEvent
 * clips to the card and then draws gradient, mark and circle in that order. markRect and markReach
 * take the width from the same helper, so what is drawn and the room a child leaves for it agree.
 */
#include "korvi_hero_panel.h"

#include "app/services/korvi_brand_assets.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using korvi::design::KorviTheme;

namespace {

constexpr qreal kRadius = 30;
constexpr QRgb kShadow = 0x2A12304A; // navy at alpha 42
constexpr qreal kShadowOffset = 14;
constexpr qreal kShadowBlur = 28;
constexpr int kMarkHeight = 145;
// The mark overlaps the top end corner: 10 above the card, 16 beyond its end.
constexpr int kMarkAbove = 10;
constexpr int kMarkBeyond = 16;
constexpr qreal kMarkOpacity = 0.13;
constexpr qreal kCircleDiameter = 110;

int markWidth()
{
    // Scales the width to the fixed height: an image of 200 by 100 gives 145 * 200 / 100 = 290. An
    // image that did not load gives 0.
    const QImage mark = KorviBrandAssets::image(KorviBrandAssets::markPath());
    return mark.isNull() ? 0 : kMarkHeight * mark.width() / qMax(1, mark.height());
}

} // namespace

QRect KorviHeroPanel::markRect() const
{
    const int width = markWidth();
    // In a left-to-right panel 400 wide, a mark 145 wide starts at 400 + 16 - 145 = 271 and ends
    // at 416, 16 past the edge. Right to left it starts at -16.
    const int x = layoutDirection() == Qt::RightToLeft ? -kMarkBeyond : this->width() + kMarkBeyond - width;
    return {x, -kMarkAbove, width, kMarkHeight};
}

int KorviHeroPanel::markReach()
{
    // A mark 145 wide loses 16 beyond the card and 20 to the padding, so it reaches 109 into the
    // child; a missing or narrow mark gives 0.
    return qMax(0, markWidth() - kMarkBeyond - padding);
}

KorviHeroPanel::KorviHeroPanel(QWidget *child, const QList<QColor> &colors, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_colors(colors)
{
    // Also ensures at least one colour, which paintEvent counts on.
    if (m_colors.isEmpty())
        m_colors = {QColor::fromRgba(KorviTheme::primary), QColor::fromRgba(KorviTheme::navy)};
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgba(kShadow));
    shadow->setOffset(0, kShadowOffset);
    shadow->setBlurRadius(kShadowBlur);
    setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (m_child != nullptr)
        layout->addWidget(m_child);
}

void KorviHeroPanel::paintEvent(QPaintEvent *)
{
    const QRectF card = rect();
    if (card.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    // The mark and the circle both stick out of the card; the clip cuts them at its rounded edge.
    painter.setClipPath(shape);

    // Start is the right edge in a right-to-left layout.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPointF topStart = rtl ? card.topRight() : card.topLeft();
    const QPointF bottomEnd = rtl ? card.bottomLeft() : card.bottomRight();
    // A single colour is filled plainly, as the gradient's steps would divide by size - 1, which
    // is zero.
    if (m_colors.size() == 1) {
        painter.fillPath(shape, m_colors.first());
    } else {
        QLinearGradient gradient(topStart, bottomEnd);
        // Spreads the colours evenly: three of them stand at 0, 0.5 and 1.
        for (qsizetype i = 0; i < m_colors.size(); ++i)
            gradient.setColorAt(qreal(i) / (m_colors.size() - 1), m_colors.at(i));
        painter.fillPath(shape, gradient);
    }

    const QImage mark = KorviBrandAssets::image(KorviBrandAssets::markPath());
    if (!mark.isNull()) {
        // Saved and restored so that the mark's opacity does not carry over to the circle.
        painter.save();
        painter.setOpacity(kMarkOpacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(markRect()), mark);
        painter.restore();
    }

    // The circle overlaps the bottom start corner: 20 beyond the start, 40 below.
    const qreal circleX = rtl ? card.right() + 20 - kCircleDiameter : card.left() - 20;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 18));
    // Of the 110 pixel circle, at most 90 across and 70 down fall inside the card.
    painter.drawEllipse(
        QRectF(circleX, card.bottom() + 40 - kCircleDiameter, kCircleDiameter, kCircleDiameter));
}
