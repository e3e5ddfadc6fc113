#include "plugin/attackers.h"

#include <stdlib.h>

#include "hooks/host_handles.h"
#include "host/platform.h"
#include "plugin/filter.h"
#include "plugin/flood_clock.h"

AttackerTable g_Attackers QG_INIT_ATTACKERS;
FloodLog g_Floods;

void PrintFilterState() {
  g_pHostApi->ConPrint(g_bFilterEnabled ? kFilterEnabledMessage
                                        : kFilterDisabledMessage);
}

void PrintReportHeader() {
  g_pHostApi->ConPrint(
      " Attacker IP\t|\tPacket\n--------------------------------\n");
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

void PrintReportFooter() {
  g_pHostApi->ConPrint("--------------------------------\n");
}

// A known sender costs the lock's line, which holds the table's fields, the
// line of its record, fetched ahead of its count, and the flood log's line.
// The clock is read before the lock, so that the lock is held no longer
// for it; two threads' readings may then reach the log out of order, which
// the log takes in its stride (FloodLog::Note).
void RecordAttacker(int octet1, int octet2, int octet3, int octet4) {
  uint32_t address = PackAddress(octet1, octet2, octet3, octet4);
  uint64_t nNowMs = FloodClockNowMs();
  SpinLockHolder lock(g_Attackers.Lock());
  g_Attackers.Count(address);
  g_Floods.Note(nNowMs);
}

void ClearAttackers() {
  SpinLockHolder lock(g_Attackers.Lock());
  g_Attackers.RemoveAll();
  g_Floods.Clear();
}

void StatusCommand() {
  PrintFilterState();
  PrintReportHeader();

  // The rows are copied out under the lock and printed after it, so that a
  // slow console never holds up the receive path.  Without memory for the
  // copy, the rows are printed under the lock instead.
  g_Attackers.Lock()->Lock();
  int nRows = g_Attackers.Size();
  uint32_t nOthers = g_Attackers.Others();
  AttackerRecord *pRows = static_cast<AttackerRecord *>(
      malloc(sizeof(AttackerRecord) * (nRows > 0 ? nRows : 1)));
  if (pRows == nullptr) {
    for (int i = 0; i < nRows; ++i) PrintAttackerRow(*g_Attackers.At(i));
    g_Attackers.Lock()->Unlock();
  } else {
    for (int i = 0; i < nRows; ++i) pRows[i] = *g_Attackers.At(i);
    g_Attackers.Lock()->Unlock();
    for (int i = 0; i < nRows; ++i) PrintAttackerRow(pRows[i]);
    free(pRows);
  }
  PrintOthersRow(nOthers);
  PrintReportFooter();
}
