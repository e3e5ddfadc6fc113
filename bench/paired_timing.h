// A figure timed against its reference in one Google Benchmark iteration:
// a block of each, of some ms, the order alternating between iterations,
// so that whatever slows the machine for a while weighs on both.
#ifndef QUELLGATE_BENCH_PAIRED_TIMING_H_
#define QUELLGATE_BENCH_PAIRED_TIMING_H_

#include <stdint.h>

#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

// Calls fn() nCalls times; answers the block clock's nanoseconds per call.
template <typename Fn>
double TimePerCall(int64_t nCalls, Fn fn) {
  int64_t nStart = BlockClockNanoseconds();
  for (int64_t i = 0; i < nCalls; ++i) fn();
  return static_cast<double>(BlockClockNanoseconds() - nStart) / static_cast<double>(nCalls);
}

struct PairedTimes {  // the mean ns per call of each side's blocks
  double m_flFigure = 0, m_flReference = 0;
};

// Runs the iterations, each a block of `figure` and one of `reference` (each
// answers ns per call; the manual time is their sum) after an untimed pair
// that warms both up; the counters figure_ns and reference_ns hold the means.
template <typename Figure, typename Reference>
PairedTimes TimePaired(benchmark::State &state, Figure figure, Reference reference) {
  figure();
  reference();
  PairedTimes means;
  bool bFigureFirst = true;
  for (auto _ : state) {
    double flFigure = bFigureFirst ? figure() : 0;
    double flReference = reference();
    if (!bFigureFirst) flFigure = figure();
    bFigureFirst = !bFigureFirst;
    means.m_flFigure += flFigure / static_cast<double>(state.max_iterations);
    means.m_flReference += flReference / static_cast<double>(state.max_iterations);
    state.SetIterationTime((flFigure + flReference) * 1e-9);
  }
  state.counters["figure_ns"] = means.m_flFigure;
  state.counters["reference_ns"] = means.m_flReference;
  return means;
}

#endif  // QUELLGATE_BENCH_PAIRED_TIMING_H_
