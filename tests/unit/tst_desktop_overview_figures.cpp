// The dashboard's figures from server records, on a fixed clock. CTest runs
// this with TZ=Asia/Baghdad (UTC+3, no daylight saving), so the local day
// of a UTC time differs from its UTC day in the evening.
#include "app/screens/overview/desktop_overview_figures.h"

#include <QJsonArray>
#include <QtTest>

#include <limits>

using namespace korvi::overview;

namespace {

// Has to name the same zone as the one initTestCase() demands: most calls below pass no zone of
// their own, yet their clock is built in this one.
const QTimeZone kBaghdad("Asia/Baghdad");

QDateTime baghdad(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), kBaghdad);
}

// Builds a record with the server's field names. An empty soldAt leaves the sale without a usable
// time, which is enough for figures that do not look at the day, such as the payment breakdown.
QJsonObject sale(const QString &soldAt, qint64 total, const QString &method = QStringLiteral("cash"))
{
    return QJsonObject{{"sold_at", soldAt}, {"total_iqd", total}, {"payment_method", method}};
}

// Keeps the order of the points, so comparing the result checks the sorting or the sequence of
// days along with the labels.
QStringList labelsOf(const QList<ChartValue> &points)
{
    QStringList labels;
    for (const ChartValue &point : points)
        labels.append(point.label);
    return labels;
}

QList<qint64> valuesOf(const QList<ChartValue> &points)
{
    QList<qint64> values;
    for (const ChartValue &point : points)
        values.append(point.value);
    return values;
}

} // namespace

