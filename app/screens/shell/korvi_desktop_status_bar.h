#pragma once

#include "app/desktop/korvi_desktop_module.h"
#include "app/models/auth_session.h"
#include "app/offline/offline_status_snapshot.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

namespace korvi::design {
class KorviLabel;
}
namespace korvi::offline {
class OfflineStatusNotifier;
}
namespace korvi::platform {
class Clock;
}

// One entry of the status bar: a small glyph and a one-line text in one
// colour, cut with an ellipsis when room is short. A clickable entry shows
// the pointing hand and answers clicked(); Tab reaches it, and Space or
// Enter presses it.
class KorviStatusItem final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr QRgb defaultColor = 0xFF475569;
    static constexpr int glyphSize = 13;
    static constexpr qreal fontSize = 9.5;

    explicit KorviStatusItem(QWidget *parent = nullptr);

    void setContent(const QString &icon, const QString &text, QColor color = QColor::fromRgba(defaultColor));
    QString iconName() const { return m_icon; }
    QColor color() const { return m_color; }

    void setClickable(bool clickable);
    bool isClickable() const { return m_clickable; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString m_icon;
    QColor m_color = QColor::fromRgba(defaultColor);
    bool m_clickable = false;
};

// A 1 by 14 line between status entries.
class KorviStatusDivider final : public QWidget
{
    Q_OBJECT

public:
    static constexpr QRgb lineColor = 0xFFE5E7EB;

    explicit KorviStatusDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The bar at the bottom of the desktop: the pharmacy (a switch when the
// session has several), the active module, the connection, the outbox
// counters, the last synchronisation, a sync button and the version. It
// shows the offline runtime's status snapshot as published and follows
// every new one; below wideWidth it drops the module and the last sync.
class KorviDesktopStatusBar final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 30;
    static constexpr int wideWidth = 1000;
    static constexpr QRgb online = 0xFF16A34A;
    static constexpr QRgb offline = 0xFFF59E0B;
    static constexpr QRgb alert = 0xFFEF4444;
    static constexpr QRgb teal = 0xFF007F7A;

    struct Callbacks
    {
        std::function<void()> openOffline;
        std::function<void()> syncNow;
        std::function<void()> switchPharmacy;
    };

    // status: the runtime's notifier, followed while the bar lives; null
    // shows the empty snapshot. clock and zone: now and the local time of
    // the last-sync label (the system clock and zone when null/invalid).
    KorviDesktopStatusBar(const AuthSession &session, const KorviDesktopModule &activeModule,
                          korvi::offline::OfflineStatusNotifier *status, Callbacks callbacks,
                          const korvi::platform::Clock *clock = nullptr, QTimeZone zone = {},
                          QWidget *parent = nullptr);
    ~KorviDesktopStatusBar() override;

    void setActiveModule(const KorviDesktopModule &module);
    // Shows a snapshot; the notifier's changes arrive here.
    void setSnapshot(const korvi::offline::OfflineStatusSnapshot &snapshot);
    const korvi::offline::OfflineStatusSnapshot &snapshot() const { return m_snapshot; }
    bool isWide() const { return width() >= wideWidth; }

    // The texts of the bar, from a snapshot.
    static QString connectionText(const korvi::offline::OfflineStatusSnapshot &snapshot);
    static QString countersText(const korvi::offline::OfflineStatusSnapshot &snapshot);
    static QString syncText(bool syncing);
    static QString lastSyncLabel(const std::optional<QDateTime> &lastSyncAt, const QDateTime &now,
                                 const QTimeZone &zone);
    static QString versionText();

    KorviStatusItem *pharmacyItem() const { return m_pharmacy; }
    KorviStatusItem *moduleItem() const { return m_module; }
    KorviStatusItem *connectionItem() const { return m_connection; }
    KorviStatusItem *countersItem() const { return m_counters; }
    KorviStatusItem *lastSyncItem() const { return m_lastSync; }
    KorviStatusItem *syncItem() const { return m_sync; }
    korvi::design::KorviLabel *versionLabel() const { return m_version; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void applyWidth();
    void run(const std::function<void()> &action, const QString &failure);
    QDateTime now() const;

    Callbacks m_callbacks;
    const korvi::platform::Clock *m_clock;
    QTimeZone m_zone;
    QPointer<korvi::offline::OfflineStatusNotifier> m_status;
    korvi::offline::OfflineStatusSnapshot m_snapshot;

    KorviStatusItem *m_pharmacy;
    KorviStatusDivider *m_moduleDivider;
    KorviStatusItem *m_module;
    KorviStatusItem *m_connection;
    KorviStatusItem *m_counters;
    KorviStatusDivider *m_lastSyncDivider;
    KorviStatusItem *m_lastSync;
    KorviStatusItem *m_sync;
    korvi::design::KorviLabel *m_version;
};
