#include "organization_location_gate.h"

#include <QVBoxLayout>

OrganizationLocationGate::OrganizationLocationGate(qint64 pharmacyId, Logout logout, QWidget *child,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_pharmacyId(pharmacyId)
    , m_logout(std::move(logout))
    , m_child(child)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
