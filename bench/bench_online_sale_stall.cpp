// The longest the interface thread goes without turning its event loop
// during an online sale and the synchronisation it starts, against the
// local devserver with 20,000 (200,000) items, so the sync's bootstrap
// carries them all, with the till's local copy already made by a first sync.
// - "online_sale_stall_20k" / "_200k": a timer of 1 ms on the interface
//   thread; the figure (the "time" of the subject) is the most processor
//   time the thread spent on its own work between two of its ticks, from
//   the sale's start to the end of its sync: its processor time
//   (CLOCK_THREAD_CPUTIME_ID) less what it was charged while it waited in
//   the event loop's poll, timed through glib's poll hook. The aim is one
//   16 ms frame.
//   Baseline: the same figure while the loop idles for two seconds, the
//   floor the machine itself gives in the same run.
//   Neither the wall time between ticks nor the thread's processor time
//   alone is the sale's: on a shared virtual machine the host takes a
//   processor away for tens of milliseconds at a time, and the guest
//   charges that to whichever thread it was running, most often this one
//   asleep in poll (a profile of such a slice holds poll and kernel entry
//   alone, never a frame of ours).
// On a shared machine a gap is as often the scheduler's as ours, so each
// sale is paired with an idle window of the same length measured just
// before it, and the counters give the distributions of both:
// - work_max_ms: the figure above (idle_work_max_ms: the same over the
//   paired idle windows);
// - gap_p50_ms, gap_p95_ms, gap_max_ms: the ticks' gaps over every sale;
// - idle_p50_ms, idle_p95_ms, idle_max_ms: the same over the paired idle
//   windows;
// - busy_max_ms: the most processor time the interface thread was charged
//   between two ticks during a sale, its waits in poll included
//   (idle_busy_max_ms: the same while idle);
// - wait_max_ms: the most time the interface thread spent ready to run but
//   not running (waiting for a processor) within one gap of a sale, as the
//   kernel counts it; own_gap_max_ms: the longest gap of a sale once that
//   wait is taken out: the thread's own work, its own blocking, and any
//   time a virtual machine's host did not run the processor at all, which
//   the guest's kernel cannot see; idle_wait_max_ms, idle_own_gap_max_ms:
//   the same while idle. A gap that is mostly wait, or an own gap as long
//   as the idle window's, is the machine's, not the sale's;
// - asleep_max_ms: the most time within one gap of a sale that the thread
//   was neither running nor waiting for a processor: asleep in the event
//   loop's poll, which a 1 ms timer should end after 1 ms; longer is a
//   wake-up the kernel (or the host under it) delivered late, with no work
//   of ours in it (idle_asleep_max_ms: the same while idle);
// - sale_and_sync_ms: the whole run, averaged.
// With KORVI_STALL_TRACE set, every gap of a sale over one frame is printed
// with the events the interface thread handled in it, each with the time it
// started, to tell which step ran long.
#include "bench_local_inventory.h"
#include "bench_ratio.h"
#include "bench_support.h"

#include "app/offline/offline_database.h"
#include "app/offline/offline_runtime.h"
#include "app/offline/offline_sync_engine.h"
#include "tests/support/devserver_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace korvi;

constexpr qint64 kItem = 1001;
constexpr qint64 kFrameNs = 16'000'000;

// The demo server filled up to `Items` items, started once.
template<int Items> struct Shop
{
    std::unique_ptr<test::DevServer> server;
    QString token;

    static Shop &instance()
    {
        static Shop shared = [] {
            Shop shop;
#ifdef KORVI_BENCH_DEVSERVER
            if (qEnvironmentVariableIsEmpty("KORVI_DEVSERVER"))
                qputenv("KORVI_DEVSERVER", KORVI_BENCH_DEVSERVER);
#endif
            shop.server = std::make_unique<test::DevServer>(
                test::DevServer::Seed::Demo,
                QStringList{QStringLiteral("--demo-items"), QString::number(Items)});
            if (shop.server->isReady())
                shop.token = shop.server->mintToken(QStringLiteral("07700000001"));
            return shop;
        }();
        return shared;
    }
};

// The processor time this thread has used, in ns.
qint64 threadCpuNs()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The processor time the interface thread has been charged while it waited
// in its event loop's poll, in ns. Nothing of ours runs there: what it is
// charged beyond the system call itself is the host's.
qint64 g_loopWaitCpuNs = 0;
GPollFunc g_nextPoll = nullptr;
std::thread::id g_interfaceThread;

