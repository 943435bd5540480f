#pragma once

#include "app/models/team_member.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <memory>

class AccountPasswordField;
class QFrame;
class QPushButton;

namespace korvi::design {
class KorviBusyButton;
}
namespace korvi::services {
class TeamApi;
}

// The team page's small dialogs: the confirmation of a status change, the
// temporary password of one member and the view of a member's permissions.
namespace team_dialogs {

// A framed notice with a shield icon.
QFrame *securityNotice(const QString &text, QWidget *parent);

// Asks "إلغاء" or `confirmText` (red when `danger`); true when confirmed.
QCoro::Task<bool> confirm(QWidget *parent, QString title, QString text, QString confirmText, bool danger);

// The sentence of a failed team request: an ApiException's own message,
// another failure's user sentence, else "تعذر تنفيذ العملية.".
QString failureSentence(const std::exception_ptr &failure);

} // namespace team_dialogs

// Issues a temporary password for one member: the password and its
// confirmation (at least 8 characters as typed, exactly equal), sent as
// typed. A refusal shows its message over the dialog, which stays open with
// its texts. While the request runs, neither button, Escape nor the close of
// the window ends it. The texts are wiped when the dialog closes.
class TeamPasswordResetDialog final : public QDialog
{
    Q_OBJECT

public:
    TeamPasswordResetDialog(std::shared_ptr<korvi::services::TeamApi> api, korvi::models::TeamMember member,
                            QWidget *parent = nullptr);
    ~TeamPasswordResetDialog() override;

    AccountPasswordField *passwordField() const { return m_password; }
    AccountPasswordField *confirmationField() const { return m_confirmation; }
    korvi::design::KorviBusyButton *issueButton() const { return m_issue; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool isBusy() const { return m_busy; }

    // Checks the texts and sends them once; ends with the dialog accepted
    // when the server took them.
    QCoro::Task<> issue();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setBusy(bool busy);
    void wipe();

    std::shared_ptr<korvi::services::TeamApi> m_api;
    korvi::models::TeamMember m_member;
    AccountPasswordField *m_password;
    AccountPasswordField *m_confirmation;
    korvi::design::KorviBusyButton *m_issue;
    QPushButton *m_cancel;
    bool m_busy = false;
};

// A member's effective permissions: the avatar, name and role, the notice,
// and one row per permission (label, and the key beneath it), or the notice
// that there are none.
class TeamPermissionsDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TeamPermissionsDialog(const korvi::models::TeamMember &member, QWidget *parent = nullptr);

    QStringList shownKeys() const { return m_keys; }
    QString noticeText() const { return m_notice; }
    QPushButton *closeButton() const { return m_close; }

private:
    QStringList m_keys;
    QString m_notice;
    QPushButton *m_close = nullptr;
};
