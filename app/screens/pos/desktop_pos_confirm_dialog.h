#pragma once

#include "app/pos/desktop_pos_cart.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QPushButton;

// The confirmation before a sale is posted: pieces, sum, discount, net,
// amount paid, change (or what stays due) and payment method of the cart to
// post, with "مراجعة" (no) and "اعتماد" (yes).
// Dismissing it answers no; an Enter in its first moments answers nothing.
class DesktopPosConfirmDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 470;

    static QString title();

    explicit DesktopPosConfirmDialog(const DesktopPosCart &cart, QWidget *parent = nullptr);

    // Opens the dialog over `parent` and ends with true only for "اعتماد".
    static QCoro::Task<bool> confirm(QWidget *parent, DesktopPosCart cart);

    QPushButton *reviewButton() const { return m_review; }
    QPushButton *approveButton() const { return m_approve; }
    // The text of a row by its label ("عدد المواد", "المجموع" ...); empty when absent.
    QString rowValue(const QString &label) const;

private:
    QPushButton *m_review;
    QPushButton *m_approve;
};
