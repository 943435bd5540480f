// The page load every read of the reports screen (and of home and the
// customers page) runs through, and the period chips: failures filed in the
// order they happen with their sentence, no value in a failed read's place,
// one limit for the reads of a load, and calendar-day periods.
#include "app/screens/reports/reports_print_load.h"
#include "app/screens/reports/reports_print_page.h"
#include "app/services/transport/api_exception.h"
#include "app/ui/korvi_page_load.h"
#include "platform/clock.h"
#include "platform/scheduler.h"
#include "tests/support/queued_work.h"
#include "tests/unit/task_outcome.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <stdexcept>

using korvi::FigureSource;
using korvi::ReadAnswer;
using korvi::reports::readableError;
using korvi::test::outcomeOf;
using korvi::ui::PageLoad;
using korvi::ui::PageRead;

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

QCoro::Task<ReadAnswer<int>> answerAfter(Gate *gate, int value, FigureSource source)
{
    auto waiting = qCoro(gate, &Gate::opened);
    co_await std::move(waiting);
    co_return ReadAnswer<int>{value, source, {}};
}

// A task left running by itself; its result once it ended.
template<typename T> struct Running
{
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();

    explicit Running(QCoro::Task<T> task) { run(std::move(task), result); }
    bool done() const { return result->has_value(); }
    const std::optional<T> &value() const { return *result; }

    static QCoro::Task<> run(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
    {
        T value = co_await std::move(task);
        into->emplace(std::move(value));
    }
};

// What a read gave: its value, or -1 when it failed.
int valueOf(const PageRead<int> &read)
{
    return read.known() ? read.answer->value : -1;
}

QCoro::Task<QList<int>> threeReads(PageLoad load, Gate *first, Gate *second, Gate *third)
{
    const auto fails = std::make_exception_ptr(korvi::services::ApiException(QStringLiteral("ممنوع"), 403));
    auto a = load.serverRead(QStringLiteral("أ"), readAfter(first, fails, 1));
    auto b = load.serverRead(QStringLiteral("ب"), readAfter(second, fails, 2));
    auto c = load.serverRead(QStringLiteral("ج"), readAfter(third, nullptr, 3));
    QList<int> values;
    const PageRead<int> ra = co_await std::move(a);
    values.append(valueOf(ra));
    values.append(valueOf(co_await std::move(b)));
    values.append(valueOf(co_await std::move(c)));
    // A refusal is told apart: what it would fill is unknown, not none.
    values.append(ra.refused ? 1 : 0);
    co_return values;
}

} // namespace

class TestReportsPrintLoad final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresInTheOrderTheyHappen()
    {
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler(clock);
        PageLoad load(scheduler);
        Gate first;
        Gate second;
        Gate third;
        auto reads = threeReads(load, &first, &second, &third);
        // The second read fails before the first.
        second.open();
        third.open();
        first.open();
        const auto outcome = outcomeOf(std::move(reads));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, (QList<int>{-1, -1, 3, 1}));
        QCOMPARE(load.failures(), (QStringList{QStringLiteral("ب: ممنوع"), QStringLiteral("أ: ممنوع")}));
        QVERIFY(!load.anyFromLocalCopy());
    }

    // Past the load's limit, a read of a client without a local copy is
    // waited for while the load's other reads came from the server, and
    // given up once one of them answered from the device: the page then
    // settles on what the device holds instead of waiting out every
    // client's own time limit.
    void readsFallBackTogether_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("givenUp");
        QTest::newRow("the other read from the server") << int(FigureSource::Server) << false;
        QTest::newRow("the other read from the local copy") << int(FigureSource::LocalCopy) << true;
        QTest::newRow("the other read the stored answer") << int(FigureSource::KeptServerAnswer) << true;
    }

    void readsFallBackTogether()
    {
        QFETCH(int, source);
        QFETCH(bool, givenUp);
        korvi::platform::FakeClock clock;
        korvi::platform::FakeScheduler scheduler(clock);
        PageLoad load(scheduler);
        Gate hanging;
        Gate other;
        auto slow = load.serverRead(QStringLiteral("الطلبات"), readAfter(&hanging, nullptr, 7));
        auto fast = load.read(QStringLiteral("المبيعات"), answerAfter(&other, 5, FigureSource(source)));
        const Running<PageRead<int>> slowRead(std::move(slow));
        scheduler.advance(korvi::ui::pageAnswerLimit);
        QVERIFY(korvi::test::queuedWorkRan());
        QVERIFY(!slowRead.done());
        other.open();
        const auto fastRead = outcomeOf(std::move(fast));
        QCOMPARE(valueOf(*fastRead.value), 5);
        QVERIFY(korvi::test::queuedWorkRan());
        QCOMPARE(slowRead.done(), givenUp);
        if (!givenUp) {
            hanging.open();
            QTRY_VERIFY(slowRead.done());
            QCOMPARE(valueOf(*slowRead.value()), 7);
            QVERIFY(load.failures().isEmpty());
            return;
        }
        QCOMPARE(valueOf(*slowRead.value()), -1);
        QCOMPARE(load.failures(), QStringList{QStringLiteral("الطلبات: لم يُجب الخادم ضمن المهلة.")});
        QCOMPARE(load.anyFromLocalCopy(), FigureSource(source) == FigureSource::LocalCopy);
        QCOMPARE(load.anyKept(), FigureSource(source) == FigureSource::KeptServerAnswer);
        // The read given up still ends by itself.
        hanging.open();
        QVERIFY(korvi::test::queuedWorkRan());
    }

    void readableErrors_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("api");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server sentence")
            << QStringLiteral("  لا تملك صلاحية.\n") << true << QStringLiteral("لا تملك صلاحية.");
        QTest::newRow("blank sentence")
            << QStringLiteral("   ") << true << QStringLiteral("تعذر قراءة البيانات.");
        // Internal texts are not for the screen.
        QTest::newRow("internal failure")
            << QStringLiteral("sqlite: disk I/O error") << false << QStringLiteral("تعذر قراءة البيانات.");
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
