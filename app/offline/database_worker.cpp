/*
 * Runs queued jobs on a single background thread. post() appends to m_jobs under m_mutex and wakes
 * loop(), which takes the oldest job and runs it with the mutex released, so a job may post
 * another. The destructor sets m_stopping under the same mutex, and the loop ends once the queue
 * is empty.
 */
#include "database_worker.h"

#include <QThread>

#include <chrono>

namespace korvi::offline {

namespace {

// The system's monotonic clock, which other processes read alike.
qint64 monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

DatabaseWorker::DatabaseWorker()
{
    // If the file cannot be opened, m_times stays null and jobs run untimed. It is set before the
    // thread starts, as loop() reads it without the mutex.
    if (const QByteArray path = qgetenv("KORVI_DATABASE_JOB_TIMES"); !path.isEmpty())
        m_times = std::fopen(path.constData(), "a");
    m_thread.reset(QThread::create([this] { loop(); }));
    m_thread->setObjectName(QStringLiteral("korvi-offline-database"));
    m_thread->start();
}

DatabaseWorker::DatabaseWorker(const QString &threadName)
{
    m_thread.reset(QThread::create([this] { loop(); }));
    m_thread->setObjectName(threadName);
    m_thread->start();
}

DatabaseWorker::~DatabaseWorker()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeOne();
    }
    // The thread may still write to m_times while it drains the queue, so the file is closed
    // afterwards.
    m_thread->wait();
    if (m_times != nullptr)
        std::fclose(m_times);
}

bool DatabaseWorker::isWorkerThread() const
{
    return QThread::currentThread() == m_thread.get();
}

void DatabaseWorker::post(std::function<void()> job, const char *label)
{
    const qint64 posted = m_times != nullptr ? monotonicUs() : 0;
    QMutexLocker lock(&m_mutex);
    m_jobs.push_back({std::move(job), label, posted});
    m_wake.wakeOne();
}

void DatabaseWorker::loop()
{
    for (;;) {
        Posted job;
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
        if (m_times == nullptr) {
            job.job();
            continue;
        }
        const qint64 started = monotonicUs();
        job.job();
        const qint64 ended = monotonicUs();
        // Posted at 100, started at 250 and ended at 300 means the job waited 150 microseconds and
        // ran for 50.
        std::fprintf(m_times, "%lld\t%lld\t%lld\t%s\n", static_cast<long long>(job.postedUs),
                     static_cast<long long>(started), static_cast<long long>(ended), job.label);
        std::fflush(m_times);
    }
}

} // namespace korvi::offline