gint timedPoll(GPollFD *fds, guint count, gint timeout)
{
    if (std::this_thread::get_id() != g_interfaceThread)
        return g_nextPoll(fds, count, timeout);
    const qint64 before = threadCpuNs();
    const gint ready = g_nextPoll(fds, count, timeout);
    g_loopWaitCpuNs += threadCpuNs() - before;
    return ready;
}

// Times the interface thread's poll from now on: Qt's dispatcher on this
// thread polls glib's default context. With another dispatcher (QT_NO_GLIB)
// nothing is timed, and the work figure is the whole processor time.
void timeLoopWaits()
{
    static const bool installed = [] {
        g_interfaceThread = std::this_thread::get_id();
        GMainContext *context = g_main_context_default();
        g_nextPoll = g_main_context_get_poll_func(context);
        g_main_context_set_poll_func(context, timedPoll);
        return true;
    }();
    Q_UNUSED(installed);
}

// The time the calling thread has spent ready to run but waiting for a
// processor, in ns, from the kernel's scheduler statistics; -1 where they
// cannot be read.
class RunQueueWait
{
public:
    RunQueueWait()
        : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {}
    ~RunQueueWait()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RunQueueWait(const RunQueueWait &) = delete;
    RunQueueWait &operator=(const RunQueueWait &) = delete;

    // The file reads "<on processor ns> <waiting ns> <runs>".
    qint64 totalNs() const
    {
        if (m_fd < 0)
            return -1;
        char text[96];
        const ssize_t read = ::pread(m_fd, text, sizeof text - 1, 0);
        if (read <= 0)
            return -1;
        text[read] = '\0';
        unsigned long long running = 0;
        unsigned long long waiting = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return -1;
        return qint64(waiting);
    }

private:
    int m_fd;
};

// The events the interface thread starts to handle, with the time each
// starts, while a trace is asked for.
class EventTrace final : public QObject
{
public:
    struct Entry
    {
        qint64 startNs;
        int type;
        QByteArray receiver;
    };

    EventTrace(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventTrace() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QByteArray name = watched->metaObject()->className();
        if (!watched->objectName().isEmpty())
            name += " \"" + watched->objectName().toUtf8() + '"';
        m_entries.push_back({m_clock.nsecsElapsed(), int(event->type()), std::move(name)});
        return false;
    }

    // Prints the events that started between `from` and `to`, then forgets
    // everything before `to`.
    void printGap(qint64 from, qint64 to, qint64 busy, qint64 work, qint64 waited)
    {
        // The system's monotonic clock as well, to find the gap in a
        // profile recorded with it (perf record -k CLOCK_MONOTONIC).
        timespec monotonic{};
        clock_gettime(CLOCK_MONOTONIC, &monotonic);
        const qint64 offset =
            qint64(monotonic.tv_sec) * 1'000'000'000 + monotonic.tv_nsec - m_clock.nsecsElapsed();
        const qint64 asleep = waited >= 0 ? std::max<qint64>(0, to - from - busy - waited) : -1;
        std::fprintf(stderr,
                     "gap %.2f ms (busy %.2f ms of which own work %.2f ms, waiting for a processor %.2f ms, "
                     "asleep %.2f ms) at %.1f ms (monotonic %.6f s):\n",
                     double(to - from) / 1e6, double(busy) / 1e6, double(work) / 1e6, double(waited) / 1e6,
                     double(asleep) / 1e6, double(from) / 1e6, double(from + offset) / 1e9);
        for (const Entry &entry : m_entries) {
            if (entry.startNs >= from && entry.startNs <= to)
                std::fprintf(stderr, "  +%8.3f ms  event %4d  %s\n", double(entry.startNs - from) / 1e6,
                             entry.type, entry.receiver.constData());
        }
        forgetBefore(to);
    }

    void forgetBefore(qint64 when)
    {
        std::erase_if(m_entries, [when](const Entry &entry) { return entry.startNs < when; });
    }

private:
    const QElapsedTimer &m_clock;
    std::vector<Entry> m_entries;
};

// The gaps between the ticks of a 1 ms timer on the interface thread.
struct Gaps
{
    std::vector<qint64> wallNs;
    qint64 busyMaxNs = 0;
    // The most processor time of the thread's own work within one gap: its
    // processor time less what it was charged in the event loop's poll.
    qint64 workMaxNs = 0;
    // The most ready-but-not-running time within one gap, and the longest
    // gap without it; -1 when the kernel does not tell.
    qint64 waitMaxNs = -1;
    qint64 ownMaxNs = -1;
    // The most time within one gap that the thread was neither running nor
    // waiting to run; -1 as above.
    qint64 asleepMaxNs = -1;
    qint64 totalNs = 0;

