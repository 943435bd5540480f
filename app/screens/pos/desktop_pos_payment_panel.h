#pragma once

#include "app/pos/desktop_pos_checkout.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QBoxLayout;
class QVBoxLayout;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

// The payment panel of the point of sale, a view of DesktopPosCheckout: the
// net and what is still due or to give back, cash or credit, the discount
// with its quick amounts, the amount paid, the customer's name and phone,
// the notes and the approve button that starts the checkout (confirmed with
// DesktopPosConfirmDialog).
//
// Lower than 560 pixels its content scrolls and the approve button follows
// the notes; otherwise the button stands at the foot of the panel.
class DesktopPosPaymentPanel final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int compactHeight = 560;
    static constexpr int netSwapMs = 160;

    // The checkout must outlive the panel; the panel installs the
    // confirmation dialog into it.
    explicit DesktopPosPaymentPanel(DesktopPosCheckout *checkout, QWidget *parent = nullptr);

    // "بدون خصم" for 0, else the amount as money.
    static QString quickDiscountLabel(qint64 amount);

    bool isCompact() const { return m_compact; }
    QString netText() const;
    // The status line under the net, e.g. "المتبقي: 6,000 د.ع".
    QString statusText() const;

    QLineEdit *discountField() const { return m_discount; }
    QLineEdit *paidField() const { return m_paid; }
    QLineEdit *customerNameField() const { return m_customerName; }
    QLineEdit *customerPhoneField() const { return m_customerPhone; }
    QLineEdit *notesField() const { return m_notes; }
    korvi::design::KorviLabel *customerNameCaption() const { return m_customerNameCaption; }
    QAbstractButton *cashCard() const { return m_cashCard; }
    QAbstractButton *creditCard() const { return m_creditCard; }
    const QList<QPushButton *> &quickDiscountChips() const { return m_chips; }
    QPushButton *payInFullButton() const { return m_payInFull; }
    QPushButton *clearPaymentButton() const { return m_clearPayment; }
    korvi::design::KorviBusyButton *approveButton() const { return m_approve; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void showFieldText(DesktopPosCheckout::Field field, const QString &text);
    void placeApproveButton();

    QPointer<DesktopPosCheckout> m_checkout;
    QWidget *m_hero;
    QAbstractButton *m_cashCard;
    QAbstractButton *m_creditCard;
    QLineEdit *m_discount;
    QLineEdit *m_paid;
    QList<QPushButton *> m_chips;
    QPushButton *m_payInFull;
    QPushButton *m_clearPayment;
    korvi::design::KorviLabel *m_customerNameCaption;
    QLineEdit *m_customerName;
    QLineEdit *m_customerPhone;
    QLineEdit *m_notes;
    korvi::design::KorviBusyButton *m_approve;
    QScrollArea *m_scroll;
    QVBoxLayout *m_content;
    QVBoxLayout *m_foot;
    // "تسديد" and "تصفير الدفع": side by side while both labels fit, else
    // one under the other.
    QBoxLayout *m_quickActions = nullptr;
    int m_approveSlot = 0;
    bool m_compact = false;
};
