// A synchronisation's bootstrap of an unchanged inventory of 20,000 items.
// - "bootstrap_unchanged": as the sync does it now: the answer, stored in a
//   file as it arrived, checked by a streamed reading, then read again
//   piece by piece and written over the local copy (meta, inventory and
//   sales in one transaction on the database worker).
// - "bootstrap_unchanged_held_whole": as it was done before, the answer
//   parsed whole as the request pipeline parses it, then written.
// Baseline of both: a bare parse of the same bytes, so the ratio shows
// what storing the copy adds when nothing in it changed. The subjects work
// on two threads one after the other, and on a loaded machine their wall
// time also counts the waits for a core; each figure also gives the
// process's CPU time per iteration ("cpu_ms"), which counts only the work.
//
// A first synchronisation of the devserver's demo pharmacy of 20,000 and
// 200,000 items, from the answer's last byte on:
// - "bootstrap_first_copy_*": the sync's own steps after the answer is in
//   its file: the check, the copy written into an empty database, the
//   clean-up of local rows and the checkpoint that ends the sync. Reported
//   beside the time: each step ("check_ms", "write_ms", "checkpoint_ms"),
//   their sum ("client_ms") and the file's size per item ("bytes_per_item");
//   with KORVI_BENCH_TABLE_SIZES set, the share of each table and index
//   (sqlite3's dbstat, bytes per item) is printed.
// Baseline: the floor under storing the copy: the same records' texts in a
// plain table keyed by id, one transaction, the same durability, and its
// checkpoint.
//
// - "first_sync_20k" / "_200k": a till's whole first synchronisation by the
//   runtime, from the request until the copy is committed and the database
//   worker is free: the time ends with a scan's lookup through the runtime
//   right after the sync returns, which a worker still held (by a
//   checkpoint, say) would make wait. The emptying of the log that ends the
//   sync runs beside the worker and is not waited for.
//   Baseline: a bare download of the same answer into a file. The server
//   is warmed (its answer fetched once) before either side is timed, and
//   each synchronisation also follows a bare download of its own:
//   "paired_ratio" is the ratio of those alternating pairs.
//
// - "first_sync_trickled_20k": a first synchronisation with the default
//   limits (20 s for the answer to begin) against a server whose answer
//   begins at once and then trickles: a 500th of it every 50 ms, 25 s in
//   all, longer than the limit. It completes; "total_s" is its time.
//   Baseline: a bare download of the same trickled answer.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/bootstrap_answer_reader.h"
#include "app/offline/offline_database.h"
#include "app/services/transport/api_client_policy.h"
#include "app/services/transport/api_response_reader.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"
#include "tests/support/devserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <tuple>

