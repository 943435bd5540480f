#pragma once

#include "order_issue_report_dialog.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KorviErrorPanel;
class KorviModulePrintButton;
class OrderingCardModel;
class QFrame;
class QListView;
class QPushButton;
class QStackedWidget;
class QTemporaryDir;
class QVBoxLayout;

namespace korvi::design {
class KorviLabel;
}
namespace korvi::services {
class PharmacyApi;
}

// One purchase order over the whole window, with its own title bar: the
// summary, the lines and what the order's status allows: cancelling a
// submitted order, the delivery code of an order out for delivery, and the
// receipt panel of a delivered order (confirm, or report a problem). Every
// change that succeeds reloads the order, so the actions follow the
// server's new status. It returns nothing; the page that opened it reloads.
class PharmacyOrderDetailPage final : public QDialog
{
    Q_OBJECT

public:
    enum class State {
        Loading,
        Failed,
        Loaded,
    };
    // The receipt panel of a delivered order.
    enum class ReceiptState {
        None,
        Loading,
        Failed,
        Open,
        Recorded,
    };

    PharmacyOrderDetailPage(qint64 orderId, std::shared_ptr<korvi::services::PharmacyApi> api,
                            QWidget *parent = nullptr);
    ~PharmacyOrderDetailPage() override;

    static QString title();

    // Replaces the image picker of the problem report.
    void setPhotoPicker(OrderPhotoPicker picker) { m_picker = std::move(picker); }

    // Loads the order again (and, for a delivered order, its receipt state).
    QCoro::Task<> refresh();
    QCoro::Task<> cancelOrder();
    QCoro::Task<> showDeliveryCode();
    QCoro::Task<> confirmReceipt();
    QCoro::Task<> reportIssue();

    State state() const { return m_state; }
    ReceiptState receiptState() const { return m_receiptState; }
    bool isBusy() const { return m_busy; }
    const QJsonObject &order() const { return m_order; }
    QString errorText() const;
    // The summary's four lines, in order.
    QStringList summaryLines() const;
    OrderingCardModel *lines() const { return m_lines; }
    // The receipt panel's texts as shown (state, notes, decision).
    QString receiptText() const;

    // Null when the order's status does not offer them.
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deliveryCodeButton() const { return m_otp; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *reportButton() const { return m_report; }

    // Escape and the back arrow leave the page, but not while a write it
    // started is under way: its answer belongs on this page.
    void reject() override;

private:
    void showState(State state);
    void showOrder();
    void buildActions();
    void showReceipt(ReceiptState state, const QJsonObject &answer = {}, const QString &error = {});
    void setBusy(bool busy);
    QCoro::Task<> loadReceipt(quint64 number);
    QCoro::Task<> submitReceipt(QString status, std::optional<QString> issueType,
                                std::optional<QString> notes, std::optional<QString> photo);
    QString photoFolder();

    qint64 m_orderId;
    std::shared_ptr<korvi::services::PharmacyApi> m_api;
    OrderPhotoPicker m_picker;
    std::unique_ptr<QTemporaryDir> m_photos;
    QJsonObject m_order;
    State m_state = State::Loading;
    ReceiptState m_receiptState = ReceiptState::None;
    quint64 m_loadNumber = 0;
    bool m_busy = false;
    bool m_otpLoading = false;

    QStackedWidget *m_states = nullptr;
    KorviErrorPanel *m_error = nullptr;
    korvi::design::KorviLabel *m_number = nullptr;
    QList<korvi::design::KorviLabel *> m_summary;
    OrderingCardModel *m_lines = nullptr;
    QListView *m_lineList = nullptr;
    QWidget *m_actions = nullptr;
    QVBoxLayout *m_actionsColumn = nullptr;
    QFrame *m_receipt = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_otp = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_report = nullptr;
    KorviModulePrintButton *m_printButton = nullptr;
};
