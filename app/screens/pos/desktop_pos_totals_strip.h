#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QWidget>

class DesktopPosCompactMetric;
class QGridLayout;

// The figures of the invoice: "المجموع", "الخصم", "الصافي" (highlighted) and
// the status ("المتبقي" as a warning, "الباقي", or "الحالة" "مكتملة"). When
// the invoice panel is low the four stand in two rows of two; otherwise in
// one row that wraps to two when the strip is narrow.
class DesktopPosTotalsStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit DesktopPosTotalsStrip(QWidget *parent = nullptr);

    void setCart(const DesktopPosCart &cart);
    void setLow(bool low);
    bool isLow() const { return m_low; }

    DesktopPosCompactMetric *subtotalMetric() const { return m_subtotal; }
    DesktopPosCompactMetric *discountMetric() const { return m_discount; }
    DesktopPosCompactMetric *netMetric() const { return m_net; }
    DesktopPosCompactMetric *statusMetric() const { return m_status; }
    // Figures per row as laid out now (2 or 4).
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();

    DesktopPosCompactMetric *m_subtotal;
    DesktopPosCompactMetric *m_discount;
    DesktopPosCompactMetric *m_net;
    DesktopPosCompactMetric *m_status;
    QGridLayout *m_grid;
    bool m_low = false;
    int m_columns = 0;
    bool m_lowOrder = false;
};