class TestDesktopOverviewFigures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before the other slots, and if it fails none of them runs, so a wrong zone
    // shows up as one clear failure instead of many shifted days.
    void initTestCase()
    {
        // The table below relies on the zone CTest sets.
        QCOMPARE(QTimeZone::systemTimeZone().id(), QByteArray("Asia/Baghdad"));
    }

    // Both ends of the range count, so it starts days - 1 before today: 7 March less 6 days is 1
    // March.
    void periodRange_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("7 days from six days back") << 7 << QDate(2026, 3, 7) << "2026-03-01"
                                                   << "2026-03-07";
        QTest::newRow("30 days across a month") << 30 << QDate(2026, 3, 10) << "2026-02-09"
                                                << "2026-03-10";
        // 89 days back from 15 January: 15 reach 31 December, 61 more reach 31 October, and the
        // last 13 reach 18 October.
        QTest::newRow("90 days across a year") << 90 << QDate(2026, 1, 15) << "2025-10-18"
                                               << "2026-01-15";
        // Six days back from 5 March passes 29 February, so the start is 28 February; in a common
        // year it would be 27 February.
        QTest::newRow("leap day") << 7 << QDate(2028, 3, 5) << "2028-02-28"
                                  << "2028-03-05";
    }
    void periodRange()
    {
        QFETCH(int, days);
        QFETCH(QDate, today);
        QFETCH(QString, from);
        QFETCH(QString, to);
        // The qualified name is needed: inside the class, plain periodRange finds this slot, which
        // hides the function from the namespace. The same holds for the other slots named after
        // what they test.
        const PeriodRange range = korvi::overview::periodRange(days, today);
        QCOMPARE(range.dateFrom, from);
        QCOMPARE(range.dateTo, to);
    }

    // The trend has 7 buckets for each period tested, and the last one ends today. A bucket spans
    // 1, 5 or 13 days for periods of 7, 30 and 90, which is the period divided by 7 and rounded
    // up. Each label is the first day of its bucket.
    void trendBuckets()
    {
        const QDateTime now = baghdad(2026, 3, 31);
        const QList<QJsonObject> sales = {
            sale("2026-03-31T08:00:00+03:00", 100),
            sale("2026-03-27T08:00:00+03:00", 20),    // first day of the last bucket
            sale("2026-03-26T08:00:00+03:00", 3),     // last day of the bucket before
            sale("2026-02-25T08:00:00+03:00", 4000),  // 34 days back: the oldest bucket
            sale("2026-02-24T08:00:00+03:00", 50000), // before the oldest bucket
            QJsonObject{{"total_iqd", 999}},          // no sale time: counts nowhere
        };

        // One day per bucket, so the oldest is 25 March and both February sales fall outside.
        const QList<ChartValue> weekly = salesTrend(sales, 7, now);
        QCOMPARE(labelsOf(weekly), (QStringList{"25/3", "26/3", "27/3", "28/3", "29/3", "30/3", "31/3"}));
        QCOMPARE(valuesOf(weekly), (QList<qint64>{0, 3, 20, 0, 0, 0, 100}));

        // 7 buckets of 5 days cover 35 days, not 30, which is why the sale 34 days back still
        // counts. The last bucket runs from 27 to 31 March and holds 20 + 100 = 120; the sale of
        // 26 March stays in the one before.
        const QList<ChartValue> monthly = salesTrend(sales, 30, now);
        QCOMPARE(labelsOf(monthly), (QStringList{"25/2", "2/3", "7/3", "12/3", "17/3", "22/3", "27/3"}));
        QCOMPARE(valuesOf(monthly), (QList<qint64>{4000, 0, 0, 0, 0, 3, 120}));

        const QList<ChartValue> quarter = salesTrend(sales, 90, now);
        QCOMPARE(quarter.size(), 7);
        // 7 buckets of 13 days: the oldest starts 90 days back.
        QCOMPARE(quarter.first().label, QStringLiteral("31/12"));
        // The last bucket includes today, so it starts 12 days back, not 13: 31 - 12 = 19.
        QCOMPARE(quarter.last().label, QStringLiteral("19/3"));
    }

    void utcEveningCountsOnNextLocalDay()
    {
        const QDateTime now = baghdad(2026, 3, 5, 10);
        // In Baghdad 22:30 UTC is 01:30 on 5 March, while 20:59 UTC is 23:59 on 4 March, the last
        // minute of the day before. Taken by UTC day, both would fall on 4 March.
        const QList<QJsonObject> sales = {sale("2026-03-04T22:30:00Z", 700),
                                          sale("2026-03-04T20:59:00Z", 11)};
        const QList<ChartValue> trend = salesTrend(sales, 7, now);
        QCOMPARE(trend.last().label, QStringLiteral("5/3"));
        QCOMPARE(trend.last().value, qint64(700));
        QCOMPARE(trend[5].value, qint64(11));

        DesktopSnapshot snapshot;
        snapshot.sales = sales;
        // The daily figures have to split the days as the trend does: only the 700 is today's,
        // while the period total holds both, 700 + 11 = 711.
        const DailyFigures daily = dailyFigures(snapshot, now);
        QCOMPARE(daily.todayCount, qint64(1));
        QCOMPARE(daily.todayTotal, qint64(700));
        QCOMPARE(daily.periodTotal, qint64(711));
    }

    void daylightSavingKeepsDaysConsecutive()
    {
        // Berlin moves its clocks on 29 March 2026; the range and the buckets
        // still step one calendar day at a time.
        const QTimeZone berlin("Europe/Berlin");
        // Half past midnight exposes steps of 24 hours: 48 hours before this moment is 23:30 on 28
        // March, because the 29th had only 23 hours. Stepping that way would skip the 29th.
        const QDateTime now(QDate(2026, 3, 31), QTime(0, 30), berlin);
        const QList<QJsonObject> sales = {sale("2026-03-29T00:30:00+01:00", 5),
                                          sale("2026-03-30T23:30:00+02:00", 7)};
        // The zone is passed because the system's own is Baghdad, where 23:30+02:00 on the 30th is
        // already 00:30 on the 31st. Without it the 7 would land in the last bucket.
        const QList<ChartValue> trend = salesTrend(sales, 7, now, berlin);
        QCOMPARE(labelsOf(trend), (QStringList{"25/3", "26/3", "27/3", "28/3", "29/3", "30/3", "31/3"}));
        QCOMPARE(valuesOf(trend), (QList<qint64>{0, 0, 0, 0, 5, 7, 0}));
        QCOMPARE(korvi::overview::periodRange(7, now.date()).dateFrom, QStringLiteral("2026-03-25"));
        const QList<ChartValue> monthly = salesTrend(sales, 30, now, berlin);
        // Labels carry no year, so 2026 is added before parsing; that works because all the
        // buckets lie in that one year. The gaps must stay at 5 days both across the end of
        // February and across the clock change.
        for (qsizetype i = 1; i < monthly.size(); ++i) {
            const QDate previous = QDate::fromString(monthly[i - 1].label + "/2026", "d/M/yyyy");
            const QDate current = QDate::fromString(monthly[i].label + "/2026", "d/M/yyyy");
            QCOMPARE(previous.daysTo(current), qint64(5));
        }
    }

    // The last point is compared with the mean of the earlier ones. Days without sales are left
    // out of that mean: in the first row it is (100000 + 200000) / 2 = 150000, level with the last
    // point, while counting the four zeros would make it 50000 and the result +200%.
    void delta_data()
    {
        QTest::addColumn<QList<qint64>>("points");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("positive");
        QTest::newRow("level with the mean")
            << QList<qint64>{0, 0, 0, 0, 100000, 200000, 150000} << "+0.0% عن متوسط الفترة" << true;
        // With only zeros before the last point there is no mean to divide by, so the result is
        // the text for a missing comparison and not an infinite rise.
        QTest::newRow("no earlier sales")
            << QList<qint64>{0, 0, 0, 0, 0, 0, 150000} << "لا تتوفر مقارنة سابقة" << true;
        QTest::newRow("one point") << QList<qint64>{5000} << "لا تتوفر مقارنة سابقة" << true;
        QTest::newRow("half the mean") << QList<qint64>{100, 0, 100, 50} << "-50.0% عن متوسط الفترة" << false;
        // The mean of 100 and 300 is 200, and 250 is a quarter above it.
        QTest::newRow("above the mean") << QList<qint64>{100, 300, 250} << "+25.0% عن متوسط الفترة" << true;
        // 99990 against 100000 is -0.01%. The text rounds to one decimal but keeps the sign.
        QTest::newRow("a hair below rounds to -0.0")
            << QList<qint64>{100000, 99990} << "-0.0% عن متوسط الفترة" << false;
    }
    void delta()
    {
        QFETCH(QList<qint64>, points);
        QFETCH(QString, text);
        QFETCH(bool, positive);
        QList<ChartValue> chart;
        for (qint64 value : points)
            chart.append({QString(), value});
        const std::optional<double> delta = salesDeltaPercent(chart);
        // The signed figure is kept left to right inside the Arabic line.
        const QString shown = deltaText(delta);
        // Strips the two direction marks, U+2066 and U+2069, so the table can hold plain text.
        QCOMPARE(QString(shown).remove(QChar(0x2066)).remove(QChar(0x2069)), text);
        // The marks must enclose exactly the sign, the number and the percent sign, with the
        // Arabic words outside. The expected part is cut from the row's text up to and including
        // '%', for example "+25.0%". Without a comparison there is no figure to enclose.
        if (delta)
            QVERIFY(shown.startsWith(QChar(0x2066) + text.left(text.indexOf(u'%') + 1) + QChar(0x2069)));
        // A missing comparison counts as positive. Otherwise the sign comes from the unrounded
        // value, so the -0.01% row is negative although its digits read 0.0.
        QCOMPARE(!delta || *delta >= 0, positive);
    }

    // Sums sales by payment method, largest first. An empty or missing method and cash_on_delivery
    // all count as cash: 100 + 200 + 300 + 1 = 601. A method without an Arabic label keeps its own
    // name in lower case, and only five entries are returned, so the voucher's 10 drops out.
    void paymentBreakdown()
    {
        const QList<QJsonObject> sales = {
            sale("", 100, "CASH"),  sale("", 200, ""),       sale("", 300, "cash_on_delivery"),
            sale("", 50, "Wallet"), sale("", 40, "card"),    sale("", 30, "deferred"),
            sale("", 20, "mixed"),  sale("", 10, "voucher"), QJsonObject{{"total_iqd", 1}},
        };
        const QList<ChartValue> breakdown = korvi::overview::paymentBreakdown(sales);
        QCOMPARE(labelsOf(breakdown), (QStringList{"نقدي", "wallet", "بطاقة", "آجل", "مختلط"}));
        QCOMPARE(valuesOf(breakdown), (QList<qint64>{601, 50, 40, 30, 20}));
        QCOMPARE(paymentColor(QJsonValue("CREDIT")), quint32(0xFFF0A62F));
        QCOMPARE(paymentColor(QJsonValue()), quint32(0xFF1F9D75));
        // The total adds up the entries of the breakdown, not the sales: 601 + 50 + 40 + 30 + 20 =
        // 741, without the voucher's 10.
        QCOMPARE(paymentTotalText(breakdown), QStringLiteral("741 د.ع"));
        // Equal sums keep the order they were first met in.
        const QList<ChartValue> tied =
            korvi::overview::paymentBreakdown({sale("", 5, "card"), sale("", 5, "cash")});
        QCOMPARE(labelsOf(tied), (QStringList{"بطاقة", "نقدي"}));
    }

    void topProducts()
    {
        // Each line takes its name and its amount from a different field, since records vary in
        // shape. Names are trimmed before merging, a quantity may arrive as text, and a line that
        // is not an object is skipped.
        const QJsonArray lines = {
            QJsonObject{{"product_name", "Panadol 500"}, {"quantity", 0}, {"line_total_iqd", 1000}},
            QJsonObject{{"name", "  Augmentin "}, {"quantity", 3}, {"sale_price_iqd", 2500}},
            QJsonObject{
                {"product", QJsonObject{{"name", "Panadol 500"}}}, {"quantity", "2"}, {"total_iqd", 3000}},
            QJsonObject{{"product_name", "   "}, {"quantity", -4}, {"subtotal_iqd", 9}},
            QJsonValue("not a line"),
            // The server's own sale lines name the product as it was sold.
            QJsonObject{{"product_name_snapshot", " Augmentin"}, {"quantity", 2}, {"line_total_iqd", 5000}},
        };
        // The second sale has text where its lines should be; it must add nothing and must not
        // disturb the first.
        const QList<TopProduct> products =
            korvi::overview::topProducts({QJsonObject{{"items", lines}}, QJsonObject{{"items", "none"}}});
        QCOMPARE(products.size(), 3);
        // Quantity 0 counts one unit; merged by name: 1 + 2.
        QCOMPARE(products[0].name, QStringLiteral("Augmentin"));
        // Quantities add up to 3 + 2. The first line has no total, so its revenue is price times
        // quantity, 3 * 2500 = 7500, and the other adds its stated 5000.
        QCOMPARE(products[0].quantity, qint64(5));
        QCOMPARE(products[0].revenue, qint64(12500));
        QCOMPARE(products[1].name, QStringLiteral("Panadol 500"));
        QCOMPARE(products[1].quantity, qint64(3));
        QCOMPARE(products[1].revenue, qint64(4000));
        QCOMPARE(products[2].name, QStringLiteral("مادة غير مسماة"));
        // A negative quantity counts as one unit, just as 0 does, and a name of blanks alone gets
        // the label for unnamed items.
        QCOMPARE(products[2].quantity, qint64(1));

        // Sums that leave the 64-bit range stop at its limit. (A number
        // beyond the range itself reads as 0, not as the limit.)
        const qint64 max = std::numeric_limits<qint64>::max();
        // The first line overflows in the multiplication, as 4 * (max / 2) is about twice the
        // limit; the second then adds max to a sum already at the limit. Both steps have to
        // saturate, since signed overflow is undefined in C++.
        const QJsonArray huge = {QJsonObject{{"name", "x"}, {"quantity", 4}, {"sale_price_iqd", max / 2}},
                                 QJsonObject{{"name", "x"}, {"quantity", 1}, {"total_iqd", max}}};
        const QList<TopProduct> saturated = korvi::overview::topProducts({QJsonObject{{"items", huge}}});
        QCOMPARE(saturated[0].revenue, max);
        // Both sales fall on the same day, so their sum has to saturate inside a single bucket.
        QCOMPARE(korvi::overview::salesTrend(
                     {sale("2026-03-05T10:00:00+03:00", max), sale("2026-03-05T11:00:00+03:00", max)}, 7,
                     baghdad(2026, 3, 5))
                     .last()
                     .value,
                 max);
    }

    void stockAlerts()
    {
        DesktopSnapshot snapshot;
        // Quantities 0, 1 and 2 against a minimum of 10: the first gives the out-of-stock status,
        // the second the low one.
        for (int i = 0; i < 3; ++i)
            snapshot.lowStock.append(QJsonObject{{"product_name", QStringLiteral("low %1").arg(i)},
                                                 {"stock_quantity", i},
                                                 {"minimum_stock_quantity", 10}});
        // Only the first entry has a date; the blank text in the others must read as no date.
        for (int i = 0; i < 10; ++i)
            snapshot.expiring.append(
                QJsonObject{{"product_name", QStringLiteral("exp %1").arg(i)},
                            {"expiry_date", i == 0 ? QString("2026-04-01") : QString(" ")}});
        const QList<StockAlert> rows = korvi::overview::stockAlerts(snapshot);
        // 13 entries give 5 rows: the three low-stock ones first, then the first two expiring
        // ones. That puts "exp 0" in row 3 and the undated "exp 1" in row 4.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows[0].status, QStringLiteral("نفد"));
        QCOMPARE(rows[1].detail, QStringLiteral("المتوفر 1 من حد 10"));
        QCOMPARE(rows[1].status, QStringLiteral("منخفض"));
        QCOMPARE(rows[3].title, QStringLiteral("exp 0"));
        QCOMPARE(rows[3].detail, QStringLiteral("الصلاحية 2026-04-01"));
        QCOMPARE(rows[4].detail, QStringLiteral("الصلاحية غير محددة"));
        QCOMPARE(rows[4].status, QStringLiteral("قريب الانتهاء"));
        // Counts the whole lists, 3 + 10, and not the 5 rows shown.
        QCOMPARE(stockAlertCountText(snapshot), QStringLiteral("13 تنبيهاً يحتاج المتابعة"));
    }

    void relativeTime_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // Has to stay equal to the clock that relativeTime() passes, or the offsets in these rows
        // lose their meaning.
        const QDateTime now = baghdad(2026, 3, 13, 12);
        QTest::newRow("future") << now.addSecs(3600) << "الآن";
        QTest::newRow("59 s") << now.addSecs(-59) << "الآن";
        // Units are cut, not rounded: 5 minutes 30 seconds reads as 5, and one second short of 24
        // hours below still reads as 23 hours.
        QTest::newRow("minutes") << now.addSecs(-5 * 60 - 30) << "منذ 5 د";
        QTest::newRow("hours") << now.addSecs(-23 * 3600 - 3599) << "منذ 23 س";
        QTest::newRow("days") << now.addDays(-6) << "منذ 6 ي";
        QTest::newRow("8 days back") << baghdad(2026, 3, 5, 9) << "5/3/2026";
        // 22:00 UTC on 4 March is 01:00 on 5 March in Baghdad, so the date must be taken after
        // converting to local time.
        QTest::newRow("UTC time shown as a local date")
            << QDateTime(QDate(2026, 3, 4), QTime(22, 0), QTimeZone::utc()) << "5/3/2026";
    }
    void relativeTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(korvi::overview::relativeTime(time, baghdad(2026, 3, 13, 12)), text);
        // A record without a time gets a dash. This does not depend on the row, so it merely
        // repeats for each.
        QCOMPARE(korvi::overview::relativeTime(std::nullopt, baghdad(2026, 3, 13, 12)), QStringLiteral("—"));
    }

    void saleTimeSources()
    {
        // A time without an offset is read as local: 01:00 stays 01:00, where reading it as UTC
        // would give 04:00.
        QCOMPARE(saleTime(QJsonObject{{"created_at", "2026-03-05T01:00:00"}})->time(), QTime(1, 0));
        // sold_at goes before created_at, and its UTC time comes back in local time, 01:00 + 3 h =
        // 04:00.
        QCOMPARE(
            saleTime(QJsonObject{{"sold_at", "2026-03-05T01:00:00Z"}, {"created_at", "2026-01-01"}})->time(),
            QTime(4, 0));
        // Text that is no date, a number and a missing field all give an empty optional, so
        // callers must test the result before using it.
        QVERIFY(!saleTime(QJsonObject{{"sold_at", "yesterday"}}));
        QVERIFY(!saleTime(QJsonObject{{"sold_at", 17}}));
        QVERIFY(!saleTime(QJsonObject{}));
    }

    void recentActivityAndRows()
    {
        DesktopSnapshot snapshot;
        // The sales are deliberately out of time order and the third has no time. The order
        // matters below, because the activity list sorts while the table rows keep it.
        snapshot.sales = {
            sale("2026-03-10T09:00:00+03:00", 2500),
            sale("2026-03-12T09:00:00+03:00", 1000000, "card"),
            QJsonObject{{"total_iqd", 7}, {"customer_name", "  "}, {"invoice_number", " "}, {"id", 9}},
            sale("2026-03-11T09:00:00+03:00", 3),
            sale("2026-03-13T09:00:00+03:00", 4),
        };
        snapshot.sales[1]["customer_name"] = QStringLiteral("<b>علي</b>");
        snapshot.sales[1]["invoice_number"] = QStringLiteral("INV-2");
        snapshot.sales[0]["id"] = 77;
        snapshot.lowStock = {QJsonObject{{"product_name", ""}, {"stock_quantity", "4"}},
                             QJsonObject{{"product_name", "Brufen"}}, QJsonObject{{"product_name", "third"}}};
        // Takes the first four sales and the first two low-stock entries, then sorts by time,
        // newest first. The fifth sale is therefore absent although it is the latest, and so is
        // the product named "third".
        const QList<ActivityItem> items = recentActivity(snapshot);
        QCOMPARE(items.size(), 6);
        QCOMPARE(items[0].title, QStringLiteral("تم تسجيل فاتورة بيع بقيمة 1,000,000 د.ع"));
        // The customer's name comes through unchanged, tags included.
        QCOMPARE(items[0].subtitle, QStringLiteral("<b>علي</b>"));
        QCOMPARE(items[1].title, QStringLiteral("تم تسجيل فاتورة بيع بقيمة 3 د.ع"));
        QCOMPARE(items[2].title, QStringLiteral("تم تسجيل فاتورة بيع بقيمة 2,500 د.ع"));
        // Without a time after those with one, in their own order.
        QCOMPARE(items[3].subtitle, QStringLiteral("زبون نقدي"));
        QCOMPARE(items[4].title, QStringLiteral("تنبيه انخفاض مخزون مادة"));
        // A quantity sent as text is shown like a number, and the blank product name in this
        // record gives way to a general word in the title above.
        QCOMPARE(items[4].subtitle, QStringLiteral("الكمية الحالية 4"));
        QCOMPARE(items[5].title, QStringLiteral("تنبيه انخفاض مخزون Brufen"));

        // All five sales appear, in the order of the snapshot.
        const QList<SaleRow> rows = recentSaleRows(snapshot, baghdad(2026, 3, 13, 12));
        QCOMPARE(rows.size(), 5);
        // This sale has no invoice number at all, so its id stands in, written as text.
        QCOMPARE(rows[0].invoice, QStringLiteral("77"));
        QCOMPARE(rows[1].invoice, QStringLiteral("INV-2"));
        QCOMPARE(rows[1].amountColor, quint32(0xFF2E8BA6));
        // A blank invoice number is there, so the id is not used.
        QCOMPARE(rows[2].invoice, QStringLiteral("—"));
        QCOMPARE(rows[2].time, QStringLiteral("—"));
        // From 09:00 to 12:00 on the same day is 3 hours.
        QCOMPARE(rows[4].time, QStringLiteral("منذ 3 س"));
    }

    void metricsFallBack()
    {
        DesktopSnapshot snapshot;
        snapshot.reports = QJsonObject{{"sales", QJsonObject{{"total_iqd", 12000}}}};
        snapshot.sales = {sale("2026-03-13T09:00:00+03:00", 12000)};
        // Two empty records are enough, since the tile counts the entries without reading their
        // fields.
        snapshot.expiring = {QJsonObject{}, QJsonObject{}};
        QList<Metric> tiles = metrics(snapshot, baghdad(2026, 3, 13));
        QCOMPARE(tiles.size(), 6);
        // Without a dashboard its figures are unknown, not 0, and the
        // period's total does not stand in for today's.
        QCOMPARE(tiles[0].value, QStringLiteral("—"));
        QCOMPARE(tiles[0].footnote, QStringLiteral("القيمة البيعية —"));
        QCOMPARE(tiles[3].value, QStringLiteral("—"));
        QCOMPARE(tiles[2].footnote, QStringLiteral("2 منتهية أو قريبة الانتهاء"));
        QCOMPARE(tiles[2].positive, false);
        // Comes from the length of the sales list, so it is known even without a dashboard.
        QCOMPARE(tiles[4].footnote, QStringLiteral("1 خلال الفترة"));
        QCOMPARE(tiles[5].value, QStringLiteral("—"));
        // The only sale is today's, so the earlier days are all zero and there is no mean to
        // compare with. That still counts as positive.
        QCOMPARE(tiles[5].footnote, QStringLiteral("لا تتوفر مقارنة سابقة"));
        QVERIFY(tiles[5].positive);

        // Today's total from the dashboard wins, even when it is 0.
        snapshot.dashboard =
            QJsonObject{{"sales_today", QJsonObject{{"total_iqd", 0}, {"count", "3"}}},
                        {"inventory", QJsonObject{{"stock_value_iqd", 1234567}, {"items_count", 12.9}}},
                        {"orders", QJsonObject{{"active_count", 2}, {"delivered_count", 5}}}};
        // The count arrives as the text "3" and reads as 3; 12.9 items are cut to 12, not rounded
        // to 13.
        tiles = metrics(snapshot, baghdad(2026, 3, 13));
        QCOMPARE(tiles[0].value, QStringLiteral("1,234,567 د.ع"));
        QCOMPARE(tiles[1].value, QStringLiteral("12"));
        QCOMPARE(tiles[3].footnote, QStringLiteral("5 طلب مكتمل"));
        QCOMPARE(tiles[4].value, QStringLiteral("3"));
        QCOMPARE(tiles[5].value, QStringLiteral("0 د.ع"));
        QStringList opens;
        for (const Metric &tile : tiles)
            opens.append(tile.moduleId);
        // Fixes the order of the tiles and the module each one names; the checks by index in this
        // slot rely on that order.
        QCOMPARE(opens, (QStringList{"inventory", "inventory", "inventory", "orders", "sales", "sales"}));

        // A count the dashboard leaves out becomes a segment of 0, unlike the dash of an unknown
        // tile. The total is 2 + 0 + 5 = 7.
        const QList<Segment> orders = orderSegments(snapshot.dashboard);
        QCOMPARE(orders[0].value, 2.0);
        QCOMPARE(orders[2].value, 0.0);
        QCOMPARE(orderTotalText(orders), QStringLiteral("7"));

        // Lists that could not be read (refused to this user) count as
        // unknown, beside the dashboard's own figures.
        snapshot.expiringRead = false;
        snapshot.salesRead = false;
        snapshot.lowStockRead = false;
        snapshot.expiring.clear();
        snapshot.sales.clear();
        tiles = metrics(snapshot, baghdad(2026, 3, 13));
        QCOMPARE(tiles[2].footnote, QStringLiteral("— منتهية أو قريبة الانتهاء"));
        QCOMPARE(tiles[4].footnote, QStringLiteral("— خلال الفترة"));
        // Stays at 3 because it comes from the dashboard, while its footnote depends on the sales
        // list.
        QCOMPARE(tiles[4].value, QStringLiteral("3"));
        QCOMPARE(stockAlertCountText(snapshot), QStringLiteral("— تنبيهاً يحتاج المتابعة"));
    }

    void firstName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::newRow("two words with blanks") << "  أحمد   كريم  "
                                               << "أحمد";
        QTest::newRow("one word") << "زينب"
                                  << "زينب";
        // With no word to find, the name comes back untouched, not empty.
        QTest::newRow("blanks alone as stored") << "   "
                                                << "   ";
        // A tab separates words just as a space does.
        QTest::newRow("tab between") << "علي\tحسن"
                                     << "علي";
    }
    void firstName()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QCOMPARE(korvi::overview::firstName(name), first);
    }
};

QTEST_GUILESS_MAIN(TestDesktopOverviewFigures)
#include "tst_desktop_overview_figures.moc"
