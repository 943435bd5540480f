// The amount format runs for every figure on the dashboard and every line of
// an invoice. Baseline: Qt's own ungrouped integer conversion.
#include "bench_ratio.h"

#include "app/ui/formats/number_format.h"

#include <QString>

namespace {

constexpr qint64 kValues[] = {0, 999, 1000, 250000, -1234567, 9876543210LL, 42, 1500000};

void baseline(benchmark::State &state)
{
    for (auto _ : state) {
        for (qint64 value : kValues)
            benchmark::DoNotOptimize(QString::number(value));
    }
}

void subject(benchmark::State &state)
{
    for (auto _ : state) {
        for (qint64 value : kValues)
            benchmark::DoNotOptimize(iqFormat(value));
    }
}

const bool registered = [] {
    korvi::bench::registerPair("money_format", baseline, subject);
    return true;
}();

} // namespace
