/*
 * Keeps the page, the lock screen and the application's other windows in step with the lock
 * controller. The controller's changed signal leads to rebuild(), which reads the locked state
 * afresh, switches the page container, fills the lock screen and hides or restores the other
 * windows. The lock screen's buttons start retry() or useServerLogin(), coroutines that run the
 * application's actions, leave their outcome in m_error and m_serverLoginRunning, and call
 * rebuild() to show it.
 */
#include "korvi_app_lock_gate.h"

#include "korvi_app_lifecycle_observer.h"
#include "korvi_app_lock_controller.h"
#include "korvi_app_lock_screen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>

#include <algorithm>

namespace korvi::security {

namespace {

// The widget that owns a shortcut: the QShortcut's or QAction's nearest
// widget ancestor.
QWidget *owningWidget(QObject *object)
{
    for (QObject *current = object; current != nullptr; current = current->parent()) {
        if (auto *widget = qobject_cast<QWidget *>(current))
            return widget;
    }
    return nullptr;
}

} // namespace

KorviAppLockGate::KorviAppLockGate(KorviAppLockController &controller, Action retry, Action useServerLogin,
                                   QString title, KorviAppLifecycleObserver *lifecycle, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_retry(std::move(retry))
    , m_useServerLogin(std::move(useServerLogin))
    , m_content(new QWidget(this))
    , m_title(std::move(title))
{
    // The layout holds the page container alone. The lock screen is a sibling laid over it by
    // hand, so rebuild() and resizeEvent() must set its geometry.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    if (lifecycle == nullptr)
        lifecycle = new KorviAppLifecycleObserver(KorviAppLifecycleObserver::Source::Application, this);
    connect(lifecycle, &KorviAppLifecycleObserver::stateChanged, this,
            [this](KorviAppLifecycleState state) { m_controller.handleLifecycleState(state); });
    connect(&m_controller, &KorviAppLockController::changed, this, &KorviAppLockGate::rebuild);
    qApp->installEventFilter(this);
    // The controller may be locked already, and no changed signal would tell of that, so the first
    // state is read directly.
    rebuild();
}

KorviAppLockGate::~KorviAppLockGate()
{
    qApp->removeEventFilter(this);
}

KorviAppLockScreen *KorviAppLockGate::lockScreen()
{
    if (m_lockScreen != nullptr)
        return m_lockScreen;
    m_lockScreen = new KorviAppLockScreen(m_title, this);
    m_lockScreen->setVisible(false);
    m_lockScreen->setGeometry(rect());
    connect(m_lockScreen, &KorviAppLockScreen::retryRequested, this,
            [this] { QCoro::connect(this->retry(), this, [] {}); });
    connect(m_lockScreen, &KorviAppLockScreen::serverLoginRequested, this,
            [this] { QCoro::connect(this->useServerLogin(), this, [] {}); });
    m_lockScreen->present(m_controller.lastResult(), m_error,
                          m_controller.isAuthenticating() || m_serverLoginRunning);
    return m_lockScreen;
}

QString KorviAppLockGate::retryFailedText()
{
    return QStringLiteral("تعذر فتح التطبيق. حاول مرة أخرى.");
}

QString KorviAppLockGate::serverLoginFailedText()
{
    return QStringLiteral("تعذر الانتقال إلى تسجيل الدخول. حاول مرة أخرى.");
}

void KorviAppLockGate::setChild(QWidget *child)
{
    // Without this, setting the same page again would delete it and then add the dangling pointer.
    if (child == m_child)
        return;
    delete m_child;
    m_child = child;
    // This makes the page a child of m_content, so one that is set during a lock is disabled too.
    if (child != nullptr)
        m_content->layout()->addWidget(child);
    if (m_lockScreen != nullptr)
        m_lockScreen->raise();
}

void KorviAppLockGate::rebuild()
{
    const bool locked = m_controller.locked();
    // The page keeps its own enabled state; only its container is switched.
    m_content->setEnabled(!locked);
    if (locked)
        lockScreen();
    if (m_lockScreen != nullptr) {
        m_lockScreen->present(m_controller.lastResult(), m_error,
                              m_controller.isAuthenticating() || m_serverLoginRunning);
        m_lockScreen->setGeometry(rect());
        m_lockScreen->setVisible(locked);
    }
    if (locked) {
        m_lockScreen->raise();
        coverOtherWindows();
    } else {
        uncoverOtherWindows();
    }
}

void KorviAppLockGate::coverOtherWindows()
{
    if (m_covering)
        return;
    m_covering = true;
    const QWidget *own = window();
    for (QWidget *top : QApplication::topLevelWidgets()) {
        // Windows that are already hidden must not be recorded. With a visible dialog, a visible
        // menu and a hidden tool window, the dialog and the menu are hidden, the dialog alone is
        // recorded, and unlocking shows just that.
        if (top == own || !top->isVisible())
            continue;
        top->hide();
        // A menu or tooltip is closed for good; a window comes back.
        if (!(top->windowType() == Qt::Popup || top->windowType() == Qt::ToolTip))
            m_hiddenWindows.append(top);
    }
}

void KorviAppLockGate::uncoverOtherWindows()
{
    if (!m_covering)
        return;
    m_covering = false;
    // The list is moved out before any show(), so the member is already empty if showing a window
    // leads back into the gate.
    const QList<QPointer<QWidget>> hidden = std::exchange(m_hiddenWindows, {});
    for (const QPointer<QWidget> &top : hidden) {
        if (top)
            top->show();
    }
}

bool KorviAppLockGate::eventFilter(QObject *watched, QEvent *event)
{
    // Disabling the page stops the shortcuts inside it; this stops those of
    // the window itself (its actions) and of the windows hidden meanwhile.
    if (event->type() == QEvent::Shortcut && m_controller.locked()) {
        QWidget *owner = owningWidget(watched);
        // The lock screen's own shortcuts must go through. isAncestorOf() is false for the widget
        // itself, hence the separate comparison.
        if (owner != nullptr && (m_lockScreen == nullptr || (!m_lockScreen->isAncestorOf(owner) &&
                                                             owner != m_lockScreen))) {
            // An action of the main window has that window as its owner and is swallowed; a
            // shortcut in a recorded dialog matches hiddenWindow.
            const QWidget *ownerWindow = owner->window();
            const bool hiddenWindow =
                std::any_of(m_hiddenWindows.cbegin(), m_hiddenWindows.cend(),
                            [ownerWindow](const QPointer<QWidget> &w) { return w == ownerWindow; });
            if (ownerWindow == window() || hiddenWindow)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KorviAppLockGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_lockScreen != nullptr)
        m_lockScreen->setGeometry(rect());
}

QCoro::Task<> KorviAppLockGate::retry()
{
    // The gate may be destroyed during the wait, so after the co_await no member may be touched
    // until this pointer is tested.
    QPointer<KorviAppLockGate> self(this);
    m_error.reset();
    rebuild();
    bool failed = false;
    try {
        // A copy: the action may replace what owns this gate meanwhile.
        const Action action = m_retry;
        // An empty action throws std::bad_function_call at this call and lands in the handlers
        // below, like a failure of the task.
        auto running = action();
        co_await std::move(running);
    } catch (const std::exception &error) {
        qWarning("App lock: retry failed: %s", error.what());
        failed = true;
    } catch (...) {
        qWarning("App lock: retry failed");
        failed = true;
    }
    if (!self)
        co_return;
    // Success needs no redraw here: m_error is already clear, and a change in the controller
    // reaches rebuild() through its signal.
    if (failed) {
        m_error = retryFailedText();
        rebuild();
    }
}

QCoro::Task<> KorviAppLockGate::useServerLogin()
{
    if (m_serverLoginRunning)
        co_return;
    QPointer<KorviAppLockGate> self(this);
    m_serverLoginRunning = true;
    m_error.reset();
    rebuild();
    bool failed = false;
    try {
        const Action action = m_useServerLogin;
        auto running = action();
        co_await std::move(running);
    } catch (const std::exception &error) {
        qWarning("App lock: leaving through the server sign-in failed: %s", error.what());
        failed = true;
    } catch (...) {
        qWarning("App lock: leaving through the server sign-in failed");
        failed = true;
    }
    if (!self)
        co_return;
    // Error and flag are both settled before the one rebuild(), so the screen leaves its busy
    // state with the error in place. The handlers above catch every exception, so a failure cannot
    // leave the flag set.
    if (failed)
        m_error = serverLoginFailedText();
    m_serverLoginRunning = false;
    rebuild();
}

} // namespace korvi::security
