// The local copy of the management client's reads and the dashboard and
// reports computed from it, on local calendar days (Baghdad, UTC+3).
#include "offline_database_fixture.h"

#include "app/offline/fake_active_scope_access.h"
#include "app/offline/local_caches.h"
#include "app/offline/local_reports.h"
#include "app/offline/offline_scope_transition_exception.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using korvi::offline::FakeActiveScopeAccess;
using korvi::offline::LocalCaches;
using korvi::offline::LocalReports;
using korvi::offline::OfflineScopeTransitionException;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object without an
// error, so a typo in a literal shows up only as a failed comparison.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Like json, but for a top-level array; anything else comes back as an empty array.
QJsonArray list(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// Runs a task to its end in a nested event loop and rethrows its failure
// (QCoro's own waitFor never returns when the task throws).
template<typename T> T run(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    // A void task has no value to keep, so a bool stands in for it and the optional has the same
    // shape for both kinds of task.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // The closure needs a name of its own: a coroutine lambda reaches its captures through the
    // closure object, which must therefore outlive every suspension of the coroutine.
    const auto body = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            // The exception is held here so that the wrapper itself ends normally, which is what
            // lets waitFor return.
            failure = std::current_exception();
        }
    };
    auto wrapper = body();
    QCoro::waitFor(wrapper);
    // Rethrown only once the nested loop has ended. Past this point the task succeeded, so result
    // holds a value and may be dereferenced.
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Reads the ids in record order, which lets tests compare order as well as content. A record
// without an integer id counts as 0 instead of being skipped.
QList<qint64> ids(const QList<QJsonObject> &records)
{
    QList<qint64> result;
    for (const QJsonObject &record : records)
        result.append(record.value(QLatin1String("id")).toInteger());
    return result;
}

// Keeps the length of the array: an element that is not an object becomes an empty object.
QList<QJsonObject> objects(const QJsonArray &array)
{
    QList<QJsonObject> result;
    for (const QJsonValue &value : array)
        result.append(value.toObject());
    return result;
}

// Caches over a real database file, with the scope access and the database
// set to the same pharmacy scope.
struct CachesFixture : OfflineDatabaseFixture
{
    // Must stay declared before caches, whose initializer uses it; members are initialized in
    // order of declaration. The database, clock and zone come from the base class and exist
    // earlier still.
    FakeActiveScopeAccess scope;
    LocalCaches caches{*db, scope, clock, zone};

    CachesFixture()
    {
        // The pharmacy has to be chosen first, because the key given to the database on the next
        // line is read back from the scope access.
        scope.setPharmacy(1);
        db->setScope(scope.activeScopeKey());
    }
};

} // namespace

// The tests that need stored rows each build their own CachesFixture, so nothing carries over from
// one test or data row to the next. The report period test needs no store and calls LocalReports
// directly.
class LocalCachesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesArePinnedInPharmacyScope_data();
    void writesArePinnedInPharmacyScope();
    void invalidationKeepsProfile();
    void cachingSalesKeepsOfflineSales();
    void bootstrapReplacesOnlyListsItCarries_data();
    void bootstrapReplacesOnlyListsItCarries();
    void reportPeriodUsesLocalDays_data();
    void reportPeriodUsesLocalDays();
    void reportFigures();
    void dashboardFigures();
    void localFiguresEqualThoseOfTheDecodedCopy_data();
    void localFiguresEqualThoseOfTheDecodedCopy();
};

void LocalCachesTest::writesArePinnedInPharmacyScope_data()
{
    QTest::addColumn<QString>("scopeKey"); // empty: the pharmacy scope
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("pinnedRuns");
    // One pinned run is expected for each of the six writes in the test body, so adding a write
    // there changes this number.
    QTest::newRow("pharmacy scope: pinned") << QString() << false << 6;
    QTest::newRow("signed out: at once") << QStringLiteral("signed-out") << false << 0;
    QTest::newRow("unscoped: at once") << QStringLiteral("unscoped") << false << 0;
    // A refused write must fail before it is counted as a run, hence zero here although all six
    // writes are tried.
    QTest::newRow("switch running: refused, nothing written") << QString() << true << 0;
}

