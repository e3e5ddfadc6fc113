// The empty path's cost in a busy server, where the table's lines are no
// longer in the cache when the next datagram arrives: the kernel's receive
// path and the game evict them in between.  Before every call the caches
// are evicted the same way, outside the timed region.
//  - BM_ColdEmptyPath/N, N senders in the table: each call is timed alone
//    on the time-stamp counter as the iteration's manual time, so that a
//    repetition's time is its mean call, the dearer calls included (the
//    median over repetitions, bench/cold.py, keeps a preempted call from
//    weighing).
//  - BM_ColdReplay, for callgrind: empty receives through the filter, each
//    after the same eviction, untimed.  Under a cache model and
//    --toggle-collect=FilteredRecvFrom it gives the lines that each call
//    touches, by source file (bench/cold.py).
//
// The eviction streams through a buffer held in small pages, writing every
// line as a busy process does, so that it also evicts the translation
// entries of the table's pages: for the timed calls, four times one core's
// second-level cache and at least 16 MiB (4,096 pages, twice the
// second-level translation buffer of current cores).  A buffer larger than
// one core's share cannot be counted on to evict a large shared cache (a
// virtual machine may report hundreds of MiB), so the timed calls first
// flush every line of the process's writable data, except the stack and
// the buffer, from all levels.  The stack is then touched again: the
// receive call that has just returned ran on it.  The replay streams
// through kReplayEvictBytes without the flush, so that the cache model
// sees the stream alone.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/receive_stub.h"
#include "plugin/attackers.h"

namespace {

const size_t kReplayEvictBytes = size_t(4) << 20;  // twice the model's last level

size_t TimedEvictBytes() {
  long nL2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
  return std::max<size_t>(nL2 > 0 ? 4 * static_cast<size_t>(nL2) : 0, size_t(16) << 20);
}

class CacheEvictor {
 public:
  // bFlush: also flush the process's writable data, whose mappings (the
  // table's blocks among them) are noted now.
  CacheEvictor(size_t nBytes, bool bFlush) : m_nBytes(nBytes) {
    void *p = mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      perror("cold_bench: mmap");
      exit(1);
    }
    madvise(p, m_nBytes, MADV_NOHUGEPAGE);
    m_pBuffer = static_cast<unsigned char *>(p);
    memset(m_pBuffer, 1, m_nBytes);
    if (bFlush) NoteMappings();
  }
  ~CacheEvictor() { munmap(m_pBuffer, m_nBytes); }
  CacheEvictor(const CacheEvictor &) = delete;
  CacheEvictor &operator=(const CacheEvictor &) = delete;

  __attribute__((noinline)) void Evict() {
    for (const Range &r : m_Ranges) {
      for (uintptr_t p = r.nStart; p < r.nEnd; p += 64) _mm_clflush(reinterpret_cast<void *>(p));
    }
    if (!m_Ranges.empty()) _mm_mfence();
    for (size_t i = 0; i < m_nBytes; i += 64) m_pBuffer[i] = static_cast<unsigned char>(m_pBuffer[i] + 1);
    WarmStack();
  }

 private:
  struct Range {
    uintptr_t nStart, nEnd;
  };

  void NoteMappings() {
    FILE *pMaps = fopen("/proc/self/maps", "r");
    char line[512];
    while (pMaps != nullptr && fgets(line, sizeof line, pMaps) != nullptr) {
      unsigned long nStart = 0, nEnd = 0;
      char perms[8] = {};
      char path[256] = {};
      if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %255s", &nStart, &nEnd, perms, path) < 3) continue;
      if (perms[0] != 'r' || perms[1] != 'w') continue;
      if (path[0] == '[' && strcmp(path, "[heap]") != 0) continue;  // stack, vvar
      uintptr_t nBuf = reinterpret_cast<uintptr_t>(m_pBuffer);
      if (nStart <= nBuf && nBuf < nEnd) continue;
      m_Ranges.push_back({nStart, nEnd});
    }
    if (pMaps != nullptr) fclose(pMaps);
  }

  __attribute__((noinline)) static void WarmStack() {
    volatile unsigned char stack[16384];
    for (size_t i = 0; i < sizeof stack; i += 64) stack[i] = 0;
  }

  unsigned char *m_pBuffer;
  size_t m_nBytes;
  std::vector<Range> m_Ranges;
};

// The time-stamp counter, fenced so that the call neither starts before
// the first reading nor finishes after the second.
inline uint64_t Ticks() {
  unsigned nAux;
  _mm_lfence();
  uint64_t t = __rdtscp(&nAux);
  _mm_lfence();
  return t;
}

// The counter's ticks per ns, against the steady clock over 50 ms.
double TicksPerNs() {
  static const double s_flTicksPerNs = [] {
    auto t0 = std::chrono::steady_clock::now();
    uint64_t c0 = Ticks();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(50)) {
    }
    uint64_t c1 = Ticks();
    std::chrono::duration<double, std::nano> ns = std::chrono::steady_clock::now() - t0;
    return static_cast<double>(c1 - c0) / ns.count();
  }();
  return s_flTicksPerNs;
}

// An empty datagram from one of N senders, all already seen.
void BM_ColdEmptyPath(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  SetSenders(0, nSenders);
  CacheEvictor evictor(TimedEvictBytes(), true);
  const double flTicksPerNs = TicksPerNs();
  for (auto _ : state) {
    evictor.Evict();
    uint64_t t0 = Ticks();
    benchmark::DoNotOptimize(CallEntry());
    uint64_t t1 = Ticks();
    state.SetIterationTime(static_cast<double>(t1 - t0) / flTicksPerNs * 1e-9);
  }
  RemoveFilter();
}
BENCHMARK(BM_ColdEmptyPath)
    ->Arg(1)
    ->Arg(AttackerTable::kMaxAddresses)
    ->Iterations(100)
    ->UseManualTime();

// Senders 0 .. range(0) - 1 filled in; range(1) is the sender sequence's
// seed, and range(2) = 1 draws the senders from new ones past the bound.
void BM_ColdReplay(benchmark::State &state) {
  uint32_t nSenders = static_cast<uint32_t>(state.range(0));
  CacheEvictor evictor(kReplayEvictBytes, false);
  InstallFilterOver(&StubEmpty);
  RecordSenders(nSenders);
  uint32_t nFirst = state.range(2) != 0 ? kManySenders : 0;
  SetSenders(nFirst, state.range(2) != 0 ? kManySenders : nSenders,
             static_cast<uint32_t>(state.range(1)));
  for (auto _ : state) {
    evictor.Evict();
    benchmark::DoNotOptimize(CallEntry());
  }
  RemoveFilter();
}
BENCHMARK(BM_ColdReplay)
    ->ArgsProduct({{1, AttackerTable::kMaxAddresses, kManySenders}, {1, 2, 3}, {0}})
    ->ArgsProduct({{AttackerTable::kMaxAddresses}, {1, 2, 3}, {1}})
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
