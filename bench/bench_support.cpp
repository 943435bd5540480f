/*
 * Gives benchmarks a Qt application and a bare SQLite commit to be measured against. The
 * constructor opens a database in a temporary folder and prepares one insert, which commitOne()
 * reuses with a transaction for every row. Connection, statement and row counter live in Files for
 * as long as the object does.
 */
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
    // QCoreApplication refers to argc and argv for its whole life, so they are static as well.
    static int argc = 1;
    static char name[] = "korvi_bench";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

struct BareInsertCommit::Files
{
    QTemporaryDir dir;
    sqlite3 *db = nullptr;
    sqlite3_stmt *insert = nullptr;
    qint64 counter = 0;
};

BareInsertCommit::BareInsertCommit()
    : m_files(std::make_unique<Files>())
{
    sqlite3_open(m_files->dir.filePath(QStringLiteral("baseline.db")).toUtf8().constData(), &m_files->db);
    sqlite3_exec(m_files->db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 "CREATE TABLE rows (id TEXT PRIMARY KEY, payload TEXT NOT NULL)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(m_files->db, "INSERT INTO rows (id, payload) VALUES (?, ?)", -1, &m_files->insert,
                       nullptr);
}

BareInsertCommit::~BareInsertCommit()
{
    // The statement goes first, as sqlite3_close refuses a connection that still has one; the
    // folder is removed after this body, with m_files.
    sqlite3_finalize(m_files->insert);
    sqlite3_close(m_files->db);
}

void BareInsertCommit::commitOne()
{
    static const QByteArray payload =
        R"({"payment_method":"cash","items":[{"inventory_item_id":7,"quantity":1}]})";
    // Ids run 1, 2, 3 and so on, keeping the primary key unique.
    const QByteArray id = QByteArray::number(++m_files->counter);
    sqlite3_exec(m_files->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(m_files->insert, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(m_files->insert, 2, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
    sqlite3_step(m_files->insert);
    sqlite3_reset(m_files->insert);
    sqlite3_exec(m_files->db, "COMMIT", nullptr, nullptr, nullptr);
}

void sqliteInsertCommit(benchmark::State &state)
{
    BareInsertCommit floor;
    for (auto _ : state)
        floor.commitOne();
}

} // namespace korvi::bench
