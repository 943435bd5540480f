#pragma once

#include <QDialog>
#include <QJsonObject>

#include <optional>

class InventoryFormField;
class QPushButton;

// The approval of an item a supplier delivery document brought in: its
// sale price, shelf, alert level and local notes. The purchase data,
// quantity and expiry come from the document and are only shown. It closes
// with the four values; the page sends them.
class InventoryReceiptSetupDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Result
    {
        qint64 salePriceIqd = 0;
        QString shelfLocation;
        qint64 minimumStockQuantity = 0;
        QString notes;
    };

    explicit InventoryReceiptSetupDialog(const QJsonObject &item, QWidget *parent = nullptr);

    // The line under the name: quantity, documented purchase price, expiry.
    static QString factsLine(const QJsonObject &item);

    const std::optional<Result> &values() const { return m_result; }
    InventoryFormField *saleField() const { return m_sale; }
    InventoryFormField *shelfField() const { return m_shelf; }
    InventoryFormField *minimumField() const { return m_minimum; }
    InventoryFormField *notesField() const { return m_notes; }
    QPushButton *submitButton() const { return m_submit; }

    void submit();

private:
    std::optional<Result> m_result;
    InventoryFormField *m_sale = nullptr;
    InventoryFormField *m_shelf = nullptr;
    InventoryFormField *m_minimum = nullptr;
    InventoryFormField *m_notes = nullptr;
    QPushButton *m_submit = nullptr;
};
