#include "app/offline/bootstrap_answer_reader.h"
#include "app/offline/cached_list_source.h"
#include "app/offline/record_digest.h"
#include "tests/unit/offline_database_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using korvi::offline::BootstrapAnswerReader;
using korvi::offline::CachedListSink;
using korvi::offline::CachedListSource;
using korvi::offline::CachedTable;
using korvi::offline::MetaWrite;
using korvi::offline::OfflineDatabase;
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

// What a refresh stores of each item, beside the row's own bookkeeping.
const QString kContent = QStringLiteral(
    "SELECT local_key, display_id, server_id, sync_state, payload_json, search_barcode, search_text "
    "FROM cached_inventory ORDER BY local_key");

const QByteArray kPanadol =
    R"({"id":1,"product_name":"Panadol","barcode":"6290001","stock_quantity":5,"sale_price_iqd":250,)"
    R"("sale_units":[{"id":11,"code":"base","factor_to_base":1,"unit_price_iqd":250},)"
    R"({"id":12,"code":"strip","factor_to_base":10,"unit_price_iqd":2500}],"batch":9007199254740993})";
const QByteArray kAmoxil = R"({"id":2,"product_name":"Amoxil","stock_quantity":40,"sale_price_iqd":900})";

// A bootstrap answer holding `items` as its inventory, stored in a file as
// the pipeline stores it, and read back by the streamed reader.
class AnswerFile
{
public:
    explicit AnswerFile(const QString &path)
        : m_path(path)
    {}

    CachedListSource lists(const QList<QByteArray> &items) const
    {
        QFile file(m_path);
        const QByteArray body = R"({"data":{"lease":{"token":"t"},"profile":{},"dashboard":{},"reports":{},)"
                                R"("sales":[],"inventory":[)" +
                                items.join(",\n") + "]}}";
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(body) != body.size())
            throw std::runtime_error("the answer file could not be written");
        file.close();
        if (!BootstrapAnswerReader::check(m_path).parts)
            throw std::runtime_error("bad fixture answer");
        return BootstrapAnswerReader::lists(m_path, true);
    }

private:
    QString m_path;
};

QString storedDigest(const QString &path, qint64 id)
{
    return RawDatabaseFile(path).value(
        QStringLiteral("SELECT hex(source_digest) FROM cached_inventory WHERE server_id = %1").arg(id));
}

QString digestOf(const QByteArray &text)
{
    return QString::fromLatin1(korvi::offline::recordDigest(text).toHex().toUpper());
}

QString rowOf(const QString &path, qint64 id)
{
    return RawDatabaseFile(path).value(kRows.left(kRows.indexOf(QLatin1String("ORDER"))) +
                                       QStringLiteral("WHERE server_id = %1").arg(id));
}

// What a first copy stores of its items, table by table: the rows, the
// text index entries, the unit barcodes with their items, and the unit
// barcodes alone (one whose item is gone shows only there).
QList<QStringList> storedItems(const QString &path)
{
    RawDatabaseFile file(path);
    return {
        file.rows(QStringLiteral("SELECT local_key, display_id, server_id, sync_state, payload_json, "
                                 "search_barcode, search_text, text_key, hex(source_digest) "
                                 "FROM cached_inventory ORDER BY local_key")),
        file.rows(QStringLiteral("SELECT rowid, folded FROM cached_inventory_text ORDER BY rowid")),
        file.rows(QStringLiteral("SELECT item.local_key, unit.barcode FROM cached_inventory_unit_barcodes "
                                 "AS unit JOIN cached_inventory AS item ON item.rowid = unit.item "
                                 "ORDER BY 1, 2")),
        file.rows(QStringLiteral("SELECT barcode FROM cached_inventory_unit_barcodes ORDER BY 1"))};
}

QList<qsizetype> rowCounts(const QList<QStringList> &tables)
{
    QList<qsizetype> counts;
    for (const QStringList &rows : tables)
        counts.append(rows.size());
    return counts;
}

// In scope A, a sale of 2 of item 7 queued here, which the server's copy
// does not know yet.
void queueASaleOfItem7(OfflineDatabaseFixture &f)
{
    f.db->setScope(kScopeA);
    await(f.db->enqueue(QStringLiteral("sales"), QStringLiteral("op-1"), QStringLiteral("sale.create"),
                        json(R"({"items":[{"inventory_item_id":7,"quantity":2,"base_quantity":2}]})")));
}

