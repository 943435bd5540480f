#pragma once

#include <QWidget>

// The program's single top-level window. It is created hidden; the host
// shows it once the application module has filled it.
class HostWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kLogicalWidth = 1440;
    static constexpr int kLogicalHeight = 900;
    static constexpr int kOriginX = 10;
    static constexpr int kOriginY = 10;
    static constexpr int kMinimumWidth = 1080;
    static constexpr int kMinimumHeight = 680;

    explicit HostWindow(QWidget *parent = nullptr);

    static QString title() { return QStringLiteral("Korvi Pharma | Pharmacy Management"); }
};
