#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace korvi::bench {

// Registers a measured pair: the subject and a baseline that does the
// closest plain work, so the report shows the subject as a multiple of a
// figure taken on the same machine in the same run.
void registerPair(const std::string &group, void (*baseline)(benchmark::State &),
                  void (*subject)(benchmark::State &));

} // namespace korvi::bench
