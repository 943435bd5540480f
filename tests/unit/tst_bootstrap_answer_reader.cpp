/*
 * Puts a bootstrap answer into a temporary file and reads it in two passes: check() tells whether
 * it is an object and, if it can replace the copy, gives its parts, while lists() streams the
 * inventory and sales records into a sink. The flag inData found by the first pass is an argument
 * of the second and tells it where the lists are. For the main cases the expected result comes
 * from QJsonDocument parsing the same bytes in memory, so the stream reader is held to Qt's own
 * reading. Rejected answers must come back without parts, and a fault met during the second pass
 * must surface as an exception.
 */
#include "app/offline/bootstrap_answer_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using korvi::offline::BootstrapAnswerReader;
using korvi::offline::CachedListSink;
using korvi::offline::CachedTable;

namespace {

// What a reading handed on, in order.
struct RecordingSink final : CachedListSink
{
    // A run of pieces counts as one "records" entry, so the expected order does not depend on how
    // many pieces a list was split into.
    QStringList calls;
    QJsonArray inventory;
    QJsonArray sales;
    // Size of the biggest single addRecords() call, kept because the joined arrays no longer show
    // where the pieces ended.
    qsizetype largestPiece = 0;

    static QString name(CachedTable table)
    {
        // Everything that is not Inventory is called sales; a further table would need its own
        // branch here and in addRecords().
        return table == CachedTable::Inventory ? QStringLiteral("inventory") : QStringLiteral("sales");
    }
    void beginList(CachedTable table) override { calls.append(QStringLiteral("begin ") + name(table)); }
    void addRecords(CachedTable table, const QJsonArray &records) override
    {
        // Adds an entry only when the last call was not already a "records" one: begin, three
        // pieces and end are noted as three entries.
        if (calls.isEmpty() || !calls.last().startsWith(QStringLiteral("records ")))
            calls.append(QStringLiteral("records ") + name(table));
        largestPiece = std::max(largestPiece, records.size());
        QJsonArray &list = table == CachedTable::Inventory ? inventory : sales;
        for (const QJsonValue &record : records)
            list.append(record);
    }
    void endList(CachedTable table) override { calls.append(QStringLiteral("end ") + name(table)); }
};

// Records as a server may write them: escapes, surrogate pairs, numbers in
// every form Qt's reader turns into something of its own, nesting, and
// a text id.
const QByteArray kOddRecords =
    // (A plain literal: moc misreads a raw one holding a backslash and a quote.)
    "{\"id\":1,\"product_name\":\"Panadol \\u0041 \\\"500\\\" \\\\ \\/\",\"n\":12.0,\"e\":1e2,"
    "\"big\":9007199254740993,"
    R"("neg":-0,"f":0.1,"emoji":"\ud83d\ude00 \u062d\u0628\u0629","units":[{"id":11,"barcode":null,)"
    R"("x":[[],{},[1,[2,[3]]]]}],"t":true,"u":false,"z":null},)"
    R"({"id":"7","product_name":"حبة"}, {"product_name":"id last", "id": 8 })";

// Gives the records without the surrounding brackets, so callers can join them with others. Ids
// run from 100 up, clear of the ids 1, 7 and 8 in kOddRecords: a count of 2500 gives 100 to 2599.
QByteArray generatedRecords(int count)
{
    QByteArray text;
    for (int index = 100; index < 100 + count; ++index) {
        // The separator goes before every record but the first, because a trailing comma would
        // make the list invalid JSON.
        if (!text.isEmpty())
            text += ",\n";
        text += QJsonDocument(
                    QJsonObject{{"id", index},
                                {"product_name", QStringLiteral("أموكسيسيلين %1").arg(index)},
                                {"barcode", QString::number(6'290'000'000'000LL + index)},
                                {"sale_units", QJsonArray{QJsonObject{{"id", index * 10}, {"factor", 10}}}}})
                    .toJson(QJsonDocument::Compact);
    }
    return text;
}

// The four objects that must stand beside the lists, without outer braces or a trailing comma.
// Whoever puts members before or after them supplies the comma.
const QByteArray kParts =
    R"("lease":{"token":"t","expires_at":"2030-01-01T00:00:00Z"},"profile":{"name":"صيدلية"},)"
    R"("dashboard":{"today":{"total":5}},"reports":{})";

// Wraps bare members in the usual envelope. The text ends in exactly two closing braces, which the
// cut-off cases rely on.
QByteArray inData(const QByteArray &members)
{
    return R"({"success":true,"data":{)" + members + "}}";
}

} // namespace

