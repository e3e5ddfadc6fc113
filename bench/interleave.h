// A figure timed against its reference in the same run.  Each repetition
// runs one block of the figure and one block of the reference back to back,
// the order alternating between repetitions, so that whatever slows the
// machine for a while (another process, a frequency change, a cold cache
// after a context switch) weighs on both; the ratio and the difference are
// taken within each repetition, and their spread over the repetitions is
// kept.  A first repetition warms both up and is not kept.
#ifndef QUELLGATE_BENCH_INTERLEAVE_H_
#define QUELLGATE_BENCH_INTERLEAVE_H_

#include <stdint.h>

#include <functional>
#include <vector>

// The least, the median and the greatest of a set of values, and the
// interval that holds the true median with at least 95% confidence: from
// the kth least value to the kth greatest, k the largest order that keeps
// the odds of the median falling outside at most 5% whatever the values'
// distribution.  With eight values or fewer that is the least to the
// greatest, whose coverage falls short of 95% with five or fewer (94% with
// five).
struct Spread {
  double m_flMin = 0;
  double m_flMedian = 0;
  double m_flMax = 0;
  double m_flLow = 0;
  double m_flHigh = 0;
};

// Requires a non-empty `values`; the median of an even count is the mean of
// the two middle values.
Spread SpreadOf(std::vector<double> values);

// One block of calls; answers the nanoseconds per call of its timed region
// only (a block may refill a socket between timed regions).
using BlockFn = std::function<double()>;

struct Interleaved {
  std::vector<double> m_Figure;     // ns per call, one value per repetition
  std::vector<double> m_Reference;  // the same, for the reference

  Spread Figure() const { return SpreadOf(m_Figure); }
  Spread Reference() const { return SpreadOf(m_Reference); }
  // figure / reference, taken within each repetition.
  std::vector<double> Ratios() const;
  // figure - reference, taken within each repetition.
  std::vector<double> Differences() const;
};

// Runs `nRepetitions` kept repetitions (plus the warm-up one).  Requires
// nRepetitions >= 1.
Interleaved RunInterleaved(int nRepetitions, const BlockFn &figure,
                           const BlockFn &reference);

// CPU time of the calling thread, in nanoseconds: time spent by other
// processes on the same core is not counted, the kernel's work for this
// thread (a recvfrom) is.
int64_t ThreadCpuNanoseconds();

// What one ThreadCpuNanoseconds() pair costs, measured once; a timed region
// subtracts it so that short regions are not inflated by the clock.
int64_t ClockOverheadNanoseconds();

// Calls fn() nCalls times; answers the thread CPU nanoseconds per call.
template <typename Fn>
double TimePerCall(int64_t nCalls, Fn fn) {
  int64_t nStart = ThreadCpuNanoseconds();
  for (int64_t i = 0; i < nCalls; ++i) fn();
  int64_t nTaken = ThreadCpuNanoseconds() - nStart - ClockOverheadNanoseconds();
  return static_cast<double>(nTaken > 0 ? nTaken : 0) / static_cast<double>(nCalls);
}

#endif  // QUELLGATE_BENCH_INTERLEAVE_H_
