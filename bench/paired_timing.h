// A figure timed against its reference inside one Google Benchmark
// iteration: each iteration times one block of the figure and one block of
// the reference back to back, the order alternating between iterations, so
// that whatever slows the machine for a while (another process, a
// frequency change, a cold cache after a context switch) weighs on both.
// Google Benchmark repeats the whole (--benchmark_repetitions) and writes
// each repetition's counters; the driver (bench/run.py) takes the spread.
//
// The blocks are timed on the calling thread's CPU clock: time that other
// processes spend on the same core is not counted, the kernel's work for
// this thread (a recvfrom) is.
#ifndef QUELLGATE_BENCH_PAIRED_TIMING_H_
#define QUELLGATE_BENCH_PAIRED_TIMING_H_

#include <stdint.h>
#include <time.h>

#include <algorithm>

#include <benchmark/benchmark.h>

inline int64_t ThreadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// What one ThreadCpuNanoseconds() pair costs: the least of many
// back-to-back pairs, without whatever interrupted some of them.  A timed
// region subtracts it so that short regions are not inflated by the clock.
inline int64_t ClockOverheadNanoseconds() {
  static const int64_t s_nOverhead = [] {
    int64_t nLeast = INT64_MAX;
    for (int i = 0; i < 1000; ++i) {
      int64_t nStart = ThreadCpuNanoseconds();
      nLeast = std::min(nLeast, ThreadCpuNanoseconds() - nStart);
    }
    return nLeast;
  }();
  return s_nOverhead;
}

// Calls fn() nCalls times; answers the thread CPU nanoseconds per call.
template <typename Fn>
double TimePerCall(int64_t nCalls, Fn fn) {
  int64_t nStart = ThreadCpuNanoseconds();
  for (int64_t i = 0; i < nCalls; ++i) fn();
  int64_t nTaken = ThreadCpuNanoseconds() - nStart - ClockOverheadNanoseconds();
  return static_cast<double>(nTaken > 0 ? nTaken : 0) / static_cast<double>(nCalls);
}

// The mean ns per call of the figure's blocks and of the reference's.
struct PairedTimes {
  double m_flFigure = 0;
  double m_flReference = 0;
};

// Runs the benchmark's iterations, each one block of `figure` and one of
// `reference` (each answers ns per call of its timed region only), after
// one untimed pair that warms both up.  The iteration's manual time is the
// two blocks' (ns per call); the counters `figure_ns` and `reference_ns`
// hold the means.  The caller adds the counter `value`, the figure that is
// judged, from the answer.
template <typename Figure, typename Reference>
PairedTimes TimePaired(benchmark::State &state, Figure figure, Reference reference) {
  figure();
  reference();
  PairedTimes sums;
  int64_t nIteration = 0;
  for (auto _ : state) {
    double flFigure, flReference;
    if (nIteration++ % 2 == 0) {
      flFigure = figure();
      flReference = reference();
    } else {
      flReference = reference();
      flFigure = figure();
    }
    sums.m_flFigure += flFigure;
    sums.m_flReference += flReference;
    state.SetIterationTime((flFigure + flReference) * 1e-9);
  }
  PairedTimes means;
  means.m_flFigure = sums.m_flFigure / static_cast<double>(nIteration);
  means.m_flReference = sums.m_flReference / static_cast<double>(nIteration);
  state.counters["figure_ns"] = means.m_flFigure;
  state.counters["reference_ns"] = means.m_flReference;
  return means;
}

#endif  // QUELLGATE_BENCH_PAIRED_TIMING_H_
