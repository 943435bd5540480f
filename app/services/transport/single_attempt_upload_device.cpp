/*
 * Serves a byte array as a forward-only device: reads advance one position, and nothing moves it
 * back.
 */
#include "app/services/transport/single_attempt_upload_device.h"

#include <cstring>

namespace korvi::services {

SingleAttemptUploadDevice::SingleAttemptUploadDevice(QByteArray data, QObject *parent)
    : QIODevice(parent)
    , m_data(std::move(data))
{
    open(QIODevice::ReadOnly);
}

qint64 SingleAttemptUploadDevice::bytesAvailable() const
{
    // QIODevice was opened buffered and may have read ahead of its consumer, so the bytes in its
    // own buffer count as unread too; atEnd() follows the same rule.
    return m_data.size() - m_position + QIODevice::bytesAvailable();
}

bool SingleAttemptUploadDevice::atEnd() const
{
    return m_position >= m_data.size() && QIODevice::bytesAvailable() == 0;
}

qint64 SingleAttemptUploadDevice::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, m_data.size() - m_position);
    if (count <= 0) {
        return -1; // the end of a sequential device
    }
    std::memcpy(data, m_data.constData() + m_position, static_cast<size_t>(count));
    m_position += count;
    return count;
}

qint64 SingleAttemptUploadDevice::writeData(const char *, qint64)
{
    return -1;
}

} // namespace korvi::services
