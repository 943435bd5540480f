#include "connectivity_source.h"

#include <QNetworkInformation>

namespace korvi::platform {

namespace {

Connectivity fromReachability(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
        return Connectivity::Unavailable;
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

SystemConnectivitySource::SystemConnectivitySource(QObject *parent)
    : ConnectivitySource(parent)
{
    m_hasBackend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!m_hasBackend)
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                Q_EMIT changed(fromReachability(reachability));
            });
}

Connectivity SystemConnectivitySource::current() const
{
    if (!m_hasBackend || QNetworkInformation::instance() == nullptr)
        return Connectivity::Unknown;
    return fromReachability(QNetworkInformation::instance()->reachability());
}

} // namespace korvi::platform
