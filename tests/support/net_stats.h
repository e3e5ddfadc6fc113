// The one reader of the server's `net_stats` line, for tests that see it as
// text (one line):
//
//   net_stats: datagrams 5, bytes 110, empty reads 0, pings answered 1,
//              dropped 4, ticks 39, receive passes 39
#ifndef QUELLGATE_TESTS_SUPPORT_NET_STATS_H_
#define QUELLGATE_TESTS_SUPPORT_NET_STATS_H_

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace qgtest {

// The bytes the engine counts for each empty datagram the filter reports
// (a 25-byte read).
constexpr uint64_t kEmptyReportBytes = 25;

// The counters of one net_stats line.
struct ServerCounters {
  uint64_t m_nDatagrams = 0;
  uint64_t m_nBytes = 0;
  uint64_t m_nEmptyReads = 0;
  uint64_t m_nPingsAnswered = 0;
  uint64_t m_nDropped = 0;
  uint64_t m_nTicks = 0;
  uint64_t m_nReceivePasses = 0;
};

// Parses one whole `net_stats:` line (without its line end); false when it
// is out of shape.
bool ParseCountersLine(const std::string &strLine, ServerCounters *pCounters);

// Parses the first `net_stats:` line of `strText` from position `*pOffset`
// on, and moves `*pOffset` past it.  False when there is none or it is out
// of shape.
bool ParseNetStats(const std::string &strText, size_t *pOffset,
                   ServerCounters *pCounters);

}  // namespace qgtest

#endif  // QUELLGATE_TESTS_SUPPORT_NET_STATS_H_
