#pragma once

#include "app/models/auth_session.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

namespace korvi::design {
class KorviAuthScaffold;
}
namespace korvi::services {
class AuthApi;
}

// The sign-in screen: phone and password against the backend. A session
// goes to the application's sign-in continuation, which replaces this page;
// a refusal or an unreachable server is told in the snack bar and the form
// keeps what was typed. The phone field has the focus when the page opens.
class LoginPage final : public QWidget
{
    Q_OBJECT

public:
    using SignedIn = std::function<QCoro::Task<>(AuthSession)>;

    LoginPage(korvi::services::AuthApi &authApi, SignedIn signedIn, QWidget *parent = nullptr);

    // The snack bar's text for a sign-in that failed without a text of its own.
    static QString failedText();
    static QString timedOutText();
    static QString connectionFailedText();

    korvi::design::KorviAuthScaffold *scaffold() const { return m_scaffold; }
    bool isBusy() const { return m_busy; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> submit();
    void setBusy(bool busy);

    korvi::services::AuthApi &m_authApi;
    SignedIn m_signedIn;
    korvi::design::KorviAuthScaffold *m_scaffold;
    bool m_busy = false;
    bool m_focusedOnce = false;
};