void LocalCachesTest::writesArePinnedInPharmacyScope()
{
    QFETCH(QString, scopeKey);
    QFETCH(bool, refused);
    QFETCH(int, pinnedRuns);
    CachesFixture f;
    if (!scopeKey.isEmpty()) {
        // The access and the database move to the new key together; otherwise the reads at the end
        // would look in a different scope from the one the caches believe is active.
        f.scope.setScopeKey(scopeKey);
        f.db->setScope(scopeKey);
    }
    if (refused)
        f.scope.setRefusal(QStringLiteral("يجري تبديل الصيدلية حالياً. انتظر حتى يكتمل التبديل."));

    // These are functions and not ready tasks, so that a write starts only when the loop calls it,
    // after the one before it has finished, and its failure surfaces inside the check.
    const std::function<QCoro::Task<>()> writes[] = {
        [&] { return f.caches.cacheSales(list(R"([{"id":1}])")); },
        [&] { return f.caches.cacheInventory(list(R"([{"id":2}])")); },
        [&] { return f.caches.cacheReports(json(R"({"r":1})")); },
        [&] { return f.caches.cacheDashboard(json(R"({"d":1})")); },
        [&] { return f.caches.cacheProfile(json(R"({"p":1})")); },
        [&] { return f.caches.invalidateSummaryCaches(); },
    };
    for (const auto &write : writes) {
        if (refused)
            QVERIFY_THROWS_EXCEPTION(OfflineScopeTransitionException, run(write()));
        else
            run(write());
    }
    QCOMPARE(f.scope.scopedRuns(), pinnedRuns);
    // No work may be left registered once the writes are over, and that includes the writes that
    // threw.
    QCOMPARE(f.scope.activeScopedWork(), 0);

    QCOMPARE(await(f.db->sales()).size(), refused ? 0 : 1);
    QCOMPARE(await(f.db->inventory()).size(), refused ? 0 : 1);
    // The profile was written before the invalidation that ends the list, so this also shows that
    // the invalidation leaves it in place.
    QCOMPARE(run(f.caches.cachedProfile()).has_value(), !refused);
}

void LocalCachesTest::invalidationKeepsProfile()
{
    CachesFixture f;
    run(f.caches.cacheReports(json(R"({"sales":{"count":3}})")));
    run(f.caches.cacheDashboard(json(R"({"sales_today":{"count":1}})")));
    run(f.caches.cacheProfile(json(R"({"name":"صيدلية النور"})")));
    // Shows that the reports were really stored, so that their absence further down can only come
    // from the invalidation.
    QCOMPARE(run(f.caches.cachedReports()), json(R"({"sales":{"count":3}})"));

    run(f.caches.invalidateSummaryCaches());
    // An invalidated summary reads as no value, which differs from an empty object: the bootstrap
    // test expects the latter for a summary that was stored empty.
    QCOMPARE(run(f.caches.cachedReports()), std::nullopt);
    QCOMPARE(run(f.caches.cachedDashboard()), std::nullopt);
    QCOMPARE(run(f.caches.cachedProfile()), json(R"({"name":"صيدلية النور"})"));
}

void LocalCachesTest::cachingSalesKeepsOfflineSales()
{
    CachesFixture f;
    // Stands for a sale made offline: a negative local id and a pending state, by which it must
    // outlive any replacement of the synced sales.
    await(f.db->upsertSale(json(R"({"id":-5,"local_id":-5,"status":"pending_sync"})"),
                           QStringLiteral("local:-5"), QStringLiteral("pending")));
    run(f.caches.cacheSales(list(R"([{"id":1},{"id":2}])")));
    // The two synced sales join the pending one, 1 + 2 = 3.
    QCOMPARE(ids(await(f.db->sales())).size(), 3);
    // An empty list is still a full replacement: it removes synced sales 1 and 2 and leaves only
    // -5.
    run(f.caches.cacheSales({}));
    QCOMPARE(ids(await(f.db->sales())), QList<qint64>({-5}));
}

