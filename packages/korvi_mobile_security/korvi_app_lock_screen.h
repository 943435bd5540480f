#pragma once

#include "packages/korvi_mobile_security/korvi_device_authentication_result.h"

#include <QWidget>

#include <optional>

class QPushButton;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design

namespace korvi::security {

// What covers the application while it is locked: a fingerprint tile, the
// title, a message that says how the last device authentication ended, the
// gate's error, the retry button and the server sign-in. It only shows
// state; the gate decides what the buttons do.
class KorviAppLockScreen final : public QWidget
{
    Q_OBJECT

public:
    explicit KorviAppLockScreen(const QString &title, QWidget *parent = nullptr);

    static QString messageFor(const std::optional<KorviDeviceAuthenticationResult> &lastResult);

    void present(const std::optional<KorviDeviceAuthenticationResult> &lastResult,
                 const std::optional<QString> &error, bool busy);

    QString message() const;
    QString error() const;
    korvi::design::KorviBusyButton *retryButton() const { return m_retry; }
    QPushButton *serverLoginButton() const { return m_serverLogin; }

Q_SIGNALS:
    void retryRequested();
    void serverLoginRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    korvi::design::KorviLabel *m_message;
    korvi::design::KorviLabel *m_error;
    korvi::design::KorviBusyButton *m_retry;
    QPushButton *m_serverLogin;
};

} // namespace korvi::security
