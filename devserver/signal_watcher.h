#pragma once

#include <QObject>

class QSocketNotifier;

namespace korvi::devserver {

// Turns SIGTERM and SIGINT into a Qt signal on the main thread. The handler
// only writes one byte to a socket pair; everything else happens in the
// event loop, where it is safe.
class SignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the socket pair or the handlers could not be installed.
    bool isValid() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace korvi::devserver
