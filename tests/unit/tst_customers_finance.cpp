/*
 * Checks how a list of sale records becomes customer accounts and a cash snapshot. The tests hand
 * JSON sales to DesktopCustomerFinanceView, or call one of the finance functions on a single
 * record, and compare the result with fixed figures. customers() gives the accounts after query,
 * filter and sort, while allCustomers() keeps the order in which they first appear. Sale times are
 * mostly written relative to loadTime(), the same moment the view measures ages from, and main
 * fixes the local time zone first because days are local days.
 */
#include "app/desktop/view_models/desktop_customers_finance.h"
#include "tests/unit/customers_finance_sales.h"

#include <QCoreApplication>
#include <QTest>

#include <limits>

using namespace korvi::test::finance;

namespace {

constexpr qint64 maxIqd = std::numeric_limits<qint64>::max();

// A negative argument gives a time in the future. The text is in UTC with milliseconds, so parsing
// it back loses nothing of the distance from loadTime().
QString ago(qint64 msBack)
{
    return loadTime().addMSecs(-msBack).toUTC().toString(Qt::ISODateWithMs);
}

// The LL suffix makes products 64-bit: 31 * day is 2678400000 ms, already more than a 32-bit int
// holds.
constexpr qint64 day = 24LL * 60 * 60 * 1000;

// Passing loadTime() here, the moment ago() counts from, makes the age of a sale exact to the
// millisecond. With the clock instead, the rows at the ageing limits would drift.
DesktopCustomerFinanceView viewOf(const QList<QJsonObject> &sales, const QString &query = {},
                                  DesktopCustomerFilter filter = DesktopCustomerFilter::all,
                                  DesktopCustomerSort sort = DesktopCustomerSort::outstandingDescending)
{
    return DesktopCustomerFinanceView(sales, query, filter, sort, loadTime());
}

QStringList namesOf(const QList<DesktopCustomerAccount> &accounts)
{
    QStringList names;
    for (const DesktopCustomerAccount &account : accounts)
        names.append(account.name);
    return names;
}

} // namespace

