#include "host_window.h"

#ifdef Q_OS_WIN
#include <QShowEvent>
#endif

HostWindow::HostWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(title());
    // Logical pixels: Qt scales them by the screen's device pixel ratio.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setGeometry(kOriginX, kOriginY, kLogicalWidth, kLogicalHeight);
}

#ifdef Q_OS_WIN

#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

bool HostWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType != "windows_generic_MSG" || message == nullptr)
        return QWidget::nativeEvent(eventType, message, result);
    const auto *msg = static_cast<const MSG *>(message);
    switch (msg->message) {
    case WM_GETMINMAXINFO:
        korvi::host::setMinimumTrackingSize(msg->hwnd, reinterpret_cast<MINMAXINFO *>(msg->lParam));
        *result = 0;
        return true;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        korvi::host::applySystemTheme(msg->hwnd);
        break; // Qt still sees the change
    default:
        break;
    }
    return QWidget::nativeEvent(eventType, message, result);
}

void HostWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The setting may have changed while the window was hidden or minimised.
    korvi::host::applySystemTheme(reinterpret_cast<HWND>(winId()));
}

#endif
