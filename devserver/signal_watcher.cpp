/*
 * Carries a signal from handler context into the Qt event loop: onSignal writes to one end of the
 * socket pair, and the notifier on the other end calls drain. The descriptors are global, so the
 * process can hold one live watcher at a time.
 */
#include "devserver/signal_watcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace korvi::devserver {

namespace {

// The write end must be reachable from the async signal handler.
int g_signalFds[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalFds[0], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    // The sockets must exist before the handlers are installed, since a signal may arrive at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);
}

SignalWatcher::~SignalWatcher()
{
    // Default handling returns before the descriptors close, so onSignal cannot write to a closed
    // one.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    for (int &fd : g_signalFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::drain()
{
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(g_signalFds[1], &byte, 1);
    Q_EMIT terminationRequested();
}

} // namespace korvi::devserver
