#pragma once

#include <QDialog>
#include <QJsonObject>

#include <optional>

class InventoryFormField;
class QCheckBox;
class QPushButton;

// One change for many items: a new stock alert level, a new shelf, or
// both. It closes with the changes; the page sends one edit per item.
class InventoryBulkDialog final : public QDialog
{
    Q_OBJECT

public:
    InventoryBulkDialog(qsizetype selectedCount, QWidget *parent = nullptr);

    // "minimum_stock_quantity" (a whole number of at least 0) and/or
    // "shelf_location" (trimmed, may be empty).
    const std::optional<QJsonObject> &changes() const { return m_changes; }

    QCheckBox *minimumBox() const { return m_changeMinimum; }
    QCheckBox *shelfBox() const { return m_changeShelf; }
    InventoryFormField *minimumField() const { return m_minimum; }
    InventoryFormField *shelfField() const { return m_shelf; }
    QPushButton *submitButton() const { return m_submit; }

    void submit();

private:
    std::optional<QJsonObject> m_changes;
    QCheckBox *m_changeMinimum = nullptr;
    QCheckBox *m_changeShelf = nullptr;
    InventoryFormField *m_minimum = nullptr;
    InventoryFormField *m_shelf = nullptr;
    QPushButton *m_submit = nullptr;
};