namespace {

constexpr int kItems = 20'000;

QByteArray bootstrapBody()
{
    QJsonArray items;
    for (int index = 1; index <= kItems; ++index) {
        items.append(QJsonObject{
            {"id", index},
            {"product_name", QStringLiteral("Amoxicillin %1").arg(index)},
            {"scientific_name", QStringLiteral("Amoxicillin trihydrate")},
            {"barcode", QString::number(6'290'000'000'000LL + index)},
            {"stock_quantity", 500},
            {"minimum_stock_quantity", 20},
            {"sale_price_iqd", 250},
            {"purchase_price_iqd", 180},
            {"shelf_location", QStringLiteral("A-%1").arg(index % 40)},
            {"expiry_date", QStringLiteral("2027-06-30")},
            {"sale_units", QJsonArray{QJsonObject{{"id", index * 10 + 1},
                                                  {"code", "base"},
                                                  {"name_ar", QStringLiteral("حبة")},
                                                  {"factor_to_base", 1},
                                                  {"unit_price_iqd", 250},
                                                  {"is_base", true}},
                                      QJsonObject{{"id", index * 10 + 2},
                                                  {"code", "strip"},
                                                  {"name_ar", QStringLiteral("شريط")},
                                                  {"factor_to_base", 10},
                                                  {"unit_price_iqd", 2500},
                                                  {"is_base", false}}}},
        });
    }
    const QJsonObject data{{"lease", QJsonObject{{"token", "lease-token"}}},
                           {"inventory", items},
                           {"sales", QJsonArray{}},
                           {"profile", QJsonObject{{"name", QStringLiteral("صيدلية")}}},
                           {"dashboard", QJsonObject{}},
                           {"reports", QJsonObject{}}};
    return QJsonDocument(QJsonObject{{"data", data}}).toJson(QJsonDocument::Compact);
}

const QByteArray &body()
{
    static const QByteArray bytes = bootstrapBody();
    return bytes;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the measured loop, noting the process's CPU time per iteration.
template<typename Body> void measure(benchmark::State &state, Body body)
{
    const double start = processCpuMs();
    for (auto _ : state)
        body();
    state.counters["cpu_ms"] = (processCpuMs() - start) / double(state.iterations());
}

void bareParse(benchmark::State &state)
{
    // The answer is made, and parsed once, before the clock runs: the
    // subjects take their first copy outside it too, and the first parse of
    // a process also pays for the memory it is the first to touch.
    QJsonDocument::fromJson(body());
    measure(state, [] {
        QJsonDocument document = QJsonDocument::fromJson(body());
        benchmark::DoNotOptimize(document);
    });
}

struct Till
{
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders{dir.path()};
    korvi::platform::SystemClock clock;
    korvi::offline::OfflineDatabase database{folders, clock};

    Till()
    {
        database.setScope(
            QStringLiteral("pharmacy:1|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567"));
    }
};

void heldWholeRefresh(benchmark::State &state)
{
    using namespace korvi::offline;
    Till till;
    const korvi::services::ApiClientPolicy policy;
    const auto refresh = [&] {
        const korvi::services::ApiResponse response =
            korvi::services::ApiResponseReader::decode(200, body(), policy);
        const QJsonObject data = response.object.value(QLatin1String("data")).toObject();
        const QList<MetaWrite> meta{{QStringLiteral("profile"), data.value(QLatin1String("profile"))},
                                    {QStringLiteral("dashboard"), data.value(QLatin1String("dashboard"))},
                                    {QStringLiteral("reports"), data.value(QLatin1String("reports"))}};
        till.database
            .replaceCachedCopy(meta, data.value(QLatin1String("inventory")).toArray(),
                               data.value(QLatin1String("sales")).toArray())
            .waitForFinished();
    };
    refresh(); // the first copy; every measured one is the same again
    measure(state, refresh);
}

void streamedRefresh(benchmark::State &state)
{
    using namespace korvi::offline;
    Till till;
    // The pipeline writes the answer to its file as it arrives.
    const QString path = till.dir.filePath(QStringLiteral("answer.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(body()) != body().size()) {
        state.SkipWithError("the answer file could not be written");
        return;
    }
    file.close();
    const auto refresh = [&] {
        const BootstrapAnswerReader::Check check = BootstrapAnswerReader::check(path);
        if (!check.parts)
            return false;
        const QList<MetaWrite> meta{{QStringLiteral("profile"), check.parts->profile},
                                    {QStringLiteral("dashboard"), check.parts->dashboard},
                                    {QStringLiteral("reports"), check.parts->reports}};
        till.database.replaceCachedCopy(meta, BootstrapAnswerReader::lists(path, check.parts->inData))
            .waitForFinished();
        return true;
    };
    if (!refresh()) {
        state.SkipWithError("the answer did not read whole");
        return;
    }
    measure(state, refresh);
}

// ---- a first synchronisation of the demo pharmacy --------------------------

const QString kScope =
    QStringLiteral("pharmacy:1|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567");

// The devserver's demo pharmacy filled up to `Items` items, started once
// and kept for the run, and its owner's token.
template<int Items> struct DemoShop
{
    std::unique_ptr<korvi::test::DevServer> server;
    QString token;

    static DemoShop &instance()
    {
        static DemoShop shop = [] {
            korvi::bench::ensureApplication();
#ifdef KORVI_BENCH_DEVSERVER
            if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
                qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
            DemoShop made;
            made.server = std::make_unique<korvi::test::DevServer>(
                korvi::test::DevServer::Seed::Demo,
                QStringList{QStringLiteral("--demo-items"), QString::number(Items)});
            if (made.server->isReady())
                made.token = made.server->mintToken(QStringLiteral("07700000001"));
            return made;
        }();
        return shop;
    }
};

// Fetches the shop's bootstrap answer into `file` as a bare client would:
// one request, each piece written as it arrives. False when it failed.
template<int Items> bool downloadAnswer(const QString &file)
{
    DemoShop<Items> &shop = DemoShop<Items>::instance();
    if (shop.token.isEmpty())
        return false;
    QUrl url(shop.server->apiUrl() + QStringLiteral("/pharmacy/management/sync/bootstrap"));
    QUrlQuery query;
    for (const auto &[key, value] :
         {std::pair{"device_id", "bench-device"}, std::pair{"organization_type", "pharmacy"},
          std::pair{"organization_id", "1"}, std::pair{"pharmacy_id", "1"}})
        query.addQueryItem(QLatin1String(key), QLatin1String(value));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + shop.token.toUtf8());
    request.setRawHeader("Accept", "application/json");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { out.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    out.write(reply->readAll());
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    delete reply;
    return out.flush() && ok;
}

// The shop's bootstrap answer, fetched once into a file as the sync's
// pipeline stores it; empty when it could not be had.
template<int Items> const QString &demoAnswer()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("answer.json"));
        return downloadAnswer<Items>(file) ? file : QString();
    }();
    return path;
}