void LocalCachesTest::bootstrapReplacesOnlyListsItCarries_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<qint64>>("inventory");
    QTest::addColumn<QList<qint64>>("sales");

    // Before: synced item 1 and local item -7; synced sale 10 and local sale -8.
    using L = QList<qint64>;
    // An absent list says nothing about the rows, so both the synced and the local ones stay.
    QTest::newRow("lists absent") << QByteArray(R"({"profile":{"name":"x"}})") << L{1, -7} << L{10, -8};
    // An object or a null under a list's name is treated like an absent list; clearing the synced
    // rows because of it would lose data.
    QTest::newRow("lists not lists") << QByteArray(R"({"inventory":{"id":3},"sales":null})") << L{1, -7}
                                     << L{10, -8};
    // An empty array is a real answer, unlike the two cases above: synced 1 and 10 go, while local
    // -7 and -8 stay.
    QTest::newRow("empty lists replace") << QByteArray(R"({"inventory":[],"sales":[]})") << L{-7} << L{-8};
    QTest::newRow("lists replace") << QByteArray(R"({"inventory":[{"id":3}],"sales":[{"id":11}]})")
                                   << L{3, -7} << L{11, -8};
}

void LocalCachesTest::bootstrapReplacesOnlyListsItCarries()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<qint64>, inventory);
    QFETCH(QList<qint64>, sales);
    CachesFixture f;
    run(f.caches.cacheInventory(list(R"([{"id":1}])")));
    // The record carries only a local_id, yet the test later looks for -7 under id, so the stored
    // copy is expected to supply it.
    await(f.db->upsertInventory(json(R"({"local_id":-7})"), std::nullopt, QStringLiteral("pending")));
    run(f.caches.cacheSales(list(R"([{"id":10}])")));
    f.clock.advanceMs(1000);
    await(f.db->upsertSale(json(R"({"local_id":-8})"), std::nullopt, QStringLiteral("pending")));
    // A stale dashboard is put in place first, so that the empty one expected after the bootstrap
    // proves an overwrite and not merely that nothing was ever there.
    run(f.caches.cacheDashboard(json(R"({"old":true})")));

    const QJsonObject answer = QJsonDocument::fromJson(data).object();
    run(f.caches.cacheBootstrap(answer, json(R"({"expires_at":"2026-03-11T00:00:00Z"})")));
    QCOMPARE(ids(await(f.db->inventory())), inventory);
    // Sales are compared as a set, so their order does not matter here; the inventory above is
    // compared in order.
    QSet<qint64> saleIds;
    for (qint64 id : ids(await(f.db->sales())))
        saleIds.insert(id);
    QCOMPARE(saleIds, QSet<qint64>(sales.begin(), sales.end()));
    // Summaries missing from the answer are stored as empty maps.
    QCOMPARE(run(f.caches.cachedProfile()), answer.value(QLatin1String("profile")).toObject());
    QCOMPARE(run(f.caches.cachedDashboard()), QJsonObject());
    // The second argument of the bootstrap is kept as a metadata value under this key, apart from
    // the summaries.
    QCOMPARE(
        await(f.db->getMeta(QStringLiteral("offline_lease"))).toObject().value(QLatin1String("expires_at")),
        QJsonValue(QStringLiteral("2026-03-11T00:00:00Z")));
}

