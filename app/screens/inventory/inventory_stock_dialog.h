#pragma once

#include "app/screens/inventory/inventory_form_field.h"
#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

// A stock movement of one item: a signed whole number of base units (the
// sign is the user's, whatever the type), a movement type and notes. It
// closes with the request, or sends it through its sender first.
class InventoryStockDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Request
    {
        // Never 0.
        qint64 quantityDelta = 0;
        QString movementType;
        // Trimmed; may be empty.
        QString notes;
        // The movement's write id: kept while the same movement is sent
        // again from this dialog.
        QString clientOperationId;
    };

    explicit InventoryStockDialog(const QJsonObject &item, QWidget *parent = nullptr);

    // The four types in the order of the choice, with their labels.
    static QList<std::pair<QString, QString>> movementTypes();

    const std::optional<Request> &request() const { return m_request; }
    QComboBox *typeChoice() const { return m_type; }
    InventoryFormField *quantityField() const { return m_quantity; }
    InventoryFormField *notesField() const { return m_notes; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *uncertainNotice() const { return m_notice; }

    // The write of the movement: ends with none when done, else why not.
    using Sender = std::function<QCoro::Task<std::optional<InventorySendRefusal>>(Request)>;
    // With a sender, a checked movement is sent while the dialog stays open;
    // it closes once the movement was taken, and a refusal leaves the form
    // as typed with the refusal's sentence (an answer that never came with
    // the lasting notice).
    void setSender(Sender sender) { m_sender = std::move(sender); }
    bool sending() const { return m_sending; }

    void submit();

    void reject() override;

private:
    std::optional<Request> m_request;
    Sender m_sender;
    bool m_sending = false;
    QComboBox *m_type = nullptr;
    InventoryFormField *m_quantity = nullptr;
    InventoryFormField *m_notes = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_notice = nullptr;
    korvi::services::ManagementWriteId m_operationId;
};
