// A figure timed against its reference inside one Google Benchmark
// iteration: one block of each back to back, the order alternating between
// iterations, so that whatever slows the machine for a while (another
// process, a frequency change, a cold cache after a context switch) weighs
// on both.  The blocks are timed on the calling thread's CPU clock, which
// leaves out what other processes spend on the same core; a block lasts
// milliseconds, so the clock's own cost vanishes in it.
#ifndef QUELLGATE_BENCH_PAIRED_TIMING_H_
#define QUELLGATE_BENCH_PAIRED_TIMING_H_

#include <stdint.h>
#include <time.h>

#include <benchmark/benchmark.h>

inline int64_t ThreadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Calls fn() nCalls times; answers the thread CPU nanoseconds per call.
template <typename Fn>
double TimePerCall(int64_t nCalls, Fn fn) {
  int64_t nStart = ThreadCpuNanoseconds();
  for (int64_t i = 0; i < nCalls; ++i) fn();
  return static_cast<double>(ThreadCpuNanoseconds() - nStart) / static_cast<double>(nCalls);
}

// The mean ns per call of the figure's blocks and of the reference's.
struct PairedTimes {
  double m_flFigure = 0, m_flReference = 0;
};

// Runs the iterations, each a block of `figure` and one of `reference` (each
// answers ns per call), after an untimed pair that warms both up.  The manual
// time is the two blocks' ns per call; the counters `figure_ns` and
// `reference_ns` hold the means, whence the caller makes the judged `value`.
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