// Bytes of each table and index of the file at `path` (sqlite3's dbstat),
// with an FTS5 index's shadow tables counted under its own name.
std::map<std::string, qint64> tableBytes(const QString &path)
{
    std::map<std::string, qint64> bytes;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sum(pgsize) FROM dbstat GROUP BY name", -1, &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            for (const char *suffix : {"_data", "_idx", "_content", "_docsize", "_config"}) {
                const std::string tail(suffix);
                if (name.starts_with("cached_inventory_text") && name.ends_with(tail) &&
                    name != "cached_inventory_text_key_idx")
                    name = "cached_inventory_text (trigram)";
            }
            bytes[name] += sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return bytes;
}

// The file's size per item; with KORVI_BENCH_TABLE_SIZES set, also each
// table's and index's share, printed; with KORVI_BENCH_KEEP_COPY, the file
// is copied there to be looked at.
void reportSizes(benchmark::State &state, const char *what, const QString &path, int items)
{
    state.counters["bytes_per_item"] = double(QFileInfo(path).size()) / items;
    if (qEnvironmentVariableIsSet("KORVI_BENCH_TABLE_SIZES")) {
        std::vector<std::pair<qint64, std::string>> sizes;
        for (const auto &[name, bytes] : tableBytes(path))
            sizes.emplace_back(bytes, name);
        std::sort(sizes.rbegin(), sizes.rend());
        std::printf("\n%s of %d items: bytes per item by table and index\n", what, items);
        for (const auto &[bytes, name] : sizes) {
            if (bytes >= qint64(items))
                std::printf("  %-44s %9.1f\n", name.c_str(), double(bytes) / items);
        }
    }
    if (const QString copy = qEnvironmentVariable("KORVI_BENCH_KEEP_COPY"); !copy.isEmpty()) {
        QFile::remove(copy);
        QFile::copy(path, copy);
    }
}

template<int Items> void firstCopy(benchmark::State &state)
{
    using namespace korvi::offline;
    const QString &answer = demoAnswer<Items>();
    if (answer.isEmpty()) {
        state.SkipWithError("the devserver's answer could not be fetched");
        return;
    }
    double check = 0;
    double write = 0;
    double settle = 0;
    QString last;
    std::unique_ptr<Till> kept;
    for (auto _ : state) {
        state.PauseTiming();
        kept.reset();
        auto till = std::make_unique<Till>();
        // The file is laid out at the sign-in, long before a sync.
        till->database.database().waitForFinished();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const BootstrapAnswerReader::Check checked = BootstrapAnswerReader::check(answer);
        if (!checked.parts) {
            state.SkipWithError("the answer did not read whole");
            return;
        }
        check += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        const QList<MetaWrite> meta{{QStringLiteral("profile"), checked.parts->profile},
                                    {QStringLiteral("dashboard"), checked.parts->dashboard},
                                    {QStringLiteral("reports"), checked.parts->reports},
                                    {QStringLiteral("offline_lease"), checked.parts->lease}};
        till->database.replaceCachedCopy(meta, BootstrapAnswerReader::lists(answer, checked.parts->inData))
            .waitForFinished();
        write += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        till->database.dropUnreferencedLocalRows().waitForFinished();
        till->database.checkpoint().waitForFinished();
        settle += double(clock.nsecsElapsed()) / 1e6;
        last = till->database.filePath();
        kept = std::move(till);
    }
    const double n = double(state.iterations());
    state.counters["check_ms"] = check / n;
    state.counters["write_ms"] = write / n;
    state.counters["checkpoint_ms"] = settle / n;
    state.counters["client_ms"] = (check + write + settle) / n;
    reportSizes(state, "the copy", last, Items);
}

