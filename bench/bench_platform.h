// What the benchmarks ask of the system, one function for each thing that
// Linux and Windows do differently (QG_WINDOWS, host/platform.h).
#ifndef QUELLGATE_BENCH_BENCH_PLATFORM_H_
#define QUELLGATE_BENCH_BENCH_PLATFORM_H_

#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "host/platform.h"

#if QG_WINDOWS
#include <windows.h>
#else
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

// A paired block's clock, in ns: the thread's CPU time, which leaves out
// other processes; on Windows the steady clock (QueryPerformanceCounter), as
// the thread's CPU time moves there in steps of 10 ms, a whole block.
inline int64_t BlockClockNanoseconds() {
#if QG_WINDOWS
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
#endif
}

// The C runtime heap's bytes in blocks in use, those mapped alone included:
// msvcrt's walk sees its large blocks, glibc counts them in hblkhd.
inline size_t HeapBytesInUse() {
#if QG_WINDOWS
  _HEAPINFO info = {};
  size_t nBytes = 0;
  while (_heapwalk(&info) == _HEAPOK) nBytes += info._useflag == _USEDENTRY ? info._size : 0;
  return nBytes;
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// One core's second-level cache in bytes; 0 when the system does not say.
inline size_t SecondLevelCacheBytes() {
#if QG_WINDOWS
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION infos[256];
  DWORD nBytes = sizeof infos;
  if (!GetLogicalProcessorInformation(infos, &nBytes)) return 0;
  for (const auto *p = infos; p < infos + nBytes / sizeof *infos; ++p) {
    if (p->Relationship == RelationCache && p->Cache.Level == 2) return p->Cache.Size;
  }
  return 0;
#else
  return static_cast<size_t>(std::max(sysconf(_SC_LEVEL2_CACHE_SIZE), 0L));
#endif
}

// nBytes in small pages, every byte 1; exits when there is no such memory.
inline unsigned char *NewEvictionBuffer(size_t nBytes) {
#if QG_WINDOWS
  void *p = VirtualAlloc(nullptr, nBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
  void *p = mmap(nullptr, nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  p = p == MAP_FAILED ? nullptr : p;
  if (p != nullptr) madvise(p, nBytes, MADV_NOHUGEPAGE);
#endif
  if (p == nullptr) {
    fprintf(stderr, "bench: no eviction buffer of %zu bytes in small pages\n", nBytes);
    exit(1);
  }
  return static_cast<unsigned char *>(memset(p, 1, nBytes));
}

inline void FreeEvictionBuffer(unsigned char *pBuffer, size_t nBytes) {
#if QG_WINDOWS
  VirtualFree(pBuffer, 0, MEM_RELEASE);
#else
  munmap(pBuffer, nBytes);
#endif
}

// The process's writable memory as [start, end) ranges, less the calling
// thread's stack and the allocation or mapping that holds pSkip; on Linux,
// less every mapping named in brackets but [heap] ([stack], [vvar], ...).
inline std::vector<std::pair<uintptr_t, uintptr_t>> WritableRanges(const void *pSkip) {
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
#if QG_WINDOWS
  const DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE |
                          PAGE_EXECUTE_WRITECOPY;
  MEMORY_BASIC_INFORMATION stack, skip, m;
  VirtualQuery(&ranges, &stack, sizeof stack);
  VirtualQuery(pSkip, &skip, sizeof skip);
  for (uintptr_t p = 0, nEnd; VirtualQuery(reinterpret_cast<void *>(p), &m, sizeof m) != 0 &&
                              (nEnd = p + m.RegionSize) > p; p = nEnd) {
    if (m.State == MEM_COMMIT && (m.Protect & kWritable) != 0 && (m.Protect & PAGE_GUARD) == 0 &&
        m.AllocationBase != stack.AllocationBase && m.AllocationBase != skip.AllocationBase) {
      ranges.push_back({p, nEnd});
    }
  }
#else
  FILE *pMaps = fopen("/proc/self/maps", "r");
  char line[512];
  const uintptr_t nSkip = reinterpret_cast<uintptr_t>(pSkip);
  while (pMaps != nullptr && fgets(line, sizeof line, pMaps) != nullptr) {
    unsigned long nStart = 0, nEnd = 0;
    char perms[8] = {}, path[256] = {};
    if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %255s", &nStart, &nEnd, perms, path) >= 3 &&
        strncmp(perms, "rw", 2) == 0 && !(nStart <= nSkip && nSkip < nEnd) &&
        (path[0] != '[' || strcmp(path, "[heap]") == 0)) {
      ranges.push_back({nStart, nEnd});
    }
  }
  if (pMaps != nullptr) fclose(pMaps);
#endif
  return ranges;
}

#endif  // QUELLGATE_BENCH_BENCH_PLATFORM_H_
