// The management client's helpers that need no server: the local calendar
// day filter of cached sales and the report inside a reports answer.
#include "app/services/pharmacy_management_api.h"

#include <QJsonArray>
#include <QtTest>

using korvi::services::filterManagementSalesByDate;
using korvi::services::normalizeManagementReportPayload;

namespace {

// The zone is handed to the filter by name, so the expected days do not depend on the time zone of
// the machine running the test.
const QTimeZone kBaghdad("Asia/Baghdad");

QList<QJsonObject> cachedSales()
{
    return {
        {{"id", 1}, {"sold_at", "2026-03-10T21:30:00Z"}},      // 11 March, 00:30 in Baghdad
        {{"id", 2}, {"sold_at", "2026-03-10T20:59:59.999Z"}},  // 10 March, 23:59
        {{"id", 3}, {"sold_at", "2026-03-10T00:30:00+03:00"}}, // 10 March, 00:30
        {{"id", 4}},                                           // no time
        {{"id", 5}, {"sold_at", "أمس"}},                       // unreadable
        {{"id", 6}, {"sold_at", "2026-03-09T21:00:00Z"}},      // 10 March, 00:00
        {{"id", 7}, {"sold_at", "2026-03-09T20:59:59Z"}},      // 9 March, 23:59:59
        {{"id", 8}, {"sold_at", "2026-03-10 12:00:00"}},       // a local time without zone
    };
}

// Keeps the order of the sales, so comparing the ids also shows that the filter does not reorder
// what it keeps.
QList<qint64> idsOf(const QList<QJsonObject> &sales)
{
    QList<qint64> ids;
    for (const QJsonObject &sale : sales)
        ids.append(sale.value(QStringLiteral("id")).toInteger());
    return ids;
}

} // namespace

// Makes the optional text known to QVariant, which holds the values of test columns. It has to
// stand before the first use in addColumn.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPharmacyManagementApi final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void salesOfLocalDays_data()
    {
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<std::optional<QString>>("to");
        QTest::addColumn<QList<qint64>>("kept");
        using Text = std::optional<QString>;

        // Without a bound the sales with no time or an unreadable one stay too. Once a bound is in
        // force, ids 4 and 5 drop out.
        QTest::newRow("no bound keeps everything")
            << Text() << Text() << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("unreadable bounds are no bounds")
            << Text(QStringLiteral("x")) << Text(QStringLiteral("")) << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        // 10 March in Baghdad runs from 21:00 UTC on the 9th up to, but not including, 21:00 UTC
        // on the 10th. Sale 6 lies exactly on the start and is kept, sale 2 is one millisecond
        // before the end, and sale 1 at 21:30 belongs to the next day.
        QTest::newRow("one local day") << Text(QStringLiteral("2026-03-10"))
                                       << Text(QStringLiteral("2026-03-10")) << QList<qint64>{2, 3, 6, 8};
        QTest::newRow("blanks around the dates")
            << Text(QStringLiteral(" 2026-03-10 ")) << Text(QStringLiteral("2026-03-10\n"))
            << QList<qint64>{2, 3, 6, 8};
        // Each bound is judged by itself: the unreadable lower one is ignored and the upper one
        // still applies. It includes the whole of 9 March, so sale 7 stays.
        QTest::newRow("upper bound only when the lower is unreadable")
            << Text(QStringLiteral("tomorrow")) << Text(QStringLiteral("2026-03-09")) << QList<qint64>{7};
        QTest::newRow("from a day on") << Text(QStringLiteral("2026-03-11")) << Text() << QList<qint64>{1};
        // A bound with a zone names the day of its UTC date.
        QTest::newRow("bound given as a UTC time")
            << Text(QStringLiteral("2026-03-10T23:00:00Z")) << Text(QStringLiteral("2026-03-10T23:00:00Z"))
            << QList<qint64>{2, 3, 6, 8};
    }

    void salesOfLocalDays()
    {
        QFETCH(std::optional<QString>, from);
        QFETCH(std::optional<QString>, to);
        QFETCH(QList<qint64>, kept);
        QCOMPARE(idsOf(filterManagementSalesByDate(cachedSales(), from, to, kBaghdad)), kept);
    }

    void reportInsideItsAnswer_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QJsonObject>("report");
        const QJsonObject report{{"total_sales_iqd", 1500}};
        // When data is an object, it alone is the report, and what stands beside it, such as
        // message, is dropped.
        QTest::newRow("under data") << QJsonObject{{"data", report}, {"message", "ok"}} << report;
        QTest::newRow("the answer itself") << report << report;
        // A list under data is not taken for the report. The whole answer is returned instead,
        // data included.
        QTest::newRow("data not an object") << QJsonObject{{"data", QJsonArray{1}}, {"total", 2}}
                                            << QJsonObject{{"data", QJsonArray{1}}, {"total", 2}};
    }

    void reportInsideItsAnswer()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QJsonObject, report);
        QCOMPARE(normalizeManagementReportPayload(payload), report);
    }
};

QTEST_GUILESS_MAIN(TestPharmacyManagementApi)
#include "tst_pharmacy_management_api.moc"