// The floor: each record's text into a plain table keyed by its id, in one
// transaction, WAL and synchronous=FULL as the copy has, then checkpointed.
class PlainCopy final : public korvi::offline::CachedListSink
{
public:
    explicit PlainCopy(sqlite3 *db)
        : m_db(db)
    {
        sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO items (id, payload_json) VALUES (?1, ?2)", -1,
                           &m_insert, nullptr);
    }
    ~PlainCopy() { sqlite3_finalize(m_insert); }
    void beginList(korvi::offline::CachedTable) override {}
    void addRecords(korvi::offline::CachedTable, const QJsonArray &) override {}
    void addRecordTexts(korvi::offline::CachedTable,
                        const QList<korvi::offline::RecordText> &records) override
    {
        for (const korvi::offline::RecordText &record : records) {
            sqlite3_bind_int64(m_insert, 1, record.id.value_or(0));
            sqlite3_bind_text(m_insert, 2, record.text.constData(), int(record.text.size()), SQLITE_STATIC);
            sqlite3_step(m_insert);
            sqlite3_reset(m_insert);
        }
    }
    void endList(korvi::offline::CachedTable) override {}

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_insert = nullptr;
};

template<int Items> void plainCopy(benchmark::State &state)
{
    using namespace korvi::offline;
    const QString &answer = demoAnswer<Items>();
    if (answer.isEmpty()) {
        state.SkipWithError("the devserver's answer could not be fetched");
        return;
    }
    QString last;
    std::unique_ptr<QTemporaryDir> kept;
    for (auto _ : state) {
        state.PauseTiming();
        kept = std::make_unique<QTemporaryDir>();
        last = kept->filePath(QStringLiteral("plain.db"));
        sqlite3 *db = nullptr;
        sqlite3_open(last.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                     "CREATE TABLE items (id INTEGER PRIMARY KEY, payload_json TEXT NOT NULL)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        const BootstrapAnswerReader::Check checked = BootstrapAnswerReader::check(answer);
        if (!checked.parts) {
            state.SkipWithError("the answer did not read whole");
            sqlite3_close(db);
            return;
        }
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        PlainCopy copy(db);
        BootstrapAnswerReader::lists(answer, checked.parts->inData)(copy);
        sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    reportSizes(state, "the plain copy", last, Items);
}

// ---- a whole first synchronisation -------------------------------------

// The floor: the bootstrap answer fetched into a file by a bare client.
// A server that has just made its pharmacy answers its first bootstrap
// far slower than the next ones: the answer is fetched once before either
// side is timed (demoAnswer), so both meet the server warmed.
template<int Items> void bareDownload(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("answer.json"));
    if (demoAnswer<Items>().isEmpty()) {
        state.SkipWithError("the devserver's answer could not be fetched");
        return;
    }
    for (auto _ : state) {
        if (!downloadAnswer<Items>(file)) {
            state.SkipWithError("the devserver's answer could not be fetched");
            return;
        }
    }
}

// A till's first synchronisation by the real runtime and sync engine, with
// their default limits, from the request to the copy committed and a
// scan's lookup answered. Its time beyond the bare download's is the
// client's share.
// Each synchronisation also comes right after a bare download of its own,
// timed apart: "paired_ratio" is the synchronisations' time over those
// downloads', the two sides alternating on the same warmed server, so a
// slow stretch of the machine falls on both ("download_ms", "sync_ms").
template<int Items> void firstSync(benchmark::State &state)
{
    using namespace korvi;
    DemoShop<Items> &shop = DemoShop<Items>::instance();
    if (shop.token.isEmpty() || demoAnswer<Items>().isEmpty()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("answer.json"));
    double downloads = 0;
    double syncs = 0;
    int pairs = 0;
    // A barcode of the copy, known after the first synchronisation (kept
    // across repetitions, each a call of its own); the first lookup, of a
    // code the copy lacks, waits in the same queue.
    static QString knownBarcode = QStringLiteral("6290000000001");
    offline::InventoryFilter scan;
    scan.barcode = knownBarcode;
    scan.limit = 1;
    for (auto _ : state) {
        state.PauseTiming();
        QElapsedTimer took;
        took.start();
        if (!downloadAnswer<Items>(file)) {
            state.SkipWithError("the devserver's answer could not be fetched");
            return;
        }
        downloads += double(took.nsecsElapsed()) / 1e6;
        QFile::remove(file);
        auto till = std::make_unique<bench::TillDevice>(QString(), shop.server->apiUrl(), shop.token, true);
        took.restart();
        state.ResumeTiming();
        const bool synced = bench::run(till->runtime->synchronize(true, true));
        const QList<QJsonObject> scanned = till->runtime->database().inventory(scan).result();
        state.PauseTiming();
        syncs += double(took.nsecsElapsed()) / 1e6;
        state.counters["scan_found"] = scanned.isEmpty() ? 0 : 1;
        ++pairs;
        state.counters["download_ms"] = downloads / pairs;
        state.counters["sync_ms"] = syncs / pairs;
        state.counters["paired_ratio"] = syncs / downloads;
        offline::InventoryFilter page;
        page.limit = 200;
        const QList<QJsonObject> first = till->runtime->database().inventory(page).result();
        if (!synced || first.isEmpty()) {
            state.SkipWithError("the first sync did not bring the inventory");
            return;
        }
        for (const QJsonObject &item : first) {
            if (const QString barcode = item.value(QStringLiteral("barcode")).toString();
                !barcode.isEmpty()) {
                scan.barcode = knownBarcode = barcode;
                break;
            }
        }
        till.reset();
        state.ResumeTiming();
    }
}

// ---- a first synchronisation through a trickled answer -------------------

const QString kBootstrapPath = QStringLiteral("/api/v1/pharmacy/management/sync/bootstrap");

// Arms the shop's next bootstrap answer to come a 500th at a time, one
// piece every 50 ms: 25 s in all. False when it could not be armed.
bool armTrickle()
{
    DemoShop<20'000> &shop = DemoShop<20'000>::instance();
    const QString answer = demoAnswer<20'000>();
    if (answer.isEmpty())
        return false;
    const qint64 piece = QFileInfo(answer).size() / 500 + 1;
    return shop.server->armFault(korvi::test::DevServer::fault(
        QStringLiteral("GET"), kBootstrapPath, QStringLiteral("trickle"),
        {{"interval_ms", 50}, {"bytes", int(std::min<qint64>(piece, 1'048'576))}}));
}

void bareTrickledDownload(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("answer.json"));
    for (auto _ : state) {
        state.PauseTiming();
        const bool armed = armTrickle();
        state.ResumeTiming();
        if (!armed || !downloadAnswer<20'000>(file)) {
            state.SkipWithError("the trickled answer could not be fetched");
            return;
        }
    }
}