    qint64 longest() const { return wallNs.empty() ? 0 : *std::max_element(wallNs.begin(), wallNs.end()); }
};

// Runs the event loop from `start` until `done`, ticking every millisecond.
Gaps watchGaps(const std::function<void()> &start, const std::function<bool()> &done, bool trace = false)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    std::unique_ptr<EventTrace> events;
    if (trace)
        events = std::make_unique<EventTrace>(clock);
    Gaps gaps;
    // Room for a 200,000-item sale's ticks (about 14 s): grown inside a
    // tick, the copy to fresh pages was the longest work of the thread.
    gaps.wallNs.reserve(65536);
    const RunQueueWait runQueue;
    timeLoopWaits();
    qint64 last = 0;
    qint64 lastCpu = 0;
    qint64 lastWait = 0;
    qint64 lastLoopWaitCpu = 0;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 wait = runQueue.totalNs();
        const qint64 work = std::max<qint64>(0, cpu - lastCpu - (g_loopWaitCpuNs - lastLoopWaitCpu));
        gaps.wallNs.push_back(now - last);
        gaps.busyMaxNs = std::max(gaps.busyMaxNs, cpu - lastCpu);
        gaps.workMaxNs = std::max(gaps.workMaxNs, work);
        if (wait >= 0 && lastWait >= 0) {
            const qint64 waited = std::clamp<qint64>(wait - lastWait, 0, now - last);
            gaps.waitMaxNs = std::max(gaps.waitMaxNs, waited);
            gaps.ownMaxNs = std::max(gaps.ownMaxNs, now - last - waited);
            gaps.asleepMaxNs =
                std::max(gaps.asleepMaxNs, std::max<qint64>(0, now - last - waited - (cpu - lastCpu)));
        }
        if (events) {
            if (now - last > kFrameNs)
                events->printGap(last, now, cpu - lastCpu, work,
                                 wait >= 0 && lastWait >= 0 ? wait - lastWait : -1);
            else
                events->forgetBefore(last);
        }
        // The trace's printing is not the loop's work: the next gap starts
        // after it.
        last = events ? clock.nsecsElapsed() : now;
        lastCpu = threadCpuNs();
        lastWait = runQueue.totalNs();
        lastLoopWaitCpu = g_loopWaitCpuNs;
        if (done())
            loop.quit();
    });
    clock.start();
    lastCpu = threadCpuNs();
    lastWait = runQueue.totalNs();
    lastLoopWaitCpu = g_loopWaitCpuNs;
    tick.start();
    start();
    loop.exec();
    tick.stop();
    gaps.totalNs = clock.nsecsElapsed();
    return gaps;
}

// The value below which `share` of the gaps lie, in ms.
double percentileMs(std::vector<qint64> values, double share)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + qsizetype(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return double(*at) / 1e6;
}

// An idle window of `ms` on the interface thread.
Gaps idleFor(qint64 ms)
{
    QElapsedTimer clock;
    clock.start();
    return watchGaps([] {}, [&clock, ms] { return clock.elapsed() >= ms; });
}

void idle(benchmark::State &state)
{
    bench::ensureApplication();
    for (auto _ : state)
        state.SetIterationTime(double(idleFor(2000).workMaxNs) / 1e9);
}

