// The net_stats reader: the server prints the counters in one fixed
// order, so the whole line is matched at once and anything left over
// fails it.
#include "tests/support/net_stats.h"

#include <inttypes.h>
#include <stdio.h>

namespace qgtest {

bool ParseCountersLine(const std::string &strLine, ServerCounters *pCounters) {
  ServerCounters c;
  int nUsed = 0;
  int n = sscanf(strLine.c_str(),
                 "net_stats: datagrams %" SCNu64 ", bytes %" SCNu64
                 ", empty reads %" SCNu64 ", pings answered %" SCNu64
                 ", dropped %" SCNu64 ", ticks %" SCNu64
                 ", receive passes %" SCNu64 "%n",
                 &c.m_nDatagrams, &c.m_nBytes, &c.m_nEmptyReads,
                 &c.m_nPingsAnswered, &c.m_nDropped, &c.m_nTicks,
                 &c.m_nReceivePasses, &nUsed);
  if (n != 7 || static_cast<size_t>(nUsed) != strLine.size()) return false;
  *pCounters = c;
  return true;
}

bool ParseNetStats(const std::string &strText, size_t *pOffset,
                   ServerCounters *pCounters) {
  size_t nStart = strText.find("net_stats:", *pOffset);
  if (nStart == std::string::npos) return false;
  size_t nEnd = strText.find('\n', nStart);
  if (nEnd == std::string::npos) return false;
  if (!ParseCountersLine(strText.substr(nStart, nEnd - nStart), pCounters)) {
    return false;
  }
  *pOffset = nEnd + 1;
  return true;
}

}  // namespace qgtest
