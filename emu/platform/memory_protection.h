// Writing one word of memory that may be write-protected (a virtual table
// of a loaded module), and reading a page's protection: mprotect and
// /proc/self/maps on Linux, VirtualProtect and VirtualQuery on Windows.
#ifndef QUELLGATE_EMU_PLATFORM_MEMORY_PROTECTION_H_
#define QUELLGATE_EMU_PLATFORM_MEMORY_PROTECTION_H_

// A page's access, as flags.
enum {
  kQgPageRead = 1,
  kQgPageWrite = 2,
  kQgPageExecute = 4,
};

// Stores `pValue` in `*ppWord` with one aligned store (release order, so a
// reader on another thread that loads the new word also sees what was
// written before it).  A page that is not writable is made writable for
// that store alone and gets its own protection back after it.  False, with
// the word untouched, when the address is misaligned or its protection
// cannot be read or lifted.
bool QgWriteProtectedWord(void **ppWord, void *pValue);

// The access flags of the page that holds `pAddress`, or -1 when it is not
// mapped or its protection cannot be read.
int QgPageAccess(const void *pAddress);

#endif  // QUELLGATE_EMU_PLATFORM_MEMORY_PROTECTION_H_
