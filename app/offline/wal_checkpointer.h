#pragma once

#include "app/offline/database_worker.h"

#include <QFuture>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct sqlite3;

namespace korvi::offline {

class DatabaseConnection;

// Copies the offline database's write-ahead log into its file on a thread
// and a connection of its own, so that the database worker is free again
// as soon as its commit is done: a checkpoint after a large copy of the
// inventory takes seconds, and a scan or a sale at the counter must not
// wait for it. WAL lets the copy run beside the worker's reads and writes;
// it never loses a commit, since the log keeps every frame until the file
// holds it.
//
// One checkpoint at a time, in the order asked. The connection (WAL, full
// sync) is opened for each checkpoint and closed after it, so the
// database's own connection stays the file's last one when it closes.
class WalCheckpointer final
{
public:
    explicit WalCheckpointer(QString path);
    // A checkpoint still waiting is dropped and the running one stopped;
    // whatever it had not copied stays in the log for the next one.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Copies what no reader still needs, without waiting for anyone (a
    // passive checkpoint); nothing more is asked while one is waiting to
    // begin. From any thread.
    void copyLog();
    // Copies the log, then empties it when no other connection is reading
    // or writing (it is never waited for: a busy log is emptied next time),
    // then hands the memory freed since back to the system. The future
    // ends when that is done.
    QFuture<void> emptyLog();
    // Called on the checkpoint thread as each checkpoint begins. Lets a test
    // hold a checkpoint while it checks what the database does meanwhile.
    void setBeginning(std::function<void()> beginning);

private:
    enum class Mode { Copy, Empty };
    void run(Mode mode);

    const QString m_path;
    std::atomic<bool> m_copyWaiting{false};
    std::atomic<bool> m_stopping{false};
    // The connection whose checkpoint runs now, for the destructor to stop.
    QMutex m_runningMutex;
    sqlite3 *m_running = nullptr;
    // Checkpoint thread only.
    std::function<void()> m_beginning;
    // Last: its thread stops before the members above go.
    DatabaseWorker m_worker;
};

} // namespace korvi::offline
