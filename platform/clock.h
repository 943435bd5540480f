#pragma once

#include <QDateTime>
#include <QtGlobal>

namespace korvi::platform {

// Wall time and a monotonic time. Everything that waits, expires or
// schedules reads time through this, so tests can move time instead of
// sleeping.
class Clock
{
public:
    virtual ~Clock() = default;

    // Current wall time in UTC.
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that never goes back; only differences count.
    virtual qint64 monotonicMs() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    qint64 monotonicMs() const override;
};

// A clock that moves only when told to.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }

    void setNow(const QDateTime &now) { m_now = now.toUTC(); }
    // Moves wall time and monotonic time forward together.
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonicMs += ms;
    }

private:
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
};

} // namespace korvi::platform
