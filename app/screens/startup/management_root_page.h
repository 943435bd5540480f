#pragma once

#include "app/models/auth_session.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QPushButton;

// The signed-in root: carries the session and the application's sign-out
// and pharmacy-switch actions, and hosts the desktop shell. Until the shell
// exists it shows the brand, the user, the active pharmacy and the two
// actions, so the whole session lifecycle can be used end to end.
class ManagementRootPage final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    ManagementRootPage(AuthSession session, Action logout, Action changePharmacy, QWidget *parent = nullptr);

    const AuthSession &session() const { return m_session; }
    QPushButton *logoutButton() const { return m_logoutButton; }
    // Null when the session has a single approved pharmacy.
    QPushButton *changePharmacyButton() const { return m_changePharmacyButton; }

private:
    QCoro::Task<> run(Action action);

    AuthSession m_session;
    Action m_logout;
    Action m_changePharmacy;
    QPushButton *m_logoutButton = nullptr;
    QPushButton *m_changePharmacyButton = nullptr;
    bool m_running = false;
};
