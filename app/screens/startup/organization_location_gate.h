#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

// Stands between the session and the root page for the location advisory
// of the active pharmacy. For now it always lets the user through and only
// hosts the page below it; it keeps the sign-out action the advisory offers.
class OrganizationLocationGate final : public QWidget
{
    Q_OBJECT

public:
    using Logout = std::function<QCoro::Task<>()>;

    OrganizationLocationGate(qint64 pharmacyId, Logout logout, QWidget *child, QWidget *parent = nullptr);

    qint64 pharmacyId() const { return m_pharmacyId; }
    QWidget *child() const { return m_child; }

private:
    qint64 m_pharmacyId;
    Logout m_logout;
    QWidget *m_child;
};
