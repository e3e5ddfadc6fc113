// The targets file that every benchmark program writes and bench/report.py
// gathers: $(BUILD)/bench/<component>.targets.json, a JSON list with one
// object per target (the shape is described at the top of bench/report.py).
// bench/report.py alone judges a target, on its median and the median's
// interval; the programs only measure.
#ifndef QUELLGATE_BENCH_TARGETS_H_
#define QUELLGATE_BENCH_TARGETS_H_

#include <string>
#include <vector>

#include "bench/interleave.h"

struct TargetResult {
  std::string m_strName;  // what is measured, in words
  double m_flTarget = 0;  // the median must be at most this
  std::string m_strUnit;  // of the target and the figure: "ns", "x", "MiB"
  std::vector<double> m_Values;  // the figure of each repetition; not empty
  // What the figure was measured against in the same run; empty when it
  // has no reference.
  std::string m_strReferenceName;
  std::vector<double> m_ReferenceValues;  // in ns per call, each repetition
  std::string m_strNote;  // how it was measured, when that needs saying

  Spread Figure() const { return SpreadOf(m_Values); }
  Spread Reference() const { return SpreadOf(m_ReferenceValues); }
};

// A target judged on `values`, its figure in each repetition of `run`,
// measured against the reference of `run` (timed in ns per call).
TargetResult AgainstReference(const std::string &strName, double flTarget,
                              const std::string &strUnit, const std::vector<double> &values,
                              const Interleaved &run, const std::string &strReferenceName);

// "WHAT 21.9 ns (min 15.6, max 29.2)", for a note.
std::string SpreadText(const std::string &strWhat, const Spread &spread);

// Writes `results` to `pszPath`.  Answers false when the file cannot be
// written.
bool WriteTargets(const char *pszPath, const std::vector<TargetResult> &results);

// One line per result on stdout: name, median with its interval and spread,
// and the target.
void PrintTargets(const std::vector<TargetResult> &results);

#endif  // QUELLGATE_BENCH_TARGETS_H_
