#pragma once

#include "app/models/approved_pharmacy_membership.h"

#include <QAbstractButton>

namespace korvi::design {
class KorviLabel;
class KorviSpinner;
} // namespace korvi::design

// One approved pharmacy as a tappable card: an avatar (a spinner while its
// choice runs), the name, the facility id, and a tick when it is the current
// pharmacy (else a chevron). For assistive technology it is the button
// "اختيار" followed by the name.
class PharmacyChoiceTile final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PharmacyChoiceTile(ApprovedPharmacyMembership pharmacy, QWidget *parent = nullptr);

    const ApprovedPharmacyMembership &pharmacy() const { return m_pharmacy; }

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    bool isCurrent() const { return m_current; }
    void setCurrent(bool current);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ApprovedPharmacyMembership m_pharmacy;
    bool m_busy = false;
    bool m_current = false;
    QWidget *m_avatar;
    korvi::design::KorviSpinner *m_spinner;
    korvi::design::KorviLabel *m_avatarIcon;
    korvi::design::KorviLabel *m_trailing;
};
