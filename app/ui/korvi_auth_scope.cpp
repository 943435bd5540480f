/*
 * Keeps a session in a QObject that is a direct child of its host widget, and finds it by climbing
 * the parent widgets. Each setSession call emits sessionChanged, even when the session is equal.
 */
#include "korvi_auth_scope.h"

#include <QWidget>

KorviAuthScope::KorviAuthScope(QWidget *host)
    : QObject(host)
{}

KorviAuthScope *KorviAuthScope::install(QWidget *host, std::optional<AuthSession> session)
{
    auto *scope = host->findChild<KorviAuthScope *>(QString(), Qt::FindDirectChildrenOnly);
    if (scope == nullptr)
        scope = new KorviAuthScope(host);
    scope->setSession(std::move(session));
    return scope;
}

std::optional<AuthSession> KorviAuthScope::maybeOf(const QWidget *widget)
{
    for (const QWidget *current = widget; current != nullptr; current = current->parentWidget()) {
        // The nearest scope ends the search even if its session is empty.
        if (const auto *scope = current->findChild<KorviAuthScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope->session();
    }
    return std::nullopt;
}

void KorviAuthScope::setSession(std::optional<AuthSession> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}
