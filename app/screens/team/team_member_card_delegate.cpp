/*
 * Paints a team member as a card in an item view and turns left-button releases on two painted
 * areas into signals. The delegate keeps no state of its own: painting and clicking both read the
 * member's row from the TeamMemberListModel. Rectangles are first laid out from left to right and
 * then mirrored inside the card for right-to-left views. Painting and the click test take the two
 * button areas from the same static functions, so what is drawn and what reacts stay in step.
 */
#include "team_member_card_delegate.h"

#include "app/screens/team/team_member_list_model.h"
#include "app/screens/team/team_member_view.h"
#include "app/ui/korvi_keyboard_items.h"
#include "app/ui/formats/left_to_right_run.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviTheme;
using korvi::models::TeamMember;

namespace {

constexpr int padding = 16;
constexpr int actionSize = 36;
constexpr int pillWidth = 72;
// The top byte is the alpha. It has to be FF because rgb() keeps it, and with 00 there the colour
// would be invisible.
constexpr QRgb activeGreen = 0xFF16A34A;

QColor rgb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Works on its own copy, so option.font stays as the view gave it. Scaling needs a font sized in
// points, since pointSizeF() is -1 for one sized in pixels.
QFont weighted(QFont font, QFont::Weight weight, qreal scale = 1.0)
{
    font.setWeight(weight);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// Measures with the painter's current font, so callers set the font first. The box must already be
// mirrored; here only the text's side is chosen.
void drawLeading(QPainter &painter, const QRect &box, const QString &text, Qt::LayoutDirection direction)
{
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    // visualAlignment() returns an absolute side, so the painter's own layout direction does not
    // flip it a second time.
    painter.drawText(box, int(QStyle::visualAlignment(direction, Qt::AlignLeading) | Qt::AlignVCenter),
                     shown);
}

// The card proper: the item less the gaps to the next card.
QRect cardOf(const QRect &itemRect)
{
    // An item of 360 x 250 gives a card of 353 x 236: 7 pixels go at the right and 14 at the
    // bottom, which takes back the gap that sizeHint() added.
    return itemRect.adjusted(0, 0, -TeamMemberCardDelegate::gap / 2, -TeamMemberCardDelegate::gap);
}

// A rounded chip at `x` (logical, from the card's start); returns its width.
int paintChip(QPainter &painter, const QRect &card, int x, int top, const QString &text, const QColor &color,
              Qt::LayoutDirection direction)
{
    // The text is centred, so the extra 22 pixels leave 11 on each side. The painter must already
    // have the chip font, or the width will not fit the text.
    const int width = painter.fontMetrics().horizontalAdvance(text) + 22;
    const QRect box = QStyle::visualRect(direction, card, QRect(card.left() + x, top, width, 26));
    QColor fill = color;
    // 26 of 255 is about a tenth, which gives a pale tint of the text's own colour.
    fill.setAlpha(26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 13, 13);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
    return width;
}

} // namespace

// The result is already mirrored and must not be mirrored again. The + 1 is there because
// QRect::right() is left + width - 1: in a card 353 wide starting at 0, the button covers 301 to
// 336 and leaves exactly 16 pixels. From right to left it starts at 16.
QRect TeamMemberCardDelegate::actionsRect(const QRect &itemRect, Qt::LayoutDirection direction)
{
    const QRect card = cardOf(itemRect);
    return QStyle::visualRect(
        direction, card,
        QRect(card.right() - padding - actionSize + 1, card.top() + 18, actionSize, actionSize));
}

QRect TeamMemberCardDelegate::detailsRect(const QRect &itemRect, Qt::LayoutDirection direction)
{
    const QRect card = cardOf(itemRect);
    return QStyle::visualRect(direction, card,
                              QRect(card.right() - padding - 130 + 1, card.bottom() - 44, 130, 34));
}

void TeamMemberCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // The member is read from the model itself and not through data roles, so with another model
    // type, such as a proxy, the item stays blank. The return comes before save(), which keeps
    // save and restore paired.
    const auto *model = qobject_cast<const TeamMemberListModel *>(index.model());
    if (model == nullptr)
        return;
    const int row = index.row();
    const TeamMember &member = model->memberAt(row);
    const Qt::LayoutDirection direction = option.direction;
    const QRect card = cardOf(option.rect);
    // For rectangles in left-to-right card coordinates. Those from actionsRect() and detailsRect()
    // have been mirrored already and do not go through it.
    const auto visual = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };
    const bool active = team_view::isActive(member);
    const QColor statusColor = rgb(active ? activeGreen : KorviTheme::error);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(direction);
    QPainterPath outline;
    // The half-pixel inset puts the one-pixel pen on whole pixels, so antialiasing does not blur
    // the border.
    outline.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->setPen(QPen(rgb(KorviTheme::outline), 1));
    painter->setBrush(rgb(KorviTheme::surface));
    painter->drawPath(outline);
    // The status stripe along the top, inside the rounded corners.
    painter->save();
    // The inner save and restore confine the clip to the stripe; the later drawing is not clipped
    // by it.
    painter->setClipPath(outline);
    painter->fillRect(QRect(card.left(), card.top(), card.width(), 5), statusColor);
    painter->restore();

    // Avatar, name and role.
    const QRect avatar = visual(QRect(card.left() + padding, card.top() + 20, 48, 48));
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgb(KorviTheme::primaryContainer));
    painter->drawEllipse(avatar);
    const QString name = member.name.trimmed();
    painter->setPen(rgb(KorviTheme::primary));
    painter->setFont(weighted(option.font, QFont::Black, 1.3));
    painter->drawText(avatar, Qt::AlignCenter, name.isEmpty() ? QStringLiteral("؟") : name.left(1));

    const int textStart = card.left() + padding + 48 + 12;
    // The last 20 is 8 pixels between pill and button plus 12 between text and pill. A card 353
    // wide leaves 353 - 76 - 16 - 36 - 72 - 20 = 133 for the text.
    const int textWidth = card.width() - (textStart - card.left()) - padding - actionSize - pillWidth - 20;
    painter->setFont(weighted(option.font, QFont::Bold, 1.08));
    painter->setPen(rgb(KorviTheme::onSurface));
    drawLeading(*painter, visual(QRect(textStart, card.top() + 18, textWidth, 26)), member.name, direction);
    // A missing or blank job title falls back to the role text below.
    const QString jobTitle = member.jobTitle.value_or(QString()).trimmed();
    painter->setFont(weighted(option.font, QFont::Normal, 0.92));
    painter->setPen(rgb(KorviTheme::onSurfaceVariant));
    drawLeading(*painter, visual(QRect(textStart, card.top() + 44, textWidth, 22)),
                jobTitle.isEmpty() ? team_view::roleText(member) : jobTitle, direction);

    // Status pill, then the actions button or the progress mark.
    const QRect pill = visual(
        QRect(card.right() - padding - actionSize - 8 - pillWidth + 1, card.top() + 23, pillWidth, 26));
    QColor pillFill = statusColor;
    pillFill.setAlpha(26);
    painter->setPen(Qt::NoPen);
    painter->setBrush(pillFill);
    painter->drawRoundedRect(pill, 13, 13);
    painter->setPen(statusColor);
    painter->setFont(weighted(option.font, QFont::Bold, 0.88));
    painter->drawText(pill, Qt::AlignCenter, active ? QStringLiteral("نشط") : QStringLiteral("موقوف"));
    const QRect actions = actionsRect(option.rect, direction);
    // Busy goes before the actions, so the arc replaces the button while a change runs.
    // editorEvent() refuses the click under the same conditions.
    if (model->isBusy(row)) {
        painter->setPen(QPen(rgb(KorviTheme::primary), 3, Qt::SolidLine, Qt::RoundCap));
        painter->setBrush(Qt::NoBrush);
        // drawArc() counts in sixteenths of a degree, counterclockwise from three o'clock. This
        // starts at twelve and runs 270 degrees, leaving the upper right quarter open.
        painter->drawArc(actions.adjusted(9, 9, -9, -9), 90 * 16, 270 * 16);
    } else if (model->hasActions(row)) {
        painter->setPen(QPen(rgb(KorviTheme::outline), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(actions, 10, 10);
        KorviIcons::paint(*painter, actions.adjusted(7, 7, -7, -7), u"more_vert",
                          rgb(KorviTheme::suffixIcon));
    }

    // Chips: roles, owner, waiting for a new password.
    painter->setFont(weighted(option.font, QFont::DemiBold, 0.85));
    // Counted from the card's start, as paintChip() adds card.left() and mirrors. A chip 62 wide
    // at 16 puts the next one at 16 + 62 + 6 = 84.
    int x = padding;
    const int chipTop = card.top() + 80;
    for (const QString &label : team_view::roleLabels(member))
        x += paintChip(*painter, card, x, chipTop, label, rgb(KorviTheme::primary), direction) + 6;
    if (member.isOwner)
        x += paintChip(*painter, card, x, chipTop, QStringLiteral("مالك المنشأة"), rgb(KorviTheme::secondary),
                       direction) +
             6;
    if (member.mustChangePassword)
        paintChip(*painter, card, x, chipTop, QStringLiteral("بانتظار تغيير كلمة المرور"),
                  rgb(KorviTheme::amber).darker(120), direction);

    // The contact box.
    const QRect info = visual(QRect(card.left() + padding, card.top() + 116, card.width() - 2 * padding, 62));
    painter->setPen(Qt::NoPen);
    painter->setBrush(rgb(KorviTheme::surfaceContainerHighest));
    painter->drawRoundedRect(info, 12, 12);
    painter->setFont(weighted(option.font, QFont::DemiBold, 0.9));
    painter->setPen(rgb(KorviTheme::onSurface));
    QString contact = korvi::ui::leftToRightRun(member.phone);
    const QString email = member.email.value_or(QString()).trimmed();
    // Without an email the phone stands alone, with no dangling bullet.
    if (!email.isEmpty())
        contact += QStringLiteral("  •  ") + korvi::ui::leftToRightRun(email);
    // The insets cut the 62-pixel box into two lines of 24 each, with 2 pixels between them.
    drawLeading(*painter, info.adjusted(12, 6, -12, -32), contact, direction);
    painter->setFont(weighted(option.font, QFont::Normal, 0.88));
    painter->setPen(rgb(KorviTheme::onSurfaceVariant));
    drawLeading(*painter, info.adjusted(12, 32, -12, -6),
                QStringLiteral("آخر دخول: ") + team_view::lastLoginText(member.lastLoginAt, model->now()),
                direction);

    // Permission count and the details button.
    const QRect details = detailsRect(option.rect, direction);
    painter->setFont(weighted(option.font, QFont::Bold, 0.92));
    painter->setPen(rgb(KorviTheme::primary));
    // The count comes from the same displayPermissions() list that TeamPermissionsDialog shows.
    drawLeading(*painter, visual(QRect(card.left() + padding, card.bottom() - 44, card.width() / 2, 34)),
                QString::number(team_view::displayPermissions(member).size()) +
                    QStringLiteral(" صلاحية فعّالة"),
                direction);
    painter->setPen(QPen(rgb(KorviTheme::primary), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(details, 12, 12);
    painter->drawText(details, Qt::AlignCenter, QStringLiteral("عرض التفاصيل"));
    korvi::ui::paintFocusRing(*painter, option, QRectF(card), 16);
    painter->restore();
}

QSize TeamMemberCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The view's grid gives the width; the height is fixed.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // An unset property converts to 0, so both a missing view and a missing property lead to the
    // fallback width of 360.
    const int width = view != nullptr ? view->property("teamCardWidth").toInt() : 0;
    return {width > 0 ? width : 360, cardHeight + gap};
}

// Acts on the release, and returns true when a signal was sent so the event counts as handled.
// Everything else goes to the base class.
bool TeamMemberCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *members = qobject_cast<const TeamMemberListModel *>(model);
        if (mouse->button() == Qt::LeftButton && members != nullptr) {
            const QPoint at = mouse->position().toPoint();
            const QRect actions = actionsRect(option.rect, option.direction);
            if (actions.contains(at) && members->hasActions(index.row()) && !members->isBusy(index.row())) {
                const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
                // The lower left corner of the button as shown, in screen coordinates; without a
                // view the pointer's position stands in.
                const QPoint global = view != nullptr ? view->viewport()->mapToGlobal(actions.bottomLeft())
                                                      : mouse->globalPosition().toPoint();
                Q_EMIT actionsRequested(index, global);
                return true;
            }
            // Not tied to the busy state, so the details can be opened while a change runs.
            if (detailsRect(option.rect, option.direction).contains(at)) {
                Q_EMIT detailsRequested(index);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
