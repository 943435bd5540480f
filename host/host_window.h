#pragma once

#include "host/win32_host.h"

#include <QWidget>

// The program's single top-level window. It is created hidden; the host
// shows it once the application module has filled it.
class HostWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLogicalWidth = korvi::host::kLogicalWidth;
    static constexpr int kLogicalHeight = korvi::host::kLogicalHeight;
    static constexpr int kOriginX = korvi::host::kLogicalOriginX;
    static constexpr int kOriginY = korvi::host::kLogicalOriginY;
    static constexpr int kMinimumWidth = korvi::host::kLogicalMinimumWidth;
    static constexpr int kMinimumHeight = korvi::host::kLogicalMinimumHeight;

    explicit HostWindow(QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("Korvi Pharma | Pharmacy Management"); }

protected:
#ifdef Q_OS_WIN
    // The minimum tracking size for the window's own DPI, and the title bar
    // that follows the user's light or dark choice for applications.
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;
    void showEvent(QShowEvent *event) override;
#endif
};
