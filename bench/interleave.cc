// Alternating the order matters as much as interleaving: a block that
// always runs second would always find the caches as the first one left
// them.
#include "bench/interleave.h"

#include <math.h>
#include <time.h>

#include <algorithm>

namespace {

// The largest k >= 1 such that fewer than k of n values fall below the true
// median with odds of at most 2.5% (each value falls below it with odds of
// one half, independently); 1 when even k = 1 has larger odds.
size_t MedianIntervalOrder(size_t n) {
  // The odds that exactly j values fall below, C(n, j) / 2^n, taken through
  // logarithms so that no factor overflows or underflows for large n.
  const double flN = static_cast<double>(n);
  auto odds = [flN](size_t j) {
    double flJ = static_cast<double>(j);
    return exp(lgamma(flN + 1) - lgamma(flJ + 1) - lgamma(flN - flJ + 1) - flN * log(2.0));
  };
  double flTail = 0;  // the odds that fewer than k values fall below
  size_t k = 1;
  while (k < n && flTail + odds(k - 1) <= 0.025) {
    flTail += odds(k - 1);
    ++k;
  }
  return k > 1 ? k - 1 : 1;
}

}  // namespace

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  Spread spread;
  spread.m_flMin = values.front();
  spread.m_flMax = values.back();
  spread.m_flMedian = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  size_t k = MedianIntervalOrder(n);
  spread.m_flLow = values[k - 1];
  spread.m_flHigh = values[n - k];
  return spread;
}

std::vector<double> Interleaved::Ratios() const {
  std::vector<double> ratios;
  for (size_t i = 0; i < m_Figure.size(); ++i)
    ratios.push_back(m_Reference[i] > 0 ? m_Figure[i] / m_Reference[i] : 0);
  return ratios;
}

std::vector<double> Interleaved::Differences() const {
  std::vector<double> differences;
  for (size_t i = 0; i < m_Figure.size(); ++i)
    differences.push_back(m_Figure[i] - m_Reference[i]);
  return differences;
}

Interleaved RunInterleaved(int nRepetitions, const BlockFn &figure,
                           const BlockFn &reference) {
  Interleaved result;
  for (int i = -1; i < nRepetitions; ++i) {
    double flFigure, flReference;
    if (i % 2 == 0) {
      flFigure = figure();
      flReference = reference();
    } else {
      flReference = reference();
      flFigure = figure();
    }
    if (i < 0) continue;  // the warm-up
    result.m_Figure.push_back(flFigure);
    result.m_Reference.push_back(flReference);
  }
  return result;
}

int64_t ThreadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t ClockOverheadNanoseconds() {
  // The least of many back-to-back pairs: what the clock itself costs,
  // without whatever interrupted some of the pairs.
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