void LocalCachesTest::reportPeriodUsesLocalDays_data()
{
    QTest::addColumn<QString>("soldAt");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("day"); // the report's day, empty when the sale is outside

    const QString d10 = QStringLiteral("2026-03-10");
    // Both bounds are whole local days and both are included. 20:59 UTC is 23:59 in Baghdad, still
    // on the 10th, while one minute later it is midnight on the 11th and the sale drops out.
    QTest::newRow("23:59 local on the last day") << "2026-03-10T20:59:00Z" << d10 << d10 << d10;
    QTest::newRow("00:00 local the next day") << "2026-03-10T21:00:00Z" << d10 << d10 << "";
    QTest::newRow("00:00 local on the first day") << "2026-03-09T21:00:00Z" << d10 << d10 << d10;
    QTest::newRow("just before the first day") << "2026-03-09T20:59:59.999Z" << d10 << d10 << "";
    // 22:00 UTC on the 9th is 01:00 on the 10th in Baghdad. The daily figures must use that local
    // date; cutting the date off the stored text would give the 9th.
    QTest::newRow("01:00 local stored as the previous UTC day")
        << "2026-03-09T22:00:00Z" << d10 << d10 << d10;
    // The offset in the text has to be honoured and the six fractional digits accepted: 23:30 at
    // +03:00 is already local time and stays on the 10th.
    QTest::newRow("offset and microseconds") << "2026-03-10T23:30:00.123456+03:00" << d10 << d10 << d10;
    // Read as UTC this would be 02:59 on the 11th and fall outside the period, so the row tells
    // the two readings apart.
    QTest::newRow("wall time without zone is local") << "2026-03-10 23:59:00" << d10 << d10 << d10;
    QTest::newRow("only a start bound") << "2026-04-01T09:00:00Z" << d10 << ""
                                        << "2026-04-01";
    QTest::newRow("only an end bound") << "2026-03-11T09:00:00Z"
                                       << "" << d10 << "";
    // Bounds that are not dates are ignored, not treated as an error or as a period that matches
    // nothing.
    QTest::newRow("unreadable bounds are no bounds") << "2026-03-11T09:00:00Z"
                                                     << "soon"
                                                     << "later"
                                                     << "2026-03-11";
    // With no bounds a sale without a time still counts, and is grouped under the day "-".
    QTest::newRow("no sold_at without bounds") << ""
                                               << ""
                                               << ""
                                               << "-";
    // Once a bound is set, a sale without a time cannot be placed in the period and is left out.
    QTest::newRow("no sold_at with a bound") << "" << d10 << ""
                                             << "";
}

void LocalCachesTest::reportPeriodUsesLocalDays()
{
    QFETCH(QString, soldAt);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, day);
    QJsonObject sale{{"total_iqd", 1000}, {"paid_iqd", 1000}};
    // An empty column value leaves the member out altogether, so the undated rows test an absent
    // time and not an empty text.
    if (!soldAt.isEmpty())
        sale.insert(QStringLiteral("sold_at"), soldAt);
    // The real current time is passed here; none of the expected values depend on it.
    const QJsonObject report = LocalReports::reports({}, {sale}, from, to, QDateTime::currentDateTimeUtc(),
                                                     QTimeZone("Asia/Baghdad"));
    const QJsonArray days = report.value(QLatin1String("daily_sales")).toArray();
    // The sales count and the list of days must agree: a sale outside the period leaves no day
    // entry with zero figures behind.
    QCOMPARE(report.value(QLatin1String("sales")).toObject().value(QLatin1String("count")).toInt(),
             day.isEmpty() ? 0 : 1);
    QCOMPARE(days.size(), day.isEmpty() ? 0 : 1);
    if (!day.isEmpty())
        QCOMPARE(days.first().toObject().value(QLatin1String("date")).toString(), day);
}

