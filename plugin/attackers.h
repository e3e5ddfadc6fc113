// Counting empty datagrams per sender, and the status report.  The engine
// may receive on a network thread while the console reports or unloads on
// another: these operations serialise on the table's short lock.
#ifndef QUELLGATE_PLUGIN_ATTACKERS_H_
#define QUELLGATE_PLUGIN_ATTACKERS_H_

#include "plugin/attacker_table.h"
#include "plugin/flood_log.h"

extern AttackerTable g_Attackers;
// The floods of the datagrams that the table counted; guarded by the
// table's lock, and cleared with the table.
extern FloodLog g_Floods;

// Printed by Load when the system's random source failed and the table's
// key came from the clocks and addresses instead.
extern const char kWeakKeyMessage[];

// The line after the state line when the filter is provably cut out of
// the receive chain (filter.h), and the format of the one when another
// module's hook holds the entry, whose %s says when the filter last counted
// an empty datagram.
extern const char kFilterCutOutMessage[];
extern const char kAnotherHookFormat[];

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
// The handler of "qgat_status": the filter state line, the header, one row
// per address in the order first seen, the other-address total when there
// is one, and the footer.  It never allocates or prints while it holds the
// table's lock: the rows are copied out under the lock into memory taken
// before it, or, when memory is short, kReportPieceRows at a time.  A clear
// of the table while it prints ends the rows where they stand.
void StatusCommand();
// The rows that the report copies under the lock at a time when it has no
// memory for a copy of the whole table: the most a receive waits for.
enum { kReportPieceRows = 64 };

// The report's pieces, for the reports built on it: the filter state line,
// followed by one line that says so when the entry does not hold the filter
// while it is on or linked in a chain (WhereIsFilter); the header; one row; the other-address row, printed only when
// nOthers is not zero; the footer.
void PrintFilterState();
void PrintReportHeader();
void PrintAttackerRow(const AttackerRecord &record);
void PrintOthersRow(uint32_t nOthers);
void PrintReportFooter();

#endif  // QUELLGATE_PLUGIN_ATTACKERS_H_
