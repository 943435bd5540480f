/*
 * Shows the lines of a purchase plan as painted cards in a list that leaves scrolling to the page
 * around it. The model holds each line as raw JSON and hands the whole object to the delegate
 * through one role, so the label helpers read their fields from it at paint time. The delegate
 * measures and paints in separate calls that share the same constants and the same allocation
 * filter, and the two must change together or the content will no longer match the height of its
 * card. Setting new lines resets the model, which also makes the list fit its height again.
 */
#include "plan_line_cards.h"

#include "replenishment_labels.h"

#include "app/screens/ordering/ordering_page_parts.h"
#include "app/screens/ordering/ordering_paint.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"
#include "packages/korvi_mobile_design_system/korvi_typography.h"

#include <QJsonArray>
#include <QListView>
#include <QPainter>
#include <QStyle>

using korvi::design::KorviTheme;
using korvi::design::KorviTypography;
using namespace korvi::replenishment;

namespace {

constexpr int padding = 16;
constexpr int iconBox = 40;
constexpr int gap = 12;
constexpr int nameLineHeight = 22;
constexpr int detailHeight = 20;
constexpr int chipHeight = 28;
// A row holds a 22 pixel text starting at 4 and a 20 pixel text starting at 26, so its content
// ends at 46 and 4 pixels stay free below.
constexpr int allocationHeight = 50;
constexpr int missingHeight = 26;

// fromRgba keeps the alpha byte of the value, which the QColor constructor taking a QRgb ignores.
QColor color(QRgb rgb)
{
    return QColor::fromRgba(rgb);
}

// Entries that are not objects are dropped, and a missing or non-array value gives an empty list.
// Measuring and painting both count rows through this function, so a skipped entry leaves no blank
// row.
QList<QJsonObject> allocationsOf(const QJsonObject &line)
{
    QList<QJsonObject> list;
    for (const QJsonValue &entry : line.value(QStringLiteral("allocations")).toArray()) {
        if (entry.isObject())
            list.append(entry.toObject());
    }
    return list;
}

QJsonObject lineOf(const QModelIndex &index)
{
    return index.data(PlanLineModel::LineRole).toJsonObject();
}

// Two name lines are reserved even for a short name, so the chips start at the same offset in each
// card.
int headHeight()
{
    return 2 * nameLineHeight + detailHeight;
}

int tailHeight(const QJsonObject &line)
{
    const qsizetype allocations = allocationsOf(line).size();
    // The 13 is the 12 pixel space plus the 1 pixel divider that paint() puts before the rows, and
    // the 8 is its space above the "no offer" text. Two allocations give 13 + 2 * 50 = 113; none
    // gives 8 + 26 = 34.
    return allocations > 0 ? 13 + int(allocations) * allocationHeight : 8 + missingHeight;
}

} // namespace

PlanLineModel::PlanLineModel(QObject *parent)
    : QAbstractListModel(parent)
{}

void PlanLineModel::setLines(QList<QJsonObject> lines)
{
    beginResetModel();
    // The swap happens between the two reset calls, so views drop their old indexes and read the
    // new row count together.
    m_lines = std::move(lines);
    endResetModel();
}

int PlanLineModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant PlanLineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const QJsonObject &line = m_lines.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    // The card is painted by hand, so this role is what gives assistive tools a text for it.
    case Qt::AccessibleTextRole:
        return productName(line);
    case LineRole:
        return line;
    default:
        return {};
    }
}

PlanLineDelegate::PlanLineDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

QStringList PlanLineDelegate::chipTexts(const QJsonObject &line)
{
    const auto chip = [&line](const char16_t *label, const char *key) -> QString {
        return QString::fromUtf16(label) + QStringLiteral(": ") +
               QString::number(asInt(line.value(QLatin1String(key))));
    };
    // The suggested quantity must stay last, because paint() highlights the last chip by its
    // position.
    return {chip(u"الموجود", "current_stock_quantity"), chip(u"قيد الوصول", "incoming_quantity"),
            chip(u"المستهدف", "target_stock_quantity"), chip(u"الكمية المقترحة", "suggested_quantity")};
}

QSize PlanLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // With no allocation the content is 64 + 10 + 28 + 34 = 136, and padding and the gap below
    // bring the item to 178. With two allocations it is 215 and 257. The width plays no part, as
    // no text is given more lines than the heights reserve.
    const int content = headHeight() + 10 + chipHeight + tailHeight(lineOf(index));
    return {option.rect.width(), content + 2 * padding + cardGap};
}

void PlanLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    using namespace korvi::ordering;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setLayoutDirection(option.direction);
    const Qt::LayoutDirection direction = option.direction;
    const QJsonObject line = lineOf(index);
    // The gap is part of the item's height but stays unpainted, which is what separates one card
    // from the next.
    const QRect card = option.rect.adjusted(1, 0, -1, -cardGap);
    paintCard(*painter, card);
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    // Boxes are laid out left to right and mirrored for the reading direction.
    const auto place = [&](const QRect &logical) { return QStyle::visualRect(direction, card, logical); };

    // The product, its details and the line's status at the other end.
    const QString status = lineStatus(line);
    const QString statusText = statusLabel(status);
    // The pill is measured before anything is placed, because the name only gets the width the
    // pill leaves over.
    const int statusWidth = pillWidth(statusText);
    const QRect tile(inner.left(), inner.top() + 4, iconBox, iconBox);
    QColor faint = color(KorviTheme::primary);
    faint.setAlpha(24);
    painter->setPen(Qt::NoPen);
    painter->setBrush(faint);
    painter->drawRoundedRect(QRectF(place(tile)), 12, 12);
    paintIcon(*painter, place(tile.adjusted(9, 9, -9, -9)), QStringLiteral("medication"),
              color(KorviTheme::primary));
    const QRect pill(inner.right() + 1 - statusWidth, inner.top() + 6, statusWidth, 26);
    paintPill(*painter, place(pill), statusText, color(statusColor(status)));
    const int textLeft = tile.right() + 1 + gap;
    // QRect::right() is left + width - 1, hence the "+ 1" wherever an edge is turned into a width.
    // With 320 pixels inside the padding and a pill of 80, the name gets 320 - 80 - 12 - 52 = 176.
    const QRect name(textLeft, inner.top(), pill.left() - gap - textLeft, 2 * nameLineHeight);
    paintText(*painter, place(name), productName(line), KorviTypography::font(800, 12.5),
              color(KorviTheme::onSurface), direction, 2);
    // The details may run the full width under the pill: the pill ends 32 pixels below the top and
    // this line starts at 44.
    const QRect details(textLeft, name.bottom() + 1, inner.right() + 1 - textLeft, detailHeight);
    paintText(*painter, place(details), productDetails(line), KorviTypography::font(600, 10.5),
              color(KorviTheme::onSurfaceVariant), direction);

    // The four quantities; the suggested one stands out in amber.
    int x = inner.left();
    const int chipsTop = inner.top() + headHeight() + 10;
    const QStringList chips = chipTexts(line);
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const bool highlighted = i == chips.size() - 1;
        const int width = pillWidth(chips.at(i));
        paintPill(*painter, place(QRect(x, chipsTop, width, chipHeight)), chips.at(i),
                  color(highlighted ? KorviTheme::amber : KorviTheme::onSurfaceVariant));
        // x advances in left-to-right coordinates and only place() mirrors it, so the first chip
        // sits at the reading start in both directions.
        x += width + 8;
    }

    // The warehouse offers chosen for the line, or why there is none.
    int top = chipsTop + chipHeight;
    const QList<QJsonObject> allocations = allocationsOf(line);
    if (allocations.isEmpty()) {
        paintText(*painter, place(QRect(inner.left(), top + 8, inner.width(), missingHeight)),
                  QStringLiteral("لا يوجد عرض مناسب"), KorviTypography::font(700, 11),
                  color(KorviTheme::error), direction);
    } else {
        top += 12;
        painter->setPen(QPen(color(KorviTheme::outline), 1));
        // The divider spans the whole inner width, which is the same after mirroring, so it needs
        // no place().
        painter->drawLine(inner.left(), top, inner.right(), top);
        top += 1;
        const QFont costFont = KorviTypography::font(800, 11.5);
        for (const QJsonObject &allocation : allocations) {
            const QRect row(inner.left(), top, inner.width(), allocationHeight);
            paintIcon(*painter, place(QRect(row.left() + 2, row.center().y() - 11, 22, 22)),
                      QStringLiteral("warehouse"), color(KorviTheme::secondary));
            const QString cost = allocationUnitCost(allocation);
            // The cost is measured in the font it is painted with, and the two texts beside it
            // share what remains of the row.
            const int costWidth = QFontMetrics(costFont).horizontalAdvance(cost) + 6;
            const QRect costBox(row.right() + 1 - costWidth, row.top(), costWidth, row.height());
            paintText(*painter, place(costBox), cost, costFont, color(KorviTheme::navy), direction);
            const int left = row.left() + 34;
            const int width = costBox.left() - gap - left;
            paintText(*painter, place(QRect(left, row.top() + 4, width, 22)), allocationWarehouse(allocation),
                      KorviTypography::font(700, 11.5), color(KorviTheme::onSurface), direction);
            paintText(*painter, place(QRect(left, row.top() + 26, width, 20)), allocationText(allocation),
                      KorviTypography::font(600, 10.5), color(KorviTheme::onSurfaceVariant), direction);
            top += allocationHeight;
        }
    }
    painter->restore();
}

QListView *planLineList(PlanLineModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setModel(model);
    // setItemDelegate() does not take ownership, so the list is made the delegate's parent to have
    // it deleted along with the list. The model is likewise not owned by the view.
    list->setItemDelegate(new PlanLineDelegate(list));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // Connected after setModel(), so the view's own reset handling runs first and the fit sees the
    // new rows. With the list as context the connection ends when the list is destroyed.
    QObject::connect(model, &QAbstractItemModel::modelReset, list,
                     [list] { korvi::ordering::fitCardList(list); });
    // The model may already hold lines, and no reset would announce those.
    korvi::ordering::fitCardList(list);
    return list;
}
