// Runs every benchmark and reports each subject beside its baseline. These
// machines are shared and noisy: only the ratios are meant to be compared.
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
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                // Keyed by the registered name alone, without the suffixes that
                // settings such as iterations or real time add.
                m_nsPerIteration[run.run_name.function_name] = run.GetAdjustedRealTime() * unitToNs(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\n%-40s %14s %14s %8s\n", "group", "baseline ns", "subject ns", "ratio");
        for (const Pair &pair : pairs()) {
            const auto baseline = m_nsPerIteration.find(pair.group + "/baseline");
            const auto subject = m_nsPerIteration.find(pair.group + "/subject");
            if (baseline == m_nsPerIteration.end() || subject == m_nsPerIteration.end() || baseline->second <= 0)
                continue;
            std::printf("%-40s %14.1f %14.1f %8.2f\n", pair.group.c_str(), baseline->second, subject->second,
                        subject->second / baseline->second);
        }
    }

private:
    std::map<std::string, double> m_nsPerIteration;
};

} // namespace

std::pair<benchmark::internal::Benchmark *, benchmark::internal::Benchmark *>
registerPair(const std::string &group, void (*baseline)(benchmark::State &), void (*subject)(benchmark::State &))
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