// Customers' accounts and the period's cash derived from one load of sales:
// the grouping key, debt ageing, the limits of paid and outstanding, the
// cash buckets and days, the filters and sorts, and sums at the 64-bit limit.
class TestCustomersFinance final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void customerKey_data()
    {
        QTest::addColumn<QJsonObject>("sale");
        QTest::addColumn<QString>("key");
        // Blanks, dashes and the plus sign are dropped and the digits stay. The country code is
        // not turned into a leading 0, so a number typed as 0770... and as 964770... gives two
        // different keys.
        QTest::newRow("separators dropped")
            << QJsonObject{{"customer_phone", " 0770-123 4567 "}} << "phone:07701234567";
        QTest::newRow("country code kept")
            << QJsonObject{{"customer_phone", "+964 770 123 4567"}} << "phone:9647701234567";
        QTest::newRow("name in lower case")
            << QJsonObject{{"customer_name", "  Ali HASAN "}} << "name:ali hasan";
        // Only ASCII digits make a phone key. This phone has none, so the key falls back to the
        // name.
        QTest::newRow("arabic-indic digits give no phone")
            << QJsonObject{{"customer_phone", "٠٧٧٠١٢٣"}, {"customer_name", "زينب"}} << "name:زينب";
        QTest::newRow("phone wins over name")
            << QJsonObject{{"customer_phone", "0780"}, {"customer_name", "Ali"}} << "phone:0780";
        QTest::newRow("blank name and phone")
            << QJsonObject{{"customer_phone", "  "}, {"customer_name", " "}} << "anonymous";
        QTest::newRow("null values") << QJsonObject{{"customer_phone", QJsonValue::Null}} << "anonymous";
        QTest::newRow("nothing") << QJsonObject{} << "anonymous";
    }

    void customerKey()
    {
        QFETCH(QJsonObject, sale);
        QFETCH(QString, key);
        QCOMPARE(financeCustomerKey(sale), key);
    }

    void accountsGroupByKeyAndKeepTheFirstRealName()
    {
        // Sales 1 to 3 share the digits 07701112222 and make one account; sale 4 has the country
        // code and makes another. Sales 5 and 6 meet in name:sara, and sale 7 has neither name nor
        // phone, so seven sales give four accounts.
        const QList<QJsonObject> sales = {
            sale("1", "", "0770 111 2222", 100, 100, "cash", ago(5 * day)),
            sale("2", "Ali", "07701112222", 100, 100, "cash", ago(4 * day)),
            sale("3", "Omar", "0770-111-2222", 100, 100, "cash", ago(3 * day)),
            sale("4", "", "9647701112222", 100, 100, "cash", ago(2 * day)),
            sale("5", "  Sara ", "", 100, 100, "cash", ago(day)),
            sale("6", "SARA", "", 100, 100, "cash", ago(day)),
            sale("7", "", "", 100, 0, "cash", ago(day)),
        };
        const DesktopCustomerFinanceView view = viewOf(sales);
        // allCustomers() is expected in the order in which accounts first appear in the sales. The
        // view's sort by debt would put the anonymous account first, as the only one that owes.
        const QList<DesktopCustomerAccount> &accounts = view.allCustomers();
        QCOMPARE(accounts.size(), 4);
        // The later name replaces the stand-in name, a second name never
        // replaces the first; the phone stays as first typed.
        QCOMPARE(accounts.at(0).key, QStringLiteral("phone:07701112222"));
        QCOMPARE(accounts.at(0).name, QStringLiteral("Ali"));
        QCOMPARE(accounts.at(0).phone, QStringLiteral("0770 111 2222"));
        QCOMPARE(accounts.at(0).invoiceCount, 3);
        QCOMPARE(accounts.at(1).key, QStringLiteral("phone:9647701112222"));
        QCOMPARE(accounts.at(2).key, QStringLiteral("name:sara"));
        QCOMPARE(accounts.at(2).name, QStringLiteral("Sara"));
        QCOMPARE(accounts.at(2).invoiceCount, 2);
        QVERIFY(accounts.at(3).anonymous());
        QCOMPARE(accounts.at(3).name, QStringLiteral("عميل نقدي عام"));
        // The anonymous account counts for debt but not as a customer.
        QCOMPARE(view.customersCount(), 3);
        QCOMPARE(view.customersWithDebtCount(), 1);
        QCOMPARE(view.totalOutstandingIqd(), 100);
        // Newest first.
        QCOMPARE(accounts.at(0).sales.first().value("sale_number").toString(), QStringLiteral("3"));
        QCOMPARE(accounts.at(0).lastSaleAt, financeDate(ago(3 * day)));
    }

    void paidAndOutstanding_data()
    {
        QTest::addColumn<QJsonValue>("total");
        QTest::addColumn<QJsonValue>("paid");
        QTest::addColumn<qint64>("expectedPaid");
        QTest::addColumn<qint64>("expectedOutstanding");
        QTest::newRow("part paid") << QJsonValue(1000) << QJsonValue(250) << qint64(250) << qint64(750);
        // Paid is held between 0 and the total: 1500 against 1000 counts as 1000, and nothing is
        // owed.
        QTest::newRow("paid above total")
            << QJsonValue(1000) << QJsonValue(1500) << qint64(1000) << qint64(0);
        QTest::newRow("negative paid") << QJsonValue(1000) << QJsonValue(-5) << qint64(0) << qint64(1000);
        QTest::newRow("paid as text") << QJsonValue(1000) << QJsonValue("400") << qint64(400) << qint64(600);
        QTest::newRow("paid missing") << QJsonValue(1000) << QJsonValue() << qint64(0) << qint64(1000);
        // A negative total counts as nothing sold, so both results are 0 even when money was paid.
        QTest::newRow("negative total") << QJsonValue(-500) << QJsonValue(100) << qint64(0) << qint64(0);
        QTest::newRow("negative total and paid")
            << QJsonValue(-500) << QJsonValue(-100) << qint64(0) << qint64(0);
        // The limit goes in as text to keep all its digits. One sale's debt stops at
        // financeOutstandingCeiling and not at the total itself.
        QTest::newRow("huge total unpaid")
            << QJsonValue(QString::number(maxIqd)) << QJsonValue(0) << qint64(0) << financeOutstandingCeiling;
    }

    void paidAndOutstanding()
    {
        QFETCH(QJsonValue, total);
        QFETCH(QJsonValue, paid);
        QJsonObject record{{"total_iqd", total}};
        if (!paid.isUndefined())
            record.insert("paid_iqd", paid);
        QFETCH(qint64, expectedPaid);
        QFETCH(qint64, expectedOutstanding);
        QCOMPARE(financeSalePaid(record), expectedPaid);
        QCOMPARE(financeSaleOutstanding(record), expectedOutstanding);
    }

    void aging_data()
    {
        QTest::addColumn<QString>("soldAt");
        QTest::addColumn<int>("bucket");
        // A sale dated ahead of the load time has a negative age and falls into the first bucket.
        // An unreadable date does too, at the end of this table.
        QTest::newRow("in the future") << ago(-3 * day) << 0;
        QTest::newRow("today") << ago(0) << 0;
        QTest::newRow("30 days") << ago(30 * day) << 0;
        // Age is counted in whole days of 24 hours and rounded down: 31 days less one hour is 30
        // days, so it stays in the first bucket.
        QTest::newRow("30 days and 23 hours") << ago(31 * day - 3600 * 1000) << 0;
        QTest::newRow("31 days") << ago(31 * day) << 1;
        QTest::newRow("60 days") << ago(60 * day) << 1;
        QTest::newRow("61 days") << ago(61 * day) << 2;
        QTest::newRow("90 days") << ago(90 * day) << 2;
        QTest::newRow("91 days") << ago(91 * day) << 3;
        QTest::newRow("ten years") << ago(3650 * day) << 3;
        QTest::newRow("unparsable") << QStringLiteral("yesterday") << 0;
    }

    void aging()
    {
        QFETCH(QString, soldAt);
        QFETCH(int, bucket);
        const DesktopCustomerFinanceView view = viewOf({sale("1", "Ali", "", 700, 200, "credit", soldAt)});
        const DesktopDebtAging aging = view.allCustomers().first().aging;
        const qint64 buckets[] = {aging.upTo30Iqd, aging.days31To60Iqd, aging.days61To90Iqd, aging.over90Iqd};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(buckets[i], i == bucket ? 500 : 0);
    }

    void anUnparsableDateCountsInTotalsButNoDay()
    {
        // 30 February has the form of a date but is no real day, so sale 1 has no time. Its 700
        // still joins the 300 in the total.
        const DesktopCustomerFinanceView view = viewOf({sale("1", "Ali", "", 700, 200, "cash", "2025-02-30"),
                                                        sale("2", "Ali", "", 300, 300, "cash", ago(day))});
        const DesktopCustomerAccount account = view.allCustomers().first();
        QCOMPARE(account.lastSaleAt, financeDate(ago(day)));
        QCOMPARE(account.totalIqd, 1000);
        // Sales without a date come before the dated ones.
        QCOMPARE(account.sales.first().value("sale_number").toString(), QStringLiteral("1"));
        const DesktopCashSnapshot cash = view.cashSnapshot();
        QCOMPARE(cash.invoiceCount, 2);
        QCOMPARE(cash.totalIqd, 1000);
        // The snapshot counts two invoices, yet its days hold just one, so adding up the days need
        // not give the snapshot's totals.
        QCOMPARE(cash.days.size(), 1);
        QCOMPARE(cash.days.first().invoiceCount, 1);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // Baghdad is three hours ahead of UTC, so 11:05Z reads as 14:05. With the offset +01:00,
        // 14:05 is 13:05 UTC and then 16:05 local.
        const QTimeZone baghdad("Asia/Baghdad");
        QTest::newRow("utc with fraction")
            << "2025-03-07T11:05:09.123Z" << QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123), baghdad);
        QTest::newRow("offset") << "2025-03-07 14:05+01:00"
                                << QDateTime(QDate(2025, 3, 7), QTime(16, 5), baghdad);
        QTest::newRow("no zone is local")
            << "2025-03-07T14:05" << QDateTime(QDate(2025, 3, 7), QTime(14, 5), baghdad);
        QTest::newRow("date only") << "2025-03-07" << QDateTime(QDate(2025, 3, 7), QTime(0, 0), baghdad);
        QTest::newRow("date without dashes")
            << "20250307" << QDateTime(QDate(2025, 3, 7), QTime(0, 0), baghdad);
        QTest::newRow("hour without minutes")
            << "2025-03-07T14" << QDateTime(QDate(2025, 3, 7), QTime(14, 0), baghdad);
        QTest::newRow("compact date, hour and zone")
            << "20250307T11Z" << QDateTime(QDate(2025, 3, 7), QTime(14, 0), baghdad);
        QTest::newRow("no day 30 in February") << "2025-02-30" << QDateTime();
        // The dashes must be all there or all absent. A mix is refused, as are words and blanks,
        // and an invalid QDateTime stands for no result.
        QTest::newRow("mixed dashes") << "2025-0307" << QDateTime();
        QTest::newRow("words") << "yesterday" << QDateTime();
        QTest::newRow("blank") << "   " << QDateTime();
    }

    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> read = financeDate(text);
        QCOMPARE(read.has_value(), expected.isValid());
        if (read) {
            QCOMPARE(*read, expected);
            // QDateTime compares moments, so a value left in UTC would pass the line above. Its
            // date() could still be the wrong day: 22:30 UTC is 01:30 on the next day in Baghdad.
            QCOMPARE(read->timeSpec(), Qt::LocalTime);
        }
    }

    void statusAndMethod_data()
    {
        QTest::addColumn<QJsonObject>("sale");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("label");
        QTest::newRow("capitals and blanks")
            << QJsonObject{{"status", " Completed "}, {"payment_method", "CASH"}} << true << "نقدي";
        // A missing status counts as completed, and a missing method is read as cash.
        QTest::newRow("no status, no method") << QJsonObject{} << true << "نقدي";
        // A sale this device recorded offline is a sale made: it counts.
        QTest::newRow("queued sale") << QJsonObject{{"status", "pending_sync"}, {"payment_method", "credit"}}
                                     << true << "آجل";
        QTest::newRow("cancelled") << QJsonObject{{"status", "cancelled"}, {"payment_method", "bank_card"}}
                                   << false << "بطاقة";
        QTest::newRow("unknown method") << QJsonObject{{"payment_method", " Voucher "}} << true << "voucher";
        QTest::newRow("transfer") << QJsonObject{{"payment_method", "bank_transfer"}} << true
                                  << "تحويل مصرفي";
    }

    void statusAndMethod()
    {
        QFETCH(QJsonObject, sale);
        QFETCH(bool, completed);
        QFETCH(QString, label);
        QCOMPARE(financeSaleIsCompleted(sale), completed);
        QCOMPARE(financePaymentLabel(financePaymentMethod(sale)), label);
        // The empty text has a label of its own. A sale without a method does not reach it, since
        // financePaymentMethod() has already answered cash.
        QCOMPARE(financePaymentLabel(QString()), QStringLiteral("غير محدد"));
    }

    void cashBucketsAndDays()
    {
        const QList<QJsonObject> sales = goldenSales();
        const DesktopCashSnapshot cash = viewOf(sales).cashSnapshot();
        QCOMPARE(cash.invoiceCount, 7);
        // The figures check each other: 25697 less 11000 paid leaves 14697, and the buckets 6000 +
        // 1000 + 4000 add up to the 11000 paid.
        QCOMPARE(cash.totalIqd, 25697);
        QCOMPARE(cash.paidIqd, 11000);
        QCOMPARE(cash.outstandingIqd, 14697);
        // "CASH" is cash; "voucher"-like methods reach no bucket.
        QCOMPARE(cash.cashIqd, 6000);
        QCOMPARE(cash.cardIqd, 0);
        QCOMPARE(cash.walletIqd, 0);
        QCOMPARE(cash.transferIqd, 1000);
        QCOMPARE(cash.creditPaidIqd, 4000);
        QCOMPARE(cash.days.size(), 6);
        // Days run from newest to oldest. On 5 March, 10000 less 4000 leaves the 6000 at the end
        // of the entry.
        QCOMPARE(cash.days.first(), (DesktopCashDay{QDate(2025, 3, 5), 1, 10000, 4000, 0, 6000}));
        QCOMPARE(cash.days.at(3), (DesktopCashDay{QDate(2025, 1, 1), 1, 5000, 5000, 5000, 0}));
        QCOMPARE(cash.days.last().day, QDate(2024, 11, 1));

        const DesktopCashSnapshot other =
            viewOf({sale("1", "", "", 900, 900, "voucher", ago(0))}).cashSnapshot();
        QCOMPARE(other.paidIqd, 900);
        QCOMPARE(other.cashIqd + other.cardIqd + other.walletIqd + other.transferIqd + other.creditPaidIqd,
                 0);
    }

    void noSales()
    {
        const DesktopCustomerFinanceView view = viewOf({});
        QVERIFY(view.allCustomers().isEmpty());
        QCOMPARE(view.customersCount(), 0);
        QCOMPARE(view.totalOutstandingIqd(), 0);
        const DesktopCashSnapshot cash = view.cashSnapshot();
        QCOMPARE(cash.invoiceCount + cash.totalIqd + cash.paidIqd + cash.outstandingIqd, 0);
        QVERIFY(cash.days.isEmpty());
    }

    void sumsStopAtTheLimit()
    {
        // The amount is passed as text because a double, the usual form of a JSON number, holds
        // whole numbers exactly only up to 2^53.
        const QString huge = QString::number(maxIqd);
        QJsonObject paidHuge{{"total_iqd", huge},
                             {"paid_iqd", huge},
                             {"customer_name", "Ali"},
                             {"payment_method", "cash"},
                             {"sold_at", ago(day)}};
        QJsonObject owedHuge{{"total_iqd", huge},
                             {"paid_iqd", 0},
                             {"customer_name", "Ali"},
                             {"payment_method", "credit"},
                             {"sold_at", ago(100 * day)}};
        // Two paid sales already pass the limit once, and the three debts do it again, so totals,
        // paid amounts and debts must each stop at maxIqd instead of wrapping to a negative
        // number.
        const DesktopCustomerFinanceView view = viewOf({paidHuge, paidHuge, owedHuge, owedHuge, owedHuge});
        const DesktopCustomerAccount account = view.allCustomers().first();
        QCOMPARE(account.totalIqd, maxIqd);
        QCOMPARE(account.paidIqd, maxIqd);
        // Three debts of 2^62 pass the limit.
        QCOMPARE(account.outstandingIqd, maxIqd);
        QCOMPARE(account.aging.over90Iqd, maxIqd);
        QCOMPARE(view.totalOutstandingIqd(), maxIqd);
        const DesktopCashSnapshot cash = view.cashSnapshot();
        QCOMPARE(cash.totalIqd, maxIqd);
        QCOMPARE(cash.paidIqd, maxIqd);
        QCOMPARE(cash.cashIqd, maxIqd);
        // Zero is what the capped total less the capped paid sum gives, although the account above
        // shows a debt.
        QCOMPARE(cash.outstandingIqd, 0);
        QCOMPARE(cash.days.first().totalIqd, maxIqd);
    }

    void filters_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // Outstanding-first order; equal debts by latest activity.
        QTest::newRow("all") << int(DesktopCustomerFilter::all) << ""
                             << QStringList{"Sara", "Omar", "Huda", "Ali", "Zaid"};
        QTest::newRow("outstanding") << int(DesktopCustomerFilter::outstanding) << ""
                                     << QStringList{"Sara", "Omar", "Huda", "Ali"};
        QTest::newRow("settled") << int(DesktopCustomerFilter::settled) << "" << QStringList{"Zaid"};
        // Huda bought 10 days ago, Ali 20 and Zaid 2. The filter picks them by activity, but the
        // order is still by debt: 300, 100, 0.
        QTest::newRow("active in 30 days")
            << int(DesktopCustomerFilter::active30) << "" << QStringList{"Huda", "Ali", "Zaid"};
        QTest::newRow("debt over 90 days")
            << int(DesktopCustomerFilter::debtOver90) << "" << QStringList{"Omar"};
        QTest::newRow("search by phone") << int(DesktopCustomerFilter::all) << " 0750" << QStringList{"Sara"};
        QTest::newRow("search in any case")
            << int(DesktopCustomerFilter::all) << "hUd" << QStringList{"Huda"};
        // Search and filter must both hold: Huda matches the text but still owes 300, so nobody is
        // left.
        QTest::newRow("search and filter") << int(DesktopCustomerFilter::settled) << "huda" << QStringList{};
    }

    void filters()
    {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        QCOMPARE(namesOf(viewOf(sortingSales(), query, DesktopCustomerFilter(filter)).customers()), names);
    }

    void sorts_data()
    {
        QTest::addColumn<int>("sort");
        QTest::addColumn<QStringList>("names");
        // Days since the last purchase are 2, 10, 20, 40 and 120.
        QTest::newRow("latest activity")
            << int(DesktopCustomerSort::latestActivity) << QStringList{"Zaid", "Huda", "Ali", "Sara", "Omar"};
        // Totals bought are 5000, 900, 800, 500 and 100, paid or not.
        QTest::newRow("total") << int(DesktopCustomerSort::totalDescending)
                               << QStringList{"Zaid", "Omar", "Sara", "Huda", "Ali"};
        QTest::newRow("name") << int(DesktopCustomerSort::nameAscending)
                              << QStringList{"Ali", "Huda", "Omar", "Sara", "Zaid"};
    }

    void sorts()
    {
        QFETCH(int, sort);
        QFETCH(QStringList, names);
        QCOMPARE(namesOf(viewOf(sortingSales(), {}, DesktopCustomerFilter::all, DesktopCustomerSort(sort))
                             .customers()),
                 names);
    }

    void periodStart_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDate>("start");
        // The period includes the day it is counted from: for 7 March 2025, seven days are 1 to 7
        // March, so the start lies six days back and not seven.
        QTest::newRow("7 days") << int(DesktopFinancePeriod::sevenDays) << QDate(2025, 3, 1);
        QTest::newRow("30 days") << int(DesktopFinancePeriod::thirtyDays) << QDate(2025, 2, 6);
        QTest::newRow("90 days") << int(DesktopFinancePeriod::ninetyDays) << QDate(2024, 12, 8);
        QTest::newRow("a year") << int(DesktopFinancePeriod::year) << QDate(2024, 3, 8);
    }

    void periodStart()
    {
        QFETCH(int, period);
        QFETCH(QDate, start);
        const QDateTime from = financePeriodStart(DesktopFinancePeriod(period), loadTime());
        // The start is local midnight of that day, whatever the hour of the load.
        QCOMPARE(from, start.startOfDay());
    }

private:
    // Five accounts: Omar owes 500 from 120 days ago, Sara 500 from 40 days
    // ago, Huda 300 from 10 days ago, Ali 100 from 20 days ago, Zaid owes
    // nothing but bought the most, 2 days ago.
    static QList<QJsonObject> sortingSales()
    {
        // The amounts are the total, then what was paid: Omar's 900 and 400 leave 500. Omar and
        // Sara owe the same, and only the later purchase puts Sara first, so a change here shifts
        // the expected lists of filters() and sorts().
        return {
            sale("1", "Omar", "0770 1", 900, 400, "credit", ago(120 * day)),
            sale("2", "Sara", "0750 2", 800, 300, "credit", ago(40 * day)),
            sale("3", "Huda", "", 500, 200, "credit", ago(10 * day)),
            sale("4", "Ali", "", 100, 0, "credit", ago(20 * day)),
            sale("5", "Zaid", "", 5000, 5000, "cash", ago(2 * day)),
        };
    }
};

int main(int argc, char *argv[])
{
    // The zone must be set before the first date is read: dates() and periodStart() expect local
    // times, and they could fail on a machine in another zone.
    useBaghdadTime();
    QCoreApplication app(argc, argv);
    TestCustomersFinance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_customers_finance.moc"
