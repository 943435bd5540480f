// Broken successful answers to every read and write of the management
// client: none changes the local copy, none is shown as a success.
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QtTest>

using korvi::services::PharmacyManagementApi;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;

namespace {

// The same id is written out in the two item paths of writePath(), so a change here has to be
// repeated there. Otherwise the fault would be armed on one item's path while the write went to
// another's.
constexpr qint64 kItem = 1001;
const QString kApi = QStringLiteral("/api/v1/pharmacy/management");
// Compared whole with the message of the error a write ends in, so any change to the client's
// wording must be made here too. It says that the write may have been carried out, was not queued
// and will not be sent again by itself.
const QString kUncertain =
    QStringLiteral("لم يصل تأكيد الخادم. قد تكون العملية نُفذت؛ لم تُضف إلى قائمة المزامنة ولن يعيد التطبيق "
                   "إرسالها تلقائياً. حدّث البيانات وتحقق قبل إعادة المحاولة.");

QJsonArray arrayOf(const QList<QJsonObject> &records)
{
    QJsonArray array;
    for (const QJsonObject &record : records)
        array.append(record);
    return array;
}

// What a read gave: nothing when it failed.
struct Read
{
    bool failed = false;
    QJsonValue value;
};

// An outcome with an error and one without a value both count as failed. A list of records is
// folded into one JSON array and a single object is passed on as it is, so that both can be
// compared with an entry of localCopy().
template<typename T> Read readOf(const korvi::test::TaskOutcome<T> &outcome)
{
    if (outcome.error || !outcome.value)
        return {true, QJsonValue()};
    if constexpr (std::is_same_v<T, QList<QJsonObject>>)
        return {false, arrayOf(*outcome.value)};
    else
        return {false, *outcome.value};
}

// A body past the client's answer limit, valid JSON otherwise.
QByteArray oversized()
{
    // The padding alone is 5 * 1024 * 1024 = 5242880 bytes. It sits beside an empty "data" list,
    // so for a list read the size is the only thing wrong with the answer.
    return "{\"data\":[],\"pad\":\"" + QByteArray(5 * 1024 * 1024, 'x') + "\"}";
}

} // namespace

