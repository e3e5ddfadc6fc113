// Written by hand rather than through a JSON library: the shape is small
// and fixed, and the benchmarks should need nothing beyond Google Benchmark.
#include "bench/targets.h"

#include <stdio.h>

namespace {

std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char szEscape[8];
      snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
      out += szEscape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double flValue) {
  char szText[64];
  snprintf(szText, sizeof szText, "%.6g", flValue);
  return szText;
}

std::string SpreadFields(const Spread &spread) {
  return "\"min\": " + Number(spread.m_flMin) + ", \"median\": " +
         Number(spread.m_flMedian) + ", \"max\": " + Number(spread.m_flMax) +
         ", \"low\": " + Number(spread.m_flLow) + ", \"high\": " + Number(spread.m_flHigh);
}

// ", \"values\": [v1, v2, ...]", or nothing for no values.
std::string ValuesField(const std::vector<double> &values) {
  if (values.empty()) return "";
  std::string text = ", \"values\": [";
  for (size_t i = 0; i < values.size(); ++i) {
    text += (i > 0 ? ", " : "") + Number(values[i]);
  }
  return text + "]";
}

}  // namespace

TargetResult AgainstReference(const std::string &strName, double flTarget,
                              const std::string &strUnit, const std::vector<double> &values,
                              const Interleaved &run, const std::string &strReferenceName) {
  TargetResult r;
  r.m_strName = strName;
  r.m_flTarget = flTarget;
  r.m_strUnit = strUnit;
  r.m_Values = values;
  r.m_strReferenceName = strReferenceName;
  r.m_ReferenceValues = run.m_Reference;
  return r;
}

std::string SpreadText(const std::string &strWhat, const Spread &spread) {
  char szText[128];
  snprintf(szText, sizeof szText, " %.1f ns (min %.1f, max %.1f)", spread.m_flMedian,
           spread.m_flMin, spread.m_flMax);
  return strWhat + szText;
}

bool WriteTargets(const char *pszPath, const std::vector<TargetResult> &results) {
  std::string text = "[\n";
  for (size_t i = 0; i < results.size(); ++i) {
    const TargetResult &r = results[i];
    text += " {\"name\": " + Quoted(r.m_strName);
    text += ", \"target\": " + Number(r.m_flTarget);
    text += ", \"unit\": " + Quoted(r.m_strUnit) + ", " + SpreadFields(r.Figure()) +
            ValuesField(r.m_Values) + ", \"repetitions\": " + std::to_string(r.m_Values.size()) +
            ",\n  \"reference\": ";
    if (r.m_strReferenceName.empty()) {
      text += "null";
    } else {
      text += "{\"name\": " + Quoted(r.m_strReferenceName) + ", \"unit\": " +
              Quoted("ns") + ", " + SpreadFields(r.Reference()) +
              ValuesField(r.m_ReferenceValues) + "}";
    }
    if (!r.m_strNote.empty()) text += ",\n  \"note\": " + Quoted(r.m_strNote);
    text += i + 1 < results.size() ? "},\n" : "}\n";
  }
  text += "]\n";
  FILE *pFile = fopen(pszPath, "w");
  if (!pFile) return false;
  bool bWritten = fwrite(text.data(), 1, text.size(), pFile) == text.size();
  return fclose(pFile) == 0 && bWritten;
}

void PrintTargets(const std::vector<TargetResult> &results) {
  for (const TargetResult &r : results) {
    Spread figure = r.Figure();
    printf("%s: %.3g %s (median within %.3g to %.3g; min %.3g, max %.3g; %zu repetitions); "
           "target at most %.3g %s\n",
           r.m_strName.c_str(), figure.m_flMedian, r.m_strUnit.c_str(), figure.m_flLow,
           figure.m_flHigh, figure.m_flMin, figure.m_flMax, r.m_Values.size(), r.m_flTarget,
           r.m_strUnit.c_str());
  }
  fflush(stdout);
}
