// Runs every benchmark and reports each subject beside its baseline. These
// machines are shared and noisy: only the ratios are meant to be compared.
// With --benchmark_repetitions the ratio is of the two sides' medians; add
// --benchmark_enable_random_interleaving=true so that a slow stretch of the
// disk or the host falls on both sides alike instead of on one of them.
#include "bench_ratio.h"

#include <cstdio>
#include <map>
#include <vector>

namespace korvi::bench {

namespace {

struct Pair
{
    std::string group;
};

std::vector<Pair> &pairs()
{
    static std::vector<Pair> registered;
    return registered;
}

double unitToNs(benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kSecond:
        return 1e9;
    case benchmark::kMillisecond:
        return 1e6;
    case benchmark::kMicrosecond:
        return 1e3;
    case benchmark::kNanosecond:
        break;
    }
    return 1;
}

class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Keyed by the registered name alone, without the suffixes that
            // settings such as iterations or real time add.
            const double ns = run.GetAdjustedRealTime() * unitToNs(run.time_unit);
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_nsPerIteration[run.run_name.function_name] = ns;
            // With repetitions, each side's median: one slow disk sync or one
            // late wake-up moves the last repetition, not the median.
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[run.run_name.function_name] = ns;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\n%-40s %14s %14s %8s\n", "group", "baseline ns", "subject ns", "ratio");
        for (const Pair &pair : pairs()) {
            const double baseline = figure(pair.group + "/baseline");
            const double subject = figure(pair.group + "/subject");
            if (baseline <= 0 || subject <= 0)
                continue;
            std::printf("%-40s %14.1f %14.1f %8.2f\n", pair.group.c_str(), baseline, subject,
                        subject / baseline);
        }
    }

private:
    double figure(const std::string &name) const
    {
        if (const auto median = m_median.find(name); median != m_median.end())
            return median->second;
        const auto last = m_nsPerIteration.find(name);
        return last == m_nsPerIteration.end() ? 0 : last->second;
    }

    std::map<std::string, double> m_nsPerIteration;
    std::map<std::string, double> m_median;
};

} // namespace

std::pair<benchmark::internal::Benchmark *, benchmark::internal::Benchmark *>
registerPair(const std::string &group, void (*baseline)(benchmark::State &),
             void (*subject)(benchmark::State &))
{
    pairs().push_back({group});
    return {benchmark::RegisterBenchmark((group + "/baseline").c_str(), baseline),
            benchmark::RegisterBenchmark((group + "/subject").c_str(), subject)};
}

} // namespace korvi::bench

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    korvi::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
