// The receive filter and its switch.  While the filter is on, the receive
// entry of tier0's hook table holds FilteredRecvFrom, which passes every
// receive on to the entry it replaced; an empty datagram is counted against
// its sender and reported to the engine as a 25-byte read, so the engine's
// per-tick receive loop goes on draining the socket.
//
// Other modules hook the same entry, most of them naively: a hook keeps
// what the entry held, passes every call on to it, and on unhooking writes
// it back, whatever the entry holds then.  The filter sees only the entry,
// never another module's saved entry, so it cannot walk the chain.  What it
// knows after it was installed:
//  - The entry holds FilteredRecvFrom: it is in the chain, on top.
//  - The entry holds exactly g_pfnSavedRecvFrom, the entry it wrapped:
//    everyone above it unhooked, or a module below it wrote its own saved
//    entry back over it and then hooked again.  Every receive now runs
//    from g_pfnSavedRecvFrom on, and that chain never reaches the filter,
//    since the filter itself calls g_pfnSavedRecvFrom (reaching it would
//    be a loop on every receive already).  So the filter is provably out
//    of the chain, and putting it back on top, with the same saved entry,
//    cannot make a loop.  A module cut out together with it may still hold
//    FilteredRecvFrom as its saved entry, and may write it back over the
//    entry when it unhooks: harmless while this module is in memory, so
//    from then on Unload keeps it there (g_bFilterMayBeHeld).
//  - The entry holds any other function: another module's hook that may
//    call the filter (it hooked after it), or one that does not (a module
//    below the filter unhooked and wrote the engine's entry back over it).
//    The two cannot be told apart, and installing again under a hook that
//    still calls the filter would loop, so the filter stays where it is
//    and says so (WhereIsFilter); only a restart of the server is sure.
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
// Whether a module that the filter cannot see may still hold
// FilteredRecvFrom as its saved entry, and write it back over the entry
// some day: set when the filter found itself cut out of the chain (the
// entry back at g_pfnSavedRecvFrom).  Never cleared; from then on Unload
// keeps the module in memory.
extern bool g_bFilterMayBeHeld;
// The receive entry that the filter passes every call on to.  Never
// cleared, so a call still inside FilteredRecvFrom when the entry is
// restored completes.
extern RecvFromFn g_pfnSavedRecvFrom;

// Switches the filter on and prints "[-] Quellgate - Enable\n".  Installs
// FilteredRecvFrom in the entry unless it is still in the chain, so the
// filter is never linked twice (no loop, no datagram counted twice); a
// filter provably cut out of the chain (see above) is installed again.
// Does nothing when the filter is already on.
//
// Before it first writes the entry, the module is pinned in memory
// (PinOwnModuleOnce, plugin/module_pin.h): from that write on, a receive
// may be inside the filter whenever the host unloads.  When the system
// refuses the pin, nothing is written or printed, the filter stays off,
// and EnableFilter answers false; the caller says so.  True otherwise.
// Only the first install can meet a refusal: a taken pin holds for good.
[[nodiscard]] bool EnableFilter();
// Why EnableFilter answered false: the system refused the pin.  Load's
// error says it, and so does the console line of a switch that could not
// turn the filter on (controls.h).
extern const char kFilterUnpinnedError[];
// Switches the filter off and prints "[-] Quellgate - Disable\n".  When the
// entry still holds FilteredRecvFrom, the saved entry is written back; when
// another module has hooked the entry since, the chain runs through
// FilteredRecvFrom, so the entry is left as it is and the filter only stops
// counting.  Does nothing when the filter is off.
void DisableFilter();
// Writes the saved entry back when the entry holds FilteredRecvFrom, which
// takes the filter out of the chain; the filter's switch stays as it is.
// An entry that holds the saved entry already takes it out too.  Answers
// whether the filter is out of the chain.  DisableFilter does this;
// Unload does it again, for a filter that was switched off under another
// module's hook and put back on top when that module unhooked.
bool TakeFilterOutOfEntry();

// Where the filter stands, as far as it can see (see above).
enum FilterPlace {
  kFilterOutOfChain,        // off, and linked nowhere
  kFilterInEntry,           // the entry holds FilteredRecvFrom
  kFilterCutOut,            // provably out: the entry holds the saved entry
  kFilterUnderAnotherHook,  // another function holds the entry, which may
                            // or may not call the filter
};
FilterPlace WhereIsFilter();

// The plugin's receive entry.  Non-zero results of the saved entry pass back
// unchanged, and so does every result while the filter is off.  On an empty
// datagram it counts the sender when the caller gave
// room for an IPv4 address, zeroes the bytes it reports, and answers 25, or
// `len` when the caller's buffer is shorter.
extern "C" int FilteredRecvFrom(int s, char *buf, int len, int flags,
                                struct sockaddr *from, int *fromlen);

#endif  // QUELLGATE_PLUGIN_FILTER_H_
