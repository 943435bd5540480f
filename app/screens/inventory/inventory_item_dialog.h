#pragma once

#include "app/screens/inventory/inventory_form_field.h"
#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>
#include <QList>

#include <functional>
#include <optional>

class QPushButton;

namespace korvi::ui {
class KorviDiscardGuard;
}

// The item editor: a new stock item typed by hand, or the card of an
// existing one (names, barcode, form and pack, prices, alert level, expiry,
// shelf and notes; the opening quantity for a new item only). It checks its
// fields when submitted (prices and quantities are never negative) and
// closes with the body to send, or sends it through its sender first. The
// checks run only on the button, never while typing.
class InventoryItemDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int dialogWidth = 760;

    // No item: a new one.
    explicit InventoryItemDialog(const std::optional<QJsonObject> &item, QWidget *parent = nullptr);

    bool editing() const { return m_editing; }
    // Set when the dialog was submitted: every key of the form, the
    // quantity for a new item only; a blank barcode and expiry are null.
    const std::optional<QJsonObject> &body() const { return m_body; }

    // The field of a JSON key; null when the form does not show it.
    InventoryFormField *field(const QString &key) const;
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *uncertainNotice() const { return m_notice; }

    // The write of the body under its write id (kept while the same body is
    // sent again from this dialog): ends with none when done, else why not.
    using Sender = std::function<QCoro::Task<std::optional<InventorySendRefusal>>(QJsonObject, QString)>;
    // With a sender, a submit that passes the checks stays open while the
    // body is sent, and closes only once it was taken; a refusal leaves the
    // dialog open with every typed value and the refusal's sentence.
    void setSender(Sender sender) { m_sender = std::move(sender); }
    bool sending() const { return m_sending; }

    // What the submit button does: the checks, then close with the body
    // (or send it first, with a sender).
    void submit();

    void reject() override;

private:
    struct Entry
    {
        QString key;
        InventoryFormField *field;
        bool number;
    };

    bool m_editing;
    // The form as it opened: an edit sends only what differs from it.
    QJsonObject m_opened;
    QList<Entry> m_entries;
    std::optional<QJsonObject> m_body;
    Sender m_sender;
    // The body the fields make as they stand.
    QJsonObject formBody() const;
    bool m_sending = false;
    QPushButton *m_submit = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_notice = nullptr;
    korvi::services::ManagementWriteId m_operationId;
    // Escape, the close button and the window's close ask before typed input goes.
    korvi::ui::KorviDiscardGuard *m_discard = nullptr;
};
