#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace korvi::security {

class KorviAppLifecycleObserver;
class KorviAppLockController;
class KorviAppLockScreen;

// Stands around the application's current page. While the controller is
// unlocked the page is shown unchanged; while locked the lock screen covers
// it and nothing behind the lock can be used: the page is disabled, no
// shortcut of the window fires, and the application's other windows
// (dialogs, menus) are hidden until the lock opens again.
//
// It feeds the application lifecycle to the controller. The two actions of
// the lock screen belong to the application: retry (ask the device owner
// again, then restore the session) and the server sign-in (drop the stored
// sign-in and show the sign-in page).
class KorviAppLockGate final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<QCoro::Task<>()>;

    // lifecycle: null for the application's own state changes.
    KorviAppLockGate(KorviAppLockController &controller, Action retry, Action useServerLogin, QString title,
                     KorviAppLifecycleObserver *lifecycle = nullptr, QWidget *parent = nullptr);
    ~KorviAppLockGate() override;

    static QString retryFailedText();
    static QString serverLoginFailedText();

    // Replaces the page; the gate takes ownership and deletes the old one.
    void setChild(QWidget *child);
    QWidget *child() const { return m_child; }

    // Built the first time it is asked for or the app locks: most starts
    // never show it.
    KorviAppLockScreen *lockScreen();
    bool serverLoginRunning() const { return m_serverLoginRunning; }
    const std::optional<QString> &error() const { return m_error; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void coverOtherWindows();
    void uncoverOtherWindows();
    QCoro::Task<> retry();
    QCoro::Task<> useServerLogin();

    KorviAppLockController &m_controller;
    Action m_retry;
    Action m_useServerLogin;
    QWidget *m_content;
    QPointer<QWidget> m_child;
    QString m_title;
    KorviAppLockScreen *m_lockScreen = nullptr;
    bool m_serverLoginRunning = false;
    std::optional<QString> m_error;
    bool m_covering = false;
    QList<QPointer<QWidget>> m_hiddenWindows;
};

} // namespace korvi::security
