#include "host_window.h"

HostWindow::HostWindow(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(title());
    // Logical pixels: Qt scales them by the screen's device pixel ratio.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setGeometry(kOriginX, kOriginY, kLogicalWidth, kLogicalHeight);
}
