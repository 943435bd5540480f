/*
 * Paints a probe result as a rounded card and tells the view how tall its row is. The text, status
 * and outcome come through the model's roles, and the outcome picks one tint for both the circle
 * and the detail line. paint places the circle and the text column by hand for right-to-left
 * layouts, then passes the lines to drawLine. sizeHint and paint share cardHeight and cardGap, so
 * they must change together.
 */
#include "korvi_read_result_delegate.h"

#include "korvi_read_result_model.h"

#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QPainter>
#include <QPainterPath>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int padding = 16;
constexpr int circle = 48;

QColor color(QRgb rgb)
{
    // fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor ignores.
    return QColor::fromRgba(rgb);
}

// A line of text at the start of box (the right in Arabic), cut with an
// ellipsis when it does not fit. Latin parts of the texts carry their own
// left-to-right embedding (see the model's drawn roles).
void drawLine(QPainter &painter, const QRect &box, const QString &text, const QFont &font, const QColor &tint,
              Qt::LayoutDirection direction)
{
    painter.setFont(font);
    painter.setPen(tint);
    painter.setLayoutDirection(direction);
    const QFontMetrics metrics(font);
    // Measured with the same font the painter just received; a different one would cut the text
    // too early or let it overflow.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    // Leading: the painter's direction puts it at the right in Arabic.
    painter.drawText(box, int(Qt::AlignLeading | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

} // namespace

KorviReadResultDelegate::KorviReadResultDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QSize KorviReadResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The row is 96 + 10 = 106 high: the card plus the gap below it. The width stays at 320 or
    // more even when the option's rectangle is still empty.
    return {qMax(320, option.rect.width()), cardHeight + cardGap};
}

void KorviReadResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // Pen, brush, font and direction change below, and the view goes on using this painter for
    // other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const Qt::LayoutDirection direction = option.direction;
    const bool rightToLeft = direction == Qt::RightToLeft;

    // The gap comes off the bottom, then half a pixel off each side, so that the 1-wide outline
    // falls on whole pixels and stays sharp under antialiasing.
    const QRectF cardRect = QRectF(option.rect.adjusted(0, 0, 0, -cardGap)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(cardRect, 16, 16);
    painter->fillPath(card, color(KorviTheme::surface));
    painter->setPen(QPen(color(KorviTheme::outline), 1));
    painter->drawPath(card);

    const auto outcome = index.data(KorviReadResultModel::OutcomeRole).value<KorviReadResultModel::Outcome>();
    const QColor tint = KorviReadResultModel::colorOf(outcome);
    const QRect inner = option.rect.adjusted(padding, 0, -padding, -cardGap);
    // QRect::right() is the last pixel inside, hence the + 1. In a row 320 wide starting at 0,
    // inner spans 16 to 303 and the right-to-left circle starts at 303 - 48 + 1 = 256.
    const QRect circleBox(rightToLeft ? inner.right() - circle + 1 : inner.left(),
                          inner.top() + (inner.height() - circle) / 2, circle, circle);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint);
    painter->drawEllipse(circleBox);
    painter->setFont(KorviTypography::font(900, 14));
    painter->setPen(color(KorviTheme::onPrimary));
    painter->drawText(circleBox, Qt::AlignCenter | Qt::TextForceLeftToRight,
                      index.data(KorviReadResultModel::StatusTextRole).toString());

    const int gap = 14;
    // Both cases have the same width, the inner width less 62; only the left edge moves to make
    // room for the circle.
    const QRect text =
        rightToLeft
            ? QRect(inner.left(), inner.top(), inner.width() - circle - gap, inner.height())
            : QRect(inner.left() + circle + gap, inner.top(), inner.width() - circle - gap, inner.height());
    // Three lines of 26, 22 and 22 start 12 below the top and end at 82 of the card's 96.
    const int lineTop = text.top() + 12;
    drawLine(*painter, QRect(text.left(), lineTop, text.width(), 26), index.data(Qt::DisplayRole).toString(),
             KorviTypography::font(800, 15), color(KorviTheme::onSurface), direction);
    drawLine(*painter, QRect(text.left(), lineTop + 26, text.width(), 22),
             index.data(KorviReadResultModel::DrawnPathRole).toString(), KorviTypography::font(600, 12),
             color(KorviTheme::onSurfaceVariant), direction);
    drawLine(*painter, QRect(text.left(), lineTop + 48, text.width(), 22),
             index.data(KorviReadResultModel::DrawnDetailRole).toString(), KorviTypography::font(700, 12),
             tint, direction);
    painter->restore();
}
