/*
 * Builds the page a signed-in user lands on: logo, pharmacy name, greeting and one or two action
 * buttons. The actions come in as callables that return coroutines, so the page knows nothing of
 * how signing out or switching works. A click passes the matching callable to run(), which starts
 * it, waits for it to end and logs what it throws. Both buttons share m_running, so a switch
 * blocks a sign-out and the reverse until the first one ends.
 */
#include "management_root_page.h"

#include "app/ui/korvi_brand_logo.h"
#include "app/ui/korvi_empty_state.h"
#include "app/ui/korvi_page_backdrop.h"
#include "packages/korvi_mobile_design_system/korvi_theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using korvi::design::KorviTheme;

// The parameters are moved into the members, so the body must read m_session and not session.
ManagementRootPage::ManagementRootPage(AuthSession session, Action logout, Action changePharmacy,
                                       QWidget *parent)
    : QWidget(parent)
    , m_session(std::move(session))
    , m_logout(std::move(logout))
    , m_changePharmacy(std::move(changePharmacy))
{
    setObjectName(QStringLiteral("korvi-management-root"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(16);
    column->addWidget(new KorviBrandLogo(KorviBrandLogo::Kind::FullLogo, 120), 0, Qt::AlignHCenter);
    const QString pharmacy = m_session.approvedPharmacyName().value_or(QStringLiteral("الصيدلية"));
    column->addWidget(new KorviEmptyState(QStringLiteral("local_pharmacy"), pharmacy,
                                          QStringLiteral("مرحباً ") + m_session.name()),
                      1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // With one approved pharmacy, or none, there is nothing to switch to: the button is not
    // created and its pointer stays null.
    if (m_session.approvedPharmacies().size() > 1) {
        m_changePharmacyButton = new QPushButton(QStringLiteral("تبديل الصيدلية"));
        m_changePharmacyButton->setObjectName(QStringLiteral("korvi-change-pharmacy"));
        KorviTheme::setRole(m_changePharmacyButton, KorviTheme::Role::OutlinedButton);
        connect(m_changePharmacyButton, &QPushButton::clicked, this, [this] { run(m_changePharmacy); });
        actions->addWidget(m_changePharmacyButton);
    }
    m_logoutButton = new QPushButton(QStringLiteral("تسجيل الخروج"));
    m_logoutButton->setObjectName(QStringLiteral("korvi-logout"));
    connect(m_logoutButton, &QPushButton::clicked, this, [this] { run(m_logout); });
    actions->addWidget(m_logoutButton);
    actions->addStretch(1);
    column->addLayout(actions);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new KorviPageBackdrop(content, this));
}

// Takes the action by value, so the coroutine frame holds its own copy and the callable survives
// even if the page is destroyed during the wait.
QCoro::Task<> ManagementRootPage::run(Action action)
{
    // The application shows its own failures; this page only keeps one
    // action at a time and outlives nothing.
    if (m_running || !action)
        co_return;
    // Set before the first suspension, so a second click already finds it true.
    m_running = true;
    QPointer<ManagementRootPage> self(this);
    // The click handlers drop the returned task, so an exception leaving here would reach nobody;
    // it is logged instead.
    try {
        auto running = action();
        co_await std::move(running);
    } catch (const std::exception &error) {
        qWarning("Root page action failed: %s", error.what());
    } catch (...) {
        qWarning("Root page action failed");
    }
    // The page may have been destroyed during the wait, so the flag is touched only through the
    // guarded pointer.
    if (self)
        self->m_running = false;
}
