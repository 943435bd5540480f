#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>

class QNetworkReply;

namespace korvi::services {

// Where the body of a successful answer goes instead of memory: a file of
// its own that the caller reads afterwards. A whole pharmacy's bootstrap is
// hundreds of megabytes; held whole, it and its decoded copy were the
// largest allocations of the program and froze the window while they came
// and went. Only a 2xx body is written here; any other answer is read into
// memory under the policy's own limit, as every answer is.
//
// Made by the caller, filled on the download thread while its request runs
// (see ApiDownloadThread) and touched by the caller again only once the
// request has ended; the file is removed when the last owner lets it go,
// on whichever thread, and other threads may read it by path meanwhile:
// one that reads it while it is still being written waits for its bytes
// with waitBeyond().
class ApiAnswerFile final
{
public:
    // How much of a body the reply may hold before its reads from the
    // network wait for this file to take it. Unbounded, a fast server's
    // answer came in pieces of many megabytes, each moved into the file in
    // one go: tens of milliseconds of copying per piece.
    static constexpr qint64 readBufferBytes = 256 * 1024;
    // From this size the file is removed off the thread that made it.
    static constexpr qint64 removedOnWorkerFrom = 4 * 1024 * 1024;

    // A new file in `folder`; isOpen() says whether it could be made.
    ApiAnswerFile(const QString &folder, qint64 limitBytes);
    // Removes the file. A large one is removed on a worker: the kernel
    // frees its cached pages as it goes, about 100 ms of the window's
    // thread for a 200,000-item answer. A small one goes at once.
    ~ApiAnswerFile();
    ApiAnswerFile(const ApiAnswerFile &) = delete;
    ApiAnswerFile &operator=(const ApiAnswerFile &) = delete;

    bool isOpen() const { return m_file->isOpen(); }
    QString path() const { return m_file->fileName(); }
    qint64 limitBytes() const { return m_limitBytes; }
    qint64 size() const { return m_written; }

    // Whether the reply's body is one this file takes (its status is 2xx).
    static bool takes(const QNetworkReply &reply);
    // Moves what the reply holds now into the file. False when the body is
    // past the limit or could not be written: the answer is not usable.
    bool drain(QNetworkReply &reply);
    // The body is complete: everything written reaches the file.
    bool finish();
    // No more bytes will come, whether the body was complete or not: a
    // reader waiting in waitBeyond() goes on with what the file holds. The
    // caller says so once its request has ended, on any thread.
    void end();

    // Blocks until the file holds more than `size` bytes (true), or until
    // end() with no more than that (false). Any thread but the one that
    // fills the file. Each piece reaches the file before it counts here.
    bool waitBeyond(qint64 size) const;

    // Removes the answer files in `folder` last written before `before`:
    // left by a process that ended while it read one.
    static void removeLeftovers(const QString &folder, const QDateTime &before);

private:
    std::unique_ptr<QFile> m_file;
    qint64 m_limitBytes = 0;
    qint64 m_written = 0;
    bool m_failed = false;
    QByteArray m_buffer;
    // What readers on other threads may rely on: the bytes in the file so
    // far, and whether more may come.
    mutable std::mutex m_arrivalGuard;
    mutable std::condition_variable m_arrived;
    qint64 m_readable = 0;
    bool m_ended = false;
};

} // namespace korvi::services
