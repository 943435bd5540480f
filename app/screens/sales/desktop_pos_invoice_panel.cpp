#include "desktop_pos_invoice_panel.h"

#include "app/screens/pos/desktop_pos_invoice_action_strip.h"
#include "app/screens/pos/desktop_pos_totals_strip.h"
#include "app/screens/sales/desktop_pos_entrance.h"
#include "app/screens/sales/desktop_pos_line_tile.h"
#include "app/screens/sales/desktop_pos_panel_header.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_keyboard_conventions.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QScrollArea>

using korvi::design::KorviTheme;

namespace {

QScrollArea *bareScrollArea()
{
    auto *area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace

DesktopPosInvoicePanel::DesktopPosInvoicePanel(QWidget *parent)
    : QFrame(parent)
    , m_header(new DesktopPosPanelHeader(
          QStringLiteral("receipt_long"), QStringLiteral("الفاتورة"), subtitleFor(DesktopPosCart()),
          // The lines' keys (the arrows choose the line). Opens
          // with a Latin word: keep the line right to left.
          QChar(0x200F) + QStringLiteral("↑↓ • F11 كمية • F12 سعر • Delete للحذف")))
    , m_strip(new DesktopPosInvoiceActionStrip)
    , m_outer(bareScrollArea())
    , m_linesArea(bareScrollArea())
    , m_linesContent(new QWidget)
    , m_linesLayout(new QVBoxLayout(m_linesContent))
    , m_empty(
          new KorviEmptyState(QStringLiteral("receipt_long"), QStringLiteral("الفاتورة فارغة"), QString()))
    , m_totals(new DesktopPosTotalsStrip)
{
    setObjectName(QStringLiteral("pos-invoice-panel"));
    KorviTheme::setRole(this, KorviTheme::Role::Card);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(6);
    // In the smallest window the lines area is about 160 high: the empty
    // invoice's mark and title fit in it without a scroll bar.
    m_empty->layout()->setContentsMargins(12, 8, 12, 8);
    m_linesLayout->addWidget(m_empty);
    m_linesLayout->addStretch(1);
    m_linesArea->setWidget(m_linesContent);
    // A scroll area fills the widget it is given; the card shows through.
    m_linesContent->setAutoFillBackground(false);
    m_linesArea->setMinimumHeight(120);
    // A row's height follows its width (names wrap, controls go under the
    // name): the lines area is sized again whenever the rows' layout changes.
    m_linesContent->installEventFilter(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    column->addWidget(m_header);
    column->addWidget(m_strip);
    column->addWidget(m_linesArea, 1);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addWidget(m_totals);
    m_outer->setWidget(content);
    // The panel scrolls as a whole by the wheel only: a bar would take its
    // width from the action strip, which has none to spare at the smallest
    // window; the lines area keeps its own bar.
    m_outer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setAutoFillBackground(false);

    auto *frame = new QVBoxLayout(this);
    // The card's border stays visible around the scrolled content.
    frame->setContentsMargins(1, 1, 1, 1);
    frame->addWidget(m_outer);

    m_spareTimer.setSingleShot(true);
    connect(&m_spareTimer, &QTimer::timeout, this, &DesktopPosInvoicePanel::prepareSpareRow);
    setCart(DesktopPosCart(), QString());
}

QString DesktopPosInvoicePanel::subtitleFor(const DesktopPosCart &cart)
{
    qint64 pieces = 0;
    try {
        pieces = cart.itemsCount();
    } catch (const std::exception &) {
    }
    return QString::number(cart.lines().size()) + QStringLiteral(" صنف • ") + QString::number(pieces) +
           QStringLiteral(" قطعة");
}

QList<DesktopPosLineTile *> DesktopPosInvoicePanel::tiles() const
{
    QList<DesktopPosLineTile *> ordered;
    for (const QString &key : m_order)
        ordered.append(m_tiles.value(key));
    return ordered;
}

void DesktopPosInvoicePanel::setCart(const DesktopPosCart &cart, const QString &selectedKey)
{
    m_header->setSubtitle(subtitleFor(cart));
    m_strip->setCart(cart);
    m_totals->setCart(cart);

    QStringList order;
    for (const DesktopPosLine &line : cart.lines()) {
        const QString key = line.key();
        order.append(key);
        if (DesktopPosLineTile *tile = m_tiles.value(key)) {
            tile->setLine(line);
            tile->setStepLimits(cart.canIncreaseQuantity(key), cart.canDecreaseQuantity(key));
            continue;
        }
        DesktopPosLineTile *tile = takeRow(line);
        tile->setStepLimits(cart.canIncreaseQuantity(key), cart.canDecreaseQuantity(key));
        ++m_rowsBuilt;
        // A row comes in once, when it is first shown; it is kept (and not
        // animated again) while its line stays in the cart.
        DesktopPosEntrance::attachLine(tile);
        connect(tile, &DesktopPosLineTile::stepRequested, this, &DesktopPosInvoicePanel::stepRequested);
        connect(tile, &DesktopPosLineTile::quantityRequested, this,
                &DesktopPosInvoicePanel::quantityRequested);
        connect(tile, &DesktopPosLineTile::priceRequested, this, &DesktopPosInvoicePanel::priceRequested);
        connect(tile, &DesktopPosLineTile::removeRequested, this, &DesktopPosInvoicePanel::removeRequested);
        connect(tile, &DesktopPosLineTile::selectRequested, this, &DesktopPosInvoicePanel::selectRequested);
        m_tiles.insert(key, tile);
    }
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!order.contains(it.key())) {
            m_linesLayout->removeWidget(it.value());
            it.value()->deleteLater();
            it.value()->hide();
            it = m_tiles.erase(it);
        } else {
            ++it;
        }
    }
    // Rows keep their place unless the cart's order changed.
    if (order != m_order) {
        for (int index = 0; index < order.size(); ++index) {
            DesktopPosLineTile *tile = m_tiles.value(order.at(index));
            if (m_linesLayout->indexOf(tile) != index + 1) {
                m_linesLayout->removeWidget(tile);
                m_linesLayout->insertWidget(index + 1, tile);
            }
            tile->show();
            // Tab goes down the lines as they show, a new one included.
            if (!m_order.contains(order.at(index)) || m_order.indexOf(order.at(index)) != index)
                korvi::ui::takeTabPlace(tile);
        }
        m_order = order;
    }
    m_empty->setVisible(order.isEmpty());
    setSelectedKey(selectedKey);
}

DesktopPosLineTile *DesktopPosInvoicePanel::spareRow() const
{
    return m_spare.data();
}

DesktopPosLineTile *DesktopPosInvoicePanel::takeRow(const DesktopPosLine &line)
{
    DesktopPosLineTile *row = m_spare.data();
    if (row != nullptr) {
        m_spare.clear();
        row->setLine(line);
    } else {
        row = new DesktopPosLineTile(line, m_linesContent);
    }
    // The next spare is made once this row is on screen: a zero timer
    // started now could run before the frame that paints the row, and hold
    // the scanned line back by a row's build. A row that is not painted
    // soon (out of view, the page hidden) lets it be made a little later.
    if (m_rowAwaitingPaint)
        m_rowAwaitingPaint->removeEventFilter(this);
    m_rowAwaitingPaint = row;
    row->installEventFilter(this);
    m_spareTimer.start(spareFallbackMs);
    return row;
}

void DesktopPosInvoicePanel::prepareSpareRow()
{
    if (m_spare)
        return;
    // Made hidden (outside the lines' layout) with an empty line, and
    // polished now rather than when it is shown.
    auto *spare = new DesktopPosLineTile(DesktopPosLine(DesktopPosLine::Fields()), m_linesContent);
    spare->ensurePolished();
    // At the rows' width, so that the line it is given is fitted once, to
    // the width it is shown at, and not again when the layout places it.
    const QMargins margins = m_linesLayout->contentsMargins();
    spare->resize(qMax(1, m_linesContent->width() - margins.left() - margins.right()), spare->height());
    // Hidden, it is told of its new size only when shown.
    spare->layout()->invalidate();
    m_spare = spare;
}

void DesktopPosInvoicePanel::setSelectedKey(const QString &selectedKey)
{
    m_selectedKey = selectedKey;
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
        it.value()->setSelected(!selectedKey.isEmpty() && it.key() == selectedKey);
    // The selected line is the one just scanned or touched: a line added
    // below the rows in view is scrolled to, once the layout has placed it.
    if (!selectedKey.isEmpty())
        QMetaObject::invokeMethod(this, &DesktopPosInvoicePanel::revealSelected, Qt::QueuedConnection);
}

void DesktopPosInvoicePanel::revealSelected()
{
    if (DesktopPosLineTile *tile = m_tiles.value(m_selectedKey); tile != nullptr && tile->isVisible())
        m_linesArea->ensureWidgetVisible(tile, 0, 0);
}

void DesktopPosInvoicePanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    if (!m_spare)
        m_spareTimer.start(0);
}

void DesktopPosInvoicePanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    applyHeight();
}

bool DesktopPosInvoicePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_linesContent && event->type() == QEvent::LayoutRequest)
        applyHeight();
    if (watched == m_rowAwaitingPaint && event->type() == QEvent::Paint) {
        // Runs after the frame being painted.
        m_rowAwaitingPaint->removeEventFilter(this);
        m_rowAwaitingPaint.clear();
        m_spareTimer.start(0);
    }
    return QFrame::eventFilter(watched, event);
}

int DesktopPosInvoicePanel::firstRowsHeight() const
{
    int height = 0;
    int rows = 0;
    for (const QString &key : m_order) {
        if (rows == rowsInView)
            break;
        const DesktopPosLineTile *tile = m_tiles.value(key);
        height += qMax(tile->minimumHeight(), tile->sizeHint().height());
        ++rows;
    }
    return height + qMax(0, rows - 1) * m_linesLayout->spacing();
}

void DesktopPosInvoicePanel::applyHeight()
{
    const bool low = height() < lowHeight;
    m_low = low;
    const int rows = firstRowsHeight();
    m_strip->setLow(low);
    if (low) {
        // The lines take what the figures under them leave, and at least
        // their first rows as far as the panel shows under its header and
        // strip: where those rows need more, the figures go below them and
        // the panel scrolls to them (the net and the status stand in the
        // payment panel too).
        QLayout *column = m_outer->widget()->layout();
        const QMargins margins = column->contentsMargins();
        const int above = margins.top() + m_header->sizeHint().height() + column->spacing() +
                          m_strip->sizeHint().height() + column->spacing();
        const int room = height() - 2 - above - margins.bottom();
        m_linesArea->setMinimumHeight(qMax(lowLinesMinHeight, qMin(rows, room)));
        m_linesArea->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_linesArea->setMinimumHeight(qMax(120, rows));
        m_linesArea->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    m_totals->setLow(low);
}
