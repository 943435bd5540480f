#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;

namespace korvi::services {
class AccountSecurityApi;
}

// The password change a user must make before using the application. In
// forced mode it is the only way on: the page offers nothing but the change
// and hands control back once the server has accepted the new password.
class AccountSecurityPage final : public QWidget
{
    Q_OBJECT

public:
    using PasswordChanged = std::function<QCoro::Task<>()>;

    AccountSecurityPage(std::unique_ptr<korvi::services::AccountSecurityApi> api, bool forced,
                        PasswordChanged passwordChanged, QWidget *parent = nullptr);
    ~AccountSecurityPage() override;

    static QString mismatchText();
    static QString failedText();

    QLineEdit *currentField() const { return m_current; }
    QLineEdit *newField() const { return m_new; }
    QLineEdit *confirmationField() const { return m_confirmation; }
    QPushButton *submitButton() const { return m_submit; }

private:
    QCoro::Task<> submit();

    std::unique_ptr<korvi::services::AccountSecurityApi> m_api;
    bool m_forced;
    PasswordChanged m_passwordChanged;
    QLineEdit *m_current;
    QLineEdit *m_new;
    QLineEdit *m_confirmation;
    QPushButton *m_submit;
    bool m_busy = false;
};
