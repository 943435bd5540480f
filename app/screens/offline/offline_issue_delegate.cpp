/*
 * Paints each outbox row as a tinted card and turns clicks on its buttons into a signal. Both
 * paths rest on the same geometry: layoutOf computes a tile's rectangles, buttonRect narrows them
 * to the buttons the row offers now, and paint and editorEvent both ask buttonRect, so a click can
 * only hit a button that is drawn. Nothing is cached per row; texts, the busy state and the repair
 * option are read from the model's roles at each call. The spinner's angle is the one piece of
 * state, and it is set from outside.
 */
#include "offline_issue_delegate.h"

#include "app/screens/offline/offline_issue_model.h"
#include "app/ui/wrapped_lines.h"
#include "packages/korvi_mobile_design_system/korvi_icons.h"
#include "packages/korvi_mobile_design_system/korvi_spinner.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

using korvi::design::KorviIcons;
using korvi::design::KorviSpinner;
using korvi::design::KorviTheme;
using korvi::design::KorviTypography;

namespace {

constexpr int padding = 16;
constexpr int iconBox = 40;
constexpr int gap = 14;
constexpr int buttonHeight = 38;
constexpr int buttonSpacing = 8;
constexpr int buttonIcon = 18;
constexpr int spinnerSize = 24;
constexpr int detailLines = 2;

QColor color(QRgb rgb)
{
    // fromRgba keeps the alpha byte, so a constant needs its leading FF to come out opaque.
    return QColor::fromRgba(rgb);
}

QFont buttonFont()
{
    // Both width functions measure with this font and paint draws with it; a different font in one
    // place would make labels overrun their buttons.
    return KorviTypography::font(800, 13);
}

int discardWidth()
{
    // The 28 extra pixels become 14 on each side, because the label is drawn centred.
    return QFontMetrics(buttonFont()).horizontalAdvance(OfflineIssueDelegate::discardLabel()) + 28;
}

int repairWidth()
{
    // Icon, a gap of 6, the label, and 32 of side room. Paint repeats the 6 when it places the
    // icon and label, so the two must change together.
    return QFontMetrics(buttonFont()).horizontalAdvance(OfflineIssueDelegate::repairLabel()) + buttonIcon +
           6 + 32;
}

// The parts of one tile, in the tile's visual coordinates.
struct TileLayout
{
    QRect card;
    QRect icon;
    QRect text;
    QRect repair;
    QRect discard;
    QRect spinner;
};

// Lays the tile out from its start (the right in Arabic): icon, text, then
// the buttons at its end with "تجاهل العملية" last. Every row of a list
// keeps the room of both buttons, so texts line up from row to row.
TileLayout layoutOf(const QRect &tile, Qt::LayoutDirection direction, const QModelIndex &index)
{
    TileLayout layout;
    // The gap between rows is taken from the bottom of the tile, so a row of 144 gives a card of
    // 134.
    layout.card = tile.adjusted(0, 0, 0, -OfflineIssueDelegate::tileGap);
    const QRect inner = layout.card.adjusted(padding, 0, -padding, 0);
    const auto *model = qobject_cast<const OfflineIssueModel *>(index.model());
    // An index whose model is not directly an OfflineIssueModel, such as one from a proxy, is laid
    // out as a decision row with buttons.
    const bool decision = model == nullptr || model->kind() == OfflineIssueModel::Kind::Decision;
    const int middle = inner.top() + inner.height() / 2;

    // Logical (left-to-right) rectangles, mirrored at the end.
    QRect icon(inner.left(), middle - iconBox / 2, iconBox, iconBox);
    // Space is reserved for the repair button even when the row cannot be repaired. With labels
    // 150 and 100 wide the buttons take 206 and 128, so 206 + 8 + 128 = 342 is reserved.
    const int reserved = decision ? repairWidth() + buttonSpacing + discardWidth() : 0;
    // QRect::right() is left + width - 1, hence the + 1 wherever a true edge is needed.
    const int buttonsLeft = inner.right() + 1 - reserved;
    QRect discard(inner.right() + 1 - discardWidth(), middle - buttonHeight / 2, discardWidth(),
                  buttonHeight);
    QRect repair(discard.left() - buttonSpacing - repairWidth(), discard.top(), repairWidth(), buttonHeight);
    const int textLeft = icon.right() + 1 + gap;
    // In a tile 600 wide with those 342 reserved, the buttons start at 584 - 342 = 242 and the
    // text runs from 70 to 228. A deferred row's text runs on to 584.
    const int textRight = decision ? buttonsLeft - gap : inner.right() + 1;
    // The floor of 40 keeps the width positive in a very narrow tile.
    QRect text(textLeft, inner.top() + 12, qMax(40, textRight - textLeft), inner.height() - 24);
    // Centred on the discard button, since it stands there while the row is busy.
    QRect spinner(discard.right() + 1 - spinnerSize - (discardWidth() - spinnerSize) / 2,
                  middle - spinnerSize / 2, spinnerSize, spinnerSize);

    // Mirroring is done within the card: an icon at 16 in a card 600 wide moves to 600 - 16 - 40 =
    // 544 in right-to-left.
    layout.icon = QStyle::visualRect(direction, layout.card, icon);
    layout.text = QStyle::visualRect(direction, layout.card, text);
    layout.repair = decision ? QStyle::visualRect(direction, layout.card, repair) : QRect();
    layout.discard = decision ? QStyle::visualRect(direction, layout.card, discard) : QRect();
    layout.spinner = decision ? QStyle::visualRect(direction, layout.card, spinner) : QRect();
    return layout;
}

void drawText(QPainter &painter, const QRect &box, const QString &text, const QFont &font, const QColor &tint,
              Qt::LayoutDirection direction, Qt::Alignment alignment = Qt::AlignLeading)
{
    painter.setFont(font);
    painter.setPen(tint);
    // visualAlignment swaps left and right for right-to-left, and the forced direction keeps a
    // text that begins with digits or Latin letters in the tile's reading order.
    const int flags = int(QStyle::visualAlignment(direction, alignment | Qt::AlignVCenter)) |
                      Qt::TextSingleLine |
                      (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    painter.drawText(box, flags, text);
}

} // namespace

OfflineIssueDelegate::OfflineIssueDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QString OfflineIssueDelegate::repairLabel()
{
    return QStringLiteral("إصلاح طريقة الدفع");
}

QString OfflineIssueDelegate::discardLabel()
{
    return QStringLiteral("تجاهل العملية");
}

QString OfflineIssueDelegate::iconOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const OfflineIssueModel *>(index.model());
    // The model's kind is tested before the conflict role, so a deferred row gets the clock
    // whatever that role says.
    if (model != nullptr && model->kind() == OfflineIssueModel::Kind::Deferred)
        return QStringLiteral("schedule");
    return index.data(OfflineIssueModel::IsConflictRole).toBool() ? QStringLiteral("compare_arrows")
                                                                  : QStringLiteral("error");
}

