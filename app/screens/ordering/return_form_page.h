#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <memory>

class OrderingCardModel;
class QLineEdit;
class QListView;
class QPlainTextEdit;

namespace korvi::design {
class KorviBusyButton;
}
namespace korvi::services {
class PharmacyApi;
}

// The chooser of a return: the delivered orders, each opening the return
// form. When a return was sent it closes too, back to the returns page.
class DeliveredOrdersPage final : public QDialog
{
    Q_OBJECT

public:
    DeliveredOrdersPage(std::shared_ptr<korvi::services::PharmacyApi> api, QList<QJsonObject> orders,
                        QWidget *parent = nullptr);

    static QString title();
    static QString emptyText();

    const QList<QJsonObject> &orders() const { return m_orders; }
    OrderingCardModel *cards() const { return m_cards; }
    // Opens the return form of the order at `row` over the chooser.
    QCoro::Task<> openForm(int row);

private:
    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    QList<QJsonObject> m_orders;
    OrderingCardModel *m_cards = nullptr;
    QListView *m_list = nullptr;
};

// The return form of one delivered order: the reason, and one whole-number
// quantity per order item starting at "0". Items with a quantity above 0 are
// sent, each "sealed"; the server judges the quantities.
class ReturnFormPage final : public QDialog
{
    Q_OBJECT

public:
    ReturnFormPage(std::shared_ptr<korvi::services::PharmacyApi> api, QJsonObject order,
                   QWidget *parent = nullptr);

    static QString refusedText();
    static QString sentText();

    // `_submit`: checks the form, sends the return and closes on success.
    QCoro::Task<> submit();

    // The items that would be sent now.
    QJsonArray items() const;
    QPlainTextEdit *reasonField() const { return m_reason; }
    // The quantity field of the order item with this id; null when it has none.
    QLineEdit *quantityField(qint64 itemId) const;
    int quantityFieldCount() const { return int(m_quantities.size()); }
    korvi::design::KorviBusyButton *submitButton() const { return m_submit; }
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // The server took the return.
    void returnSent();

private:
    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    QJsonObject m_order;
    QPlainTextEdit *m_reason = nullptr;
    QList<std::pair<qint64, QLineEdit *>> m_quantities;
    korvi::design::KorviBusyButton *m_submit = nullptr;
    bool m_busy = false;
};
