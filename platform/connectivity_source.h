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

Q_SIGNALS:
    void changed(korvi::platform::Connectivity state);
};

// The platform's view through QNetworkInformation; Unknown without a backend.
class SystemConnectivitySource final : public ConnectivitySource
{
    Q_OBJECT

public:
    explicit SystemConnectivitySource(QObject *parent = nullptr);
    Connectivity current() const override;

private:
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
