/*
 * Fills itself edge to edge with the design package's backdrop of the same name and passes the
 * child straight through to it, keeping no pointer of its own.
 */
#include "korvi_page_backdrop.h"

#include "packages/korvi_mobile_design_system/korvi_page_backdrop.h"

#include <QVBoxLayout>

KorviPageBackdrop::KorviPageBackdrop(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_backdrop(new korvi::design::KorviPageBackdrop(child, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_backdrop);
}

void KorviPageBackdrop::setChild(QWidget *child)
{
    m_backdrop->setChild(child);
}

QWidget *KorviPageBackdrop::child() const
{
    return m_backdrop->child();
}
