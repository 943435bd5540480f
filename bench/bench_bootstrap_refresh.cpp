// A synchronisation's bootstrap of an unchanged inventory of 20,000 items:
// its answer parsed as the request pipeline parses it and written over the
// local copy as the sync writes it (meta, inventory and sales in one
// transaction on the database worker). Baseline: a bare parse of the same
// bytes, so the ratio shows what storing the copy adds when nothing in it
// changed.
#include "bench_ratio.h"

#include "app/offline/offline_database.h"
#include "app/services/api_client_policy.h"
#include "app/services/api_response_reader.h"
#include "platform/clock.h"
#include "platform/standard_folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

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
    const QJsonObject data{{"inventory", items},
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

void bareParse(benchmark::State &state)
{
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(body());
        benchmark::DoNotOptimize(document);
    }
}

void unchangedRefresh(benchmark::State &state)
{
    using namespace korvi::offline;
    QTemporaryDir dir;
    korvi::platform::RootedStandardFolders folders(dir.path());
    korvi::platform::SystemClock clock;
    OfflineDatabase database(folders, clock);
    database.setScope(
        QStringLiteral("pharmacy:1|user:0123456789abcdef01234567|permissions:0123456789abcdef01234567"));
    const korvi::services::ApiClientPolicy policy;
    const auto refresh = [&] {
        const korvi::services::ApiResponse response =
            korvi::services::ApiResponseReader::decode(200, body(), policy);
        const QJsonObject data = response.object.value(QLatin1String("data")).toObject();
        const QList<MetaWrite> meta{{QStringLiteral("profile"), data.value(QLatin1String("profile"))},
                                    {QStringLiteral("dashboard"), data.value(QLatin1String("dashboard"))},
                                    {QStringLiteral("reports"), data.value(QLatin1String("reports"))}};
        database
            .replaceCachedCopy(meta, data.value(QLatin1String("inventory")).toArray(),
                               data.value(QLatin1String("sales")).toArray())
            .waitForFinished();
    };
    refresh(); // the first copy; every measured one is the same again
    for (auto _ : state)
        refresh();
}

const bool registered = [] {
    auto [baseline, subject] = korvi::bench::registerPair("bootstrap_unchanged", bareParse, unchangedRefresh);
    baseline->Unit(benchmark::kMillisecond)->Iterations(5);
    subject->Unit(benchmark::kMillisecond)->Iterations(5);
    return true;
}();

} // namespace
