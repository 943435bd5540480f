#pragma once

#include "app/offline/offline_database.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <stdexcept>

#include <sqlite3.h>

namespace offline_fixture {

inline const QString kScopeA =
    QStringLiteral("pharmacy:1|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");
inline const QString kScopeB =
    QStringLiteral("pharmacy:2|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb");

// A record written out in a test; a typo in it fails loudly.
inline QJsonObject json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    if (!document.isObject())
        throw std::runtime_error(std::string("bad fixture JSON: ") + text);
    return document.object();
}

// A text as an SQL literal, for hand-made rows.
inline QString sqlText(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// Leaves the connection no page beyond the file's size, as a full disk does:
// the next write that needs one fails with SQLITE_FULL.
inline void fillTheDisk(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr);
    sqlite3_step(statement);
    const QByteArray limit =
        "PRAGMA max_page_count = " + QByteArray::number(sqlite3_column_int(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr);
}

} // namespace offline_fixture

// A second, plain connection to the database file: builds hand-made files
// and reads what the database wrote, without going through the code under
// test.
class RawDatabaseFile final
{
public:
    explicit RawDatabaseFile(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot open the test file");
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~RawDatabaseFile() { sqlite3_close(m_db); }
    RawDatabaseFile(const RawDatabaseFile &) = delete;
    RawDatabaseFile &operator=(const RawDatabaseFile &) = delete;

    void exec(const QString &sql)
    {
        char *error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "failed";
            sqlite3_free(error);
            throw std::runtime_error(message);
        }
    }

    // Every row as its values joined by "|", NULL written as "<null>".
    QStringList rows(const QString &sql)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        QStringList rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList values;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                values.append(sqlite3_column_type(statement, column) == SQLITE_NULL
                                  ? QStringLiteral("<null>")
                                  : QString::fromUtf8(reinterpret_cast<const char *>(
                                        sqlite3_column_text(statement, column))));
            }
            rows.append(values.join(QLatin1Char('|')));
        }
        sqlite3_finalize(statement);
        return rows;
    }

    QString value(const QString &sql)
    {
        const QStringList all = rows(sql);
        return all.isEmpty() ? QString() : all.first();
    }

private:
    sqlite3 *m_db = nullptr;
};

// Whether a wait on this thread must keep its events turning: a job may
// wait for a loopback server of the test, which answers on this thread.
inline bool onApplicationThread()
{
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Waits for a database future on the test thread; a failed job rethrows.
template<typename T> T await(QFuture<T> future)
{
    if (onApplicationThread() && !future.isFinished()) {
        QFutureWatcher<T> watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished())
            loop.exec();
    }
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

template<typename T> T await(korvi::offline::DatabaseCall<T> call)
{
    if (!onApplicationThread())
        return call.result();
    auto wait = [](korvi::offline::DatabaseCall<T> job) -> QCoro::Task<T> { co_return co_await job; };
    return QCoro::waitFor(wait(std::move(call)));
}

// A database in a fresh temporary folder with a clock the test moves.
struct OfflineDatabaseFixture
{
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders{dir.path()};
    korvi::platform::FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};
    QTimeZone zone{"Asia/Baghdad"};
    std::unique_ptr<korvi::offline::OfflineDatabase> db;

    OfflineDatabaseFixture() { reopen(); }

    // Closes the file and opens it again, as a restart of the program does.
    void reopen()
    {
        const QString scope = db ? db->scopeKey() : QString();
        db.reset();
        db = std::make_unique<korvi::offline::OfflineDatabase>(folders, clock, zone);
        db->setScope(scope);
    }

    QString path() const { return db->filePath(); }
};
