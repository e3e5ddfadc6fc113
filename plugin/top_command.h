// The handler of "qgat_top [N]": the operator's view of a flood, in at most
// N + 12 lines, cheap enough to run during one.
//
// It prints, through the host's console operations:
//  - the filter state line, as the status report prints it, and the line
//    after it when the receive entry does not hold the filter;
//  - the totals since load: empty datagrams counted, senders in the table,
//    datagrams in the other-address row, and floods begun;
//  - the flood going on, or the last one: when it began (the server's local
//    time, and how long ago), how long it lasted or that it goes on, its
//    datagrams and its peak rate over one-second windows; then up to four
//    floods before it, newest first, one line each (or one line saying
//    there was none);
//  - the N heaviest senders (N from 1 to kMaxTopSenders, default
//    kDefaultTopSenders) between the status report's header and footer, in
//    its row format, heaviest first, ties in the order first seen, then the
//    other-address row when it is not zero.
// A count that is not a number from 1 to kMaxTopSenders, or more than one
// argument, prints the usage line alone.
//
// The table's lock is held only to read the totals and floods and to pick
// the N heaviest in one pass over the records, with a bounded heap on the
// stack; the printing comes after it.
#ifndef QUELLGATE_PLUGIN_TOP_COMMAND_H_
#define QUELLGATE_PLUGIN_TOP_COMMAND_H_

class CCommandArgs;

// The count's default and its bound, written here alone: the help and
// usage texts (top_command.cc) spell them from these macros when the
// library is compiled, so each stays a plain decimal literal.
#define QG_DEFAULT_TOP_SENDERS 10
#define QG_MAX_TOP_SENDERS 1000
const int kDefaultTopSenders = QG_DEFAULT_TOP_SENDERS;
const int kMaxTopSenders = QG_MAX_TOP_SENDERS;

extern const char kTopHelpText[];
extern const char kTopUsageLine[];

void TopCommand(const CCommandArgs &args);

#endif  // QUELLGATE_PLUGIN_TOP_COMMAND_H_
