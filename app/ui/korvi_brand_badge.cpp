/*
 * Wraps the design package's badge in a layout without margins, so the fixed-size wrapper follows
 * the inner badge's size and shares its accessible name.
 */
#include "korvi_brand_badge.h"

#include "packages/korvi_mobile_design_system/korvi_brand_badge.h"

#include <QVBoxLayout>

KorviBrandBadge::KorviBrandBadge(int size, QWidget *parent)
    : QWidget(parent)
    , m_badge(new korvi::design::KorviBrandBadge(size, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_badge);
    setAccessibleName(m_badge->accessibleName());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}
