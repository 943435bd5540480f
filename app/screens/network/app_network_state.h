#pragma once

#include <QMetaObject>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace korvi::platform {
class ConnectivitySource;
class ScheduledCall;
class Scheduler;
enum class Connectivity;
} // namespace korvi::platform

// The application's own watch on the computer's network: whether any
// network interface is up, checked every 5 s and at every connectivity
// change event. The banner reads it beside the offline runtime's status,
// which only learns of a lost network at its own (slower) re-checks.
//
// Every check runs on the UI thread; at most one runs at a time, and ticks
// or events that arrive during one are dropped, not queued. `changed` is
// emitted only when the result differs from the one known before (or is
// the first), and never after dispose().
class AppNetworkState final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{5000};

    // Polls through the system's timers.
    explicit AppNetworkState(korvi::platform::ConnectivitySource &connectivity, QObject *parent = nullptr);
    // Polls through `scheduler` (tests move a fake clock). Both must outlive the monitor.
    AppNetworkState(korvi::platform::ConnectivitySource &connectivity, korvi::platform::Scheduler &scheduler,
                    QObject *parent = nullptr);
    ~AppNetworkState() override;
    Q_DISABLE_COPY_MOVE(AppNetworkState)

    // The last check found a network interface.
    bool networkAvailable() const { return m_networkAvailable; }
    // At least one check has finished.
    bool known() const { return m_known; }
    bool checking() const { return m_checking; }
    bool started() const { return m_started; }
    bool disposed() const { return m_disposed; }

    // Subscribes to change events, starts the 5 s poll and checks at once.
    // Does nothing when already started or disposed: a monitor starts once.
    void start();
    // Stops the poll and the subscription for good; nobody is told of
    // anything afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void onConnectivityEvent(korvi::platform::Connectivity state);
    void schedulePoll();
    void refresh();

    korvi::platform::ConnectivitySource &m_connectivity;
    std::unique_ptr<korvi::platform::Scheduler> m_ownedScheduler;
    korvi::platform::Scheduler &m_scheduler;
    std::unique_ptr<korvi::platform::ScheduledCall> m_poll;
    QMetaObject::Connection m_subscription;
    // The value of the previous change event; equal events in a row are dropped.
    std::optional<korvi::platform::Connectivity> m_lastEvent;

    bool m_networkAvailable = false;
    bool m_known = false;
    bool m_checking = false;
    bool m_started = false;
    bool m_disposed = false;
};