// The bootstrap answer read from its file as a stream: what it hands on is
// what a parse of the whole answer gives, and an answer that would not
// replace the local copy whole is found out before anything is handed on.
class TestBootstrapAnswerReader final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes all answer files when it is destroyed.
    QTemporaryDir m_dir;

    QString stored(const QByteArray &body)
    {
        // Counts on across calls, so each body gets a file of its own and no row overwrites
        // another's.
        static int serial = 0;
        const QString path = m_dir.filePath(QStringLiteral("answer-%1.json").arg(++serial));
        QFile file(path);
        // QVERIFY cannot be used in a function that returns a value, because it leaves with a bare
        // return; qFatal stops the run instead. The file is flushed and closed when this function
        // returns, before a reader opens the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
            qFatal("cannot write the answer file");
        return path;
    }

private Q_SLOTS:
    void readsWhatAWholeParseReads_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expectInData");
        QTest::addColumn<QStringList>("calls");

        const QStringList inventoryThenSales{"begin inventory", "records inventory", "end inventory",
                                             "begin sales",     "records sales",     "end sales"};
        // Together with the three odd records this makes 2503, more than one piece can hold:
        // aListReadingThatFailsThrows() gets a full piece out of fewer than 1500 records.
        const QByteArray many = generatedRecords(2'500);
        QTest::newRow("in data, pieces over many blocks")
            << inData(kParts + R"(,"inventory":[)" + kOddRecords + "," + many + R"(],"sales":[{"id":301}])")
            << true << inventoryThenSales;
        // Lists are handed on in the order of the file, not in a fixed one. An empty list still
        // gets its begin and end, with no records call between them.
        QTest::newRow("sales first, empty inventory")
            << inData(R"("sales":[{"id":301,"total_iqd":2500},{"id":302}],"inventory":[],)" + kParts) << true
            << QStringList{"begin sales", "records sales", "end sales", "begin inventory", "end inventory"};
        // A "data" that is not an object does not count as the envelope, so the parts and lists
        // are taken from the top and inData is false.
        QTest::newRow("at the top, data not an object")
            << QByteArray(R"({"data":null,)" + kParts + R"(,"inventory":[)" + kOddRecords +
                          R"(],"sales":[]})")
            << false
            << QStringList{"begin inventory", "records inventory", "end inventory", "begin sales",
                           "end sales"};
        // White space inside the empty sales list must not be taken for a record: the expected
        // calls have no "records sales".
        QTest::newRow("byte order mark and white space")
            << QByteArray("\xEF\xBB\xBF \n\t" +
                          inData(kParts + R"(,"inventory":[ )" + kOddRecords + R"( ] , "sales" : [ ] )") +
                          "\r\n ")
            << true
            << QStringList{"begin inventory", "records inventory", "end inventory", "begin sales",
                           "end sales"};
        // The top's own lists are not the copy when "data" holds it.
        QTest::newRow("lists at the top beside data")
            << QByteArray(R"({"inventory":[{"id":999}],"sales":"x","data":{)" + kParts +
                          R"(,"inventory":[{"id":5}],"sales":[{"id":6}]}})")
            << true << inventoryThenSales;
    }

    void readsWhatAWholeParseReads()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, expectInData);
        QFETCH(QStringList, calls);

        QJsonParseError error{};
        const QJsonObject whole = QJsonDocument::fromJson(body, &error).object();
        // Guards the row itself. If the body did not parse, the expected objects would all be
        // empty and the comparisons would say nothing.
        QCOMPARE(error.error, QJsonParseError::NoError);
        // The same choice of place that the reader has to make: "data" when it is an object,
        // otherwise the top.
        const QJsonObject data = whole.value(QLatin1String("data")).isObject()
                                     ? whole.value(QLatin1String("data")).toObject()
                                     : whole;

        const QString path = stored(body);
        const BootstrapAnswerReader::Check check = BootstrapAnswerReader::check(path);
        QVERIFY(check.isObject);
        QVERIFY(check.parts);
        QCOMPARE(check.parts->inData, expectInData);
        QCOMPARE(check.parts->lease, data.value(QLatin1String("lease")).toObject());
        QCOMPARE(check.parts->profile, data.value(QLatin1String("profile")).toObject());
        QCOMPARE(check.parts->dashboard, data.value(QLatin1String("dashboard")).toObject());
        QCOMPARE(check.parts->reports, data.value(QLatin1String("reports")).toObject());

        RecordingSink sink;
        // lists() returns a callable, and the second pair of parentheses runs the reading into the
        // sink.
        BootstrapAnswerReader::lists(path, check.parts->inData)(sink);
        QCOMPARE(sink.calls, calls);
        // Bounds how many records are handed over at once, which is the point of streaming the
        // lists.
        QVERIFY(sink.largestPiece <= BootstrapAnswerReader::piece);
        QCOMPARE(sink.inventory, data.value(QLatin1String("inventory")).toArray());
        QCOMPARE(sink.sales, data.value(QLatin1String("sales")).toArray());
        // Stored as the database stores records, they are the same text.
        QCOMPARE(
            QJsonDocument(sink.inventory).toJson(QJsonDocument::Compact),
            QJsonDocument(data.value(QLatin1String("inventory")).toArray()).toJson(QJsonDocument::Compact));
    }

    void findsAnAnswerThatIsNotWhole_data()
    {
        // False marks bodies that are no JSON object at all, true marks objects that parse but
        // cannot replace the copy. Neither kind may yield parts.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("isObject");

        const QByteArray lists = R"(,"inventory":[{"id":5}],"sales":[])";
        const QByteArray good =
            inData(kParts + R"(,"inventory":[)" + generatedRecords(300) + R"(],"sales":[])");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("cut short") << good.left(good.size() / 2) << false;
        // Drops just the two closing braces. Every record and both lists are complete, so only
        // reading to the very end shows the fault.
        QTest::newRow("cut after the last record") << good.left(good.size() - 2) << false;
        QTest::newRow("something after the object") << good + " {}" << false;
        QTest::newRow("a list") << QByteArray("[1,2]") << false;
        QTest::newRow("not JSON") << QByteArray("<html>portal</html>") << false;
        // The bytes FF and FE occur in no valid UTF-8 text, so a record that is otherwise well
        // formed makes the whole answer unreadable.
        QTest::newRow("not UTF-8") << inData(kParts + R"(,"inventory":[{"id":5,"n":"a)" +
                                             QByteArray("\xFF\xFE") + R"("}],"sales":[])")
                                   << false;
        // Qt's parser stops at 1024 levels. The 1100 lists here, plus the objects and the list
        // around them, go beyond that although every bracket is matched.
        QTest::newRow("nested deeper than Qt reads")
            << inData(kParts + R"(,"inventory":[{"id":5,"n":)" + QByteArray(1100, '[') +
                      QByteArray(1100, ']') + R"(}],"sales":[])")
            << false;
        QTest::newRow("no data, nothing at the top") << QByteArray(R"({"data":[]})") << true;
        // A missing list is refused, while an empty one is accepted: absence does not mean that
        // there are no records.
        QTest::newRow("no inventory") << inData(kParts + R"(,"sales":[])") << true;
        // QJsonDocument accepts a repeated name and keeps one value, so this parses as an object.
        // The check refuses it, as it does a repeated "data" or "lease".
        QTest::newRow("inventory twice") << inData(kParts + lists + R"(,"inventory":[])") << true;
        QTest::newRow("data twice") << QByteArray("{\"data\":{" + kParts + lists + "},\"data\":{}}") << true;
        QTest::newRow("lease twice") << inData(kParts + lists + R"(,"lease":{})") << true;
        QTest::newRow("inventory an object")
            << inData(kParts + R"(,"inventory":{"id":5},"sales":[])") << true;
        QTest::newRow("sales a text") << inData(kParts + R"(,"inventory":[],"sales":"none")") << true;
        QTest::newRow("lease a list")
            << inData(R"("lease":[],"profile":{},"dashboard":{},"reports":{})" + lists) << true;
        QTest::newRow("reports null")
            << inData(R"("lease":{},"profile":{},"dashboard":{},"reports":null)" + lists) << true;
        // The first record is good, so the check has to look past it to find the 7.
        QTest::newRow("a record not an object")
            << inData(kParts + R"(,"inventory":[{"id":5},7],"sales":[])") << true;
        QTest::newRow("a record without id")
            << inData(kParts + R"(,"inventory":[{"stock_quantity":3}],"sales":[])") << true;
        // An id has to be above zero; 0 and -3 are both refused, in either list.
        QTest::newRow("id 0") << inData(kParts + R"(,"inventory":[{"id":0}],"sales":[])") << true;
        QTest::newRow("id below 0") << inData(kParts + R"(,"inventory":[],"sales":[{"id":-3}])") << true;
        // Text as such is allowed for an id: the "7" in kOddRecords is accepted. What fails here
        // is that the text holds no number.
        QTest::newRow("id a word") << inData(kParts + R"(,"inventory":[],"sales":[{"id":"x"}])") << true;
        QTest::newRow("id an object")
            << inData(kParts + R"(,"inventory":[{"id":{"v":5}}],"sales":[])") << true;
        QTest::newRow("id a list") << inData(kParts + R"(,"inventory":[{"id":[5]}],"sales":[])") << true;
    }

    void findsAnAnswerThatIsNotWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, isObject);

        const BootstrapAnswerReader::Check check = BootstrapAnswerReader::check(stored(body));
        QCOMPARE(check.isObject, isObject);
        QVERIFY(!check.parts);
        // As the whole-answer parse saw it.
        QJsonParseError error{};
        const QJsonDocument whole = QJsonDocument::fromJson(body, &error);
        // Checks the table against Qt's parser, so a wrong isObject in a row fails here and does
        // not pass as expected behaviour.
        QCOMPARE(error.error == QJsonParseError::NoError && whole.isObject(), isObject);
    }

    // The writes the copy holds, named beside its parts: only a list of
    // texts in the copy's own place names any; a copy that names none in
    // that shape is still whole, and its writes stay on top of it.
    void readsTheWritesTheCopyHolds_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("held");
        const QByteArray lists = R"(,"inventory":[{"id":5}],"sales":[])";
        QTest::newRow("a list of texts")
            << inData(kParts + R"(,"held":["a-1","b-2"])" + lists) << QStringList{"a-1", "b-2"};
        // Being named after the lists makes no difference, so the check cannot stop once it has
        // seen the last list.
        QTest::newRow("after the lists")
            << inData(kParts + lists + R"(,"held":["a-1"])") << QStringList{"a-1"};
        QTest::newRow("none") << inData(kParts + lists) << QStringList();
        QTest::newRow("an empty list") << inData(kParts + R"(,"held":[])" + lists) << QStringList();
        // Values that are not texts are passed over without spoiling the rest, and nested ones are
        // not searched: "b-2" and "c-3" do not count.
        QTest::newRow("other values among the texts")
            << inData(kParts + R"(,"held":[1,null,"a-1",["b-2"],{"id":"c-3"}])" + lists)
            << QStringList{"a-1"};
        QTest::newRow("not a list") << inData(kParts + R"(,"held":"a-1")" + lists) << QStringList();
        QTest::newRow("an object") << inData(kParts + R"(,"held":{"a-1":true})" + lists) << QStringList();
        // Neither list is used when the name is repeated, yet the answer stays usable, unlike one
        // that repeats "lease" or "inventory".
        QTest::newRow("named twice") << inData(kParts + R"(,"held":["a-1"],"held":["b-2"])" + lists)
                                     << QStringList();
        QTest::newRow("at the top beside data")
            << QByteArray(R"({"held":["a-1"],"data":{)" + kParts + lists + "}}") << QStringList();
    }

    void readsTheWritesTheCopyHolds()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, held);
        const BootstrapAnswerReader::Check check = BootstrapAnswerReader::check(stored(body));
        // Holds for every row, the malformed ones included: a bad "held" costs the names and not
        // the copy.
        QVERIFY(check.parts);
        QCOMPARE(check.parts->held, held);
    }

    // A file that no longer reads whole when its lists are stored fails the
    // reading, which undoes the database's transaction.
    void aListReadingThatFailsThrows()
    {
        const QByteArray body =
            inData(kParts + R"(,"inventory":[)" + generatedRecords(1'500) + R"(],"sales":[])");
        RecordingSink sink;
        // The text after the last record is 14 bytes long, so cutting 40 ends the file inside
        // record 1500 and leaves 1499 whole ones. The flag is given as true directly, since
        // check() would return no parts for this file.
        QVERIFY_THROWS_EXCEPTION(
            std::exception, BootstrapAnswerReader::lists(stored(body.left(body.size() - 40)), true)(sink));
        // What came before the fault was handed on; the caller's transaction
        // is what takes it back.
        QCOMPARE(sink.inventory.size(), BootstrapAnswerReader::piece);
        // A file that is missing by the time of the reading also throws; it must not pass for an
        // answer with empty lists.
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            BootstrapAnswerReader::lists(m_dir.filePath(QStringLiteral("gone.json")), true)(sink));
    }
};

QTEST_GUILESS_MAIN(TestBootstrapAnswerReader)
#include "tst_bootstrap_answer_reader.moc"
