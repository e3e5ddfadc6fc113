/*
 * Answers net_stats by printing one formatted snapshot of the receiver's counters.
 */
#include "emu/server/net_stats_command.h"

#include <inttypes.h>
#include <stdio.h>

void CNetStatsCommand::HandleCommand(const CCommandArgs &args) {
  m_pOutput->Print(FormatNetStats(m_pNet->Stats()).c_str());
}

std::string FormatNetStats(const NetStats &stats) {
  // Fixed text (96 bytes) plus seven counters of at most 20 digits (140) makes 236, so the line
  // never truncates.
  char szLine[256];
  snprintf(szLine, sizeof szLine,
           "net_stats: datagrams %" PRIu64 ", bytes %" PRIu64
           ", empty reads %" PRIu64 ", pings answered %" PRIu64
           ", dropped %" PRIu64 ", ticks %" PRIu64
           ", receive passes %" PRIu64 "\n",
           stats.m_nDatagrams, stats.m_nBytes, stats.m_nEmptyReads,
           stats.m_nPingsAnswered, stats.m_nDropped, stats.m_nTicks,
           stats.m_nReceivePasses);
  return szLine;
}
