/*
 * Reduces Qt's reachability levels to three states, both for direct queries and for change
 * signals. startWatching() loads the backend and connects to it, and current() answers Unknown as
 * long as that has not succeeded.
 */
#include "connectivity_source.h"

#include <QNetworkInformation>

namespace korvi::platform {

namespace {

Connectivity fromReachability(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
        return Connectivity::Unavailable;
    // A network that reaches no further than the local one still counts as Available; internet
    // access is not required.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
        return Connectivity::Available;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Connectivity::Unknown;
}

} // namespace

void SystemConnectivitySource::startWatching()
{
    if (m_watching)
        return;
    // Set before the backend is loaded, so a failed load is not tried again by later calls.
    m_watching = true;
    m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!m_hasBackend)
        return;
    // Connected after a successful load, since instance() is null until a backend is loaded.
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                Q_EMIT changed(fromReachability(reachability));
            });
    // What was Unknown until now may be known: those who read it earlier hear of it.
    const Connectivity known = current();
    if (known != Connectivity::Unknown)
        Q_EMIT changed(known);
}

Connectivity SystemConnectivitySource::current() const
{
    if (!m_hasBackend || QNetworkInformation::instance() == nullptr)
        return Connectivity::Unknown;
    return fromReachability(QNetworkInformation::instance()->reachability());
}

} // namespace korvi::platform