void LocalCachesTest::reportFigures()
{
    CachesFixture f; // now: 2026-03-10 12:00 local
    run(f.caches.cacheInventory(list(R"([
        {"id":3,"stock_quantity":5,"minimum_stock_quantity":5,"purchase_price_iqd":1000,"sale_price_iqd":1500},
        {"id":2,"stock_quantity":2,"minimum_stock_quantity":0,"purchase_price_iqd":"250","expiry_date":"2026-01-01"},
        {"id":1,"stock_quantity":100,"expiry_date":"2026-06-30"}
    ])")));
    // Newest change first: the sale cached last is read first.
    run(f.caches.cacheSales(list(R"([
        {"id":1,"sold_at":"2026-03-09T08:00:00Z","subtotal_iqd":6000,"discount_iqd":500,"total_iqd":5500,
         "paid_iqd":5500,"payment_method":"credit",
         "items":[{"product_name_snapshot":"Panadol","quantity":2,"line_total_iqd":4000},
                  {"product_name_snapshot":"Amoxil","quantity":1,"line_total_iqd":2000}]},
        {"id":2,"sold_at":"2026-03-08T08:00:00Z","subtotal_iqd":3000,"total_iqd":3000,"paid_iqd":1000,
         "items":[{"quantity":1,"line_total_iqd":3000}]}
    ])")));
    // Gives the offline sale a later change time than the two synced sales.
    f.clock.advanceMs(1000);
    await(f.db->upsertSale(json(R"({"local_id":-1,"sold_at":"2026-03-09T22:00:00Z","subtotal_iqd":2000,
        "total_iqd":2000,"paid_iqd":2000,"payment_method":"cash",
        "items":[{"product_name_snapshot":"Amoxil","quantity":3,"unit_price_iqd":650}]})"),
                           QStringLiteral("local:-1"), QStringLiteral("pending")));

    const QJsonObject report = run(f.caches.localReports());
    // Calling without a period reports empty bounds and takes in all three sales.
    QCOMPARE(report.value(QLatin1String("period")).toObject(), json(R"({"from":"","to":""})"));
    // The totals are 5500 + 3000 + 2000 = 10500 and the payments 5500 + 1000 + 2000 = 8500. The
    // 2000 outstanding is what sale 2 still owes, 3000 - 1000.
    QCOMPARE(report.value(QLatin1String("sales")).toObject(), json(R"({"count":3,"subtotal_iqd":11000,
        "discount_iqd":500,"total_iqd":10500,"paid_iqd":8500,"outstanding_iqd":2000,"gross_profit_iqd":0})"));
    // The offline sale's lines carry no line total: quantity counts, money does not.
    QCOMPARE(report.value(QLatin1String("top_items")).toArray(), list(R"([
        {"product_name_snapshot":"Amoxil","total_quantity":4,"total_iqd":2000},
        {"product_name_snapshot":"Panadol","total_quantity":2,"total_iqd":4000},
        {"product_name_snapshot":"مادة","total_quantity":1,"total_iqd":3000}])"));
    // Days run from oldest to newest. The offline sale, at 22:00 UTC on the 9th, belongs to the
    // 10th.
    QCOMPARE(report.value(QLatin1String("daily_sales")).toArray(), list(R"([
        {"date":"2026-03-08","count":1,"total_iqd":3000,"paid_iqd":1000},
        {"date":"2026-03-09","count":1,"total_iqd":5500,"paid_iqd":5500},
        {"date":"2026-03-10","count":1,"total_iqd":2000,"paid_iqd":2000}])"));
    // Sale 2 names no payment method and is counted as cash, so cash is 3000 + 2000 over two
    // sales.
    QCOMPARE(report.value(QLatin1String("payment_methods")).toArray(), list(R"([
        {"payment_method":"cash","count":2,"total_iqd":5000},
        {"payment_method":"credit","count":1,"total_iqd":5500}])"));
    const QJsonObject inventory = report.value(QLatin1String("inventory")).toObject();
    QCOMPARE(inventory.value(QLatin1String("items_count")).toInt(), 3);
    // 5 x 1000 plus 2 x 250, where the price 250 is stored as text. Item 1 has no purchase price
    // and adds nothing despite its 100 units.
    QCOMPARE(inventory.value(QLatin1String("stock_value_iqd")).toInteger(), 5500);
    // Only item 3 has a sale price: 5 x 1500.
    QCOMPARE(inventory.value(QLatin1String("sale_value_iqd")).toInteger(), 7500);
    // Stock equal to the minimum is already low, as with item 3 at 5 of 5. Item 2 has 2 against a
    // minimum of 0 and is not.
    QCOMPARE(ids(objects(inventory.value(QLatin1String("low_stock")).toArray())), QList<qint64>({3}));
    // Item 2 expired in January and is still listed, so the list covers dates already past; item
    // 1, at the end of June, is too far off.
    QCOMPARE(ids(objects(inventory.value(QLatin1String("expiring_soon")).toArray())), QList<qint64>({2}));
    QCOMPARE(report.value(QLatin1String("movements")).toArray(), QJsonArray());
    QCOMPARE(report.value(QLatin1String("offline_cache")), QJsonValue(true));

    // At most 20 products, equal quantities in order of first appearance.
    QJsonArray lines;
    // p0 and p1 lead with 9 each and the other 23 tie at 1. Places 3 to 20 therefore go to p2
    // through p19, and p20 to p24 are cut; an unstable sort could mix up the ties.
    for (int i = 0; i < 25; ++i)
        lines.append(QJsonObject{{"product_name_snapshot", QStringLiteral("p%1").arg(i)},
                                 {"quantity", i < 2 ? 9 : 1}});
    const QJsonArray top =
        LocalReports::reports({}, {QJsonObject{{"items", lines}}}, {}, {}, f.clock.now(), f.zone)
            .value(QLatin1String("top_items"))
            .toArray();
    QCOMPARE(top.size(), 20);
    QCOMPARE(top.at(2).toObject().value(QLatin1String("product_name_snapshot")).toString(),
             QStringLiteral("p2"));
    QCOMPARE(top.at(19).toObject().value(QLatin1String("product_name_snapshot")).toString(),
             QStringLiteral("p19"));
}

void LocalCachesTest::dashboardFigures()
{
    CachesFixture f; // now: 2026-03-10 09:00 UTC, 12:00 local
    run(f.caches.cacheInventory(list(R"([
        {"id":4,"stock_quantity":5,"minimum_stock_quantity":5,"purchase_price_iqd":100,"sale_price_iqd":150},
        {"id":3,"stock_quantity":1,"minimum_stock_quantity":0,"is_active":false,"expiry_date":"2026-06-07"},
        {"id":2,"stock_quantity":9,"minimum_stock_quantity":"10","expiry_date":"2026-06-09"},
        {"id":1,"stock_quantity":0,"is_active":true,"expiry_date":"2025-12-01"}
    ])")));
    run(f.caches.cacheSales(list(R"([
        {"id":1,"sold_at":"2026-03-09T22:00:00Z","total_iqd":1000,"paid_iqd":400},
        {"id":2,"sold_at":"2026-03-10T08:00:00Z","total_iqd":2000,"paid_iqd":2000},
        {"id":3,"sold_at":"2026-03-09T20:00:00Z","total_iqd":5000,"paid_iqd":5000},
        {"id":4,"sold_at":"2026-03-10T21:30:00Z","total_iqd":7000,"paid_iqd":7000},
        {"id":5,"total_iqd":9000,"paid_iqd":9000}
    ])")));

    QJsonObject dashboard = run(f.caches.localDashboard());
    QCOMPARE(dashboard.value(QLatin1String("profile")).toObject(), QJsonObject());
    // Item 3 is the inactive one, and a missing is_active counts as active. Low are item 4 (5 of
    // 5) and item 2 (9 of the text "10"); item 1 has no minimum and is not low even at zero.
    // Expiring are item 3 on June 7 and item 1, already past, but not item 2 on June 9. The values
    // are 5 x 100 and 5 x 150.
    QCOMPARE(dashboard.value(QLatin1String("inventory")).toObject(), json(R"({"items_count":4,
        "active_items_count":3,"low_stock_count":2,"expiring_soon_count":2,"stock_value_iqd":500,
        "sale_value_iqd":750})"));
    // 01:00 and 11:00 local today; 23:00 yesterday, 00:30 tomorrow and no time are not today.
    QCOMPARE(dashboard.value(QLatin1String("sales_today")).toObject(),
             json(R"({"count":2,"total_iqd":3000,"paid_iqd":2400})"));
    // The local copy knows no purchase orders: no counts rather than zeros.
    QVERIFY(!dashboard.contains(QLatin1String("orders")));
    QCOMPARE(dashboard.value(QLatin1String("offline_cache")), QJsonValue(true));

    // The dashboard is built again after the profile is cached, so the second result must pick the
    // profile up from the store.
    run(f.caches.cacheProfile(json(R"({"name":"صيدلية النور"})")));
    dashboard = run(f.caches.localDashboard());
    QCOMPARE(dashboard.value(QLatin1String("profile")).toObject(), json(R"({"name":"صيدلية النور"})"));
}

// The local dashboard and reports sum the copy row by row, reading only the
// figures' members through SQLite; they must give exactly what summing the
// whole decoded copy gives, whatever form the members take.
void LocalCachesTest::localFiguresEqualThoseOfTheDecodedCopy_data()
{
    QTest::addColumn<QByteArray>("items");
    // A payload text written in place of the first item's, as another
    // writer may have left it; empty for none.
    QTest::addColumn<QByteArray>("rawPayload");

    QTest::newRow("plain figures") << QByteArray(R"([
        {"id":3,"stock_quantity":5,"minimum_stock_quantity":5,"purchase_price_iqd":1000,"sale_price_iqd":1500},
        {"id":2,"stock_quantity":2,"minimum_stock_quantity":3,"expiry_date":"2026-04-01","is_active":false},
        {"id":1,"stock_quantity":100,"purchase_price_iqd":7,"sale_price_iqd":9,"expiry_date":"2027-06-30"}
    ])") << QByteArray();
    // SQLite and Qt convert texts to numbers by different rules, for example for exponents, signs
    // and surrounding spaces, so each form here is one where the two ways of summing could drift
    // apart.
    QTest::newRow("numbers as texts, fractions and exponents") << QByteArray(R"([
        {"id":4,"stock_quantity":" 12 ","minimum_stock_quantity":"12","purchase_price_iqd":"x","sale_price_iqd":"7"},
        {"id":3,"stock_quantity":12.9,"minimum_stock_quantity":13.2,"purchase_price_iqd":-0.5,"sale_price_iqd":1e3},
        {"id":2,"stock_quantity":-3,"minimum_stock_quantity":1,"purchase_price_iqd":2.5e2,"sale_price_iqd":"1e3"},
        {"id":1,"stock_quantity":"","minimum_stock_quantity":"0x10","sale_price_iqd":"+5"}
    ])") << QByteArray();
    // SQLite's JSON functions return true and false as 1 and 0, which makes them easy to confuse
    // with numbers. The items therefore set is_active 0 beside false, and a stock quantity of true
    // beside 1.
    QTest::newRow("booleans, nulls, objects and absent members") << QByteArray(R"([
        {"id":6,"is_active":0,"stock_quantity":true,"minimum_stock_quantity":null},
        {"id":5,"is_active":"false","stock_quantity":1,"minimum_stock_quantity":false},
        {"id":4,"is_active":null,"stock_quantity":[1],"minimum_stock_quantity":{"v":1},"expiry_date":null},
        {"id":3,"is_active":true,"expiry_date":{"date":"2026-03-20"}},
        {"id":2,"is_active":false,"expiry_date":["2026-03-20"]},
        {"id":1}
    ])") << QByteArray();
    // 9223372036854775807 is the largest qint64. Item 3 multiplies it by 2 and by -2 to leave the
    // range at either end, and the other two start beyond it, once as a number and once as text.
    QTest::newRow("values past 64 bits saturate alike") << QByteArray(R"([
        {"id":3,"stock_quantity":9223372036854775807,"purchase_price_iqd":2,"sale_price_iqd":-2},
        {"id":2,"stock_quantity":1e30,"purchase_price_iqd":1,"sale_price_iqd":1},
        {"id":1,"stock_quantity":"9223372036854775808","purchase_price_iqd":5,"sale_price_iqd":5}
    ])") << QByteArray();
    // Items 7 and 6 lie a second apart around local midnight: 20:59:59 UTC is still June 8 in
    // Baghdad and 21:00:00 is June 9. Items 5 and 4 give nearby times with an offset and without a
    // zone, and the last three hold no usable date text.
    QTest::newRow("expiry dates in every form") << QByteArray(R"([
        {"id":8,"expiry_date":"2026-03-11"},
        {"id":7,"expiry_date":"2026-06-08T20:59:59Z"},
        {"id":6,"expiry_date":"2026-06-08T21:00:00Z"},
        {"id":5,"expiry_date":"2026-06-09T00:30:00+03:00"},
        {"id":4,"expiry_date":"2026-06-08 23:59:59"},
        {"id":3,"expiry_date":"soon"},
        {"id":2,"expiry_date":20260311},
        {"id":1,"expiry_date":""}
    ])") << QByteArray();
    // Extra spaces, escaped digits, 1.50e1 for 15, and a name containing a quote and a brace are
    // all valid JSON, so reading single members must not depend on how the text is laid out.
    QTest::newRow("a payload text not in Qt's own form") << QByteArray(R"([
        {"id":2,"stock_quantity":1},
        {"id":1,"stock_quantity":2}
    ])") << QByteArray(R"( { "stock_quantity" : 1.50e1 , "minimum_stock_quantity":"\u0031\u0036",
        "expiry_date":"\u0032026-03-20", "purchase_price_iqd": 2.0, "is_active":false, "name":"\"}" } )");

    // More low-stock and expiring items than the lists hold: the first ones
    // in the copy's order, the pending local rows among them.
    QJsonArray many;
    // Two items in three, 80 of the 120, have a minimum above zero that their stock does not
    // exceed, and every fifth, 24 in all, has an expiry date; the rest carry an empty date text.
    for (int id = 120; id >= 1; --id)
        many.append(QJsonObject{{"id", id},
                                {"stock_quantity", id % 3},
                                {"minimum_stock_quantity", id % 4},
                                {"expiry_date", id % 5 == 0 ? QStringLiteral("2026-04-01") : QString()}});
    QTest::newRow("lists longer than they hold")
        << QJsonDocument(many).toJson(QJsonDocument::Compact) << QByteArray();
}