void trickledFirstSync(benchmark::State &state)
{
    using namespace korvi;
    DemoShop<20'000> &shop = DemoShop<20'000>::instance();
    for (auto _ : state) {
        state.PauseTiming();
        auto till = std::make_unique<bench::TillDevice>(QString(), shop.server->apiUrl(), shop.token, true);
        const bool armed = armTrickle();
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        const bool synced = armed && bench::run(till->runtime->synchronize(true, true));
        const double seconds = double(took.elapsed()) / 1e3;
        state.PauseTiming();
        offline::InventoryFilter page;
        page.limit = 1;
        if (!synced || till->runtime->status().value().outcome() != offline::OfflineSyncOutcome::Complete ||
            till->runtime->database().inventory(page).result().isEmpty()) {
            state.SkipWithError("the trickled first sync did not complete");
            return;
        }
        state.counters["total_s"] = seconds;
        till.reset();
        state.ResumeTiming();
    }
}

const bool registered = [] {
    using Measure = void (*)(benchmark::State &);
    for (const auto &[name, subject] :
         {std::pair<const char *, Measure>{"bootstrap_unchanged", streamedRefresh},
          std::pair<const char *, Measure>{"bootstrap_unchanged_held_whole", heldWholeRefresh}}) {
        auto [baseline, measured] = korvi::bench::registerPair(name, bareParse, subject);
        baseline->Unit(benchmark::kMillisecond)->Iterations(5);
        measured->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    // Each once a repetition: a first copy or sync is long and its own floor.
    for (const auto &[name, baseline, subject] : {
             std::tuple<const char *, Measure, Measure>{"bootstrap_first_copy_20k", plainCopy<20'000>,
                                                        firstCopy<20'000>},
             std::tuple<const char *, Measure, Measure>{"bootstrap_first_copy_200k", plainCopy<200'000>,
                                                        firstCopy<200'000>},
             std::tuple<const char *, Measure, Measure>{"first_sync_20k", bareDownload<20'000>,
                                                        firstSync<20'000>},
             std::tuple<const char *, Measure, Measure>{"first_sync_200k", bareDownload<200'000>,
                                                        firstSync<200'000>},
             std::tuple<const char *, Measure, Measure>{"first_sync_trickled_20k", bareTrickledDownload,
                                                        trickledFirstSync},
         }) {
        auto [floor, measured] = korvi::bench::registerPair(name, baseline, subject);
        floor->Unit(benchmark::kMillisecond)->Iterations(1);
        measured->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    return true;
}();

} // namespace
