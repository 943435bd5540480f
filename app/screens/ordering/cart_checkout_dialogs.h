#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class QPushButton;
class QRadioButton;

// The payment sheet of a checkout: cash on delivery or the pharmacy's
// credit line, cash selected whenever it opens, and "تأكيد وإرسال الطلب".
class CartPaymentSheet final : public QDialog
{
    Q_OBJECT

public:
    explicit CartPaymentSheet(QWidget *parent = nullptr);

    // Opens the sheet along the bottom of the opener's window: the chosen
    // method ("cash" or "credit"), or nothing when it was dismissed.
    static QCoro::Task<std::optional<QString>> ask(QWidget *opener);

    QString method() const;
    // Selects "cash" or "credit".
    void choose(const QString &method);
    QRadioButton *cashOption() const { return m_cash; }
    QRadioButton *creditOption() const { return m_credit; }
    QPushButton *confirmButton() const { return m_confirm; }

private:
    QRadioButton *m_cash;
    QRadioButton *m_credit;
    QPushButton *m_confirm;
};

// "تم إرسال الطلبات": the method's line and one line per created order.
class CartCheckoutSuccessDialog final : public QDialog
{
    Q_OBJECT

public:
    CartCheckoutSuccessDialog(const QString &method, const QList<QJsonObject> &orders,
                              QWidget *parent = nullptr);

    // "طريقة السداد: عند الاستلام" or "طريقة السداد: آجل".
    static QString methodLine(const QString &method);
    // One line per order: its number, " — " and its warehouse (a record's
    // Arabic name; any other value as text).
    static QString summaryOf(const QList<QJsonObject> &orders);
    // The method's line, a line feed, then the summary or "تمت العملية بنجاح.".
    static QString contentOf(const QString &method, const QList<QJsonObject> &orders);

    QString content() const { return m_content; }
    QPushButton *ordersButton() const { return m_orders; }

private:
    QString m_content;
    QPushButton *m_orders;
};
