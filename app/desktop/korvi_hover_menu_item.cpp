/*
 * Draws and measures one entry of a header group's menu by hand, with no child widgets. The layout
 * asks heightForWidth(), which counts the wrapped description lines in the room textWidthFor()
 * leaves beside the icon square and the shortcut; paintEvent() then repeats the same arithmetic to
 * place the text. The two must stay in step, or the height reserved no longer suits the lines
 * drawn. Hover events merely schedule a repaint, which reads the current state.
 */
#include "korvi_hover_menu_item.h"

#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int kPadding = 10;
constexpr int kSquare = 34;
constexpr int kIconSize = 19;
constexpr int kGap = 10;

QColor rgb(QRgb value)
{
    // fromRgba() keeps the alpha byte of the value, which QColor's constructor from a QRgb would
    // drop.
    return QColor::fromRgba(value);
}

QFont labelFont()
{
    return KorviTypography::font(700, 13);
}

QFont descriptionFont()
{
    return KorviTypography::font(500, 11);
}

QFont shortcutFont()
{
    return KorviTypography::font(700, 10.5);
}

} // namespace

KorviHoverMenuItem::KorviHoverMenuItem(const KorviDesktopModule &module, bool active, QWidget *parent)
    : QAbstractButton(parent)
    , m_module(module)
    , m_active(active)
{
    setText(module.label);
    setToolTip({});
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the HoverEnter and HoverLeave events that event() repaints on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // Its height follows its width (a long description wraps): the menu
    // gives it that height, no more.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setObjectName(QStringLiteral("desktop-nav-item-") + module.id);
}

QSize KorviHoverMenuItem::sizeHint() const
{
    return {300, m_module.description.trimmed().isEmpty() ? 46 : 58};
}

int KorviHoverMenuItem::textWidthFor(int width) const
{
    // Same sums as in paintEvent(): at 308 px with no shortcut the text ends at 298 and starts at
    // 10 + 34 + 10 = 54, which leaves 244. A shortcut takes its text width, 12 px of chip padding
    // and a gap off the end. Too narrow an entry gives 0, not a negative width.
    int textEnd = width - kPadding;
    if (!m_module.shortcut.isEmpty())
        textEnd -= QFontMetrics(shortcutFont()).horizontalAdvance(m_module.shortcut) + 12 + kGap;
    return qMax(0, textEnd - (kPadding + kSquare + kGap));
}

int KorviHoverMenuItem::descriptionLinesFor(int width) const
{
    const QString description = m_module.description.trimmed();
    if (description.isEmpty())
        return 0;
    const QFontMetrics metrics(descriptionFont());
    // The 10000 px height leaves the wrapping unbounded, so the rectangle that comes back tells
    // how tall the text is; the width is at least 1 because textWidthFor() can return 0.
    const QRect taken =
        metrics.boundingRect(QRect(0, 0, qMax(1, textWidthFor(width)), 10000), Qt::TextWordWrap, description);
    // Rounds to the nearest line, so a little leading between lines does not count as one more:
    // with 14 px metrics, 29 px gives (29 + 7) / 14 = 2. The bound then caps a longer text at two
    // lines.
    const int lines = (taken.height() + metrics.height() / 2) / metrics.height();
    return qBound(1, lines, maxDescriptionLines);
}

int KorviHoverMenuItem::heightForWidth(int width) const
{
    const int lines = descriptionLinesFor(width);
    if (lines <= 1)
        return sizeHint().height();
    // sizeHint() already covers the first line; a second one of 14 px makes 58 + 14 = 72.
    return sizeHint().height() + (lines - 1) * QFontMetrics(descriptionFont()).height();
}

bool KorviHoverMenuItem::hasHeightForWidth() const
{
    return true;
}

bool KorviHoverMenuItem::event(QEvent *event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        update();
    return QAbstractButton::event(event);
}

void KorviHoverMenuItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = testAttribute(Qt::WA_UnderMouse);
    if (m_active || hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_active ? rgb(KorviTheme::primaryContainer) : QColor(0xF1, 0xF5, 0xF7));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

    const Qt::LayoutDirection direction = layoutDirection();
    // Positions below are worked out left to right and mirrored here for right-to-left: in a 308
    // px entry the square at x = 10 moves to 308 - 10 - 34 = 264.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, rect(), logical); };
    const int h = height();

    // The icon square at the leading edge.
    const QRect square(kPadding, (h - kSquare) / 2, kSquare, kSquare);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_active ? rgb(KorviTheme::primary) : QColor(0xF1, 0xF5, 0xF7));
    // The tinted entry has the same colour as the idle square, so the square turns white to stay
    // visible.
    if (!m_active && (hovered || isDown()))
        painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(visual(square)), 10, 10);
    const int iconInset = (kSquare - kIconSize) / 2;
    KorviIcons::paint(painter, visual(square.adjusted(iconInset, iconInset, -iconInset, -iconInset)),
                      m_module.icon, m_active ? Qt::white : rgb(KorviTheme::navy));

    // The shortcut at the trailing edge.
    int textEnd = width() - kPadding;
    if (!m_module.shortcut.isEmpty()) {
        const QFontMetrics metrics(shortcutFont());
        const int chipWidth = metrics.horizontalAdvance(m_module.shortcut) + 12;
        const QRect chip(textEnd - chipWidth, (h - 20) / 2, chipWidth, 20);
        painter.setBrush(QColor(0xF0, 0xF4, 0xF6));
        painter.setPen(QPen(rgb(KorviTheme::outline), 1));
        painter.drawRoundedRect(QRectF(visual(chip)).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.setPen(rgb(KorviTheme::onSurfaceVariant));
        painter.setFont(shortcutFont());
        painter.drawText(visual(chip), Qt::AlignCenter, m_module.shortcut);
        textEnd = chip.left() - kGap;
    }

    // Label and description between them: the label on one line, the
    // description wrapping onto a second one where it is longer than the
    // room (cut with an ellipsis only past that).
    const int textStart = square.right() + 1 + kGap;
    const int textWidth = qMax(0, textEnd - textStart);
    const QString description = m_module.description.trimmed();
    const Qt::Alignment alignment =
        Qt::AlignVCenter | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const int flags = int(alignment) | Qt::TextSingleLine;
    const QFontMetrics labelMetrics(labelFont());
    const QFontMetrics descriptionMetrics(descriptionFont());
    const int labelHeight = labelMetrics.height();
    const int lines = descriptionLinesFor(width());
    // The description starts 2 px up into the label's box, so the block is 2 px shorter than its
    // lines add up to; the description's own box below gets those 2 px back.
    const int descriptionHeight = description.isEmpty() ? 0 : lines * descriptionMetrics.height() - 2;
    const int top = (h - labelHeight - descriptionHeight) / 2;

    painter.setPen(m_active ? rgb(KorviTheme::primary) : rgb(KorviTheme::navy));
    painter.setFont(labelFont());
    painter.drawText(visual(QRect(textStart, top, textWidth, labelHeight)), flags,
                     labelMetrics.elidedText(m_module.label, Qt::ElideRight, textWidth));
    if (!description.isEmpty()) {
        painter.setPen(rgb(KorviTheme::onSurfaceVariant));
        painter.setFont(descriptionFont());
        const QRect box = visual(QRect(textStart, top + labelHeight - 2, textWidth, descriptionHeight + 2));
        if (lines <= 1) {
            painter.drawText(box, flags,
                             descriptionMetrics.elidedText(description, Qt::ElideRight, textWidth));
        } else {
            painter.setLayoutDirection(direction);
            painter.drawText(box, int(alignment & ~Qt::AlignVCenter) | Qt::AlignTop | Qt::TextWordWrap,
                             description);
        }
    }
}
