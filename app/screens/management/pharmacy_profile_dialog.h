#pragma once

#include "app/services/pharmacy_management_api.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonObject>

#include <memory>

class KorviFormField;
class QPlainTextEdit;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

namespace korvi::ui {
class KorviDiscardGuard;
}

// Edits the pharmacy's profile: name, phone, manager, WhatsApp, address and
// internal notes, each filled from the profile as text. Saving sends all six
// keys trimmed (empty texts included; the server decides what it accepts)
// and accepts once the client answered, which it also does when it queued
// the edit offline. A failure shows its sentence and keeps what was typed;
// an answer that never came stays shown above the button, and saving the
// same texts again goes out under the same write id.
// One save at a time: while it runs, the button, Escape and the close do
// nothing, so an edit is never queued twice.
class PharmacyProfileDialog final : public QDialog
{
    Q_OBJECT

public:
    PharmacyProfileDialog(std::shared_ptr<korvi::services::PharmacyManagementApi> api,
                          const QJsonObject &profile, QWidget *parent = nullptr);

    // The six keys in the order of the fields.
    static QStringList keys();
    // The record a save sends for these six texts.
    static QJsonObject changesFor(const QStringList &texts);

    KorviFormField *field(int index) const { return m_fields.at(index); }
    QPlainTextEdit *notesEdit() const { return m_notes; }
    korvi::design::KorviBusyButton *saveButton() const { return m_save; }
    // Shown while the last save's answer never came.
    korvi::design::KorviLabel *uncertainNotice() const { return m_notice; }
    bool isSaving() const { return m_saving; }
    // What the fields hold now, in the order of keys().
    QStringList texts() const;

    QCoro::Task<> save();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setSaving(bool saving);

    std::shared_ptr<korvi::services::PharmacyManagementApi> m_api;
    QList<KorviFormField *> m_fields;
    QPlainTextEdit *m_notes = nullptr;
    korvi::design::KorviBusyButton *m_save = nullptr;
    korvi::design::KorviLabel *m_notice = nullptr;
    bool m_saving = false;
    korvi::services::ManagementWriteId m_operationId;
    // Escape, the close button and the window's close ask before typed input goes.
    korvi::ui::KorviDiscardGuard *m_discard = nullptr;
};
