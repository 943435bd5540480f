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
    // writes it ahead (below), then hands the memory freed since back to
    // the system. The future ends when that is done. A log longer than
    // it is written ahead (after a large write) is cut to nothing first;
    // a shorter one keeps its file, and the next write starts it again
    // from its beginning.
    QFuture<void> emptyLog();
    // Makes the log's file `kLogFramesWrittenAhead` frames long if it is
    // shorter, with zeros past its end, which no connection and no recovery
    // takes for a frame (a frame's page number is never zero). Commits then
    // write over blocks the file already has: a commit that lengthens it
    // also syncs its new length and blocks, a sale's about a quarter
    // slower. Written a piece at a time under the log's write lock, each
    // piece synced before the lock is let go, so a write waits for one
    // piece at most and never syncs these zeros itself.
    QFuture<void> writeLogAhead();
    // Called on the checkpoint thread as each checkpoint begins. Lets a test
    // hold a checkpoint while it checks what the database does meanwhile.
    void setBeginning(std::function<void()> beginning);

private:
    enum class Mode { Copy, Empty, Ahead };
    void run(Mode mode);
    // Writes the log's file ahead to `length` bytes.
    void writeAhead(sqlite3 *db, long long length);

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
