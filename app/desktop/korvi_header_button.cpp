/*
 * Paints the header's buttons by hand and computes their size to match. The setters store state
 * and ask for a repaint, and also for a new layout when the width may change; sizeHint() and
 * paintEvent() then read the same state, constants and label font. Painting goes background, focus
 * ring, icon with label and arrow, then badge, while the avatar has its own short path. Positions
 * are worked out left to right and mirrored at the end, so one calculation serves both layout
 * directions.
 */
#include "korvi_header_button.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

// These sizes feed both sizeHint() and paintEvent(). A gap changed in just one of the two would
// clip the content or leave it off balance.
constexpr int kIconSize = 18;
constexpr int kArrowSize = 14;
constexpr int kSidePadding = 7;
constexpr int kInnerGap = 5;
constexpr int kRadius = 12;

// fromRgba keeps the alpha byte, whereas the QColor constructor taking a QRgb ignores it.
QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

} // namespace

KorviHeaderButton::KorviHeaderButton(Variant variant, const QString &icon, const QString &text,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , m_variant(variant)
    , m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the HoverEnter and HoverLeave events that event() turns into repaints.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Focus comes by the Tab key and not by a click, so clicking a header button leaves the
    // keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void KorviHeaderButton::setIconName(const QString &icon)
{
    m_icon = icon;
    // Beside a label, going from no icon to an icon or back changes the width, so the layout has
    // to ask for sizeHint() again.
    updateGeometry();
    update();
}

void KorviHeaderButton::setArrow(bool arrow)
{
    m_arrow = arrow;
    updateGeometry();
    update();
}

// Highlight and badge are drawn inside the existing area, so these two setters repaint without a
// new layout.
void KorviHeaderButton::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

void KorviHeaderButton::setBadgeCount(int count)
{
    // A negative count is stored as zero, which draws no badge.
    m_badge = qMax(0, count);
    update();
}

// Measuring and drawing share this font; the heavier weight of the filled variant makes its text
// wider, so the two must not differ.
QFont KorviHeaderButton::labelFont() const
{
    return KorviTypography::font(m_variant == Variant::Filled ? 800 : 700, 12.5);
}

QSize KorviHeaderButton::sizeHint() const
{
    if (m_variant == Variant::Avatar || text().isEmpty())
        return {iconButtonWidth, buttonHeight};
    // A 60 pixel label with icon and arrow gives 14 + 60 + 23 + 16 = 113 pixels.
    int width = 2 * kSidePadding + QFontMetrics(labelFont()).horizontalAdvance(text());
    if (!m_icon.isEmpty())
        width += kIconSize + kInnerGap;
    if (m_arrow)
        width += kArrowSize + 2;
    return {width, buttonHeight};
}

bool KorviHeaderButton::event(QEvent *event)
{
    // Hover only changes the paint; the style sheet does not reach a
    // painted button.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void KorviHeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge of the shape inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool hovered = testAttribute(Qt::WA_UnderMouse) && isEnabled();

    // The first matching branch decides the background, so a highlighted button looks the same
    // with or without the pointer on it. The foreground chosen here colours icon, label and arrow
    // further down.
    QColor foreground = rgb(KorviTheme::navy);
    if (m_variant == Variant::Filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(hovered || isDown() ? QColor(0x00, 0x73, 0x6F) : rgb(KorviTheme::primary));
        painter.drawRoundedRect(box, kRadius, kRadius);
        foreground = Qt::white;
    } else if (m_variant == Variant::Avatar) {
        // At 38 by 40 pixels the circle is 34 wide and starts at x 2, y 3, which leaves room for
        // the hover outline.
        const qreal side = qMin(width(), height()) - 4;
        const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        painter.setPen(hovered ? QPen(rgb(KorviTheme::tertiary), 2) : Qt::NoPen);
        painter.setBrush(rgb(KorviTheme::navy));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(KorviTypography::font(800, 15));
        painter.drawText(circle, Qt::AlignCenter, text());
        return;
    } else if (m_highlighted) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(rgb(KorviTheme::primaryContainer));
        painter.drawRoundedRect(box, kRadius, kRadius);
        foreground = rgb(KorviTheme::primary);
    } else if (hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        // Same colour with two opacities: about 12 percent while pressed, 7 percent on hover.
        painter.setBrush(QColor(0x12, 0x30, 0x4A, isDown() ? 0x1F : 0x12));
        painter.drawRoundedRect(box, kRadius, kRadius);
    }
    if (hasFocus() && m_variant != Variant::Filled) {
        painter.setPen(QPen(rgb(KorviTheme::tertiary), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }

    // Laid out from the leading edge, then mirrored for right-to-left.
    const Qt::LayoutDirection direction = layoutDirection();
    // In a right-to-left button 113 wide, the icon's logical x of 7 with width 18 becomes 113 - 7
    // - 18 = 88.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    const int middle = buttonHeight / 2;
    if (text().isEmpty()) {
        // Without a label the icon is drawn two pixels larger and centred, so it needs no
        // mirroring.
        const QRectF icon((width() - kIconSize - 2) / 2.0, (height() - kIconSize - 2) / 2.0, kIconSize + 2,
                          kIconSize + 2);
        KorviIcons::paint(painter, icon, m_icon, foreground);
    } else {
        int x = kSidePadding;
        if (!m_icon.isEmpty()) {
            KorviIcons::paint(painter, visual(QRect(x, middle - kIconSize / 2, kIconSize, kIconSize)), m_icon,
                              foreground);
            x += kIconSize + kInnerGap;
        }
        const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
        painter.setPen(foreground);
        painter.setFont(labelFont());
        painter.drawText(visual(QRect(x, 0, textWidth, buttonHeight)), Qt::AlignCenter, text());
        // The 2 pixels before the arrow are the same 2 that sizeHint() adds to the arrow's width.
        x += textWidth + 2;
        if (m_arrow) {
            KorviIcons::paint(painter, visual(QRect(x, middle - kArrowSize / 2, kArrowSize, kArrowSize)),
                              u"expand_more", foreground);
        }
    }

    if (m_badge > 0) {
        const QString count = m_badge > 99 ? QStringLiteral("99+") : QString::number(m_badge);
        const QFont font = KorviTypography::font(800, 10);
        // 99 is shown as it is and 100 as "99+". The minimum of 18 equals the badge height, so
        // with a radius of 9 a single digit sits in a circle and longer text in a pill.
        const int badgeWidth = qMax(18, QFontMetrics(font).horizontalAdvance(count) + 8);
        // At the icon's trailing top corner.
        const QRect badge = visual(QRect(width() - badgeWidth - 1, 1, badgeWidth, 18));
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(rgb(KorviTheme::error));
        painter.drawRoundedRect(badge, 9, 9);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(badge, Qt::AlignCenter, count);
    }
}
