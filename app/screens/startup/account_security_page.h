#pragma once

#include "app/screens/account/other_devices_logout_dialog.h"
#include "app/services/account_profile.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AccountPasswordField;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::services {
class AccountSecurityApi;
}

// The signed-in user's account security: who is signed in, the password
// change and the sign-out of the user's other devices.
//
// In forced mode it is the page the start-up shows while the server demands
// a new password: it has no way back and no sign-out, and it is left only
// when the application replaces it after the password-changed continuation.
//
// The profile is read at once (only a progress indicator shows meanwhile)
// and again when the list is pulled past its top with the mouse wheel. The
// form is checked only when it is submitted; the passwords go to the server
// exactly as typed, are never logged, and are cleared from the form once the
// change is accepted. Server refusals are shown unchanged in the snack bar.
class AccountSecurityPage final : public QWidget
{
    Q_OBJECT

public:
    using PasswordChanged = std::function<QCoro::Task<>()>;
    using SignOut = std::function<QCoro::Task<>()>;

    // Wheel movement upwards at the top of the list that counts as a pull:
    // two notches of a common mouse wheel.
    static constexpr int pullToReloadDelta = 240;

    AccountSecurityPage(std::unique_ptr<korvi::services::AccountSecurityApi> api, bool forced,
                        PasswordChanged passwordChanged, QWidget *parent = nullptr);
    ~AccountSecurityPage() override;

    static QString title();
    static QString warningText();
    static QString rolesLine(const QStringList &roles);
    static QString currentRequiredText();
    static QString tooShortText();
    static QString mismatchText();
    static QString changedText();
    static QString sessionsEndedText(qint64 count);

    bool isForced() const { return m_forced; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const std::optional<korvi::services::AccountProfile> &profile() const { return m_profile; }

    QLineEdit *currentField() const;
    QLineEdit *newField() const;
    QLineEdit *confirmationField() const;
    // The check's failure under each field; empty while it passed or was not run.
    QString currentError() const;
    QString newError() const;
    QString confirmationError() const;
    AccountPasswordField *currentPassword() const { return m_current; }
    AccountPasswordField *newPassword() const { return m_new; }
    AccountPasswordField *confirmation() const { return m_confirmation; }
    korvi::design::KorviBusyButton *submitButton() const { return m_submit; }
    korvi::design::KorviBusyButton *otherDevicesButton() const { return m_otherDevices; }
    korvi::design::KorviBusyButton *signOutButton() const { return m_signOut; }

    // Offers "تسجيل الخروج" at the foot of the page: a forced change is not a
    // dead end for somebody who cannot, or need not, change the password now
    // (another member at the same counter PC).
    void setSignOut(SignOut signOut);
    QScrollArea *list() const { return m_scroll; }
    // The card of the profile; hidden while no profile is known.
    QWidget *profileCard() const { return m_profileCard; }
    // The confirmation of the sign-out of other devices while it is open.
    OtherDevicesLogoutDialog *otherDevicesDialog() const { return m_dialog; }

    // Inside the desktop shell's stage the page shows no title bar of its own.
    void setEmbedded(bool embedded);
    bool isEmbedded() const;

public Q_SLOTS:
    // Reads the profile again (what pulling the list down does).
    void reload();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildList();
    QWidget *buildProfileCard();
    QWidget *buildWarningCard();
    void showProfile();
    void setLoading(bool loading);
    void setSaving(bool saving);
    bool validate();
    void confirmLogoutOtherDevices();
    void message(const QString &text);

    QCoro::Task<> load();
    QCoro::Task<> changePassword();
    QCoro::Task<> logoutOtherDevices();
    QCoro::Task<> signOut();

    std::unique_ptr<korvi::services::AccountSecurityApi> m_api;
    bool m_forced;
    PasswordChanged m_passwordChanged;

    QWidget *m_titleBar = nullptr;
    QStackedWidget *m_stack = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_profileCard = nullptr;
    korvi::design::KorviLabel *m_name = nullptr;
    korvi::design::KorviLabel *m_phone = nullptr;
    korvi::design::KorviLabel *m_email = nullptr;
    korvi::design::KorviLabel *m_roles = nullptr;
    AccountPasswordField *m_current = nullptr;
    AccountPasswordField *m_new = nullptr;
    AccountPasswordField *m_confirmation = nullptr;
    korvi::design::KorviBusyButton *m_submit = nullptr;
    korvi::design::KorviBusyButton *m_otherDevices = nullptr;
    korvi::design::KorviBusyButton *m_signOut = nullptr;
    SignOut m_signOutWork;
    QPointer<OtherDevicesLogoutDialog> m_dialog;

    bool m_loading = true;
    bool m_saving = false;
    bool m_endingOtherSessions = false;
    std::optional<korvi::services::AccountProfile> m_profile;
    // Only the latest read of the profile changes the page.
    quint64 m_loadSequence = 0;
    int m_pulled = 0;
};
