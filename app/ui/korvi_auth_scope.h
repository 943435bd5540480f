#pragma once

#include "app/models/auth_session.h"

#include <QObject>

#include <optional>

class QWidget;

// The signed-in session for a part of the widget tree: a host installs one,
// and any widget inside it finds it by walking up its parents. Controls
// that depend on rights look it up when they are used, so a change of the
// session reaches them at once.
class KorviAuthScope final : public QObject
{
    Q_OBJECT

public:
    // Puts `session` in scope for `host` and everything inside it; the scope
    // belongs to `host`. A host holds one scope: installing again replaces
    // its session.
    static KorviAuthScope *install(QWidget *host, std::optional<AuthSession> session);
    // The session of the nearest scope around `widget` (itself included);
    // none when no scope encloses it.
    static std::optional<AuthSession> maybeOf(const QWidget *widget);

    const std::optional<AuthSession> &session() const { return m_session; }
    void setSession(std::optional<AuthSession> session);

Q_SIGNALS:
    void sessionChanged();

private:
    explicit KorviAuthScope(QWidget *host);

    std::optional<AuthSession> m_session;
};
