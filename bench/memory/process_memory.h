#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>

namespace korvi::bench {

// Prints "VmRSS VmHWM" of this process (kB, from /proc/self/status) on one
// line of its own, after `prefix` when one is given.
inline void printMemoryStatus(const char *prefix = nullptr)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    qint64 rss = -1;
    qint64 hwm = -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const auto value = [&line] {
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
        };
        if (line.startsWith("VmRSS:"))
            rss = value();
        else if (line.startsWith("VmHWM:"))
            hwm = value();
    }
    if (prefix != nullptr)
        std::printf("%s ", prefix);
    std::printf("%lld %lld\n", rss, hwm);
    std::fflush(stdout);
}

} // namespace korvi::bench
