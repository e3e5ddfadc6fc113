#include "plugin/attackers.h"

#include "host/platform.h"
#include "plugin/flood_clock.h"

AttackerTable g_Attackers QG_INIT_ATTACKERS;
FloodLog g_Floods;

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
