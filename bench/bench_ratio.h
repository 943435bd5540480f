#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace korvi::bench {

// Registers a measured pair: the subject and a baseline that does the
// closest plain work, so the report shows the subject as a multiple of a
// figure taken on the same machine in the same run.
// Returns both so a pair can set its unit and iterations.
std::pair<benchmark::internal::Benchmark *, benchmark::internal::Benchmark *>
registerPair(const std::string &group, void (*baseline)(benchmark::State &), void (*subject)(benchmark::State &));

} // namespace korvi::bench
