// What the console prints of the attacker table: the status report
// ("qgat_status"), and its pieces, which the flood view ("qgat_top",
// top_command.h) prints too.  The report reads the counting side
// (attackers.h) and the filter's place (filter.h); neither of them reads
// the report.
//
// The report's lines, byte for byte (tabs between the columns):
//
//   [-] Quellgate - Enable
//    Attacker IP	|	Packet
//   --------------------------------
//    127.0.0.7	|	3
//    (others)	|	2
//   --------------------------------
#ifndef QUELLGATE_PLUGIN_REPORT_H_
#define QUELLGATE_PLUGIN_REPORT_H_

#include <stdint.h>

#include "plugin/attacker_table.h"

// The line after the state line when the filter is provably cut out of
// the receive chain (filter.h), and the format of the one when another
// module's hook holds the entry, whose %s says when the filter last counted
// an empty datagram.
extern const char kFilterCutOutMessage[];
extern const char kAnotherHookFormat[];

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
// while it is on or linked in a chain (WhereIsFilter); the header; one row;
// the other-address row, printed only when nOthers is not zero; the footer.
void PrintFilterState();
void PrintReportHeader();
void PrintAttackerRow(const AttackerRecord &record);
void PrintOthersRow(uint32_t nOthers);
void PrintReportFooter();

#endif  // QUELLGATE_PLUGIN_REPORT_H_
