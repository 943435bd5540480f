/*
 * Shows a cart's subtotal, discount, net and payment status in four metrics and lays them out by
 * the room there is. Data comes in through setCart, which writes only labels, values and tones.
 * Placement is separate: the constructor, setLow and resizeEvent lead to arrange, which compares
 * the wanted layout with m_columns and m_lowOrder and moves the metrics only when one of them
 * differs.
 */
#include "desktop_pos_totals_strip.h"

#include "app/screens/pos/desktop_pos_compact_metric.h"
#include "app/ui/formats/number_format.h"

#include <QGridLayout>
#include <QResizeEvent>

namespace {

constexpr int spacing = 8;
// Below this width per figure the row wraps into two.
constexpr int figureMinWidth = 130;

// What a cart's figures show when they pass the 64-bit range.
const QString unavailable = QStringLiteral("—");

} // namespace

DesktopPosTotalsStrip::DesktopPosTotalsStrip(QWidget *parent)
    : QWidget(parent)
    , m_subtotal(new DesktopPosCompactMetric(QStringLiteral("المجموع"), iqFormat(0),
                                             DesktopPosCompactMetric::Tone::Plain, this))
    , m_discount(new DesktopPosCompactMetric(QStringLiteral("الخصم"), iqFormat(0),
                                             DesktopPosCompactMetric::Tone::Plain, this))
    , m_net(new DesktopPosCompactMetric(QStringLiteral("الصافي"), iqFormat(0),
                                        DesktopPosCompactMetric::Tone::Highlight, this))
    , m_status(new DesktopPosCompactMetric(QStringLiteral("الحالة"), QStringLiteral("مكتملة"),
                                           DesktopPosCompactMetric::Tone::Plain, this))
    , m_grid(new QGridLayout(this))
{
    m_subtotal->setObjectName(QStringLiteral("pos-total-subtotal"));
    m_discount->setObjectName(QStringLiteral("pos-total-discount"));
    m_net->setObjectName(QStringLiteral("pos-total-net"));
    m_status->setObjectName(QStringLiteral("pos-total-status"));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // m_columns starts at 0, which matches neither 2 nor 4, so this first call always places the
    // metrics.
    arrange();
}

void DesktopPosTotalsStrip::setCart(const DesktopPosCart &cart)
{
    // The totals come as a whole or not at all, so there is no partly filled strip.
    const std::optional<DesktopPosTotals> totals = cart.tryTotals();
    if (!totals) {
        for (DesktopPosCompactMetric *metric : {m_subtotal, m_discount, m_net, m_status})
            metric->setValue(unavailable);
        // The label may still be that of an earlier cart, since the normal path below replaces it
        // with the payment status label.
        m_status->setLabel(QStringLiteral("الحالة"));
        m_status->setTone(DesktopPosCompactMetric::Tone::Warning);
        return;
    }
    m_subtotal->setValue(iqFormat(totals->subtotalIqd));
    m_discount->setValue(iqFormat(totals->normalizedDiscountIqd));
    m_net->setValue(iqFormat(totals->totalIqd));
    const DesktopPosPaymentStatus status = DesktopPosCart::paymentStatusOf(*totals);
    m_status->setLabel(status.label);
    m_status->setValue(status.value);
    // Set in both cases, so that a warning left by an earlier cart is cleared.
    m_status->setTone(status.kind == DesktopPosPaymentStatus::Kind::Remaining
                          ? DesktopPosCompactMetric::Tone::Warning
                          : DesktopPosCompactMetric::Tone::Plain);
}

void DesktopPosTotalsStrip::setLow(bool low)
{
    if (m_low == low)
        return;
    m_low = low;
    arrange();
}

void DesktopPosTotalsStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void DesktopPosTotalsStrip::arrange()
{
    // Four figures of 130 and three gaps of 8 need 544 pixels: at 544 the strip is one row, at 543
    // it wraps. A low strip takes two columns at any width.
    const bool wide = !m_low && width() >= 4 * figureMinWidth + 3 * spacing;
    const int columns = wide ? 4 : 2;
    // The low order differs from the wrapped one in the same two columns:
    // both the columns and the lowness decide whether to place anew.
    const bool lowOrder = !wide && m_low;
    // A resize from 600 to 700 pixels stops here when the strip is not low: it has four columns
    // before and after.
    if (columns == m_columns && lowOrder == m_lowOrder)
        return;
    m_columns = columns;
    m_lowOrder = lowOrder;
    // removeWidget only takes a metric out of the layout; it stays a child of the strip and is
    // placed again below.
    for (DesktopPosCompactMetric *metric : {m_subtotal, m_discount, m_net, m_status})
        m_grid->removeWidget(metric);
    // The grid keeps its stretch per column: after going from four columns to two, the empty
    // columns 2 and 3 would otherwise still claim a share of the width.
    for (int column = 0; column < 4; ++column)
        m_grid->setColumnStretch(column, 0);
    if (wide) {
        m_grid->addWidget(m_subtotal, 0, 0);
        m_grid->addWidget(m_discount, 0, 1);
        m_grid->addWidget(m_net, 0, 2);
        m_grid->addWidget(m_status, 0, 3);
    } else if (m_low) {
        // The low panel pairs the sum with the net, then the discount with the status.
        m_grid->addWidget(m_subtotal, 0, 0);
        m_grid->addWidget(m_net, 0, 1);
        m_grid->addWidget(m_discount, 1, 0);
        m_grid->addWidget(m_status, 1, 1);
    } else {
        // Wrapped: the row's order, two by two.
        m_grid->addWidget(m_subtotal, 0, 0);
        m_grid->addWidget(m_discount, 0, 1);
        m_grid->addWidget(m_net, 1, 0);
        m_grid->addWidget(m_status, 1, 1);
    }
    for (int column = 0; column < columns; ++column)
        m_grid->setColumnStretch(column, 1);
}
