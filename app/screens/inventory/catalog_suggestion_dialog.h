#pragma once

#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class KorviFormField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form that proposes a product missing from the central catalogue:
// name, barcode, scientific name, dosage form, pack size, the two prices and
// notes. It checks its fields only when sent (a blank name, a price that is
// not a whole number) and closes with the request, trimmed, or with nothing
// when cancelled. A click outside does not close it.
class CatalogSuggestionDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 760;

    explicit CatalogSuggestionDialog(QWidget *parent = nullptr);

    // Opens the form over the parent and waits; nothing when cancelled.
    static QCoro::Task<std::optional<korvi::services::CatalogSuggestionRequest>> ask(QWidget *parent);

    // What the form holds, when every rule passes; the field messages are
    // shown otherwise.
    std::optional<korvi::services::CatalogSuggestionRequest> validate();
    std::optional<korvi::services::CatalogSuggestionRequest> request() const { return m_request; }

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *barcodeField() const { return m_barcode; }
    QLineEdit *scientificField() const { return m_scientific; }
    QLineEdit *dosageFormField() const { return m_dosageForm; }
    QLineEdit *packSizeField() const { return m_packSize; }
    QLineEdit *purchasePriceField() const { return m_purchasePrice; }
    QLineEdit *salePriceField() const { return m_salePrice; }
    QPlainTextEdit *notesField() const { return m_notes; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }
    // The message under a field; empty when it has none.
    QString fieldError(const QLineEdit *field) const;

private:
    KorviFormField *field(const QString &label, const QString &icon, QLineEdit *&edit);
    void setError(QLineEdit *edit, const QString &text);
    void send();

    QLineEdit *m_name = nullptr;
    QLineEdit *m_barcode = nullptr;
    QLineEdit *m_scientific = nullptr;
    QLineEdit *m_dosageForm = nullptr;
    QLineEdit *m_packSize = nullptr;
    QLineEdit *m_purchasePrice = nullptr;
    QLineEdit *m_salePrice = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<KorviFormField *> m_fields;
    std::optional<korvi::services::CatalogSuggestionRequest> m_request;
};