// An answer's file the test writes in steps, read as the pipeline's file
// is read while the answer still arrives.
class ArrivingAnswer
{
public:
    explicit ArrivingAnswer(QString path)
        : m_path(std::move(path))
    {
        QFile(m_path).open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    ~ArrivingAnswer() { end(); }

    void append(const QByteArray &bytes)
    {
        QFile file(m_path);
        if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size())
            throw std::runtime_error("the answer file could not be written");
        file.close();
        const std::lock_guard lock(m_guard);
        m_size += bytes.size();
        m_changed.notify_all();
    }
    void end()
    {
        const std::lock_guard lock(m_guard);
        m_ended = true;
        m_changed.notify_all();
    }
    CachedListSource lists()
    {
        return BootstrapAnswerReader::lists(m_path, true, [this](qint64 size) {
            std::unique_lock lock(m_guard);
            m_changed.wait(lock, [&] { return m_ended || m_size > size; });
            return m_size > size;
        });
    }

private:
    QString m_path;
    std::mutex m_guard;
    std::condition_variable m_changed;
    qint64 m_size = 0;
    bool m_ended = false;
};

// The answer's items as the demo pharmacy's: a name, a barcode and a unit
// barcode each.
QByteArray itemText(int id)
{
    const QByteArray number = QByteArray::number(id);
    return "{\"id\":" + number + ",\"product_name\":\"Item " + number + "\",\"barcode\":\"629" + number +
           "\",\"stock_quantity\":10,\"sale_units\":[{\"barcode\":\"627" + number + "\"}]}";
}