// Each row builds its own ManagementDevice on the one shared server, takes localCopy() as the
// state to keep, arms a fault for exactly the request it is about to make, makes it, and compares
// the local copy again. The kind strings tie the data rows to read(), write(), writePath() and
// writeMethod(), so a new kind has to be added to each of these that it passes through.
class TestE2eManagementMalformedAnswers final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

    // The profile is the fall-through, so a misspelt kind would silently read the profile instead
    // of failing.
    static Read read(ManagementDevice &d, const QString &kind)
    {
        if (kind == u"inventory") {
            korvi::services::ManagementInventoryQuery all;
            // The records read are later compared with all those localCopy() gets, so a shorter
            // page could differ from them by its length alone.
            all.limit = PharmacyManagementApi::inventoryLimitMax;
            return readOf(outcomeOf(d.api->inventory(all)));
        }
        if (kind == u"sales")
            return readOf(outcomeOf(d.api->sales()));
        if (kind == u"reports")
            return readOf(outcomeOf(d.api->reports()));
        if (kind == u"dashboard")
            return readOf(outcomeOf(d.api->dashboard()));
        return readOf(outcomeOf(d.api->profile()));
    }

    // The local copy a read may answer from, or a write may change.
    static QJsonObject localCopy(ManagementDevice &d)
    {
        // The keys are the same words as the kinds of read(), which lets a test pick the matching
        // part with before.value(kind).
        return {{"inventory", arrayOf(await(d.db().inventory()))},
                {"sales", arrayOf(await(d.db().sales()))},
                {"reports", await(d.db().getMeta(QStringLiteral("reports")))},
                {"dashboard", await(d.db().getMeta(QStringLiteral("dashboard")))},
                {"profile", await(d.db().getMeta(QStringLiteral("profile")))}};
    }

    // Any kind not named here becomes the profile edit. The method and path must agree with
    // writeMethod() and writePath(), or the armed fault is never met and the write gets a sound
    // answer.
    static korvi::test::TaskOutcome<QJsonObject> write(ManagementDevice &d, const QString &kind)
    {
        if (kind == u"sale")
            return outcomeOf(d.api->createSale(QString(), QString(), 0,
                                               {QJsonObject{{"inventory_item_id", kItem}, {"quantity", 1}}}));
        if (kind == u"new item")
            return outcomeOf(d.api->addInventoryItem(QJsonObject{
                {"product_name", "فيتامين سي"}, {"sale_price_iqd", 1500}, {"stock_quantity", 12}}));
        if (kind == u"item edit")
            return outcomeOf(d.api->updateInventoryItem(kItem, QJsonObject{{"shelf_location", "B-7"}}));
        if (kind == u"stock adjustment")
            return outcomeOf(d.api->adjustStock(kItem, QStringLiteral("purchase"), QString(), 6));
        return outcomeOf(d.api->updateProfile(QJsonObject{{"phone", "07701112233"}}));
    }

    static QString writePath(const QString &kind)
    {
        if (kind == u"sale")
            return kApi + QStringLiteral("/sales");
        if (kind == u"new item")
            return kApi + QStringLiteral("/inventory");
        if (kind == u"item edit")
            return kApi + QStringLiteral("/inventory/1001");
        if (kind == u"stock adjustment")
            return kApi + QStringLiteral("/inventory/1001/adjust-stock");
        return kApi + QStringLiteral("/profile");
    }

    static QString writeMethod(const QString &kind)
    {
        return kind == u"item edit" || kind == u"profile edit" ? QStringLiteral("PATCH")
                                                               : QStringLiteral("POST");
    }

    // Returns whether the server took the fault. The answer is chosen by its row name, and the
    // status is used only for the bodies built here.
    bool armBroken(const QString &method, const QString &path, const QString &answer, int status)
    {
        // The server has its own fault for this case, so neither a body nor the status is passed
        // along.
        if (answer == u"non-JSON")
            return m_server->armFault(DevServer::fault(method, path, QStringLiteral("non_json")));
        QByteArray body;
        // The last branch takes "oversized" and also any name not listed, so a misspelt answer
        // would be tested as an oversized one.
        if (answer == u"empty object")
            body = "{}";
        else if (answer == u"data of the wrong type")
            body = R"({"data":"x"})";
        else if (answer == u"junk records")
            body = R"({"data":[1,"x",null]})";
        else if (answer == u"records without ids")
            body = R"({"data":[{"product_name":"x","stock_quantity":3}]})";
        else if (answer == u"record without id")
            body = R"({"data":{"product_name":"x"}})";
        else if (answer == u"record with a junk id")
            body = R"({"data":{"id":"abc"}})";
        else
            body = oversized();
        // The body travels inside the fault as a JSON string. All of the bodies are plain ASCII,
        // so the conversion to QString changes nothing in them.
        return m_server->armFault(DevServer::fault(method, path, QStringLiteral("status"),
                                                   {{"status", status}, {"body", QString::fromUtf8(body)}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<DevServer>(DevServer::Seed::Demo);
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    // Runs before each data row. A fault that a row armed but did not use up would otherwise break
    // a request of the next row.
    void init() { QVERIFY(m_server->clearFaults()); }

    void readsKeepTheLocalCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        // Five kinds by six answers make 30 rows, with tags such as "sales, junk records".
        for (const char *kind : {"inventory", "sales", "reports", "dashboard", "profile"}) {
            for (const char *answer : {"empty object", "data of the wrong type", "junk records",
                                       "records without ids", "non-JSON", "oversized"})
                QTest::addRow("%s, %s", kind, answer)
                    << QString::fromLatin1(kind) << QString::fromLatin1(answer);
        }
    }

    void readsKeepTheLocalCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        // The local copy as a sound answer left it.
        const Read sound = read(d, kind);
        QVERIFY(!sound.failed);
        const QJsonObject before = localCopy(d);

        // Armed only after the sound read, which makes the same GET and would otherwise meet the
        // fault itself.
        QVERIFY(armBroken(QStringLiteral("GET"), kApi + QLatin1Char('/') + kind, answer, 200));
        const Read broken = read(d, kind);
        d.settle();
        QCOMPARE(localCopy(d), before);
        // Either a failure, or the local copy itself; a summary so answered
        // says it is the local copy.
        if (!broken.failed) {
            QJsonValue shown = broken.value;
            if (shown.isObject()) {
                QJsonObject summary = shown.toObject();
                // The mark is taken out as well as checked, because the stored summary is compared
                // without it. If it is missing, take() gives an undefined value, which does not
                // equal true, and the row fails.
                if (kind == u"reports" || kind == u"dashboard")
                    QCOMPARE(summary.take(QStringLiteral("offline_cache")), QJsonValue(true));
                shown = summary;
            }
            QCOMPARE(shown, before.value(kind));
        }
    }

    void writesAreNeverConfirmedByABrokenAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        // Again 30 rows. A write is answered with one record and not a list, so the two list cases
        // of the reads give way to a record without an id and one whose id is not a number.
        for (const char *kind : {"sale", "new item", "item edit", "stock adjustment", "profile edit"}) {
            for (const char *answer : {"empty object", "data of the wrong type", "record without id",
                                       "record with a junk id", "non-JSON", "oversized"})
                QTest::addRow("%s, %s", kind, answer)
                    << QString::fromLatin1(kind) << QString::fromLatin1(answer);
        }
    }

    void writesAreNeverConfirmedByABrokenAnswer()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        const QJsonObject before = localCopy(d);

        // Both are success statuses, so only the body can tell the client that the answer is no
        // confirmation.
        QVERIFY(armBroken(writeMethod(kind), writePath(kind), answer, kind == u"sale" ? 201 : 200));
        const auto done = write(d, kind);
        d.settle();
        const auto error = done.apiError();
        // Must come before the message is read, since error is dereferenced there.
        QVERIFY2(error, "a broken answer was taken as a confirmation");
        QCOMPARE(error->message(), kUncertain);
        // The server may have carried the write out already, so a queued copy could apply it a
        // second time. This also holds the client to what its message says.
        QVERIFY(d.unsettled().isEmpty());
        QCOMPARE(localCopy(d), before);
    }

    // A write whose connection was refused never reached the server: the
    // server is marked unreachable at once and the write is queued, as it
    // would have been had that been known before.
    void aWriteThatNeverLeftIsQueued()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        QVERIFY(!read(d, QStringLiteral("inventory")).failed);
        QTcpServer closed;
        // Port 0 lets the system choose a free port. The number has to be read before close(), and
        // once nothing listens there a connection is refused at once instead of running into a
        // time limit.
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        QVERIFY(d.api->setApiBase(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port))));
        // The monitor's own probe would not find the server either.
        d.probe->setAnswer(false);

        const auto done = write(d, QStringLiteral("stock adjustment"));
        // Unlike after a broken answer, the caller sees no error: the server cannot have applied
        // the write, so queueing it cannot double it.
        QVERIFY(!done.error);
        QVERIFY(d.runtime->serverKnownUnavailable());
        const QList<korvi::offline::OutboxOperation> queued = d.unsettled();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().category, QStringLiteral("inventory"));
    }
};

QTEST_MAIN(TestE2eManagementMalformedAnswers)
#include "tst_e2e_management_malformed_answers.moc"
