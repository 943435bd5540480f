#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QString>

#include <optional>

class InventoryFormField;
class QComboBox;
class QPushButton;

// A stock movement of one item: a signed whole number of base units (the
// sign is the user's, whatever the type), a movement type and notes. It
// closes with the request; the page sends it.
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

    void submit();

private:
    std::optional<Request> m_request;
    QComboBox *m_type = nullptr;
    InventoryFormField *m_quantity = nullptr;
    InventoryFormField *m_notes = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
};
