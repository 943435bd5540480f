// A task's result reaches the awaiting coroutine whole, in the shapes the
// program awaits in: moved into an object that already exists (a local or a
// member), or starting a new one; from a task that was done at once, one
// resumed by the event loop, and one whose work ran on a pool thread. GCC 12
// with its straight-line vectoriser on (as at -O2 and -O3) left a garbage
// pointer in the object a result was moved into; run optimized, this test
// fails (or crashes) when that comes back.
#include "app/models/worker_thread_work.h"
#include "task_outcome.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>

namespace {

// Like a file reading: an object and a text, both shared Qt data.
struct Result
{
    QJsonObject payload;
    QString text;
};

Result resultFor(int i)
{
    Result result;
    result.payload.insert(QStringLiteral("row"), i);
    result.text = QStringLiteral("ملف رقم %1").arg(i);
    return result;
}

enum class Producer {
    DoneAtOnce,
    ResumedByTheEventLoop,
    OnAPoolThread,
};

enum class Shape {
    AssignedToALocal,
    AssignedToAMember,
    NewVariable,
};

QCoro::Task<Result> produce(Producer producer, int i)
{
    if (producer == Producer::ResumedByTheEventLoop) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await qCoro(&timer, &QTimer::timeout);
    } else if (producer == Producer::OnAPoolThread) {
        auto work = korvi::onWorkerThread([i] { return resultFor(i); });
        Result done = co_await std::move(work);
        co_return done;
    }
    co_return resultFor(i);
}

// Whether the awaited result is whole: its text's data is its own (a
// garbage or missing header shows in its capacity) and its values are right.
QCoro::Task<bool> awaitAndCheck(Producer producer, Shape shape, int i)
{
    Result local;
    struct
    {
        int before = 0;
        Result result;
    } holder;
    const Result *got = nullptr;
    auto task = produce(producer, i);
    switch (shape) {
    case Shape::AssignedToALocal:
        local = co_await std::move(task);
        got = &local;
        break;
    case Shape::AssignedToAMember:
        holder.result = co_await std::move(task);
        got = &holder.result;
        break;
    case Shape::NewVariable: {
        Result fresh = co_await std::move(task);
        local = std::move(fresh);
        got = &local;
        break;
    }
    }
    const Result expected = resultFor(i);
    co_return got->text == expected.text && got->text.capacity() >= got->text.size() &&
        got->payload == expected.payload;
}

} // namespace

Q_DECLARE_METATYPE(Producer)
Q_DECLARE_METATYPE(Shape)

class TestCoroutineResults final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultsArriveWhole_data()
    {
        QTest::addColumn<Producer>("producer");
        QTest::addColumn<Shape>("shape");
        const std::pair<const char *, Producer> producers[] = {
            {"done at once", Producer::DoneAtOnce},
            {"resumed by the event loop", Producer::ResumedByTheEventLoop},
            {"on a pool thread", Producer::OnAPoolThread},
        };
        const std::pair<const char *, Shape> shapes[] = {
            {"assigned to a local", Shape::AssignedToALocal},
            {"assigned to a member", Shape::AssignedToAMember},
            {"new variable", Shape::NewVariable},
        };
        for (const auto &[producerName, producer] : producers) {
            for (const auto &[shapeName, shape] : shapes)
                QTest::addRow("%s, %s", producerName, shapeName) << producer << shape;
        }
    }

    void resultsArriveWhole()
    {
        QFETCH(Producer, producer);
        QFETCH(Shape, shape);
        // Many frames, so a stale value left in reused memory shows too.
        for (int i = 0; i < 200; ++i) {
            const auto outcome = korvi::test::outcomeOf(awaitAndCheck(producer, shape, i));
            QVERIFY(!outcome.error);
            QVERIFY2(outcome.value == std::optional<bool>(true), qPrintable(QString::number(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCoroutineResults)
#include "tst_coroutine_results.moc"
