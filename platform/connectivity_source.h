#pragma once

#include <QObject>

namespace korvi::platform {

enum class Connectivity {
    Unknown,
    Available,
    Unavailable,
};

// Whether the device has a network, and changes of it. "Unknown" counts as
// available: a machine without a network manager must still work.
class ConnectivitySource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual Connectivity current() const = 0;
    bool networkAvailable() const { return current() != Connectivity::Unavailable; }
    // Starts watching the system where that has a cost; until then a source
    // may answer Unknown. Later calls do nothing.
    virtual void startWatching() {}

Q_SIGNALS:
    void changed(korvi::platform::Connectivity state);
};

// The platform's view through QNetworkInformation; Unknown without a backend
// and until startWatching(): loading a backend loads its plugins (GIO, the
// network manager's bus), which a start before the first frame must not pay.
class SystemConnectivitySource final : public ConnectivitySource
{
    Q_OBJECT

public:
    using ConnectivitySource::ConnectivitySource;
    Connectivity current() const override;
    void startWatching() override;

private:
    bool m_watching = false;
    bool m_hasBackend = false;
};

class FakeConnectivitySource final : public ConnectivitySource
{
    Q_OBJECT

public:
    using ConnectivitySource::ConnectivitySource;

    Connectivity current() const override { return m_state; }
    void set(Connectivity state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT changed(state);
    }

private:
    Connectivity m_state = Connectivity::Unknown;
};

} // namespace korvi::platform
