// A figure timed against its reference inside one Google Benchmark
// iteration: each iteration times one block of the figure and one block of
// the reference back to back, the order alternating between iterations, so
// that whatever slows the machine for a while (another process, a
// frequency change, a cold cache after a context switch) weighs on both.
// Google Benchmark repeats the whole (--benchmark_repetitions) and writes
// each repetition's counters; bench/filter_part.py pools them.
//
// The blocks are timed on the calling thread's CPU clock: time that other
// processes spend on the same core is not counted, the kernel's work for
// this thread (a recvfrom) is.  A block is long enough (milliseconds) that
// the clock's own cost vanishes in it.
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
  PairedTimes means;
  bool bFigureFirst = true;
  for (auto _ : state) {
    double flFigure = bFigureFirst ? figure() : 0;
    double flReference = reference();
    if (!bFigureFirst) flFigure = figure();
    bFigureFirst = !bFigureFirst;
    means.m_flFigure += flFigure;
    means.m_flReference += flReference;
    state.SetIterationTime((flFigure + flReference) * 1e-9);
  }
  means.m_flFigure /= static_cast<double>(state.iterations());
  means.m_flReference /= static_cast<double>(state.iterations());
  state.counters["figure_ns"] = means.m_flFigure;
  state.counters["reference_ns"] = means.m_flReference;
  return means;
}

#endif  // QUELLGATE_BENCH_PAIRED_TIMING_H_
