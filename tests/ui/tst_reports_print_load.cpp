// The guard every read of the reports screen runs through, and the period
// chips: failures filed in the order they happen with their sentence, the
// fallback in the failed read's place, and calendar-day periods.
#include "app/screens/reports/reports_print_load.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/services/transport/api_exception.h"
#include "tests/unit/task_outcome.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <stdexcept>

using korvi::reports::guardedRead;
using korvi::reports::readableError;
using korvi::test::outcomeOf;

namespace {

// Opens when the test says so; reads waiting on it then end.
class Gate final : public QObject
{
    Q_OBJECT

public:
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

QCoro::Task<int> readAfter(Gate *gate, std::exception_ptr failure, int value)
{
    auto waiting = qCoro(gate, &Gate::opened);
    co_await std::move(waiting);
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

QCoro::Task<QList<int>> threeReads(Gate *first, Gate *second, Gate *third,
                                   std::shared_ptr<QStringList> bucket)
{
    const auto fails = std::make_exception_ptr(korvi::services::ApiException(QStringLiteral("ممنوع"), 403));
    auto a = guardedRead(QStringLiteral("أ"), readAfter(first, fails, 1), -1, bucket);
    auto b = guardedRead(QStringLiteral("ب"), readAfter(second, fails, 2), -2, bucket);
    auto c = guardedRead(QStringLiteral("ج"), readAfter(third, nullptr, 3), -3, bucket);
    QList<int> values;
    values.append(co_await std::move(a));
    values.append(co_await std::move(b));
    values.append(co_await std::move(c));
    co_return values;
}

} // namespace

class TestReportsPrintLoad final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresInTheOrderTheyHappen()
    {
        Gate first;
        Gate second;
        Gate third;
        auto bucket = std::make_shared<QStringList>();
        auto reads = threeReads(&first, &second, &third, bucket);
        // The second read fails before the first.
        second.open();
        third.open();
        first.open();
        const auto outcome = outcomeOf(std::move(reads));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, (QList<int>{-1, -2, 3}));
        QCOMPARE(*bucket, (QStringList{QStringLiteral("ب: ممنوع"), QStringLiteral("أ: ممنوع")}));
    }

    void readableErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("api");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server sentence")
            << QStringLiteral("  لا تملك صلاحية.\n") << true << QStringLiteral("لا تملك صلاحية.");
        QTest::newRow("blank sentence") << QStringLiteral("   ") << true << QStringLiteral("خطأ غير معروف");
        // Internal texts are not for the screen.
        QTest::newRow("internal failure")
            << QStringLiteral("sqlite: disk I/O error") << false << QStringLiteral("خطأ غير معروف");
    }

    void readableErrors()
    {
        QFETCH(QString, message);
        QFETCH(bool, api);
        QFETCH(QString, expected);
        const std::exception_ptr failure =
            api ? std::make_exception_ptr(korvi::services::ApiException(message, 403))
                : std::make_exception_ptr(std::runtime_error(message.toStdString()));
        QCOMPARE(readableError(failure), expected);
    }

    void chipRanges_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("chip");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        using Chip = ReportsPrintPage::RangeChip;
        const QDate march10(2025, 3, 10);
        QTest::newRow("today") << march10 << int(Chip::Today) << march10 << march10;
        QTest::newRow("7 days") << march10 << int(Chip::SevenDays) << QDate(2025, 3, 4) << march10;
        QTest::newRow("30 days") << march10 << int(Chip::ThirtyDays) << QDate(2025, 2, 9) << march10;
        QTest::newRow("this month") << march10 << int(Chip::ThisMonth) << QDate(2025, 3, 1) << march10;
        QTest::newRow("first of the month")
            << QDate(2025, 3, 1) << int(Chip::ThisMonth) << QDate(2025, 3, 1) << QDate(2025, 3, 1);
        // Across the year's end and a leap day.
        QTest::newRow("7 days into January")
            << QDate(2025, 1, 3) << int(Chip::SevenDays) << QDate(2024, 12, 28) << QDate(2025, 1, 3);
        QTest::newRow("30 days over February")
            << QDate(2024, 3, 15) << int(Chip::ThirtyDays) << QDate(2024, 2, 15) << QDate(2024, 3, 15);
        // A change of summer time on the way back changes nothing.
        QTest::newRow("7 days over a clock change")
            << QDate(2025, 3, 31) << int(Chip::SevenDays) << QDate(2025, 3, 25) << QDate(2025, 3, 31);
    }

    void chipRanges()
    {
        QFETCH(QDate, today);
        QFETCH(int, chip);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        const ReportsDateRange range = ReportsPrintPage::chipRange(ReportsPrintPage::RangeChip(chip), today);
        QCOMPARE(range.start, start);
        QCOMPARE(range.end, end);
    }

    void titles()
    {
        QCOMPARE(ReportsPrintPage::requiredIssuesTitle(3),
                 QStringLiteral("تعذر تحميل 3 قسم أساسي بسبب الاتصال أو الصلاحيات"));
        QCOMPARE(ReportsPrintPage::chipLabel(ReportsPrintPage::RangeChip::ThirtyDays),
                 QStringLiteral("30 يوماً"));
    }
};

QTEST_GUILESS_MAIN(TestReportsPrintLoad)

#include "tst_reports_print_load.moc"
