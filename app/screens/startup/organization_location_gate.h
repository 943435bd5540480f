#pragma once

#include "app/services/organization_location_status.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QAbstractButton;

namespace korvi::design {
class KorviBusyButton;
class KorviLabel;
} // namespace korvi::design
namespace korvi::platform {
class Clock;
}
namespace korvi::security {
class KorviAppLifecycleObserver;
}
namespace korvi::services {
class OrganizationLocationApi;
}

// Stands between the signed-in session scope and the root page of one
// pharmacy scope, and never blocks work: while the pharmacy's location is
// not verified, or cannot be confirmed, an advisory banner with a button to
// check again stands above the application; otherwise the application shows
// alone.
//
// A status still valid in the device's cache is shown at once and confirmed
// with the server in the background; without one, the server is asked (with
// the cached fallback). The application coming back to the foreground checks
// again, at most once per resumeRecheckInterval: on the desktop every window
// activation is a resume. The button always checks at once. One check runs
// at a time; answers arriving after the gate is gone change nothing.
class OrganizationLocationGate final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds resumeRecheckInterval{60000};

    // What the gate shows.
    enum class Display {
        // The first status or a full re-check is still under way: the child alone.
        Pending,
        // The location is verified: the child alone.
        Verified,
        // No status, or one whose location is not verified: the advisory.
        Unverified,
        // The status could not be read: the advisory to check again.
        Failed,
    };

    // lifecycle: null for the application's own state changes.
    OrganizationLocationGate(std::unique_ptr<korvi::services::OrganizationLocationApi> api, QWidget *child,
                             const korvi::platform::Clock &clock,
                             korvi::security::KorviAppLifecycleObserver *lifecycle = nullptr,
                             QWidget *parent = nullptr);
    ~OrganizationLocationGate() override;

    static QString unverifiedTitle();
    static QString unverifiedMessage(const QString &nameAr);
    static QString failedTitle();
    static QString failedMessage();
    static QString cachedNoticeText();

    QWidget *child() const { return m_child; }
    qint64 pharmacyId() const;
    Display display() const { return m_display; }
    bool isBannerVisible() const;
    QString bannerTitle() const;
    QString bannerMessage() const;
    korvi::design::KorviBusyButton *recheckButton() const { return m_recheck; }
    bool isChecking() const { return m_checking; }
    bool isShowingCached() const { return m_showingCached; }
    // The status on display, when the last read gave one.
    const std::optional<korvi::services::OrganizationLocationStatus> &status() const { return m_status; }
    // Why the last background confirmation of a cached status failed; shown
    // nowhere, kept for support and logged.
    const QString &notice() const { return m_notice; }

public Q_SLOTS:
    // The banner's button, and the application resuming: checks again unless
    // a check is under way.
    void reload();

private:
    void onResumed();
    void startInitialLoad();
    void showResult(std::optional<korvi::services::OrganizationLocationStatus> status, bool failed);
    void setPending();
    void setChecking(bool checking);
    void applyDisplay();

    QCoro::Task<> initialLoad(quint64 sequence);
    QCoro::Task<> refreshCachedStatus();
    QCoro::Task<> fullRecheck();

    std::unique_ptr<korvi::services::OrganizationLocationApi> m_api;
    QWidget *m_child;
    const korvi::platform::Clock &m_clock;
    QWidget *m_banner = nullptr;
    korvi::design::KorviLabel *m_title = nullptr;
    korvi::design::KorviLabel *m_message = nullptr;
    korvi::design::KorviBusyButton *m_recheck = nullptr;

    Display m_display = Display::Pending;
    std::optional<korvi::services::OrganizationLocationStatus> m_status;
    bool m_checking = false;
    bool m_showingCached = false;
    QString m_notice;
    // Only the latest read of the status decides what is shown.
    quint64 m_sequence = 0;
    std::optional<qint64> m_lastCheckStartedMs;
};
