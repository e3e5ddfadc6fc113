// The receive filter and its switch.  While the filter is on, the receive
// entry of tier0's hook table holds FilteredRecvFrom, which passes every
// receive on to the entry it replaced; an empty datagram is counted against
// its sender and reported to the engine as a 25-byte read, so the engine's
// per-tick receive loop goes on draining the socket.
#ifndef QUELLGATE_PLUGIN_FILTER_H_
#define QUELLGATE_PLUGIN_FILTER_H_

#include "host/tier0.h"

// The size of the read reported for an empty datagram.
enum { kEmptyDatagramReportSize = 25 };

// The filter's state lines, printed when it changes and by the status report.
extern const char kFilterEnabledMessage[];
extern const char kFilterDisabledMessage[];

// Whether the filter is on: FilteredRecvFrom sits in the receive chain by
// EnableFilter's doing and counts empty datagrams.
extern bool g_bFilterEnabled;
// Whether FilteredRecvFrom is linked into the receive chain: it sits in the
// entry, or another module that hooked the entry after it calls it.  Stays
// true after a DisableFilter that found another module in the entry: the
// filter then passes every result through unchanged, and the module must
// stay in memory (see Quellgate::Unload).
extern bool g_bFilterInChain;
// The receive entry that the filter passes every call on to.  Never
// cleared, so a call still inside FilteredRecvFrom when the entry is
// restored completes.
extern RecvFromFn g_pfnSavedRecvFrom;

// Switches the filter on and prints "[-] Quellgate - Enable\n".  Installs
// FilteredRecvFrom in the entry unless it is still in the chain, so the
// filter is never linked twice (no loop, no datagram counted twice).  Does
// nothing when the filter is already on.
void EnableFilter();
// Switches the filter off and prints "[-] Quellgate - Disable\n".  When the
// entry still holds FilteredRecvFrom, the saved entry is written back; when
// another module has hooked the entry since, the chain runs through
// FilteredRecvFrom, so the entry is left as it is and the filter only stops
// counting.  Does nothing when the filter is off.
void DisableFilter();
// Writes the saved entry back when the entry holds FilteredRecvFrom, which
// takes the filter out of the chain; the filter's switch stays as it is.
// Answers whether the filter is out of the chain.  DisableFilter does this;
// Unload does it again, for a filter that was switched off under another
// module's hook and put back on top when that module unhooked.
bool TakeFilterOutOfEntry();

// The plugin's receive entry.  Non-zero results of the saved entry pass back
// unchanged, and so does every result while the filter is off.  On an empty
// datagram it counts the sender when the caller gave
// room for an IPv4 address, zeroes the bytes it reports, and answers 25, or
// `len` when the caller's buffer is shorter.
extern "C" int FilteredRecvFrom(int s, char *buf, int len, int flags,
                                struct sockaddr *from, int *fromlen);

#endif  // QUELLGATE_PLUGIN_FILTER_H_
