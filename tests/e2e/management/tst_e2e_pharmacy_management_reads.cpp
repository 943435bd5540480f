// The management client's five reads against the devserver: when they
// answer from the local copy, when they ask the server, which failures fall
// back to the copy, and which answers may replace it.
#include "app/models/iso_time.h"
#include "app/offline/local_caches.h"
#include "app/services/transport/api_exception.h"
#include "tests/e2e/management/management_client_fixture.h"
#include "tests/support/time_scale.h"

#include <QJsonDocument>
#include <QtTest>

using korvi::services::ApiException;
using korvi::services::ManagementDateRange;
using korvi::services::ManagementInventoryQuery;
using korvi::test::DevServer;
using korvi::test::ManagementDevice;
using korvi::test::outcomeOf;
using korvi::test::started;

namespace {

constexpr qint64 kLocalId = 990001;
const QString kLocal = QStringLiteral("LOCAL");
const QString kApi = QStringLiteral("/api/v1/pharmacy/management/");
const QString kOrganization = QStringLiteral("organization_type=pharmacy&organization_id=1&pharmacy_id=1");

// What one read gave: its answer (lists as arrays) or its failure.
struct ReadOutcome
{
    std::optional<QJsonValue> value;
    std::exception_ptr error;

    std::optional<ApiException> apiError() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const ApiException &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

QJsonArray arrayOf(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &record : list)
        array.append(record);
    return array;
}

template<typename T> ReadOutcome outcomeFrom(korvi::test::TaskOutcome<T> outcome)
{
    ReadOutcome read;
    read.error = outcome.error;
    if (outcome.value) {
        if constexpr (std::is_same_v<T, QList<QJsonObject>>)
            read.value = arrayOf(*outcome.value);
        else
            read.value = *outcome.value;
    }
    return read;
}

ReadOutcome read(ManagementDevice &d, const QString &kind)
{
    if (kind == u"sales")
        return outcomeFrom(outcomeOf(d.api->sales()));
    if (kind == u"inventory")
        return outcomeFrom(outcomeOf(d.api->inventory()));
    if (kind == u"reports")
        return outcomeFrom(outcomeOf(d.api->reports()));
    if (kind == u"dashboard")
        return outcomeFrom(outcomeOf(d.api->dashboard()));
    return outcomeFrom(outcomeOf(d.api->profile()));
}

QString pathOf(const QString &kind)
{
    return kApi + kind;
}

// A local copy that no server answer looks like.
void seedLocal(ManagementDevice &d)
{
    const QString soldAt = korvi::time::formatUtcMillis(d.clock.now().addSecs(-3600));
    await(d.db().replaceSales(QJsonArray{
        QJsonObject{{"id", kLocalId}, {"customer_name", kLocal}, {"sold_at", soldAt}, {"total_iqd", 1000}}}));
    await(d.db().replaceInventory(
        QJsonArray{QJsonObject{{"id", kLocalId}, {"product_name", kLocal}, {"stock_quantity", 3}}}));
    await(d.db().setMeta(QStringLiteral("reports"), QJsonObject{{"marker", kLocal}}));
    await(d.db().setMeta(QStringLiteral("dashboard"), QJsonObject{{"marker", kLocal}}));
    await(d.db().setMeta(QStringLiteral("profile"), QJsonObject{{"name_ar", kLocal}}));
}

// What the local copy holds for the read, in the read's own shape.
QJsonValue cached(ManagementDevice &d, const QString &kind)
{
    QList<QJsonObject> rows;
    if (kind == u"sales")
        rows = await(d.db().sales());
    else if (kind == u"inventory")
        rows = await(d.db().inventory());
    else
        return await(d.db().getMeta(kind));
    // Without the database's own bookkeeping field.
    for (QJsonObject &row : rows)
        row.remove(QStringLiteral("offline_sync_state"));
    return arrayOf(rows);
}

bool isLocal(const QString &kind, const QJsonValue &value)
{
    if (value.isArray()) {
        const QJsonArray rows = value.toArray();
        return rows.size() == 1 && rows[0].toObject().value(QStringLiteral("id")).toInteger() == kLocalId;
    }
    const QJsonObject object = value.toObject();
    return object.value(kind == u"profile" ? QStringLiteral("name_ar") : QStringLiteral("marker"))
               .toString() == kLocal;
}

bool isServer(const QString &kind, const QJsonValue &value);

// The local copy after a server answer was stored: for inventory, server
// rows beside what the answer could not cover (a full answer deletes
// nothing, see rowLimit); for the rest, the server's answer alone.
bool holdsServerAnswer(const QString &kind, const QJsonValue &value)
{
    if (kind != u"inventory")
        return isServer(kind, value);
    for (const QJsonValue &row : value.toArray()) {
        if (row.toObject().value(QStringLiteral("id")).toInteger() != kLocalId)
            return true;
    }
    return false;
}

// The server's own answer: demo data, nothing of the local copy.
bool isServer(const QString &kind, const QJsonValue &value)
{
    if (value.isArray()) {
        const QJsonArray rows = value.toArray();
        if (rows.isEmpty())
            return false;
        for (const QJsonValue &row : rows) {
            if (row.toObject().value(QStringLiteral("id")).toInteger() == kLocalId)
                return false;
        }
        return true;
    }
    const QJsonObject object = value.toObject();
    if (kind == u"profile")
        return object.value(QStringLiteral("name_ar")).toString() == QStringLiteral("صيدلية الشفاء");
    return !object.isEmpty() && !object.contains(QStringLiteral("marker"));
}

QJsonObject statusFault(const QString &path, int status, const QByteArray &body = {})
{
    QJsonObject extra{{"status", status}};
    if (!body.isEmpty())
        extra.insert(QStringLiteral("body"), QString::fromUtf8(body));
    return DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("status"), extra);
}

