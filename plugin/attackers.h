// Counting empty datagrams per sender: the receive path's share of the
// attacker table and the flood log.  The engine may receive on a network
// thread while the console reports or unloads on another: these
// operations serialise on the table's short lock.  What the console prints
// of them is report.h's.
#ifndef QUELLGATE_PLUGIN_ATTACKERS_H_
#define QUELLGATE_PLUGIN_ATTACKERS_H_

#include "plugin/attacker_table.h"
#include "plugin/flood_log.h"

extern AttackerTable g_Attackers;
// The floods of the datagrams that the table counted; guarded by the
// table's lock, and cleared with the table.
extern FloodLog g_Floods;

// Counts one empty datagram from octet1.octet2.octet3.octet4.  The count
// reaches the table at the next count or read of it (AttackerTable::Count),
// so every reader sees it.  A sender already seen costs no allocation, and a
// new one only when the table's index grows.  A new sender that finds the
// table full, or no memory for a larger index, is counted in the table's
// other-address total, so the report loses nothing.  The datagram is also
// noted in g_Floods at the coarse clock's time.
void RecordAttacker(int octet1, int octet2, int octet3, int octet4);
// Frees every record and empties the table, other-address total included,
// and forgets the floods and the total since load.  The next records are
// placed under a new key.  Unload relies on it
// alone: the library may stay loaded to the next Load.
void ClearAttackers();

#endif  // QUELLGATE_PLUGIN_ATTACKERS_H_
