#include "bench_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace korvi::bench {

void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvi_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

void sqliteInsertCommit(benchmark::State &state)
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("baseline.db")).toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 "CREATE TABLE rows (id TEXT PRIMARY KEY, payload TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows (id, payload) VALUES (?, ?)", -1, &insert, nullptr);
    const QByteArray payload = R"({"payment_method":"cash","items":[{"inventory_item_id":7,"quantity":1}]})";
    qint64 counter = 0;
    for (auto _ : state) {
        const QByteArray id = QByteArray::number(++counter);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

} // namespace korvi::bench