const QByteArray kAnswerHead =
    R"({"data":{"lease":{"token":"t"},"profile":{},"dashboard":{},"reports":{},"sales":[],"inventory":[)";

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

    // An item is left alone by the text it was last written from; any other
    // text of it is decoded, and written when what it decodes to differs.
    void aChangedTextIsWrittenAndAnUnchangedOneIsNot_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("written");
        QTest::newRow("the same text") << kPanadol << false;
        QTest::newRow("a field") << QByteArray(kPanadol).replace(R"("sale_price_iqd":250)",
                                                                 R"("sale_price_iqd":300)")
                                 << true;
        QTest::newRow("a unit's price")
            << QByteArray(kPanadol).replace(R"("unit_price_iqd":2500)", R"("unit_price_iqd":2600)") << true;
        QTest::newRow("a unit's barcode")
            << QByteArray(kPanadol).replace(R"("code":"strip",)", R"("code":"strip","barcode":"6290009",)")
            << true;
        QTest::newRow("an id written as text")
            << QByteArray(kPanadol).replace(R"("id":1,)", R"("id":"1",)") << true;
        QTest::newRow("a number read as another value")
            << QByteArray(kPanadol).replace("9007199254740993", "9007199254740993.0") << true;
        QTest::newRow("a number written otherwise, same value")
            << QByteArray(kPanadol).replace(R"("stock_quantity":5)", R"("stock_quantity":5.0)") << false;
        QTest::newRow("members in another order")
            << QByteArray(kPanadol)
                   .replace(R"("barcode":"6290001",)", "")
                   .replace(R"("batch")", R"("barcode":"6290001","batch")")
            << false;
        QTest::newRow("spacing") << QByteArray(kPanadol).replace(",", ", ") << false;
    }

    void aChangedTextIsWrittenAndAnUnchangedOneIsNot()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, written);
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const AnswerFile answer(f.dir.filePath(QStringLiteral("answer.json")));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        QCOMPARE(storedDigest(f.path(), 1), digestOf(kPanadol));
        const QString panadol = rowOf(f.path(), 1);
        const QString amoxil = rowOf(f.path(), 2);

        f.clock.advanceMs(60'000);
        await(f.db->replaceCachedCopy({}, answer.lists({text, kAmoxil})));
        QCOMPARE(rowOf(f.path(), 1) != panadol, written);
        QCOMPARE(rowOf(f.path(), 2), amoxil);
        // Written or not, the row now answers to the text it holds.
        QCOMPARE(storedDigest(f.path(), 1), digestOf(text));

        // What is stored is what a refresh decoding the whole answer stores.
        OfflineDatabaseFixture whole;
        whole.db->setScope(kScopeA);
        await(whole.db->replaceCachedCopy(
            {}, QJsonDocument::fromJson("[" + text + "," + kAmoxil + "]").array(), std::nullopt));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kContent), RawDatabaseFile(whole.path()).rows(kContent));

        // And the same text again writes nothing.
        const QStringList rows = RawDatabaseFile(f.path()).rows(kRows);
        f.clock.advanceMs(60'000);
        await(f.db->replaceCachedCopy({}, answer.lists({text, kAmoxil})));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), rows);
    }

    // An operation still queued goes on top of the server's copy of the
    // items it names, even when their text is the one their rows came from.
    void aQueuedOperationGoesOnTopOfAnUnchangedText_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("queued");
        QTest::newRow("sale") << QStringLiteral("sale.create")
                              << QByteArray(R"({"items":[{"inventory_item_id":1,"base_quantity":2}]})")
                              << QStringLiteral("stock_quantity") << QJsonValue(3);
        QTest::newRow("adjustment") << QStringLiteral("inventory.adjust_stock")
                                    << QByteArray(R"({"server_id":1,"data":{"quantity_delta":4}})")
                                    << QStringLiteral("stock_quantity") << QJsonValue(9);
        QTest::newRow("edit") << QStringLiteral("inventory.update")
                              << QByteArray(R"({"server_id":1,"data":{"product_name":"Panadol 1g"}})")
                              << QStringLiteral("product_name") << QJsonValue(QStringLiteral("Panadol 1g"));
    }

    void aQueuedOperationGoesOnTopOfAnUnchangedText()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, payload);
        QFETCH(QString, field);
        QFETCH(QJsonValue, queued);
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const AnswerFile answer(f.dir.filePath(QStringLiteral("answer.json")));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        const QString amoxil = rowOf(f.path(), 2);
        const QJsonValue server = json(kPanadol.constData()).value(field);

        await(f.db->enqueue(QStringLiteral("inventory"), QStringLiteral("op-1"), type, json(payload)));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        QJsonObject item = *await(f.db->inventoryByDisplayId(1));
        QCOMPARE(item.value(field), queued);
        QCOMPARE(item.value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("pending"));
        QCOMPARE(storedDigest(f.path(), 1), QString());
        QCOMPARE(rowOf(f.path(), 2), amoxil);

        // Settled, the operation is the server's to show: the same text
        // gives the server's copy back.
        await(f.db->beginAttempt(QStringLiteral("op-1")));
        QVERIFY(await(f.db->markApplied(QStringLiteral("op-1"), 200)));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        item = *await(f.db->inventoryByDisplayId(1));
        QCOMPARE(item.value(field), server);
        QCOMPARE(item.value(QLatin1String("offline_sync_state")).toString(), QStringLiteral("synced"));
        QVERIFY(!item.contains(QLatin1String("offline_pending")));
        QCOMPARE(storedDigest(f.path(), 1), digestOf(kPanadol));
    }

    // A row changed by anything but a refresh no longer answers to the text
    // it came from: the same text restores the server's copy.
    void aRowChangedOtherwiseIsWrittenFromTheSameText_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("written over by an upsert") << 0;
        QTest::newRow("its payload changed in place") << 1;
    }

    void aRowChangedOtherwiseIsWrittenFromTheSameText()
    {
        QFETCH(int, change);
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const AnswerFile answer(f.dir.filePath(QStringLiteral("answer.json")));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        const QStringList rows = RawDatabaseFile(f.path()).rows(kContent);

        if (change == 0) {
            await(f.db->upsertInventory(json(R"({"id":1,"product_name":"Edited here"})")));
        } else {
            RawDatabaseFile(f.path()).exec(QStringLiteral(
                "UPDATE cached_inventory SET payload_json = '{\"id\":1}' WHERE server_id = 1"));
        }
        QCOMPARE(storedDigest(f.path(), 1), QString());
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kContent), rows);
        QCOMPARE(storedDigest(f.path(), 1), digestOf(kPanadol));
    }

    // Where the id a reading found and the decoded record's id were ever to
    // differ, the piece is written as decoded: the later copy of an id
    // stands, whatever digest the earlier one matches.
    void aPieceWhoseIdsDisagreeIsWrittenAsDecoded()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const QByteArray before = R"({"id":1,"product_name":"Before"})";
        const QByteArray after = R"({"id":1,"product_name":"After"})";
        const auto texts = [](QList<korvi::offline::RecordText> records) -> CachedListSource {
            return [records](CachedListSink &sink) {
                sink.beginList(CachedTable::Inventory);
                sink.addRecordTexts(CachedTable::Inventory, records);
                sink.endList(CachedTable::Inventory);
            };
        };
        await(f.db->replaceCachedCopy({}, texts({{before, 1}})));
        await(f.db->replaceCachedCopy({}, texts({{after, 2}, {before, 1}})));
        QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({1}));
        QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QLatin1String("product_name")).toString(),
                 QStringLiteral("Before"));
        await(f.db->replaceCachedCopy({}, texts({{before, 2}, {after, 1}})));
        QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QLatin1String("product_name")).toString(),
                 QStringLiteral("After"));
    }

    // An item named again in a later piece: the later copy stands, whether
    // the earlier one was written or left alone.
    void aLaterCopyInAnotherPieceStands_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("later");
        const QByteArray stored = R"({"id":1,"product_name":"Stored"})";
        const QByteArray other = R"({"id":1,"product_name":"Other"})";
        QTest::newRow("the stored text, then another") << stored << other;
        QTest::newRow("another text, then the stored one") << other << stored;
    }

    void aLaterCopyInAnotherPieceStands()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, later);
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const auto pieces = [](QList<QList<korvi::offline::RecordText>> list) -> CachedListSource {
            return [list](CachedListSink &sink) {
                sink.beginList(CachedTable::Inventory);
                for (const QList<korvi::offline::RecordText> &piece : list)
                    sink.addRecordTexts(CachedTable::Inventory, piece);
                sink.endList(CachedTable::Inventory);
            };
        };
        await(f.db->replaceCachedCopy({}, pieces({{{R"({"id":1,"product_name":"Stored"})", 1}}})));
        await(f.db->replaceCachedCopy({}, pieces({{{first, 1}, {kAmoxil, 2}}, {{later, 1}}})));
        QCOMPARE(await(f.db->inventoryByDisplayId(1))->value(QLatin1String("product_name")),
                 json(later.constData()).value(QLatin1String("product_name")));
        QCOMPARE(storedDigest(f.path(), 1), digestOf(later));
        QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({1, 2}));
    }

    // A file from a build without digests: its rows learn them at the next
    // refresh without being written.
    void anOlderFileLearnsDigestsWithoutWritingRows()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        const AnswerFile answer(f.dir.filePath(QStringLiteral("answer.json")));
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        const QString path = f.path();
        f.db.reset();
        RawDatabaseFile(path).exec(QStringLiteral("DROP TRIGGER cached_inventory_source_digest_forget;"
                                                  "DROP INDEX cached_inventory_source_digest_idx;"
                                                  "ALTER TABLE cached_inventory DROP COLUMN source_digest"));
        f.reopen();
        f.db->setScope(kScopeA);
        await(f.db->database());
        QCOMPARE(storedDigest(f.path(), 1), QString());

        const QStringList rows = RawDatabaseFile(f.path()).rows(kRows);
        f.clock.advanceMs(60'000);
        await(f.db->replaceCachedCopy({}, answer.lists({kPanadol, kAmoxil})));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), rows);
        QCOMPARE(storedDigest(f.path(), 1), digestOf(kPanadol));
        QCOMPARE(storedDigest(f.path(), 2), digestOf(kAmoxil));
        // The forgetting trigger is back too.
        RawDatabaseFile(f.path()).exec(
            QStringLiteral("UPDATE cached_inventory SET sync_state = 'synced' WHERE server_id = 2"));
        QCOMPARE(storedDigest(f.path(), 2), QString());
    }

    // A first copy of a scope (no row of it yet) leaves its text index
    // entries to the list's end and decodes its records on several threads:
    // it must store exactly what a refresh over an existing copy stores,
    // item named twice, unit barcodes and queued operations included, and
    // the lookups must find the same rows.
    void aFirstCopyStoresWhatARefreshStores()
    {
        QList<QByteArray> items;
        for (int id = 1; id <= 300; ++id) {
            const QByteArray number = QByteArray::number(id);
            // Every third a "para", each sold by the piece and by the box.
            items.append("{\"id\":" + number + ",\"product_name\":\"Item " + number +
                         (id % 3 == 0 ? " para" : "") + "\",\"barcode\":\"629" + number +
                         "\",\"stock_quantity\":10,\"sale_units\":[{\"barcode\":\"629" + number +
                         "\"},{\"barcode\":\"627" + number + "\"}]}");
        }
        // An item named again later in the list: its later copy stands.
        items.append(R"({"id":150,"product_name":"Item 150 again","barcode":"6290150"})");

        OfflineDatabaseFixture first;
        OfflineDatabaseFixture later;
        for (OfflineDatabaseFixture *f : {&first, &later})
            queueASaleOfItem7(*f);
        // The other file already holds a copy, of an item the list drops.
        await(later.db->replaceInventory(records(R"([{"id":999,"product_name":"Gone"}])")));
        for (OfflineDatabaseFixture *f : {&first, &later}) {
            const AnswerFile answer(f->dir.filePath(QStringLiteral("answer.json")));
            await(f->db->replaceCachedCopy({}, answer.lists(items)));
        }

        // One row and one text entry per item; one unit barcode per item
        // but the one named again (its own barcode is not repeated there).
        const QList<QStringList> stored = storedItems(first.path());
        QCOMPARE(stored, storedItems(later.path()));
        QCOMPARE(rowCounts(stored), (QList<qsizetype>{300, 300, 299, 299}));
        QCOMPARE(await(first.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInteger(),
                 8);
        for (const auto &[query, barcode] :
             {std::pair{QStringLiteral("para"), QString()}, std::pair{QStringLiteral("item 15"), QString()},
              std::pair{QString(), QStringLiteral("627150")}, std::pair{QString(), QStringLiteral("6290150")},
              std::pair{QString(), QStringLiteral("627299")}}) {
            korvi::offline::InventoryFilter filter;
            filter.query = query;
            filter.barcode = barcode;
            filter.limit = 50;
            const QList<QJsonObject> found = await(first.db->inventory(filter));
            QVERIFY2(!found.isEmpty() || barcode == QStringLiteral("627150"), qPrintable(query + barcode));
            QCOMPARE(found, await(later.db->inventory(filter)));
        }
    }

    // A first copy is written while its answer still arrives, a piece at a
    // time, without holding the database's worker: the first items are
    // there, found by text and by barcode, before the rest has come, and a
    // write between two pieces (an item merged from an online answer) is
    // written over cleanly. After the answer's own refresh the copy is the
    // one a first copy written from the whole answer makes.
    void aFirstCopyIsWrittenAsItArrives()
    {
        QList<QByteArray> items;
        for (int id = 1; id <= 2500; ++id)
            items.append(itemText(id));
        const QByteArray before = kAnswerHead + items.mid(0, 1500).join(",\n") + ",\n";
        const QByteArray after = items.mid(1500).join(",\n") + "]}}";

        OfflineDatabaseFixture arrived;
        OfflineDatabaseFixture whole;
        for (OfflineDatabaseFixture *f : {&arrived, &whole})
            queueASaleOfItem7(*f);
        QVERIFY(await(arrived.db->holdsNoServerItems()));
        ArrivingAnswer answer(arrived.dir.filePath(QStringLiteral("arriving.json")));
        answer.append(before);
        const std::shared_ptr<OfflineDatabase::ArrivingCopy> copy =
            arrived.db->readArrivingCopy(answer.lists());
        // However the test ends, the reading is not left waiting for bytes.
        const auto ends = qScopeGuard([&answer] { answer.end(); });
        const auto rowCount = [&] {
            return RawDatabaseFile(arrived.path())
                .value(QStringLiteral("SELECT count(*) FROM cached_inventory"));
        };
        while (rowCount() == QStringLiteral("0")) {
            await(OfflineDatabase::whenArrived(*copy));
            QVERIFY(!await(arrived.db->writeArrived(copy)));
        }
        QCOMPARE(rowCount(), QStringLiteral("1000"));
        QVERIFY(!await(arrived.db->holdsNoServerItems()));
        for (const auto &[query, barcode] :
             {std::pair{QStringLiteral("item 15"), QString()}, std::pair{QString(), QStringLiteral("629999")},
              std::pair{QString(), QStringLiteral("627999")}}) {
            korvi::offline::InventoryFilter filter;
            filter.query = query;
            filter.barcode = barcode;
            QVERIFY2(!await(arrived.db->inventory(filter)).isEmpty(), qPrintable(query + barcode));
        }
        // The sale queued here is on top of the server's item already.
        QCOMPARE(
            await(arrived.db->inventoryByDisplayId(7))->value(QLatin1String("stock_quantity")).toInteger(),
            8);
        await(arrived.db->mergeInventory(records(
            R"([{"id":2000,"product_name":"Merged","barcode":"555","sale_units":[{"barcode":"556"}]}])")));

        answer.append(after);
        answer.end();
        bool ended = false;
        while (!ended) {
            await(OfflineDatabase::whenArrived(*copy));
            ended = await(arrived.db->writeArrived(copy));
        }
        await(OfflineDatabase::stopReading(*copy));
        RawDatabaseFile(arrived.path())
            .exec(QStringLiteral(
                "INSERT INTO cached_inventory_text (cached_inventory_text) VALUES ('integrity-check')"));
        await(arrived.db->replaceCachedCopy(
            {}, AnswerFile(arrived.dir.filePath(QStringLiteral("answer.json"))).lists(items)));
        await(whole.db->replaceCachedCopy(
            {}, AnswerFile(whole.dir.filePath(QStringLiteral("answer.json"))).lists(items)));

        const QList<QStringList> stored = storedItems(arrived.path());
        QCOMPARE(stored, storedItems(whole.path()));
        QCOMPARE(rowCounts(stored), (QList<qsizetype>{2500, 2500, 2500, 2500}));
        RawDatabaseFile(arrived.path())
            .exec(QStringLiteral(
                "INSERT INTO cached_inventory_text (cached_inventory_text) VALUES ('integrity-check')"));
    }

    // An answer that stops part way: the reading's failure reaches the
    // writer, and the items written ahead go again, with their text and
    // unit barcode entries, and nothing of another scope.
    void anArrivingCopyCutShortIsTakenAway()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeB);
        await(f.db->replaceInventory(
            records(R"([{"id":1,"product_name":"Other","sale_units":[{"barcode":"1"}]}])")));
        f.db->setScope(kScopeA);
        QList<QByteArray> items;
        for (int id = 1; id <= 1500; ++id)
            items.append(itemText(id));
        ArrivingAnswer answer(f.dir.filePath(QStringLiteral("arriving.json")));
        answer.append(kAnswerHead + items.join(",\n"));
        const std::shared_ptr<OfflineDatabase::ArrivingCopy> copy = f.db->readArrivingCopy(answer.lists());
        const auto ends = qScopeGuard([&answer] { answer.end(); });
        const auto rowCount = [&] {
            return RawDatabaseFile(f.path()).value(QStringLiteral("SELECT count(*) FROM cached_inventory"));
        };
        while (rowCount() == QStringLiteral("1")) {
            await(OfflineDatabase::whenArrived(*copy));
            QVERIFY(!await(f.db->writeArrived(copy)));
        }
        // The answer ends there, in the middle of its list.
        answer.end();
        bool failed = false;
        while (!failed) {
            await(OfflineDatabase::whenArrived(*copy));
            try {
                QVERIFY(!await(f.db->writeArrived(copy)));
            } catch (const std::exception &) {
                failed = true;
            }
        }
        QCOMPARE(RawDatabaseFile(f.path()).value(QStringLiteral("SELECT count(*) FROM cached_inventory")),
                 QStringLiteral("1001"));
        // Another scope is current by now: the copy's own scope is cleared.
        f.db->setScope(kScopeB);
        QCOMPARE(await(f.db->dropArrivedItems(copy)), 1000);
        for (const char *table :
             {"cached_inventory", "cached_inventory_text", "cached_inventory_unit_barcodes"})
            QCOMPARE(RawDatabaseFile(f.path()).value(
                         QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))),
                     QStringLiteral("1"));
    }

    // A first copy of a scope beside another scope's copy of the same item
    // ids: each scope's text, barcode and unit barcode lookups find its own
    // rows, texts are folded as a typed search folds them (beyond ASCII
    // too), and a first copy that fails part way leaves both copies, and
    // every index and trigger, as they were.
    void aFirstCopyBesideAnotherScopesCopyKeepsBothSearchable()
    {
        const auto items = [](const QByteArray &name, const QByteArray &prefix) {
            QList<QByteArray> list;
            for (int id = 1; id <= 40; ++id) {
                const QByteArray number = QByteArray::number(id);
                list.append("{\"id\":" + number + ",\"product_name\":\"" + name + " " + number +
                            "\",\"barcode\":\"" + prefix + "1" + number +
                            "\",\"sale_units\":[{\"barcode\":\"" + prefix + "2" + number + "\"}]}");
            }
            return list;
        };
        OfflineDatabaseFixture f;
        const AnswerFile answer(f.dir.filePath(QStringLiteral("answer.json")));
        f.db->setScope(kScopeA);
        await(f.db->replaceCachedCopy({}, answer.lists(items("ÉCLAIR Ärzte", "71"))));
        f.db->setScope(kScopeB);
        await(f.db->replaceCachedCopy({}, answer.lists(items("Ομέγα Brufen", "72"))));

        const QString schema =
            QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
        const QStringList objects = RawDatabaseFile(f.path()).rows(schema);
        const QString texts =
            QStringLiteral("SELECT rowid, folded FROM cached_inventory_text ORDER BY rowid");
        QCOMPARE(RawDatabaseFile(f.path()).rows(texts).size(), 80);
        const auto found = [&f](const QString &scope, const QString &query, const QString &barcode) {
            f.db->setScope(scope);
            korvi::offline::InventoryFilter filter;
            filter.query = query;
            filter.barcode = barcode;
            filter.limit = 100;
            QStringList names;
            for (const QJsonObject &item : await(f.db->inventory(filter)))
                names.append(item.value(QLatin1String("product_name")).toString());
            return names;
        };
        const auto check = [&] {
            QCOMPARE(found(kScopeA, QStringLiteral("éclair ärzte 17"), QString()),
                     QStringList{QStringLiteral("ÉCLAIR Ärzte 17")});
            QCOMPARE(found(kScopeA, QStringLiteral("brufen"), QString()), QStringList());
            QCOMPARE(found(kScopeA, QString(), QStringLiteral("71117")),
                     QStringList{QStringLiteral("ÉCLAIR Ärzte 17")});
            QCOMPARE(found(kScopeA, QString(), QStringLiteral("71217")),
                     QStringList{QStringLiteral("ÉCLAIR Ärzte 17")});
            QCOMPARE(found(kScopeA, QString(), QStringLiteral("72217")), QStringList());
            QCOMPARE(found(kScopeB, QStringLiteral("ΟΜΈΓΑ BRUFEN 23"), QString()),
                     QStringList{QStringLiteral("Ομέγα Brufen 23")});
            QCOMPARE(found(kScopeB, QStringLiteral("ärzte"), QString()), QStringList());
            QCOMPARE(found(kScopeB, QString(), QStringLiteral("72223")),
                     QStringList{QStringLiteral("Ομέγα Brufen 23")});
            QCOMPARE(found(kScopeB, QStringLiteral("brufen"), QString()).size(), 40);
        };
        check();

        const QStringList rows = RawDatabaseFile(f.path()).rows(kRows);
        const QStringList entries = RawDatabaseFile(f.path()).rows(texts);
        const QString units =
            QStringLiteral("SELECT barcode, item FROM cached_inventory_unit_barcodes ORDER BY 1, 2");
        const QStringList unitRows = RawDatabaseFile(f.path()).rows(units);
        // A third scope's first copy that fails after its first pieces.
        const QList<QByteArray> third = items("Third", "73");
        const CachedListSource failing = [&third](CachedListSink &sink) {
            sink.beginList(CachedTable::Inventory);
            QList<korvi::offline::RecordText> texts;
            for (qsizetype index = 0; index < third.size(); ++index)
                texts.append({third.at(index), index + 1});
            sink.addRecordTexts(CachedTable::Inventory, texts);
            throw std::runtime_error("the answer was cut short");
        };
        f.db->setScope(
            QStringLiteral("pharmacy:3|user:aaaaaaaaaaaaaaaaaaaaaaaa|permissions:bbbbbbbbbbbbbbbbbbbbbbbb"));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(f.db->replaceCachedCopy({}, failing)));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), rows);
        QCOMPARE(RawDatabaseFile(f.path()).rows(texts), entries);
        QCOMPARE(RawDatabaseFile(f.path()).rows(units), unitRows);
        QCOMPARE(RawDatabaseFile(f.path()).rows(schema), objects);
        check();
    }

    // A record of a large piece that does not decode, wherever it stands,
    // fails the refresh whole.
    void aRecordThatDoesNotDecodeFailsALargePiece()
    {
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        await(f.db->replaceCachedCopy({}, records(R"([{"id":1,"product_name":"Panadol"}])"), std::nullopt));
        const QStringList rows = RawDatabaseFile(f.path()).rows(kRows);
        for (const bool first : {false, true}) {
            if (first)
                f.db->setScope(kScopeB);
            const CachedListSource failing = [](CachedListSink &sink) {
                QList<korvi::offline::RecordText> texts;
                for (qint64 id = 1; id <= 400; ++id)
                    texts.append(
                        {id == 250 ? QByteArray(R"({"id":250,)") : R"({"id":)" + QByteArray::number(id) + "}",
                         id});
                sink.beginList(CachedTable::Inventory);
                sink.addRecordTexts(CachedTable::Inventory, texts);
                sink.endList(CachedTable::Inventory);
            };
            QVERIFY_THROWS_EXCEPTION(std::exception, await(f.db->replaceCachedCopy({}, failing)));
            QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), rows);
        }
    }

    // The lists are read a few pieces ahead of the writing, on another
    // thread. When the writing fails (a first copy's record that does not
    // decode, in its second piece), the reading is stopped where it waits,
    // long before the list's end, and the refresh fails whole; when the
    // reading fails, the writing stops at what was read. Neither waits for
    // the other for ever.
    void aFailureOfEitherSideEndsBoth_data()
    {
        QTest::addColumn<bool>("readingFails");
        QTest::newRow("the writing fails") << false;
        QTest::newRow("the reading fails") << true;
    }

    void aFailureOfEitherSideEndsBoth()
    {
        QFETCH(bool, readingFails);
        OfflineDatabaseFixture f;
        f.db->setScope(kScopeA);
        await(f.db->replaceCachedCopy({}, std::nullopt, records(R"([{"id":301}])")));
        const QStringList sales =
            RawDatabaseFile(f.path()).rows(QStringLiteral("SELECT * FROM cached_sales"));
        constexpr int kPieces = 200;
        const auto handed = std::make_shared<std::atomic<int>>(0);
        const CachedListSource lists = [handed, readingFails](CachedListSink &sink) {
            sink.beginList(CachedTable::Sales);
            sink.addRecords(CachedTable::Sales, records(R"([{"id":302}])"));
            sink.endList(CachedTable::Sales);
            sink.beginList(CachedTable::Inventory);
            for (int piece = 0; piece < kPieces; ++piece) {
                if (readingFails && piece == 3)
                    throw std::runtime_error("the answer was cut short");
                QList<korvi::offline::RecordText> texts;
                for (qint64 id = piece * 10 + 1; id <= piece * 10 + 10; ++id)
                    texts.append({!readingFails && id == 15 ? QByteArray(R"({"id":15,)")
                                                            : R"({"id":)" + QByteArray::number(id) + "}",
                                  id});
                sink.addRecordTexts(CachedTable::Inventory, texts);
                ++*handed;
            }
            sink.endList(CachedTable::Inventory);
        };
        QVERIFY_THROWS_EXCEPTION(std::exception, await(f.db->replaceCachedCopy({}, lists)));
        QVERIFY2(*handed < kPieces / 2, qPrintable(QString::number(handed->load())));
        QCOMPARE(RawDatabaseFile(f.path()).rows(kRows), QStringList());
        QCOMPARE(RawDatabaseFile(f.path()).rows(QStringLiteral("SELECT * FROM cached_sales")), sales);
        // The database goes on working, and a whole reading stands.
        await(f.db->replaceCachedCopy({}, records(R"([{"id":1,"product_name":"Panadol"}])"), std::nullopt));
        QCOMPARE(ids(await(f.db->inventory())), QList<qint64>({1}));
    }
};

QTEST_GUILESS_MAIN(TestOfflineStreamedRefresh)
#include "tst_offline_streamed_refresh.moc"
