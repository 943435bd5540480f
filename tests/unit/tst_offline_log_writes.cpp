#include "app/offline/database_connection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

namespace {

// A plain connection (the default file system) to `path`.
struct PlainReader
{
    sqlite3 *db = nullptr;

    explicit PlainReader(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~PlainReader() { sqlite3_close(db); }
    PlainReader(const PlainReader &) = delete;
    PlainReader &operator=(const PlainReader &) = delete;

    // The number of rows and the sum of their lengths, or -1 on a failure.
    std::pair<qint64, qint64> rows()
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*), total(length(payload)) FROM rows", -1, &statement,
                               nullptr) != SQLITE_OK)
            return {-1, -1};
        std::pair<qint64, qint64> result{-1, -1};
        if (sqlite3_step(statement) == SQLITE_ROW)
            result = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
        sqlite3_finalize(statement);
        return result;
    }

    QString integrity()
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
            return QString::fromUtf8(sqlite3_errmsg(db));
        QString result;
        while (sqlite3_step(statement) == SQLITE_ROW)
            result += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return result;
    }
};

} // namespace

// The offline connection's log is written a commit at a time. Whatever the
// size of a transaction, what it committed must be in the log file itself
// once the commit returns: seen by another connection, and found in a copy
// of the files taken before the connection closes (as a power cut or a
// killed process leaves them, with no checkpoint).
class TestOfflineLogWrites final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void committedFramesAreInTheFile_data()
    {
        QTest::addColumn<int>("transactions");
        QTest::addColumn<int>("rowsEach");
        QTest::addColumn<int>("rowBytes");
        QTest::addColumn<int>("cachePages");
        QTest::addColumn<bool>("checkpointHalfway");
        QTest::addColumn<bool>("synced");

        QTest::newRow("small commits") << 40 << 1 << 300 << 2000 << false << true;
        QTest::newRow("small commits across a checkpoint") << 40 << 1 << 300 << 2000 << true << true;
        // Commits of about 150 kB and 600 kB: more than one write's worth.
        QTest::newRow("commits larger than one write") << 4 << 36 << 4000 << 2000 << false << true;
        QTest::newRow("commits larger than the held frames") << 3 << 150 << 4000 << 2000 << true << true;
        // A cache of a few pages spills frames before the commit and
        // rewrites some of them in place.
        QTest::newRow("spilled transactions") << 6 << 60 << 1500 << 10 << false << true;
        // No sync after a commit: its frames must reach the file anyway.
        QTest::newRow("unsynced commits") << 20 << 3 << 1000 << 2000 << true << false;
    }

    void committedFramesAreInTheFile()
    {
        QFETCH(int, transactions);
        QFETCH(int, rowsEach);
        QFETCH(int, rowBytes);
        QFETCH(int, cachePages);
        QFETCH(bool, checkpointHalfway);
        QFETCH(bool, synced);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("log.db"));
        std::unique_ptr<korvi::offline::DatabaseConnection> connection =
            korvi::offline::DatabaseConnection::open(path);
        connection->exec(QStringLiteral("PRAGMA cache_size = %1").arg(cachePages));
        if (!synced)
            connection->exec(QStringLiteral("PRAGMA synchronous = OFF"));
        connection->exec(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, payload BLOB NOT NULL)"));
        // Checkpoints only when the test asks for one.
        sqlite3_wal_autocheckpoint(connection->handle(), 0);

        PlainReader reader(path);
        qint64 bytes = 0;
        for (int transaction = 0; transaction < transactions; ++transaction) {
            connection->transaction([&] {
                connection->exec(
                    QStringLiteral(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                        "INSERT INTO rows (payload) SELECT randomblob(%2) FROM n")
                        .arg(rowsEach)
                        .arg(rowBytes));
            });
            bytes += qint64(rowsEach) * rowBytes;
            const auto seen = reader.rows();
            QCOMPARE(seen.first, qint64(transaction + 1) * rowsEach);
            QCOMPARE(seen.second, bytes);
            if (checkpointHalfway && transaction == transactions / 2)
                connection->exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
        }

        // The files as they are with the connection still open.
        QTemporaryDir copyDir;
        QVERIFY(copyDir.isValid());
        const QString copy = copyDir.filePath(QStringLiteral("log.db"));
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")));
        PlainReader copied(copy);
        QCOMPARE(copied.rows(), std::make_pair(qint64(transactions) * rowsEach, bytes));
        QCOMPARE(copied.integrity(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestOfflineLogWrites)
#include "tst_offline_log_writes.moc"
