#include "plugin/report.h"

#include <stdio.h>
#include <stdlib.h>

#include "hooks/host_handles.h"
#include "plugin/attackers.h"
#include "plugin/filter.h"
#include "plugin/flood_clock.h"

// The rule under the column titles, and the footer.
#define QG_REPORT_RULE "--------------------------------\n"

const char kFilterCutOutMessage[] =
    "[-] Quellgate - The receive entry no longer holds the filter and nothing "
    "calls it, so nothing is counted: type qgat_enable 0 then qgat_enable 1 "
    "to put it back\n";
const char kAnotherHookFormat[] =
    "[-] Quellgate - Another module's hook holds the receive entry and may "
    "or may not still call the filter (%s); to be sure that it is called, "
    "restart the server\n";

namespace {

// Whether receives still reach the filter is read from the empty datagrams
// it counted, which the flood log already notes under the table's lock: it
// costs the receive path nothing.  A mark on every receive would put a
// store (or, for two receive threads, an atomic increment) on the
// non-empty path, which the filter keeps at one call and one comparison;
// and it is a flood of empty datagrams that the operator needs to know is
// filtered.  The lock is taken here only while the entry is not the
// filter's, which is rare, and holds no print.
void PrintAnotherHookLine() {
  uint64_t nNowMs = FloodClockNowMs();
  uint64_t nTotal;
  uint64_t nLastMs;
  {
    SpinLockHolder lock(g_Attackers.Lock());
    nNowMs = g_Floods.Now(nNowMs);
    nTotal = g_Floods.Total();
    nLastMs = g_Floods.LastMs();
  }
  char szCounted[80] = "it has counted no empty datagram since load";
  if (nTotal != 0) {
    char szAgo[32];
    FormatDuration(nNowMs - nLastMs, szAgo, sizeof szAgo);
    snprintf(szCounted, sizeof szCounted,
             "it last counted an empty datagram %s ago", szAgo);
  }
  g_pHostApi->ConPrintf(kAnotherHookFormat, szCounted);
}

// Copies the rows from the nFrom'th on under the lock, at most nRoom of
// them, into pOut, and the other-address total into *pOthers.  Answers how
// many it copied, or -1 when the table holds fewer than nFrom rows: it was
// cleared since the rows before nFrom were copied.
int CopyRows(int nFrom, AttackerRecord *pOut, int nRoom, uint32_t *pOthers) {
  SpinLockHolder lock(g_Attackers.Lock());
  int nRows = g_Attackers.Size();
  if (nRows < nFrom) return -1;
  int nCopied = nRows - nFrom < nRoom ? nRows - nFrom : nRoom;
  for (int i = 0; i < nCopied; ++i) pOut[i] = *g_Attackers.At(nFrom + i);
  *pOthers = g_Attackers.Others();
  return nCopied;
}

}  // namespace

void PrintFilterState() {
  g_pHostApi->ConPrint(g_bFilterEnabled ? kFilterEnabledMessage
                                        : kFilterDisabledMessage);
  FilterPlace place = WhereIsFilter();
  if (place == kFilterCutOut) g_pHostApi->ConPrint(kFilterCutOutMessage);
  if (place == kFilterUnderAnotherHook) PrintAnotherHookLine();
}

void PrintReportHeader() {
  g_pHostApi->ConPrint(" Attacker IP\t|\tPacket\n" QG_REPORT_RULE);
}

void PrintAttackerRow(const AttackerRecord &record) {
  g_pHostApi->ConPrintf(" %d.%d.%d.%d\t|\t%d\n", AddressOctet(record.address, 1),
                        AddressOctet(record.address, 2),
                        AddressOctet(record.address, 3),
                        AddressOctet(record.address, 4),
                        static_cast<int32_t>(record.packets));
}

void PrintOthersRow(uint32_t nOthers) {
  if (nOthers != 0) {
    g_pHostApi->ConPrintf(" (others)\t|\t%d\n", static_cast<int32_t>(nOthers));
  }
}

void PrintReportFooter() { g_pHostApi->ConPrint(QG_REPORT_RULE); }

// The copy is sized by a first look at the table and allocated outside the
// lock.  Rows are only appended while the plugin is loaded, so rows that
// came after that look are copied in further pieces from where the last
// one ended: none is lost or printed twice.  A table that holds fewer rows
// than were printed was cleared (by Unload); what follows would be another
// load's rows, so the report ends there.
void StatusCommand() {
  PrintFilterState();
  PrintReportHeader();

  int nSeen;
  {
    SpinLockHolder lock(g_Attackers.Lock());
    nSeen = g_Attackers.Size();
  }
  int nRoom = nSeen > 0 ? nSeen : 1;
  AttackerRecord pieceRows[kReportPieceRows];
  AttackerRecord *pCopy =
      static_cast<AttackerRecord *>(malloc(sizeof(AttackerRecord) * nRoom));
  AttackerRecord *pRows = pCopy;
  if (pCopy == nullptr) {
    pRows = pieceRows;
    nRoom = kReportPieceRows;
  }
  uint32_t nOthers = 0;
  for (int nNext = 0;;) {
    int nCopied = CopyRows(nNext, pRows, nRoom, &nOthers);
    if (nCopied < 0) break;
    for (int i = 0; i < nCopied; ++i) PrintAttackerRow(pRows[i]);
    nNext += nCopied;
    if (nCopied < nRoom) break;
  }
  free(pCopy);
  PrintOthersRow(nOthers);
  PrintReportFooter();
}
