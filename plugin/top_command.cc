#include "plugin/top_command.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>

#include "hooks/host_handles.h"
#include "host/command_args.h"
#include "plugin/attackers.h"
#include "plugin/decimal.h"
#include "plugin/flood_clock.h"
#include "plugin/report.h"

// The bounds of top_command.h as the texts spell them.
#define QG_TEXT_OF(x) QG_TEXT_OF_TOKEN(x)
#define QG_TEXT_OF_TOKEN(x) #x
#define QG_TOP_RANGE "from 1 to " QG_TEXT_OF(QG_MAX_TOP_SENDERS)
#define QG_TOP_DEFAULT "default " QG_TEXT_OF(QG_DEFAULT_TOP_SENDERS)

const char kTopHelpText[] =
    "The filter's state, the totals and floods since load, and the N "
    "heaviest senders: qgat_top [N], N " QG_TOP_RANGE " (" QG_TOP_DEFAULT ")";
const char kTopUsageLine[] =
    "Usage: qgat_top [N]   (N heaviest senders, " QG_TOP_RANGE "; " QG_TOP_DEFAULT
    ")\n";

namespace {

// A record with its place in the first-seen order, which breaks ties.
struct RankedRecord {
  AttackerRecord m_Record;
  int m_nOrder;
};

// The heap's order: the lighter record, or of two alike the later seen,
// is the lesser, so that the heap's top is the first to give way.
bool HeavierFirst(const RankedRecord &a, const RankedRecord &b) {
  if (a.m_Record.packets != b.m_Record.packets) {
    return a.m_Record.packets > b.m_Record.packets;
  }
  return a.m_nOrder < b.m_nOrder;
}

// The count argument: plain decimal digits whose value lies in
// 1..kMaxTopSenders.  Answers 0 for anything else.
int ParseCount(const char *pszText) {
  int nValue = 0;
  if (*pszText == '\0') return 0;
  for (const char *p = pszText; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return 0;
    nValue = nValue * 10 + (*p - '0');
    if (nValue > kMaxTopSenders) return 0;
  }
  return nValue;
}

// The count argument's text, or null when the record holds none.  A
// record whose count says there is an argument but whose texts are missing
// is read as holding none: the console service handed a broken record, and
// the view is still worth printing.
const char *CountArgument(const CommandArgsHead &head) {
  if (head.m_nArgC < 2 || head.m_ppszArgV == nullptr) return nullptr;
  return head.m_ppszArgV[1];
}

void PrintFlood(const char *pszWhich, const FloodLog::Flood &flood,
                uint64_t nNowMs) {
  char szBegan[32];
  char szAgo[32];
  char szLasted[40] = "still going on";
  char szDatagrams[kDecimalTextSize];
  FormatLocalTime(flood.m_nBeganWallSeconds, szBegan, sizeof szBegan);
  FormatDuration(nNowMs > flood.m_nBeganMs ? nNowMs - flood.m_nBeganMs : 0,
                 szAgo, sizeof szAgo);
  if (!flood.m_bGoingOn) {
    char szDuration[32];
    FormatDuration(flood.m_nLastMs - flood.m_nBeganMs, szDuration,
                   sizeof szDuration);
    snprintf(szLasted, sizeof szLasted, "lasted %s", szDuration);
  }
  g_pHostApi->ConPrintf(" %s: began %s (%s ago), %s, %s datagrams, peak %u/s\n",
                        pszWhich, szBegan, szAgo, szLasted,
                        Decimal(flood.m_nDatagrams, szDatagrams),
                        static_cast<unsigned>(flood.m_nPeak));
}

}  // namespace

void TopCommand(const CCommandArgs &args) {
  const CommandArgsHead &head = HeadOf(args);
  const char *pszCount = CountArgument(head);
  int nWanted = kDefaultTopSenders;
  if (pszCount != nullptr &&
      (head.m_nArgC > 2 || (nWanted = ParseCount(pszCount)) == 0)) {
    g_pHostApi->ConPrint(kTopUsageLine);
    return;
  }

  RankedRecord heaviest[kMaxTopSenders];
  FloodLog::Flood floods[FloodLog::kKeptFloods];
  uint64_t nNowMs = FloodClockNowMs();

  g_Attackers.Lock()->Lock();
  // Ages are measured from the log's time, which a clock set back or a
  // receive thread's later datagram may have put ahead of this reading.
  nNowMs = g_Floods.Now(nNowMs);
  int nRows = g_Attackers.Size();
  uint32_t nOthers = g_Attackers.Others();
  uint64_t nTotal = g_Floods.Total();
  uint32_t nFloodsBegun = g_Floods.FloodsBegun();
  int nFloods = g_Floods.Floods(nNowMs, floods);
  // One pass, first seen first: a record enters only when heavier than the
  // heap's least, so a record seen later never displaces an equal one.
  int nKept = 0;
  for (int i = 0; i < nRows; ++i) {
    const AttackerRecord &record = *g_Attackers.At(i);
    if (nKept < nWanted) {
      heaviest[nKept++] = RankedRecord{record, i};
      std::push_heap(heaviest, heaviest + nKept, &HeavierFirst);
    } else if (record.packets > heaviest[0].m_Record.packets) {
      std::pop_heap(heaviest, heaviest + nKept, &HeavierFirst);
      heaviest[nKept - 1] = RankedRecord{record, i};
      std::push_heap(heaviest, heaviest + nKept, &HeavierFirst);
    }
  }
  g_Attackers.Lock()->Unlock();
  std::sort_heap(heaviest, heaviest + nKept, &HeavierFirst);

  PrintFilterState();
  char szTotal[kDecimalTextSize];
  char szSenders[kDecimalTextSize];
  char szOthers[kDecimalTextSize];
  g_pHostApi->ConPrintf(
      " Since load: %s empty datagrams, %s senders in the table, %s in "
      "(others), floods: %u\n",
      Decimal(nTotal, szTotal), Decimal(static_cast<uint64_t>(nRows), szSenders),
      Decimal(nOthers, szOthers), static_cast<unsigned>(nFloodsBegun));
  if (nFloods == 0) {
    g_pHostApi->ConPrint(" No flood since load\n");
  }
  for (int i = 0; i < nFloods; ++i) {
    PrintFlood(i != 0 ? "Flood before"
                      : floods[0].m_bGoingOn ? "Flood going on" : "Last flood",
               floods[i], nNowMs);
  }
  PrintReportHeader();
  for (int i = 0; i < nKept; ++i) PrintAttackerRow(heaviest[i].m_Record);
  PrintOthersRow(nOthers);
  PrintReportFooter();
}