QColor OfflineIssueDelegate::tintOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const OfflineIssueModel *>(index.model());
    if (model != nullptr && model->kind() == OfflineIssueModel::Kind::Deferred)
        return color(deferredTint);
    return color(index.data(OfflineIssueModel::IsConflictRole).toBool() ? conflictTint : failedTint);
}

QRect OfflineIssueDelegate::buttonRect(const QRect &tile, Qt::LayoutDirection direction,
                                       const QModelIndex &index, Button button) const
{
    // A busy row has no buttons at all, which both hides them and stops clicks on them while it is
    // being settled.
    if (!index.isValid() || index.data(OfflineIssueModel::BusyRole).toBool())
        return {};
    const TileLayout layout = layoutOf(tile, direction, index);
    if (button == Button::Discard)
        return layout.discard;
    // An empty rectangle contains no point, so callers can test a click against it without a
    // special case.
    return index.data(OfflineIssueModel::CanRepairRole).toBool() ? layout.repair : QRect();
}

QSize OfflineIssueDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every row has the same height whatever its texts, so paint must fit its lines into that
    // fixed room.
    return {qMax(360, option.rect.width()), tileHeight + tileGap};
}

void OfflineIssueDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // Paired with the restore at the end; a return in between would leak pen, brush and font into
    // the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const Qt::LayoutDirection direction = option.direction;
    const TileLayout layout = layoutOf(option.rect, direction, index);
    const QColor tint = tintOf(index);

    QPainterPath card;
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
    card.addRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter->fillPath(card, color(KorviTheme::surface));
    // The wash is translucent (alpha 20 of 255), so the surface fill has to be laid down first.
    QColor wash = tint;
    wash.setAlpha(20);
    painter->fillPath(card, wash);
    QColor edge = tint;
    edge.setAlpha(70);
    painter->setPen(QPen(edge, 1));
    painter->drawPath(card);

    QColor iconWash = tint;
    iconWash.setAlpha(34);
    painter->setPen(Qt::NoPen);
    painter->setBrush(iconWash);
    painter->drawEllipse(layout.icon);
    KorviIcons::paint(*painter, QRectF(layout.icon).adjusted(9, 9, -9, -9), iconOf(index), tint);

    // Label, then the error on up to two lines, then the HTTP status.
    const QRect &text = layout.text;
    // Moves down as lines are drawn, so a row without a summary has its error text directly under
    // the label.
    int top = text.top();
    drawText(*painter, QRect(text.left(), top, text.width(), 24), index.data(Qt::DisplayRole).toString(),
             KorviTypography::font(800, 15), color(KorviTheme::onSurface), direction);
    top += 26;
    // Which sale it is, so that one of several can be told apart.
    const QString summary = index.data(OfflineIssueModel::SummaryRole).toString();
    if (!summary.isEmpty()) {
        const QFont summaryFont = KorviTypography::font(700, 13);
        // The text is drawn on a single line and would be cut off at the box's edge, so it is
        // shortened with an ellipsis first.
        drawText(*painter, QRect(text.left(), top, text.width(), 20),
                 QFontMetrics(summaryFont).elidedText(summary, Qt::ElideRight, text.width()), summaryFont,
                 color(KorviTheme::onSurface), direction);
        top += 22;
    }
    const QFont detailFont = KorviTypography::font(600, 13);
    const int detailHeight = QFontMetrics(detailFont).lineSpacing();
    for (const QString &line : korvi::ui::wrappedLines(index.data(OfflineIssueModel::DetailRole).toString(),
                                                       detailFont, text.width(), detailLines, direction)) {
        drawText(*painter, QRect(text.left(), top, text.width(), detailHeight), line, detailFont,
                 color(KorviTheme::onSurfaceVariant), direction);
        top += detailHeight;
    }
    const QString http = index.data(OfflineIssueModel::HttpLineRole).toString();
    if (!http.isEmpty()) {
        drawText(*painter, QRect(text.left(), top + 2, text.width(), 18), http,
                 KorviTypography::font(700, 11), tint, direction);
    }

    if (index.data(OfflineIssueModel::BusyRole).toBool()) {
        // Deferred rows have an empty spinner rectangle and so draw nothing here. The angle
        // changes only through setSpinnerAngle, and the view must be repainted for the turn to
        // show.
        if (!layout.spinner.isEmpty())
            KorviSpinner::paint(*painter, layout.spinner, color(KorviTheme::primary), m_angle);
    } else {
        const QRect repair = buttonRect(option.rect, direction, index, Button::Repair);
        if (!repair.isEmpty()) {
            // The tonal button: a pale fill of the primary colour.
            QPainterPath shape;
            shape.addRoundedRect(QRectF(repair), 12, 12);
            painter->fillPath(shape, color(KorviTheme::primaryContainer));
            const int contentWidth =
                buttonIcon + 6 + QFontMetrics(buttonFont()).horizontalAdvance(repairLabel());
            // Centres icon and label as one group: with a label 150 wide the content is 174 in a
            // button of 206, so it starts at 16 and the label at 40.
            const int logicalLeft = (repair.width() - contentWidth) / 2;
            const QRect iconLogical(logicalLeft, (repair.height() - buttonIcon) / 2, buttonIcon, buttonIcon);
            const QRect labelLogical(logicalLeft + buttonIcon + 6, 0, contentWidth - buttonIcon - 6,
                                     repair.height());
            const QRect local(QPoint(0, 0), repair.size());
            // The icon and label are mirrored inside a button-sized box at the origin and then
            // moved into place, because the button's own rectangle is already mirrored.
            KorviIcons::paint(
                *painter,
                QRectF(QStyle::visualRect(direction, local, iconLogical).translated(repair.topLeft())),
                u"build", color(KorviTheme::primary));
            drawText(*painter,
                     QStyle::visualRect(direction, local, labelLogical).translated(repair.topLeft()),
                     repairLabel(), buttonFont(), color(KorviTheme::primary), direction, Qt::AlignHCenter);
        }
        const QRect discard = buttonRect(option.rect, direction, index, Button::Discard);
        if (!discard.isEmpty()) {
            drawText(*painter, discard, discardLabel(), buttonFont(), color(KorviTheme::primary), direction,
                     Qt::AlignHCenter);
        }
    }
    painter->restore();
}

bool OfflineIssueDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // Releases of other mouse buttons are reported as not handled and never reach the button test.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint at = mouse->position().toPoint();
    for (const Button button : {Button::Repair, Button::Discard}) {
        // Uses the same option rectangle and direction as paint, so the tested area matches the
        // drawn one in both reading directions.
        if (buttonRect(option.rect, option.direction, index, button).contains(at)) {
            // A directly connected slot runs before this returns and may change the model, so the
            // index is not used after the signal.
            Q_EMIT buttonClicked(index, button);
            return true;
        }
    }
    return false;
}
