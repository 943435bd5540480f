/*
 * One routine, arrange, both measures and places: heightForWidth runs it without moving anything
 * and setGeometry runs it for real, so the height promised for a width matches the rows laid out.
 * The layout owns its items from addItem until takeAt hands them back.
 */
#include "korvi_wrap_layout.h"

#include <QStyle>
#include <QWidget>

KorviWrapLayout::KorviWrapLayout(int spacing, QWidget *parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

KorviWrapLayout::~KorviWrapLayout()
{
    // takeAt gives null once the list is empty, which ends the loop. Deleting an item does not
    // delete the widget it stands for.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void KorviWrapLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int KorviWrapLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *KorviWrapLayout::itemAt(int index) const
{
    // Gives null for an index out of range, which is how Qt finds the end when it walks a layout.
    return m_items.value(index);
}

QLayoutItem *KorviWrapLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations KorviWrapLayout::expandingDirections() const
{
    return {};
}

bool KorviWrapLayout::hasHeightForWidth() const
{
    return true;
}

int KorviWrapLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize KorviWrapLayout::sizeHint() const
{
    return minimumSize();
}

QSize KorviWrapLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

void KorviWrapLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int KorviWrapLayout::arrange(const QRect &area, bool place) const
{
    const Qt::LayoutDirection direction =
        parentWidget() != nullptr ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // Items of one row stand centred on the row's height, so a taller
    // primary button does not leave its neighbours at its top edge.
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
        int x;
    };
    QList<Placed> row;
    int y = 0;
    int rowHeight = 0;
    // Placing waits for the end of the row because centring needs its full height. It reads y and
    // rowHeight by reference, so call it before they move on.
    const auto finishRow = [&] {
        if (place) {
            for (const Placed &placed : std::as_const(row)) {
                const QRect logical(area.x() + placed.x,
                                    area.y() + y + (rowHeight - placed.size.height()) / 2,
                                    qMin(placed.size.width(), area.width()), placed.size.height());
                placed.item->setGeometry(QStyle::visualRect(direction, area, logical));
            }
        }
        row.clear();
    };
    int x = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        // With width 200, gap 8 and three items of 90 by 30, the second ends at 188 and fits; the
        // third would end at 286, so it opens a row at y 38 and the height comes to 68. The test
        // on x keeps an item wider than the area from leaving an empty row before it.
        if (x > 0 && x + size.width() > area.width()) {
            finishRow();
            x = 0;
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        row.append({item, size, x});
        x += size.width() + m_gap;
        rowHeight = qMax(rowHeight, size.height());
    }
    finishRow();
    return y + rowHeight;
}
