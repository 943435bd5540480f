#include "app_network_state.h"

#include "platform/connectivity_source.h"
#include "platform/scheduler.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcNetworkState, "korvi.network")

} // namespace

AppNetworkState::AppNetworkState(korvi::platform::ConnectivitySource &connectivity, QObject *parent)
    : QObject(parent)
    , m_connectivity(connectivity)
    , m_ownedScheduler(std::make_unique<korvi::platform::SystemScheduler>())
    , m_scheduler(*m_ownedScheduler)
{}

AppNetworkState::AppNetworkState(korvi::platform::ConnectivitySource &connectivity,
                                 korvi::platform::Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_connectivity(connectivity)
    , m_scheduler(scheduler)
{}

AppNetworkState::~AppNetworkState()
{
    dispose();
}

void AppNetworkState::start()
{
    if (m_started || m_disposed)
        return;
    m_started = true;
    m_subscription = connect(&m_connectivity, &korvi::platform::ConnectivitySource::changed, this,
                             &AppNetworkState::onConnectivityEvent);
    // The system's watch starts with this one, after the first frame.
    m_connectivity.startWatching();
    schedulePoll();
    refresh();
}

void AppNetworkState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_poll.reset();
    QObject::disconnect(m_subscription);
    m_subscription = {};
}

void AppNetworkState::onConnectivityEvent(korvi::platform::Connectivity state)
{
    // The event only says that something changed; the check asks afresh.
    if (m_lastEvent == state)
        return;
    m_lastEvent = state;
    refresh();
}

void AppNetworkState::schedulePoll()
{
    if (m_disposed)
        return;
    // The scheduler's calls are one-shot: each tick arms the next one first,
    // so a check that fails never stops the poll.
    m_poll = m_scheduler.callAfter(pollInterval, [this] {
        schedulePoll();
        refresh();
    });
}

void AppNetworkState::refresh()
{
    if (m_checking || m_disposed)
        return;
    m_checking = true;
    bool available = false;
    try {
        available = m_connectivity.current() != korvi::platform::Connectivity::Unavailable;
    } catch (const std::exception &error) {
        // A query that fails reads as no network; nothing else is reported.
        qCDebug(lcNetworkState) << "connectivity query failed:" << error.what();
    } catch (...) {
        qCDebug(lcNetworkState) << "connectivity query failed";
    }
    if (!m_disposed) {
        const bool change = !m_known || available != m_networkAvailable;
        m_networkAvailable = available;
        m_known = true;
        if (change) {
            // Cleared before the listeners run, so that one of them may check again.
            m_checking = false;
            Q_EMIT changed();
            return;
        }
    }
    m_checking = false;
}
