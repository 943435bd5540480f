#include "app/offline/cached_list_source.h"
#include "tests/unit/offline_database_fixture.h"

#include <QJsonArray>
#include <QTest>

#include <algorithm>

using korvi::offline::CachedListSink;
using korvi::offline::CachedListSource;
using korvi::offline::CachedTable;
using korvi::offline::MetaWrite;
using namespace offline_fixture;

namespace {

QJsonArray records(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// The lists handed on in the given pieces, as a streamed answer hands them.
CachedListSource inPieces(QList<QJsonArray> inventory, QList<QJsonArray> sales)
{
    return [inventory, sales](CachedListSink &sink) {
        sink.beginList(CachedTable::Inventory);
        for (const QJsonArray &piece : inventory)
            sink.addRecords(CachedTable::Inventory, piece);
        sink.endList(CachedTable::Inventory);
        sink.beginList(CachedTable::Sales);
        for (const QJsonArray &piece : sales)
            sink.addRecords(CachedTable::Sales, piece);
        sink.endList(CachedTable::Sales);
    };
}

QList<qint64> ids(const QList<QJsonObject> &rows)
{
    QList<qint64> result;
    for (const QJsonObject &row : rows)
        result.append(row.value(QLatin1String("id")).toInteger());
    std::sort(result.begin(), result.end());
    return result;
}

const QString kRows =
    QStringLiteral("SELECT local_key, rowid, sync_state, updated_at, payload_json FROM cached_inventory "
                   "ORDER BY local_key");

} // namespace

// The local copy replaced from lists read piece by piece inside one
// transaction: the same rows as from whole lists, unchanged rows left
// alone, and nothing kept of a reading that fails part way.
class TestOfflineStreamedRefresh final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void piecesReplaceTheCopyAsWholeListsDo()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        // A sale queued here of 2 of item 3: the server's copy does not know it yet.
        await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("op-1"), QStringLiteral("sale.create"),
                            json(R"({"items":[{"inventory_item_id":3,"quantity":2,"base_quantity":2}]})")));
        const QList<QJsonArray> pieces{
            records(
                R"([{"id":1,"product_name":"Panadol","stock_quantity":5},{"id":2,"product_name":"Amoxil"}])"),
            records(R"([{"id":3,"product_name":"Brufen","stock_quantity":10}])"),
            // Item 1 again in a later piece: its later copy stands.
            records(R"([{"id":1,"product_name":"Panadol Extra","stock_quantity":7},{"id":4}])"),
        };
        const QList<QJsonArray> salePieces{records(R"([{"id":301}])"), records(R"([{"id":302}])")};
        await(f.db->replaceCachedCopy({{QStringLiteral("profile"), json(R"({"name":"X"})")}},
                                      inPieces(pieces, salePieces)));

        QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({1, 2, 3, 4}));
        QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QLatin1String("product_name")).toString(),
                 QStringLiteral("Panadol Extra"));
        // The queued sale stands on top of the server's stock.
        const QJsonObject sold = *await(f.db->inventoryByDisplayId(3));
        QCOMPARE(sold.value(QLatin1String("stock_quantity")).toInteger(), 8);
        QCOMPARE(sold.value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("pending"));
        QCOMPARE(ids(await(f.db->sales())).size(), 2);
        QCOMPARE(await(f.db->getMeta(QStringLiteral("profile"))).toObject(), json(R"({"name":"X"})"));

        // The same copy again, later and cut into other pieces, with the
        // whole-list form beside it: no row is written.
        const QStringList before = RawDatabaseFile(f.path()).rows(kRows);
        f.clock.advanceMs(60'000);
        await(f.db->replaceCachedCopy(
            {}, inPieces({records(R"([{"id":1,"product_name":"Panadol Extra","stock_quantity":7}])"),
                          records(R"([{"id":2,"product_name":"Amoxil"},{"id":3,"product_name":"Brufen",)"
                                  R"("stock_quantity":10},{"id":4}])")},
                         salePieces)));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), before);
        await(f.db->replaceCachedCopy({},
                                      records(R"([{"id":3,"product_name":"Brufen","stock_quantity":10},)"
                                              R"({"id":1,"product_name":"Panadol Extra","stock_quantity":7},)"
                                              R"({"id":4},{"id":2,"product_name":"Amoxil"}])"),
                                      std::nullopt));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), before);
    }

    void aReadingThatFailsLeavesTheCopyAsItWas()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        await(f.db->replaceCachedCopy({{QStringLiteral("profile"), json(R"({"name":"Before"})")}},
                                      records(R"([{"id":1,"product_name":"Panadol"},{"id":2}])"),
                                      records(R"([{"id":301}])")));
        const QStringList rows = RawDatabaseFile(f.path()).rows(kRows);
        const QStringList sales =
            RawDatabaseFile(f.path()).rows(QStringLiteral("SELECT * FROM cached_sales"));

        f.clock.advanceMs(60'000);
        const CachedListSource failing = [](CachedListSink &sink) {
            sink.beginList(CachedTable::Sales);
            sink.addRecords(CachedTable::Sales, records(R"([{"id":302}])"));
            sink.endList(CachedTable::Sales);
            sink.beginList(CachedTable::Inventory);
            sink.addRecords(CachedTable::Inventory,
                            records(R"([{"id":1,"product_name":"Changed"},{"id":9}])"));
            throw std::runtime_error("the answer was cut short");
        };
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 await(f.db->replaceCachedCopy(
                                     {{QStringLiteral("profile"), json(R"({"name":"After"})")}}, failing)));

        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), rows);
        QCOMPARE(RawDatabaseFile(f.path()).rows(QStringLiteral("SELECT * FROM cached_sales")), sales);
        QCOMPARE(await(f.db->getMeta(QStringLiteral("profile"))).toObject(), json(R"({"name":"Before"})"));
        // The database goes on working.
        QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestOfflineStreamedRefresh)
#include "tst_offline_streamed_refresh.moc"
