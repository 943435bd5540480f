#include "app/services/transport/api_answer_file.h"

#include "app/services/transport/api_logging.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QThreadPool>

#include <algorithm>

namespace korvi::services {

namespace {

const QString kFilePattern = QStringLiteral("korvi-answer-*.json");

} // namespace

ApiAnswerFile::ApiAnswerFile(const QString &folder, qint64 limitBytes)
    : m_file(
          std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("korvi-answer-XXXXXX.json"))))
    , m_limitBytes(limitBytes)
    , m_buffer(64 * 1024, Qt::Uninitialized)
{
    if (!QDir().mkpath(folder) || !m_file->open(QIODevice::ReadWrite))
        qCWarning(lcApi) << "an answer file could not be made in" << folder << m_file->errorString();
}

ApiAnswerFile::ApiAnswerFile(const KeptAt &kept, qint64 limitBytes)
    : m_file(std::make_unique<QFile>(kept.path))
    , m_kept(true)
    , m_limitBytes(limitBytes)
    , m_buffer(64 * 1024, Qt::Uninitialized)
{
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        qCWarning(lcApi) << "an answer file could not be made at" << kept.path << m_file->errorString();
}

ApiAnswerFile::~ApiAnswerFile()
{
    if (m_kept || !m_file->isOpen() || m_file->size() < removedOnWorkerFrom)
        return;
    // The file object itself goes to the worker, which closes it and then
    // removes it. A temporary file's close() keeps its handle open until the
    // object goes, and whichever comes last of that handle and the file's
    // name frees its cached pages: had the worker removed the name first,
    // this thread would have paid for them when the object went.
    auto *temporary = static_cast<QTemporaryFile *>(m_file.release());
    temporary->setAutoRemove(false);
    const QString path = temporary->fileName();
    QThreadPool::globalInstance()->start([temporary, path] {
        delete temporary;
        if (!QFile::remove(path))
            qCWarning(lcApi) << "an answer file could not be removed:" << path;
    });
}

bool ApiAnswerFile::takes(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
}

void ApiAnswerFile::hashWith(QCryptographicHash::Algorithm algorithm)
{
    m_hash.emplace(algorithm);
}

QByteArray ApiAnswerFile::digest() const
{
    return m_hash ? m_hash->result() : QByteArray();
}

void ApiAnswerFile::announce(qint64 length)
{
    m_announced.store(std::max<qint64>(length, 0));
    if (length > m_limitBytes)
        m_pastLimit = true;
}

qint64 ApiAnswerFile::arrivedBytes() const
{
    const std::lock_guard lock(m_arrivalGuard);
    return m_readable;
}

bool ApiAnswerFile::drain(QNetworkReply &reply)
{
    if (m_failed || !m_file->isOpen())
        return false;
    // What has arrived is taken at once, so the reply's own buffer stays
    // one network read large.
    const qint64 available = reply.bytesAvailable();
    if (available <= 0)
        return true;
    if (available > m_limitBytes - m_written) {
        m_failed = true;
        m_pastLimit = true;
        m_offered = m_written + available;
        return false;
    }
    // Through one buffer of a fixed size: a fresh allocation per network
    // read made the window's thread fault in new pages all along the answer.
    qint64 left = available;
    while (left > 0) {
        const qint64 read = reply.read(m_buffer.data(), std::min<qint64>(left, m_buffer.size()));
        if (read <= 0)
            break;
        if (m_file->write(m_buffer.constData(), read) != read) {
            qCWarning(lcApi) << "an answer could not be written to its file:" << m_file->errorString();
            m_failed = true;
            return false;
        }
        if (m_hash)
            m_hash->addData(QByteArrayView(m_buffer.constData(), read));
        m_written += read;
        m_offered = m_written;
        left -= read;
    }
    // In the file, not in its buffer, before a reader is told of it.
    if (!m_file->flush()) {
        qCWarning(lcApi) << "an answer could not be written to its file:" << m_file->errorString();
        m_failed = true;
        return false;
    }
    {
        const std::lock_guard lock(m_arrivalGuard);
        m_readable = m_written;
    }
    m_arrived.notify_all();
    return true;
}

void ApiAnswerFile::end()
{
    {
        const std::lock_guard lock(m_arrivalGuard);
        m_ended = true;
    }
    m_arrived.notify_all();
}

bool ApiAnswerFile::waitBeyond(qint64 size) const
{
    std::unique_lock lock(m_arrivalGuard);
    m_arrived.wait(lock, [&] { return m_ended || m_readable > size; });
    return m_readable > size;
}

bool ApiAnswerFile::finish()
{
    if (m_failed || !m_file->isOpen() || !m_file->flush()) {
        m_failed = true;
        return false;
    }
    return true;
}

void ApiAnswerFile::removeLeftovers(const QString &folder, const QDateTime &before)
{
    const QFileInfoList files = QDir(folder).entryInfoList({kFilePattern}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files) {
        if (file.lastModified() < before && !QFile::remove(file.absoluteFilePath()))
            qCWarning(lcApi) << "a left-over answer file could not be removed:" << file.fileName();
    }
}

} // namespace korvi::services