template<int Items> void saleAndSync(benchmark::State &state)
{
    bench::ensureApplication();
    Shop<Items> &shop = Shop<Items>::instance();
    if (!shop.server->isReady()) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    bench::TillDevice till({}, shop.server->apiUrl(), shop.token, true);
    // The server takes longer than a real one to write its answer at this
    // size; the stall is what is measured, not the wait.
    till.runtime->syncEngine().setTimeLimits(offline::OfflineSyncEngine::pushLimit, std::chrono::minutes(5));
    // The first sync makes the local copy of the items. They are counted on
    // a thread of their own: as many decoded records freed on this thread
    // left its heap for the first measured sale's allocations to sort
    // (about 9 ms at 200,000 items), a cost of this check, not of a sale.
    const auto copied = [&till] {
        return std::async(std::launch::async,
                          [&till] { return till.runtime->database().inventory({}).result().size(); })
            .get();
    };
    if (!bench::run(till.runtime->synchronize(true, true)) || copied() < Items) {
        state.SkipWithError("the first sync did not bring the inventory");
        return;
    }
    const bool trace = !qEnvironmentVariableIsEmpty("KORVI_STALL_TRACE");
    std::vector<qint64> saleGaps;
    std::vector<qint64> idleGaps;
    qint64 busyMax = 0;
    qint64 idleBusyMax = 0;
    qint64 workMax = 0;
    qint64 idleWorkMax = 0;
    qint64 idleMax = 0;
    qint64 waitMax = -1;
    qint64 ownMax = -1;
    qint64 idleWaitMax = -1;
    qint64 idleOwnMax = -1;
    qint64 asleepMax = -1;
    qint64 idleAsleepMax = -1;
    double totalMs = 0;
    qint64 pairedMs = 2000;
    int runs = 0;
    for (auto _ : state) {
        const Gaps quiet = idleFor(pairedMs);
        idleGaps.insert(idleGaps.end(), quiet.wallNs.begin(), quiet.wallNs.end());
        idleBusyMax = std::max(idleBusyMax, quiet.busyMaxNs);
        idleWorkMax = std::max(idleWorkMax, quiet.workMaxNs);
        idleMax = std::max(idleMax, quiet.longest());
        idleWaitMax = std::max(idleWaitMax, quiet.waitMaxNs);
        idleOwnMax = std::max(idleOwnMax, quiet.ownMaxNs);
        idleAsleepMax = std::max(idleAsleepMax, quiet.asleepMaxNs);

        shop.server->setStock(kItem, 1'000'000);
        bool sold = false;
        bool ended = false;
        const QJsonObject line{{"inventory_item_id", kItem}, {"quantity", 1}};
        auto sell = [&]() -> QCoro::Task<> {
            try {
                auto sale = till.api->createSale(QString(), QString(), 0, {line});
                co_await std::move(sale);
                sold = true;
            } catch (...) {
            }
            ended = true;
        };
        std::optional<QCoro::Task<>> running;
        const Gaps gaps = watchGaps([&] { running.emplace(sell()); },
                                    [&] { return ended && !till.runtime->syncRunning(); }, trace);
        if (!sold) {
            state.SkipWithError("the sale was refused");
            return;
        }
        state.SetIterationTime(double(gaps.workMaxNs) / 1e9);
        saleGaps.insert(saleGaps.end(), gaps.wallNs.begin(), gaps.wallNs.end());
        busyMax = std::max(busyMax, gaps.busyMaxNs);
        workMax = std::max(workMax, gaps.workMaxNs);
        waitMax = std::max(waitMax, gaps.waitMaxNs);
        ownMax = std::max(ownMax, gaps.ownMaxNs);
        asleepMax = std::max(asleepMax, gaps.asleepMaxNs);
        totalMs += double(gaps.totalNs) / 1e6;
        ++runs;
        // The next idle window as long as this sale, within reason.
        pairedMs = std::clamp<qint64>(gaps.totalNs / 1'000'000, 1000, 10'000);
    }
    state.counters["work_max_ms"] = double(workMax) / 1e6;
    state.counters["idle_work_max_ms"] = double(idleWorkMax) / 1e6;
    state.counters["gap_p50_ms"] = percentileMs(saleGaps, 0.5);
    state.counters["gap_p95_ms"] = percentileMs(saleGaps, 0.95);
    state.counters["gap_max_ms"] = percentileMs(saleGaps, 1.0);
    state.counters["busy_max_ms"] = double(busyMax) / 1e6;
    state.counters["idle_p50_ms"] = percentileMs(idleGaps, 0.5);
    state.counters["idle_p95_ms"] = percentileMs(idleGaps, 0.95);
    state.counters["idle_max_ms"] = double(idleMax) / 1e6;
    state.counters["idle_busy_max_ms"] = double(idleBusyMax) / 1e6;
    if (waitMax >= 0 && idleWaitMax >= 0) {
        state.counters["wait_max_ms"] = double(waitMax) / 1e6;
        state.counters["own_gap_max_ms"] = double(ownMax) / 1e6;
        state.counters["idle_wait_max_ms"] = double(idleWaitMax) / 1e6;
        state.counters["idle_own_gap_max_ms"] = double(idleOwnMax) / 1e6;
        state.counters["asleep_max_ms"] = double(asleepMax) / 1e6;
        state.counters["idle_asleep_max_ms"] = double(idleAsleepMax) / 1e6;
    }
    state.counters["sale_and_sync_ms"] = runs > 0 ? totalMs / runs : 0;
}

const bool registered = [] {
    const auto small = korvi::bench::registerPair("online_sale_stall_20k", idle, saleAndSync<20'000>);
    const auto large = korvi::bench::registerPair("online_sale_stall_200k", idle, saleAndSync<200'000>);
    for (benchmark::internal::Benchmark *measured : {small.first, small.second})
        measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
    for (benchmark::internal::Benchmark *measured : {large.first, large.second})
        measured->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
    return true;
}();

} // namespace
