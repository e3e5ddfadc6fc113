// Counting empty datagrams per sender, and the status report.  The engine
// may receive on a network thread while the console reports or unloads on
// another: these operations serialise on the table's short lock.
#ifndef QUELLGATE_PLUGIN_ATTACKERS_H_
#define QUELLGATE_PLUGIN_ATTACKERS_H_

#include "plugin/attacker_table.h"

extern AttackerTable g_Attackers;

// Counts one empty datagram from octet1.octet2.octet3.octet4.  The count
// reaches the table at the next count or read of it (AttackerTable::Count),
// so every reader sees it.  A sender already seen costs no allocation, and a
// new one only when the table's index grows.  A new sender that finds the
// table full, or no memory for a larger index, is counted in the table's
// other-address total, so the report loses nothing.
void RecordAttacker(int octet1, int octet2, int octet3, int octet4);
// Frees every record and empties the table, other-address total included.
void ClearAttackers();
// The handler of "qgat_status": the filter state line, the header, one row
// per address in the order first seen, the other-address total when there
// is one, and the footer.
void StatusCommand();

#endif  // QUELLGATE_PLUGIN_ATTACKERS_H_