void LocalCachesTest::localFiguresEqualThoseOfTheDecodedCopy()
{
    QFETCH(QByteArray, items);
    QFETCH(QByteArray, rawPayload);
    CachesFixture f; // now: 2026-03-10 12:00 local
    run(f.caches.cacheInventory(QJsonDocument::fromJson(items).array()));
    // Pending local rows, which sort before the synced ones.
    for (const qint64 id : {-2, -1})
        await(f.db->upsertInventory(QJsonObject{{"local_id", id},
                                                {"stock_quantity", 1},
                                                {"minimum_stock_quantity", 1},
                                                {"expiry_date", QStringLiteral("2026-03-12")}},
                                    QStringLiteral("local:%1").arg(id), QStringLiteral("pending")));
    if (!rawPayload.isEmpty()) {
        // Writes to the same database file past the caches, so the text is stored exactly as given
        // and not re-encoded by Qt. It comes after the other inventory writes, which could
        // otherwise replace it, and before the copy is read for the expected figures.
        RawDatabaseFile raw(f.db->filePath());
        raw.exec(QStringLiteral("UPDATE cached_inventory SET payload_json = %1 WHERE display_id = "
                                "(SELECT MAX(display_id) FROM cached_inventory)")
                     .arg(offline_fixture::sqlText(QString::fromUtf8(rawPayload))));
    }
    run(f.caches.cacheSales(list(R"([
        {"id":1,"sold_at":"2026-03-10T08:00:00Z","total_iqd":2000,"paid_iqd":2000,"items":[]}])")));
    run(f.caches.cacheProfile(json(R"({"name":"صيدلية النور"})")));

    // The expected figures start from the whole decoded copy, read after the last write so that
    // both ways see the same rows.
    const QList<QJsonObject> decoded = await(f.db->inventory());
    const QList<QJsonObject> sales = await(f.db->sales());
    // Must match the profile cached above, because the expected dashboard receives it as an
    // argument while the caches read it from the store.
    const QJsonObject profile = json(R"({"name":"صيدلية النور"})");
    const QJsonObject expectedDashboard =
        LocalReports::dashboard(decoded, sales, profile, f.clock.now(), f.zone);
    // The empty bounds correspond to localReports called without a period, and the clock and zone
    // are those the caches were built with.
    const QJsonObject expectedReports = LocalReports::reports(decoded, sales, {}, {}, f.clock.now(), f.zone);
    QCOMPARE(run(f.caches.localDashboard()), expectedDashboard);
    QCOMPARE(run(f.caches.localReports()), expectedReports);
    // The case shows something: not every figure is zero.
    const QJsonObject inventory = expectedDashboard.value(QLatin1String("inventory")).toObject();
    // The two pending rows are included, so three items in the data make 5.
    QCOMPARE(inventory.value(QLatin1String("items_count")).toInteger(), qint64(decoded.size()));
}

// Runs without a GUI but still creates a QCoreApplication, which the nested event loops in run
// depend on.
QTEST_GUILESS_MAIN(LocalCachesTest)
#include "tst_local_caches.moc"