const QStringList kReads{QStringLiteral("sales"), QStringLiteral("inventory"), QStringLiteral("reports"),
                         QStringLiteral("dashboard"), QStringLiteral("profile")};

} // namespace

Q_DECLARE_METATYPE(korvi::services::ManagementInventoryQuery)
Q_DECLARE_METATYPE(korvi::services::ManagementDateRange)

class TestE2ePharmacyManagementReads final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // Enough items that one answer cannot hold them all.
        m_server = std::make_unique<DevServer>(
            DevServer::Seed::Demo, QStringList{QStringLiteral("--demo-items"), QStringLiteral("20000")});
        QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    }

    void init()
    {
        QVERIFY(m_server->clearFaults());
        QVERIFY(m_server->clearJournal());
    }

    // Before the first reachability check a read with local data answers
    // from it at once, even while the server sits on the request; its
    // background refresh then stores the server's answer where the read
    // caches at all.
    void localFirstBeforeTheFirstCheck_data()
    {
        QTest::addColumn<QString>("kind");
        for (const QString &kind : kReads)
            QTest::newRow(qPrintable(kind)) << kind;
    }

    void localFirstBeforeTheFirstCheck()
    {
        QFETCH(QString, kind);
        // The refresh must outlast the server's delay: a limit that grows
        // with the machine's load (nothing here ends by a limit).
        korvi::services::PharmacyManagementLimits limits = ManagementDevice::quickLimits();
        limits.readBeforeReachability = korvi::test::scaled(std::chrono::milliseconds(3000));
        ManagementDevice d(*m_server, limits);
        seedLocal(d);
        QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), pathOf(kind),
                                                    QStringLiteral("delay"), {{"delay_ms", 300}})));

        const ReadOutcome answer = read(d, kind);
        QVERIFY(answer.value);
        QVERIFY(isLocal(kind, *answer.value));
        QVERIFY(!d.runtime->reachabilityKnown());

        // The refresh replaces the copy with the server's answer.
        QTRY_VERIFY_WITH_TIMEOUT(holdsServerAnswer(kind, cached(d, kind)), 30000);
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
    }

    // Dated reports before the check answer from the local report of the
    // cached sales, and their refresh stores nothing; without cached sales
    // they ask the server even though an undated report is cached.
    void datedReportsBeforeTheFirstCheck()
    {
        ManagementDevice d(*m_server);
        seedLocal(d);
        const QString today =
            d.clock.now().toTimeZone(QTimeZone::systemTimeZone()).date().toString(Qt::ISODate);
        const ManagementDateRange range{today, today};

        auto expectedTask = d.runtime->caches().localReports(today, today);
        const auto expected = outcomeOf(std::move(expectedTask));
        const auto local = outcomeOf(d.api->reports(range));
        QVERIFY(!local.error);
        QCOMPARE(*local.value, *expected.value);
        QTRY_COMPARE(d.runtime->activeScopedWork(), 0);
        QTRY_COMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        QVERIFY(isLocal(QStringLiteral("reports"), cached(d, QStringLiteral("reports"))));

        await(d.db().replaceSales(QJsonArray()));
        const auto remote = outcomeOf(d.api->reports(range));
        QVERIFY(!remote.error);
        QVERIFY(isServer(QStringLiteral("reports"), *remote.value));
        QVERIFY(isLocal(QStringLiteral("reports"), cached(d, QStringLiteral("reports"))));
    }

    // A switch asked for while a refresh is in flight waits for it; the
    // answer lands in the copy of the pharmacy that asked, never in the
    // new pharmacy's.
    void aRefreshNeverStoresIntoAnotherPharmacy()
    {
        ManagementDevice d(*m_server);
        seedLocal(d);
        QVERIFY(
            m_server->armFault(DevServer::fault(QStringLiteral("GET"), pathOf(QStringLiteral("inventory")),
                                                QStringLiteral("delay"), {{"delay_ms", 300}})));
        const ReadOutcome answer = read(d, QStringLiteral("inventory"));
        QVERIFY(isLocal(QStringLiteral("inventory"), *answer.value));
        const auto transition = started(d.runtime->activatePharmacy(ManagementDevice::otherPharmacyId,
                                                                    ManagementDevice::permissions(), d.token,
                                                                    ManagementDevice::userId));
        QTRY_VERIFY_WITH_TIMEOUT(transition->finished, 10000);
        QVERIFY(!transition->error);
        QCOMPARE(cached(d, QStringLiteral("inventory")).toArray().size(), 0);

        const auto back =
            started(d.runtime->activatePharmacy(ManagementDevice::pharmacyId, ManagementDevice::permissions(),
                                                d.token, ManagementDevice::userId));
        QTRY_VERIFY(back->finished);
        QVERIFY(holdsServerAnswer(QStringLiteral("inventory"), cached(d, QStringLiteral("inventory"))));
    }

    // Before the check with nothing local the read asks the server under
    // the short limit; when that passes it answers what the empty copy
    // gives.
    void beforeTheFirstCheckWithoutLocalData_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("serverSlow");
        for (const QString &kind : kReads) {
            QTest::newRow(qPrintable(kind + QStringLiteral(", server answers"))) << kind << false;
            QTest::newRow(qPrintable(kind + QStringLiteral(", beyond the short limit"))) << kind << true;
        }
    }

    void beforeTheFirstCheckWithoutLocalData()
    {
        QFETCH(QString, kind);
        QFETCH(bool, serverSlow);
        ManagementDevice d(*m_server);
        if (serverSlow) {
            // Longer than the short limit, shorter than the normal one.
            QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), pathOf(kind),
                                                        QStringLiteral("delay"), {{"delay_ms", 1200}})));
        }
        const ReadOutcome answer = read(d, kind);
        if (!serverSlow) {
            QVERIFY(answer.value);
            QVERIFY(isServer(kind, *answer.value));
            QTRY_VERIFY_WITH_TIMEOUT(holdsServerAnswer(kind, cached(d, kind)), 30000);
            return;
        }
        if (kind == u"profile") {
            const auto error = answer.apiError();
            QVERIFY(error);
            QCOMPARE(error->message(), QStringLiteral("لا توجد نسخة محلية لبيانات الصيدلية."));
            QVERIFY(!error->statusCode());
            return;
        }
        QVERIFY(answer.value);
        if (kind == u"sales" || kind == u"inventory") {
            QCOMPARE(answer.value->toArray().size(), 0);
        } else {
            auto localTask = kind == u"reports" ? d.runtime->caches().localReports()
                                                : d.runtime->caches().localDashboard();
            const auto local = outcomeOf(std::move(localTask));
            QCOMPARE(answer.value->toObject(), *local.value);
        }
    }

    // After the first check the server answers; a time-out, a lost
    // connection, 408, 429, 5xx and a 2xx page that is not the server's
    // JSON fall back to the local copy and leave it as it was; any other
    // refusal reaches the caller with the server's first text.
    void afterTheFirstCheck_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("fallsBack");
        QTest::addColumn<int>("status");
        const QStringList faults{QStringLiteral("none"),       QStringLiteral("time-out"),
                                 QStringLiteral("connection"), QStringLiteral("408"),
                                 QStringLiteral("429"),        QStringLiteral("500"),
                                 QStringLiteral("503"),        QStringLiteral("portal page"),
                                 QStringLiteral("422"),        QStringLiteral("404")};
        for (const QString &kind : kReads) {
            for (const QString &fault : faults) {
                const bool refused = fault == u"422" || fault == u"404";
                QTest::newRow(qPrintable(kind + QStringLiteral(", ") + fault))
                    << kind << fault << (!refused && fault != u"none") << (refused ? fault.toInt() : 0);
            }
        }
    }

    void afterTheFirstCheck()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QFETCH(bool, fallsBack);
        QFETCH(int, status);
        // The limits and the delay that must pass them grow together on a
        // busy machine.
        using korvi::test::scaled;
        ManagementDevice d(*m_server,
                           {scaled(std::chrono::milliseconds(700)), scaled(std::chrono::milliseconds(700)),
                            scaled(std::chrono::milliseconds(1500))});
        QVERIFY(d.start(true));
        seedLocal(d);
        const QString path = pathOf(kind);
        if (fault == u"time-out")
            QVERIFY(m_server->armFault(DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("delay"),
                                                        {{"delay_ms", korvi::test::scaledMs(1500)}})));
        else if (fault == u"connection")
            // Qt itself sends a read again once when its connection drops.
            QVERIFY(m_server->armFault(
                DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("close_before"), {}, 3)));
        else if (fault == u"portal page")
            QVERIFY(m_server->armFault(
                DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("non_json"))));
        else if (fault == u"422")
            QVERIFY(m_server->armFault(statusFault(
                path, 422,
                R"({"message": "البيانات المدخلة غير صالحة.", "errors": {"date_to": ["النص الأول"], "a": ["الثاني"]}})")));
        else if (fault != u"none")
            QVERIFY(m_server->armFault(statusFault(path, fault.toInt(), R"({"message": "رسالة الخادم"})")));

        const ReadOutcome answer = read(d, kind);
        if (fault != u"connection")
            QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        if (status != 0) {
            const auto error = answer.apiError();
            QVERIFY(error);
            QCOMPARE(error->statusCode(), std::optional<int>(status));
            QCOMPARE(error->message(),
                     status == 422 ? QStringLiteral("النص الأول") : QStringLiteral("رسالة الخادم"));
            QVERIFY(isLocal(kind, cached(d, kind)));
            return;
        }
        QVERIFY(answer.value);
        if (fallsBack) {
            QVERIFY(isLocal(kind, *answer.value));
            QVERIFY(isLocal(kind, cached(d, kind)));
        } else {
            QVERIFY(isServer(kind, *answer.value));
            QVERIFY(holdsServerAnswer(kind, cached(d, kind)));
        }
    }

    // A read that times out takes the server for unreachable at once, so
    // the next read is served locally without being sent, and a check
    // starts at once: a server that still answers it was only slow.
    void aTimedOutReadDecidesAtOnce_data()
    {
        QTest::addColumn<bool>("probeAnswers");
        QTest::newRow("server hangs") << false;
        QTest::newRow("server was only slow") << true;
    }

    void aTimedOutReadDecidesAtOnce()
    {
        QFETCH(bool, probeAnswers);
        ManagementDevice d(*m_server, {std::chrono::milliseconds(700), std::chrono::milliseconds(700),
                                       std::chrono::milliseconds(1500)});
        QVERIFY(d.start(true));
        seedLocal(d);
        const int checksBefore = d.probe->calls();
        d.probe->setAnswer(probeAnswers);
        QVERIFY(
            m_server->armFault(DevServer::fault(QStringLiteral("GET"), pathOf(QStringLiteral("inventory")),
                                                QStringLiteral("delay"), {{"delay_ms", 1500}}, 5)));

        const ReadOutcome first = read(d, QStringLiteral("inventory"));
        QVERIFY(first.value && isLocal(QStringLiteral("inventory"), *first.value));
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
        QTRY_VERIFY(d.probe->calls() > checksBefore);
        if (probeAnswers) {
            QTRY_VERIFY(!d.runtime->serverKnownUnavailable());
            return;
        }
        QVERIFY(d.runtime->serverKnownUnavailable());
        QCOMPARE(d.runtime->status().value().outcome(), korvi::offline::OfflineSyncOutcome::Offline);
        const ReadOutcome second = read(d, QStringLiteral("sales"));
        QVERIFY(second.value && isLocal(QStringLiteral("sales"), *second.value));
        QCOMPARE(korvi::test::managementTrail(*m_server).size(), 1);
    }

    // A prompt inventory read that the server keeps waiting is answered by
    // the local copy once the client's patience has passed, when the copy
    // holds records for it; the server's read runs on, and its time-out
    // still takes the server for unreachable. Without local records for
    // it, a prompt read waits for the server's answer.
    void aPromptReadTheServerKeepsWaitingIsAnsweredLocally()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        seedLocal(d);
        d.probe->setAnswer(false);
        const QString path = pathOf(QStringLiteral("inventory"));
        const auto answers = [this, &path] {
            QStringList states;
            for (const QJsonValue &value : m_server->journal()) {
                const QJsonObject entry = value.toObject();
                if (entry.value(QStringLiteral("path")).toString() == path)
                    states.append(entry.value(QStringLiteral("delayed_answer")).toString());
            }
            return states;
        };

        // The copy holds nothing for this barcode: the server's answer,
        // which comes within the read limit.
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("delay"), {{"delay_ms", 600}})));
        ManagementInventoryQuery byCode;
        byCode.barcode = m_server->serverItem(1001).value(QStringLiteral("barcode")).toString();
        byCode.prompt = true;
        QVERIFY(!byCode.barcode.isEmpty());
        const auto waited = started(d.api->inventory(byCode));
        QTRY_COMPARE(answers(), QStringList{QStringLiteral("held")});
        d.scheduler.advance(d.limits.promptAnswer);
        QTRY_VERIFY(waited->finished);
        QVERIFY(waited->value);
        QVERIFY(isServer(QStringLiteral("inventory"), arrayOf(*waited->value)));
        QCOMPARE(answers(), QStringList{QStringLiteral("sent")});

        // The copy holds records: they answer while the server holds its
        // answer past the read limit.
        QVERIFY(m_server->clearJournal());
        QVERIFY(m_server->armFault(
            DevServer::fault(QStringLiteral("GET"), path, QStringLiteral("delay"), {{"delay_ms", 4000}})));
        ManagementInventoryQuery all;
        all.prompt = true;
        const quint64 localBefore = d.api->localAnswers();
        const auto prompt = started(d.api->inventory(all));
        QTRY_COMPARE(answers(), QStringList{QStringLiteral("held")});
        d.scheduler.advance(d.limits.promptAnswer);
        QTRY_VERIFY(prompt->finished);
        QVERIFY(prompt->value);
        QVERIFY(isLocal(QStringLiteral("inventory"), arrayOf(*prompt->value)));
        QCOMPARE(d.api->localAnswers(), localBefore + 1);
        QCOMPARE(answers(), QStringList{QStringLiteral("held")});
        QVERIFY(!d.runtime->serverKnownUnavailable());
        // The read it left running ends in its time-out.
        QTRY_VERIFY_WITH_TIMEOUT(d.runtime->serverKnownUnavailable(), 10000);
        QVERIFY(isLocal(QStringLiteral("inventory"), cached(d, QStringLiteral("inventory"))));
    }

    // While the server is known to be unreachable nothing is sent and the
    // local copy answers.
    void knownUnreachableSendsNothing()
    {
        ManagementDevice d(*m_server);
        QVERIFY(d.start(false));
        seedLocal(d);
        for (const QString &kind : kReads) {
            const ReadOutcome answer = read(d, kind);
            QVERIFY2(answer.value && isLocal(kind, *answer.value), qPrintable(kind));
        }
        QCOMPARE(korvi::test::managementTrail(*m_server), QStringList());
    }

    // The query each read sends, and that no filtered answer (nor one that
    // may be cut short by a small limit) replaces the local copy.
    void filteredReads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<ManagementInventoryQuery>("inventory");
        QTest::addColumn<ManagementDateRange>("dates");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("cachesAnswer");

        const ManagementDateRange none;
        const ManagementInventoryQuery all;
        const auto inventory = [&](const char *tag, ManagementInventoryQuery q, const QString &query,
                                   bool caches) {
            QTest::newRow(tag) << QStringLiteral("inventory") << q << none << query << caches;
        };
        ManagementInventoryQuery q = all;
        q.query = QStringLiteral("  ");
        inventory("blank text counts as none", q, QStringLiteral("limit=200"), true);
        q = all;
        q.limit = 500;
        inventory("limit above the ceiling", q, QStringLiteral("limit=200"), true);
        q = all;
        q.limit = 5;
        inventory("limit below the floor", q, QStringLiteral("limit=10"), false);
        q = all;
        q.limit = 40;
        inventory("small limit", q, QStringLiteral("limit=40"), false);
        q = all;
        q.query = QStringLiteral(" بنادول ");
        q.barcode = QStringLiteral(" 629 ");
        q.lowStock = true;
        q.expiringDays = 30;
        inventory(
            "every filter", q,
            QStringLiteral("q=%D8%A8%D9%86%D8%A7%D8%AF%D9%88%D9%84&barcode=629&low_stock=1&expiring_days=30&"
                           "limit=200"),
            false);
        QTest::newRow("sales from a date") << QStringLiteral("sales") << all
                                           << ManagementDateRange{QStringLiteral("2026-01-01"), std::nullopt}
                                           << QStringLiteral("date_from=2026-01-01") << false;
        QTest::newRow("sales to a date") << QStringLiteral("sales") << all
                                         << ManagementDateRange{std::nullopt, QStringLiteral("2099-12-31")}
                                         << QStringLiteral("date_to=2099-12-31") << false;
        QTest::newRow("dated reports")
            << QStringLiteral("reports") << all
            << ManagementDateRange{QStringLiteral("2026-01-01"), QStringLiteral("2099-12-31")}
            << QStringLiteral("date_from=2026-01-01&date_to=2099-12-31") << false;
    }

    void filteredReads()
    {
        QFETCH(QString, kind);
        QFETCH(ManagementInventoryQuery, inventory);
        QFETCH(ManagementDateRange, dates);
        QFETCH(QString, query);
        QFETCH(bool, cachesAnswer);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        seedLocal(d);
        ReadOutcome answer;
        if (kind == u"inventory")
            answer = outcomeFrom(outcomeOf(d.api->inventory(inventory)));
        else if (kind == u"sales")
            answer = outcomeFrom(outcomeOf(d.api->sales(dates)));
        else
            answer = outcomeFrom(outcomeOf(d.api->reports(dates)));
        QVERIFY(answer.value);
        QCOMPARE(korvi::test::managementTrail(*m_server),
                 QStringList{QStringLiteral("GET /pharmacy/management/") + kind + QLatin1Char('?') + query +
                             QLatin1Char('&') + kOrganization});
        QVERIFY(!isLocal(kind, *answer.value));
        QCOMPARE(isLocal(kind, cached(d, kind)), !cachesAnswer);
    }

    // An unfiltered answer that fills the row limit may be only part of the
    // list: it adds and updates rows but deletes none. One with fewer rows
    // is the whole list and replaces the copy.
    void rowLimit_data()
    {
        QTest::addColumn<qint64>("pharmacy");
        QTest::addColumn<bool>("complete");
        QTest::newRow("20,000 items, 200 answered") << ManagementDevice::pharmacyId << false;
        QTest::newRow("32 items, all answered") << ManagementDevice::otherPharmacyId << true;
    }

    void rowLimit()
    {
        QFETCH(qint64, pharmacy);
        QFETCH(bool, complete);
        ManagementDevice d(*m_server, ManagementDevice::quickLimits(), pharmacy);
        QVERIFY(d.start(true));
        seedLocal(d);
        const auto answer = outcomeOf(d.api->inventory());
        QVERIFY(!answer.error);
        const qsizetype answered = answer.value->size();
        QCOMPARE(answered, complete ? qsizetype(32) : qsizetype(200));
        const QJsonArray copy = cached(d, QStringLiteral("inventory")).toArray();
        bool localKept = false;
        for (const QJsonValue &row : copy)
            localKept = localKept || row.toObject().value(QStringLiteral("id")).toInteger() == kLocalId;
        QCOMPARE(localKept, !complete);
        QCOMPARE(copy.size(), complete ? answered : answered + 1);
    }

    // A list read whose "data" is not a list of records is not the server's
    // answer (a proxy's own JSON): the copy answers it, the answer says it
    // came from the copy, and the copy keeps what it held.
    void malformedListsFallBackToTheCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("body");
        for (const QString &kind : {QStringLiteral("sales"), QStringLiteral("inventory")}) {
            for (const QString &body : {QStringLiteral("{}"), QStringLiteral("{\"data\": [1, 2]}"),
                                        QStringLiteral("{\"data\": {\"id\": 7}}")})
                QTest::newRow(qPrintable(kind + QStringLiteral(", ") + body)) << kind << body;
        }
    }

    void malformedListsFallBackToTheCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, body);
        ManagementDevice d(*m_server);
        QVERIFY(d.start(true));
        seedLocal(d);
        QVERIFY(m_server->armFault(statusFault(pathOf(kind), 200, body.toUtf8())));
        const auto answer = outcomeOf(kind == u"sales" ? d.api->readSales() : d.api->readInventory());
        QVERIFY(!answer.error);
        QVERIFY(answer.value);
        QCOMPARE(answer.value->source, korvi::FigureSource::LocalCopy);
        QVERIFY(isLocal(kind, arrayOf(answer.value->value)));
        QVERIFY(isLocal(kind, cached(d, kind)));
    }
};

QTEST_GUILESS_MAIN(TestE2ePharmacyManagementReads)
#include "tst_e2e_pharmacy_management_reads.moc"
