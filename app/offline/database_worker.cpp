#include "database_worker.h"

#include <QThread>

namespace korvi::offline {

DatabaseWorker::DatabaseWorker()
{
    m_thread.reset(QThread::create([this] { loop(); }));
    m_thread->setObjectName(QStringLiteral("korvi-offline-database"));
    m_thread->start();
}

DatabaseWorker::~DatabaseWorker()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeOne();
    }
    m_thread->wait();
}

bool DatabaseWorker::isWorkerThread() const
{
    return QThread::currentThread() == m_thread.get();
}

void DatabaseWorker::post(std::function<void()> job)
{
    QMutexLocker lock(&m_mutex);
    m_jobs.push_back(std::move(job));
    m_wake.wakeOne();
}

void DatabaseWorker::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&m_mutex);
            while (m_jobs.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            // Posted work is finished before stopping: a queued outbox row must
            // not be dropped because the program is closing.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

} // namespace korvi::offline
