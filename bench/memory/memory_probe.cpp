// One figure of resident memory per process, since a process's peak never
// shrinks and what one measure left in memory would weigh on the next:
// started by the "resident_memory" benchmarks.
//
//   memory_probe seed FOLDER ITEMS   writes a local copy of ITEMS items
//   memory_probe bare FOLDER         a bare Qt process with an SQLite
//                                    file of its own open
//   memory_probe till FOLDER BODY    the till: signed in on the copy in
//                                    FOLDER, one synchronisation's bootstrap
//                                    (the answer in the file BODY, read as
//                                    a stream and written as the sync does,
//                                    ending with its checkpoint), then ten
//                                    typed searches
//
// "bare" and "till" print "VmRSS VmHWM" in kB on one line.
#include "bench/bench_local_inventory.h"
#include "bench/bench_support.h"
#include "bench/memory/process_memory.h"

#include "app/offline/bootstrap_answer_reader.h"
#include "app/offline/offline_database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

#include <sqlite3.h>

namespace {

using namespace korvi;

int bare(const QString &folder)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QDir(folder).filePath(QStringLiteral("bare.db")).toUtf8().constData(), &db) != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS t (x); SELECT count(*) FROM t", nullptr, nullptr, nullptr);
    bench::printMemoryStatus();
    sqlite3_close(db);
    return 0;
}

int till(const QString &folder, const QString &bodyPath)
{
    bench::OfflineCounter counter(0, bench::alwaysTwoUnits, folder);
    {
        // As the sync has it: the answer in its file, checked by a streamed
        // reading, then read again piece by piece while it is written over
        // the local copy in one transaction on the worker.
        const offline::BootstrapAnswerReader::Check check = offline::BootstrapAnswerReader::check(bodyPath);
        if (!check.parts)
            return 1;
        const QList<offline::MetaWrite> meta{{QStringLiteral("profile"), check.parts->profile},
                                             {QStringLiteral("dashboard"), check.parts->dashboard},
                                             {QStringLiteral("reports"), check.parts->reports}};
        counter.runtime->database()
            .replaceCachedCopy(meta, offline::BootstrapAnswerReader::lists(bodyPath, check.parts->inData))
            .waitForFinished();
    }
    // A sync's run ends, its answer gone, with the checkpoint of its quiet
    // moment.
    counter.runtime->database().checkpoint().waitForFinished();
    const char *queries[] = {"para",          "cil",     "a",   "amox",  "12",
                             "paracetamol 7", "6290000", "xyz", "mol 1", "in"};
    int found = 0;
    for (const char *text : queries) {
        services::ManagementInventoryQuery query;
        query.query = QString::fromLatin1(text);
        query.limit = 50;
        const auto records = bench::valueOf(counter.api->inventory(query));
        if (!records)
            return 1;
        found += int(records->size());
    }
    if (found == 0)
        return 1;
    bench::printMemoryStatus();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() >= 4 && arguments.at(1) == u"seed") {
        bench::OfflineCounter counter(arguments.at(3).toInt(), bench::alwaysTwoUnits, arguments.at(2));
        return 0;
    }
    if (arguments.size() >= 3 && arguments.at(1) == u"bare")
        return bare(arguments.at(2));
    if (arguments.size() >= 4 && arguments.at(1) == u"till")
        return till(arguments.at(2), arguments.at(3));
    std::fprintf(stderr, "usage: memory_probe seed FOLDER ITEMS | bare FOLDER | till FOLDER BODY\n");
    return 2;
}
