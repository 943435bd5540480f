#pragma once

#include "app/desktop/view_models/desktop_customers_finance.h"

#include <QFrame>
#include <QJsonObject>

class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}

// The detail panel of the account shown on the customers page: its badge,
// name and phone, a new-sale button, its totals, the age of its debt and
// its first 8 sales (newest first), each opening the sale's dialog.
class DesktopCustomerDetails final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int salesShown = 8;

    explicit DesktopCustomerDetails(QWidget *parent = nullptr);

    void setAccount(const DesktopCustomerAccount &account);
    const DesktopCustomerAccount &account() const { return m_account; }

    // The texts the panel shows, in reading order (for tests).
    QStringList texts() const;
    // The buttons of the listed sales, in order.
    QList<QWidget *> saleButtons() const { return m_saleButtons; }

Q_SIGNALS:
    void saleChosen(const QJsonObject &sale);
    void newSaleRequested();

private:
    DesktopCustomerAccount m_account;
    QVBoxLayout *m_outer;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body = nullptr;
    QList<QWidget *> m_saleButtons;
};
