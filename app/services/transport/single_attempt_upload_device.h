#pragma once

#include <QByteArray>
#include <QIODevice>

namespace korvi::services {

// The body of a write, readable once and never rewound.
//
// Qt's HTTP layer sends a request again, on a new connection, when the
// connection closes after the request went out and before an answer came
// (QHttpNetworkConnectionChannel's reconnect attempts), also for POST, and
// also with "Connection: close". For a write that the server already applied
// that is a second sale. The layer resends only after rewinding the upload
// device; with buffering turned off (DoNotBufferUploadDataAttribute) it uses
// this device directly, its reset() fails, and the reply ends with
// ContentReSendError instead of a second request.
class SingleAttemptUploadDevice final : public QIODevice
{
    Q_OBJECT

public:
    explicit SingleAttemptUploadDevice(QByteArray data, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_data.size(); }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;
    bool reset() override { return false; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

} // namespace korvi::services
