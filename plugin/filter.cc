#include "plugin/filter.h"

#include <stddef.h>
#include <string.h>

#include "hooks/host_handles.h"
#include "host/platform.h"
#include "host/sockaddr_in.h"
#include "plugin/attackers.h"
#include "plugin/module_pin.h"

const char kFilterEnabledMessage[] = "[-] Quellgate - Enable\n";
const char kFilterDisabledMessage[] = "[-] Quellgate - Disable\n";
const char kFilterUnpinnedError[] =
    "the library could not be kept in memory, which the receive filter "
    "needs once it is in the receive entry; the filter stays off";

bool g_bFilterEnabled = false;
bool g_bFilterInChain = false;
bool g_bFilterMayBeHeld = false;
RecvFromFn g_pfnSavedRecvFrom = nullptr;

namespace {

// What the entry holds now, as the filter's place: an entry back at the
// saved entry proves the filter out of the chain (filter.h), yet a module
// cut out with it may still hold it.
void NoteEntry(RecvFromFn pfnEntry) {
  if (g_bFilterInChain && pfnEntry != &FilteredRecvFrom &&
      pfnEntry == __atomic_load_n(&g_pfnSavedRecvFrom, __ATOMIC_RELAXED)) {
    g_bFilterInChain = false;
    g_bFilterMayBeHeld = true;
  }
}

}  // namespace

// g_bFilterEnabled is read by FilteredRecvFrom on the engine's receiving
// thread while the console switches it on another, so it is written and
// read as an atomic flag; relaxed order suffices, since the entry and the
// saved entry are published with their own ordering.
bool EnableFilter() {
  if (g_bFilterEnabled) return true;
  // The table is reached through g_pVCR at every call: the engine may move
  // it, and the entry must be the one the engine reads now.
  RecvFromFn *pEntry = &g_pVCR->Hook_recvfrom;
  RecvFromFn pfnEntry = __atomic_load_n(pEntry, __ATOMIC_RELAXED);
  NoteEntry(pfnEntry);
  // Still in the chain (another module hooked the entry after the filter
  // and calls it), or in the entry itself: installing again would make the
  // chain call itself.  Taking up counting again is all that is needed.
  const bool bInstall = !g_bFilterInChain && pfnEntry != &FilteredRecvFrom;
  // Pinned before the entry can lead into this module (module_pin.h).
  if (bInstall && !PinOwnModuleOnce()) return false;
  // On before it is published: a receive on another thread that finds the
  // filter in the entry counts its empty datagram, rather than passing it
  // on as an empty read that nobody counted.
  __atomic_store_n(&g_bFilterEnabled, true, __ATOMIC_RELAXED);
  if (bInstall) {
    // The saved entry is stored before the filter is published, so a
    // receive on another thread that finds the filter also finds where to
    // pass the call on.
    __atomic_store_n(&g_pfnSavedRecvFrom, pfnEntry, __ATOMIC_RELAXED);
    __atomic_store_n(pEntry, &FilteredRecvFrom, __ATOMIC_RELEASE);
  }
  g_bFilterInChain = true;
  g_pHostApi->ConPrint(kFilterEnabledMessage);
  return true;
}

// Restored only over the filter itself.  A module that hooked the entry
// after the filter calls it through its own saved entry: writing the saved
// entry back would cut that module out, and once this module is gone, leave
// it (or the next module to restore) calling unloaded code.
bool TakeFilterOutOfEntry() {
  if (!g_bFilterInChain) return true;
  RecvFromFn *pEntry = &g_pVCR->Hook_recvfrom;
  RecvFromFn pfnFilter = &FilteredRecvFrom;
  if (__atomic_compare_exchange_n(
          pEntry, &pfnFilter, __atomic_load_n(&g_pfnSavedRecvFrom, __ATOMIC_RELAXED),
          false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)) {
    g_bFilterInChain = false;
  } else {
    NoteEntry(pfnFilter);  // what the entry held instead
  }
  return !g_bFilterInChain;
}

FilterPlace WhereIsFilter() {
  if (!g_bFilterInChain) return kFilterOutOfChain;
  RecvFromFn pfnEntry = __atomic_load_n(&g_pVCR->Hook_recvfrom, __ATOMIC_RELAXED);
  if (pfnEntry == &FilteredRecvFrom) return kFilterInEntry;
  if (pfnEntry == __atomic_load_n(&g_pfnSavedRecvFrom, __ATOMIC_RELAXED)) {
    return kFilterCutOut;
  }
  return kFilterUnderAnotherHook;
}

// Out of the entry before off: a receive that read the entry just before
// the restore is still inside the filter, and counts while it is on, so
// every empty read that reached the filter here is counted.
void DisableFilter() {
  if (!g_bFilterEnabled) return;
  TakeFilterOutOfEntry();
  __atomic_store_n(&g_bFilterEnabled, false, __ATOMIC_RELAXED);
  g_pHostApi->ConPrint(kFilterDisabledMessage);
}

namespace {

// The slow path of an empty datagram, out of line so that the common
// non-empty receive stays one call and one comparison.
__attribute__((noinline)) int ReportEmptyDatagram(char *buf, int len,
                                                  const struct sockaddr *from,
                                                  int nFromCapacity) {
  // Only an address buffer that the caller sized for IPv4 is read; a
  // missing or short one still gets the read reported, uncounted.
  if (from != nullptr && nFromCapacity >= static_cast<int>(sizeof(sockaddr_in))) {
    const unsigned char *pAddr = reinterpret_cast<const unsigned char *>(from) +
                                 offsetof(sockaddr_in, sin_addr);
    RecordAttacker(pAddr[0], pAddr[1], pAddr[2], pAddr[3]);
  }
  // The kernel wrote nothing into `buf`: the engine must not parse the
  // previous datagram's bytes (possibly another sender's) as this one's.
  int nReport = len < kEmptyDatagramReportSize ? len : kEmptyDatagramReportSize;
  if (nReport <= 0) return 0;
  if (buf != nullptr) memset(buf, 0, static_cast<size_t>(nReport));
  return nReport;
}

}  // namespace

extern "C" int FilteredRecvFrom(int s, char *buf, int len, int flags,
                                struct sockaddr *from, int *fromlen) {
  // The capacity of the address buffer as the caller gave it: the saved
  // entry overwrites *fromlen with the address's full length, which may
  // exceed what the buffer holds.
  int nFromCapacity = fromlen != nullptr ? *fromlen : 0;
  int r = __atomic_load_n(&g_pfnSavedRecvFrom, __ATOMIC_RELAXED)(
      s, buf, len, flags, from, fromlen);
  if (__builtin_expect(r != 0, 1)) return r;
#if QG_ARGUMENTS_ON_STACK
  // On the 32-bit targets the engine's arguments stay on the stack for the
  // whole call: the empty path reads them again from there.  Left to itself, the compiler holds them in registers
  // across the call above, and every non-empty receive pays to save and
  // restore four registers: on Windows, a third or more of what the filter
  // added to it.  On x86-64 they come in registers, the cheaper home.
  __asm__("" : "+m"(buf), "+m"(len), "+m"(from), "+m"(nFromCapacity));
#endif
  // Off but still in the chain: only the innermost filter that is on
  // counts, so an empty read goes on to the module that called this one.
  if (!__atomic_load_n(&g_bFilterEnabled, __ATOMIC_RELAXED)) return 0;
  return ReportEmptyDatagram(buf, len, from, nFromCapacity);
}
