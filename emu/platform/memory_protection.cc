/*
 * Writes one pointer-sized word even where its page is not writable, and reports a page's access
 * as kQgPage flags. Each platform first reads the current protection, through VirtualQuery or a
 * parse of /proc/self/maps. When the page is already writable, the word is stored directly.
 * Otherwise write access is added around a single release store, and the old protection is put
 * back after it. The Windows writer reuses QgPageAccess for its first step.
 */
#include "emu/platform/memory_protection.h"

#include <stdint.h>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <inttypes.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

void StoreWord(void **ppWord, void *pValue) {
  __atomic_store_n(ppWord, pValue, __ATOMIC_RELEASE);
}

}  // namespace

#if QG_WINDOWS

namespace {

int AccessOf(DWORD nProtect) {
  // Only the low byte holds the base protection, so modifier bits such as PAGE_GUARD or
  // PAGE_NOCACHE are masked off; PAGE_NOACCESS and any unknown value give 0.
  switch (nProtect & 0xFF) {
    case PAGE_READONLY: return kQgPageRead;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY: return kQgPageRead | kQgPageWrite;
    case PAGE_EXECUTE: return kQgPageExecute;
    case PAGE_EXECUTE_READ: return kQgPageRead | kQgPageExecute;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      return kQgPageRead | kQgPageWrite | kQgPageExecute;
    default: return 0;
  }
}

}  // namespace

bool QgWriteProtectedWord(void **ppWord, void *pValue) {
  // An aligned word never crosses a page boundary, so the protection of one page covers all of it.
  if (reinterpret_cast<uintptr_t>(ppWord) % alignof(void *) != 0) return false;
  int nAccess = QgPageAccess(ppWord);
  if (nAccess < 0) return false;
  if ((nAccess & kQgPageWrite) != 0) {
    StoreWord(ppWord, pValue);
    return true;
  }
  // Only the one word's page, and execution kept where the page had it.
  DWORD nWritable = (nAccess & kQgPageExecute) != 0 ? PAGE_EXECUTE_READWRITE
                                                    : PAGE_READWRITE;
  DWORD nOld = 0;
  // nOld receives the page's exact earlier protection, modifier bits included, and the restore
  // below uses it.
  if (!VirtualProtect(ppWord, sizeof(void *), nWritable, &nOld)) return false;
  StoreWord(ppWord, pValue);
  DWORD nIgnored = 0;
  VirtualProtect(ppWord, sizeof(void *), nOld, &nIgnored);
  return true;
}

int QgPageAccess(const void *pAddress) {
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(pAddress, &info, sizeof info) != sizeof info ||
      info.State != MEM_COMMIT) {
    return -1;
  }
  return AccessOf(info.Protect);
}

#else  // !QG_WINDOWS

namespace {

// The protection of the mapping that holds [begin, end), from
// /proc/self/maps, as mprotect flags.  False when no single mapping holds
// the range.
bool ReadProtection(uintptr_t begin, uintptr_t end, int *pProt) {
  FILE *pMaps = fopen("/proc/self/maps", "r");
  if (pMaps == nullptr) return false;
  char szLine[512];
  bool bFound = false;
  while (!bFound && fgets(szLine, sizeof szLine, pMaps) != nullptr) {
    uintptr_t nLow = 0, nHigh = 0;
    char szPerms[5] = {0};
    if (sscanf(szLine, "%" SCNxPTR "-%" SCNxPTR " %4s", &nLow, &nHigh,
               szPerms) != 3) {
      continue;
    }
    // The whole range must lie inside this one line's mapping; the high bound in maps is
    // exclusive, as `end` is.
    if (begin < nLow || end > nHigh) continue;
    *pProt = (szPerms[0] == 'r' ? PROT_READ : 0) |
             (szPerms[1] == 'w' ? PROT_WRITE : 0) |
             (szPerms[2] == 'x' ? PROT_EXEC : 0);
    bFound = true;
  }
  fclose(pMaps);
  return bFound;
}

}  // namespace

bool QgWriteProtectedWord(void **ppWord, void *pValue) {
  uintptr_t nAddress = reinterpret_cast<uintptr_t>(ppWord);
  if (nAddress % alignof(void *) != 0) return false;
  uintptr_t nPageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, a word at 0x7f001238 gives the page 0x7f001000 and a length of 0x240
  // (576 bytes). mprotect then gets a page-aligned start and a range that covers the word's last
  // byte.
  uintptr_t nPage = nAddress & ~(nPageSize - 1);
  size_t nLength = nAddress + sizeof(void *) - nPage;
  int nProt = 0;
  // The range is checked from the page start, so the span given to mprotect lies within a single
  // mapping.
  if (!ReadProtection(nPage, nAddress + sizeof(void *), &nProt)) return false;
  if ((nProt & PROT_WRITE) != 0) {
    StoreWord(ppWord, pValue);
    return true;
  }
  void *pStart = reinterpret_cast<void *>(nPage);
  if (mprotect(pStart, nLength, nProt | PROT_WRITE) != 0) return false;
  StoreWord(ppWord, pValue);
  // The flags read from maps, without PROT_WRITE.
  mprotect(pStart, nLength, nProt);
  return true;
}

int QgPageAccess(const void *pAddress) {
  uintptr_t nAddress = reinterpret_cast<uintptr_t>(pAddress);
  int nProt = 0;
  // A one-byte range, so the mapping that holds that byte answers.
  if (!ReadProtection(nAddress, nAddress + 1, &nProt)) return -1;
  return ((nProt & PROT_READ) != 0 ? kQgPageRead : 0) |
         ((nProt & PROT_WRITE) != 0 ? kQgPageWrite : 0) |
         ((nProt & PROT_EXEC) != 0 ? kQgPageExecute : 0);
}

#endif  // QG_WINDOWS
