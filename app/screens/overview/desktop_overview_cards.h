#pragma once

// The panels of the home dashboard, each built whole from one snapshot:
// the greeting toolbar, the day's work, the warnings, the key figures, the
// analytics row and the operational lists.

#include "app/desktop/korvi_desktop_layout.h"
#include "app/models/auth_session.h"
#include "app/screens/overview/desktop_overview_load.h"

#include <QDateTime>
#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace korvi::offline {
class OfflineStatusNotifier;
}

namespace korvi::overview::dashboard {

// Everything one drawing of the content needs.
struct Build
{
    const AuthSession &session;
    const DesktopSnapshot &snapshot;
    KorviDesktopLayout layout;
    double contentWidth;
    QDateTime now;
    std::function<void(const QString &)> open;
    std::function<void()> refresh;
    std::function<void(int)> changePeriod;
    korvi::offline::OfflineStatusNotifier *status;
    QObject *context;
};

QWidget *toolbar(const Build &b, QWidget *parent);
QWidget *dailyPanel(const Build &b, QWidget *parent);
QWidget *warningStrip(const Build &b, QWidget *parent);
QWidget *kpiGrid(const Build &b, QWidget *parent);
QWidget *analyticsRow(const Build &b, QWidget *parent);
QWidget *operationsGrid(const Build &b, QWidget *parent);

} // namespace korvi::overview::dashboard
